// The page, merge and split commands of the main window, answered the way a user would.

#include "dialogs.h"
#include "dialogs/file_list_dialog.h"
#include "dialogs/insert_pages_dialog.h"
#include "dialogs/split_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"
#include "viewer/pdf_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSettings>
#include <QSpinBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using dialogs::press;

using window_harness::page_labels;

namespace {

} // namespace

// Runs the page, merge, split and new-document commands through the window's QActions and checks
// the resulting page order, undo labels, tabs and files. The answers to a command's dialogs are
// queued before trigger(), in the order the dialogs appear, because the test has no turn of its
// own while a dialog is open. Results are then read through model(), with QTRY_ macros where they
// arrive only after trigger() has returned. Every test gets its own window, while the temporary
// folder is shared by the whole run.
class TestPageCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    // Looks up the current tab on each call, so after a command that opens a tab it gives the new
    // document, while a pointer kept from before still means the old one. A tab must be open, as
    // current_tab() is dereferenced unchecked.
    PdfDocument* model() const { return window->current_tab()->model; }
    // Writes a generated PDF into the shared folder and opens it. The model returned is that of
    // the tab current afterwards, which relies on open_file() bringing the new document to the
    // front.
    PdfDocument* open(const QString& name, int pages)
    {
        window->open_file(fixtures::write_file(tmp.filePath(name), fixtures::make_pdf(pages)));
        return model();
    }

private slots:
    // Qt Test calls init() before and cleanup() after each test function, even one that failed, so
    // no tab or undo history carries over.
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void page_commands_are_enabled_with_a_document()
    {
        for (QAction* a : {window->action("page.insert_blank"), window->action("page.delete"), window->action("page.rotate_left"), window->action("document.split")})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        // Merging and creating do not start from an open document, so they have to work in the
        // empty window too.
        QVERIFY(window->action("document.merge")->isEnabled() && window->action("file.new")->isEnabled());
        open("a.pdf", 2);
        for (QAction* a : {window->action("page.insert_blank"), window->action("page.insert_file"), window->action("page.delete"), window->action("page.duplicate"),
                           window->action("page.extract"), window->action("page.rotate_left"), window->action("page.rotate_right"), window->action("page.rotate_180"),
                           window->action("page.move_first"), window->action("page.move_up"), window->action("page.move_down"), window->action("page.move_last"),
                           window->action("page.reverse"), window->action("page.resize"), window->action("page.n_up"), window->action("page.remove_crop"), window->action("page.remove_blank"),
                           window->action("document.split")})
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
    }

    void deleting_asks_and_keeps_one_page()
    {
        PdfDocument* doc = open("a.pdf", 3);
        // Page indexes count from 0 but the question names pages from 1: index 1 appears as "(2)"
        // in the text below.
        window->current_tab()->view->go_to_page(1);
        QString seen;
        dialogs::answer_next(press(QMessageBox::No, &seen));
        window->action("page.delete")->trigger();
        QCOMPARE(seen, QStringLiteral("Sayfaları sil|1 sayfa silinsin mi? (2)"));
        QCOMPARE(doc->page_count(), 3);
        // Answering No must leave no undo step behind, not just the same number of pages.
        QVERIFY(!doc->can_undo());

        // The refusal moved nothing, so the current page is still index 1 and Yes removes "Sayfa
        // 2".
        dialogs::answer_next(press(QMessageBox::Yes));
        window->action("page.delete")->trigger();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 3"));
        QCOMPARE(doc->undo_label(), QStringLiteral("Sayfa sil"));
        doc->undo();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 2|Sayfa 3"));

        // This document becomes the current tab, and the command acts on it. Its only page cannot
        // go, so the box that comes is a notice with Ok instead of a Yes/No question.
        PdfDocument* one = open("b.pdf", 1);
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        window->action("page.delete")->trigger();
        QCOMPARE(seen, QStringLiteral("Sil|Tüm sayfalar silinemez; en az bir sayfa kalmalı."));
        QCOMPARE(one->page_count(), 1);
    }

    void rotating_moving_reversing_and_duplicating()
    {
        PdfDocument* doc = open("a.pdf", 3);
        // Turns add up modulo 360 on the first page: 0 - 90 gives 270, then 270 + 180 = 450 gives
        // 90.
        window->action("page.rotate_left")->trigger();
        QCOMPARE(mupdf::page_geometry(doc->doc(), 0).rotation, 270);
        window->action("page.rotate_180")->trigger();
        QCOMPARE(mupdf::page_geometry(doc->doc(), 0).rotation, 90);
        QCOMPARE(doc->undo_label(), QStringLiteral("Sayfa döndür"));

        // the first page cannot go further up: no step is taken
        const int steps = int(doc->undo_history().size());
        window->action("page.move_up")->trigger();
        QCOMPARE(int(doc->undo_history().size()), steps);
        // Each step starts from the order the last one left: 1,2,3 becomes 2,3,1 by moving the
        // first page to the end, and reversing that gives 1,3,2.
        window->action("page.move_last")->trigger();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 2|Sayfa 3|Sayfa 1"));
        QCOMPARE(doc->undo_label(), QStringLiteral("Sayfa taşı"));
        window->action("page.reverse")->trigger();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 3|Sayfa 2"));
        QCOMPARE(doc->undo_label(), QStringLiteral("Sırayı ters çevir"));
        // Selects the page by position: after the reversal, index 1 holds "Sayfa 3", and its copy
        // lands right beside it.
        window->current_tab()->view->go_to_page(1);
        window->action("page.duplicate")->trigger();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 3|Sayfa 3|Sayfa 2"));
        doc->undo();
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 3|Sayfa 2"));
    }

    void blank_pages_go_where_the_dialog_says()
    {
        PdfDocument* doc = open("a.pdf", 5);
        // Index 4 is the fifth and last page. Three blanks put before it take indexes 4 to 6 and
        // push it to 7, which is why the loop below runs from 4 up to 7 exclusive.
        window->current_tab()->view->go_to_page(4);
        dialogs::answer_next([](QWidget* w) {
            auto* d = qobject_cast<InsertPagesDialog*>(w);
            // QVERIFY returns from the function it stands in, here the lambda, which therefore has
            // to return void.
            QVERIFY(d);
            d->count->setValue(3);
            d->size->setCurrentText(QStringLiteral("A4"));
            d->landscape->setChecked(true);
            d->where->setCurrentIndex(1); // before the current page
            d->accept();
        });
        window->action("page.insert_blank")->trigger();
        QCOMPARE(doc->page_count(), 8);
        for (int i = 4; i < 7; ++i) {
            const mupdf::PageGeometry g = mupdf::page_geometry(doc->doc(), i);
            // A4 is 595 × 842 points upright; landscape swaps the two sides.
            QCOMPARE(QSizeF(g.width, g.height), QSizeF(842, 595));
        }
        // Index 4 is now the first of the new blank pages, so the view stands on what was
        // inserted.
        QCOMPARE(window->current_tab()->view->current_page(), 4);
        QCOMPARE(doc->undo_label(), QStringLiteral("Boş sayfa ekle"));

        // a cancelled dialog takes no step
        const int steps = int(doc->undo_history().size());
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->action("page.insert_blank")->trigger();
        QCOMPARE(int(doc->undo_history().size()), steps);
    }

    void pages_from_another_file_in_the_typed_order()
    {
        // The source pages carry their own label, so page_labels() can tell them from the "Sayfa"
        // pages of the target.
        const QString other = fixtures::write_file(tmp.filePath("kaynak.pdf"),
                                                   fixtures::make_pdf({{595, 842, 0, "Kaynak 1"},
                                                                       {595, 842, 0, "Kaynak 2"},
                                                                       {595, 842, 0, "Kaynak 3"}}));
        PdfDocument* doc = open("a.pdf", 2);
        QString label;
        // One answer for each dialog in turn: the file, the page range, the place. "3,1" is out of
        // order on purpose, since the typed order has to survive, and label receives the range
        // prompt with the source's page count in it.
        dialogs::answer_sequence({dialogs::choose_file(other), dialogs::input("3,1", true, &label),
                                  dialogs::input("Belgenin sonuna")});
        window->action("page.insert_file")->trigger();
        QCOMPARE(label, QStringLiteral("Eklenecek sayfalar (1-3):"));
        QTRY_COMPARE(doc->page_count(), 4);
        QCOMPARE(page_labels(doc), QStringLiteral("Sayfa 1|Sayfa 2|Kaynak 3|Kaynak 1"));
        // Two pages were there before, so index 2 is the first inserted one, "Kaynak 3".
        QCOMPARE(window->current_tab()->view->current_page(), 2);
    }

    // Pages grafted from another TeX file bring fonts the document already holds under other
    // objects; drawing them must not wait on MuPDF's font cache.
    void pages_from_a_real_file_draw()
    {
        CORPUS_FILE(tex, QStringLiteral("pdflatex-4-pages.pdf"));
        CORPUS_FILE(outlined, QStringLiteral("pdflatex-outline.pdf"));
        window->open_file(tex);
        PdfDocument* doc = model();
        PdfView* view = window->current_tab()->view;
        // Lets the first drawing finish, so the insertion starts with the view idle.
        QTRY_VERIFY(!view->rendering());
        dialogs::answer_sequence({dialogs::choose_file(outlined),
                                  dialogs::input(QStringLiteral("tümü")), dialogs::input("Geçerli sayfadan sonra")});
        window->action("page.insert_file")->trigger();
        QTRY_VERIFY(doc->page_count() > 4);
        // Draws every page directly, the inserted ones included, because the view renders only
        // what lies near its viewport.
        for (int i = 0; i < doc->page_count(); ++i)
            QVERIFY(!mupdf::render_page(doc->page_ref(i), 0.3f).isNull());
        view->go_to_page(1);
        QTRY_VERIFY(!view->rendering());
        // Checks the file structure as it would be written, not just that the pages can be drawn.
        QVERIFY(fixtures::qpdf_check(doc->build_bytes()));
        doc->set_modified(false);
    }

    void extracting_opens_a_new_tab()
    {
        open("a.pdf", 4);
        dialogs::answer_sequence({dialogs::input("4, 2"), press(QMessageBox::Yes)});
        window->action("page.extract")->trigger();
        QTRY_COMPARE(window_harness::tabs(*window)->count(), 2);
        // model() now means the extracted document in the new tab. It keeps the typed order, 4
        // before 2, and has neither a path nor a saved state.
        QCOMPARE(page_labels(model()), QStringLiteral("Sayfa 4|Sayfa 2"));
        QVERIFY(model()->modified());
        QVERIFY(!model()->path());

        // a range naming no page does nothing
        dialogs::answer_next(dialogs::input("0"));
        // This runs on the extracted document, now the current tab. Pages are numbered from 1, so
        // "0" matches none; only the range prompt is answered, as no question may follow.
        window->action("page.extract")->trigger();
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
    }

    void new_document_of_the_chosen_paper()
    {
        dialogs::answer_next(dialogs::input("Letter"));
        window->action("file.new")->trigger();
        QCOMPARE(window_harness::tabs(*window)->count(), 1);
        QCOMPARE(model()->page_count(), 1);
        const mupdf::PageGeometry g = mupdf::page_geometry(model()->doc(), 0);
        // Letter is 612 × 792 points, upright.
        QCOMPARE(QSizeF(g.width, g.height), QSizeF(612, 792));
        QCOMPARE(model()->title(), QStringLiteral("Adsız.pdf"));
        QVERIFY(model()->modified());
    }

    void merging_keeps_the_list_order()
    {
        const QString a = fixtures::write_file(tmp.filePath("a.pdf"), fixtures::make_pdf(2));
        const QString b = fixtures::write_file(tmp.filePath("b.pdf"), fixtures::make_pdf(1));
        // The list dialog lives until the command ends, so the question is queued once it closed.
        dialogs::answer_next([&](QWidget* w) {
            auto* d = qobject_cast<FileListDialog*>(w);
            QVERIFY(d);
            // b is listed first, so its single page leads: 1|1|2. The order a, b would give 1|2|1.
            d->add_paths({b, a});
            d->accept();
            dialogs::answer_next(press(QMessageBox::Yes));
        });
        window->action("document.merge")->trigger();
        QTRY_COMPARE(window_harness::tabs(*window)->count(), 1);
        QCOMPARE(page_labels(model()), QStringLiteral("Sayfa 1|Sayfa 1|Sayfa 2"));
        QVERIFY(fixtures::qpdf_check(model()->build_bytes()));
    }

    void splitting_writes_numbered_files()
    {
        PdfDocument* doc = open("rapor.pdf", 5);
        const QString out = tmp.filePath("parçalar");
        QString seen;
        dialogs::answer_next([&](QWidget* w) {
            auto* d = qobject_cast<SplitDialog*>(w);
            QVERIFY(d);
            // The suggested folder is the one the document lies in, and open() wrote it to tmp.
            QCOMPARE(d->out_dir->text(), tmp.path());
            // Five pages in groups of two make 1-2, 3-4 and a last file with page 5 alone, named
            // "s5" instead of a range.
            d->every->setValue(2);
            // The test never creates this folder, so the command has to.
            d->out_dir->setText(out);
            d->accept();
            dialogs::answer_next(press(QMessageBox::Ok, &seen));
        });
        window->action("document.split")->trigger();
        // The closing message comes after the files are written, so waiting for it makes the
        // listing below reliable.
        QTRY_COMPARE(seen, QStringLiteral("Böl|3 dosya oluşturuldu:\n") + out);
        QCOMPARE(QDir(out).entryList(QDir::Files),
                 QStringList({"rapor_001_s1-2.pdf", "rapor_002_s3-4.pdf", "rapor_003_s5.pdf"}));
        QCOMPARE(doc->page_count(), 5);

        dialogs::answer_next([&](QWidget* w) {
            auto* d = qobject_cast<SplitDialog*>(w);
            QVERIFY(d);
            d->r_ranges->setChecked(true);
            // Both numbers lie beyond the five pages, so no group remains. seen still holds the
            // earlier message until the new box replaces it, which is what the wait below is for.
            d->ranges->setText(QStringLiteral("15, 20"));
            d->accept();
            dialogs::answer_next(press(QMessageBox::Ok, &seen));
        });
        window->action("document.split")->trigger();
        QTRY_COMPARE(seen, QStringLiteral("Böl|Geçerli sayfa grubu yok."));
    }
};

// The .moc include below must stay: the Q_OBJECT class is declared in a .cpp, and Qt Test finds
// the test slots through the meta-object code it brings in.
KORVANA_TEST_MAIN(TestPageCommands)
#include "test_page_commands.moc"
