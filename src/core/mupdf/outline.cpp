#include "mupdf/outline.h"

#include "mupdf/links.h"
#include "mupdf/pages.h"

#include <QByteArray>

#include <cmath>
#include <utility>
#include <vector>

namespace mupdf {

namespace {

using Outline = Handle<fz_outline, fz_drop_outline>;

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
    fz_outline* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_load_outline(c, &doc->super); });
    const Outline outline(raw);

    QList<OutlineEntry> entries;
    // Depth-first without recursion: a deep outline cannot exhaust the stack.
    std::vector<std::pair<const fz_outline*, int>> pending;
    if (outline)
        pending.emplace_back(outline.get(), 1);
    while (!pending.empty()) {
        auto [item, level] = pending.back();
        pending.pop_back();
        if (item->next)
            pending.emplace_back(item->next, level);
        if (item->down)
            pending.emplace_back(item->down, level + 1);

        OutlineEntry e;
        e.level = level;
        e.title = QString::fromUtf8(item->title ? item->title : "");
        // MuPDF gives outward entries a page too (the first); only the address tells them apart.
        if (item->uri && fz_is_external_link(ctx(), item->uri)) {
            e.uri = QString::fromUtf8(item->uri);
        } else if (item->uri && item->page.page >= 0) {
            e.page = item->page.page + 1;
            e.point = target_point(&doc->super, item->page.page, item->x, item->y);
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
            targets[i] = e.uri.toUtf8();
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

} // namespace mupdf
