#include "mupdf/links.h"

#include "mupdf/pages.h"

#include <QByteArray>
#include <QUrl>

#include <cmath>

namespace mupdf {

namespace {

using LinkList = Handle<fz_link, fz_drop_link>;

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).normalized();
}

// "file://dir/name.pdf#page=3" → "dir/name.pdf".
QString file_of(const char* uri)
{
    QByteArray path(uri + 5); // after "file:"
    if (path.startsWith("//"))
        path.remove(0, 2);
    const qsizetype fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    return QUrl::fromPercentEncoding(path);
}

// The target point arrives in the displayed space of the target page.
std::optional<QPointF> target_point(fz_document* doc, int target, float x, float y)
{
    if (std::isnan(x) && std::isnan(y))
        return std::nullopt;
    // A destination may fix only its top (or only its left); the other side is the page edge.
    fz_point p = fz_make_point(std::isnan(x) ? 0 : x, std::isnan(y) ? 0 : y);
    if (pdf_document* pdf = pdf_document_from_fz_document(ctx(), doc)) {
        PageGeometry g;
        try {
            g = page_geometry(pdf, target);
        } catch (const Error&) {
            return std::nullopt; // a page that cannot be read: the view shows its top
        }
        const bool quarter = g.rotation == 90 || g.rotation == 270;
        p = fz_transform_point(p, derotation_matrix(g.rotation, quarter ? g.height : g.width,
                                                    quarter ? g.width : g.height));
    }
    return QPointF(p.x, p.y);
}

void resolve(fz_document* doc, const char* uri, Link& link)
{
    link.kind = LinkKind::GOTO;
    int target = -1;
    float x = NAN, y = NAN;
    try {
        guarded([&](fz_context* c) {
            const fz_location loc = fz_resolve_link(c, doc, uri, &x, &y);
            target = fz_page_number_from_location(c, doc, loc);
        });
    } catch (const Error&) {
        target = -1;
    }
    if (target < 0)
        return; // page 0, no point
    link.page = target;
    link.point = target_point(doc, target, x, y);
}

} // namespace

std::vector<Link> page_links(fz_page* page)
{
    fz_link* raw = nullptr;
    guarded([&](fz_context* c) { raw = fz_load_links(c, page); });
    const LinkList list(raw);
    const fz_matrix derotate = derotation_matrix(page);
    fz_context* c = ctx();

    std::vector<Link> links;
    for (const fz_link* l = raw; l; l = l->next) {
        if (!l->uri)
            continue;
        Link link;
        link.rect = to_qrect(fz_transform_rect(l->rect, derotate));
        link.uri = QString::fromUtf8(l->uri);
        if (l->uri[0] == '#') {
            resolve(page->doc, l->uri, link);
        } else if (fz_is_external_link(c, l->uri)) {
            if (qstrnicmp(l->uri, "file:", 5) == 0) {
                link.kind = LinkKind::LAUNCH;
                link.file = file_of(l->uri);
            } else {
                link.kind = LinkKind::URI;
            }
        }
        links.push_back(std::move(link));
    }
    return links;
}

} // namespace mupdf
