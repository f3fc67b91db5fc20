#pragma once
// The document's embedded files: the entries of the catalog's /Names /EmbeddedFiles name tree.
//
// MuPDF reads the tree and makes file specifications, but leaves registering a new one and
// removing one to the caller. Both rewrite the tree as one flat, sorted /Names array: a name
// tree must stay sorted for readers that search it, and a flat root is a valid tree of any size.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace mupdf {

struct EmbeddedFile {
    QString name; // the entry's key in the name tree: what identifies it
    bool has_info = false; // false when the file specification could not be read
    QString file_name; // as the file specification names it; empty without information
    QString description; // /Desc, empty if none
    qint64 size = 0; // the uncompressed size, else the stored length, else 0
};

// In the tree's order. An entry whose specification is unreadable is still listed.
std::vector<EmbeddedFile> embedded_files(pdf_document* doc);

// How many entries the tree holds, without reading their specifications.
int embedded_file_count(pdf_document* doc);

// The bytes of the first entry called `name`, decoded. Throws mupdf::Error when there is no such
// entry or its stream cannot be read.
QByteArray embedded_file_contents(pdf_document* doc, const QString& name);

// Embeds `bytes` as a new entry `name`, the file specification naming `file_name`. The entry
// name should be free: the tree then holds it twice, and lookups find the first.
void add_embedded_file(pdf_document* doc, const QString& name, const QString& file_name, const QByteArray& bytes);

// Takes the first entry called `name` out of the tree; false when there is none. The file's
// objects stay until a save collects them (an annotation may still point at them).
bool remove_embedded_file(pdf_document* doc, const QString& name);

} // namespace mupdf
