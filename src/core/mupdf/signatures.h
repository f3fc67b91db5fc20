#pragma once
// Digital signatures held by a document's form.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <vector>

namespace mupdf {

// The signature fields whose value is a signature dictionary naming the bytes it signs
// (/ByteRange and /Contents). Such a file loses every one of them when it is written anew
// rather than appended to.
int count_signatures(pdf_document* doc);

// A signature dictionary as the file states it, unchecked: the ranges may lie outside the file
// and the contents may be anything.
struct SignatureValue {
    QString field; // the field's full name
    // The widget's area on `page` in PDF coordinates (the unrotated page, y down); empty when invisible.
    QRectF rect;
    std::vector<qint64> byte_range; // as many numbers as the array holds
    QByteArray contents; // the /Contents string's bytes
    QByteArray sub_filter;
    QString reason;
    QString location;
    QByteArray when; // /M, a PDF date string
    int page = -1; // the index of the page showing the field's widget; -1 when none does
};

// The index of the page whose /Annots holds the field's widget (the field itself, or its first
// kid), -1 when none does. The widget's /P is taken on trust only when that page lists it, as /P
// is often stale or missing.
int widget_page(pdf_document* doc, pdf_obj* field);

// Every signature counted by count_signatures, in the order of the form's fields.
std::vector<SignatureValue> read_signatures(pdf_document* doc);

// A digest per page of what it shows apart from its annotations: which stored objects hold its
// content streams and resources (by their place in the file, without reading them), its boxes
// and rotation. For two revisions of one file whose shared bytes are intact, matching lists
// mean the later one changed at most annotations and form values (or objects the resources
// point at, which this does not follow).
std::vector<QByteArray> page_fingerprints(pdf_document* doc);

} // namespace mupdf
