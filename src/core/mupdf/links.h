#pragma once
// The links of a page as the program uses them: hot areas in PDF coordinates and targets
// resolved to a page and point, an address or a file.
//
// MuPDF reports a link only as an address. Go-to actions, destinations and the named actions
// it knows (first, last, next and previous page, counted from the link's own page) come back
// as "#page=…" addresses and are resolved here; launch and remote go-to actions come back as
// "file:" addresses; JavaScript actions, unknown named actions and destinations outside the
// document give no link at all.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace mupdf {

enum class LinkKind {
    GOTO, // a place inside the document
    URI, // an address for another program (web, mail, anything with a scheme)
    LAUNCH, // a file to open or run
    OTHER, // an address without a scheme: nothing to act on
};

struct Link {
    LinkKind kind = LinkKind::OTHER;
    QRectF rect; // hot area, PDF coordinates of the page that holds the link
    QString uri; // the address as MuPDF gives it
    int page = 0; // GOTO: target page index (0 when the target cannot be resolved)
    std::optional<QPointF> point; // GOTO: target point, PDF coordinates of the target page
    QString file; // LAUNCH: the file named, without "file:" and percent-decoded
};

// The target point of a destination that MuPDF resolved to (x, y) in the displayed space of
// page `target` (either may be NaN when the destination leaves it open), in that page's PDF
// coordinates; none when both are open.
std::optional<QPointF> target_point(fz_document* doc, int target, float x, float y);

// In MuPDF's order (that of the page's annotation list).
std::vector<Link> page_links(fz_page* page);

// An address as a PDF file stores a URI, in 7-bit ASCII: the host in its IDNA form (xn--…,
// mail domains too) and everything else that is not ASCII percent-encoded as UTF-8.
// "https://örnek.com.tr/ğüş" → "https://xn--rnek-4qa.com.tr/%C4%9F%C3%BC%C5%9F". Addresses of
// files ("file:") stay as typed: they become file specifications, not URIs.
QByteArray ascii_uri(const QString& uri);

// MuPDF's address of a place in the document: page `target` (from 0), the point in the
// displayed space of that page.
QByteArray page_link_uri(int target, QPointF at);

// A new link on `rect` (PDF coordinates) to an address: web, mail or any other scheme, stored
// as ascii_uri gives it.
void add_uri_link(fz_page* page, const QRectF& rect, const QString& uri);
// A new link on `rect` (PDF coordinates) to page `target` (0-based) of the same document,
// showing that page from its top-left corner as the reader sees it, at the reader's zoom.
void add_page_link(fz_page* page, const QRectF& rect, int target);

} // namespace mupdf
