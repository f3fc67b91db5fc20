#pragma once
// New form fields: one widget each, in a form that is created with the first field when the
// document has none. MuPDF 1.21 creates only signature fields itself, so the field dictionary
// is written here and MuPDF then draws the looks (text and choices through our own Unicode
// appearance, text_appearance.h).

#include "mupdf/forms.h"
#include "mupdf/handles.h"

#include <QRectF>
#include <QString>
#include <QStringList>

namespace mupdf {

// What a new field is made of. Only TEXT, CHECK_BOX and COMBO_BOX are created.
struct NewField {
    FieldKind kind = FieldKind::TEXT;
    QString name; // the full name; must be new in the document (see unique_field_name)
    QString tooltip; // empty: the name
    bool required = false;
    // text fields
    QString value;
    bool multiline = false;
    int fontsize = 0; // 0: fit the box
    // check boxes
    bool checked = false;
    // combo boxes; the first is chosen, and an empty list offers "Seçenek 1"
    QStringList choices;
};

// Inside a guarded call: the document's /AcroForm /Fields array, the form and the array made
// when missing (MuPDF 1.21 makes them only for signatures).
pdf_obj* form_fields(fz_context* c, pdf_document* doc);

// `name` when no field of the document is called so, otherwise the first free of name_2,
// name_3 … Two fields of one name would be one field to every reader, sharing a value.
QString unique_field_name(pdf_document* doc, const QString& name);

// Adds the field with its widget on `rect` (PDF coordinates) of the page: grey border of width
// 1, pale blue background, its text upright as the reader sees a rotated page. Returns the
// widget's object number.
int add_field(fz_page* page, const QRectF& rect, const NewField& field);

// Draws a check box's looks, on and off, from lines alone: background and border after /MK, a
// tick turned by /MK /R to stand upright on a turned page. MuPDF draws the tick as a letter of
// ZapfDingbats without embedding the font, and readers that lack it show another letter.
// Keeps the box's on-state name.
void write_check_box_appearance(pdf_annot* widget);

// Whether a look of the check box draws its tick as a letter of a ZapfDingbats it does not
// embed, declared with a text encoding (as MuPDF writes it). Readers that find a real Dingbats
// font look the letter up by a text glyph name ("three") the font lacks and draw no tick at
// all; readers without one draw a digit. Such looks are replaced by write_check_box_appearance.
bool tick_needs_system_font(pdf_annot* widget);

} // namespace mupdf
