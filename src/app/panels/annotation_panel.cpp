/*
 * Lists a document's annotations in a tree under page rows, passes jumps, edits and deletions on
 * to the view, and exports the comments as text or CSV. Document changes become a pending full
 * flag or a set of pending pages, which a timer hands to two work queues. _run_slice empties these
 * in short turns of the event loop: first the rows, then the page text shown for markups without a
 * comment. After a reload the rows stay outside the tree until the row queue is empty; attached_
 * records this and decides who frees them. The export reads the document afresh, without the tree
 * or its filter.
 */
#include "panels/annotation_panel.h"

#include "document/atomic_write.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "mupdf/annotation_list.h"
#include "mupdf/annotations.h"
#include "mupdf/pages.h"
#include "operations/metadata.h"
#include "panels/small_button.h"
#include "viewer/pdf_view.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <iostream>

namespace {

// Pages read from their dictionaries in one go: enough to make loading the page tree for them
// worth it, few enough to keep a slice short.
constexpr int PAGES_PER_READ = 64;

// A PDF date as a reader expects to see it; a date that is no PDF date is shown as stored.
QString shown_date(const QString& stored)
{
    const QString iso = operations::xmp_date(stored);
    const QDateTime when = QDateTime::fromString(iso, Qt::ISODate);
    if (iso.isEmpty() || !when.isValid())
        return stored;
    // The time is printed in the offset the date itself carries, without conversion to the local
    // zone.
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// One exported annotation. The page number is already the one people read, while the rest of the
// panel counts from 0.
struct CommentRow {
    int page = 0; // 1-based
    QString type;
    QString author;
    QString contents;
    QString text; // the page text under the annotation
};

// Every listed annotation of the document, pages in order.
std::vector<CommentRow> comment_rows(PdfDocument* model)
{
    pdf_document* doc = model->doc();
    std::vector<int> pages(size_t(model->page_count()));
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i] = int(i);
    const std::vector<mupdf::ListedAnnot> annots = mupdf::listed_annots(doc, pages);
    std::vector<CommentRow> rows;
    rows.reserve(annots.size());
    // Annotations of one page stand next to each other, so each run is handled together and its
    // page is loaded once. Pages 0, 0, 2 give the runs [0, 2) and [2, 3).
    for (size_t first = 0; first < annots.size();) {
        const int pno = annots[first].page;
        size_t end = first;
        while (end < annots.size() && annots[end].page == pno)
            ++end;
        // Sized before the try block, so that after a failure texts[i - first] still finds an
        // empty string for each annotation of the run.
        std::vector<QString> texts(end - first);
        try {
            const mupdf::Page page = mupdf::load_page(doc, pno);
            // The listed annotations are matched by xref with the page's own, which supply the
            // rectangles. One without a match gets an empty rectangle, which keeps areas in step
            // with the run.
            std::map<int, QRectF> rects;
            for (const mupdf::AnnotInfo& info : mupdf::page_annots(page.get()))
                rects[info.xref] = info.rect;
            std::vector<QRectF> areas;
            for (size_t i = first; i < end; ++i)
                areas.push_back(rects.count(annots[i].xref) ? rects[annots[i].xref] : QRectF());
            texts = mupdf::text_in_areas(page.get(), areas);
        } catch (const std::exception& e) {
            // The comments are written all the same, without the text under them.
            qWarning("Açıklama metni okunamadı (sayfa %d): %s", pno + 1, e.what());
        }
        for (size_t i = first; i < end; ++i)
            rows.push_back(CommentRow{pno + 1, annots[i].type_name, annots[i].author, annots[i].contents,
                                      texts[i - first]});
        first = end;
    }
    return rows;
}

// A value holding a semicolon, a quote or a line break is put in quotes and its own quotes are
// doubled, so that it stays one cell: a"b;c becomes "a""b;c". Other values pass unchanged.
QString csv_field(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r'))
        && !value.contains(QLatin1Char('\n')))
        return value;
    QString quoted = value;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// UTF-8 with a byte-order mark, so that spreadsheet programs read the Turkish letters right.
QByteArray csv_bytes(const std::vector<CommentRow>& rows)
{
    QString out;
    auto line = [&out](const QStringList& fields) {
        QStringList cells;
        for (const QString& f : fields)
            cells << csv_field(f);
        out += cells.join(QLatin1Char(';')) + QLatin1String("\r\n");
    };
    line({QStringLiteral("Sayfa"), QStringLiteral("Tür"), QStringLiteral("Yazar"), QStringLiteral("İçerik"),
          QStringLiteral("İlgili metin")});
    for (const CommentRow& r : rows)
        line({QString::number(r.page), r.type, r.author, r.contents, r.text});
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// Writes a block per annotation, ended by a blank line. The comment and text lines are left out
// when empty; line breaks inside a comment are kept as they are.
QByteArray text_bytes(const std::vector<CommentRow>& rows)
{
#ifdef Q_OS_WIN
    const QString eol = QStringLiteral("\r\n");
#else
    const QString eol = QStringLiteral("\n");
#endif
    QString out;
    for (const CommentRow& r : rows) {
        // Type and author go in with one arg() call, which fills both places in a single pass.
        // With two calls, a "%3" inside the type would be taken for the author's place.
        out += QStringLiteral("[Sayfa %1] %2 — %3").arg(r.page).arg(r.type, r.author) + eol;
        if (!r.contents.isEmpty())
            out += QStringLiteral("  Yorum: ") + r.contents + eol;
        if (!r.text.isEmpty())
            out += QStringLiteral("  Metin: ") + r.text + eol;
        out += eol;
    }
    return out.toUtf8();
}

} // namespace

AnnotationPanel::AnnotationPanel(PdfDocument* model, PdfView* view, QWidget* parent)
    : QWidget(parent), model_(model), view_(view)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);

    auto* top = new QHBoxLayout;
    // The first entry carries no data, which _run_slice reads as "no filter"; the others carry
    // their annotation type.
    filter = new QComboBox(this);
    filter->addItem(QStringLiteral("Tüm türler"));
    for (const mupdf::AnnotTypeName& entry : mupdf::ANNOT_NAMES)
        filter->addItem(QString::fromUtf8(entry.name), entry.type);
    edit_btn = _small_button(QStringLiteral("✎"), QStringLiteral("Özellikler"), [this] { edit_current(); });
    delete_btn = _small_button(QStringLiteral("✕"), QStringLiteral("Seçiliyi sil"), [this] { delete_current(); });
    export_btn = _small_button(QStringLiteral("⤓"), QStringLiteral("Yorumları dışa aktar"), [this] { export_comments(); });
    top->addWidget(filter, 1);
    top->addWidget(edit_btn);
    top->addWidget(delete_btn);
    top->addWidget(export_btn);
    layout->addLayout(top);

    tree = new QTreeWidget(this);
    tree->setHeaderLabels({QStringLiteral("Tür"), QStringLiteral("Yazar"), QStringLiteral("Tarih"), QStringLiteral("İçerik")});
    tree->header()->setStretchLastSection(true);
    tree->setUniformRowHeights(true);
    layout->addWidget(tree, 1);
    count_label = new QLabel(this);
    layout->addWidget(count_label);
    _update_count();

    // Connected only after the filter is filled: adding the first entry already changes the
    // current index, and reload() needs the tree and the label.
    connect(filter, &QComboBox::currentIndexChanged, this, [this] { reload(); });
    connect(tree, &QTreeWidget::itemClicked, this, [this] { _guarded([this] { go_to_current(); }); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { edit_current(); });

    reload_timer_.setSingleShot(true);
    reload_timer_.setInterval(RELOAD_DELAY_MS);
    connect(&reload_timer_, &QTimer::timeout, this, &AnnotationPanel::_apply_pending);
    slicer_.setSingleShot(true);
    // A zero interval fires when the event loop has dealt with what is waiting, so input and
    // painting get their turn between slices.
    slicer_.setInterval(0);
    connect(&slicer_, &QTimer::timeout, this, &AnnotationPanel::_run_slice);
    connect(model_, &PdfDocument::changed, this, &AnnotationPanel::_changed);
    // The first fill waits until the panel is shown (pending_full_ starts true): a document
    // opens without reading every page's annotations for a tab nobody looked at.
}

void AnnotationPanel::schedule()
{
    // Starting a running timer again pushes its end back, so a burst of changes leads to one
    // refresh after the last of them.
    reload_timer_.start();
}

// Sorts a change into a full reload, a refresh of single pages or nothing. It only records the
// work, so it stays cheap even when changes come quickly.
void AnnotationPanel::_changed(const DocumentChange& change)
{
    if (change.structural() || change.pages.isEmpty()) {
        // Without usable page numbers the whole list is read again, unless these four flags are
        // all there is. OUTLINE alone is ignored; OUTLINE together with ANNOTATIONS leaves a bit
        // over and forces the reload.
        if (change.flags & ~ChangeFlags(ChangeFlag::FORM_FIELDS | ChangeFlag::OUTLINE | ChangeFlag::ATTACHMENTS
                                        | ChangeFlag::LAYERS))
            pending_full_ = true;
        else
            return;
    } else if (change.flags & (ChangeFlag::ANNOTATIONS | ChangeFlag::PAGE_CONTENT)) {
        // Page content counts too: the text under a markup may have changed.
        pending_pages_.insert(change.pages.begin(), change.pages.end());
    } else {
        return;
    }
    schedule();
}

void AnnotationPanel::_apply_pending()
{
    if (!isVisible())
        return; // kept for showEvent
    // A full reload covers the single pages as well and clears their set itself.
    if (pending_full_) {
        reload();
        return;
    }
    if (pending_pages_.empty())
        return;
    const int count = model_->page_count();
    for (int pno : pending_pages_) {
        // Pages may have been removed between the change and this moment, so numbers outside the
        // document are dropped.
        if (pno < 0 || pno >= count)
            continue;
        refreshed_ << pno;
        // A page still waiting from an unfinished listing is not queued a second time.
        if (std::find(row_queue_.begin(), row_queue_.end(), pno) == row_queue_.end())
            row_queue_.push_back(pno);
    }
    pending_pages_.clear();
    _start();
}

void AnnotationPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (pending_full_ || !pending_pages_.empty()) {
        // The work is done right now, so a timer still running would have nothing left to do.
        reload_timer_.stop();
        _apply_pending();
    }
}

// Starts the list over: stops both timers, drops the rows and all queued work, then queues each
// page of the document. A change of filter comes through here too, so rows listed under two
// filters never mix.
void AnnotationPanel::reload()
{
    ++rebuilds_;
    reload_timer_.stop();
    slicer_.stop();
    pending_full_ = false;
    pending_pages_.clear();
    _drop_rows();
    // _drop_rows leaves the total alone, so it is reset here; it then grows again as _list_page
    // adds pages.
    total_ = 0;
    row_queue_.clear();
    text_queue_.clear();
    for (int pno = 0, n = model_->page_count(); pno < n; ++pno)
        row_queue_.push_back(pno);
    _update_count();
    _start();
}

// Calling this while a slice is waiting starts no second chain, because slicer_ is one single-shot
// timer that is simply restarted.
void AnnotationPanel::_start()
{
    // The first slice runs now: a short document is listed at once.
    _run_slice();
}

// Works through the queues until slice_ms is used up, then asks slicer_ for another turn. The time
// is checked only between steps, so a single step may run over. Reading rows takes up to
// PAGES_PER_READ pages a step, so 150 pages need steps of 64, 64 and 22; quoting text takes one
// page a step.
void AnnotationPanel::_run_slice()
{
    QElapsedTimer clock;
    clock.start();
    const int type_filter = filter->currentData().isValid() ? filter->currentData().toInt() : INT_MIN;
    // One step at least, however short the slice.
    for (bool first = true; (first || clock.elapsed() < slice_ms) && (!row_queue_.empty() || !text_queue_.empty());
         first = false) {
        // Text is read only once no rows are waiting, so the list is complete before its quotes
        // are.
        if (row_queue_.empty()) {
            const int pno = _next_text_page();
            // Taken out of the queue before the attempt, so a page that cannot be read is not
            // tried again and again.
            text_queue_.erase(pno);
            _quote_texts(pno);
            continue;
        }
        std::vector<int> pages;
        while (!row_queue_.empty() && int(pages.size()) < PAGES_PER_READ) {
            pages.push_back(row_queue_.front());
            row_queue_.pop_front();
        }
        std::vector<mupdf::ListedAnnot> annots;
        try {
            annots = mupdf::listed_annots(model_->doc(), pages);
        } catch (const std::exception& e) {
            // After a failure annots is empty: the pages of this step are listed without rows and
            // the queue moves on.
            qWarning("Açıklamalar okunamadı: %s", e.what());
        }
        if (type_filter != INT_MIN)
            annots.erase(std::remove_if(annots.begin(), annots.end(),
                                        [&](const mupdf::ListedAnnot& a) { return a.type != type_filter; }),
                         annots.end());
        // The annotations come in the order of `pages`; each page takes its own run of them.
        auto at = annots.begin();
        // A page without annotations gets an empty run, and _list_page must still be called to
        // remove its old rows. For pages 3, 4, 5 with annotations on 3, 3, 5 the runs hold two,
        // none and one.
        for (int pno : pages) {
            auto end = std::find_if(at, annots.end(), [pno](const mupdf::ListedAnnot& a) { return a.page != pno; });
            _list_page(pno, std::vector<mupdf::ListedAnnot>(at, end));
            at = end;
        }
    }
    if (row_queue_.empty() && !attached_) {
        // The tree lays out all its rows again after every insertion: a whole list goes in at
        // once, not page by page.
        QList<QTreeWidgetItem*> tops;
        tops.reserve(qsizetype(page_rows_.size()));
        for (const auto& [pno, row] : page_rows_)
            tops << row;
        // From here on the tree owns the rows. Expanding comes after the insertion, because an
        // item outside a tree cannot be expanded.
        tree->addTopLevelItems(tops);
        tree->expandAll();
        attached_ = true;
    }
    _update_count();
    // filled() is emitted whenever both queues have run dry, so after the refresh of a single page
    // as well as after a full reload.
    if (!row_queue_.empty() || !text_queue_.empty())
        slicer_.start();
    else
        emit filled();
}

// Replaces the rows of one page, whether or not they are in the tree yet. The old rows are
// subtracted from the total before the new ones are added: 3 rows replaced by 2 change it by -3
// and +2. A page without annotations ends up with no page row at all.
void AnnotationPanel::_list_page(int pno, const std::vector<mupdf::ListedAnnot>& annots)
{
    if (const auto old = page_rows_.find(pno); old != page_rows_.end()) {
        total_ -= old->second->childCount();
        // Deleting the item also deletes its children and takes it out of the tree if it is in
        // one.
        delete old->second;
        page_rows_.erase(old);
    }
    if (annots.empty())
        return;
    auto* page_row = new QTreeWidgetItem(
        QStringList{QStringLiteral("Sayfa %1").arg(pno + 1), QString(), QString(), QStringLiteral("%1 öğe").arg(annots.size())});
    // Page rows carry the page number but no xref; _current_annot tells them from annotation rows
    // by that.
    page_row->setData(0, PAGE_ROLE, pno);
    bool quotes = false;
    for (const mupdf::ListedAnnot& a : annots) {
        auto* row = new QTreeWidgetItem(page_row, QStringList{a.type_name, a.author, shown_date(a.date), a.contents});
        row->setData(0, PAGE_ROLE, pno);
        row->setData(0, XREF_ROLE, a.xref);
        row->setToolTip(COL_CONTENT, a.contents);
        if (a.stroke)
            row->setIcon(COL_TYPE, _icon(qcolor(a.stroke)));
        // Only a text markup without a comment of its own is marked for quoting, so the page text
        // never replaces what somebody wrote.
        if (a.contents.isEmpty() && mupdf::is_text_markup(a.type)) {
            row->setData(0, QUOTE_ROLE, true);
            quotes = true;
        }
    }
    // While the list is still detached nothing is inserted here; _run_slice later adds the rows in
    // the order of page_rows_.
    if (attached_) {
        // Page rows stay in page order: the new one goes before the first page row after it.
        const auto next = page_rows_.upper_bound(pno);
        if (next == page_rows_.end())
            tree->addTopLevelItem(page_row);
        else
            tree->insertTopLevelItem(tree->indexOfTopLevelItem(next->second), page_row);
        page_row->setExpanded(true);
    }
    page_rows_[pno] = page_row;
    total_ += int(annots.size());
    if (quotes)
        text_queue_.insert(pno);
}

// Needs a non-empty text_queue_, which the loop condition in _run_slice guarantees when no rows
// are waiting.
int AnnotationPanel::_next_text_page() const
{
    // The pages whose rows are in sight come first, so that what the user looks at is complete
    // long before the rest of a long list.
    const QTreeWidgetItem* top = tree->itemAt(0, 0);
    const QTreeWidgetItem* bottom = tree->itemAt(0, tree->viewport()->height() - 1);
    if (top) {
        const int first = top->data(0, PAGE_ROLE).toInt();
        const int last = bottom ? bottom->data(0, PAGE_ROLE).toInt() : first;
        // Takes the first queued page from the top row's page on, if it is still in sight. With 2,
        // 9 and 40 queued, a view of pages 8 to 12 gives 9, while a view of 20 to 30 finds only 40
        // beyond it and falls back to 2.
        const auto in_sight = text_queue_.lower_bound(first);
        if (in_sight != text_queue_.end() && *in_sight <= last)
            return *in_sight;
    }
    return *text_queue_.begin();
}

// Frees the rows in whichever state they are: _delete_detached takes those not yet in the tree,
// clear() those the tree owns. The pointers in page_rows_ are invalid after that and go as well.
void AnnotationPanel::_drop_rows()
{
    _delete_detached();
    tree->clear();
    page_rows_.clear();
    attached_ = false;
}

AnnotationPanel::~AnnotationPanel()
{
    // Rows in the tree are freed with it as a child widget; rows of an unfinished listing have no
    // other owner.
    _delete_detached();
}

void AnnotationPanel::_delete_detached()
{
    if (attached_)
        return;
    for (const auto& [pno, row] : page_rows_)
        delete row;
    page_rows_.clear();
}

void AnnotationPanel::_quote_texts(int pno)
{
    const auto found = page_rows_.find(pno);
    // The page may have been listed again without annotations since it was queued.
    if (found == page_rows_.end())
        return;
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < found->second->childCount(); ++i) {
        QTreeWidgetItem* row = found->second->child(i);
        if (row->data(0, QUOTE_ROLE).toBool())
            rows.push_back(row);
    }
    if (rows.empty())
        return;
    try {
        const mupdf::Page page = mupdf::load_page(model_->doc(), pno);
        std::map<int, QRectF> rects;
        for (const mupdf::AnnotInfo& info : mupdf::page_annots(page.get()))
            rects[info.xref] = info.rect;
        // areas follows the order of rows, so texts[i] belongs to rows[i]; an annotation no longer
        // on the page gets an empty rectangle to hold its place.
        std::vector<QRectF> areas;
        for (QTreeWidgetItem* row : rows) {
            const auto rect = rects.find(row->data(0, XREF_ROLE).toInt());
            areas.push_back(rect == rects.end() ? QRectF() : rect->second);
        }
        const std::vector<QString> texts = mupdf::text_in_areas(page.get(), areas);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (texts[i].isEmpty())
                continue;
            // The tooltip gets the same shortened quote, so it shows no more than QUOTE_LENGTH
            // characters of page text.
            const QString quote = QStringLiteral("“%1”").arg(texts[i].left(QUOTE_LENGTH));
            rows[i]->setText(COL_CONTENT, quote);
            rows[i]->setToolTip(COL_CONTENT, quote);
        }
    } catch (const std::exception& e) {
        // The rows stay without their text.
        qWarning("Açıklama metni okunamadı (sayfa %d): %s", pno + 1, e.what());
    }
}

void AnnotationPanel::_update_count()
{
    count_label->setText(QStringLiteral("Toplam %1 açıklama").arg(total_));
}

// Icons are kept by RGB value, so rows of the same colour share one pixmap instead of each
// painting its own.
QIcon AnnotationPanel::_icon(const QColor& color)
{
    const auto cached = icons_.constFind(color.rgb());
    if (cached != icons_.constEnd())
        return *cached;
    QPixmap square(10, 10);
    square.fill(color);
    const QIcon icon(square);
    icons_.insert(color.rgb(), icon);
    return icon;
}

// Gives page and xref of the current row; the outputs count only when it returns true. No current
// row or a page row gives false.
bool AnnotationPanel::_current_annot(int* pno, int* xref) const
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item || !item->data(0, XREF_ROLE).isValid())
        return false;
    *pno = item->data(0, PAGE_ROLE).toInt();
    *xref = item->data(0, XREF_ROLE).toInt();
    // The tree lags behind the document until the next refresh, so a row can still name a page
    // that is gone.
    return *pno < model_->page_count();
}

void AnnotationPanel::go_to_current()
{
    const QTreeWidgetItem* item = tree->currentItem();
    if (!item)
        return;
    int pno = item->data(0, PAGE_ROLE).toInt();
    int xref = 0;
    if (!_current_annot(&pno, &xref)) {
        // A page row leads to its page. An annotation row gets here only when its page no longer
        // exists, and then nothing happens.
        if (!item->data(0, XREF_ROLE).isValid() && pno < model_->page_count())
            view_->go_to_page(pno);
        return;
    }
    // Looked up anew, because the annotation may have been removed since the row was made; in that
    // case the view is left where it is.
    if (const std::optional<mupdf::AnnotInfo> annot = view_->page_annot(pno, xref)) {
        view_->go_to_page(pno, annot->rect.topLeft());
        view_->select_annot(pno, xref);
    }
}

void AnnotationPanel::edit_current()
{
    _guarded([this] {
        go_to_current();
        int pno = 0;
        int xref = 0;
        if (!_current_annot(&pno, &xref))
            return;
        // edit_annot_properties takes no argument and works on the view's selection, so it is
        // called only if go_to_current really selected this annotation. Otherwise the properties
        // of another one could open.
        const auto& selected = view_->annot_selection();
        if (selected && selected->pno == pno && selected->xref == xref)
            view_->edit_annot_properties();
    });
}

void AnnotationPanel::delete_current()
{
    _guarded([this] {
        int pno = 0;
        int xref = 0;
        if (!_current_annot(&pno, &xref) || !view_->page_annot(pno, xref))
            return;
        // Deleting works on the selection as well, so the annotation is selected first. The row is
        // not removed here; the list follows the model's changed signal.
        view_->select_annot(pno, xref);
        view_->delete_selected_annot();
    });
}

void AnnotationPanel::export_comments()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Yorumları dışa aktar"),
                                                      QStringLiteral("yorumlar.txt"),
                                                      QStringLiteral("Metin (*.txt);;CSV (*.csv)"));
    if (path.isEmpty())
        return;
    _guarded([&] {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        int written = 0;
        try {
            written = export_to(path);
        } catch (...) {
            // Override cursors are stacked, so both ways out must take this one off, and before a
            // message box opens. The exception then goes on to _guarded, which reports it.
            QGuiApplication::restoreOverrideCursor();
            throw;
        }
        QGuiApplication::restoreOverrideCursor();
        QMessageBox::information(this, QStringLiteral("Dışa aktar"),
                                 QStringLiteral("%1 açıklama kaydedildi.").arg(written));
    });
}

int AnnotationPanel::export_to(const QString& path)
{
    const std::vector<CommentRow> rows = comment_rows(model_);
    // The ending of the path decides the format, not the filter picked in the file dialog: "a.CSV"
    // is written as CSV, "a" as plain text.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    atomic_write::write_file(path, csv ? csv_bytes(rows) : text_bytes(rows));
    return int(rows.size());
}

// Runs an action started by the user and turns a std::exception into a message box, since
// exceptions must not pass through Qt's event loop. The log gets the raw text, the user the one
// from error_text.
void AnnotationPanel::_guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        std::cerr << "Korvana: " << e.what() << std::endl;
        QMessageBox::critical(this, QStringLiteral("Hata"), QStringLiteral("İşlem başarısız:\n") + error_text(e));
    }
}
