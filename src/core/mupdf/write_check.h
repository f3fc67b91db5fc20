#pragma once
// Checking a written file against the document it was written from: every page keeps its
// rotation and every resource that could be read before, and what an operation promised
// (pages turned, a stamp drawn) is really in the file. MuPDF repairs a damaged file when it
// first stumbles on a broken object, which may be in the middle of a write, and a repair
// rebuilds the object table from the file, taking back every edit made in memory; a
// garbage-collecting write may leave out an object it failed to read. Neither says so.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace mupdf {

// What one page showed before the write.
struct PageRecord {
    int rotation = 0; // 0, 90, 180 or 270
    bool has_contents = false;
    // The resources named by the page ("Font/F1", "XObject/Im0") that resolve to an object,
    // and those that resolve to null.
    std::vector<QByteArray> resolved;
    std::vector<QByteArray> unresolved;
};

struct WriteRecord {
    std::vector<PageRecord> pages;
    bool repaired = false; // the document had been repaired when the record was taken
};

// What an operation expects to find in the written file, by page index.
struct WriteExpectation {
    std::map<int, int> rotations;
    // Bytes that must occur in the page's content (its streams decoded and joined).
    std::map<int, std::vector<QByteArray>> contents;
    // The write rewrote the pages' content, which drops the resources it does not use: a name
    // may then be missing, though never present and null.
    bool cleaned = false;

    bool empty() const { return rotations.empty() && contents.empty() && !cleaned; }
    void merge(const WriteExpectation& other);
};

// Records the pages of `doc` as a write should keep them.
WriteRecord record_pages(pdf_document* doc);

// Whether `doc`, the document a record was taken from, has been repaired since: its edits in
// memory are then lost, whatever the written file holds.
bool repaired_since(pdf_document* doc, const WriteRecord& before);

// What the written document lost compared with the record and the expectation, in the user's
// words; none when it kept everything.
std::optional<QString> written_problem(const WriteRecord& before, pdf_document* written,
                                       const WriteExpectation& expected = {});

// Reads every object of the document once, so that a damaged object table is repaired now,
// before an edit, rather than during the write that would take the edit back. References to
// numbers past the end of the table (which read as null) get their numbers reserved, so that
// objects added later cannot take them over and be drawn where a missing font was meant.
void settle_objects(pdf_document* doc);

// Whether the object table of a document not yet repaired shows damage that a read would
// repair (an entry that does not lead to its object, an object left out at the end of the file),
// found from the objects' headers alone: in milliseconds for tens of thousands of objects, where
// settle_objects parses and keeps every one. A body that does not parse is not found.
bool table_needs_settling(pdf_document* doc);

} // namespace mupdf
