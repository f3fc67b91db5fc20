// The OCR command as a user drives it: the dialog, the progress dialog and its "İptal", the
// error and help boxes, and the step it leaves in the history.

#include "dialogs.h"
#include "dialogs/ocr_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/stext.h"
#include "operations/ocr.h"
#include "scan_fixtures.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using dialogs::press;

using window_harness::page_labels;

namespace {

// Answers the OCR dialog with the given pages, languages and resolution (0: automatic);
// `defaults` learns whether the dialog came up with its defaults.
std::function<void(QWidget*)> ocr_answer(const QString& pages, const QString& lang, int dpi, bool* defaults = nullptr)
{
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<OcrDialog*>(w);
        if (!dialog) {
            qWarning("not the OCR dialog");
            return;
        }
        if (defaults)
            *defaults = !dialog->include_text_pages->isChecked() && !dialog->rerender->isChecked() && dialog->dpi->value() == 0
                        && dialog->dpi->text().startsWith(QStringLiteral("Otomatik"));
        dialog->pages->setText(pages);
        dialog->lang->setText(lang);
        dialog->dpi->setValue(dpi);
        dialog->accept();
    };
}

// Finds the progress dialog from outside, by searching the top-level windows. Hidden ones are
// passed over, so the result is null before the dialog shows and after it goes.
QProgressDialog* shown_progress()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

} // namespace

class TestOcrCommand : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Made anew by init() for each test, so no test sees the documents or history of another.
    std::unique_ptr<MainWindow> window;

    PdfDocument* open(const QString& name, int pages)
    {
        return window_harness::open_pages(*window, tmp.filePath(name), pages);
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips the whole class, including the test of the help box.
        if (!operations::tesseract_available())
            QSKIP("Tesseract language data is not installed");
    }
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    // The scan of a mixed file becomes searchable, its text page is left alone and the status
    // line says both; the window keeps running meanwhile; one undo step "OCR" brings the old
    // document back.
    void recognises_the_scan_as_one_step()
    {
        PdfDocument* doc = window_harness::open_document(*window, tmp.filePath(QStringLiteral("a.pdf")), fixtures::mixed_pdf());
        const QString before = page_labels(doc);
        bool defaults = false;
        dialogs::answer_next(ocr_answer(QStringLiteral("tümü"), QStringLiteral("tur+eng"), 0, &defaults));
        int ticks = 0;
        int highest = -1;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            if (QProgressDialog* p = shown_progress())
                highest = std::max(highest, p->value());
        });
        ticker.start(20);
        window->action("document.ocr")->trigger();
        ticker.stop();
        QVERIFY(defaults);
        QVERIFY2(ticks >= 3, "the event loop stood still while the pages were read");
        QVERIFY(highest >= 1);
        QCOMPARE(doc->undo_label(), QStringLiteral("OCR"));
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("OCR tamamlandı: 1 sayfada metin tanındı; 1 sayfa zaten metin içerdiği için atlandı."));
        const QStringList labels = page_labels(doc).split(QLatin1Char('|'));
        QCOMPARE(labels[0], before.split(QLatin1Char('|'))[0]);
        QVERIFY2(labels[1].contains(QStringLiteral("Çağlayan")), qPrintable(labels[1]));
        QCOMPARE(doc->undo_history().size(), size_t(1));
        doc->undo();
        QCOMPARE(page_labels(doc), before);
        QVERIFY(!doc->can_undo());
    }

    // When every chosen page already has text nothing is changed and a box says why.
    void text_pages_only_change_nothing()
    {
        PdfDocument* doc = open("t.pdf", 2);
        QString seen;
        dialogs::answer_sequence({ocr_answer(QStringLiteral("tümü"), QStringLiteral("eng"), 0), press(QMessageBox::Ok, &seen)});
        window->action("document.ocr")->trigger();
        QCOMPARE(seen, QStringLiteral("OCR|0 sayfada metin tanındı; 2 sayfa zaten metin içerdiği için atlandı."));
        QVERIFY(!doc->can_undo());
        QVERIFY(!doc->modified());
    }

    // "İptal" during page 2 ends the work soon: the document and its history stay as they were.
    void cancelling_leaves_everything()
    {
        QList<QImage> scans;
        for (int i = 0; i < 5; ++i)
            scans << fixtures::scan_image(fixtures::turkish_lines(), 300);
        PdfDocument* doc =
            window_harness::open_document(*window, tmp.filePath(QStringLiteral("b.pdf")), fixtures::image_pages_pdf(scans));
        const QString before = page_labels(doc);
        dialogs::answer_next(ocr_answer(QStringLiteral("tümü"), QStringLiteral("tur+eng"), 300));
        QElapsedTimer since_cancel;
        int value_at_cancel = -1;
        dialogs::answer_next(
            [&](QWidget* w) {
                auto* progress = qobject_cast<QProgressDialog*>(w);
                value_at_cancel = progress->value();
                since_cancel.start();
                QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            },
            [] {
                QProgressDialog* p = shown_progress();
                return p && p->value() >= 1 ? p : nullptr;
            });
        window->action("document.ocr")->trigger();
        QVERIFY(since_cancel.isValid());
        QVERIFY(value_at_cancel >= 1 && value_at_cancel < 5);
        QVERIFY2(since_cancel.elapsed() < 5000, qPrintable(QString::number(since_cancel.elapsed())));
        QCOMPARE(page_labels(doc), before);
        QVERIFY(!doc->can_undo());
        QVERIFY(!doc->modified());
        QTRY_VERIFY(!shown_progress());
    }

    // A language without data is named in the error box; nothing changes.
    void missing_language_is_reported()
    {
        PdfDocument* doc = open("c.pdf", 2);
        QString seen;
        dialogs::answer_sequence({ocr_answer(QStringLiteral("tümü"), QStringLiteral("tur+xyz"), 150),
                                  press(QMessageBox::Ok, &seen)});
        window->action("document.ocr")->trigger();
        QVERIFY2(seen.startsWith(QStringLiteral("Hata|İşlem başarısız:\n")), qPrintable(seen));
        QVERIFY2(seen.contains(QStringLiteral("\"xyz\" dili")), qPrintable(seen));
        QVERIFY(!doc->can_undo());
    }

    // Without language data the help box tells how to install it, and no dialog follows.
    void help_without_tesseract()
    {
        open("d.pdf", 1);
        QTemporaryDir empty;
        const QByteArray saved = qgetenv("TESSDATA_PREFIX");
        qputenv("TESSDATA_PREFIX", empty.path().toLocal8Bit());
        QString seen;
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        window->action("document.ocr")->trigger();
        if (saved.isEmpty())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", saved);
        QVERIFY2(seen.startsWith(QStringLiteral("OCR|Tesseract OCR bulunamadı.\n\n1) ")), qPrintable(seen));
        QVERIFY(seen.contains(QStringLiteral("tesseract-ocr-tur")));
        QVERIFY(seen.endsWith(QStringLiteral("3) Uygulamayı yeniden başlatın.")));
    }
};

KORVANA_TEST_MAIN(TestOcrCommand)
#include "test_ocr_command.moc"
