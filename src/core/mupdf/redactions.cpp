#include "mupdf/redactions.h"

#include "mupdf/pages.h"

namespace mupdf {

namespace {

QRectF map_rect(const fz_rect& r, const fz_matrix& m)
{
    const fz_rect t = fz_transform_rect(r, m);
    return QRectF(QPointF(t.x0, t.y0), QPointF(t.x1, t.y1)).normalized();
}

} // namespace

std::vector<RedactionMark> redaction_marks(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    const fz_matrix to_pdf = derotation_matrix(page);
    struct Raw {
        fz_rect rect;
        int has_fill;
        float fill[3];
        const char* content;
    };
    std::vector<Raw> raw;
    raw.reserve(16);
    guarded([&](fz_context* c) {
        for (pdf_annot* a = pdf_first_annot(c, p); a; a = pdf_next_annot(c, a)) {
            if (pdf_annot_type(c, a) != PDF_ANNOT_REDACT)
                continue;
            Raw r{pdf_annot_rect(c, a), 0, {0, 0, 0}, pdf_annot_contents(c, a)};
            pdf_obj* ic = pdf_dict_get(c, pdf_annot_obj(c, a), PDF_NAME(IC));
            if (pdf_array_len(c, ic) == 3) {
                r.has_fill = 1;
                for (int i = 0; i < 3; ++i)
                    r.fill[i] = pdf_array_get_real(c, ic, i);
            }
            raw.push_back(r);
        }
    });
    std::vector<RedactionMark> marks;
    for (const Raw& r : raw) {
        RedactionMark m;
        m.rect = map_rect(r.rect, to_pdf);
        if (r.has_fill)
            m.fill = Rgb{r.fill[0], r.fill[1], r.fill[2]};
        m.content = QString::fromUtf8(r.content ? r.content : "");
        marks.push_back(m);
    }
    return marks;
}

void delete_redaction_marks(fz_page* page)
{
    pdf_page* p = require_pdf_page(page);
    guarded([&](fz_context* c) {
        // Deleting unlinks the annotation: start over after each one.
        bool again = true;
        while (again) {
            again = false;
            for (pdf_annot* a = pdf_first_annot(c, p); a; a = pdf_next_annot(c, a)) {
                if (pdf_annot_type(c, a) == PDF_ANNOT_REDACT) {
                    pdf_delete_annot(c, p, a);
                    again = true;
                    break;
                }
            }
        }
    });
}

void add_redaction_mark(fz_page* page, const QRectF& rect, const Color& fill, const QString& content)
{
    pdf_page* p = require_pdf_page(page);
    const fz_rect r = fz_transform_rect(fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()),
                                                     float(rect.bottom())),
                                        rotation_matrix(page));
    const QByteArray text = content.toUtf8();
    const char* t = text.constData();
    const bool has_text = !content.isEmpty();
    const bool has_fill = fill.has_value();
    const float rgb[3] = {has_fill ? float(fill->r) : 0.f, has_fill ? float(fill->g) : 0.f,
                          has_fill ? float(fill->b) : 0.f};
    guarded([&](fz_context* c) {
        pdf_annot* a = pdf_create_annot(c, p, PDF_ANNOT_REDACT);
        fz_try(c)
        {
            pdf_set_annot_rect(c, a, r);
            if (has_fill) {
                pdf_obj* ic = pdf_dict_put_array(c, pdf_annot_obj(c, a), PDF_NAME(IC), 3);
                for (float v : rgb)
                    pdf_array_push_real(c, ic, v);
            }
            if (has_text)
                pdf_set_annot_contents(c, a, t);
            pdf_update_annot(c, a);
        }
        fz_always(c) pdf_drop_annot(c, a);
        fz_catch(c) fz_rethrow(c);
    });
}

} // namespace mupdf
