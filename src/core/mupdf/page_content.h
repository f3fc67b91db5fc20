#pragma once
// Changing what a page draws: appending operators, registering fonts and graphics states in
// the page's resources, and erasing glyphs.

#include "color.h"
#include "mupdf/handles.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace mupdf {

namespace content {
struct Step;
}

// PDF coordinates (unrotated, y down) → the page's user space, where content operators live.
fz_matrix view_to_user_matrix(fz_page* page);

// The page's own resource dictionary; an inherited one is copied onto the page first, so that
// additions never leak into other pages through a shared parent. Call inside a guarded block.
pdf_obj* own_resources(fz_context* c, pdf_page* page);

// Appends operators after the page's content. The old content is wrapped in q … Q once, so
// that a graphics state it leaves changed cannot shift what is appended.
void append_content(fz_page* page, const QByteArray& operators);

// Paints `rect` (PDF coordinates) with `fill` on top of everything the page draws, without an
// outline. What lies underneath stays in the content; only its look is covered.
void fill_rect_on_top(fz_page* page, const QRectF& rect, const Rgb& fill);

// Puts self-contained operators (balanced q … Q) in front of the page's own content, so that
// the page draws over them.
void prepend_content(fz_page* page, const QByteArray& operators);

// Adds `font` to the document as a composite Unicode font (Identity-H with a ToUnicode map) and
// answers its object number. The editor's own fonts are marked to be subset when saved.
int add_font_object(pdf_document* doc, fz_font* font, bool subset_on_save = true);
// The name font object `xref` goes by in the page's resources: `base`, or `base_2`, `base_3` …
// where the page already uses a name for another font; registered when missing.
QString name_font_object(fz_page* page, const QString& base, int xref);
// The same for an XObject: the first of `prefix`1, `prefix`2 … that is free or already names it.
QString name_xobject(fz_page* page, const QString& prefix, int xref);

// Registers `font` as a composite Unicode font (Identity-H with a ToUnicode map) under
// `name` in the page's resources, unless the page already has a font of that name.
void ensure_font(fz_page* page, const QString& name, fz_font* font);

// The name of a graphics state with fill and stroke opacity `alpha` in the page's resources,
// added when missing.
QString ensure_opacity(fz_page* page, double alpha);

// Removes from the page's content every glyph whose box centre lies in one of `rects` (PDF
// coordinates) and answers how many it removed. Images, vector graphics and annotations are
// left as they are.
int erase_glyphs(fz_page* page, const std::vector<QRectF>& rects);

// Takes the glyphs `pick` chooses by their box (PDF coordinates) out of the page's own content,
// keeping every other byte; `also` sees every operator of the walk that finds them. Glyphs a form
// draws stay: `in_form` says whether `pick` chose any.
struct DroppedGlyphs {
    int count = 0;
    bool in_form = false;
};
DroppedGlyphs drop_page_glyphs(fz_page* page, const std::function<bool(const fz_rect&)>& pick,
                               const std::function<void(const content::Step&)>& also = nullptr);

// Moves every glyph whose box centre lies in one of `rects` by `delta` (PDF coordinates). The
// glyphs themselves move: their font, codes, spacing and graphics state stay as they were.
// Answers false, and leaves the page as it was, when some of them are drawn by a form
// XObject, which this cannot move.
bool move_glyphs(fz_page* page, const std::vector<QRectF>& rects, QPointF delta);

// The page's content streams joined into one, as a reader runs them.
QByteArray page_contents(pdf_page* page);
// Makes `bytes` the page's one content stream; the old stream objects are left as they were.
void set_page_contents(pdf_page* page, const QByteArray& bytes);
// MuPDF 1.21's filter keeps the text position of a text object whose glyphs it removed all of,
// and adds the next object's Td to it: the following line lands elsewhere or off the page. A
// text matrix set right after every BT (what BT means anyway) keeps it honest. Call before
// anything runs the filter over the page (glyph erasing, redaction).
void prepare_for_filter(pdf_page* page);

// Takes the last stream off the page's content array and gives back its operators: for
// content this program appended moments ago. Empty when there is no such stream.
QByteArray take_last_content(fz_page* page);

} // namespace mupdf
