#include "document/pdf_document.h"

#include "company.h"
#include "document/atomic_write.h"
#include "document/conversion.h"
#include "errors.h"
#include "mupdf/document_io.h"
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
        total += e.snapshot.size();
    while (!history.empty()
           && (int(history.size()) > max_count || (history.size() > 2 && total > max_bytes))) {
        total -= history.front().snapshot.size();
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
        modified_ = true;
        return;
    }

    const QString extension = path.isEmpty() ? QString() : QFileInfo(path).suffix().toLower();
    open_bytes(*bytes, extension, path);
    authenticate_or_fail(password);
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
        doc_ = mupdf::open_pdf(mupdf::write_pdf(converted.get(), mupdf::compacting()));
        suggested_name_ = QFileInfo(source_path).completeBaseName() + QStringLiteral(".pdf");
        path_.reset();
        modified_ = true;
        return;
    }
    doc_ = mupdf::open_pdf(bytes);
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

void PdfDocument::set_modified(bool value)
{
    if (value == modified_)
        return;
    modified_ = value;
    emit modifiedChanged(value);
}

int PdfDocument::page_count() const
{
    return doc_ ? mupdf::count_pages(doc_.get()) : 0;
}

mupdf::Page PdfDocument::page(int index) const
{
    if (!doc_)
        throw UserError(QStringLiteral("Belge kapalı"));
    return mupdf::load_page(doc_.get(), index);
}

QByteArray PdfDocument::snapshot() const
{
    return mupdf::write_pdf(doc_.get(), snapshot_options());
}

void PdfDocument::restore(const QByteArray& bytes)
{
    mupdf::Document reopened = mupdf::open_pdf(bytes);
    if (password_ && mupdf::needs_password(reopened.get()))
        mupdf::authenticate(reopened.get(), *password_);
    doc_ = std::move(reopened);
}

void PdfDocument::checkpoint(const QString& label)
{
    emit aboutToChange();
    undo_.push_back({label, snapshot()});
    trim_history(undo_);
    redo_.clear();
    set_modified(true);
    emit undoStateChanged();
}

void PdfDocument::undo()
{
    if (undo_.empty())
        return;
    HistoryEntry entry = std::move(undo_.back());
    redo_.push_back({entry.label, snapshot()});
    try {
        restore(entry.snapshot);
    } catch (...) {
        redo_.pop_back();
        undo_.back() = std::move(entry); // the slot was moved from; put the entry back
        throw;
    }
    undo_.pop_back();
    set_modified(true);
    emit undoStateChanged();
    emit reloaded();
}

void PdfDocument::redo()
{
    if (redo_.empty())
        return;
    HistoryEntry entry = std::move(redo_.back());
    undo_.push_back({entry.label, snapshot()});
    try {
        restore(entry.snapshot);
    } catch (...) {
        undo_.pop_back();
        redo_.back() = std::move(entry);
        throw;
    }
    redo_.pop_back();
    set_modified(true);
    emit undoStateChanged();
    emit reloaded();
}

void PdfDocument::notify_pages(const QList<int>& pages)
{
    emit pagesChanged(pages);
}

void PdfDocument::notify_structure()
{
    emit reloaded();
}

void PdfDocument::replace_document(mupdf::Document new_doc, const QString& label)
{
    checkpoint(label);
    const QByteArray bytes = mupdf::write_pdf(new_doc.get(), mupdf::compacting());
    new_doc.reset();
    doc_ = mupdf::open_pdf(bytes);
    emit reloaded();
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
            mupdf::WriteOptions lo = o;
            lo.linear = true;
            return mupdf::write_pdf(linear_copy.get(), lo);
        } catch (const std::exception&) {
            // fast web view is a nicety: fall back to a plain write
        }
    }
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
    set_modified(false);
    return bytes.size();
}

void PdfDocument::close()
{
    try {
        doc_.reset();
    } catch (...) {
    }
}
