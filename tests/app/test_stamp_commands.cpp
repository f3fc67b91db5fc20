// The watermark and header/footer dialogs and commands, answered the way a user would.

#include "dialogs.h"
#include "dialogs/header_footer_dialog.h"
#include "dialogs/watermark_dialog.h"
#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "fonts/font_catalogue.h"
#include "mupdf/stext.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "window_harness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using dialogs::press;

namespace {

// Spans are joined with nothing between them and each line ends in a newline. A phrase is
// therefore found across a change of font, but not across a line break.
QString page_text(PdfDocument* model, int index)
{
    QString text;
    for (const auto& block : mupdf::extract_text(model->page_ref(index)))
        for (const auto& line : block.lines) {
            for (const auto& span : line.spans)
                text += span.text;
            text += QLatin1Char('\n');
        }
    return text;
}

// Fills the dialog and presses OK; `then` answers the box the command shows next (the dialog
// still exists then, so answer_sequence would wait for it in vain).
template <class Dialog>
std::function<void(QWidget*)> fill(std::function<void(Dialog*)> set, std::function<void(QWidget*)> then = {})
{
    // Both functions are captured by value because the lambda runs long after fill() has returned.
    return [set, then](QWidget* w) {
        auto* dialog = qobject_cast<Dialog*>(w);
        QVERIFY(dialog);
        set(dialog);
        // accept() only asks the dialog's loop to end. The command goes on once this callback has
        // returned, so the answer registered after this line is in place before the next box
        // appears.
        dialog->accept();
        // An empty std::function tests false. Without `then` no answer is left waiting that could
        // catch some later dialog.
        if (then)
            dialogs::answer_next(then);
    };
}

} // namespace

// The first two tests build the dialogs directly and read values() without showing them. The
// others go through the window's actions, with fill() queued before trigger(), and judge the
// result by page text and undo history.
class TestStampCommands : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    PdfDocument* open(const QString& name, int pages)
    {
        return window_harness::open_pages(*window, tmp.filePath(name), pages);
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    void cleanup() { window_harness::close_quietly(window); }

    void dialogs_confirmed_at_once_give_their_defaults()
    {
        // The default family depends on the fonts the machine offers, so it is taken from the
        // catalogue instead of being written out.
        const QString first = fonts::available_families().front();
        // The second argument is the page count. An untouched page field means all pages, so 7
        // gives the indices 0 to 6 below.
        WatermarkDialog wd(nullptr, 7);
        QCOMPARE(wd.windowTitle(), QStringLiteral("Filigran ekle"));
        const WatermarkValues w = wd.values();
        QCOMPARE(w.mode, QStringLiteral("text"));
        QCOMPARE(w.text, QStringLiteral("GİZLİ"));
        QCOMPARE(w.family, first);
        QCOMPARE(w.size, 72);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        QCOMPARE(w.color, (Rgb{0.8, 0.1, 0.1}));
        QCOMPARE(w.angle, 45);
        QVERIFY(w.bold);
        QCOMPARE(w.image, QString());
        QCOMPARE(w.scale, 0.5);
        QCOMPARE(w.opacity, 0.25);
        QCOMPARE(w.pages, (operations::PageList{0, 1, 2, 3, 4, 5, 6}));
        QVERIFY(w.overlay);

        HeaderFooterDialog hd(nullptr, 3);
        QCOMPARE(hd.windowTitle(), QStringLiteral("Sayfa numarası / Üst-Alt bilgi"));
        const HeaderFooterValues h = hd.values();
        QCOMPARE(h.tmpl, QStringLiteral("Sayfa {n} / {total}"));
        QCOMPARE(h.position, QStringLiteral("bottom-center"));
        QCOMPARE(h.family, first);
        QCOMPARE(h.size, 10);
        QCOMPARE(h.color, (Rgb{0, 0, 0}));
        QCOMPARE(h.margin, 28);
        QCOMPARE(h.start, 1);
        QCOMPARE(h.digits, 0);
        QCOMPARE(h.pages, (operations::PageList{0, 1, 2}));
        // Zero digits means no padding, and the field shows a phrase for it while the value stays
        // 0.
        QCOMPARE(hd.digits->text(), QStringLiteral("Doldurma yok"));
    }

    void dialog_choices_reach_the_values()
    {
        WatermarkDialog wd(nullptr, 10);
        // The open tab decides the mode: index 1 makes values() report "image" instead of "text".
        wd.tabs->setCurrentIndex(1);
        wd.image->setText(QStringLiteral("/yer/logo.png"));
        // The fields hold percentages and the values are fractions: 30 becomes 0.3 here and 80
        // becomes 0.8 for the opacity.
        wd.scale->setValue(30);
        wd.opacity->setValue(80);
        // This box is the inverse of `overlay`: ticked, the stamp goes beneath the page content
        // and overlay is false.
        wd.under->setChecked(true);
        // Users count pages from 1 and the values from 0, so "2-3, 9" becomes 1, 2 and 8.
        wd.pages->setText(QStringLiteral("2-3, 9"));
        const WatermarkValues w = wd.values();
        QCOMPARE(w.mode, QStringLiteral("image"));
        QCOMPARE(w.image, QStringLiteral("/yer/logo.png"));
        QCOMPARE(w.scale, 0.3);
        QCOMPARE(w.opacity, 0.8);
        QVERIFY(!w.overlay);
        QCOMPARE(w.pages, (operations::PageList{1, 2, 8}));

        HeaderFooterDialog hd(nullptr, 10);
        // The template box is editable, so text outside its list is allowed. values() hands the
        // placeholders on unexpanded; they are filled in only when pages are stamped.
        hd.tmpl->setEditText(QStringLiteral("Ek {n} ({page}/{pages})"));
        hd.position->setCurrentIndex(4);
        const HeaderFooterValues h = hd.values();
        QCOMPARE(h.tmpl, QStringLiteral("Ek {n} ({page}/{pages})"));
        QCOMPARE(h.position, QStringLiteral("top-right"));
    }

    void watermark_and_numbers_through_the_window()
    {
        PdfDocument* doc = open("rapor.pdf", 3);
        QVERIFY(window->action("document.watermark")->isEnabled() && window->action("document.header_footer")->isEnabled());

        // Page "2" is index 1, so the text must appear there and index 0 must stay free of it.
        dialogs::answer_next(fill<WatermarkDialog>([](WatermarkDialog* d) {
            d->text->setPlainText(QStringLiteral("TASLAK Şişli"));
            d->pages->setText(QStringLiteral("2"));
        }));
        window->action("document.watermark")->trigger();
        QCOMPARE(doc->undo_label(), QStringLiteral("Filigran"));
        QVERIFY(page_text(doc, 1).contains(QStringLiteral("TASLAK Şişli")));
        QVERIFY(!page_text(doc, 0).contains(QStringLiteral("TASLAK")));

        // The page field is left alone, so all three pages are numbered. On index 2 the template
        // becomes "rapor.pdf: 3/3", with the file name keeping its extension.
        dialogs::answer_next(fill<HeaderFooterDialog>([](HeaderFooterDialog* d) {
            d->tmpl->setEditText(QStringLiteral("{file}: {n}/{total}"));
        }));
        window->action("document.header_footer")->trigger();
        QCOMPARE(doc->undo_label(), QStringLiteral("Sayfa numarası"));
        QVERIFY(page_text(doc, 2).contains(QStringLiteral("rapor.pdf: 3/3")));

        // Undo takes back the numbering alone. The watermark, made earlier, has to survive until
        // the second undo.
        doc->undo();
        QVERIFY(!page_text(doc, 2).contains(QStringLiteral("rapor.pdf")));
        QVERIFY(page_text(doc, 1).contains(QStringLiteral("TASLAK")));
        doc->undo();
        QVERIFY(!page_text(doc, 1).contains(QStringLiteral("TASLAK")));
        // Two undos empty the history, so each command made exactly one step however many pages it
        // stamped.
        QVERIFY(!doc->can_undo());
        doc->redo();
        QVERIFY(page_text(doc, 1).contains(QStringLiteral("TASLAK Şişli")));
        doc->redo();
        // Checked on the first page, where the watermark never was, to show that the redo restored
        // the numbering on its own.
        QVERIFY(page_text(doc, 0).contains(QStringLiteral("rapor.pdf: 1/3")));
    }

    // Nothing to stamp, or nothing that can be stamped: no step in the history.
    void refused_input_leaves_no_step()
    {
        PdfDocument* doc = open("a.pdf", 2);
        // Blanks and a newline count as no text. The dialog is accepted, yet no message is
        // expected, so no second answer is passed.
        dialogs::answer_next(fill<WatermarkDialog>([](WatermarkDialog* d) { d->text->setPlainText(QStringLiteral("  \n ")); }));
        window->action("document.watermark")->trigger();
        QVERIFY(!doc->can_undo());

        // press() writes the box's title and text here, joined by "|", as the comparisons below
        // show.
        QString seen;
        dialogs::answer_next(fill<WatermarkDialog>(
            [this](WatermarkDialog* d) {
                d->tabs->setCurrentIndex(1);
                d->image->setText(tmp.filePath(QStringLiteral("yok.png")));
            },
            press(QMessageBox::Ok, &seen)));
        window->action("document.watermark")->trigger();
        QCOMPARE(seen, QStringLiteral("Filigran|Görsel bulunamadı."));
        QVERIFY(!doc->can_undo());

        // Cancelling is tried on the other dialog and must leave the history empty too.
        dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        window->action("document.header_footer")->trigger();
        QVERIFY(!doc->can_undo());

        // a character no font has: the step is taken back and the reason shown
        dialogs::answer_next(fill<HeaderFooterDialog>(
            [](HeaderFooterDialog* d) { d->tmpl->setEditText(QStringLiteral("{n} \U000F0001")); },
            press(QMessageBox::Ok, &seen)));
        // U+F0001 lies in a private use plane, where Unicode assigns no characters. The failure
        // shows up only while stamping, after the dialog has been accepted.
        window->action("document.header_footer")->trigger();
        // Only the title, the first line and the start of the reason are compared, so the list of
        // characters may be worded freely.
        QVERIFY2(seen.startsWith(QStringLiteral("Hata|İşlem başarısız:\n")) && seen.contains(QStringLiteral("Şu karakterler")), qPrintable(seen));
        QVERIFY(!doc->can_undo());
    }
};

KORVANA_TEST_MAIN(TestStampCommands)
#include "test_stamp_commands.moc"
