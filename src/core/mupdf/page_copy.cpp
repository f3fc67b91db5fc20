#include "mupdf/page_copy.h"

#include "mupdf/document_io.h"
#include "mupdf/field_create.h"
#include "mupdf/objects.h"
#include "mupdf/outline.h"
#include "mupdf/page_tree.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mupdf {

namespace {

// Everything below runs inside one guarded block: raw pointers and plain values only, failures
// leave through fz_throw. Objects made on the way are owned by a container the caller drops.

constexpr int MAX_DEPTH = 32; // outline and field nesting beyond this is taken to be a loop

// What one copy call shares between its steps.
struct Job {
    pdf_document* dst;
    pdf_document* src;
    pdf_graft_map* map;
    bool same; // copying inside one document
    int src_count;
    pdf_obj** targets; // src page index → its (first) copy in dst, or null
    int dropped_links;
    int renamed_fields;
    // Form fields: dst's /Fields, the top-level names in use, src field number → its copy.
    pdf_obj* fields;
    pdf_obj* used_names;
    pdf_obj* copied_fields;
};

pdf_obj* graft(fz_context* c, Job& job, pdf_obj* obj)
{
    return pdf_graft_mapped_object(c, job.map, obj);
}

// Where a page inserted at `at` goes: the tree node and the index in its Kids.
void locate(fz_context* c, pdf_document* doc, int at, pdf_obj** parent, int* index)
{
    pdf_obj* root = pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Pages");
    if (!pdf_is_dict(c, root))
        fz_throw(c, FZ_ERROR_SYNTAX, "document has no page tree");
    const int count = pdf_count_pages(c, doc);
    if (count == 0) {
        if (!pdf_is_array(c, pdf_dict_get(c, root, PDF_NAME(Kids))))
            pdf_dict_put_array(c, root, PDF_NAME(Kids), 8);
        *parent = root;
        *index = pdf_array_len(c, pdf_dict_get(c, root, PDF_NAME(Kids)));
        return;
    }
    const bool after = at < 0 || at >= count;
    int needle = after ? count - 1 : at;
    pdf_obj* node = root;
    for (int depth = 0; depth < MAX_DEPTH; ++depth) {
        pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
        const int n = pdf_array_len(c, kids);
        pdf_obj* next = nullptr;
        for (int i = 0; i < n && !next; ++i) {
            pdf_obj* kid = pdf_array_get(c, kids, i);
            if (pdf_is_array(c, pdf_dict_get(c, kid, PDF_NAME(Kids)))) {
                const int k = pdf_dict_get_int(c, kid, PDF_NAME(Count));
                if (needle < k)
                    next = kid;
                else
                    needle -= k;
            } else if (needle == 0) {
                *parent = node;
                *index = after ? i + 1 : i;
                return;
            } else {
                --needle;
            }
        }
        if (!next)
            break;
        node = next;
    }
    fz_throw(c, FZ_ERROR_SYNTAX, "page tree does not reach page %d", at);
}

void add_to_counts(fz_context* c, pdf_obj* node, int n)
{
    for (int depth = 0; node && depth < MAX_DEPTH; ++depth) {
        pdf_dict_put_int(c, node, PDF_NAME(Count), pdf_dict_get_int(c, node, PDF_NAME(Count)) + n);
        node = pdf_dict_get(c, node, PDF_NAME(Parent));
    }
}

// A new page object in dst with the content, resources and boxes of `page` (inherited values
// made the page's own). Inside one document the content streams are copied, the resources
// shared: editing rewrites content streams but adds to resources only under new names.
pdf_obj* copy_page_object(fz_context* c, Job& job, pdf_obj* page, bool again)
{
    static pdf_obj* const OWN[] = {PDF_NAME(Contents), PDF_NAME(BleedBox), PDF_NAME(TrimBox), PDF_NAME(ArtBox),
                                   PDF_NAME(UserUnit), PDF_NAME(Group)};
    static pdf_obj* const INHERITED[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)};
    pdf_obj* copy = pdf_new_dict(c, job.dst, 12);
    pdf_obj* ref = nullptr;
    fz_try(c)
    {
        pdf_dict_put(c, copy, PDF_NAME(Type), PDF_NAME(Page));
        for (pdf_obj* key : OWN) {
            pdf_obj* value = pdf_dict_get(c, page, key);
            if (!value)
                continue;
            // A page copied again gets content streams of its own: two copies sharing them would
            // be one object to a de-duplicating write, and a page listed twice in the tree.
            if (again && key == PDF_NAME(Contents))
                pdf_dict_put_drop(c, copy, key, pdf_graft_object(c, job.dst, value));
            else
                pdf_dict_put_drop(c, copy, key, graft(c, job, value));
        }
        for (pdf_obj* key : INHERITED) {
            pdf_obj* value = pdf_dict_get_inheritable(c, page, key);
            if (!value)
                continue;
            if (!job.same)
                pdf_dict_put_drop(c, copy, key, graft(c, job, value));
            else if (pdf_is_indirect(c, value))
                pdf_dict_put(c, copy, key, value);
            else
                pdf_dict_put_drop(c, copy, key, pdf_deep_copy_obj(c, value));
        }
        ref = pdf_add_object(c, job.dst, copy);
    }
    fz_always(c) pdf_drop_obj(c, copy);
    fz_catch(c) fz_rethrow(c);
    return ref;
}

bool is_internal(fz_context* c, pdf_obj* item)
{
    if (pdf_dict_get(c, item, PDF_NAME(Dest)))
        return true;
    return pdf_name_eq(c, pdf_dict_get(c, pdf_dict_get(c, item, PDF_NAME(A)), PDF_NAME(S)), PDF_NAME(GoTo));
}

// The page in dst that `dest` (a destination of src) should lead to, or null when that page
// is not part of the result.
pdf_obj* target_page(fz_context* c, Job& job, pdf_obj* dest)
{
    if (!dest)
        return nullptr;
    pdf_obj* first = pdf_array_get(c, dest, 0);
    // Inside one document the page led to before is still there; the copies stay out of it.
    if (job.same && pdf_is_indirect(c, first))
        return pdf_name_eq(c, pdf_dict_get(c, first, PDF_NAME(Type)), PDF_NAME(Page)) ? first : nullptr;
    int index = -1;
    if (pdf_is_int(c, first))
        index = pdf_to_int(c, first);
    else if (pdf_is_indirect(c, first))
        index = pdf_lookup_page_number(c, job.src, first);
    if (index < 0 || index >= job.src_count)
        return nullptr;
    if (job.same)
        return lookup_page(c, job.src, index);
    return job.targets[index];
}

// `dest` with its page replaced by `page`; the view (/XYZ, /Fit …) stays.
pdf_obj* retarget(fz_context* c, Job& job, pdf_obj* dest, pdf_obj* page)
{
    const int n = pdf_array_len(c, dest);
    pdf_obj* copy = pdf_new_array(c, job.dst, n > 0 ? n : 2);
    fz_try(c)
    {
        pdf_array_push(c, copy, page);
        for (int i = 1; i < n; ++i)
            pdf_array_push_drop(c, copy, graft(c, job, pdf_array_get(c, dest, i)));
        if (n < 2)
            pdf_array_push(c, copy, PDF_NAME(Fit));
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, copy);
        fz_rethrow(c);
    }
    return copy;
}

// A copy of `obj` in dst without the keys that point back into the source's structure; the
// caller sets them anew. Returns a new indirect reference.
pdf_obj* copy_detached(fz_context* c, Job& job, pdf_obj* obj, pdf_obj* const* keys, int key_count)
{
    pdf_obj* shallow = pdf_copy_dict(c, obj);
    pdf_obj* copy = nullptr;
    fz_try(c)
    {
        for (int i = 0; i < key_count; ++i)
            pdf_dict_del(c, shallow, keys[i]);
        copy = graft(c, job, shallow);
    }
    fz_always(c) pdf_drop_obj(c, shallow);
    fz_catch(c) fz_rethrow(c);
    return pdf_add_object_drop(c, job.dst, copy);
}

void ensure_form(fz_context* c, Job& job)
{
    if (job.fields)
        return;
    pdf_obj* fields = form_fields(c, job.dst);
    pdf_obj* form = pdf_dict_getp(c, pdf_trailer(c, job.dst), "Root/AcroForm");
    job.fields = fields;
    const int n = pdf_array_len(c, fields);
    for (int i = 0; i < n; ++i) {
        const char* name = pdf_dict_get_text_string(c, pdf_array_get(c, fields, i), PDF_NAME(T));
        if (name && *name)
            pdf_dict_puts(c, job.used_names, name, PDF_TRUE);
    }
    // The form's defaults (fonts for the field texts, the default appearance) come along.
    pdf_obj* src_form = pdf_dict_getp(c, pdf_trailer(c, job.src), "Root/AcroForm");
    if (job.same || !pdf_is_dict(c, src_form))
        return;
    pdf_obj* src_dr = pdf_dict_get(c, src_form, PDF_NAME(DR));
    if (pdf_is_dict(c, src_dr)) {
        pdf_obj* dr = pdf_dict_get(c, form, PDF_NAME(DR));
        if (!pdf_is_dict(c, dr)) {
            pdf_dict_put_drop(c, form, PDF_NAME(DR), graft(c, job, src_dr));
        } else {
            // Resource names of the two forms may differ in meaning; a name already present wins.
            const int kinds = pdf_dict_len(c, src_dr);
            for (int k = 0; k < kinds; ++k) {
                pdf_obj* kind = pdf_dict_get_key(c, src_dr, k);
                pdf_obj* entries = pdf_dict_get_val(c, src_dr, k);
                if (!pdf_is_dict(c, entries))
                    continue;
                pdf_obj* own = pdf_dict_get(c, dr, kind);
                if (!pdf_is_dict(c, own))
                    own = pdf_dict_put_dict(c, dr, kind, 4);
                const int m = pdf_dict_len(c, entries);
                for (int j = 0; j < m; ++j) {
                    pdf_obj* key = pdf_dict_get_key(c, entries, j);
                    if (!pdf_dict_get(c, own, key))
                        pdf_dict_put_drop(c, own, key, graft(c, job, pdf_dict_get_val(c, entries, j)));
                }
            }
        }
    }
    pdf_obj* da = pdf_dict_get(c, src_form, PDF_NAME(DA));
    if (da && !pdf_dict_get(c, form, PDF_NAME(DA)))
        pdf_dict_put_drop(c, form, PDF_NAME(DA), graft(c, job, da));
    if (pdf_to_bool(c, pdf_dict_gets(c, src_form, "NeedAppearances")))
        pdf_dict_puts_drop(c, form, "NeedAppearances", PDF_TRUE);
}

// Adds a copied top-level field to the form, renamed when its name is taken.
void register_field(fz_context* c, Job& job, pdf_obj* field)
{
    const char* name = pdf_dict_get_text_string(c, field, PDF_NAME(T));
    if (name && *name) {
        char unique[400];
        if (pdf_dict_gets(c, job.used_names, name)) {
            int k = 2;
            for (; k < 100000; ++k) {
                fz_snprintf(unique, sizeof unique, "%s_%d", name, k);
                if (!pdf_dict_gets(c, job.used_names, unique))
                    break;
            }
            pdf_dict_put_text_string(c, field, PDF_NAME(T), unique);
            ++job.renamed_fields;
            name = unique;
        }
        pdf_dict_puts(c, job.used_names, name, PDF_TRUE);
    }
    pdf_array_push(c, job.fields, field);
}

// The copy of a non-terminal field of src, made once per call with its own ancestors; its
// Kids list only the copied widgets. Borrowed (held by job.copied_fields).
pdf_obj* copy_field(fz_context* c, Job& job, pdf_obj* field, int depth)
{
    char key[32];
    fz_snprintf(key, sizeof key, "%d", pdf_to_num(c, field));
    pdf_obj* done = pdf_dict_gets(c, job.copied_fields, key);
    if (done)
        return done;
    static pdf_obj* const DETACH[] = {PDF_NAME(Kids), PDF_NAME(Parent), PDF_NAME(P)};
    pdf_obj* copy = copy_detached(c, job, field, DETACH, 3);
    fz_try(c)
    {
        pdf_dict_put_array(c, copy, PDF_NAME(Kids), 2);
        pdf_dict_puts(c, job.copied_fields, key, copy);
    }
    fz_always(c) pdf_drop_obj(c, copy);
    fz_catch(c) fz_rethrow(c);
    pdf_obj* parent = pdf_dict_get(c, field, PDF_NAME(Parent));
    if (pdf_is_dict(c, parent) && depth < MAX_DEPTH) {
        pdf_obj* parent_copy = copy_field(c, job, parent, depth + 1);
        pdf_dict_put(c, copy, PDF_NAME(Parent), parent_copy);
        pdf_array_push(c, pdf_dict_get(c, parent_copy, PDF_NAME(Kids)), copy);
    } else {
        register_field(c, job, copy);
    }
    return copy;
}

int index_in(fz_context* c, pdf_obj* array, pdf_obj* obj)
{
    const int num = pdf_to_num(c, obj);
    if (num <= 0)
        return -1;
    const int n = pdf_array_len(c, array);
    for (int i = 0; i < n; ++i)
        if (pdf_to_num(c, pdf_array_get(c, array, i)) == num)
            return i;
    return -1;
}

// Copies the annotations of `page` onto its copy: links re-pointed or dropped, markup joined
// again to its pop-up and to what it replies to, widgets entered in the form.
void copy_annotations(fz_context* c, Job& job, pdf_obj* page, pdf_obj* copy_page)
{
    pdf_obj* annots = pdf_dict_get(c, page, PDF_NAME(Annots));
    const int n = pdf_array_len(c, annots);
    if (n == 0)
        return;
    static pdf_obj* const DETACH[] = {PDF_NAME(P), PDF_NAME(Popup), PDF_NAME(Parent), PDF_NAME(IRT)};
    static pdf_obj* const DETACH_LINK[] = {PDF_NAME(P), PDF_NAME(Popup), PDF_NAME(Parent), PDF_NAME(IRT),
                                           PDF_NAME(Dest), PDF_NAME(A)};
    pdf_obj* copies = pdf_new_array(c, job.dst, n);
    fz_try(c)
    {
        pdf_obj* list = pdf_dict_put_array(c, copy_page, PDF_NAME(Annots), n);
        for (int i = 0; i < n; ++i) {
            pdf_obj* annot = pdf_array_get(c, annots, i);
            pdf_obj* copy = nullptr;
            if (!pdf_is_dict(c, annot)) {
                pdf_array_push(c, copies, PDF_NULL);
                continue;
            }
            const bool link = pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Link));
            if (link && is_internal(c, annot)) {
                pdf_obj* dest = internal_destination(c, job.src, annot);
                pdf_obj* target = target_page(c, job, dest);
                if (!target) {
                    ++job.dropped_links;
                    pdf_array_push(c, copies, PDF_NULL);
                    continue;
                }
                copy = copy_detached(c, job, annot, DETACH_LINK, 6);
                pdf_array_push(c, copies, copy);
                pdf_drop_obj(c, copy);
                pdf_dict_put_drop(c, copy, PDF_NAME(Dest), retarget(c, job, dest, target));
            } else {
                copy = copy_detached(c, job, annot, DETACH, 4);
                pdf_array_push(c, copies, copy);
                pdf_drop_obj(c, copy);
            }
            pdf_dict_put(c, copy, PDF_NAME(P), copy_page);
            pdf_array_push(c, list, copy);
            if (!pdf_name_eq(c, pdf_dict_get(c, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)))
                continue;
            ensure_form(c, job);
            pdf_obj* parent = pdf_dict_get(c, annot, PDF_NAME(Parent));
            if (pdf_is_dict(c, parent)) {
                pdf_obj* field = copy_field(c, job, parent, 0);
                pdf_dict_put(c, copy, PDF_NAME(Parent), field);
                pdf_array_push(c, pdf_dict_get(c, field, PDF_NAME(Kids)), copy);
            } else if (pdf_dict_get(c, annot, PDF_NAME(FT)) || pdf_dict_get(c, annot, PDF_NAME(T))) {
                register_field(c, job, copy);
            }
        }
        // Pop-ups and replies point at annotations of the same page: join the copies again.
        for (int i = 0; i < n; ++i) {
            pdf_obj* copy = pdf_array_get(c, copies, i);
            if (!pdf_is_dict(c, copy))
                continue;
            pdf_obj* annot = pdf_array_get(c, annots, i);
            const int popup = index_in(c, annots, pdf_dict_get(c, annot, PDF_NAME(Popup)));
            if (popup >= 0 && pdf_is_dict(c, pdf_array_get(c, copies, popup))) {
                pdf_obj* popup_copy = pdf_array_get(c, copies, popup);
                pdf_dict_put(c, copy, PDF_NAME(Popup), popup_copy);
                pdf_dict_put(c, popup_copy, PDF_NAME(Parent), copy);
            }
            const int irt = index_in(c, annots, pdf_dict_get(c, annot, PDF_NAME(IRT)));
            if (irt >= 0 && pdf_is_dict(c, pdf_array_get(c, copies, irt)))
                pdf_dict_put(c, copy, PDF_NAME(IRT), pdf_array_get(c, copies, irt));
        }
    }
    fz_always(c) pdf_drop_obj(c, copies);
    fz_catch(c) fz_rethrow(c);
}

// A new outline item titled `title` whose `key` (Dest or A) is `value`, taken over; both may be null.
pdf_obj* new_item(fz_context* c, Job& job, pdf_obj* title, pdf_obj* key, pdf_obj* value)
{
    // set inside the try and dropped in the catch: it must not live in a register that the
    // long jump restores
    pdf_obj* volatile item = nullptr;
    fz_try(c)
    {
        item = pdf_add_new_dict(c, job.dst, 6);
        if (title)
            pdf_dict_put_drop(c, item, PDF_NAME(Title), graft(c, job, title));
    }
    fz_catch(c)
    {
        pdf_drop_obj(c, item);
        pdf_drop_obj(c, value);
        fz_rethrow(c);
    }
    if (value)
        pdf_dict_put_drop(c, item, key, value);
    return item;
}

// The action of an outline item that leads outside the document (a web address, another file,
// a viewer command), copied without any follow-up actions; null for other actions.
pdf_obj* outward_action(fz_context* c, Job& job, pdf_obj* item)
{
    pdf_obj* action = pdf_dict_get(c, item, PDF_NAME(A));
    pdf_obj* kind = pdf_dict_get(c, action, PDF_NAME(S));
    if (!pdf_name_eq(c, kind, PDF_NAME(URI)) && !pdf_name_eq(c, kind, PDF_NAME(Named))
        && !pdf_name_eq(c, kind, PDF_NAME(GoToR)) && !pdf_name_eq(c, kind, PDF_NAME(Launch)))
        return nullptr;
    static pdf_obj* const DETACH[] = {PDF_NAME(Next)};
    pdf_obj* shallow = pdf_copy_dict(c, action);
    pdf_obj* copy = nullptr;
    fz_try(c)
    {
        pdf_dict_del(c, shallow, DETACH[0]);
        copy = graft(c, job, shallow);
    }
    fz_always(c) pdf_drop_obj(c, shallow);
    fz_catch(c) fz_rethrow(c);
    return copy;
}

void carry_items(fz_context* c, Job& job, pdf_obj* first, pdf_obj* out, int depth, int* budget);

// Appends to `out` the copy of `item` with its kept children, or, when its page is not part of
// the result, the kept children alone.
void carry_item(fz_context* c, Job& job, pdf_obj* item, pdf_obj* out, int depth, int* budget)
{
    pdf_obj* children = pdf_new_array(c, job.dst, 4);
    fz_try(c)
    {
        if (depth < MAX_DEPTH)
            carry_items(c, job, pdf_dict_get(c, item, PDF_NAME(First)), children, depth + 1, budget);
        pdf_obj* dest = internal_destination(c, job.src, item);
        pdf_obj* page = target_page(c, job, dest);
        pdf_obj* title = pdf_dict_get(c, item, PDF_NAME(Title));
        pdf_obj* copy = nullptr;
        if (page)
            copy = new_item(c, job, title, PDF_NAME(Dest), retarget(c, job, dest, page));
        else if (!is_internal(c, item)) {
            // Entries leading out of the document, and headings that only group kept entries.
            pdf_obj* action = outward_action(c, job, item);
            if (action || pdf_array_len(c, children) > 0)
                copy = new_item(c, job, title, PDF_NAME(A), action);
        }
        if (copy) {
            pdf_array_push_drop(c, out, copy);
            for (pdf_obj* key : {PDF_NAME(C), PDF_NAME(F)}) {
                pdf_obj* value = pdf_dict_get(c, item, key);
                if (value)
                    pdf_dict_put_drop(c, copy, key, graft(c, job, value));
            }
            link_outline_children(c, copy, children, pdf_dict_get_int(c, item, PDF_NAME(Count)) > 0);
        } else {
            const int n = pdf_array_len(c, children);
            for (int i = 0; i < n; ++i)
                pdf_array_push(c, out, pdf_array_get(c, children, i));
        }
    }
    fz_always(c) pdf_drop_obj(c, children);
    fz_catch(c) fz_rethrow(c);
}

// Appends to `out` copies of the outline items from `first` on that lead to pages of the result.
void carry_items(fz_context* c, Job& job, pdf_obj* first, pdf_obj* out, int depth, int* budget)
{
    for (pdf_obj* item = first; pdf_is_dict(c, item) && *budget > 0; item = pdf_dict_get(c, item, PDF_NAME(Next))) {
        --*budget;
        carry_item(c, job, item, out, depth, budget);
    }
}

// Puts `items` after the top-level entries of dst's outline, making the outline when missing.
void append_to_outline(fz_context* c, Job& job, pdf_obj* items)
{
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, job.dst), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(c, root, PDF_NAME(Outlines));
    if (!pdf_is_dict(c, outlines)) {
        outlines = pdf_add_new_dict(c, job.dst, 4);
        pdf_dict_put_drop(c, root, PDF_NAME(Outlines), outlines);
        pdf_dict_put(c, outlines, PDF_NAME(Type), PDF_NAME(Outlines));
    }
    pdf_obj* present = pdf_new_array(c, job.dst, 8);
    fz_try(c)
    {
        int guard = 0;
        for (pdf_obj* item = pdf_dict_get(c, outlines, PDF_NAME(First)); pdf_is_dict(c, item) && guard < 100000;
             item = pdf_dict_get(c, item, PDF_NAME(Next)), ++guard)
            pdf_array_push(c, present, item);
        const int n = pdf_array_len(c, items);
        for (int i = 0; i < n; ++i)
            pdf_array_push(c, present, pdf_array_get(c, items, i));
        link_outline_children(c, outlines, present, true);
    }
    fz_always(c) pdf_drop_obj(c, present);
    fz_catch(c) fz_rethrow(c);
}

// Adds the carried outline items (under an item titled `title`, when given) after dst's own.
void carry_outline(fz_context* c, Job& job, const char* title, pdf_obj* first_copy)
{
    pdf_obj* items = pdf_new_array(c, job.dst, 8);
    pdf_obj* wrapped = nullptr;
    fz_var(wrapped);
    fz_try(c)
    {
        int budget = 100000;
        if (!job.same)
            carry_items(c, job, pdf_dict_getp(c, pdf_trailer(c, job.src), "Root/Outlines/First"), items, 0, &budget);
        if (title) {
            wrapped = pdf_new_array(c, job.dst, 1);
            pdf_obj* dest = pdf_new_array(c, job.dst, 2);
            pdf_array_push(c, dest, first_copy);
            pdf_array_push(c, dest, PDF_NAME(Fit));
            pdf_obj* group = new_item(c, job, nullptr, PDF_NAME(Dest), dest);
            pdf_array_push_drop(c, wrapped, group);
            pdf_dict_put_text_string(c, group, PDF_NAME(Title), title);
            link_outline_children(c, group, items, false);
        }
        pdf_obj* list = wrapped ? wrapped : items;
        if (pdf_array_len(c, list) > 0)
            append_to_outline(c, job, list);
    }
    fz_always(c)
    {
        pdf_drop_obj(c, items);
        pdf_drop_obj(c, wrapped);
    }
    fz_catch(c) fz_rethrow(c);
}

// Everything of one copy call: pages into the tree, then what leads between them.
void copy_all(fz_context* c, Job& job, const int* pages, const char* bare, const char* repeated, int count, int at, bool outline,
              const char* title)
{
    pdf_obj* made = pdf_new_array(c, job.dst, count); // the copies, owned until the tree has them
    pdf_obj* sources = pdf_new_array(c, job.src, count);
    int tree_loaded = 0;
    fz_var(tree_loaded);
    fz_try(c)
    {
        if (!job.same) {
            pdf_load_page_tree(c, job.src);
            tree_loaded = 1;
        }
        for (int k = 0; k < count; ++k) {
            if (pages[k] < 0 || pages[k] >= job.src_count)
                fz_throw(c, FZ_ERROR_GENERIC, "page %d out of range", pages[k]);
            pdf_obj* page = lookup_page(c, job.src, pages[k]);
            pdf_array_push(c, sources, page);
            pdf_array_push_drop(c, made, copy_page_object(c, job, page, repeated[k] != 0));
        }
        pdf_obj* parent = nullptr;
        int index = 0;
        locate(c, job.dst, at, &parent, &index);
        pdf_obj* kids = pdf_dict_get(c, parent, PDF_NAME(Kids));
        for (int k = 0; k < count; ++k) {
            pdf_obj* copy = pdf_array_get(c, made, k);
            pdf_dict_put(c, copy, PDF_NAME(Parent), parent);
            pdf_array_insert(c, kids, copy, index + k);
            if (!job.targets[pages[k]])
                job.targets[pages[k]] = copy;
        }
        add_to_counts(c, parent, count);
        for (int k = 0; k < count; ++k)
            if (!bare[k])
                copy_annotations(c, job, pdf_array_get(c, sources, k), pdf_array_get(c, made, k));
        if (count > 0 && (outline || title))
            carry_outline(c, job, title, pdf_array_get(c, made, 0));
    }
    fz_always(c)
    {
        if (tree_loaded)
            pdf_drop_page_tree(c, job.src);
        pdf_drop_obj(c, made);
        pdf_drop_obj(c, sources);
    }
    fz_catch(c) fz_rethrow(c);
}

} // namespace

CopyReport copy_pages(pdf_document* dst, pdf_document* src, const QList<int>& pages, const CopyOptions& options)
{
    CopyReport report;
    if (pages.isEmpty())
        return report;
    const int src_count = count_pages(src);
    std::vector<pdf_obj*> targets(size_t(std::max(src_count, 1)), nullptr);
    const std::vector<int> list(pages.begin(), pages.end());
    const QSet<int> content_only(options.content_only.begin(), options.content_only.end());
    std::vector<char> bare(list.size(), 0);
    std::vector<char> repeated(list.size(), 0);
    std::vector<char> seen(targets.size(), 0);
    for (size_t k = 0; k < list.size(); ++k) {
        bare[k] = content_only.contains(list[k]) ? 1 : 0;
        if (list[k] >= 0 && list[k] < src_count) {
            repeated[k] = seen[size_t(list[k])];
            seen[size_t(list[k])] = 1;
        }
    }
    const QByteArray title = options.outline_title.toUtf8();
    const bool titled = options.outline && !options.outline_title.isEmpty();
    Job job{dst, src, nullptr, dst == src, src_count, targets.data(), 0, 0, nullptr, nullptr, nullptr};
    guarded([&](fz_context* c) {
        fz_try(c)
        {
            job.map = pdf_new_graft_map(c, dst);
            job.used_names = pdf_new_dict(c, dst, 8);
            job.copied_fields = pdf_new_dict(c, dst, 8);
            copy_all(c, job, list.data(), bare.data(), repeated.data(), int(list.size()), options.at, options.outline,
                     titled ? title.constData() : nullptr);
        }
        fz_always(c)
        {
            pdf_drop_graft_map(c, job.map);
            pdf_drop_obj(c, job.used_names);
            pdf_drop_obj(c, job.copied_fields);
        }
        fz_catch(c) fz_rethrow(c);
    });
    report.pages = int(list.size());
    report.dropped_links = job.dropped_links;
    report.renamed_fields = job.renamed_fields;
    return report;
}

} // namespace mupdf

namespace mupdf {

namespace {

int normalised_rotation(fz_context* c, pdf_obj* page)
{
    const int r = pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate))) % 360;
    return ((r < 0 ? r + 360 : r) / 90) * 90;
}

// The page's visible box in user space: the crop box clipped to the media box.
fz_rect visible_box(fz_context* c, pdf_obj* page)
{
    fz_rect media = pdf_to_rect(c, pdf_dict_get_inheritable(c, page, PDF_NAME(MediaBox)));
    if (fz_is_empty_rect(media))
        media = fz_make_rect(0, 0, 612, 792);
    pdf_obj* crop_obj = pdf_dict_get_inheritable(c, page, PDF_NAME(CropBox));
    if (!crop_obj)
        return media;
    const fz_rect box = fz_intersect_rect(pdf_to_rect(c, crop_obj), media);
    return fz_is_empty_rect(box) ? media : box;
}

// The page's content as a form XObject of `dst` (new reference). Its resources are grafted
// through `map`, or shared when the page already belongs to `dst` (`map` null).
pdf_obj* page_as_xobject(fz_context* c, pdf_document* dst, pdf_graft_map* map, pdf_obj* page)
{
    fz_buffer* content = fz_new_buffer(c, 4096);
    fz_buffer* part = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* xobject = nullptr;
    fz_var(part);
    fz_var(resources);
    fz_try(c)
    {
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : (contents ? 1 : 0);
        for (int i = 0; i < n; ++i) {
            pdf_obj* stream = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
            if (!pdf_is_stream(c, stream))
                continue;
            part = pdf_load_stream(c, stream);
            fz_append_buffer(c, content, part);
            fz_drop_buffer(c, part);
            part = nullptr;
            fz_append_byte(c, content, '\n');
        }
        pdf_obj* own = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
        if (map)
            resources = pdf_graft_mapped_object(c, map, own);
        else if (pdf_is_indirect(c, own))
            resources = pdf_keep_obj(c, own);
        else if (own)
            resources = pdf_deep_copy_obj(c, own); // the page's own dictionary is about to be replaced
        if (!resources)
            resources = pdf_new_dict(c, dst, 1);
        xobject = pdf_new_xobject(c, dst, visible_box(c, page), fz_identity, resources, content);
    }
    fz_always(c)
    {
        fz_drop_buffer(c, part);
        fz_drop_buffer(c, content);
        pdf_drop_obj(c, resources);
    }
    fz_catch(c) fz_rethrow(c);
    return xobject;
}

// Maps the user space of a page with visible box `box` turned by `rotation` into `target`,
// upright, scaled uniformly to fit and centred.
fz_matrix placement(fz_rect box, int rotation, fz_rect target)
{
    // /Rotate turns clockwise as displayed; in y-up user space that is a negative angle.
    const fz_matrix turn = fz_rotate(float(-rotation));
    const fz_rect turned = fz_transform_rect(box, turn);
    const float w = turned.x1 - turned.x0;
    const float h = turned.y1 - turned.y0;
    const float tw = target.x1 - target.x0;
    const float th = target.y1 - target.y0;
    const float s = (w > 0 && h > 0) ? std::min(tw / w, th / h) : 1.0f;
    fz_matrix m = fz_concat(turn, fz_translate(-turned.x0, -turned.y0));
    m = fz_concat(m, fz_scale(s, s));
    return fz_concat(m, fz_translate(target.x0 + (tw - s * w) / 2, target.y0 + (th - s * h) / 2));
}

// Draws `xobject` with `m` on top of `page`'s content, under a name of its own.
void draw_xobject(fz_context* c, pdf_document* doc, pdf_obj* page, pdf_obj* xobject, fz_matrix m, bool replace)
{
    pdf_obj* resources = pdf_dict_get(c, page, PDF_NAME(Resources));
    if (!pdf_is_dict(c, resources) || replace)
        resources = pdf_dict_put_dict(c, page, PDF_NAME(Resources), 2);
    pdf_obj* xobjects = pdf_dict_get(c, resources, PDF_NAME(XObject));
    if (!pdf_is_dict(c, xobjects))
        xobjects = pdf_dict_put_dict(c, resources, PDF_NAME(XObject), 4);
    char name[32];
    for (int i = pdf_dict_len(c, xobjects);; ++i) {
        fz_snprintf(name, sizeof name, "KvP%d", i);
        if (!pdf_dict_gets(c, xobjects, name))
            break;
    }
    pdf_dict_puts(c, xobjects, name, xobject);

    fz_buffer* ops = fz_new_buffer(c, 128);
    pdf_obj* stream = nullptr;
    fz_var(stream);
    fz_try(c)
    {
        fz_append_printf(c, ops, "q %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
        stream = pdf_add_stream(c, doc, ops, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        if (replace || !contents) {
            pdf_dict_put(c, page, PDF_NAME(Contents), stream);
        } else {
            if (pdf_is_array(c, contents)) {
                pdf_array_push(c, contents, stream);
            } else {
                // The list takes its own reference to the old stream before it replaces it.
                pdf_obj* list = pdf_new_array(c, doc, 2);
                pdf_array_push(c, list, contents);
                pdf_array_push(c, list, stream);
                pdf_dict_put_drop(c, page, PDF_NAME(Contents), list);
            }
        }
    }
    fz_always(c)
    {
        fz_drop_buffer(c, ops);
        pdf_drop_obj(c, stream);
    }
    fz_catch(c) fz_rethrow(c);
}

} // namespace

PagePlacer::PagePlacer(pdf_document* dst, pdf_document* src) : dst_(dst), src_(src)
{
    pdf_graft_map* map = nullptr;
    guarded([&](fz_context* c) { map = pdf_new_graft_map(c, dst); });
    map_.reset(map);
}

void PagePlacer::place(pdf_obj* dst_page, int src_index, fz_rect target)
{
    pdf_graft_map* map = map_.get();
    pdf_document* src = src_;
    pdf_document* dst = dst_;
    guarded([&](fz_context* c) {
        pdf_obj* page = lookup_page(c, src, src_index);
        pdf_obj* xobject = page_as_xobject(c, dst, map, page);
        fz_try(c)
        {
            const fz_matrix m = placement(visible_box(c, page), normalised_rotation(c, page), target);
            draw_xobject(c, dst, dst_page, xobject, m, false);
        }
        fz_always(c) pdf_drop_obj(c, xobject);
        fz_catch(c) fz_rethrow(c);
    });
}

namespace {

// Maps the source page's visible box onto (0, 0, w, h), stretched in both directions.
fz_matrix stretch(fz_rect box, float w, float h)
{
    const float bw = box.x1 - box.x0;
    const float bh = box.y1 - box.y0;
    const fz_matrix to_origin = fz_translate(-box.x0, -box.y0);
    return fz_concat(to_origin, fz_scale(bw > 0 ? w / bw : 1.0f, bh > 0 ? h / bh : 1.0f));
}

// The displayed size of a page whose visible box is `box` turned by `rotation`.
fz_point displayed_size(fz_rect box, int rotation)
{
    const float w = box.x1 - box.x0;
    const float h = box.y1 - box.y0;
    return rotation == 90 || rotation == 270 ? fz_make_point(h, w) : fz_make_point(w, h);
}

// Puts a stream of `text` at the front or at the back of the page's content list.
void add_content_stream(fz_context* c, pdf_document* doc, pdf_obj* page, const char* text, bool front)
{
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(text), strlen(text));
    pdf_obj* stream = nullptr;
    pdf_obj* list = nullptr;
    fz_var(stream);
    fz_var(list);
    fz_try(c)
    {
        stream = pdf_add_stream(c, doc, buf, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        list = pdf_new_array(c, doc, 4);
        if (front)
            pdf_array_push(c, list, stream);
        if (pdf_is_array(c, contents)) {
            for (int i = 0, n = pdf_array_len(c, contents); i < n; ++i)
                pdf_array_push(c, list, pdf_array_get(c, contents, i));
        } else if (contents) {
            pdf_array_push(c, list, contents);
        }
        if (!front)
            pdf_array_push(c, list, stream);
        pdf_dict_put(c, page, PDF_NAME(Contents), list);
    }
    fz_always(c)
    {
        fz_drop_buffer(c, buf);
        pdf_drop_obj(c, stream);
        pdf_drop_obj(c, list);
    }
    fz_catch(c) fz_rethrow(c);
}

// Gives the page a resource dictionary (and XObject dictionary) of its own, so that what is
// added to them does not show up on other pages sharing them.
void own_page_resources(fz_context* c, pdf_document* doc, pdf_obj* page)
{
    pdf_obj* shared = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
    pdf_obj* own = pdf_is_dict(c, shared) ? pdf_copy_dict(c, shared) : pdf_new_dict(c, doc, 2);
    pdf_dict_put_drop(c, page, PDF_NAME(Resources), own);
    pdf_obj* xobjects = pdf_dict_get(c, own, PDF_NAME(XObject));
    if (pdf_is_dict(c, xobjects))
        pdf_dict_put_drop(c, own, PDF_NAME(XObject), pdf_copy_dict(c, xobjects));
}

} // namespace

void PagePlacer::cover(pdf_obj* dst_page, int src_index)
{
    pdf_graft_map* map = map_.get();
    pdf_document* src = src_;
    pdf_document* dst = dst_;
    guarded([&](fz_context* c) {
        const fz_point size = displayed_size(visible_box(c, dst_page), normalised_rotation(c, dst_page));
        pdf_obj* page = lookup_page(c, src, src_index);
        pdf_obj* xobject = page_as_xobject(c, dst, map, page);
        fz_try(c)
        {
            const fz_rect sheet = fz_make_rect(0, 0, size.x, size.y);
            draw_xobject(c, dst, dst_page, xobject, stretch(visible_box(c, page), size.x, size.y), true);
            pdf_dict_put_rect(c, dst_page, PDF_NAME(MediaBox), sheet);
            pdf_dict_put_rect(c, dst_page, PDF_NAME(CropBox), sheet);
            pdf_dict_put_int(c, dst_page, PDF_NAME(Rotate), 0);
            for (pdf_obj* key :
                 {PDF_NAME(TrimBox), PDF_NAME(BleedBox), PDF_NAME(ArtBox), PDF_NAME(UserUnit), PDF_NAME(Annots)})
                pdf_dict_del(c, dst_page, key);
        }
        fz_always(c) pdf_drop_obj(c, xobject);
        fz_catch(c) fz_rethrow(c);
    });
}

void PagePlacer::overlay(pdf_obj* dst_page, int src_index)
{
    pdf_graft_map* map = map_.get();
    pdf_document* src = src_;
    pdf_document* dst = dst_;
    guarded([&](fz_context* c) {
        const fz_rect visible = visible_box(c, dst_page);
        const int rotation = normalised_rotation(c, dst_page);
        const fz_point size = displayed_size(visible, rotation);
        // User space of the page → its upright display (y up); the source is laid out there.
        const fz_matrix upright = placement(visible, rotation, fz_make_rect(0, 0, size.x, size.y));
        pdf_obj* page = lookup_page(c, src, src_index);
        const fz_matrix m = fz_concat(stretch(visible_box(c, page), size.x, size.y), fz_invert_matrix(upright));
        pdf_obj* xobject = page_as_xobject(c, dst, map, page);
        fz_try(c)
        {
            own_page_resources(c, dst, dst_page);
            add_content_stream(c, dst, dst_page, "q\n", true);
            add_content_stream(c, dst, dst_page, "\nQ\n", false);
            draw_xobject(c, dst, dst_page, xobject, m, false);
        }
        fz_always(c) pdf_drop_obj(c, xobject);
        fz_catch(c) fz_rethrow(c);
    });
}

pdf_obj* append_blank_page(pdf_document* dst, float w, float h)
{
    pdf_obj* result = nullptr;
    guarded([&](fz_context* c) {
        pdf_obj* page = pdf_add_page(c, dst, fz_make_rect(0, 0, w, h), 0, nullptr, nullptr);
        fz_try(c)
        {
            pdf_insert_page(c, dst, -1, page);
            result = page;
        }
        fz_always(c) pdf_drop_obj(c, page);
        fz_catch(c) fz_rethrow(c);
    });
    return result;
}

void append_page(pdf_document* dst, float w, float h, int rotate, const QByteArray& resources, const QByteArray& content)
{
    const Obj res = parse_object(dst, resources);
    pdf_obj* r = res.get();
    const auto* data = reinterpret_cast<const unsigned char*>(content.constData());
    const size_t size = size_t(content.size());
    fz_buffer* buffer = nullptr;
    guarded([&](fz_context* c) { buffer = fz_new_buffer_from_copied_data(c, data, size); });
    const Buffer held(buffer);
    guarded([&](fz_context* c) {
        pdf_obj* page = pdf_add_page(c, dst, fz_make_rect(0, 0, w, h), rotate, r, buffer);
        fz_try(c) pdf_insert_page(c, dst, -1, page);
        fz_always(c) pdf_drop_obj(c, page);
        fz_catch(c) fz_rethrow(c);
    });
}

void fit_page(pdf_document* doc, pdf_obj* page, float w, float h)
{
    guarded([&](fz_context* c) {
        pdf_obj* xobject = page_as_xobject(c, doc, nullptr, page);
        fz_try(c)
        {
            const fz_rect sheet = fz_make_rect(0, 0, w, h);
            const fz_matrix m = placement(visible_box(c, page), normalised_rotation(c, page), sheet);
            draw_xobject(c, doc, page, xobject, m, true);
            pdf_dict_put_rect(c, page, PDF_NAME(MediaBox), sheet);
            pdf_dict_put_rect(c, page, PDF_NAME(CropBox), sheet);
            pdf_dict_put_int(c, page, PDF_NAME(Rotate), 0);
            for (pdf_obj* key : {PDF_NAME(TrimBox), PDF_NAME(BleedBox), PDF_NAME(ArtBox), PDF_NAME(UserUnit)})
                pdf_dict_del(c, page, key);
        }
        fz_always(c) pdf_drop_obj(c, xobject);
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace mupdf
