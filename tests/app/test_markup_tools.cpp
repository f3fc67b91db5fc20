// The view's drawing tools end their gestures in annotations: markup over the text selection
// (by tool and from the context menu), redaction marks, ink, polygons, lines, arrows and
// measurements, notes, and the eraser. Driven through the viewport of a shown view; what each
// creates is read back from the page.

#include "dialogs.h"
#include "fixtures.h"
#include "text_fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/redactions.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

namespace {

// The two colours differ in every channel but red, so when a test gives one setting GREEN and
// another BLUE, the colour read back tells which setting the tool used.
const Rgb GREEN{0.1, 0.6, 0.2};
const Rgb BLUE{0.1, 0.2, 0.9};

// Two small pages with one line of text each, both in view at once.
QByteArray two_text_pages()
{
    // Both pages start with the same word, so a drag names its ends by page and word. The width of
    // 300 is relied on by the ink test, which draws past that edge.
    return fixtures::make_pdf({{300, 150, 0, QStringLiteral("Sayfa bir")}, {300, 150, 0, QStringLiteral("Sayfa iki")}});
}

// Adds to the shown view the lookups the tests share. The helpers read the page or the undo
// history anew on each call, so the same call can be repeated while waiting for a gesture to take
// effect, or again after an undo.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf) { QVERIFY(exposed); }

    // Gives the viewport position of the middle of the first word on the page whose text is
    // exactly `text`, case included. A text that is not found gives the point (0, 0) rather than a
    // failure.
    QPoint word(int pno, const QString& text)
    {
        for (const operations::Word& w : view.words(pno))
            if (w.text == text)
                return at_pdf(pno, w.rect.center());
        return {};
    }
    QList<int> types(int pno)
    {
        QList<int> out;
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(view.page_obj(pno)))
            out << a.type;
        return out;
    }
    // Gives nothing when the page has no annotation or more than one. Callers that dereference the
    // result directly must first have checked with types() that exactly one is there.
    std::optional<mupdf::AnnotProperties> only(int pno)
    {
        const std::vector<mupdf::AnnotInfo> annots = mupdf::page_annots(view.page_obj(pno));
        if (annots.size() != 1)
            return std::nullopt;
        return mupdf::annot_properties(view.page_obj(pno), annots.front().xref);
    }
    // The cast lets QCOMPARE set the count against an int such as before + 1, as it needs both
    // sides to be of one type.
    int steps() const { return int(model.undo_history().size()); }
};

// An unset colour is near to nothing. Each channel may be off by less than 0.001, so 0.6004 passes
// for 0.6 and 0.602 does not.
bool near(const Color& a, const Rgb& b)
{
    return a && std::abs(a->r - b.r) < 1e-3 && std::abs(a->g - b.g) < 1e-3 && std::abs(a->b - b.b) < 1e-3;
}

// Answers the next message box with `button`, keeping its text.
void answer_box(QMessageBox::StandardButton button, QString* text)
{
    // Must be called before the gesture that opens the box. The string is written only when the
    // box appears, so it has to live until then.
    dialogs::answer_next([button, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        *text = box->text();
        // The text is taken before this click, which closes the box. The box has to offer
        // `button`, as button() gives null for one it lacks.
        box->button(button)->click();
    });
}


} // namespace

class TestMarkupTools : public QObject {
    Q_OBJECT
private slots:
    // An empty menu selects the path through the highlight tool; the other rows select text first
    // and then pick the named entry. The redaction row has an undo label of its own, while the
    // three markup rows share one.
    void selection_marked_data()
    {
        QTest::addColumn<QString>("menu"); // empty: dragged with the highlight tool
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::newRow("highlight tool") << QString() << int(PDF_ANNOT_HIGHLIGHT) << QStringLiteral("İşaretleme ekle");
        QTest::newRow("menu underline") << QStringLiteral("Altını çiz") << int(PDF_ANNOT_UNDERLINE)
                                        << QStringLiteral("İşaretleme ekle");
        QTest::newRow("menu squiggly") << QStringLiteral("Dalgalı altı çizgi") << int(PDF_ANNOT_SQUIGGLY)
                                       << QStringLiteral("İşaretleme ekle");
        QTest::newRow("menu redaction") << QStringLiteral("Karart (redakte et)") << int(PDF_ANNOT_REDACT)
                                        << QStringLiteral("Seçimi karart");
    }

    // A selection over two pages: one annotation on each page, one undo step for both, and the
    // selection gone.
    void selection_marked()
    {
        QFETCH(QString, menu);
        QFETCH(int, type);
        QFETCH(QString, label);
        Shown s(two_text_pages());
        // Only the highlight colour is GREEN, so the check further down shows that highlights take
        // this setting and that underline and squiggly take the stroke colour.
        s.settings.highlight = GREEN;
        s.settings.stroke = BLUE;
        s.settings.redact_fill = BLUE;
        s.settings.author = QStringLiteral("Işıl");
        const int before = s.steps();
        if (menu.isEmpty()) {
            // With this tool set the drag itself makes the annotations. In the other branch the
            // drag only selects, and nothing is marked until the menu entry is chosen.
            s.view.set_tool(Tool::HIGHLIGHT);
            s.drag(s.word(0, "Sayfa"), s.word(1, "iki"));
        } else {
            s.drag(s.word(0, "Sayfa"), s.word(1, "iki"));
            QVERIFY(s.view.has_text_selection());
            s.context_menu(s.word(1, "iki"), menu);
        }
        // Only this check waits. Both pages are marked in one step, so once page 0 shows its mark,
        // page 1 must have one too.
        QTRY_COMPARE(s.types(0), QList<int>{type});
        QCOMPARE(s.types(1), QList<int>{type});
        QCOMPARE(s.steps(), before + 1);
        QCOMPARE(s.model.undo_label(), label);
        QVERIFY(!s.view.has_text_selection());
        if (type == PDF_ANNOT_REDACT) {
            QVERIFY(near(mupdf::redaction_marks(s.view.page_obj(1)).front().fill, BLUE));
            QCOMPARE(s.messages.last(), QStringLiteral("Karartma işaretlendi. Kalıcı yapmak için 'Karartmaları "
                                                       "Uygula' komutunu kullanın."));
        } else {
            const mupdf::AnnotProperties props = *s.only(1);
            QVERIFY(near(props.stroke, type == PDF_ANNOT_HIGHLIGHT ? GREEN : BLUE));
            QCOMPARE(props.author, QStringLiteral("Işıl"));
            // The marks lie over the words they mark.
            const QRectF word = s.view.words(1).back().rect;
            QVERIFY(s.view.page_annot(1, mupdf::page_annots(s.view.page_obj(1)).front().xref)->rect.intersects(word));
        }
        // A single undo has to clear both pages, which proves that the one step holds both
        // annotations.
        s.model.undo();
        QVERIFY(s.types(0).isEmpty());
        QVERIFY(s.types(1).isEmpty());
    }

    // A selection over two lines is one redaction mark, drawn and applied on its lines only:
    // its rectangle also spans the words before the selection, which are not marked.
    void redacted_selection_over_two_lines_is_one_mark()
    {
        Shown s(fixtures::make_written_pdf({{0, {QStringLiteral("Bir iki üç\ndört beş altı")}}}));
        // "üç" ends the first line and "dört" begins the second, so the selection crosses the line
        // break and needs one quad per line, two in all.
        s.drag(s.word(0, "üç"), s.word(0, "dört"));
        QVERIFY(s.view.has_text_selection());
        s.context_menu(s.word(0, "dört"), QStringLiteral("Karart (redakte et)"));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_REDACT});
        const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(s.view.page_obj(0));
        QCOMPARE(int(marks.size()), 1);
        QCOMPARE(int(marks[0].quads.size()), 2);
        for (const operations::Word& w : s.view.words(0)) {
            if (w.text != QStringLiteral("Bir"))
                continue;
            // The mark's rectangle runs from the left of "dört" to the right of "üç" and so takes
            // in "Bir" at the start of the first line. The quads, not the rectangle, say what is
            // marked.
            QVERIFY(marks[0].rect.contains(w.rect.center()));
            for (const QRectF& quad : marks[0].quads)
                QVERIFY(!quad.contains(w.rect.center()));
        }
    }

    // Drawn past the page's edge, the stroke stops at the edge.
    void ink_stroke()
    {
        Shown s(two_text_pages());
        s.settings.stroke = BLUE;
        s.settings.width = 2;
        s.view.set_tool(Tool::INK);
        // The page is 300 wide, so the drag ends 100 points beyond its right edge.
        s.drag(s.at_pdf(0, {40, 60}), s.at_pdf(0, {400, 100}));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_INK});
        QCOMPARE(s.model.undo_label(), QStringLiteral("Serbest çizim"));
        const mupdf::AnnotProperties props = *s.only(0);
        QVERIFY(near(props.stroke, BLUE));
        QCOMPARE(props.width.value_or(0), 2.0);
        const QRectF r = mupdf::page_annots(s.view.page_obj(0)).front().rect;
        // The right side may exceed the page by the line width of 2, so up to 302. The left bound
        // shows that the stroke still begins near x = 40.
        QVERIFY2(r.right() <= 300 + 2 && r.left() < 45, qPrintable(QString::number(r.right())));
        QVERIFY(s.types(1).isEmpty());
    }

    // Clicks on another page than the first vertex's add nothing to the polygon.
    void polygon_stays_on_its_page()
    {
        Shown s(two_text_pages());
        s.settings.fill = GREEN;
        s.view.set_tool(Tool::POLYGON);
        s.click(s.at_pdf(1, {50, 50}));
        s.click(s.at_pdf(1, {150, 50}));
        s.click(s.at_pdf(0, {100, 100}));
        s.click(s.at_pdf(1, {100, 120}));
        // Ends the polygon on the spot of the last click and must not leave a further vertex
        // there.
        s.double_click(s.at_pdf(1, {100, 120}));
        QTRY_COMPARE(s.types(1), QList<int>{PDF_ANNOT_POLYGON});
        QVERIFY(s.types(0).isEmpty());
        QCOMPARE(s.model.undo_label(), QStringLiteral("Çokgen"));
        QVERIFY(near(s.only(1)->fill, GREEN));
        const int xref = mupdf::page_annots(s.view.page_obj(1)).front().xref;
        // Three vertices remain, (50, 50), (150, 50) and (100, 120), which makes 6 numbers. Had
        // the click on page 0 counted, there would be 8.
        QCOMPARE(mupdf::value_length(s.model.doc(), mupdf::from_object(xref), "Vertices"), 6); // x, y of each
    }

    void lines_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<double>("length"); // scene units
        QTest::addColumn<int>("end"); // line ending at the end; -1: no line at all
        QTest::addColumn<bool>("filled");
        // A drag this short counts as no line, so it must leave neither an annotation nor an undo
        // step.
        QTest::newRow("line of 4 units") << int(Tool::LINE) << 4.0 << -1 << false;
        QTest::newRow("line") << int(Tool::LINE) << 80.0 << int(PDF_ANNOT_LE_NONE) << false;
        QTest::newRow("arrow") << int(Tool::ARROW) << 80.0 << int(PDF_ANNOT_LE_CLOSED_ARROW) << true;
    }

    void lines()
    {
        QFETCH(int, tool);
        QFETCH(double, length);
        QFETCH(int, end);
        QFETCH(bool, filled);
        Shown s(two_text_pages());
        s.settings.stroke = BLUE;
        s.view.set_tool(Tool(tool));
        const int before = s.steps();
        // at() takes scene units where at_pdf() takes page points, so the length dragged is the
        // row's length whatever the zoom.
        s.drag(s.at(0, {40, 100}), s.at(0, {40 + length, 100}));
        if (end < 0) {
            // An empty page is already the state before the drag, so QTRY_COMPARE would pass at
            // once. The fixed wait gives an unwanted line time to appear.
            QTest::qWait(50);
            QVERIFY(s.types(0).isEmpty());
            QCOMPARE(s.steps(), before);
            return;
        }
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_LINE});
        QCOMPARE(s.model.undo_label(), QStringLiteral("Çizgi ekle"));
        const mupdf::AnnotProperties props = *s.only(0);
        QVERIFY(near(props.stroke, BLUE));
        // Only the arrow has a fill colour, for its closed head; a plain line must have none.
        QCOMPARE(props.fill.has_value(), filled);
        const int xref = mupdf::page_annots(s.view.page_obj(0)).front().xref;
        const mupdf::PathStart annot = mupdf::from_object(xref);
        // LE holds the ending at the start, then the one at the end. A missing entry is read as
        // None, which is also the default in PDF.
        QCOMPARE(mupdf::value_string(s.model.doc(), annot, "LE/0").value_or(QStringLiteral("None")), QStringLiteral("None"));
        const QString end_name = end == int(PDF_ANNOT_LE_CLOSED_ARROW) ? QStringLiteral("ClosedArrow") : QStringLiteral("None");
        QCOMPARE(mupdf::value_string(s.model.doc(), annot, "LE/1").value_or(QStringLiteral("None")), end_name);
    }

    // 72 points measured: the running text, the question, and the line only on Yes.
    void measurement()
    {
        Shown s(two_text_pages());
        s.view.set_tool(Tool::MEASURE);
        // 72 points are one inch, or 25.4 mm; the scale turns them into scene units for at().
        const double inch = 72 * s.view.scale();
        QCOMPARE(inch, std::round(inch)); // the drag lands on whole scene units
        QString asked;
        answer_box(QMessageBox::No, &asked);
        s.drag(s.at(0, {40, 100}), s.at(0, {40 + inch, 100}));
        // The text is filled in as the box is answered, so a non-empty string shows that the
        // question came up and No was pressed.
        QTRY_VERIFY(!asked.isEmpty());
        QCOMPARE(asked, QStringLiteral("Mesafe: 25.4 mm (72.0 pt)\n\nÖlçüm çizgisi sayfaya eklensin mi?"));
        QVERIFY(s.messages.contains(QStringLiteral("Ölçüm: 25.4 mm  (72.0 pt, 1.00 inç)")));
        QVERIFY(s.types(0).isEmpty());
        QVERIFY(!s.model.can_undo());

        asked.clear();
        answer_box(QMessageBox::Yes, &asked);
        s.drag(s.at(0, {40, 100}), s.at(0, {40 + inch, 100}));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_LINE});
        // The line carries the length in millimetres only, without the points shown in the
        // question.
        QCOMPARE(s.only(0)->contents, QStringLiteral("25.4 mm"));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Çizgi ekle"));
    }

    // An empty text still makes a note; cancelling makes none.
    void notes()
    {
        Shown s(two_text_pages());
        s.settings.highlight = GREEN;
        s.view.set_tool(Tool::NOTE);
        // No value stands for cancelling the dialog, whereas the empty string further down stands
        // for accepting it without text.
        dialogs::answer_multiline(std::nullopt);
        s.click(s.at_pdf(0, {100, 80}));
        QTest::qWait(100);
        QVERIFY(s.types(0).isEmpty());
        QVERIFY(!s.model.can_undo());

        dialogs::answer_multiline(QString());
        s.click(s.at_pdf(0, {100, 80}));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_TEXT});
        QCOMPARE(s.model.undo_label(), QStringLiteral("Not ekle"));
        QCOMPARE(s.only(0)->contents, QString());
        QVERIFY(near(s.only(0)->stroke, GREEN));
        // The click was at (100, 80), so the note's rectangle has to reach at least 5 points
        // beyond it along both axes.
        QVERIFY(mupdf::page_annots(s.view.page_obj(0)).front().rect.contains(QPointF(105, 85)));
    }

    // The page starts with one field, one link and one square. The last two columns are what
    // remains: `annots` counts the square alone, as links and fields are listed apart. The link
    // row deletes nothing, so both stay at 1 and there is no undo label.
    void eraser_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("label"); // empty: nothing deleted
        QTest::addColumn<int>("annots");
        QTest::addColumn<int>("fields");
        QTest::newRow("field") << QPointF(60, 35) << QStringLiteral("Form alanını sil") << 1 << 0;
        QTest::newRow("link") << QPointF(60, 95) << QString() << 1 << 1;
        QTest::newRow("square") << QPointF(200, 60) << QStringLiteral("Açıklamayı sil") << 0 << 1;
        // The square ends at x = 250, so this click is 2 points outside it and still erases it.
        QTest::newRow("square within 3 points") << QPointF(252, 60) << QStringLiteral("Açıklamayı sil") << 0 << 1;
    }

    void eraser()
    {
        QFETCH(QPointF, at);
        QFETCH(QString, label);
        QFETCH(int, annots);
        QFETCH(int, fields);
        using fixtures::form_rect;
        Shown s(fixtures::make_form_pdf({
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) " + form_rect(20, 20, 120, 50) + " /DA (/Helv 10 Tf 0 g) >>",
            "<< /Type /Annot /Subtype /Link " + form_rect(20, 80, 120, 110)
                + " /A << /S /URI /URI (https://example.com) >> >>",
            "<< /Type /Annot /Subtype /Square " + form_rect(150, 20, 250, 100) + " /C [1 0 0] >>",
        }));
        s.view.set_tool(Tool::ERASER);
        s.click(s.at_pdf(0, at));
        // A fixed wait serves all rows, as the link row has no change to wait for.
        QTest::qWait(50);
        QCOMPARE(int(mupdf::page_annots(s.view.page_obj(0)).size()), annots);
        QCOMPARE(int(mupdf::page_widgets(s.view.page_obj(0)).size()), fields);
        QCOMPARE(s.model.undo_label(), label);
        // The link must survive in every row, also when the click lands on it.
        QCOMPARE(int(s.view.links(0).size()), 1);
    }
};

KORVANA_TEST_MAIN(TestMarkupTools)
#include "test_markup_tools.moc"
