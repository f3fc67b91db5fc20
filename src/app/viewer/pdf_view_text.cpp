// Selecting the text of the pages word by word, also across pages, and copying it; the search
// hits the search panel shows; the hover feedback under the pointer; clicking links.

#include "viewer/pdf_view.h"

#include "viewer/external_url.h"

#include <QClipboard>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Z order on the scene: search hits lie lowest, the selection over them, and the hover frame over
// both, so a selected hit shows both tints.
constexpr double SEARCH_Z = 4;
constexpr double SELECTION_Z = 5;
constexpr double HOVER_Z = 15;
// The fills are translucent, the last number being alpha out of 255, so the page's text stays
// readable under them.
const QColor SELECTION_FILL(40, 120, 255, 70);
const QColor HIT_FILL(255, 220, 0, 90);
const QColor CURRENT_HIT_FILL(255, 120, 0, 120);
const QColor CURRENT_HIT_OUTLINE(230, 80, 0);
const QColor TEXT_MOVE_HOVER(150, 60, 220);
const QColor SPAN_HOVER(0, 150, 255);
const QColor ERASER_HOVER(220, 0, 0);
const QColor IMAGE_HOVER(0, 160, 80);

// The vertical gap between a point and a rectangle; 0 when the point is level with it.
double vertical_gap(const QRectF& r, QPointF pt)
{
    // At most one of the two differences is positive. For a rectangle from y 100 to 112, a point
    // at 90 gives 10, one at 120 gives 8, and one at 105 gives 0.
    return std::max({r.top() - pt.y(), 0.0, pt.y() - r.bottom()});
}

// A template because the pointer is taken by reference to be nulled: a QGraphicsRectItem* such as
// _hover_item could not bind to a QGraphicsItem*&.
template <class Item>
void remove_item(QGraphicsScene* scene, Item*& item)
{
    if (!item)
        return;
    // removeItem hands ownership back to the caller, hence the delete. Nulling the pointer makes a
    // second call harmless.
    scene->removeItem(item);
    delete item;
    item = nullptr;
}

void remove_items(QGraphicsScene* scene, std::vector<QGraphicsItem*>& items)
{
    for (QGraphicsItem*& item : items)
        remove_item(scene, item);
    items.clear();
}

// A page's entry of a per-page cache, extracted on first use. A page that cannot be read keeps
// an empty entry until it changes, so that hover does not try again on every move.
template <class T, class Extract>
const std::vector<T>& cached(std::map<int, std::vector<T>>& cache, int pno, const char* what, Extract extract)
{
    // The returned reference points into the map. std::map keeps its elements in place when other
    // pages are added, so it holds until this page's entry is erased.
    auto it = cache.find(pno);
    if (it != cache.end())
        return it->second;
    std::vector<T> list;
    try {
        // If extract throws, the assignment never happens and the list stored below is empty. The
        // log counts pages from 1.
        list = extract();
    } catch (const std::exception& e) {
        qWarning("page %d: no %s: %s", pno + 1, what, e.what());
    }
    return cache.emplace(pno, std::move(list)).first->second;
}

// The item belongs to no scene yet; the caller must add it, and the scene then owns it.
QGraphicsRectItem* overlay_rect(const QRectF& rect, const QPen& pen, const QColor& fill, double z)
{
    auto* item = new QGraphicsRectItem(rect);
    item->setPen(pen);
    item->setBrush(fill);
    item->setZValue(z);
    return item;
}

// The number of characters as the user counts them: a character outside the basic plane is one.
qsizetype character_count(const QString& text)
{
    // toUcs4 joins surrogate pairs: a letter followed by an emoji is three QChars but counts as 2.
    return text.toUcs4().size();
}

} // namespace

// ---- caches -------------------------------------------------------------------------------

const std::vector<operations::Word>& PdfView::words(int pno)
{
    // Selection reads the page as shown, field and annotation text included; the editing tools
    // use the page content alone (stext).
    return cached(_words_cache, pno, "words", [&] {
        // The lambda runs inside the try block of cached, so a failure to load the page is also
        // logged and remembered as an empty list.
        return operations::page_words(mupdf::extract_text(page_obj(pno), mupdf::TextLayer::WithAnnotations));
    });
}

const std::vector<mupdf::Link>& PdfView::links(int pno)
{
    return cached(_links_cache, pno, "links", [&] { return mupdf::page_links(page_obj(pno)); });
}

// ---- words under the pointer --------------------------------------------------------------

std::optional<int> PdfView::_nearest_word(int pno, QPointF pt, bool strict)
{
    // Returns an index into words(pno), which is what WordRef stores. A word containing the point
    // wins at once, the first in list order if several do. Without strict, the result is empty
    // only for a page that has no words.
    const std::vector<operations::Word>& list = words(pno);
    for (int i = 0; i < int(list.size()); ++i) {
        if (list[i].rect.contains(pt))
            return i;
    }
    if (strict)
        return std::nullopt;
    std::optional<int> best;
    double best_score = std::numeric_limits<double>::infinity();
    for (int i = 0; i < int(list.size()); ++i) {
        const QRectF& r = list[i].rect;
        // The vertical gap counts four times: words on the pointer's line win over closer
        // words above or below it.
        const double score = operations::_dist(r, pt) + 3 * vertical_gap(r, pt);
        // Strictly less, so the earlier word wins a tie.
        if (score < best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

// ---- the selection ------------------------------------------------------------------------

std::pair<PdfView::WordRef, PdfView::WordRef> PdfView::_ordered_sel() const
{
    // Needs a selection: _sel is dereferenced unchecked. The anchor is where the drag began and
    // may lie after the active end; selection_words counts pages upwards and needs the earlier end
    // first.
    if (_sel->active < _sel->anchor)
        return {_sel->active, _sel->anchor};
    return {_sel->anchor, _sel->active};
}

// Redraws but does not emit selectionChanged. Callers announce the result once the gesture is
// complete, so the text is not assembled again on every mouse move.
void PdfView::_select_words(WordRef anchor, WordRef active)
{
    if (_sel && _sel->anchor == anchor && _sel->active == active)
        return; // a drag within one word redraws nothing
    _sel = TextSelection{anchor, active};
    _draw_selection();
}

// The basis of the highlighting, the copied text and the markup rectangles. Pages without words
// get no entry, so an empty map means that nothing is selected. Every page between the two ends is
// read through the words cache.
std::map<int, std::vector<operations::Word>> PdfView::selection_words()
{
    std::map<int, std::vector<operations::Word>> out;
    if (!_sel)
        return out;
    const auto [first, last] = _ordered_sel();
    for (int p = first.pno; p <= last.pno; ++p) {
        const std::vector<operations::Word>& list = words(p);
        if (list.empty())
            continue;
        // After a content change the indexes point into the page's new word list, which may
        // be shorter.
        const int top = int(list.size()) - 1;
        // Only the end pages are cut; pages between them are taken whole. An index of 40 on a list
        // that now has 30 words becomes 29.
        const int from = p == first.pno ? std::min(first.index, top) : 0;
        const int to = p == last.pno ? std::min(last.index, top) : top;
        if (from > to)
            continue;
        // Both ends are included, hence the + 1 for the half-open range.
        out[p].assign(list.begin() + from, list.begin() + to + 1);
    }
    return out;
}

// Gives one rectangle per text line, grouping words by their block and line numbers. Words
// spanning x 10 to 40 and 45 to 80 on one line become a single 10 to 80, gap included.
std::map<int, std::vector<QRectF>> PdfView::selection_rects()
{
    std::map<int, std::vector<QRectF>> out;
    for (const auto& [pno, page_words] : selection_words()) {
        std::vector<std::pair<std::pair<int, int>, QRectF>> lines; // in order of first appearance
        for (const operations::Word& w : page_words) {
            const std::pair<int, int> key(w.block, w.line);
            // A linear search over the lines seen so far keeps them in reading order of the word
            // list, which a map sorted by key would not guarantee.
            auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
            if (line == lines.end())
                lines.emplace_back(key, w.rect);
            else
                line->second = line->second.united(w.rect);
        }
        std::vector<QRectF>& rects = out[pno];
        for (const auto& line : lines)
            rects.push_back(line.second);
    }
    return out;
}

// Words of one line are joined by a space, and a change of block or line starts a new one.
QString PdfView::selected_text()
{
    QStringList lines;
    for (const auto& [pno, page_words] : selection_words()) {
        std::optional<std::pair<int, int>> previous; // each page starts a new line
        for (const operations::Word& w : page_words) {
            const std::pair<int, int> key(w.block, w.line);
            // An empty optional equals no key, so the first word of a page goes to the else branch
            // and lines.last() is not called on an empty list.
            if (previous == key)
                lines.last() += QLatin1Char(' ') + w.text;
            else
                lines.append(w.text);
            previous = key;
        }
    }
    // No-break spaces (U+00A0) come out as ordinary spaces.
    return lines.join(QLatin1Char('\n')).replace(QChar(0x00A0), QLatin1Char(' '));
}

// Announces the empty selection. Code that must drop the selection silently resets _sel and calls
// _draw_selection itself.
void PdfView::clear_selection()
{
    _sel.reset();
    _draw_selection();
    emit selectionChanged(QString());
}

// Without a page number the current page is used. On a page without words the previous selection
// stays and nothing is emitted.
void PdfView::select_all_page(std::optional<int> pno)
{
    const int p = pno.value_or(_current);
    const int count = int(words(p).size());
    if (count == 0)
        return;
    _select_words(WordRef{p, 0}, WordRef{p, count - 1});
    emit selectionChanged(selected_text());
}

// With no selected text the clipboard keeps its content. The count in the message includes the
// spaces and line breaks added by selected_text.
void PdfView::copy_selection()
{
    const QString text = selected_text();
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    emit message(QStringLiteral("%1 karakter kopyalandı").arg(character_count(text)));
}

// Rebuilds the highlighting from _sel. With no selection selection_rects is empty, so the same
// call also erases it.
void PdfView::_draw_selection()
{
    remove_items(scene_, _sel_items);
    for (const auto& [pno, rects] : selection_rects()) {
        if (pno < 0 || pno >= int(items_.size()))
            continue;
        for (const QRectF& r : rects) {
            QGraphicsRectItem* item = overlay_rect(pdf_rect_to_scene(pno, r), Qt::NoPen, SELECTION_FILL, SELECTION_Z);
            scene_->addItem(item);
            _sel_items.push_back(item);
        }
    }
}

// ---- gestures of the selection and markup tools -------------------------------------------

void PdfView::_start_select(int pno, QPointF sp, QPointF pt, Qt::KeyboardModifiers modifiers)
{
    // Annotations have the first claim on a press; text is considered only if _press_annot
    // declines it.
    if (_press_annot(pno, sp, pt))
        return;
    clear_annot_selection();
    // Set even if the press hits no word, so that a drag begun on blank space still selects text:
    // _extend_selection then finds the anchor.
    _drag_mode = DragKind::TEXT;
    // Shift keeps the anchor and moves only the active end, to the nearest word even if the click
    // misses it.
    if (modifiers.testFlag(Qt::ShiftModifier) && _sel) {
        if (const std::optional<int> w = _nearest_word(pno, pt, false))
            _select_words(_sel->anchor, WordRef{pno, *w});
        return;
    }
    // A plain press must hit a word exactly; one on blank space clears the selection.
    if (const std::optional<int> w = _nearest_word(pno, pt, true))
        _select_words(WordRef{pno, *w}, WordRef{pno, *w});
    else
        clear_selection();
}

// Unlike _start_select this takes the nearest word, so a markup drag can begin in the margin or
// between lines.
void PdfView::_start_markup(int pno, QPointF pt)
{
    if (const std::optional<int> w = _nearest_word(pno, pt, false))
        _select_words(WordRef{pno, *w}, WordRef{pno, *w});
}

// Moves the active end to the word nearest the pointer. The anchor stays put, so dragging back
// past it reverses the two ends, which _ordered_sel sorts out.
void PdfView::_extend_selection(QPointF sp)
{
    if (!_press)
        return;
    std::optional<int> pno = page_for_scene(sp);
    // Outside the pages the pointer is pulled back to the page of the press, so the selection
    // still follows it along that page's edge.
    if (!pno) {
        pno = _press->pno;
        sp = clamp_to_page(*pno, sp);
    }
    const std::optional<int> w = _nearest_word(*pno, scene_to_pdf(*pno, sp), false);
    // The page under the pointer has no words: the selection stays as last drawn.
    if (!w)
        return;
    WordRef anchor;
    if (_sel) {
        anchor = _sel->anchor;
    } else {
        // The press found no word: the drag starts at the word nearest to the press.
        const std::optional<int> a = _nearest_word(_press->pno, _press->pt, false);
        if (!a)
            return;
        anchor = WordRef{_press->pno, *a};
    }
    _select_words(anchor, WordRef{*pno, *w});
}

void PdfView::_release_select(int pno, QPointF sp0, QPointF sp, QPointF pt0, DragKind mode, QGraphicsItem* temp,
                              bool moved)
{
    // _release_annot is called first whatever the mode, so an annotation gesture can finish there;
    // after it only text drags go on.
    if (_release_annot(pno, sp0, sp, pt0, mode, temp, moved) || mode != DragKind::TEXT)
        return;
    // A click follows a link; a drag that starts on one selects its text.
    if (!moved) {
        // The press has already selected the word under the pointer, so that selection is cleared
        // before the link is followed.
        if (const std::optional<mupdf::Link> link = hit_link(pno, pt0)) {
            clear_selection();
            follow_link(*link);
            return;
        }
    }
    // The one announcement of a press or drag, after all the redraws made during it.
    if (_sel)
        emit selectionChanged(selected_text());
}

void PdfView::_double_click_select(int pno, QPointF pt)
{
    if (_double_click_annot(pno, pt))
        return;
    if (const std::optional<int> w = _nearest_word(pno, pt, true)) {
        _select_words(WordRef{pno, *w}, WordRef{pno, *w});
        emit selectionChanged(selected_text());
    }
}

// ---- search hits --------------------------------------------------------------------------

void PdfView::set_search_results(const std::vector<SearchHit>& results, int index)
{
    _search = results;
    // -1 means that no hit is current. An index outside the results is harmless: no hit is drawn
    // as current and the view does not scroll.
    _search_index = _search.empty() ? -1 : index;
    _draw_search();
    if (index >= 0 && index < int(_search.size())) {
        const auto& [pno, quads] = _search[index];
        // A hit may consist of several quads; the view goes to the top left corner of the first.
        if (!quads.empty())
            go_to_page(pno, operations::quad_rect(quads.front()).topLeft());
    }
}

void PdfView::_draw_search()
{
    // All the items are made anew, so a change of _search or _search_index shows only after this
    // call.
    remove_items(scene_, _search_items);
    for (int i = 0; i < int(_search.size()); ++i) {
        const auto& [pno, quads] = _search[i];
        if (pno < 0 || pno >= int(items_.size()))
            continue;
        for (const operations::Quad& quad : quads) {
            const QRectF r = pdf_rect_to_scene(pno, operations::quad_rect(quad));
            QGraphicsRectItem* item = i == _search_index
                                          ? overlay_rect(r, QPen(CURRENT_HIT_OUTLINE, 1.5), CURRENT_HIT_FILL, SEARCH_Z)
                                          : overlay_rect(r, Qt::NoPen, HIT_FILL, SEARCH_Z);
            scene_->addItem(item);
            _search_items.push_back(item);
        }
    }
}

// For use after the scene has been rebuilt, with items_ already holding the new pages: their count
// decides which hits survive.
void PdfView::_rebuild_text_overlays()
{
    // The scene has deleted the items already.
    _sel_items.clear();
    _search_items.clear();
    _hover_item = nullptr;
    _sel.reset();

    // Hits on pages that no longer exist go; the current hit stays current if it survives.
    const int count = int(items_.size());
    std::vector<SearchHit> kept;
    int current = -1;
    for (int i = 0; i < int(_search.size()); ++i) {
        if (_search[i].first < 0 || _search[i].first >= count)
            continue;
        // The position is taken before the push, giving the hit's new index. With 5 pages left,
        // hits on pages 7, 2 and 3 and current index 2, the first goes and the current index
        // becomes 1. If the current hit itself goes, it stays -1.
        if (i == _search_index)
            current = int(kept.size());
        kept.push_back(_search[i]);
    }
    _search = std::move(kept);
    _search_index = current;
    _draw_search();
}

// ---- hover --------------------------------------------------------------------------------

void PdfView::_hover(QPointF sp)
{
    const std::optional<int> pno = page_for_scene(sp);
    if (!pno) {
        _clear_hover();
        return;
    }
    const QPointF pt = scene_to_pdf(*pno, sp);
    switch (tool_) {
    // Annotations come before links and links before text, the same precedence as on press and
    // release. This tool changes only the cursor and draws no frame.
    case Tool::SELECT: {
        Qt::CursorShape cursor = Qt::ArrowCursor;
        if (const std::optional<Qt::CursorShape> annot = _annot_hover_cursor(*pno, sp, pt))
            cursor = *annot;
        else if (hit_link(*pno, pt))
            cursor = Qt::PointingHandCursor;
        else if (_nearest_word(*pno, pt, true))
            cursor = Qt::IBeamCursor;
        viewport()->setCursor(cursor);
        return;
    }
    case Tool::TEXT_MOVE: {
        // Read at each move: holding Ctrl narrows the frame from the block to the single line.
        const bool line_only = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
        const auto block = _text_block_at(*pno, pt, line_only);
        _show_hover_rect(*pno, block ? std::optional<QRectF>(block->first) : std::nullopt, TEXT_MOVE_HOVER);
        return;
    }
    case Tool::TEXT_EDIT: {
        const auto span = _span_at(*pno, pt);
        _show_hover_rect(*pno, span ? std::optional<QRectF>(span->first.bbox) : std::nullopt, SPAN_HOVER);
        return;
    }
    case Tool::ERASER:
        _show_hover_rect(*pno, _annot_rect_at(*pno, pt), ERASER_HOVER);
        return;
    case Tool::IMAGE_EDIT:
    case Tool::IMAGE_MOVE:
        _show_hover_rect(*pno, _image_box_at(*pno, pt), IMAGE_HOVER);
        return;
    default:
        return;
    }
}

// Keeps at most one frame in the scene and reuses it while the pointer moves; an empty rect
// removes it.
void PdfView::_show_hover_rect(int pno, const std::optional<QRectF>& rect, const QColor& color)
{
    if (!rect) {
        _clear_hover();
        return;
    }
    // One scene unit of margin on each side keeps the outline off the content.
    const QRectF r = pdf_rect_to_scene(pno, *rect).adjusted(-1, -1, 1, 1);
    QColor fill = color;
    fill.setAlpha(30);
    if (!_hover_item) {
        _hover_item = overlay_rect(r, QPen(color, 1.5), fill, HOVER_Z);
        scene_->addItem(_hover_item);
        return;
    }
    _hover_item->setRect(r);
    _hover_item->setPen(QPen(color, 1.5));
    _hover_item->setBrush(fill);
}

void PdfView::_clear_hover()
{
    // remove_item also nulls _hover_item, which tells _show_hover_rect to create a new frame next
    // time.
    remove_item(scene_, _hover_item);
}

// ---- links --------------------------------------------------------------------------------

std::optional<mupdf::Link> PdfView::hit_link(int pno, QPointF pt)
{
    // Where links overlap, the first in the page's list wins. The link is returned as a copy, so
    // it does not depend on the cache entry.
    for (const mupdf::Link& link : links(pno)) {
        if (link.rect.contains(pt))
            return link;
    }
    return std::nullopt;
}

void PdfView::follow_link(const mupdf::Link& link)
{
    switch (link.kind) {
    case mupdf::LinkKind::GOTO:
        // Must come before the jump, or the position remembered would be the target's.
        remember_position();
        go_to_page(link.page, link.point);
        return;
    case mupdf::LinkKind::URI:
        _open_uri(link.uri);
        return;
    case mupdf::LinkKind::LAUNCH:
        // Nothing named by a document is opened or run.
        emit message(QStringLiteral("Harici dosya bağlantısı: %1").arg(link.file));
        return;
    case mupdf::LinkKind::OTHER:
        return;
    }
}

void PdfView::_open_uri(const QString& uri)
{
    const QUrl url(uri);
    // Addresses refused by is_openable_url end here, before the user is asked anything.
    if (!is_openable_url(url)) {
        emit message(QStringLiteral("Güvenlik nedeniyle bu bağlantı açılmadı: %1").arg(uri));
        return;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bağlantıyı aç"),
                    QStringLiteral("Bu bağlantı açılsın mı?\n%1").arg(uri), QMessageBox::Yes | QMessageBox::No, this);
    // The address is the document's text: shown as it is, never as markup that could
    // disguise where it leads.
    box.setTextFormat(Qt::PlainText);
    // Enter alone therefore declines; only an explicit Yes goes on to open the address.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    if (!open_external_url(url))
        emit message(QStringLiteral("Bağlantı açılamadı: %1").arg(uri));
}
