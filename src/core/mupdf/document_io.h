#pragma once
// Opening, converting, authenticating and writing documents through MuPDF.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace mupdf {

// Bytes a document reads on demand, at any offset: a file held open, say. Documents opened on
// it read only what they use, so a large file costs no memory for what is never drawn.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `max` bytes at `offset` into `data`: the count, 0 at the end, -1 on a read
    // error. Called from inside MuPDF, so it never throws.
    virtual qint64 read_at(qint64 offset, char* data, qint64 max) noexcept = 0;
    virtual qint64 size() const noexcept = 0;
};

// A new, empty PDF document.
Document new_pdf();

// Opens PDF bytes. The bytes are copied, so the caller's array need not outlive the document.
Document open_pdf(const QByteArray& bytes);
// Opens PDF bytes in place, without a copy: the caller keeps `bytes` alive and unchanged for as
// long as the document lives.
Document open_pdf_shared(const QByteArray& bytes);

// Opens a PDF that reads from `source` as it goes; the document keeps the source alive.
Document open_pdf(const std::shared_ptr<ByteSource>& source);

// Opens bytes of any type MuPDF knows, `magic` being an extension or MIME type ("epub", "png").
AnyDocument open_any(const QByteArray& bytes, const char* magic);

int count_pages(fz_document* doc);
inline int count_pages(pdf_document* doc) { return count_pages(&doc->super); }

// The pages whose page objects the page tree really reaches, each once, or -1 when the tree
// cannot be read. Unlike count_pages, which believes the tree's /Count, it notices pages that a
// repair or a garbage-collecting write has lost.
int count_intact_pages(pdf_document* doc);

// Whether MuPDF had to rebuild the document's cross-reference table (a damaged file).
bool was_repaired(pdf_document* doc);
// The length of the cross-reference table: objects are numbered below it.
int object_count(pdf_document* doc);

bool needs_password(pdf_document* doc);
// 0 wrong, 1 none needed, 2 user password, 4 owner password (MuPDF's bit values).
int authenticate(pdf_document* doc, const QString& password);
// The permission bits of an encrypted document, masked to the PDF_PERM_* flags.
int permissions(pdf_document* doc);

// The encryption of an opened document, kept apart from it: a small document holding a copy
// of its encryption dictionary and file identifier. Null for an unencrypted document. Take it
// before the document is written, since a write without encryption drops both.
Document keep_encryption(pdf_document* doc);
// Another copy of a kept encryption (or of any document's encryption dictionary and identifier),
// for work on another thread.
Document copy_kept_encryption(pdf_document* kept);
// Gives `doc`, an unencrypted document, the kept encryption, so that a write keeping its
// encryption protects it exactly as the original was: the same revision, owner and user
// keys and permissions. `password` is one the original opens with. Every stream is read into
// memory first, since MuPDF would otherwise decrypt the plain streams of `doc` when writing.
void apply_encryption(pdf_document* doc, pdf_document* kept, const QString& password);

// Whether every page of the document can be reached and every object its page dictionary and
// resources name can be read, without MuPDF having had to repair the file to find them: the
// check of a freshly written file. Stream data is not decoded.
bool pages_readable(pdf_document* doc);

// Whether the document's XMP metadata declares PDF/A conformance (a pdfaid:part entry).
bool declares_pdfa(pdf_document* doc);

// Draws every page of a document of any type into a new PDF document. Reflowable documents
// are laid out on A4 pages first.
Document convert_to_pdf(fz_document* source);

// The ways a write can encrypt; MuPDF's numbers stay inside the layer.
enum class EncryptionMethod { AES_256, AES_128, RC4_128 };

// Protection given to a written document.
struct EncryptionRecord {
    EncryptionMethod encryption = EncryptionMethod::AES_256;
    QString user_pw;
    QString owner_pw;
    int permissions = 0; // PDF_PERM_* bits granted

    bool operator==(const EncryptionRecord& o) const
    {
        return encryption == o.encryption && user_pw == o.user_pw && owner_pw == o.owner_pw
            && permissions == o.permissions;
    }
    bool operator!=(const EncryptionRecord& o) const { return !(*this == o); }
};

// Why `password` cannot protect a file written with `method`, in the user's words: too long to
// be kept whole, or letters the older methods cannot encode. None when it can.
std::optional<QString> password_problem(EncryptionMethod method, const QString& password);

// What a write does about encryption. By default the output is plain.
struct Protection {
    // The encryption the document itself carries (see apply_encryption); `encrypt` is then ignored.
    bool keep = false;
    std::optional<EncryptionRecord> encrypt;
};

// How a write lays the document out. The defaults make a snapshot: nothing collected,
// nothing compressed, so that writing leaves the live document as it was.
struct WriteOptions {
    int garbage = 0;
    bool deflate = false;
    bool clean = false;
    bool deflate_images = false;
    bool deflate_fonts = false;
};

// Writes the document to bytes. Garbage collection of 2 and more and encryption
// change the document itself, so callers write a live document only with the defaults
// (a snapshot) and apply real options to a reopened copy.
QByteArray write_pdf(pdf_document* doc, const WriteOptions& options, const Protection& protection = {});
// The same, written straight into the file at `path` (created or truncated), never held whole.
// An existing file is written in place: it keeps its permissions and whatever locks it. A write
// the system refused throws an Error that carries its errno (Error::system_error).
void write_pdf(pdf_document* doc, const QString& path, const WriteOptions& options, const Protection& protection = {});

// Appends the document's changes to a copy of the file it was opened from, as a new revision
// with its own table, into the file at `path` (created or truncated): the file's bytes stay as
// they were, and with them every signature over them. Objects are neither renumbered nor
// collected; an encrypted file's new objects take its key. Throws where MuPDF cannot append
// (a repaired file).
void write_incremental(pdf_document* doc, const QString& path);

// Garbage collection with de-duplication and compressed streams: what a normal save does, and
// what documents that are written once and then dropped (converted or generated ones) get.
inline WriteOptions compacting()
{
    WriteOptions o;
    o.garbage = 3;
    o.deflate = true;
    return o;
}

// What saving a document gives: unused objects dropped, the rest renumbered and compressed,
// duplicates kept (finding them compares every pair of objects, which grows with the square
// of the document).
inline WriteOptions saving()
{
    WriteOptions o;
    o.garbage = 2;
    o.deflate = true;
    return o;
}

// Turns annotations written inline in the /Annots array of page `index` into objects of their
// own. MuPDF edits a copy of an inline annotation once the page is loaded, so changes to it
// would be lost; load_page does this before MuPDF first loads a page, which spares opening a
// walk through every page. For use inside a guarded block; a page that cannot be read is left.
void make_annotations_indirect(fz_context* c, pdf_document* doc, int index);

// The document information entry (Title, Author, Creator …), none when missing or empty.
std::optional<QString> info_entry(pdf_document* doc, const char* key);
// Sets one text entry of the document information, creating the dictionary when missing.
void set_info_entry(pdf_document* doc, const char* key, const QString& value);

} // namespace mupdf
