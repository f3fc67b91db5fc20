#pragma once
// One open document: the MuPDF document, where it is saved, how it is protected, whether it has
// unsaved changes, and an undo/redo history of whole-document snapshots.

#include "document/document_change.h"
#include "mupdf/changes.h"
#include "document/atomic_write.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/handles.h"
#include "mupdf/write_check.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <QList>

inline constexpr int MAX_UNDO = 40;
inline constexpr qint64 MAX_UNDO_BYTES = 600LL * 1024 * 1024;

// Protection applied by every write of a document.
using EncryptionRecord = mupdf::EncryptionRecord;
using mupdf::EncryptionMethod;

// Files up to this size are read into memory whole at opening: a change another program writes
// into the file then cannot reach the open document. Larger files are read as they are used.
inline constexpr qint64 READ_WHOLE_LIMIT = 16LL * 1024 * 1024;

// The question every write that would invalidate the document's digital signatures asks first.
inline QString breaks_signatures_question()
{
    return QStringLiteral("Bu işlem belgedeki dijital imzaları geçersiz kılar. Devam edilsin mi?");
}

// What an edit came to: true when it was made; otherwise taken back, with `failure` holding the
// Turkish reason that editFailed also carries, so that the caller can word its own message.
struct EditResult {
    std::optional<QString> failure;
    // Implicit, so that an edit still reads as a yes or no wherever only that matters.
    operator bool() const { return !failure; }
};

// A save of a signed document that cannot be appended to the file and would rewrite it whole,
// invalidating its signatures, refused until the user agreed (allow_breaking_signatures).
class SignaturesWouldBreak : public UserError {
public:
    SignaturesWouldBreak()
        : UserError(QStringLiteral("Kaydedilmedi: belge dijital olarak imzalanmış ve bu kayıt dosyayı baştan "
                                   "yazacağı için imzaları geçersiz kılar. Diskteki dosyaya dokunulmadı."))
    {
    }
};

// One state of the document to return to. The state is `snapshot` (or `file`) with `changes`
// applied: what the document was opened from (shared by every entry built on it) and what had
// been edited since, or, where edits cannot be told apart from the file, the whole document alone.
struct HistoryEntry {
    QString label;
    QByteArray snapshot;
    std::shared_ptr<atomic_write::HeldFile> file; // instead of `snapshot`: the file opened

    std::shared_ptr<const mupdf::Changes> changes;
    DocumentChange change; // what the step touched; undo and redo announce it
    std::optional<QString> password; // opens `snapshot` when it is an encrypted file
    bool rewritten = false; // `snapshot` was written by this program, not read from a file
    quint64 state = 0; // which document state this is, to know when undo returns to the saved one
    qint64 cost = -1; // bytes this entry alone holds; -1 counts the whole snapshot

    qint64 bytes() const { return cost >= 0 ? cost : snapshot.size(); }
};

// Drops the oldest entries while more than `max_count` remain, or while more than two remain
// and their snapshots together exceed `max_bytes`. The two newest are never dropped for size.
void trim_history(std::deque<HistoryEntry>& history, int max_count = MAX_UNDO,
                  qint64 max_bytes = MAX_UNDO_BYTES);

// The document's current state, detached from its model so that another thread can write it
// while the model goes on changing. Taken in time proportional to the edits: the bytes the
// document was opened from are shared, not copied.
struct DetachedState {
    QByteArray base; // the file the edits apply to, or the whole state when `changes` is none
    std::optional<QString> base_password; // opens `base` when it is an encrypted file
    std::shared_ptr<const mupdf::Changes> changes;
    // The protection a save would give: the file's own encryption (a copy the state owns, with a
    // password it opens with), or a record, or none.
    mupdf::Document kept_encryption;
    QString kept_password;
    std::optional<EncryptionRecord> encrypt;
    // `base` is a damaged file whose table is read whole before `changes` go in: a repair
    // during the write would otherwise take them back.
    bool settle_base = false;
    // The base is a signed file as read (`base`, or `base_file` when it is read from disk as
    // used): the edits are appended to it, so that a copy saved later keeps its signatures.
    bool append = false;
    std::shared_ptr<atomic_write::HeldFile> base_file;
};

// The protection a save of a document gives, carried to a copy opened from its snapshot.
struct CarriedProtection {
    mupdf::Document kept_encryption; // the file's own encryption (a copy), when saves keep it
    QString kept_password;           // one the file opens with
    std::optional<EncryptionRecord> encrypt;
};

// What is said of a file in which no page can be read, whichever way it was opened; `path` may
// be empty for a document without a file.
QString no_readable_page(const QString& path);

class PdfDocument : public QObject {
    Q_OBJECT
public:
    // Whether a document opened from a path or bytes must show a page. A file without one
    // is damaged (no_readable_page), whatever its page tree claims; only bytes the program
    // made itself may hold none.
    enum class Pages { REQUIRED, MAY_BE_NONE };

    // With neither a path nor bytes: a new document with one blank A4 page. A path with a
    // known non-PDF extension is converted to PDF. Throws PasswordRequired, mupdf::Error or
    // UserError.
    explicit PdfDocument(const QString& path = QString(),
                         const std::optional<QByteArray>& data = std::nullopt,
                         const std::optional<QString>& password = std::nullopt,
                         QObject* parent = nullptr, Pages pages = Pages::REQUIRED);
    ~PdfDocument() override;

    // Files larger than this are read as they are used rather than whole (READ_WHOLE_LIMIT);
    // for tests of that path on small files.
    static void set_read_whole_limit(qint64 bytes);

    pdf_document* doc() const { return doc_.get(); }
    const std::optional<QString>& path() const { return path_; }
    const std::optional<QString>& password() const { return password_; }
    const std::optional<EncryptionRecord>& encryption() const { return encryption_; }
    // Protection chosen by the user. Until it differs from what the file had, saves keep the
    // file's own encryption exactly (revision, keys, permissions), not the record's.
    void set_encryption(const std::optional<EncryptionRecord>& record);
    // What a save would protect the document with, for a copy of its snapshot on any thread.
    CarriedProtection protection() const;
    // Makes this document, opened from another's snapshot, protect its writes as that one's would.
    void take_protection(CarriedProtection protection);

    QString title() const;
    bool modified() const { return modified_; }
    void set_modified(bool value = true);
    int page_count() const;
    // The loaded page, kept by the model until a change can make it stale (the page tree
    // changed, or undo, redo or replacement exchanged the document): fetch it at each use and
    // keep no page across a change. page() hands out a reference of its own to the same page.
    fz_page* page_ref(int index);
    mupdf::Page page(int index) const;

    void checkpoint(const QString& label = QString());
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    QString undo_label() const { return undo_.empty() ? QString() : undo_.back().label; }
    QString redo_label() const { return redo_.empty() ? QString() : redo_.back().label; }
    void undo();
    void redo();
    const std::deque<HistoryEntry>& undo_history() const { return undo_; }
    int redo_history_size() const { return int(redo_.size()); }

    void notify_pages(const QList<int>& pages);
    void notify_structure();
    void replace_document(mupdf::Document new_doc, const QString& label = QString());
    // The document as it is now, written plainly (no encryption, nothing renumbered): for
    // work that opens a copy of its own, on another thread say.
    QByteArray snapshot() const;
    // The state as it is now, for write_detached on any thread.
    DetachedState detached_state() const;
    // A detached state as PDF bytes, protected exactly as a save would protect the document but
    // neither collected nor compressed: quick, for copies that stand in for unsaved work.
    static QByteArray write_detached(const DetachedState& state);

    // The one way to run an edit: takes the checkpoint `label`, runs `change` and announces
    // `touches`. If the change fails, the document goes back to the checkpoint, the step leaves
    // the history, the touched pages are shown again, and editFailed and the result carry the
    // Turkish reason.
    EditResult edit(const QString& label, const DocumentChange& touches, const std::function<void()>& change);
    // Announces a change: pagesChanged for content of existing pages, reloaded for the page tree
    // or the whole document, and always changed(). A change after a checkpoint becomes part of
    // that step, so that undoing it announces the same.
    void announce(const DocumentChange& change);

    // Encryption comes from the document's protection, never from the options.
    QByteArray build_bytes(const mupdf::WriteOptions& options = mupdf::compacting()) const;
    // A normal save collects garbage and compresses (mupdf::saving), writing straight into a
    // temporary file beside the target, and checks the written file before it replaces the
    // target. Returns the size written.
    qint64 save(const std::optional<QString>& path = std::nullopt,
                const mupdf::WriteOptions& options = mupdf::saving());
    // Saves to `path` as save() does, with a last revision that `add` makes on the copy being
    // written (a signature), appended to the file's bytes: MuPDF completes what `add` left
    // pending for the write (a signature's digest) as it writes. A file that cannot be appended
    // to (converted, repaired, never saved, given other protection) is written whole with
    // `options` first and the revision appended to that. Signatures already in the file stay
    // valid; a save that would break them throws SignaturesWouldBreak unless allowed. On success
    // the document reads the written file, `add`'s revision included (reloaded).
    qint64 save_with_revision(const QString& path, const std::function<void(pdf_document*)>& add,
                              const mupdf::WriteOptions& options = mupdf::saving());
    // Whether the file the document was opened from (or last saved as) holds digital
    // signatures: its saves then append a revision to the file rather than rewrite it.
    bool holds_signatures() const { return signatures_ > 0; }
    // The bytes of the file the document was opened from or last saved as, unchanged by the
    // edits held in memory: what its signatures signed. Null for a document without such bytes.
    std::shared_ptr<mupdf::ByteSource> opened_bytes() const;
    // Whether the next save appends to the file, leaving its bytes and signatures as they are.
    // False for a document whose file is not signed, and for one that has to be rewritten:
    // converted, rebuilt whole (OCR, resized pages), repaired, or given other protection.
    bool saves_incrementally() const { return signatures_ > 0 && can_append(); }
    // Whether edits can be appended to the bytes the document was read from: saves_incrementally
    // without the file having to be signed.
    bool can_append() const;
    // Whether the next save would rewrite a signed file whole and so break its signatures.
    bool save_breaks_signatures() const { return holds_signatures() && !saves_incrementally(); }
    // The user agreed that saves may break the signatures; until then such a save throws
    // SignaturesWouldBreak.
    void allow_breaking_signatures(bool allow = true) { signatures_may_break_ = allow; }
    // The edits made must leave no trace in the file (hidden data removed, text redacted) or
    // shrink it (compression): appended, the old bytes would still hold them, so every later
    // save of this document rewrites the file whole.
    void require_rewrite() { rewrite_required_ = true; }
    // What the edits since the last save promise to the next written file (pages turned, a
    // stamp drawn): the save fails when the file does not hold it. Cleared by a save.
    void expect_written(const mupdf::WriteExpectation& expected) { expected_.merge(expected); }
    // Whether the file at `path` is no longer the one that was opened or last saved: another
    // program changed, replaced or removed it.
    bool changed_on_disk() const;
    // The file as it was read or last written; none for a document never read from disk.
    const std::optional<atomic_write::FileIdentity>& disk_identity() const { return disk_identity_; }
    // Makes this document, opened from the bytes of a copy of unsaved work, that work again:
    // unsaved edits of the file at `path` (none for a document never saved), which was
    // `on_disk` when the edits were made, so that saving asks as it would have, should another
    // program have changed the file since. `name` titles a document without a path.
    void resume_unsaved(const std::optional<QString>& path,
                        const std::optional<atomic_write::FileIdentity>& on_disk, const QString& name);
    void close();

    // MuPDF repairs a damaged file the first time it reads a broken object, rebuilding the table
    // from the file and taking back every edit held in memory. Opening reads the table's headers
    // so that such a file is repaired before its first edit (mupdf::table_needs_settling); where a
    // repair still comes later, this finds it and puts the edits back, or, if they cannot go
    // back, says so (editFailed) and refuses to save. Safe to call at any time outside MuPDF.
    void check_repair();
    // Asks for check_repair once control returns to the event loop: for readers of pages, such
    // as the view, that may have caused a repair while holding pages of the document.
    void notice_repair();
    // Whether a repair took edits back that could not be restored.
    bool edits_lost() const { return edits_lost_; }

signals:
    // Emitted by checkpoint before anything changes: holders of loaded pages let them go, since
    // MuPDF does not renumber held pages when the page tree changes.
    void aboutToChange();
    void reloaded();
    void pagesChanged(const QList<int>& pages);
    // Every announced change with what it touched, also for undo, redo and a rolled-back edit.
    void changed(const DocumentChange& change);
    // An edit failed and was rolled back; the text is Turkish, for the user.
    void editFailed(const QString& message);
    void modifiedChanged(bool modified);
    void undoStateChanged();

private:
    void open_bytes(const QByteArray& bytes, const QString& extension, const QString& source_path);
    // What a save writes into `file`: the live document itself when the write cannot change it,
    // otherwise a copy.
    void write_to(const QString& file, const mupdf::WriteOptions& options, bool direct) const;
    bool writes_directly(const mupdf::WriteOptions& options) const;
    mupdf::Document writable_copy(const QByteArray& plain) const;
    // After a save replaced the file the document reads from: read the new file instead.
    // `whole`: read into memory, as files are opened that are not larger than READ_WHOLE_LIMIT.
    void reopen_saved(const QString& path, const std::optional<QString>& password, bool renumbered,
                      bool whole = false);
    void authenticate_or_fail(const std::optional<QString>& password);
    // Gives the opened document a page tree MuPDF can trust (mupdf::repair_page_tree); refuses
    // one in which no page is found. Throws UserError naming `path`.
    void settle_page_tree(const QString& path);
    void count_file_signatures();
    qint64 save_impl(const std::optional<QString>& target_path, const mupdf::WriteOptions& options,
                     const std::function<void(pdf_document*)>& add);
    // Appends the edits since the base was read to a copy of it, in `file` (saves_incrementally),
    // and, when given, the revision `add` makes on that copy.
    void write_incremental_to(const QString& file, const std::function<void(pdf_document*)>& add = {}) const;
    // mupdf::write_incremental of `copy` into `file`, a failure that is no system error said as
    // damage of this document.
    void append_to(pdf_document* copy, const QString& file) const;
    // Writes `whole` (this document written anew) with the revision `add` makes appended.
    void append_revision_to(const QString& file, const QByteArray& whole, const std::optional<QString>& password,
                            const std::function<void(pdf_document*)>& add) const;
    // Whether the file at `path` starts with the bytes of `prefix`, unchanged.
    static bool starts_with(const QString& path, mupdf::ByteSource& prefix);
    bool keeps_file_encryption() const { return kept_encryption_ && !protection_changed_; }
    // The current state as a history entry's content.
    HistoryEntry capture(const QString& label);
    void restore(const HistoryEntry& entry);
    // Makes `bytes`, just written from a document, the file the history builds on.
    void rebase(const QByteArray& bytes);
    void drop_pages();
    void refresh_appearances() const;
    void update_modified();
    void announce_step(const DocumentChange& change);
    // The document reopened from the bytes the history builds on, authenticated.
    mupdf::Document reopen_base() const;
    // Takes the document just put in place as the one whose repair check_repair watches for.
    void watch_for_repair();
    // Whether the document was repaired since it became the one watched (check_repair).
    bool repaired_while_tracking() const;
    // Reads the whole damaged table before the first edit, so that its repair comes now.
    void settle_damaged_table();

    QByteArray base_; // what doc_ was opened from; outlives it (declared first, dropped last)
    std::shared_ptr<atomic_write::HeldFile> base_file_; // or the file it reads from
    std::optional<QString> base_password_; // opens base_ when it is encrypted
    std::shared_ptr<const mupdf::Changes> last_capture_;
    std::map<int, mupdf::Page> pages_;
    quint64 state_ = 1; // the current state
    quint64 next_state_ = 2;
    quint64 saved_state_ = 1; // the state on disk; 0 when none is
    bool step_open_ = false; // announcements belong to the newest undo entry
    mupdf::Document doc_;
    std::optional<QString> path_;
    std::optional<QString> password_;
    std::optional<EncryptionRecord> encryption_;
    std::optional<QString> suggested_name_;
    std::deque<HistoryEntry> undo_;
    std::deque<HistoryEntry> redo_;
    bool modified_ = false;

    // The file as it was read or last written, to notice changes made by other programs.
    std::optional<atomic_write::FileIdentity> disk_identity_;
    // Pages the document is known to have: the count at opening, taken again whenever the
    // document is reloaded. MuPDF may repair a damaged file long after opening and lose pages.
    int known_pages_ = 0;
    // The encryption of the opened file, and the record made for it at opening.
    mupdf::Document kept_encryption_;
    std::optional<EncryptionRecord> opened_encryption_;
    bool protection_changed_ = false;
    mupdf::WriteExpectation expected_;

    // Watching for a late repair (check_repair): whether the document still keeps its edits
    // apart from the file, its table's length before any edit, every edit since the base as
    // captured after the newest change, whether the base is known to need repair, and whether
    // edits were lost for good.
    bool tracking_ = false;
    int base_length_ = 0;
    std::shared_ptr<const mupdf::Changes> latest_;
    bool base_damaged_ = false;
    bool edits_lost_ = false;
    bool repair_check_queued_ = false;
    bool saving_again_ = false;
    // Signatures in the file the document was read from, and whether its base is bytes this
    // program wrote (a conversion, a rebuilt document) rather than that file.
    int signatures_ = 0;
    bool base_rewritten_ = false;
    bool signatures_may_break_ = false;
    bool rewrite_required_ = false;
    // The table shows damage a read would repair; it is read whole before the first edit.
    bool table_damaged_ = false;
};
