// A digitally signed document in the window: the bar above the view tells whether its
// signatures are intact, the "İmzalar" panel lists them, a row leads to its widget and opens
// the details, and the certificates trusted in the preferences count.

#include "dialogs.h"
#include "dialogs/preferences_dialog.h"
#include "dialogs/signature_details_dialog.h"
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
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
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
        window->action("file.save")->trigger();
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

    // The widget sits on the second of two pages; its /P names the first, wrongly. Its area is
    // told on the unrotated page whatever the page's /Rotate, and a click on the row scrolls to
    // it and selects it, where before it only reached the page.
    void clicking_a_row_shows_the_widget_data()
    {
        QTest::addColumn<int>("rotation");
        for (int rotation : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QString::number(rotation))) << rotation;
    }
    void clicking_a_row_shows_the_widget()
    {
        QFETCH(int, rotation);
        const QByteArray second = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate "
            + QByteArray::number(rotation) + " /Annots [5 0 R] >>";
        const QByteArray pdf = fixtures::sign_placeholder(
            fixtures::make_raw_pdf({
                "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 2000] >>",
                second,
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /Rect [20 300 120 340] /P 3 0 R /V 6 0 R >>",
                fixtures::signature_placeholder(),
            }),
            tmp.path());
        QVERIFY(!pdf.isEmpty());
        open(pdf, QStringLiteral("iki.pdf"));
        QCOMPARE(tab()->view->current_page(), 0);
        QCOMPARE(rows()->topLevelItemCount(), 1);
        const operations::SignatureReport& report = tab()->signatures->reports().at(0);
        QCOMPARE(report.page, 1);
        QCOMPARE(report.rect, QRectF(20, 60, 100, 40)); // y measured down from the top

        rows()->itemClicked(rows()->topLevelItem(0), 0);
        PdfView* view = tab()->view;
        QCOMPARE(view->current_page(), 1);
        const QRectF shown = view->mapFromScene(view->pdf_rect_to_scene(1, report.rect)).boundingRect();
        QVERIFY(view->viewport()->rect().contains(shown.toRect()));
        QVERIFY(view->annot_selection().has_value());
        QCOMPARE(view->annot_selection()->kind, PdfView::AnnotKind::WIDGET);
        QCOMPARE(view->page_widget(1, view->annot_selection()->xref)->name, QStringLiteral("imza"));

        // a signed field is not offered for signing again
        QSignalSpy signing(view, &PdfView::emptySignatureFieldClicked);
        QSignalSpy told(view, &PdfView::message);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, shown.center().toPoint());
        QCOMPARE(signing.count(), 0);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("Bu alan dijital olarak imzalanmış; ayrıntılar İmzalar panelinde."));
    }

    void details_show_chain_ranges_and_algorithms()
    {
        open(signed_, QStringLiteral("ayrinti.pdf"));
        SignaturePanel* panel = tab()->signatures;
        QVERIFY(!panel->details_button->isEnabled()); // no row chosen yet
        rows()->setCurrentItem(rows()->topLevelItem(0)->child(0)); // a line of details counts too
        QVERIFY(panel->details_button->isEnabled());
        QStringList chain;
        QString ranges, algorithms, later, status;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<SignatureDetailsDialog*>(w);
            QVERIFY(dialog);
            for (int i = 0; i < dialog->chain->topLevelItemCount(); ++i)
                chain << dialog->chain->topLevelItem(i)->text(0) + QStringLiteral(" / ") + dialog->chain->topLevelItem(i)->text(1);
            ranges = dialog->ranges->text();
            algorithms = dialog->algorithms->text();
            later = dialog->later->text();
            status = dialog->status->text();
            dialog->reject();
        });
        panel->details_button->click();
        QCOMPARE(chain, (QStringList{QStringLiteral("CN=Deneme Imzaci, O=Korvana Test / CN=Korvana Deneme Kok, O=Korvana Test"),
                                     QStringLiteral("CN=Korvana Deneme Kok, O=Korvana Test / CN=Korvana Deneme Kok, O=Korvana Test")}));
        QVERIFY2(ranges.startsWith(QStringLiteral("Baytlar 0–")), qPrintable(ranges));
        QVERIFY(ranges.endsWith(QStringLiteral("dosyanın tamamını kapsıyor.")));
        QCOMPARE(algorithms, QStringLiteral("Biçim (SubFilter): adbe.pkcs7.detached\nÖzet: SHA256\nİmza: rsaEncryption"));
        QCOMPARE(later, QStringLiteral("İmzadan sonra değişiklik yok"));
        QVERIFY(status.startsWith(QStringLiteral("Geçerli, ancak imzacı güvenilir listede değil\n")));
    }

    // Trusting the test CA in the preferences makes the open document's signature valid at
    // once, and the list is kept for the documents opened later.
    void trusted_certificates_from_the_preferences_count()
    {
        open(signed_, QStringLiteral("guven.pdf"));
        QCOMPARE(rows()->topLevelItem(0)->text(1), QStringLiteral("Geçerli, ancak imzacı güvenilir listede değil"));
        const QString ca = fixtures::test_ca(tmp.path());
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<PreferencesDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->pages->tabText(1), QStringLiteral("İmzalar"));
            dialogs::answer_next(dialogs::choose_file(ca));
            dialog->trusted_add->click();
            QCOMPARE(dialog->trusted_paths(), QStringList{ca});
            dialog->accept();
        });
        window->action("edit.preferences")->trigger();
        QCOMPARE(rows()->topLevelItem(0)->text(1), QStringLiteral("Geçerli"));
        QCOMPARE(window->store()->value(QStringLiteral("signatures/trusted_certificates")).toStringList(), QStringList{ca});

        open(signed_, QStringLiteral("guven2.pdf"));
        QCOMPARE(window_harness::tabs(*window)->count(), 2);
        QCOMPARE(rows()->topLevelItem(0)->text(1), QStringLiteral("Geçerli"));
    }
};

KORVANA_TEST_MAIN(TestSignaturePanel)
#include "test_signature_panel.moc"
