#include "mupdf/font_subset.h"

#include "mupdf/content_walker.h"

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

// Notes, for each target font, the CIDs and glyphs the text operators it is selected for show;
// the walk keeps the font through q/Q and forms as the graphics state does.
struct Census : content::ContentVisitor {
    const std::vector<int>& fonts; // target font object numbers
    pdf_font_desc* const* descs; // the targets, loaded, to decode their codes
    unsigned char* used; // fonts.size() × GLYPH_SPACE flags
    unsigned char* annot_fonts; // fonts.size() flags: selected by an appearance
    bool in_annot = false; // walking an annotation's appearance

    Census(const std::vector<int>& fonts, pdf_font_desc* const* descs, unsigned char* used, unsigned char* annot_fonts)
        : fonts(fonts), descs(descs), used(used), annot_fonts(annot_fonts)
    {
    }

    int target(int xref) const
    {
        const auto at = std::find(fonts.begin(), fonts.end(), xref);
        return xref > 0 && at != fonts.end() ? int(at - fonts.begin()) : -1;
    }

    void on_operator(const content::Step& step) override
    {
        const content::Operator& op = step.op;
        if (op.code == content::key("Tf") && in_annot && op.operands.size() >= 2) {
            const char* name = op.operands[op.operands.size() - 2].text.c_str();
            pdf_obj* resources = step.resources;
            int xref = 0;
            guarded([&](fz_context* c) {
                pdf_obj* font = pdf_dict_gets(c, pdf_dict_get(c, resources, PDF_NAME(Font)), name);
                xref = pdf_is_indirect(c, font) ? pdf_to_num(c, font) : 0;
            });
            if (target(xref) >= 0)
                annot_fonts[target(xref)] = 1;
            return;
        }
        const bool array = op.code == content::key("TJ");
        if (!array && op.code != content::key("Tj") && op.code != content::key("'") && op.code != content::key("\""))
            return;
        const int current = target(step.state.text.font_xref);
        if (current < 0 || op.operands.empty())
            return;
        if (array) {
            for (const content::Operand& item : op.operands.back().items)
                if (item.kind == content::Operand::String)
                    note(current, item.text);
        } else if (op.operands.back().kind == content::Operand::String) {
            note(current, op.operands.back().text);
        }
    }

    void note(int current, const std::string& text)
    {
        pdf_font_desc* desc = descs[current];
        unsigned char* flags = used + size_t(current) * GLYPH_SPACE;
        auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(text.data()));
        unsigned char* end = p + text.size();
        guarded([&](fz_context* c) {
            while (p < end) {
                unsigned int code = 0;
                const int n = pdf_decode_cmap(desc->encoding, p, end, &code);
                p += n > 0 ? n : 1;
                const int cid = pdf_lookup_cmap(desc->encoding, code);
                if (cid < 0 || cid >= GLYPH_SPACE)
                    continue;
                flags[cid] |= CID_USED;
                const int gid = pdf_font_cid_to_gid(c, desc, cid);
                if (gid >= 0 && gid < GLYPH_SPACE)
                    flags[gid] |= GID_USED;
            }
        });
    }
};

// The appearance streams (normal, rollover, down, each state of them) of page `index`'s
// annotations, borrowed from the document.
std::vector<pdf_obj*> appearances(pdf_document* doc, int index)
{
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_array_len(c, pdf_dict_get(c, lookup_page(c, doc, index), PDF_NAME(Annots))); });
    std::vector<pdf_obj*> found;
    for (int j = 0; j < count; ++j) {
        pdf_obj* streams[64];
        int n = 0;
        guarded([&](fz_context* c) {
            pdf_obj* annot = pdf_array_get(c, pdf_dict_get(c, lookup_page(c, doc, index), PDF_NAME(Annots)), j);
            pdf_obj* ap = pdf_dict_get(c, annot, PDF_NAME(AP));
            pdf_obj* kinds[3] = {PDF_NAME(N), PDF_NAME(R), PDF_NAME(D)};
            for (pdf_obj* kind : kinds) {
                pdf_obj* entry = pdf_dict_get(c, ap, kind);
                if (pdf_is_stream(c, entry)) {
                    if (n < 64)
                        streams[n++] = entry;
                    continue;
                }
                for (int k = 0, m = pdf_dict_len(c, entry); k < m; ++k) {
                    pdf_obj* state = pdf_dict_get_val(c, entry, k);
                    if (pdf_is_stream(c, state) && n < 64)
                        streams[n++] = state;
                }
            }
        });
        found.insert(found.end(), streams, streams + n);
    }
    return found;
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

    Census census(fonts, descs.data(), used.data(), annot_flags);
    bool cut_short = false;
    int pages = 0;
    guarded([&](fz_context* c) { pages = pdf_count_pages(c, doc); });
    for (int i = 0; i < pages; ++i) {
        census.in_annot = false;
        cut_short = content::walk_page_object(doc, i, census).cut_short || cut_short;
        census.in_annot = true;
        for (pdf_obj* appearance : appearances(doc, i)) {
            pdf_obj* resources = nullptr;
            guarded([&](fz_context* c) {
                resources = pdf_dict_get_inheritable(c, lookup_page(c, doc, i), PDF_NAME(Resources));
            });
            cut_short = content::walk_form(doc, appearance, resources, fz_identity, census).cut_short || cut_short;
        }
    }
    if (cut_short)
        throw Error(FZ_ERROR_GENERIC, "content too large or forms nested too deep to list their glyphs");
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
