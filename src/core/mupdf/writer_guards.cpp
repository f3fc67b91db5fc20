#include "mupdf/writer_guards.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace mupdf {

namespace {

// Deeper than MuPDF's parser nests objects; anything deeper was made in memory.
constexpr int MAX_NESTING = 256;

struct Walk {
    int length;              // the cross-reference table's length when the walk began
    unsigned char* seen;     // per object number
    int* pending;            // object numbers seen but not yet read
    int pending_count;
    int empty_name;
    uint64_t* page_prints; // a fingerprint of each page dictionary met
    int page_count;
    unsigned char* chain; // per object number: the object is nothing but a reference
    int chains;
};

uint64_t fingerprint(const char* text, size_t length)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (size_t i = 0; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return h;
}

void note_page(fz_context* c, Walk* w, pdf_obj* obj)
{
    if (!pdf_is_dict(c, obj) || !pdf_name_eq(c, pdf_dict_get(c, obj, PDF_NAME(Type)), PDF_NAME(Page)))
        return;
    char small[512];
    size_t length = 0;
    char* text = pdf_sprint_obj(c, small, sizeof small, &length, obj, 1, 0);
    w->page_prints[w->page_count++] = fingerprint(text, length);
    if (text != small)
        fz_free(c, text);
}

int compare_prints(const void* a, const void* b)
{
    const uint64_t x = *static_cast<const uint64_t*>(a);
    const uint64_t y = *static_cast<const uint64_t*>(b);
    return x < y ? -1 : x > y;
}

void note_value(fz_context* c, Walk* w, pdf_obj* obj, int depth)
{
    if (pdf_is_indirect(c, obj)) {
        const int num = pdf_to_num(c, obj);
        if (num > 0 && num < w->length && !w->seen[num]) {
            w->seen[num] = 1;
            w->pending[w->pending_count++] = num;
        }
        return;
    }
    if (pdf_is_name(c, obj)) {
        if (!*pdf_to_name(c, obj))
            w->empty_name = 1;
        return;
    }
    if (depth > MAX_NESTING) {
        w->empty_name = 1; // not looked into: printed spaced out to be safe
        return;
    }
    if (pdf_is_dict(c, obj)) {
        for (int i = 0, n = pdf_dict_len(c, obj); i < n; ++i) {
            note_value(c, w, pdf_dict_get_key(c, obj, i), depth + 1);
            note_value(c, w, pdf_dict_get_val(c, obj, i), depth + 1);
        }
    } else if (pdf_is_array(c, obj)) {
        for (int i = 0, n = pdf_array_len(c, obj); i < n; ++i)
            note_value(c, w, pdf_array_get(c, obj, i), depth + 1);
    }
}

// While marking the objects in use, MuPDF's writer copies the value of an indirect /Length into
// the stream's dictionary. A /Length naming its own stream (or a stream naming it back) thus puts
// the dictionary inside itself, and the marking recurses until the stack runs out. A /Length
// that is no count, directly or by reference, becomes the length of the data as MuPDF reads it
// (it looks for "endstream" when /Length misleads it); so does a negative one, by which the
// writer would allocate. Counts by reference, as many producers write them, are left alone:
// changing them would make every stream of such a file an edit of its own.
void settle_length(fz_context* c, pdf_document* doc, int num, pdf_obj* dict)
{
    pdf_obj* target = pdf_resolve_indirect(c, pdf_dict_get(c, dict, PDF_NAME(Length)));
    if (!pdf_is_indirect(c, target) && pdf_is_int(c, target) && pdf_to_int64(c, target) >= 0)
        return;
    // what MuPDF reads when the length tells it nothing
    pdf_dict_put_int(c, dict, PDF_NAME(Length), 0);
    fz_buffer* raw = pdf_load_raw_stream_number(c, doc, num);
    const int64_t length = int64_t(fz_buffer_storage(c, raw, nullptr));
    fz_drop_buffer(c, raw);
    pdf_dict_put_int(c, dict, PDF_NAME(Length), length);
}

void visit_object(fz_context* c, pdf_document* doc, Walk* w, int num)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    fz_try(c)
    {
        obj = pdf_load_object(c, doc, num);
        if (pdf_obj_num_is_stream(c, doc, num))
            settle_length(c, doc, num, obj);
        note_value(c, w, obj, 0);
        note_page(c, w, obj);
        if (w->chain && pdf_is_indirect(c, obj)) {
            w->chain[num] = 1;
            ++w->chains;
        }
    }
    fz_always(c) pdf_drop_obj(c, obj);
    fz_catch(c)
    {
        // an object that cannot be read is the writer's to report or leave out
        fz_warn(c, "object %d not checked before writing", num);
    }
}

} // namespace

int holds_empty_name(fz_context* c, pdf_obj* obj)
{
    Walk w{0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0}; // references are not followed: no table
    note_value(c, &w, obj, 0);
    return w.empty_name;
}

namespace {

// Where a reference to an object that is only a reference ends: the first object on the way
// that is something else, or null for a circle or a chain longer than any producer writes.
pdf_obj* chain_end(fz_context* c, pdf_document* doc, const Walk* w, int num, int gen)
{
    for (int hops = 0; hops < 32; ++hops) {
        if (num <= 0 || num >= w->length || !w->chain[num])
            return pdf_new_indirect(c, doc, num, gen);
        pdf_obj* next = pdf_load_object(c, doc, num);
        num = pdf_to_num(c, next);
        gen = pdf_to_gen(c, next);
        pdf_drop_obj(c, next);
    }
    return PDF_NULL;
}

pdf_obj* relinked(fz_context* c, pdf_document* doc, const Walk* w, pdf_obj* value)
{
    const int num = pdf_to_num(c, value);
    if (!pdf_is_indirect(c, value) || num <= 0 || num >= w->length || !w->chain[num])
        return nullptr;
    return chain_end(c, doc, w, num, pdf_to_gen(c, value));
}

// Points every reference in `obj` that leads through objects holding only a reference at the
// object at the end of the way.
void relink(fz_context* c, pdf_document* doc, const Walk* w, pdf_obj* obj, int depth)
{
    if (depth > MAX_NESTING)
        return;
    if (pdf_is_dict(c, obj)) {
        for (int i = 0, n = pdf_dict_len(c, obj); i < n; ++i) {
            pdf_obj* value = pdf_dict_get_val(c, obj, i);
            if (pdf_obj* end = relinked(c, doc, w, value))
                pdf_dict_put_drop(c, obj, pdf_dict_get_key(c, obj, i), end);
            else if (!pdf_is_indirect(c, value))
                relink(c, doc, w, value, depth + 1);
        }
    } else if (pdf_is_array(c, obj)) {
        for (int i = 0, n = pdf_array_len(c, obj); i < n; ++i) {
            pdf_obj* value = pdf_array_get(c, obj, i);
            if (pdf_obj* end = relinked(c, doc, w, value))
                pdf_array_put_drop(c, obj, i, end);
            else if (!pdf_is_indirect(c, value))
                relink(c, doc, w, value, depth + 1);
        }
    }
}

void relink_object(fz_context* c, pdf_document* doc, const Walk* w, int num)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    fz_try(c)
    {
        obj = pdf_load_object(c, doc, num);
        relink(c, doc, w, obj, 0);
    }
    fz_always(c) pdf_drop_obj(c, obj);
    fz_catch(c) fz_warn(c, "references of object %d not followed before writing", num);
}

} // namespace

void prepare_for_writing(fz_context* c, pdf_document* doc, pdf_write_options* opts)
{
    Walk w{pdf_xref_len(c, doc), nullptr, nullptr, 0, 0, nullptr, 0, nullptr, 0};
    fz_var(w.seen);
    fz_var(w.pending);
    fz_var(w.page_prints);
    fz_var(w.chain);
    int same_pages = 0;
    fz_try(c)
    {
        w.seen = static_cast<unsigned char*>(fz_calloc(c, size_t(w.length) + 1, 1));
        // every object is queued at most once
        w.pending = static_cast<int*>(fz_calloc(c, size_t(w.length) + 1, sizeof(int)));
        w.page_prints = static_cast<uint64_t*>(fz_calloc(c, size_t(w.length) + 1, sizeof(uint64_t)));
        w.chain = static_cast<unsigned char*>(fz_calloc(c, size_t(w.length) + 1, 1));
        note_value(c, &w, pdf_trailer(c, doc), 0);
        while (w.pending_count > 0)
            visit_object(c, doc, &w, w.pending[--w.pending_count]);
        // An object that is nothing but a reference ("8 0 obj 7 0 R endobj") comes out of a
        // renumbering write as a reference to itself, and what it led to is lost; poppler and
        // qpdf do not follow it even where it stays. The references through it are pointed at
        // their end first, which means the same to MuPDF.
        if (w.chains > 0) {
            relink(c, doc, &w, pdf_trailer(c, doc), 0);
            for (int num = 1; num < w.length; ++num)
                if (w.seen[num] && !w.chain[num])
                    relink_object(c, doc, &w, num);
        }
        qsort(w.page_prints, size_t(w.page_count), sizeof(uint64_t), compare_prints);
        for (int i = 1; i < w.page_count && !same_pages; ++i)
            same_pages = w.page_prints[i] == w.page_prints[i - 1];
    }
    fz_always(c)
    {
        fz_free(c, w.seen);
        fz_free(c, w.pending);
        fz_free(c, w.page_prints);
        fz_free(c, w.chain);
    }
    fz_catch(c) fz_rethrow(c);
    // Removing duplicates merges page dictionaries that read the same (blank pages sharing
    // their content, one page copied into two places), and the tree then lists one page object
    // several times, which other readers take for damage. Such a document is written without
    // that step; everything else about the write stays.
    if (same_pages && opts->do_garbage > 2)
        opts->do_garbage = 2;
    // The compact printer writes an empty name straight before what follows it: "/ 15 0 R"
    // comes out as "/15 0 R", a key named 15. The spaced-out printer keeps the separator.
    if (w.empty_name)
        opts->do_pretty = 1;
}

namespace {

bool is_space(char ch)
{
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}

// Reads the unsigned number at `pos` of `text`, moving past it; -1 when there is none.
qint64 read_number(const QByteArray& text, qsizetype& pos)
{
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    qint64 value = -1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < (qint64(1) << 50))
        value = (value < 0 ? 0 : value * 10) + (text[pos++] - '0');
    return value;
}

// Corrects the table at `offset` and gives the offset of the table before it (its trailer's
// /Prev), or -1.
qint64 cap_table(const WrittenBytes& file, qint64 offset)
{
    QByteArray head = file.read(offset, 64);
    qsizetype pos = 0;
    while (pos < head.size() && is_space(head[pos]))
        ++pos;
    if (!head.mid(pos).startsWith("xref"))
        return -1; // a cross-reference stream: MuPDF writes none outside incremental saves
    qint64 at = offset + pos + 4;
    constexpr qint64 ENTRY = 20; // "oooooooooo ggggg f \n", as MuPDF writes every entry
    for (;;) {
        QByteArray line = file.read(at, 64);
        qsizetype p = 0;
        const qint64 first = read_number(line, p);
        const qint64 count = read_number(line, p);
        if (first < 0 || count < 0 || count > (file.size - at) / ENTRY) {
            // the trailer: look for the previous table
            const QByteArray trailer = file.read(at, 4096);
            const qsizetype prev = trailer.indexOf("/Prev");
            const qsizetype end = trailer.indexOf("startxref");
            if (prev < 0 || (end >= 0 && prev > end))
                return -1;
            qsizetype q = prev + 5;
            return read_number(trailer, q);
        }
        while (p < line.size() && line[p] != '\n' && line[p] != '\r')
            ++p;
        while (p < line.size() && (line[p] == '\n' || line[p] == '\r'))
            ++p;
        at += p;
        const QByteArray entries = file.read(at, count * ENTRY);
        for (qint64 i = 0; i + 1 <= count && (i + 1) * ENTRY <= entries.size(); ++i) {
            const char* e = entries.constData() + i * ENTRY;
            if (e[10] != ' ' || e[16] != ' ' || e[17] != 'f')
                continue;
            const QByteArray gen(e + 11, 5);
            bool ok = false;
            if (gen.toInt(&ok) > 65535 && ok)
                file.overwrite(at + i * ENTRY + 11, QByteArrayLiteral("65535"));
        }
        at += count * ENTRY;
    }
}

} // namespace

void cap_free_generations(const WrittenBytes& file)
{
    const qint64 tail_at = std::max<qint64>(0, file.size - 1024);
    const QByteArray tail = file.read(tail_at, file.size - tail_at);
    const qsizetype mark = tail.lastIndexOf("startxref");
    if (mark < 0)
        return;
    qsizetype pos = mark + 9;
    qint64 offset = read_number(tail, pos);
    // Tables chained by /Prev are followed too, a few at most.
    for (int tables = 0; tables < 4 && offset >= file.kept && offset < file.size; ++tables)
        offset = cap_table(file, offset);
}

} // namespace mupdf
