/*
 * Reads fonts out of PDF documents through MuPDF, loads faces from files, buffers or the built-in
 * set, and measures their glyphs. Calls that can fail run inside guarded blocks, which fill plain
 * locals; Qt strings, containers and owning handles are built from these afterwards. Functions
 * taking an object number work on the document's font dictionaries, while those taking an fz_font
 * work on a loaded face. Glyph numbers tie the second group together: a character is first turned
 * into a glyph, which the outline and advance functions then take. Listing page fonts and reading
 * a font's codes share one helper that repeats a walk when its array was too small.
 */
#include "mupdf/fonts.h"

#include <QFile>

#include <algorithm>

namespace mupdf {

namespace {

// Items of a guarded walk, filled by index and never grown inside it (an allocation failing
// there would throw through MuPDF's handler): `walk(c, out, room, found)` writes up to `room`
// items at `out` and counts in `found` all it met. A walk that met more than there was room for
// is made again with room for all.
template <class T, class Walk>
std::vector<T> collect(size_t initial, Walk walk)
{
    std::vector<T> items(initial);
    size_t found = 0;
    auto body = [&](fz_context* c) {
        // The body may run twice, so the count restarts; otherwise the second walk would add to
        // the first and write past its own items.
        found = 0;
        walk(c, items.data(), items.size(), found);
    };
    guarded(body);
    // With 1024 slots and 1500 items met, the first walk stores 1024 and counts 1500; the array
    // then grows to 1500 and the second walk fills it from the start.
    if (found > items.size()) {
        items.resize(found);
        guarded(body);
    }
    // Cuts off unused slots: 64 slots with 5 items found leave 5. The minimum keeps the size
    // within what was written should the second walk count more than the first.
    items.resize(std::min(found, items.size()));
    return items;
}

} // namespace

// Walks the page's resource dictionaries and those of nested forms. A font named in two different
// dictionaries is listed once for each, and a font written directly in the dictionary, not as a
// reference, gets xref 0.
std::vector<PageFontEntry> list_page_fonts(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    // Names are borrowed from the document's objects, which outlive this call; the QStrings
    // are made after the guarded walk.
    struct Raw {
        int xref;
        const char* basefont;
        const char* resource_name;
    };
    const std::vector<Raw> raw = collect<Raw>(64, [&](fz_context* c, Raw* out, size_t room, size_t& found) {
        // Forms may nest and repeat: a small explicit stack, each dictionary visited once.
        pdf_obj* stack[64];
        int top = 0;
        pdf_obj* seen[256];
        int seen_count = 0;
        // Resources may sit on a parent node of the page tree, so the lookup climbs to the
        // ancestors.
        stack[top++] = pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources));
        while (top > 0) {
            // Resolving first makes the pointer comparison below work: two references to one
            // dictionary yield the same object, which also ends loops of forms that draw each
            // other.
            pdf_obj* res = pdf_resolve_indirect(c, stack[--top]);
            if (!pdf_is_dict(c, res))
                continue;
            bool visited = false;
            for (int i = 0; i < seen_count && !visited; ++i)
                visited = seen[i] == res;
            // After 256 distinct dictionaries the rest are skipped, which bounds the work and
            // keeps the array from overflowing.
            if (visited || seen_count == 256)
                continue;
            seen[seen_count++] = res;
            pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
            for (int i = 0, n = pdf_dict_len(c, fonts); i < n; ++i) {
                pdf_obj* ref = pdf_dict_get_val(c, fonts, i);
                if (found < room)
                    out[found] = Raw{pdf_to_num(c, ref), pdf_to_name(c, pdf_dict_get(c, ref, PDF_NAME(BaseFont))),
                                     pdf_to_name(c, pdf_dict_get_key(c, fonts, i))};
                // Counted even when there was no room to store it, since collect learns from this
                // number how large the second walk's array must be.
                ++found;
            }
            pdf_obj* xobjects = pdf_dict_get(c, res, PDF_NAME(XObject));
            for (int i = 0, n = pdf_dict_len(c, xobjects); i < n && top < 64; ++i) {
                pdf_obj* x = pdf_dict_get_val(c, xobjects, i);
                // Images have no resources to search. A form without its own pushes a null, which
                // the dictionary test drops when it is popped.
                if (pdf_name_eq(c, pdf_dict_get(c, x, PDF_NAME(Subtype)), PDF_NAME(Form)))
                    stack[top++] = pdf_dict_get(c, x, PDF_NAME(Resources));
            }
        }
    });
    std::vector<PageFontEntry> out;
    out.reserve(raw.size());
    for (const Raw& r : raw)
        out.push_back(PageFontEntry{r.xref, QString::fromUtf8(r.basefont), QString::fromUtf8(r.resource_name)});
    return out;
}

// Finds the embedded program through the font descriptor and returns its decoded bytes. Without an
// embedded program the type stays "n/a" and the bytes stay empty.
FontProgram extract_font_program(pdf_document* doc, int xref)
{
    FontProgram program;
    program.type = QStringLiteral("n/a");
    fz_buffer* buf = nullptr;
    const char* type = "n/a";
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, xref);
        fz_try(c)
        {
            // A composite font keeps its descriptor on its descendant. For a simple font this
            // lookup gives null, and the font's own descriptor is used.
            pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
            pdf_obj* desc = pdf_dict_get(c, descendant ? descendant : font, PDF_NAME(FontDescriptor));
            pdf_obj* file = nullptr;
            if ((file = pdf_dict_get(c, desc, PDF_NAME(FontFile))))
                type = "pfa";
            else if ((file = pdf_dict_get(c, desc, PDF_NAME(FontFile2))))
                type = "ttf";
            else if ((file = pdf_dict_get(c, desc, PDF_NAME(FontFile3)))) {
                // FontFile3 holds several formats, told apart by the stream's Subtype: OpenType is
                // a full font file, and anything else is reported as bare CFF.
                pdf_obj* sub = pdf_dict_get(c, file, PDF_NAME(Subtype));
                type = pdf_name_eq(c, sub, PDF_NAME(OpenType)) ? "otf" : "cff";
            }
            if (file)
                buf = pdf_load_stream(c, file);
        }
        fz_always(c) pdf_drop_obj(c, font);
        fz_catch(c) fz_rethrow(c);
    });
    // Takes over the reference before the copy below, so the buffer is released even if building
    // the byte array throws.
    Buffer holder(buf);
    if (buf) {
        unsigned char* data = nullptr;
        const size_t n = fz_buffer_storage(ctx(), buf, &data);
        program.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(n));
        program.type = QString::fromLatin1(type);
    }
    return program;
}

// A ToUnicode entry that is a name such as Identity-H, or is missing, gives no value, because
// there is no stream number to load or update.
std::optional<int> to_unicode_stream(pdf_document* doc, int xref)
{
    int num = 0;
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, xref);
        pdf_obj* map = pdf_dict_get(c, font, PDF_NAME(ToUnicode));
        if (pdf_is_indirect(c, map) && pdf_is_stream(c, map))
            num = pdf_to_num(c, map);
        pdf_drop_obj(c, font);
    });
    return num > 0 ? std::optional<int>(num) : std::nullopt;
}

// Returns the data with the stream's filters already undone, as a copy that outlives the MuPDF
// buffer.
QByteArray load_stream(pdf_document* doc, int num)
{
    fz_buffer* buf = nullptr;
    guarded([&](fz_context* c) { buf = pdf_load_stream_number(c, doc, num); });
    Buffer holder(buf);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx(), buf, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(n));
}

void update_stream(pdf_document* doc, int num, const QByteArray& bytes, bool compressed)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, data, size);
        pdf_obj* ref = nullptr;
        // Assigned inside fz_try and read in fz_always: without fz_var its value could be lost
        // when an error jumps out, and the reference would leak.
        fz_var(ref);
        fz_try(c)
        {
            ref = pdf_new_indirect(c, doc, num, 0);
            pdf_update_stream(c, doc, ref, buf, compressed ? 1 : 0);
        }
        fz_always(c)
        {
            pdf_drop_obj(c, ref);
            fz_drop_buffer(c, buf);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

Font load_font_file(const QString& path, const QByteArray& name)
{
    const QByteArray file = QFile::encodeName(path);
    const char* p = file.constData();
    // A null name tells MuPDF to take the name from the font program.
    const char* n = name.isEmpty() ? nullptr : name.constData();
    fz_font* font = nullptr;
    guarded([&](fz_context* c) { font = fz_new_font_from_file(c, n, p, 0, 0); });
    return Font(font);
}

Font load_font_buffer(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    fz_font* font = nullptr;
    guarded([&](fz_context* c) {
        // The font holds on to its buffer for as long as it lives, so it gets a copy and does not
        // depend on the caller's bytes. Our own reference is dropped below; the font keeps
        // another.
        fz_buffer* buf = fz_new_buffer_from_copied_data(c, data, size);
        fz_try(c) font = fz_new_font_from_buffer(c, nullptr, buf, 0, 0);
        fz_always(c) fz_drop_buffer(c, buf);
        fz_catch(c) fz_rethrow(c);
    });
    return Font(font);
}

Font load_builtin_font(const QString& short_name)
{
    // The default serves "helv" and also any short name not listed below, so an unknown name gives
    // Helvetica and not an error.
    const char* name = "Helvetica";
    if (short_name == QLatin1String("hebo"))
        name = "Helvetica-Bold";
    else if (short_name == QLatin1String("heit"))
        name = "Helvetica-Oblique";
    else if (short_name == QLatin1String("hebi"))
        name = "Helvetica-BoldOblique";
    else if (short_name == QLatin1String("tiro"))
        name = "Times-Roman";
    else if (short_name == QLatin1String("tibo"))
        name = "Times-Bold";
    else if (short_name == QLatin1String("tiit"))
        name = "Times-Italic";
    else if (short_name == QLatin1String("tibi"))
        name = "Times-BoldItalic";
    else if (short_name == QLatin1String("cour"))
        name = "Courier";
    else if (short_name == QLatin1String("cobo"))
        name = "Courier-Bold";
    else if (short_name == QLatin1String("coit"))
        name = "Courier-Oblique";
    else if (short_name == QLatin1String("cobi"))
        name = "Courier-BoldOblique";
    else if (short_name == QLatin1String("symb"))
        name = "Symbol";
    else if (short_name == QLatin1String("zadb"))
        name = "ZapfDingbats";
    fz_font* font = nullptr;
    guarded([&](fz_context* c) { font = fz_new_base14_font(c, name); });
    return Font(font);
}

int glyph_for(fz_font* font, char32_t ch)
{
    int gid = 0;
    guarded([&](fz_context* c) { gid = fz_encode_character(c, font, int(ch)); });
    return gid;
}

bool glyph_has_outline(fz_font* font, int gid)
{
    bool drawn = false;
    guarded([&](fz_context* c) {
        fz_path* path = fz_outline_glyph(c, font, gid, fz_identity);
        if (path) {
            // Bounded as a fill, without a stroke. A space has an empty path and so counts as
            // drawing nothing.
            const fz_rect r = fz_bound_path(c, path, nullptr, fz_identity);
            drawn = !fz_is_empty_rect(r);
            fz_drop_path(c, path);
        }
    });
    return drawn;
}

double text_width(fz_font* font, const QString& text, double size)
{
    double width = 0;
    // UCS-4 turns a surrogate pair into one character; walking the QString's own units would look
    // up two halves that have no glyph.
    for (const char32_t ch : text.toUcs4()) {
        const int gid = glyph_for(font, ch);
        // Advances are in em and are added without kerning: glyphs of 0.5 and 0.6 em at size 10
        // give 11 points. A character the font lacks adds the advance of glyph 0.
        guarded([&](fz_context* c) { width += fz_advance_glyph(c, font, gid, 0); });
    }
    return width * size;
}

double glyph_advance(fz_font* font, int gid)
{
    double width = 0;
    // The last argument 0 asks for the horizontal advance, not the vertical one.
    guarded([&](fz_context* c) { width = fz_advance_glyph(c, font, gid, 0); });
    return width;
}

namespace {

// Serves both moves and lines, whose callbacks have the same signature; `arg` is the counter that
// glyph_segments hands to the walk.
void count_move(fz_context*, void* arg, float, float)
{
    ++*static_cast<int*>(arg);
}
void count_curve(fz_context*, void* arg, float, float, float, float, float, float)
{
    ++*static_cast<int*>(arg);
}
// Closing adds nothing to the count: a box made of one move, three lines and a close counts 4.
void close_nothing(fz_context*, void*) {}

} // namespace

int glyph_segments(fz_font* font, int gid)
{
    int segments = 0;
    guarded([&](fz_context* c) {
        // Callbacks left null make MuPDF break their segments down into the ones set here, so a
        // quadratic curve arrives as a cubic one and is still counted once.
        fz_path_walker walker = {};
        walker.moveto = count_move;
        walker.lineto = count_move;
        walker.curveto = count_curve;
        walker.closepath = close_nothing;
        fz_path* path = fz_outline_glyph(c, font, gid, fz_identity);
        fz_try(c)
        {
            if (path)
                fz_walk_path(c, path, &walker, &segments);
        }
        fz_always(c) fz_drop_path(c, path);
        fz_catch(c) fz_rethrow(c);
    });
    return segments;
}

FallbackGlyph fallback_glyph(fz_font* look, char32_t ch)
{
    fz_font* found = nullptr;
    int gid = 0;
    guarded([&](fz_context* c) {
        fz_font* out = nullptr;
        gid = fz_encode_character_with_fallback(c, look, int(ch), 0, 0, &out);
        // MuPDF lends the fallback font without a reference, so one is taken here for the handle
        // to drop. When `look` has the glyph itself, the font returned is `look`.
        if (gid > 0 && out)
            found = fz_keep_font(c, out);
    });
    FallbackGlyph result;
    result.font = Font(found);
    result.gid = found ? gid : 0;
    return result;
}

void set_font_look(fz_font* font, const FontLook& look)
{
    // These are the font's own flags, not a copy: the change shows to everyone holding the same
    // fz_font.
    fz_font_flags_t* flags = fz_font_flags(font);
    if (!flags)
        return;
    flags->is_serif = look.serif;
    flags->is_bold = look.bold;
    flags->is_italic = look.italic;
    flags->is_mono = look.mono;
}

std::optional<DescriptorStyle> descriptor_style(pdf_document* doc, int xref)
{
    bool found = false;
    DescriptorStyle style;
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, xref);
        pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
        pdf_obj* desc = pdf_dict_get(c, descendant ? descendant : font, PDF_NAME(FontDescriptor));
        // Only a missing descriptor gives no result. Keys missing from a descriptor that exists
        // read as 0.
        if (pdf_is_dict(c, desc)) {
            found = true;
            style.flags = pdf_dict_get_int(c, desc, PDF_NAME(Flags));
            style.italic_angle = pdf_dict_get_real(c, desc, PDF_NAME(ItalicAngle));
            style.weight = pdf_to_int(c, pdf_dict_gets(c, desc, "FontWeight"));
            style.stem_v = pdf_dict_get_real(c, desc, PDF_NAME(StemV));
        }
        pdf_drop_obj(c, font);
    });
    return found ? std::optional<DescriptorStyle>(style) : std::nullopt;
}

// Maps each character to the bytes that select it, going from code to CID through the encoding and
// from CID to Unicode. Characters reachable only through codes longer than 2 bytes are absent from
// the map.
std::map<char32_t, FontCode> document_font_codes(pdf_document* doc, int xref)
{
    // Collected as plain values inside the guarded call; codes are at most 4 bytes.
    struct Raw {
        int ucs;
        unsigned code;
        int bytes;
        int gid;
        float width;
    };
    const std::vector<Raw> raw = collect<Raw>(1024, [&](fz_context* c, Raw* out, size_t room, size_t& found) {
        pdf_obj* obj = pdf_new_indirect(c, doc, xref, 0);
        pdf_font_desc* desc = nullptr;
        fz_var(desc);
        fz_try(c)
        {
            desc = pdf_load_font(c, doc, nullptr, obj);
            pdf_cmap* encoding = desc->encoding;
            // Every code of the encoding's code space (ranges of at most 2 bytes; wider ones are
            // too large to walk and rare in practice).
            for (int r = 0; encoding && r < encoding->codespace_len; ++r) {
                const int bytes = encoding->codespace[r].n;
                if (bytes > 2)
                    continue;
                // A two-byte range from 0000 to FFFF has 65536 codes, so a large font can exceed
                // the first 1024 slots and be walked again.
                for (unsigned code = encoding->codespace[r].low; code <= encoding->codespace[r].high; ++code) {
                    const int cid = pdf_lookup_cmap(encoding, code);
                    if (cid < 0)
                        continue;
                    int ucs = -1;
                    if (desc->to_unicode) {
                        int out[8];
                        // The map is looked up by CID, not by code. Only a single character is
                        // accepted: a ligature glyph mapped to "fi" gives 2 and is left out, since
                        // it cannot stand for either letter alone.
                        if (pdf_lookup_cmap_full(desc->to_unicode, unsigned(cid), out) == 1)
                            ucs = out[0];
                    } else if (size_t(cid) < desc->cid_to_ucs_len) {
                        ucs = desc->cid_to_ucs[cid];
                    }
                    // Zero and the replacement character U+FFFD say that the meaning is unknown,
                    // so no text could be looked up by them.
                    if (ucs > 0 && ucs != 0xfffd) {
                        if (found < room)
                            out[found] = Raw{ucs, code, bytes, pdf_font_cid_to_gid(c, desc, cid),
                                             float(pdf_lookup_hmtx(c, desc, cid).w)};
                        ++found;
                    }
                    // Stepping past the largest unsigned value would wrap to 0 and keep the loop
                    // condition true for ever.
                    if (code == 0xffffffffu)
                        break;
                }
            }
        }
        fz_always(c)
        {
            pdf_drop_font(c, desc);
            pdf_drop_obj(c, obj);
        }
        fz_catch(c) fz_rethrow(c);
    });
    std::map<char32_t, FontCode> codes;
    for (const Raw& r : raw) {
        if (codes.count(char32_t(r.ucs)))
            continue; // the first code of a character wins
        FontCode fc;
        // Writes the high byte first at the range's full length: code 0x41 becomes 00 41 in a
        // two-byte range and 41 in a one-byte range. Dropping the leading zero would shift the
        // reading of the codes after it.
        for (int i = r.bytes - 1; i >= 0; --i)
            fc.code.append(char((r.code >> (8 * i)) & 0xff));
        fc.gid = r.gid;
        fc.width = r.width;
        codes.emplace(char32_t(r.ucs), fc);
    }
    return codes;
}

void ensure_font_object(fz_page* page, const QString& name, int xref)
{
    pdf_page* p = require_pdf_page(page);
    const QByteArray key = name.toLatin1();
    const char* k = key.constData();
    guarded([&](fz_context* c) {
        pdf_obj* res = pdf_dict_get(c, p->obj, PDF_NAME(Resources));
        if (!pdf_is_dict(c, res)) {
            // A page's own Resources hide the inherited ones entirely, so the new dictionary
            // starts as a copy of them; an empty one would lose the fonts and images the page
            // already draws with.
            pdf_obj* inherited = pdf_dict_get_inheritable(c, p->obj, PDF_NAME(Resources));
            pdf_dict_put_drop(c, p->obj, PDF_NAME(Resources),
                              pdf_is_dict(c, inherited) ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, p->doc, 4));
            // The put took over the new dictionary's reference, so it is fetched again as a
            // borrowed pointer.
            res = pdf_dict_get(c, p->obj, PDF_NAME(Resources));
        }
        pdf_obj* fonts = pdf_dict_get(c, res, PDF_NAME(Font));
        if (!pdf_is_dict(c, fonts))
            fonts = pdf_dict_put_dict(c, res, PDF_NAME(Font), 4);
        // An entry already under this name stays, even if it refers to another object, because
        // existing page content may draw with it.
        if (!pdf_dict_gets(c, fonts, k))
            pdf_dict_puts_drop(c, fonts, k, pdf_new_indirect(c, p->doc, xref, 0));
    });
}

Font keep_font(fz_font* font)
{
    return Font(fz_keep_font(ctx(), font));
}

QString font_name(fz_font* font)
{
    return QString::fromUtf8(fz_font_name(ctx(), font));
}

FontFlags font_flags(fz_font* font)
{
    fz_context* c = ctx();
    return {fz_font_is_bold(c, font) != 0, fz_font_is_italic(c, font) != 0, fz_font_is_monospaced(c, font) != 0};
}

QByteArray font_program_view(fz_font* font)
{
    if (!font || !font->buffer)
        return {};
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), font->buffer, &data);
    // Wraps the font's memory without copying, and plain copies of this QByteArray share the same
    // pointer. A caller that needs the bytes after dropping the font must make a deep copy.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace mupdf
