#include "document/pdf_document.h"

#include "company.h"
#include "document/atomic_write.h"
#include "document/conversion.h"
#include "errors.h"
#include "mupdf/document_io.h"
#include "mupdf/pages.h"

#include <QFile>
#include <QFileInfo>

namespace {

mupdf::WriteOptions snapshot_options()
{
    return mupdf::WriteOptions{}; // no garbage collection, no encryption: fast and side-effect free
}

QString cannot_open(const QString& path, const QString& reason)
{
    const QString name = path.isEmpty() ? QStringLiteral("belge") : QFileInfo(path).fileName();
    return QStringLiteral("Dosya açılamadı: %1 — %2").arg(name, reason);
}

// Why MuPDF refused the bytes, in the user's words.
QString open_failure(const QByteArray& bytes, bool converting, const mupdf::Error& e)
{
    const QString detail = QString::fromUtf8(e.what());
    if (bytes.isEmpty())
        return QStringLiteral("dosya boş");
    if (converting)
        return QStringLiteral("dosyanın içeriği okunamadı (%1)").arg(detail);
    // MuPDF takes anything for a PDF and reports what it misses ("no objects found")
    if (bytes.left(1024).indexOf("%PDF-") < 0)
        return QStringLiteral("bu bir PDF dosyası değil");
    return QStringLiteral("dosya bozuk ve onarılamadı (%1)").arg(detail);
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
    std::optional<QByteArray> bytes = data;
    if (!bytes && !path.isEmpty()) {
        // Taken before reading: a change made while the file is read still shows at saving.
        disk_identity_ = atomic_write::file_identity(path);
        if (!disk_identity_)
            throw UserError(cannot_open(path, QStringLiteral("dosya bulunamadı")));
        if (QFileInfo(path).isDir())
            throw UserError(cannot_open(path, QStringLiteral("bu bir klasör")));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UserError(cannot_open(path, QStringLiteral("dosya okunamadı (%1)").arg(file.errorString())));
        bytes = file.readAll();
        if (file.error() != QFile::NoError)
            throw UserError(cannot_open(path, QStringLiteral("dosya okunamadı (%1)").arg(file.errorString())));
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
        known_pages_ = 1;
        modified_ = true;
        return;
    }

    const QString extension = path.isEmpty() ? QString() : QFileInfo(path).suffix().toLower();
    const bool converting = conversion::is_convertible(extension);
    try {
        open_bytes(*bytes, extension, path);
    } catch (const mupdf::Error& e) {
        throw UserError(cannot_open(path, open_failure(*bytes, converting, e)));
    } catch (const UserError& e) {
        throw UserError(cannot_open(path, e.message()));
    }
    authenticate_or_fail(password);
    // Before anything writes the document: a write without encryption drops it from the document.
    kept_encryption_ = mupdf::keep_encryption(doc_.get());
    try {
        mupdf::make_annotations_indirect(doc_.get());
    } catch (const mupdf::Error&) {
        // a page tree MuPDF cannot walk shows its own failure when the pages are used
    }
    // MuPDF rebuilds what it can of a damaged file (also while walking the pages above); one
    // that yields no page at all is refused rather than shown as an empty document.
    try {
        known_pages_ = page_count();
    } catch (const mupdf::Error& e) {
        throw UserError(cannot_open(path, QStringLiteral("dosya bozuk ve onarılamadı (%1)").arg(QString::fromUtf8(e.what()))));
    }
    if (known_pages_ == 0 && pdf_was_repaired(mupdf::ctx(), doc_.get()))
        throw UserError(cannot_open(path, QStringLiteral("dosya bozuk, hiç sayfa okunamadı")));
}

PdfDocument::~PdfDocument() = default;

void PdfDocument::open_bytes(const QByteArray& bytes, const QString& extension, const QString& source_path)
{
    if (conversion::is_convertible(extension)) {
        mupdf::Document converted = conversion::to_pdf(bytes, extension);
        doc_ = mupdf::open_pdf(mupdf::write_pdf(converted.get(), mupdf::compacting()));
        suggested_name_ = QFileInfo(source_path).completeBaseName() + QStringLiteral(".pdf");
        path_.reset();
        disk_identity_.reset();
        modified_ = true;
        return;
    }
    doc_ = mupdf::open_pdf(bytes);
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
    opened_encryption_ = record;
}

void PdfDocument::set_encryption(const std::optional<EncryptionRecord>& record)
{
    // Confirming the record made at opening is no change of protection; anything else is,
    // removing the protection of a file that opens without a password included.
    protection_changed_ = !(record && opened_encryption_ && *record == *opened_encryption_);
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
    try {
        return mupdf::write_pdf(doc_.get(), snapshot_options());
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
        throw UserError(QStringLiteral("Dosya hasarlı: %1 yazılamıyor (%2).\nBelge ancak onarıldıktan sonra "
                                       "yeni bir adla kaydedilebilir; diskteki dosyaya dokunulmadı.")
                            .arg(title(), QString::fromUtf8(plain.what())));
    }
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
    mupdf::WriteOptions o;
    o.garbage = options.garbage;
    o.deflate = options.deflate;
    o.clean = options.clean;
    o.deflate_images = options.deflate_images;
    o.deflate_fonts = options.deflate_fonts;
    const bool keep = keeps_file_encryption();
    if (keep) {
        o.encryption = PDF_ENCRYPT_KEEP;
    } else if (encryption_) {
        o.encryption = encryption_->encryption;
        o.user_pw = encryption_->user_pw;
        o.owner_pw = encryption_->owner_pw;
        o.permissions = encryption_->permissions;
    }
    // Real write options change the document they write (renumbering, encryption state), so
    // they are applied to a copy reopened from a plain snapshot.
    const QByteArray plain = snapshot();
    auto writable_copy = [&] {
        mupdf::Document copy = mupdf::open_pdf(plain);
        if (keep)
            mupdf::apply_encryption(copy.get(), kept_encryption_.get(), password_.value_or(QString()));
        return copy;
    };
    if (options.linear) {
        try {
            mupdf::WriteOptions lo = o;
            lo.linear = true;
            return mupdf::write_pdf(writable_copy().get(), lo);
        } catch (const std::exception&) {
            // fast web view is a nicety: fall back to a plain write
        }
    }
    return mupdf::write_pdf(writable_copy().get(), o);
}

bool PdfDocument::changed_on_disk() const
{
    if (!path_ || !disk_identity_)
        return false;
    const std::optional<atomic_write::FileIdentity> now = atomic_write::file_identity(*path_);
    return !now || !now->same_state(*disk_identity_);
}

qint64 PdfDocument::save(const std::optional<QString>& target_path, const WriteOptions& options)
{
    const std::optional<QString> target = target_path ? target_path : path_;
    if (!target || target->isEmpty())
        throw UserError(QStringLiteral("Kayıt yolu yok"));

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

    try {
        // A PDF/A file states its creator in its XMP metadata as well; an Info entry that the
        // XMP does not repeat breaks its conformance, so such files are left as they are.
        if (!mupdf::info_entry(doc_.get(), "Creator") && !mupdf::declares_pdfa(doc_.get()))
            mupdf::set_info_entry(doc_.get(), "Creator",
                                  company::PRODUCT + QStringLiteral(" (") + company::WEBSITE_LABEL + QLatin1Char(')'));
    } catch (const std::exception&) {
        // the creator entry is a courtesy; a document that refuses it is still saved
    }

    const QByteArray bytes = build_bytes(options);
    std::optional<QString> new_password = password_;
    if (encryption_)
        new_password = encryption_->user_pw.isEmpty() ? encryption_->owner_pw : encryption_->user_pw;
    const int expected_pages = known_pages_;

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
            pages = mupdf::count_intact_pages(check.get());
        } catch (const mupdf::Error& e) {
            throw UserError(QStringLiteral("Yazılan dosya açılamadı: %1").arg(QString::fromUtf8(e.what())));
        }
        if (pages != expected_pages)
            throw UserError(QStringLiteral("Yazılan dosyanın sayfa sayısı tutmuyor (%1 / %2)")
                                .arg(pages).arg(expected_pages));
    });

    path_ = absolute;
    disk_identity_ = atomic_write::file_identity(absolute);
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
