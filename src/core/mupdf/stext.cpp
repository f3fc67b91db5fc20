#include "mupdf/stext.h"

#include "mupdf/pages.h"

namespace mupdf {

namespace {

using StextPage = Handle<fz_stext_page, fz_drop_stext_page>;

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1));
}

int font_flags(fz_context* c, fz_font* font)
{
    int flags = 0;
    if (fz_font_is_italic(c, font))
        flags |= SPAN_ITALIC;
    if (fz_font_is_serif(c, font))
        flags |= SPAN_SERIF;
    if (fz_font_is_monospaced(c, font))
        flags |= SPAN_MONOSPACED;
    if (fz_font_is_bold(c, font))
        flags |= SPAN_BOLD;
    return flags;
}

void append_char(QString& text, int c)
{
    const char32_t cp = char32_t(c);
    text.append(QString::fromUcs4(&cp, 1));
}

} // namespace

StructuredText extract_text(fz_page* page)
{
    const fz_point size = unrotated_size(page);
    const fz_matrix derotate = derotation_matrix(page);
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page(c, fz_make_rect(0, 0, size.x, size.y)); });
    StextPage text(raw);
    guarded([&](fz_context* c) {
        fz_stext_options options = {};
        options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
        fz_device* dev = fz_new_stext_device(c, raw, &options);
        fz_try(c)
        {
            fz_run_page(c, page, dev, derotate, nullptr);
            fz_close_device(c, dev);
        }
        fz_always(c) fz_drop_device(c, dev);
        fz_catch(c) fz_rethrow(c);
    });

    // MuPDF's structures are walked outside guarded(): reading fields and asking a font for
    // its name and style cannot fail.
    fz_context* c = ctx();
    StructuredText blocks;
    for (fz_stext_block* b = raw->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        Block block;
        block.bbox = to_qrect(b->bbox);
        for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
            Line line;
            line.bbox = to_qrect(l->bbox);
            line.dir = QPointF(l->dir.x, l->dir.y);
            Span* span = nullptr;
            fz_font* span_font = nullptr;
            for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
                if (!span || ch->font != span_font || ch->size != float(span->size) || ch->color != span->color) {
                    line.spans.emplace_back();
                    span = &line.spans.back();
                    span_font = ch->font;
                    span->origin = QPointF(ch->origin.x, ch->origin.y);
                    span->font = QString::fromUtf8(fz_font_name(c, ch->font));
                    span->size = ch->size;
                    span->color = ch->color;
                    span->flags = font_flags(c, ch->font);
                }
                const QRectF box = to_qrect(fz_rect_from_quad(ch->quad));
                append_char(span->text, ch->c);
                span->chars.push_back(TextChar{char32_t(ch->c), QPointF(ch->origin.x, ch->origin.y), box});
                span->bbox = span->bbox.isNull() ? box : span->bbox.united(box);
            }
            block.lines.push_back(std::move(line));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace mupdf
