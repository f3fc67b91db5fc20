// The document properties and password protection commands, answered as a user would, and what
// the saved file then says to MuPDF, poppler and qpdf.

#include "dialogs.h"
#include "dialogs/metadata_dialog.h"
#include "dialogs/security_dialog.h"
#include "document/pdf_document.h"
#include "errors.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "operations/metadata.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using dialogs::press;
using fixtures::run_tool;

namespace {

// Presses the real button so the dialog's own checks run; calling accept() directly could pass
// over them.
void click_ok(QDialog* dialog)
{
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// Answers the next security dialog: `fill` sets its controls, then OK is pressed.
void answer_security(std::function<void(SecurityDialog*)> fill)
{
    // `fill` is captured by value because the lambda runs later, when the dialog appears and
    // answer_security() has already returned.
    dialogs::answer_next([fill](QWidget* w) {
        auto* dialog = qobject_cast<SecurityDialog*>(w);
        // The failed check returns from the lambda, so `fill` is not called with a null pointer
        // when some other dialog turns up.
        QVERIFY(dialog);
        fill(dialog);
        click_ok(dialog);
    });
}

void protect_with(SecurityDialog* d, const QString& user, const QString& owner, int permissions)
{
    d->protect->setChecked(true);
    d->user_pw->setText(user);
    d->owner_pw->setText(owner);
    // Boxes and PERMS share their index. Those whose bit is in the mask are ticked and the others
    // cleared, which matters because a new dialog starts with every box ticked.
    for (int i = 0; i < d->perms.size(); ++i)
        d->perms[i]->setChecked(permissions & SecurityDialog::PERMS[size_t(i)].bit);
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A page whose document runs a script when opened and has a layout name PDF does not define.
QByteArray scripted_pdf()
{
    // Objects are numbered by their position in this list, so "4 0 R" is the script action. Its
    // text is a marker that can be searched for in the saved bytes, and the valid /PageMode stands
    // beside the undefined layout for contrast.
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R /PageLayout /Yanlis /PageMode /UseThumbs /Lang (de-DE) >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /S /JavaScript /JS (GIZLIBETIK) >>",
    });
}

} // namespace

class TestSecurityCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // init() makes a new window before each test function and each data row, while the files in
    // tmp stay until the end.
    std::unique_ptr<MainWindow> window;

    PdfDocument* open(const QString& name, const QByteArray& pdf)
    {
        return window_harness::open_document(*window, tmp.filePath(name), pdf);
    }
    // The commands report their outcome in the status bar, so the tests read it from there right
    // after a command returns.
    QString status() const { return window->statusBar()->currentMessage(); }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void security_dialog_on_an_unprotected_document()
    {
        // No record means an unprotected document: the controls are disabled until protection is
        // ticked, yet they already hold the defaults checked below.
        SecurityDialog d(nullptr, std::nullopt);
        QVERIFY(!d.protect->isChecked());
        QVERIFY(!d.group->isEnabled());
        QCOMPARE(d.perms.size(), 8);
        for (QCheckBox* box : d.perms)
            QVERIFY(box->isChecked());
        QCOMPARE(d.method->currentText(), QStringLiteral("AES 256 bit (önerilen)"));
        QCOMPARE(d.user_pw->echoMode(), QLineEdit::Password);

        d.protect->setChecked(true);
        QVERIFY(d.group->isEnabled());
        // One box governs both password fields, and clearing it must hide them again.
        d.show_passwords->setChecked(true);
        QCOMPARE(d.user_pw->echoMode(), QLineEdit::Normal);
        QCOMPARE(d.owner_pw->echoMode(), QLineEdit::Normal);
        d.show_passwords->setChecked(false);
        QCOMPARE(d.owner_pw->echoMode(), QLineEdit::Password);

        QStringList notes;
        // The notes are recognised by their exact style sheet, so a change of that string makes
        // this test fail even when the wording is kept.
        for (QLabel* label : d.findChildren<QLabel*>())
            if (label->styleSheet() == QStringLiteral("color: gray"))
                notes << label->text();
        QVERIFY(notes.contains(QStringLiteral("Şifreleme belge kaydedildiğinde uygulanır.")));
        QVERIFY(notes.contains(QStringLiteral("Açma parolasını unutursanız belge kurtarılamaz.")));
    }

    void protection_without_passwords_is_refused()
    {
        SecurityDialog d(window.get(), std::nullopt);
        // Shown explicitly, because the test tells a refusal from an accepted OK by whether the
        // dialog is still visible.
        d.show();
        d.protect->setChecked(true);
        QString seen;
        dialogs::answer_next(press(QMessageBox::Ok, &seen));
        click_ok(&d);
        QCOMPARE(seen, QStringLiteral("Güvenlik|En az bir parola girin."));
        QVERIFY(d.isVisible());
        // A dialog's result starts as Rejected, so this together with the visible dialog shows
        // that OK did not go through.
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // The first two columns are what is typed, the last two what the record must contain.
    void records_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("user_pw");
        QTest::addColumn<QString>("owner_pw");
        // With no opening password the record keeps it empty; the owner password is not copied
        // into it.
        QTest::newRow("owner only") << "" << "sahip" << "" << "sahip";
        // In the other direction the gap is filled: an opening password given alone also becomes
        // the owner password.
        QTest::newRow("opening only") << "açık" << "" << "açık" << "açık";
        QTest::newRow("both") << "açık" << "sahip" << "açık" << "sahip";
    }
    void records()
    {
        QFETCH(QString, user);
        QFETCH(QString, owner);
        SecurityDialog d(nullptr, std::nullopt);
        protect_with(&d, user, owner, PDF_PERM_PRINT | PDF_PERM_ASSEMBLE);
        const std::optional<EncryptionRecord> record = d.values();
        QVERIFY(record);
        // QTEST compares with the column of that name in the current row.
        QTEST(record->user_pw, "user_pw");
        QTEST(record->owner_pw, "owner_pw");
        QCOMPARE(record->permissions, PDF_PERM_PRINT | PDF_PERM_ASSEMBLE);
        // The method box was not touched, so this is the default choice.
        QVERIFY(record->encryption == EncryptionMethod::AES_256);
    }

    void passwords_each_method_can_keep_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("refused");
        // RC4 and AES 128 take passwords in PDFDocEncoding, which has no ş or İ, but does have ç,
        // ı and ü as used in the third row. AES 256 uses UTF-8 and so takes them all.
        QTest::newRow("RC4, ş") << int(EncryptionMethod::RC4_128) << "şifre" << true;
        QTest::newRow("AES 128, İ") << int(EncryptionMethod::AES_128) << "İzin" << true;
        QTest::newRow("RC4, ç ı ü") << int(EncryptionMethod::RC4_128) << "açık-ü" << false;
        QTest::newRow("AES 256, ş ğ İ") << int(EncryptionMethod::AES_256) << "şifre-ğİ" << false;
        // U+011F takes two bytes in UTF-8, so 64 of them make 128 bytes, one more than the 127
        // that AES 256 allows. The limit is on bytes, not characters.
        QTest::newRow("128 bytes") << int(EncryptionMethod::AES_256) << QString(64, QChar(0x011F)) << true;
    }
    void passwords_each_method_can_keep()
    {
        QFETCH(int, method);
        QFETCH(QString, password);
        QFETCH(bool, refused);
        SecurityDialog d(window.get(), std::nullopt);
        d.show();
        protect_with(&d, password, QStringLiteral("sahip"), PDF_PERM_PRINT);
        // The entry is found by its stored value, so the order of the list can change without
        // breaking the rows.
        d.method->setCurrentIndex(d.method->findData(method));
        QString seen;
        // An answer is prepared only for refused rows, since an accepted password opens no message
        // and `seen` stays empty.
        if (refused)
            dialogs::answer_next(press(QMessageBox::Ok, &seen));
        click_ok(&d);
        QCOMPARE(d.isVisible(), refused);
        QCOMPARE(seen.startsWith(QStringLiteral("Güvenlik|")), refused);

        // the same record given to the model: refused at the save, or a file other readers open
        PdfDocument model(QString(), fixtures::make_pdf(1));
        // Goes round the dialog on purpose: save() has to refuse such a record by itself, and must
        // do so without leaving a file behind.
        model.set_encryption(EncryptionRecord{EncryptionMethod(method), password, QStringLiteral("sahip"), PDF_PERM_PRINT});
        const QString path = tmp.filePath(QStringLiteral("yontem.pdf"));
        // The rows share one file name, so an earlier row's file would spoil the check that a
        // refused save writes nothing.
        QFile::remove(path);
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(UserError, model.save(path));
            QVERIFY(!QFile::exists(path));
            return;
        }
        model.save(path);
        // qpdf also tells which password matched, which shows that the typed text was encoded the
        // way other readers encode it.
        const QByteArray shown = run_tool(QStringLiteral("qpdf"), {"--show-encryption", "--password=" + password, path});
        QVERIFY2(shown.contains("Supplied password is user password"), shown.constData());
        PdfDocument reopened(path, std::nullopt, password);
        QCOMPARE(reopened.page_count(), 1);
    }

    void reopened_dialog_shows_the_record_but_offers_aes_256()
    {
        const EncryptionRecord chosen{EncryptionMethod::AES_128, QStringLiteral("açık"), QStringLiteral("sahip"),
                                      PDF_PERM_COPY};
        SecurityDialog d(nullptr, chosen);
        QVERIFY(d.protect->isChecked());
        QVERIFY(d.group->isEnabled());
        QCOMPARE(d.user_pw->text(), QStringLiteral("açık"));
        QCOMPARE(d.owner_pw->text(), QStringLiteral("sahip"));
        // The record says AES 128, but the dialog preselects the strongest method. Pressing OK
        // without touching the box therefore changes the method, as the expected record below
        // states.
        QCOMPARE(d.method->currentText(), QStringLiteral("AES 256 bit (önerilen)"));
        // Only the box for copying may be ticked; the other seven must come back cleared, not at
        // their defaults.
        for (int i = 0; i < d.perms.size(); ++i)
            QCOMPARE(d.perms[i]->isChecked(), SecurityDialog::PERMS[size_t(i)].bit == PDF_PERM_COPY);
        EncryptionRecord expected = chosen;
        expected.encryption = EncryptionMethod::AES_256;
        QCOMPARE(d.values(), std::optional<EncryptionRecord>(expected));
    }

    void switching_protection_off_is_recorded_without_an_undo_step()
    {
        PdfDocument* model = open(QStringLiteral("duz.pdf"), fixtures::make_pdf(1));
        // OK with nothing changed: protection stays unticked, which still counts as a decision to
        // be carried out at the next save.
        answer_security([](SecurityDialog*) {});
        window->security();
        QVERIFY(!model->encryption());
        // The document must count as changed, or there would be no reason to save and carry out
        // the removal. It is no edit of the content, so no undo step appears.
        QVERIFY(model->modified());
        QVERIFY(!model->can_undo());
        QCOMPARE(status(), QStringLiteral("Parola koruması kaldırılacak (kaydetme sırasında)."));

        // Cancel changes nothing
        model->set_modified(false);
        // The flag was cleared just before, so a cancelled dialog that touched the model would
        // show up as modified.
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->security();
        QVERIFY(!model->modified());
    }

    void protection_is_written_at_save_and_removed_again()
    {
        const QString path = tmp.filePath(QStringLiteral("korunan.pdf"));
        PdfDocument* model = open(QStringLiteral("korunan.pdf"), fixtures::make_pdf(2));
        answer_security([](SecurityDialog* d) { protect_with(d, QStringLiteral("açık"), QStringLiteral("sahip"), PDF_PERM_PRINT); });
        window->security();
        QCOMPARE(status(), QStringLiteral("Parola koruması kaydetme sırasında uygulanacak."));
        QVERIFY(model->modified());
        // Until this point the protection exists only as a record in the model; the checks that
        // follow read the written file.
        QVERIFY(window->save());

        // qpdf reads the permissions back as they were set
        const QString shown = QString::fromUtf8(run_tool(QStringLiteral("qpdf"), {"--show-encryption", "--password=sahip", path}));
        // R = 6 is the AES 256 form of the security handler. PDF_PERM_PRINT alone gives
        // low-resolution printing only, because high resolution has a permission bit of its own.
        for (const char* line : {"R = 6", "print low resolution: allowed", "print high resolution: not allowed",
                                 "extract for any purpose: not allowed", "modify document assembly: not allowed",
                                 "modify annotations: not allowed", "modify forms: not allowed", "modify other: not allowed"})
            QVERIFY2(shown.contains(QString::fromLatin1(line)), qPrintable(line + QStringLiteral("\n") + shown));
        bool ok = false;
        // The check runs with the opening password, whereas the permissions above were read with
        // the owner password, so both are tried.
        run_tool(QStringLiteral("qpdf"), {"--check", "--password=açık", path}, &ok);
        QVERIFY(ok);
        // poppler opens it with the opening password only
        QVERIFY(run_tool(QStringLiteral("pdftotext"), {"-upw", "açık", path, "-"}).contains("Sayfa 2"));
        QVERIFY(!run_tool(QStringLiteral("pdftotext"), {path, "-"}).contains("Sayfa 2"));
        // MuPDF asks for it, and tells the two passwords apart
        mupdf::Document reread = mupdf::open_pdf(read_all(path));
        QVERIFY(mupdf::needs_password(reread.get()));
        QCOMPARE(mupdf::authenticate(reread.get(), QStringLiteral("yanlış")), 0);
        // authenticate() returns 0 on failure, otherwise bits: 2 for the opening password and 4
        // for the owner password. The bits are masked because a result can carry more than one.
        QVERIFY(mupdf::authenticate(reread.get(), QStringLiteral("açık")) & 2);
        QVERIFY(mupdf::authenticate(reread.get(), QStringLiteral("sahip")) & 4);

        // the passwords appear nowhere else
        QSettings settings(QStringLiteral("PdfEditor"), QStringLiteral("PdfEditor"));
        // Settings are written with a delay, so they are flushed before the file is read directly.
        settings.sync();
        const QByteArray stored = read_all(settings.fileName());
        QVERIFY(stored.contains("korunan.pdf")); // the real store: it lists the file as recent
        QVERIFY(!stored.contains("sahip") && !stored.contains(QStringLiteral("açık").toUtf8()));
        for (const QString& title : {window->windowTitle(), window_harness::tabs(*window)->tabText(0)})
            QVERIFY(!title.contains(QStringLiteral("sahip")) && !title.contains(QStringLiteral("açık")));

        // The second round starts from the recorded passwords. Unticking protection has to win
        // even though the fields are still filled in.
        answer_security([](SecurityDialog* d) {
            QCOMPARE(d->user_pw->text(), QStringLiteral("açık")); // the record set before
            d->protect->setChecked(false);
        });
        window->security();
        QVERIFY(window->save());
        QVERIFY(run_tool(QStringLiteral("qpdf"), {"--show-encryption", path}).contains("File is not encrypted"));
        // Opened without a password, which shows that the protection is gone for the application's
        // own model as well.
        PdfDocument plain(path);
        QCOMPARE(plain.page_count(), 2);
    }

    void metadata_dialog_reads_the_document()
    {
        PdfDocument model(QString(), scripted_pdf());
        // The raw document gets its title here, while the author stays unset, so the dialog is
        // seen with both a filled and an empty field.
        mupdf::set_info_entry(model.doc(), "Title", QStringLiteral("Eski başlık"));
        MetadataDialog d(nullptr, model.doc());
        QCOMPARE(int(MetadataDialog::FIELDS.size()), 6);
        QCOMPARE(d.edits.at(QStringLiteral("title"))->text(), QStringLiteral("Eski başlık"));
        QCOMPARE(d.edits.at(QStringLiteral("author"))->text(), QString());
        QCOMPARE(d.language->text(), QStringLiteral("de-DE"));
        // The placeholder is only a hint; the document's own de-DE must be shown as the text.
        QCOMPARE(d.language->placeholderText(), QStringLiteral("tr-TR"));
        QCOMPARE(d.layout->currentText(), QString()); // a name outside the list
        QCOMPARE(d.mode->currentText(), QStringLiteral("UseThumbs"));
        QVERIFY(!d.scrub->isChecked());
        d.language->setText(QStringLiteral("  tr-TR \t"));
        const MetadataValues v = d.values();
        // Blanks and tabs around the language are trimmed: "  tr-TR \t" comes back as "tr-TR".
        QCOMPARE(v.language, QStringLiteral("tr-TR"));
        // The undefined layout name is returned as an empty string rather than as the name found
        // in the document.
        QCOMPARE(v.layout, QString());
        // All six fields are returned, including the ones left empty.
        QCOMPARE(v.info.size(), size_t(6));
    }

    void metadata_command_is_one_undoable_step()
    {
        const QString path = tmp.filePath(QStringLiteral("ozellik.pdf"));
        PdfDocument* model = open(QStringLiteral("ozellik.pdf"), scripted_pdf());

        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->metadata();
        QVERIFY(!model->can_undo()); // cancelled: no empty step

        // Changes information fields, catalog entries and the script in one go, so the single undo
        // below has several kinds of change to take back.
        dialogs::answer_next([](QWidget* w) {
            auto* d = qobject_cast<MetadataDialog*>(w);
            QVERIFY(d);
            d->edits.at(QStringLiteral("title"))->setText(QStringLiteral("Yeni başlık: Işığın İzi"));
            d->edits.at(QStringLiteral("author"))->setText(QStringLiteral("Gülşen Çağ"));
            d->language->setText(QStringLiteral("tr-TR"));
            d->layout->setCurrentText(QStringLiteral("TwoPageLeft"));
            d->scrub->setChecked(true);
            click_ok(d);
        });
        window->metadata();
        QCOMPARE(status(), QStringLiteral("Meta veri güncellendi."));
        QCOMPARE(model->undo_label(), QStringLiteral("Meta veri"));
        // Reads the document anew at each call, since undo and redo change it between the
        // comparisons.
        auto title = [&] { return operations::metadata(model->doc())[QStringLiteral("title")]; };
        QCOMPARE(title(), QStringLiteral("Yeni başlık: Işığın İzi"));
        QCOMPARE(operations::page_layout(model->doc()), QStringLiteral("TwoPageLeft"));
        QCOMPARE(operations::page_mode(model->doc()), QStringLiteral("UseThumbs")); // empty entry: left alone

        model->undo();
        // The document had no title before, so undoing must give an empty one. The language is
        // checked too, because it belongs to the same step.
        QCOMPARE(title(), QString());
        QCOMPARE(operations::language(model->doc()), QStringLiteral("de-DE"));
        // Redo brings the edits back, and it is this state that is saved and then read by the
        // outside tools.
        model->redo();
        QCOMPARE(title(), QStringLiteral("Yeni başlık: Işığın İzi"));

        QVERIFY(window->save());
        const QString info = QString::fromUtf8(run_tool(QStringLiteral("pdfinfo"), {path}));
        QVERIFY2(info.contains(QStringLiteral("Yeni başlık: Işığın İzi")), qPrintable(info));
        QVERIFY(info.contains(QStringLiteral("Gülşen Çağ")));
        const QByteArray expanded_path = (path + QStringLiteral(".qdf")).toUtf8();
        // Streams can be compressed, and a search of the saved bytes could then miss the script.
        // The QDF form without object streams writes the objects out as plain text, so the marker
        // would be visible if it were still there.
        run_tool(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", path, QString::fromUtf8(expanded_path)});
        QVERIFY(!read_all(QString::fromUtf8(expanded_path)).contains("GIZLIBETIK"));
        QVERIFY(fixtures::qpdf_check(read_all(path)));
    }
};

// The moc output follows the class for the same reason as in the other test: Q_OBJECT is used
// inside a source file.
KORVANA_TEST_MAIN(TestSecurityCommands)
#include "test_security_commands.moc"
