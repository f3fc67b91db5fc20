#pragma once
// The invisible text layer of a recognised page: words written where the recogniser saw them,
// in text render mode 3 (neither filled nor stroked), so that readers select, search and
// extract them while the page looks exactly as before.

#include "mupdf/handles.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <vector>

namespace mupdf {

// A recognised word in displayed coordinates (points, rotation applied, origin top-left, y
// down). Words of one line share `line` and `baseline`.
struct LayerWord {
    QString text;
    QRectF box;
    int line = 0;
    double baseline = 0;
};

// The pixel size /Width × /Height of image object `xref`; empty when it is no image.
QSize image_object_size(pdf_document* doc, int xref);

// Draws what the page's content streams draw (no annotations, no form fields), as displayed,
// at `factor` pixels per point, as an RGB image on white.
QImage render_page_content(fz_page* page, float factor);

// Appends the words as one invisible text stream after the page's content, lines in the given
// order, each word set on its line's baseline at the size of the line's tallest word,
// stretched over its box and followed by a space that reaches the next word of its line. The
// text runs across the page even where the scan is slightly skewed: readers take turned text
// apart letter by letter, but keep the words of one baseline in their order. `font` is
// embedded as a composite Unicode font; characters it lacks are left out. Does nothing
// without words.
void add_text_layer(fz_page* page, const std::vector<LayerWord>& words, fz_font* font);

// Takes the text layers add_text_layer put on the page off it again; answers how many.
int remove_text_layers(fz_page* page);

} // namespace mupdf
