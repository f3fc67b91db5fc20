#pragma once
// Document properties: the information dictionary, the catalog's language and opening layout and
// view, the XMP packet that repeats the information, and the removal of data a reader does not
// see on the pages.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

namespace operations {

// The information keys the editor reads and writes, by their program names ("title",
// "creationDate" …), in this order. Everything else in /Info is dropped when it is written.
const QStringList& info_keys();

// Program name → text. A missing key and an empty text are the same: no entry.
using Metadata = std::map<QString, QString>;

// The nine information entries the document has (Trapped as its name: "True", "False", "Unknown").
Metadata metadata(pdf_document* doc);
// Replaces the document information with `values`, keeping only the nine keys and no empty
// texts. When the catalog holds an XMP packet, it is brought in line, so that readers that trust
// XMP over /Info show the same title, author and dates.
void set_metadata(pdf_document* doc, const Metadata& values);

// The catalog's /Lang, empty when none.
QString language(pdf_document* doc);
void set_language(pdf_document* doc, const QString& lang);

// The names PDF defines for /PageLayout and /PageMode.
const QStringList& page_layouts();
const QStringList& page_modes();
// The catalog's /PageLayout or /PageMode name as written, empty when none.
QString page_layout(pdf_document* doc);
QString page_mode(pdf_document* doc);
// Sets the name; one PDF does not define is refused with a UserError.
void set_page_layout(pdf_document* doc, const QString& name);
void set_page_mode(pdf_document* doc, const QString& name);

// A PDF date ("D:20240115103000+03'00'") for the moment given, in its own offset from UTC.
QString pdf_date(const QDateTime& when);
// The same moment as XMP writes it ("2024-01-15T10:30:00+03:00"); empty when the text is no
// PDF date.
QString xmp_date(const QString& pdf_date);

// An XMP packet carrying `values`: the title, author, subject, keywords, creator, producer and
// modification date of `xmp` are replaced, everything else it holds is kept. A packet that cannot
// be read is replaced by a minimal one holding only these values.
QByteArray updated_xmp(const QByteArray& xmp, const Metadata& values);

// Removes what the document carries out of sight: XMP packets (of the catalog, pages and any
// other object), JavaScript (document scripts, opening and trigger actions of the document,
// pages, annotations and fields, XFA form scripts), embedded files (the attachment list, file
// attachment annotations, portfolios), page thumbnails, applications' private data (/PieceInfo)
// and information entries other than the nine. The objects are deleted, not only unlinked, so
// that no write of the document carries them. Visible content (text drawn invisibly by OCR
// included), links, fields and annotations stay.
void sanitize(pdf_document* doc);

} // namespace operations
