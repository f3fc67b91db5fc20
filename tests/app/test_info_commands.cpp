// Comparing two files, printing, document information, the shortcut list, the About box and
// the preferences, driven through the main window; and the dialogs they show.

#include "dialogs.h"
#include "dialogs/info_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "settings/tool_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "shell/theme.h"
#include "test_main.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <memory>

namespace {

// The table's rows as "property=value".
QStringList table_rows(QWidget* w)
{
    // Takes the first table found among the widget's descendants. A widget without one gives an
    // empty list, but each cell in columns 0 and 1 must hold an item, since its text is read
    // without a check.
    auto* table = w->findChild<QTableWidget*>();
    QStringList rows;
    for (int r = 0; table && r < table->rowCount(); ++r)
        rows << table->item(r, 0)->text() + QLatin1Char('=') + table->item(r, 1)->text();
    return rows;
}

} // namespace

// Each test queues its answers to the coming dialogs first and then calls the command, because the
// checks right after the call rely on what those answers copied out. The temporary directory
// belongs to the test object and is shared by its tests, while the window is replaced for each of
// them.
class TestInfoCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Made by init() and closed by cleanup(), which Qt Test runs around each test function, so no
    // open document or setting held by the window carries over to the next test.
    std::unique_ptr<MainWindow> window;

    // A name used by two tests, such as a.pdf, stands for the same path in both, so a test has to
    // write its own content before it opens the file.
    QString file(const QString& name, const QList<fixtures::PageSpec>& pages)
    {
        return fixtures::write_file(tmp.filePath(name), fixtures::make_pdf(pages));
    }
    // Runs the compare command on two files and returns the result dialog's title and text,
    // or the error box's text.
    QPair<QString, QString> run_compare(const QString& a, const QString& b)
    {
        QPair<QString, QString> seen;
        // Three answers in the order the dialogs appear: first file, second file, then the
        // outcome. The last one holds a reference to the local result, so it has to run before
        // this function returns.
        dialogs::answer_sequence({dialogs::choose_file(a), dialogs::choose_file(b), [&seen](QWidget* w) {
                                      // Tested first because a failed comparison ends in a message
                                      // box, for which the cast to TextResultDialog below would
                                      // give null and fail the check.
                                      if (auto* box = qobject_cast<QMessageBox*>(w)) {
                                          seen = {box->windowTitle(), box->text()};
                                          box->accept();
                                          return;
                                      }
                                      auto* dialog = qobject_cast<TextResultDialog*>(w);
                                      // Inside a lambda this returns from the lambda alone. The
                                      // pair then stays empty, and the caller's own comparisons
                                      // fail too.
                                      QVERIFY(dialog);
                                      seen = {dialog->windowTitle(), dialog->editor->toPlainText()};
                                      dialog->reject();
                                  }});
        window->compare();
        return seen;
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void commands_are_available()
    {
        QVERIFY(window->action("document.compare")->isEnabled() && window->action("help.shortcuts")->isEnabled() && window->action("help.about")->isEnabled());
        // Printing and document information act on the open document, so they stay disabled until
        // one is opened; the three commands above work without any.
        QVERIFY(!window->action("file.print")->isEnabled() && !window->action("file.info")->isEnabled());
        window->open_file(file("a.pdf", {{595, 842, 0, "Bir"}}));
        QVERIFY(window->action("file.print")->isEnabled() && window->action("file.info")->isEnabled());
    }

    void compare_shows_the_differences()
    {
        const QString a = file("a.pdf", {{595, 842, 0, "Alpha"}, {595, 842, 0, "Beta"}});
        // The first pages are equal and only the second ones differ, so the result must begin with
        // the header of page 2.
        const QString b = file("b.pdf", {{595, 842, 0, "Alpha"}, {595, 842, 0, "Gamma"}});
        const auto seen = run_compare(a, b);
        QCOMPARE(seen.first, QStringLiteral("Karşılaştırma: a.pdf ↔ b.pdf"));
        // Page numbers in the header count from 1. The check stops at @@, which leaves the line
        // numbers of the hunk open.
        QVERIFY2(seen.second.startsWith(QStringLiteral("--- A sayfa 2\n+++ B sayfa 2\n@@")), qPrintable(seen.second));
        QVERIFY(seen.second.contains(QStringLiteral("\n-Beta")) && seen.second.contains(QStringLiteral("\n+Gamma")));

        // A file compared with itself gives a sentence saying so, not an empty diff.
        QCOMPARE(run_compare(a, a).second, QStringLiteral("Metin içeriği aynı."));
    }

    void compare_names_a_file_it_cannot_read()
    {
        const QString a = file("a.pdf", {{595, 842, 0, "Alpha"}});
        const QString locked =
            fixtures::write_file(tmp.filePath("kilitli.pdf"), fixtures::make_encrypted_pdf(1, "u", "o", 0));
        // The first file is readable, so the message has to name the second one, the file that
        // failed.
        const auto seen = run_compare(a, locked);
        QCOMPARE(seen.first, QStringLiteral("Hata"));
        QVERIFY2(seen.second.startsWith(QStringLiteral("İşlem başarısız:\n")) && seen.second.contains("kilitli.pdf"),
                 qPrintable(seen.second));
    }

    void prints_the_chosen_pages_to_a_file()
    {
        // Page 2 is landscape by its size. Page 3 is stored as portrait and shows as landscape
        // only through its 90 degree rotation, so the two reach the printer by different routes.
        window->open_file(file("p.pdf", {{595, 842, 0, "Birinci"}, {842, 595, 0, "Ikinci"}, {595, 842, 90, "Ucuncu"},
                                         {595, 842, 0, "Dorduncu"}}));
        DocumentTab* tab = window->current_tab();
        tab->view->go_to_page(3);

        QPrinter printer(QPrinter::HighResolution);
        // QPrinter counts pages from 1 and _print_pages returns indexes from 0, so 2 to 3 becomes
        // 1 and 2.
        printer.setFromTo(2, 3);
        printer.setPrintRange(QPrinter::PageRange);
        QCOMPARE(MainWindow::_print_pages(printer, 4, 3), (QList<int>{1, 2}));
        // A range running past the end is cut to the document: 3 to 9 of four pages leaves indexes
        // 2 and 3.
        printer.setFromTo(3, 9);
        QCOMPARE(MainWindow::_print_pages(printer, 4, 3), (QList<int>{2, 3}));
        // The third argument is the index of the current page, and here it alone decides the
        // result; the from and to values still set on the printer are ignored.
        printer.setPrintRange(QPrinter::CurrentPage);
        QCOMPARE(MainWindow::_print_pages(printer, 4, 3), (QList<int>{3}));
        printer.setPrintRange(QPrinter::AllPages);
        QCOMPARE(MainWindow::_print_pages(printer, 4, 3), (QList<int>{0, 1, 2, 3}));

        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString out = tmp.filePath("printed.pdf");
        printer.setOutputFileName(out);
        // The pages come from the list, not from the printer, whose range is still set to all
        // pages. That is why the file must have two pages and not four.
        QVERIFY(window->_print(printer, tab, {1, 2}));
        QFile printed(out);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const QByteArray bytes = printed.readAll();
        QVERIFY(fixtures::qpdf_check(bytes));
        QCOMPARE(mupdf::count_pages(mupdf::open_pdf(bytes).get()), 2);
        // The printed pages are images: poppler sees ink where the page's words were drawn and
        // the layout keeps each page's proportions, landscape pages centred on the sheet.
        const QImage landscape = fixtures::poppler_render(bytes, 1);
        // Poppler's pages count from 1 within the printed file, so its page 2 is the document's
        // third page, the rotated one.
        const QImage turned = fixtures::poppler_render(bytes, 2);
        QVERIFY(!landscape.isNull() && !turned.isNull());
        // Gives the first and last row holding a dark pixel, or -1 and -1 for a blank image. Only
        // every second column is looked at, and a row is left at its first dark pixel.
        const auto inked_rows = [](const QImage& image) {
            int first = -1, last = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); x += 2)
                    if (qGray(image.pixel(x, y)) < 128) {
                        last = y;
                        if (first < 0)
                            first = y;
                        break;
                    }
            return qMakePair(first, last);
        };
        const auto rows = inked_rows(landscape);
        // On a sheet of 595 by 842 points, a page 842 wide shrinks to 595 wide and about 420 high.
        // Centred, it starts about 211 points down, just below the quarter mark at 210, so its
        // text lies lower still. Placed at the top of the sheet, the text would come above that
        // mark.
        QVERIFY2(rows.first > landscape.height() / 4, "a landscape page sits in the middle of a portrait sheet");
        QVERIFY(inked_rows(turned).first >= 0);
    }

    void printed_text_survives()
    {
        // Text rendered to an image is gone for pdftotext, so the words are checked on the
        // render: the printed first page looks like the page itself.
        window->open_file(file("t.pdf", {{595, 842, 0, "Merhaba"}}));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // No margins and the full page mode let the page fill the whole sheet. Otherwise it would
        // be shifted or scaled, and the pixels could not be compared one to one.
        printer.setPageMargins(QMarginsF(0, 0, 0, 0));
        printer.setFullPage(true);
        const QString out = tmp.filePath("text.pdf");
        printer.setOutputFileName(out);
        QVERIFY(window->_print(printer, window->current_tab(), {0}));
        QFile printed(out);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const QImage page = fixtures::poppler_render(printed.readAll());
        const QImage original = fixtures::poppler_render(fixtures::make_pdf({{595, 842, 0, "Merhaba"}}));
        // The loop below reads both images at the same coordinates, so their sizes must agree
        // first.
        QCOMPARE(page.size(), original.size());
        int differing = 0, inked = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 300; ++x) {
                inked += qGray(original.pixel(x, y)) < 128;
                // Counts a pixel only when the grey values are more than half the range apart,
                // which lets softer edges from the second rendering pass.
                differing += std::abs(qGray(page.pixel(x, y)) - qGray(original.pixel(x, y))) > 128;
            }
        // Shows that the compared corner really contains the word. With 400 dark pixels, for
        // example, the next check allows at most 99 differing ones, while a blank print would
        // differ at nearly all of them.
        QVERIFY(inked > 100);
        QVERIFY2(differing < inked / 4, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inked)));
    }

    void print_dialog_cancel_prints_nothing()
    {
        window->open_file(file("c.pdf", {{595, 842, 0, "Bir"}}));
        // Removes whatever opening the file may have left in the status bar, so the check at the
        // end sees only what printing adds.
        window->statusBar()->clearMessage();
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->print_doc();
        QVERIFY(!window->statusBar()->currentMessage().contains(QStringLiteral("yazıcıya")));
    }

    void document_information_rows()
    {
        const QString path = file("bilgi.pdf", {{595, 842, 0, "Bir"}, {595, 842, 0, "Iki"}});
        window->open_file(path);
        QStringList rows;
        QString title;
        // Title and rows are copied out before the dialog is rejected, as it need not exist any
        // more once doc_info() returns.
        dialogs::answer_next([&](QWidget* w) {
            title = w->windowTitle();
            rows = table_rows(w);
            qobject_cast<QDialog*>(w)->reject();
        });
        window->doc_info();
        QCOMPARE(title, QStringLiteral("Belge bilgisi"));
        QVERIFY(rows.contains(QStringLiteral("Dosya=") + window->current_tab()->model->path().value_or("?")));
        // The size is in units of 1024 bytes with one decimal, so 1536 bytes would read 1.5 KB.
        QVERIFY(rows.contains(QStringLiteral("Boyut=%1 KB").arg(QFileInfo(path).size() / 1024.0, 0, 'f', 1)));
        QVERIFY(rows.contains(QStringLiteral("Sayfa sayısı=2")));
        // Uses last() and not contains(), so the position of this row is checked as well as its
        // text.
        QCOMPARE(rows.last(), QStringLiteral("Parola koruması (kayıtta)=Yok"));
    }

    void shortcut_list()
    {
        const QVector<QPair<QString, QVariant>> rows = window->_shortcut_rows();
        QVERIFY(rows.contains(qMakePair(QStringLiteral("Ctrl+P"), QVariant(QStringLiteral("Yazdır…")))));
        // Six rows are fixed, so more than six means at least one row comes from an action. The
        // slicing below relies on that.
        QCOMPARE(rows.size() > 6, true);
        const QStringList fixed{"Ctrl + fare tekerleği", "Orta tuş sürükle", "Delete", "Esc", "Shift + sürükle",
                                "Çift tıklama"};
        QStringList tail;
        for (const auto& row : rows.mid(rows.size() - 6))
            tail << row.first;
        QCOMPARE(tail, fixed);
        const auto actions = rows.mid(0, rows.size() - 6);
        // Action texts must have lost the & that marks a menu's access key. The rows are ordered
        // by shortcut and, for equal shortcuts, by description; equal descriptions are allowed
        // too.
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QVERIFY(!actions[i].second.toString().contains(QLatin1Char('&')));
            if (i > 0)
                QVERIFY2(actions[i - 1].first < actions[i].first
                             || (actions[i - 1].first == actions[i].first
                                 && actions[i - 1].second.toString() <= actions[i].second.toString()),
                         qPrintable(actions[i].first));
        }
        QString title;
        dialogs::answer_next([&title](QWidget* w) {
            // The number of rows shown is joined to the title, so one comparison covers both and
            // ties the dialog to _shortcut_rows().
            title = w->windowTitle() + QLatin1Char('|') + QString::number(table_rows(w).size());
            qobject_cast<QDialog*>(w)->reject();
        });
        window->action("help.shortcuts")->trigger();
        QCOMPARE(title, QStringLiteral("Klavye kısayolları|%1").arg(rows.size()));
    }

    void about_box()
    {
        QString seen;
        int logo_height = 0;
        // Everything needed is read before the close button is clicked. If no button bore that
        // text, the box would stay open.
        dialogs::answer_next([&](QWidget* w) {
            auto* text = w->findChild<QLabel*>(QStringLiteral("about_text"));
            logo_height = w->findChild<QLabel*>(QStringLiteral("logo"))->pixmap().height();
            seen = w->windowTitle() + QLatin1Char('|') + text->text();
            QVERIFY(text->openExternalLinks());
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Kapat"))
                    b->click();
        });
        window->action("help.about")->trigger();
        QVERIFY2(seen.startsWith(QStringLiteral("Hakkında|<h2>Korvana PDF Editör</h2>")), qPrintable(seen));
        // Each part is looked for on its own, so a failure names the missing one.
        for (const QString& part : {QStringLiteral("Sürüm 1.1.3"), QStringLiteral("<b>") + company::NAME,
                                    QStringLiteral("href='") + company::PHONE_LINK,
                                    QStringLiteral("href='mailto:") + company::EMAIL,
                                    QStringLiteral("href='") + company::WEBSITE, company::COPYRIGHT,
                                    QStringLiteral("MuPDF 1.21")})
            QVERIFY2(seen.contains(part), qPrintable(part));
        QCOMPARE(logo_height, 64);
    }

    void preferences_dialog_opens_on_the_stored_values()
    {
        ToolSettings settings;
        settings.author = QStringLiteral("Ayşe");
        settings.highlight = Rgb{0, 1, 0};
        // A settings file of its own in the temporary directory keeps the user's real preferences
        // out of the test.
        QSettings store(tmp.filePath("prefs.ini"), QSettings::IniFormat);
        store.setValue(QStringLiteral("theme"), QStringLiteral("Mor"));
        store.setValue(QStringLiteral("default_zoom"), QStringLiteral("%100"));
        PreferencesDialog dialog(nullptr, settings, store);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tercihler"));
        QCOMPARE(dialog.author->text(), QStringLiteral("Ayşe"));
        QCOMPARE(dialog.theme->currentText(), QStringLiteral("Açık")); // an unknown theme
        QCOMPARE(dialog.zoom->currentText(), QStringLiteral("%100"));
        QVERIFY(dialog.highlight->color() == settings.highlight);
        // The test leaves this colour alone, so the button must show the default of ToolSettings.
        QVERIFY(dialog.redact->color() == settings.redact_fill);
    }

    void preferences_are_stored_and_applied()
    {
        QString box;
        // The notice about restarting opens only after this dialog is accepted, so its answer is
        // queued from inside this one.
        dialogs::answer_next([&box](QWidget* w) {
            auto* dialog = qobject_cast<PreferencesDialog*>(w);
            QVERIFY(dialog);
            dialog->author->setText(QStringLiteral("Deniz"));
            dialog->theme->setCurrentText(QStringLiteral("Koyu"));
            dialog->zoom->setCurrentText(QStringLiteral("Sayfaya sığdır"));
            dialog->highlight->set_color(Rgb{0, 0, 1});
            dialog->accept();
            // the restart notice comes while the dialog still exists, hidden
            dialogs::answer_next(dialogs::press(QMessageBox::Ok, &box));
        });
        window->action("edit.preferences")->trigger();
        QCOMPARE(box, QStringLiteral("Tema|Simgelerin tamamen güncellenmesi için uygulamayı yeniden başlatın."));
        // The new values must arrive in several places: the settings the tools use, the colour
        // button in the window, and the store read at the next start.
        QCOMPARE(window->tool_settings()->author, QStringLiteral("Deniz"));
        QVERIFY(window->tool_settings()->highlight == Color(Rgb{0, 0, 1}));
        QVERIFY(window_harness::part<ColorButton>(*window, "highlight")->color() == Color(Rgb{0, 0, 1}));
        QCOMPARE(window->store()->value("author").toString(), QStringLiteral("Deniz"));
        QCOMPARE(window->store()->value("theme").toString(), QStringLiteral("Koyu"));
        QCOMPARE(window->store()->value("default_zoom").toString(), QStringLiteral("Sayfaya sığdır"));

        // the same theme again: no restart notice; Cancel changes nothing
        bool asked_twice = false;
        dialogs::answer_next([&asked_twice](QWidget* w) {
            qobject_cast<QDialog*>(w)->accept();
            // Looks for a further dialog 300 ms after accepting. If one is open, it is noted and
            // rejected so that preferences() can return.
            QTimer::singleShot(300, [&asked_twice] {
                if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    asked_twice = true;
                    box->reject();
                }
            });
        });
        window->preferences();
        // Waits longer than the timer's 300 ms, so the timer has fired before the flag is checked
        // and while the variable it refers to still exists.
        QTest::qWait(400);
        QVERIFY(!asked_twice);
        dialogs::answer_next([](QWidget* w) {
            qobject_cast<PreferencesDialog*>(w)->author->setText(QStringLiteral("Başkası"));
            qobject_cast<QDialog*>(w)->reject();
        });
        window->preferences();
        QCOMPARE(window->tool_settings()->author, QStringLiteral("Deniz"));
        // The theme was applied to the application, which outlives this window, so it is set back
        // for the tests that follow.
        theme::apply_theme(*qApp, QStringLiteral("Açık"));
    }

    void diff_colouring_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("html");
        QTest::newRow("added") << "+ x" << "<pre><span style='background:#d6f5d6;color:#064'>+ x</span></pre>";
        QTest::newRow("removed") << "-y" << "<pre><span style='background:#f8d7d7;color:#800'>-y</span></pre>";
        QTest::newRow("hunk") << "@@ -1 +1 @@" << "<pre><span style='color:#36c'>@@ -1 +1 @@</span></pre>";
        // These lines also begin with + and -, yet must stay uncoloured, so diff_html has to tell
        // them apart from added and removed lines. The line break becomes a br tag.
        QTest::newRow("file headers") << "+++ B\n--- A" << "<pre>+++ B<br>--- A</pre>";
        // Both kinds of quote are escaped as well as the angle brackets and the ampersand. The
        // leading space marks an unchanged line, which gets no span.
        QTest::newRow("markup shown literally")
            << " <b>'k\" & m</b>" << "<pre> &lt;b&gt;&#x27;k&quot; &amp; m&lt;/b&gt;</pre>";
        QTest::newRow("empty") << "" << "<pre></pre>";
    }
    void diff_colouring()
    {
        QFETCH(QString, line);
        QFETCH(QString, html);
        QCOMPARE(diff_html(line), html);
    }

    void result_dialogs()
    {
        // The text holds markup and an added line, so the plain text matches only if the dialog
        // escapes the one and colours the other without altering a character.
        TextResultDialog text(nullptr, QStringLiteral("T"), QStringLiteral(" <b>kalın</b>\n+eklenen"));
        QVERIFY(text.editor->isReadOnly());
        QCOMPARE(text.editor->toPlainText(), QStringLiteral(" <b>kalın</b>\n+eklenen"));
        QCOMPARE(text.size(), QSize(780, 560));

        // An empty list of rows is allowed and still gives a table with both column headings.
        InfoDialog empty(nullptr, QStringLiteral("Boş"), {});
        QCOMPARE(empty.table->rowCount(), 0);
        QCOMPARE(empty.table->horizontalHeaderItem(0)->text(), QStringLiteral("Özellik"));
        QCOMPARE(empty.table->horizontalHeaderItem(1)->text(), QStringLiteral("Değer"));
        // Values need not be strings: the number 42 must appear in its cell as text.
        InfoDialog numbers(nullptr, QStringLiteral("Sayılar"), {{QStringLiteral("Sayfa"), 42}});
        QCOMPARE(table_rows(&numbers), QStringList{QStringLiteral("Sayfa=42")});
        QVERIFY(numbers.table->editTriggers() == QAbstractItemView::NoEditTriggers);
    }
};

KORVANA_TEST_MAIN(TestInfoCommands)
#include "test_info_commands.moc"
