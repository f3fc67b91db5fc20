#include "mupdf/text_appearance.h"

#include "mupdf/fonts.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace mupdf {

namespace {

// What the appearance is drawn from, read once from the annotation.
struct Style {
    bool free_text = false;
    bool multiline = false;
    float w = 0; // the annotation's box, unrotated, in points
    float h = 0;
    int rotate = 0; // text boxes (/Rotate) and fields (/MK /R) turn their text against the page
    char font[32] = {0}; // the DA font resource name ("Helv")
    float size = 0; // 0: fit the box
    float color[3] = {0, 0, 0};
    int quadding = 0; // 0 left, 1 centre, 2 right
    float line = 1.2f; // line height per point of size, as MuPDF spaces lines
    float border = 1;
    int has_background = 0;
    float background[3] = {1, 1, 1};
    int has_border_color = 0;
    float border_color[3] = {0, 0, 0};
    bool border_color_stored = false; // a text box's DA names its border colour
    float opacity = 1;
};

// Grey, RGB or CMYK components as RGB.
void to_rgb(int n, const float* in, float* out)
{
    if (n == 1) {
        out[0] = out[1] = out[2] = in[0];
    } else if (n == 4) {
        for (int i = 0; i < 3; ++i)
            out[i] = (1 - in[i]) * (1 - in[3]);
    } else {
        for (int i = 0; i < 3; ++i)
            out[i] = in[i];
    }
}

// Inside a guarded call: an RGB colour from a colour array; 0 when there is none.
int read_color(fz_context* c, pdf_obj* arr, float* rgb)
{
    const int n = pdf_array_len(c, arr);
    if (n != 1 && n != 3 && n != 4)
        return 0;
    float raw[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i)
        raw[i] = pdf_array_get_real(c, arr, i);
    to_rgb(n, raw, rgb);
    return 1;
}

// What the text box's style strings say beyond MuPDF's reading of them: the DA's stroke
// colour (its border, "r g b RG") and, from the rich-text default style (/DS), the text colour,
// weight, slant, family, alignment and line height.
void apply_style_strings(Style& s, const QByteArray& da, const QString& ds, bool has_q)
{
    const QList<QByteArray> tokens = da.simplified().split(' ');
    for (qsizetype i = 3; i < tokens.size(); ++i) {
        if (tokens[i] != "RG")
            continue;
        bool ok[3] = {false, false, false};
        const float rgb[3] = {tokens[i - 3].toFloat(&ok[0]), tokens[i - 2].toFloat(&ok[1]), tokens[i - 1].toFloat(&ok[2])};
        if (ok[0] && ok[1] && ok[2]) {
            std::copy(rgb, rgb + 3, s.border_color);
            s.border_color_stored = true;
        }
    }
    if (ds.isEmpty())
        return;
    auto value = [&](const QString& property) {
        const QRegularExpression re(QStringLiteral("(?:^|;)\\s*") + property + QStringLiteral("\\s*:\\s*([^;]*)"));
        return re.match(ds).captured(1).trimmed();
    };
    const QString color = value(QStringLiteral("color"));
    if (color.size() == 7 && color.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const uint rgb = color.mid(1).toUInt(&ok, 16);
        if (ok) {
            s.color[0] = float((rgb >> 16) & 0xff) / 255;
            s.color[1] = float((rgb >> 8) & 0xff) / 255;
            s.color[2] = float(rgb & 0xff) / 255;
        }
    }
    const QString family = value(QStringLiteral("font-family")).toLower();
    const QString weight = value(QStringLiteral("font-weight")).toLower();
    const bool bold = weight == QLatin1String("bold") || weight.toInt() >= 600;
    const bool italic = value(QStringLiteral("font-style")).toLower() == QLatin1String("italic")
                        || value(QStringLiteral("font-style")).toLower() == QLatin1String("oblique");
    if (!family.isEmpty() || bold || italic) {
        static const char* const faces[3][4] = {{"Helv", "HeBo", "HeIt", "HeBI"},
                                                {"TiRo", "TiBo", "TiIt", "TiBI"},
                                                {"Cour", "CoBo", "CoIt", "CoBI"}};
        const bool serif = family.contains(QLatin1String("times"))
                           || (family.contains(QLatin1String("serif")) && !family.contains(QLatin1String("sans")));
        const bool mono = family.contains(QLatin1String("courier")) || family.contains(QLatin1String("mono"));
        const int f = serif ? 1 : mono ? 2 : 0;
        fz_strlcpy(s.font, faces[f][(bold ? 1 : 0) + (italic ? 2 : 0)], sizeof s.font);
    }
    const QString align = value(QStringLiteral("text-align")).toLower();
    if (!has_q && !align.isEmpty())
        s.quadding = align == QLatin1String("center") ? 1 : align == QLatin1String("right") ? 2 : 0;
    bool ok = false;
    const float line = value(QStringLiteral("line-height")).toFloat(&ok);
    if (ok && line > 0.5f && line < 5)
        s.line = line;
}

Style read_style(pdf_annot* annot)
{
    Style s;
    struct {
        char da[256] = {0};
        const char* ds = nullptr;
        bool has_q = false;
    } raw;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        s.free_text = pdf_annot_type(c, annot) == PDF_ANNOT_FREE_TEXT;
        const fz_rect r = pdf_dict_get_rect(c, obj, PDF_NAME(Rect));
        s.w = std::abs(r.x1 - r.x0);
        s.h = std::abs(r.y1 - r.y0);
        pdf_obj* acroform = pdf_dict_getp(c, pdf_trailer(c, pdf_annot_page(c, annot)->doc), "Root/AcroForm");
        pdf_obj* da = pdf_dict_get_inheritable(c, obj, PDF_NAME(DA));
        if (!da)
            da = pdf_dict_get(c, acroform, PDF_NAME(DA));
        const char* font = nullptr;
        int n = 0;
        float color[4] = {0, 0, 0, 0};
        pdf_parse_default_appearance(c, pdf_to_str_buf(c, da), &font, &s.size, &n, color);
        fz_strlcpy(raw.da, pdf_to_str_buf(c, da), sizeof raw.da);
        fz_strlcpy(s.font, font ? font : "Helv", sizeof s.font);
        to_rgb(n, color, s.color);
        pdf_obj* q = pdf_dict_get_inheritable(c, obj, PDF_NAME(Q));
        s.quadding = pdf_to_int(c, q ? q : pdf_dict_get(c, acroform, PDF_NAME(Q)));
        pdf_obj* w = pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(BS)), PDF_NAME(W));
        if (!pdf_is_number(c, w))
            w = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(Border)), 2);
        s.border = pdf_is_number(c, w) ? pdf_to_real(c, w) : 1;
        if (s.free_text) {
            // A text box's background is /C. Its border takes the DA's stroke colour when it
            // has one (written by this program), else the DA's fill colour, as every reader
            // that rebuilds the appearance draws it.
            s.multiline = true;
            s.rotate = pdf_dict_get_int(c, obj, PDF_NAME(Rotate));
            s.has_background = read_color(c, pdf_dict_get(c, obj, PDF_NAME(C)), s.background);
            s.has_border_color = 1;
            for (int i = 0; i < 3; ++i)
                s.border_color[i] = s.color[i];
            raw.ds = pdf_dict_get_text_string(c, obj, PDF_NAME(DS));
            raw.has_q = pdf_dict_get(c, obj, PDF_NAME(Q)) != nullptr;
            pdf_obj* ca = pdf_dict_get(c, obj, PDF_NAME(CA));
            s.opacity = pdf_is_number(c, ca) ? pdf_to_real(c, ca) : 1;
        } else {
            s.multiline = pdf_widget_type(c, annot) == PDF_WIDGET_TYPE_TEXT
                          && (pdf_field_flags(c, obj) & PDF_TX_FIELD_IS_MULTILINE);
            pdf_obj* mk = pdf_dict_get(c, obj, PDF_NAME(MK));
            // A field made on a turned page is turned back by /MK /R, to read upright.
            s.rotate = pdf_dict_get_int(c, mk, PDF_NAME(R));
            s.has_background = read_color(c, pdf_dict_get(c, mk, PDF_NAME(BG)), s.background);
            s.has_border_color = read_color(c, pdf_dict_get(c, mk, PDF_NAME(BC)), s.border_color);
        }
    });
    if (s.free_text)
        apply_style_strings(s, QByteArray(raw.da), QString::fromUtf8(raw.ds), raw.has_q);
    s.rotate = ((s.rotate % 360) + 360) % 360;
    if (s.rotate % 90)
        s.rotate = 0;
    s.quadding = std::clamp(s.quadding, 0, 2);
    s.border = std::max(s.border, 0.f);
    return s;
}

// The base-14 face behind a DA font name; Nimbus, which MuPDF builds in, covers Turkish.
Font style_font(const char* name)
{
    const QString key = QString::fromLatin1(name).left(4).toLower();
    static const QStringList known = {"helv", "hebo", "heit", "hebi", "tiro", "tibo", "tiit", "tibi",
                                      "cour", "cobo", "coit", "cobi"};
    return load_builtin_font(known.contains(key) ? key : QStringLiteral("helv"));
}

// Greedy word wrap; a word wider than the line is broken between characters.
QStringList wrap(fz_font* font, const QString& text, double size, double width)
{
    QStringList lines;
    for (const QString& paragraph : QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (text_width(font, joined, size) <= width || line.isEmpty()) {
                line = joined;
            } else {
                lines << line;
                line = word;
            }
            while (line.size() > 1 && text_width(font, line, size) > width) {
                int cut = line.size() - 1;
                while (cut > 1 && text_width(font, line.left(cut), size) > width)
                    --cut;
                lines << line.left(cut);
                line = line.mid(cut);
            }
        }
        lines << line;
    }
    return lines;
}

// How far the letters of a font reach above and below the baseline, per point of size: the
// dotted and accented capitals of Turkish (İ Ğ Ş Ç Ö Ü Â) on top, tails and cedillas below.
struct Marks {
    float top = 0.95f;
    float bottom = -0.25f; // below the baseline: negative
    float height() const { return top - bottom; }
};

Marks mark_extent(fz_font* font)
{
    static const char32_t tops[] = {U'İ', U'Ğ', U'Ş', U'Ç', U'Ö', U'Ü', U'Â', U'd', U'l'};
    static const char32_t tails[] = {U'g', U'j', U'p', U'y', U'ş', U'ç', U'Ş', U'Ç', U'ğ'};
    Marks m;
    float top = 0;
    float bottom = 0;
    guarded([&](fz_context* c) {
        for (const char32_t ch : tops) {
            const int gid = fz_encode_character(c, font, int(ch));
            if (gid > 0)
                top = std::max(top, fz_bound_glyph(c, font, gid, fz_identity).y1);
        }
        for (const char32_t ch : tails) {
            const int gid = fz_encode_character(c, font, int(ch));
            if (gid > 0)
                bottom = std::min(bottom, fz_bound_glyph(c, font, gid, fz_identity).y0);
        }
    });
    // A font that lacks the letters keeps the usual reach.
    if (top > 0.5f && top < 2)
        m.top = top;
    if (bottom < 0 && bottom > -1)
        m.bottom = bottom;
    return m;
}

struct PlacedLine {
    QByteArray utf8;
    float x = 0;
    float y = 0; // baseline, from the top
};

// The DA without its stroke colour operators.
QByteArray without_stroke_color(const QByteArray& da)
{
    QList<QByteArray> kept;
    for (const QByteArray& token : da.simplified().split(' ')) {
        if (token == "RG")
            kept.resize(std::max<qsizetype>(kept.size() - 3, 0));
        else if (!token.isEmpty())
            kept << token;
    }
    return kept.join(' ');
}

QByteArray raw_da(pdf_annot* annot)
{
    char da[256] = {0};
    guarded([&](fz_context* c) {
        fz_strlcpy(da, pdf_dict_get_text_string(c, pdf_annot_obj(c, annot), PDF_NAME(DA)), sizeof da);
    });
    return QByteArray(da);
}

} // namespace

Color text_box_border(pdf_annot* annot)
{
    const Style s = read_style(annot);
    if (!s.border_color_stored)
        return std::nullopt;
    return Rgb{s.border_color[0], s.border_color[1], s.border_color[2]};
}

void set_text_box_border(pdf_annot* annot, const Color& color)
{
    QByteArray da = without_stroke_color(raw_da(annot));
    if (color) {
        auto num = [](double v) { return QByteArray::number(std::clamp(v, 0.0, 1.0), 'g', 4); };
        da += ' ' + num(color->r) + ' ' + num(color->g) + ' ' + num(color->b) + " RG";
    }
    const QByteArray text = da.trimmed();
    const char* t = text.constData();
    guarded([&](fz_context* c) {
        pdf_dict_put_string(c, pdf_annot_obj(c, annot), PDF_NAME(DA), t, strlen(t));
        pdf_dirty_annot(c, annot);
    });
}

bool winansi_can_encode(const QString& text)
{
    for (const char32_t ch : text.toUcs4()) {
        if (ch != '\n' && ch != '\r' && ch != '\t' && fz_windows_1252_from_unicode(int(ch)) < 0)
            return false;
    }
    return true;
}

std::optional<QString> own_appearance_text(pdf_annot* annot)
{
    const char* text = nullptr;
    int shown = 0;
    int always = 0;
    guarded([&](fz_context* c) {
        pdf_obj* obj = pdf_annot_obj(c, annot);
        const int type = pdf_annot_type(c, annot);
        if (type == PDF_ANNOT_FREE_TEXT) {
            // Always drawn here: MuPDF would stroke the border in the text colour and ignore
            // the rich-text style.
            shown = 1;
            text = pdf_annot_contents(c, annot);
            always = 1;
        } else if (type == PDF_ANNOT_WIDGET) {
            const int widget = pdf_widget_type(c, annot);
            const int flags = pdf_field_flags(c, obj);
            const bool text_field = widget == PDF_WIDGET_TYPE_TEXT && !(flags & PDF_TX_FIELD_IS_PASSWORD);
            if (text_field || widget == PDF_WIDGET_TYPE_COMBOBOX || widget == PDF_WIDGET_TYPE_LISTBOX) {
                shown = 1;
                text = pdf_field_value(c, obj);
                // MuPDF sets the accents and tails of small fields outside the box (Ç, İ, Ş):
                // one-value fields are always drawn here. List boxes (all options shown) and
                // comb fields keep MuPDF's layout while WinAnsi serves.
                always = (text_field && !(flags & PDF_TX_FIELD_IS_COMB)) || widget == PDF_WIDGET_TYPE_COMBOBOX;
            }
        }
    });
    const QString shown_text = QString::fromUtf8(text);
    if (!shown || (!always && winansi_can_encode(shown_text)))
        return std::nullopt;
    return shown_text;
}

void write_unicode_appearance(pdf_annot* annot, const QString& text)
{
    const Style s = read_style(annot);
    const Font font = style_font(s.font);
    // The text runs along the box as the reader sees it: a quarter turn swaps the sides.
    const bool quarter = s.rotate == 90 || s.rotate == 270;
    const float tw = quarter ? s.h : s.w;
    const float th = quarter ? s.w : s.h;
    const float pad = std::max(2 * s.border, 2.f);
    const float inner_w = std::max(tw - 2 * pad, 1.f);
    const float LINE = s.line;
    const Marks marks = mark_extent(font.get());
    // Where the letters may go from top to bottom: inside the border, with a little air that
    // small boxes cannot spare.
    const float air = std::min(1.f, 0.05f * th);
    const float inset = s.border + air;
    const float room = std::max(th - 2 * inset, 1.f);

    // A given size shrinks when the accents and tails of one line would cross a field's border.
    const float fits = std::max(room / marks.height(), 2.f);
    float size = s.size > 0 && !s.free_text ? std::min(s.size, fits) : s.size;
    QStringList lines;
    if (s.multiline) {
        // A size of 0 asks for the largest size (up to 12) at which the text fits the box.
        size = size > 0 ? size : 12;
        // A text box keeps its words whole: a word wider than the box makes the text smaller
        // rather than being broken between its letters.
        if (s.free_text) {
            double widest = 0;
            for (const QString& word : QString(text).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                widest = std::max(widest, text_width(font.get(), word, size));
            if (widest > inner_w)
                size = std::max(float(size * inner_w / widest), 2.f);
        }
        lines = wrap(font.get(), text, size, inner_w);
        auto height = [&] { return ((lines.size() - 1) * LINE + marks.height()) * size; };
        while (s.size <= 0 && size > 4 && height() > room) {
            size -= 0.5f;
            lines = wrap(font.get(), text, size, inner_w);
        }
    } else {
        lines << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
        // A size of 0 asks for the size that fills the box's height and fits its width.
        if (s.size <= 0) {
            size = fits;
            const double width = text_width(font.get(), lines.front(), size);
            if (width > inner_w)
                size = std::max(float(size * inner_w / width), 2.f);
        }
    }

    std::vector<PlacedLine> placed;
    for (int i = 0; i < lines.size(); ++i) {
        PlacedLine line;
        line.utf8 = lines[i].toUtf8();
        const float width = float(text_width(font.get(), lines[i], size));
        line.x = s.quadding == 1 ? (tw - width) / 2 : s.quadding == 2 ? tw - pad - width : pad;
        // Several lines start at the top, the dots of İ inside the border; one line has its
        // marks centred in the box.
        line.y = s.multiline ? inset + marks.top * size + i * size * LINE
                             : th / 2 + (marks.top + marks.bottom) / 2 * size;
        placed.push_back(std::move(line));
    }

    fz_font* f = font.get();
    const PlacedLine* rows = placed.data();
    const int row_count = int(placed.size());
    guarded([&](fz_context* c) {
        fz_display_list* list = nullptr;
        fz_device* dev = nullptr;
        fz_path* path = nullptr;
        fz_stroke_state* stroke = nullptr;
        fz_text* shown = nullptr;
        fz_var(list);
        fz_var(dev);
        fz_var(path);
        fz_var(stroke);
        fz_var(shown);
        fz_try(c)
        {
            fz_colorspace* rgb = fz_device_rgb(c);
            list = fz_new_display_list(c, fz_make_rect(0, 0, tw, th));
            dev = fz_new_list_device(c, list);
            if (s.has_background) {
                path = fz_new_path(c);
                fz_rectto(c, path, 0, 0, tw, th);
                fz_fill_path(c, dev, path, 0, fz_identity, rgb, s.background, s.opacity, fz_default_color_params);
                fz_drop_path(c, path);
                path = nullptr;
            }
            if (s.border > 0 && s.has_border_color) {
                path = fz_new_path(c);
                const float half = s.border / 2;
                fz_rectto(c, path, half, half, tw - half, th - half);
                stroke = fz_new_stroke_state(c);
                stroke->linewidth = s.border;
                fz_stroke_path(c, dev, path, stroke, fz_identity, rgb, s.border_color, s.opacity,
                               fz_default_color_params);
            }
            shown = fz_new_text(c);
            for (int i = 0; i < row_count; ++i) {
                const fz_matrix trm = fz_make_matrix(size, 0, 0, -size, rows[i].x, rows[i].y);
                fz_show_string(c, shown, f, trm, rows[i].utf8.constData(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            }
            fz_fill_text(c, dev, shown, fz_identity, rgb, s.color, s.opacity, fz_default_color_params);
            fz_close_device(c, dev);
            pdf_set_annot_appearance_from_display_list(c, annot, "N", nullptr, fz_rotate(float(s.rotate)), list);
        }
        fz_always(c)
        {
            fz_drop_text(c, shown);
            fz_drop_stroke_state(c, stroke);
            fz_drop_path(c, path);
            fz_drop_device(c, dev);
            fz_drop_display_list(c, list);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace mupdf
