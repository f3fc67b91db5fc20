#pragma once
// Annotations and form fields (widgets) of a page: listing, hit tests, moving and resizing,
// properties, field values and deletion. Geometry is in PDF coordinates (the unrotated page);
// MuPDF's own calls work in the displayed space, and the conversion happens here.
//
// An annotation or widget is known by its object number, which survives reloading the page.
// Annotations that a producer wrote straight into the page's /Annots array have no object
// number (MuPDF reports 0 for each of them); they are known by −(1 + their position in that
// array) instead, so that three inline annotations do not all answer to "0".
//
// MuPDF 1.21 hands out detached copies of inline annotations on the very first load of a page
// whose annotations still lack appearances; changes made through that load never reach the
// file. Changes through a page loaded again after the checkpoint (the change protocol) are
// safe, since the object was looked up before the checkpoint.

#include "color.h"
#include "mupdf/forms.h"
#include "mupdf/handles.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace mupdf {

struct AnnotTypeName {
    int type; // PDF_ANNOT_*
    const char* name; // UTF-8
};

// The Turkish names of annotation types, in the order the annotation list offers them.
inline constexpr std::array<AnnotTypeName, 16> ANNOT_NAMES = {{
    {PDF_ANNOT_TEXT, "Not"},
    {PDF_ANNOT_FREE_TEXT, "Metin kutusu"},
    {PDF_ANNOT_LINE, "Çizgi"},
    {PDF_ANNOT_SQUARE, "Dikdörtgen"},
    {PDF_ANNOT_CIRCLE, "Elips"},
    {PDF_ANNOT_POLYGON, "Çokgen"},
    {PDF_ANNOT_POLY_LINE, "Çoklu çizgi"},
    {PDF_ANNOT_HIGHLIGHT, "Vurgu"},
    {PDF_ANNOT_UNDERLINE, "Altı çizili"},
    {PDF_ANNOT_SQUIGGLY, "Dalgalı çizgi"},
    {PDF_ANNOT_STRIKE_OUT, "Üstü çizili"},
    {PDF_ANNOT_STAMP, "Damga"},
    {PDF_ANNOT_CARET, "Düzeltme işareti"},
    {PDF_ANNOT_INK, "Serbest çizim"},
    {PDF_ANNOT_FILE_ATTACHMENT, "Ek dosya"},
    {PDF_ANNOT_REDACT, "Karartma (bekliyor)"},
}};

// The Turkish name of an annotation type; types without one go by MuPDF's subtype name.
QString annot_type_name(int type);

// A colour array's components as stored (`n` of them, at most 4 read) as RGB: grey and CMYK
// converted, none for an array of another length.
Color stored_color(int n, const float* v);

struct AnnotInfo {
    int xref = 0;
    int type = PDF_ANNOT_UNKNOWN;
    QString subtype; // MuPDF's name of the type ("Square")
    QRectF rect; // the area it covers, PDF coordinates
};

struct WidgetInfo {
    int xref = 0;
    FieldKind kind = FieldKind::UNKNOWN;
    QString name; // the full field name
    QString tooltip; // /TU; empty when the field has none
    QString value;
    int flags = 0; // PDF_FIELD_IS_*, PDF_TX_FIELD_IS_* …
    bool multiline = false; // text fields whose text may break into lines
    QStringList choices; // combo and list boxes: the export value of each option
    QString on_state; // check boxes and radio buttons: the name of the on state, if any
    QRectF rect; // PDF coordinates
};

// The page's annotations in page order: no links, pop-ups or widgets.
std::vector<AnnotInfo> page_annots(fz_page* page);
std::vector<WidgetInfo> page_widgets(fz_page* page);
std::optional<AnnotInfo> find_annot(fz_page* page, int xref);
std::optional<WidgetInfo> find_widget(fz_page* page, int xref);

// The points an annotation is stored with, in PDF coordinates: the corners of each markup
// quadrilateral (upper-left, upper-right, lower-left, lower-right, as the text runs), the
// vertices of the first ink stroke, of polygons and of lines, the displayed top-left corner of
// a note's rectangle. At most 64; none for a missing annotation.
std::vector<QPointF> annot_points(fz_page* page, int xref);
// A line's endings at its start and at its end (PDF_ANNOT_LE_*).
std::pair<int, int> line_endings(fz_page* page, int xref);

// The topmost annotation (the last in page order) whose area, grown by `tolerance` points on
// every side, holds the point.
std::optional<int> hit_annot(fz_page* page, QPointF pt, double tolerance = 3);
// The first widget in page order whose area holds the point.
std::optional<int> hit_widget(fz_page* page, QPointF pt);

// Moves or resizes an annotation or a widget to `rect` and regenerates its appearance. MuPDF's
// appearance writer may grow or shift an annotation's rectangle; a small deviation (under 10
// points) is countered once, so that the result lands on `rect`. Annotations drawn from points
// (markup, ink, lines, polygons) have no rectangle of their own: MuPDF refuses them.
void place_annot(fz_page* page, int xref, const QRectF& rect);

// Deletes an annotation or a widget; nothing when it is gone.
void delete_annot(fz_page* page, int xref);

// Sets a field's value through the widget, by field type: the text of a text field, a choice
// (possibly one outside the list), or the state name of a check box or radio button ("Off" or
// the on state; written as a name, with every button of a radio group following). The
// appearance follows, and a document that left its fields to the reader no longer does so
// (forms.h).
void set_widget_value(fz_page* page, int xref, const QString& value);

// The properties an annotation carries, as stored: MuPDF's getters refuse some types and make
// up defaults for missing entries, so they are read from the dictionary.
struct AnnotProperties {
    int type = PDF_ANNOT_UNKNOWN;
    QString subtype;
    // The type by its Turkish name; a subtype MuPDF does not know keeps the name it is stored under.
    QString type_name;
    QString author;
    QString contents;
    QString modified; // /M as stored
    Color stroke; // /C; grey and CMYK converted. Text boxes: the border colour (text_appearance.h)
    Color fill; // /IC. Text boxes: /C, their background
    std::optional<double> width; // /BS /W, else /Border's third entry
    std::optional<double> opacity; // /CA
};
AnnotProperties annot_properties(pdf_annot* annot);
// The same for the page's annotation or widget `xref`; none when it is gone.
std::optional<AnnotProperties> annot_properties(fz_page* page, int xref);

// What the properties editor hands back for an annotation.
struct AnnotValues {
    QString author;
    QString content;
    Color stroke; // none: no border colour
    Color fill; // none: transparent
    double width = 1; // 0–50
    double opacity = 1.0; // 0.05–1.00
};

// Writes contents, author, colours, border width and opacity and regenerates the appearance.
// The stroke colour changes only when given; the fill (interior) colour, given or none, only
// for types that have one (Square, Circle, Polygon, Line, FreeText), and only when a stroke or
// fill is given at all. A text box's fill is its background (/C), its stroke its border.
void apply_annot_properties(fz_page* page, int xref, const AnnotValues& values);

// The annotation or widget itself, borrowed from the page: valid while the page is held and
// nothing is deleted. For readers that need MuPDF's object (the properties dialog).
pdf_annot* lookup_annot(fz_page* page, int xref);

// Regenerates an annotation's appearance. Where MuPDF's writer would get the text wrong (it
// writes form values and text boxes in WinAnsi, which lacks ğ ş ı İ Ş Ğ, lets the accents of
// small fields cross the box and draws a turned text box sideways) the annotation gets an
// appearance of its own with an embedded Unicode font (text_appearance.h); a check box MuPDF
// draws again gets a tick drawn with lines (field_create.h). Every change to an annotation ends
// here.
void refresh_appearance(pdf_annot* annot);

} // namespace mupdf
