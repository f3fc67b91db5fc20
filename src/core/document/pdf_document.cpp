#include "document/pdf_document.h"

#include "company.h"
#include "document/atomic_write.h"
#include "document/conversion.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/font_subset.h"
#include "mupdf/forms.h"
#include "mupdf/pages.h"

#include <QFile>
#include <QFileInfo>

namespace {

mupdf::WriteOptions snapshot_options()
{
    return mupdf::WriteOptions{}; // no garbage collection, no encryption: fast and side-effect free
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
                         const std::optional<QString>& password, QObject* parent)
    : QObject(parent), password_(password)
{
    if (!path.isEmpty())
        path_ = path;
    std::optional<QByteArray> bytes = data;
    if (!bytes && !path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Dosya okunamadı:\n%1\n%2").arg(path, file.errorString()));
        bytes = file.readAll();
        if (file.error() != QFile::NoError)
            throw UserError(QStringLiteral("Dosya okunamadı:\n%1\n%2").arg(path, file.errorString()));
    }

    if (!bytes) {
        pdf_document* created = nullptr;
        mupdf::guarded([&](fz_context* c) { created = pdf_create_document(c); });
        doc_.reset(created);
        mupdf::guarded([&](fz_context* c) {
            pdf_obj* page = nullptr;
            fz_var(page);
            fz_try(c)
            {
                page = pdf_add_page(c, created, fz_make_rect(0, 0, 595, 842), 0, nullptr, nullptr);
                pdf_insert_page(c, created, -1, page);
            }
            fz_always(c) pdf_drop_obj(c, page);
            fz_catch(c) fz_rethrow(c);
        });
        rebase(mupdf::write_pdf(doc_.get(), snapshot_options()));
        saved_state_ = 0;
        modified_ = true;
        return;
    }

    const QString extension = path.isEmpty() ? QString() : QFileInfo(path).suffix().toLower();
    open_bytes(*bytes, extension, path);
    authenticate_or_fail(password);
    base_password_ = password;
    if (modified_)
        saved_state_ = 0;
    try {
        mupdf::make_annotations_indirect(doc_.get());
        mupdf::settle_form_appearances(doc_.get());
    } catch (const mupdf::Error&) {
        // a page tree MuPDF cannot walk shows its own failure when the pages are used
    }
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::open_bytes(const QByteArray& bytes, const QString& extension, const QString& source_path)
{
    if (conversion::is_convertible(extension)) {
        mupdf::Document converted = conversion::to_pdf(bytes, extension);
        rebase(mupdf::write_pdf(converted.get(), mupdf::compacting()));
        suggested_name_ = QFileInfo(source_path).completeBaseName() + QStringLiteral(".pdf");
        path_.reset();
        modified_ = true;
        return;
    }
    base_ = bytes;
    doc_ = mupdf::open_pdf_shared(base_);
    // MuPDF rebuilds what it can of a damaged file; one that yields no page at all is refused
    // rather than shown as an empty document.
    if (pdf_was_repaired(mupdf::ctx(), doc_.get()) && !mupdf::needs_password(doc_.get())
        && page_count() == 0)
        throw UserError(QStringLiteral("Dosya bozuk: hiç sayfa okunamadı"));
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
    record.encryption = PDF_ENCRYPT_AES_256;
    record.user_pw = *password;
    record.owner_pw = *password;
    record.permissions = mupdf::permissions(doc_.get());
    encryption_ = record;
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
    if (!doc_)
        throw UserError(QStringLiteral("Belge kapalı"));
    auto it = pages_.find(index);
    if (it == pages_.end())
        it = pages_.emplace(index, mupdf::load_page(doc_.get(), index)).first;
    return it->second.get();
}

mupdf::Page PdfDocument::page(int index) const
{
    fz_page* held = const_cast<PdfDocument*>(this)->page_ref(index);
    mupdf::guarded([&](fz_context* c) { fz_keep_page(c, held); });
    return mupdf::Page(held);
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
    QByteArray bytes = mupdf::write_pdf(doc_.get(), snapshot_options());
    refresh_appearances(); // writing forgets the appearances MuPDF made up for held pages
    return bytes;
}

void PdfDocument::rebase(const QByteArray& bytes)
{
    // The old document may read from the old base until it is gone.
    drop_pages();
    doc_.reset();
    base_ = bytes;
    last_capture_.reset();
    doc_ = mupdf::open_pdf_shared(base_);
}

HistoryEntry PdfDocument::capture(const QString& label)
{
    HistoryEntry entry;
    entry.label = label;
    entry.state = state_;
    if (!base_.isEmpty() && mupdf::tracks_changes(doc_.get())) {
        auto changes = std::make_shared<const mupdf::Changes>(mupdf::capture_changes(doc_.get(), last_capture_.get()));
        last_capture_ = changes;
        entry.snapshot = base_;
        entry.password = base_password_;
        entry.changes = changes;
        entry.cost = changes->added_bytes;
    } else {
        // MuPDF repaired the file, so its edits are no longer kept apart from it: the whole
        // document is the only faithful copy.
        entry.snapshot = snapshot();
    }
    return entry;
}

void PdfDocument::restore(const HistoryEntry& entry)
{
    mupdf::Document reopened = mupdf::open_pdf_shared(entry.snapshot);
    if (entry.changes && entry.password && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *entry.password);
    else if (!entry.changes && password_ && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *password_);
    if (entry.changes)
        mupdf::apply_changes(reopened.get(), *entry.changes);
    emit aboutToChange();
    drop_pages();
    doc_ = std::move(reopened);
    base_ = entry.snapshot;
    base_password_ = entry.changes ? entry.password : password_;
    last_capture_ = entry.changes;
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
    emit aboutToChange();
    undo_.push_back(capture(label));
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

bool PdfDocument::edit(const QString& label, const DocumentChange& touches, const std::function<void()>& change)
{
    if (touches.structural())
        drop_pages();
    checkpoint(label);
    try {
        change();
    } catch (const std::exception& e) {
        qWarning("%s failed: %s", qUtf8Printable(label), e.what());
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
        emit editFailed(QStringLiteral("%1 yapılamadı: %2").arg(label.isEmpty() ? QStringLiteral("Değişiklik") : label,
                                                                error_text(e)));
        return false;
    }
    announce(touches);
    return true;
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

QByteArray PdfDocument::build_bytes(const WriteOptions& options) const
{
    // Real write options change the document they write (renumbering, encryption state), so
    // they are applied to a copy reopened from a plain snapshot.
    mupdf::Document copy = mupdf::open_pdf(snapshot());
    mupdf::WriteOptions o;
    o.garbage = options.garbage;
    o.deflate = options.deflate;
    o.clean = options.clean;
    o.deflate_images = options.deflate_images;
    o.deflate_fonts = options.deflate_fonts;
    if (encryption_) {
        o.encryption = encryption_->encryption;
        o.user_pw = encryption_->user_pw;
        o.owner_pw = encryption_->owner_pw;
        o.permissions = encryption_->permissions;
    }
    if (options.linear) {
        try {
            mupdf::Document linear_copy = mupdf::open_pdf(snapshot());
            mupdf::subset_added_fonts(linear_copy.get());
            mupdf::WriteOptions lo = o;
            lo.linear = true;
            return mupdf::write_pdf(linear_copy.get(), lo);
        } catch (const std::exception&) {
            // fast web view is a nicety: fall back to a plain write
        }
    }
    // Fonts added by edits are embedded whole; the written file keeps only the glyphs it draws.
    mupdf::subset_added_fonts(copy.get());
    return mupdf::write_pdf(copy.get(), o);
}

qint64 PdfDocument::save(const std::optional<QString>& target_path, const WriteOptions& options)
{
    const std::optional<QString> target = target_path ? target_path : path_;
    if (!target || target->isEmpty())
        throw UserError(QStringLiteral("Kayıt yolu yok"));

    const std::optional<QString> creator = mupdf::info_entry(doc_.get(), "Creator");
    if (!creator) {
        try {
            mupdf::set_info_entry(doc_.get(), "Creator",
                                  company::PRODUCT + QStringLiteral(" (") + company::WEBSITE_LABEL + QLatin1Char(')'));
        } catch (const std::exception&) {
            // the creator entry is a courtesy; a document that refuses it is still saved
        }
    }

    const QByteArray bytes = build_bytes(options);
    std::optional<QString> new_password = password_;
    if (encryption_)
        new_password = encryption_->user_pw.isEmpty() ? encryption_->owner_pw : encryption_->user_pw;
    const int expected_pages = page_count();

    const QString absolute = QFileInfo(*target).absoluteFilePath();
    atomic_write::write_file(absolute, bytes, [&](const QString& temp_path) {
        // Read the written file back before it replaces anything: a file that does not open
        // with its password, or lost pages, must never overwrite the user's document.
        QFile written(temp_path);
        if (!written.open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("Yazılan dosya doğrulanamadı:\n%1").arg(written.errorString()));
        const QByteArray back = written.readAll();
        int pages = -1;
        try {
            mupdf::Document check = mupdf::open_pdf(back);
            if (mupdf::needs_password(check.get())
                && (!new_password || mupdf::authenticate(check.get(), *new_password) == 0))
                throw UserError(QStringLiteral("Yazılan dosya parolayla açılamadı"));
            pages = mupdf::count_pages(check.get());
        } catch (const mupdf::Error& e) {
            throw UserError(QStringLiteral("Yazılan dosya açılamadı: %1").arg(QString::fromUtf8(e.what())));
        }
        if (pages != expected_pages)
            throw UserError(QStringLiteral("Yazılan dosyanın sayfa sayısı tutmuyor (%1 / %2)")
                                .arg(pages).arg(expected_pages));
    });

    path_ = absolute;
    if (encryption_)
        password_ = new_password;
    saved_state_ = state_;
    update_modified();
    return bytes.size();
}

void PdfDocument::close()
{
    try {
        drop_pages();
        doc_.reset();
    } catch (...) {
    }
}
