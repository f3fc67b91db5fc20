/*
 * Carries embedded files between a PDF and the disk. attach_files embeds files under names picked
 * by attachment_entry_names, and extract_attachment writes an entry's bytes through a temporary
 * file renamed onto the target. safe_file_name and kilobytes_text only work on values.
 * extract_attachment takes its target as given, so a name from the document has to pass through
 * safe_file_name before a path is built from it.
 */
#include "operations/attachments.h"

#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/embedded_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

namespace operations {
namespace {

// Marks that turn the text around: "rapor\u202Efdp.exe" reads as "raporexe.pdf".
bool is_direction_mark(QChar ch)
{
    const char16_t u = ch.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QStringList attachment_entry_names(QStringList taken, const QStringList& paths)
{
    QSet<QString> used(taken.begin(), taken.end());
    QStringList names;
    for (const QString& path : paths) {
        const QString base = QFileInfo(path).fileName();
        QString name = base;
        // The number always goes before the original name, never before an already numbered one.
        // With "a.pdf" and "1_a.pdf" taken, two added files called a.pdf become "2_a.pdf" and
        // "3_a.pdf".
        for (int i = 1; used.contains(name); ++i)
            name = QString::number(i) + QLatin1Char('_') + base;
        used.insert(name);
        names << name;
    }
    return names;
}

void attach_files(pdf_document* doc, const QStringList& paths)
{
    QStringList taken;
    for (const mupdf::EmbeddedFile& f : mupdf::embedded_files(doc))
        taken << f.name;
    const QStringList names = attachment_entry_names(taken, paths);
    for (int i = 0; i < paths.size(); ++i) {
        QFile file(paths[i]);
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Dosya okunamadı:\n%1\n%2").arg(paths[i], file_error_text(file)));
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it got and reports no failure itself; without this test a read
        // that broke off would embed a shortened file.
        if (file.error() != QFile::NoError)
            throw UserError(QStringLiteral("Dosya okunamadı:\n%1\n%2").arg(paths[i], file_error_text(file)));
        mupdf::add_embedded_file(doc, names[i], QFileInfo(paths[i]).fileName(), bytes);
    }
}

QString safe_file_name(const QString& name)
{
    const QString fallback = QStringLiteral("ek");
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.mid(base.lastIndexOf(QLatin1Char('/')) + 1);
    // "C:rapor.pdf" names a file relative to drive C's current folder
    if (base.size() >= 2 && base[1] == QLatin1Char(':') && base[0].isLetter())
        base = base.mid(2);
    for (const QChar ch : base)
        if (ch.unicode() < 0x20 || ch.category() == QChar::Other_Control || is_direction_mark(ch))
            return fallback;
    static const QRegularExpression refused(QStringLiteral("[<>:\"|?*]"));
    base.replace(refused, QStringLiteral("_"));
    // This also reduces "." and ".." to nothing, which the empty test below turns into the
    // fallback.
    while (base.endsWith(QLatin1Char('.')) || base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.trimmed();
    if (base.isEmpty())
        return fallback;
    // Windows opens the device for these names, whatever extension follows.
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9¹²³]|LPT[0-9¹²³])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Tested last, on the final form: "NUL. " is only recognised once its tail is gone. "con.txt"
    // is refused, while "console.txt" passes because the pattern wants a dot or the end after the
    // device name.
    if (device.match(base).hasMatch())
        return fallback;
    return base;
}

QString kilobytes_text(qint64 bytes)
{
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

void extract_attachment(pdf_document* doc, const QString& name, const QString& target)
{
    // Read before the disk is touched, so a failure here leaves the target as it was.
    const QByteArray bytes = mupdf::embedded_file_contents(doc, name);
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink())
        throw UserError(QStringLiteral("Hedef bir klasör:\n%1").arg(target));
    // Written beside the target and renamed onto it: the rename replaces a link at that name
    // instead of writing wherever the link points.
    QTemporaryFile temp(info.absoluteDir().filePath(QStringLiteral(".ek-XXXXXX")));
    // The file has to outlive this object to be renamed, so each failure after the open must
    // remove it explicitly.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(target, file_error_text(temp)));
    const QString temp_path = temp.fileName();
    // Written data may still sit in a buffer; a full disk can show only at the flush.
    const bool written = temp.write(bytes) == bytes.size() && temp.flush();
    const QString error = written ? QString() : file_error_text(temp);
    temp.close();
    if (!written) {
        QFile::remove(temp_path);
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(target, error));
    }
    // QTemporaryFile creates its file for the owner alone. Read access for others is added before
    // the rename, so the target appears with its final permissions.
    QFile::setPermissions(temp_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    try {
        atomic_write::replace_file(temp_path, info.absoluteFilePath());
    } catch (...) {
        QFile::remove(temp_path);
        throw;
    }
}

} // namespace operations
