#include "mupdf/document_io.h"

#include "errors.h"
#include "mupdf/writer_guards.h"
#include "mupdf/page_tree.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace mupdf {

namespace {

// With `copy` false the buffer points straight into `bytes`, so that array must stay alive and
// unmodified until the last reader of the stream is gone.
Stream stream_of(const QByteArray& bytes, bool copy = true)
{
    fz_buffer* buf = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        buf = copy ? fz_new_buffer_from_copied_data(c, data, size) : fz_new_buffer_from_shared_data(c, data, size);
    });
    // The handle gives up this function's reference on return; the stream holds its own, so the
    // data lives as long as the stream does.
    Buffer buffer(buf);
    fz_stream* stm = nullptr;
    guarded([&](fz_context* c) { stm = fz_open_buffer(c, buf); });
    return Stream(stm);
}

// The document takes its own reference to the stream, which is why callers can pass a temporary.
Document open_pdf_stream(const Stream& stm)
{
    pdf_document* doc = nullptr;
    fz_stream* s = stm.get();
    guarded([&](fz_context* c) { doc = pdf_open_document_with_stream(c, s); });
    return Document(doc);
}

// A stream reading a ByteSource. `pos` is where the buffered bytes end, as MuPDF's own file
// streams keep it.
struct SourceStream {
    std::shared_ptr<ByteSource>* source; // a reference of the stream's own, dropped with it
    // Asked once when the stream is opened and used only to resolve seeks from the end.
    qint64 size;
    unsigned char buffer[16 * 1024];
};

// MuPDF calls this when the buffer is used up. It refills from `pos`, then returns the first byte
// as already consumed. With `pos` at 0 and a full read of 16384 bytes, `pos` becomes 16384, `wp`
// marks the end of the buffer and `rp` ends up at its second byte. The requested size is ignored,
// since a refill may bring more or less than was asked for.
int next_source(fz_context* c, fz_stream* stm, size_t)
{
    auto* state = static_cast<SourceStream*>(stm->state);
    const qint64 n = (*state->source)->read_at(stm->pos, reinterpret_cast<char*>(state->buffer),
                                               qint64(sizeof state->buffer));
    // Checked before the pointers move, because a negative count would put `wp` in front of the
    // buffer. fz_throw jumps out to the nearest fz_try, so this function holds only plain values.
    if (n < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "read error at offset %lld", static_cast<long long>(stm->pos));
    stm->rp = state->buffer;
    stm->wp = state->buffer + n;
    stm->pos += n;
    if (n == 0)
        return EOF;
    return *stm->rp++;
}

void seek_source(fz_context* c, fz_stream* stm, int64_t offset, int whence)
{
    auto* state = static_cast<SourceStream*>(stm->state);
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += stm->pos - (stm->wp - stm->rp);
    else if (whence == SEEK_END)
        target += state->size;
    if (target < 0)
        fz_throw(c, FZ_ERROR_GENERIC, "cannot seek before the start");
    // A place among the bytes read last is not read again: objects near each other are read
    // one after the other.
    const int64_t start = stm->pos - (stm->wp - state->buffer);
    if (target >= start && target < stm->pos) {
        stm->rp = state->buffer + (target - start);
        return;
    }
    stm->pos = target;
    stm->rp = stm->wp = state->buffer;
}

void drop_source(fz_context*, void* state)
{
    auto* s = static_cast<SourceStream*>(state);
    // Deletes the heap-allocated shared_ptr, not the ByteSource itself; the source goes away only
    // if this was its last reference.
    delete s->source;
    delete s;
}

int mupdf_method(EncryptionMethod method)
{
    switch (method) {
    case EncryptionMethod::AES_128: return PDF_ENCRYPT_AES_128;
    case EncryptionMethod::RC4_128: return PDF_ENCRYPT_RC4_128;
    // Leaves the switch for the return below, which also catches a value outside the enumeration.
    case EncryptionMethod::AES_256: break;
    }
    return PDF_ENCRYPT_AES_256;
}

// The RC4 and AES-128 revisions of PDF encryption hold passwords in PDFDocEncoding, into which
// MuPDF turns the UTF-8 it is given. A letter without a place there (ğ, ş, İ) would give a key
// that no other reader derives from the typed password.
bool pdfdoc_encodable(const QString& password)
{
    for (QChar ch : password) {
        bool found = false;
        // Looks the character up in the table from code to Unicode, so é (U+00E9) is found at 233.
        // Code 0 and the null character never match. A character beyond U+FFFF arrives as two
        // surrogates, which the table does not contain, and is refused.
        for (int b = 1; b < 256 && !found && ch.unicode(); ++b)
            found = fz_unicode_from_pdf_doc_encoding[b] == ch.unicode();
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Returns the message to show, or nothing when the password can be used. The length is measured in
// UTF-8 bytes for every method, so 63 letters like ğ (126 bytes) pass with AES-256 and 64 (128
// bytes) do not.
std::optional<QString> password_problem(EncryptionMethod method, const QString& password)
{
    if (method != EncryptionMethod::AES_256 && !pdfdoc_encodable(password))
        return QStringLiteral("Bu şifreleme yöntemi parolada ğ, ş, İ gibi harfleri desteklemez; "
                              "AES 256 bit seçin ya da parolayı değiştirin.");
    // MuPDF keeps at most 127 bytes; a cut password would lock the user out of the file.
    if (password.toUtf8().size() > 127)
        return QStringLiteral("Parola çok uzun: en çok 127 bayt olabilir (Türkçe harfler ikişer bayt sayılır).");
    return std::nullopt;
}

Document new_pdf()
{
    pdf_document* doc = nullptr;
    guarded([&](fz_context* c) { doc = pdf_create_document(c); });
    return Document(doc);
}

// Copies the bytes, so the caller's array may be changed or freed while the document is open.
Document open_pdf(const QByteArray& bytes)
{
    return open_pdf_stream(stream_of(bytes));
}

// Saves the copy, at the price that the caller must keep `bytes` alive and unchanged until the
// document is dropped.
Document open_pdf_shared(const QByteArray& bytes)
{
    return open_pdf_stream(stream_of(bytes, false));
}

Document open_pdf(const std::shared_ptr<ByteSource>& source)
{
    // The state gets its own shared_ptr, so the source lives as long as the stream even if the
    // caller lets go of it.
    auto* state = new SourceStream{new std::shared_ptr<ByteSource>(source), source->size(), {}};
    fz_stream* stm = nullptr;
    // fz_new_stream drops the state itself when it fails
    guarded([&](fz_context* c) {
        stm = fz_new_stream(c, state, next_source, drop_source);
        // fz_new_stream takes no seek function, so it is set afterwards. Opening a PDF depends on
        // it, because the reader starts from the end of the file and then jumps between objects.
        stm->seek = seek_source;
    });
    return open_pdf_stream(Stream(stm));
}

// `magic` is a file name or MIME type that helps MuPDF choose the format handler.
AnyDocument open_any(const QByteArray& bytes, const char* magic)
{
    Stream stm = stream_of(bytes);
    fz_document* doc = nullptr;
    fz_stream* s = stm.get();
    guarded([&](fz_context* c) { doc = fz_open_document_with_stream(c, magic, s); });
    return AnyDocument(doc);
}

int count_pages(fz_document* doc)
{
    int n = 0;
    guarded([&](fz_context* c) { n = fz_count_pages(c, doc); });
    // MuPDF hands on a PDF page tree's /Count as it is; a document is opened with its tree
    // repaired (repair_page_tree), and a negative count never leaves here.
    return n > 0 ? n : 0;
}

int count_intact_pages(pdf_document* doc)
{
    try {
        return survey_page_tree(doc).pages;
    } catch (const Error&) {
        return -1;
    }
}

namespace {

// Reads the objects `obj` names, and what they name in turn down to `depth` levels. The page
// tree's parents and an annotation's page lead back up and are left out.
void read_named_objects(fz_context* c, pdf_obj* obj, int depth)
{
    // The depth limit also ends cycles, since visited objects are not remembered. A start at 4
    // reads five levels: the object itself and four below it.
    if (depth < 0)
        return;
    // Resolving is the purpose of the walk: it makes MuPDF load the object from the file, which
    // brings damage to light.
    obj = pdf_resolve_indirect(c, obj);
    if (pdf_is_dict(c, obj)) {
        for (int i = 0, n = pdf_dict_len(c, obj); i < n; ++i) {
            pdf_obj* key = pdf_dict_get_key(c, obj, i);
            if (!pdf_name_eq(c, key, PDF_NAME(Parent)) && !pdf_name_eq(c, key, PDF_NAME(P)))
                read_named_objects(c, pdf_dict_get_val(c, obj, i), depth - 1);
        }
    } else if (pdf_is_array(c, obj)) {
        for (int i = 0, n = pdf_array_len(c, obj); i < n; ++i)
            read_named_objects(c, pdf_array_get(c, obj, i), depth - 1);
    }
}

} // namespace

bool pages_readable(pdf_document* doc)
{
    int readable = 0;
    guarded([&](fz_context* c) {
        fz_try(c)
        {
            const int n = pdf_count_pages(c, doc);
            pdf_load_page_tree(c, doc);
            readable = 1;
            for (int i = 0; i < n && readable; ++i) {
                pdf_obj* page = lookup_page(c, doc, i);
                if (pdf_is_dict(c, page))
                    read_named_objects(c, page, 4);
                else
                    readable = 0;
            }
            // a cross-reference table that did not lead to the objects made MuPDF search the file
            if (pdf_was_repaired(c, doc))
                readable = 0;
        }
        fz_always(c) pdf_drop_page_tree(c, doc);
        fz_catch(c) readable = 0;
    });
    return readable != 0;
}

bool was_repaired(pdf_document* doc)
{
    return pdf_was_repaired(ctx(), doc) != 0;
}

int object_count(pdf_document* doc)
{
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_xref_len(c, doc); });
    return count;
}

bool needs_password(pdf_document* doc)
{
    int needs = 0;
    guarded([&](fz_context* c) { needs = pdf_needs_password(c, doc); });
    return needs != 0;
}

// Returns MuPDF's own result, where 0 means the password was refused. The UTF-8 copy is made
// outside the guarded body, which must not hold objects with destructors.
int authenticate(pdf_document* doc, const QString& password)
{
    const QByteArray utf8 = password.toUtf8();
    const char* pw = utf8.constData();
    int result = 0;
    guarded([&](fz_context* c) { result = pdf_authenticate_password(c, doc, pw); });
    return result;
}

// A document without encryption gives 0.
int permissions(pdf_document* doc)
{
    int p = 0;
    guarded([&](fz_context* c) {
        if (doc->crypt)
            p = pdf_crypt_permissions(c, doc->crypt);
    });
    // The stored value is a signed number with reserved bits set. The mask leaves only the named
    // permissions, so -4, which grants all of them, becomes 3900.
    const int known = PDF_PERM_PRINT | PDF_PERM_MODIFY | PDF_PERM_COPY | PDF_PERM_ANNOTATE
        | PDF_PERM_FORM | PDF_PERM_ACCESSIBILITY | PDF_PERM_ASSEMBLE | PDF_PERM_PRINT_HQ;
    return p & known;
}

// Returns an empty handle when there is nothing to keep. Both the active decryption state and the
// trailer's dictionary must be present, because the copy is made from the dictionary.
Document keep_encryption(pdf_document* doc)
{
    bool encrypted = false;
    guarded([&](fz_context* c) {
        encrypted = doc->crypt && pdf_is_dict(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Encrypt)));
    });
    if (!encrypted)
        return nullptr;
    return copy_kept_encryption(doc);
}

namespace {

// A copy of `obj` made in `doc` that holds no references, as an encryption dictionary must be:
// readers take it before they can decrypt a single object, and poppler took a crypt filter
// given by reference for none at all (RC4, and pages drawn from undecipherable streams).
pdf_obj* direct_copy(fz_context* c, pdf_document* doc, pdf_obj* obj, int depth);

void copy_entries(fz_context* c, pdf_document* doc, pdf_obj* from, pdf_obj* to, int depth)
{
    if (pdf_is_dict(c, from)) {
        for (int i = 0, n = pdf_dict_len(c, from); i < n; ++i)
            pdf_dict_put_drop(c, to, pdf_dict_get_key(c, from, i), direct_copy(c, doc, pdf_dict_get_val(c, from, i), depth));
    } else {
        for (int i = 0, n = pdf_array_len(c, from); i < n; ++i)
            pdf_array_push_drop(c, to, direct_copy(c, doc, pdf_array_get(c, from, i), depth));
    }
}

pdf_obj* direct_copy(fz_context* c, pdf_document* doc, pdf_obj* obj, int depth)
{
    pdf_obj* const value = pdf_resolve_indirect(c, obj);
    constexpr int MAX_DEPTH = 16; // far beyond what an encryption dictionary nests; stops loops
    if (depth > MAX_DEPTH)
        return PDF_NULL;
    if (!pdf_is_dict(c, value) && !pdf_is_array(c, value))
        return pdf_keep_obj(c, value); // names, numbers and strings belong to no document
    pdf_obj* const copy = pdf_is_dict(c, value) ? pdf_new_dict(c, doc, pdf_dict_len(c, value))
                                                : pdf_new_array(c, doc, pdf_array_len(c, value));
    fz_try(c) copy_entries(c, doc, value, copy, depth + 1);
    fz_catch(c)
    {
        pdf_drop_obj(c, copy);
        fz_rethrow(c);
    }
    return copy;
}

} // namespace

Document copy_kept_encryption(pdf_document* doc)
{
    pdf_document* kept = nullptr;
    guarded([&](fz_context* c) { kept = pdf_create_document(c); });
    Document holder(kept);
    guarded([&](fz_context* c) {
        pdf_graft_map* map = pdf_new_graft_map(c, kept);
        fz_try(c)
        {
            pdf_obj* trailer = pdf_trailer(c, doc);
            // A direct copy: the writer renumbers indirect objects but keeps the trailer's own
            // dictionary, which it must not encrypt.
            pdf_obj* encrypt = pdf_dict_get(c, trailer, PDF_NAME(Encrypt));
            pdf_dict_put_drop(c, pdf_trailer(c, kept), PDF_NAME(Encrypt), direct_copy(c, kept, encrypt, 0));
            pdf_obj* id = pdf_dict_get(c, trailer, PDF_NAME(ID));
            if (id)
                pdf_dict_put_drop(c, pdf_trailer(c, kept), PDF_NAME(ID), pdf_graft_mapped_object(c, map, id));
        }
        fz_always(c) pdf_drop_graft_map(c, map);
        fz_catch(c) fz_rethrow(c);
    });
    return holder;
}

// Works in two phases whose order matters. Every object and stream is first brought into memory
// under the document's present encryption state; only then is that state replaced. Anything still
// unread after the switch would be decrypted with the wrong key.
void apply_encryption(pdf_document* doc, pdf_document* kept, const QString& password)
{
    guarded([&](fz_context* c) {
        const int n = pdf_xref_len(c, doc);
        for (int num = 1; num < n; ++num) {
            pdf_obj* obj = nullptr;
            fz_buffer* raw = nullptr;
            fz_var(obj);
            fz_var(raw);
            fz_try(c)
            {
                obj = pdf_load_object(c, doc, num);
                if (pdf_obj_num_is_stream(c, doc, num)) {
                    raw = pdf_load_raw_stream_number(c, doc, num);
                    // Storing the data back detaches the stream from the file. The final 1 says
                    // that the bytes are still compressed, so the filter entries stay valid.
                    pdf_update_stream(c, doc, obj, raw, 1);
                }
            }
            fz_always(c)
            {
                fz_drop_buffer(c, raw);
                pdf_drop_obj(c, obj);
            }
            fz_catch(c) fz_rethrow(c);
        }
    });
    const QByteArray utf8 = password.toUtf8();
    const char* pw = utf8.constData();
    int granted = 0;
    guarded([&](fz_context* c) {
        pdf_graft_map* map = pdf_new_graft_map(c, doc);
        pdf_obj* encrypt = nullptr;
        pdf_obj* id = nullptr;
        fz_var(encrypt);
        fz_var(id);
        fz_try(c)
        {
            encrypt = pdf_graft_mapped_object(c, map, pdf_dict_get(c, pdf_trailer(c, kept), PDF_NAME(Encrypt)));
            id = pdf_graft_mapped_object(c, map, pdf_dict_get(c, pdf_trailer(c, kept), PDF_NAME(ID)));
            pdf_obj* trailer = pdf_trailer(c, doc);
            pdf_dict_put(c, trailer, PDF_NAME(Encrypt), encrypt);
            if (id)
                pdf_dict_put(c, trailer, PDF_NAME(ID), id);
            pdf_drop_crypt(c, doc->crypt);
            // Cleared before the new state is built: if pdf_new_crypt throws, the document must
            // not be left pointing at freed memory.
            doc->crypt = nullptr;
            doc->crypt = pdf_new_crypt(c, encrypt, id);
            // Authenticating also derives the file key inside the new state, which a later write
            // with kept encryption needs.
            granted = pdf_authenticate_password(c, doc, pw);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, encrypt);
            pdf_drop_obj(c, id);
            pdf_drop_graft_map(c, map);
        }
        fz_catch(c) fz_rethrow(c);
    });
    // Thrown outside the guarded body, which a C++ exception must not cross. The document already
    // carries the new entries by now, so a failure does not bring back its former state.
    if (granted == 0)
        throw UserError(QStringLiteral("Dosyanın parola koruması korunamadı: açılış parolası kabul edilmedi"));
}

// Reports what the metadata claims, not whether the file conforms. It searches the decompressed
// XMP as plain bytes; a missing metadata stream gives false.
bool declares_pdfa(pdf_document* doc)
{
    fz_buffer* buf = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* metadata = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Metadata");
        if (pdf_is_stream(c, metadata))
            buf = pdf_load_stream(c, metadata);
    });
    if (!buf)
        return false;
    Buffer holder(buf);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), buf, &data);
    // fromRawData does not copy, so `xmp` is valid only while `holder` keeps the buffer.
    const QByteArray xmp = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // the prefix is customary; the namespace is what counts when another prefix is bound to it
    return xmp.contains("pdfaid:part") || xmp.contains("http://www.aiim.org/pdfa/ns/id/");
}

// Draws each source page into a new PDF page of the same size. An error on any page ends the
// conversion, and the partly filled document is dropped with its handle.
Document convert_to_pdf(fz_document* source)
{
    guarded([&](fz_context* c) {
        // Reflowable formats have no fixed pages. The layout, given a page width, height and font
        // size, decides how many there are, so it has to come before count_pages.
        if (fz_is_document_reflowable(c, source))
            fz_layout_document(c, source, 595, 842, 11);
    });
    pdf_document* out = nullptr;
    guarded([&](fz_context* c) { out = pdf_create_document(c); });
    Document result(out);
    const int n = count_pages(source);
    for (int i = 0; i < n; ++i) {
        guarded([&](fz_context* c) {
            fz_page* page = nullptr;
            fz_device* dev = nullptr;
            fz_buffer* contents = nullptr;
            pdf_obj* resources = nullptr;
            pdf_obj* page_obj = nullptr;
            fz_var(page);
            fz_var(dev);
            fz_var(contents);
            fz_var(resources);
            fz_var(page_obj);
            fz_try(c)
            {
                page = fz_load_page(c, source, i);
                fz_rect box = fz_bound_page(c, page);
                // Draw with the page's top-left at the origin; the new page has the same size.
                fz_matrix shift = fz_translate(-box.x0, -box.y0);
                // A box from (10, 20) to (605, 862) is shifted by (-10, -20) and becomes (0, 0) to
                // (595, 842).
                box = fz_transform_rect(box, shift);
                dev = pdf_page_write(c, out, box, &resources, &contents);
                fz_run_page(c, page, dev, shift, nullptr);
                // Closing the device finishes the content stream; `contents` must be complete
                // before it goes into the page.
                fz_close_device(c, dev);
                page_obj = pdf_add_page(c, out, box, 0, resources, contents);
                // pdf_add_page only creates the object; this links it into the page tree. Index -1
                // appends, which keeps the source order.
                pdf_insert_page(c, out, -1, page_obj);
            }
            fz_always(c)
            {
                pdf_drop_obj(c, page_obj);
                pdf_drop_obj(c, resources);
                fz_drop_buffer(c, contents);
                fz_drop_device(c, dev);
                fz_drop_page(c, page);
            }
            fz_catch(c) fz_rethrow(c);
        });
    }
    return result;
}

namespace {

pdf_write_options write_options(pdf_document* doc, const WriteOptions& options, const Protection& protection)
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_garbage = options.garbage;
    // MuPDF finds duplicate objects by comparing every pair: a second for a few thousand pages,
    // minutes for a merged document of twenty thousand. Past this size the write keeps the
    // duplicates rather than freeze the editor.
    constexpr int MAX_DEDUPLICATED_OBJECTS = 10000;
    if (opts.do_garbage >= 3 && pdf_xref_len(ctx(), doc) > MAX_DEDUPLICATED_OBJECTS)
        opts.do_garbage = 2;
    opts.do_compress = options.deflate ? 1 : 0;
    opts.do_compress_images = options.deflate_images ? 1 : 0;
    opts.do_compress_fonts = options.deflate_fonts ? 1 : 0;
    opts.do_clean = options.clean ? 1 : 0;
    opts.do_sanitize = options.clean ? 1 : 0;
    // Never linearised: MuPDF 1.21's hint tables are wrong (qpdf rejects every such file).
    opts.do_linear = 0;
    // Always set: MuPDF's default would keep whatever encryption the document picked up last.
    opts.do_encrypt = protection.keep ? PDF_ENCRYPT_KEEP : PDF_ENCRYPT_NONE;
    if (!protection.keep && protection.encrypt) {
        const EncryptionRecord& e = *protection.encrypt;
        opts.do_encrypt = mupdf_method(e.encryption);
        for (const QString* pw : {&e.owner_pw, &e.user_pw})
            if (const std::optional<QString> problem = password_problem(e.encryption, *pw))
                throw UserError(*problem);
        // UTF-8 for every method: MuPDF turns it into PDFDocEncoding for the older revisions
        const QByteArray owner = e.owner_pw.toUtf8();
        const QByteArray user = e.user_pw.toUtf8();
        qstrncpy(opts.opwd_utf8, owner.constData(), sizeof opts.opwd_utf8);
        qstrncpy(opts.upwd_utf8, user.constData(), sizeof opts.upwd_utf8);
        opts.permissions = e.permissions;
    }
    return opts;
}

} // namespace

namespace {

// The system's error number of the write that failed last on this thread.
thread_local int failed_write_errno = 0;

// The state of a file output MuPDF opened by path is its stdio stream.
void checked_file_write(fz_context* c, void* state, const void* data, size_t n)
{
    if (n == 0)
        return;
    FILE* file = static_cast<FILE*>(state);
    if (std::fwrite(data, 1, n, file) < n) {
        const int error = errno != 0 ? errno : EIO;
        failed_write_errno = error;
        fz_throw(c, FZ_ERROR_GENERIC, "cannot fwrite: %s", std::strerror(error));
    }
}

void checked_file_close(fz_context* c, void* state)
{
    if (std::fflush(static_cast<FILE*>(state)) != 0) {
        const int error = errno != 0 ? errno : EIO;
        failed_write_errno = error;
        fz_throw(c, FZ_ERROR_GENERIC, "cannot flush: %s", std::strerror(error));
    }
}

} // namespace

QByteArray write_pdf(pdf_document* doc, const WriteOptions& options, const Protection& protection)
{
    pdf_write_options opts = write_options(doc, options, protection);
    guarded([&](fz_context* c) { prepare_for_writing(c, doc, &opts); });
    fz_buffer* buf = nullptr;
    guarded([&](fz_context* c) { buf = fz_new_buffer(c, 64 * 1024); });
    Buffer buffer(buf);
    fz_output* out = nullptr;
    guarded([&](fz_context* c) { out = fz_new_output_with_buffer(c, buf); });
    Output output(out);
    guarded([&](fz_context* c) {
        pdf_write_document(c, doc, out, &opts);
        fz_close_output(c, out);
    });
    unsigned char* data = nullptr;
    size_t size = 0;
    guarded([&](fz_context* c) { size = fz_buffer_storage(c, buf, &data); });
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    WrittenBytes written;
    written.size = bytes.size();
    written.read = [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); };
    written.overwrite = [&bytes](qint64 offset, const QByteArray& patch) { bytes.replace(offset, patch.size(), patch); };
    cap_free_generations(written);
    return bytes;
}

namespace {

// Writes into the file at `path`, emptied first; `kept` bytes at its start are an earlier
// revision that an incremental write copied and must stay as they are.
void write_into_file(pdf_document* doc, const QString& path, const pdf_write_options& opts, qint64 kept);

} // namespace

void write_pdf(pdf_document* doc, const QString& path, const WriteOptions& options, const Protection& protection)
{
    pdf_write_options opts = write_options(doc, options, protection);
    guarded([&](fz_context* c) { prepare_for_writing(c, doc, &opts); });
    write_into_file(doc, path, opts, 0);
}

void write_incremental(pdf_document* doc, const QString& path)
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 1;
    // New objects are encrypted with the file's own key, as its old ones are.
    opts.do_encrypt = PDF_ENCRYPT_KEEP;
    // The compact printer runs an empty name into what follows it; only appended objects are
    // printed, so the spaced-out form costs next to nothing. A signature waiting for its digest
    // needs the compact form: MuPDF finds the hole it fills by the compact layout of the
    // signature's entries.
    opts.do_pretty = 1;
    qint64 kept = 0;
    guarded([&](fz_context* c) {
        if (!pdf_can_be_saved_incrementally(c, doc))
            fz_throw(c, FZ_ERROR_GENERIC, "document cannot be saved incrementally");
        kept = qint64(doc->file_size);
        if (pdf_has_unsaved_sigs(c, doc))
            opts.do_pretty = 0;
    });
    write_into_file(doc, path, opts, kept);
    // MuPDF copies the file before it appends: the copy must be the file, byte for byte.
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly) || written.size() < kept)
        throw Error(FZ_ERROR_GENERIC, "incremental write lost the original file");
}

namespace {

void write_into_file(pdf_document* doc, const QString& path, const pdf_write_options& opts, qint64 kept)
{
#ifdef _WIN32
    const QByteArray name = path.toUtf8(); // MuPDF turns UTF-8 into the wide path Windows wants
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    const char* file = name.constData();
#ifdef _WIN32
    const int append = 0;
#else
    // MuPDF replaces the file at the path by a new one of default permissions: the file the
    // caller made (owner-only, locked while it is written) is emptied here and written in place.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        throw Error(FZ_ERROR_GENERIC, std::string("cannot open file: ") + std::strerror(error), error);
    }
    ::close(fd);
    const int append = 1;
#endif
    fz_output* out = nullptr;
    failed_write_errno = 0;
    errno = 0;
    try {
        guarded([&](fz_context* c) { out = fz_new_output_with_path(c, file, append); });
    } catch (const Error& e) {
        throw Error(e.code(), e.what(), errno);
    }
    Output output(out);
    // MuPDF's own file output gives the system's reason only as English text: the error number
    // is taken here, where the write fails. Closing flushes what stdio may still hold.
    out->write = checked_file_write;
    out->close = checked_file_close;
    try {
        guarded([&](fz_context* c) {
            pdf_write_document(c, doc, out, &opts);
            fz_close_output(c, out);
        });
    } catch (const Error& e) {
        if (failed_write_errno != 0)
            throw Error(e.code(), e.what(), failed_write_errno);
        throw;
    }
    output.reset();
    QFile written_file(path);
    if (!written_file.open(QIODevice::ReadWrite))
        throw Error(FZ_ERROR_GENERIC, "cannot reopen the written file: " + written_file.errorString().toStdString());
    WrittenBytes written;
    written.size = written_file.size();
    written.read = [&written_file](qint64 offset, qint64 length) {
        written_file.seek(offset);
        return written_file.read(length);
    };
    written.overwrite = [&written_file](qint64 offset, const QByteArray& patch) {
        if (!written_file.seek(offset) || written_file.write(patch) != patch.size())
            throw Error(FZ_ERROR_GENERIC, "cannot correct the written file: " + written_file.errorString().toStdString());
    };
    written.kept = kept;
    cap_free_generations(written);
    if (!written_file.flush())
        throw Error(FZ_ERROR_GENERIC, "cannot correct the written file: " + written_file.errorString().toStdString());
}

} // namespace

void make_annotations_indirect(fz_context* c, pdf_document* doc, int index)
{
    fz_try(c)
    {
        pdf_obj* annots = pdf_dict_get(c, lookup_page(c, doc, index), PDF_NAME(Annots));
        for (int k = 0, len = pdf_array_len(c, annots); k < len; ++k) {
            pdf_obj* entry = pdf_array_get(c, annots, k);
            if (pdf_is_dict(c, entry) && !pdf_is_indirect(c, entry))
                pdf_array_put_drop(c, annots, k, pdf_add_object(c, doc, entry));
        }
    }
    fz_catch(c)
    {
        // loading the page reports what is wrong with it
    }
}

// A missing dictionary, a missing key, an empty value and a value of another type all give
// nullopt.
std::optional<QString> info_entry(pdf_document* doc, const char* key)
{
    const char* value = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
        pdf_obj* entry = pdf_dict_gets(c, info, key);
        if (pdf_is_string(c, entry))
            value = pdf_to_text_string(c, entry);
        else if (pdf_is_name(c, entry))
            value = pdf_to_name(c, entry);
    });
    if (!value || !*value)
        return std::nullopt;
    // `value` points to text owned by the PDF object, so it is copied into a QString before the
    // document can change.
    return QString::fromUtf8(value);
}

void set_info_entry(pdf_document* doc, const char* key, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    const char* text = utf8.constData();
    guarded([&](fz_context* c) {
        pdf_obj* info = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Info));
        if (!pdf_is_dict(c, info)) {
            // Adding an object may start a new xref section with a copy of the trailer, so
            // the trailer is fetched only after the dictionary exists.
            info = pdf_add_new_dict(c, doc, 8);
            // The trailer takes over the reference, and `info` stays usable below because the
            // trailer now holds it.
            pdf_dict_put_drop(c, pdf_trailer(c, doc), PDF_NAME(Info), info);
        }
        // Replaces an earlier value under the key. An empty `value` is stored as an empty string,
        // which info_entry reports as absent.
        pdf_dict_puts_drop(c, info, key, pdf_new_text_string(c, text));
    });
}

} // namespace mupdf
