// The redaction and annotation clean-up commands of the main window, answered as a user would.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/links.h"
#include "mupdf/redactions.h"
#include "mupdf/stext.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using dialogs::press;

namespace {

// Builds the body of a stream object. /Length counts the content bytes alone; the newline before
// endstream is not part of the data.
QByteArray stream(const QByteArray& dict, const QByteArray& content)
{
    return "<< " + dict + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// "SECRET" above "PUBLIC" on a 400-point page, with the given annotations (objects 6, 7, …)
// and further objects after them.
QByteArray text_pdf(const QList<QByteArray>& annots, const QList<QByteArray>& extra = {})
{
    // The five fixed objects below take numbers 1 to 5, so annotation i is object 6 + i and the
    // extra objects start at 6 + annots.size(). With two annotations the first extra object is
    // number 8, and a caller that refers to it has to write that number itself. An object added to
    // the fixed list shifts all of these.
    QByteArray refs;
    for (int i = 0; i < annots.size(); ++i)
        refs += QByteArray::number(6 + i) + " 0 R ";
    return fixtures::make_raw_pdf(QList<QByteArray>{
                                      "<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R"
                                      " /Resources << /Font << /F1 5 0 R >> >> /Annots [" + refs + "] >>",
                                      stream("", "BT /F1 20 Tf 40 340 Td (SECRET) Tj ET\n"
                                                 "BT /F1 20 Tf 40 300 Td (PUBLIC) Tj ET"),
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                                  }
                                  + annots + extra);
}

// Spans x 35 to 125 and y 330 to 360. SECRET at 20 points starts at x 40 on baseline 340 and is
// about 81 points wide, so it ends near 121 and lies wholly inside. PUBLIC sits on baseline 300,
// below the mark, and has to survive.
const QByteArray MARK = "<< /Type /Annot /Subtype /Redact /Rect [35 330 125 360] /IC [0 0 0] >>";

// Text of the first page, with a space after each span. A search finds a word only if it was not
// split over two spans.
QString page_text(PdfDocument* model)
{
    QString text;
    for (const auto& block : mupdf::extract_text(model->page_ref(0), mupdf::TextLayer::WithAnnotations))
        for (const auto& line : block.lines)
            for (const auto& span : line.spans)
                text += span.text + ' ';
    return text;
}

} // namespace

// Each test queues its dialog answers before triggering the action, because the message box is
// answered while trigger() is still running. The results can therefore be checked right after it,
// with no waiting.
class TestRedactionCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    // The pointer is borrowed from the window: do not delete it or keep it past cleanup().
    PdfDocument* open(const QString& name, const QByteArray& pdf)
    {
        return window_harness::open_document(*window, tmp.filePath(name), pdf);
    }
    QString status() const { return window->statusBar()->currentMessage(); }

private slots:
    // Qt Test runs init() before and cleanup() after each test function, so no test sees the
    // window or undo history of another. The temporary folder is shared by them all.
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void apply_without_marks_only_informs()
    {
        PdfDocument* doc = open("a.pdf", text_pdf({}));
        QVERIFY(window->action("document.apply_redactions")->isEnabled());
        QString seen;
        // The text stored in seen is the box's title and message joined by "|".
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        window->action("document.apply_redactions")->trigger();
        QCOMPARE(seen, QStringLiteral("Karartma|Bekleyen karartma yok. Önce Karartma aracıyla alan işaretleyin."));
        QVERIFY(!doc->can_undo());
    }

    void apply_asks_then_removes_and_undo_restores()
    {
        PdfDocument* doc = open("a.pdf", text_pdf({MARK}));
        QString seen;
        dialogs::answer_next(press(QMessageBox::No, &seen));
        window->action("document.apply_redactions")->trigger();
        QCOMPARE(seen, QStringLiteral("Karartmaları uygula|1 karartma alanı kalıcı olarak uygulanacak.\nAltındaki "
                                      "metin, görsel ve çizimler tamamen silinir.\n\nDevam edilsin mi?"));
        // Answering No must leave no undo step behind.
        QVERIFY(!doc->can_undo());

        dialogs::answer_next(press(QMessageBox::Yes));
        window->action("document.apply_redactions")->trigger();
        QCOMPARE(doc->undo_label(), QStringLiteral("Karartmaları uygula"));
        QCOMPARE(status(), QStringLiteral("1 karartma 1 sayfada uygulandı."));
        // Reads the text back from the page, so a black box merely painted over the word would not
        // pass.
        QVERIFY(!page_text(doc).contains(QStringLiteral("SECRET")));
        QVERIFY(page_text(doc).contains(QStringLiteral("PUBLIC")));
        QVERIFY(mupdf::redaction_marks(doc->page_ref(0)).empty());

        // One undo has to bring back both the text and the mark.
        doc->undo();
        QVERIFY(page_text(doc).contains(QStringLiteral("SECRET")));
        QCOMPARE(int(mupdf::redaction_marks(doc->page_ref(0)).size()), 1);
    }

    // The stamp's 80-point form is stretched over a 160-point rectangle, doubling its width:
    // STAMPED runs from x 44 to about 160, while the mark ends at 125.
    void apply_that_fails_its_check_is_told_and_taken_back()
    {
        // A stamp writes over the mark and reaches out of it; the redaction cannot take its
        // words away.
        PdfDocument* doc = open(
            "a.pdf",
            text_pdf({MARK, "<< /Type /Annot /Subtype /Stamp /Rect [40 335 200 355] /AP << /N 8 0 R >> >>"},
                     {stream("/Type /XObject /Subtype /Form /BBox [0 0 80 20] /Resources << /Font << /F1 5 0 R >> >>",
                             "BT /F1 12 Tf 2 4 Td (STAMPED) Tj ET")}));
        QString told;
        // One trigger raises two boxes, the question and then the error, so both answers are
        // queued beforehand.
        dialogs::answer_sequence({press(QMessageBox::Yes), press(QMessageBox::Ok, &told)});
        window->action("document.apply_redactions")->trigger();
        QVERIFY2(told.startsWith(QStringLiteral("Hata|İşlem başarısız:\n")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("1. sayfada işaretli alandaki metin kaldırılamadı")), qPrintable(told));
        // A failed run leaves no step, and the text and the mark are as they were.
        QVERIFY(!doc->can_undo());
        QVERIFY(page_text(doc).contains(QStringLiteral("SECRET")));
        QCOMPARE(int(mupdf::redaction_marks(doc->page_ref(0)).size()), 1);
    }

    void flatten_and_remove_annotations()
    {
        const QByteArray pdf = fixtures::make_form_pdf({
            "<< /Type /Annot /Subtype /Highlight " + fixtures::form_rect(10, 10, 60, 20)
                + " /QuadPoints [10 290 60 290 10 280 60 280] /C [1 1 0] >>",
            "<< /Type /Annot /Subtype /Square " + fixtures::form_rect(20, 40, 120, 80) + " /C [1 0 0] >>",
            "<< /Type /Annot /Subtype /Text " + fixtures::form_rect(100, 10, 120, 30) + " /Contents (Not) >>",
            "<< /Type /Annot /Subtype /Link " + fixtures::form_rect(10, 100, 90, 120)
                + " /Border [0 0 0] /A << /S /URI /URI (https://example.org) >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /V (Ali) /F 4 " + fixtures::form_rect(10, 150, 150, 170)
                + " >>",
        });
        PdfDocument* doc = open("form.pdf", pdf);
        QString seen;
        dialogs::answer_next(press(QMessageBox::Yes, &seen));
        window->action("document.remove_annotations")->trigger();
        QCOMPARE(seen, QStringLiteral("Açıklamaları kaldır|Tüm açıklamalar (vurgular, notlar, çizimler) silinsin mi?"));
        // The highlight, the square and the note are counted. The link and the form field are not,
        // and both stay on the page.
        QCOMPARE(status(), QStringLiteral("3 açıklama silindi."));
        QCOMPARE(doc->undo_label(), QStringLiteral("Açıklamaları kaldır"));
        QVERIFY(mupdf::page_annots(doc->page_ref(0)).empty());
        QCOMPARE(int(mupdf::page_links(doc->page_ref(0)).size()), 1);
        QCOMPARE(int(mupdf::page_widgets(doc->page_ref(0)).size()), 1);
        doc->undo();
        QCOMPARE(int(mupdf::page_annots(doc->page_ref(0)).size()), 3);

        dialogs::answer_next(press(QMessageBox::No));
        window->action("document.flatten")->trigger();
        // The undo above may have left nothing to undo, so either an empty history or a step with
        // another label will do.
        QVERIFY(!doc->can_undo() || doc->undo_label() != QStringLiteral("Düzleştir"));
        dialogs::answer_next(press(QMessageBox::Yes, &seen));
        window->action("document.flatten")->trigger();
        QCOMPARE(seen, QStringLiteral("Düzleştir|Tüm açıklamalar ve form alanları sayfa içeriğine gömülecek (artık "
                                      "düzenlenemez). Devam?"));
        QCOMPARE(doc->undo_label(), QStringLiteral("Düzleştir"));
        QVERIFY(mupdf::page_annots(doc->page_ref(0)).empty());
        // With the field gone, the "Ali" found below can only come from the page content.
        QVERIFY(mupdf::page_widgets(doc->page_ref(0)).empty());
        QCOMPARE(int(mupdf::page_links(doc->page_ref(0)).size()), 1);
        QVERIFY(page_text(doc).contains(QStringLiteral("Ali")));
        QVERIFY(fixtures::qpdf_check(doc->build_bytes()));
        doc->undo();
        QCOMPARE(int(mupdf::page_widgets(doc->page_ref(0)).size()), 1);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// declaration.
KORVANA_TEST_MAIN(TestRedactionCommands)
#include "test_redaction_commands.moc"
