// What a rectangle tool's rectangle becomes: shapes, redaction marks, whiteout, text boxes and
// stamps here; links, fields and the crop box in rect_fields.cpp. The view finishes zooming
// (its layout) and placing images (its image selection).

#include "viewer/tools/rect.h"

#include "dialogs/widgets/ask_multiline.h"
#include "document/pdf_document.h"
#include "mupdf/page_content.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "settings/tool_settings.h"

#include <QDate>

#include <algorithm>

namespace {

// The size (points) a click gives to tools that do not need a drag.
constexpr QSizeF FREETEXT_SIZE(200, 60);
constexpr QSizeF STAMP_SIZE(170, 50);

} // namespace

// Works in two passes: the first switch turns away tools the view finishes, the second acts on the
// rectangle. True means the gesture is dealt with, even when nothing was added. Needs g.rect to be
// set, which release does before the call.
bool RectHandler::finish_own(const Gesture& g)
{
    switch (g.tool) {
    case Tool::RECT:
    case Tool::ELLIPSE:
    case Tool::REDACT:
    case Tool::WHITEOUT:
    case Tool::FREETEXT:
    case Tool::STAMP:
    case Tool::LINK:
    case Tool::FIELD_TEXT:
    case Tool::FIELD_CHECK:
    case Tool::FIELD_COMBO:
    case Tool::CROP: break;
    default: return false;
    }
    QRectF srect = *g.rect;
    if (!g.moved) {
        // A plain click gives a size only to text boxes and stamps; for the other tools it ends
        // here without a change.
        if (g.tool != Tool::FREETEXT && g.tool != Tool::STAMP)
            return true;
        // The click is the top-left corner; the box may reach beyond the page.
        srect = QRectF(g.sp0, (g.tool == Tool::STAMP ? STAMP_SIZE : FREETEXT_SIZE) * host.scale());
    }
    if (srect.width() < MIN_RECT || srect.height() < MIN_RECT)
        return true;
    const QRectF rect = host.scene_rect_to_pdf(g.pno, srect);
    switch (g.tool) {
    case Tool::REDACT: add_redact_mark(g.pno, rect); break;
    case Tool::WHITEOUT: add_whiteout(g.pno, rect); break;
    case Tool::FREETEXT: add_freetext(g.pno, rect); break;
    case Tool::STAMP: add_stamp(g.pno, rect, srect); break;
    case Tool::LINK: add_link(g.pno, rect); break;
    case Tool::FIELD_TEXT:
    case Tool::FIELD_CHECK:
    case Tool::FIELD_COMBO: add_field(g.tool, g.pno, rect); break;
    case Tool::CROP: crop(g.pno, rect); break;
    // Only RECT and ELLIPSE get here, as the first switch has let no other tool through.
    default: add_shape(g.tool, g.pno, rect); break;
    }
    return true;
}

void RectHandler::add_shape(Tool tool, int pno, QRectF rect)
{
    const int type = tool == Tool::ELLIPSE ? PDF_ANNOT_CIRCLE : PDF_ANNOT_SQUARE;
    const ToolSettings& settings = host.settings();
    const mupdf::AnnotStyle style = gesture::annot_style(settings, settings.stroke, settings.fill, true);
    add_annotation(QStringLiteral("Şekil ekle"), pno,
                   [&](fz_page* page) { mupdf::add_shape(page, type, rect, style); });
}

void RectHandler::add_redact_mark(int pno, QRectF rect)
{
    const Color fill = host.settings().redact_fill;
    const bool done = host.model()->edit(QStringLiteral("Karartma işaretle"),
                                         DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS), [&] {
                                             mupdf::add_redaction_mark(host.page(pno), rect, fill, QString());
                                         });
    // Shown only when the edit went through, since the mark alone removes nothing until the
    // redactions are applied.
    if (done)
        host.message(QStringLiteral("Karartma işaretlendi. Kalıcı yapmak için Belge > Karartmaları Uygula."));
}

void RectHandler::add_whiteout(int pno, QRectF rect)
{
    // Without a chosen fill the cover is white. It is painted into the page content and is no
    // annotation, hence the PAGE_CONTENT flag.
    const Rgb fill = host.settings().fill.value_or(Rgb{1, 1, 1});
    host.model()->edit(QStringLiteral("Beyaz kapatma"), DocumentChange::on_pages({pno}, ChangeFlag::PAGE_CONTENT),
                       [&] { mupdf::fill_rect_on_top(host.page(pno), rect, fill); });
}

void RectHandler::add_freetext(int pno, QRectF rect)
{
    const std::optional<QString> text =
        dialogs::ask_multiline(host.dialog_parent(), QStringLiteral("Metin kutusu"), QStringLiteral("Metin:"));
    // Cancelled or blank text leaves before the edit, so no empty box is added.
    if (!text || text->trimmed().isEmpty())
        return;
    const ToolSettings& s = host.settings();
    QString css = QStringLiteral("font-family: '%1'; font-size: %2pt; color: %3;")
                      .arg(s.font_family, QString::number(s.font_size), gesture::css_hex(s.text_color));
    if (s.bold)
        css += QStringLiteral(" font-weight: bold;");
    if (s.italic)
        css += QStringLiteral(" font-style: italic;");
    mupdf::TextBoxStyle style;
    style.rich_text = mupdf::rich_text_body(*text);
    style.default_style = css;
    style.font_size = s.font_size;
    style.text_color = s.text_color.value_or(Rgb{});
    style.background = s.fill;
    // With a width of 0 the style keeps its default border and width, whatever the stroke colour.
    if (s.width > 0) {
        style.border = s.stroke;
        style.width = s.width;
    }
    style.opacity = s.opacity;
    style.contents = *text;
    style.author = s.author;
    add_annotation(QStringLiteral("Metin kutusu ekle"), pno, [&](fz_page* page) {
        // The rotation is read once the page is at hand; the lambda holds style by reference, so
        // it can still fill it in.
        style.rotate = mupdf::page_rotation(page);
        mupdf::add_text_box(page, rect, style);
    });
}

void RectHandler::add_stamp(int pno, QRectF rect, QRectF srect)
{
    const ToolSettings& s = host.settings();
    QString text = s.stamp.isEmpty() ? QStringLiteral("ONAYLANDI") : s.stamp;
    // The date goes in before the author, so an author name that contains {date} is not expanded.
    text.replace(QLatin1String("{date}"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    text.replace(QLatin1String("{author}"), s.author);
    // Dropping the carriage returns keeps them out of the length count. The split gives at least
    // one line, even for empty text, so the division by lines.size() below is sound.
    const QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    // Points as displayed: the box may be turned with its page.
    const double h = srect.height() / host.scale();
    const double w = srect.width() / host.scale();
    qsizetype longest = 0;
    for (const QString& line : lines)
        longest = std::max(longest, line.size());
    // Guards the division below when every line is empty.
    longest = std::max<qsizetype>(longest, 1);
    // The smaller of the size that fits the height and the one that fits the longest line, but at
    // least 6 pt, so text may outgrow a tiny box. For ONAYLANDI in 170 by 50: 50 / 1 * 0.55 = 27.5
    // by height, (170 - 8) / (9 * 0.75) = 24 by width, so 24 pt.
    const double size = std::max(6.0, std::min(h / lines.size() * 0.55, (w - 8) / (longest * 0.75)));
    // Black stands in for an unset colour, so color has a value and can be dereferenced below.
    const Color color = s.stamp_color ? s.stamp_color : Color(Rgb{});
    mupdf::TextBoxStyle style;
    style.rich_text = mupdf::rich_text_body(text);
    style.default_style = QStringLiteral("font-family: Arial; font-weight: bold; font-size: %1pt; color: %2; "
                                         "text-align: center; line-height: 1.05;")
                              .arg(QString::number(size, 'f', 1), gesture::css_hex(color));
    style.font_size = size;
    style.text_color = *color;
    style.border = color;
    style.width = 2.2;
    style.opacity = s.opacity;
    style.align = 1;
    style.contents = text;
    style.author = s.author;
    style.subject = QStringLiteral("Damga");
    add_annotation(QStringLiteral("Damga ekle"), pno, [&](fz_page* page) {
        style.rotate = mupdf::page_rotation(page);
        mupdf::add_text_box(page, rect, style);
    });
}
