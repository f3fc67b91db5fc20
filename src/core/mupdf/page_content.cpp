/*
 * Edits what a page draws: it adds, removes, moves and takes back pieces of the content streams,
 * and registers the fonts, form or image objects and opacity states that such pieces name. New
 * content goes in as separate streams around the old ones, with append_content keeping the old
 * part inside a q … Q pair so its graphics state does not reach what follows. Removing and moving
 * glyphs rewrites the page's own operators, picked by the centre of each glyph's box. Text inside
 * forms is left to MuPDF's filter, after which the resources it dropped are restored. MuPDF calls
 * that can throw run inside guarded blocks.
 */
#include "mupdf/page_content.h"

#include "mupdf/content_walker.h"
#include "mupdf/font_subset.h"
#include "mupdf/pages.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mupdf {

// Answers the Resources dictionary set on the page itself, giving the page one first if it has
// none. The result is borrowed: the page holds it, so callers must not drop it.
pdf_obj* own_resources(fz_context* c, pdf_page* page)
{
    pdf_obj* res = pdf_dict_get(c, page->obj, PDF_NAME(Resources));
    if (pdf_is_dict(c, res))
        return res;
    // An inherited dictionary is copied onto the page before it is handed out, so a category added
    // to it does not appear on the other pages below the same tree node.
    pdf_obj* inherited = pdf_dict_get_inheritable(c, page->obj, PDF_NAME(Resources));
    pdf_obj* copy = pdf_is_dict(c, inherited) ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, page->doc, 4);
    pdf_dict_put_drop(c, page->obj, PDF_NAME(Resources), copy);
    return pdf_dict_get(c, page->obj, PDF_NAME(Resources));
}

namespace {

// Finds the subdictionary of `res` for one kind of resource, such as Font. A missing one, or a
// value that is no dictionary, is replaced by an empty dictionary. The result is borrowed from
// `res`.
pdf_obj* resource_category(fz_context* c, pdf_obj* res, pdf_obj* key)
{
    pdf_obj* dict = pdf_dict_get(c, res, key);
    if (!pdf_is_dict(c, dict))
        dict = pdf_dict_put_dict(c, res, key, 4);
    return dict;
}

// Compares the decoded stream with `text` byte for byte, so "q" without its newline does not match
// "q\n". Anything that is no stream answers false.
bool stream_is(fz_context* c, pdf_obj* obj, const char* text)
{
    if (!pdf_is_stream(c, obj))
        return false;
    fz_buffer* buf = pdf_load_stream(c, obj);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(c, buf, &data);
    const size_t want = strlen(text);
    // The lengths are compared first, so memcmp stays within both buffers.
    const bool same = n == want && memcmp(data, text, n) == 0;
    fz_drop_buffer(c, buf);
    return same;
}

// Stores a copy of `data` as a new stream object and answers a reference the caller owns: hand it
// to a _drop function or drop it.
pdf_obj* new_stream(fz_context* c, pdf_document* doc, const char* data, size_t size)
{
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
    pdf_obj* ref = nullptr;
    fz_try(c) ref = pdf_add_stream(c, doc, buf, nullptr, 0);
    fz_always(c) fz_drop_buffer(c, buf);
    fz_catch(c) fz_rethrow(c);
    return ref;
}

// Which glyphs a filter pass picks: those whose box centre lies in one of the rectangles (PDF
// coordinates). `picked` counts them, also inside the forms the pass descends into.
struct GlyphPick {
    // Borrowed from the caller's vector, which must outlive the pick.
    const QRectF* rects;
    size_t count;
    // Takes the page's user space to the unrotated page space the rectangles are given in; pick_in
    // builds it.
    fz_matrix user_to_pdf;
    int picked;
};

// The filter's counterpart of centre_in: it counts what it accepts. Both tests include the
// rectangle's edges and must stay alike, because erase_glyphs uses one for the page's own text and
// the other for text in forms.
bool picked(GlyphPick* pick, fz_matrix trm, fz_matrix ctm, fz_rect bbox)
{
    // fz_concat applies its left matrix first: glyph space to the content's space by `trm`, to
    // user space by `ctm`, then to the space of the rectangles.
    const fz_rect r = fz_transform_rect(bbox, fz_concat(fz_concat(trm, ctm), pick->user_to_pdf));
    const double cx = (r.x0 + r.x1) / 2;
    const double cy = (r.y0 + r.y1) / 2;
    for (size_t i = 0; i < pick->count; ++i) {
        const QRectF& e = pick->rects[i];
        if (cx >= e.left() && cx <= e.right() && cy >= e.top() && cy <= e.bottom()) {
            ++pick->picked;
            return true;
        }
    }
    return false;
}

// Text filters answer 1 to drop a glyph.
int drop_picked(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox)
{
    return picked(static_cast<GlyphPick*>(opaque), trm, ctm, bbox) ? 1 : 0;
}

} // namespace

// Takes a point of the unrotated page as seen, with y growing downwards, to the user space that
// content operators use. It goes by way of the displayed page: rotate first, then undo MuPDF's
// page transform, which already includes the rotation.
fz_matrix view_to_user_matrix(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    fz_matrix ctm = fz_identity;
    guarded([&](fz_context* c) {
        fz_rect box;
        pdf_page_transform(c, p, &box, &ctm);
    });
    return fz_concat(rotation_matrix(page), fz_invert_matrix(ctm));
}

// Adds `operators` as the last content stream, to run in the page's initial graphics state. The
// first call turns [A, B] into [q, A, B, Q, new]; a second call finds the pair and only appends,
// giving [q, A, B, Q, new, new2].
void append_content(fz_page* page, const QByteArray& operators)
{
    pdf_page* p = require_pdf_page(page);
    const char* data = operators.constData();
    const size_t size = size_t(operators.size());
    guarded([&](fz_context* c) {
        pdf_document* doc = p->doc;
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        // Already wrapped by an earlier insertion: [q, old…, Q, added…].
        bool wrapped = false;
        // The shortest wrapped array is [q, old, Q], hence at least three entries. The opening
        // stream is tested first, so a page that was never wrapped is settled after one
        // comparison.
        if (pdf_is_array(c, contents) && pdf_array_len(c, contents) >= 3 && stream_is(c, pdf_array_get(c, contents, 0), "q\n")) {
            // The search runs backwards because the closing Q sits behind the old content, with
            // only later additions after it.
            for (int i = pdf_array_len(c, contents) - 1; i > 0 && !wrapped; --i)
                wrapped = stream_is(c, pdf_array_get(c, contents, i), "Q\n");
        }
        if (!wrapped) {
            pdf_obj* array = pdf_new_array(c, doc, 4);
            fz_try(c)
            {
                pdf_obj* q = new_stream(c, doc, "q\n", 2);
                pdf_array_push_drop(c, array, q);
                if (pdf_is_array(c, contents)) {
                    for (int i = 0; i < pdf_array_len(c, contents); ++i)
                        pdf_array_push(c, array, pdf_array_get(c, contents, i));
                } else if (contents) {
                    // A single stream is not in an array yet; it becomes the one entry between q
                    // and Q. A page without contents gets just the pair.
                    pdf_array_push(c, array, contents);
                }
                pdf_obj* closing = new_stream(c, doc, "Q\n", 2);
                pdf_array_push_drop(c, array, closing);
                // The page gets a new array and the old one is left as it was. pdf_dict_put takes
                // its own reference, so the drop below releases only the local one.
                pdf_dict_put(c, p->obj, PDF_NAME(Contents), array);
            }
            fz_always(c) pdf_drop_obj(c, array);
            fz_catch(c) fz_rethrow(c);
            // `contents` still points to the value just replaced; the stream added next has to go
            // into the new array.
            contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        }
        pdf_obj* added = new_stream(c, doc, data, size);
        pdf_array_push_drop(c, contents, added);
    });
}

// The /Contents array is built anew: an array shared with other pages
// must not grow on their behalf.
void prepend_content(fz_page* page, const QByteArray& operators)
{
    // No q … Q is put around the operators, so state they set carries on into the old content.
    // Afterwards the array no longer starts with the "q\n" stream, and the next append_content
    // wraps everything once more.
    pdf_page* p = require_pdf_page(page);
    const char* data = operators.constData();
    const size_t size = size_t(operators.size());
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
        pdf_obj* stream = nullptr;
        pdf_obj* array = nullptr;
        // Both are assigned inside fz_try and read in fz_always; without fz_var their values could
        // be lost when an error jumps out.
        fz_var(stream);
        fz_var(array);
        fz_try(c)
        {
            stream = pdf_add_stream(c, p->doc, buf, nullptr, 0);
            array = pdf_new_array(c, p->doc, 4);
            pdf_array_push(c, array, stream);
            if (pdf_is_array(c, contents)) {
                for (int i = 0; i < pdf_array_len(c, contents); ++i)
                    pdf_array_push(c, array, pdf_array_get(c, contents, i));
            } else if (contents) {
                pdf_array_push(c, array, contents);
            }
            pdf_dict_put(c, p->obj, PDF_NAME(Contents), array);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, array);
            pdf_drop_obj(c, stream);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

// Embeds the font and answers its object number. No page lists it yet; name_font_object does that
// with the number.
int add_font_object(pdf_document* doc, fz_font* font, bool subset_on_save)
{
    int xref = 0;
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_add_cid_font(c, doc, font);
        xref = pdf_to_num(c, ref);
        fz_try(c)
        {
            if (subset_on_save)
                mark_added_font(c, ref);
        }
        // Only the local reference goes; the object stays in the document's table under its
        // number.
        fz_always(c) pdf_drop_obj(c, ref);
        fz_catch(c) fz_rethrow(c);
    });
    return xref;
}

namespace {

// The name under which object `xref` is listed in the page's resource category `key`: the first
// of the names `format` makes with 1, 2 … (`plain`, without a number, for 1 when given) that is
// free or already names it. Registered when free.
QString resource_name(fz_page* page, pdf_obj* key, const QByteArray& plain, const QByteArray& numbered, int xref)
{
    // Asking again for the same object answers the name it already has, so repeated calls add no
    // entries.
    pdf_page* p = require_pdf_page(page);
    const char* first = plain.isEmpty() ? nullptr : plain.constData();
    const char* format = numbered.constData();
    char name[96];
    guarded([&](fz_context* c) {
        pdf_obj* dict = resource_category(c, own_resources(c, p), key);
        for (int n = 1;; ++n) {
            // The plain name is printed through "%s", so a percent sign in it is taken literally;
            // only `numbered` serves as a format.
            if (n == 1 && first)
                fz_snprintf(name, sizeof name, "%s", first);
            else
                fz_snprintf(name, sizeof name, format, n);
            pdf_obj* there = pdf_dict_gets(c, dict, name);
            // A name that lists another object is passed over and the next number tried. A direct
            // entry has object number 0 and so does not match a real one.
            if (there && pdf_to_num(c, there) == xref)
                return;
            if (!there)
                break;
        }
        pdf_dict_puts_drop(c, dict, name, pdf_new_indirect(c, p->doc, xref, 0));
    });
    return QString::fromLatin1(name);
}

} // namespace

// Gives the font the name `base`, or the next free one: if "F" already names another font, "F_2"
// is tried, then "F_3".
QString name_font_object(fz_page* page, const QString& base, int xref)
{
    const QByteArray latin = base.toLatin1();
    QByteArray numbered = latin;
    // The text becomes a printf format, so its own percent signs are doubled: "A%B" gives
    // "A%%B_%d", which prints as "A%B_2".
    numbered.replace("%", "%%");
    return resource_name(page, PDF_NAME(Font), latin, numbered + "_%d", xref);
}

// Numbers start at 1 and there is no plain form: prefix "Im" gives "Im1", then "Im2".
QString name_xobject(fz_page* page, const QString& prefix, int xref)
{
    QByteArray numbered = prefix.toLatin1();
    numbered.replace("%", "%%");
    return resource_name(page, PDF_NAME(XObject), QByteArray(), numbered + "%d", xref);
}

// Makes sure the page lists some font as `name`. An entry already there stays, even if it is a
// different font from `font`.
void ensure_font(fz_page* page, const QString& name, fz_font* font)
{
    pdf_page* p = require_pdf_page(page);
    const QByteArray key = name.toLatin1();
    const char* k = key.constData();
    guarded([&](fz_context* c) {
        pdf_obj* fonts = resource_category(c, own_resources(c, p), PDF_NAME(Font));
        if (pdf_dict_gets(c, fonts, k))
            return;
        pdf_obj* ref = pdf_add_cid_font(c, p->doc, font);
        mark_added_font(c, ref); // subset when saved
        pdf_dict_puts_drop(c, fonts, k, ref);
    });
}

// Answers the name of a graphics state with the given opacity, creating it on first use. The name
// is made from the value, so equal opacities share one entry: 0.5 gives KGS500, and 1.7 is clamped
// to KGS1000.
QString ensure_opacity(fz_page* page, double alpha)
{
    pdf_page* p = require_pdf_page(page);
    const int permille = int(std::lround(std::clamp(alpha, 0.0, 1.0) * 1000));
    const QByteArray key = QByteArray("KGS") + QByteArray::number(permille);
    const char* k = key.constData();
    // Taken from the rounded figure rather than from `alpha`, so the state holds exactly what its
    // name says.
    const float a = float(permille / 1000.0);
    guarded([&](fz_context* c) {
        pdf_obj* states = resource_category(c, own_resources(c, p), PDF_NAME(ExtGState));
        if (pdf_dict_gets(c, states, k))
            return;
        pdf_obj* gs = pdf_dict_puts_dict(c, states, k, 3);
        pdf_dict_put(c, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
        // CA is the opacity of strokes, ca that of fills.
        pdf_dict_put_real(c, gs, PDF_NAME(CA), a);
        pdf_dict_put_real(c, gs, PDF_NAME(ca), a);
    });
    return QString::fromLatin1(key);
}

// Joins the decoded content streams of the page in order. Missing contents, or entries that are no
// streams, add nothing.
QByteArray page_contents(pdf_page* p)
{
    fz_buffer* joined = nullptr;
    guarded([&](fz_context* c) {
        joined = fz_new_buffer(c, 4096);
        fz_try(c)
        {
            pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
            const int count = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
            for (int i = 0; i < count; ++i) {
                pdf_obj* part = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
                if (!pdf_is_stream(c, part))
                    continue;
                fz_buffer* b = pdf_load_stream(c, part);
                fz_append_buffer(c, joined, b);
                fz_drop_buffer(c, b);
                // Streams may be split between two tokens: "12" followed by "0 Td" would otherwise
                // run together as "120 Td".
                fz_append_byte(c, joined, '\n');
            }
        }
        fz_catch(c)
        {
            fz_drop_buffer(c, joined);
            fz_rethrow(c);
        }
    });
    // The holder frees the buffer on return, so the bytes are copied into the QByteArray before
    // that.
    Buffer holder(joined);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), joined, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// One new stream takes the place of whatever Contents held; the old array and streams are not
// touched. Contents is then no array, so take_last_content finds nothing and append_content wraps
// afresh.
void set_page_contents(pdf_page* p, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        pdf_obj* stream = new_stream(c, p->doc, data, size);
        pdf_dict_put_drop(c, p->obj, PDF_NAME(Contents), stream);
    });
}

void prepare_for_filter(pdf_page* p)
{
    content::ContentEditor editor(page_contents(p));
    const std::vector<content::Operator>& ops = editor.operators();
    for (size_t i = 0; i < ops.size(); ++i)
        if (ops[i].code == content::key("BT"))
            editor.replace(int(i), "BT 1 0 0 1 0 0 Tm");
    set_page_contents(p, editor.result());
}

namespace {

// Counting starts at 0. The matrix runs through the displayed page and then takes the rotation
// back out.
GlyphPick pick_in(fz_page* page, pdf_page* p, const std::vector<QRectF>& rects)
{
    fz_matrix page_ctm = fz_identity;
    guarded([&](fz_context* c) {
        fz_rect box;
        pdf_page_transform(c, p, &box, &page_ctm);
    });
    return GlyphPick{rects.data(), rects.size(), fz_concat(page_ctm, derotation_matrix(page)), 0};
}

// A direct object belongs to one container: the old resources may be shared with other pages.
void put_copy(fz_context* c, pdf_obj* dict, pdf_obj* key, pdf_obj* value)
{
    // A reference can stand in both dictionaries, as they then name the same object.
    if (pdf_is_indirect(c, value))
        pdf_dict_put(c, dict, key, value);
    else
        pdf_dict_put_drop(c, dict, key, pdf_deep_copy_obj(c, value));
}

// The filter rebuilds the page's resources from what the remaining content uses; the entries
// it left out come back, so that content appended later (or taken off and put back) still
// finds every name it refers to.
void restore_missing_resources(fz_context* c, pdf_page* p, pdf_obj* old_res)
{
    if (!pdf_is_dict(c, old_res))
        return;
    pdf_obj* res = pdf_dict_get(c, p->obj, PDF_NAME(Resources));
    // With the same dictionary still in place nothing was left out.
    if (!pdf_is_dict(c, res) || res == old_res)
        return;
    for (int i = 0; i < pdf_dict_len(c, old_res); ++i) {
        pdf_obj* key = pdf_dict_get_key(c, old_res, i);
        pdf_obj* old_category = pdf_dict_get_val(c, old_res, i);
        pdf_obj* category = pdf_dict_get(c, res, key);
        // A category that is gone entirely comes back whole. One that survived is filled name by
        // name, and the filter's entries win: old F1 and F2 against new F1 brings back F2 only.
        if (!category) {
            put_copy(c, res, key, old_category);
        } else if (pdf_is_dict(c, category) && pdf_is_dict(c, old_category)) {
            for (int k = 0; k < pdf_dict_len(c, old_category); ++k) {
                pdf_obj* name = pdf_dict_get_key(c, old_category, k);
                if (!pdf_dict_get(c, category, name))
                    put_copy(c, category, name, pdf_dict_get_val(c, old_category, k));
            }
        }
    }
}

// Drops the picked glyphs from the page's content, forms included (each form is instanced
// for the page, so other pages that draw it keep their text).
void drop_glyphs(pdf_page* p, GlyphPick& pick)
{
    guarded([&](fz_context* c) {
        // Kept because the filter replaces the page's resources, which could free the old
        // dictionary before it is read for restoring.
        pdf_obj* old_res = pdf_keep_obj(c, pdf_page_resources(c, p));
        fz_try(c)
        {
            pdf_filter_options options = {};
            options.opaque = &pick;
            options.text_filter = drop_picked;
            options.sanitize = 1;
            options.instance_forms = 1;
            pdf_filter_page_contents(c, p->doc, p, &options);
            restore_missing_resources(c, p, old_res);
        }
        fz_always(c) pdf_drop_obj(c, old_res);
        fz_catch(c) fz_rethrow(c);
    });
}

// Writes a number for a content stream with four decimals, so 12.5 becomes 12.5000. The fixed
// format matters: PDF has no exponent notation.
QByteArray number(double v)
{
    return QByteArray::number(std::abs(v) < 1e-9 ? 0.0 : v, 'f', 4);
}

// Works on boxes already in the space of the rectangles. A glyph that only overlaps an edge is
// left alone unless its centre is inside.
bool centre_in(const fz_rect& r, const std::vector<QRectF>& rects)
{
    const double cx = (r.x0 + r.x1) / 2;
    const double cy = (r.y0 + r.y1) / 2;
    return std::any_of(rects.begin(), rects.end(), [&](const QRectF& e) {
        return cx >= e.left() && cx <= e.right() && cy >= e.top() && cy <= e.bottom();
    });
}

// Marks the glyphs whose box centre lies in one of `rects` (PDF coordinates) and answers how many.
int pick_glyphs(const std::vector<content::Glyph>& glyphs, const std::vector<QRectF>& rects, std::vector<bool>& picked)
{
    picked.assign(glyphs.size(), false);
    int count = 0;
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (centre_in(glyphs[i].box, rects)) {
            picked[i] = true;
            ++count;
        }
    return count;
}

// A show-text operator none of whose glyphs is wanted, as one move of the text matrix by all it
// would have advanced (its own TJ displacements included); empty when the size leaves no unit.
QByteArray advance_only(const content::Operator& op, const std::vector<content::Glyph>& glyphs,
                        const content::TextState& state, const QByteArray& bytes)
{
    // Text space units that one full em advances; `scale` is a percentage.
    const double unit = state.size * state.scale / 100.0;
    if (unit == 0)
        return QByteArray();
    double total = 0; // thousandths of text space, as TJ counts them
    // A TJ number moves the text back by number/1000 × unit, so advances count as negative. At
    // size 10 and scale 100, advances of 5 and 6 give -1100; a displacement of 100 in the original
    // array makes that -1000, a move of 10 forwards.
    for (const content::Glyph& g : glyphs)
        total -= g.advance * 1000.0 / unit;
    QByteArray prefix;
    if (op.name == "TJ" && !op.operands.empty()) {
        for (const content::Operand& item : op.operands.back().items)
            if (item.kind == content::Operand::Number)
                total += item.number;
    } else if (op.name == "'") {
        // The ' operator goes to the next line before it shows text, and that step must survive.
        prefix = "T* ";
    } else if (op.name == "\"" && op.operands.size() >= 3) {
        // The " operator also sets word and character spacing, which stay in force for later text.
        // The operands are cut from the original bytes, so 2 1 (a) " turns into 2 Tw 1 Tc T* and
        // the move.
        const content::Operand& aw = op.operands[0];
        const content::Operand& ac = op.operands[1];
        prefix = bytes.mid(aw.start, aw.end - aw.start) + " Tw " + bytes.mid(ac.start, ac.end - ac.start) + " Tc T* ";
    }
    return prefix + '[' + content::number(total, 4) + "] TJ";
}

} // namespace

// Removes the glyphs `pick` accepts from the page's own stream, and reports through `in_form` when
// it accepted some inside a form. `also` sees every step of the walk, before any picking.
DroppedGlyphs drop_page_glyphs(fz_page* page, const std::function<bool(const fz_rect&)>& pick,
                               const std::function<void(const content::Step&)>& also)
{
    content::ContentEditor editor(content::page_stream(page));
    DroppedGlyphs dropped;
    content::walk_page(
        page,
        [&](const content::Step& step) {
            if (also)
                also(step);
            if (step.glyphs.empty())
                return;
            std::vector<bool> drop(step.glyphs.size(), false);
            int here = 0;
            for (size_t i = 0; i < step.glyphs.size(); ++i)
                if (pick(step.glyphs[i].box)) {
                    drop[i] = true;
                    ++here;
                }
            if (here == 0)
                return;
            // The editor holds the page's stream only, so form glyphs are neither dropped nor
            // counted here; the caller decides what to do about them.
            if (step.stream.depth > 0) {
                dropped.in_form = true;
                return;
            }
            dropped.count += here;
            editor.drop_glyphs(step.index, step.glyphs, drop, step.state.text);
        },
        true);
    // Edits are collected during the walk and written once after it; a page that loses nothing is
    // not rewritten.
    if (dropped.count > 0)
        content::set_page_stream(page, editor.result());
    return dropped;
}

// Answers how many glyphs went. The page's own text is handled first, and the filter pass is run
// only if a form holds picked glyphs too.
int erase_glyphs(fz_page* page, const std::vector<QRectF>& rects)
{
    if (rects.empty())
        return 0;
    pdf_page* p = require_pdf_page(page);
    // Glyphs drawn by a form go through MuPDF's filter, which makes the page a copy of each form
    // it changes, so that other pages drawing the form keep their text.
    const DroppedGlyphs dropped = drop_page_glyphs(page, [&](const fz_rect& box) { return centre_in(box, rects); });
    if (!dropped.in_form)
        return dropped.count;
    GlyphPick pick = pick_in(page, p, rects);
    prepare_for_filter(p);
    drop_glyphs(p, pick);
    // Glyphs of the first pass are already gone when the filter counts, so none counts twice: 3 on
    // the page and 2 in a form make 5.
    return dropped.count + pick.picked;
}

// Answers false, with the page unchanged, when a picked glyph belongs to a form. No rectangles, or
// none that picks a glyph, counts as success.
bool move_glyphs(fz_page* page, const std::vector<QRectF>& rects, QPointF delta)
{
    if (rects.empty())
        return true;
    // Two edits of the same content: the page without the picked glyphs, and a copy that keeps
    // them and every operator that sets state but paints nothing else. The copy, run from the
    // page's initial state under a translation, draws the glyphs with their own font, spacing,
    // colour and clip at the new place.
    const QByteArray bytes = content::page_stream(page);
    // Both editors start from the same bytes, so one step index names the same operator in each.
    content::ContentEditor without(bytes);
    content::ContentEditor copy(bytes);
    int moved = 0;
    bool in_form = false;
    int saves = 0; // q … Q depth of the copy, so that a stray Q cannot undo the translation
    bool in_text = false;
    static const QByteArray no_paint = "n";
    content::walk_page(
        page,
        [&](const content::Step& step) {
            if (step.stream.depth > 0) {
                std::vector<bool> chosen;
                if (!step.glyphs.empty() && pick_glyphs(step.glyphs, rects, chosen) > 0)
                    in_form = true;
                return;
            }
            const content::Operator& op = step.op;
            const std::uint32_t k = op.code;
            using content::key;
            if (k == key("Tj") || k == key("TJ") || k == key("'") || k == key("\"")) {
                std::vector<bool> chosen;
                const int here = pick_glyphs(step.glyphs, rects, chosen);
                if (here > 0) {
                    moved += here;
                    without.drop_glyphs(step.index, step.glyphs, chosen, step.state.text);
                }
                // the copy shows the picked glyphs only; the others still advance the text matrix
                std::vector<bool> others(chosen.size());
                // drop_glyphs takes the glyphs to remove, so the copy needs the choice turned
                // round.
                for (size_t i = 0; i < chosen.size(); ++i)
                    others[i] = !chosen[i];
                // one that shows nothing (a TJ of numbers only) still moves the text matrix: it stays
                if (step.glyphs.empty())
                    return;
                // With nothing picked the whole operator shrinks to one move. If that is
                // impossible because the size or scale is zero, drop_glyphs takes over.
                const QByteArray skip = here == 0 ? advance_only(op, step.glyphs, step.state.text, bytes) : QByteArray();
                if (!skip.isEmpty())
                    copy.replace(step.index, skip);
                else
                    copy.drop_glyphs(step.index, step.glyphs, others, step.state.text);
            } else if (k == key("S") || k == key("s") || k == key("f") || k == key("F") || k == key("f*")
                       || k == key("B") || k == key("B*") || k == key("b") || k == key("b*")) {
                // a path that is not painted still sets a pending clip, exactly as the original did
                copy.replace(step.index, no_paint);
            } else if (k == key("sh") || k == key("BI") || k == key("Do")) {
                // These paint without a path and leave no state behind, so they can go altogether.
                copy.drop(step.index);
            } else if (k == key("q")) {
                ++saves;
            } else if (k == key("Q")) {
                // A Q without its own q would pop the q put around the copy, and with it the
                // translation.
                if (saves == 0)
                    copy.drop(step.index);
                else
                    --saves;
            } else if (k == key("BT")) {
                in_text = true;
            } else if (k == key("ET")) {
                in_text = false;
            }
        },
        true);
    if (in_form)
        return false; // the page stays as it was
    if (moved == 0)
        return true;
    QByteArray copied = copy.result();
    // An open text object is closed before the missing Q operators, since q and Q are not allowed
    // between BT and ET. After q q Q one save is left and one Q is added.
    if (in_text)
        copied += "\nET";
    for (; saves > 0; --saves)
        copied += "\nQ";
    // The order matters: append_content has to wrap the stripped content, and setting the page
    // stream afterwards would overwrite the copy.
    content::set_page_stream(page, without.result());
    // Transformed as a vector, so the page's origin plays no part. On an unrotated, unscaled page
    // (10, 5) becomes (10, -5), as user space has y upwards.
    const fz_point d = fz_transform_vector(fz_make_point(float(delta.x()), float(delta.y())), view_to_user_matrix(page));
    append_content(page, "q 1 0 0 1 " + number(d.x) + " " + number(d.y) + " cm\n" + copied + "\nQ\n");
    return true;
}

// Takes the last stream off the page and answers its decoded bytes, the reverse of append_content.
// With fewer than two entries, or no array, the page stays as it is and the answer is empty.
QByteArray take_last_content(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    fz_buffer* taken = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 0;
        if (n < 2)
            return;
        pdf_obj* last = pdf_array_get(c, contents, n - 1);
        // The data and the object number are read before the array entry goes, because `last` is
        // only borrowed from that array.
        taken = pdf_load_stream(c, last);
        const int num = pdf_to_num(c, last);
        pdf_array_delete(c, contents, n - 1);
        // The object itself is deleted, not just the entry, so the stream must belong to this page
        // alone.
        if (num > 0)
            pdf_delete_object(c, p->doc, num);
    });
    if (!taken)
        return QByteArray();
    Buffer holder(taken);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), taken, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Paints a filled rectangle over everything drawn so far; its own q … Q keeps the colour from
// later content.
void fill_rect_on_top(fz_page* page, const QRectF& rect, const Rgb& fill)
{
    // Width and height are taken after the transform, which yields an upright box at any page
    // rotation. On an unrotated page 800 high with its origin at 0, (10, 20)–(110, 50) becomes x
    // 10, y 750, width 100, height 30.
    const fz_rect r = fz_transform_rect(
        fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom())), view_to_user_matrix(page));
    append_content(page, "q " + number(fill.r) + ' ' + number(fill.g) + ' ' + number(fill.b) + " rg " + number(r.x0)
                             + ' ' + number(r.y0) + ' ' + number(r.x1 - r.x0) + ' ' + number(r.y1 - r.y0) + " re f Q\n");
}

} // namespace mupdf
