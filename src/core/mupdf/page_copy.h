#pragma once
// Copying pages between documents (or inside one) with what they carry: annotations, links,
// form fields and the outline entries that lead to them. MuPDF's own page grafting copies only
// the content, the resources and the boxes.

#include "mupdf/handles.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace mupdf {

struct CopyOptions {
    int at = -1; // index in the target before which the copies go; -1 appends
    // Carry the source's outline entries that lead to copied pages (entries whose page is not
    // copied are left out, their kept children moving up a level).
    bool outline = false;
    // With `outline`: put the carried entries under one new entry of this title that leads to
    // the first copied page (the file name of a merged input).
    QString outline_title;
    // Source pages whose copies get only their content, not their annotations or fields (they
    // are about to be redrawn at another size).
    QList<int> content_only;
};

struct CopyReport {
    int pages = 0;
    // Links into the source whose target page was not copied: they would lead nowhere.
    int dropped_links = 0;
    // Form fields renamed because the target already had a field of that name.
    int renamed_fields = 0;
};

// Copies the pages `pages` (zero-based, in that order, repeats allowed) of `src` into `dst`.
// `src` may be `dst` itself; the copies are then independent of their originals (own content
// streams, own annotations, own form fields). Resources shared by several pages are copied
// once per call. Internal links lead to the copy of their target page, or, inside one document,
// to the page they led to before. The caller drops held pages of `dst` first (the page tree
// changes).
CopyReport copy_pages(pdf_document* dst, pdf_document* src, const QList<int>& pages, const CopyOptions& options = {});

// Draws pages of one source document into rectangles of pages of another: the source page's
// content (as it is displayed, rotation included) scaled uniformly to fit and centred. Only the
// content travels; annotations and fields stay behind. Resources shared by the source's pages
// are copied once per placer.
class PagePlacer {
public:
    PagePlacer(pdf_document* dst, pdf_document* src);
    // `target` is in the user space of `dst_page` (unrotated, y up).
    void place(pdf_obj* dst_page, int src_index, fz_rect target);
    // Makes `dst_page` an upright page of its displayed size that shows only the source page,
    // stretched over all of it: the former content, resources, boxes and rotation go.
    void cover(pdf_obj* dst_page, int src_index);
    // Draws the source page (upright, as displayed) stretched over the displayed area of
    // `dst_page` and turned with its rotation, on top of its content. The former content is
    // wrapped so that a graphics state it leaves changed cannot shift the addition.
    void overlay(pdf_obj* dst_page, int src_index);

private:
    pdf_document* dst_;
    pdf_document* src_;
    Handle<pdf_graft_map, pdf_drop_graft_map> map_;
};

// Adds a blank page of w × h points at the end of `dst`; returns its page object (borrowed,
// held by the page tree).
pdf_obj* append_blank_page(pdf_document* dst, float w, float h);

// Adds a page of w × h points at the end of `dst`, turned by `rotate`, drawing `content` with
// `resources` (a dictionary in PDF syntax, held by the page itself).
void append_page(pdf_document* dst, float w, float h, int rotate, const QByteArray& resources, const QByteArray& content);

// Makes `page` of `doc` a w × h page showing its former content fitted and centred, upright.
void fit_page(pdf_document* doc, pdf_obj* page, float w, float h);

} // namespace mupdf
