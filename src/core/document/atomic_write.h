#pragma once
// Writing a file so that the target is either its old self or the complete new content, and
// telling whether a file on disk is still the one that was read.

#include "mupdf/document_io.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace atomic_write {

// Writes `bytes` to a new temporary file ending in ".pdf" in the target's folder, flushes it
// to disk, lets `verify` inspect it (it throws to refuse), then puts it in the target's place.
// On any failure the temporary file is removed, the target is untouched and the failure
// propagates; a write the system refused (a full disk, a read-only file system, no permission)
// becomes a UserError naming the cause. A target that exists but is write-protected is refused.
//
// The temporary file is readable by its owner only until it takes the target's place, when it
// gets the target's permissions. Its name tells the document and the writing process apart, so
// that what an interrupted save left behind is removed by the next save of the same document
// (see remove_stale_temporaries).
//
// A symbolic link is followed: the file it names is written and the link stays a link. A file
// with several hard links is overwritten in place once the verified copy is complete, so that
// every name keeps seeing the same file; should that copy fail half-way, the message names the
// temporary file that still holds the complete new content.
void write_file(const QString& target, const QByteArray& bytes,
                const std::function<void(const QString& temp_path)>& verify = {});
// The same, where `write` fills the temporary file (it exists, empty and closed) by its path,
// so that the content is never held in memory whole. It writes into that file rather than
// replacing it, which would lose its owner-only permissions and the writer's lock on it.
void write_file_with(const QString& target, const std::function<void(const QString& temp_path)>& write,
                     const std::function<void(const QString& temp_path)>& verify = {});

// Removes the temporary files that saves of `target` left beside it when they were cut short
// (their process is gone and nobody holds them), never those of a save still running or of
// another document. Answers how many were removed.
int remove_stale_temporaries(const QString& target);

// A lock on a temporary file or folder for as long as its writer fills it: the object's life,
// or the process's, however it ends. Others then know that it is in use (remove_abandoned).
class TemporaryLock {
public:
    explicit TemporaryLock(const QString& path);
    ~TemporaryLock();
    TemporaryLock(const TemporaryLock&) = delete;
    TemporaryLock& operator=(const TemporaryLock&) = delete;

private:
    int fd_ = -1;
};

// Calls `remove` (answering whether it removed) on every entry of `folder` whose name starts
// with `prefix` and matches `pattern`, whose first capture is the id of the process that wrote
// it, and that was left behind: that process is gone and nobody holds the entry's lock.
// Answers how many went.
int remove_abandoned(const QString& folder, const QString& prefix, const QRegularExpression& pattern,
                     const std::function<bool(const QString& path)>& remove);

// Writes `bytes` to `path` directly (no temporary file); a refused write is a UserError naming
// the cause.
void write_bytes(const QString& path, const QByteArray& bytes);

// Replaces `target` by `source` in one step (an existing target is replaced).
void replace_file(const QString& source, const QString& target);

// The file a path finally names: symbolic links resolved (also dangling ones), absolute.
QString resolve_links(const QString& path);

// What distinguishes one state of a file on disk from another.
struct FileIdentity {
    qint64 size = -1;
    qint64 modified_ns = 0; // last modification, nanoseconds since the epoch
    quint64 device = 0;
    quint64 inode = 0;
    int links = 1; // hard links to the file

    // Same file, same content as far as the file system can tell; the link count may differ.
    bool same_state(const FileIdentity& other) const
    {
        return size == other.size && modified_ns == other.modified_ns && device == other.device
            && inode == other.inode;
    }
};

// The identity of the file a path names (links followed); none when nothing is there.
std::optional<FileIdentity> file_identity(const QString& path);

// A file held open for documents that read it as they go. The held file stays readable when
// its name is given to another file (on Windows that rename is refused while it is held, see
// detach); what is written into the file itself shows in changed().
class HeldFile : public mupdf::ByteSource {
public:
    // Throws UserError with the reason, in Turkish.
    static std::shared_ptr<HeldFile> open(const QString& path);
    ~HeldFile() override;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    qint64 read_at(qint64 offset, char* data, qint64 max) noexcept override;
    qint64 size() const noexcept override { return identity_.size; }

    // Whether something wrote into the file since it was opened: its size or time changed.
    bool changed() const;
    // Whether `identity` is this file, in any state.
    bool is(const FileIdentity& identity) const
    {
        return identity.device == identity_.device && identity.inode == identity_.inode;
    }
    bool detached() const { return detached_; }
    // Reads the whole file into memory and lets the file go: before the file is overwritten in
    // place, or renamed over where the system refuses that while it is open. Throws UserError.
    void detach();

private:
    HeldFile() = default;
    FileIdentity identity_;
    // A worker (the recovery copy) may read while the GUI thread detaches before a save: the
    // switch from the file to the copy must not be seen half done.
    mutable std::mutex lock_;
    QByteArray copy_;
    bool detached_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

} // namespace atomic_write
