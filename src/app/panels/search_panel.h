#pragma once
// The "Ara" sidebar panel: finds a text on every page, lists the hits with their page and the
// text around them, steps through them in the view and highlights, marks for redaction or
// replaces them all.
//
// A search reads the pages a slice at a time on the event loop (a few tens of milliseconds per
// turn), so a document of thousands of pages keeps the window responsive, shows how far it got
// and can be stopped. A short document is searched at once, within the first slice.

#include "operations/search.h"
#include "viewer/pdf_view.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class PdfDocument;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class ToolSettings;

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    // Time one slice of a search may take before the event loop runs again (milliseconds).
    int slice_ms = 30;

    SearchPanel(PdfDocument* model, PdfView* view, ToolSettings* settings, QWidget* parent = nullptr);

    // Gives the query field the keyboard focus with its whole text selected.
    void focus();
    void next();
    void prev();
    void search();
    void highlight_all();
    void redact_all();
    void replace_all();
    // Stops a running search; the hits found so far stay.
    void stop();
    bool searching() const { return slicer_.isActive(); }

    const std::vector<PdfView::SearchHit>& results() const { return results_; }
    int current() const { return current_; }

    QLineEdit* query;
    QToolButton* prev_btn;
    QToolButton* next_btn;
    QCheckBox* match_case;
    QCheckBox* whole_word;
    QLineEdit* replacement;
    QPushButton* replace_btn;
    QPushButton* highlight_btn;
    QPushButton* redact_btn;
    QPushButton* stop_btn;
    QLabel* status;
    QListWidget* list;

private:
    // Starts a search; `then` runs once it has gone through every page.
    void start(std::function<void()> then);
    void run_slice();
    void finish();
    // Runs `action` on the results, searching first when there are none.
    void with_results(std::function<void()> action);
    void go_to(int row);
    void clear_results();
    // The pages holding results, ascending and distinct.
    QList<int> result_pages() const;

    PdfDocument* model_;
    PdfView* view_;
    ToolSettings* settings_;
    std::vector<PdfView::SearchHit> results_;
    int current_ = -1;

    // The search under way.
    QTimer slicer_;
    QString running_query_;
    operations::SearchOptions running_options_;
    int next_page_ = 0;
    std::function<void()> then_;
};
