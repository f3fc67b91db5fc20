#pragma once
// Optional-content layers as MuPDF lists them for a user interface: labels, check boxes and
// radio boxes of the document's default configuration, each on or off.
//
// MuPDF keeps the on/off choice in the open document only; the file's /OCProperties stay as
// they were, so a choice is no edit of the document and writing it leaves it out.

#include "mupdf/handles.h"

#include <QString>

#include <vector>

namespace mupdf {

struct LayerEntry {
    int number = 0; // its place in MuPDF's list, what the switches take
    QString text;
    int depth = 0; // 0 for a top-level entry
    pdf_layer_config_ui_type type = PDF_LAYER_UI_CHECKBOX;
    bool on = false;
    bool locked = false;
};

// In MuPDF's order; empty for a document without optional content.
std::vector<LayerEntry> layer_entries(pdf_document* doc);

// Switches entry `number` on or off. Switching a radio box on switches off the others of its
// group. Throws mupdf::Error.
void set_layer(pdf_document* doc, int number, bool on);

// Gives `doc` the on/off choices of `entries`, read from another open copy of the same
// document, when both list the same entries; otherwise leaves `doc` as it is. Never throws.
void carry_layer_states(pdf_document* doc, const std::vector<LayerEntry>& entries);

} // namespace mupdf
