// The colour button, the multi-line question and the OK/Cancel row the dialogs share.

#include "dialogs.h"
#include "dialogs/widgets/ask_multiline.h"
#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/color_button.h"
#include "shell/theme.h"
#include "test_main.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The button is found by this exact text, so a changed caption in the picker has to be changed
// here too.
const QString NO_COLOR_CAPTION = QStringLiteral("Renk yok (şeffaf)");

// Makes a colour readable in failure messages; the components are shown as stored, from 0 to 1,
// and no colour is shown as "none".
QString describe(const Color& c)
{
    if (!c)
        return QStringLiteral("none");
    return QStringLiteral("(%1, %2, %3)").arg(c->r).arg(c->g).arg(c->b);
}

// Prints both colours on a failure. The arguments are evaluated again for the message, so they
// must have no side effects. Expected values are written Color(Rgb{...}) because the parentheses
// keep the preprocessor from splitting them at the commas.
#define VERIFY_COLOR(actual, expected)                                                             \
    QVERIFY2((actual) == (expected),                                                               \
             qPrintable(describe(actual) + QStringLiteral(" != ") + describe(expected)))

// Returns nullptr when the picker has no such button, which is the expected result for a colour
// button that does not allow "no colour".
QPushButton* no_color_button(QWidget* picker)
{
    for (auto* b : picker->findChildren<QPushButton*>())
        if (b->text() == NO_COLOR_CAPTION)
            return b;
    return nullptr;
}

// What a test saw of the colour picker before answering it.
struct PickerSeen {
    bool is_color_dialog = false;
    QColor start;
    bool alpha = true;
    bool has_no_color_button = false;
    bool no_color_button_last = false;
    int result = -1;
};

// Queues an answer for the next colour picker: `answer` runs on it once `seen` is filled in.
void answer_picker(PickerSeen& seen, std::function<void(QColorDialog*)> answer)
{
    // `seen` is held by reference and must outlive the picker, while `answer` is copied. Queue
    // this before the click, because the click blocks until the picker is closed.
    dialogs::answer_next([&seen, answer](QWidget* w) {
        auto* picker = qobject_cast<QColorDialog*>(w);
        seen.is_color_dialog = picker != nullptr;
        if (!picker) {
            // A dialog of the wrong type is closed so that the test goes on and fails at its
            // checks instead of hanging.
            w->close();
            return;
        }
        // Connected before the answer runs, because the answer closes the picker and the result
        // would be missed.
        QObject::connect(picker, &QDialog::finished, [&seen](int r) { seen.result = r; });
        // The state is recorded before `answer` gets the chance to change it.
        seen.start = picker->currentColor();
        seen.alpha = picker->testOption(QColorDialog::ShowAlphaChannel);
        QPushButton* none = no_color_button(picker);
        seen.has_no_color_button = none != nullptr;
        QLayout* layout = picker->layout();
        seen.no_color_button_last =
            none && layout && layout->itemAt(layout->count() - 1)->widget() == none;
        answer(picker);
    });
}

// What a test saw of the multi-line question.
struct QuestionSeen {
    QString title;
    QString label;
    QString text;
    QSize edit_minimum;
    bool edit_focused = false;
};

// Works like answer_picker: what the dialog shows is recorded first, then the answer acts on it. A
// dialog that lacks the edit, the label or the dialog type itself is closed unanswered, so `seen`
// stays as it was.
void answer_question(QuestionSeen& seen, std::function<void(QDialog*, QPlainTextEdit*)> answer)
{
    dialogs::answer_next([&seen, answer](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        auto* edit = w->findChild<QPlainTextEdit*>();
        auto* label = w->findChild<QLabel*>();
        if (!dialog || !edit || !label) {
            w->close();
            return;
        }
        seen.title = w->windowTitle();
        seen.label = label->text();
        seen.text = edit->toPlainText();
        seen.edit_minimum = edit->minimumSize();
        // focusWidget() names the child that gets the keyboard once the window is active, so the
        // check also holds where the test window never becomes active.
        seen.edit_focused = w->focusWidget() == edit;
        answer(dialog, edit);
    });
}

QPushButton* box_button(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(which) : nullptr;
}

} // namespace

class TestDialogWidgets : public QObject {
    Q_OBJECT

    bool translated_ = false;

private slots:
    void initTestCase()
    {
        theme::install_translations(*qApp);
        // Remembers whether Qt's own Turkish texts are installed on this machine; the test of the
        // button captions is cut short without them.
        translated_ = QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                        + QStringLiteral("/qtbase_tr.qm"));
    }

    void look_follows_the_colour()
    {
        // The second argument permits "no colour", which is also the starting value here.
        ColorButton button(std::nullopt, true);
        QSignalSpy changed(&button, &ColorButton::colorChanged);
        QCOMPARE(button.size(), QSize(46, 24));
        QCOMPARE(button.toolTip(), QStringLiteral("Renk seç"));
        QCOMPARE(button.text(), QStringLiteral("Yok"));
        QCOMPARE(button.styleSheet(), QString());
        QVERIFY(!button.color());

        // Components are truncated, not rounded: 0.5 × 255 = 127.5 shows as 127.
        button.set_color(Rgb{0.5, 0.86, 1.0});
        VERIFY_COLOR(button.color(), Color(Rgb{0.5, 0.86, 1.0}));
        QCOMPARE(button.text(), QString());
        // 0.86 × 255 = 219.3 gives 219, and 1.0 gives the full 255.
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("QPushButton{background-color: rgb(127,219,255); border:1px solid #777; "
                                "border-radius:3px;}"));

        button.set_color(std::nullopt);
        QCOMPARE(button.text(), QStringLiteral("Yok"));
        QCOMPARE(button.styleSheet(), QString());
        // Setting the colour from code stays silent; the signal is kept for a choice made by the
        // user.
        QCOMPARE(changed.count(), 0);

        // A button made without arguments holds black, which is a colour and is not the same as
        // having none.
        const ColorButton black;
        VERIFY_COLOR(black.color(), Color(Rgb{0, 0, 0}));
        QVERIFY(black.text().isEmpty());
    }

    void picker_cancelled_without_no_colour_choice()
    {
        ColorButton button(Rgb{0.2, 0.4, 0.6});
        button.setToolTip(QStringLiteral("Damga rengi"));
        QSignalSpy changed(&button, &ColorButton::colorChanged);
        const QString sheet = button.styleSheet();

        PickerSeen seen;
        answer_picker(seen, [](QColorDialog* picker) {
            // The colour is changed before the cancel, so the test would notice a picker whose
            // last colour is taken over regardless of how it was closed.
            picker->setCurrentColor(Qt::green);
            picker->reject();
        });
        button.click();

        QVERIFY(seen.is_color_dialog);
        // The stored fractions become 0.2 × 255 = 51, 0.4 × 255 = 102 and 0.6 × 255 = 153.
        QCOMPARE(seen.start, QColor(51, 102, 153));
        QVERIFY(!seen.alpha);
        QVERIFY(!seen.has_no_color_button);
        QCOMPARE(changed.count(), 0);
        VERIFY_COLOR(button.color(), Color(Rgb{0.2, 0.4, 0.6}));
        QCOMPARE(button.styleSheet(), sheet);
        QCOMPARE(button.toolTip(), QStringLiteral("Damga rengi"));
    }

    void picking_red()
    {
        ColorButton button(Rgb{0, 0, 1}, true);
        button.setToolTip(QStringLiteral("Damga rengi"));
        QSignalSpy changed(&button, &ColorButton::colorChanged);

        PickerSeen seen;
        answer_picker(seen, [](QColorDialog* picker) {
            picker->setCurrentColor(QColor(255, 0, 0));
            picker->accept();
        });
        button.click();

        QVERIFY(seen.is_color_dialog);
        QCOMPARE(seen.start, QColor(0, 0, 255));
        VERIFY_COLOR(button.color(), Color(Rgb{1.0, 0.0, 0.0}));
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("QPushButton{background-color: rgb(255,0,0); border:1px solid #777; "
                                "border-radius:3px;}"));
        QCOMPARE(button.text(), QString());
        // One choice gives exactly one signal, and the signal carries the new colour.
        QCOMPARE(changed.count(), 1);
        VERIFY_COLOR(changed.at(0).at(0).value<Color>(), Color(Rgb{1.0, 0.0, 0.0}));
        QCOMPARE(button.toolTip(), QStringLiteral("Damga rengi"));
    }

    void no_colour_choice()
    {
        ColorButton button(Rgb{1.0, 0.5, 0.0}, true);
        QSignalSpy changed(&button, &ColorButton::colorChanged);

        PickerSeen seen;
        answer_picker(seen, [](QColorDialog* picker) {
            // If the button is missing the picker is cancelled, so the checks below fail instead
            // of the test waiting forever.
            if (QPushButton* none = no_color_button(picker))
                none->click();
            else
                picker->reject();
        });
        button.click();

        QVERIFY(seen.has_no_color_button);
        QVERIFY(seen.no_color_button_last);
        // The result 2 is neither Rejected (0) nor Accepted (1), which lets "no colour" be told
        // from a cancel and from a chosen colour.
        QCOMPARE(seen.result, 2);
        QVERIFY(!button.color());
        QCOMPARE(button.text(), QStringLiteral("Yok"));
        QCOMPARE(button.styleSheet(), QString());
        QCOMPARE(button.toolTip(), QStringLiteral("Renk seç"));
        QCOMPARE(changed.count(), 1);
        // The signal is sent with an empty value, so a receiver must expect a change to no colour.
        QVERIFY(!changed.at(0).at(0).value<Color>());

        // Without a colour the picker starts from black; cancelling keeps "no colour".
        PickerSeen again;
        answer_picker(again, [](QColorDialog* picker) { picker->reject(); });
        button.click();
        QCOMPARE(again.start, QColor(0, 0, 0));
        QVERIFY(!button.color());
        QCOMPARE(changed.count(), 1);
    }

    void ask_multiline_answers()
    {
        QWidget parent;
        const QString old_text = QStringLiteral("ilk satır\nikinci satır");

        // Cancel gives nothing, even with text in the edit.
        QuestionSeen seen;
        // The call below blocks until its dialog closes, so each answer is queued ahead of the
        // question it belongs to.
        answer_question(seen, [](QDialog* dialog, QPlainTextEdit*) {
            box_button(dialog, QDialogButtonBox::Cancel)->click();
        });
        QVERIFY(!dialogs::ask_multiline(&parent, QStringLiteral("Not"), QStringLiteral("Metin:"), old_text));
        QCOMPARE(seen.title, QStringLiteral("Not"));
        QCOMPARE(seen.label, QStringLiteral("Metin:"));
        QCOMPARE(seen.text, old_text);
        QCOMPARE(seen.edit_minimum, QSize(380, 140));
        QVERIFY(seen.edit_focused);

        // Closing the window counts as a cancel.
        answer_question(seen, [](QDialog* dialog, QPlainTextEdit*) { dialog->close(); });
        QVERIFY(!dialogs::ask_multiline(&parent, QStringLiteral("Not"), QStringLiteral("Metin:"), old_text));

        // OK on an empty edit is an answer: the empty text.
        answer_question(seen, [](QDialog* dialog, QPlainTextEdit*) {
            box_button(dialog, QDialogButtonBox::Ok)->click();
        });
        const std::optional<QString> empty =
            dialogs::ask_multiline(&parent, QStringLiteral("Not"), QStringLiteral("Metin:"));
        // Two checks, because an empty text is a given answer and differs from the missing value
        // that a cancel returns.
        QVERIFY(empty);
        QVERIFY(empty->isEmpty());

        // OK hands back every line, the trailing empty one and the spaces included.
        const QString typed = QStringLiteral("  Çığ düşüyor\n\nsonra  \n");
        // The text is copied into the answer. It holds leading spaces, an empty line and a final
        // line break, so any trimming would show.
        answer_question(seen, [typed](QDialog* dialog, QPlainTextEdit* edit) {
            edit->setPlainText(typed);
            box_button(dialog, QDialogButtonBox::Ok)->click();
        });
        const std::optional<QString> answer =
            dialogs::ask_multiline(&parent, QStringLiteral("Not"), QStringLiteral("Metin:"), old_text);
        QVERIFY(answer);
        QCOMPARE(*answer, typed);
    }

    void ok_cancel_row()
    {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(new QLabel(QStringLiteral("Soru"), &dialog));
        QDialogButtonBox* box = dialogs::_buttons(&dialog, layout);
        QVERIFY(box);
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // The helper adds the row to the layout itself, below what is already there.
        QCOMPARE(layout->itemAt(layout->count() - 1)->widget(), box);

        QSignalSpy finished(&dialog, &QDialog::finished);
        // The dialog is never shown; the clicks still reach accept() and reject(), which set the
        // result and send finished() each time.
        box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(finished.count(), 2);

        if (!translated_)
            QSKIP("Qt's Turkish translations are not installed");
        // The "&" that marks a keyboard shortcut is removed first, since its presence and place
        // can vary.
        QCOMPARE(box->button(QDialogButtonBox::Ok)->text().remove(QLatin1Char('&')), QStringLiteral("Tamam"));
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
                 QStringLiteral("İptal"));
    }
};

KORVANA_TEST_MAIN(TestDialogWidgets)
#include "test_dialog_widgets.moc"
