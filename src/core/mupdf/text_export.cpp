/*
 * Extracts a page's text as blocks, HTML or plain text, each time from a new structured-text page
 * that is freed on return. The block dump walks MuPDF's linked lists itself and copies them into
 * plain structs; the other two let MuPDF format the text, then copy its buffer. The calls share no
 * state.
 */
#include "mupdf/text_export.h"

#include "mupdf/buffers.h"

namespace mupdf {

namespace {

using StextPage = Handle<fz_stext_page, fz_drop_stext_page>;

StextPage text_page(fz_page* page, bool images)
{
    fz_stext_options options = {};
    // A kept ligature stays one character, so "fi" may come out as U+FB01; text outside the media
    // box is dropped.
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    if (images)
        options.flags |= FZ_STEXT_PRESERVE_IMAGES;
    fz_stext_page* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_stext_page_from_page(c, page, &options); });
    return StextPage(raw);
}

void append_utf8(std::string& out, int rune)
{
    // Broken fonts can map glyphs to surrogates or beyond Unicode; JSON readers refuse those.
    if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF || rune < 0)
        rune = 0xFFFD;
    char bytes[FZ_UTFMAX];
    // The bytes have no terminator, so the count sets the length: U+FFFD gives EF BF BD, n = 3.
    const int n = fz_runetochar(bytes, rune);
    out.append(bytes, size_t(n));
}

// A text block's lines, each ended by a newline.
void append_block_text(std::string& out, fz_stext_block* block)
{
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
        for (fz_stext_char* ch = line->first_char; ch; ch = ch->next)
            append_utf8(out, ch->c);
        out += '\n';
    }
}

} // namespace

std::vector<DumpedBlock> dumped_blocks(fz_page* page, bool images)
{
    const StextPage text = text_page(page, images);
    std::vector<DumpedBlock> blocks;
    for (fz_stext_block* b = text->first_block; b; b = b->next) {
        DumpedBlock block;
        block.bbox = b->bbox;
        block.image = b->type == FZ_STEXT_BLOCK_IMAGE;
        block.type = b->type;
        // Lines sit in a union that image blocks use for other data, so only text blocks may be
        // walked.
        if (b->type == FZ_STEXT_BLOCK_TEXT)
            append_block_text(block.text, b);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

QByteArray page_html(fz_page* page, int index)
{
    const StextPage text = text_page(page, false);
    fz_stext_page* raw = text.get();
    const Buffer html = written_buffer(4096, [&](fz_context* c, fz_output* out) {
        fz_print_stext_page_as_html(c, out, raw, index);
    });
    return copied_bytes(html.get());
}

QString page_plain_text(fz_page* page)
{
    const StextPage text = text_page(page, false);
    fz_buffer* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_buffer_from_stext_page(c, text.get()); });
    // Owns the buffer before the conversion, so it is released even if that throws.
    const Buffer buffer(raw);
    return QString::fromUtf8(copied_bytes(raw));
}

} // namespace mupdf
