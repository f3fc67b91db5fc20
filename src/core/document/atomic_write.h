#pragma once
// Writing a file so that the target is either its old self or the complete new content, and
// telling whether a file on disk is still the one that was read.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace atomic_write {

// Writes `bytes` to a new temporary file ending in ".pdf" in the target's folder, flushes it
// to disk, lets `verify` inspect it (it throws to refuse), then puts it in the target's place.
// On any failure the temporary file is removed, the target is untouched and the failure
// propagates. A target that exists but is write-protected is refused.
//
// A symbolic link is followed: the file it names is written and the link stays a link. A file
// with several hard links is overwritten in place once the verified copy is complete, so that
// every name keeps seeing the same file; should that copy fail half-way, the message names the
// temporary file that still holds the complete new content.
void write_file(const QString& target, const QByteArray& bytes,
                const std::function<void(const QString& temp_path)>& verify = {});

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

} // namespace atomic_write
