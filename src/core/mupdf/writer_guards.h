#pragma once
// What MuPDF 1.21's writer gets wrong about some documents, set right around each write: a
// /Length that sends its object marking into endless recursion, empty names its compact
// printer runs into the next token, free entries it numbers past the last generation, pages
// its duplicate removal merges into one object, and objects holding only a reference, which
// its renumbering makes refer to themselves.

#include "mupdf/context.h"

#include <QtGlobal>

#include <functional>

namespace mupdf {

// Readies `doc` for a write with `opts`: turns every /Length of a reachable stream that is not
// a plain count into one, asks for spaced-out printing when a reachable object holds an empty
// name, keeps duplicate removal away from documents with page dictionaries that read the same,
// and points references through objects that hold nothing but a reference at the object they
// lead to. For use inside a guarded block.
void prepare_for_writing(fz_context* c, pdf_document* doc, pdf_write_options* opts);

// Whether `obj` holds the empty name, in itself or its direct dictionaries and arrays (not
// through references), which MuPDF's compact printer runs into the next token. For use inside
// a guarded block.
int holds_empty_name(fz_context* c, pdf_obj* obj);

// Random access to a written file, for the corrections made after the write.
struct WrittenBytes {
    qint64 size = 0;
    // Up to `length` bytes at `offset`; fewer at the end.
    std::function<QByteArray(qint64 offset, qint64 length)> read;
    std::function<void(qint64 offset, const QByteArray& bytes)> overwrite;
    // Bytes at the start that an earlier revision wrote: an appended update never touches them.
    qint64 kept = 0;
};

// Brings every free entry of the written cross-reference tables that MuPDF numbered past
// generation 65535 back to 65535, in place: the entries keep their width, nothing moves.
void cap_free_generations(const WrittenBytes& file);

} // namespace mupdf
