/*
 * Copies the objects an edited document holds in its incremental section into plain bytes, and
 * puts such a copy back into another open of the same file. A capture prints the changed objects,
 * adds raw stream data, and shares bytes with the previous capture where they are equal. Applying
 * first extends the object table, then writes objects and their streams, then settles /Info in the
 * trailer. A last check looks for number clashes in a rebuilt table.
 */
#include "mupdf/changes.h"

#include "mupdf/fonts.h"
#include "mupdf/objects.h"
#include "mupdf/writer_guards.h"

namespace mupdf {

namespace {

QByteArray to_bytes(fz_buffer* buf)
{
    unsigned char* data = nullptr;
    size_t size = 0;
    guarded([&](fz_context* c) { size = fz_buffer_storage(c, buf, &data); });
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Reuses the previous capture's bytes when they are equal, so that unchanged versions are
// shared rather than held twice.
qint64 share(QByteArray& bytes, const QByteArray* previous)
{
    // QByteArray shares its data on assignment, so the equal copy is released. An unchanged
    // 500-byte object adds 0 to added_bytes, a changed one its full size.
    if (previous && *previous == bytes) {
        bytes = *previous;
        return 0;
    }
    return bytes.size();
}

} // namespace

bool tracks_changes(pdf_document* doc)
{
    int repaired = 1;
    guarded([&](fz_context* c) { repaired = pdf_was_repaired(c, doc); });
    return !repaired;
}

Changes capture_changes(pdf_document* doc, const Changes* previous)
{
    Changes out;
    int length = 0;
    int sections = 0;
    guarded([&](fz_context* c) {
        length = pdf_xref_len(c, doc);
        sections = doc->num_incremental_sections;
    });
    out.xref_length = length;
    pdf_obj* trailer = nullptr;
    guarded([&](fz_context* c) { trailer = pdf_trailer(c, doc); });
    out.trailer = print_object(trailer);
    out.added_bytes += share(out.trailer, previous ? &previous->trailer : nullptr);
    // Until the first change there is no section of changes: every object is still the file's.
    if (sections == 0)
        return out;

    // Number 0 heads the list of free objects and is never a real one.
    for (int num = 1; num < length; ++num) {
        int changed = 0;
        int is_stream = 0;
        guarded([&](fz_context* c) {
            if (!pdf_xref_is_incremental(c, doc, num))
                return;
            pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
            if (!entry || (entry->type != 'n' && entry->type != 'o'))
                return; // freed objects stay unreferenced in the file, which is harmless
            changed = 1;
            is_stream = pdf_obj_num_is_stream(c, doc, num);
        });
        if (!changed)
            continue;
        pdf_obj* loaded = nullptr;
        guarded([&](fz_context* c) { loaded = pdf_load_object(c, doc, num); });
        Obj obj(loaded);
        ObjectVersion version;
        version.object = print_object(loaded);
        if (is_stream) {
            fz_buffer* raw = nullptr;
            guarded([&](fz_context* c) { raw = pdf_load_raw_stream_number(c, doc, num); });
            Buffer held(raw);
            version.stream = to_bytes(raw);
        }
        const ObjectVersion* before = nullptr;
        if (previous) {
            auto it = previous->objects.find(num);
            if (it != previous->objects.end())
                before = &it->second;
        }
        out.added_bytes += share(version.object, before ? &before->object : nullptr);
        if (version.stream)
            out.added_bytes += share(*version.stream, before && before->stream ? &*before->stream : nullptr);
        out.objects.emplace(num, std::move(version));
    }
    return out;
}

void apply_changes(pdf_document* doc, const Changes& changes)
{
    // pdf_update_object needs numbers inside the table. With 40 entries here and a captured length
    // of 43, three objects are created, numbered 40 to 42.
    guarded([&](fz_context* c) {
        while (pdf_xref_len(c, doc) < changes.xref_length)
            pdf_create_object(c, doc);
    });
    for (const auto& [num, version] : changes.objects) {
        Obj obj = parse_object(doc, version.object);
        pdf_obj* o = obj.get();
        // Before C++20 a lambda cannot capture a structured binding, so the number gets a variable
        // of its own.
        const int n = num;
        guarded([&](fz_context* c) { pdf_update_object(c, doc, n, o); });
        // The stream data is attached to the number the object was just stored under, so it comes
        // second.
        if (version.stream)
            update_stream(doc, n, *version.stream, true);
    }
    if (changes.trailer.isEmpty())
        return;
    Obj saved = parse_object(doc, changes.trailer);
    pdf_obj* t = saved.get();
    guarded([&](fz_context* c) {
        pdf_obj* trailer = pdf_trailer(c, doc);
        // The document information may have been created by an edit; the rest of the trailer
        // describes the file and comes from the file itself.
        pdf_obj* info = pdf_dict_get(c, t, PDF_NAME(Info));
        // A capture without /Info removes the entry, which undoes one made by an edit.
        if (info)
            pdf_dict_put(c, trailer, PDF_NAME(Info), info);
        else
            pdf_dict_del(c, trailer, PDF_NAME(Info));
    });
}

bool changes_fit(pdf_document* doc, const Changes& changes, int first_added)
{
    bool fits = true;
    // Keys are sorted, so with first_added 50 the search starts at the first captured object
    // numbered 50 or more and stops at the first clash.
    for (auto it = changes.objects.lower_bound(first_added); it != changes.objects.end() && fits; ++it) {
        const int num = it->first;
        guarded([&](fz_context* c) {
            // A number past the end of the table is free, so `fits` stays true.
            if (num >= pdf_xref_len(c, doc))
                return;
            pdf_xref_entry* entry = pdf_get_xref_entry(c, doc, num);
            fits = !entry || (entry->type != 'n' && entry->type != 'o');
        });
    }
    return fits;
}

} // namespace mupdf
