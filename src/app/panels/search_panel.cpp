/*
 * Runs a text search over the document in short time slices, keeps the hits, and applies stepping,
 * highlighting, redaction marks and replacement to them. A search goes from start through repeated
 * run_slice calls to finish, which hands the hits to the view and then runs a waiting action, if
 * one was given. The bulk commands go through with_results, so they work on hits already present
 * or search first and continue from finish. Row i of the list stands for element i of results_,
 * and the two are filled and cleared together. The slicer timer doubles as the "search under way"
 * state.
 */
#include "panels/search_panel.h"

#include "document/pdf_document.h"
#include "mupdf/annotation_create.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "operations/spans.h"
#include "panels/small_button.h"
#include "settings/tool_settings.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

// Builds the rows of controls and wires them up. Selecting a list row, by mouse, keyboard or code,
// leads to go_to through currentRowChanged, so code that sets a row without wanting that has to
// block the list's signals.
SearchPanel::SearchPanel(PdfDocument* model, PdfView* view, ToolSettings* settings, QWidget* parent)
    : QWidget(parent), model_(model), view_(view), settings_(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* row1 = new QHBoxLayout;
    query = new QLineEdit(this);
    query->setPlaceholderText(QStringLiteral("Belgede ara…"));
    connect(query, &QLineEdit::returnPressed, this, &SearchPanel::search);
    prev_btn = _small_button(QStringLiteral("▲"), QStringLiteral("Önceki (Shift+F3)"), [this] { prev(); });
    next_btn = _small_button(QStringLiteral("▼"), QStringLiteral("Sonraki (F3)"), [this] { next(); });
    row1->addWidget(query, 1);
    row1->addWidget(prev_btn);
    row1->addWidget(next_btn);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    match_case = new QCheckBox(QStringLiteral("Büyük/küçük harf"), this);
    whole_word = new QCheckBox(QStringLiteral("Tam kelime"), this);
    row2->addWidget(match_case);
    row2->addWidget(whole_word);
    row2->addStretch(1);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    replacement = new QLineEdit(this);
    replacement->setPlaceholderText(QStringLiteral("Şununla değiştir…"));
    replace_btn = new QPushButton(QStringLiteral("Tümünü değiştir"), this);
    connect(replace_btn, &QPushButton::clicked, this, &SearchPanel::replace_all);
    row3->addWidget(replacement, 1);
    row3->addWidget(replace_btn);
    layout->addLayout(row3);

    auto* row4 = new QHBoxLayout;
    highlight_btn = new QPushButton(QStringLiteral("Tümünü vurgula"), this);
    redact_btn = new QPushButton(QStringLiteral("Tümünü karart"), this);
    connect(highlight_btn, &QPushButton::clicked, this, &SearchPanel::highlight_all);
    connect(redact_btn, &QPushButton::clicked, this, &SearchPanel::redact_all);
    row4->addWidget(highlight_btn);
    row4->addWidget(redact_btn);
    layout->addLayout(row4);

    auto* row5 = new QHBoxLayout;
    status = new QLabel(this);
    status->setWordWrap(true);
    stop_btn = new QPushButton(QStringLiteral("Durdur"), this);
    stop_btn->setToolTip(QStringLiteral("Aramayı durdur"));
    stop_btn->hide();
    connect(stop_btn, &QPushButton::clicked, this, &SearchPanel::stop);
    row5->addWidget(status, 1);
    row5->addWidget(stop_btn);
    layout->addLayout(row5);

    list = new QListWidget(this);
    list->setWordWrap(true);
    connect(list, &QListWidget::currentRowChanged, this, &SearchPanel::go_to);
    layout->addWidget(list, 1);

    // A single shot with no delay lets the event loop handle waiting events between slices. Each
    // slice arms the timer again only if pages remain, so the timer is active exactly while a
    // further slice is due, which is what searching() tests.
    slicer_.setSingleShot(true);
    slicer_.setInterval(0);
    connect(&slicer_, &QTimer::timeout, this, &SearchPanel::run_slice);
    // Page numbers of a search under way mean nothing once pages were added, moved or removed.
    connect(model_, &PdfDocument::reloaded, this, [this] {
        if (searching())
            stop();
    });
}

void SearchPanel::focus()
{
    query->setFocus(Qt::ShortcutFocusReason);
    query->selectAll();
}

void SearchPanel::search()
{
    start({});
}

// Cancels a slice still waiting from an earlier search and drops the old hits before beginning.
// With an empty query it ends there, and `then` is discarded without being called.
void SearchPanel::start(std::function<void()> then)
{
    slicer_.stop();
    stop_btn->hide();
    clear_results();
    running_query_ = query->text();
    if (running_query_.isEmpty()) {
        status->clear();
        return;
    }
    // Text and options are copied once, so edits to the field or the check boxes during a search
    // do not mix two queries in one result list.
    running_options_ = operations::SearchOptions{match_case->isChecked(), whole_word->isChecked()};
    next_page_ = 0;
    then_ = std::move(then);
    // The first slice runs directly, not through the timer: a search that fits into it has
    // finished, and `then` has run, before start returns.
    run_slice();
}

// Reads pages until the time is up or none remain, then either arms the timer for the next slice
// or finishes. next_page_ is both the 0-based index of the next page and the number of pages read:
// after pages 0 to 11 of 100 it is 12, shown as "12 / 100".
void SearchPanel::run_slice()
{
    const int count = model_->page_count();
    QElapsedTimer clock;
    clock.start();
    try {
        while (next_page_ < count && clock.elapsed() < slice_ms) {
            const int pno = next_page_++;
            mupdf::Page page = mupdf::load_page(model_->doc(), pno);
            for (const operations::PageHit& hit : operations::search_page(page.get(), running_query_, running_options_)) {
                // The hit is stored before its row is added, so a row the user clicks during a
                // search already has its result.
                results_.emplace_back(pno, hit.quads);
                list->addItem(QStringLiteral("Sayfa %1: …%2…").arg(pno + 1).arg(hit.context));
            }
        }
    } catch (const std::exception& failure) {
        // A page the library cannot read ends the search there; what was found stays.
        qWarning("Arama durdu: %s", failure.what());
        // Dropping the action keeps a bulk command from running on an incomplete set of hits;
        // moving next_page_ to the end makes the test below go on to finish.
        then_ = nullptr;
        next_page_ = count;
    }
    if (next_page_ < count) {
        status->setText(QStringLiteral("Aranıyor… %1 / %2 sayfa, %3 sonuç").arg(next_page_).arg(count).arg(results_.size()));
        stop_btn->show();
        slicer_.start();
        return;
    }
    finish();
}

void SearchPanel::finish()
{
    stop_btn->hide();
    status->setText(QStringLiteral("%1 sonuç").arg(results_.size()));
    current_ = results_.empty() ? -1 : 0;
    view_->set_search_results(results_, current_);
    if (!results_.empty()) {
        // Without the blocker, selecting the first row would call go_to, which would replace the
        // total just shown with "1 / N".
        const QSignalBlocker quiet(list);
        list->setCurrentRow(0);
    }
    // The action is taken out of then_ before it runs, so it is called once and may itself start a
    // search without overwriting the function being executed. With no hits it is dropped.
    if (auto then = std::exchange(then_, nullptr); then && !results_.empty())
        then();
}

void SearchPanel::stop()
{
    if (!searching())
        return;
    slicer_.stop();
    // Has to be cleared before finish, which would otherwise run the waiting action on the hits
    // found so far.
    then_ = nullptr;
    finish();
    // Set after finish, because finish writes its own total into the same label.
    status->setText(QStringLiteral("Arama durduruldu: %1 sonuç").arg(results_.size()));
}

void SearchPanel::clear_results()
{
    results_.clear();
    current_ = -1;
    {
        const QSignalBlocker quiet(list);
        list->clear();
    }
    view_->set_search_results({}, -1);
}

// Shows a hit as the current one in the view and the status line. The list reports row -1 when it
// has no current row, which the range check ignores.
void SearchPanel::go_to(int row)
{
    if (row < 0 || row >= int(results_.size()))
        return;
    current_ = row;
    view_->set_search_results(results_, row);
    status->setText(QStringLiteral("%1 / %2 sonuç").arg(row + 1).arg(results_.size()));
}

void SearchPanel::next()
{
    if (searching())
        return;
    if (results_.empty()) {
        search();
        return;
    }
    // Wraps at the end: with 5 hits, row 4 is followed by (4 + 1) % 5 = 0.
    const int row = (current_ + 1) % int(results_.size());
    // Setting the row that is already current emits no signal, as happens with a single hit, so
    // go_to is called directly to show it again.
    if (list->currentRow() == row)
        go_to(row);
    else
        list->setCurrentRow(row);
}

void SearchPanel::prev()
{
    if (searching())
        return;
    if (results_.empty()) {
        search();
        return;
    }
    const int n = int(results_.size());
    // Adding n keeps the remainder from going negative: with 5 hits, row 0 leads to (0 - 1 + 5) %
    // 5 = 4.
    const int row = (current_ - 1 + n) % n;
    if (list->currentRow() == row)
        go_to(row);
    else
        list->setCurrentRow(row);
}

// The action may run now or only after later slices, so it should capture nothing that lives on
// the caller's stack. It is ignored during a search and never runs when the search finds nothing.
void SearchPanel::with_results(std::function<void()> action)
{
    if (searching())
        return;
    if (results_.empty())
        start(std::move(action));
    else
        action();
}

QList<int> SearchPanel::result_pages() const
{
    QList<int> pages;
    // Pages are searched in ascending order, so hits of one page are neighbours and comparing with
    // the last page added is enough: hits on pages 0, 0, 3 give 0, 3.
    for (const auto& [pno, quads] : results_)
        if (pages.isEmpty() || pages.back() != pno)
            pages.append(pno);
    return pages;
}

void SearchPanel::highlight_all()
{
    with_results([this] {
        mupdf::AnnotStyle style;
        style.color = settings_->highlight;
        style.author = settings_->author;
        // One edit call covers all hits, and the pages it will touch are named before it runs.
        model_->edit(QStringLiteral("Arama sonuçlarını vurgula"),
                     DocumentChange::on_pages(result_pages(), ChangeFlag::ANNOTATIONS), [&] {
                         for (const auto& [pno, quads] : results_) {
                             mupdf::add_text_markup(model_->page_ref(pno), PDF_ANNOT_HIGHLIGHT,
                                                    operations::quad_rects(quads), style);
                         }
                     });
    });
}

void SearchPanel::redact_all()
{
    with_results([this] {
        const Color fill = settings_->redact_fill;
        const bool done = model_->edit(QStringLiteral("Arama sonuçlarını karart"),
                                       DocumentChange::on_pages(result_pages(), ChangeFlag::ANNOTATIONS), [&] {
                                           for (const auto& [pno, quads] : results_)
                                               mupdf::add_redaction_mark(model_->page_ref(pno),
                                                                         operations::quad_rects(quads), fill,
                                                                         QString());
                                       });
        // The count is announced only when edit reports success.
        if (done)
            QMessageBox::information(this, QStringLiteral("Karartma"),
                                     QStringLiteral("%1 sonuç karartma için işaretlendi.\nKalıcı yapmak için Belge > "
                                                    "Karartmaları Uygula.")
                                         .arg(results_.size()));
    });
}

void SearchPanel::replace_all()
{
    with_results([this] {
        const QString text = replacement->text();
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Değiştir"),
            QStringLiteral("%1 sonuç '%2' ile değiştirilsin mi?").arg(results_.size()).arg(text),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        // A hit running over several lines is written on its first line; the rest of it goes.
        std::map<int, std::vector<operations::Quad>> by_page;
        std::map<int, std::vector<QRectF>> rest_by_page;
        for (const auto& [pno, quads] : results_) {
            // Takes for granted that each hit has at least one quad. For a hit over three lines,
            // quad 0 receives the new text and quads 1 and 2 go to the areas to erase.
            by_page[pno].push_back(quads.front());
            for (size_t i = 1; i < quads.size(); ++i)
                rest_by_page[pno].push_back(operations::quad_rect(quads[i]));
        }
        const QList<int> pages = result_pages();
        int count = 0;
        const bool done = model_->edit(QStringLiteral("Bul ve değiştir"), DocumentChange::on_pages(pages), [&] {
            // Erasing comes first on all pages, so it cannot remove replacement text that reaches
            // into one of these areas.
            for (const auto& [pno, rects] : rest_by_page)
                operations::erase_text_areas(model_->page_ref(pno), rects);
            for (const auto& [pno, quads] : by_page)
                count += operations::replace_occurrences(model_->page_ref(pno), quads, text);
        });
        if (!done)
            return;
        // The stored quads describe the text before the replacement, so they are dropped; the
        // status then gives the number replace_occurrences reported, which need not equal the
        // number of hits.
        clear_results();
        status->setText(QStringLiteral("%1 değiştirme yapıldı").arg(count));
    });
}
