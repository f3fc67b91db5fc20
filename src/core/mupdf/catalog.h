#pragma once
// The document-wide entries outside the page tree: the information dictionary, the catalog's
// names and texts (/PageLayout, /Lang …) and its XMP packet, and what MuPDF itself reports about
// the document.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace mupdf {

// The information entries PDF defines, in the order the program lists them. Trapped is a name,
// the others are texts.
constexpr std::array<const char*, 9> INFO_KEYS = {"Title",    "Author",       "Subject", "Keywords", "Creator",
                                                  "Producer", "CreationDate", "ModDate", "Trapped"};
constexpr size_t INFO_TRAPPED = 8;

// Replaces the whole information dictionary by `values` (by INFO_KEYS' order; an empty value
// is left out). The dictionary is emptied in place, so that no earlier entry survives in an
// object left behind; one is made when the document has none.
void replace_info(pdf_document* doc, const std::array<QString, INFO_KEYS.size()>& values);

// The catalog's XMP packet, none when the catalog has no /Metadata stream.
std::optional<QByteArray> catalog_xmp(pdf_document* doc);
// Replaces the bytes of the catalog's XMP stream, written uncompressed as readers that scan files
// for packets expect. Does nothing when the catalog has none.
void set_catalog_xmp(pdf_document* doc, const QByteArray& packet);

// A name entry of the catalog ("PageLayout"), empty when missing or not a name.
QString catalog_name(pdf_document* doc, const char* key);
void set_catalog_name(pdf_document* doc, const char* key, const QString& name);
// A text entry of the catalog ("Lang"), empty when missing or not a string.
QString catalog_text(pdf_document* doc, const char* key);
void set_catalog_text(pdf_document* doc, const char* key, const QString& text);

// What MuPDF reports about the document under `key` ("format", "encryption"), none when it has
// nothing to say.
std::optional<QString> library_metadata(fz_document* doc, const char* key);
inline std::optional<QString> library_metadata(pdf_document* doc, const char* key)
{
    return library_metadata(&doc->super, key);
}

} // namespace mupdf
