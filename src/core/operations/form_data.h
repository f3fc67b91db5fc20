#pragma once
// The values of a document's form as data: the list of its field widgets, the form data file
// (a JSON object of field names and values) written and read back, and clearing the form.
//
// The file holds every value as MuPDF reports it, as text: a check box or radio group by its
// state name ("Yes", "Off"), a choice by its export value, a multi-line text with its line breaks.
// So a file written from a document and read back into it sets every field to what it was.
// Reading checks the whole file before anything is set: names no field has and values a field
// cannot take are all reported, in Turkish, and nothing is set then.

#include "mupdf/annotations.h"
#include "mupdf/forms.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace operations {

// One widget of a field.
struct FormField {
    int page = 0; // 0-based
    int xref = 0; // the widget's object number
    mupdf::FieldKind kind = mupdf::FieldKind::UNKNOWN;
    QString library_type; // MuPDF's name of the field's type ("Text", "CheckBox" …)
    QString name; // the full field name; empty when the field has none
    QString value;
    QString on_state; // check boxes and radio buttons
};

// The widgets of one page in the order MuPDF lists them; a page that cannot be read has none.
std::vector<FormField> page_form_fields(pdf_document* doc, int page);
// Every widget of the document, in page order. Only pages that hold widgets are loaded.
std::vector<FormField> form_fields(pdf_document* doc);

// Field name → value, each name where it is first met, with the value of the last widget met
// under it. Widgets without a name cannot be told apart and are left out.
using FormValues = std::vector<std::pair<QString, QString>>;
FormValues form_values(const std::vector<FormField>& fields);

// The form data file: one member per line, indented by two spaces, characters beyond ASCII as
// themselves; "{}" for no members. No newline after the closing brace.
QByteArray form_data_json(const FormValues& values);

// A read form data file, checked against the document's fields.
struct FormImport {
    // What each named field is set to, as the field takes it, in page order; fields that
    // already hold that value are not listed.
    FormValues values;
    // The pages of the widgets whose value changes, ascending.
    QList<int> pages;
    // One Turkish line per member that cannot be taken: an unknown name, a value of the wrong
    // type or a state the field does not have.
    QStringList problems;
};

// Reads a form data file. A file that is no JSON object (a UTF-8 byte-order mark included)
// throws UserError.
FormImport read_form_data(const std::vector<FormField>& fields, const QByteArray& json);

// Sets the values of `data` on every widget of the named fields and draws them again. A widget
// that cannot take its value is skipped. Returns the pages of the widgets set, ascending.
QList<int> apply_form_data(pdf_document* doc, const FormImport& data);

// The pages reset_form changes: those holding a text field, a check box or a radio button.
QList<int> reset_pages(const std::vector<FormField>& fields);
// Empties every text field and turns every check box and radio button off; choices and other
// fields keep their values. Returns the pages changed, ascending.
QList<int> reset_form(pdf_document* doc);

} // namespace operations
