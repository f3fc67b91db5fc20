/*
 * Stamps text watermarks, headers or footers, and picture watermarks onto chosen pages by adding
 * content operators to each page. Positions are worked out in view coordinates, as the page is
 * displayed with y pointing down, and a matrix then carries them into user space. Text is first
 * turned into glyph numbers and widths, which touches no document; drawing it on a page adds the
 * fonts and names them there, and only after that can their space mapping be mended. Fonts and the
 * picture are added to the document once and shared by the pages. Callers who pass an expectation
 * get the exact operators recorded under each page's index.
 */
#include "operations/stamps.h"

#include "errors.h"
#include "fonts/font_catalogue.h"
#include "mupdf/document_io.h"
#include "mupdf/fonts.h"
#include "mupdf/geometry.h"
#include "mupdf/image_insert.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/page_ops.h"
#include "operations/text_insert.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <map>

namespace operations {

namespace {

// Writes a number for a content stream with at most four decimals and never with an exponent,
// which PDF syntax does not allow.
QByteArray num(double v)
{
    if (std::abs(v) < 1e-9)
        return "0";
    QByteArray s = QByteArray::number(v, 'f', 4);
    // Four decimals are always present here, so trimming stops at the point at the latest and
    // whole numbers keep their zeros: 100 becomes "100.0000", then "100.", then "100".
    while (s.endsWith('0'))
        s.chop(1);
    if (s.endsWith('.'))
        s.chop(1);
    return s;
}

QByteArray matrix_operands(const fz_matrix& m)
{
    return num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' ' + num(m.e) + ' ' + num(m.f);
}

// Sets the fill colour only. Components outside 0 to 1 are clamped to the range the rg operator
// takes.
QByteArray colour_operator(const Rgb& c)
{
    auto part = [](double v) { return num(std::clamp(v, 0.0, 1.0)); };
    return part(c.r) + ' ' + part(c.g) + ' ' + part(c.b) + " rg\n";
}

QSizeF displayed_size(fz_page* page)
{
    const fz_rect r = mupdf::displayed_rect(page);
    return QSizeF(r.x1 - r.x0, r.y1 - r.y0);
}

// View coordinates → the page's user space, where content operators live.
fz_matrix view_to_user(fz_page* page)
{
    // The left matrix of concat applies first: the page's rotation is undone, then the result is
    // mapped to user space. Swapping the two would misplace stamps on rotated pages.
    return mupdf::concat(mupdf::derotation_matrix(page), mupdf::view_to_user_matrix(page));
}

// Later content paints over earlier content, so appended operators lie on top of the page and
// prepended ones beneath it.
void put_on_page(fz_page* page, const QByteArray& operators, bool overlay)
{
    if (overlay)
        mupdf::append_content(page, operators);
    else
        mupdf::prepend_content(page, operators);
}

// Text set in the catalogue font of a request, with the characters that font lacks taken from
// MuPDF's fallback faces. The fonts are added to the document once; each page only names them.
class StampText {
public:
    // The requested font always becomes face 0; fallback faces are appended behind it as
    // characters need them. The rest of the class relies on that index.
    StampText(const QString& family, bool bold)
    {
        const fonts::ResolvedFont resolved = fonts::resolve(family, bold, false);
        Face main;
        main.resource = resolved.name;
        main.font = resolved.file ? mupdf::load_font_file(*resolved.file) : mupdf::load_builtin_font(resolved.name);
        faces_.push_back(std::move(main));
    }

    struct Run {
        int face = 0;
        QByteArray hex; // two-byte glyph numbers
    };
    struct Line {
        std::vector<Run> runs;
        // Measured at size 1, so callers multiply by the font size to get points.
        double width = 0; // em
    };

    // Turns text into runs of glyph numbers, one run per stretch of the same face, and adds up the
    // width. The document is not touched, so a line can be set once and shown on many pages.
    Line set(const QString& text)
    {
        Line line;
        // Going through UCS-4 keeps a character outside the basic plane whole instead of looking
        // up its two surrogates separately.
        for (char32_t ch : text.toUcs4()) {
            // a tab or another white space the font has no glyph for is written as a space
            if (QChar::isSpace(ch) && mupdf::glyph_for(faces_[0].font.get(), ch) == 0)
                ch = U' ';
            int face = 0;
            int gid = mupdf::glyph_for(faces_[0].font.get(), ch);
            // Glyph 0 is the font's missing-glyph slot, so it means the main font cannot draw this
            // character.
            if (gid == 0) {
                mupdf::FallbackGlyph fallback = mupdf::fallback_glyph(faces_[0].font.get(), ch);
                if (!fallback.font)
                    continue; // check_writable has refused such text before anything was written
                face = face_of(std::move(fallback.font));
                gid = fallback.gid;
            }
            line.width += mupdf::glyph_advance(faces_[size_t(face)].font.get(), gid);
            // Each glyph takes exactly four hex digits, so glyph 65 is written as 0041; without
            // the padding the two-byte codes of a run would shift into each other.
            const QByteArray hex = QByteArray::number(gid, 16).rightJustified(4, '0');
            if (!line.runs.empty() && line.runs.back().face == face)
                line.runs.back().hex += hex;
            else
                line.runs.push_back(Run{face, hex});
        }
        return line;
    }

    // Names the faces the lines use in the page's resources, and draws them: each line with its
    // own text matrix (glyph space → user space).
    QByteArray show(fz_page* page, const std::vector<Line>& lines, const std::vector<fz_matrix>& tms, double size)
    {
        // Collected before drawing so that a face used by several runs or lines is registered on
        // the page once per call. `tms` must hold one matrix for each line.
        std::map<int, QByteArray> names;
        for (const Line& line : lines)
            for (const Run& run : line.runs)
                if (!names.count(run.face))
                    names[run.face] = register_face(page, size_t(run.face));
        QByteArray ops;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].runs.empty())
                continue;
            // The text matrix is set once per line; each Tj moves the text position on by its
            // glyphs' widths, so a run in another face continues where the last one ended.
            ops += "BT " + matrix_operands(tms[i]) + " Tm";
            for (const Run& run : lines[i].runs)
                ops += " /" + names[run.face] + ' ' + num(size) + " Tf <" + run.hex + "> Tj";
            ops += " ET\n";
        }
        return ops;
    }

    // A glyph shown for U+0020 and U+00A0 alike is read back as the no-break space; once the
    // font object (shared by every page) says U+0020, readers give the text back as typed.
    void mend_space_mapping(pdf_document* doc)
    {
        for (Face& face : faces_) {
            // A face has no font object until `show` has registered it, so this must run after
            // `show`. Faces already mended are skipped, which makes calling it after every page
            // cheap.
            if (face.xref == 0 || face.mended)
                continue;
            // Set before the attempt, so a font whose mapping cannot be changed is not tried again
            // on each page.
            face.mended = true;
            try {
                const std::optional<int> cmap = mupdf::to_unicode_stream(doc, face.xref);
                if (!cmap)
                    continue;
                const QByteArray before = mupdf::load_stream(doc, *cmap);
                const QByteArray after = _retarget_no_break_space(before);
                if (after != before)
                    mupdf::update_stream(doc, *cmap, after);
            } catch (const std::exception&) {
                // extraction gives U+00A0 for spaces then; the stamp itself is right
            }
        }
    }

private:
    struct Face {
        QString resource;
        mupdf::Font font;
        int xref = 0; // the font object, once added to the document
        bool mended = false;
    };
    std::vector<Face> faces_;

    // Returns the index of a fallback face, adding it on first use. The search starts at 1 because
    // face 0 is the main font, and it compares font pointers, which stay valid because `faces_`
    // keeps the fonts.
    int face_of(mupdf::Font font)
    {
        for (size_t i = 1; i < faces_.size(); ++i)
            if (faces_[i].font.get() == font.get())
                return int(i);
        QString kept;
        // Keeps at most 24 ASCII letters and digits, so the name can follow the slash in a content
        // stream without escaping. "Noto Sans-Regular" gives PEFbNotoSansRegular.
        for (const QChar ch : mupdf::font_name(font.get()))
            if (kept.size() < 24 && ch.unicode() < 128 && ch.isLetterOrNumber())
                kept += ch;
        Face face;
        face.resource = QStringLiteral("PEFb") + kept;
        face.font = std::move(font);
        faces_.push_back(std::move(face));
        return int(faces_.size() - 1);
    }

    // The name the face goes by on this page. The font object is added to the document once;
    // a name the page already uses for another font (an earlier stamp, since subset on saving,
    // say) is left alone and another chosen.
    QByteArray register_face(fz_page* page, size_t index)
    {
        Face& face = faces_[index];
        if (face.xref == 0)
            face.xref = mupdf::add_font_object(mupdf::require_pdf_page(page)->doc, face.font.get());
        // The name returned may differ from `face.resource`, so the operators must use this
        // result.
        return mupdf::name_font_object(page, face.resource, face.xref).toLatin1();
    }
};

// The rotation of view space by `degrees` anticlockwise as seen (view y points down) about `c`.
fz_matrix turn_about(QPointF c, double degrees)
{
    const float cx = float(c.x());
    const float cy = float(c.y());
    const double r = degrees * M_PI / 180;
    // With y pointing down, the sine signs are swapped against the usual form: at 90 degrees the
    // point (1, 0) goes to (0, -1), from right to up.
    const fz_matrix turn = mupdf::make_matrix(float(std::cos(r)), float(-std::sin(r)), float(std::sin(r)), float(std::cos(r)), 0, 0);
    return mupdf::concat(mupdf::concat(mupdf::translate(-cx, -cy), turn), mupdf::translate(cx, cy));
}

// Glyph space (y up) of a line whose baseline starts at `start` (view coordinates).
fz_matrix glyphs_at(QPointF start)
{
    // The negative y scale turns glyphs upright in a space whose y points down: with the start at
    // (100, 200), a glyph point 10 above the baseline lands at y 190.
    return mupdf::make_matrix(1, 0, 0, -1, float(start.x()), float(start.y()));
}

} // namespace

// Fills the placeholders of a header or footer. The running number follows the position in the
// page list, while {page} is the page's own one-based number in the document.
QString fill_fields(const QString& tmpl, const StampFields& f)
{
    QString number = QString::number(f.start + f.index);
    if (number.size() < f.digits)
        number = number.rightJustified(f.digits, QLatin1Char('0'));
    QString out = tmpl;
    out.replace(QLatin1String("{n}"), number);
    // This is the last running number, not the count of pages: 10 pages numbered from 5 end at 14.
    out.replace(QLatin1String("{total}"), QString::number(f.list_size + f.start - 1));
    out.replace(QLatin1String("{page}"), QString::number(f.page + 1));
    out.replace(QLatin1String("{pages}"), QString::number(f.page_count));
    out.replace(QLatin1String("{file}"), f.file);
    out.replace(QLatin1String("{date}"), f.date.toString(QStringLiteral("dd.MM.yyyy")));
    return out;
}

std::vector<QPointF> watermark_line_starts(QSizeF page, const std::vector<double>& widths, double size)
{
    const QPointF c(page.width() / 2, page.height() / 2);
    const double step = size * 1.2;
    const double block = step * double(widths.size());
    std::vector<QPointF> starts;
    for (size_t i = 0; i < widths.size(); ++i) {
        const double y = c.y() - block / 2 + step * double(i + 1) - size * 0.25;
        starts.emplace_back(c.x() - widths[i] / 2, y);
    }
    return starts;
}

// The scale is a share of the page width; the height follows from the picture's proportions. A 400
// by 200 picture at scale 0.5 on a 600 by 800 page becomes 300 by 150 with its corner at (150,
// 325). The lower bound of 1 avoids dividing by zero for an empty picture.
QRectF image_watermark_rect(QSizeF page, QSize pixels, double scale)
{
    const double w = page.width() * scale;
    const double h = w * pixels.height() / std::max(pixels.width(), 1);
    return QRectF((page.width() - w) / 2, (page.height() - h) / 2, w, h);
}

// Reads a position such as "top-left". Anything but "top" counts as the bottom, and a missing or
// other second word centres the text.
QPointF header_footer_start(QSizeF page, const QString& position, double width, double size, double margin)
{
    const QStringList words = position.split(QLatin1Char('-'));
    const QString vertical = words.value(0);
    const QString horizontal = words.value(1);
    // This is the baseline, so at the top it is lowered by 0.8 of the size to leave room for the
    // letters: margin 30 and size 10 give 38. At the bottom the baseline sits on the margin and
    // descenders reach below it.
    const double y = vertical == QLatin1String("top") ? margin + 0.8 * size : page.height() - margin;
    double x = (page.width() - width) / 2;
    if (horizontal == QLatin1String("left"))
        x = margin;
    else if (horizontal == QLatin1String("right"))
        x = page.width() - margin - width;
    return QPointF(x, y);
}

void watermark(pdf_document* doc, const PageList& pages, const QString& text, const QString& family, double size,
               Rgb color, double opacity, double angle, bool bold, bool overlay, mupdf::WriteExpectation* expected)
{
    // Checked before the document is prepared or changed, because `set` silently drops characters
    // that no face can draw.
    check_writable(text, family, bold, false);
    prepare_page_edit(doc);
    StampText setter(family, bold);
    std::vector<StampText::Line> lines;
    std::vector<double> widths;
    // Empty parts are kept, so a blank line draws nothing but still takes its step in the block. A
    // trailing carriage return from Windows line ends is cut off.
    for (QString part : text.split(QLatin1Char('\n'))) {
        if (part.endsWith(QLatin1Char('\r')))
            part.chop(1);
        lines.push_back(setter.set(part));
        widths.push_back(lines.back().width * size);
    }
    for (const int index : pages) {
        const mupdf::Page page = mupdf::load_page(doc, index);
        const QSizeF shown = displayed_size(page.get());
        // The turn happens in view space about the centre of the displayed page, and only then
        // comes the step to user space, so the angle looks the same whatever the page's rotation.
        const fz_matrix turn = mupdf::concat(turn_about(QPointF(shown.width() / 2, shown.height() / 2), angle), view_to_user(page.get()));
        std::vector<fz_matrix> tms;
        for (const QPointF& start : watermark_line_starts(shown, widths, size))
            tms.push_back(mupdf::concat(glyphs_at(start), turn));
        const QString gs = mupdf::ensure_opacity(page.get(), opacity);
        // The q and Q pair confines the opacity and colour to the stamp, so the page's other
        // content keeps its own state.
        const QByteArray ops = "q /" + gs.toLatin1() + " gs\n" + colour_operator(color)
            + setter.show(page.get(), lines, tms, size) + "Q\n";
        put_on_page(page.get(), ops, overlay);
        if (expected)
            expected->contents[index].push_back(ops);
        setter.mend_space_mapping(doc);
    }
}

void header_footer(pdf_document* doc, const PageList& pages, const QString& tmpl, const QString& position,
                   const QString& family, double size, Rgb color, double margin, int start, int digits,
                   const QString& file_name, mupdf::WriteExpectation* expected)
{
    prepare_page_edit(doc);
    StampFields fields;
    fields.list_size = int(pages.size());
    fields.page_count = mupdf::count_pages(doc);
    fields.start = start;
    fields.digits = digits;
    fields.file = file_name;
    // Read once, so every page carries the same date even if the run passes midnight.
    fields.date = QDate::currentDate();
    // Only digits differ from page to page: the first page's text tells whether every one can
    // be written.
    if (!pages.isEmpty()) {
        // `front` needs a non-empty list. The ten digits are added to the check because a later
        // page may show digits the first one lacks.
        fields.page = pages.front();
        check_writable(fill_fields(tmpl, fields) + QStringLiteral("0123456789"), family, false, false);
    }
    StampText setter(family, false);
    const QByteArray colour = colour_operator(color);
    for (int i = 0; i < pages.size(); ++i) {
        // For pages with indexes 4 and 7 and a start of 1, {n} gives 1 and 2, while {page} gives 5
        // and 8.
        fields.index = i;
        fields.page = pages[i];
        const mupdf::Page page = mupdf::load_page(doc, pages[i]);
        // Set anew for each page because the width changes with the digits, and centred or
        // right-aligned text is placed by its width.
        const StampText::Line line = setter.set(fill_fields(tmpl, fields));
        const QPointF at = header_footer_start(displayed_size(page.get()), position, line.width * size, size, margin);
        const fz_matrix tm = mupdf::concat(glyphs_at(at), view_to_user(page.get()));
        const QByteArray ops = "q\n" + colour + setter.show(page.get(), {line}, {tm}, size) + "Q\n";
        mupdf::append_content(page.get(), ops);
        if (expected)
            expected->contents[pages[i]].push_back(ops);
        setter.mend_space_mapping(doc);
    }
}

// Loads a picture, turns it upright and multiplies the opacity into its alpha channel, so that
// drawing it needs no graphics state for opacity. Throws UserError when the picture cannot be
// converted.
QImage faded_picture(const QString& image_path, double opacity)
{
    const mupdf::ImageFile file = mupdf::load_image_file(image_path);
    QImage picture = mupdf::image_rgba(file.image.get());
    if (picture.isNull())
        throw UserError(QStringLiteral("Görsel biçimi desteklenmiyor: %1").arg(QFileInfo(image_path).fileName()));

    // the file's own orientation: 2–4 turned anticlockwise by 90°, 180°, 270°; 5–8 mirrored first
    const int o = file.orientation;
    if (o >= 5 && o <= 8)
        picture = picture.mirrored(true, false);
    // Orientations 5 to 8 repeat the turns of 1 to 4 after the mirroring: 6 gives (6 - 1) % 4 = 1
    // quarter turn, 5 gives none. Values outside 2 to 8 leave the picture as it is.
    const int quarter = o >= 2 && o <= 8 ? (o - 1) % 4 : 0;
    if (quarter > 0)
        picture = picture.transformed(QTransform().rotate(-90.0 * quarter));

    const double factor = std::clamp(opacity, 0.0, 1.0);
    // Relies on four bytes per pixel with alpha last and colours not premultiplied, since only the
    // alpha byte is changed. The tiny addition keeps rounding errors from costing a step: 100 *
    // 0.29 comes out just under 29 and would otherwise be floored to 28.
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x)
            row[4 * x + 3] = uchar(std::floor(row[4 * x + 3] * factor + 1e-9));
    }
    return picture;
}

void image_watermark(pdf_document* doc, const PageList& pages, const QString& image_path, double scale, double opacity,
                     bool overlay, mupdf::WriteExpectation* expected)
{
    // Done before the document is prepared, so a picture that cannot be read throws while the
    // document is still untouched.
    const QImage picture = faded_picture(image_path, opacity);
    prepare_page_edit(doc);
    // PNG is lossless and keeps the alpha channel, which carries the opacity.
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "PNG");
    out.close();

    // One image object for every page.
    const int image = mupdf::add_image_object(doc, png);

    for (const int index : pages) {
        const mupdf::Page page = mupdf::load_page(doc, index);
        // The matrix below sends the image's (0, 0) to the rectangle's bottom left and, through
        // the negative height, (0, 1) to its top left, because view y grows downwards.
        const QRectF r = image_watermark_rect(displayed_size(page.get()), picture.size(), scale);
        // image space: the unit square from its bottom-left corner
        const fz_matrix m = mupdf::concat(mupdf::make_matrix(float(r.width()), 0, 0, float(-r.height()), float(r.left()), float(r.bottom())),
                                      view_to_user(page.get()));
        const QByteArray name = mupdf::name_xobject(page.get(), QStringLiteral("KWm"), image).toLatin1();
        // The cm operator changes the coordinate system for all that follows, so q and Q must
        // enclose it.
        const QByteArray ops = "q " + matrix_operands(m) + " cm /" + name + " Do Q\n";
        put_on_page(page.get(), ops, overlay);
        if (expected)
            expected->contents[index].push_back(ops);
    }
}

} // namespace operations
