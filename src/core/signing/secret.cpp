/*
 * Fills a Secret from a text field, a file or an environment variable, and overwrites its bytes
 * when it is dropped, assigned over or wiped. Wiping works on the buffer the object holds, so
 * every path must leave that buffer unshared: moves empty their source instead of sharing with it.
 */
#include "signing/secret.h"

#include "errors.h"

#include <QFile>

#include <openssl/crypto.h>

#include <cstdlib>
#include <utility>

namespace signing {

namespace {

// data() detaches a shared array, so the overwrite reaches the real bytes only when `bytes` is
// their sole owner.
void cleanse(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

Secret Secret::take(QString& text)
{
    Secret s;
    s.bytes_ = text.toUtf8();
    s.bytes_.detach();
    if (!text.isEmpty()) {
        text.detach();
        text.fill(QChar(u'\0'));
    }
    text.clear();
    return s;
}

Secret Secret::from_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("Parola dosyası okunamadı: %1 (%2)").arg(path, file_error_text(file)));
    // Read into a buffer this object owns, so that no other copy of the line is left behind.
    Secret s;
    s.bytes_.resize(qsizetype(qMin<qint64>(file.size(), 64 * 1024)));
    const qint64 n = file.read(s.bytes_.data(), s.bytes_.size());
    if (n < 0) {
        s.wipe();
        throw UserError(QStringLiteral("Parola dosyası okunamadı: %1 (%2)").arg(path, file_error_text(file)));
    }
    qsizetype end = 0;
    while (end < n && s.bytes_[end] != '\n' && s.bytes_[end] != '\r')
        ++end;
    // truncate() only shortens the length, and a later wipe covers only that length, so the tail
    // is zeroed first. For "abcd\nxyz", `end` is 4 and bytes 4 to 7 are cleared.
    for (qsizetype i = end; i < s.bytes_.size(); ++i)
        s.bytes_[i] = '\0';
    s.bytes_.truncate(end);
    return s;
}

Secret Secret::from_environment(const QString& name)
{
    const QByteArray key = name.toLocal8Bit();
    const char* value = std::getenv(key.constData());
    if (!value)
        throw UserError(QStringLiteral("%1 ortam değişkeni tanımlı değil.").arg(name));
    Secret s;
    s.bytes_ = QByteArray(value);
    return s;
}

Secret::Secret(Secret&& other) noexcept : bytes_(std::exchange(other.bytes_, QByteArray())) {}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        wipe();
        bytes_ = std::exchange(other.bytes_, QByteArray());
    }
    return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() { cleanse(bytes_); }

} // namespace signing
