#include "mupdf/font_subset.h"

#include "mupdf/fonts.h"
#include "mupdf/page_tree.h"
#include "runtime_library.h"

#include <QByteArray>
#include <QtDebug>

#include <hb-subset.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <vector>

namespace mupdf {

namespace {

// A private key: readers ignore it, and it never reaches a saved file (the subsetting removes it).
const char* const ADDED_MARK = "KorvanaAdded";

constexpr int GLYPH_SPACE = 0x10000; // 2-byte codes: CIDs and glyph numbers below this
constexpr unsigned char CID_USED = 1;
constexpr unsigned char GID_USED = 2;

// The objects a font is built from; 0 where a part is missing or stored inline.
enum Part { DESCENDANT, DESCRIPTOR, PROGRAM, WIDTHS, TO_UNICODE, PART_COUNT };

// How a document's own font may be cut: glyphs chosen by number (Identity-H) or by the
// program's own character map (a simple TrueType font).
enum OwnKind { NOT_SUBSETTABLE, BY_GLYPH_NUMBER, BY_CHARACTER_MAP };

struct FontObjects {
    int font = 0;
    bool marked = false;
    bool truetype = false; // a CIDFontType2 with an indirect FontFile2 and Identity-H codes
    OwnKind own = NOT_SUBSETTABLE;
    bool tagged = false; // its name already says it is a subset
    int parts[PART_COUNT] = {};
};

bool has_subset_tag(const char* name)
{
    const char* plus = strchr(name, '+');
    if (!plus || plus - name != 6)
        return false;
    for (const char* p = name; p < plus; ++p)
        if (*p < 'A' || *p > 'Z')
            return false;
    return true;
}

// Reads one object of the document; false when it is no font dictionary.
bool read_font(fz_context* c, pdf_obj* obj, FontObjects* f)
{
    if (!pdf_is_dict(c, obj))
        return false;
    // Descendant fonts are read through the composite font that holds them.
    pdf_obj* subtype = pdf_dict_get(c, obj, PDF_NAME(Subtype));
    if (pdf_name_eq(c, subtype, PDF_NAME(CIDFontType0)) || pdf_name_eq(c, subtype, PDF_NAME(CIDFontType2)))
        return false;
    pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, obj, PDF_NAME(DescendantFonts)), 0);
    if (!descendant && !pdf_dict_get(c, obj, PDF_NAME(FontDescriptor)))
        return false;
    pdf_obj* base = descendant ? descendant : obj;
    pdf_obj* descriptor = pdf_dict_get(c, base, PDF_NAME(FontDescriptor));
    pdf_obj* truetype = pdf_dict_get(c, descriptor, PDF_NAME(FontFile2));
    pdf_obj* program = truetype;
    if (!program)
        program = pdf_dict_get(c, descriptor, PDF_NAME(FontFile3));
    if (!program)
        program = pdf_dict_get(c, descriptor, PDF_NAME(FontFile));
    f->parts[DESCENDANT] = pdf_is_indirect(c, descendant) ? pdf_to_num(c, descendant) : 0;
    f->parts[DESCRIPTOR] = pdf_is_indirect(c, descriptor) ? pdf_to_num(c, descriptor) : 0;
    f->parts[PROGRAM] = pdf_is_indirect(c, program) ? pdf_to_num(c, program) : 0;
    pdf_obj* widths = pdf_dict_get(c, base, descendant ? PDF_NAME(W) : PDF_NAME(Widths));
    f->parts[WIDTHS] = pdf_is_indirect(c, widths) ? pdf_to_num(c, widths) : 0;
    pdf_obj* to_unicode = pdf_dict_get(c, obj, PDF_NAME(ToUnicode));
    f->parts[TO_UNICODE] = pdf_is_indirect(c, to_unicode) ? pdf_to_num(c, to_unicode) : 0;
    f->marked = pdf_to_bool(c, pdf_dict_gets(c, obj, ADDED_MARK));
    const bool identity = pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Encoding)), PDF_NAME(Identity_H));
    f->truetype = descendant && pdf_name_eq(c, pdf_dict_get(c, descendant, PDF_NAME(Subtype)), PDF_NAME(CIDFontType2))
                  && pdf_is_indirect(c, truetype) && pdf_is_stream(c, truetype) && identity;
    // Bare CFF and Type 1 programs are not cut: only sfnt programs (TrueType, OpenType).
    const bool sfnt = truetype
                      || pdf_name_eq(c, pdf_dict_get(c, program, PDF_NAME(Subtype)), PDF_NAME(OpenType));
    if (sfnt && pdf_is_indirect(c, program) && pdf_is_stream(c, program)) {
        if (descendant && identity)
            f->own = BY_GLYPH_NUMBER;
        else if (!descendant && truetype && pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(TrueType)))
            f->own = BY_CHARACTER_MAP;
    }
    f->tagged = has_subset_tag(pdf_to_name(c, pdf_dict_get(c, obj, PDF_NAME(BaseFont))));
    return true;
}

std::vector<FontObjects> find_fonts(pdf_document* doc)
{
    int len = 0;
    guarded([&](fz_context* c) { len = pdf_xref_len(c, doc); });
    std::vector<FontObjects> fonts;
    for (int num = 1; num < len; ++num) {
        FontObjects f;
        bool is_font = false;
        try {
            guarded([&](fz_context* c) {
                pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
                if (!entry || (entry->type != 'n' && entry->type != 'o'))
                    return;
                pdf_obj* obj = pdf_load_object(c, doc, num);
                fz_try(c) is_font = read_font(c, obj, &f);
                fz_always(c) pdf_drop_obj(c, obj);
                fz_catch(c) fz_rethrow(c);
            });
        } catch (const Error&) {
            continue; // an unreadable object is nothing we would change
        }
        if (is_font) {
            f.font = num;
            fonts.push_back(f);
        }
    }
    return fonts;
}

// Walks content with a processor that notes, for each target font, the CIDs and glyphs its
// text operators show. Forms are followed with their own resources and the font state they
// inherit; q/Q restore the font as the graphics state would.
struct Collector {
    pdf_processor super;
    pdf_document* doc;
    const int* fonts; // target font object numbers
    int font_count;
    pdf_font_desc** descs; // the targets, loaded, to decode their codes
    unsigned char* used;   // font_count × GLYPH_SPACE flags
    pdf_obj* rdb[32];
    int rdb_top;
    int current; // the target set by the last Tf, or −1
    int saved[64];
    int depth;
    int forms_left; // self-referencing forms must not run away
    int overflow;
    int in_annot;               // walking an annotation's appearance
    unsigned char* annot_fonts; // font_count flags: selected by an appearance
};

Collector* collector_of(pdf_processor* proc)
{
    return reinterpret_cast<Collector*>(proc);
}

void collect_string(fz_context* c, Collector* s, const unsigned char* str, size_t len)
{
    if (s->current < 0)
        return;
    pdf_font_desc* desc = s->descs[s->current];
    unsigned char* used = s->used + size_t(s->current) * GLYPH_SPACE;
    auto* p = const_cast<unsigned char*>(str);
    unsigned char* end = p + len;
    while (p < end) {
        unsigned int code = 0;
        const int n = pdf_decode_cmap(desc->encoding, p, end, &code);
        p += n > 0 ? n : 1;
        const int cid = pdf_lookup_cmap(desc->encoding, code);
        if (cid < 0 || cid >= GLYPH_SPACE)
            continue;
        used[cid] |= CID_USED;
        const int gid = pdf_font_cid_to_gid(c, desc, cid);
        if (gid >= 0 && gid < GLYPH_SPACE)
            used[gid] |= GID_USED;
    }
}

void collect_Tf(fz_context* c, pdf_processor* proc, const char* name, pdf_font_desc*, float)
{
    Collector* s = collector_of(proc);
    s->current = -1;
    pdf_obj* res = s->rdb_top > 0 ? s->rdb[s->rdb_top - 1] : nullptr;
    pdf_obj* font = pdf_dict_gets(c, pdf_dict_get(c, res, PDF_NAME(Font)), name);
    const int num = pdf_is_indirect(c, font) ? pdf_to_num(c, font) : 0;
    for (int i = 0; num > 0 && i < s->font_count; ++i) {
        if (s->fonts[i] == num)
            s->current = i;
    }
    if (s->in_annot && s->current >= 0)
        s->annot_fonts[s->current] = 1;
}

void collect_Tj(fz_context* c, pdf_processor* proc, char* str, size_t len)
{
    collect_string(c, collector_of(proc), reinterpret_cast<unsigned char*>(str), len);
}

void collect_dquote(fz_context* c, pdf_processor* proc, float, float, char* str, size_t len)
{
    collect_string(c, collector_of(proc), reinterpret_cast<unsigned char*>(str), len);
}

void collect_TJ(fz_context* c, pdf_processor* proc, pdf_obj* array)
{
    for (int i = 0, n = pdf_array_len(c, array); i < n; ++i) {
        pdf_obj* item = pdf_array_get(c, array, i);
        if (pdf_is_string(c, item))
            collect_string(c, collector_of(proc), reinterpret_cast<const unsigned char*>(pdf_to_str_buf(c, item)),
                           pdf_to_str_len(c, item));
    }
}

void collect_q(fz_context*, pdf_processor* proc)
{
    Collector* s = collector_of(proc);
    if (s->depth < 64)
        s->saved[s->depth] = s->current;
    ++s->depth;
}

void collect_Q(fz_context*, pdf_processor* proc)
{
    Collector* s = collector_of(proc);
    if (s->depth > 0)
        --s->depth;
    if (s->depth < 64)
        s->current = s->saved[s->depth];
}

void run_form(fz_context* c, Collector* s, pdf_obj* form, pdf_obj* inherited)
{
    if (!pdf_is_stream(c, form))
        return;
    if (s->rdb_top >= 32 || --s->forms_left < 0) {
        s->overflow = 1;
        return;
    }
    pdf_obj* res = pdf_xobject_resources(c, form);
    s->rdb[s->rdb_top++] = res ? res : inherited;
    const int current = s->current;
    const int depth = s->depth;
    fz_try(c) pdf_process_contents(c, &s->super, s->doc, s->rdb[s->rdb_top - 1], form, nullptr);
    fz_always(c)
    {
        --s->rdb_top;
        s->current = current;
        s->depth = depth;
    }
    fz_catch(c) fz_rethrow(c);
}

void collect_Do_form(fz_context* c, pdf_processor* proc, const char*, pdf_obj* form, pdf_obj*)
{
    Collector* s = collector_of(proc);
    run_form(c, s, form, s->rdb_top > 0 ? s->rdb[s->rdb_top - 1] : nullptr);
}

void collect_appearances(fz_context* c, Collector* s, pdf_obj* annot, pdf_obj* page_res)
{
    pdf_obj* ap = pdf_dict_get(c, annot, PDF_NAME(AP));
    pdf_obj* kinds[3] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
    for (pdf_obj* kind : kinds) {
        pdf_obj* entry = pdf_dict_get(c, ap, kind);
        if (pdf_is_stream(c, entry)) {
            s->current = -1;
            run_form(c, s, entry, page_res);
        } else {
            for (int i = 0, n = pdf_dict_len(c, entry); i < n; ++i) {
                s->current = -1;
                run_form(c, s, pdf_dict_get_val(c, entry, i), page_res);
            }
        }
    }
}

// Fills `used` (fonts.size() × GLYPH_SPACE flags) from every page's content and annotations.
// Throws when any content could not be read: then nothing is known to be unused.
// `in_annots` gets one flag per font: whether an annotation's appearance selects it.
void collect_used_glyphs(pdf_document* doc, const std::vector<int>& fonts, std::vector<unsigned char>& used,
                         std::vector<unsigned char>& in_annots)
{
    used.assign(fonts.size() * GLYPH_SPACE, 0);
    in_annots.assign(fonts.size(), 0);
    unsigned char* annot_flags = in_annots.data();
    std::vector<pdf_font_desc*> descs(fonts.size(), nullptr);
    struct DropFonts {
        std::vector<pdf_font_desc*>& d;
        ~DropFonts()
        {
            for (pdf_font_desc* f : d)
                if (f)
                    pdf_drop_font(ctx(), f);
        }
    } drop_fonts{descs};
    for (size_t i = 0; i < fonts.size(); ++i) {
        const int num = fonts[i];
        pdf_font_desc** slot = &descs[i];
        guarded([&](fz_context* c) {
            pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
            fz_try(c) *slot = pdf_load_font(c, doc, nullptr, ref);
            fz_always(c) pdf_drop_obj(c, ref);
            fz_catch(c) fz_rethrow(c);
        });
    }

    const int* font_nums = fonts.data();
    const int font_count = int(fonts.size());
    pdf_font_desc** desc_array = descs.data();
    unsigned char* flags = used.data();
    int overflow = 0;
    guarded([&](fz_context* c) {
        Collector* s = static_cast<Collector*>(pdf_new_processor(c, sizeof(Collector)));
        fz_try(c)
        {
            s->super.op_Tf = collect_Tf;
            s->super.op_Tj = collect_Tj;
            s->super.op_squote = collect_Tj;
            s->super.op_dquote = collect_dquote;
            s->super.op_TJ = collect_TJ;
            s->super.op_q = collect_q;
            s->super.op_Q = collect_Q;
            s->super.op_Do_form = collect_Do_form;
            s->doc = doc;
            s->fonts = font_nums;
            s->font_count = font_count;
            s->descs = desc_array;
            s->used = flags;
            s->forms_left = 100000;
            s->annot_fonts = annot_flags;
            for (int i = 0, n = pdf_count_pages(c, doc); i < n; ++i) {
                pdf_obj* page = lookup_page(c, doc, i);
                pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
                pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
                s->rdb[0] = res;
                s->rdb_top = 1;
                s->current = -1;
                s->depth = 0;
                if (contents)
                    pdf_process_contents(c, &s->super, doc, res, contents, nullptr);
                pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
                s->in_annot = 1;
                for (int j = 0, m = pdf_array_len(c, annots); j < m; ++j)
                    collect_appearances(c, s, pdf_array_get(c, annots, j), res);
                s->in_annot = 0;
            }
            overflow = s->overflow;
            pdf_close_processor(c, &s->super);
        }
        fz_always(c) pdf_drop_processor(c, &s->super);
        fz_catch(c) fz_rethrow(c);
    });
    if (overflow)
        throw Error(FZ_ERROR_GENERIC, "forms nest too deep to list their glyphs");
}

// `subset` (consumed) rebuilt with the character map of `original`. The subset's own map would
// lose the Macintosh and symbol subtables that simple fonts are read through; with glyph numbers
// kept, the original map still points at the right glyphs (unused ones are empty).
hb_face_t* with_cmap_of(hb_face_t* subset, hb_face_t* original)
{
    // The subset is a builder face, which does not list its tables; read it back as a file.
    hb_blob_t* bytes = hb_face_reference_blob(subset);
    hb_face_destroy(subset);
    hb_face_t* cut = hb_face_create(bytes, 0);
    hb_blob_destroy(bytes);
    hb_face_t* builder = hb_face_builder_create();
    hb_tag_t tags[32];
    unsigned offset = 0;
    for (;;) {
        unsigned count = 32;
        hb_face_get_table_tags(cut, offset, &count, tags);
        for (unsigned i = 0; i < count; ++i) {
            if (tags[i] == HB_TAG('c', 'm', 'a', 'p'))
                continue;
            hb_blob_t* table = hb_face_reference_table(cut, tags[i]);
            hb_face_builder_add_table(builder, tags[i], table);
            hb_blob_destroy(table);
        }
        if (count < 32)
            break;
        offset += count;
    }
    hb_blob_t* cmap = hb_face_reference_table(original, HB_TAG('c', 'm', 'a', 'p'));
    if (hb_blob_get_length(cmap) > 0)
        hb_face_builder_add_table(builder, HB_TAG('c', 'm', 'a', 'p'), cmap);
    hb_blob_destroy(cmap);
    hb_face_destroy(cut);
    return builder;
}

// HarfBuzz's subsetter, loaded on the first subset: only saves that cut fonts need it, and every
// start of the program would otherwise load it. The rest of HarfBuzz is loaded with Qt anyway.
struct SubsetApi {
    decltype(&hb_subset_input_create_or_fail) input_create = nullptr;
    decltype(&hb_subset_input_destroy) input_destroy = nullptr;
    decltype(&hb_subset_input_glyph_set) glyph_set = nullptr;
    decltype(&hb_subset_input_unicode_set) unicode_set = nullptr;
    decltype(&hb_subset_input_set_flags) set_flags = nullptr;
    decltype(&hb_subset_or_fail) subset = nullptr;
};

// The subsetter's entry points; null when the library cannot be loaded (fonts then stay whole).
const SubsetApi* subset_api()
{
    static const std::optional<SubsetApi> api = []() -> std::optional<SubsetApi> {
        using runtime_library::resolve;
        QStringList problems;
        QLibrary* library = runtime_library::load_first(
            {{QStringLiteral("harfbuzz-subset"), 0}, {QStringLiteral("harfbuzz-subset")}}, problems);
        if (!library) {
            qWarning("font subset: %s", qPrintable(problems.join(QStringLiteral("; "))));
            return std::nullopt;
        }
        SubsetApi found;
        if (!resolve(*library, "hb_subset_input_create_or_fail", found.input_create) ||
            !resolve(*library, "hb_subset_input_destroy", found.input_destroy) ||
            !resolve(*library, "hb_subset_input_glyph_set", found.glyph_set) ||
            !resolve(*library, "hb_subset_input_unicode_set", found.unicode_set) ||
            !resolve(*library, "hb_subset_input_set_flags", found.set_flags) ||
            !resolve(*library, "hb_subset_or_fail", found.subset)) {
            qWarning("font subset: %s lacks entry points", qPrintable(library->fileName()));
            return std::nullopt;
        }
        return found;
    }();
    return api ? &*api : nullptr;
}

// The TrueType program cut down to `gids` (and the .notdef glyph), every glyph keeping its
// number, so that the codes in the content and the widths stay valid. With `keep_cmap` the
// program keeps its whole character map: simple fonts reach their glyphs through it. Empty on
// failure.
QByteArray subset_truetype(const QByteArray& program, const std::vector<unsigned>& gids, bool keep_cmap = false)
{
    const SubsetApi* hb = subset_api();
    if (!hb)
        return {};
    hb_blob_t* blob = hb_blob_create(program.constData(), unsigned(program.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb->input_create();
    QByteArray out;
    const unsigned glyph_count = hb_face_get_glyph_count(face);
    if (input && glyph_count > 0) {
        hb_set_t* glyphs = hb->glyph_set(input);
        hb_set_add(glyphs, 0);
        for (unsigned gid : gids) {
            if (gid < glyph_count)
                hb_set_add(glyphs, gid);
        }
        hb_set_clear(hb->unicode_set(input));
        hb->set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
        if (hb_face_t* result = hb->subset(face, input)) {
            if (keep_cmap)
                result = with_cmap_of(result, face);
            hb_blob_t* bytes = hb_face_reference_blob(result);
            unsigned length = 0;
            const char* data = hb_blob_get_data(bytes, &length);
            if (data && length > 0)
                out = QByteArray(data, qsizetype(length));
            hb_blob_destroy(bytes);
            hb_face_destroy(result);
        }
    }
    if (input)
        hb->input_destroy(input);
    hb_face_destroy(face);
    return out;
}

// Replaces stream `num` with `bytes`, deflated here: font streams are not compressed by the
// writer unless asked to.
void replace_stream(pdf_document* doc, int num, const QByteArray& bytes, bool truetype_program)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        size_t packed_size = 0;
        unsigned char* packed = fz_new_deflated_data(c, &packed_size, data, size, FZ_DEFLATE_BEST);
        fz_buffer* buf = nullptr;
        pdf_obj* ref = nullptr;
        fz_var(buf);
        fz_var(ref);
        fz_try(c)
        {
            buf = fz_new_buffer_from_data(c, packed, packed_size);
            packed = nullptr;
            ref = pdf_new_indirect(c, doc, num, 0);
            pdf_update_stream(c, doc, ref, buf, 1);
            pdf_dict_put(c, ref, PDF_NAME(Filter), PDF_NAME(FlateDecode));
            pdf_dict_del(c, ref, PDF_NAME(DecodeParms));
            if (truetype_program)
                pdf_dict_put_int(c, ref, PDF_NAME(Length1), int64_t(size));
        }
        fz_always(c)
        {
            fz_free(c, packed);
            fz_drop_buffer(c, buf);
            pdf_drop_obj(c, ref);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

// The W array of CIDs `cids` only, read from the present one.
void trim_widths(pdf_document* doc, int font_num, int widths_num, const std::vector<unsigned>& cids)
{
    // Width by CID, NaN for CIDs not wanted or not listed; filled from W in any order it has.
    std::vector<float> widths(GLYPH_SPACE, std::numeric_limits<float>::quiet_NaN());
    std::vector<unsigned char> wanted(GLYPH_SPACE, 0);
    for (unsigned cid : cids)
        wanted[cid] = 1;
    float* width_of = widths.data();
    const unsigned char* is_wanted = wanted.data();
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, font_num);
        pdf_obj* trimmed = nullptr;
        fz_var(trimmed);
        fz_try(c)
        {
            pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
            pdf_obj* w = pdf_dict_get(c, descendant, PDF_NAME(W));
            if (pdf_is_array(c, w)) {
                const int n = pdf_array_len(c, w);
                for (int i = 0; i + 1 < n;) {
                    const int first = pdf_to_int(c, pdf_array_get(c, w, i));
                    pdf_obj* next = pdf_array_get(c, w, i + 1);
                    if (pdf_is_array(c, next)) {
                        for (int j = 0, m = pdf_array_len(c, next); j < m; ++j) {
                            const int cid = first + j;
                            if (cid >= 0 && cid < GLYPH_SPACE && is_wanted[cid])
                                width_of[cid] = pdf_to_real(c, pdf_array_get(c, next, j));
                        }
                        i += 2;
                    } else {
                        const int last = std::min(pdf_to_int(c, next), GLYPH_SPACE - 1);
                        const float width = pdf_to_real(c, pdf_array_get(c, w, i + 2));
                        for (int cid = std::max(first, 0); cid <= last; ++cid) {
                            if (is_wanted[cid])
                                width_of[cid] = width;
                        }
                        i += 3;
                    }
                }
                trimmed = pdf_new_array(c, doc, 16);
                pdf_obj* run = nullptr; // the open "first [w …]" run
                int run_end = -1;
                for (int cid = 0; cid < GLYPH_SPACE; ++cid) {
                    const float width = width_of[cid];
                    if (width != width)
                        continue;
                    if (!run || run_end != cid) {
                        pdf_array_push_int(c, trimmed, cid);
                        run = pdf_array_push_array(c, trimmed, 8);
                    }
                    if (width == float(int64_t(width)))
                        pdf_array_push_int(c, run, int64_t(width));
                    else
                        pdf_array_push_real(c, run, width);
                    run_end = cid + 1;
                }
                if (widths_num > 0)
                    pdf_update_object(c, doc, widths_num, trimmed);
                else
                    pdf_dict_put(c, descendant, PDF_NAME(W), trimmed);
            }
        }
        fz_always(c)
        {
            pdf_drop_obj(c, trimmed);
            pdf_drop_obj(c, font);
        }
        fz_catch(c) fz_rethrow(c);
    });
}

// The ToUnicode map of CIDs `cids` only, as CMap text; empty when the map cannot be read.
QByteArray trimmed_to_unicode(pdf_document* doc, int num, const std::vector<unsigned>& cids)
{
    struct Entry {
        unsigned cid;
        int count;
        int ucs[PDF_MRANGE_CAP];
    };
    std::vector<Entry> entries(cids.size());
    Entry* out = entries.data();
    const unsigned* wanted = cids.data();
    const size_t wanted_count = cids.size();
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_new_indirect(c, doc, num, 0);
        pdf_cmap* cmap = nullptr;
        fz_var(cmap);
        fz_try(c)
        {
            cmap = pdf_load_embedded_cmap(c, doc, ref);
            for (size_t i = 0; i < wanted_count; ++i) {
                out[i].cid = wanted[i];
                out[i].count = pdf_lookup_cmap_full(cmap, wanted[i], out[i].ucs);
            }
        }
        fz_always(c)
        {
            pdf_drop_cmap(c, cmap);
            pdf_drop_obj(c, ref);
        }
        fz_catch(c) fz_rethrow(c);
    });

    auto hex = [](unsigned value, int digits) {
        return QByteArray::number(value, 16).rightJustified(digits, '0').toUpper();
    };
    std::vector<QByteArray> lines;
    for (const Entry& e : entries) {
        if (e.count <= 0)
            continue;
        QByteArray target;
        for (int i = 0; i < e.count && i < PDF_MRANGE_CAP; ++i) {
            const unsigned u = unsigned(e.ucs[i]);
            if (u > 0xffff)
                target += hex(0xd800 + ((u - 0x10000) >> 10), 4) + hex(0xdc00 + ((u - 0x10000) & 0x3ff), 4);
            else
                target += hex(u, 4);
        }
        lines.push_back('<' + hex(e.cid, 4) + "> <" + target + ">\n");
    }
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (size_t i = 0; i < lines.size(); i += 100) {
        const size_t n = std::min<size_t>(100, lines.size() - i);
        cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
        for (size_t j = i; j < i + n; ++j)
            cmap += lines[j];
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

// Six capital letters naming the glyph set, as subset font names begin.
QByteArray subset_tag(const std::vector<unsigned>& gids)
{
    quint32 h = 2166136261u;
    for (unsigned g : gids) {
        h ^= g;
        h *= 16777619u;
    }
    QByteArray tag;
    for (int i = 0; i < 6; ++i) {
        tag += char('A' + h % 26);
        h /= 26;
    }
    return tag;
}

void unmark(pdf_document* doc, int font_num)
{
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, font_num);
        fz_try(c) pdf_dict_dels(c, font, ADDED_MARK);
        fz_always(c) pdf_drop_obj(c, font);
        fz_catch(c) fz_rethrow(c);
    });
}

int find_root(std::vector<int>& parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

// Per target, the flags of everything drawn with any target it shares an object with: fonts
// sharing a program (after deduplication) are cut to what they use together. Returns the
// group's index per target; the group's flags are at that index × GLYPH_SPACE.
std::vector<int> group_usage(const std::vector<FontObjects>& targets, const std::vector<unsigned char>& used,
                             std::vector<unsigned char>& group_used)
{
    std::vector<int> parent(targets.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::map<int, int> owner;
    for (int i = 0; i < int(targets.size()); ++i) {
        for (int part : targets[size_t(i)].parts) {
            if (part == 0)
                continue;
            auto [it, fresh] = owner.emplace(part, i);
            if (!fresh)
                parent[size_t(find_root(parent, i))] = find_root(parent, it->second);
        }
    }
    group_used.assign(targets.size() * GLYPH_SPACE, 0);
    std::vector<int> group(targets.size());
    for (int i = 0; i < int(targets.size()); ++i) {
        group[size_t(i)] = find_root(parent, i);
        unsigned char* to = group_used.data() + size_t(group[size_t(i)]) * GLYPH_SPACE;
        const unsigned char* from = used.data() + size_t(i) * GLYPH_SPACE;
        for (int g = 0; g < GLYPH_SPACE; ++g)
            to[g] |= from[g];
    }
    return group;
}

std::vector<unsigned> flagged(const unsigned char* flags, unsigned char which)
{
    std::vector<unsigned> out;
    for (unsigned g = 0; g < unsigned(GLYPH_SPACE); ++g)
        if (flags[g] & which)
            out.push_back(g);
    return out;
}

// Fonts that text may be typed in later or that are drawn where the glyph walk does not go: the
// form's default resources, and the resources of tiling patterns and Type 3 glyphs.
std::set<int> fonts_to_keep_whole(pdf_document* doc)
{
    std::set<int> keep;
    int len = 0;
    guarded([&](fz_context* c) { len = pdf_xref_len(c, doc); });
    auto add_fonts = [&](fz_context* c, pdf_obj* font_dict) {
        for (int i = 0, n = pdf_dict_len(c, font_dict); i < n; ++i) {
            pdf_obj* f = pdf_dict_get_val(c, font_dict, i);
            if (pdf_is_indirect(c, f))
                keep.insert(pdf_to_num(c, f));
        }
    };
    guarded([&](fz_context* c) {
        add_fonts(c, pdf_dict_getp(c, pdf_trailer(c, doc), "Root/AcroForm/DR/Font"));
    });
    for (int num = 1; num < len; ++num) {
        try {
            guarded([&](fz_context* c) {
                pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
                if (!entry || (entry->type != 'n' && entry->type != 'o'))
                    return;
                pdf_obj* obj = pdf_load_object(c, doc, num);
                fz_try(c)
                {
                    if (pdf_dict_get(c, obj, PDF_NAME(PatternType))
                        || pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Subtype)), PDF_NAME(Type3)))
                        add_fonts(c, pdf_dict_get(c, pdf_dict_get(c, obj, PDF_NAME(Resources)), PDF_NAME(Font)));
                }
                fz_always(c) pdf_drop_obj(c, obj);
                fz_catch(c) fz_rethrow(c);
            });
        } catch (const Error&) {
            continue;
        }
    }
    return keep;
}

// Puts `tag` before the font's names; a name that has a tag already keeps it unless `retag`.
// Throws unless every glyph in `gids` has the same outline box and advance in both programs:
// the subset must draw the page exactly as the whole program did.
void check_same_glyphs(const QByteArray& whole, const QByteArray& cut, const std::vector<unsigned>& gids)
{
    Font before = load_font_buffer(whole);
    Font after = load_font_buffer(cut);
    const unsigned* list = gids.data();
    const size_t count = gids.size();
    bool same = true;
    guarded([&](fz_context* c) {
        for (size_t i = 0; i < count && same; ++i) {
            const int gid = int(list[i]);
            const fz_rect a = fz_bound_glyph(c, before.get(), gid, fz_identity);
            const fz_rect b = fz_bound_glyph(c, after.get(), gid, fz_identity);
            same = a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1
                   && fz_advance_glyph(c, before.get(), gid, 0) == fz_advance_glyph(c, after.get(), gid, 0);
        }
    });
    if (!same)
        throw Error(FZ_ERROR_GENERIC, "the subset draws some glyphs differently");
}

void tag_names(pdf_document* doc, int font_num, const QByteArray& tag, bool retag)
{
    const char* t = tag.constData();
    guarded([&](fz_context* c) {
        pdf_obj* font = pdf_load_object(c, doc, font_num);
        fz_try(c)
        {
            pdf_obj* descendant = pdf_array_get(c, pdf_dict_get(c, font, PDF_NAME(DescendantFonts)), 0);
            pdf_obj* descriptor = pdf_dict_get(c, descendant ? descendant : font, PDF_NAME(FontDescriptor));
            pdf_obj* holders[3] = {font, descendant, descriptor};
            pdf_obj* keys[3] = {PDF_NAME(BaseFont), PDF_NAME(BaseFont), PDF_NAME(FontName)};
            for (int i = 0; i < 3; ++i) {
                const char* name = pdf_to_name(c, pdf_dict_get(c, holders[i], keys[i]));
                if (!name[0] || (has_subset_tag(name) && !retag))
                    continue;
                if (has_subset_tag(name))
                    name += 7;
                char tagged[256];
                fz_snprintf(tagged, sizeof tagged, "%s+%s", t, name);
                pdf_dict_put_name(c, holders[i], keys[i], tagged);
            }
        }
        fz_always(c) pdf_drop_obj(c, font);
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace

void mark_added_font(fz_context* c, pdf_obj* font)
{
    pdf_dict_puts(c, font, ADDED_MARK, PDF_TRUE);
}

bool has_added_fonts(pdf_document* doc)
{
    int found = 0;
    guarded([&](fz_context* c) {
        const int len = pdf_xref_len(c, doc);
        for (int num = 1; num < len && !found; ++num) {
            fz_try(c)
            {
                pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
                if (entry && (entry->type == 'n' || entry->type == 'o')) {
                    pdf_obj* obj = pdf_load_object(c, doc, num);
                    found = pdf_is_dict(c, obj) && pdf_dict_gets(c, obj, ADDED_MARK);
                    pdf_drop_obj(c, obj);
                }
            }
            fz_catch(c)
            {
                // an unreadable object is no font the editor added
            }
        }
    });
    return found != 0;
}

SubsetResult subset_added_fonts(pdf_document* doc)
{
    SubsetResult result;
    std::vector<FontObjects> fonts;
    try {
        fonts = find_fonts(doc);
    } catch (const std::exception& e) {
        qWarning("font subsetting skipped: %s", e.what());
        return result;
    }

    // An object that also belongs to a font the editor did not add (files written with
    // deduplication may share identical streams) is never changed.
    std::set<int> foreign;
    for (const FontObjects& f : fonts) {
        if (!(f.marked && f.truetype))
            foreign.insert(std::begin(f.parts), std::end(f.parts));
    }
    foreign.erase(0);
    std::vector<FontObjects> targets;
    for (const FontObjects& f : fonts) {
        if (!f.marked)
            continue;
        bool shared = false;
        for (int part : f.parts)
            shared = shared || foreign.count(part);
        if (f.truetype && !shared)
            targets.push_back(f);
        else
            ++result.whole;
    }

    if (!targets.empty()) {
        std::vector<int> nums;
        for (const FontObjects& f : targets)
            nums.push_back(f.font);
        std::vector<unsigned char> used;
        std::vector<unsigned char> in_annots;
        try {
            collect_used_glyphs(doc, nums, used, in_annots);
        } catch (const std::exception& e) {
            qWarning("added fonts written whole, their glyphs could not be listed: %s", e.what());
            result.whole += int(targets.size());
            targets.clear();
        }

        std::vector<unsigned char> group_used;
        const std::vector<int> group = group_usage(targets, used, group_used);

        std::set<int> done;
        for (int i = 0; i < int(targets.size()); ++i) {
            const FontObjects& f = targets[size_t(i)];
            const unsigned char* flags = group_used.data() + size_t(group[size_t(i)]) * GLYPH_SPACE;
            const std::vector<unsigned> cids = flagged(flags, CID_USED);
            const std::vector<unsigned> gids = flagged(flags, GID_USED);
            try {
                const int program_num = f.parts[PROGRAM];
                if (done.insert(program_num).second) {
                    const QByteArray program = load_stream(doc, program_num);
                    const QByteArray subset = subset_truetype(program, gids);
                    if (subset.isEmpty() || subset.size() >= program.size()) {
                        ++result.whole;
                        qWarning("font %d written whole: no smaller subset", f.font);
                        continue;
                    }
                    load_font_buffer(subset); // throws when MuPDF cannot read the result
                    replace_stream(doc, program_num, subset, true);
                    ++result.subset;
                    result.bytes_before += program.size();
                    result.bytes_after += subset.size();
                }
                if (f.parts[TO_UNICODE] && done.insert(f.parts[TO_UNICODE]).second) {
                    const QByteArray map = trimmed_to_unicode(doc, f.parts[TO_UNICODE], cids);
                    replace_stream(doc, f.parts[TO_UNICODE], map, false);
                }
                if (!f.parts[WIDTHS] || done.insert(f.parts[WIDTHS]).second)
                    trim_widths(doc, f.font, f.parts[WIDTHS], cids);
                tag_names(doc, f.font, subset_tag(gids), true);
            } catch (const std::exception& e) {
                // The program is replaced first: what follows only makes the file smaller, so a
                // failure there leaves a correct font.
                qWarning("font %d: subsetting stopped: %s", f.font, e.what());
            }
        }
    }

    for (const FontObjects& f : fonts) {
        if (!f.marked)
            continue;
        try {
            unmark(doc, f.font);
        } catch (const std::exception&) {
            // an unknown key left in a file does no harm
        }
    }
    return result;
}

SubsetResult subset_document_fonts(pdf_document* doc)
{
    SubsetResult result;
    try {
        const std::vector<FontObjects> fonts = find_fonts(doc);
        const std::set<int> keep = fonts_to_keep_whole(doc);
        // An object shared with a font that stays whole is never changed.
        std::set<int> foreign;
        auto candidate = [&](const FontObjects& f) {
            return !f.marked && f.own != NOT_SUBSETTABLE && !keep.count(f.font);
        };
        for (const FontObjects& f : fonts)
            if (!candidate(f))
                foreign.insert(std::begin(f.parts), std::end(f.parts));
        foreign.erase(0);
        std::vector<FontObjects> targets;
        for (const FontObjects& f : fonts) {
            bool shared = false;
            for (int part : f.parts)
                shared = shared || foreign.count(part);
            if (candidate(f) && !shared)
                targets.push_back(f);
        }
        if (targets.empty())
            return result;

        std::vector<int> nums;
        for (const FontObjects& f : targets)
            nums.push_back(f.font);
        std::vector<unsigned char> used;
        std::vector<unsigned char> in_annots;
        collect_used_glyphs(doc, nums, used, in_annots);
        // A font an appearance draws with may be the one its field types new text in.
        std::set<int> annot_programs;
        for (size_t i = 0; i < targets.size(); ++i)
            if (in_annots[i])
                annot_programs.insert(targets[i].parts[PROGRAM]);

        std::vector<unsigned char> group_used;
        const std::vector<int> group = group_usage(targets, used, group_used);
        std::set<int> done;
        for (size_t i = 0; i < targets.size(); ++i) {
            const FontObjects& f = targets[i];
            const int program_num = f.parts[PROGRAM];
            if (annot_programs.count(program_num) || !done.insert(program_num).second)
                continue;
            const std::vector<unsigned> gids = flagged(group_used.data() + size_t(group[i]) * GLYPH_SPACE, GID_USED);
            try {
                const QByteArray program = load_stream(doc, program_num);
                const QByteArray subset = subset_truetype(program, gids, f.own == BY_CHARACTER_MAP);
                if (subset.isEmpty() || subset.size() >= program.size()) {
                    ++result.whole;
                    continue;
                }
                check_same_glyphs(program, subset, gids); // throws when MuPDF cannot read the result
                replace_stream(doc, program_num, subset, f.own == BY_CHARACTER_MAP || f.truetype);
                ++result.subset;
                result.bytes_before += program.size();
                result.bytes_after += subset.size();
                const QByteArray tag = subset_tag(gids);
                for (size_t j = 0; j < targets.size(); ++j)
                    if (targets[j].parts[PROGRAM] == program_num && !targets[j].tagged)
                        tag_names(doc, targets[j].font, tag, false);
            } catch (const std::exception& e) {
                ++result.whole;
                qWarning("font %d written whole: %s", f.font, e.what());
            }
        }
    } catch (const std::exception& e) {
        qWarning("font subsetting skipped: %s", e.what());
    }
    return result;
}

} // namespace mupdf
