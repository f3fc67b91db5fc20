#pragma once
// The document's objects as PDF text, and values reached by path: for checks of what a document
// holds and for building documents of a particular shape.
//
// A path is keys and array indexes separated by '/' ("Root/Pages/Count", "Annots/0/Rect"); it
// starts at the trailer, at a page's object or at an object by number, and follows references
// on the way.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace mupdf {

// Where a path starts.
struct PathStart {
    enum Kind { TRAILER, PAGE, OBJECT };
    Kind kind = TRAILER;
    int n = 0; // page index or object number
    bool inherit = false; // a page's first key may be inherited from the page tree
};
inline PathStart from_trailer() { return {PathStart::TRAILER, 0, false}; }
// With `inherit`, the first key is looked up as a page's attributes are: up the page tree.
inline PathStart from_page(int index, bool inherit = false) { return {PathStart::PAGE, index, inherit}; }
inline PathStart from_object(int num) { return {PathStart::OBJECT, num, false}; }

// The object as PDF text; strings and names outside ASCII are written in hex, so the text
// survives as a C string and parses back byte for byte.
QByteArray print_object(pdf_obj* obj);
// An object from PDF text; references in it are to objects of `doc`.
Obj parse_object(pdf_document* doc, const QByteArray& text);

// The value at `path` as PDF text (a reference as "12 0 R"); none when the path leads nowhere.
// An empty path is the start itself.
std::optional<QByteArray> value_text(pdf_document* doc, PathStart start, const QByteArray& path);
// The object number of the reference at `path`; 0 when the value is direct or missing.
int value_object(pdf_document* doc, PathStart start, const QByteArray& path);
// A string (decoded as PDF text strings are) or a name at `path`; none when it is neither.
std::optional<QString> value_string(pdf_document* doc, PathStart start, const QByteArray& path);
// The raw bytes of the string at `path`; none when it is no string.
std::optional<QByteArray> value_bytes(pdf_document* doc, PathStart start, const QByteArray& path);
// The decoded data of the stream at `path`; none when it is no stream.
std::optional<QByteArray> value_stream(pdf_document* doc, PathStart start, const QByteArray& path);
// The number at `path`; none when it is no number.
std::optional<double> value_number(pdf_document* doc, PathStart start, const QByteArray& path);
// The entries of the dictionary or array at `path`; 0 when it is neither.
int value_length(pdf_document* doc, PathStart start, const QByteArray& path);

// The keys of the dictionary at `path`, in its order; none when it is no dictionary.
std::vector<QByteArray> value_keys(pdf_document* doc, PathStart start, const QByteArray& path);

// Sets the value at `path` to `text` parsed as PDF syntax: the last part names a key of the
// dictionary before it or an index of the array before it (its length appends). The way there
// must exist.
void set_value(pdf_document* doc, PathStart start, const QByteArray& path, const QByteArray& text);
// Removes the key or array element at `path`; nothing when there is none.
void delete_value(pdf_document* doc, PathStart start, const QByteArray& path);

// Rebuilds the cross-reference table from the objects in the file, as MuPDF does when it meets
// a damaged one: what a document goes through when a repair strikes in the middle of work.
void rebuild_table(pdf_document* doc);

// Adds `text` (PDF syntax) as a new object and answers its number.
int add_object(pdf_document* doc, const QByteArray& text);
// Adds a stream with dictionary `dict` (PDF syntax) holding `data` as stored (already encoded
// for the filters `dict` names) and answers its number.
int add_stream(pdf_document* doc, const QByteArray& dict, const QByteArray& data);
// The stream's data, decoded, or as stored (`raw`).
QByteArray stream_data(pdf_document* doc, int num, bool raw = false);

} // namespace mupdf
