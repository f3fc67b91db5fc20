#include "mupdf/outline.h"

#include "mupdf/links.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace mupdf {

namespace {

constexpr qsizetype MAX_ENTRIES = 100000; // beyond this an outline is taken to be broken

// One outline item's own fields, read in one guarded step.
struct ItemFields {
    bool dict = false;
    int num = 0; // object number, 0 for a direct dictionary
    pdf_obj* first = nullptr;
    pdf_obj* next = nullptr;
    const char* title = nullptr; // held by the item's string object
    char* uri = nullptr; // the target as MuPDF spells links; the caller frees it
    bool external = false;
    int page = -1; // 0-based
    float x = NAN, y = NAN; // in the target page's displayed space
};

// MuPDF's own outline loader gives up on the whole outline when one target cannot be
// resolved (a page deleted from the page tree is still named by its entries): here such an
// entry only loses its target.
void read_item(fz_context* c, pdf_document* doc, pdf_obj* item, ItemFields* f, const int* held, int pages)
{
    if (!pdf_is_dict(c, item))
        return;
    f->dict = true;
    f->num = pdf_to_num(c, item);
    f->first = pdf_dict_get(c, item, PDF_NAME(First));
    f->next = pdf_dict_get(c, item, PDF_NAME(Next));
    f->title = pdf_dict_get_text_string(c, item, PDF_NAME(Title));
    fz_try(c)
    {
        pdf_obj* dest = pdf_dict_get(c, item, PDF_NAME(Dest));
        pdf_obj* action = pdf_dict_get(c, item, PDF_NAME(A));
        if (dest)
            f->uri = pdf_parse_link_dest(c, doc, dest);
        else if (action)
            f->uri = pdf_parse_link_action(c, doc, action, -1);
        if (f->uri && fz_is_external_link(c, f->uri))
            f->external = true;
        else if (f->uri) {
            const fz_location at = fz_resolve_link(c, &doc->super, f->uri, &f->x, &f->y);
            f->page = fz_page_number_from_location(c, &doc->super, at);
            give_back_page(c, doc, held, pages, f->page);
            // A page object no longer in the page tree resolves to some page all the same.
            pdf_obj* named = pdf_array_get(c, internal_destination(c, doc, item), 0);
            if (f->page >= 0 && pdf_is_indirect(c, named)
                && pdf_resolve_indirect(c, lookup_page(c, doc, f->page)) != pdf_resolve_indirect(c, named))
                f->page = -1;
        }
    }
    fz_catch(c)
    {
        f->page = -1;
    }
}

// Visible descendants of an outline item whose children are `items`.
int visible_count(fz_context* c, pdf_obj* items)
{
    int count = 0;
    const int n = pdf_array_len(c, items);
    for (int i = 0; i < n; ++i) {
        const int own = pdf_dict_get_int(c, pdf_array_get(c, items, i), PDF_NAME(Count));
        count += 1 + (own > 0 ? own : 0);
    }
    return count;
}

// One entry as the guarded writer takes it: plain values pointing into buffers kept outside.
struct RawEntry {
    const char* title;
    const char* target; // "#page=…" or an outward address; null for none
    const int* children; // indexes of the children, in order
    int child_count;
};

// What MuPDF writes for an explicit destination at an unknown zoom is 100 %; the reader's own
// zoom (null) is what a bookmark should keep.
void drop_zoom(fz_context* c, pdf_obj* dest)
{
    if (pdf_name_eq(c, pdf_array_get(c, dest, 1), PDF_NAME(XYZ)) && pdf_array_len(c, dest) == 5)
        pdf_array_put(c, dest, 4, PDF_NULL);
}

pdf_obj* new_outline_item(fz_context* c, pdf_document* doc, const RawEntry& e)
{
    pdf_obj* item = pdf_add_new_dict(c, doc, 6);
    fz_try(c)
    {
        pdf_dict_put_text_string(c, item, PDF_NAME(Title), e.title);
        if (e.target && e.target[0] == '#') {
            pdf_obj* dest = pdf_new_destination_from_link(c, doc, e.target);
            pdf_dict_put_drop(c, item, PDF_NAME(Dest), dest);
            drop_zoom(c, dest);
        } else if (e.target) {
            pdf_dict_put_drop(c, item, PDF_NAME(A), pdf_new_action_from_link(c, doc, e.target));
        }
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, item);
        fz_rethrow(c);
    }
    return item;
}

// Makes the items of `items` at the indexes `children` the children of `parent`.
void link_items(fz_context* c, pdf_document* doc, pdf_obj* parent, const int* children, int count, pdf_obj* items, bool open)
{
    if (count == 0)
        return;
    pdf_obj* list = pdf_new_array(c, doc, count);
    fz_try(c)
    {
        for (int k = 0; k < count; ++k)
            pdf_array_push(c, list, pdf_array_get(c, items, children[k]));
        link_outline_children(c, parent, list, open);
    }
    fz_always(c) pdf_drop_obj(c, list);
    fz_catch(c) fz_rethrow(c);
}

void write_raw(fz_context* c, pdf_document* doc, const RawEntry* entries, int n, const int* top, int top_count)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
    pdf_dict_del(c, root, PDF_NAME(Outlines));
    if (n == 0)
        return;
    pdf_obj* items = pdf_new_array(c, doc, n);
    pdf_obj* outlines = nullptr;
    fz_var(outlines);
    fz_try(c)
    {
        for (int i = 0; i < n; ++i)
            pdf_array_push_drop(c, items, new_outline_item(c, doc, entries[i]));
        // Children come after their parent, so walking backwards counts every subtree before
        // the item above it needs its count. Nested entries start closed; the top level shows.
        for (int i = n - 1; i >= 0; --i)
            link_items(c, doc, pdf_array_get(c, items, i), entries[i].children, entries[i].child_count, items, false);
        outlines = pdf_add_new_dict(c, doc, 4);
        pdf_dict_put(c, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
        link_items(c, doc, outlines, top, top_count, items, true);
        pdf_dict_put(c, root, PDF_NAME(Outlines), outlines);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, items);
        pdf_drop_obj(c, outlines);
    }
    fz_catch(c) fz_rethrow(c);
}

// The "#page=…" address of an entry's target, the point turned into the page's displayed space.
QByteArray page_address(const OutlineEntry& e, const PageGeometry& g)
{
    QByteArray address = "#page=" + QByteArray::number(e.page);
    if (!e.point)
        return address;
    const fz_point size = g.unrotated();
    const fz_point p = fz_transform_point(fz_make_point(float(e.point->x()), float(e.point->y())),
                                          rotation_matrix(g.rotation, size.x, size.y));
    // The zoom field of the address comes first; 0 is none.
    return address + "&zoom=0," + QByteArray::number(p.x, 'f', 2) + ',' + QByteArray::number(p.y, 'f', 2);
}

} // namespace

pdf_obj* internal_destination(fz_context* c, pdf_document* doc, pdf_obj* item)
{
    pdf_obj* dest = pdf_dict_get(c, item, PDF_NAME(Dest));
    if (!dest) {
        pdf_obj* action = pdf_dict_get(c, item, PDF_NAME(A));
        if (pdf_name_eq(c, pdf_dict_get(c, action, PDF_NAME(S)), PDF_NAME(GoTo)))
            dest = pdf_dict_get(c, action, PDF_NAME(D));
    }
    if (pdf_is_name(c, dest) || pdf_is_string(c, dest))
        dest = pdf_lookup_dest(c, doc, dest);
    if (pdf_is_dict(c, dest))
        dest = pdf_dict_get(c, dest, PDF_NAME(D));
    return pdf_is_array(c, dest) ? dest : nullptr;
}

void link_outline_children(fz_context* c, pdf_obj* parent, pdf_obj* items, bool open)
{
    const int n = pdf_array_len(c, items);
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        pdf_obj* item = pdf_array_get(c, items, i);
        pdf_dict_put(c, item, PDF_NAME(Parent), parent);
        if (i > 0)
            pdf_dict_put(c, item, PDF_NAME(Prev), pdf_array_get(c, items, i - 1));
        else
            pdf_dict_del(c, item, PDF_NAME(Prev));
        if (i + 1 < n)
            pdf_dict_put(c, item, PDF_NAME(Next), pdf_array_get(c, items, i + 1));
        else
            pdf_dict_del(c, item, PDF_NAME(Next));
    }
    pdf_dict_put(c, parent, PDF_NAME(First), pdf_array_get(c, items, 0));
    pdf_dict_put(c, parent, PDF_NAME(Last), pdf_array_get(c, items, n - 1));
    const int count = visible_count(c, items);
    pdf_dict_put_int(c, parent, PDF_NAME(Count), open ? count : -count);
}

QList<OutlineEntry> read_outline(pdf_document* doc)
{
    pdf_obj* first = nullptr;
    int pages = 0;
    guarded([&](fz_context* c) {
        first = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Outlines/First");
        pages = std::max(pdf_count_pages(c, doc), 0);
        pdf_load_page_tree(c, doc);
    });
    // Matches the load above whatever happens below; dropping never fails.
    const std::unique_ptr<pdf_document, void (*)(pdf_document*)> tree(
        doc, [](pdf_document* d) { pdf_drop_page_tree(ctx(), d); });
    std::vector<int> holds(size_t(pages), 0);
    int* held = holds.data();
    guarded([&](fz_context* c) { count_page_holds(c, doc, held, pages); });

    QList<OutlineEntry> entries;
    QSet<int> seen; // object numbers met, to stop at a loop of items
    // Depth-first without recursion: a deep outline cannot exhaust the stack.
    std::vector<std::pair<pdf_obj*, int>> pending;
    if (first)
        pending.emplace_back(first, 1);
    while (!pending.empty() && entries.size() < MAX_ENTRIES) {
        const auto [obj, level] = pending.back();
        pending.pop_back();
        ItemFields f;
        guarded([&](fz_context* c) { read_item(c, doc, obj, &f, held, pages); });
        const QByteArray uri(f.uri ? f.uri : "");
        fz_free(ctx(), f.uri);
        if (!f.dict || (f.num > 0 && seen.contains(f.num)))
            continue;
        seen.insert(f.num);
        if (f.next)
            pending.emplace_back(f.next, level);
        if (f.first)
            pending.emplace_back(f.first, level + 1);

        OutlineEntry e;
        e.level = level;
        e.title = QString::fromUtf8(f.title ? f.title : "");
        if (!uri.isEmpty() && f.external)
            e.uri = QString::fromUtf8(uri);
        else if (f.page >= 0) {
            e.page = f.page + 1;
            e.point = target_point(&doc->super, f.page, f.x, f.y);
        }
        entries.append(std::move(e));
    }
    return entries;
}

void write_outline(pdf_document* doc, const QList<OutlineEntry>& entries)
{
    const int n = int(entries.size());
    const std::vector<PageGeometry> pages = n > 0 ? page_geometries(doc) : std::vector<PageGeometry>();

    std::vector<QByteArray> titles(n), targets(n);
    std::vector<std::vector<int>> children(n);
    std::vector<int> top;
    std::vector<RawEntry> raw(n);
    // (level, index) of the open ancestors, as the tree of a reader is built from the list.
    std::vector<std::pair<int, int>> stack;
    for (int i = 0; i < n; ++i) {
        const OutlineEntry& e = entries[i];
        titles[i] = e.title.toUtf8();
        if (e.page >= 1 && e.page <= int(pages.size()))
            targets[i] = page_address(e, pages[e.page - 1]);
        else if (e.page < 1 && !e.uri.isEmpty())
            targets[i] = ascii_uri(e.uri);
        const int level = std::max(1, e.level);
        while (!stack.empty() && stack.back().first >= level)
            stack.pop_back();
        const int parent = stack.empty() ? -1 : stack.back().second;
        (parent < 0 ? top : children[parent]).push_back(i);
        stack.emplace_back(level, i);
    }
    for (int i = 0; i < n; ++i) {
        raw[i].title = titles[i].constData();
        raw[i].target = targets[i].isEmpty() ? nullptr : targets[i].constData();
        raw[i].children = children[i].data();
        raw[i].child_count = int(children[i].size());
    }
    const RawEntry* list = raw.data();
    const int* top_list = top.data();
    const int top_count = int(top.size());
    guarded([&](fz_context* c) { write_raw(c, doc, list, n, top_list, top_count); });
}

bool has_outline(pdf_document* doc)
{
    fz_outline* outline = nullptr;
    try {
        guarded([&](fz_context* c) { outline = fz_load_outline(c, &doc->super); });
    } catch (const Error&) {
        return false;
    }
    const Handle<fz_outline, fz_drop_outline> held(outline);
    return outline != nullptr;
}

std::vector<int> top_level_outline_pages(pdf_document* doc)
{
    fz_outline* outline = nullptr;
    guarded([&](fz_context* c) { outline = fz_load_outline(c, &doc->super); });
    const Handle<fz_outline, fz_drop_outline> held(outline);
    std::vector<int> pages;
    for (fz_outline* item = outline; item; item = item->next)
        pages.push_back(item->page.page);
    return pages;
}

} // namespace mupdf
