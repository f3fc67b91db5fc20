#include "document/atomic_write.h"

#include "errors.h"
#include "mupdf/context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <limits>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace atomic_write {

namespace {

// Why the system refused to read, in the user's words; its own (English) text goes to the log.
QString system_error_text()
{
#ifdef _WIN32
    return QString::number(GetLastError());
#else
    const int error = errno;
    qWarning("system error: %s", std::strerror(error));
    return file_failure_cause(error);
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

// What the user reads when the system refused to write `target`: the cause, and that the file
// on disk, when there was one, is as it was.
UserError refused(const QFileInfo& target, int error_number, bool existed)
{
    return UserError(QStringLiteral("Dosya yazılamadı: %1 — %2. %3")
                         .arg(target.fileName(), write_failure_cause(error_number),
                              existed ? QStringLiteral("Özgün dosyaya dokunulmadı.")
                                      : QStringLiteral("Hiçbir dosya oluşturulmadı.")));
}

// A write of the program's own that the system refused, with its error number.
class WriteRefused : public std::runtime_error {
public:
    explicit WriteRefused(int error_number) : std::runtime_error("write refused"), error_(error_number) {}
    int error() const noexcept { return error_; }

private:
    int error_;
};

#ifndef _WIN32

// Writes `bytes` over the file at `path` (created owner-only when missing); answers 0 or the
// system's error number of the step that failed.
int write_all(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return error;
        }
        data += n;
        left -= n;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

// Temporary files are named ".korvana-tmp-<pid>-<random>-<document>.pdf": whoever finds one
// can tell which document it belongs to and which process wrote it. The writer holds an
// exclusive lock on it for as long as it writes; the lock ends with the process, however it
// ends, so a temporary that nobody holds and whose process is gone was left by an interrupted
// save.
const QString TEMP_PREFIX = QStringLiteral(".korvana-tmp-");

// The document's part of its temporaries' names: its base name, cut so that the whole name
// stays within what file systems allow (255 bytes).
QString temp_stem(const QFileInfo& target)
{
    QString stem = target.completeBaseName();
    while (QFile::encodeName(stem).size() > 160)
        stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    return stem;
}

// The temporary being written: its lock lasts as long as the descriptor.
struct Temporary {
    QString path;
    int fd = -1;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { release(); }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void remove()
    {
        ::unlink(QFile::encodeName(path).constData());
        release();
    }
};

// Creates the temporary beside the target: owner-only from the first byte, since it may hold a
// complete copy of a confidential document, and locked before anything is written.
void create_temporary(const QFileInfo& target, Temporary& temp)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QString stem = temp_stem(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString random;
        for (int i = 0; i < 6; ++i)
            random += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
        const QString path = target.absoluteDir().filePath(
            QStringLiteral("%1%2-%3-%4.pdf").arg(TEMP_PREFIX).arg(qint64(::getpid())).arg(random, stem));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            const int error = errno;
            throw refused(target, error, target.exists());
        }
        ::flock(fd, LOCK_EX); // a file system without locks still has the process id
        temp.path = path;
        temp.fd = fd;
        return;
    }
    throw refused(target, EEXIST, target.exists());
}

// Whether the temporary `path` (a file or a folder), written by process `pid`, was left behind:
// the process is gone and nobody holds its lock. The lock is taken and kept (in `*fd`) when it
// was.
bool stale(const QString& path, qint64 pid, int* fd)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM: the process lives, as another user's
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
        return false;
    *fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (*fd < 0)
        return false;
    struct stat st;
    if (::fstat(*fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || ::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(*fd);
        *fd = -1;
        return false;
    }
    return true;
}

#endif

} // namespace

TemporaryLock::TemporaryLock(const QString& path)
{
#ifndef _WIN32
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0)
        ::flock(fd_, LOCK_EX);
#else
    Q_UNUSED(path);
#endif
}

TemporaryLock::~TemporaryLock()
{
#ifndef _WIN32
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

int remove_abandoned(const QString& folder, const QString& prefix, const QRegularExpression& pattern,
                     const std::function<bool(const QString& path)>& remove)
{
    int removed = 0;
#ifndef _WIN32
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const QString path = dir.filePath(name);
        int fd = -1;
        if (!stale(path, match.captured(1).toLongLong(), &fd))
            continue;
        if (remove(path))
            ++removed;
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(prefix);
    Q_UNUSED(pattern);
    Q_UNUSED(remove);
#endif
    return removed;
}

int remove_stale_temporaries(const QString& target)
{
#ifndef _WIN32
    const QFileInfo info(resolve_links(target));
    const QRegularExpression own(QStringLiteral("^%1(\\d{1,10})-[A-Za-z0-9]{6}-%2\\.pdf$")
                                     .arg(QRegularExpression::escape(TEMP_PREFIX),
                                          QRegularExpression::escape(temp_stem(info))));
    return remove_abandoned(info.absolutePath(), TEMP_PREFIX, own, [](const QString& path) {
        return QFileInfo(path).isFile() && ::unlink(QFile::encodeName(path).constData()) == 0;
    });
#else
    Q_UNUSED(target);
    return 0;
#endif
}

namespace {

// Overwrites the file itself rather than its directory entry, for files whose other hard links
// must go on naming the new content.
bool overwrite_in_place(const QString& target, const QString& source, QString* error)
{
    // The system's reason, taken before anything else can change errno.
    const auto failed = [error](const QFile& file) {
#ifdef _WIN32
        *error = file_error_text(file);
#else
        Q_UNUSED(file);
        *error = write_failure_cause(errno);
#endif
        return false;
    };
    QFile from(source);
    QFile file(target);
    if (!from.open(QIODevice::ReadOnly))
        return failed(from);
    if (!file.open(QIODevice::ReadWrite))
        return failed(file);
    qint64 copied = 0;
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(4 * 1024 * 1024);
        if (chunk.isEmpty())
            return failed(from);
        if (file.write(chunk) != chunk.size())
            return failed(file);
        copied += chunk.size();
    }
    if (!file.resize(copied) || !flush_to_disk(file))
        return failed(file);
    return true;
}

#ifndef _WIN32
FileIdentity identity_of(const struct stat& st)
{
    FileIdentity id;
    id.size = qint64(st.st_size);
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
#ifdef _WIN32
    if (!ok)
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(target, system_error_text()));
#else
    if (!ok) {
        const int error = errno;
        throw refused(QFileInfo(target), error, QFileInfo::exists(target));
    }
#endif
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
#ifdef _WIN32
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(path, file_error_text(file)));
#else
    const bool existed = QFileInfo::exists(path);
    if (const int error = write_all(path, bytes))
        throw refused(QFileInfo(path), error, existed);
#endif
}

void write_file(const QString& target, const QByteArray& bytes,
                const std::function<void(const QString& temp_path)>& verify)
{
    write_file_with(
        target,
        [&](const QString& temp_path) {
#ifdef _WIN32
            write_bytes(temp_path, bytes);
#else
            if (const int error = write_all(temp_path, bytes))
                throw WriteRefused(error);
#endif
        },
        verify);
}

void write_file_with(const QString& target, const std::function<void(const QString& temp_path)>& write,
                     const std::function<void(const QString& temp_path)>& verify)
{
    // The temporary file goes beside the real file, so that the final rename stays on its file
    // system and replaces the file rather than a link to it.
    const QFileInfo info(resolve_links(target));
    const bool existed = info.exists();
    if (existed) {
        if (info.isDir())
            throw UserError(QStringLiteral("Hedef bir klasör:\n%1").arg(info.filePath()));
#ifndef _WIN32
        if (::access(QFile::encodeName(info.filePath()).constData(), W_OK) != 0 && errno == EROFS)
            throw refused(info, EROFS, true);
#endif
        // Checked on the mode bits too: renaming over a file ignores its write protection, and
        // an administrator passes every access check.
        if (!info.isWritable() || !(info.permissions() & QFile::WriteOwner))
            throw UserError(QStringLiteral("Dosya yazmaya karşı korumalı:\n%1").arg(info.filePath()));
    }
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        throw UserError(QStringLiteral("Klasör bulunamadı:\n%1").arg(folder.path()));

#ifdef _WIN32
    QTemporaryFile temp(folder.filePath(QStringLiteral(".%1-XXXXXX.pdf").arg(info.completeBaseName())));
    temp.setAutoRemove(false);
    if (!temp.open())
        throw UserError(QStringLiteral("Geçici dosya oluşturulamadı:\n%1\n%2").arg(folder.path(), file_error_text(temp)));
    const QString temp_path = temp.fileName();
    temp.close();
    const auto drop_temp = [&temp_path] { QFile::remove(temp_path); };
#else
    // What earlier saves of this document left when they were cut short goes first.
    remove_stale_temporaries(info.filePath());
    Temporary temp;
    create_temporary(info, temp);
    const QString temp_path = temp.path;
    const auto drop_temp = [&temp] { temp.remove(); };
#endif
    try {
        write(temp_path);
#ifdef _WIN32
        QFile written(temp_path);
        if (!written.open(QIODevice::ReadWrite) || !flush_to_disk(written))
            throw UserError(QStringLiteral("Dosya yazılamadı:\n%1\n%2").arg(temp_path, file_error_text(written)));
        written.close();
#else
        // The descriptor still names the file the writer filled by its path.
        if (::fsync(temp.fd) != 0)
            throw WriteRefused(errno);
#endif
        const QFile::Permissions perms = existed
            ? info.permissions()
            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // Given only now: until it is complete, the copy is the owner's alone. The check may
        // still narrow them.
        QFile::setPermissions(temp_path, perms);
        if (verify)
            verify(temp_path);
    } catch (const WriteRefused& e) {
        drop_temp();
        throw refused(info, e.error(), existed);
    } catch (const mupdf::Error& e) {
        drop_temp();
        if (e.system_error() == 0)
            throw;
        qWarning("writing %s failed: %s", qPrintable(info.filePath()), e.what());
        throw refused(info, e.system_error(), existed);
    } catch (...) {
        drop_temp();
        throw;
    }

    const std::optional<FileIdentity> existing = file_identity(info.filePath());
    if (!existing || existing->links < 2) {
        try {
            replace_file(temp_path, info.filePath());
        } catch (...) {
            drop_temp();
            throw;
        }
        return;
    }
    // Renaming would give this name a new file and leave the other links on the old content.
    QString error;
    if (!overwrite_in_place(info.filePath(), temp_path, &error))
        throw UserError(QStringLiteral("Dosya yazılamadı: %1 — %2.\nYeni içeriğin tamamı şu dosyada duruyor:\n%3")
                            .arg(info.filePath(), error, temp_path));
    drop_temp();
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

qint64 HeldFile::read_at(qint64 offset, char* data, qint64 max) noexcept
{
    if (offset < 0 || max < 0)
        return -1;
    const std::lock_guard<std::mutex> hold(lock_);
    if (detached_) {
        const qint64 n = std::min(max, std::max<qint64>(0, copy_.size() - offset));
        if (n > 0)
            std::memcpy(data, copy_.constData() + offset, size_t(n));
        return n;
    }
#ifdef _WIN32
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, data, DWORD(std::min<qint64>(max, 1 << 30)), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return qint64(got);
#else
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
    QByteArray copy(qsizetype(identity_.size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < copy.size()) {
        const qint64 n = read_at(done, copy.data() + done, copy.size() - done);
        if (n <= 0)
            throw UserError(QStringLiteral("Açık dosya okunamadı (%1)").arg(system_error_text()));
        done += n;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    copy_ = std::move(copy);
    detached_ = true;
#ifdef _WIN32
    CloseHandle(handle_);
    handle_ = nullptr;
#else
    ::close(fd_);
    fd_ = -1;
#endif
}

} // namespace atomic_write
