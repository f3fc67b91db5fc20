/*
 * Turns failures into Turkish text for the user. Three kinds of input arrive: a bare errno value,
 * a QFileDevice whose last operation failed, and a caught exception. The errno and file functions
 * give lower-case fragments without a full stop, meant to be set into a sentence, while error_text
 * gives whole sentences. Lookups run from the specific to the general: error number first, then
 * what Qt or MuPDF reported, then a general text, so the public functions that look up a cause do
 * not come back empty.
 */
#include "errors.h"

#include "mupdf/context.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <new>

// An unlisted number still gets a text that carries it, such as "(hata 9)" for 9 on Linux, so
// library_text can insert the result without testing for an empty string.
QString write_failure_cause(int error_number)
{
    switch (error_number) {
    case ENOSPC:
        return QStringLiteral("diskte yer kalmadı");
#ifdef EDQUOT
    // Not every platform defines EDQUOT, hence the guard around the case.
    case EDQUOT:
        return QStringLiteral("disk kotanız doldu");
#endif
    case EROFS:
        return QStringLiteral("dosya sistemi salt okunur");
    case EACCES:
    case EPERM:
        return QStringLiteral("bu konuma yazma izniniz yok");
    case EFBIG:
        return QStringLiteral("dosya, bu dosya sisteminin izin verdiği boyuttan büyük");
    case ENAMETOOLONG:
        return QStringLiteral("dosya adı fazla uzun");
    // Creating a file fails with ENOENT when its folder is missing, so for a write both numbers
    // mean the folder. access_cause has to look at the disk to tell the two apart.
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("klasör bulunamadı");
    case EIO:
        return QStringLiteral("diskte bir giriş/çıkış hatası oluştu");
    default:
        return QStringLiteral("sistem yazmayı reddetti (hata %1)").arg(error_number);
    }
}

namespace {

// A name that names nothing: the file is missing, or already the folder it should be in.
QString missing_cause(const QString& name)
{
    // For "/a/b.pdf" this looks for "/a": if it exists, only the file is missing. A relative name
    // is resolved against the current directory.
    return QFileInfo(name).absoluteDir().exists() ? QStringLiteral("dosya bulunamadı") : QStringLiteral("klasör bulunamadı");
}

// The system's error numbers that say the same whichever way the file was used; the ones that
// only writing meets are write_failure_cause's.
QString access_cause(int error_number, const QString& name)
{
    // An empty result means the number is not known here, and each caller then supplies its own
    // fallback.
    switch (error_number) {
    case ENOENT:
        return missing_cause(name);
    case ENOTDIR:
        return QStringLiteral("klasör bulunamadı");
    case EISDIR:
        return QStringLiteral("bu bir klasör");
    case EACCES:
    case EPERM:
        return QStringLiteral("bu dosyaya erişim izniniz yok");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("aynı anda açık dosya sayısı sınıra ulaştı");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("dosya başka bir programca kullanılıyor");
    case ELOOP:
        return QStringLiteral("dosya adı kendine dönen bağlantılardan geçiyor");
    case ENXIO:
    case ENODEV:
        return QStringLiteral("dosyanın aygıtı bulunamadı");
    // Forward only numbers that have their own case in write_failure_cause; its default would
    // speak of a refused write even when the file was being read.
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EROFS:
    case EFBIG:
    case ENAMETOOLONG:
    case EIO:
        return write_failure_cause(error_number);
    default:
        return QString();
    }
}

// What the failed operation and the file system tell when the error number does not.
QString device_cause(const QFileDevice& file)
{
    const QFileInfo info(file.fileName());
    switch (file.error()) {
    case QFileDevice::OpenError:
    case QFileDevice::ResourceError:
        // An unnamed file has nothing to look up and falls through to the general text. The disk
        // is examined now, not at the moment of failure.
        if (!file.fileName().isEmpty() && !info.exists())
            return missing_cause(file.fileName());
        if (info.isDir())
            return QStringLiteral("bu bir klasör");
        return QStringLiteral("dosya açılamadı");
    case QFileDevice::ReadError:
        return QStringLiteral("dosya okunurken bir hata oluştu");
    case QFileDevice::WriteError:
        return QStringLiteral("dosya yazılırken bir hata oluştu");
    case QFileDevice::ResizeError:
        return QStringLiteral("dosyanın boyu değiştirilemedi");
    case QFileDevice::RenameError:
        return QStringLiteral("dosya yerine konamadı");
    case QFileDevice::RemoveError:
        return QStringLiteral("dosya silinemedi");
    case QFileDevice::PermissionsError:
        return QStringLiteral("dosyanın izinleri değiştirilemedi");
    case QFileDevice::CopyError:
        return QStringLiteral("dosya kopyalanamadı");
    case QFileDevice::PositionError:
        return QStringLiteral("dosyada istenen yere gidilemedi");
    default:
        return QStringLiteral("sistem bu dosya işlemini reddetti");
    }
}

// Case-sensitive, and matches inside words: "crypt" also finds "encrypted" and "decrypt".
bool mentions(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// MuPDF's messages are English sentences meant for developers; what the user needs is which
// kind of trouble it is.
QString library_text(const mupdf::Error& e)
{
    const std::string m = e.what();
    // A system error number is more exact than the message, so it is used before the code and the
    // text are looked at.
    if (e.system_error() != 0)
        return QStringLiteral("Dosya yazılamadı: %1.").arg(write_failure_cause(e.system_error()));
    switch (e.code()) {
    case FZ_ERROR_MEMORY:
        return QStringLiteral("Bellek yetersiz.");
    case FZ_ERROR_ABORT:
        return QStringLiteral("İşlem iptal edildi.");
    default:
        break;
    }
    // The first match wins, so the order matters: "invalid password" must be reported as
    // encryption before "invalid" can report damage, and a syntax error saying "no objects found"
    // is a file that is not a PDF.
    if (mentions(m, "no objects found") || mentions(m, "not a PDF") || mentions(m, "cannot recognize version"))
        return QStringLiteral("Bu bir PDF dosyası değil.");
    if (mentions(m, "password") || mentions(m, "crypt"))
        return QStringLiteral("Belge şifreli ya da şifresi çözülemedi.");
    if (mentions(m, "cannot open") || mentions(m, "cannot read") || mentions(m, "No such file"))
        return QStringLiteral("Dosya okunamadı.");
    if (mentions(m, "unsupported") || mentions(m, "not supported"))
        return QStringLiteral("Bu içerik türü desteklenmiyor.");
    if (e.code() == FZ_ERROR_SYNTAX || mentions(m, "invalid") || mentions(m, "corrupt")
        || mentions(m, "broken") || mentions(m, "object out of range") || mentions(m, "cannot find page"))
        return QStringLiteral("Belge bozuk ya da okunamayan bir yapı içeriyor.");
    return QStringLiteral("PDF kitaplığı işlemi tamamlayamadı.");
}

} // namespace

QString file_failure_cause(int error_number, const QString& path)
{
    const QString cause = access_cause(error_number, path);
    return cause.isEmpty() ? QStringLiteral("sistem dosya işlemini reddetti (hata %1)").arg(error_number) : cause;
}

QString file_error_text(const QFileDevice& file, int error_number)
{
    const QString english = file.errorString();
    qWarning("%s: %s", qPrintable(file.fileName()), qPrintable(english));
    // Qt words every system failure as qt_error_string(errno); one it words otherwise (a
    // folder opened as a file, say) left errno as it was before.
    if (error_number != 0 && english == qt_error_string(error_number)) {
        // A number without a known cause falls through to device_cause, which goes by the
        // operation that failed.
        const QString cause = access_cause(error_number, file.fileName());
        if (!cause.isEmpty())
            return cause;
    }
    return device_cause(file);
}

QString error_text(const std::exception& e)
{
    // Casting a pointer yields null on a mismatch instead of throwing, and also matches derived
    // classes such as SignaturesWouldBreak.
    if (auto* u = dynamic_cast<const UserError*>(&e))
        return u->message();
    if (auto* m = dynamic_cast<const mupdf::Error*>(&e))
        return library_text(*m);
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Bellek yetersiz.");
    if (dynamic_cast<const PasswordRequired*>(&e))
        return QStringLiteral("Belge parola istiyor.");
    // The exception's own text is neither shown nor logged here, so a caller that wants it kept
    // must log e.what() itself.
    return QStringLiteral("Beklenmeyen bir hata oluştu.");
}
