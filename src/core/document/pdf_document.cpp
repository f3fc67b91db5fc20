#include "document/pdf_document.h"

#include "company.h"
#include "document/atomic_write.h"
#include "document/conversion.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/page_copy.h"
#include "mupdf/page_tree.h"
#include "mupdf/font_subset.h"
#include "mupdf/forms.h"
#include "mupdf/layers.h"
#include "mupdf/pages.h"
#include "mupdf/signatures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

namespace {

// What the user reads when an edit could not be made.
QString failure_text(const QString& label, const std::exception& e)
{
    return QStringLiteral("%1 yapılamadı: %2").arg(label.isEmpty() ? QStringLiteral("Değişiklik") : label, error_text(e));
}

// What the user reads when a repair took edits back for good.
QString lost_edits_text(const std::exception& e)
{
    return QStringLiteral("Dosya bozuk: okunurken onarıldı ve bu sırada bellekteki değişiklikler kayboldu; geri "
                          "getirilemediler (%1). Belge bu hâliyle kaydedilmeyecek; kapatıp yeniden açın.")
        .arg(error_text(e));
}

mupdf::WriteOptions snapshot_options()
{
    return mupdf::WriteOptions{}; // no garbage collection, no encryption: fast and side-effect free
}

qint64 read_whole_limit = READ_WHOLE_LIMIT;

// What a document that MuPDF cannot write is told; MuPDF's reason goes to the log.
UserError unwritable(const QString& title, const mupdf::Error& e)
{
    qWarning("%s cannot be written: %s", qPrintable(title), e.what());
    return UserError(QStringLiteral("Dosya hasarlı: %1 yazılamıyor.\nBelge ancak onarıldıktan sonra "
                                    "yeni bir adla kaydedilebilir; diskteki dosyaya dokunulmadı.")
                         .arg(title));
}

// The first bytes of a held file, to tell why MuPDF refused it.
QByteArray head_of(atomic_write::HeldFile& file)
{
    QByteArray head(1024, '\0');
    head.resize(qsizetype(std::max<qint64>(0, file.read_at(0, head.data(), head.size()))));
    return head;
}

QString cannot_open(const QString& path, const QString& reason)
{
    const QString name = path.isEmpty() ? QStringLiteral("belge") : QFileInfo(path).fileName();
    return QStringLiteral("Dosya açılamadı: %1 — %2").arg(name, reason);
}

} // namespace

QString no_readable_page(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("Dosya hasarlı: belgede okunabilen bir sayfa yok.")
                          : QStringLiteral("Dosya hasarlı: %1 — belgede okunabilen bir sayfa yok.").arg(path);
}

namespace {

// Why MuPDF refused the bytes, in the user's words.
QString open_failure(const QByteArray& bytes, bool converting, const mupdf::Error& e)
{
    qWarning("document not opened: %s", e.what());
    if (bytes.isEmpty())
        return QStringLiteral("dosya boş");
    if (converting)
        return QStringLiteral("dosyanın içeriği okunamadı");
    // MuPDF takes anything for a PDF and reports what it misses ("no objects found")
    if (bytes.left(1024).indexOf("%PDF-") < 0)
        return QStringLiteral("bu bir PDF dosyası değil");
    return QStringLiteral("dosya bozuk ve onarılamadı");
}

} // namespace

void trim_history(std::deque<HistoryEntry>& history, int max_count, qint64 max_bytes)
{
    qint64 total = 0;
    for (const HistoryEntry& e : history)
        total += e.bytes();
    while (!history.empty()
           && (int(history.size()) > max_count || (history.size() > 2 && total > max_bytes))) {
        total -= history.front().bytes();
        history.pop_front();
    }
}

PdfDocument::PdfDocument(const QString& path, const std::optional<QByteArray>& data,
                         const std::optional<QString>& password, QObject* parent, Pages pages)
    : QObject(parent), password_(password)
{
    // Every reload (undo, redo, a structural change) states the page count anew.
    connect(this, &PdfDocument::reloaded, this, [this] {
        try {
            known_pages_ = page_count();
        } catch (const std::exception&) {
            // a document that cannot count its pages keeps the last known count, and saving refuses it
        }
    });

    if (!path.isEmpty())
        path_ = path;
    const QString extension = path.isEmpty() ? QString() : QFileInfo(path).suffix().toLower();
    const bool converting = conversion::is_convertible(extension);
    std::optional<QByteArray> bytes = data;
    std::shared_ptr<atomic_write::HeldFile> held;
    if (!bytes && !path.isEmpty()) {
        // Taken before reading: a change made while the file is read still shows at saving.
        disk_identity_ = atomic_write::file_identity(path);
        if (!disk_identity_)
            throw UserError(cannot_open(path, QStringLiteral("dosya bulunamadı")));
        if (QFileInfo(path).isDir())
            throw UserError(cannot_open(path, QStringLiteral("bu bir klasör")));
    }
    if (!bytes && !path.isEmpty() && !converting && disk_identity_->size > read_whole_limit) {
        try {
            held = atomic_write::HeldFile::open(path);
        } catch (const UserError& e) {
            throw UserError(cannot_open(path, e.message()));
        }
        // what was read must be what the identity describes
        disk_identity_ = atomic_write::file_identity(path);
    } else if (!bytes && !path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(cannot_open(path, QStringLiteral("dosya okunamadı (%1)").arg(file_error_text(file))));
        bytes = file.readAll();
        if (file.error() != QFile::NoError)
            throw UserError(cannot_open(path, QStringLiteral("dosya okunamadı (%1)").arg(file_error_text(file))));
    }

    if (!bytes && !held) {
        doc_ = mupdf::new_pdf();
        mupdf::append_blank_page(doc_.get(), 595, 842);
        rebase(mupdf::write_pdf(doc_.get(), snapshot_options()));
        saved_state_ = 0;
        known_pages_ = 1;
        modified_ = true;
        return;
    }

    try {
        if (held) {
            base_file_ = held;
            doc_ = mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(held));
        } else {
            open_bytes(*bytes, extension, path);
        }
    } catch (const mupdf::Error& e) {
        throw UserError(cannot_open(path, open_failure(held ? head_of(*held) : *bytes, converting, e)));
    } catch (const UserError& e) {
        throw UserError(cannot_open(path, e.message()));
    }
    authenticate_or_fail(password);
    base_password_ = password;
    // A table that a read would repair is repaired before the first edit, which the repair
    // would take back; the file is shown as its table describes it until then. Only the
    // objects' headers are read to find out (a millisecond for 20,000 objects).
    try {
        table_damaged_ = mupdf::table_needs_settling(doc_.get());
    } catch (const mupdf::Error& e) {
        qWarning("object table not checked: %s", e.what());
        table_damaged_ = true;
    }
    watch_for_repair();
    if (modified_)
        saved_state_ = 0;
    // Before anything writes the document: a write without encryption drops it from the document.
    kept_encryption_ = mupdf::keep_encryption(doc_.get());
    // Before anything counts or looks up pages: MuPDF steers both by the tree's /Count, which a
    // damaged file may give as -5 or as thousands of millions. A file MuPDF repairs while its
    // pages are walked below may come out of that with another tree, which is looked at again.
    settle_page_tree(path);
    try {
        mupdf::settle_form_appearances(doc_.get());
    } catch (const mupdf::Error&) {
        // a page tree MuPDF cannot walk shows its own failure when the pages are used
    }
    if (mupdf::was_repaired(doc_.get()))
        settle_page_tree(path);
    // MuPDF rebuilds what it can of a damaged file (also while walking the pages above). A file
    // that yields no page at all, repaired or with a sound tree of none (/Count 0), is refused
    // rather than shown as an empty document, as the command line refuses it.
    try {
        known_pages_ = page_count();
    } catch (const mupdf::Error& e) {
        qWarning("pages not counted: %s", e.what());
        throw UserError(cannot_open(path, QStringLiteral("dosya bozuk ve onarılamadı")));
    }
    if (known_pages_ == 0 && (pages == Pages::REQUIRED || mupdf::was_repaired(doc_.get())))
        throw UserError(no_readable_page(path.isEmpty() ? path : QFileInfo(path).fileName()));
    tracking_ = mupdf::tracks_changes(doc_.get());
    count_file_signatures();
}

void PdfDocument::count_file_signatures()
{
    try {
        signatures_ = mupdf::count_signatures(doc_.get());
    } catch (const mupdf::Error& e) {
        // A form that cannot be read is taken for signed: appending costs nothing, a rewrite
        // could break a signature that is there.
        qWarning("signatures not counted: %s", e.what());
        signatures_ = 1;
    }
}

void PdfDocument::settle_page_tree(const QString& path)
{
    mupdf::PageTreeSurvey tree;
    try {
        tree = mupdf::repair_page_tree(doc_.get());
    } catch (const mupdf::Error& e) {
        qWarning("page tree not repaired: %s", e.what());
        throw UserError(cannot_open(path, QStringLiteral("dosya bozuk, sayfa ağacı okunamadı")));
    }
    if (!tree.sound && tree.pages == 0)
        throw UserError(no_readable_page(path.isEmpty() ? path : QFileInfo(path).fileName()));
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::set_read_whole_limit(qint64 bytes)
{
    read_whole_limit = bytes;
}

void PdfDocument::open_bytes(const QByteArray& bytes, const QString& extension, const QString& source_path)
{
    if (conversion::is_convertible(extension)) {
        mupdf::Document converted = conversion::to_pdf(bytes, extension);
        rebase(mupdf::write_pdf(converted.get(), mupdf::compacting()));
        suggested_name_ = QFileInfo(source_path).completeBaseName() + QStringLiteral(".pdf");
        path_.reset();
        disk_identity_.reset();
        modified_ = true;
        return;
    }
    base_ = bytes;
    doc_ = mupdf::open_pdf_shared(base_);
}

void PdfDocument::authenticate_or_fail(const std::optional<QString>& password)
{
    if (!mupdf::needs_password(doc_.get()))
        return;
    if (!password || password->isEmpty() || mupdf::authenticate(doc_.get(), *password) == 0) {
        doc_.reset();
        throw PasswordRequired();
    }
    EncryptionRecord record;
    record.encryption = EncryptionMethod::AES_256;
    record.user_pw = *password;
    record.owner_pw = *password;
    record.permissions = mupdf::permissions(doc_.get());
    encryption_ = record;
    opened_encryption_ = record;
}

void PdfDocument::set_encryption(const std::optional<EncryptionRecord>& record)
{
    // Confirming the record made at opening is no change of protection; anything else is,
    // removing the protection of a file that opens without a password included.
    protection_changed_ = !(record && opened_encryption_ && *record == *opened_encryption_);
    encryption_ = record;
}

CarriedProtection PdfDocument::protection() const
{
    CarriedProtection carried;
    if (keeps_file_encryption()) {
        // A copy of its own: the model's may be in use on this thread while the copy is written.
        carried.kept_encryption = mupdf::copy_kept_encryption(kept_encryption_.get());
        carried.kept_password = password_.value_or(QString());
    } else {
        carried.encrypt = encryption_;
    }
    return carried;
}

void PdfDocument::take_protection(CarriedProtection protection)
{
    kept_encryption_ = std::move(protection.kept_encryption);
    protection_changed_ = false;
    opened_encryption_.reset();
    encryption_.reset();
    if (kept_encryption_)
        password_ = protection.kept_password;
    else
        set_encryption(protection.encrypt);
}

QString PdfDocument::title() const
{
    if (path_)
        return QFileInfo(*path_).fileName();
    if (suggested_name_)
        return *suggested_name_;
    return QStringLiteral("Adsız.pdf");
}

int PdfDocument::page_count() const
{
    return doc_ ? mupdf::count_pages(doc_.get()) : 0;
}

fz_page* PdfDocument::page_ref(int index)
{
    notice_repair();
    if (!doc_)
        throw UserError(QStringLiteral("Belge kapalı"));
    auto it = pages_.find(index);
    if (it == pages_.end())
        it = pages_.emplace(index, mupdf::load_page(doc_.get(), index)).first;
    return it->second.get();
}

mupdf::Page PdfDocument::page(int index) const
{
    if (!doc_)
        throw UserError(QStringLiteral("Belge kapalı"));
    // Drawing a page must not keep it: scrolling through a long document would hold every page.
    // A page the model keeps is the one MuPDF hands out anyway.
    auto it = pages_.find(index);
    if (it == pages_.end())
        return mupdf::load_page(doc_.get(), index);
    return mupdf::keep_page(it->second.get());
}

void PdfDocument::drop_pages()
{
    pages_.clear();
}

void PdfDocument::refresh_appearances() const
{
    for (auto& [index, page] : pages_) {
        try {
            mupdf::update_page(page.get());
        } catch (const std::exception& e) {
            // the page still shows its content; its annotations show what they had
            qWarning("page %d: appearances not updated: %s", index + 1, e.what());
        }
    }
}

QByteArray PdfDocument::snapshot() const
{
    try {
        QByteArray bytes = mupdf::write_pdf(doc_.get(), snapshot_options());
        refresh_appearances(); // writing forgets the appearances MuPDF made up for held pages
        return bytes;
    } catch (const mupdf::Error& plain) {
        // A plain write copies every object, so one that cannot be parsed (a dictionary whose
        // key is not a name) fails it even when nothing uses it. Collecting garbage writes only
        // what the document reaches and leaves out what cannot be read. Level 1 does that
        // sweep without renumbering the live document (the higher levels renumber it in place,
        // under the pages the view holds, and rescue nothing more). What is left out must not
        // take a page with it.
        mupdf::WriteOptions o = snapshot_options();
        o.garbage = 1;
        try {
            QByteArray bytes = mupdf::write_pdf(doc_.get(), o);
            if (mupdf::count_intact_pages(mupdf::open_pdf(bytes).get()) == page_count())
                return bytes;
        } catch (const mupdf::Error&) {
        }
        throw unwritable(title(), plain);
    }
}

void PdfDocument::rebase(const QByteArray& bytes)
{
    // The old document may read from the old base until it is gone.
    drop_pages();
    doc_.reset();
    base_ = bytes;
    base_file_.reset();
    base_rewritten_ = true;
    last_capture_.reset();
    doc_ = mupdf::open_pdf_shared(base_);
    base_damaged_ = false;
    table_damaged_ = false;
    edits_lost_ = false;
    watch_for_repair();
}

void PdfDocument::watch_for_repair()
{
    tracking_ = mupdf::tracks_changes(doc_.get());
    base_length_ = mupdf::object_count(doc_.get());
    latest_.reset();
}

bool PdfDocument::repaired_while_tracking() const
{
    return tracking_ && doc_ && !mupdf::tracks_changes(doc_.get());
}

mupdf::Document PdfDocument::reopen_base() const
{
    mupdf::Document reopened;
    if (base_file_) {
        if (base_file_->changed())
            throw UserError(QStringLiteral("dosya, belge açıkken başka bir program tarafından değiştirildi"));
        reopened = mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(base_file_));
    } else {
        reopened = mupdf::open_pdf_shared(base_);
    }
    if (base_password_ && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *base_password_);
    return reopened;
}

void PdfDocument::notice_repair()
{
    if (repair_check_queued_ || !repaired_while_tracking())
        return;
    repair_check_queued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            repair_check_queued_ = false;
            check_repair();
        },
        Qt::QueuedConnection);
}

void PdfDocument::settle_damaged_table()
{
    table_damaged_ = false;
    // what the opening itself changed (a page tree set right) goes back in after the repair
    if (tracking_) {
        try {
            latest_ = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), latest_.get()));
        } catch (const mupdf::Error& e) {
            qWarning("changes of the opening not captured: %s", e.what());
        }
    }
    try {
        mupdf::settle_objects(doc_.get());
    } catch (const mupdf::Error& e) {
        qWarning("object table not settled: %s", e.what()); // the edit says what fails
    }
    check_repair();
}

void PdfDocument::check_repair()
{
    if (!repaired_while_tracking())
        return;
    tracking_ = false;
    base_damaged_ = true;
    if (!latest_ || latest_->objects.empty())
        return; // nothing held in memory was taken back
    qWarning("the document was repaired after it was edited: the edits are put back");
    try {
        // The file read again and repaired before the edits go in: numbers of objects found by
        // the repair that edits gave to objects of their own would mix the two up.
        mupdf::Document again = reopen_base();
        mupdf::settle_objects(again.get());
        if (!mupdf::changes_fit(again.get(), *latest_, base_length_))
            throw UserError(QStringLiteral("onarılan dosyada yeni nesnelerin numaraları dolu"));
        mupdf::apply_changes(again.get(), *latest_);
        emit aboutToChange();
        drop_pages();
        doc_ = std::move(again);
        emit reloaded();
        emit changed(DocumentChange::of(ChangeFlag::DOCUMENT));
    } catch (const std::exception& e) {
        qWarning("edits not put back after the repair: %s", e.what());
        edits_lost_ = true;
        emit editFailed(lost_edits_text(e));
    }
}

HistoryEntry PdfDocument::capture(const QString& label)
{
    HistoryEntry entry;
    entry.label = label;
    entry.state = state_;
    if ((base_file_ || !base_.isEmpty()) && mupdf::tracks_changes(doc_.get())) {
        auto changes = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), last_capture_.get()));
        last_capture_ = changes;
        entry.snapshot = base_;
        entry.file = base_file_;
        entry.password = base_password_;
        entry.changes = changes;
        entry.cost = changes->added_bytes;
        entry.rewritten = base_rewritten_;
    } else {
        // MuPDF repaired the file, so its edits are no longer kept apart from it: the whole
        // document is the only faithful copy.
        entry.snapshot = snapshot();
        entry.rewritten = true;
    }
    return entry;
}

void PdfDocument::restore(const HistoryEntry& entry)
{
    // Which layers are shown is the reader's choice, kept by MuPDF in the open document only and
    // no step of the history: the reopened copy shows what this one showed.
    std::vector<mupdf::LayerEntry> shown_layers;
    try {
        if (doc_)
            shown_layers = mupdf::layer_entries(doc_.get());
    } catch (const mupdf::Error&) {
    }
    mupdf::Document reopened;
    if (entry.file) {
        // The file is read again from where it was: a program that wrote into it since has left
        // other objects at those places.
        if (entry.file->changed())
            throw UserError(QStringLiteral("Önceki hâle dönülemedi: dosya, belge açıkken başka bir program "
                                           "tarafından değiştirildi."));
        reopened = mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(entry.file));
    } else {
        reopened = mupdf::open_pdf_shared(entry.snapshot);
    }
    if (entry.changes && entry.password && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *entry.password);
    else if (!entry.changes && password_ && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *password_);
    int length = 0;
    if (entry.changes) {
        // A file known to be repaired when read: repaired before the edits go in, not after.
        if (base_damaged_) {
            mupdf::settle_objects(reopened.get());
            if (!mupdf::changes_fit(reopened.get(), *entry.changes, base_length_))
                throw UserError(QStringLiteral("Önceki hâle dönülemedi: dosya bozuk ve onarıldıktan sonra "
                                               "değişiklikler yerine oturmuyor."));
        }
        length = mupdf::object_count(reopened.get());
        mupdf::apply_changes(reopened.get(), *entry.changes);
    }
    mupdf::carry_layer_states(reopened.get(), shown_layers);
    emit aboutToChange();
    drop_pages();
    doc_ = std::move(reopened);
    base_ = entry.snapshot;
    base_file_ = entry.file;
    base_password_ = entry.changes ? entry.password : password_;
    base_rewritten_ = entry.rewritten;
    last_capture_ = entry.changes;
    tracking_ = mupdf::tracks_changes(doc_.get());
    if (entry.changes)
        base_length_ = length;
    latest_ = entry.changes;
}

void PdfDocument::update_modified()
{
    const bool value = state_ != saved_state_;
    if (value == modified_)
        return;
    modified_ = value;
    emit modifiedChanged(value);
}

void PdfDocument::set_modified(bool value)
{
    // Marked by hand: a change outside the history (protection) or a document that was never
    // saved. No state of the history is then the one on disk.
    saved_state_ = value ? 0 : state_;
    update_modified();
}

void PdfDocument::checkpoint(const QString& label)
{
    check_repair();
    if (table_damaged_)
        settle_damaged_table();
    emit aboutToChange();
    undo_.push_back(capture(label));
    if (tracking_)
        latest_ = last_capture_;
    trim_history(undo_);
    redo_.clear();
    state_ = next_state_++;
    step_open_ = true;
    update_modified();
    emit undoStateChanged();
}

void PdfDocument::announce_step(const DocumentChange& change)
{
    // A step whose changes were never announced may have touched anything.
    const DocumentChange what = change.empty() ? DocumentChange::of(ChangeFlag::DOCUMENT) : change;
    if (what.structural())
        emit reloaded();
    else
        emit pagesChanged(what.pages);
    emit changed(what);
}

void PdfDocument::undo()
{
    check_repair();
    if (undo_.empty())
        return;
    HistoryEntry entry = std::move(undo_.back());
    undo_.pop_back();
    HistoryEntry current = capture(entry.label);
    try {
        restore(entry);
    } catch (...) {
        undo_.push_back(std::move(entry));
        throw;
    }
    current.change = entry.change;
    redo_.push_back(std::move(current));
    state_ = entry.state;
    step_open_ = false;
    update_modified();
    emit undoStateChanged();
    announce_step(entry.change);
}

void PdfDocument::redo()
{
    check_repair();
    if (redo_.empty())
        return;
    HistoryEntry entry = std::move(redo_.back());
    redo_.pop_back();
    HistoryEntry current = capture(entry.label);
    try {
        restore(entry);
    } catch (...) {
        redo_.push_back(std::move(entry));
        throw;
    }
    current.change = entry.change;
    undo_.push_back(std::move(current));
    state_ = entry.state;
    step_open_ = false;
    update_modified();
    emit undoStateChanged();
    announce_step(entry.change);
}

void PdfDocument::announce(const DocumentChange& change)
{
    if (repaired_while_tracking()) {
        // The change read a broken object and the repair took back the edits before it, and
        // part of the change itself: the edits come back, the change does not.
        check_repair();
        if (!edits_lost_)
            emit editFailed(QStringLiteral("Dosya bozuk olduğu için okunurken onarıldı; önceki değişiklikler korundu, "
                                           "son değişiklik uygulanamadı. Lütfen yineleyin."));
    } else if (tracking_) {
        // every edit so far, for check_repair should a later read repair the file
        try {
            latest_ = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), latest_.get()));
        } catch (const mupdf::Error& e) {
            qWarning("edits not captured: %s", e.what());
        }
    }
    if (change.structural())
        drop_pages(); // held pages keep their old numbers (see notes on MuPDF's page cache)
    if (step_open_ && !undo_.empty())
        undo_.back().change |= change;
    refresh_appearances();
    if (change.structural())
        emit reloaded();
    else
        emit pagesChanged(change.pages);
    emit changed(change);
}

void PdfDocument::notify_pages(const QList<int>& pages)
{
    announce(DocumentChange::on_pages(pages));
}

void PdfDocument::notify_structure()
{
    announce(DocumentChange::structure());
}

EditResult PdfDocument::edit(const QString& label, const DocumentChange& touches, const std::function<void()>& change)
{
    if (touches.structural())
        drop_pages();
    try {
        checkpoint(label);
    } catch (const std::exception& e) {
        // Nothing has changed yet: the state to return to could not be kept, so the edit is not made.
        qWarning("%s: no checkpoint: %s", qUtf8Printable(label), e.what());
        const QString failure = failure_text(label, e);
        emit editFailed(failure);
        return {failure};
    }
    // Whatever the change throws, a failure of the library or of the program itself, the
    // document goes back to the checkpoint.
    QString failure;
    try {
        change();
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", qUtf8Printable(label), e.what());
        failure = failure_text(label, e);
    } catch (...) {
        qWarning("%s failed with an exception of an unknown type", qUtf8Printable(label));
        failure = failure_text(label, std::exception());
    }
    if (failure.isEmpty() && repaired_while_tracking()) {
        // The change read a broken object: MuPDF repaired the file under it, taking back what it
        // had done so far and every edit before it. The step runs again from its checkpoint,
        // on the file repaired before the edits go back in.
        qWarning("%s: the file was repaired during the change, which runs again", qUtf8Printable(label));
        tracking_ = false;
        base_damaged_ = true;
        try {
            restore(undo_.back());
        } catch (const std::exception& e) {
            // the document is left as the repair made it, without the edits
            qWarning("edits not put back after the repair: %s", e.what());
            edits_lost_ = true;
            failure = lost_edits_text(e);
        }
        if (!edits_lost_) {
            try {
                change();
            } catch (const std::exception& e) {
                failure = failure_text(label, e);
            }
        }
    }
    if (!failure.isEmpty()) {
        HistoryEntry entry = std::move(undo_.back());
        undo_.pop_back();
        try {
            restore(entry);
        } catch (const std::exception& again) {
            // The half-made change cannot be taken back: keep it undoable as its own step.
            qWarning("rolling back failed: %s", again.what());
            undo_.push_back(std::move(entry));
            undo_.back().change = DocumentChange::of(ChangeFlag::DOCUMENT);
        }
        if (undo_.empty() || undo_.back().state != entry.state) {
            state_ = entry.state;
            next_state_--; // the failed step's state never existed
        }
        step_open_ = false;
        update_modified();
        emit undoStateChanged();
        announce_step(touches);
        emit editFailed(failure);
        return {failure};
    }
    announce(touches);
    return {};
}

void PdfDocument::replace_document(mupdf::Document new_doc, const QString& label)
{
    checkpoint(label);
    const QByteArray bytes = mupdf::write_pdf(new_doc.get(), mupdf::compacting());
    new_doc.reset();
    rebase(bytes);
    base_password_.reset();
    step_open_ = true;
    announce(DocumentChange::of(ChangeFlag::DOCUMENT));
}

mupdf::Document PdfDocument::writable_copy(const QByteArray& plain) const
{
    mupdf::Document copy = mupdf::open_pdf_shared(plain);
    // Fonts added by edits are embedded whole; the written file keeps only the glyphs it draws.
    mupdf::subset_added_fonts(copy.get());
    if (keeps_file_encryption())
        mupdf::apply_encryption(copy.get(), kept_encryption_.get(), password_.value_or(QString()));
    return copy;
}

QByteArray PdfDocument::build_bytes(const mupdf::WriteOptions& options) const
{
    const mupdf::Protection protection{keeps_file_encryption(), encryption_};
    // Real write options change the document they write (renumbering, encryption state), so
    // they are applied to a copy reopened from a plain snapshot.
    const QByteArray plain = snapshot();
    return mupdf::write_pdf(writable_copy(plain).get(), options, protection);
}

bool PdfDocument::writes_directly(const mupdf::WriteOptions& options) const
{
    // Collecting garbage without renumbering, compressing and writing without encryption leave
    // the live document as it was (a snapshot does the same); renumbering, deduplicating,
    // cleaning, encrypting and subsetting do not.
    if (options.garbage > 2 || options.clean || encryption_ || keeps_file_encryption())
        return false;
    try {
        return !mupdf::has_added_fonts(doc_.get());
    } catch (const std::exception&) {
        return false;
    }
}

void PdfDocument::write_to(const QString& file, const mupdf::WriteOptions& options, bool direct) const
{
    if (direct) {
        // No copy of the document, in memory or on disk: a 100 MB scan is written once.
        // Renumbering is left out, which keeps the numbers of the objects the view knows.
        mupdf::WriteOptions direct = options;
        direct.garbage = std::min(direct.garbage, 1);
        try {
            mupdf::write_pdf(doc_.get(), file, direct);
        } catch (const mupdf::Error& e) {
            refresh_appearances();
            // a full disk or a read-only folder is no damage of the document
            if (e.system_error() != 0)
                throw;
            throw unwritable(title(), e);
        }
        refresh_appearances(); // writing forgets the appearances MuPDF made up for held pages
        return;
    }
    const mupdf::Protection protection{keeps_file_encryption(), encryption_};
    const QByteArray plain = snapshot();
    mupdf::write_pdf(writable_copy(plain).get(), file, options, protection);
}

bool PdfDocument::can_append() const
{
    if (rewrite_required_ || base_rewritten_ || (!base_file_ && base_.isEmpty()) || !doc_
        || base_damaged_)
        return false;
    // The appended objects take the file's own encryption: other protection means a rewrite.
    if (protection_changed_ && (encryption_ || kept_encryption_))
        return false;
    try {
        return mupdf::tracks_changes(doc_.get());
    } catch (const std::exception&) {
        return false;
    }
}

void PdfDocument::write_incremental_to(const QString& file, const std::function<void(pdf_document*)>& add) const
{
    // The file as it was read, with every edit since put back in as changed objects: those are
    // what MuPDF appends, whatever the live document went through (undo exchanges it whole).
    mupdf::Document copy = reopen_base();
    const mupdf::Changes changes = mupdf::capture_changes(doc_.get(), last_capture_.get());
    mupdf::apply_changes(copy.get(), changes);
    mupdf::subset_added_fonts(copy.get());
    if (add)
        add(copy.get());
    append_to(copy.get(), file);
}

void PdfDocument::append_to(pdf_document* copy, const QString& file) const
{
    try {
        mupdf::write_incremental(copy, file);
    } catch (const mupdf::Error& e) {
        if (e.system_error() != 0)
            throw;
        throw unwritable(title(), e);
    }
}

void PdfDocument::append_revision_to(const QString& file, const QByteArray& whole,
                                     const std::optional<QString>& password,
                                     const std::function<void(pdf_document*)>& add) const
{
    mupdf::Document copy = mupdf::open_pdf_shared(whole);
    if (password && mupdf::needs_password(copy.get()))
        mupdf::authenticate(copy.get(), *password);
    add(copy.get());
    append_to(copy.get(), file);
}

namespace {

// Bytes held in memory, read as a file would be.
class HeldBytes : public mupdf::ByteSource {
public:
    explicit HeldBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 read_at(qint64 offset, char* data, qint64 max) noexcept override
    {
        if (offset < 0 || offset >= bytes_.size() || max <= 0)
            return 0;
        const qint64 n = std::min(max, qint64(bytes_.size()) - offset);
        std::memcpy(data, bytes_.constData() + offset, size_t(n));
        return n;
    }
    qint64 size() const noexcept override { return bytes_.size(); }

private:
    const QByteArray bytes_; // shares the document's copy, without a deep copy
};

} // namespace

std::shared_ptr<mupdf::ByteSource> PdfDocument::opened_bytes() const
{
    if (base_file_)
        return base_file_;
    if (base_.isEmpty())
        return nullptr;
    return std::make_shared<HeldBytes>(base_);
}

bool PdfDocument::starts_with(const QString& path, mupdf::ByteSource& prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = prefix.size();
    if (file.size() < size)
        return false;
    constexpr qint64 CHUNK = 1 << 20;
    QByteArray want(CHUNK, '\0');
    for (qint64 at = 0; at < size; at += CHUNK) {
        const qint64 n = std::min(CHUNK, size - at);
        const QByteArray got = file.read(n);
        if (got.size() != n)
            return false;
        if (prefix.read_at(at, want.data(), n) != n || std::memcmp(want.constData(), got.constData(), size_t(n)) != 0)
            return false;
    }
    return true;
}

void PdfDocument::reopen_saved(const QString& path, const std::optional<QString>& password, bool renumbered, bool whole)
{
    mupdf::Document reopened;
    std::shared_ptr<atomic_write::HeldFile> held;
    QByteArray bytes;
    try {
        if (whole) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw UserError(file_error_text(file));
            bytes = file.readAll();
            if (file.error() != QFile::NoError)
                throw UserError(file_error_text(file));
            reopened = mupdf::open_pdf_shared(bytes);
        } else {
            held = atomic_write::HeldFile::open(path);
            reopened = mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(held));
        }
        if (mupdf::needs_password(reopened.get()) && mupdf::authenticate(reopened.get(), password.value_or(QString())) == 0)
            return;
    } catch (const std::exception& e) {
        // the document goes on reading the replaced file, which it still holds
        qWarning("saved file not reopened: %s", e.what());
        return;
    }
    emit aboutToChange();
    drop_pages();
    doc_ = std::move(reopened);
    base_file_ = held;
    base_ = bytes;
    base_password_ = password;
    base_rewritten_ = false;
    last_capture_.reset();
    base_damaged_ = false;
    table_damaged_ = false;
    watch_for_repair();
    known_pages_ = page_count();
    count_file_signatures();
    // Objects the view knows by number have other numbers now.
    if (renumbered)
        emit reloaded();
}

DetachedState PdfDocument::detached_state() const
{
    DetachedState state;
    if (saves_incrementally()) {
        state.append = true;
        state.base = base_;
        state.base_file = base_file_;
        state.base_password = base_password_;
        state.changes = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), last_capture_.get()));
        return state; // the file's own encryption protects what is appended
    }
    if (!base_.isEmpty() && mupdf::tracks_changes(doc_.get())) {
        state.base = base_;
        state.base_password = base_password_;
        state.changes = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), last_capture_.get()));
        state.settle_base = base_damaged_;
    } else if (!base_.isEmpty() && repaired_while_tracking() && latest_) {
        // repaired since the edits, which are not yet back (check_repair): the copy has them
        state.base = base_;
        state.base_password = base_password_;
        state.changes = latest_;
        state.settle_base = true;
    } else {
        // A repaired file, where only the whole document is faithful, or one read from disk as
        // it is needed, whose bytes are not at hand.
        state.base = snapshot();
    }
    CarriedProtection carried = protection();
    state.kept_encryption = std::move(carried.kept_encryption);
    state.kept_password = carried.kept_password;
    state.encrypt = carried.encrypt;
    return state;
}

QByteArray PdfDocument::write_detached(const DetachedState& state)
{
    if (state.append) {
        mupdf::Document doc = state.base_file
            ? mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(state.base_file))
            : mupdf::open_pdf_shared(state.base);
        if (state.base_password && mupdf::needs_password(doc.get()))
            mupdf::authenticate(doc.get(), *state.base_password);
        mupdf::apply_changes(doc.get(), *state.changes);
        // MuPDF appends only to a file it can read back: one of its own, gone once read.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("appended.pdf"));
        mupdf::write_incremental(doc.get(), file);
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Kurtarma kopyası okunamadı (%1)").arg(file_error_text(written)));
        return written.readAll();
    }
    QByteArray plain = state.base;
    if (state.changes) {
        mupdf::Document doc = mupdf::open_pdf_shared(state.base);
        if (state.base_password && mupdf::needs_password(doc.get()))
            mupdf::authenticate(doc.get(), *state.base_password);
        if (state.settle_base)
            mupdf::settle_objects(doc.get());
        mupdf::apply_changes(doc.get(), *state.changes);
        plain = mupdf::write_pdf(doc.get(), snapshot_options());
    }
    const bool keep = bool(state.kept_encryption);
    if (!keep && !state.encrypt)
        return plain;
    // Encrypting needs a document that is not encrypted already: the plain state reopened.
    mupdf::Document copy = mupdf::open_pdf(plain);
    if (keep)
        mupdf::apply_encryption(copy.get(), state.kept_encryption.get(), state.kept_password);
    return mupdf::write_pdf(copy.get(), snapshot_options(), mupdf::Protection{keep, state.encrypt});
}

void PdfDocument::resume_unsaved(const std::optional<QString>& path,
                                 const std::optional<atomic_write::FileIdentity>& on_disk, const QString& name)
{
    path_ = path;
    disk_identity_ = path ? on_disk : std::nullopt;
    // The copy appends to a signed file only if it is that file with edits appended (as copies
    // of appending documents are); any other copy was written anew and its saves ask first.
    if (holds_signatures() && !base_rewritten_ && !base_.isEmpty()) {
        QFile file(path.value_or(QString()));
        const bool appended = path && file.open(QIODevice::ReadOnly) && file.size() <= base_.size()
            && base_.startsWith(file.readAll());
        base_rewritten_ = !appended;
    }
    if (!path && !name.isEmpty())
        suggested_name_ = name;
    set_modified(true);
}

bool PdfDocument::changed_on_disk() const
{
    if (!path_ || !disk_identity_)
        return false;
    const std::optional<atomic_write::FileIdentity> now = atomic_write::file_identity(*path_);
    return !now || !now->same_state(*disk_identity_);
}

qint64 PdfDocument::save(const std::optional<QString>& target_path, const mupdf::WriteOptions& options)
{
    return save_impl(target_path, options, {});
}

qint64 PdfDocument::save_with_revision(const QString& path, const std::function<void(pdf_document*)>& add,
                                       const mupdf::WriteOptions& options)
{
    return save_impl(path, options, add);
}

qint64 PdfDocument::save_impl(const std::optional<QString>& target_path, const mupdf::WriteOptions& options,
                              const std::function<void(pdf_document*)>& add)
{
    const std::optional<QString> target = target_path ? target_path : path_;
    if (!target || target->isEmpty())
        throw UserError(QStringLiteral("Kayıt yolu yok"));
    check_repair();
    if (edits_lost_)
        throw UserError(QStringLiteral("Kaydedilmedi: dosya bozuk; okunurken onarıldı ve bellekteki değişiklikler "
                                       "kayboldu. Diskteki dosyaya dokunulmadı."));
    // A signed file is appended to; one that has to be rewritten whole waits for the user's word.
    // A revision to add (a signature) is always appended: to the file's bytes where they can
    // take it, else to the document written anew.
    const bool appends_to_base = add ? can_append() : saves_incrementally();
    const bool incremental = appends_to_base || bool(add);
    if (!appends_to_base && holds_signatures() && !signatures_may_break_)
        throw SignaturesWouldBreak();

    // A damaged file that MuPDF repaired after opening may have lost its pages; what is written
    // must have the pages the document is known to have, and never none.
    const int pages_now = page_count();
    if (pages_now == 0)
        throw UserError(QStringLiteral("Kaydedilmedi: belgede hiç sayfa kalmadı; dosya bozuk olabilir. "
                                       "Diskteki dosyaya dokunulmadı."));
    if (pages_now != known_pages_)
        throw UserError(QStringLiteral("Kaydedilmedi: belgede %1 sayfa görünüyor, olması gereken %2; dosya bozuk "
                                       "olabilir. Diskteki dosyaya dokunulmadı.")
                            .arg(pages_now)
                            .arg(known_pages_));

    // Objects not yet read come from the held file at the places its table gave at opening.
    if (base_file_ && base_file_->changed())
        throw UserError(QStringLiteral("Kaydedilmedi: dosya, belge açıkken başka bir program tarafından "
                                       "değiştirildi; belgenin henüz okunmamış kısımları artık diskte yok. "
                                       "Diskteki dosyaya dokunulmadı."));

    try {
        // A PDF/A file states its creator in its XMP metadata as well; an Info entry that the
        // XMP does not repeat breaks its conformance, so such files are left as they are.
        if (!mupdf::info_entry(doc_.get(), "Creator") && !mupdf::declares_pdfa(doc_.get()))
            mupdf::set_info_entry(doc_.get(), "Creator",
                                  company::PRODUCT + QStringLiteral(" (") + company::WEBSITE_LABEL + QLatin1Char(')'));
    } catch (const std::exception&) {
        // the creator entry is a courtesy; a document that refuses it is still saved
    }

    std::optional<QString> new_password = password_;
    if (encryption_)
        new_password = encryption_->user_pw.isEmpty() ? encryption_->owner_pw : encryption_->user_pw;
    const int expected_pages = known_pages_;
    // What the pages show now, to find in the written file: a write may repair the file on the
    // way and take the edits back, or leave out an object it could not read.
    std::optional<mupdf::WriteRecord> record;
    try {
        record = mupdf::record_pages(doc_.get());
    } catch (const mupdf::Error& e) {
        qWarning("pages not recorded before saving: %s", e.what()); // the page checks below still run
    }
    const bool edited = modified_;
    mupdf::WriteExpectation expected = expected_;
    expected.cleaned = options.clean;

    const QString absolute = QFileInfo(*target).absoluteFilePath();
    const std::optional<atomic_write::FileIdentity> before = atomic_write::file_identity(absolute);
    const bool onto_held = base_file_ && !base_file_->detached() && before && base_file_->is(*before);
    if (onto_held) {
        // The document and its history read the file being replaced. Renaming over it is fine
        // where the held file stays readable under no name; where the system refuses to rename
        // over an open file, or the file is overwritten in place for its other hard links, its
        // content moves into memory first.
#ifdef _WIN32
        base_file_->detach();
#else
        if (before->links > 1)
            base_file_->detach();
#endif
    }

    const bool direct = !incremental && writes_directly(options);
    QByteArray rewritten; // the document written anew, when the revision is appended to that
    bool repaired_in_write = false;
    const auto check_written = [&](const QString& temp_path) {
        // Read the written file back before it replaces anything: a file that does not open
        // with its password, lost pages or points at objects it does not have must never
        // overwrite the user's document. Read as a large file is opened, on demand.
        int pages = -1;
        bool readable = false;
        std::optional<QString> lost;
        try {
            mupdf::Document check =
                mupdf::open_pdf(std::static_pointer_cast<mupdf::ByteSource>(atomic_write::HeldFile::open(temp_path)));
            if (mupdf::needs_password(check.get())
                && (!new_password || mupdf::authenticate(check.get(), *new_password) == 0))
                throw UserError(QStringLiteral("Yazılan dosya parolayla açılamadı"));
            pages = mupdf::count_intact_pages(check.get());
            readable = mupdf::pages_readable(check.get());
            if (record && readable && pages == expected_pages)
                lost = mupdf::written_problem(*record, check.get(), expected);
        } catch (const mupdf::Error& e) {
            qWarning("written file does not open: %s", e.what());
            throw UserError(QStringLiteral("Yazılan dosya açılamadı; diskteki dosyaya dokunulmadı."));
        }
        if (pages != expected_pages) {
            // Collecting garbage leaves out what cannot be parsed, a page included: a document
            // that MuPDF cannot write whole is refused as damaged, with MuPDF's reason.
            if (direct)
                snapshot();
            throw UserError(QStringLiteral("Yazılan dosyanın sayfa sayısı tutmuyor (%1 / %2)")
                                .arg(pages).arg(expected_pages));
        }
        if (!readable)
            throw UserError(QStringLiteral("Yazılan dosyanın sayfaları okunamıyor"));
        if (edited && record && mupdf::repaired_since(doc_.get(), *record)) {
            repaired_in_write = true;
            throw UserError(QStringLiteral("Kaydedilmedi: dosya bozuk; yazılırken onarıldı ve bu sırada yapılan "
                                           "değişiklikler kayboldu. Diskteki dosyaya dokunulmadı."));
        }
        if (lost)
            throw UserError(QStringLiteral("Kaydedilmedi: %1. Diskteki dosyaya dokunulmadı.").arg(*lost));
        if (appends_to_base && !starts_with(temp_path, *opened_bytes()))
            throw UserError(QStringLiteral("Kaydedilmedi: yazılan dosyada imzalı özgün bayt dizisi korunmadı. "
                                           "Diskteki dosyaya dokunulmadı."));
        HeldBytes rewritten_bytes(rewritten);
        if (!appends_to_base && incremental && !starts_with(temp_path, rewritten_bytes))
            throw UserError(QStringLiteral("Kaydedilmedi: yazılan dosyada imzalı özgün bayt dizisi korunmadı. "
                                           "Diskteki dosyaya dokunulmadı."));
    };
    try {
        atomic_write::write_file_with(
            absolute,
            [&](const QString& temp_path) {
                if (appends_to_base) {
                    write_incremental_to(temp_path, add);
                } else if (add) {
                    rewritten = build_bytes(options);
                    append_revision_to(temp_path, rewritten, new_password, add);
                } else
                    write_to(temp_path, options, direct);
            },
            check_written);
    } catch (const UserError&) {
        // The write read a broken object and MuPDF repaired the file, taking the edits back:
        // they go back in, into the repaired file, and the save starts again, once.
        if (!repaired_in_write || !tracking_ || saving_again_)
            throw;
        check_repair();
        if (edits_lost_)
            throw;
        saving_again_ = true;
        qint64 size = 0;
        try {
            size = save_impl(target_path, options, add);
        } catch (...) {
            saving_again_ = false;
            throw;
        }
        saving_again_ = false;
        return size;
    }
    expected_ = {};

    path_ = absolute;
    disk_identity_ = atomic_write::file_identity(absolute);
    if (encryption_)
        password_ = new_password;
    saved_state_ = state_;
    update_modified();
    if (add)
        // The added revision is in the written file only: the document reads it from there.
        reopen_saved(absolute, password_, true, disk_identity_ && disk_identity_->size <= read_whole_limit);
    else if (onto_held)
        reopen_saved(absolute, password_, !direct && !incremental);
    else if (incremental && disk_identity_)
        // The next save appends to this revision rather than replace it: a later revision
        // signed over it (a second signature) stays valid.
        reopen_saved(absolute, password_, false, disk_identity_->size <= read_whole_limit);
    return disk_identity_ ? disk_identity_->size : 0;
}

void PdfDocument::close()
{
    try {
        drop_pages();
        doc_.reset();
    } catch (...) {
    }
}
