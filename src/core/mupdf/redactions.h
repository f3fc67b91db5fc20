#pragma once
// Redaction annotations of a page, read and written in PDF coordinates.

#include "color.h"
#include "mupdf/handles.h"

#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

struct RedactionMark {
    QRectF rect;   // PDF coordinates
    Color fill;    // /IC, none when absent
    QString content;
};

std::vector<RedactionMark> redaction_marks(fz_page* page);
// Deletes every redaction annotation of the page.
void delete_redaction_marks(fz_page* page);
// Adds a redaction annotation; `fill` none writes no /IC.
void add_redaction_mark(fz_page* page, const QRectF& rect, const Color& fill, const QString& content);

} // namespace mupdf
