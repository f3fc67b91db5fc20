#include "errors.h"

#include "mupdf/context.h"

#include <cerrno>
#include <new>

QString write_failure_cause(int error_number)
{
    switch (error_number) {
    case ENOSPC:
        return QStringLiteral("diskte yer kalmadı");
#ifdef EDQUOT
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

bool mentions(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// MuPDF's messages are English sentences meant for developers; what the user needs is which
// kind of trouble it is.
QString library_text(const mupdf::Error& e)
{
    const std::string m = e.what();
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

QString error_text(const std::exception& e)
{
    if (auto* u = dynamic_cast<const UserError*>(&e))
        return u->message();
    if (auto* m = dynamic_cast<const mupdf::Error*>(&e))
        return library_text(*m);
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Bellek yetersiz.");
    if (dynamic_cast<const PasswordRequired*>(&e))
        return QStringLiteral("Belge parola istiyor.");
    return QStringLiteral("Beklenmeyen bir hata oluştu.");
}
