/*
 * Copies MuPDF's layer list into plain values, one guarded call per entry, and switches entries by
 * their index in that list. Carrying choices over builds on both: it lists the target afresh,
 * compares, then switches only the entries that differ.
 */
#include "mupdf/layers.h"

namespace mupdf {

std::vector<LayerEntry> layer_entries(pdf_document* doc)
{
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_count_layer_config_ui(c, doc); });
    std::vector<LayerEntry> entries;
    for (int i = 0; i < count; ++i) {
        pdf_layer_config_ui info{};
        guarded([&](fz_context* c) { pdf_layer_config_ui_info(c, doc, i, &info); });
        LayerEntry entry;
        entry.number = i;
        // A null label becomes an empty string; the text is copied, so the entry doesn't depend on
        // MuPDF's memory.
        entry.text = QString::fromUtf8(info.text ? info.text : "");
        entry.depth = info.depth;
        entry.type = info.type;
        entry.on = info.selected != 0;
        entry.locked = info.locked != 0;
        entries.push_back(entry);
    }
    return entries;
}

void set_layer(pdf_document* doc, int number, bool on)
{
    guarded([&](fz_context* c) {
        if (on)
            pdf_select_layer_config_ui(c, doc, number);
        else
            pdf_deselect_layer_config_ui(c, doc, number);
    });
}

void carry_layer_states(pdf_document* doc, const std::vector<LayerEntry>& entries)
{
    if (entries.empty())
        return;
    try {
        const std::vector<LayerEntry> now = layer_entries(doc);
        if (now.size() != entries.size())
            return;
        // Numbers are list positions, so they mean the same entry in both copies only if label,
        // depth and type agree at each place.
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].text != entries[i].text || now[i].depth != entries[i].depth || now[i].type != entries[i].type)
                return;
        // Offs first: a radio box switched on afterwards then settles its group as it was.
        for (const LayerEntry& e : entries)
            if (!e.on && now[size_t(e.number)].on)
                set_layer(doc, e.number, false);
        // `now` still holds the states from before the first pass. With A on here and B on in
        // `entries`, that pass switched A off and this one switches B on.
        for (const LayerEntry& e : entries)
            if (e.on && !now[size_t(e.number)].on)
                set_layer(doc, e.number, true);
    } catch (const Error&) {
        // the copy shows its own defaults
    }
}

} // namespace mupdf
