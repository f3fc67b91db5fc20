#pragma once
// Appearances of text boxes (FreeText) and text and choice fields drawn with a Unicode font.
// MuPDF 1.21 writes the text of these appearances in WinAnsi (cp1252), where ğ ş ı İ Ş Ğ have
// no code and come out as "·", and it ignores the turn of a text box. The appearance drawn here
// follows MuPDF's own layout (padding, alignment, background, border, opacity), turns with the
// box and embeds the font, so the text also extracts.

#include "color.h"
#include "mupdf/handles.h"

#include <QString>

#include <optional>

namespace mupdf {

// Whether WinAnsi has a code for every character (line breaks and tabs aside).
bool winansi_can_encode(const QString& text);

// The text to draw when MuPDF's own appearance would get it wrong: text WinAnsi cannot encode,
// a text box turned with its page (MuPDF 1.21 ignores a text box's /Rotate and draws the text
// sideways), and the value of every text field and combo box (MuPDF lets the accents of small
// fields cross the box). None when MuPDF's appearance serves, and for annotations without text.
std::optional<QString> own_appearance_text(pdf_annot* annot);

// Replaces the annotation's normal appearance with `text` drawn in a Unicode font. A later
// change to the annotation makes MuPDF write its own appearance again; refresh_appearance
// (annotations.h) brings this one back after every change.
void write_unicode_appearance(pdf_annot* annot, const QString& text);

// A text box's border colour. /C is its background (as the standard and every reader that
// rebuilds the appearance read it), so the border colour the user chose is kept in the DA as
// a stroke colour ("r g b RG"), which other readers' DA parsers pass over. None when the DA
// names none; the border is then drawn in the DA's text colour, as those readers draw it.
Color text_box_border(pdf_annot* annot);
// Writes or (none) removes that stroke colour; the caller regenerates the appearance.
void set_text_box_border(pdf_annot* annot, const Color& color);

} // namespace mupdf
