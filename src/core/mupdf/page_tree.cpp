#include "mupdf/page_tree.h"

#include <algorithm>
#include <vector>

namespace mupdf {

namespace {

// Real trees are a handful of levels deep; a much deeper one is a chain made to exhaust the
// stack.
constexpr int MAX_DEPTH = 256;
// MuPDF 1.21 finds a page by walking down from the root and remembers the nodes on the way to
// notice cycles; below eight nodes that memory fills with stray numbers, and sound trees are
// refused as cyclic now and then. A deeper tree is flattened like a damaged one.
constexpr int MUPDF_LEVELS = 8;

enum class Kind { JUNK, NODE, LEAF };

// MuPDF's own reading of a kid: a node when it says so, or when it says nothing and has kids
// but no media box; a page when it says so or says nothing else. An object the file holds but
// MuPDF cannot read stays a page too: it keeps its place, and fails when it is shown.
Kind kind_of(fz_context* c, pdf_document* doc, pdf_obj* obj)
{
    if (!pdf_is_dict(c, obj)) {
        const int num = pdf_to_num(c, obj);
        if (!pdf_is_indirect(c, obj) || num <= 0 || num >= pdf_xref_len(c, doc))
            return Kind::JUNK;
        // Having just been asked for, an object that could be read is held by its entry.
        const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(c, doc, num);
        return (entry->type == 'n' || entry->type == 'o') && !entry->obj ? Kind::LEAF : Kind::JUNK;
    }
    pdf_obj* type = pdf_dict_get(c, obj, PDF_NAME(Type));
    if (pdf_name_eq(c, type, PDF_NAME(Pages)))
        return Kind::NODE;
    if (pdf_name_eq(c, type, PDF_NAME(Page)))
        return Kind::LEAF;
    if (type)
        return Kind::JUNK;
    if (pdf_dict_get(c, obj, PDF_NAME(Kids)) && !pdf_dict_get(c, obj, PDF_NAME(MediaBox)))
        return Kind::NODE;
    return Kind::LEAF;
}

// What a page takes from the nodes above it when it does not say it itself.
constexpr int INHERITED = 4;
pdf_obj* inherited_key(int k)
{
    pdf_obj* const keys[INHERITED] = {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate), PDF_NAME(Resources)};
    return keys[k];
}

// Plain storage only: the walk runs inside one guarded call. Every node is visited once, so
// the walk is bounded by the kids the file lists however they point.
struct Walk {
    pdf_document* doc;
    unsigned char* seen; // by object number
    int length;
    int* nums; // the pages found, in order, as far as `capacity` reaches
    int* gens;
    int capacity;
    int found;
    bool sound;
    // The second walk, which repairs: pages get what they inherited from the nodes on the way.
    bool flatten;
};

void take_page(fz_context* c, Walk* w, pdf_obj* page, pdf_obj* const* inherited)
{
    if (w->found < w->capacity) {
        w->nums[w->found] = pdf_to_num(c, page);
        w->gens[w->found] = pdf_to_gen(c, page);
    }
    ++w->found;
    if (!w->flatten)
        return;
    for (int k = 0; k < INHERITED; ++k) {
        if (inherited[k] && !pdf_dict_get(c, page, inherited_key(k)))
            pdf_dict_put_drop(c, page, inherited_key(k), pdf_deep_copy_obj(c, inherited[k]));
    }
}

// The pages under `node`, counted as they are taken.
int walk_node(fz_context* c, Walk* w, pdf_obj* node, int depth, pdf_obj* const* inherited)
{
    // The root's own entries are still inherited after a repair: only the nodes below it pass
    // something down that the pages must keep.
    pdf_obj* here[INHERITED];
    for (int k = 0; k < INHERITED; ++k) {
        pdf_obj* own = depth > 0 ? pdf_dict_get(c, node, inherited_key(k)) : nullptr;
        here[k] = own ? own : inherited[k];
    }
    pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
    // Kids given as the one kid itself rather than an array of it
    pdf_obj* single = nullptr;
    if (!pdf_is_array(c, kids)) {
        w->sound = false;
        single = pdf_is_indirect(c, kids) ? kids : nullptr;
    }
    const int node_num = pdf_to_num(c, node);
    int under = 0;
    for (int i = 0, n = single ? 1 : pdf_array_len(c, kids); i < n; ++i) {
        pdf_obj* kid = single ? single : pdf_array_get(c, kids, i);
        const int num = pdf_to_num(c, kid);
        if (!pdf_is_indirect(c, kid) || num <= 0 || num >= w->length) {
            w->sound = false;
            continue;
        }
        const Kind kind = kind_of(c, w->doc, kid);
        // A node met again is a cycle or a node listed twice, whose pages are already taken. A
        // page listed twice is shown twice by every reader, and stays so (dropping one would
        // take a page out of the file at the next save), but as two page objects: one object
        // in two places of the tree is turned twice by one turn, and other readers warn of it.
        if (w->seen[num]) {
            w->sound = false;
            if (kind != Kind::LEAF)
                continue;
        }
        w->seen[num] = 1;
        // A parent that is not the node the kid hangs from sends MuPDF's inheritance elsewhere,
        // round in a circle at worst. A kid without one is left as it is.
        pdf_obj* parent = pdf_is_dict(c, kid) ? pdf_dict_get(c, kid, PDF_NAME(Parent)) : nullptr;
        if (parent && pdf_to_num(c, parent) != node_num)
            w->sound = false;
        switch (kind) {
        case Kind::JUNK:
            w->sound = false;
            break;
        case Kind::NODE:
            if (depth + 1 >= MUPDF_LEVELS)
                w->sound = false;
            if (depth + 1 < MAX_DEPTH)
                under += walk_node(c, w, kid, depth + 1, here);
            else
                w->sound = false;
            break;
        case Kind::LEAF:
            take_page(c, w, kid, here);
            ++under;
            break;
        }
    }
    pdf_obj* count = pdf_dict_get(c, node, PDF_NAME(Count));
    if (!pdf_is_number(c, count) || pdf_to_int(c, count) != under)
        w->sound = false;
    return under;
}

// Walks the document's tree into `w`; the root node is returned when there is one usable as the
// root of a repaired tree (an indirect node).
pdf_obj* walk_tree(fz_context* c, pdf_document* doc, Walk* w)
{
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
    const int num = pdf_to_num(c, root);
    const Kind kind = kind_of(c, doc, root);
    const bool indirect = pdf_is_indirect(c, root) && num > 0 && num < w->length;
    if (indirect)
        w->seen[num] = 1;
    pdf_obj* none[INHERITED] = {};
    if (kind == Kind::NODE) {
        if (pdf_dict_get(c, root, PDF_NAME(Parent)))
            w->sound = false;
        walk_node(c, w, root, 0, none);
    } else {
        // No tree, or a page where the tree should start.
        w->sound = false;
        if (kind == Kind::LEAF && indirect)
            take_page(c, w, root, none);
    }
    return kind == Kind::NODE && indirect ? root : nullptr;
}

// The root's kids become the pages found, each the root's child. Without a root node to keep,
// a new one takes its place.
void rebuild(fz_context* c, pdf_document* doc, pdf_obj* root, const Walk* w)
{
    fz_var(root);
    pdf_obj* created = root ? nullptr : pdf_add_new_dict(c, doc, 4);
    pdf_obj* const node = root ? root : created;
    fz_try(c)
    {
        if (created) {
            pdf_dict_put(c, node, PDF_NAME(Type), PDF_NAME(Pages));
            pdf_dict_put(c, pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root)), PDF_NAME(Pages), node);
        }
        pdf_dict_del(c, node, PDF_NAME(Parent));
        pdf_obj* kids = pdf_dict_put_array(c, node, PDF_NAME(Kids), w->found);
        // `seen` now marks the pages placed; a page met again is placed as a copy of its
        // dictionary, sharing content, resources and annotations
        std::fill(w->seen, w->seen + w->length, 0);
        for (int i = 0; i < w->found; ++i) {
            const int num = w->nums[i];
            pdf_array_push_drop(c, kids, pdf_new_indirect(c, doc, num, w->gens[i]));
            if (w->seen[num]) {
                pdf_obj* page = pdf_resolve_indirect(c, pdf_array_get(c, kids, i));
                pdf_array_put_drop(c, kids, i, pdf_add_object_drop(c, doc, pdf_copy_dict(c, page)));
            }
            w->seen[num] = 1;
            pdf_dict_put(c, pdf_array_get(c, kids, i), PDF_NAME(Parent), node);
        }
        pdf_dict_put_int(c, node, PDF_NAME(Count), w->found);
    }
    fz_always(c) pdf_drop_obj(c, created);
    fz_catch(c) fz_rethrow(c);
}

// Storage for one walk, held outside the guarded call.
struct WalkStorage {
    explicit WalkStorage(pdf_document* d) : doc(d)
    {
        int length = 0;
        guarded([&](fz_context* c) { length = pdf_xref_len(c, doc); });
        seen.assign(size_t(length), 0);
        nums.assign(size_t(length), 0);
        gens.assign(size_t(length), 0);
    }
    Walk start(bool flatten)
    {
        std::fill(seen.begin(), seen.end(), 0);
        return Walk{doc, seen.data(), int(seen.size()), nums.data(), gens.data(), int(nums.size()), 0, true, flatten};
    }
    // Pages listed more than once can outnumber the objects: a walk that found more than it
    // could keep is made again with room for all.
    bool make_room(const Walk& w)
    {
        if (w.found <= w.capacity)
            return false;
        nums.assign(size_t(w.found), 0);
        gens.assign(size_t(w.found), 0);
        return true;
    }
    pdf_document* doc;
    std::vector<unsigned char> seen;
    std::vector<int> nums;
    std::vector<int> gens;
};

} // namespace

PageTreeSurvey survey_page_tree(pdf_document* doc)
{
    WalkStorage storage(doc);
    Walk w = storage.start(false);
    guarded([&](fz_context* c) { walk_tree(c, doc, &w); });
    return PageTreeSurvey{w.found, w.sound};
}

std::vector<int> page_objects(pdf_document* doc)
{
    WalkStorage storage(doc);
    Walk w = storage.start(false);
    guarded([&](fz_context* c) { walk_tree(c, doc, &w); });
    if (storage.make_room(w)) {
        w = storage.start(false);
        guarded([&](fz_context* c) { walk_tree(c, doc, &w); });
    }
    storage.nums.resize(size_t(w.found));
    return std::move(storage.nums);
}

PageTreeSurvey repair_page_tree(pdf_document* doc)
{
    WalkStorage storage(doc);
    Walk w = storage.start(false);
    guarded([&](fz_context* c) { walk_tree(c, doc, &w); });
    const PageTreeSurvey before{w.found, w.sound};
    if (w.sound || w.found == 0)
        return before;
    storage.make_room(w);
    w = storage.start(true);
    guarded([&](fz_context* c) {
        pdf_obj* root = walk_tree(c, doc, &w);
        rebuild(c, doc, root, &w);
    });
    return before;
}

void delete_page_range(pdf_document* doc, int from, int to)
{
    guarded([&](fz_context* c) { pdf_delete_page_range(c, doc, from, to); });
}

pdf_obj* lookup_page(fz_context* c, pdf_document* doc, int index)
{
    pdf_obj* page = pdf_lookup_page_obj(c, doc, index);
    // Taken from the map only when the map names an object; the slow walk lends what it finds.
    // The document's table still holds the object, so the pointer stays good.
    if (doc->fwd_page_map && index >= 0 && index < doc->map_page_count && doc->fwd_page_map[index] > 0)
        pdf_drop_obj(c, page);
    return page;
}

namespace {

// The page object the map names for `index`, as the document's table holds it.
pdf_obj* mapped_page(fz_context* c, pdf_document* doc, int index)
{
    if (!doc->fwd_page_map || index < 0 || index >= doc->map_page_count)
        return nullptr;
    const int num = doc->fwd_page_map[index];
    if (num <= 0 || num >= pdf_xref_len(c, doc))
        return nullptr;
    return pdf_get_xref_entry_no_null(c, doc, num)->obj;
}

} // namespace

void count_page_holds(fz_context* c, pdf_document* doc, int* held, int count)
{
    for (int i = 0; i < count; ++i) {
        pdf_obj* page = mapped_page(c, doc, i);
        held[i] = page ? pdf_obj_refs(c, page) : 1; // once read, the table's own
    }
}

void give_back_page(fz_context* c, pdf_document* doc, const int* held, int count, int index)
{
    pdf_obj* page = index >= 0 && index < count ? mapped_page(c, doc, index) : nullptr;
    if (!page)
        return;
    for (int refs = pdf_obj_refs(c, page); refs > held[index]; --refs)
        pdf_drop_obj(c, page);
}

} // namespace mupdf
