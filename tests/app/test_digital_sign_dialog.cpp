// Signing from the window up to the core: the Belge menu's command, a click on an empty
// signature field, the dialog's choices and what it refuses, the preferences it reads, and a
// rectangle drawn on the page for a new field. The core's own failure is shown and nothing is
// written.

#include "dialogs.h"
#include "dialogs/digital_sign_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/pages.h"
#include "settings/signature_settings.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "signed_fixtures.h"
#include "signing_fixtures.h"
#include "token_fixtures.h"
#include "signing/pkcs11.h"
#include "test_main.h"
#include "view_harness.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

namespace {

// One page of 300 × 300 points with an empty signature field "imza" at (50, 190)–(250, 250),
// PDF coordinates.
QByteArray empty_field_pdf()
{
    // Field and widget are one dictionary here. It has no /V, which is what makes a signature
    // field count as empty.
    return fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /FT /Sig /T (imza) /F 4 "
                                    + fixtures::form_rect(50, 190, 250, 250) + " /P 3 0 R >>"});
}

// Makes the data of one certificate row without a card or a key file. An empty `unusable` means
// the certificate can be chosen; otherwise it is the reason shown to the user. The id comes from
// the subject, so rows with different subjects stay distinct.
signing::CertificateInfo certificate(const QString& subject, const QString& unusable)
{
    signing::CertificateInfo c;
    c.subject = subject;
    c.organisation = QStringLiteral("Korvana Test");
    c.issuer = QStringLiteral("Deneme Kök");
    c.not_after = QDateTime(QDate(2030, 5, 1), QTime(0, 0), Qt::UTC);
    c.id = subject.toUtf8();
    c.unusable = unusable;
    return c;
}

} // namespace

// Lets a Tool be stored in a QVariant, which the test tables need for their Tool columns. It must
// stand at global scope and before the first use.
Q_DECLARE_METATYPE(Tool)

class TestDigitalSignDialog : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    // Accepts the dialog and answers the warning it shows; the warning's text, empty when none came.
    static QString accept_and_read_warning(DigitalSignDialog& dialog)
    {
        // The answer is queued first because accept() does not return while its warning is open.
        // The text arrives as title, bar, message, and section() keeps what follows the first bar.
        QString seen;
        dialogs::answer_next(dialogs::press(QMessageBox::Ok, &seen));
        dialog.accept();
        return seen.section(QLatin1Char('|'), 1);
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void belge_menu_offers_signing_for_an_open_pdf()
    {
        // The menu is looked up by its text, mnemonic sign included, and stays null if no menu
        // matches.
        QMenu* belge = nullptr;
        for (QAction* a : window->menuBar()->actions())
            if (a->text() == QStringLiteral("&Belge"))
                belge = a->menu();
        QVERIFY(belge);
        QVERIFY(belge->actions().contains(window->action("document.sign")));
        QCOMPARE(window->action("document.sign")->text(), QStringLiteral("Dijital olarak imzala…"));
        QVERIFY(!window->action("document.sign")->isEnabled());
        window_harness::open_pages(*window, tmp.filePath(QStringLiteral("iki.pdf")), 2);
        QVERIFY(window->action("document.sign")->isEnabled());

        // A failed QVERIFY inside the handler leaves just the handler, so this flag carries out of
        // it whether the right dialog came up at all.
        bool opened = false;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<DigitalSignDialog*>(w);
            opened = dialog != nullptr;
            QVERIFY(dialog);
            // no empty field in the document: a new one is drawn by default
            QVERIFY(dialog->place_draw->isChecked());
            QVERIFY(!dialog->place_field->isEnabled());
            dialog->reject();
        });
        window->action("document.sign")->trigger();
        QVERIFY(opened);
    }

    void empty_fields_are_offered()
    {
        DigitalSignChoices choices;
        // Pages count from 0 here and from 1 on screen, so page 2 is offered as "sayfa 3".
        choices.fields = {{QStringLiteral("onay"), 0, QRectF(10, 10, 100, 40)}, {QStringLiteral("müdür"), 2, {}}};
        DigitalSignDialog plain(nullptr, choices);
        QCOMPARE(plain.field->count(), 2);
        QCOMPARE(plain.field->itemText(1), QStringLiteral("müdür (sayfa 3)"));
        QVERIFY(plain.place_field->isEnabled());
        // Fields exist, but none was named in the choices: the option can be picked without being
        // picked in advance.
        QVERIFY(!plain.place_field->isChecked());

        // Naming a field, as a click on it does, selects both the option and the entry. The
        // entry's data is the bare name; its text has the page added.
        choices.field = QStringLiteral("müdür");
        DigitalSignDialog chosen(nullptr, choices);
        QVERIFY(chosen.place_field->isChecked());
        QCOMPARE(chosen.field->currentData().toString(), QStringLiteral("müdür"));
        QCOMPARE(chosen.request().field, std::optional<QString>(QStringLiteral("müdür")));
        chosen.place_invisible->setChecked(true);
        // The list still stands on "müdür", yet the request follows the chosen option and no
        // longer names a field.
        QCOMPARE(chosen.request().field, std::nullopt);
        QVERIFY(!chosen.show_name->isEnabled()); // nothing shows of an invisible signature
    }

    // Unusable certificates are listed greyed with the reason, and cannot be chosen.
    void unusable_certificates_are_greyed()
    {
        DigitalSignDialog dialog(nullptr, {});
        // Fills the list directly, so that neither a card nor its module is needed.
        dialog.show_certificates({certificate(QStringLiteral("Eski"), QStringLiteral("Sertifikanın süresi dolmuş")),
                                  certificate(QStringLiteral("Ayşe Yılmaz"), {})});
        QTreeWidgetItem* old = dialog.certificates->topLevelItem(0);
        QTreeWidgetItem* good = dialog.certificates->topLevelItem(1);
        QVERIFY(old->isDisabled());
        // The columns are name with organisation, issuer, last valid day and, for a certificate
        // that cannot be used, the reason.
        QCOMPARE(old->text(3), QStringLiteral("Sertifikanın süresi dolmuş"));
        QVERIFY(old->toolTip(0).contains(QStringLiteral("Sertifikanın süresi dolmuş")));
        QVERIFY(!good->isDisabled());
        QCOMPARE(good->text(0), QStringLiteral("Ayşe Yılmaz (Korvana Test)"));
        QCOMPARE(good->text(1), QStringLiteral("Deneme Kök"));
        QCOMPARE(good->text(2), QStringLiteral("01.05.2030"));
        // The usable certificate is current although it stands second, so the selection passes
        // over the disabled row.
        QCOMPARE(dialog.certificates->currentItem(), good);
    }

    // Each input missing says what to do, and the dialog stays open.
    void missing_inputs_are_told_data()
    {
        // `token` chooses between card and file, `secret` is the PIN or the password to match, and
        // `listed` says whether a certificate is shown. A row supplies what the earlier checks of
        // its source ask for and lacks the next thing, so its message shows which check stopped
        // it.
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("said");
        const QString none;
        // The list button is not pressed in this test; a row that needs a certificate gets one
        // from show_certificates().
        const QStringList module{QStringLiteral("/yok/modul.so")};
        QTest::newRow("no file") << false << none << "parola" << QStringList() << false
                                 << "İmzalamak için bir PKCS#12 dosyası (.p12, .pfx) seçin.";
        QTest::newRow("missing file") << false << "/yok/kimlik.p12" << "parola" << QStringList() << false
                                      << "PKCS#12 dosyası bulunamadı: /yok/kimlik.p12";
        QTest::newRow("no password") << false << "EXISTING" << none << QStringList() << false
                                     << "PKCS#12 dosyasının parolasını girin.";
        QTest::newRow("no module") << true << none << "1234" << QStringList() << false
                                   << "Önce Tercihler > İmzalar sayfasında kartınızın PKCS#11 modülünü ekleyin.";
        QTest::newRow("no certificate") << true << none << "1234" << module << false
                                        << "Karttaki sertifikaları listeleyin ve imzalayacak sertifikayı seçin.";
        QTest::newRow("no PIN") << true << none << none << module << true << "Kartın PIN'ini girin.";
    }
    void missing_inputs_are_told()
    {
        QFETCH(bool, token);
        QFETCH(QString, file);
        QFETCH(QString, secret);
        QFETCH(QStringList, modules);
        QFETCH(bool, listed);
        QFETCH(QString, said);
        // The table is built before the test has a file to point to, so the word stands for a path
        // made here. The content need not be a real key file, because the missing password stops
        // the dialog first.
        if (file == QLatin1String("EXISTING"))
            file = fixtures::write_file(tmp.filePath(QStringLiteral("kimlik.p12")), "PKCS#12 değil");
        DigitalSignChoices choices;
        choices.modules = modules;
        DigitalSignDialog dialog(nullptr, choices);
        (token ? dialog.from_token : dialog.from_file)->setChecked(true);
        dialog.p12_path->setText(file);
        (token ? dialog.pin : dialog.password)->setText(secret);
        if (listed)
            dialog.show_certificates({certificate(QStringLiteral("Kart"), {})});
        QCOMPARE(accept_and_read_warning(dialog), said);
        // The result is Rejected from the start, and Accepted here would mean the dialog had
        // closed in spite of its warning.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // A refused dialog must have no identity to hand over to the signing.
        QVERIFY(!dialog.take_identity());
    }

    // The click on the empty field, with the selection tool or the hand, opens the dialog with
    // it chosen; the core refusing the file is shown, the password is gone from its field, and
    // no signed file is written.
    void click_on_empty_field_signs_it_and_shows_the_core_error_data()
    {
        QTest::addColumn<Tool>("tool");
        QTest::newRow("select") << Tool::SELECT;
        QTest::newRow("hand") << Tool::HAND;
    }
    void click_on_empty_field_signs_it_and_shows_the_core_error()
    {
        QFETCH(Tool, tool);
        window->set_tool(tool);
        const QString path = tmp.filePath(QStringLiteral("bos_alan.pdf"));
        window_harness::open_document(*window, path, empty_field_pdf());
        // Lets pending layout work run, so that scrolling and the mapping of the click use the
        // final geometry.
        QCoreApplication::processEvents();
        PdfView* view = window->current_tab()->view;
        // Scrolls to the point clicked below, since a point outside the viewport could not be hit.
        // It is the middle of the field's numbers: (50 + 250) / 2 = 150 and (190 + 250) / 2 = 220.
        view->go_to_page(0, QPointF(150, 220));
        // The file exists, so it passes the dialog's own check, and fails later when the core
        // reads it as PKCS#12.
        const QString junk = fixtures::write_file(tmp.filePath(QStringLiteral("bozuk.p12")), "PKCS#12 değil");

        QString chosen, said, left_in_field;
        // Starts as true, so that false at the end proves the handler ran and found the option
        // unticked.
        bool draw_checked = true;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<DigitalSignDialog*>(w);
            QVERIFY(dialog);
            chosen = dialog->place_field->isChecked() ? dialog->field->currentData().toString() : QString();
            draw_checked = dialog->place_draw->isChecked();
            dialog->p12_path->setText(junk);
            dialog->password->setText(QStringLiteral("gizli-parola"));
            // Queued before accept(), which brings up the error box. The nested handlers write to
            // variables of the test, so these must outlive both dialogs.
            dialogs::answer_next([&, dialog](QWidget* box) {
                said = dialogs::box_text(box);
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                // Reads the field once the click on the box has returned and the dialog has dealt
                // with the failure. With the dialog as context, the call is dropped if the dialog
                // is destroyed first.
                QTimer::singleShot(0, dialog, [&, dialog] {
                    left_in_field = dialog->password->text();
                    dialog->reject();
                });
            });
            dialog->accept();
        });
        // The page point goes to the scene and from there to viewport pixels, which is what the
        // mouse event takes.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(view->pdf_to_scene(0, QPointF(150, 220))));
        QTRY_VERIFY(!said.isEmpty());
        // The handlers use this function's variables, so the test does not go on until the last
        // modal window is gone.
        QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(chosen, QStringLiteral("imza"));
        QVERIFY(!draw_checked);
        // The messages about missing inputs tell the user to choose ("seçin") or enter ("girin")
        // something; without these words the message comes from the signing itself.
        QVERIFY2(!said.contains(QStringLiteral("seçin")) && !said.contains(QStringLiteral("girin")), qPrintable(said));
        QCOMPARE(left_in_field, QString());
        QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("*-imzali.pdf")}), QStringList());
        // After the failure the tab still stands on the file it was opened from.
        QCOMPARE(window->current_tab()->model->path(), std::optional<QString>(path));
    }

    // The user's whole road with a certificate file: the empty field signed from the Belge
    // menu, saved under the name offered; then a second signature in a rectangle drawn on the
    // signed file. Each file keeps the bytes before it, pdfsig finds every signature valid and
    // trusted, and the tab shows the signed file with its signatures intact.
    void signing_from_the_window_holds()
    {
        const QString p12 = fixtures::make_identity(tmp.path(), fixtures::TestIdentity::TURKISH);
        const QString store = fixtures::trust_store(tmp.path());
        QVERIFY(!p12.isEmpty() && !store.isEmpty());
        // The test authority is stored in the window's settings as well as in the store given to
        // pdfsig, so the tab and the outside tool can both come to trust the signature.
        signature_settings::store(*window->store(), {fixtures::test_ca(tmp.path())}, {}, QString());
        const QString path = tmp.filePath(QStringLiteral("sözleşme.pdf"));
        window_harness::open_document(*window, path, empty_field_pdf());
        // Kept to check that signing appends to the file: the bytes that were there must come
        // first and unchanged in the signed one.
        const QByteArray original = fixtures::read_file(path);
        // Fills the dialog in the same way for both rounds; they differ in whether the signature
        // goes into the existing field or into a rectangle still to be drawn.
        const auto fill = [&](DigitalSignDialog* dialog, bool draw) {
            QVERIFY(dialog);
            dialog->from_file->setChecked(true);
            dialog->p12_path->setText(p12);
            dialog->password->setText(fixtures::identity_password());
            (draw ? dialog->place_draw : dialog->place_field)->setChecked(true);
            dialog->reason->setText(QStringLiteral("Onaylıyorum"));
            dialog->accept();
        };

        const QString first = tmp.filePath(QStringLiteral("sözleşme-imzali.pdf"));
        QString proposed;
        // the save dialog opens while the signing dialog still exists
        const auto file_dialog = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
        dialogs::answer_next([&](QWidget* w) { fill(qobject_cast<DigitalSignDialog*>(w), false); });
        // Both answers are queued before the command runs. This one comes with a finder for a file
        // dialog, so it does not answer the signing dialog.
        dialogs::answer_next(dialogs::choose_file(first, &proposed), file_dialog);
        window->action("document.sign")->trigger();
        QTRY_COMPARE(window->current_tab()->model->path(), std::optional<QString>(first));
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("sözleşme-imzali.pdf"));
        QVERIFY(fixtures::read_file(first).startsWith(original));
        // Asks pdfsig, a tool independent of the editor, for exactly one intact signature; its
        // report is printed if the check fails.
        QVERIFY2(fixtures::signatures_intact(first, 1, store), qPrintable(fixtures::pdfsig(first, store)));
        // The bar and its text are waited for, since the check of the signatures may end after the
        // signed file has opened.
        QTRY_VERIFY(window->current_tab()->signature_bar->isVisible());
        QTRY_VERIFY2(window->current_tab()->signature_label->text().contains(QStringLiteral("1 imza geçerli")),
                     qPrintable(window->current_tab()->signature_label->text()));

        const QString second = tmp.filePath(QStringLiteral("iki-imzali.pdf"));
        dialogs::answer_next([&](QWidget* w) { fill(qobject_cast<DigitalSignDialog*>(w), true); });
        window->action("document.sign")->trigger();
        PdfView* view = window->current_tab()->view;
        // With a rectangle still to be drawn, the command returns once the dialog is accepted, and
        // the view is left waiting for the drag.
        QVERIFY(view->picking_rect());
        const auto at = [&](QPointF p) { return view->mapFromScene(view->pdf_to_scene(0, p)); };
        // Set up before the drag ends, because releasing the button is what leads on to the save
        // dialog.
        dialogs::answer_next(dialogs::choose_file(second), file_dialog);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at(QPointF(40, 20)));
        // Four moves of (50, 10) lead from (40, 20) to (240, 60), the point of the release. The
        // events are built by hand so that they carry the left button as held, which marks them as
        // part of a drag.
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = at(QPointF(40 + 50 * i, 20 + 10 * i));
            QMouseEvent move(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(view->viewport(), &move);
        }
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at(QPointF(240, 60)));
        QTRY_COMPARE(window->current_tab()->model->path(), std::optional<QString>(second));
        // The first signature covers the bytes of the first file, so the second file must begin
        // with them unchanged or that signature would break.
        QVERIFY(fixtures::read_file(second).startsWith(fixtures::read_file(first)));
        QVERIFY2(fixtures::pdfsig(second, store).count(QStringLiteral("Signature is Valid")) == 2,
                 qPrintable(fixtures::pdfsig(second, store)));
        QTRY_VERIFY2(window->current_tab()->signature_label->text().contains(QStringLiteral("2 imza geçerli")),
                     qPrintable(window->current_tab()->signature_label->text()));
        // Signing appended to the file twice, so its structure is checked as a whole by qpdf.
        QVERIFY(fixtures::qpdf_check(fixtures::read_file(second)));
    }

    // A card's certificate: the module from the preferences, the card and its certificates
    // listed, the PIN typed for this signature only; an invisible signature that pdfsig trusts.
    void signing_with_a_card_from_the_window()
    {
        // A card in software: it brings its own module, label, PIN and authority, and so needs no
        // reader.
        const fixtures::SoftToken card = fixtures::make_soft_token(tmp.filePath(QStringLiteral("kart")));
        QVERIFY(!card.module.isEmpty());
        const QString store = fixtures::trust_store_of(tmp.filePath(QStringLiteral("kart")), {card.authority});
        QVERIFY(!store.isEmpty());
        // The module reaches the dialog through the stored settings alone, which is what the check
        // of the dialog's module list relies on.
        signature_settings::store(*window->store(), {card.authority}, {card.module}, QString());
        const QString path = tmp.filePath(QStringLiteral("kartla.pdf"));
        window_harness::open_pages(*window, path, 2);
        const QString out = tmp.filePath(QStringLiteral("kartla-imzali.pdf"));
        QString pin_left, listed;
        const auto file_dialog = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<DigitalSignDialog*>(w);
            QVERIFY(dialog);
            dialog->from_token->setChecked(true);
            QCOMPARE(dialog->module->currentData().toString(), card.module);
            // The card and its certificates must be there as soon as the click returns, since the
            // next lines read them without waiting.
            dialog->list_button->click();
            QCOMPARE(dialog->token->currentText(), card.label);
            QVERIFY(dialog->certificates->topLevelItemCount() >= 1);
            // Without a current row the name stays empty, and the check after the signing fails
            // with it instead of the handler reading through a null pointer.
            listed = dialog->certificates->currentItem() ? dialog->certificates->currentItem()->text(0) : QString();
            dialog->pin->setText(QString::fromLatin1(card.pin));
            dialog->place_invisible->setChecked(true);
            dialog->accept();
            // Read as soon as accept() returns, while the dialog still exists: by then the PIN
            // must be gone from its field.
            pin_left = dialog->pin->text();
        });
        dialogs::answer_next(dialogs::choose_file(out), file_dialog);
        window->action("document.sign")->trigger();
        QTRY_COMPARE(window->current_tab()->model->path(), std::optional<QString>(out));
        QVERIFY2(listed.startsWith(QStringLiteral("Kart Sahibi")), qPrintable(listed));
        QCOMPARE(pin_left, QString());
        // An invisible signature shows nothing on the page but counts like any other, so pdfsig
        // must still find one.
        QVERIFY2(fixtures::signatures_intact(out, 1, store), qPrintable(fixtures::pdfsig(out, store)));
        QTRY_VERIFY2(window->current_tab()->signature_label->text().contains(QStringLiteral("1 imza geçerli")),
                     qPrintable(window->current_tab()->signature_label->text()));
    }

    // The PKCS#11 modules start from the installed ones until the user stores a list, an
    // emptied list included; a time-stamping address must be http or https, and once one is
    // set the signing dialog offers a time stamp from it.
    void preferences_hold_modules_and_time_stamp_server()
    {
        // The modules depend on the machine, so the expected list is asked for here and not
        // written down; it may be empty.
        QStringList defaults;
        for (const QString& m : signing::default_pkcs11_modules())
            defaults << m;
        QString refused;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<PreferencesDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->module_paths(), defaults);
            dialog->modules->clear();
            dialog->modules->addItem(QStringLiteral("/opt/kart/libkart.so"));
            dialog->tsa->setText(QStringLiteral("ftp://zaman.example/tsa"));
            // Queued before accept(), which shows the refusal. The same dialog is then corrected
            // and accepted a second time, so one opening covers both outcomes.
            dialogs::answer_next(dialogs::press(QMessageBox::Ok, &refused));
            dialog->accept();
            QVERIFY(dialog->isVisible()); // refused: still open
            dialog->tsa->setText(QStringLiteral("https://zaman.example/tsa"));
            dialog->accept();
        });
        window->action("edit.preferences")->trigger();
        QCOMPARE(refused, QStringLiteral("Zaman damgası sunucusu|Zaman damgası sunucusunun adresi http:// ya da https:// "
                                         "ile başlamalı ve bir sunucu adı içermeli."));
        // Just the corrected address may be stored; the refused one must leave no trace.
        QCOMPARE(window->store()->value(QStringLiteral("signatures/tsa_url")).toString(),
                 QStringLiteral("https://zaman.example/tsa"));

        // The signing command needs an open document, so one is opened before the dialog is asked
        // what it took from the preferences.
        window_harness::open_pages(*window, tmp.filePath(QStringLiteral("bir.pdf")), 1);
        std::optional<QString> tsa;
        QStringList modules;
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<DigitalSignDialog*>(w);
            QVERIFY(dialog);
            QVERIFY(dialog->timestamp->isEnabled());
            dialog->timestamp->setChecked(true);
            // The address enters the request through the ticked box, so it is read after the tick.
            tsa = dialog->request().cms.tsa_url;
            for (int i = 0; i < dialog->module->count(); ++i)
                modules << dialog->module->itemData(i).toString();
            dialog->reject();
        });
        window->action("document.sign")->trigger();
        QCOMPARE(tsa, std::optional<QString>(QStringLiteral("https://zaman.example/tsa")));
        QCOMPARE(modules, QStringList{QStringLiteral("/opt/kart/libkart.so")});

        // an emptied list stays empty
        dialogs::answer_next([](QWidget* w) {
            auto* dialog = qobject_cast<PreferencesDialog*>(w);
            dialog->modules->clear();
            dialog->tsa->clear();
            dialog->accept();
        });
        window->action("edit.preferences")->trigger();
        // A new dialog reads the settings afresh. An empty list that was stored must be told apart
        // from a list never stored, which would give the installed modules again.
        PreferencesDialog again(nullptr, *window->tool_settings(), *window->store());
        QCOMPARE(again.module_paths(), QStringList());
        // Choices without a server address leave nothing to ask for a time stamp, so the box
        // cannot be ticked.
        DigitalSignDialog without_server(nullptr, {});
        QVERIFY(!without_server.timestamp->isEnabled());
    }

    // A rectangle drawn while the view waits goes to the signing instead of the tool, whatever
    // the tool; a click only reminds, Esc gives up.
    void drawn_rectangle_places_the_signature_data()
    {
        QTest::addColumn<Tool>("tool");
        QTest::newRow("select") << Tool::SELECT;
        QTest::newRow("hand") << Tool::HAND;
        QTest::newRow("rectangle") << Tool::RECT;
    }
    void drawn_rectangle_places_the_signature()
    {
        QFETCH(Tool, tool);
        ShownView shown(fixtures::make_pdf(2));
        QVERIFY(shown.exposed);
        shown.view.set_tool(tool);
        std::optional<std::pair<int, QRectF>> got;
        // Puts the view into waiting. The next rectangle dragged goes to this function with its
        // page index and its corners in page coordinates, and the waiting ends with it.
        shown.view.pick_rect([&](int pno, QRectF rect) { got = {pno, rect}; });
        QVERIFY(shown.view.picking_rect());

        // A click spans no rectangle, so the function is not called and the view goes on waiting.
        shown.click(shown.at_pdf(0, QPointF(100, 100)));
        QVERIFY(!got);
        QVERIFY(shown.view.picking_rect());
        QCOMPARE(shown.messages.last(), QStringLiteral("İmzanın yeri için sayfada bir dikdörtgen sürükleyin; Esc vazgeçer."));

        shown.drag(shown.at_pdf(0, QPointF(60, 80)), shown.at_pdf(0, QPointF(260, 140)));
        QVERIFY(got);
        QCOMPARE(got->first, 0);
        // The mouse moves in whole pixels, and one pixel is 1 / scale points wide. At a scale of 2
        // the corners may therefore be about half a point off; the extra hundredth allows for
        // rounding.
        const double slack = 1.01 / shown.view.scale();
        const QRectF r = got->second;
        QVERIFY2(std::abs(r.left() - 60) <= slack && std::abs(r.top() - 80) <= slack
                     && std::abs(r.right() - 260) <= slack && std::abs(r.bottom() - 140) <= slack,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom())));
        QVERIFY(!shown.view.picking_rect());
        // Picking borrows the mouse and must give it back with the user's tool still selected.
        QCOMPARE(shown.view.tool(), tool);
        QVERIFY(!shown.model.modified()); // the tool drew nothing

        // Emptied, so that a value after Esc could only come from the second round.
        got.reset();
        shown.view.pick_rect([&](int pno, QRectF rect) { got = {pno, rect}; });
        shown.key(Qt::Key_Escape);
        QVERIFY(!shown.view.picking_rect());
        QCOMPARE(shown.messages.last(), QStringLiteral("İmza alanı çizilmedi; imzalama iptal edildi."));
        // The same drag as before now belongs to the tool again, and the function given to
        // pick_rect() must not be called.
        shown.drag(shown.at_pdf(0, QPointF(60, 80)), shown.at_pdf(0, QPointF(260, 140)));
        QVERIFY(!got);
    }

    // What the view draws (the unrotated page, y down from the crop box's corner) reaches the
    // signing in the page's user space, as its /Rect will be written.
    void drawn_rectangle_in_user_space_data()
    {
        // `boxes` is the page's geometry and `user` the rectangle expected in user space; the
        // drawn one is the same for all rows, (20, 60) with a size of 100 × 40.
        QTest::addColumn<QByteArray>("boxes");
        QTest::addColumn<QRectF>("user");
        const QByteArray media = "/MediaBox [0 0 300 400]";
        // User space counts y upwards from the bottom, so the lower edge is 400 - 60 - 40 = 300.
        // The rotated rows expect the same numbers, because the drawn rectangle refers to the page
        // before rotation.
        QTest::newRow("upright") << media + " /Rotate 0" << QRectF(20, 300, 100, 40);
        QTest::newRow("90") << media + " /Rotate 90" << QRectF(20, 300, 100, 40);
        QTest::newRow("180") << media + " /Rotate 180" << QRectF(20, 300, 100, 40);
        QTest::newRow("270") << media + " /Rotate 270" << QRectF(20, 300, 100, 40);
        // The drawn rectangle counts from the crop box's upper left corner, (10, 380): x is 10 +
        // 20 = 30, and the lower edge is 380 - 60 - 40 = 280.
        QTest::newRow("cropped") << media + " /CropBox [10 50 290 380]" << QRectF(30, 280, 100, 40);
    }
    void drawn_rectangle_in_user_space()
    {
        QFETCH(QByteArray, boxes);
        QFETCH(QRectF, user);
        // Written out object by object so that the boxes reach the page exactly as given; the page
        // needs no content for this.
        PdfDocument model(QString(), fixtures::make_raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                             "<< /Type /Page /Parent 2 0 R " + boxes + " >>"}));
        // In the result top() is the smaller y, which in user space is the lower edge of the
        // rectangle.
        const QRectF r = mupdf::user_space_rect(model.page_ref(0), QRectF(20, 60, 100, 40));
        QVERIFY2(std::abs(r.left() - user.left()) < 0.01 && std::abs(r.top() - user.top()) < 0.01
                     && std::abs(r.width() - user.width()) < 0.01 && std::abs(r.height() - user.height()) < 0.01,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height())));
    }
};

KORVANA_TEST_MAIN(TestDigitalSignDialog)
#include "test_digital_sign_dialog.moc"
