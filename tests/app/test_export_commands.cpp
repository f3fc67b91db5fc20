// The conversion and export commands of the main window, answered the way a user would.

#include "dialogs.h"
#include "dialogs/export_images_dialog.h"
#include "dialogs/file_list_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/pages.h"
#include "panels/thumbnail_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using dialogs::choose_file;
using dialogs::press;

namespace {

// A file that can't be opened reads as empty, so a missing export fails the comparison with its
// expected bytes instead of stopping the test.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Accepts the export dialog after reading its page field into `pages`.
std::function<void(QWidget*)> accept_export(const QString& range, QString* pages = nullptr)
{
    // Captures by value because the handler runs later, from inside the triggered command, when
    // the `range` reference may be gone. The string behind `pages` must outlive that command.
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<ExportImagesDialog*>(w);
        QVERIFY(dialog);
        // Must come before setText below, or the test would read back its own range instead of the
        // preset.
        if (pages)
            *pages = dialog->pages->text();
        dialog->pages->setText(range);
        // PDF user space has 72 units per inch, so 36 gives one pixel for two points and keeps the
        // rendering small.
        dialog->dpi->setValue(36);
        dialog->accept();
    };
}

// Answers dialogs one after the other. Unlike dialogs::answer_sequence, the next answer does
// not wait for the previous dialog to be destroyed, only for another one to be active: the
// export dialog lives on the command's stack while the folder dialog and the question follow.
void answer_in_turn(std::vector<std::function<void(QWidget*)>> answers, QWidget* previous = nullptr)
{
    // Ends the recursion: each call arms one answer and hands on the rest.
    if (answers.empty())
        return;
    auto first = answers.front();
    std::vector<std::function<void(QWidget*)>> rest(answers.begin() + 1, answers.end());
    // A QPointer turns null when the dialog dies, so a new dialog that happens to get the same
    // address is not mistaken for the old one.
    QPointer<QWidget> before(previous);
    dialogs::answer_next(
        [first, rest](QWidget* w) {
            // The next answer is armed only after this one has acted, with `w` as the dialog to
            // skip. In the export tests the export dialog is answered, then skipped while the
            // folder dialog is awaited.
            first(w);
            answer_in_turn(rest, w);
        },
        [before] {
            QWidget* w = QApplication::activeModalWidget();
            // For the first answer, or once the previous dialog is destroyed, `before` is null and
            // whichever modal widget is active qualifies.
            return w && w != before.data() ? w : nullptr;
        });
}

} // namespace

// The private slots run as tests, with init and cleanup around each run. The temporary directory
// is shared by them, so each test uses file and folder names of its own; a reused folder would
// upset the checks on directory contents.
class TestExportCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Declared after `tmp` and therefore destroyed before it, so the window is gone when the
    // directory is removed.
    std::unique_ptr<MainWindow> window;

    // Looks the document up anew on each call, so after a command that opens a tab it returns the
    // new tab's document. A tab must be open.
    PdfDocument* model() const { return window->current_tab()->model; }
    void open(const QString& name, int pages) { window_harness::open_pages(*window, tmp.filePath(name), pages); }
    QString folder(const QString& name)
    {
        QDir().mkpath(tmp.filePath(name));
        return tmp.filePath(name);
    }

private slots:
    // A new window for each run keeps tabs and status messages from leaking into the next test.
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void images_to_pdf_fits_the_paper_or_takes_the_image_size()
    {
        QVERIFY(window->action("file.images_to_pdf")->isEnabled()); // also without a document
        const QString photo = tmp.filePath(QStringLiteral("manzara.png"));
        QVERIFY(fixtures::two_colour_image(QSize(400, 200)).save(photo));
        for (const QString& choice : {QStringLiteral("A4 sayfaya sığdır"), QStringLiteral("Görsel boyutunda")}) {
            // Both choices run in the same window, so the tab count is compared with its value
            // before the command, not with a fixed number.
            const int tabs_before = window_harness::tabs(*window)->count();
            QStringList offered;
            // Armed before the trigger, which does not return until the dialog is closed.
            // Capturing locals by reference works because the handler runs during that call.
            dialogs::answer_next([&](QWidget* w) {
                auto* dialog = qobject_cast<FileListDialog*>(w);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Görsellerden PDF"));
                auto* box = dialog->findChild<QComboBox*>();
                for (int i = 0; i < box->count(); ++i)
                    offered << box->itemText(i);
                box->setCurrentText(choice);
                dialog->add_paths({photo});
                dialog->accept();
            });
            window->action("file.images_to_pdf")->trigger();
            // value() gives an empty string for a missing index, so a dialog that never appeared
            // fails here rather than crashing.
            QCOMPARE(offered.value(0), QStringLiteral("Görsel boyutunda"));
            QCOMPARE(offered.value(2), QStringLiteral("A4 sayfaya sığdır"));
            QCOMPARE(window_harness::tabs(*window)->count(), tabs_before + 1);
            QVERIFY(model()->modified());
            const auto page = mupdf::page_geometry(model()->doc(), 0);
            // The result is serialised and then checked by qpdf and drawn by Poppler, so a mistake
            // shared by MuPDF's own writer and reader would still show.
            const QByteArray saved = mupdf::write_pdf(model()->doc(), mupdf::compacting());
            QVERIFY(fixtures::qpdf_check(saved));
            const QImage drawn = fixtures::poppler_render(saved);
            const int mid = drawn.height() / 2;
            if (choice.startsWith(QLatin1String("A4"))) {
                // A4 lies on its side for the wide picture. Within the margins 802 by 555 points
                // remain; at 2:1 the picture becomes 802 by 401, so the width is the limit. It
                // spans columns 20 to 822: 10 and 831 fall in the margins, 25 and 816 just inside
                // the red and blue ends.
                QCOMPARE(QSizeF(page.width, page.height), QSizeF(842, 595));
                // 20-point margins left and right; the picture fills the width between them
                QCOMPARE(drawn.pixel(10, mid), qRgb(255, 255, 255));
                QCOMPARE(drawn.pixel(831, mid), qRgb(255, 255, 255));
                QVERIFY(qRed(drawn.pixel(25, mid)) > 200 && qBlue(drawn.pixel(25, mid)) < 60);
                QVERIFY(qBlue(drawn.pixel(816, mid)) > 200 && qRed(drawn.pixel(816, mid)) < 60);
            } else {
                // 400 by 200 pixels must give a 2:1 page. Only the ratio is checked, not the
                // scale.
                QCOMPARE(page.width, 2 * page.height); // the picture's own shape, no margin
                QVERIFY(qRed(drawn.pixel(1, mid)) > 200 && qBlue(drawn.pixel(1, mid)) < 60);
            }
        }
    }

    void text_export_proposes_the_document_name_data()
    {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QByteArray>("starts");
        // Only the beginning of the output is compared; the text row pins the page heading, the
        // Markdown row the separator between pages.
        QTest::newRow("txt") << "txt" << QByteArray("===== Sayfa 1 =====\nSayfa 1\n");
        QTest::newRow("md") << "md" << QByteArray("Sayfa 1\n\n---\n\nSayfa 2\n");
        QTest::newRow("html") << "html" << QByteArray("<!DOCTYPE html>");
        QTest::newRow("json") << "json" << QByteArray("[\n {\n  \"page\": 1,");
    }
    void text_export_proposes_the_document_name()
    {
        QFETCH(QString, fmt);
        QFETCH(QByteArray, starts);
        // The document is built from bytes with an empty path, so there is no file name to propose
        // and the untitled name is expected below.
        window->_add_tab(new PdfDocument(QString(), fixtures::make_pdf(2)));
        // A new data row needs an entry here, since operator[] yields a null action for an unknown
        // key.
        const QMap<QString, QAction*> actions{{QStringLiteral("txt"), window->action("export.text")},
                                               {QStringLiteral("md"), window->action("export.markdown")},
                                               {QStringLiteral("html"), window->action("export.html")},
                                               {QStringLiteral("json"), window->action("export.json")}};
        // Differs from the proposed name, so the test also shows that the file goes where the user
        // chose.
        const QString target = tmp.filePath(QStringLiteral("cikti.") + fmt);
        QString proposed;
        dialogs::answer_next(choose_file(target, &proposed));
        actions[fmt]->trigger();
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Adsız.") + fmt);
        QVERIFY2(read_all(target).startsWith(starts), read_all(target).left(80).constData());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Dışa aktarıldı: ") + target);
        QVERIFY(!model()->modified());
    }

    void table_export_reports_zero_tables()
    {
        open(QStringLiteral("tablosuz.pdf"), 1);
        QString proposed;
        QString seen;
        // Finding no table is still reported in a box, which has to be answered or the command
        // would not return.
        dialogs::answer_sequence({choose_file(tmp.filePath(QStringLiteral("t.csv")), &proposed), press(QMessageBox::Ok, &seen)});
        window->action("export.tables")->trigger();
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("tablosuz_tablolar.csv"));
        QCOMPARE(seen, QStringLiteral("Tablolar|0 tablo bulundu ve kaydedildi."));
    }

    void selected_thumbnails_preset_the_page_field()
    {
        open(QStringLiteral("on.pdf"), 10);
        ThumbnailPanel* thumbs = window->current_tab()->thumbs;
        // Drops whatever selection opening the document left, which would otherwise add pages to
        // the list.
        thumbs->clearSelection();
        // Rows count from 0 and pages from 1, so rows 1, 3 and 8 must appear as 2,4,9.
        for (int row : {1, 3, 8})
            thumbs->item(row)->setSelected(true);
        QString pages;
        dialogs::answer_next([&](QWidget* w) {
            pages = qobject_cast<ExportImagesDialog*>(w)->pages->text();
            qobject_cast<QDialog*>(w)->reject();
        });
        window->action("page.export_images")->trigger();
        QCOMPARE(pages, QStringLiteral("2,4,9"));

        // one selected page leaves the dialog's own preset
        thumbs->clearSelection();
        thumbs->item(4)->setSelected(true);
        dialogs::answer_next([&](QWidget* w) {
            pages = qobject_cast<ExportImagesDialog*>(w)->pages->text();
            qobject_cast<QDialog*>(w)->reject();
        });
        window->action("export.page_images")->trigger();
        // Passing the single row on would have given 5. `pages` still holds 2,4,9 from the first
        // half, so a dialog that failed to appear is noticed too.
        QCOMPARE(pages, QStringLiteral("tümü"));
    }

    void existing_images_are_replaced_only_when_the_user_agrees()
    {
        open(QStringLiteral("rapor.pdf"), 2);
        const QString out = folder(QStringLiteral("gorseller"));
        // The name must be exactly what the export gives page 1, or there is no clash and no
        // question. The content is not an image, which lets the decoding check at the end prove
        // the replacement.
        const QString first = fixtures::write_file(QDir(out).filePath(QStringLiteral("rapor_sayfa0001.png")), "eski");
        QString question;
        answer_in_turn({accept_export(QStringLiteral("1-2")), choose_file(out), press(QMessageBox::No, &question)});
        window->action("export.page_images")->trigger();
        QVERIFY2(question.contains(QStringLiteral("Üzerlerine yazılsın mı?")), qPrintable(question));
        QCOMPARE(read_all(first), QByteArray("eski"));
        // Refusing stops the whole export: page 2 is not written either, although its name was
        // free. Hidden files are listed so that leftovers would show up.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("rapor_sayfa0001.png")}));

        answer_in_turn({accept_export(QStringLiteral("1-2")), choose_file(out), press(QMessageBox::Yes)});
        window->action("export.page_images")->trigger();
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("rapor_sayfa0001.png"), QStringLiteral("rapor_sayfa0002.png")}));
        QVERIFY(!QImage(first).isNull());
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("2 görsel kaydedildi: ") + out);
    }

    void an_unreadable_page_range_ends_quietly()
    {
        open(QStringLiteral("bozuk.pdf"), 2);
        const QString out = folder(QStringLiteral("bozuk"));
        bool boxed = false;
        answer_in_turn({accept_export(QStringLiteral("iki")), choose_file(out)});
        // a message box would be the third modal widget
        QTimer::singleShot(1500, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxed = true;
                box->reject();
            }
        });
        window->action("export.page_images")->trigger();
        // Outlasts the 1500 ms timer, whose handler writes to the local `boxed` and so must run
        // before this function returns.
        QTest::qWait(1600);
        QVERIFY(!boxed);
        QVERIFY(QDir(out).isEmpty());
    }

    void cancelling_keeps_the_images_written_and_counts_them()
    {
        open(QStringLiteral("uzun.pdf"), 40);
        const QString out = folder(QStringLiteral("iptal"));
        answer_in_turn({accept_export(QStringLiteral("tümü")), choose_file(out)});
        // Armed alongside the two answers above and found as a child of the window, so it does not
        // depend on which modal widget is active.
        dialogs::answer_next([](QWidget* w) { qobject_cast<QProgressDialog*>(w)->cancel(); },
                             [this] { return window->findChild<QProgressDialog*>(); });
        window->action("export.page_images")->trigger();
        const int written = int(QDir(out).entryList(QDir::Files).size());
        // How many pages are written before the cancel depends on timing, so only the bounds are
        // fixed and the message is compared with the files counted on disk.
        QVERIFY2(written >= 1 && written < 40, qPrintable(QString::number(written)));
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("%1 görsel kaydedildi: %2").arg(written).arg(out));
        QVERIFY(!window->findChild<QProgressDialog*>());
    }

    void embedded_images_are_counted_in_an_information_box()
    {
        CORPUS_FILE(sample, QStringLiteral("pdflatex-image.pdf"));
        window->open_file(sample);
        const QString out = folder(QStringLiteral("gomulu"));
        QString seen;
        dialogs::answer_sequence({choose_file(out), press(QMessageBox::Ok, &seen)});
        window->action("export.embedded_images")->trigger();
        const QStringList files = QDir(out).entryList(QDir::Files);
        // Guards the index below; the list is sorted by name, so the first entry is predictable.
        QVERIFY(!files.isEmpty());
        QVERIFY(files[0].startsWith(QStringLiteral("pdflatex-image_s1_x")));
        QCOMPARE(seen, QStringLiteral("Görseller|%1 görsel çıkarıldı.").arg(files.size()));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// after it, as done below.
KORVANA_TEST_MAIN(TestExportCommands)
#include "test_export_commands.moc"
