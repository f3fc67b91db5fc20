/*
 * Keeps recovery copies and their descriptions on disk and tells by lock files whether a folder's
 * editor still runs. A store picks a random folder name when built and makes and locks the folder
 * in ready(), which has to succeed before copies are written. A copy goes from its pending path
 * through commit() to its final name, and remove() takes it away. For the folders of ended
 * editors, claim_orphans() takes the locks and keeps them in claimed_, adopt() or discard()
 * empties the folders, and release_orphans() unlocks them and deletes those without copies.
 */
#include "shell/recovery_store.h"

#include "errors.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <iostream>

namespace recovery {

namespace {

const QString LOCK_NAME = QStringLiteral("lock");
const QString FOLDER_NAME = QStringLiteral("korvana-pdf-editor/recovery");

// Must stay the format CopyInfo::from_json parses: a time it cannot read makes it reject the whole
// description.
QString iso_time(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Holds the lock of `folder` when no running editor does; null when one does (or the folder
// cannot be locked at all).
std::unique_ptr<QLockFile> lock_if_unused(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(LOCK_NAME));
    // Only a dead owner makes a lock stale: an editor may run for days.
    lock->setStaleLockTime(0);
    // Waits for nothing: a held lock gives null at once. The lock lasts as long as the returned
    // object, so the caller has to keep it.
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

} // namespace

QString default_root()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // An empty or relative value is ignored: "state" leads to ~/.local/state, while "/data/st"
    // gives /data/st/korvana-pdf-editor/recovery.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(FOLDER_NAME);
#else
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(FOLDER_NAME);
#endif
}

QByteArray CopyInfo::to_json() const
{
    QJsonObject o;
    o[QStringLiteral("original_path")] = original_path;
    o[QStringLiteral("title")] = title;
    o[QStringLiteral("time")] = iso_time(time);
    o[QStringLiteral("pages")] = pages;
    // Left out when the identity is unknown; from_json then leaves on_disk empty instead of
    // filling it with zeros.
    if (on_disk) {
        // as text: nanosecond times and inode numbers outgrow the doubles JSON numbers become
        QJsonObject file;
        file[QStringLiteral("size")] = QString::number(on_disk->size);
        file[QStringLiteral("modified_ns")] = QString::number(on_disk->modified_ns);
        file[QStringLiteral("device")] = QString::number(on_disk->device);
        file[QStringLiteral("inode")] = QString::number(on_disk->inode);
        o[QStringLiteral("file")] = file;
    }
    return QJsonDocument(o).toJson();
}

// Broken JSON and an unreadable time give nothing. Other missing fields just become an empty text
// or 0, so a description without a title or page count is still accepted.
std::optional<CopyInfo> CopyInfo::from_json(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    CopyInfo info;
    info.original_path = o.value(QStringLiteral("original_path")).toString();
    info.title = o.value(QStringLiteral("title")).toString();
    info.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    info.pages = o.value(QStringLiteral("pages")).toInt();
    const QJsonObject file = o.value(QStringLiteral("file")).toObject();
    if (!file.isEmpty()) {
        atomic_write::FileIdentity id;
        id.size = file.value(QStringLiteral("size")).toString().toLongLong();
        id.modified_ns = file.value(QStringLiteral("modified_ns")).toString().toLongLong();
        id.device = file.value(QStringLiteral("device")).toString().toULongLong();
        id.inode = file.value(QStringLiteral("inode")).toString().toULongLong();
        info.on_disk = id;
    }
    if (!info.time.isValid())
        return std::nullopt;
    return info;
}

// The steps are joined by ||, so the first failure skips the rest, and a partly written file is
// removed before the throw. flush() is part of the test because a full disk may show up there and
// not in write().
void write_private_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Created owner-only, so that the work is never readable by others, not even briefly.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !platform::make_private_file(path) || file.write(bytes) != bytes.size() || !file.flush()) {
        // Read before close(), which resets the file's error text.
        const QString reason = file_error_text(file);
        file.close();
        QFile::remove(path);
        throw UserError(QStringLiteral("Kurtarma kopyası yazılamadı:\n%1\n%2").arg(path, reason));
    }
}

// Builds a name and touches no disk. The random part keeps editors that share one root apart.
Store::Store(const QString& root) : root_(QDir::cleanPath(root))
{
    folder_ = QDir(root_).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Tried once and remembered, failure included, so the message appears a single time and later
// calls cost nothing. The root comes before the folder inside it, and the lock last because its
// file lies in that folder.
bool Store::ready() const
{
    if (claim_tried_)
        return ready_;
    claim_tried_ = true;
    if (platform::make_private_folder(root_) && platform::make_private_folder(folder_)) {
        lock_ = lock_if_unused(folder_);
        ready_ = bool(lock_);
    }
    if (!ready_)
        std::cerr << "Korvana: recovery copies disabled, cannot use " << root_.toStdString() << std::endl;
    return ready_;
}

// The lock is given up before the folder is deleted, since its file lies inside and Windows does
// not delete a file that is held open.
Store::~Store()
{
    release_orphans();
    if (!ready_)
        return; // the folder may be someone else's, or not there at all
    lock_->unlock();
    QDir(folder_).removeRecursively();
}

QString Store::copy_path(const QString& id) const
{
    return QDir(folder_).filePath(id + QStringLiteral(".pdf"));
}

QString Store::info_path(const QString& id) const
{
    return QDir(folder_).filePath(id + QStringLiteral(".json"));
}

// The ending keeps a half-written copy out of the "*.pdf" searches in claim_orphans() and
// release_orphans().
QString Store::pending_path(const QString& id) const
{
    return QDir(folder_).filePath(id + QStringLiteral(".pdf.part"));
}

void Store::commit(const QString& id, const CopyInfo& info)
{
    // The description first: a copy is offered only with one, and an older description still
    // fits a newer copy well enough should the editor end between the two steps.
    const QString info_part = info_path(id) + QStringLiteral(".part");
    // The description too is written beside its final name and then moved into place, so a failed
    // write leaves the earlier description as it was.
    write_private_file(info_part, info.to_json());
    atomic_write::replace_file(info_part, info_path(id));
    atomic_write::replace_file(pending_path(id), copy_path(id));
}

// Missing files do no harm, as the result of each removal is ignored. The copy goes before its
// description, so an end in between leaves no copy without one.
void Store::remove(const QString& id)
{
    for (const QString& path : {pending_path(id), copy_path(id), info_path(id)})
        QFile::remove(path);
}

QList<Orphan> Store::claim_orphans()
{
    QList<Orphan> found;
    const QFileInfoList folders = QDir(root_).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& dir : folders) {
        const QString path = dir.absoluteFilePath();
        // Skips this store's own folder and those it already holds, so a second call returns newly
        // claimed copies alone.
        if (path == QFileInfo(folder_).absoluteFilePath() || claimed_.count(path))
            continue;
        std::unique_ptr<QLockFile> lock = lock_if_unused(path);
        if (!lock)
            continue; // its editor runs, or another one starting now has claimed it
        QList<Orphan> here;
        for (const QFileInfo& copy : QDir(path).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files)) {
            // Pairs the files by id: "1f.pdf" belongs to "1f.json". A copy whose description is
            // missing or unreadable is not offered.
            const QString info_path = QDir(path).filePath(copy.completeBaseName() + QStringLiteral(".json"));
            QFile info_file(info_path);
            if (!info_file.open(QIODevice::ReadOnly))
                continue;
            if (std::optional<CopyInfo> info = CopyInfo::from_json(info_file.readAll()))
                here.append(Orphan{copy.absoluteFilePath(), info_path, *info});
        }
        if (here.isEmpty()) {
            // an editor that ended with nothing unsaved, or whose copies never completed
            lock->unlock();
            QDir(path).removeRecursively();
            continue;
        }
        found += here;
        // The lock moves into claimed_ and so stays held after this function returns. If it were
        // dropped here, another editor could offer the same copies.
        claimed_[path] = std::move(lock);
    }
    std::sort(found.begin(), found.end(),
              [](const Orphan& a, const Orphan& b) { return a.info.time < b.info.time; });
    return found;
}

// Moves both files under this store's names. The ended editor's folder then no longer holds that
// copy, and release_orphans() can remove it if no other is left.
void Store::adopt(const Orphan& orphan, const QString& id)
{
    atomic_write::replace_file(orphan.info_path, info_path(id));
    atomic_write::replace_file(orphan.pdf_path, copy_path(id));
}

// Removes the two files; the folder and its lock stay until release_orphans().
void Store::discard(const Orphan& orphan)
{
    QFile::remove(orphan.pdf_path);
    QFile::remove(orphan.info_path);
}

void Store::release_orphans()
{
    for (auto& [path, lock] : claimed_) {
        // Looked up while the lock is still held, so no other editor can change the answer. With
        // two copies, one restored and one whose password was not given, a .pdf remains and the
        // folder stays for a later start.
        const bool empty = QDir(path).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty();
        lock->unlock();
        if (empty)
            QDir(path).removeRecursively();
    }
    claimed_.clear();
}

} // namespace recovery
