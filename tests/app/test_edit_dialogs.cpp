// The dialogs the page view asks while the user edits: text, link, form field and annotation
// properties.

#include "dialogs.h"
#include "dialogs/annot_properties_dialog.h"
#include "dialogs/field_dialog.h"
#include "dialogs/link_dialog.h"
#include "dialogs/text_dialog.h"
#include "dialogs/widgets/ask_multiline.h"
#include "dialogs/widgets/color_button.h"
#include "fonts/font_catalogue.h"
#include "fonts/font_matching.h"
#include "mupdf/document_io.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "fixtures.h"
#include "settings/tool_settings.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QSpinBox>

#include <functional>

namespace {

// Read straight from disk, so these tests depend on the font being installed at exactly this path;
// initTestCase stops the run early when it is not.
const QString LIBERATION = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
// The sample line the preview falls back to when the first line of the text is empty. text_preview
// compares against it character for character, so it has to match the dialog's own wording.
const QString PLACEHOLDER = QStringLiteral("Önizleme ĞÜŞİÖÇ ğüşıöç");
// Liberation Sans has Latin, Greek and Cyrillic, but no CJK.
const QString MISSING_CHAR = QStringLiteral("漢");

// An unreadable file gives an empty array rather than an error, which is why initTestCase checks
// for emptiness before any test builds a document font from these bytes.
QByteArray bytes_of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A subset-named embedded font, as original_font finds it in a document.
operations::OriginalFont document_font()
{
    // The six letters and the plus sign are the prefix PDF gives to subset fonts.
    // text_document_font_entry relies on it: the dialog must list the font as LiberationSans,
    // without the prefix.
    return operations::OriginalFont(12, QStringLiteral("ABCDEF+LiberationSans"), bytes_of(LIBERATION));
}

// Turns a colour into text so that a failed comparison prints its components. QString::arg writes
// a double with up to six significant digits, so 0.5 becomes "0.5" and 1.0 becomes "1", and
// differences beyond those digits do not count.
QString describe(const Color& c)
{
    return c ? QStringLiteral("(%1, %2, %3)").arg(c->r).arg(c->g).arg(c->b) : QStringLiteral("none");
}

// A macro rather than a function, so that a failure is reported at the caller's line and returns
// from the test itself. QCOMPARE contains a plain return, so it belongs in functions that return
// void.
#define COMPARE_COLOR(actual, expected) QCOMPARE(describe(actual), describe(expected))

// The colour comes as "r,g,b" without spaces, because the sheet is compared as a whole string and
// a space more or less would fail.
QString preview_sheet(const char* rgb)
{
    return QStringLiteral("background: white; color: rgb(%1); padding: 4px; border: 1px solid #ccc").arg(QLatin1String(rgb));
}

// Queues `answer` for the next modal dialog, which must be a D, then runs `ask` and hands back
// what it returned.
template <class D, class Ask>
auto answered(std::function<void(D&)> answer, Ask ask)
{
    // Set by the queued callback and read after ask returns. The callback holds it by reference,
    // which works because the modal dialog runs while this function is still on the stack.
    bool seen = false;
    // The answer has to be queued before ask runs, since ask blocks inside the modal dialog and no
    // later line of the test could reach it.
    dialogs::answer_next([&seen, answer](QWidget* w) {
        auto* dialog = qobject_cast<D*>(w);
        if (!dialog) {
            // A dialog of another type is closed at once, so ask can return and the missing flag
            // is reported below instead of the test waiting on an open window.
            w->close();
            return;
        }
        seen = true;
        answer(*dialog);
    });
    auto result = ask();
    // The function is called directly because QVERIFY expands to a return without a value, which
    // would not compile in a function that returns a result. A failure is recorded here, and the
    // result still goes back to the caller.
    QTest::qVerify(seen, "seen", "the dialog was not shown", __FILE__, __LINE__);
    return result;
}

// What the text dialog's controls show.
struct TextControls {
    QString family;
    double size;
    bool bold;
    bool italic;
    Color color;
    QString align; // the alignment's caption
};

// The braces fill TextControls by position, so this list has to keep the order of the struct's
// fields. bold and italic are both bool, and swapping them would compile without complaint.
TextControls shown(const TextDialog& d)
{
    return {d.family_box->currentText(), d.size_box->value(), d.bold_box->isChecked(), d.italic_box->isChecked(),
            d.color_button->color(), d.align_box->currentText()};
}

// A one-page document whose page holds one annotation made of `entries` (PDF dictionary syntax).
QByteArray annotation_pdf(const QByteArray& entries)
{
    // The references inside the strings count objects by their place in this list: catalogue 1,
    // page tree 2, page 3, annotation 4. Inserting or moving an entry means renumbering every "n 0
    // R". The annotation's rectangle lies inside the 200 by 200 page.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        "<< /Type /Annot /Rect [20 20 120 80] " + entries + " >>",
    };
    return fixtures::make_raw_pdf(objects);
}

// A text string in PDF syntax that survives any character: UTF-16 with its byte order mark.
QByteArray pdf_text(const QString& s)
{
    // Each UTF-16 unit becomes four hex digits, padded on the left: ş is U+015F, which number()
    // gives as "15f" and the padding turns into "015f". Without the padding the reader would split
    // the digits at the wrong places. Characters outside the basic plane come as two units and
    // need nothing extra.
    QByteArray hex = "<FEFF";
    for (QChar ch : s)
        hex += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0');
    return hex + ">";
}

// The document stays open as long as the annotation is used.
struct AnnotatedPage {
    // Declared before the page because members are built in this order and destroyed in reverse:
    // the page is loaded from the open document and is released before it.
    mupdf::Document doc;
    mupdf::Page page;
    int xref = 0; // of the page's first annotation; 0 when it has none

    explicit AnnotatedPage(const QByteArray& entries)
        : doc(mupdf::open_pdf(annotation_pdf(entries))), page(mupdf::load_page(doc.get(), 0))
    {
        const std::vector<mupdf::AnnotInfo> annots = mupdf::page_annots(page.get());
        if (!annots.empty())
            xref = annots.front().xref;
    }

    // The result is dereferenced without a check, so xref has to name an annotation that exists on
    // the page. annot_opens_with_what_is_stored verifies xref first for this reason.
    mupdf::AnnotProperties properties() const { return *mupdf::annot_properties(page.get(), xref); }

    // Reads the /T entry from the annotation's dictionary in the document instead of asking the
    // dialog's record, so a test can tell whether the stored value was touched. A missing entry
    // reads as an empty string.
    QString author() const
    {
        return mupdf::value_string(doc.get(), mupdf::from_object(xref), "T").value_or(QString());
    }
};

// Gives every property the dialog shows a value that differs from the one shown when nothing is
// stored: width 3 instead of 1, opacity 0.5 instead of full. The author goes through pdf_text
// because it has letters outside ASCII; the contents are plain enough for a literal string.
const QByteArray FULL_SQUARE = "/Subtype /Square /T " + pdf_text(QStringLiteral("Ayşe Yılmaz"))
                               + " /Contents (Kontrol edildi) /C [1 0 0] /IC [0 0.5 1] /BS << /W 3 >> /CA 0.5"
                                 " /M (D:20240102030405+03'00')";

} // namespace

// Checks what each edit dialog shows when it opens and what record it hands back. Some tests build
// a dialog directly and read its public controls without showing it; others go through the static
// ask, with answered playing the user while the dialog is modal. Qt Test calls the private slots
// in turn, and a slot ending in _data supplies the rows for the slot of the same name.
// initTestCase runs first and fills the family list that the text tests share.
class TestEditDialogs : public QObject {
    Q_OBJECT

    QStringList families_;

private slots:
    void initTestCase()
    {
        // Tests take the first and the last family as two distinguishable choices, and compare the
        // family box against the whole list, including its order.
        families_ = fonts::available_families();
        QVERIFY(!bytes_of(LIBERATION).isEmpty());
    }

    // ---- TextDialog ----

    void text_starts_from_options_else_settings()
    {
        // Sets a value for every text setting, so that any control left at a built-in default
        // shows up as a mismatch. The settings use the last family while the options use the
        // first, which tells the two sources apart.
        const auto configure = [this](ToolSettings& s) {
            s.font_family = families_.last();
            s.font_size = 17;
            s.bold = true;
            s.italic = false;
            s.text_color = Rgb{0.2, 0.4, 0.6};
            s.text_align = operations::TextAlign::CENTER;
        };

        struct Case {
            const char* name;
            // Gets the settings as well as the options because one case changes both. It runs
            // after configure, so it overrides only what it names.
            std::function<void(TextOptions&, ToolSettings&)> setup;
            TextControls expected;
        };
        const Rgb settings_color{0.2, 0.4, 0.6};
        const QList<Case> cases = {
            {"all from the settings", [](TextOptions&, ToolSettings&) {},
             {families_.last(), 17, true, false, settings_color, "Ortalı"}},
            {"all from the options",
             [this](TextOptions& o, ToolSettings&) {
                 // Each value differs from its counterpart in the settings, so a control that read
                 // the wrong source would be caught. Bold false is among them: it has to override
                 // a true setting and not pass for "not given".
                 o.family = families_.first();
                 o.size = 33.3;
                 o.bold = false;
                 o.italic = true;
                 o.color = Rgb{1, 0, 0};
                 o.align = operations::TextAlign::RIGHT;
             },
             {families_.first(), 33.3, false, true, Rgb{1, 0, 0}, "Sağa dayalı"}},
            {"size zero, no family, left alignment given",
             [](TextOptions& o, ToolSettings&) {
                 // A zero size and a null family count as not given and fall back to the settings,
                 // here 17 and the last family. Left alignment is a real choice and has to win
                 // over the centred setting.
                 o.size = 0;
                 o.family = QString();
                 o.align = operations::TextAlign::LEFT;
             },
             {families_.last(), 17, true, false, settings_color, "Sola dayalı"}},
            {"family not offered: the first family stays",
             [](TextOptions& o, ToolSettings&) { o.family = QStringLiteral("Yok Böyle Sans"); },
             {families_.first(), 17, true, false, settings_color, "Ortalı"}},
            {"size above the range", [](TextOptions& o, ToolSettings&) { o.size = 1000; },
             {families_.last(), 400, true, false, settings_color, "Ortalı"}},
            {"size below the range, settings aligned right",
             [](TextOptions& o, ToolSettings& s) {
                 // The size box limits what it is given: 0.5 becomes 2 here and 1000 becomes 400
                 // in the case above. With no alignment in the options, the changed setting shows
                 // through as "Sağa dayalı".
                 o.size = 0.5;
                 s.text_align = operations::TextAlign::RIGHT;
             },
             {families_.last(), 2, true, false, settings_color, "Sağa dayalı"}},
            {"one decimal", [](TextOptions& o, ToolSettings&) { o.size = 12.34; },
             {families_.last(), 12.3, true, false, settings_color, "Ortalı"}},
        };
        for (const Case& c : cases) {
            // Built afresh for each case, so what one setup changes in the settings cannot reach
            // the next one.
            ToolSettings s;
            configure(s);
            TextOptions options;
            c.setup(options, s);
            const TextDialog d(nullptr, s, options);
            const TextControls got = shown(d);
            // The cases run in a loop rather than as data rows, so Qt Test cannot name the failing
            // one; this prefix puts its name into the message.
            const QByteArray where = QByteArray(c.name) + ": ";
            QVERIFY2(got.family == c.expected.family, where + got.family.toUtf8());
            // Compared with a tolerance because the size box rounds to one decimal: 12.34 is
            // expected as 12.3, and the two doubles need not be identical in their last bits.
            QVERIFY2(qFuzzyCompare(got.size, c.expected.size), where + QByteArray::number(got.size));
            QVERIFY2(got.bold == c.expected.bold && got.italic == c.expected.italic, where + "style");
            QVERIFY2(got.color == c.expected.color, where + describe(got.color).toUtf8());
            QVERIFY2(got.align == c.expected.align, where + got.align.toUtf8());
        }
    }

    void text_new_layout()
    {
        ToolSettings settings;
        // Without options the dialog is in its form for new text: a tall edit box and a working
        // opacity slider. text_edit_mode checks the counterpart, where the box is 70 high and the
        // slider is disabled.
        const TextDialog d(nullptr, settings);
        QCOMPARE(d.windowTitle(), QStringLiteral("Metin"));
        QCOMPARE(d.text_edit->minimumWidth(), 420);
        QCOMPARE(d.text_edit->minimumHeight(), 140);
        QVERIFY(d.opacity_slider->isEnabled());
        QCOMPARE(d.opacity_slider->minimum(), 5);
        QCOMPARE(d.opacity_slider->value(), 100);
        QCOMPARE(d.family_box->count(), families_.size());
        // findData returns -1 when nothing matches. Together with the exact count above, this
        // shows that without a document font there is neither an entry for it nor a separator.
        QVERIFY(d.family_box->findData(TextDialog::ORIGINAL) < 0);
        // isHidden rather than isVisible: the dialog itself is not shown here, so isVisible would
        // be false for every child, whereas isHidden tells whether the label would stay away once
        // the dialog opens.
        QVERIFY(d.warning->isHidden());
        QVERIFY(d.bold_box->isEnabled() && d.italic_box->isEnabled());
        // no hint line: the only grey label would be it
        for (const QLabel* l : d.findChildren<QLabel*>())
            QVERIFY(l->styleSheet() != QStringLiteral("color: gray"));
        // Captions are checked together with the data behind them, since a right caption on the
        // wrong enum value would look fine and still align the text wrongly.
        const QList<std::pair<QString, operations::TextAlign>> offered = {
            {"Sola dayalı", operations::TextAlign::LEFT},
            {"Ortalı", operations::TextAlign::CENTER},
            {"Sağa dayalı", operations::TextAlign::RIGHT}};
        QCOMPARE(d.align_box->count(), offered.size());
        for (int i = 0; i < offered.size(); ++i) {
            QCOMPARE(d.align_box->itemText(i), offered[i].first);
            QCOMPARE(d.align_box->itemData(i).toInt(), int(offered[i].second));
        }
    }

    void text_result_rules_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        // Whether ask returns a record at all. White space alone counts as nothing only when the
        // text started empty; an existing text that is emptied, blanked or left as it was still
        // gives a record, so the caller can tell an emptied text from a cancelled dialog.
        QTest::addColumn<bool>("record");
        QTest::newRow("new text of white space only") << "" << " \n\t  " << true << false;
        QTest::newRow("new text kept as typed") << "" << "  iki\nsatır " << true << true;
        QTest::newRow("edited text emptied") << "Eski metin" << "" << true << true;
        QTest::newRow("edited text blanked") << "Eski metin" << "   " << true << true;
        QTest::newRow("edited text untouched") << "Eski metin" << "Eski metin" << true << true;
        QTest::newRow("cancelled") << "Eski metin" << "Yeni" << false << false;
    }

    void text_result_rules()
    {
        QFETCH(QString, initial);
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(bool, record);
        ToolSettings settings;
        TextOptions options;
        options.text = initial;
        bool focused = false;
        QString selected;
        const auto result = answered<TextDialog>(
            [&](TextDialog& d) {
                // focusWidget gives the child that would hold the focus and does not need the
                // window to be active, unlike hasFocus, so the check does not depend on the window
                // system.
                focused = d.focusWidget() == d.text_edit;
                // The old text has to open fully selected, so that typing replaces it.
                // selectedText marks line breaks with U+2029 instead of a newline, so a row with a
                // multi-line initial text would not compare equal below.
                selected = d.text_edit->textCursor().selectedText();
                d.text_edit->setPlainText(typed);
                ok ? d.accept() : d.reject();
            },
            [&] { return TextDialog::ask(nullptr, settings, options); });
        QVERIFY(focused);
        QCOMPARE(selected, initial);
        QCOMPARE(result.has_value(), record);
        if (record)
            QCOMPARE(result->text, typed);
    }

    void text_record_and_black_for_no_colour()
    {
        ToolSettings settings;
        // The settings may hold no colour at all, but a text needs one: the preview and the record
        // both have to come out black.
        settings.text_color = std::nullopt;
        TextOptions options;
        options.family = families_.first();
        options.size = 14.5;
        options.bold = true;
        QString sheet;
        const auto result = answered<TextDialog>(
            [&](TextDialog& d) {
                // Taken before any control is touched, so it shows the colour the dialog opened
                // with. Checks on the captured values wait until ask has returned.
                sheet = d.preview->styleSheet();
                d.text_edit->setPlainText(QStringLiteral("Merhaba"));
                d.italic_box->setChecked(true);
                d.align_box->setCurrentIndex(d.align_box->findText(QStringLiteral("Ortalı")));
                // The slider counts in percent and the record in fractions: 40 becomes 0.4.
                d.opacity_slider->setValue(40);
                d.accept();
            },
            [&] { return TextDialog::ask(nullptr, settings, options); });
        QCOMPARE(sheet, preview_sheet("0,0,0"));
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("Merhaba"));
        QCOMPARE(result->family, families_.first());
        QVERIFY(!result->original);
        QCOMPARE(result->size, 14.5);
        COMPARE_COLOR(Color(result->color), Color(Rgb{0, 0, 0}));
        QVERIFY(result->bold);
        QVERIFY(result->italic);
        QCOMPARE(result->opacity, 0.4);
        QVERIFY(result->align == operations::TextAlign::CENTER);
    }

    void text_preview_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("points");
        QTest::addColumn<QString>("shown");
        // The preview draws at the chosen size up to 28 points, so 60 is shown as 28 while 12.5
        // stays as it is.
        QTest::newRow("large size capped") << 60.0 << "Başlık" << 28.0 << "Başlık";
        QTest::newRow("small size kept") << 12.5 << "Başlık" << 12.5 << "Başlık";
        QTest::newRow("empty text") << 12.0 << "" << 12.0 << PLACEHOLDER;
        // Only the first line counts, cut to 60 characters: 100 letters become 60 and "ikinci" is
        // dropped. When the first line is empty the placeholder appears, even if a later line has
        // text.
        QTest::newRow("first line only, 60 characters")
            << 12.0 << QString(100, QLatin1Char('x')) + "\nikinci" << 12.0 << QString(60, QLatin1Char('x'));
        QTest::newRow("empty first line") << 12.0 << "\nikinci" << 12.0 << PLACEHOLDER;
        // A QLabel left to detect the format would take these tags as rich text and hide them. The
        // test also checks that the format is plain text.
        QTest::newRow("markup shown as typed") << 12.0 << "<b>kalın</b> & <i>" << 12.0 << "<b>kalın</b> & <i>";
    }

    void text_preview()
    {
        QFETCH(double, size);
        QFETCH(QString, text);
        QFETCH(double, points);
        QFETCH(QString, shown);
        ToolSettings settings;
        TextOptions options;
        options.color = Rgb{0.5, 0.25, 1};
        TextDialog d(nullptr, settings, options);
        QCOMPARE(d.preview->text(), PLACEHOLDER);
        // changed after opening, so the preview must follow the controls
        d.size_box->setValue(size);
        d.text_edit->setPlainText(text);
        d.bold_box->setChecked(true);
        QCOMPARE(d.preview->font().pointSizeF(), points);
        QVERIFY(d.preview->font().bold());
        QCOMPARE(d.preview->text(), shown);
        QCOMPARE(d.preview->textFormat(), Qt::PlainText);
        // The components are scaled to 255 and cut off, not rounded: 0.5 gives 127.5 and becomes
        // 127, and 0.25 gives 63.75 and becomes 63.
        QCOMPARE(d.preview->styleSheet(), preview_sheet("127,63,255"));
        QVERIFY(d.preview->minimumHeight() >= 40);
    }

    // TeX text is matched to Latin Modern, a face outside the catalogue: the dialog offers it
    // and keeps it chosen rather than falling to the first family.
    void text_matched_face_outside_the_catalogue()
    {
        // The face comes from a system package, so the test is skipped where it is not installed
        // instead of failing.
        if (!fonts::font_file(QLatin1String(fonts::TEX_ROMAN)))
            QSKIP("Latin Modern (fonts-lmodern) is not installed");
        ToolSettings settings;
        TextOptions options;
        options.family = QLatin1String(fonts::TEX_ROMAN);
        const TextDialog d(nullptr, settings, options);
        QCOMPARE(d.family_box->currentData().toString(), QLatin1String(fonts::TEX_ROMAN));
        // Exactly one entry more than the catalogue: the matched face is added and the catalogue's
        // families all stay.
        QCOMPARE(d.family_box->count(), families_.size() + 1);
    }

    void text_document_font_entry()
    {
        ToolSettings settings;
        // Both styles start ticked in the settings, so the test can show that the document's font
        // ignores the ticks without clearing them, and that they take effect again when the
        // fallback is used.
        settings.bold = true;
        settings.italic = true;
        TextOptions options;
        options.original = document_font();
        options.family = QStringLiteral("Courier New");
        TextDialog d(nullptr, settings, options);

        QCOMPARE(d.family_box->itemText(0), QStringLiteral("Belgedeki font (LiberationSans)"));
        QCOMPARE(d.family_box->itemData(0).toString(), TextDialog::ORIGINAL);
        // QComboBox marks its separators through this role. The separator takes index 1, so the
        // catalogue families start at index 2, both in the loop below and where a family is picked
        // later.
        QCOMPARE(d.family_box->itemData(1, Qt::AccessibleDescriptionRole).toString(), QStringLiteral("separator"));
        QStringList listed;
        for (int i = 2; i < d.family_box->count(); ++i)
            listed << d.family_box->itemData(i).toString();
        QCOMPARE(listed, families_);
        QCOMPARE(d.family_box->currentIndex(), 0);

        // Covered text: the document's face, its own style; the ticks stay as they were.
        QVERIFY(!d.original_preview_family().isEmpty());
        QVERIFY(d.using_original());
        QVERIFY(!d.bold_box->isEnabled() && !d.italic_box->isEnabled());
        QVERIFY(d.bold_box->isChecked() && d.italic_box->isChecked());
        QCOMPARE(d.preview->font().family(), d.original_preview_family());
        QVERIFY(!d.preview->font().bold() && !d.preview->font().italic());
        QVERIFY(d.warning->isHidden());

        // A character the program lacks: warning, the fallback face and the boxes back.
        d.text_edit->setPlainText(QStringLiteral("Ağaç ") + MISSING_CHAR);
        const QString message =
            QStringLiteral("Belgedeki font bu karakterlerin bazılarını içermiyor; Courier New kullanılacak.");
        QVERIFY(!d.warning->isHidden());
        QCOMPARE(d.warning->text(), message);
        QCOMPARE(d.preview->toolTip(), message);
        QCOMPARE(d.warning->styleSheet(), QStringLiteral("color: #c26a00"));
        QVERIFY(d.bold_box->isEnabled() && d.italic_box->isEnabled());
        QCOMPARE(d.preview->font().family(), QStringLiteral("Courier New"));
        QVERIFY(d.preview->font().bold() && d.preview->font().italic());
        auto v = d.values();
        QVERIFY(v);
        // The record keeps the document's font along with the fallback's name and styles, even
        // while the warning is showing, so whoever applies the text has both at hand.
        QVERIFY(v->original);
        QCOMPARE(v->family, QStringLiteral("Courier New"));
        QVERIFY(v->bold && v->italic);

        // Line breaks need no glyph.
        d.text_edit->setPlainText(QStringLiteral("A\r\nB\n"));
        QVERIFY(d.warning->isHidden());
        QCOMPARE(d.preview->toolTip(), QString());
        QVERIFY(!d.bold_box->isEnabled());

        // A catalogue family instead: no warning even for the missing character.
        d.text_edit->setPlainText(MISSING_CHAR);
        // Index 2 is the first catalogue family, after the document's font and the separator.
        // Choosing it takes the original out of the record, and the missing character no longer
        // causes a warning.
        d.family_box->setCurrentIndex(2);
        QVERIFY(d.warning->isHidden());
        QVERIFY(d.bold_box->isEnabled());
        v = d.values();
        QVERIFY(!v->original);
        QCOMPARE(v->family, families_.first());
    }

    void text_unloadable_document_font_previews_in_fallback()
    {
        ToolSettings settings;
        settings.bold = true;
        TextOptions options;
        options.original = document_font();
        // Bytes that are not a font program, so Qt cannot load them for the preview. The
        // document's font still stays the chosen entry; only the preview goes over to the family
        // in the settings, and without bold, because the style boxes do not apply while the
        // original is chosen.
        options.original->buffer = QByteArrayLiteral("kein Schriftprogramm");
        options.text = QStringLiteral("abc");
        const TextDialog d(nullptr, settings, options);
        QVERIFY(d.original_preview_family().isEmpty());
        QVERIFY(d.using_original());
        // QFont::family returns the name that was asked for, so this holds whether or not that
        // family is installed.
        QCOMPARE(d.preview->font().family(), settings.font_family);
        QVERIFY(!d.preview->font().bold());
    }

    void text_edit_mode()
    {
        ToolSettings settings;
        TextOptions options;
        options.title = QStringLiteral("Metni düzenle");
        options.text = QStringLiteral("Eski metin");
        options.single_line = true;
        options.info = QStringLiteral("Orijinal font: ABCDEF+Foo-Bold");
        options.align = operations::TextAlign::RIGHT;
        QString title;
        QString info_sheet;
        // The captured values start out wrong on purpose: a height of 0 and an enabled slider
        // would both fail the checks below if the callback did not run.
        int min_height = 0;
        bool slider_enabled = true;
        const auto result = answered<TextDialog>(
            [&](TextDialog& d) {
                title = d.windowTitle();
                // The hint line has no member of its own, so it is found by its text. If no label
                // carries it, info_sheet stays empty and the comparison with the grey sheet fails.
                for (const QLabel* l : d.findChildren<QLabel*>())
                    if (l->text() == options.info)
                        info_sheet = l->styleSheet();
                min_height = d.text_edit->minimumHeight();
                slider_enabled = d.opacity_slider->isEnabled();
                d.text_edit->setPlainText(QStringLiteral("Yeni metin"));
                d.accept();
            },
            [&] { return TextDialog::ask(nullptr, settings, options); });
        QCOMPARE(title, options.title);
        QCOMPARE(info_sheet, QStringLiteral("color: gray"));
        QCOMPARE(min_height, 70);
        QVERIFY(!slider_enabled);
        QVERIFY(result);
        QCOMPARE(result->text, QStringLiteral("Yeni metin"));
        // With the slider disabled the record still has an opacity, and it is full.
        QCOMPARE(result->opacity, 1.0);
        QVERIFY(result->align == operations::TextAlign::RIGHT);
    }

    // ---- LinkDialog ----

    void link_opens_on_the_address()
    {
        bool initial_ok = false;
        bool exclusive = false;
        const auto result = answered<LinkDialog>(
            [&](LinkDialog& d) {
                // The checks are gathered into one flag and verified after ask returns: a failing
                // QVERIFY in the callback would leave only the callback, with the dialog still
                // open.
                initial_ok = d.windowTitle() == QStringLiteral("Bağlantı ekle") && d.uri_button->isChecked()
                             && !d.page_button->isChecked() && d.uri_edit->text() == QStringLiteral("https://")
                             && d.page_box->minimum() == 1 && d.page_box->maximum() == 7 && d.page_box->value() == 1;
                // click goes through the button as a user would, and choosing the page has to
                // release the address button.
                d.page_button->click();
                exclusive = !d.uri_button->isChecked();
                d.reject();
            },
            [] { return LinkDialog::ask(nullptr, 7); });
        QVERIFY(initial_ok);
        QVERIFY(exclusive);
        QVERIFY(!result);
    }

    void link_targets_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("address"); // null: the page is chosen
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare host") << 5 << "example.com" << 0 << "uri https://example.com";
        QTest::newRow("surrounding spaces") << 5 << "  example.com/a b \t" << 0 << "uri https://example.com/a b";
        QTest::newRow("other scheme") << 5 << "ftp://files.example.org" << 0 << "uri ftp://files.example.org";
        QTest::newRow("plain http") << 5 << "http://example.org" << 0 << "uri http://example.org";
        QTest::newRow("mail") << 5 << "mailto:ali@example.com" << 0 << "uri mailto:ali@example.com";
        QTest::newRow("mail in capitals") << 5 << "MAILTO:ali@example.com" << 0 << "uri MAILTO:ali@example.com";
        QTest::newRow("telephone") << 5 << "tel:+902125550000" << 0 << "uri tel:+902125550000";
        // The part before the colon could pass for a scheme by its syntax, since dots are allowed
        // there. It still has to be read as a host with a port.
        QTest::newRow("host with port") << 5 << "example.com:8080/a" << 0 << "uri https://example.com:8080/a";
        // The dialog opens with this prefix already filled in, so accepting it unchanged gives no
        // link, the same as a blank address.
        QTest::newRow("untouched prefix") << 5 << "https://" << 0 << "nothing";
        QTest::newRow("prefix in spaces") << 5 << " https:// " << 0 << "nothing";
        QTest::newRow("blank") << 5 << "   " << 0 << "nothing";
        // The box counts pages from 1 and the record from 0, so 3 becomes 2. The box limits larger
        // numbers to the page count: 9 in a five-page document becomes 5, which is page 4. With no
        // pages at all the result is still page 0.
        QTest::newRow("page 3") << 5 << QString() << 3 << "page 2";
        QTest::newRow("page beyond the end") << 5 << QString() << 9 << "page 4";
        QTest::newRow("document without pages") << 0 << QString() << 7 << "page 0";
    }

    void link_targets()
    {
        QFETCH(int, pages);
        QFETCH(QString, address);
        QFETCH(int, page);
        QFETCH(QString, expected);
        const auto result = answered<LinkDialog>(
            [&](LinkDialog& d) {
                // Null and empty differ here: a null address means the row tests the page branch,
                // whereas an empty one would be typed into the address box.
                if (address.isNull()) {
                    d.page_button->click();
                    d.page_box->setValue(page);
                } else {
                    d.uri_edit->setText(address);
                }
                d.accept();
            },
            [&] { return LinkDialog::ask(nullptr, pages); });
        QString got = QStringLiteral("nothing");
        if (result)
            got = result->kind == LinkTarget::Kind::Uri ? QStringLiteral("uri ") + result->uri
                                                        : QStringLiteral("page %1").arg(result->page);
        QCOMPARE(got, expected);
    }

    // ---- FieldDialog ----

    void field_counter_numbers_every_dialog()
    {
        // The counter is shared by all field dialogs in the process, so the expected numbers are
        // counted from its present value and do not depend on which tests ran before.
        const int base = FieldDialog::counter;
        const auto cancelled = answered<FieldDialog>([](FieldDialog& d) { d.reject(); },
                                                     [] { return FieldDialog::ask(nullptr, mupdf::FieldKind::COMBO_BOX); });
        QVERIFY(!cancelled);
        {
            // Takes number base + 2 although it is not shown, and the cancelled dialog before it
            // took base + 1: the number is used up when a dialog is built, not when it is
            // accepted.
            const FieldDialog never_shown(nullptr, mupdf::FieldKind::CHECK_BOX);
            QCOMPARE(never_shown.name_edit->text(), QStringLiteral("check_%1").arg(base + 2));
        }
        QString proposed;
        const auto third = answered<FieldDialog>(
            [&](FieldDialog& d) {
                proposed = d.name_edit->text();
                d.name_edit->setText(QStringLiteral("   "));
                d.accept();
            },
            [] { return FieldDialog::ask(nullptr, mupdf::FieldKind::TEXT); });
        QCOMPARE(proposed, QStringLiteral("text_%1").arg(base + 3));
        QVERIFY(third);
        // A name of spaces only is replaced by "alan" and the dialog's own number, so an accepted
        // field does not come back nameless.
        QCOMPARE(third->name, QStringLiteral("alan%1").arg(base + 3));
        QCOMPARE(FieldDialog::counter, base + 3);
    }

    void field_kinds_data()
    {
        QTest::addColumn<int>("kind_value");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stem");
        // The kind travels as an int, which spares the enum a metatype declaration. Any kind other
        // than text and check box gets the list of choices; the radio button row covers that
        // branch with its general title.
        QTest::newRow("text") << int(mupdf::FieldKind::TEXT) << "Metin alanı ekle" << "text";
        QTest::newRow("check box") << int(mupdf::FieldKind::CHECK_BOX) << "Onay kutusu ekle" << "check";
        QTest::newRow("drop-down list") << int(mupdf::FieldKind::COMBO_BOX) << "Açılır liste ekle" << "combo";
        QTest::newRow("another kind: a list") << int(mupdf::FieldKind::RADIO_BUTTON) << "Form alanı ekle" << "radio";
    }

    void field_kinds()
    {
        QFETCH(int, kind_value);
        QFETCH(QString, title);
        QFETCH(QString, stem);
        const auto kind = mupdf::FieldKind(kind_value);
        const bool text = kind == mupdf::FieldKind::TEXT;
        const bool check = kind == mupdf::FieldKind::CHECK_BOX;
        QString seen_title, seen_name;
        bool controls_of_kind = false;
        bool initial_ok = false;
        const auto result = answered<FieldDialog>(
            [&](FieldDialog& d) {
                seen_title = d.windowTitle();
                seen_name = d.name_edit->text();
                // A control that does not belong to the kind is a null pointer, so the conversion
                // to bool shows which ones were built. The blocks below test the same pointers
                // before using them.
                controls_of_kind = bool(d.value_edit) == text && bool(d.fontsize_box) == text
                                   && bool(d.multiline_box) == text && bool(d.checked_box) == check
                                   && bool(d.choices_edit) == (!text && !check);
                initial_ok = d.tooltip_edit->text().isEmpty() && !d.required_box->isChecked();
                if (d.value_edit) {
                    // A size of 0 stands for automatic, and the box shows the word instead of the
                    // number.
                    initial_ok = initial_ok && d.value_edit->text().isEmpty() && d.fontsize_box->value() == 0
                                 && d.fontsize_box->text() == QStringLiteral("Otomatik")
                                 && d.fontsize_box->maximum() == 72 && !d.multiline_box->isChecked();
                    d.value_edit->setText(QStringLiteral(" varsayılan "));
                    d.fontsize_box->setValue(14);
                    d.multiline_box->setChecked(true);
                }
                if (d.checked_box) {
                    initial_ok = initial_ok && !d.checked_box->isChecked();
                    d.checked_box->setChecked(true);
                }
                if (d.choices_edit) {
                    initial_ok = initial_ok
                                 && d.choices_edit->toPlainText() == QStringLiteral("Seçenek 1\nSeçenek 2\nSeçenek 3")
                                 && d.choices_edit->maximumHeight() == 100;
                    // Choices are split at line breaks, trimmed, and dropped when blank, so this
                    // text has to give just "A" and "B".
                    d.choices_edit->setPlainText(QStringLiteral("  A \n\n B\n   \n"));
                }
                // The three texts with spaces around them show where trimming applies: the name
                // comes back as "Ad", while the tooltip and the default value keep their spaces.
                d.name_edit->setText(QStringLiteral("  Ad  "));
                d.tooltip_edit->setText(QStringLiteral(" ipucu "));
                d.required_box->setChecked(true);
                d.accept();
            },
            [&] { return FieldDialog::ask(nullptr, kind); });
        QCOMPARE(seen_title, title);
        // The dialog raised the counter when it was built and no other has been built since, so
        // the counter still holds the number in its name.
        QCOMPARE(seen_name, QStringLiteral("%1_%2").arg(stem).arg(FieldDialog::counter));
        QVERIFY(controls_of_kind);
        QVERIFY(initial_ok);
        QVERIFY(result);
        QCOMPARE(result->name, QStringLiteral("Ad"));
        QCOMPARE(result->tooltip, QStringLiteral(" ipucu "));
        QVERIFY(result->required);
        // Values of controls the kind lacks come back as empty, zero or false, not as leftovers
        // from another kind.
        QCOMPARE(result->value, text ? QStringLiteral(" varsayılan ") : QString());
        QCOMPARE(result->multiline, text);
        QCOMPARE(result->fontsize, text ? 14 : 0);
        QCOMPARE(result->checked, check);
        QCOMPARE(result->choices, !text && !check ? QStringList({"A", "B"}) : QStringList());
    }

    // ---- AnnotPropertiesDialog ----

    void annot_opens_with_what_is_stored_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<QString>("type"); // as the title names it
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("stroke");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("opacity");
        QTest::addColumn<QString>("modified"); // empty: no row
        QTest::newRow("everything stored")
            << FULL_SQUARE << "Dikdörtgen" << "Ayşe Yılmaz" << "Kontrol edildi" << "(1, 0, 0)" << "(0, 0.5, 1)" << 3.0
            << 50 << "D:20240102030405+03'00'";
        // With nothing stored the dialog shows no colours, a width of 1 and full opacity, and
        // leaves out the row for the date.
        QTest::newRow("nothing stored") << QByteArray("/Subtype /FreeText /DA (/Helv 12 Tf 0 g)") << "Metin kutusu" << ""
                                        << "" << "none" << "none" << 1.0 << 100 << "";
        // A single colour component is a grey and fills all three channels. The third number of
        // /Border is the width, and a stored 0 has to stay 0 instead of turning into the default
        // 1. In floating point 0.29 times 100 falls just short of 29, so the slider shows 29 only
        // if the value is rounded.
        QTest::newRow("grey, old-style border 0, float opacity")
            << QByteArray("/Subtype /Highlight /QuadPoints [20 80 120 80 20 20 120 20] /C [0.5] /Border [0 0 0] /CA 0.29")
            << "Vurgu" << "" << "" << "(0.5, 0.5, 0.5)" << "none" << 0.0 << 29 << "";
        // Four components are CMYK: full magenta and yellow without cyan and black make red. The
        // controls limit the rest: a width of 80 shows as 50, and an opacity of 2 percent as 5.
        QTest::newRow("CMYK, too wide, too faint")
            << QByteArray("/Subtype /Ink /InkList [[30 30 60 60]] /C [0 1 1 0] /BS << /W 80 >> /CA 0.02") << "Serbest çizim"
            << "" << "" << "(1, 0, 0)" << "none" << 50.0 << 5 << "";
        // Negative numbers make no sense for either entry and are treated as not stored, giving
        // width 1 and opacity 100 instead of the lowest values the controls allow.
        QTest::newRow("negative width and opacity")
            << QByteArray("/Subtype /Text /Border [0 0 -2] /CA -1") << "Not" << "" << "" << "none" << "none" << 1.0
            << 100 << "";
        // When both entries exist, the width in /BS decides: 2.5 is shown and the 7 in /Border is
        // ignored.
        QTest::newRow("border style before the old border")
            << QByteArray("/Subtype /Line /L [20 20 120 80] /BS << /W 2.5 >> /Border [0 0 7]") << "Çizgi" << "" << ""
            << "none" << "none" << 2.5 << 100 << "";
        QTest::newRow("a type without a Turkish name keeps its own")
            << QByteArray("/Subtype /Sound") << "Sound" << "" << "" << "none" << "none" << 1.0 << 100 << "";
        QTest::newRow("a subtype MuPDF does not know")
            << QByteArray("/Subtype /Foo") << "Foo" << "" << "" << "none" << "none" << 1.0 << 100 << "";
    }

    void annot_opens_with_what_is_stored()
    {
        QFETCH(QByteArray, entries);
        QFETCH(QString, type);
        QFETCH(QString, author);
        QFETCH(QString, content);
        QFETCH(QString, stroke);
        QFETCH(QString, fill);
        QFETCH(double, width);
        QFETCH(int, opacity);
        QFETCH(QString, modified);
        const AnnotatedPage page(entries);
        QVERIFY(page.xref);
        const AnnotPropertiesDialog d(nullptr, page.properties());
        QCOMPARE(d.windowTitle(), QStringLiteral("Açıklama özellikleri — ") + type);
        QCOMPARE(d.author_edit->text(), author);
        QCOMPARE(d.content_edit->toPlainText(), content);
        QCOMPARE(describe(d.stroke_button->color()), stroke);
        QCOMPARE(describe(d.fill_button->color()), fill);
        QCOMPARE(d.width_box->value(), width);
        QCOMPARE(d.opacity_slider->value(), opacity);
        // The label is a null pointer when no date is stored, which reads here as an empty string.
        // A stored date is shown exactly as the PDF writes it.
        QCOMPARE(d.modified_label ? d.modified_label->text() : QString(), modified);
        // The caption is a separate label, so it is looked for as well: without a date neither the
        // value nor a lone caption may remain.
        bool row_label = false;
        for (const QLabel* l : d.findChildren<QLabel*>())
            row_label = row_label || l->text() == QStringLiteral("Değiştirilme:");
        QCOMPARE(row_label, !modified.isEmpty());
    }

    void annot_record_and_cancel()
    {
        const AnnotatedPage page(FULL_SQUARE);
        const auto result = answered<AnnotPropertiesDialog>(
            [](AnnotPropertiesDialog& d) {
                d.author_edit->setText(QStringLiteral("Mehmet"));
                d.content_edit->setPlainText(QStringLiteral("Satır 1\nSatır 2"));
                // Clears the outline colour, which has to come back as no colour and not as black.
                // The fill is left alone, so its stored value has to pass through the dialog
                // unchanged.
                d.stroke_button->set_color(std::nullopt);
                d.width_box->setValue(4.5);
                d.opacity_slider->setValue(70);
                d.accept();
            },
            [&] { return AnnotPropertiesDialog::ask(nullptr, page.properties()); });
        QVERIFY(result);
        QCOMPARE(result->author, QStringLiteral("Mehmet"));
        QCOMPARE(result->content, QStringLiteral("Satır 1\nSatır 2"));
        COMPARE_COLOR(result->stroke, Color());
        COMPARE_COLOR(result->fill, Color(Rgb{0, 0.5, 1}));
        QCOMPARE(result->width, 4.5);
        QCOMPARE(result->opacity, 0.7);
        // the caller applies the values; the dialog itself leaves the annotation alone
        QCOMPARE(page.author(), QStringLiteral("Ayşe Yılmaz"));

        // The same edit ended with cancel gives no record, even though a field was changed.
        const auto cancelled = answered<AnnotPropertiesDialog>(
            [](AnnotPropertiesDialog& d) {
                d.author_edit->setText(QStringLiteral("Mehmet"));
                d.reject();
            },
            [&] { return AnnotPropertiesDialog::ask(nullptr, page.properties()); });
        QVERIFY(!cancelled);
    }

    // ---- keys in the multi-line boxes of every dialog ----

    void text_boxes_pass_tab_on_and_ctrl_enter_accepts_data()
    {
        // Only selects which dialog the switch statements below open and check; the numbers have
        // to agree with the cases in both of them.
        QTest::addColumn<int>("dialog");
        QTest::newRow("text") << 0;
        QTest::newRow("multi-line question") << 1;
        QTest::newRow("annotation contents") << 2;
        QTest::newRow("field choices") << 3;
    }
    void text_boxes_pass_tab_on_and_ctrl_enter_accepts()
    {
        QFETCH(int, dialog);
        const ToolSettings settings;
        const AnnotatedPage page(FULL_SQUARE);
        // Return is the key on the main block and Enter the one on the number pad. Qt reports them
        // as different keys, so each is tried both alone and with Ctrl.
        for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
            // One for each dialog's own record type. Only the one for the row's dialog is filled,
            // and the second switch reads that same one.
            std::optional<QString> multiline;
            std::optional<TextValues> text;
            std::optional<AnnotValues> annot;
            std::optional<FieldValues> field;
            // A failed check in the callback leaves only the callback, so this flag tells the test
            // whether all the steps up to the closing key were reached.
            bool checked = false;
            // Queued directly rather than through answered, because the four dialogs have no type
            // in common but QDialog; the steps need nothing more than that and a multi-line box.
            dialogs::answer_next([&](QWidget* w) {
                auto* d = qobject_cast<QDialog*>(w);
                QVERIFY(d);
                // a failed check returns early: the dialog must not stay open behind it
                const auto close = qScopeGuard([d] {
                    if (d->isVisible())
                        d->reject();
                });
                auto* edit = d->findChild<QPlainTextEdit*>();
                QVERIFY(edit);
                // Focus moves and hasFocus need an active window, so the keys have to wait until
                // the dialog has become one.
                QVERIFY(QTest::qWaitForWindowActive(d));
                edit->setFocus();
                edit->setPlainText(QStringLiteral("bir"));
                // setPlainText leaves the cursor at the start; without this move the line break
                // and "iki" would land before "bir".
                edit->moveCursor(QTextCursor::End);

                // Had the box kept the key, the text would now end in a tab character. Shift+Tab
                // is then sent to whichever widget received the focus, and has to lead back to the
                // box.
                QTest::keyClick(edit, Qt::Key_Tab);
                QCOMPARE(edit->toPlainText(), QStringLiteral("bir"));
                QVERIFY(!edit->hasFocus());
                QTest::keyClick(d->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                QVERIFY(edit->hasFocus());

                // Enter stays a line break and the dialog stays open
                QTest::keyClick(edit, enter);
                QTest::keyClicks(edit, QStringLiteral("iki"));
                QCOMPARE(edit->toPlainText(), QStringLiteral("bir\niki"));
                QVERIFY(d->isVisible());
                checked = true;
                // This comes last because it closes the dialog. The scope guard then finds it no
                // longer visible and leaves the accepted result alone.
                QTest::keyClick(edit, enter, Qt::ControlModifier); // ends the dialog with OK
            });
            switch (dialog) {
            case 0: text = TextDialog::ask(nullptr, settings); break;
            case 1: multiline = dialogs::ask_multiline(nullptr, QStringLiteral("Soru"), QStringLiteral("Metin:")); break;
            case 2: annot = AnnotPropertiesDialog::ask(nullptr, page.properties()); break;
            default: field = FieldDialog::ask(nullptr, mupdf::FieldKind::COMBO_BOX); break;
            }
            // Checked before the records, so that a callback that stopped early is reported as
            // such and not as a missing record.
            QVERIFY(checked);
            const QString expected = QStringLiteral("bir\niki");
            switch (dialog) {
            case 0: QVERIFY(text); QCOMPARE(text->text, expected); break;
            case 1: QVERIFY(multiline); QCOMPARE(*multiline, expected); break;
            case 2: QVERIFY(annot); QCOMPARE(annot->content, expected); break;
            // The field dialog has no plain text in its record: the two lines come back as two
            // choices.
            default: QVERIFY(field); QCOMPARE(field->choices, QStringList({"bir", "iki"})); break;
            }
        }
    }
};

// The generated moc source is included below the class because Q_OBJECT is used in a .cpp, and the
// moc code needs the full class definition above it.
KORVANA_TEST_MAIN(TestEditDialogs)
#include "test_edit_dialogs.moc"
