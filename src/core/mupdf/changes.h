#pragma once
// What a document changed since it was opened, as plain bytes that outlive the document.
//
// MuPDF keeps every object it changes in a section of its own, apart from the file the document
// was opened from. Copying that section is proportional to what was edited, not to the size of
// the file, so an undo step of a small edit on a scanned 100 MB file costs kilobytes; applying
// the copy to a fresh open of the same file gives back that state.

#include "mupdf/handles.h"

#include <QByteArray>

#include <map>
#include <optional>

namespace mupdf {

// One changed object: its dictionary or value as PDF text, and a stream's raw (still
// compressed, never encrypted) data.
struct ObjectVersion {
    QByteArray object;
    std::optional<QByteArray> stream;
    bool operator==(const ObjectVersion& o) const { return object == o.object && stream == o.stream; }
};

struct Changes {
    std::map<int, ObjectVersion> objects; // by object number
    QByteArray trailer; // the newest trailer, for a changed /Info or /Root
    int xref_length = 0; // objects numbered below it exist
    qint64 added_bytes = 0; // held by this capture alone, not shared with the one before
};

// Whether the document's edits can be told apart from the file: MuPDF gives that up for a file
// it had to repair.
bool tracks_changes(pdf_document* doc);

// Every object the document changed since it was opened. Versions equal to those of `previous`
// share its bytes, so that consecutive captures cost only what changed in between.
Changes capture_changes(pdf_document* doc, const Changes* previous = nullptr);

// Puts the captured objects into a document freshly opened from the same file.
void apply_changes(pdf_document* doc, const Changes& changes);

// Whether `changes`, captured from a copy of a file whose table had `first_added` entries,
// can go into `doc`, a copy of the same file whose table a repair rebuilt: no object the edits
// added (numbered `first_added` or more) has a number the repair gave to an object it found.
bool changes_fit(pdf_document* doc, const Changes& changes, int first_added);

} // namespace mupdf
