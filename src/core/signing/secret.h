#pragma once
// A password or PIN held only as long as it is needed: never copied, wiped from memory when
// dropped. Nothing that holds one logs it, shows it or writes it anywhere.

#include <QByteArray>
#include <QString>

namespace signing {

class Secret {
public:
    Secret() = default;
    // Takes the text's UTF-8 bytes and wipes `text` itself.
    static Secret take(QString& text);
    // The first line of the file (without its line break). Throws UserError in Turkish when the
    // file cannot be read.
    static Secret from_file(const QString& path);
    // The value of the environment variable `name`. Throws UserError when it is not set.
    static Secret from_environment(const QString& name);

    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();

    // The bytes, NUL-terminated for C interfaces; valid while the Secret lives.
    const char* data() const { return bytes_.constData(); }
    qsizetype size() const { return bytes_.size(); }
    bool empty() const { return bytes_.isEmpty(); }
    // Overwrites the bytes now.
    void wipe();

private:
    QByteArray bytes_; // detached: the only copy
};

} // namespace signing
