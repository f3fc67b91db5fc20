// The "Ara" panel in a real window: typing, the list, stepping with F3 and Shift+F3, and the
// three bulk actions, each undone; a long search stopped part-way.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/redactions.h"
#include "panels/search_panel.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "text_fixtures.h"
#include "window_harness.h"
#include "viewer/pdf_view.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using dialogs::press;

namespace {

// Four hits of "elma": one on page 1, one on page 2, two on page 3 (one inside a longer word).
QByteArray fruit_pdf()
{
    // With no options set, a search must fold case to reach four. Whole-word drops "ELMALI" and
    // leaves 3; adding match-case also drops "Elma" and leaves the 2 lower-case words. Several
    // tests below count on these numbers.
    return fixtures::make_pdf(QList<fixtures::PageSpec>{{595, 842, 0, QStringLiteral("Elma ve armut")},
                                                        {595, 842, 0, QStringLiteral("elma")},
                                                        {595, 842, 0, QStringLiteral("ELMALI elma")}});
}

// Gives the text as a separate program extracts it, so a check on it covers the written bytes and
// not the model's own view of the page. The final "-" sends the text to standard output, which
// run_tool() hands back.
QString pdftotext(const QByteArray& pdf)
{
    // Must outlive the run_tool() call, because the directory and the input file in it are deleted
    // when this object goes out of scope.
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", in, "-"}));
}

// `pno` counts from zero, while the panel's rows and messages count pages from one. The order
// given by page_annots() is kept, so marks[0] is the first match on that page.
std::vector<mupdf::AnnotInfo> annots_of(PdfDocument* model, int pno, int type)
{
    std::vector<mupdf::AnnotInfo> found;
    for (const mupdf::AnnotInfo& a : mupdf::page_annots(model->page_ref(pno)))
        if (a.type == type)
            found.push_back(a);
    return found;
}

} // namespace

class TestSearchPanel : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Replaced by init() before each test function, whereas tmp lives as long as the test object,
    // so the tests share one directory.
    std::unique_ptr<MainWindow> window;

    // Looks up the current tab at each call, and panel() goes through it, so both need a document
    // opened first.
    DocumentTab* tab() const { return window->current_tab(); }
    SearchPanel* panel() const { return tab()->search; }
    PdfDocument* open(const QByteArray& pdf)
    {
        // The same file name is written again by each test. The opened document is expected to
        // become the current tab, which is where tab(), panel() and the returned model are taken
        // from.
        window->open_file(fixtures::write_file(tmp.filePath(QStringLiteral("belge.pdf")), pdf));
        return tab()->model;
    }
    // Presses Return in the field instead of calling search(), so the key's connection is tested
    // too. The small documents are expected to be finished when this returns, which is why callers
    // read the status at once; the thousand-page test is the exception.
    void search_for(const QString& text)
    {
        panel()->query->setText(text);
        QTest::keyClick(panel()->query, Qt::Key_Return);
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    // Ctrl+F opens the panel with the selected phrase; Enter lists every hit with its page and
    // text around it and shows them in the view, the first one current.
    void find_lists_hits_with_context()
    {
        open(fruit_pdf());
        QVERIFY(window->action("edit.find")->isEnabled() && window->action("edit.find_next")->isEnabled() && window->action("edit.find_previous")->isEnabled());
        // Hidden beforehand, so that the visibility check after the trigger proves the action
        // shows the sidebar itself.
        tab()->sidebar->hide();
        // Index 1 is the second page, whose whole text is "elma", so selecting everything on it
        // gives exactly the expected query.
        tab()->view->select_all_page(1);
        window->action("edit.find")->trigger();
        QVERIFY(tab()->sidebar->isVisible());
        QCOMPARE(tab()->sidebar->currentWidget(), panel());
        QCOMPARE(panel()->query->text(), QStringLiteral("elma"));
        // The phrase is also selected in the field, so typing at once replaces it.
        QCOMPARE(panel()->query->selectedText(), QStringLiteral("elma"));
        // Focus can change only after events are processed, hence a polling check instead of a
        // plain comparison.
        QTRY_COMPARE(QApplication::focusWidget(), panel()->query);

        QTest::keyClick(panel()->query, Qt::Key_Return);
        QCOMPARE(panel()->status->text(), QStringLiteral("4 sonuç"));
        QStringList rows;
        for (int i = 0; i < panel()->list->count(); ++i)
            rows << panel()->list->item(i)->text();
        // There is one row per hit, not per line: the two hits on page 3 lie on the same line and
        // so give two identical rows.
        QCOMPARE(rows, (QStringList{QStringLiteral("Sayfa 1: …Elma ve armut…"), QStringLiteral("Sayfa 2: …elma…"),
                                    QStringLiteral("Sayfa 3: …ELMALI elma…"), QStringLiteral("Sayfa 3: …ELMALI elma…")}));
        QCOMPARE(panel()->list->currentRow(), 0);
        QCOMPARE(int(tab()->view->search_results().size()), 4);
        QCOMPARE(tab()->view->search_index(), 0);
        // Panel and view must hold equal results, because a row number in the list is also used as
        // the hit index in the view.
        QCOMPARE(tab()->view->search_results(), panel()->results());

        // options apply at the next search
        panel()->whole_word->setChecked(true);
        // Ticking the box alone leaves the old count standing; only the next search brings it from
        // 4 to 3.
        QCOMPARE(panel()->status->text(), QStringLiteral("4 sonuç"));
        QTest::keyClick(panel()->query, Qt::Key_Return);
        QCOMPARE(panel()->status->text(), QStringLiteral("3 sonuç"));
        panel()->match_case->setChecked(true);
        panel()->search();
        // Both options are on now, so "Elma" and "ELMALI" are out and the lower-case words on
        // pages 2 and 3 remain.
        QCOMPARE(panel()->status->text(), QStringLiteral("2 sonuç"));

        // an empty query clears everything
        search_for(QString());
        QCOMPARE(panel()->list->count(), 0);
        QVERIFY(tab()->view->search_results().empty());
        QVERIFY(panel()->status->text().isEmpty());
    }

    // F3 and Shift+F3 step round the hits and move the view's page with them.
    void next_and_previous_move_the_view()
    {
        open(fruit_pdf());
        // nothing to find yet: F3 opens the panel to ask
        tab()->sidebar->setCurrentIndex(0);
        // The query is still empty here and another sidebar page is in front, so the action has to
        // bring the panel forward and leave the results empty.
        window->action("edit.find_next")->trigger();
        QCOMPARE(tab()->sidebar->currentWidget(), panel());
        QVERIFY(panel()->results().empty());
        panel()->query->setText(QStringLiteral("elma"));
        window->action("edit.find_next")->trigger(); // not searched yet: searches, the first hit is current
        QCOMPARE(panel()->current(), 0);
        QCOMPARE(panel()->status->text(), QStringLiteral("4 sonuç"));
        // Stepping back from hit 0 wraps to the last one, index 3. The status counts from one, so
        // it reads "4 / 4"; before any stepping it shows only the total.
        window->action("edit.find_previous")->trigger();
        QCOMPARE(panel()->current(), 3);
        QCOMPARE(panel()->status->text(), QStringLiteral("4 / 4 sonuç"));
        QCOMPARE(tab()->view->search_index(), 3);
        // Hit 3 is on the third page, index 2. The view may need the event loop to get there, so
        // the page is polled while the index is compared directly.
        QTRY_COMPARE(tab()->view->current_page(), 2);
        // Wraps the other way, from index 3 to 0, and the view returns to the first page.
        window->action("edit.find_next")->trigger();
        QCOMPARE(panel()->status->text(), QStringLiteral("1 / 4 sonuç"));
        QTRY_COMPARE(tab()->view->current_page(), 0);
        window->action("edit.find_next")->trigger();
        QCOMPARE(tab()->view->search_index(), 1);
        QTRY_COMPARE(tab()->view->current_page(), 1);
        // choosing a row moves as well
        panel()->list->setCurrentRow(2);
        // Row 2 is hit 2, shown as "3 / 4", so picking a row and stepping with the keys keep the
        // same current hit.
        QCOMPARE(tab()->view->search_index(), 2);
        QCOMPARE(panel()->status->text(), QStringLiteral("3 / 4 sonuç"));

        // one hit stays current both ways
        search_for(QStringLiteral("armut"));
        // With a single hit, both directions wrap onto index 0, and the status still changes to
        // the "1 / 1" form.
        window->action("edit.find_next")->trigger();
        QCOMPARE(panel()->current(), 0);
        window->action("edit.find_previous")->trigger();
        QCOMPARE(panel()->current(), 0);
        QCOMPARE(panel()->status->text(), QStringLiteral("1 / 1 sonuç"));
    }

    // The panel searches by itself when needed, takes colour and author from the view's settings,
    // and puts the marks of all three pages into one undo step.
    void highlight_all_is_one_undoable_step()
    {
        PdfDocument* model = open(fruit_pdf());
        panel()->highlight_all(); // no query: nothing
        QVERIFY(!model->can_undo());
        // Distinct values set here let the checks below tell that the marks took them from the
        // settings.
        tab()->view->settings()->highlight = Rgb{0, 1, 0};
        tab()->view->settings()->author = QStringLiteral("Ayşe");
        panel()->query->setText(QStringLiteral("elma"));
        panel()->highlight_all(); // searches first
        QCOMPARE(model->undo_label(), QStringLiteral("Arama sonuçlarını vurgula"));
        QCOMPARE(int(panel()->results().size()), 4);
        // Expected marks by page index: 1 + 1 + 2 makes the four hits, so a mark placed on the
        // wrong page fails even when the total is right.
        const std::vector<int> per_page{1, 1, 2};
        for (int pno = 0; pno < 3; ++pno) {
            const auto marks = annots_of(model, pno, PDF_ANNOT_HIGHLIGHT);
            QCOMPARE(int(marks.size()), per_page[size_t(pno)]);
            const auto props = mupdf::annot_properties(model->page_ref(pno), marks[0].xref);
            QCOMPARE(props->author, QStringLiteral("Ayşe"));
            // Colour components are compared with a small margin, since they are read back as
            // floating-point numbers.
            QVERIFY(props->stroke && props->stroke->g > 0.99 && props->stroke->r < 0.01);
        }
        const QByteArray saved = model->build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        QVERIFY(pdftotext(saved).contains(QStringLiteral("ELMALI elma")));
        // A single undo has to clear every page; one step per page or per hit would leave marks
        // behind for the loop below.
        model->undo();
        for (int pno = 0; pno < 3; ++pno)
            QVERIFY(annots_of(model, pno, PDF_ANNOT_HIGHLIGHT).empty());
    }

    // The same hits whichever case the query is typed in; a phrase over a line break is one hit,
    // shown and marked on both lines and counted once.
    void counts_hits_not_pieces()
    {
        // The first string holds five spellings of one word, the second a phrase broken after
        // "iki". Both go on page index 0.
        PdfDocument* model = open(fixtures::make_written_pdf(
            {{0, {QStringLiteral("İSTANBUL istanbul Istanbul ıstanbul İstanbul"), QStringLiteral("Bu cümle iki\nsatıra bölünmüş")}}}));
        for (const QString& query : {QStringLiteral("ıstanbul"), QStringLiteral("ISTANBUL"), QStringLiteral("İstanbul")}) {
            search_for(query);
            QCOMPARE(panel()->status->text(), QStringLiteral("5 sonuç"));
        }
        panel()->match_case->setChecked(true);
        // With match-case on, only the one word spelled exactly like this is left of the five.
        search_for(QStringLiteral("ıstanbul"));
        QCOMPARE(panel()->status->text(), QStringLiteral("1 sonuç"));
        // The box keeps its state between searches, so it is put back before the next part.
        panel()->match_case->setChecked(false);

        search_for(QStringLiteral("iki satıra"));
        QCOMPARE(panel()->status->text(), QStringLiteral("1 sonuç"));
        QCOMPARE(panel()->list->count(), 1);
        // `second` holds the quads of one hit, one for each line it touches: here 2 quads but 1
        // hit, 1 row and a count of 1.
        QCOMPARE(int(panel()->results()[0].second.size()), 2);
        QCOMPARE(tab()->view->search_results(), panel()->results());
        QString seen;
        // The answer has to be set up before the call that opens the message box, because that
        // call waits for the box to close. `seen` receives the title and the text joined by "|".
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        panel()->redact_all();
        QVERIFY2(seen.startsWith(QStringLiteral("Karartma|1 sonuç karartma için işaretlendi.")), qPrintable(seen));
        const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(model->page_ref(0));
        // The two quads share one redaction mark, so the counts in the following messages stay at
        // 1 as well.
        QCOMPARE(int(marks.size()), 1);
        QCOMPARE(int(marks[0].quads.size()), 2);
        dialogs::answer_next(press(QMessageBox::Yes, &seen));
        window->action("document.apply_redactions")->trigger();
        QVERIFY2(seen.startsWith(QStringLiteral("Karartmaları uygula|1 karartma alanı kalıcı olarak uygulanacak.")),
                 qPrintable(seen));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("1 karartma 1 sayfada uygulandı."));
        const QString applied = pdftotext(model->build_bytes()).simplified();
        // The words on either side of the phrase must survive on both lines, while the phrase
        // itself has to be gone from the extracted text.
        QVERIFY2(applied.contains(QStringLiteral("Bu cümle")) && applied.contains(QStringLiteral("bölünmüş"))
                     && !applied.contains(QStringLiteral("iki")) && !applied.contains(QStringLiteral("satıra")),
                 qPrintable(applied));
        // Two steps are taken back, first the applied redaction and then the marking, so the
        // phrase is on the page again for the replacement.
        model->undo();
        model->undo();

        // replaced once, on the hit's first line
        panel()->replacement->setText(QStringLiteral("tek"));
        dialogs::answer_next(press(QMessageBox::Yes, &seen));
        panel()->replace_all();
        QCOMPARE(seen, QStringLiteral("Değiştir|1 sonuç 'tek' ile değiştirilsin mi?"));
        QCOMPARE(panel()->status->text(), QStringLiteral("1 değiştirme yapıldı"));
        const QString text = pdftotext(model->build_bytes()).simplified();
        // simplified() turns the line break into a space, so "tek" at the end of the first line
        // and "bölünmüş" on the second read as one phrase. A replacement made once per quad would
        // show "tek" twice.
        QVERIFY2(text.contains(QStringLiteral("Bu cümle tek bölünmüş")), qPrintable(text));
    }

    void redact_all_marks_every_hit()
    {
        PdfDocument* model = open(fruit_pdf());
        tab()->view->settings()->redact_fill = Rgb{1, 0, 0};
        search_for(QStringLiteral("elma"));
        QString seen;
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        panel()->redact_all();
        QCOMPARE(seen, QStringLiteral("Karartma|4 sonuç karartma için işaretlendi.\nKalıcı yapmak için Belge > "
                                      "Karartmaları Uygula."));
        QCOMPARE(model->undo_label(), QStringLiteral("Arama sonuçlarını karart"));
        // Page index 2 carries hits 2 and 3 of the whole list, hence results()[2 + i] below; marks
        // and hits are expected in the same order.
        const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(model->page_ref(2));
        QCOMPARE(int(marks.size()), 2);
        for (size_t i = 0; i < 2; ++i) {
            const QRectF hit = operations::quad_rect(panel()->results()[2 + i].second.front());
            // The centre of the hit is enough to pair it with its mark and does not depend on how
            // exactly the edges agree.
            QVERIFY(marks[i].rect.contains(hit.center()));
            QVERIFY(marks[i].fill && marks[i].fill->r > 0.99);
        }
        // marked only: the text is still there until the marks are applied
        const QByteArray saved = model->build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        QVERIFY(pdftotext(saved).contains(QStringLiteral("Elma ve armut")));
        model->undo();
        QVERIFY(mupdf::redaction_marks(model->page_ref(2)).empty());
    }

    void replace_all_asks_and_undoes()
    {
        PdfDocument* model = open(fruit_pdf());
        search_for(QStringLiteral("elma"));
        // Whole-word keeps the replacement away from "ELMALI", so 3 of the 4 hits remain after the
        // second search.
        panel()->whole_word->setChecked(true);
        panel()->search();
        QCOMPARE(int(panel()->results().size()), 3);

        QString seen;
        dialogs::answer_next(press(QMessageBox::No, &seen));
        panel()->replace_all();
        // An empty replacement is still put to the user, shown as ''. Answering No must leave the
        // document, its undo history and the hits as they were.
        QCOMPARE(seen, QStringLiteral("Değiştir|3 sonuç '' ile değiştirilsin mi?"));
        QVERIFY(!model->can_undo());
        QCOMPARE(int(panel()->results().size()), 3);

        panel()->replacement->setText(QStringLiteral("kiraz"));
        dialogs::answer_next(press(QMessageBox::Yes, &seen));
        panel()->replace_all();
        QCOMPARE(seen, QStringLiteral("Değiştir|3 sonuç 'kiraz' ile değiştirilsin mi?"));
        QCOMPARE(panel()->status->text(), QStringLiteral("3 değiştirme yapıldı"));
        QCOMPARE(model->undo_label(), QStringLiteral("Bul ve değiştir"));
        // The old hits are dropped from panel, list and view after the replacement, since their
        // quads describe text that is no longer there.
        QVERIFY(panel()->results().empty() && panel()->list->count() == 0);
        QVERIFY(tab()->view->search_results().empty());
        const QByteArray saved = model->build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        const QString text = pdftotext(saved);
        // The replacement goes in exactly as typed: "Elma" becomes "kiraz" without taking over the
        // capital letter.
        QVERIFY2(text.contains(QStringLiteral("kiraz ve armut")) && text.contains(QStringLiteral("ELMALI kiraz")),
                 qPrintable(text));
        // the new text is found again, the old only inside the longer word
        search_for(QStringLiteral("kiraz"));
        QCOMPARE(int(panel()->results().size()), 3);
        model->undo();
        QVERIFY(pdftotext(model->build_bytes()).contains(QStringLiteral("Elma ve armut")));
    }

    // A thousand pages: the search goes in slices with the event loop running in between, tells
    // how far it got, and stops when asked, keeping the hits found so far.
    void long_search_reports_progress_and_stops()
    {
        constexpr int PAGES = 1000;
        // Each page carries its own "Sayfa N" text, so the search has one hit per page and the
        // full run must end at exactly PAGES.
        open(fixtures::make_pdf(PAGES));
        // Pages this small are read in microseconds: short slices make the test independent
        // of the machine's speed.
        panel()->slice_ms = 1;
        QElapsedTimer clock;
        qint64 longest = 0, last = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // The ticker fires only while the event loop runs, so the largest gap between two
            // ticks is the longest time the window was held up.
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticker.start(5);
        search_for(QStringLiteral("sayfa"));
        // Here search_for() returns with the search merely started; the rest is done while events
        // are processed.
        QVERIFY(panel()->searching());
        QVERIFY(!panel()->stop_btn->isHidden());
        // Waits for a state in the middle of the run: still reporting progress, but with more than
        // 20 hits, so that stopping has something to keep.
        QTRY_VERIFY(panel()->status->text().startsWith(QStringLiteral("Aranıyor… ")) && panel()->results().size() > 20);
        panel()->stop_btn->click();
        QVERIFY(!panel()->searching());
        const int found = int(panel()->results().size());
        QVERIFY(found < PAGES);
        QCOMPARE(panel()->list->count(), found);
        QCOMPARE(panel()->status->text(), QStringLiteral("Arama durduruldu: %1 sonuç").arg(found));
        QCOMPARE(int(tab()->view->search_results().size()), found);
        // Gives a slice that was already queued time to run; the count must not grow after the
        // stop.
        QTest::qWait(50);
        QCOMPARE(int(panel()->results().size()), found);

        // left to run, it goes through every page without stalling the window
        search_for(QStringLiteral("sayfa"));
        // The minute replaces the macro's five-second default, which a slow machine could exceed
        // over a thousand pages.
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->searching(), 60000);
        QCOMPARE(int(panel()->results().size()), PAGES);
        // arg() fills both %1 places, so the last row reads "Sayfa 1000: …Sayfa 1000…". List rows
        // count from zero, hence PAGES - 1.
        QCOMPARE(panel()->list->item(PAGES - 1)->text(), QStringLiteral("Sayfa %1: …Sayfa %1…").arg(PAGES));
        // The ticker has run since before the first search, so this limit covers both. On failure
        // the measured gap in milliseconds is printed.
        QVERIFY2(longest < 250, qPrintable(QString::number(longest)));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
KORVANA_TEST_MAIN(TestSearchPanel)
#include "test_search_panel.moc"
