#include "mupdf/write_check.h"
#include "mupdf/page_tree.h"

#include <QList>

#include <algorithm>

namespace mupdf {

namespace {

// The kinds of resource a page's content names.
pdf_obj* const* resource_kinds(int* n)
{
    static pdf_obj* const kinds[] = {PDF_NAME(Font),    PDF_NAME(XObject), PDF_NAME(ExtGState), PDF_NAME(ColorSpace),
                                     PDF_NAME(Pattern), PDF_NAME(Shading), PDF_NAME(Properties)};
    *n = int(sizeof kinds / sizeof kinds[0]);
    return kinds;
}

int normal_rotation(int degrees)
{
    return ((degrees % 360) + 360) % 360 / 90 * 90;
}

// Inside a guarded call: appends to `out` one line per page, "rotation contents name name …",
// the names of resources that resolve to nothing marked with "!".
void describe_pages(fz_context* c, pdf_document* doc, fz_buffer* out)
{
    const int n = pdf_count_pages(c, doc);
    pdf_load_page_tree(c, doc);
    fz_try(c)
    {
        int kinds_n = 0;
        pdf_obj* const* kinds = resource_kinds(&kinds_n);
        for (int i = 0; i < n; ++i) {
            pdf_obj* page = lookup_page(c, doc, i);
            const int rotation = normal_rotation(pdf_to_int(c, pdf_dict_get_inheritable(c, page, PDF_NAME(Rotate))));
            pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
            const int has_contents = pdf_is_stream(c, contents) || pdf_array_len(c, contents) > 0;
            fz_append_printf(c, out, "%d %d", rotation, has_contents);
            pdf_obj* res = pdf_dict_get_inheritable(c, page, PDF_NAME(Resources));
            for (int k = 0; k < kinds_n; ++k) {
                pdf_obj* group = pdf_dict_get(c, res, kinds[k]);
                for (int j = 0, m = pdf_dict_len(c, group); j < m; ++j) {
                    pdf_obj* value = pdf_resolve_indirect(c, pdf_dict_get_val(c, group, j));
                    fz_append_printf(c, out, " %s%s/%s", value && !pdf_is_null(c, value) ? "" : "!",
                                     pdf_to_name(c, kinds[k]), pdf_to_name(c, pdf_dict_get_key(c, group, j)));
                }
            }
            fz_append_byte(c, out, '\n');
        }
    }
    fz_always(c) pdf_drop_page_tree(c, doc);
    fz_catch(c) fz_rethrow(c);
}

std::vector<PageRecord> read_pages(pdf_document* doc)
{
    fz_buffer* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_new_buffer(c, 4096); });
    const Buffer held(raw);
    guarded([&](fz_context* c) { describe_pages(c, doc, raw); });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), raw, &data);
    std::vector<PageRecord> pages;
    for (const QByteArray& line : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> words = line.split(' ');
        PageRecord page;
        page.rotation = words.value(0).toInt();
        page.has_contents = words.value(1) == "1";
        for (qsizetype i = 2; i < words.size(); ++i) {
            if (words[i].startsWith('!'))
                page.unresolved.push_back(words[i].mid(1));
            else
                page.resolved.push_back(words[i]);
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

bool was_repaired(pdf_document* doc)
{
    int repaired = 0;
    guarded([&](fz_context* c) { repaired = pdf_was_repaired(c, doc); });
    return repaired != 0;
}

// The decoded content of page `index`, its streams joined.
QByteArray page_content(pdf_document* doc, int index)
{
    fz_buffer* joined = nullptr;
    guarded([&](fz_context* c) { joined = fz_new_buffer(c, 1024); });
    const Buffer held(joined);
    guarded([&](fz_context* c) {
        pdf_obj* page = lookup_page(c, doc, index);
        pdf_obj* contents = pdf_dict_get(c, page, PDF_NAME(Contents));
        const int n = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
        for (int i = 0; i < n; ++i) {
            pdf_obj* part = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
            if (!pdf_is_stream(c, part))
                continue;
            fz_buffer* data = pdf_load_stream(c, part);
            fz_try(c)
            {
                fz_append_buffer(c, joined, data);
                fz_append_byte(c, joined, '\n');
            }
            fz_always(c) fz_drop_buffer(c, data);
            fz_catch(c) fz_rethrow(c);
        }
    });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), joined, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Inside a guarded call: the highest object number `obj` refers to, looking into its direct
// dictionaries and arrays but not through references.
int highest_reference(fz_context* c, pdf_obj* obj, int depth)
{
    if (pdf_is_indirect(c, obj))
        return pdf_to_num(c, obj);
    int highest = 0;
    if (depth > 64)
        return highest;
    if (pdf_is_dict(c, obj)) {
        for (int i = 0, n = pdf_dict_len(c, obj); i < n; ++i)
            highest = std::max(highest, highest_reference(c, pdf_dict_get_val(c, obj, i), depth + 1));
    } else if (pdf_is_array(c, obj)) {
        for (int i = 0, n = pdf_array_len(c, obj); i < n; ++i)
            highest = std::max(highest, highest_reference(c, pdf_array_get(c, obj, i), depth + 1));
    }
    return highest;
}

// Inside a guarded call: object `num` loaded, or null when it cannot be read.
pdf_obj* load_or_null(fz_context* c, pdf_document* doc, int num)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    fz_try(c) obj = pdf_load_object(c, doc, num);
    fz_catch(c) obj = nullptr;
    return obj;
}

// Inside a guarded call: the highest object number the document's objects and trailer refer to.
int highest_in_table(fz_context* c, pdf_document* doc)
{
    int highest = highest_reference(c, pdf_trailer(c, doc), 0);
    for (int num = 1, len = pdf_xref_len(c, doc); num < len; ++num) {
        pdf_obj* obj = load_or_null(c, doc, num);
        highest = std::max(highest, highest_reference(c, obj, 0));
        pdf_drop_obj(c, obj);
    }
    return highest;
}

// Inside a guarded call: whether the table's entry for object `num` leads to that object
// without reading it: an entry in the file names an offset where "num gen obj" starts, an entry
// in an object stream names a stream the table places in the file. Only the header is read, so
// an object whose body does not parse, or one its stream does not hold, passes.
int entry_leads_to_object(fz_context* c, pdf_document* doc, pdf_lexbuf* buf, int num)
{
    pdf_xref_entry* x = pdf_get_xref_entry(c, doc, num);
    if (!x || x->obj || x->type == 'f' || x->type == 0)
        return 1; // read already, or nothing to read
    if (x->type == 'o') {
        if (x->ofs <= 0 || x->ofs >= pdf_xref_len(c, doc))
            return 0;
        pdf_xref_entry* stm = pdf_get_xref_entry(c, doc, int(x->ofs));
        return stm && stm->type == 'n';
    }
    if (x->type != 'n' || x->ofs <= 0 || x->ofs >= doc->file_size)
        return 0;
    int found = 0;
    fz_var(found);
    fz_try(c)
    {
        fz_seek(c, doc->file, x->ofs, SEEK_SET);
        found = pdf_lex(c, doc->file, buf) == PDF_TOK_INT && buf->i == num && pdf_lex(c, doc->file, buf) == PDF_TOK_INT
            && pdf_lex(c, doc->file, buf) == PDF_TOK_OBJ;
    }
    fz_catch(c) found = 0;
    return found;
}

// Inside a guarded call: whether the file holds an object header ("12 0 obj") between the last
// object its table places and the table itself: an object the table forgot, which a repair
// would find and references may already name.
int unlisted_object_at_end(fz_context* c, pdf_document* doc, pdf_lexbuf* buf, int64_t last)
{
    const int64_t end = doc->startxref;
    if (last <= 0 || end <= last || end - last > (int64_t(64) << 20))
        return 0; // a table before its objects (linearized files), or too far to look
    fz_buffer* tail = nullptr;
    int found = 0;
    fz_var(tail);
    fz_var(found);
    fz_try(c)
    {
        // past the last object's own header
        fz_seek(c, doc->file, last, SEEK_SET);
        pdf_lex(c, doc->file, buf);
        pdf_lex(c, doc->file, buf);
        pdf_lex(c, doc->file, buf);
        const int64_t from = std::min(fz_tell(c, doc->file), end);
        tail = fz_new_buffer(c, size_t(end - from) + 1);
        tail->len = fz_read(c, doc->file, tail->data, size_t(end - from));
        unsigned char* data = tail->data;
        const size_t n = tail->len;
        for (size_t i = 0; i + 3 <= n && !found; ++i) {
            if (data[i] != 'o' || data[i + 1] != 'b' || data[i + 2] != 'j' || i < 4 || data[i - 1] != ' ')
                continue;
            // "<digits> <digits> obj"
            size_t j = i - 1;
            int digits = 0;
            while (j > 0 && data[j - 1] >= '0' && data[j - 1] <= '9') {
                --j;
                ++digits;
            }
            found = digits > 0 && j >= 2 && data[j - 1] == ' ' && data[j - 2] >= '0' && data[j - 2] <= '9';
        }
    }
    fz_always(c) fz_drop_buffer(c, tail);
    fz_catch(c) found = 0;
    return found;
}

// Beyond this many missing numbers the references are garbage, not objects a table forgot.
constexpr int MAX_RESERVED = 100000;

} // namespace

void WriteExpectation::merge(const WriteExpectation& other)
{
    for (const auto& [page, rotation] : other.rotations)
        rotations[page] = rotation;
    cleaned = cleaned || other.cleaned;
    for (const auto& [page, marks] : other.contents)
        contents[page].insert(contents[page].end(), marks.begin(), marks.end());
}

WriteRecord record_pages(pdf_document* doc)
{
    WriteRecord record;
    record.repaired = was_repaired(doc);
    record.pages = read_pages(doc);
    return record;
}

bool repaired_since(pdf_document* doc, const WriteRecord& before)
{
    return !before.repaired && was_repaired(doc);
}

std::optional<QString> written_problem(const WriteRecord& before, pdf_document* written, const WriteExpectation& expected)
{
    std::vector<PageRecord> after;
    try {
        after = read_pages(written);
    } catch (const Error&) {
        return QStringLiteral("yazılan dosyanın sayfaları okunamıyor");
    }
    if (after.size() != before.pages.size())
        return QStringLiteral("yazılan dosyada %1 sayfa var, olması gereken %2").arg(after.size()).arg(before.pages.size());
    for (size_t i = 0; i < after.size(); ++i) {
        const PageRecord& was = before.pages[i];
        const PageRecord& is = after[i];
        const int page = int(i) + 1;
        if (was.rotation != is.rotation)
            return QStringLiteral("%1. sayfanın dönüşü yazılan dosyada %2°, olması gereken %3°")
                .arg(page).arg(is.rotation).arg(was.rotation);
        if (was.has_contents && !is.has_contents)
            return QStringLiteral("%1. sayfanın içeriği yazılan dosyada yok").arg(page);
        for (const QByteArray& name : was.resolved) {
            const bool kept = std::find(is.resolved.begin(), is.resolved.end(), name) != is.resolved.end();
            // A write that rewrites the content may leave out what the content never used.
            const bool dropped = expected.cleaned
                && std::find(is.unresolved.begin(), is.unresolved.end(), name) == is.unresolved.end();
            if (!kept && !dropped)
                return QStringLiteral("%1. sayfanın kaynağı %2 yazılan dosyada kayboldu")
                    .arg(page).arg(QString::fromLatin1(name));
        }
    }
    for (const auto& [index, rotation] : expected.rotations) {
        if (index < 0 || index >= int(after.size()))
            continue;
        if (after[size_t(index)].rotation != normal_rotation(rotation))
            return QStringLiteral("%1. sayfa döndürülemedi: yazılan dosyada dönüşü %2°, istenen %3°")
                .arg(index + 1).arg(after[size_t(index)].rotation).arg(normal_rotation(rotation));
    }
    // A rewritten content says the same in other words: the stamp's own bytes are not sought.
    for (const auto& [index, marks] : expected.contents) {
        if (expected.cleaned)
            break;
        if (index < 0 || index >= int(after.size()) || marks.empty())
            continue;
        QByteArray content;
        try {
            content = page_content(written, index);
        } catch (const Error&) {
            return QStringLiteral("%1. sayfanın içeriği yazılan dosyada okunamıyor").arg(index + 1);
        }
        for (const QByteArray& mark : marks) {
            if (!content.contains(mark))
                return QStringLiteral("%1. sayfaya eklenen içerik yazılan dosyada yok").arg(index + 1);
        }
    }
    return std::nullopt;
}

bool table_needs_settling(pdf_document* doc)
{
    int needs = 0;
    guarded([&](fz_context* c) {
        if (pdf_was_repaired(c, doc))
            return; // MuPDF repairs a file once: the table it made is the one kept
        pdf_lexbuf buf;
        pdf_lexbuf_init(c, &buf, PDF_LEXBUF_SMALL);
        fz_try(c)
        {
            int64_t last = 0;
            for (int num = 1, len = pdf_xref_len(c, doc); num < len && !needs; ++num) {
                needs = !entry_leads_to_object(c, doc, &buf, num);
                pdf_xref_entry* x = pdf_get_xref_entry(c, doc, num);
                if (x && x->type == 'n' && x->ofs > last)
                    last = x->ofs;
            }
            if (!needs)
                needs = unlisted_object_at_end(c, doc, &buf, last);
        }
        fz_always(c) pdf_lexbuf_fin(c, &buf);
        fz_catch(c) fz_rethrow(c);
    });
    return needs != 0;
}

void settle_objects(pdf_document* doc)
{
    guarded([&](fz_context* c) {
        // A repair on the way changes the table; one more pass reads it as repaired.
        const int was = pdf_was_repaired(c, doc);
        for (int pass = 0; pass < 2; ++pass) {
            for (int num = 1; num < pdf_xref_len(c, doc); ++num)
                pdf_drop_obj(c, load_or_null(c, doc, num)); // one that cannot be read stays unread
            if (pdf_was_repaired(c, doc) == was)
                break;
        }
        int highest = highest_in_table(c, doc);
        // Objects the table leaves out may still be in the file (other readers find them): a
        // repair finds them too, and costs nothing yet while no edit is there to take back.
        if (highest >= pdf_xref_len(c, doc) && !pdf_was_repaired(c, doc) && !pdf_has_unsaved_changes(c, doc)) {
            pdf_repair_xref(c, doc);
            highest = highest_in_table(c, doc);
        }
        const int len = pdf_xref_len(c, doc);
        if (highest >= len && highest - len < MAX_RESERVED) {
            while (pdf_xref_len(c, doc) <= highest)
                pdf_create_object(c, doc);
        }
    });
}

} // namespace mupdf
