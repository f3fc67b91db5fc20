// A digitally signed document in the window: the bar above the view tells whether its
// signatures are intact, the "İmzalar" panel lists them, and a row leads to its widget's page.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "panels/signature_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "signed_fixtures.h"
#include "test_main.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

class TestSignaturePanel : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    QByteArray signed_;
    std::unique_ptr<MainWindow> window;

    DocumentTab* tab() const { return window->current_tab(); }
    QTreeWidget* rows() const { return tab()->signatures->tree; }
    // Opens `pdf` and lets the check that follows the first paint run.
    void open(const QByteArray& pdf, const QString& name)
    {
        window_harness::open_document(*window, tmp.filePath(name), pdf);
        QCoreApplication::processEvents();
    }
    QString bar_text() const { return tab()->signature_bar->isVisibleTo(tab()) ? tab()->signature_label->text() : QString(); }

private slots:
    void initTestCase()
    {
        signed_ = fixtures::make_signed_form_pdf(tmp.path());
        QVERIFY(!signed_.isEmpty());
    }
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    // Intact but signed by a CA nobody trusts: valid for the bar, told apart in the panel.
    void intact_signature_is_valid()
    {
        open(signed_, QStringLiteral("imzali.pdf"));
        QCOMPARE(bar_text(), QStringLiteral("Bu belge dijital olarak imzalanmış — 1 imza geçerli"));
        QCOMPARE(tab()->signature_bar->property("warning").toBool(), false);
        QCOMPARE(tab()->sidebar->tabText(7), QStringLiteral("İmzalar"));
        QCOMPARE(tab()->sidebar->tabText(6), QStringLiteral("Katmanlar"));
        QCOMPARE(rows()->topLevelItemCount(), 1);
        QTreeWidgetItem* row = rows()->topLevelItem(0);
        QCOMPARE(row->text(0), QStringLiteral("Deneme Imzaci (Korvana Test)"));
        QCOMPARE(row->text(1), QStringLiteral("Geçerli, ancak imzacı güvenilir listede değil"));
        QVERIFY(row->child(0)->text(1).endsWith(QStringLiteral("(imzalı öznitelik)")));
        QVERIFY(!tab()->signatures->empty_label->isVisibleTo(tab()->signatures));

        tab()->signature_button->click();
        QCOMPARE(tab()->sidebar->currentWidget(), tab()->signatures);
    }

    // One byte changed inside the signed range.
    void tampered_signature_is_invalid()
    {
        QByteArray tampered = signed_;
        const qsizetype at = tampered.indexOf("Sozlesme metni");
        QVERIFY(at > 0);
        tampered[at] = 'X';
        open(tampered, QStringLiteral("degismis.pdf"));
        QCOMPARE(bar_text(), QStringLiteral("Bu belge dijital olarak imzalanmış — 1 imza geçersiz"));
        QCOMPARE(tab()->signature_bar->property("warning").toBool(), true);
        QCOMPARE(rows()->topLevelItem(0)->text(1), QStringLiteral("Belge imzadan sonra değiştirildi"));
    }

    // A save appends a revision: the signature, checked again, no longer covers the whole file
    // but stays valid, and the panel says what came after it.
    void appending_save_is_checked_again()
    {
        open(signed_, QStringLiteral("not.pdf"));
        PdfDocument* model = tab()->model;
        auto later = [this] { return rows()->topLevelItem(0)->child(rows()->topLevelItem(0)->childCount() - 1)->text(1); };
        QCOMPARE(later(), QStringLiteral("İmzadan sonra değişiklik yok"));
        QVERIFY(model->edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
            mupdf::add_note(model->page_ref(0), QPointF(40, 40), mupdf::AnnotStyle{});
        }));
        window->a_save->trigger();
        QVERIFY(!model->modified());
        QCoreApplication::processEvents();
        QCOMPARE(bar_text(), QStringLiteral("Bu belge dijital olarak imzalanmış — 1 imza geçerli"));
        QCOMPARE(later(), QStringLiteral("İmzadan sonra yalnızca not ya da form değerleri eklendi"));
    }

    void unsigned_document_shows_no_bar()
    {
        open(fixtures::make_pdf(2), QStringLiteral("imzasiz.pdf"));
        QVERIFY(!tab()->model->holds_signatures());
        QCOMPARE(bar_text(), QString());
        QCOMPARE(rows()->topLevelItemCount(), 0);
        QVERIFY(tab()->signatures->empty_label->isVisibleTo(tab()->signatures));
        QCOMPARE(tab()->signatures->empty_label->text(), QStringLiteral("Belgede dijital imza yok."));
    }

    // The widget sits on the second of two pages; its /P names the first, wrongly.
    void activating_a_row_shows_the_widget_page()
    {
        const QByteArray pdf = fixtures::sign_placeholder(
            fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R] >>",
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [20 20 120 60] /P 3 0 R /V 6 0 R >>",
                fixtures::signature_placeholder(),
            }),
            tmp.path());
        QVERIFY(!pdf.isEmpty());
        open(pdf, QStringLiteral("iki.pdf"));
        QCOMPARE(tab()->view->current_page(), 0);
        QCOMPARE(rows()->topLevelItemCount(), 1);
        emit rows()->itemActivated(rows()->topLevelItem(0), 0);
        QCOMPARE(tab()->view->current_page(), 1);
    }
};

KORVANA_TEST_MAIN(TestSignaturePanel)
#include "test_signature_panel.moc"
