#pragma once
// The files behind recovery of unsaved work: while documents have unsaved changes, a copy of
// each sits in the per-user state folder, beside a small description of it. Every running
// editor keeps its copies in a folder of its own, locked while it runs, so that a folder whose
// lock no living editor holds belongs to an editor that ended without closing its documents.
//
//   <root>/<instance>/lock          the running editor's lock
//   <root>/<instance>/<id>.pdf      the copy of one document
//   <root>/<instance>/<id>.json     what it is: original path, title, time, page count
//
// Folders are owner-only (0700) and files owner-only (0600): the copies hold the user's work.

#include "document/atomic_write.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QLockFile;

namespace recovery {

// The per-user folder of the copies: under XDG_STATE_HOME (~/.local/state) on Linux and other
// freedesktop systems, under the local application data folder elsewhere.
QString default_root();

// What a copy stands for.
struct CopyInfo {
    QString original_path; // empty for a document never saved
    QString title;
    QDateTime time; // when the copy was written
    int pages = 0;
    // The original file as the document last read or wrote it, so that saving the recovered
    // document still notices a change another program made to it.
    std::optional<atomic_write::FileIdentity> on_disk;

    QByteArray to_json() const;
    static std::optional<CopyInfo> from_json(const QByteArray& json);
};

// A copy left by an editor that no longer runs.
struct Orphan {
    QString pdf_path;
    QString info_path;
    CopyInfo info;
};

class Store {
public:
    // A folder of its own under `root`, claimed (made and locked) on the first ready(): taking
    // the lock writes through to the disk, which the window's start need not wait for.
    explicit Store(const QString& root = default_root());
    // A normal end: the folder and its lock go (the documents were saved or given up by then).
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Whether the folder is this store's; claims it on the first call (on the GUI thread).
    bool ready() const;
    const QString& root() const { return root_; }
    const QString& folder() const { return folder_; }
    QString copy_path(const QString& id) const;
    QString info_path(const QString& id) const;
    // Where a copy is written before it takes the place of the last one.
    QString pending_path(const QString& id) const;

    // Makes the file at pending_path(id) the copy `id`, described by `info`. Throws UserError.
    void commit(const QString& id, const CopyInfo& info);
    // Removes the copy `id` with its description and any pending write.
    void remove(const QString& id);

    // The copies of editors that no longer run, oldest first. Their folders stay claimed by this
    // store (no other editor starting meanwhile offers them too) until adopt, discard or
    // release_orphans; folders holding no copy are removed on the way.
    QList<Orphan> claim_orphans();
    // Makes an orphan this store's copy `id`.
    void adopt(const Orphan& orphan, const QString& id);
    void discard(const Orphan& orphan);
    // Lets the claimed folders go: those emptied are removed, the others stay for a later start.
    void release_orphans();

private:
    QString root_;
    QString folder_;
    mutable bool claim_tried_ = false;
    mutable bool ready_ = false;
    mutable std::unique_ptr<QLockFile> lock_;
    std::map<QString, std::unique_ptr<QLockFile>> claimed_; // folder → lock of a dead editor
};

// Writes `bytes` to `path` as a file only its owner may read and write, flushed. Safe on any
// thread. Throws UserError.
void write_private_file(const QString& path, const QByteArray& bytes);

} // namespace recovery
