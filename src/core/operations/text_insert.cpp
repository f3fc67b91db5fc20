#include "operations/text_insert.h"

#include "fonts/font_catalogue.h"
#include "fonts/font_matching.h"
#include "mupdf/fonts.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "operations/spans.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace operations {

namespace {

QPointF along(int rotate)
{
    switch (rotate) {
    case 90: return {0, -1};
    case 180: return {-1, 0};
    case 270: return {0, 1};
    default: return {1, 0};
    }
}

QPointF line_advance(int rotate)
{
    switch (rotate) {
    case 90: return {1, 0};
    case 180: return {0, -1};
    case 270: return {-1, 0};
    default: return {0, 1};
    }
}

QString number(double v)
{
    // PDF numbers: locale-free, short, no exponent.
    if (std::abs(v) < 1e-6)
        return QStringLiteral("0");
    QString s = QString::number(v, 'f', 4);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// The line as a hex string: glyph ids for the fonts embedded here (Identity-H), the
// document's own codes for an embedded font of the document.
// A colour component for the content stream. Rounded up at the fourth decimal: a colour read
// back as 8-bit channels (c / 255) and written again must give the same channel to readers
// that truncate, or every edit would darken the text a little.
QString colour_number(double v)
{
    return number(std::min(1.0, std::ceil(std::clamp(v, 0.0, 1.0) * 10000 - 1e-6) / 10000));
}

QByteArray line_hex(const QString& line, fz_font* font, const OriginalFont* original)
{
    QByteArray hex;
    for (const char32_t ch : line.toUcs4()) {
        if (original && !original->codes.empty()) {
            const auto it = original->codes.find(ch);
            if (it != original->codes.end())
                hex += it->second.code.toHex();
        } else {
            const int gid = original ? original->glyph(ch) : mupdf::glyph_for(font, ch);
            hex += QByteArray::number(gid, 16).rightJustified(4, '0');
        }
    }
    return hex;
}

QString hex_of(uint value, int digits)
{
    return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// One bfrange entry, rewritten; codes whose target is U+00A0 come back in `singles`.
QString split_range(const QString& lo_hex, const QString& hi_hex, const QString& target, QStringList& singles,
                    int& entries)
{
    const uint lo = lo_hex.toUInt(nullptr, 16);
    const uint hi = hi_hex.toUInt(nullptr, 16);
    const int width = int(lo_hex.size());
    if (target.startsWith(QLatin1Char('['))) {
        // an explicit list of targets: only the U+00A0 entries change
        QString list = target;
        list.replace(QRegularExpression(QStringLiteral("<00[aA]0>")), QStringLiteral("<0020>"));
        entries = 1;
        return QStringLiteral("<%1> <%2> %3").arg(lo_hex, hi_hex, list);
    }
    const QString dst_hex = target.mid(1, target.size() - 2);
    const uint dst = dst_hex.toUInt(nullptr, 16);
    if (dst_hex.size() != 4 || hi < lo || dst > 0xA0 || dst + (hi - lo) < 0xA0) {
        entries = 1;
        return QStringLiteral("<%1> <%2> %3").arg(lo_hex, hi_hex, target);
    }
    const uint k = lo + (0xA0 - dst);
    QStringList parts;
    if (k > lo)
        parts << QStringLiteral("<%1> <%2> <%3>").arg(lo_hex, hex_of(k - 1, width), hex_of(dst, 4));
    if (k < hi)
        parts << QStringLiteral("<%1> <%2> <%3>").arg(hex_of(k + 1, width), hi_hex, hex_of(dst + (k + 1 - lo), 4));
    singles << QStringLiteral("<%1> <0020>").arg(hex_of(k, width));
    entries = int(parts.size());
    return parts.join(QLatin1Char('\n'));
}

} // namespace

QByteArray _retarget_no_break_space(const QByteArray& cmap)
{
    QString text = QString::fromLatin1(cmap);
    // single mappings: read as (source, target) pairs, so that a source code 00A0 is never
    // taken for a target
    static const QRegularExpression char_section(QStringLiteral("beginbfchar(.*?)endbfchar"),
                                                 QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pair(QStringLiteral("(<[0-9A-Fa-f]+>)(\\s*)(<[0-9A-Fa-f]+>)"));
    QString out;
    int last = 0;
    for (auto it = char_section.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart(1) - last);
        const QString body = m.captured(1);
        int done = 0;
        for (auto p = pair.globalMatch(body); p.hasNext();) {
            const QRegularExpressionMatch e = p.next();
            out += body.mid(done, e.capturedStart(0) - done);
            const bool nbsp = e.captured(3).compare(QLatin1String("<00A0>"), Qt::CaseInsensitive) == 0;
            out += e.captured(1) + e.captured(2) + (nbsp ? QStringLiteral("<0020>") : e.captured(3));
            done = e.capturedEnd(0);
        }
        out += body.mid(done);
        last = m.capturedEnd(1);
    }
    out += text.mid(last);
    text = out;

    // ranges: split around the code that lands on U+00A0
    static const QRegularExpression range_section(QStringLiteral("(\\d+)(\\s+)beginbfrange(.*?)endbfrange"),
                                                  QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range_entry(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(<[0-9A-Fa-f]+>|\\[[^\\]]*\\])"));
    out.clear();
    last = 0;
    for (auto it = range_section.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QStringList entries;
        QStringList singles;
        int count = 0;
        bool changed = false;
        for (auto e = range_entry.globalMatch(m.captured(3)); e.hasNext();) {
            const QRegularExpressionMatch r = e.next();
            int n = 0;
            const QString rewritten = split_range(r.captured(1), r.captured(2), r.captured(3), singles, n);
            changed = changed || rewritten != r.captured(0);
            if (n > 0)
                entries << rewritten;
            count += n;
        }
        out += text.mid(last, m.capturedStart(0) - last);
        if (!changed && singles.isEmpty()) {
            out += m.captured(0);
        } else {
            if (count > 0)
                out += QStringLiteral("%1%2beginbfrange\n%3\nendbfrange").arg(count).arg(m.captured(2), entries.join(QLatin1Char('\n')));
            if (!singles.isEmpty())
                out += QStringLiteral("\n%1 beginbfchar\n%2\nendbfchar").arg(singles.size()).arg(singles.join(QLatin1Char('\n')));
        }
        last = m.capturedEnd(0);
    }
    out += text.mid(last);
    return out.toLatin1();
}

OriginalFont::OriginalFont(int xref_, const QString& basefont_, const QByteArray& buffer_)
    : xref(xref_), basefont(basefont_), buffer(buffer_), alias(QStringLiteral("PEOrig%1").arg(xref_))
{
    mupdf::Font loaded = mupdf::load_font_buffer(buffer);
    font = std::shared_ptr<fz_font>(loaded.release(), [](fz_font* f) { fz_drop_font(mupdf::ctx(), f); });
}

QString OriginalFont::label() const
{
    const QString name = basefont.mid(basefont.lastIndexOf(QLatin1Char('+')) + 1);
    if (!name.isEmpty())
        return name;
    return QString::fromUtf8(fz_font_name(mupdf::ctx(), font.get()));
}

int OriginalFont::glyph(char32_t c) const
{
    // Without the document's encoding (a program on its own), the program's character map.
    if (codes.empty())
        return mupdf::glyph_for(font.get(), c);
    const auto it = codes.find(c);
    return it == codes.end() ? 0 : it->second.gid;
}

bool OriginalFont::supports(const QString& text) const
{
    for (const char32_t ch : text.toUcs4()) {
        if (ch == U'\n' || ch == U'\r')
            continue;
        const int gid = glyph(ch);
        if (gid == 0)
            return false;
        if (!QChar::isSpace(ch) && !mupdf::glyph_has_outline(font.get(), gid))
            return false;
    }
    return true;
}

std::vector<PageFont> page_fonts(fz_page* page)
{
    std::vector<PageFont> out;
    for (const mupdf::PageFontEntry& e : mupdf::list_page_fonts(page))
        out.push_back(PageFont{e.xref, e.basefont, e.resource_name});
    return out;
}

std::optional<OriginalFont> original_font(fz_page* page, const Span& span)
{
    try {
        const QString target = fonts::clean_name(span.font);
        if (target.isEmpty())
            return std::nullopt;
        std::vector<PageFont> candidates;
        std::vector<PageFont> partial;
        for (const PageFont& f : page_fonts(page)) {
            const QString base = fonts::clean_name(f.basefont);
            if (base == target || fonts::clean_name(f.resource_name) == target)
                candidates.insert(candidates.begin(), f);
            else if (base.contains(target))
                partial.push_back(f);
        }
        candidates.insert(candidates.end(), partial.begin(), partial.end());
        pdf_page* pp = mupdf::pdf_page_of(page);
        if (!pp)
            return std::nullopt;
        for (const PageFont& f : candidates) {
            try {
                const mupdf::FontProgram program = mupdf::extract_font_program(pp->doc, f.xref);
                if (program.bytes.isEmpty() || program.type.isEmpty() || program.type == QLatin1String("n/a"))
                    continue;
                OriginalFont found(f.xref, f.basefont, program.bytes);
                try {
                    found.codes = mupdf::document_font_codes(pp->doc, f.xref);
                } catch (const std::exception&) {
                    // a font whose encoding cannot be read writes nothing: supports() says no
                }
                return found;
            } catch (const std::exception&) {
                continue; // an unreadable or unloadable program: try the next candidate
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

FontHandle _measure_font(const QString& fontname, const std::optional<QString>& fontfile, const OriginalFont* original)
{
    try {
        if (original)
            return FontHandle(fz_keep_font(mupdf::ctx(), original->font.get()));
        if (fontfile)
            return FontHandle(mupdf::load_font_file(*fontfile).release());
        return FontHandle(mupdf::load_builtin_font(fontname).release());
    } catch (const std::exception&) {
        return FontHandle(mupdf::load_builtin_font(QStringLiteral("helv")).release());
    }
}

int insert_text_lines(fz_page* page, QPointF point, const QString& text, const QString& family, double size,
                      Rgb color, bool bold, bool italic, std::optional<int> rotate, double line_spacing,
                      double opacity, const OriginalFont* original, const QString& align)
{
    // The font written with, registered once per page under its resource name.
    QString fontname;
    std::optional<QString> fontfile;
    FontHandle font;
    if (original) {
        fontname = original->alias;
        font = FontHandle(fz_keep_font(mupdf::ctx(), original->font.get()));
    } else {
        const fonts::ResolvedFont resolved = fonts::resolve(family, bold, italic);
        fontname = resolved.name;
        fontfile = resolved.file;
        font = fontfile ? FontHandle(mupdf::load_font_file(*fontfile).release())
                        : FontHandle(mupdf::load_builtin_font(fontname).release());
    }
    if (original && !original->codes.empty()) {
        // the document's own font object, so that nothing new shows in its font list
        mupdf::ensure_font_object(page, fontname, original->xref);
    } else {
        // Built-in faces are embedded as Unicode fonts too: as simple fonts they could not
        // encode ğ, ş, ı, İ, Ş or Ğ.
        mupdf::ensure_font(page, fontname, font.get());
    }

    const int rot = ((rotate.value_or(mupdf::page_rotation(page)) % 360) + 360) % 360;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const double step = size * line_spacing;
    const QPointF advance = line_advance(rot);
    const QPointF dir = along(rot);
    const QPointF up(dir.y(), -dir.x());
    FontHandle measure;
    if (align == QLatin1String("right") || align == QLatin1String("center"))
        measure = _measure_font(fontname, fontfile, original);

    const fz_matrix to_user = mupdf::pdf_to_user(page);
    QString gs;
    if (opacity < 1.0)
        gs = mupdf::ensure_opacity(page, opacity);

    QByteArray ops = "q\n";
    if (!gs.isEmpty())
        ops += "/" + gs.toLatin1() + " gs\n";
    ops += QStringLiteral("%1 %2 %3 rg\n").arg(colour_number(color.r), colour_number(color.g), colour_number(color.b)).toLatin1();
    int written = 0;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        QPointF anchor = point + advance * (step * i);
        if (measure) {
            double w = mupdf::text_width(measure.get(), line, size);
            if (align == QLatin1String("center"))
                w /= 2;
            anchor -= dir * w;
        }
        // Glyph space → PDF coordinates: x along the writing direction, y towards the glyphs' top.
        const fz_matrix glyph_to_pdf = fz_make_matrix(float(dir.x()), float(dir.y()), float(up.x()), float(up.y()),
                                                      float(anchor.x()), float(anchor.y()));
        const fz_matrix tm = fz_concat(glyph_to_pdf, to_user);
        ops += QStringLiteral("BT /%1 %2 Tf %3 %4 %5 %6 %7 %8 Tm <")
                   .arg(fontname, number(size), number(tm.a), number(tm.b), number(tm.c), number(tm.d),
                        number(tm.e), number(tm.f))
                   .toLatin1();
        ops += line_hex(line, font.get(), original);
        ops += "> Tj ET\n";
        ++written;
    }
    ops += "Q\n";
    if (written > 0)
        mupdf::append_content(page, ops);

    if (text.contains(QLatin1Char(' ')))
        fix_space_mapping(page, fontname);
    return written;
}

void fix_space_mapping(fz_page* page, const QString& fontname)
{
    try {
        pdf_page* pp = mupdf::pdf_page_of(page);
        if (!pp)
            return;
        for (const PageFont& f : page_fonts(page)) {
            if (f.resource_name != fontname)
                continue;
            try {
                const std::optional<int> num = mupdf::to_unicode_stream(pp->doc, f.xref);
                if (!num)
                    continue;
                const QByteArray before = mupdf::load_stream(pp->doc, *num);
                const QByteArray after = _retarget_no_break_space(before);
                if (after != before)
                    mupdf::update_stream(pp->doc, *num, after);
            } catch (const std::exception&) {
                continue;
            }
        }
    } catch (const std::exception&) {
    }
}

} // namespace operations
