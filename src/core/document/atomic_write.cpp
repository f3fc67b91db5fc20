#include "document/atomic_write.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace atomic_write {

namespace {

QString system_error_text()
{
#ifdef _WIN32
    return QString::number(GetLastError());
#else
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}

bool flush_to_disk(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef _WIN32
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()))) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Overwrites the file itself rather than its directory entry, for files whose other hard links
// must go on naming the new content.
bool overwrite_in_place(const QString& target, const QByteArray& bytes, QString* error)
{
    QFile file(target);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.resize(bytes.size()) || !flush_to_disk(file)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString resolve_links(const QString& path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    if (info.exists())
        return info.canonicalFilePath();
    // A dangling link: follow it by hand to where the file will be created.
    for (int hops = 0; hops < 40 && info.isSymLink(); ++hops)
        info = QFileInfo(info.symLinkTarget());
    return info.absoluteFilePath();
}

std::optional<FileIdentity> file_identity(const QString& path)
{
    FileIdentity id;
#ifdef _WIN32
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION fi;
    const bool ok = GetFileInformationByHandle(h, &fi) != 0;
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    id.size = (qint64(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    // 100-ns ticks; only compared, so the epoch does not matter
    id.modified_ns = ((qint64(fi.ftLastWriteTime.dwHighDateTime) << 32) | fi.ftLastWriteTime.dwLowDateTime) * 100;
    id.device = fi.dwVolumeSerialNumber;
    id.inode = (quint64(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    id.links = int(fi.nNumberOfLinks);
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    id.size = qint64(st.st_size);
    id.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.links = int(st.st_nlink);
#endif
    return id;
}

void replace_file(const QString& source, const QString& target)
{
#ifdef _WIN32
    const bool ok = MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(source).utf16()),
                                reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
#else
    const bool ok = std::rename(QFile::encodeName(source).constData(),
                                QFile::encodeName(target).constData()) == 0;
#endif
    if (!ok)
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(target, system_error_text()));
}

void write_file(const QString& target, const QByteArray& bytes,
                const std::function<void(const QString& temp_path)>& verify)
{
    // The temporary file goes beside the real file, so that the final rename stays on its file
    // system and replaces the file rather than a link to it.
    const QFileInfo info(resolve_links(target));
    if (info.exists()) {
        if (info.isDir())
            throw UserError(QStringLiteral("Hedef bir klasör:\n%1").arg(info.filePath()));
        // Checked on the mode bits too: renaming over a file ignores its write protection, and
        // an administrator passes every access check.
        if (!info.isWritable() || !(info.permissions() & QFile::WriteOwner))
            throw UserError(QStringLiteral("Dosya yazmaya karşı korumalı:\n%1").arg(info.filePath()));
    }
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        throw UserError(QStringLiteral("Klasör bulunamadı:\n%1").arg(folder.path()));

    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1-XXXXXX.pdf").arg(info.completeBaseName())));
    temp.setAutoRemove(false);
    if (!temp.open())
        throw UserError(QStringLiteral("Geçici dosya oluşturulamadı:\n%1\n%2").arg(folder.path(), temp.errorString()));
    const QString temp_path = temp.fileName();
    try {
        if (temp.write(bytes) != bytes.size() || !flush_to_disk(temp))
            throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(temp_path, temp.errorString()));
        temp.close();
        const QFile::Permissions perms = info.exists()
            ? info.permissions()
            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QFile::setPermissions(temp_path, perms);
        if (verify)
            verify(temp_path);
    } catch (...) {
        temp.close();
        QFile::remove(temp_path);
        throw;
    }

    const std::optional<FileIdentity> existing = file_identity(info.filePath());
    if (!existing || existing->links < 2) {
        try {
            replace_file(temp_path, info.filePath());
        } catch (...) {
            QFile::remove(temp_path);
            throw;
        }
        return;
    }
    // Renaming would give this name a new file and leave the other links on the old content.
    QString error;
    if (!overwrite_in_place(info.filePath(), bytes, &error))
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2\nYeni içeriğin tamamı şu dosyada duruyor:\n%3")
                            .arg(info.filePath(), error, temp_path));
    QFile::remove(temp_path);
}

} // namespace atomic_write
