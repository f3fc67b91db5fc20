#pragma once
// Digital signatures held by a document's form.

#include "mupdf/handles.h"

namespace mupdf {

// The signature fields whose value is a signature dictionary naming the bytes it signs
// (/ByteRange and /Contents). Such a file loses every one of them when it is written anew
// rather than appended to.
int count_signatures(pdf_document* doc);

} // namespace mupdf
