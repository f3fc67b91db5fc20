#include "mupdf/page_content.h"

#include "mupdf/font_subset.h"
#include "mupdf/pages.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mupdf {

namespace {

// The page's own resource dictionary; an inherited one is copied onto the page first, so that
// additions never leak into other pages through a shared parent.
pdf_obj* own_resources(fz_context* c, pdf_page* page)
{
    pdf_obj* res = pdf_dict_get(c, page->obj, PDF_NAME(Resources));
    if (pdf_is_dict(c, res))
        return res;
    pdf_obj* inherited = pdf_dict_get_inheritable(c, page->obj, PDF_NAME(Resources));
    pdf_obj* copy = pdf_is_dict(c, inherited) ? pdf_copy_dict(c, inherited) : pdf_new_dict(c, page->doc, 4);
    pdf_dict_put_drop(c, page->obj, PDF_NAME(Resources), copy);
    return pdf_dict_get(c, page->obj, PDF_NAME(Resources));
}

pdf_obj* resource_category(fz_context* c, pdf_obj* res, pdf_obj* key)
{
    pdf_obj* dict = pdf_dict_get(c, res, key);
    if (!pdf_is_dict(c, dict))
        dict = pdf_dict_put_dict(c, res, key, 4);
    return dict;
}

bool stream_is(fz_context* c, pdf_obj* obj, const char* text)
{
    if (!pdf_is_stream(c, obj))
        return false;
    fz_buffer* buf = pdf_load_stream(c, obj);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(c, buf, &data);
    const size_t want = strlen(text);
    const bool same = n == want && memcmp(data, text, n) == 0;
    fz_drop_buffer(c, buf);
    return same;
}

pdf_obj* new_stream(fz_context* c, pdf_document* doc, const char* data, size_t size)
{
    fz_buffer* buf = fz_new_buffer_from_copied_data(c, reinterpret_cast<const unsigned char*>(data), size);
    pdf_obj* ref = nullptr;
    fz_try(c) ref = pdf_add_stream(c, doc, buf, nullptr, 0);
    fz_always(c) fz_drop_buffer(c, buf);
    fz_catch(c) fz_rethrow(c);
    return ref;
}

struct EraseState {
    const QRectF* rects;
    size_t count;
    fz_matrix user_to_pdf;
};

int erase_filter(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm, fz_rect bbox)
{
    const auto* state = static_cast<const EraseState*>(opaque);
    const fz_rect r = fz_transform_rect(bbox, fz_concat(fz_concat(trm, ctm), state->user_to_pdf));
    const double cx = (r.x0 + r.x1) / 2;
    const double cy = (r.y0 + r.y1) / 2;
    for (size_t i = 0; i < state->count; ++i) {
        const QRectF& e = state->rects[i];
        if (cx >= e.left() && cx <= e.right() && cy >= e.top() && cy <= e.bottom())
            return 1;
    }
    return 0;
}

bool is_space(char ch)
{
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0';
}

bool is_delimiter(char ch)
{
    return ch == '(' || ch == ')' || ch == '<' || ch == '>' || ch == '[' || ch == ']' || ch == '{' || ch == '}'
        || ch == '/' || ch == '%';
}

} // namespace

QByteArray _explicit_text_matrices(const QByteArray& content)
{
    QByteArray out;
    out.reserve(content.size() + content.size() / 16);
    const qsizetype n = content.size();
    qsizetype i = 0;
    while (i < n) {
        const char ch = content[i];
        if (is_space(ch)) {
            out += ch;
            ++i;
        } else if (ch == '%') {
            const qsizetype end = content.indexOf('\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out += content.mid(i, stop - i);
            i = stop;
        } else if (ch == '(') {
            // a literal string: balanced parentheses, backslash escapes
            const qsizetype start = i++;
            int depth = 1;
            while (i < n && depth > 0) {
                if (content[i] == '\\')
                    i += 2;
                else {
                    depth += content[i] == '(' ? 1 : content[i] == ')' ? -1 : 0;
                    ++i;
                }
            }
            i = std::min(i, n);
            out += content.mid(start, i - start);
        } else if (ch == '<' && i + 1 < n && content[i + 1] != '<') {
            const qsizetype end = content.indexOf('>', i);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += content.mid(i, stop - i);
            i = stop;
        } else if (is_delimiter(ch)) {
            out += ch;
            ++i;
        } else {
            const qsizetype start = i;
            while (i < n && !is_space(content[i]) && !is_delimiter(content[i]))
                ++i;
            const QByteArray token = content.mid(start, i - start);
            out += token;
            if (token == "BT") {
                out += " 1 0 0 1 0 0 Tm";
            } else if (token == "ID") {
                // inline image data runs to the first EI that stands as a word of its own
                qsizetype j = i + 1;
                while (j + 2 <= n) {
                    if (content[j] == 'E' && j + 1 < n && content[j + 1] == 'I' && is_space(content[j - 1])
                        && (j + 2 == n || is_space(content[j + 2]) || is_delimiter(content[j + 2])))
                        break;
                    ++j;
                }
                j = std::min(j, n);
                out += content.mid(i, j - i);
                i = j;
            }
        }
    }
    return out;
}

fz_matrix pdf_to_user(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    fz_matrix ctm = fz_identity;
    guarded([&](fz_context* c) {
        fz_rect box;
        pdf_page_transform(c, p, &box, &ctm);
    });
    return fz_concat(rotation_matrix(page), fz_invert_matrix(ctm));
}

void append_content(fz_page* page, const QByteArray& operators)
{
    pdf_page* p = require_pdf_page(page);
    const char* data = operators.constData();
    const size_t size = size_t(operators.size());
    guarded([&](fz_context* c) {
        pdf_document* doc = p->doc;
        pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        // Already wrapped by an earlier insertion: [q, old…, Q, added…].
        bool wrapped = false;
        if (pdf_is_array(c, contents) && pdf_array_len(c, contents) >= 3 && stream_is(c, pdf_array_get(c, contents, 0), "q\n")) {
            for (int i = pdf_array_len(c, contents) - 1; i > 0 && !wrapped; --i)
                wrapped = stream_is(c, pdf_array_get(c, contents, i), "Q\n");
        }
        if (!wrapped) {
            pdf_obj* array = pdf_new_array(c, doc, 4);
            fz_try(c)
            {
                pdf_obj* q = new_stream(c, doc, "q\n", 2);
                pdf_array_push_drop(c, array, q);
                if (pdf_is_array(c, contents)) {
                    for (int i = 0; i < pdf_array_len(c, contents); ++i)
                        pdf_array_push(c, array, pdf_array_get(c, contents, i));
                } else if (contents) {
                    pdf_array_push(c, array, contents);
                }
                pdf_obj* closing = new_stream(c, doc, "Q\n", 2);
                pdf_array_push_drop(c, array, closing);
                pdf_dict_put(c, p->obj, PDF_NAME(Contents), array);
            }
            fz_always(c) pdf_drop_obj(c, array);
            fz_catch(c) fz_rethrow(c);
            contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
        }
        pdf_obj* added = new_stream(c, doc, data, size);
        pdf_array_push_drop(c, contents, added);
    });
}

void ensure_font(fz_page* page, const QString& name, fz_font* font)
{
    pdf_page* p = require_pdf_page(page);
    const QByteArray key = name.toLatin1();
    const char* k = key.constData();
    guarded([&](fz_context* c) {
        pdf_obj* fonts = resource_category(c, own_resources(c, p), PDF_NAME(Font));
        if (pdf_dict_gets(c, fonts, k))
            return;
        pdf_obj* ref = pdf_add_cid_font(c, p->doc, font);
        mark_added_font(c, ref); // subset when saved
        pdf_dict_puts_drop(c, fonts, k, ref);
    });
}

QString ensure_opacity(fz_page* page, double alpha)
{
    pdf_page* p = require_pdf_page(page);
    const int permille = int(std::lround(std::clamp(alpha, 0.0, 1.0) * 1000));
    const QByteArray key = QByteArray("KGS") + QByteArray::number(permille);
    const char* k = key.constData();
    const float a = float(permille / 1000.0);
    guarded([&](fz_context* c) {
        pdf_obj* states = resource_category(c, own_resources(c, p), PDF_NAME(ExtGState));
        if (pdf_dict_gets(c, states, k))
            return;
        pdf_obj* gs = pdf_dict_puts_dict(c, states, k, 3);
        pdf_dict_put(c, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(c, gs, PDF_NAME(CA), a);
        pdf_dict_put_real(c, gs, PDF_NAME(ca), a);
    });
    return QString::fromLatin1(key);
}

namespace {

QByteArray page_contents(pdf_page* p)
{
    fz_buffer* joined = nullptr;
    guarded([&](fz_context* c) {
        joined = fz_new_buffer(c, 4096);
        fz_try(c)
        {
            pdf_obj* contents = pdf_dict_get(c, p->obj, PDF_NAME(Contents));
            const int count = pdf_is_array(c, contents) ? pdf_array_len(c, contents) : 1;
            for (int i = 0; i < count; ++i) {
                pdf_obj* part = pdf_is_array(c, contents) ? pdf_array_get(c, contents, i) : contents;
                if (!pdf_is_stream(c, part))
                    continue;
                fz_buffer* b = pdf_load_stream(c, part);
                fz_append_buffer(c, joined, b);
                fz_drop_buffer(c, b);
                fz_append_byte(c, joined, '\n');
            }
        }
        fz_catch(c)
        {
            fz_drop_buffer(c, joined);
            fz_rethrow(c);
        }
    });
    Buffer holder(joined);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx(), joined, &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void set_page_contents(pdf_page* p, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const size_t size = size_t(bytes.size());
    guarded([&](fz_context* c) {
        pdf_obj* stream = new_stream(c, p->doc, data, size);
        pdf_dict_put_drop(c, p->obj, PDF_NAME(Contents), stream);
    });
}

} // namespace

void erase_glyphs(fz_page* page, const std::vector<QRectF>& rects)
{
    if (rects.empty())
        return;
    pdf_page* p = require_pdf_page(page);
    fz_matrix page_ctm = fz_identity;
    guarded([&](fz_context* c) {
        fz_rect box;
        pdf_page_transform(c, p, &box, &page_ctm);
    });
    EraseState state{rects.data(), rects.size(), fz_concat(page_ctm, derotation_matrix(page))};

    // MuPDF 1.21's filter keeps the text position of a text object whose glyphs it removed all
    // of, and adds the next object's Td to it: the following line lands elsewhere or off the
    // page. A text matrix set right after every BT (what BT means anyway) keeps it honest.
    const QByteArray original = page_contents(p);
    const QByteArray fixed = _explicit_text_matrices(original);
    if (fixed != original)
        set_page_contents(p, fixed);

    guarded([&](fz_context* c) {
        pdf_filter_options options = {};
        options.opaque = &state;
        options.text_filter = erase_filter;
        options.sanitize = 1;
        options.instance_forms = 1;
        pdf_filter_page_contents(c, p->doc, p, &options);
    });
}

} // namespace mupdf
