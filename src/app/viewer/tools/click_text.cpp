// The text tools' clicks: adding text at a point and editing the span under it.

#include "viewer/tools/click.h"

#include "dialogs/text_dialog.h"
#include "document/pdf_document.h"
#include "fonts/font_matching.h"
#include "mupdf/geometry.h"
#include "operations/coordinates.h"
#include "operations/spans.h"
#include "operations/text_insert.h"
#include "settings/tool_settings.h"

#include <cmath>

// Asks first and edits afterwards, so a cancelled or blank answer leaves document and settings
// alone. The dialog starts from the settings, and its values are written back to them only once
// the edit reports success.
void ClickHandler::add_text(int pno, QPointF sp)
{
    const ToolSettings& settings = host.settings();
    TextOptions options;
    options.title = QStringLiteral("Metin ekle");
    options.family = settings.font_family;
    options.size = settings.font_size;
    options.color = settings.text_color.value_or(Rgb{0, 0, 0});
    options.bold = settings.bold;
    options.italic = settings.italic;
    options.align = settings.text_align;
    const std::optional<TextValues> result = TextDialog::ask(host.dialog_parent(), host.settings(), options);
    // Trimming serves this test only; the text is inserted with its outer white space.
    if (!result || result->text.trimmed().isEmpty())
        return;

    // The click marks the top of the first line, not its baseline.
    const QPointF v = host.scene_to_view_pt(pno, sp) + QPointF(0, 0.85 * result->size);
    // The drop to the baseline is added in view coordinates, before the conversion to PDF, so that
    // it points down as the page is displayed, also on a turned page. A click at view y 100 with
    // size 20 puts the baseline at 100 + 0.85 * 20 = 117.
    const bool added = host.model()->edit(QStringLiteral("Metin ekle"), DocumentChange::on_pages({pno}), [&] {
        fz_page* page = host.page(pno);
        const fz_point at = operations::view_to_pdf_point(page, mupdf::make_point(v));
        operations::insert_text_lines(page, QPointF(at.x, at.y), result->text, result->family, result->size,
                                      result->color, result->bold, result->italic, std::nullopt, 1.2,
                                      result->opacity, nullptr, result->align);
    });
    if (!added)
        return;

    // The next text starts out as this one.
    host.update_settings([&](ToolSettings& s) {
        s.font_family = result->family;
        s.font_size = result->size;
        s.text_color = result->color;
        s.bold = result->bold;
        s.italic = result->italic;
        s.text_align = result->align;
    });
}

void ClickHandler::edit_text(int pno, QPointF pt)
{
    const auto found = host.span_at(pno, pt);
    if (!found) {
        host.message(QStringLiteral("Burada düzenlenebilir metin bulunamadı."));
        return;
    }
    // Both references point into found, a value this method owns, so they stay valid while the
    // dialog is open and through the edit.
    const operations::Span& span = found->first;
    const operations::Line& line = found->second;
    if (span.rtl) {
        // New text is written left to right: an Arabic or Hebrew span would come out mirrored.
        host.message(QStringLiteral("Sağdan sola yazılan metin henüz düzenlenemiyor."));
        return;
    }
    std::optional<operations::OriginalFont> original = operations::original_font(host.page(pno), span);
    // The look is worked out before the check below may drop the original font, so a font that
    // can't write the text still shapes the suggested family and style.
    const fonts::SpanStyle style = operations::span_look(host.page(pno), span, original ? &*original : nullptr);
    // White space around the text keeps its place without being written again.
    if (original && !original->supports(span.text.trimmed()))
        original.reset();

    TextOptions options;
    options.title = QStringLiteral("Metni düzenle");
    options.text = span.text;
    options.family = style.family;
    // Rounded to one decimal: a span of size 11.96 is offered as 12.
    options.size = std::round(span.size * 10) / 10;
    options.color = operations::span_color(span);
    options.bold = style.bold;
    options.italic = style.italic;
    options.single_line = true;
    options.info = QStringLiteral("Orijinal font: %1").arg(fonts::display_name(span.font));
    options.original = original;
    options.align = operations::guess_alignment(host.page_text(pno), span, line);
    const std::optional<TextValues> result = TextDialog::ask(host.dialog_parent(), host.settings(), options);
    // Only a cancelled dialog stops here. Unlike in add_text, a blank answer goes on to
    // replace_span.
    if (!result)
        return;

    // Must be a copy: page_text returns a reference to what the view keeps, while the column check
    // after the edit needs the layout from before it.
    const operations::StructuredText page_before = host.page_text(pno);
    operations::LineShift shift;
    bool used = false;
    host.clear_hover();
    const bool done = host.model()->edit(QStringLiteral("Metni düzenle"), DocumentChange::on_pages({pno}), [&] {
        // The callback fills used and shift; they are read only after the edit has reported
        // success.
        used = operations::replace_span(host.page(pno), span, line, result->text, result->family, result->size,
                                        result->color, result->bold, result->italic,
                                        result->original && original ? &*original : nullptr, result->align, &shift);
    });
    if (!done)
        return;
    QStringList notes;
    // Shown when the answer asked for the original font, replace_span did not report using it, and
    // there is visible text to speak of.
    if (result->original && !used && !result->text.trimmed().isEmpty())
        notes << QStringLiteral("Belgedeki font yeni karakterleri içermediği için %1 kullanıldı.").arg(result->family);
    if (operations::runs_past_column(page_before, line, shift))
        notes << QStringLiteral("Yeni metin satırın sütun kenarını aşıyor.");
    if (!notes.isEmpty())
        host.message(notes.join(QLatin1Char(' ')));
}
