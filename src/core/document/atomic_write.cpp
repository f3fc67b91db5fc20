/*
 * Replaces files so that the target keeps its old content until the new content is complete, and
 * holds open files for reading at given offsets. New content is written to a temporary file beside
 * the target, flushed, given its permissions and verified, and only then renamed over the target.
 * A target with several hard links is overwritten in place instead. HeldFile reads from an open
 * handle until detach() moves its content into memory, after which the file on disk no longer
 * matters to it. FileIdentity serves both halves, for counting links and for noticing changes.
 */
#include "document/atomic_write.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace atomic_write {

namespace {

// Reads the error of the last system call, so it has to be called before anything else can
// overwrite that value. Windows yields the bare number, other systems a text.
QString system_error_text()
{
#ifdef _WIN32
    return QString::number(GetLastError());
#else
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}

// Works in two stages: flush() empties Qt's own buffer into the system, and the system call then
// forces the data onto the disk. The second without the first would miss bytes still waiting in
// the QFile.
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
bool overwrite_in_place(const QString& target, const QString& source, QString* error)
{
    QFile from(source);
    QFile file(target);
    if (!from.open(QIODevice::ReadOnly)) {
        *error = from.errorString();
        return false;
    }
    // ReadWrite opens the file without emptying it, where WriteOnly alone would truncate it at
    // once.
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    qint64 copied = 0;
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(4 * 1024 * 1024);
        // An empty chunk before the end of the source means a failed read, so the error text comes
        // from the source in that case and from the target otherwise. Copying in pieces of 4 MiB
        // keeps memory use small for large files.
        if (chunk.isEmpty() || file.write(chunk) != chunk.size()) {
            *error = chunk.isEmpty() ? from.errorString() : file.errorString();
            return false;
        }
        copied += chunk.size();
    }
    // Cuts off what is left of a longer old file: with 10 MB before and 7 MB copied, the last 3 MB
    // would otherwise remain behind the new content.
    if (!file.resize(copied) || !flush_to_disk(file)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

#ifndef _WIN32
FileIdentity identity_of(const struct stat& st)
{
    FileIdentity id;
    id.size = qint64(st.st_size);
    // Seconds and nanoseconds are joined into one number, so that two writes within the same
    // second can still be told apart where the file system records that finely.
    id.modified_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.links = int(st.st_nlink);
    return id;
}
#else
FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& fi)
{
    FileIdentity id;
    // Windows delivers the size in two 32-bit halves. The high half is widened before the shift:
    // high 1 and low 5 give 4294967296 + 5 = 4294967301.
    id.size = (qint64(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    // 100-ns ticks; only compared, so the epoch does not matter
    id.modified_ns = ((qint64(fi.ftLastWriteTime.dwHighDateTime) << 32) | fi.ftLastWriteTime.dwLowDateTime) * 100;
    id.device = fi.dwVolumeSerialNumber;
    id.inode = (quint64(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    id.links = int(fi.nNumberOfLinks);
    return id;
}
#endif

} // namespace

// Gives the path of the real file behind any links. An existing path is left to canonicalFilePath,
// which returns an empty string for a missing file, hence the separate route for dangling links.
// The limit of 40 hops ends the walk when links point at each other in a circle.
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

// Returns nothing when the file is missing or cannot be queried; write_file_with treats that as a
// target without further links.
std::optional<FileIdentity> file_identity(const QString& path)
{
    FileIdentity id;
#ifdef _WIN32
    // An access mask of 0 asks for attributes only, and full sharing lets the call succeed while
    // other programs have the file open. The backup flag is what allows a folder to be opened this
    // way.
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
    id = identity_of(fi);
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    id = identity_of(st);
#endif
    return id;
}

// Moves the source over the target in one step, so that a reader finds either the old file or the
// new one. A plain rename does not cross file systems, so both paths should lie in the same
// folder, as write_file_with arranges. On failure the source is left for the caller to remove.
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
    // The QFile is closed when the callback returns, so write_file_with reopens a finished file
    // for its flush. Comparing the written count with the size catches short writes.
    write_file_with(
        target,
        [&](const QString& temp_path) {
            QFile temp(temp_path);
            if (!temp.open(QIODevice::WriteOnly) || temp.write(bytes) != bytes.size())
                throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(temp_path, temp.errorString()));
        },
        verify);
}

void write_file_with(const QString& target, const std::function<void(const QString& temp_path)>& write,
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

    // The name starts with a dot and the X's are replaced by random characters: report.pdf leads
    // to something like .report-XXXXXX.pdf.
    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1-XXXXXX.pdf").arg(info.completeBaseName())));
    // The file must outlive this object, since it is renamed into place or deliberately kept after
    // a failed overwrite. Each path below therefore has to deal with it explicitly.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw UserError(QStringLiteral("Geçici dosya oluşturulamadı:\n%1\n%2").arg(folder.path(), temp.errorString()));
    const QString temp_path = temp.fileName();
    // Closed so that the callback can open the file by its name.
    temp.close();
    try {
        write(temp_path);
        QFile written(temp_path);
        // Opened for writing although nothing is written, because FlushFileBuffers needs a handle
        // with write access. The flush comes before the rename, so that the new name does not
        // point at data that has not reached the disk.
        if (!written.open(QIODevice::ReadWrite) || !flush_to_disk(written))
            throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(temp_path, written.errorString()));
        written.close();
        // QTemporaryFile creates files that only the owner can access, and the rename would carry
        // that over. An existing target passes on its own permissions; a new file becomes readable
        // for all and writable for the owner.
        const QFile::Permissions perms = info.exists()
            ? info.permissions()
            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        QFile::setPermissions(temp_path, perms);
        // Runs on the finished temporary file while the target is still untouched; an exception
        // here removes the temporary file and leaves the old content in place.
        if (verify)
            verify(temp_path);
    } catch (...) {
        QFile::remove(temp_path);
        throw;
    }

    const std::optional<FileIdentity> existing = file_identity(info.filePath());
    // No identity means there is no file yet, and fewer than 2 links means that no other name
    // shares it, so renaming loses nothing.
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
    // The temporary file is kept on this failure: the target may be partly overwritten, and the
    // message tells the user where the complete content is.
    if (!overwrite_in_place(info.filePath(), temp_path, &error))
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2\nYeni içeriğin tamamı şu dosyada duruyor:\n%3")
                            .arg(info.filePath(), error, temp_path));
    QFile::remove(temp_path);
}

std::shared_ptr<HeldFile> HeldFile::open(const QString& path)
{
    std::shared_ptr<HeldFile> held(new HeldFile);
#ifdef _WIN32
    // Shared for deletion too, so that other programs may still rename or remove the file.
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw UserError(QStringLiteral("dosya okunamadı (%1)").arg(system_error_text()));
    // Stored before the next call that can fail, so that the destructor closes the handle when the
    // exception releases the object.
    held->handle_ = h;
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h, &fi))
        throw UserError(QStringLiteral("dosya okunamadı (%1)").arg(system_error_text()));
    held->identity_ = identity_of(fi);
#else
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw UserError(QStringLiteral("dosya okunamadı (%1)").arg(system_error_text()));
    held->fd_ = fd;
    struct stat st;
    // Asks about the descriptor, not the path, so the identity belongs to the file actually opened
    // even if the path is renamed in between.
    if (::fstat(fd, &st) != 0)
        throw UserError(QStringLiteral("dosya okunamadı (%1)").arg(system_error_text()));
    held->identity_ = identity_of(st);
#endif
    return held;
}

HeldFile::~HeldFile()
{
#ifdef _WIN32
    if (handle_)
        CloseHandle(handle_);
#else
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

// Returns the number of bytes read, 0 at the end of the file and -1 on failure; it does not throw.
// Fewer bytes than requested may come back, so a caller that needs them all has to loop, as
// detach() does.
qint64 HeldFile::read_at(qint64 offset, char* data, qint64 max) noexcept
{
    if (offset < 0 || max < 0)
        return -1;
    if (detached_) {
        // Limits the count to what lies behind the offset: with 100 bytes held, offset 90 and max
        // 20 give 10, and offset 120 gives max(0, -20) = 0.
        const qint64 n = std::min(max, std::max<qint64>(0, copy_.size() - offset));
        if (n > 0)
            std::memcpy(data, copy_.constData() + offset, size_t(n));
        return n;
    }
#ifdef _WIN32
    // The offset travels with the request in two 32-bit halves, so the read does not depend on
    // where an earlier one stopped.
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so one call is capped at 1 GiB. Reading past the end is
    // reported as an error by Windows and turned into 0 here, to match the other systems.
    if (!ReadFile(handle_, data, DWORD(std::min<qint64>(max, 1 << 30)), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return qint64(got);
#else
    // A read interrupted by a signal before any data arrived is repeated; other errors return -1.
    for (;;) {
        const ssize_t n = ::pread(fd_, data, size_t(max), off_t(offset));
        if (n >= 0 || errno != EINTR)
            return qint64(n);
    }
#endif
}

// Compares the open file's present state with the one recorded in open(). A query that fails
// counts as a change. After detach() the answer is false, since the content then lives in memory.
bool HeldFile::changed() const
{
    if (detached_)
        return false;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION fi;
    return !GetFileInformationByHandle(handle_, &fi) || !identity_of(fi).same_state(identity_);
#else
    struct stat st;
    return ::fstat(fd_, &st) != 0 || !identity_of(st).same_state(identity_);
#endif
}

void HeldFile::detach()
{
    if (detached_)
        return;
    // Sized from the identity recorded at opening. The bytes need no initial value, because the
    // loop either fills them all or throws.
    QByteArray copy(qsizetype(identity_.size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < copy.size()) {
        const qint64 n = read_at(done, copy.data() + done, copy.size() - done);
        // A result of 0 means the file has become shorter than it was when opened. The exception
        // leaves the object as it was, still reading from its handle.
        if (n <= 0)
            throw UserError(QStringLiteral("Açık dosya okunamadı (%1)").arg(system_error_text()));
        done += n;
    }
    // Switched over only once the copy is complete: read_at serves the loop above from the file as
    // long as detached_ is false, and from copy_ afterwards.
    copy_ = std::move(copy);
    detached_ = true;
#ifdef _WIN32
    CloseHandle(handle_);
    handle_ = nullptr;
#else
    ::close(fd_);
    // Marks the descriptor as closed, so that the destructor does not close the same number again
    // after the system has given it to another file.
    fd_ = -1;
#endif
}

} // namespace atomic_write
