#include "mupdf/links.h"

#include "mupdf/pages.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace mupdf {

namespace {

using LinkList = Handle<fz_link, fz_drop_link>;

QRectF to_qrect(const fz_rect& r)
{
    return QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).normalized();
}

// MuPDF places links in the displayed space of their page.
fz_rect shown_rect(fz_page* page, const QRectF& rect)
{
    const fz_rect r = fz_make_rect(float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom()));
    return fz_transform_rect(r, rotation_matrix(page));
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

// "kişi@örnek.com.tr,ali@ornek.com" → "kişi@xn--rnek-4qa.com.tr,ali@ornek.com": mail
// programs read IDNA domains everywhere, percent-encoded ones not always. The local parts are
// left for QUrl to percent-encode.
QString ace_mail_domains(const QString& addresses)
{
    QStringList parts = addresses.split(QLatin1Char(','));
    for (QString& address : parts) {
        const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
        if (at < 0)
            continue;
        const QByteArray ace = QUrl::toAce(address.mid(at + 1).trimmed());
        if (!ace.isEmpty())
            address = address.left(at + 1) + QString::fromLatin1(ace);
    }
    return parts.join(QLatin1Char(','));
}

} // namespace

QByteArray ascii_uri(const QString& uri)
{
    const QString typed = uri.trimmed();
    if (typed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return typed.toUtf8();
    QUrl url(typed, QUrl::TolerantMode);
    if (url.isValid() && url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0)
        url.setPath(ace_mail_domains(url.path(QUrl::FullyDecoded)), QUrl::DecodedMode);
    if (url.isValid()) {
        const QByteArray encoded = url.toEncoded();
        if (!encoded.isEmpty())
            return encoded;
    }
    // Not an address QUrl can read (a host with spaces, say): still only ASCII, with the
    // characters that give a URI its structure kept as typed.
    return QUrl::toPercentEncoding(typed, "!#$%&'()*+,/:;=?@[]~");
}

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

QByteArray page_link_uri(int target, QPointF at)
{
    char* raw = nullptr;
    const float x = float(at.x());
    const float y = float(at.y());
    guarded([&](fz_context* c) { raw = pdf_format_link_uri(c, fz_make_link_dest_xyz(0, target, x, y, 0)); });
    const QByteArray uri(raw);
    fz_free(ctx(), raw);
    return uri;
}

void add_uri_link(fz_page* page, const QRectF& rect, const QString& uri)
{
    pdf_page* p = require_pdf_page(page);
    const fz_rect r = shown_rect(page, rect);
    const QByteArray ascii = ascii_uri(uri);
    const char* u = ascii.constData();
    // The page keeps the link it lists; the reference handed back is ours.
    guarded([&](fz_context* c) { fz_drop_link(c, pdf_create_link(c, p, r, u)); });
}

void add_page_link(fz_page* page, const QRectF& rect, int target)
{
    pdf_page* p = require_pdf_page(page);
    const fz_rect r = shown_rect(page, rect);
    guarded([&](fz_context* c) {
        // The point is in the target's displayed space, so (0, 0) is the corner the reader
        // sees at the top left, whatever the target page's rotation; no zoom keeps the reader's.
        char* uri = pdf_format_link_uri(c, fz_make_link_dest_xyz(0, target, 0, 0, 0));
        fz_try(c) fz_drop_link(c, pdf_create_link(c, p, r, uri));
        fz_always(c) fz_free(c, uri);
        fz_catch(c) fz_rethrow(c);
        // MuPDF writes the destination with a zoom of 100 %; no zoom (null) leaves it to the
        // reader. The new link is the last of the page's annotations.
        pdf_obj* annots = pdf_dict_get(c, p->obj, PDF_NAME(Annots));
        pdf_obj* link = pdf_array_get(c, annots, pdf_array_len(c, annots) - 1);
        pdf_obj* dest = pdf_dict_get(c, pdf_dict_get(c, link, PDF_NAME(A)), PDF_NAME(D));
        if (pdf_name_eq(c, pdf_array_get(c, dest, 1), PDF_NAME(XYZ)) && pdf_array_len(c, dest) == 5)
            pdf_array_put(c, dest, 4, PDF_NULL);
    });
}

} // namespace mupdf
