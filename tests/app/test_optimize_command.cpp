// The optimized save as a user drives it: the options, the proposed name, the report of sizes,
// the protection carried over, and a failing write that leaves no file behind. The open
// document never changes.

#include "dialogs.h"
#include "dialogs/save_options_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/document_io.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QCheckBox>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>

#include <memory>

using dialogs::choose_file;
using dialogs::press;

namespace {

// Pages saying "Resimli sayfa" over a 1200 px noisy photo drawn on 300 pt (288 dpi), stored
// uncompressed: several megabytes a page that recompression shrinks a lot. Each page has a photo
// of its own.
QByteArray photo_pdf(int pages = 1)
{
    const int side = 1200;
    const QByteArray content = "q 300 0 0 300 50 50 cm /Im Do Q BT /F1 14 Tf 50 380 Td (Resimli sayfa) Tj ET";
    QByteArray kids;
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(4 + 3 * p) + " 0 R ";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int p = 0; p < pages; ++p) {
        QRandomGenerator noise(3 + p);
        QByteArray pixels(side * side * 3, '\0');
        for (int i = 0; i < pixels.size(); ++i)
            pixels[i] = char((i / 3 % side) * 200 / side + noise.bounded(24));
        const QByteArray first = QByteArray::number(4 + 3 * p);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents " + QByteArray::number(5 + 3 * p)
                          + " 0 R /Resources << /XObject << /Im " + QByteArray::number(6 + 3 * p)
                          + " 0 R >> /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 1200 /Height 1200 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Length "
                          + QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
    }
    return fixtures::make_raw_pdf(objects);
}

// Accepts the options dialog with image recompression at 96 dpi, everything else as offered.
void accept_options(QWidget* w)
{
    auto* dialog = qobject_cast<SaveOptionsDialog*>(w);
    QVERIFY(dialog);
    dialog->images->setChecked(true);
    dialog->dpi->setValue(96);
    dialog->quality->setValue(60);
    dialog->accept();
}

double reported(const QString& report, const QString& label)
{
    const auto match = QRegularExpression(label + QStringLiteral(": %?(-?[0-9]+\\.[0-9])")).match(report);
    return match.hasMatch() ? match.captured(1).toDouble() : qQNaN();
}

} // namespace

class TestOptimizeCommand : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    // A saved document: the copy goes where the user says, is much smaller, reads the same, and
    // the report's numbers are those of the two files; the open document keeps its state.
    void writes_a_smaller_checked_copy()
    {
        const QString source = fixtures::write_file(tmp.filePath(QStringLiteral("foto.pdf")), photo_pdf());
        window->open_file(source);
        PdfDocument* model = window->current_tab()->model;
        const QString target = tmp.filePath(QStringLiteral("kucuk.pdf"));
        QString proposed, report;
        dialogs::answer_sequence({accept_options, choose_file(target, &proposed), press(QMessageBox::No, &report)});
        window->action("file.save_optimized")->trigger();

        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("foto_optimize.pdf"));
        QVERIFY2(report.startsWith(QStringLiteral("Optimize edildi|Kaydedildi: ") + target), qPrintable(report));
        QVERIFY(report.endsWith(QStringLiteral("Yeni dosya açılsın mı?")));
        const qint64 before = QFileInfo(source).size();
        const qint64 after = QFileInfo(target).size();
        QVERIFY(after < before / 5);
        QCOMPARE(reported(report, QStringLiteral("Önce")), std::round(before / 102.4) / 10);
        QCOMPARE(reported(report, QStringLiteral("Sonra")), std::round(after / 102.4) / 10);
        QVERIFY(reported(report, QStringLiteral("Kazanç")) > 80);

        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(fixtures::qpdf_check(bytes));
        QVERIFY(fixtures::run_tool(QStringLiteral("pdftotext"), {target, QStringLiteral("-")}).contains("Resimli sayfa"));
        QVERIFY(fixtures::run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), target}).contains("jpeg"));

        QCOMPARE(window_harness::tabs(*window)->count(), 1); // "No" opens nothing
        QCOMPARE(*model->path(), QFileInfo(source).absoluteFilePath());
        QVERIFY(!model->modified());
        QVERIFY(!model->can_undo());
    }

    // Opened with a password, the copy asks for the same password and grants the same rights.
    void keeps_the_protection()
    {
        const int permissions = PDF_PERM_PRINT | PDF_PERM_COPY;
        const QString source = fixtures::write_file(
            tmp.filePath(QStringLiteral("gizli.pdf")),
            fixtures::make_encrypted_pdf(2, QStringLiteral("kullanici"), QStringLiteral("sahip"), permissions));
        dialogs::answer_next(dialogs::input(QStringLiteral("kullanici")));
        window->open_file(source);
        QVERIFY(window->current_tab());
        const QString target = tmp.filePath(QStringLiteral("gizli_k.pdf"));
        dialogs::answer_sequence({accept_options, choose_file(target), press(QMessageBox::No)});
        window->action("file.save_optimized")->trigger();

        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        mupdf::Document copy = mupdf::open_pdf(written.readAll());
        QVERIFY(mupdf::needs_password(copy.get()));
        QCOMPARE(mupdf::authenticate(copy.get(), QStringLiteral("yanlis")), 0);
        QVERIFY(mupdf::authenticate(copy.get(), QStringLiteral("kullanici")) != 0);
        bool ok = false;
        const QByteArray info = fixtures::run_tool(QStringLiteral("qpdf"),
                                                   {QStringLiteral("--password=kullanici"), QStringLiteral("--show-encryption"), target}, &ok);
        // the same rights as the source grants
        const auto rights = [](const QByteArray& shown) {
            QList<QByteArray> lines;
            for (const QByteArray& line : shown.split('\n'))
                if (line.endsWith("allowed"))
                    lines << line;
            return lines;
        };
        const QByteArray source_info = fixtures::run_tool(
            QStringLiteral("qpdf"), {QStringLiteral("--password=kullanici"), QStringLiteral("--show-encryption"), source});
        QVERIFY(ok);
        QVERIFY(!rights(info).isEmpty());
        QCOMPARE(rights(info), rights(source_info));
    }

    // Files that open without asking (an empty user password) and files opened with their
    // password keep their own encryption exactly: revision, methods, owner key and rights.
    void keeps_the_files_own_encryption_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("method");
        QTest::newRow("AES-256, empty user password") << QString() << int(mupdf::EncryptionMethod::AES_256);
        QTest::newRow("RC4, empty user password") << QString() << int(mupdf::EncryptionMethod::RC4_128);
        QTest::newRow("AES-128, opened with its password") << QStringLiteral("kullanici")
                                                           << int(mupdf::EncryptionMethod::AES_128);
    }

    void keeps_the_files_own_encryption()
    {
        QFETCH(QString, user);
        QFETCH(int, method);
        const QString name = QStringLiteral("korunan-%1").arg(method) + (user.isEmpty() ? QString() : QStringLiteral("-p"));
        const QString source = fixtures::write_file(
            tmp.filePath(name + QStringLiteral(".pdf")),
            fixtures::make_encrypted_pdf(2, user, QStringLiteral("sahip"), PDF_PERM_PRINT,
                                         mupdf::EncryptionMethod(method)));
        if (!user.isEmpty())
            dialogs::answer_next(dialogs::input(user));
        window->open_file(source);
        QVERIFY(window->current_tab());
        const QString target = tmp.filePath(name + QStringLiteral("_k.pdf"));
        dialogs::answer_sequence({accept_options, choose_file(target), press(QMessageBox::No)});
        window->action("file.save_optimized")->trigger();

        const auto shown = [](const QString& file) {
            return QString::fromUtf8(fixtures::run_tool(
                QStringLiteral("qpdf"), {QStringLiteral("--password=sahip"), QStringLiteral("--show-encryption"), file}));
        };
        QVERIFY2(shown(source).contains(QStringLiteral("R = ")), qPrintable(shown(source)));
        QCOMPARE(shown(target), shown(source));
        QVERIFY(shown(target).contains(QStringLiteral("Supplied password is owner password")));
    }

    // A document never saved is measured against its uncompressed content, and a copy larger
    // than that shows a negative gain.
    void new_document_compares_with_its_content()
    {
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); }); // the offered page size
        window->action("file.new")->trigger();
        QVERIFY(window->current_tab() && !window->current_tab()->model->path());
        const QString target = tmp.filePath(QStringLiteral("yeni.pdf"));
        QString proposed, report;
        dialogs::answer_sequence({accept_options, choose_file(target, &proposed), press(QMessageBox::No, &report)});
        window->action("file.save_optimized")->trigger();
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("Adsız_optimize.pdf"));
        QVERIFY2(QFileInfo::exists(target), qPrintable(report));
        const PdfDocument* model = window->current_tab()->model;
        const qint64 before = model->build_bytes(mupdf::WriteOptions{}).size();
        const qint64 after = QFileInfo(target).size();
        QCOMPARE(reported(report, QStringLiteral("Önce")), std::round(before / 102.4) / 10);
        QCOMPARE(reported(report, QStringLiteral("Kazanç")), std::round((1.0 - double(after) / before) * 1000) / 10);
    }

    // The work runs off the GUI thread under a progress dialog, and "İptal" stops it before the
    // copy takes its name: no file, nothing left behind, the document as it was.
    void cancel_leaves_no_file()
    {
        const QString source = fixtures::write_file(tmp.filePath(QStringLiteral("fotolar.pdf")), photo_pdf(8));
        window->open_file(source);
        PdfDocument* model = window->current_tab()->model;
        const QString target = tmp.filePath(QStringLiteral("fotolar_k.pdf"));
        const QStringList files_before = QDir(tmp.path()).entryList(QDir::Files);
        bool progress_seen = false;
        dialogs::answer_sequence({accept_options, choose_file(target)});
        dialogs::answer_next(
            [&progress_seen](QWidget* w) {
                progress_seen = true;
                w->findChild<QPushButton*>()->click();
            },
            [] { return qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()); });
        window->action("file.save_optimized")->trigger();
        QVERIFY(progress_seen);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), files_before);
        QVERIFY(!model->modified());
        QVERIFY(!model->can_undo());
    }

    // A write that cannot happen (the folder is gone) is reported and leaves nothing behind.
    void failure_leaves_no_file()
    {
        window->open_file(fixtures::write_file(tmp.filePath(QStringLiteral("c.pdf")), fixtures::make_pdf(1)));
        const QString target = tmp.filePath(QStringLiteral("yok/c.pdf"));
        const QStringList files_before = QDir(tmp.path()).entryList(QDir::Files);
        QString seen;
        dialogs::answer_sequence({accept_options, choose_file(target), press(QMessageBox::Ok, &seen)});
        window->action("file.save_optimized")->trigger();
        QVERIFY2(seen.startsWith(QStringLiteral("Hata|İşlem başarısız:\n")), qPrintable(seen));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), files_before);
    }
};

KORVANA_TEST_MAIN(TestOptimizeCommand)
#include "test_optimize_command.moc"
