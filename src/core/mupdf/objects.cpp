#include "mupdf/page_tree.h"
#include "mupdf/objects.h"

#include "mupdf/buffers.h"
#include "mupdf/writer_guards.h"

#include <QList>
#include <QRegularExpression>

#include <vector>

namespace mupdf {

// The compact printer runs an empty name
// into the token after it ("/ 15 0 R" comes out as "/15 0 R", a key named 15), so an object
// holding one is printed spaced out.
QByteArray print_object(pdf_obj* obj)
{
    const Buffer printed = written_buffer(256, [&](fz_context* c, fz_output* out) {
        pdf_print_obj(c, out, obj, !holds_empty_name(c, obj), 1);
    });
    return copied_bytes(printed.get());
}

Obj parse_object(pdf_document* doc, const QByteArray& text)
{
    // MuPDF's parser reads a reference only inside an array or a dictionary; alone, "12 0 R"
    // would come back as the number 12
    static const QRegularExpression reference(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+R\\s*$"));
    const QRegularExpressionMatch m = reference.match(QString::fromLatin1(text));
    if (m.hasMatch()) {
        const int num = m.captured(1).toInt();
        const int gen = m.captured(2).toInt();
        pdf_obj* ref = nullptr;
        guarded([&](fz_context* c) { ref = pdf_new_indirect(c, doc, num, gen); });
        return Obj(ref);
    }

    pdf_obj* parsed = nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(text.constData());
    const size_t size = size_t(text.size());
    guarded([&](fz_context* c) {
        fz_stream* stm = fz_open_memory(c, data, size);
        // The lexer trusts the size it is given and writes tokens of up to that many bytes in
        // place before moving to the heap: it must be the size of this buffer, the small one.
        // Any string longer than that (an annotation's text, say) would run over this frame.
        pdf_lexbuf lexbuf;
        pdf_lexbuf_init(c, &lexbuf, PDF_LEXBUF_SMALL);
        fz_try(c) parsed = pdf_parse_stm_obj(c, doc, stm, &lexbuf);
        fz_always(c)
        {
            pdf_lexbuf_fin(c, &lexbuf);
            fz_drop_stream(c, stm);
        }
        fz_catch(c) fz_rethrow(c);
    });
    return Obj(parsed);
}

namespace {

// The path's parts as C strings for a guarded walk; the arrays outlive it.
struct Parts {
    std::vector<QByteArray> bytes;
    std::vector<const char*> parts;
    explicit Parts(const QByteArray& path)
    {
        if (!path.isEmpty())
            for (const QByteArray& part : path.split('/'))
                bytes.push_back(part);
        for (const QByteArray& b : bytes)
            parts.push_back(b.constData());
    }
    int count() const { return int(parts.size()); }
    const char* const* data() const { return parts.data(); }
};

// For use inside a guarded block: the start's object, borrowed.
pdf_obj* start_object(fz_context* c, pdf_document* doc, PathStart start)
{
    switch (start.kind) {
    case PathStart::PAGE: return lookup_page(c, doc, start.n);
    case PathStart::OBJECT: {
        // borrowed from the document's table, which holds it while the document lives
        pdf_obj* ref = pdf_new_indirect(c, doc, start.n, 0);
        pdf_obj* obj = pdf_resolve_indirect(c, ref);
        pdf_drop_obj(c, ref);
        return obj;
    }
    case PathStart::TRAILER: break;
    }
    return pdf_trailer(c, doc);
}

// One step along a path: an index into an array, a key of anything else.
pdf_obj* step(fz_context* c, pdf_obj* from, const char* part)
{
    if (pdf_is_array(c, from)) {
        char* end = nullptr;
        const long index = strtol(part, &end, 10);
        return end != part && !*end ? pdf_array_get(c, from, int(index)) : nullptr;
    }
    return pdf_dict_gets(c, from, part);
}

// The value `count` parts along, borrowed; null where the path leads nowhere.
pdf_obj* walk(fz_context* c, pdf_document* doc, PathStart start, const char* const* parts, int count)
{
    pdf_obj* at = start_object(c, doc, start);
    int i = 0;
    if (start.kind == PathStart::PAGE && start.inherit && count > 0 && at) {
        // up the page tree, bounded as a damaged tree may loop
        pdf_obj* node = at;
        at = nullptr;
        for (int depth = 0; node && !at && depth < 64; ++depth, node = pdf_dict_get(c, node, PDF_NAME(Parent)))
            at = pdf_dict_gets(c, node, parts[0]);
        i = 1;
    }
    for (; i < count && at; ++i)
        at = step(c, at, parts[i]);
    return at;
}

// Runs `read(c, value)` on the value at `path` inside one guarded block.
template <class Read>
void read_value(pdf_document* doc, PathStart start, const QByteArray& path, Read read)
{
    const Parts parts(path);
    guarded([&](fz_context* c) { read(c, walk(c, doc, start, parts.data(), parts.count())); });
}

} // namespace

std::optional<QByteArray> value_text(pdf_document* doc, PathStart start, const QByteArray& path)
{
    pdf_obj* found = nullptr;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) { found = pdf_keep_obj(c, value); });
    const Obj held(found);
    if (!found)
        return std::nullopt;
    return print_object(found);
}

int value_object(pdf_document* doc, PathStart start, const QByteArray& path)
{
    int num = 0;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        num = pdf_is_indirect(c, value) ? pdf_to_num(c, value) : 0;
    });
    return num;
}

std::optional<QString> value_string(pdf_document* doc, PathStart start, const QByteArray& path)
{
    const char* text = nullptr;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        if (pdf_is_string(c, value))
            text = pdf_to_text_string(c, value);
        else if (pdf_is_name(c, value))
            text = pdf_to_name(c, value);
    });
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

std::optional<QByteArray> value_bytes(pdf_document* doc, PathStart start, const QByteArray& path)
{
    const char* data = nullptr;
    size_t size = 0;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        if (pdf_is_string(c, value)) {
            data = pdf_to_str_buf(c, value);
            size = pdf_to_str_len(c, value);
        }
    });
    return data ? std::optional<QByteArray>(QByteArray(data, qsizetype(size))) : std::nullopt;
}

std::optional<QByteArray> value_stream(pdf_document* doc, PathStart start, const QByteArray& path)
{
    fz_buffer* loaded = nullptr;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        if (pdf_is_stream(c, value))
            loaded = pdf_load_stream(c, value);
    });
    if (!loaded)
        return std::nullopt;
    const Buffer held(loaded);
    return copied_bytes(loaded);
}

std::optional<double> value_number(pdf_document* doc, PathStart start, const QByteArray& path)
{
    bool found = false;
    double number = 0;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        found = pdf_is_number(c, value);
        number = pdf_to_real(c, value);
    });
    return found ? std::optional<double>(number) : std::nullopt;
}

int value_length(pdf_document* doc, PathStart start, const QByteArray& path)
{
    int length = 0;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        length = pdf_is_array(c, value) ? pdf_array_len(c, value) : pdf_dict_len(c, value);
    });
    return length;
}

std::vector<QByteArray> value_keys(pdf_document* doc, PathStart start, const QByteArray& path)
{
    // the names are borrowed from the dictionary, which the document holds
    std::vector<const char*> names(size_t(value_length(doc, start, path)));
    const char** out = names.data();
    const int room = int(names.size());
    int found = 0;
    read_value(doc, start, path, [&](fz_context* c, pdf_obj* value) {
        if (!pdf_is_dict(c, value))
            return;
        for (int i = 0; i < pdf_dict_len(c, value) && i < room; ++i)
            out[found++] = pdf_to_name(c, pdf_dict_get_key(c, value, i));
    });
    return std::vector<QByteArray>(names.begin(), names.begin() + found);
}

void set_value(pdf_document* doc, PathStart start, const QByteArray& path, const QByteArray& text)
{
    const Obj value = parse_object(doc, text);
    pdf_obj* v = value.get();
    const Parts parts(path);
    const char* const* p = parts.data();
    const int n = parts.count();
    if (n == 0)
        throw Error(FZ_ERROR_GENERIC, "empty path");
    guarded([&](fz_context* c) {
        pdf_obj* parent = walk(c, doc, start, p, n - 1);
        if (pdf_is_array(c, parent)) {
            const int index = atoi(p[n - 1]);
            if (index >= pdf_array_len(c, parent))
                pdf_array_push(c, parent, v);
            else
                pdf_array_put(c, parent, index, v);
        } else if (pdf_is_dict(c, parent)) {
            pdf_dict_puts(c, parent, p[n - 1], v);
        } else {
            fz_throw(c, FZ_ERROR_GENERIC, "no dictionary or array at the path");
        }
    });
}

void delete_value(pdf_document* doc, PathStart start, const QByteArray& path)
{
    const Parts parts(path);
    const char* const* p = parts.data();
    const int n = parts.count();
    if (n == 0)
        return;
    guarded([&](fz_context* c) {
        pdf_obj* parent = walk(c, doc, start, p, n - 1);
        if (pdf_is_array(c, parent)) {
            const int index = atoi(p[n - 1]);
            if (index >= 0 && index < pdf_array_len(c, parent))
                pdf_array_delete(c, parent, index);
        } else if (pdf_is_dict(c, parent)) {
            pdf_dict_dels(c, parent, p[n - 1]);
        }
    });
}

void rebuild_table(pdf_document* doc)
{
    guarded([&](fz_context* c) { pdf_repair_xref(c, doc); });
}

int add_object(pdf_document* doc, const QByteArray& text)
{
    const Obj value = parse_object(doc, text);
    pdf_obj* v = value.get();
    int num = 0;
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_add_object(c, doc, v);
        num = pdf_to_num(c, ref);
        pdf_drop_obj(c, ref);
    });
    return num;
}

int add_stream(pdf_document* doc, const QByteArray& dict, const QByteArray& data)
{
    const Obj d = parse_object(doc, dict);
    pdf_obj* raw_dict = d.get();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const size_t size = size_t(data.size());
    fz_buffer* buffer = nullptr;
    guarded([&](fz_context* c) { buffer = fz_new_buffer_from_copied_data(c, bytes, size); });
    const Buffer held(buffer);
    int num = 0;
    guarded([&](fz_context* c) {
        pdf_obj* ref = pdf_add_stream(c, doc, buffer, raw_dict, 1);
        num = pdf_to_num(c, ref);
        pdf_drop_obj(c, ref);
    });
    return num;
}

QByteArray stream_data(pdf_document* doc, int num, bool raw)
{
    fz_buffer* buffer = nullptr;
    guarded([&](fz_context* c) {
        buffer = raw ? pdf_load_raw_stream_number(c, doc, num) : pdf_load_stream_number(c, doc, num);
    });
    const Buffer held(buffer);
    return copied_bytes(buffer);
}

} // namespace mupdf
