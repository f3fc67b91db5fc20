#include "operations/text_insert.h"

#include "fonts/font_catalogue.h"
#include "fonts/font_matching.h"
#include "mupdf/fonts.h"
#include "mupdf/geometry.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "errors.h"
#include "operations/spans.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace operations {

namespace {

// Unit vector of the writing direction in page coordinates, where y grows downwards: at 90 the
// text runs up the page, hence -1. An angle that is not a multiple of 90 counts as 0.
QPointF along(int rotate)
{
    switch (rotate) {
    case 90: return {0, -1};
    case 180: return {-1, 0};
    case 270: return {0, 1};
    default: return {1, 0};
    }
}

// Unit vector from one baseline to the next, a quarter turn clockwise from along() as seen on the
// page. The two switches have to agree, or lines would stack on the wrong side.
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
    // Four decimals are always printed, so the stripping stops at the point at the latest: 100
    // goes from "100.0000" to "100." to "100" and keeps its own zeros.
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// A colour component for the content stream. Rounded up at the fourth decimal: a colour read
// back as 8-bit channels (c / 255) and written again must give the same channel to readers
// that truncate, or every edit would darken the text a little.
QString colour_number(double v)
{
    // 128 / 255 = 0.50196 becomes 0.502, which truncates back to 128; 0.5019 would give 127.
    // Taking off 1e-6 first keeps floating-point noise from lifting an exact value such as 0.5 to
    // 0.5001.
    return number(std::min(1.0, std::ceil(std::clamp(v, 0.0, 1.0) * 10000 - 1e-6) / 10000));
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
    // New entries keep the digit count of the old source code, because a CMap takes <21> and
    // <0021> for codes of different byte lengths.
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
    // Passed through with at most its spacing changed: a target that is not a single four-digit
    // unit, a range that runs backwards, and one that starts after U+00A0 or ends before it.
    if (dst_hex.size() != 4 || hi < lo || dst > 0xA0 || dst + (hi - lo) < 0xA0) {
        entries = 1;
        return QStringLiteral("<%1> <%2> %3").arg(lo_hex, hi_hex, target);
    }
    // The source code that lands on U+00A0. For <0001> <0060> <0080> it is 1 + 0x20 = 0x21, so the
    // range becomes <0001> <0020> <0080> and <0022> <0060> <00A1>, with <0021> <0020> going to
    // `singles`.
    const uint k = lo + (0xA0 - dst);
    QStringList parts;
    if (k > lo)
        parts << QStringLiteral("<%1> <%2> <%3>").arg(lo_hex, hex_of(k - 1, width), hex_of(dst, 4));
    if (k < hi)
        parts << QStringLiteral("<%1> <%2> <%3>").arg(hex_of(k + 1, width), hi_hex, hex_of(dst + (k + 1 - lo), 4));
    singles << QStringLiteral("<%1> <0020>").arg(hex_of(k, width));
    // 0 when the range held nothing but the U+00A0 code; the caller then has no range entry to
    // write, only the single.
    entries = int(parts.size());
    return parts.join(QLatin1Char('\n'));
}

// A stretch of a line in one face: glyph codes in hex, or (without codes) a gap in em.
struct Piece {
    // Index into LineSetter::faces.
    int face = 0;
    QByteArray hex;
    double gap = 0;
};

// One line ready to be written, its pieces in drawing order; a blank line has none. The width is
// the sum of advances and gaps, so times the font size it gives the length on the page.
struct SetLine {
    std::vector<Piece> pieces;
    double width = 0; // em
};

// A face a line may be written in: the chosen font (always first) or a fallback face.
struct Face {
    QString resource;
    FontHandle font;
    bool used = false;
};

bool is_ligature(char32_t c)
{
    return c >= 0xFB00 && c <= 0xFB06;
}

// For error messages: “ğ” (U+011F), or the code alone when the character would show as nothing
// useful.
QString character_name(char32_t c)
{
    const QString code = QStringLiteral("U+%1").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    const QString shown = QString::fromUcs4(&c, 1);
    if (c == 0xFFFD || !QChar::isPrint(c))
        return code;
    return QStringLiteral("\u201C%1\u201D (%2)").arg(shown, code);
}

// Splits lines into pieces by the face that can draw each character: the chosen font first,
// then its letters for a ligature it lacks, a gap for a space it lacks, then a fallback face.
class LineSetter {
public:
    LineSetter(const QString& resource, fz_font* font, const OriginalFont* original) : original_(original)
    {
        Face first;
        first.resource = resource;
        if (font)
            first.font = mupdf::keep_font(font);
        else if (original && original->codes.empty())
            first.font = mupdf::keep_font(original->font.get());
        first.used = true;
        faces.push_back(std::move(first));
        // What fallbacks should look like: the document font's look on a built-in face of
        // the same kind, or the chosen font itself.
        if (original) {
            const mupdf::FontLook& l = original->look;
            static const char* const serif[2][2] = {{"tiro", "tiit"}, {"tibo", "tibi"}};
            static const char* const sans[2][2] = {{"helv", "heit"}, {"hebo", "hebi"}};
            static const char* const mono[2][2] = {{"cour", "coit"}, {"cobo", "cobi"}};
            const auto& table = l.mono ? mono : l.serif ? serif : sans;
            look_ = FontHandle(mupdf::load_builtin_font(QLatin1String(table[l.bold][l.italic])).release());
        } else {
            look_ = mupdf::keep_font(font);
            mupdf::FontLook l;
            l.serif = fonts::serif_by_shape(font).value_or(false);
            const mupdf::FontFlags flags = mupdf::font_flags(font);
            l.bold = flags.bold;
            l.italic = flags.italic;
            l.mono = flags.mono;
            mupdf::set_font_look(look_.get(), l);
        }
    }

    // Piece::face holds positions in this list, so faces may be appended but not removed or
    // reordered while lines that refer to them are in use.
    std::vector<Face> faces;
    std::vector<char32_t> missing; // in order of first appearance

    SetLine set(const QString& text)
    {
        SetLine line;
        for (const char32_t c : text.toUcs4())
            put(line, c);
        return line;
    }

private:
    const OriginalFont* original_;
    FontHandle look_;

    // The chosen font's code for a character, empty when it has no drawn glyph for it.
    QByteArray own_code(char32_t c, double& width) const
    {
        // writes() has to come first: it is false for a character missing from `codes`, so at()
        // below cannot throw. Without document codes the code is the glyph number in four hex
        // digits, glyph 36 giving "0024".
        if (original_) {
            if (!original_->writes(c))
                return {};
            width = original_->advance(c);
            if (original_->codes.empty())
                return QByteArray::number(original_->glyph(c), 16).rightJustified(4, '0');
            return original_->codes.at(c).code.toHex();
        }
        fz_font* font = faces.front().font.get();
        const int gid = mupdf::glyph_for(font, c);
        if (gid == 0)
            return {};
        width = mupdf::glyph_advance(font, gid);
        return QByteArray::number(gid, 16).rightJustified(4, '0');
    }

    double space_width() const
    {
        if (original_)
            return original_->space_width();
        double width = 0;
        // A font without a space glyph gets a third of an em, the same value
        // OriginalFont::space_width() ends with.
        return own_code(U' ', width).isEmpty() ? 1.0 / 3 : width;
    }

    static void add(SetLine& line, int face, const QByteArray& hex, double width)
    {
        // Codes join the last piece only if that has codes in the same face. After a gap a new
        // piece is needed: a piece with codes is written as a string and its gap would be lost.
        if (!line.pieces.empty() && line.pieces.back().face == face && !line.pieces.back().hex.isEmpty())
            line.pieces.back().hex += hex;
        else
            line.pieces.push_back(Piece{face, hex, 0});
        line.width += width;
    }

    void put(SetLine& line, char32_t c)
    {
        double width = 0;
        // U+FFFD stands for a character the document never told; control characters draw
        // nothing anywhere. Either would be lost, so neither is written.
        const bool writable = c != 0xFFFD && (QChar::isPrint(c) || QChar::isSpace(c));
        if (writable) {
            const QByteArray own = own_code(c, width);
            if (!own.isEmpty())
                return add(line, 0, own, width);
        }
        if (writable && QChar::isSpace(c)) {
            // A space the font cannot write becomes a movement instead of a glyph from another
            // face. A tab is four spaces wide: with a space of 0.25 em it moves 1 em. The gap
            // takes the previous piece's face, so it causes no font switch.
            const double gap = space_width() * (c == U'\t' ? 4 : 1);
            const int face = line.pieces.empty() ? 0 : line.pieces.back().face;
            line.pieces.push_back(Piece{face, {}, gap});
            line.width += gap;
            return;
        }
        if (writable && is_ligature(c)) {
            // Compatibility normalization spells the ligature out, U+FB01 becoming "f" and "i".
            const QString letters = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_KC);
            bool all = true;
            // Every letter is checked before one is added, so a ligature is never half replaced;
            // `width` only serves as scratch here. The recursion below ends at once, since each
            // letter is known to have a code in the chosen font.
            for (const char32_t l : letters.toUcs4())
                all = all && !own_code(l, width).isEmpty();
            if (all) {
                for (const char32_t l : letters.toUcs4())
                    put(line, l);
                return;
            }
        }
        if (writable) {
            mupdf::FallbackGlyph fallback = mupdf::fallback_glyph(look_.get(), c);
            if (fallback.font) {
                const int face = face_of(std::move(fallback.font));
                add(line, face, QByteArray::number(fallback.gid, 16).rightJustified(4, '0'),
                    mupdf::glyph_advance(faces[size_t(face)].font.get(), fallback.gid));
                return;
            }
        }
        // The character is left out of the line but noted once; set_text then refuses the whole
        // text, so a line with such a hole is not written.
        if (std::find(missing.begin(), missing.end(), c) == missing.end())
            missing.push_back(c);
    }

    int face_of(mupdf::Font font)
    {
        for (std::size_t i = 1; i < faces.size(); ++i) {
            if (faces[i].font.get() == font.get()) {
                faces[i].used = true;
                return int(i);
            }
        }
        // One resource per face: "PEFb" and the face's name, so that later insertions on the
        // page reuse it.
        QString kept;
        for (const QChar ch : mupdf::font_name(font.get())) {
            if (kept.size() < 24 && ch.unicode() < 128 && ch.isLetterOrNumber())
                kept += ch;
        }
        Face face;
        face.resource = QStringLiteral("PEFb") + kept;
        face.font = FontHandle(font.release());
        face.used = true;
        faces.push_back(std::move(face));
        return int(faces.size() - 1);
    }
};

} // namespace

// Rewrites a ToUnicode map so that codes read back as U+00A0 give U+0020 instead. This matters for
// fonts that use one glyph for both: ordinary spaces would otherwise be extracted as no-break
// spaces. Latin-1 carries each byte through unchanged in both directions.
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
        // <0003> <00A0> becomes <0003> <0020>, while <00A0> <0041> stays. Pairs are replaced one
        // for one, so the count in front of beginbfchar remains right.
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
    // The second pass works on the result of the first, and `last` again marks how far the input
    // has been copied.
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
        // A section that needs no change is copied as it stands, which lets fix_space_mapping see
        // that there is nothing to store.
        if (!changed && singles.isEmpty()) {
            out += m.captured(0);
        } else {
            // The number before beginbfrange states how many entries follow, so it is written anew
            // after a split. Codes taken out of ranges go into a bfchar section of their own; if
            // no range entry is left, that section replaces the whole block.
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
    font = std::shared_ptr<fz_font>(loaded.release(), mupdf::Dropper<fz_font, fz_drop_font>());
}

QString OriginalFont::label() const
{
    const QString name = fonts::display_name(basefont);
    if (!name.isEmpty())
        return name;
    return fonts::display_name(mupdf::font_name(font.get()));
}

// Glyph number for a character; 0 means the font has none.
int OriginalFont::glyph(char32_t c) const
{
    // Without the document's encoding (a program on its own), the program's character map.
    if (codes.empty())
        return mupdf::glyph_for(font.get(), c);
    const auto it = codes.find(c);
    return it == codes.end() ? 0 : it->second.gid;
}

// Having a glyph number is not enough: a subset may keep the number but not the drawing, and the
// text would come out invisible. Spaces are excepted, as they have no outline anyway.
bool OriginalFont::writes(char32_t c) const
{
    const int gid = glyph(c);
    if (gid == 0)
        return false;
    return QChar::isSpace(c) || mupdf::glyph_has_outline(font.get(), gid);
}

// Advance in em, 0 for a character the font cannot write. Document widths are in thousandths of an
// em and are scaled to match the program's.
double OriginalFont::advance(char32_t c) const
{
    if (!writes(c))
        return 0;
    if (codes.empty())
        return mupdf::glyph_advance(font.get(), glyph(c));
    return codes.at(c).width / 1000;
}

double OriginalFont::space_width() const
{
    if (writes(U' '))
        return advance(U' ');
    // In a monospaced font all characters are equally wide, so the first one it can write tells
    // the width of the missing space.
    if (look.mono) {
        for (const char32_t c : {U'n', U'm', U'0', U'a', U'e', U'x'})
            if (writes(c))
                return advance(c);
    }
    return 1.0 / 3;
}

namespace {

fonts::DeclaredWeight declared_weight(const mupdf::DescriptorStyle& d)
{
    fonts::DeclaredWeight w;
    w.font_weight = d.weight;
    w.stem_v = d.stem_v;
    w.force_bold = d.flags & 262144;
    w.fixed_pitch = d.flags & 1;
    return w;
}

} // namespace

void OriginalFont::read_look(pdf_document* doc)
{
    // The program's own mark counts only where the descriptor is silent: a Type 1 subset's
    // weight string says "Medium" of URW's bold Times.
    const mupdf::FontFlags flags = mupdf::font_flags(font.get());
    look.bold = flags.bold;
    look.italic = flags.italic;
    look.mono = flags.mono;
    look.serif = false;
    bool serif_flag = false;
    if (const std::optional<mupdf::DescriptorStyle> d = mupdf::descriptor_style(doc, xref)) {
        look.mono = look.mono || (d->flags & 1);
        serif_flag = d->flags & 2;
        look.italic = look.italic || (d->flags & 64) || std::abs(d->italic_angle) > 1;
        look.bold = fonts::bold_from_descriptor(declared_weight(*d)).value_or(look.bold);
    }
    if (const std::optional<fonts::TexFace> tex = fonts::tex_face(basefont)) {
        look.mono = tex->kind == fonts::TexFace::Mono;
        look.serif = tex->kind != fonts::TexFace::Sans;
        look.bold = tex->bold;
        look.italic = tex->italic;
    } else {
        // The glyphs, read through the document's own codes: LibreOffice's subsets have no
        // Unicode character map of their own.
        look.serif = fonts::serif_by_shape(font.get(), {glyph(U'I'), glyph(U'H'), glyph(U'l')}).value_or(serif_flag);
    }
    mupdf::set_font_look(font.get(), look);
}

// Line breaks and the plain space pass unchecked: set_text splits at the former, and LineSetter
// leaves a gap for a space the font lacks. Other characters need a glyph here, even those a
// fallback face could draw.
bool OriginalFont::supports(const QString& text) const
{
    for (const char32_t ch : text.toUcs4()) {
        if (ch == U'\n' || ch == U'\r' || ch == U' ')
            continue;
        if (!writes(ch))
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

namespace {

// The page's fonts a span may be set in, closest first: its name or resource name exactly,
// then base names that hold the span's (MuPDF cuts long names short).
std::vector<PageFont> span_font_candidates(fz_page* page, const Span& span)
{
    const QString target = fonts::clean_name(span.font);
    if (target.isEmpty())
        return {};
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
    return candidates;
}

} // namespace

std::optional<bool> declared_bold(fz_page* page, const Span& span)
{
    try {
        pdf_page* pp = mupdf::pdf_page_of(page);
        if (!pp)
            return std::nullopt;
        for (const PageFont& f : span_font_candidates(page, span)) {
            if (const std::optional<mupdf::DescriptorStyle> d = mupdf::descriptor_style(pp->doc, f.xref))
                return fonts::bold_from_descriptor(declared_weight(*d));
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

fonts::SpanStyle span_look(fz_page* page, const Span& span, const OriginalFont* original)
{
    return fonts::span_style(span.font, span.flags, original ? original->font.get() : nullptr, declared_bold(page, span));
}

std::optional<OriginalFont> original_font(fz_page* page, const Span& span)
{
    try {
        const std::vector<PageFont> candidates = span_font_candidates(page, span);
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
                try {
                    found.read_look(pp->doc);
                } catch (const std::exception&) {
                    // the look only steers fallbacks; without it they are plain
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

namespace {

// A text set into lines before anything is written, so that a character no face has stops
// the whole text.
struct SetText {
    QString fontname; // resource name of the chosen font
    FontHandle font;  // the chosen catalogue or built-in font; none with an embedded font
    std::unique_ptr<LineSetter> setter;
    std::vector<SetLine> lines;
};

// Chooses the font and sets every line without touching a page. The original font, if given, takes
// precedence over family, bold and italic.
SetText set_text(const QString& text, const QString& family, bool bold, bool italic, const OriginalFont* original)
{
    SetText set;
    if (original) {
        set.fontname = original->alias;
    } else {
        const fonts::ResolvedFont resolved = fonts::resolve(family, bold, italic);
        set.fontname = resolved.name;
        set.font = resolved.file ? FontHandle(mupdf::load_font_file(*resolved.file).release())
                                 : FontHandle(mupdf::load_builtin_font(set.fontname).release());
    }
    set.setter = std::make_unique<LineSetter>(set.fontname, set.font.get(), original);
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        set.lines.push_back(set.setter->set(line));
    }
    // Checked after the last line, so that one message names all the characters that cannot be
    // written.
    if (!set.setter->missing.empty()) {
        QStringList names;
        for (const char32_t c : set.setter->missing)
            names << character_name(c);
        throw UserError(QStringLiteral("Şu karakterler hiçbir yazı tipinde bulunamadığı için yazılamıyor: %1")
                            .arg(names.join(QStringLiteral(", "))));
    }
    return set;
}

} // namespace

// Runs the same setting as an insertion and discards the result, so it throws exactly where
// insert_text_lines would refuse the text.
void check_writable(const QString& text, const QString& family, bool bold, bool italic, const OriginalFont* original)
{
    set_text(text, family, bold, italic, original);
}

int insert_text_lines(fz_page* page, QPointF point, const QString& text, const QString& family, double size,
                      Rgb color, bool bold, bool italic, std::optional<int> rotate, double line_spacing,
                      double opacity, const OriginalFont* original, TextAlign align)
{
    const SetText set = set_text(text, family, bold, italic, original);
    const QString& fontname = set.fontname;
    const LineSetter& setter = *set.setter;
    const std::vector<SetLine>& set_lines = set.lines;
    const qsizetype line_count = qsizetype(set_lines.size());

    if (original && !original->codes.empty()) {
        // the document's own font object, so that nothing new shows in its font list
        mupdf::ensure_font_object(page, fontname, original->xref);
    } else {
        // Built-in faces are embedded as Unicode fonts too: as simple fonts they could not
        // encode ğ, ş, ı, İ, Ş or Ğ.
        mupdf::ensure_font(page, fontname, original ? original->font.get() : set.font.get());
    }
    for (std::size_t i = 1; i < setter.faces.size(); ++i) {
        if (setter.faces[i].used)
            mupdf::ensure_font(page, setter.faces[i].resource, setter.faces[i].font.get());
    }

    const int rot = ((rotate.value_or(mupdf::page_rotation(page)) % 360) + 360) % 360;
    const double step = size * line_spacing;
    const QPointF advance = line_advance(rot);
    const QPointF dir = along(rot);
    const QPointF up(dir.y(), -dir.x());
    const bool measured = align != TextAlign::LEFT;

    const fz_matrix to_user = mupdf::view_to_user_matrix(page);
    QString gs;
    if (opacity < 1.0)
        gs = mupdf::ensure_opacity(page, opacity);

    QByteArray ops = "q\n";
    if (!gs.isEmpty())
        ops += "/" + gs.toLatin1() + " gs\n";
    ops += QStringLiteral("%1 %2 %3 rg\n").arg(colour_number(color.r), colour_number(color.g), colour_number(color.b)).toLatin1();
    int written = 0;
    for (qsizetype i = 0; i < line_count; ++i) {
        const SetLine& line = set_lines[size_t(i)];
        if (line.pieces.empty())
            continue;
        QPointF anchor = point + advance * (step * double(i));
        if (measured) {
            // in the widths the line is written with: the document's own for its font
            double w = line.width * size;
            if (align == TextAlign::CENTER)
                w /= 2;
            anchor -= dir * w;
        }
        // Glyph space → PDF coordinates: x along the writing direction, y towards the glyphs' top.
        const fz_matrix glyph_to_pdf = mupdf::make_matrix(float(dir.x()), float(dir.y()), float(up.x()), float(up.y()),
                                                          float(anchor.x()), float(anchor.y()));
        const fz_matrix tm = mupdf::concat(glyph_to_pdf, to_user);
        ops += QStringLiteral("BT %1 %2 %3 %4 %5 %6 Tm\n")
                   .arg(number(tm.a), number(tm.b), number(tm.c), number(tm.d), number(tm.e), number(tm.f))
                   .toLatin1();
        int face = -1;
        for (const Piece& piece : line.pieces) {
            if (piece.face != face) {
                if (face >= 0)
                    ops += "] TJ\n";
                face = piece.face;
                ops += QStringLiteral("/%1 %2 Tf [").arg(setter.faces[size_t(face)].resource, number(size)).toLatin1();
            }
            if (piece.hex.isEmpty())
                ops += " " + number(-piece.gap * 1000).toLatin1() + " ";
            else
                ops += "<" + piece.hex + ">";
        }
        ops += "] TJ ET\n";
        ++written;
    }
    ops += "Q\n";
    if (written > 0)
        mupdf::append_content(page, ops);

    if (text.contains(QLatin1Char(' ')))
        fix_space_mapping(page, fontname);
    return written;
}

// Makes spaces written with this font resource read back as U+0020. It works on the font's stored
// map, so other text using the same map is affected too. Errors are swallowed: they concern text
// extraction, not how the page looks.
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
                // The stream is replaced only if something changed, so repeated insertions with
                // the same font do not keep rewriting it.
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
