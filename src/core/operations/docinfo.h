#pragma once
// The rows of the document-information dialog.

#include "mupdf/handles.h"

#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

namespace operations {

using InfoRows = QVector<QPair<QString, QString>>;

// The document's properties as (label, value) rows in display order: the file (`path`, and
// `size` in bytes, none when unknown), page count, format and encryption, the information
// dictionary, whether it has form fields and embedded files, the first page's size and the
// fonts of the first 50 pages.
InfoRows doc_info(pdf_document* doc, const std::optional<QString>& path, std::optional<qint64> size);

} // namespace operations
