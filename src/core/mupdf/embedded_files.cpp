/*
 * Lists, reads, adds and removes a document's embedded files by working on a flat copy of its name
 * tree. flat_pairs walks the tree into one array of alternating keys and values, and the helpers
 * after it look up entries in that array by pair index. A change builds a new list of pairs and
 * hands it to write_tree, which puts it in place of the old tree. Keys and values taken from the
 * flat array are borrowed, so each caller keeps the array alive until it has finished with them,
 * the rewrite included.
 */
#include "mupdf/embedded_files.h"

#include <algorithm>
#include <cstring>

namespace mupdf {
namespace {

// Deep enough for any real tree; a deeper one is broken or built to exhaust the stack.
constexpr int MAX_TREE_DEPTH = 64;

// Appends the key/value pairs under `node` to `out` in tree order. Values are pushed as they
// are stored (indirect references stay references). A node met again on its own path (a kid
// pointing back at an ancestor) is skipped.
void collect_pairs(fz_context* c, pdf_obj* node, pdf_obj* out, int depth)
{
    // Marking comes last because it has a side effect: a node turned away by the depth or type
    // test must not stay marked, since this return skips the unmarking below. Null is no
    // dictionary, so a missing tree or kid adds nothing.
    if (depth > MAX_TREE_DEPTH || !pdf_is_dict(c, node) || pdf_mark_obj(c, node))
        return;
    fz_try(c)
    {
        pdf_obj* names = pdf_dict_get(c, node, PDF_NAME(Names));
        const int n = pdf_array_len(c, names);
        // A key without a value at the end is ignored: with 5 elements the pairs 0-1 and 2-3 are
        // taken and element 4 is left.
        for (int i = 0; i + 1 < n; i += 2) {
            pdf_array_push(c, out, pdf_array_get(c, names, i));
            pdf_array_push(c, out, pdf_array_get(c, names, i + 1));
        }
        pdf_obj* kids = pdf_dict_get(c, node, PDF_NAME(Kids));
        const int k = pdf_array_len(c, kids);
        for (int i = 0; i < k; ++i)
            collect_pairs(c, pdf_array_get(c, kids, i), out, depth + 1);
    }
    // Runs after an error too. A node left marked would look like a cycle to the next walk, and
    // its entries would vanish from it.
    fz_always(c) pdf_unmark_obj(c, node);
    fz_catch(c) fz_rethrow(c);
}

// Borrowed from the document; null when a link of the path is missing.
pdf_obj* tree_root(fz_context* c, pdf_document* doc)
{
    return pdf_dict_getp(c, pdf_trailer(c, doc), "Root/Names/EmbeddedFiles");
}

// Every pair of the tree as one flat array: key, value, key, value …
Obj flat_pairs(pdf_document* doc)
{
    pdf_obj* flat = nullptr;
    guarded([&](fz_context* c) { flat = pdf_new_array(c, doc, 16); });
    // Owned before the walk starts, so an error thrown by collect_pairs still releases the array.
    Obj held(flat);
    guarded([&](fz_context* c) { collect_pairs(c, tree_root(c, doc), flat, 0); });
    return held;
}

int pair_count(pdf_obj* flat)
{
    int n = 0;
    guarded([&](fz_context* c) { n = pdf_array_len(c, flat) / 2; });
    return n;
}

// Pair i sits at 2i and 2i + 1: pair 3 has its key at 6 and its value at 7.
pdf_obj* key_at(pdf_obj* flat, int i)
{
    pdf_obj* key = nullptr;
    guarded([&](fz_context* c) { key = pdf_array_get(c, flat, 2 * i); });
    return key;
}

pdf_obj* value_at(pdf_obj* flat, int i)
{
    pdf_obj* value = nullptr;
    guarded([&](fz_context* c) { value = pdf_array_get(c, flat, 2 * i + 1); });
    return value;
}

// A key as the user reads it. Keys are strings; some writers use names, which are taken as
// they are.
QString key_text(pdf_obj* key)
{
    const char* text = nullptr;
    guarded([&](fz_context* c) { text = pdf_is_name(c, key) ? pdf_to_name(c, key) : pdf_to_text_string(c, key); });
    return QString::fromUtf8(text ? text : "");
}

// A key's bytes, by which the tree is sorted.
QByteArray key_bytes(pdf_obj* key)
{
    const char* data = nullptr;
    size_t size = 0;
    guarded([&](fz_context* c) {
        if (pdf_is_name(c, key)) {
            data = pdf_to_name(c, key);
            size = strlen(data);
        } else {
            // The raw string with its explicit length, since a UTF-16 key contains zero bytes that
            // would end a C string early.
            data = pdf_to_str_buf(c, key);
            size = pdf_to_str_len(c, key);
        }
    });
    return QByteArray(data, qsizetype(size));
}

// Scans from the front, so it does not rely on the tree being sorted and the first of several
// equal names wins. It compares decoded text, so one name matches whichever encoding its key uses.
// Gives -1 when nothing matches.
int find_entry(pdf_obj* flat, const QString& name)
{
    const int n = pair_count(flat);
    for (int i = 0; i < n; ++i)
        if (key_text(key_at(flat, i)) == name)
            return i;
    return -1;
}

QString text_of(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

EmbeddedFile read_entry(pdf_obj* key, pdf_obj* file_dict)
{
    EmbeddedFile file;
    // Set before the try, so an entry whose specification fails to load still carries the name it
    // is looked up by.
    file.name = key_text(key);
    try {
        pdf_embedded_file_params params{};
        const char* description = nullptr;
        qint64 stored = 0;
        guarded([&](fz_context* c) {
            pdf_get_embedded_file_params(c, file_dict, &params);
            description = pdf_dict_get_text_string(c, file_dict, PDF_NAME(Desc));
            pdf_obj* ef = pdf_dict_get(c, file_dict, PDF_NAME(EF));
            pdf_obj* stream = pdf_dict_get(c, ef, PDF_NAME(F));
            if (!stream)
                stream = pdf_dict_get(c, ef, PDF_NAME(UF));
            stored = pdf_to_int64(c, pdf_dict_get(c, stream, PDF_NAME(Length)));
        });
        file.has_info = true;
        file.file_name = text_of(params.filename);
        file.description = text_of(description);
        // A declared size of 0 or less counts as absent: with a stored /Length of 512 the result
        // is 512, and a negative length becomes 0.
        file.size = params.size > 0 ? params.size : std::max<qint64>(stored, 0);
    } catch (const Error&) {
        file.has_info = false;
        file.file_name.clear();
        file.description.clear();
        file.size = 0;
    }
    return file;
}

// Makes `pairs` (key, value references) the whole tree: one sorted /Names array at the root,
// creating /Names and /EmbeddedFiles in the catalog when missing.
void write_tree(pdf_document* doc, const std::vector<std::pair<pdf_obj*, pdf_obj*>>& pairs)
{
    // MuPDF raises errors with longjmp, which runs no destructors, so the lambda works on a plain
    // pointer and a count.
    const std::pair<pdf_obj*, pdf_obj*>* data = pairs.data();
    const size_t count = pairs.size();
    guarded([&](fz_context* c) {
        pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc), PDF_NAME(Root));
        pdf_obj* names = pdf_dict_get(c, root, PDF_NAME(Names));
        if (!pdf_is_dict(c, names))
            names = pdf_dict_put_dict(c, root, PDF_NAME(Names), 1);
        pdf_obj* tree = pdf_dict_get(c, names, PDF_NAME(EmbeddedFiles));
        if (!pdf_is_dict(c, tree))
            tree = pdf_dict_put_dict(c, names, PDF_NAME(EmbeddedFiles), 1);
        // Replacing the old array can drop the last reference the document had to its keys and
        // values. The pairs survive because the caller's flat array holds them, and each push
        // below takes a reference of its own.
        pdf_obj* flat = pdf_dict_put_array(c, tree, PDF_NAME(Names), int(2 * count));
        for (size_t i = 0; i < count; ++i) {
            pdf_array_push(c, flat, data[i].first);
            pdf_array_push(c, flat, data[i].second);
        }
        // collect_pairs reads /Names and /Kids of the same node, so old kids left here would bring
        // removed entries back and list the others twice.
        pdf_dict_del(c, tree, PDF_NAME(Kids));
        pdf_dict_del(c, tree, PDF_NAME(Limits)); // the root of a tree has none
    });
}

} // namespace

std::vector<EmbeddedFile> embedded_files(pdf_document* doc)
{
    const Obj flat = flat_pairs(doc);
    std::vector<EmbeddedFile> files;
    const int n = pair_count(flat.get());
    for (int i = 0; i < n; ++i)
        files.push_back(read_entry(key_at(flat.get(), i), value_at(flat.get(), i)));
    return files;
}

QByteArray embedded_file_contents(pdf_document* doc, const QString& name)
{
    const Obj flat = flat_pairs(doc);
    const int index = find_entry(flat.get(), name);
    if (index < 0)
        throw Error(FZ_ERROR_GENERIC, "no embedded file of that name");
    pdf_obj* file_dict = value_at(flat.get(), index);
    fz_buffer* buf = nullptr;
    guarded([&](fz_context* c) { buf = pdf_load_embedded_file_contents(c, file_dict); });
    // Owns the decoded buffer. The storage pointer fetched below belongs to it, so the bytes are
    // copied into the result before it goes.
    const Buffer held(buf);
    unsigned char* data = nullptr;
    size_t size = 0;
    guarded([&](fz_context* c) { size = fz_buffer_storage(c, buf, &data); });
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void add_embedded_file(pdf_document* doc, const QString& name, const QString& file_name, const QByteArray& bytes)
{
    const QByteArray name_utf8 = name.toUtf8();
    const QByteArray file_utf8 = file_name.toUtf8();
    fz_buffer* buf = nullptr;
    guarded([&](fz_context* c) {
        buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                             size_t(bytes.size()));
    });
    const Buffer contents(buf);
    pdf_obj* made = nullptr;
    // No MIME type and no dates (-1), but a checksum. The specification is complete before the
    // tree is touched, so a failure up to here leaves the existing entries as they were.
    guarded([&](fz_context* c) { made = pdf_add_embedded_file(c, doc, file_utf8.constData(), nullptr, buf, -1, -1, 1); });
    const Obj file_dict(made);
    pdf_obj* made_key = nullptr;
    guarded([&](fz_context* c) { made_key = pdf_new_text_string(c, name_utf8.constData()); });
    const Obj key(made_key);

    const Obj flat = flat_pairs(doc);
    const int n = pair_count(flat.get());
    std::vector<std::pair<QByteArray, std::pair<pdf_obj*, pdf_obj*>>> sorted;
    for (int i = 0; i < n; ++i)
        sorted.push_back({key_bytes(key_at(flat.get(), i)), {key_at(flat.get(), i), value_at(flat.get(), i)}});
    sorted.push_back({key_bytes(key.get()), {key.get(), file_dict.get()}});
    // Orders by raw key bytes: "B" (0x42) comes before "a" (0x61), and UTF-16 keys, which begin
    // with 0xFE, come after ASCII ones. The sort is stable and the new entry was appended last, so
    // it stays behind an older one with the same key.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<std::pair<pdf_obj*, pdf_obj*>> pairs;
    for (const auto& entry : sorted)
        pairs.push_back(entry.second);
    write_tree(doc, pairs);
}

bool remove_embedded_file(pdf_document* doc, const QString& name)
{
    const Obj flat = flat_pairs(doc);
    const int index = find_entry(flat.get(), name);
    if (index < 0)
        return false;
    // The remaining pairs keep the order of the walk, so a sorted tree stays sorted without
    // another sort. Removing the last entry leaves an empty /Names array.
    std::vector<std::pair<pdf_obj*, pdf_obj*>> pairs;
    const int n = pair_count(flat.get());
    for (int i = 0; i < n; ++i)
        if (i != index)
            pairs.push_back({key_at(flat.get(), i), value_at(flat.get(), i)});
    write_tree(doc, pairs);
    return true;
}

int embedded_file_count(pdf_document* doc)
{
    pdf_obj* tree = nullptr;
    // MuPDF gathers the tree into a new dictionary that the caller owns, hence the holder below;
    // its length is the count, 0 without a tree.
    guarded([&](fz_context* c) { tree = pdf_load_name_tree(c, doc, PDF_NAME(EmbeddedFiles)); });
    const Obj held(tree);
    int count = 0;
    guarded([&](fz_context* c) { count = pdf_dict_len(c, tree); });
    return count;
}

} // namespace mupdf
