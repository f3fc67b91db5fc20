#pragma once
// Shrinking the fonts the editor embeds to the glyphs the document draws with them. While
// editing, an added font stays whole (the next edit may want any glyph); the subset is made only
// on the copy that is written to disk.

#include "mupdf/handles.h"

#include <QtGlobal>

namespace mupdf {

// Marks `font`, a composite font object the editor has just added, so that writing the
// document may subset it. A document's own fonts never carry the mark. For use inside a
// guarded block.
void mark_added_font(fz_context* c, pdf_obj* font);

// Whether any font of the document carries that mark, so that a write must subset first.
bool has_added_fonts(pdf_document* doc);

struct SubsetResult {
    int subset = 0;  // font programs replaced by subsets
    int whole = 0;   // marked fonts left whole (CFF programs, shared objects, failures)
    qint64 bytes_before = 0; // sizes of the replaced programs, uncompressed
    qint64 bytes_after = 0;
};

// Replaces the TrueType program of every marked font with a subset holding the glyphs that the
// pages, their annotations' appearances and the forms these draw use (glyph numbers kept), trims
// its widths and ToUnicode map to the same glyphs, tags its name as a subset and removes the
// mark. Never throws: a font that cannot be subset is left whole, with a line on standard error.
SubsetResult subset_added_fonts(pdf_document* doc);

// Replaces the TrueType or OpenType program of each of the document's own fonts (not the
// editor's marked ones) with a subset of the glyphs its pages draw, glyph numbers kept; widths
// and ToUnicode maps stay as they are. Fonts a form may type new text in (the form's default
// resources, any annotation's appearance), Type 3 fonts, bare CFF and Type 1 programs, and fonts
// drawn inside patterns or Type 3 glyphs stay whole. Names not yet tagged get a subset tag.
// Never throws: a font that cannot be subset is left as it was.
SubsetResult subset_document_fonts(pdf_document* doc);

} // namespace mupdf
