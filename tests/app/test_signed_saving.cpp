// A digitally signed document in the window: saves append and keep the signature without a
// word; work that rewrites the file asks first, and "Vazgeç" (the default) leaves it alone.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "mupdf/redactions.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "signed_fixtures.h"
#include "test_main.h"
#include "window_harness.h"

#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// A file that cannot be opened gives an empty array, just like an empty file. Since signed_ is
// checked to be non-empty, a missing file then fails the startsWith and equality checks below.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the signature question with `button`, noting its text and default button.
std::function<void(QWidget*)> answer_question(QMessageBox::StandardButton button, QString* text,
                                              QMessageBox::StandardButton* by_default)
{
    // The closure copies the two pointers, not what they point to, so the caller's variables must
    // still be alive when the box is answered. The tests read them after trigger() has returned.
    return [=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed check leaves only this lambda. The test is marked as failed but its own body
        // keeps running.
        QVERIFY(box);
        *text = box->text();
        *by_default = box->standardButton(box->defaultButton());
        // Text and default button are noted before the click because the click closes the box. The
        // box has to offer `button`, as QMessageBox::button() gives null for one it lacks.
        box->button(button)->click();
    };
}

} // namespace

// The tests drive the window's own actions on the same signed bytes and judge the outcome twice:
// by the model's modified() flag and by the bytes on disk. An answer has to be queued before
// trigger(), since the question is shown and closed while trigger() runs.
class TestSignedSaving : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Made once in initTestCase and then only read. It is the yardstick for whether a save
    // appended to the file or wrote it anew.
    QByteArray signed_;
    // Replaced before each test and each data row, so a PdfDocument pointer from open_signed must
    // not be kept beyond the test that got it.
    std::unique_ptr<MainWindow> window;

    PdfDocument* open_signed(const QString& name)
    {
        return window_harness::open_document(*window, tmp.filePath(name), signed_);
    }

private slots:
    void initTestCase()
    {
        // If the fixture yields nothing, the check after it fails and Qt Test runs none of the
        // tests.
        signed_ = fixtures::make_signed_form_pdf(tmp.path());
        QVERIFY(!signed_.isEmpty());
    }
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void save_appends_without_asking()
    {
        PdfDocument* model = open_signed(QStringLiteral("not.pdf"));
        QVERIFY(model->edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
            mupdf::add_note(model->page_ref(0), QPointF(40, 40), mupdf::AnnotStyle{});
        }));
        // No answer is queued here, so nothing would press a button if the save did ask.
        window->action("file.save")->trigger();
        QVERIFY(!model->modified());
        const QString path = tmp.filePath(QStringLiteral("not.pdf"));
        // A PDF signature covers fixed byte ranges of the file. An appended revision leaves them
        // as they were, so the old bytes must be an exact prefix, and the larger size shows that
        // the note was really written.
        QVERIFY(read(path).startsWith(signed_));
        QVERIFY(read(path).size() > signed_.size());
        QVERIFY(fixtures::signatures_intact(path));
        // the next save appends after that revision, which stays as it was
        const QByteArray first = read(path);
        QVERIFY(model->edit(QStringLiteral("Not"), DocumentChange::on_pages({0}), [&] {
            mupdf::add_note(model->page_ref(0), QPointF(80, 80), mupdf::AnnotStyle{});
        }));
        window->action("file.save")->trigger();
        QVERIFY(!model->modified());
        // Compared with `first` rather than signed_: `first` already begins with signed_, so this
        // one check covers both earlier states of the file.
        QVERIFY(read(path).startsWith(first));
        QVERIFY(read(path).size() > first.size());
        QVERIFY(fixtures::signatures_intact(path));
        QVERIFY(fixtures::qpdf_check(read(path)));
    }

    void rewriting_work_asks_first_data()
    {
        // The column holds labels that the test body compares. They are not the names handed to
        // window->action().
        QTest::addColumn<QString>("action");
        QTest::newRow("optimized save") << QStringLiteral("a_save_opt");
        QTest::newRow("OCR") << QStringLiteral("a_ocr");
    }

    void rewriting_work_asks_first()
    {
        QFETCH(QString, action);
        PdfDocument* model = open_signed(QStringLiteral("optimize.pdf"));
        QString text;
        QMessageBox::StandardButton by_default = QMessageBox::NoButton;
        // "No" ends it there: neither the options nor the file name are asked
        dialogs::answer_next(answer_question(QMessageBox::No, &text, &by_default));
        if (action == QLatin1String("a_ocr"))
            window->action("document.ocr")->trigger();
        else
            window->action("file.save_optimized")->trigger();
        QVERIFY(!model->modified());
        QCOMPARE(text, breaks_signatures_question());
        // The default matters because Enter presses it: a user who confirms without reading must
        // leave the signature alone.
        QCOMPARE(by_default, QMessageBox::No);
        // The queue held one answer, so a further dialog for options or a file name would still be
        // open here.
        QVERIFY(!QApplication::activeModalWidget());
        // The pattern needs an underscore before the last word: optimize.pdf itself does not
        // match, while a result called optimize_optimize.pdf would.
        QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("*_optimize.pdf")}), QStringList());
        QCOMPARE(read(tmp.filePath(QStringLiteral("optimize.pdf"))), signed_);
    }

    void agreed_redaction_saves_without_asking_again()
    {
        PdfDocument* model = open_signed(QStringLiteral("karart.pdf"));
        const QString path = tmp.filePath(QStringLiteral("karart.pdf"));
        // Marking only adds an annotation covering x 15 to 165 and y 180 to 210, and raises no
        // question. The question comes when the marks are applied.
        QVERIFY(model->edit(QStringLiteral("Karartma"), DocumentChange::on_pages({0}), [&] {
            mupdf::add_redaction_mark(model->page_ref(0), QRectF(15, 180, 150, 30), Color(Rgb{0, 0, 0}), QString());
        }));
        QString text;
        QMessageBox::StandardButton by_default = QMessageBox::NoButton;
        // Applying shows two boxes in turn. The first is simply agreed to; the second is the
        // signature question, whose text is kept for the check below.
        dialogs::answer_sequence({dialogs::press(QMessageBox::Yes), answer_question(QMessageBox::Yes, &text, &by_default)});
        window->action("document.apply_redactions")->trigger();
        QCOMPARE(text, breaks_signatures_question());
        // the save writes the file anew, without a second question, and the text is gone
        bool asked = false;
        QTimer guard; // gone with this test, unlike a queued answer
        // A modal box runs its own event loop, in which this timer still fires every 10 ms. An
        // unwanted question is therefore noted and closed with No, and the test fails instead of
        // waiting for ever.
        connect(&guard, &QTimer::timeout, this, [&asked] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = true;
                box->button(QMessageBox::No)->click();
            }
        });
        guard.start(10);
        window->action("file.save")->trigger();
        guard.stop();
        QVERIFY(!asked);
        QVERIFY(!model->modified());
        const QByteArray written = read(path);
        // An appended save would still carry the unredacted page in its earlier bytes, so here the
        // signed bytes must not be the prefix.
        QVERIFY(!written.startsWith(signed_));
        QVERIFY(fixtures::qpdf_check(written));
        QVERIFY(!fixtures::run_tool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains("Sozlesme"));
    }

    void rebuilt_document_asks_before_saving()
    {
        PdfDocument* model = open_signed(QStringLiteral("yeniden.pdf"));
        const QString path = tmp.filePath(QStringLiteral("yeniden.pdf"));
        // The new document is reopened from the model's own snapshot, so its content is the same.
        // Being a replacement is enough to make the save ask.
        model->replace_document(mupdf::open_pdf(model->snapshot()), QStringLiteral("Yeniden"));
        QString text;
        QMessageBox::StandardButton by_default = QMessageBox::NoButton;
        dialogs::answer_next(answer_question(QMessageBox::No, &text, &by_default));
        window->action("file.save")->trigger();
        QCOMPARE(text, breaks_signatures_question());
        QCOMPARE(read(path), signed_);
        // Refusing the save keeps the work pending, which lets the same document be saved again
        // below with the other answer.
        QVERIFY(model->modified());

        // The first answer has been used up, so the second question needs one of its own.
        dialogs::answer_next(answer_question(QMessageBox::Yes, &text, &by_default));
        window->action("file.save")->trigger();
        QVERIFY(!model->modified());
        QVERIFY(!read(path).startsWith(signed_));
        QVERIFY(fixtures::qpdf_check(read(path)));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included at the end,
// after the class is complete.
KORVANA_TEST_MAIN(TestSignedSaving)
#include "test_signed_saving.moc"
