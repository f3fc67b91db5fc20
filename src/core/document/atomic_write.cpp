#include "document/atomic_write.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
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

} // namespace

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
    const QFileInfo info(QFileInfo(target).absoluteFilePath());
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
        replace_file(temp_path, info.filePath());
    } catch (...) {
        temp.close();
        QFile::remove(temp_path);
        throw;
    }
}

} // namespace atomic_write
