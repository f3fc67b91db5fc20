#pragma once
// Form-wide care of fields beyond one widget: the states of check boxes and radio buttons, and
// appearances for values that have none.
//
// A button's value is a name (/Yes, /Off); a string there reads as "no state" to other readers.
// A radio group keeps its value on the group, and each of its buttons shows its own part of it
// through /AS: its on state when chosen, /Off otherwise.
//
// Producers that leave appearances to the reader set /NeedAppearances; readers that honour it
// draw the values again in WinAnsi, where ğ ş ı İ Ş Ğ have no code ("Gülşen Işıkçı" becomes
// "Gülen Iıkçı"). Once every field carries an appearance, its own or ours, the flag goes.

#include "mupdf/handles.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

// What kind of field a widget belongs to, without MuPDF's numbers.
enum class FieldKind { UNKNOWN, TEXT, CHECK_BOX, RADIO_BUTTON, COMBO_BOX, LIST_BOX, PUSH_BUTTON, SIGNATURE };

// The kind of a widget MuPDF reports as `widget_type` (PDF_WIDGET_TYPE_*).
FieldKind field_kind(int widget_type);

// The text an annotation's or widget's appearance draws, as extraction reads it.
QString drawn_text(pdf_annot* annot);
// The same with the writing direction of its first line, on the page as displayed (the page's
// turn included).
struct DrawnText {
    QString text;
    QPointF direction;
};
DrawnText drawn_text_and_direction(pdf_annot* annot);

// Where the letters an annotation's or widget's appearance draws really go, clipping ignored
// (those the appearance's box cuts off included), in the page's displayed coordinates; glyph by
// glyph, without the padding MuPDF gives a text's bounds. Empty when it draws no text.
QRectF appearance_glyph_bounds(pdf_annot* annot);

// Sets a check box or radio button, and every other button of its field, to `state`: "Off"
// (or empty) or the name of an on state. Buttons without a look for that state turn off.
void set_button_state(pdf_annot* widget, const QString& state);

// Draws the fields whose value shows wrong or not at all: those without an appearance and those
// whose appearance shows another text than their (unformatted) value. A field's own look is
// kept otherwise, also when the document asks readers to redraw them (/NeedAppearances): a
// number its format script showed as "232,324.00", a producer's tick. That request is dropped
// when every field has an appearance. Values stay as they are; nothing is drawn for documents
// without fields.
void settle_form_appearances(pdf_document* doc);

// The pages whose /Annots hold a widget, ascending, read from the page objects without loading
// a page: cheap on long documents. None when the document has no form.
std::vector<int> pages_with_widgets(pdf_document* doc);

// After a field changed: drops /NeedAppearances, drawing first whatever the flag still left to
// the reader. Cheap when the flag is not set.
void finish_form_change(pdf_document* doc);

// Whether the catalog's form lists any field.
bool has_form_fields(pdf_document* doc);

// MuPDF's name of the type of the field a widget belongs to ("Text", "Btn" …), for widgets
// whose kind field_kind does not know. Empty when the page has no such widget.
QString field_type_name(fz_page* page, int xref);

} // namespace mupdf
