#pragma once
// Failures that reach the user. mupdf::Error (mupdf/context.h) carries the library's own text.

#include <QString>

#include <cerrno>
#include <stdexcept>

class QFileDevice;

// A failure whose message is the Turkish text shown to the user.
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// Raised when a document is encrypted and no password, or a wrong one, was given.
class PasswordRequired : public std::runtime_error {
public:
    PasswordRequired() : std::runtime_error("password required") {}
};

// Why the system refused to write a file, in the user's words, from its error number (errno):
// "diskte yer kalmadı", "dosya sistemi salt okunur", "bu konuma yazma izniniz yok" and the like.
QString write_failure_cause(int error_number);

// Why the system refused to open, read or write the file at `path`, from its error number:
// "dosya bulunamadı", "bu bir klasör", "bu dosyaya erişim izniniz yok", write_failure_cause's
// causes and the like.
QString file_failure_cause(int error_number, const QString& path = QString());

// Why the system refused to read or write `file`, in the user's words ("dosya bulunamadı",
// "bu bir klasör", "diskte yer kalmadı", …), for a file whose last operation failed. Qt's
// errorString() is the system's English text: it goes to the log. `error_number` is errno
// just after the failure, taken as the caller's default argument before anything can change
// it; it counts only when it is the failure Qt reported.
QString file_error_text(const QFileDevice& file, int error_number = errno);

// The Turkish text of any failure, for "İşlem başarısız:\n{error}" and the like: a UserError
// speaks for itself, the library's and the system's failures are put in the user's words. The
// original English detail belongs in the log (e.what()).
QString error_text(const std::exception& e);
