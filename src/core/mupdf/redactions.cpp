/*
 * Adds, reads and deletes a page's redaction marks, takes out the page content under given
 * rectangles, and turns annotations and form fields into plain page content. Callers pass
 * rectangles in PDF coordinates; each function maps them to the space it works in, view space for
 * annotations and user space for content operators. Removal is split in two: redact_marked_content
 * handles glyphs, image pixels, links, text boxes and finally the marks themselves, while
 * remove_covered_line_art edits the painting operators of the content stream. Because the first of
 * these deletes the marks, their fills and texts have to be read with redaction_marks beforehand.
 * MuPDF calls run in guarded blocks that mostly work on plain data and pointers prepared outside,
 * since MuPDF reports errors by jumping out of the block.
 */
#include "mupdf/redactions.h"

#include "mupdf/annotations.h"
#include "mupdf/content_walker.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mupdf {

namespace {

// Gives the upright bounding box of the transformed rectangle, so a quarter turn swaps width and
// height but never yields negative ones.
QRectF map_rect(const fz_rect& r, const fz_matrix& m)
{
    const fz_rect t = fz_transform_rect(r, m);
    return QRectF(QPointF(t.x0, t.y0), QPointF(t.x1, t.y1)).normalized();
}

} // namespace

// Walks the annotations twice, first to count marks and quadrilaterals, then to copy them into
// lists of exactly that size. The Qt strings and vectors of the result are built after the second
// guarded block, because a MuPDF error jumps over destructors.
std::vector<RedactionMark> redaction_marks(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_pdf = derotation_matrix(page);
    struct Raw {
        fz_rect rect;
        int has_fill;
        float fill[3];
        // Borrowed from MuPDF, so it is turned into a QString below before anything changes the
        // annotation.
        const char* content;
        // Index into the one list shared by all marks: with two quadrilaterals on the first mark
        // and three on the second, the second has first_quad 2 and quads 3.
        int first_quad;
        int quads;
    };
    // The lists are sized first: nothing may allocate inside the guarded block.
    int count = 0;
    int quad_count = 0;
    guarded([&](fz_context* c) {
        for (pdf_annot* a = pdf_first_annot(c, p); a; a = pdf_next_annot(c, a)) {
            if (pdf_annot_type(c, a) != PDF_ANNOT_REDACT)
                continue;
            ++count;
            quad_count += pdf_annot_quad_point_count(c, a);
        }
    });
    std::vector<Raw> raw(size_t(count), Raw{});
    std::vector<fz_quad> quads(size_t(quad_count), fz_quad{});
    Raw* slot = raw.data();
    fz_quad* quad_slot = quads.data();
    guarded([&](fz_context* c) {
        int i = 0;
        int q = 0;
        // The bounds on i and q repeat the counts of the first pass, so the writes stay inside
        // lists that cannot grow here.
        for (pdf_annot* a = pdf_first_annot(c, p); a && i < count; a = pdf_next_annot(c, a)) {
            if (pdf_annot_type(c, a) != PDF_ANNOT_REDACT)
                continue;
            Raw r{pdf_annot_rect(c, a), 0, {0, 0, 0}, pdf_annot_contents(c, a), q, 0};
            pdf_obj* ic = pdf_dict_get(c, pdf_annot_obj(c, a), PDF_NAME(IC));
            // Only an interior colour of three components is taken as a fill. A missing /IC has
            // length 0, so such a mark comes back without one.
            if (pdf_array_len(c, ic) == 3) {
                r.has_fill = 1;
                for (int k = 0; k < 3; ++k)
                    r.fill[k] = pdf_array_get_real(c, ic, k);
            }
            const int n = pdf_annot_quad_point_count(c, a);
            for (int k = 0; k < n && q < quad_count; ++k, ++r.quads)
                quad_slot[q++] = pdf_annot_quad_point(c, a, k);
            slot[i++] = r;
        }
    });
    std::vector<RedactionMark> marks;
    for (const Raw& r : raw) {
        RedactionMark m;
        m.rect = map_rect(r.rect, to_pdf);
        // Each quadrilateral is reduced to its bounding box. A mark written for a single line has
        // none, so its quads stay empty and rect alone describes it.
        for (int k = 0; k < r.quads; ++k)
            m.quads.push_back(map_rect(fz_rect_from_quad(quads[size_t(r.first_quad + k)]), to_pdf));
        if (r.has_fill)
            m.fill = Rgb{r.fill[0], r.fill[1], r.fill[2]};
        m.content = QString::fromUtf8(r.content ? r.content : "");
        marks.push_back(m);
    }
    return marks;
}

void delete_redaction_marks(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    guarded([&](fz_context* c) {
        // Deleting unlinks the annotation: start over after each one.
        bool again = true;
        // Ends only after a pass over the whole list finds no mark, so n marks mean n + 1 passes.
        while (again) {
            again = false;
            for (pdf_annot* a = pdf_first_annot(c, p); a; a = pdf_next_annot(c, a)) {
                if (pdf_annot_type(c, a) == PDF_ANNOT_REDACT) {
                    pdf_delete_annot(c, p, a);
                    again = true;
                    break;
                }
            }
        }
    });
}

namespace {

fz_rect to_fz(const QRectF& r)
{
    return fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom()));
}

// One redaction annotation over `lines` (PDF coordinates): a plain rectangle for one, the union
// with a quadrilateral for each for more.
void add_mark(fz_page* page, const std::vector<QRectF>& lines, const Color& fill, const QString& content)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_view = rotation_matrix(page);
    // Needs at least one line; the overload taking a list checks this before calling.
    fz_rect union_box = to_fz(lines.front());
    std::vector<fz_quad> quads;
    for (const QRectF& line : lines) {
        union_box = fz_union_rect(union_box, to_fz(line));
        // The corners are turned one by one, so that on a rotated page each quadrilateral keeps
        // its corners in the order readers take them in.
        quads.push_back(fz_transform_quad(fz_quad_from_rect(to_fz(line)), to_view));
    }
    const fz_rect r = fz_transform_rect(union_box, to_view);
    const fz_quad* q = quads.data();
    // Zero for a single line, which leaves the quadrilaterals unset and lets the annotation's
    // rectangle speak for itself.
    const int n = lines.size() > 1 ? int(quads.size()) : 0;
    // Held in a local for the whole function, because t points into it and is read inside the
    // guarded block.
    const QByteArray text = content.toUtf8();
    const char* t = text.constData();
    const bool has_text = !content.isEmpty();
    const bool has_fill = fill.has_value();
    const float rgb[3] = {has_fill ? float(fill->r) : 0.f, has_fill ? float(fill->g) : 0.f,
                          has_fill ? float(fill->b) : 0.f};
    guarded([&](fz_context* c) {
        pdf_annot* a = pdf_create_annot(c, p, PDF_ANNOT_REDACT);
        // A setter that fails must still release the annotation, so the error is caught here, the
        // reference dropped and the error passed on.
        fz_try(c)
        {
            pdf_set_annot_rect(c, a, r);
            if (n > 0)
                pdf_set_annot_quad_points(c, a, n, q);
            if (has_fill) {
                // Three components are what redaction_marks looks for. Without a fill no /IC is
                // written, so "no colour" and black stay distinct when read back.
                pdf_obj* ic = pdf_dict_put_array(c, pdf_annot_obj(c, a), PDF_NAME(IC), 3);
                for (float v : rgb)
                    pdf_array_push_real(c, ic, v);
            }
            if (has_text)
                pdf_set_annot_contents(c, a, t);
            pdf_update_annot(c, a);
        }
        // Gives back only the reference pdf_create_annot returned; the page holds its own.
        fz_always(c) pdf_drop_annot(c, a);
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace

void add_redaction_mark(fz_page* page, const QRectF& rect, const Color& fill, const QString& content)
{
    add_mark(page, {rect}, fill, content);
}

void add_redaction_mark(fz_page* page, const std::vector<QRectF>& lines, const Color& fill, const QString& content)
{
    // An empty list adds nothing, since add_mark takes the first line as the start of its union.
    if (!lines.empty())
        add_mark(page, lines, fill, content);
}

} // namespace mupdf

namespace mupdf {

namespace {

bool is_white(char ch)
{
    // These are the six characters PDF counts as white space, NUL among them.
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}

bool is_delimiter(char ch)
{
    // strchr also finds the terminating NUL of its string, so without the second test a NUL byte
    // would count as a delimiter.
    return std::strchr("()<>[]{}/%", ch) != nullptr && ch != '\0';
}

// A walk over content-stream tokens that reports each operator with the numbers before it.
// Strings, names, arrays, dictionaries, comments and inline image data are skipped whole.
class ContentScanner {
public:
    // Keeps a reference, not a copy: the data must outlive the scanner and stay unchanged while it
    // runs.
    explicit ContentScanner(const QByteArray& data) : d_(data) {}

    // The next operator, or false at the end. `start`/`length` locate it in the data.
    bool next(QByteArray& op, std::vector<double>& numbers, qsizetype& start, qsizetype& length)
    {
        // Only numbers since the last other kind of token are reported. `/F1 12 Tf` gives 12
        // alone, and `[3 2] 0 d` gives only 0, because the closing bracket clears what the array
        // held.
        numbers.clear();
        const qsizetype n = d_.size();
        while (i_ < n) {
            const char ch = d_[i_];
            if (is_white(ch)) {
                ++i_;
            } else if (ch == '%') {
                // Numbers gathered so far are kept, as a comment may stand between operands and
                // their operator.
                while (i_ < n && d_[i_] != '\n' && d_[i_] != '\r')
                    ++i_;
            } else if (ch == '(') {
                skip_string();
                numbers.clear();
            } else if (ch == '<' && i_ + 1 < n && d_[i_ + 1] == '<') {
                // Has to be tested before the single '<', which would take the dictionary for a
                // hexadecimal string and skip to the first '>'. Only the brackets are stepped
                // over; the entries go through this same loop.
                i_ += 2;
                numbers.clear();
            } else if (ch == '>' && i_ + 1 < n && d_[i_ + 1] == '>') {
                i_ += 2;
            } else if (ch == '<') {
                while (i_ < n && d_[i_] != '>')
                    ++i_;
                ++i_;
                numbers.clear();
            } else if (ch == '[' || ch == ']' || ch == '{' || ch == '}' || ch == ')' || ch == '>') {
                ++i_;
                numbers.clear();
            } else if (ch == '/') {
                // The name is consumed together with its slash, so a resource called /Q is not
                // reported as the operator Q.
                ++i_;
                while (i_ < n && !is_white(d_[i_]) && !is_delimiter(d_[i_]))
                    ++i_;
                numbers.clear();
            } else {
                // Every delimiter has been dealt with above, so the word has at least one
                // character and word[0] exists.
                const qsizetype s = i_;
                while (i_ < n && !is_white(d_[i_]) && !is_delimiter(d_[i_]))
                    ++i_;
                const QByteArray word = d_.mid(s, i_ - s);
                bool ok = false;
                const double v = word.toDouble(&ok);
                if (ok && (std::isdigit(uchar(word[0])) || word[0] == '-' || word[0] == '+' || word[0] == '.')) {
                    numbers.push_back(v);
                    continue;
                }
                // These are operands, so they must not be handed out as operators.
                if (word == "true" || word == "false" || word == "null") {
                    numbers.clear();
                    continue;
                }
                // What follows ID is raw data that could contain anything, even bytes that look
                // like operators. The caller still gets "ID" as the operator, and the next call
                // continues after the closing EI, which is not reported.
                if (word == "ID")
                    skip_inline_image();
                op = word;
                start = s;
                length = word.size();
                return true;
            }
        }
        return false;
    }

private:
    void skip_string()
    {
        // Starts on the opening parenthesis, which raises the depth to 1. Balanced inner pairs are
        // part of the string, so `(a(b)c)` ends at its last character. An unclosed string uses up
        // the rest of the data and so ends the scan.
        int depth = 0;
        const qsizetype n = d_.size();
        for (; i_ < n; ++i_) {
            const char ch = d_[i_];
            // The escaped character is jumped over, so `\(` and `\)` do not change the depth.
            if (ch == '\\') {
                ++i_;
            } else if (ch == '(') {
                ++depth;
            } else if (ch == ')' && --depth == 0) {
                ++i_;
                return;
            }
        }
    }

    // Inline image data runs to an "EI" standing between white space.
    void skip_inline_image()
    {
        const qsizetype n = d_.size();
        // Steps over the one white-space character after ID. It then serves as the white space
        // before EI, so an image without data is closed as well.
        ++i_;
        for (; i_ + 1 < n; ++i_) {
            if (d_[i_] == 'E' && d_[i_ + 1] == 'I' && is_white(d_[i_ - 1]) && (i_ + 2 >= n || is_white(d_[i_ + 2]))) {
                i_ += 2;
                return;
            }
        }
        // Without a closing EI the rest of the data counts as image data and the scan ends.
        i_ = n;
    }

    const QByteArray& d_;
    qsizetype i_ = 0;
};

bool inside(const fz_rect& inner, const fz_rect& outer)
{
    // Allows for rounding in the written numbers and in the matrices: an edge at 100.005 still
    // lies inside a mark ending at 100.
    const float eps = 0.01f;
    return inner.x0 >= outer.x0 - eps && inner.y0 >= outer.y0 - eps && inner.x1 <= outer.x1 + eps
           && inner.y1 <= outer.y1 + eps;
}

void include(fz_rect& box, bool& empty, fz_point pt)
{
    // The flag is needed because a box starting as all zeros would stretch every path to the
    // origin.
    if (empty) {
        box = fz_make_rect(pt.x, pt.y, pt.x, pt.y);
        empty = false;
        return;
    }
    box.x0 = std::min(box.x0, pt.x);
    box.y0 = std::min(box.y0, pt.y);
    box.x1 = std::max(box.x1, pt.x);
    box.y1 = std::max(box.y1, pt.y);
}

// A device that hands on only images. MuPDF skips callbacks a device leaves unset, so text, line
// art and clips never reach the target, and images are drawn unclipped. The fz_device has to be
// the first member, since the callbacks cast its address back to this type.
struct ImageOnlyDevice {
    fz_device super;
    fz_device* target;
};

void only_fill_image(fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha, fz_color_params params)
{
    fz_fill_image(c, reinterpret_cast<ImageOnlyDevice*>(dev)->target, image, ctm, alpha, params);
}

void only_fill_image_mask(fz_context* c, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                          const float* color, float alpha, fz_color_params params)
{
    fz_fill_image_mask(c, reinterpret_cast<ImageOnlyDevice*>(dev)->target, image, ctm, cs, color, alpha, params);
}

} // namespace

// A box counts when its centre lies in a mark, edges included, or when one mark covers at least
// half its area. Shares of several marks are not added up: a box from 0 to 10 under marks 0 to 4
// and 6 to 10 has 40 % under each and its centre under neither, so it stays.
bool mostly_inside(const QRectF& box, const QRectF* marks, size_t count)
{
    const QPointF centre = box.center();
    const double area = box.width() * box.height();
    for (size_t i = 0; i < count; ++i) {
        const QRectF& m = marks[i];
        if (centre.x() >= m.left() && centre.x() <= m.right() && centre.y() >= m.top() && centre.y() <= m.bottom())
            return true;
        const QRectF common = box.intersected(m);
        // Without the test for a positive area, an empty box would match any mark, as 0 >= 0
        // holds; such a box can match only by its centre.
        if (area > 0 && common.width() * common.height() >= area / 2)
            return true;
    }
    return false;
}

namespace {

// What one redacting pass of the content filter removes.
struct RedactPass {
    // Reaches the callbacks through the filter's opaque pointer. The rectangles are borrowed and
    // must live until the filter returns.
    const QRectF* rects;
    size_t count;
    fz_matrix user_to_pdf;
    // Counted up by redact_glyph and read once the filter is done.
    int glyphs;
};

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).normalized();
}

// MuPDF gives the glyph's advance by the font's ascender and descender, in text space.
int redact_glyph(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox)
{
    auto* pass = static_cast<RedactPass*>(opaque);
    // The glyph's box goes from text space through trm and ctm to user space and from there to PDF
    // coordinates, where the marks are.
    const QRectF box = to_qrect(fz_transform_rect(bbox, fz_concat(fz_concat(trm, ctm), pass->user_to_pdf)));
    if (!mostly_inside(box, pass->rects, pass->count))
        return 0;
    // Returning 1 makes the filter leave the glyph out, so the count matches what is removed.
    ++pass->glyphs;
    return 1;
}

// The pixels of `pix` whose square, drawn by `to_pdf` from the image's unit square, overlaps one
// of the pass's rectangles. Calls `blank(x, y)` for each.
template <typename Blank>
void covered_pixels(const RedactPass& pass, fz_matrix to_pdf, int w, int h, Blank blank)
{
    // Works in two steps: the mark is mapped back into the image's unit square to get a range of
    // candidate pixels, then each candidate is mapped forward and tested. On a turned or skewed
    // image the range is larger than the mark, and the forward test narrows it.
    const fz_matrix from_pdf = fz_invert_matrix(to_pdf);
    for (size_t i = 0; i < pass.count; ++i) {
        const QRectF& m = pass.rects[i];
        const fz_rect mark = fz_make_rect(float(m.left()), float(m.top()), float(m.right()), float(m.bottom()));
        const fz_rect unit = fz_transform_rect(mark, from_pdf);
        // Rounded outwards so that partly covered pixels are candidates, and clamped because a
        // mark may reach past the image. With w 100, a mark over unit x 0.25 to 0.5 gives columns
        // 25 to 49.
        const int x0 = std::clamp(int(std::floor(unit.x0 * w)), 0, w);
        const int x1 = std::clamp(int(std::ceil(unit.x1 * w)), 0, w);
        // Rows count downwards while unit y goes up, hence 1 - y with the ends swapped: with h
        // 100, unit y 0.75 to 1 gives rows 0 to 24.
        const int y0 = std::clamp(int(std::floor((1 - unit.y1) * h)), 0, h);
        const int y1 = std::clamp(int(std::ceil((1 - unit.y0) * h)), 0, h);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Row 0 is the top of the image: unit y 1.
                const fz_rect square = fz_make_rect(float(x) / w, 1 - float(y + 1) / h, float(x + 1) / w, 1 - float(y) / h);
                const fz_rect drawn = fz_intersect_rect(fz_transform_rect(square, to_pdf), mark);
                // Pixels that only touch the mark's edge are left alone. Where there is no overlap
                // the difference is not positive, so that case fails here too. A pixel under two
                // marks is reported twice.
                if (drawn.x1 - drawn.x0 > 1e-3f && drawn.y1 - drawn.y0 > 1e-3f)
                    blank(x, y);
            }
        }
    }
}

// A private copy of the image's pixels in a colour space they can be blanked in.
fz_pixmap* editable_pixels(fz_context* c, fz_image* image)
{
    // The decoded pixmap may be shared with MuPDF's store, so it is never written to; the clone or
    // conversion below is what the caller gets and must drop.
    fz_pixmap* decoded = fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
    fz_pixmap* copy = nullptr;
    fz_try(c)
    {
        fz_colorspace* cs = fz_pixmap_colorspace(c, decoded);
        // In these spaces one value in every colorant gives white. Others, such as Lab, are
        // converted to RGB first. A pixmap without a colour space, as for a stencil mask, is kept
        // as it is.
        const bool direct = !cs || fz_colorspace_is_gray(c, cs) || fz_colorspace_is_rgb(c, cs)
                            || fz_colorspace_is_cmyk(c, cs);
        copy = direct ? fz_clone_pixmap(c, decoded)
                      : fz_convert_pixmap(c, decoded, fz_device_rgb(c), nullptr, nullptr, fz_default_color_params, 1);
    }
    fz_always(c) fz_drop_pixmap(c, decoded);
    fz_catch(c) fz_rethrow(c);
    return copy;
}

void blank_pixel(fz_context* c, fz_pixmap* pix, int x, int y, unsigned char value)
{
    const int n = fz_pixmap_components(c, pix);
    unsigned char* s = fz_pixmap_samples(c, pix) + ptrdiff_t(y) * fz_pixmap_stride(c, pix) + ptrdiff_t(x) * n;
    // Alpha is the last component and is not a colour. A pixmap of alpha alone has zero colours,
    // so `value` goes unused and the pixel simply becomes 255.
    const int colours = n - fz_pixmap_alpha(c, pix);
    for (int k = 0; k < colours; ++k)
        s[k] = value;
    if (colours < n)
        s[colours] = 255;
}

// `pix` as an image that can stand inline in a content stream. MuPDF's content writer puts an
// inline image back from its compressed data alone and silently leaves out one that has none,
// as an image made from pixels: so the pixels are deflated here, in a device colour space the
// writer can name, one bit a pixel for a stencil mask (0 paints, as the default decoding reads it).
fz_image* inline_image_from(fz_context* c, fz_pixmap* pix, int imagemask, int interpolate)
{
    const int w = fz_pixmap_width(c, pix);
    const int h = fz_pixmap_height(c, pix);
    const int n = fz_pixmap_components(c, pix);
    const int colours = n - fz_pixmap_alpha(c, pix);
    const int bpc = imagemask ? 1 : 8;
    // Mask rows are padded to whole bytes: 10 pixels take 2 bytes.
    const size_t row_bytes = imagemask ? size_t(w + 7) / 8 : size_t(w) * size_t(colours);
    fz_colorspace* cs = nullptr;
    if (!imagemask)
        cs = colours == 1 ? fz_device_gray(c) : colours == 4 ? fz_device_cmyk(c) : fz_device_rgb(c);
    fz_buffer* raw = nullptr;
    fz_buffer* packed = nullptr;
    fz_compressed_buffer* compressed = nullptr;
    fz_image* result = nullptr;
    // These change inside the try block and are read after a possible jump out of it; without
    // fz_var their values could be lost.
    fz_var(raw);
    fz_var(packed);
    fz_var(compressed);
    fz_try(c)
    {
        // Only 1, 3 and 4 components have a device colour space to be written in.
        if (!imagemask && colours != 1 && colours != 3 && colours != 4)
            fz_throw(c, FZ_ERROR_GENERIC, "inline image with %d colour components", colours);
        raw = fz_new_buffer(c, row_bytes * size_t(h) + 1);
        const unsigned char* samples = fz_pixmap_samples(c, pix);
        const ptrdiff_t stride = fz_pixmap_stride(c, pix);
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = samples + ptrdiff_t(y) * stride;
            if (imagemask) {
                // The mask's pixels come decoded as coverage: 255 where the fill is painted.
                for (int x0 = 0; x0 < w; x0 += 8) {
                    // A set bit means unpainted, and the padding past the row's end is set too.
                    // For a row of 10 pixels with the last two painted, the second byte is 0x3F.
                    int byte = 0;
                    for (int k = 0; k < 8; ++k)
                        if (x0 + k >= w || row[ptrdiff_t(x0 + k) * n + n - 1] < 128)
                            byte |= 0x80 >> k;
                    fz_append_byte(c, raw, byte);
                }
            } else {
                // Copied pixel by pixel, because the stream holds colours only and any alpha byte
                // has to be left out.
                for (int x = 0; x < w; ++x)
                    fz_append_data(c, raw, row + ptrdiff_t(x) * n, size_t(colours));
            }
        }
        size_t size = 0;
        unsigned char* data = fz_new_deflated_data_from_buffer(c, &size, raw, FZ_DEFLATE_DEFAULT);
        packed = fz_new_buffer_from_data(c, data, size);
        compressed = static_cast<fz_compressed_buffer*>(fz_calloc(c, 1, sizeof(fz_compressed_buffer)));
        compressed->params.type = FZ_IMAGE_FLATE;
        compressed->params.u.flate.columns = w;
        compressed->params.u.flate.colors = imagemask ? 1 : colours;
        // Predictor 1 means none: the rows were deflated as they are.
        compressed->params.u.flate.predictor = 1;
        compressed->params.u.flate.bpc = bpc;
        compressed->buffer = packed;
        // The compressed buffer owns the data now; clearing the pointer keeps the clean-up below
        // from dropping it twice.
        packed = nullptr;
        // The image constructor takes the buffer over even when it fails, so our pointer is
        // cleared before the call and not after it.
        fz_compressed_buffer* handed = compressed;
        compressed = nullptr;
        result = fz_new_image_from_compressed_buffer(c, w, h, bpc, cs, 96, 96, interpolate, imagemask, nullptr,
                                                     nullptr, handed, nullptr);
    }
    fz_always(c)
    {
        fz_drop_buffer(c, raw);
        fz_drop_buffer(c, packed);
        fz_drop_compressed_buffer(c, compressed);
    }
    fz_catch(c) fz_rethrow(c);
    return result;
}

// The image with the pixels under the marks blanked, and the same pixels of its soft mask made
// opaque, so that neither keeps what was there; the image itself when no pixel is covered.
fz_image* redact_image(fz_context* c, void* opaque, fz_matrix ctm, const char* name, fz_image* image)
{
    const auto* pass = static_cast<const RedactPass*>(opaque);
    const fz_matrix to_pdf = fz_concat(ctm, pass->user_to_pdf);
    bool touched = false;
    // A first run that only asks whether any pixel is covered, so untouched images are not decoded
    // or written anew.
    covered_pixels(*pass, to_pdf, image->w, image->h, [&](int, int) { touched = true; });
    // MuPDF drops whatever comes back for an inline image, but takes the very image it passed
    // for an image object as still its own and drops nothing: a reference added for that one
    // would keep the image past the document.
    const bool inline_image = std::strcmp(name, "<inline>") == 0;
    // An inline image in a colour space named by the resources would lose it: the filter does
    // not carry that resource over. Such an image is written again in a device colour space.
    const bool named_space = inline_image && !image->imagemask && image->colorspace != fz_device_gray(c)
                             && image->colorspace != fz_device_rgb(c) && image->colorspace != fz_device_cmyk(c);
    if (!touched && !named_space)
        return inline_image ? fz_keep_image(c, image) : image;

    fz_pixmap* pix = nullptr;
    fz_pixmap* mask_pix = nullptr;
    fz_image* mask = nullptr;
    fz_image* result = nullptr;
    fz_var(pix);
    fz_var(mask_pix);
    fz_var(mask);
    fz_try(c)
    {
        pix = editable_pixels(c, image);
        fz_colorspace* cs = fz_pixmap_colorspace(c, pix);
        // In a subtractive space such as CMYK, 0 means no ink and so white; in grey and RGB white
        // is 255.
        const unsigned char white = cs && fz_colorspace_is_subtractive(c, cs) ? 0 : 255;
        const int w = fz_pixmap_width(c, pix);
        const int h = fz_pixmap_height(c, pix);
        // The pixels are worked out again from the decoded size, which is what indexes the
        // samples.
        covered_pixels(*pass, to_pdf, w, h, [&](int x, int y) { blank_pixel(c, pix, x, y, white); });
        // The soft mask covers the same unit square but may have its own resolution, so its pixels
        // are found separately.
        if (image->mask) {
            mask_pix = editable_pixels(c, image->mask);
            const int mw = fz_pixmap_width(c, mask_pix);
            const int mh = fz_pixmap_height(c, mask_pix);
            covered_pixels(*pass, to_pdf, mw, mh, [&](int x, int y) { blank_pixel(c, mask_pix, x, y, 255); });
            mask = fz_new_image_from_pixmap(c, mask_pix, nullptr);
        }
        if (inline_image) {
            result = inline_image_from(c, pix, image->imagemask, image->interpolate);
        } else {
            result = fz_new_image_from_pixmap(c, pix, mask);
            // An image made from a pixmap does not know it was a stencil; without the flag it
            // would not be painted with the current fill colour.
            result->imagemask = image->imagemask;
        }
    }
    fz_always(c)
    {
        fz_drop_pixmap(c, pix);
        fz_drop_pixmap(c, mask_pix);
        fz_drop_image(c, mask);
    }
    fz_catch(c) fz_rethrow(c);
    return result;
}

} // namespace

int redact_marked_content(fz_page* page, const std::vector<QRectF>& rects, bool image_pixels)
{
    pdf_page* p = require_pdf_page(page);
    // The page's own glyphs are taken out by the walker's editor, which leaves every other byte
    // as it was. MuPDF's filter is left the glyphs drawn by forms (it makes the page a copy of
    // each form it changes, so that other pages drawing the form keep theirs) and the pixels of
    // images, which the walker does not decode.
    bool image_under = false;
    // Any overlap is enough here, as this only decides whether the image filter has to run;
    // redact_image settles which pixels go.
    const auto under_a_mark = [&](const fz_rect& r) {
        const QRectF box = to_qrect(r);
        return std::any_of(rects.begin(), rects.end(), [&](const QRectF& m) { return box.intersects(m); });
    };
    const DroppedGlyphs dropped = drop_page_glyphs(
        page, [&](const fz_rect& box) { return mostly_inside(to_qrect(box), rects.data(), rects.size()); },
        [&](const content::Step& step) {
            // An image fills the unit square under the current matrix, so that square's box shows
            // where it lands. Inline images are recognised at their BI. Once one image is found
            // under a mark, the rest need no test.
            const bool image = (step.op.code == content::key("Do") && step.target == content::Step::Image)
                               || step.op.code == content::key("BI");
            if (image && image_pixels && !image_under)
                image_under = under_a_mark(fz_transform_rect(fz_unit_rect, step.state.ctm));
        });
    int removed = dropped.count;
    const bool form_text = dropped.in_form;

    // The filter rewrites the page's whole content, so it runs only when the walker has left
    // something for it.
    if (form_text || image_under) {
        prepare_for_filter(p);
        RedactPass pass{rects.data(), rects.size(), fz_invert_matrix(view_to_user_matrix(page)), 0};
        guarded([&](fz_context* c) {
            pdf_filter_options options = {};
            options.opaque = &pass;
            if (form_text)
                options.text_filter = redact_glyph;
            if (image_under)
                options.image_filter = redact_image;
            options.sanitize = 1;
            options.instance_forms = 1;
            pdf_filter_page_contents(c, p->doc, p, &options);
        });
        removed += pass.glyphs;
    }

    // A link or a text box reaching into a mark may say what the mark hides.
    const fz_matrix to_pdf = derotation_matrix(page);
    const QRectF* marks = rects.data();
    const size_t count = rects.size();
    // Links and annotation bounds come in view space and are turned to PDF coordinates first.
    // Unlike for glyphs, any overlap counts, but merely sharing an edge does not.
    auto touches = [&](fz_rect shown) {
        const fz_rect r = fz_transform_rect(shown, to_pdf);
        for (size_t i = 0; i < count; ++i) {
            const QRectF& m = marks[i];
            if (r.x0 < m.right() && r.x1 > m.left() && r.y0 < m.bottom() && r.y1 > m.top())
                return true;
        }
        return false;
    };
    guarded([&](fz_context* c) {
        for (fz_link* link = p->links; link;) {
            // Read before the link is deleted, because it is gone afterwards.
            fz_link* next = link->next;
            if (touches(link->rect))
                pdf_delete_link(c, p, link);
            link = next;
        }
        for (pdf_annot* a = pdf_first_annot(c, p); a;) {
            if (pdf_annot_type(c, a) == PDF_ANNOT_FREE_TEXT && touches(pdf_bound_annot(c, a))) {
                pdf_delete_annot(c, p, a);
                // The deleted annotation can no longer lead to its successor, so the walk starts
                // over from the head.
                a = pdf_first_annot(c, p);
            } else {
                a = pdf_next_annot(c, a);
            }
        }
    });
    // Removes every redaction mark on the page, including those whose rectangles were not passed
    // in. The number returned counts glyphs only, not images, links or text boxes.
    delete_redaction_marks(page);
    return removed;
}

// Follows the graphics state through the page's own content stream and collects the box of each
// path in user space. A path whose box lies inside a single mark has its painting operator
// replaced by "n". Paths drawn inside forms are not looked at.
int remove_covered_line_art(fz_page* page, const std::vector<QRectF>& rects)
{
    if (rects.empty())
        return 0;
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_user = view_to_user_matrix(page);
    std::vector<fz_rect> marks;
    for (const QRectF& r : rects)
        marks.push_back(fz_transform_rect(
            fz_make_rect(float(r.left()), float(r.top()), float(r.right()), float(r.bottom())), to_user));

    const QByteArray content = page_contents(p);
    struct State {
        fz_matrix ctm;
        double width;
    };
    std::vector<State> saved;
    State state{fz_identity, 1.0};
    fz_rect path{};
    bool path_empty = true;
    std::vector<std::pair<qsizetype, qsizetype>> dropped;

    ContentScanner scan(content);
    QByteArray op;
    std::vector<double> v;
    qsizetype start = 0;
    qsizetype length = 0;
    auto point = [&](double x, double y) {
        // Transformed at once, because the matrix in force when a point is added is the one that
        // counts.
        include(path, path_empty, fz_transform_point(fz_make_point(float(x), float(y)), state.ctm));
    };
    while (scan.next(op, v, start, length)) {
        if (op == "q") {
            saved.push_back(state);
        } else if (op == "Q") {
            // A Q without a matching q is ignored and the state stays as it is.
            if (!saved.empty()) {
                state = saved.back();
                saved.pop_back();
            }
        } else if (op == "cm" && v.size() >= 6) {
            // Takes the last six numbers, the ones directly before the operator. The new matrix is
            // put in front of the current one, as cm applies before what was already set.
            const size_t b = v.size() - 6;
            state.ctm = fz_concat(fz_make_matrix(float(v[b]), float(v[b + 1]), float(v[b + 2]), float(v[b + 3]),
                                                 float(v[b + 4]), float(v[b + 5])),
                                  state.ctm);
        } else if (op == "w" && !v.empty()) {
            state.width = v.back();
        } else if ((op == "m" || op == "l") && v.size() >= 2) {
            point(v[v.size() - 2], v[v.size() - 1]);
        } else if ((op == "c" && v.size() >= 6) || ((op == "v" || op == "y") && v.size() >= 4)) {
            // Control points are included as well: a Bézier curve stays within the hull of its
            // points, so the box may be too large but never too small.
            for (size_t k = 0; k + 1 < v.size(); k += 2)
                point(v[k], v[k + 1]);
        } else if (op == "re" && v.size() >= 4) {
            // All four corners are needed, as the matrix may turn the rectangle. `10 20 30 40 re`
            // adds (10,20), (40,60), (10,60) and (40,20).
            const size_t b = v.size() - 4;
            point(v[b], v[b + 1]);
            point(v[b] + v[b + 2], v[b + 1] + v[b + 3]);
            point(v[b], v[b + 1] + v[b + 3]);
            point(v[b] + v[b + 2], v[b + 1]);
        } else if (op == "S" || op == "s" || op == "f" || op == "F" || op == "f*" || op == "B" || op == "B*"
                   || op == "b" || op == "b*" || op == "n") {
            if (op != "n" && !path_empty) {
                fz_rect box = path;
                if (op != "f" && op != "F" && op != "f*") {
                    // A stroke reaches half the line width beyond the path, scaled by the square
                    // root of the matrix's determinant: width 2 under a scale of 3 gives 1 × 3 =
                    // 3. Plain fills have no such edge.
                    const float half = float(std::max(state.width, 0.0) / 2
                                             * std::sqrt(std::abs(double(state.ctm.a) * state.ctm.d
                                                                  - double(state.ctm.b) * state.ctm.c)));
                    box = fz_expand_rect(box, half);
                }
                for (const fz_rect& m : marks) {
                    if (inside(box, m)) {
                        // Only the painting operator is noted. The path itself stays, so a clip
                        // set with W just before it keeps working.
                        dropped.emplace_back(start, length);
                        break;
                    }
                }
            }
            // Each of these operators ends the path, "n" included, so the next one starts with an
            // empty box.
            path_empty = true;
        }
    }
    if (dropped.empty())
        return 0;
    QByteArray changed = content;
    // Goes from the last operator to the first: a longer one such as "B*" shrinks to one
    // character, which would shift the offsets of everything after it.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it)
        changed.replace(it->first, it->second, "n");
    set_page_contents(p, changed);
    return int(dropped.size());
}

// Draws only the page's images over white and compares each pixel with the first one. An area
// without images is therefore flat, while an image that covers part of it counts as flat only if
// it is close to white there.
bool images_flat_in(fz_page* page, const QRectF& rect)
{
    pdf_page* p = require_pdf_page(page);
    // Two pixels a point, one point in from the edges, where the image's own smoothing may
    // blend in the pixels outside.
    const float scale = 2;
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    // A rectangle no more than 2 points wide or high has nothing left after the inset and counts
    // as flat.
    if (inner.isEmpty())
        return true;
    // The page is run into view space, turned back to PDF coordinates and then scaled, which
    // matches the pixel box computed from `inner`.
    const fz_matrix ctm = fz_concat(derotation_matrix(page), fz_scale(scale, scale));
    const fz_irect box = fz_round_rect(fz_make_rect(float(inner.left() * scale), float(inner.top() * scale),
                                                    float(inner.right() * scale), float(inner.bottom() * scale)));
    fz_pixmap* raw = nullptr;
    guarded([&](fz_context* c) {
        raw = fz_new_pixmap_with_bbox(c, fz_device_rgb(c), box, nullptr, 0);
        fz_clear_pixmap_with_value(c, raw, 255);
        fz_device* draw = nullptr;
        ImageOnlyDevice* only = nullptr;
        fz_var(draw);
        fz_var(only);
        fz_try(c)
        {
            draw = fz_new_draw_device(c, fz_identity, raw);
            only = reinterpret_cast<ImageOnlyDevice*>(fz_new_device_of_size(c, sizeof(ImageOnlyDevice)));
            only->target = draw;
            only->super.fill_image = only_fill_image;
            only->super.fill_image_mask = only_fill_image_mask;
            // Runs the page's contents without annotations, so the marks themselves do not show up
            // in the test.
            pdf_run_page_contents(c, p, &only->super, ctm, nullptr);
            fz_close_device(c, &only->super);
            // The drawing device is closed after the one feeding it, so all drawing has arrived by
            // then.
            fz_close_device(c, draw);
        }
        fz_always(c)
        {
            fz_drop_device(c, only ? &only->super : nullptr);
            fz_drop_device(c, draw);
        }
        fz_catch(c)
        {
            fz_drop_pixmap(c, raw);
            fz_rethrow(c);
        }
    });
    // Owns the pixmap from here on, so each return below frees it.
    Pixmap holder(raw);
    fz_context* c = ctx();
    const int w = fz_pixmap_width(c, raw);
    const int h = fz_pixmap_height(c, raw);
    const int stride = int(fz_pixmap_stride(c, raw));
    const unsigned char* s = fz_pixmap_samples(c, raw);
    if (w <= 0 || h <= 0)
        return true;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = s + ptrdiff_t(y) * stride;
        for (int x = 0; x < w * 3; ++x) {
            // Compares like with like: byte 4 is the second pixel's green and is held against
            // s[1], the first pixel's green. A difference of up to 24 out of 255 is tolerated.
            if (std::abs(int(row[x]) - int(s[x % 3])) > 24)
                return false;
        }
    }
    return true;
}

void drop_page_leftovers(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    // The thumbnail and the private data of other applications can still show or hold the page as
    // it was before its content changed.
    guarded([&](fz_context* c) {
        pdf_dict_dels(c, p->obj, "Thumb");
        pdf_dict_dels(c, p->obj, "PieceInfo");
    });
}

int flatten_page(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    // Form fields first get their own Unicode look where MuPDF's would lose Turkish letters.
    int count = 0;
    guarded([&](fz_context* c) {
        for (pdf_annot* w = pdf_first_widget(c, p); w; w = pdf_next_widget(c, w))
            ++count;
    });
    // The fields are gathered first because refresh_appearance is called outside a guarded block,
    // where the list cannot be walked directly.
    std::vector<pdf_annot*> widgets(size_t(count), nullptr);
    pdf_annot** slot = widgets.data();
    guarded([&](fz_context* c) {
        int i = 0;
        for (pdf_annot* w = pdf_first_widget(c, p); w && i < count; w = pdf_next_widget(c, w))
            slot[i++] = w;
    });
    for (pdf_annot* w : widgets)
        refresh_appearance(w);

    // An appearance MuPDF made up on loading lives outside the document and would vanish on
    // saving: have it written into the document first.
    guarded([&](fz_context* c) {
        // MuPDF keeps form fields in a list apart from the other annotations, so both are walked.
        for (int list = 0; list < 2; ++list) {
            pdf_annot* a = list == 0 ? pdf_first_annot(c, p) : pdf_first_widget(c, p);
            for (; a; a = list == 0 ? pdf_next_annot(c, a) : pdf_next_widget(c, a)) {
                if (!pdf_dict_get(c, pdf_annot_obj(c, a), PDF_NAME(AP))) {
                    pdf_annot_request_resynthesis(c, a);
                    pdf_update_annot(c, a);
                }
            }
        }
    });

    fz_buffer* raw = nullptr;
    guarded([&](fz_context* c) {
        raw = fz_new_buffer(c, 256);
        fz_try(c)
        {
            pdf_obj* res = own_resources(c, p);
            pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
            if (!pdf_is_dict(c, xobjects))
                xobjects = pdf_dict_put_dict(c, res, PDF_NAME(XObject), 4);
            int serial = 0;
            for (int list = 0; list < 2; ++list) {
                pdf_annot* a = list == 0 ? pdf_first_annot(c, p) : pdf_first_widget(c, p);
                for (; a; a = list == 0 ? pdf_next_annot(c, a) : pdf_next_widget(c, a)) {
                    const int flags = pdf_annot_flags(c, a);
                    // What is not shown on screen is not drawn into the page either; the removal
                    // at the end still takes such annotations off.
                    if (flags & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW))
                        continue;
                    pdf_obj* ap = pdf_annot_ap(c, a);
                    if (!pdf_is_stream(c, ap))
                        continue;
                    // The appearance stream becomes a resource drawn with Do, which requires it to
                    // be marked as a form XObject.
                    pdf_dict_put(c, ap, PDF_NAME(Type), PDF_NAME(XObject));
                    pdf_dict_put(c, ap, PDF_NAME(Subtype), PDF_NAME(Form));
                    char name[32];
                    // Counts on until the name is free. On a page that already has KFlat1 and
                    // KFlat2 from an earlier flattening, the first new name is KFlat3.
                    do
                        fz_snprintf(name, sizeof name, "KFlat%d", ++serial);
                    while (pdf_dict_gets(c, xobjects, name));
                    pdf_dict_puts(c, xobjects, name, ap);
                    // Places the appearance on the annotation's rectangle; drawn without it, the
                    // form would land at its own coordinates. The q and Q around it keep one
                    // matrix from affecting the next.
                    const fz_matrix m = pdf_annot_transform(c, a);
                    fz_append_printf(c, raw, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
                }
            }
        }
        fz_catch(c)
        {
            fz_drop_buffer(c, raw);
            fz_rethrow(c);
        }
    });
    Buffer holder(raw);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), raw, &data);
    // With no visible appearance the content stream is left untouched.
    if (size > 0)
        append_content(page, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Runs last, as the appearances are read from the annotations above. Links stay. The fields
    // are added here because remove_page_annotations does not count them.
    return remove_page_annotations(page, true, false) + int(widgets.size());
}

int remove_page_annotations(fz_page* page, bool keep_links, bool keep_widgets)
{
    pdf_page* p = require_pdf_page(page);
    int removed = 0;
    guarded([&](fz_context* c) {
        // Deleting unlinks the annotation (and its pop-up): start over after each one.
        for (pdf_annot* a = pdf_first_annot(c, p); a;) {
            const int type = pdf_annot_type(c, a);
            // Links and fields are governed by the two flags below, and a pop-up goes along with
            // the annotation it belongs to.
            if (type == PDF_ANNOT_LINK || type == PDF_ANNOT_WIDGET || type == PDF_ANNOT_POPUP) {
                a = pdf_next_annot(c, a);
                continue;
            }
            pdf_delete_annot(c, p, a);
            // Counts neither links nor form fields, even when they are removed below.
            ++removed;
            a = pdf_first_annot(c, p);
        }
        if (!keep_links) {
            // Deletes the head until the list is empty, so no pointer to a deleted link is
            // followed.
            while (p->links)
                pdf_delete_link(c, p, p->links);
        }
        if (!keep_widgets) {
            while (pdf_annot* w = pdf_first_widget(c, p))
                pdf_delete_annot(c, p, w);
        }
    });
    return removed;
}

} // namespace mupdf
