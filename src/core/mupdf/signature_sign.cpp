/*
 * Lists a PDF form's empty signature fields, and prepares one of them or a new one so that the
 * document's next write signs it. add_signature settles field, page and widget, draws the
 * appearance, then stores a value with a zero-filled /Contents and registers a CmsSigner with
 * MuPDF. During the write MuPDF calls back into create_digest, which hashes the signed bytes and
 * passes the hash to produce, where the caller's make_cms builds the signature. Signer and caller
 * share one SigningOutcome, which tells the result only once the write has run.
 */
#include "mupdf/page_tree.h"
#include "mupdf/signature_sign.h"

#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/pages.h"
#include "mupdf/signatures.h"

#include <algorithm>
#include <cstring>

namespace mupdf {

namespace {

// Depths 0 to 32 are walked. The walk marks no field as visited, so this limit is what ends a
// /Kids chain that leads back to itself.
constexpr int MAX_FIELD_DEPTH = 32;

// The terminal signature fields without a value, in the order of the form.
void collect_empty(pdf_obj* fields, bool signature_type, int depth, std::vector<pdf_obj*>& out)
{
    int n = 0;
    // Anything but an array counts as no fields, so a document without a form gives an empty list,
    // not an error.
    guarded([&](fz_context* c) { n = pdf_is_array(c, fields) ? pdf_array_len(c, fields) : 0; });
    if (depth > MAX_FIELD_DEPTH)
        return;
    for (int i = 0; i < n; ++i) {
        pdf_obj* field = nullptr;
        pdf_obj* kids = nullptr;
        // Starts from the parent's type for each field: a kid without /FT of its own inherits it,
        // and one sibling's /FT does not carry over to the next.
        bool sig = signature_type;
        bool has_value = false;
        // The guarded part only fills locals. The recursion and the push_back, which can throw C++
        // exceptions, run after it, outside MuPDF's own error handling.
        guarded([&](fz_context* c) {
            pdf_obj* f = pdf_array_get(c, fields, i);
            if (!pdf_is_dict(c, f))
                return;
            field = f;
            if (pdf_obj* type = pdf_dict_get(c, f, PDF_NAME(FT)))
                sig = pdf_name_eq(c, type, PDF_NAME(Sig));
            // A /V on a parent counts as well: a kid without its own value under a signed parent
            // is not empty.
            has_value = pdf_dict_get_inheritable(c, f, PDF_NAME(V)) != nullptr;
            pdf_obj* k = pdf_dict_get(c, f, PDF_NAME(Kids));
            // Kids that are widgets only (no /T) belong to this field.
            if (pdf_is_array(c, k) && pdf_array_len(c, k) > 0 && pdf_dict_get(c, pdf_array_get(c, k, 0), PDF_NAME(T)))
                kids = k;
        });
        if (!field)
            continue;
        // A field with named kids is only a group: its kids are looked at and it is never listed
        // itself, whatever its type.
        if (kids)
            collect_empty(kids, sig, depth + 1, out);
        else if (sig && !has_value)
            out.push_back(field);
    }
}

// The pointers are borrowed from the document, with no reference taken, so use them before the
// form is changed. The walk starts with "not a signature": some /FT on the way down has to say
// /Sig.
std::vector<pdf_obj*> empty_fields(pdf_document* doc)
{
    pdf_obj* fields = nullptr;
    guarded([&](fz_context* c) { fields = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/Fields"); });
    std::vector<pdf_obj*> out;
    collect_empty(fields, false, 0, out);
    return out;
}

// The full name joins the /T parts from the root down with dots: `b` under `a` gives `a.b`. MuPDF
// allocates the string, so it is copied and then released with fz_free.
QString field_name(pdf_obj* field)
{
    char* raw = nullptr;
    guarded([&](fz_context* c) { raw = pdf_field_name(c, field); });
    const QString name = QString::fromUtf8(raw);
    fz_free(ctx(), raw);
    return name;
}

// A field without /Kids is merged with its widget into one dictionary and so stands for both. Of
// several widgets the first is taken, the same choice widget_page makes, so that page and widget
// belong together.
pdf_obj* first_widget(pdf_obj* field)
{
    pdf_obj* widget = field;
    guarded([&](fz_context* c) {
        pdf_obj* kids = pdf_dict_get(c, field, PDF_NAME(Kids));
        if (pdf_is_array(c, kids) && pdf_array_len(c, kids) > 0)
            widget = pdf_array_get(c, kids, 0);
    });
    return widget;
}

// The signer MuPDF calls while it writes: the digest of the byte ranges, then the CMS from
// the C++ side, whose failure is kept for the caller rather than thrown through MuPDF.
struct CmsSigner {
    pdf_pkcs7_signer base; // first: MuPDF knows the signer by this part
    // The first reference belongs to add_signature, which gives it up on success and failure
    // alike.
    int refs = 1;
    char name[256] = {0};
    size_t max_cms = 0;
    // A copy of the plan's function, since it runs during the write, after add_signature has
    // returned. Whatever it captures by reference must live until then.
    std::function<QByteArray(const QByteArray&)> make;
    std::shared_ptr<SigningOutcome> outcome;

    // Never throws: called by MuPDF.
    int produce(const unsigned char* hash, unsigned char* out, size_t room) noexcept
    {
        try {
            const QByteArray cms = make(QByteArray(reinterpret_cast<const char*>(hash), 32));
            // A result that fills the room exactly still fits: with room for 8192 bytes, 8192 pass
            // and 8193 fail. An empty result ends in the same error.
            if (cms.isEmpty() || size_t(cms.size()) > room)
                throw Error(FZ_ERROR_GENERIC, "signature larger than the room reserved for it");
            std::memcpy(out, cms.constData(), size_t(cms.size()));
            outcome->signed_ = true;
            return int(cms.size());
        } catch (...) {
            // Keeps the exception whole, so that the caller can rethrow it with its own type after
            // the write.
            outcome->failure = std::current_exception();
            return 0;
        }
    }
};

// Works because `base` sits at the start of CmsSigner and so shares its address; a member put
// before it would break the callbacks.
CmsSigner* self(pdf_pkcs7_signer* s) { return reinterpret_cast<CmsSigner*>(s); }

pdf_pkcs7_signer* keep_signer(fz_context*, pdf_pkcs7_signer* s)
{
    if (s)
        ++self(s)->refs;
    return s;
}

// Deletes on the last reference, whether that is add_signature's or the one MuPDF took with
// keep_signer.
void drop_signer(fz_context*, pdf_pkcs7_signer* s)
{
    if (s && --self(s)->refs == 0)
        delete self(s);
}

// The caller owns the result. The struct comes zeroed, so the parts other than `cn` stay null.
// `dn` is set before the fz_try and not changed inside, so it needs no fz_var.
pdf_pkcs7_distinguished_name* signing_name(fz_context* c, pdf_pkcs7_signer* s)
{
    pdf_pkcs7_distinguished_name* dn = fz_malloc_struct(c, pdf_pkcs7_distinguished_name);
    fz_try(c) dn->cn = fz_strdup(c, self(s)->name);
    fz_catch(c)
    {
        fz_free(c, dn);
        fz_rethrow(c);
    }
    return dn;
}

// The same number sizes the zero-filled /Contents in add_signature; the two must stay equal for
// the signature to fit its hole.
size_t max_digest_size(fz_context*, pdf_pkcs7_signer* s) { return self(s)->max_cms; }

// Answers the length of the signature written to `digest`, or 0 on failure.
int create_digest(fz_context* c, pdf_pkcs7_signer* s, fz_stream* in, unsigned char* digest, size_t room)
{
    unsigned char hash[32];
    // Volatile because it changes inside fz_try and is read after it, where a longjmp could leave
    // a stale register copy.
    volatile int read = 0;
    if (!in || !digest)
        return 0;
    fz_try(c)
    {
        fz_sha256 sha;
        unsigned char chunk[16384];
        fz_sha256_init(&sha);
        size_t n = 0;
        // Hashes in pieces, so the document is never held in memory whole: 40000 bytes come as
        // 16384, 16384 and 7232, then 0 ends the loop.
        while ((n = fz_read(c, in, chunk, sizeof chunk)) > 0)
            fz_sha256_update(&sha, chunk, n);
        fz_sha256_final(&sha, hash);
        read = 1;
    }
    fz_catch(c)
    {
        // The error stops here as a warning: make is not called, and the outcome stays unsigned
        // with no failure stored. A null `failure` alone therefore does not mean success.
        fz_warn(c, "signed bytes not read: %s", fz_caught_message(c));
    }
    if (!read)
        return 0;
    // Called after the fz_try block, because returning from inside one would leave MuPDF's
    // exception stack unbalanced.
    return self(s)->produce(hash, digest, room);
}

// A line of the appearance with its place worked out beforehand, so that the guarded drawing code
// only reads plain data.
struct PlacedLine {
    QByteArray utf8;
    float x = 0;
    float y = 0; // baseline, from the top
};

// Draws the appearance in the widget's box `box_w` × `box_h` (y down): the image on the left, the
// lines beside it, turned by `rotate` (the widget's /MK /R) so that they read upright on a page
// turned as much.
void draw_appearance(pdf_annot* widget, float box_w, float box_h, int rotate, const QStringList& lines,
                     const QByteArray& image_bytes)
{
    // At a quarter turn the sides swap: a box of 40 × 200 is laid out as 200 × 40 and then turned
    // to fit.
    const bool quarter = rotate == 90 || rotate == 270;
    const float w = quarter ? box_h : box_w;
    const float h = quarter ? box_w : box_h;
    const Font font = load_builtin_font(QStringLiteral("helv"));
    // In a layout 20 units wide or less the image is left out and the text gets the full width.
    const bool with_image = !image_bytes.isEmpty() && w > 20;
    // A twentieth of the shorter side, kept within 1 and 4. A layout of 200 × 60 with an image
    // gets pad 3, text_x 83, text_w 114 and text_h 54.
    const float pad = std::clamp(std::min(w, h) * 0.05f, 1.f, 4.f);
    const float text_x = with_image ? w * 0.4f + pad : pad;
    const float text_w = std::max(w - text_x - pad, 1.f);
    const float text_h = std::max(h - 2 * pad, 1.f);
    const float LINE = 1.2f;
    const int count = std::max<int>(int(lines.size()), 1);
    // The height sets the first limit: with text_h 54, three lines would allow 15 and are capped
    // at 12, while four give 11.25.
    float size = std::min(12.f, text_h / (count * LINE));
    // Each line is measured at the size left by those before it. The size only shrinks, so lines
    // that fitted still fit: a width of 228 at size 12 against 114 brings it to 6.
    for (const QString& line : lines) {
        const double width = text_width(font.get(), line, size);
        if (width > text_w)
            size = float(size * text_w / width);
    }
    // A box without area, as an invisible signature has, still gets a usable size above zero.
    size = std::max(size, 1.f);
    std::vector<PlacedLine> placed;
    const float block = count * size * LINE;
    // Centres the block in the height. Three lines of size 12 make 43.2, so in the 200 × 60 layout
    // top is 3 + 10.8 / 2 = 8.4, and the baselines lie at 19.8, 34.2 and 48.6.
    const float top = pad + std::max((text_h - block) / 2, 0.f);
    for (int i = 0; i < lines.size(); ++i)
        placed.push_back({lines[i].toUtf8(), text_x, top + size * (0.95f + i * LINE)});

    // Raw pointers for the guarded code; font, placed and image_bytes own the data and outlive the
    // call.
    fz_font* f = font.get();
    const PlacedLine* rows = placed.data();
    const int row_count = int(placed.size());
    const char* img_data = image_bytes.constData();
    const size_t img_size = with_image ? size_t(image_bytes.size()) : 0;
    guarded([&](fz_context* c) {
        fz_display_list* list = nullptr;
        fz_device* dev = nullptr;
        fz_text* shown = nullptr;
        fz_buffer* buf = nullptr;
        fz_image* img = nullptr;
        // These are assigned inside fz_try and read in fz_always; without fz_var an error could
        // leave old values there, and objects would leak.
        fz_var(list);
        fz_var(dev);
        fz_var(shown);
        fz_var(buf);
        fz_var(img);
        fz_try(c)
        {
            list = fz_new_display_list(c, fz_make_rect(0, 0, w, h));
            dev = fz_new_list_device(c, list);
            if (img_size > 0) {
                buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(img_data), img_size);
                img = fz_new_image_from_buffer(c, buf);
                const float box_w = w * 0.4f - 2 * pad;
                const float box_h = h - 2 * pad;
                // The smaller ratio keeps the proportions: 300 × 100 pixels in an area of 74 × 54
                // become about 74 × 24.7, centred by x and y. The max with 1 avoids dividing by
                // zero.
                const float scale = std::min(box_w / float(std::max(img->w, 1)), box_h / float(std::max(img->h, 1)));
                const float iw = img->w * scale;
                const float ih = img->h * scale;
                const float x = pad + (box_w - iw) / 2;
                const float y = pad + (box_h - ih) / 2;
                // The image's unit square has its first row at the top.
                fz_fill_image(c, dev, img, fz_make_matrix(iw, 0, 0, ih, x, y), 1, fz_default_color_params);
            }
            if (row_count > 0) {
                const float black[3] = {0, 0, 0};
                shown = fz_new_text(c);
                for (int i = 0; i < row_count; ++i) {
                    // The negative vertical scale turns the glyphs over: fonts have y upwards,
                    // this layout has it downwards.
                    const fz_matrix trm = fz_make_matrix(size, 0, 0, -size, rows[i].x, rows[i].y);
                    fz_show_string(c, shown, f, trm, rows[i].utf8.constData(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
                }
                fz_fill_text(c, dev, shown, fz_identity, fz_device_rgb(c), black, 1, fz_default_color_params);
            }
            // Closing finishes the list, so it must come before the list is made into the
            // appearance.
            fz_close_device(c, dev);
            pdf_set_annot_appearance_from_display_list(c, widget, "N", nullptr, fz_rotate(float(rotate)), list);
        }
        fz_always(c)
        {
            fz_drop_image(c, img);
            fz_drop_buffer(c, buf);
            fz_drop_text(c, shown);
            fz_drop_device(c, dev);
            fz_drop_display_list(c, list);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

using Annot = Handle<pdf_annot, pdf_drop_annot>;

} // namespace

// A field shown on no page is listed too, with page -1, though add_signature will refuse it.
std::vector<EmptySignatureField> empty_signature_fields(pdf_document* doc)
{
    std::vector<EmptySignatureField> found;
    for (pdf_obj* field : empty_fields(doc)) {
        EmptySignatureField f;
        f.name = field_name(field);
        f.page = widget_page(doc, field);
        pdf_obj* widget = first_widget(field);
        fz_rect r = fz_empty_rect;
        guarded([&](fz_context* c) {
            r = pdf_dict_get_rect(c, widget, PDF_NAME(Rect));
            f.read_only = pdf_field_flags(c, field) & PDF_FIELD_IS_READ_ONLY;
        });
        f.rect = QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).normalized();
        found.push_back(f);
    }
    return found;
}

// The box may be inherited from a node above the page, and its origin need not be 0, 0, so
// positions must be offset from its corner.
QRectF page_user_box(pdf_document* doc, int index)
{
    fz_rect r = fz_empty_rect;
    guarded([&](fz_context* c) {
        r = pdf_to_rect(c, pdf_dict_get_inheritable(c, lookup_page(c, doc, index), PDF_NAME(MediaBox)));
    });
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).normalized();
}

// The field name and page number are checked before anything in the document changes.
std::shared_ptr<SigningOutcome> add_signature(pdf_document* doc, const SignaturePlan& plan)
{
    pdf_obj* field = nullptr;
    int page_index = plan.page;
    if (plan.field) {
        // Only empty fields are searched, so a signed field gives the same error as an unknown
        // name. If several share the name, the last one is taken.
        for (pdf_obj* candidate : empty_fields(doc))
            if (field_name(candidate) == *plan.field)
                field = candidate;
        if (!field)
            throw Error(FZ_ERROR_GENERIC, "no empty signature field of that name");
        // For an existing field the plan's page is ignored: the page that shows its widget counts.
        page_index = widget_page(doc, field);
        if (page_index < 0)
            throw Error(FZ_ERROR_GENERIC, "signature field shown on no page");
    }
    if (page_index < 0 || page_index >= count_pages(doc))
        throw Error(FZ_ERROR_GENERIC, "page outside the document");

    Page page;
    {
        fz_page* raw = nullptr;
        guarded([&](fz_context* c) {
            // Comes before fz_load_page, which builds the page's annotations from /Annots as it
            // finds it.
            make_annotations_indirect(c, doc, page_index);
            raw = fz_load_page(c, &doc->super, page_index);
        });
        page.reset(raw);
    }
    pdf_page* ppage = require_pdf_page(page.get());

    const int rotation = page_rotation(page.get());
    Annot widget;
    const QByteArray new_name = plan.new_name.toUtf8();
    // Only a new field can become invisible this way; an existing one keeps its own /Rect,
    // whatever the plan's rect says.
    const bool invisible = !plan.field && plan.rect.isEmpty();
    const fz_rect rect = invisible ? fz_make_rect(0, 0, 0, 0)
                                   : fz_make_rect(float(plan.rect.left()), float(plan.rect.top()),
                                                  float(plan.rect.right()), float(plan.rect.bottom()));
    if (plan.field) {
        pdf_obj* target = first_widget(field);
        pdf_annot* raw = nullptr;
        guarded([&](fz_context* c) {
            // Two pointers can stand for the same indirect object, so object numbers are compared
            // too. A direct object has number 0, hence the `wanted > 0`: otherwise any two direct
            // widgets would match.
            const int wanted = pdf_to_num(c, target);
            for (pdf_annot* a = pdf_first_widget(c, ppage); a && !raw; a = pdf_next_widget(c, a))
                if (pdf_annot_obj(c, a) == target || (wanted > 0 && pdf_to_num(c, pdf_annot_obj(c, a)) == wanted))
                    raw = pdf_keep_annot(c, a);
        });
        // The handle drops a reference at the end. The loop's annotations are borrowed, hence its
        // pdf_keep_annot; a newly created widget arrives with a reference to hand over.
        widget.reset(raw);
        if (!widget)
            throw Error(FZ_ERROR_GENERIC, "signature field's widget not on its page");
    } else {
        pdf_annot* raw = nullptr;
        char* name = const_cast<char*>(new_name.constData());
        guarded([&](fz_context* c) { raw = pdf_create_signature_widget(c, ppage, name); });
        widget.reset(raw);
        guarded([&](fz_context* c) {
            pdf_obj* obj = pdf_annot_obj(c, widget.get());
            pdf_dict_put_rect(c, obj, PDF_NAME(Rect), rect);
            // Printed and fixed in place; an invisible one has no area to print.
            pdf_dict_put_int(c, obj, PDF_NAME(F), PDF_ANNOT_IS_PRINT | PDF_ANNOT_IS_LOCKED);
            // A new signature locks no other field: the form stays fillable.
            pdf_dict_del(c, obj, PDF_NAME(Lock));
            // On a turned page the appearance turns back, to read upright.
            if (rotation != 0) {
                pdf_obj* mk = pdf_dict_put_dict(c, obj, PDF_NAME(MK), 1);
                pdf_dict_put_int(c, mk, PDF_NAME(R), rotation);
            }
            // A new field and its widget are one dictionary, so the value set below lands on the
            // widget's own object.
            field = obj;
        });
    }
    bool read_only = false;
    fz_rect box = fz_empty_rect;
    int turn = 0;
    guarded([&](fz_context* c) {
        read_only = pdf_field_flags(c, field) & PDF_FIELD_IS_READ_ONLY;
        pdf_obj* obj = pdf_annot_obj(c, widget.get());
        box = pdf_dict_get_rect(c, obj, PDF_NAME(Rect));
        // Read back from the widget so that new and existing fields share one path; without /MK or
        // /R it is 0.
        turn = pdf_dict_get_int(c, pdf_dict_get(c, obj, PDF_NAME(MK)), PDF_NAME(R));
    });
    // Brings the angle into 0 to 359: -90 becomes 270 and 450 becomes 90. One that is no quarter
    // turn, such as 45, then counts as 0.
    turn = ((turn % 360) + 360) % 360;
    if (turn % 90)
        turn = 0;
    if (read_only)
        throw Error(FZ_ERROR_GENERIC, "signature field is read-only");

    // Everything is in place before the value is recorded as waiting for its digest: MuPDF
    // puts any change made after that into a revision of its own, and then finds the hole for
    // the digest in the wrong one.
    draw_appearance(widget.get(), std::abs(box.x1 - box.x0), std::abs(box.y1 - box.y0), turn, plan.lines, plan.image);

    auto outcome = std::make_shared<SigningOutcome>();
    auto* signer = new CmsSigner;
    // Positional: the order must be that of the function pointers in pdf_pkcs7_signer.
    signer->base = {keep_signer, drop_signer, signing_name, max_digest_size, create_digest};
    // At most 255 bytes are copied, so a zero from the array's initialiser always ends the string.
    // /Name below gets the full text.
    const QByteArray signer_name = plan.signer.toUtf8().left(int(sizeof signer->name) - 1);
    std::memcpy(signer->name, signer_name.constData(), size_t(signer_name.size()));
    signer->max_cms = plan.max_cms;
    signer->make = plan.make_cms;
    signer->outcome = outcome;
    pdf_pkcs7_signer* base = &signer->base;

    const QByteArray name = plan.signer.toUtf8();
    const QByteArray reason = plan.reason.toUtf8();
    const QByteArray location = plan.location.toUtf8();
    const int64_t when = plan.time;
    const size_t hole = plan.max_cms;
    // Until MuPDF takes its own reference, the signer is held only by a raw pointer; a failure
    // must drop it before passing the error on.
    try {
        guarded([&](fz_context* c) {
            pdf_obj* v = pdf_new_dict(c, doc, 10);
            fz_try(c)
            {
                // MuPDF finds the hole as the text between /Contents and /Filter, with
                // /ByteRange before them: the order of the entries matters.
                pdf_dict_put_drop(c, v, PDF_NAME(ByteRange), pdf_new_array(c, doc, 4));
                // room for the signature, written as a hexadecimal string of twice its size
                char* zeros = static_cast<char*>(fz_calloc(c, hole, 1));
                // The inner fz_try frees the zeros on both paths, as the dictionary keeps its own
                // copy of the string.
                fz_try(c) pdf_dict_put_string(c, v, PDF_NAME(Contents), zeros, hole);
                fz_always(c) fz_free(c, zeros);
                fz_catch(c) fz_rethrow(c);
                pdf_dict_put(c, v, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
                pdf_dict_put_drop(c, v, PDF_NAME(SubFilter), pdf_new_name(c, "ETSI.CAdES.detached"));
                pdf_dict_put(c, v, PDF_NAME(Type), PDF_NAME(Sig));
                pdf_dict_put_date(c, v, PDF_NAME(M), when);
                if (!name.isEmpty())
                    pdf_dict_put_text_string(c, v, PDF_NAME(Name), name.constData());
                if (!reason.isEmpty())
                    pdf_dict_put_text_string(c, v, PDF_NAME(Reason), reason.constData());
                if (!location.isEmpty())
                    pdf_dict_put_text_string(c, v, PDF_NAME(Location), location.constData());
                // Stored as an object of its own, and on the field, not on a widget among its
                // kids. From here on empty_fields no longer lists the field.
                pdf_dict_put_drop(c, field, PDF_NAME(V), pdf_add_object(c, doc, v));
            }
            fz_always(c) pdf_drop_obj(c, v);
            fz_catch(c) fz_rethrow(c);
            pdf_obj* form = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm");
            pdf_dict_put_int(c, form, PDF_NAME(SigFlags), 3); // signatures exist, append only
            // Ties the signer to the field for the next write and takes a reference to it. It
            // comes last, when the value is complete.
            pdf_xref_store_unsaved_signature(c, doc, field, base);
        });
    } catch (...) {
        drop_signer(ctx(), base);
        throw;
    }
    drop_signer(ctx(), base); // the document keeps its own reference until the write
    // At this point neither signed nor failed: the caller should look at it after the write.
    return outcome;
}

} // namespace mupdf
