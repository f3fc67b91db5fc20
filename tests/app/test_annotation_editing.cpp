// Selecting, moving, resizing, filling, editing and deleting annotations and form fields with
// the selection tool, driven through the viewport of a shown view: on the real annotated and
// form documents of the shared corpus, and on pages built here where a layout (overlaps,
// rotation, field types) shows a fault better.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "dialogs/annot_properties_dialog.h"
#include "dialogs/widgets/color_button.h"
#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "mupdf/forms.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QDoubleSpinBox>
#include <QGraphicsRectItem>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QToolTip>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// ---- documents ------------------------------------------------------------------------------

QByteArray one_page(const QList<QByteArray>& annots, const QList<QByteArray>& extra = {}, int rotate = 0)
{
    return fixtures::make_form_pdf(annots, extra, rotate);
}

QByteArray rect(double x0, double y0, double x1, double y1)
{
    return fixtures::form_rect(x0, y0, x1, y1);
}

QByteArray square(double x0, double y0, double x1, double y1, const QByteArray& more = {})
{
    return "<< /Type /Annot /Subtype /Square " + rect(x0, y0, x1, y1) + " /C [1 0 0] " + more + " >>";
}

QByteArray text_field(const QByteArray& name, double x0, double y0, double x1, double y1, const QByteArray& more = {})
{
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") " + rect(x0, y0, x1, y1)
           + " /DA (/Helv 10 Tf 0 g) /MK << /BG [1 1 1] /BC [0 0 0] >> " + more + " >>";
}

// ---- the view on screen ---------------------------------------------------------------------

// A model with its view, shown large enough for a whole A4 page at zoom 1, and what the tests
// ask of its first page's annotations and fields.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf, QSize(900, 1000)) { QVERIFY(exposed); }
    explicit Shown(const QString& path) : ShownView(path, QSize(900, 1000)) { QVERIFY(exposed); }

    fz_page* page(int pno = 0) { return view.page_obj(pno); }
    QRectF annot_rect(int xref, int pno = 0)
    {
        const auto annot = view.page_annot(pno, xref);
        return annot ? annot->rect : QRectF();
    }
    // The real files' annotations are found by type.
    QRectF rect_of(int type) { return annot_rect(first_of_type(type).value_or(0)); }
    mupdf::AnnotProperties properties_of(int type)
    {
        return mupdf::annot_properties(mupdf::lookup_annot(page(), first_of_type(type).value_or(0)));
    }
    // The annotations of the page by type, in page order.
    QList<int> types(int pno = 0)
    {
        QList<int> out;
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(page(pno)))
            out << a.type;
        return out;
    }
    std::optional<int> first_of_type(int type, int pno = 0)
    {
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(page(pno))) {
            if (a.type == type)
                return a.xref;
        }
        return std::nullopt;
    }
    std::optional<mupdf::WidgetInfo> widget(const QString& name, int pno = 0)
    {
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page(pno))) {
            if (w.name == name)
                return w;
        }
        return std::nullopt;
    }
    QGraphicsRectItem* overlay(double z) const
    {
        const QList<QGraphicsItem*> found = items_at(z);
        return found.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsRectItem*>(found.first());
    }
};

bool near(const QRectF& a, const QRectF& b, double tolerance = 0.01)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
           && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

#define COMPARE_RECT(actual, expected)                                                                           \
    QVERIFY2(near(actual, expected), qPrintable(describe(actual) + QStringLiteral(" != ") + describe(expected)))

struct Drawn {
    QString text;
    QPointF direction; // of the first line, on the page as displayed
};

// What an annotation's appearance draws, as text extraction reads it back.
Drawn drawn(fz_page* page, int xref)
{
    pdf_annot* annot = mupdf::lookup_annot(page, xref);
    if (!annot)
        return {QStringLiteral("<gone>"), {}};
    const mupdf::DrawnText shown = mupdf::drawn_text_and_direction(annot);
    return {shown.text.trimmed(), shown.direction};
}

QString appearance_text(fz_page* page, int xref)
{
    return drawn(page, xref).text;
}

// Answers the next modal dialog of type D with `answer`, or closes whatever else comes.
template <class D>
void answer(std::function<void(D&)> answer)
{
    dialogs::answer_next([answer](QWidget* w) {
        if (auto* d = qobject_cast<D*>(w))
            answer(*d);
        else
            w->close();
    });
}

// Undo, check, redo, check: the shape every editing test ends with.
void undo_redo(PdfDocument& model, const QString& label, const std::function<void()>& before,
               const std::function<void()>& after)
{
    QCOMPARE(model.undo_label(), label);
    model.undo();
    before();
    model.redo();
    after();
}

} // namespace

class TestAnnotationEditing : public QObject {
    Q_OBJECT

private slots:
    void hit_rules_data();
    void hit_rules();
    void selection_overlay_follows_zoom_and_clears();
    void moves_a_note_of_a_real_file();
    void highlight_cannot_be_moved();
    void move_on_rotated_pages_data();
    void move_on_rotated_pages();
    void resize_by_handle_data();
    void resize_by_handle();
    void fills_fields_of_a_real_form();
    void fills_each_field_type();
    void cancelled_questions_change_nothing();
    void moved_field_keeps_turkish_value();
    void properties_of_a_real_file();
    void properties_of_a_text_box();
    void turned_text_box_stays_upright();
    void deletes_only_the_selected_inline_annotation();
    void deletes_a_field_from_the_context_menu();
    // hover and fixed-size icons
    void note_shows_its_text_and_keeps_its_icon();
};

// ---- selecting ------------------------------------------------------------------------------

void TestAnnotationEditing::hit_rules_data()
{
    QTest::addColumn<QPointF>("point"); // PDF coordinates
    QTest::addColumn<bool>("left_press"); // else the context menu
    QTest::addColumn<int>("selected"); // object number; 0: nothing
    QTest::addColumn<bool>("widget");
    QTest::addColumn<bool>("asks"); // the click opens a question: a field's value, a link's address

    // Objects: 4 square (20,20)-(120,100), 5 square (80,60)-(180,140), 6 link, 7 pop-up,
    // 8 field (20,200)-(120,240), 9 field (60,220)-(160,260), 10 square over field 9's corner.
    const auto row = [](const char* name, QPointF point, bool left_press, int selected, bool widget, bool asks) {
        QTest::newRow(name) << point << left_press << selected << widget << asks;
    };
    row("overlapping annotations: the later one", {100, 80}, true, 5, false, false);
    row("only the first annotation", {40, 40}, true, 4, false, false);
    row("2 points outside an annotation", {18, 40}, true, 4, false, false);
    row("4 points outside an annotation", {16, 40}, true, 0, false, false);
    row("overlapping fields: the earlier one", {100, 230}, true, 8, true, true);
    row("2 points outside a field", {18, 210}, true, 0, false, false);
    row("a field wins a left press", {150, 250}, true, 9, true, true);
    row("an annotation wins the menu", {150, 250}, false, 10, false, false);
    row("a link is never selected", {240, 60}, true, 0, false, true);
    row("a pop-up is never selected", {240, 160}, true, 0, false, false);
}

void TestAnnotationEditing::hit_rules()
{
    QFETCH(QPointF, point);
    QFETCH(bool, left_press);
    QFETCH(int, selected);
    QFETCH(bool, widget);
    QFETCH(bool, asks);
    Shown s(one_page({
        square(20, 20, 120, 100),
        square(80, 60, 180, 140),
        "<< /Type /Annot /Subtype /Link " + rect(200, 20, 280, 100) + " /A << /S /URI /URI (https://example.com) >> >>",
        "<< /Type /Annot /Subtype /Popup " + rect(200, 140, 280, 180) + " /Open true >>",
        text_field("bir", 20, 200, 120, 240),
        text_field("iki", 60, 220, 160, 260),
        square(140, 240, 200, 280),
    }));
    QSignalSpy selections(&s.view, &PdfView::annotSelected);
    const QPoint pos = s.at_pdf(0, point);
    if (left_press) {
        if (asks)
            dialogs::answer_next([](QWidget* w) { w->close(); });
        s.click(pos);
    } else {
        s.context_menu(pos, QString());
    }

    const auto& sel = s.view.annot_selection();
    if (!selected) {
        QVERIFY(!sel);
        QCOMPARE(selections.count(), 0);
        return;
    }
    QVERIFY(sel);
    QCOMPARE(sel->xref, selected);
    QCOMPARE(sel->kind, widget ? PdfView::AnnotKind::WIDGET : PdfView::AnnotKind::ANNOT);
    QCOMPARE(selections.count(), 1);
    QCOMPARE(selections.first().at(1).toInt(), selected);
}

void TestAnnotationEditing::selection_overlay_follows_zoom_and_clears()
{
    Shown s(one_page({square(30, 30, 120, 90)}));
    s.click(s.at_pdf(0, {60, 60}));
    QVERIFY(s.view.annot_selection());

    auto check_overlay = [&] {
        QGraphicsRectItem* box = s.overlay(10);
        QGraphicsRectItem* handle = s.overlay(11);
        QVERIFY(box && handle);
        const QRectF sr = s.view.pdf_rect_to_scene(0, QRectF(30, 30, 90, 60)).adjusted(-2, -2, 2, 2);
        COMPARE_RECT(box->rect(), sr);
        QCOMPARE(box->pen().color(), QColor(0, 120, 215));
        QCOMPARE(box->pen().style(), Qt::DashLine);
        QCOMPARE(box->pen().widthF(), 1.2);
        COMPARE_RECT(handle->rect(), QRectF(sr.bottomRight() - QPointF(4, 4), QSizeF(8, 8)));
        QCOMPARE(handle->brush().color(), QColor(Qt::white));
    };
    check_overlay();
    s.view.zoom_in();
    check_overlay();

    QTest::keyClick(&s.view, Qt::Key_Escape);
    QVERIFY(!s.view.annot_selection());
    QVERIFY(!s.overlay(10) && !s.overlay(11));

    s.click(s.at_pdf(0, {60, 60}));
    QVERIFY(s.view.annot_selection());
    s.view.set_tool(Tool::RECT);
    QVERIFY(!s.view.annot_selection());
    QVERIFY(!s.overlay(10));
}

// ---- moving and resizing --------------------------------------------------------------------

void TestAnnotationEditing::moves_a_note_of_a_real_file()
{
    SHOWN_CORPUS(Shown, s, "annotated_pdf.pdf");
    QCOMPARE(s.types(), QList<int>({PDF_ANNOT_TEXT, PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_INK}));
    const QRectF before = s.rect_of(PDF_ANNOT_TEXT);
    const QRectF ink_before = s.rect_of(PDF_ANNOT_INK);

    // 60 × 30 pixels at zoom 1 are 45 × 22.5 points.
    const QPoint start = s.at_pdf(0, before.center());
    s.drag(start, start + QPoint(60, 30));
    QVERIFY(s.messages.isEmpty());
    const QRectF moved = before.translated(45, 22.5);
    auto check_moved = [&] {
        COMPARE_RECT(s.rect_of(PDF_ANNOT_TEXT), moved);
        COMPARE_RECT(s.rect_of(PDF_ANNOT_INK), ink_before);
        QCOMPARE(s.types(), QList<int>({PDF_ANNOT_TEXT, PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_INK}));
    };
    check_moved();
    // the selection stays on the moved note
    QCOMPARE(s.view.annot_selection()->xref, *s.first_of_type(PDF_ANNOT_TEXT));
    COMPARE_RECT(s.overlay(10)->rect(), s.view.pdf_rect_to_scene(0, moved).adjusted(-2, -2, 2, 2));

    undo_redo(
        s.model, QStringLiteral("Açıklamayı taşı"),
        [&] {
            COMPARE_RECT(s.rect_of(PDF_ANNOT_TEXT), before);
            // undo refreshes only the page, and the kept selection follows the note back
            QVERIFY(s.view.annot_selection());
            COMPARE_RECT(s.overlay(10)->rect(), s.view.pdf_rect_to_scene(0, before).adjusted(-2, -2, 2, 2));
        },
        check_moved); // the redone document was written and read back
}

void TestAnnotationEditing::highlight_cannot_be_moved()
{
    SHOWN_CORPUS(Shown, s, "annotated_pdf.pdf");
    const QRectF before = s.rect_of(PDF_ANNOT_HIGHLIGHT);

    const QPoint start = s.at_pdf(0, {60, 155}); // on the second highlighted line
    // it can be clicked, but nothing offers to move or resize it
    s.move(start);
    QCOMPARE(s.cursor(), Qt::PointingHandCursor);
    s.press(start);
    QVERIFY(s.view.annot_selection());
    QVERIFY(s.overlay(10) && !s.overlay(11)); // box, no handle
    s.move(start + QPoint(20, 10));
    s.move(start + QPoint(40, 20));
    bool band = false;
    for (QGraphicsItem* item : s.view.scene()->items())
        band = band || item->zValue() == 20;
    QVERIFY(!band);
    s.release(start + QPoint(40, 20));

    QCOMPARE(s.messages, QStringList{QStringLiteral("Bu açıklama türü taşınamaz/boyutlandırılamaz.")});
    QVERIFY(!s.model.can_undo());
    QVERIFY(!s.model.modified());
    COMPARE_RECT(s.rect_of(PDF_ANNOT_HIGHLIGHT), before);
}

void TestAnnotationEditing::move_on_rotated_pages_data()
{
    QTest::addColumn<int>("rotate");
    QTest::addColumn<QPointF>("delta"); // in PDF coordinates for a drag of 30 × 15 points on screen
    QTest::newRow("0") << 0 << QPointF(30, 15);
    QTest::newRow("90") << 90 << QPointF(15, -30);
    QTest::newRow("180") << 180 << QPointF(-30, -15);
    QTest::newRow("270") << 270 << QPointF(-15, 30);
}

void TestAnnotationEditing::move_on_rotated_pages()
{
    QFETCH(int, rotate);
    QFETCH(QPointF, delta);
    Shown s(one_page({square(90, 120, 150, 165, "/BS << /W 2 >>")}, {}, rotate));
    const QRectF before(QPointF(90, 120), QPointF(150, 165));
    COMPARE_RECT(s.annot_rect(4), before);

    const QPoint start = s.at_pdf(0, before.center());
    s.drag(start, start + QPoint(40, 20)); // 30 × 15 points on screen
    COMPARE_RECT(s.annot_rect(4), before.translated(delta));
    undo_redo(
        s.model, QStringLiteral("Açıklamayı taşı"), [&] { COMPARE_RECT(s.annot_rect(4), before); },
        [&] { COMPARE_RECT(s.annot_rect(4), before.translated(delta)); });
}

void TestAnnotationEditing::resize_by_handle_data()
{
    QTest::addColumn<QPointF>("corner"); // where the handle is dropped, PDF coordinates
    QTest::addColumn<QRectF>("expected"); // empty: nothing changes
    // Coordinates that are multiples of 3 points fall on whole pixels at zoom 1.
    QTest::newRow("thick border lands on the drag") << QPointF(210, 180) << QRectF(QPointF(30, 30), QPointF(210, 180));
    QTest::newRow("3 points high is too small") << QPointF(210, 33) << QRectF();
    QTest::newRow("dragged past the top-left corner") << QPointF(15, 12)
                                                       << QRectF(QPointF(15, 12), QPointF(30, 30));
}

void TestAnnotationEditing::resize_by_handle()
{
    QFETCH(QPointF, corner);
    QFETCH(QRectF, expected);
    Shown s(one_page({square(30, 30, 150, 120, "/BS << /W 10 >>")}));
    const QRectF before(QPointF(30, 30), QPointF(150, 120));
    s.click(s.at_pdf(0, {60, 60}));
    QVERIFY(s.view.annot_selection());

    // The handle sits 2 scene units beyond the corner.
    const QPoint handle = s.at_pdf(0, before.bottomRight()) + QPoint(2, 2);
    QVERIFY(s.view.on_annot_handle(s.view.mapToScene(handle)));
    s.drag(handle, s.at_pdf(0, corner));
    QVERIFY(s.messages.isEmpty());
    if (expected.isEmpty()) {
        QVERIFY(!s.model.can_undo());
        COMPARE_RECT(s.annot_rect(4), before);
        return;
    }
    COMPARE_RECT(s.annot_rect(4), expected);
    undo_redo(
        s.model, QStringLiteral("Açıklamayı taşı"), [&] { COMPARE_RECT(s.annot_rect(4), before); },
        [&] { COMPARE_RECT(s.annot_rect(4), expected); });
}

// ---- filling fields -------------------------------------------------------------------------

void TestAnnotationEditing::fills_fields_of_a_real_form()
{
    SHOWN_CORPUS(Shown, s, "pdflatex-forms.pdf");
    const mupdf::WidgetInfo name = *s.widget(QStringLiteral("Name"));
    const mupdf::WidgetInfo check = *s.widget(QStringLiteral("Check"));
    const mupdf::WidgetInfo submit = *s.widget(QStringLiteral("Submit"));
    const QString turkish = QStringLiteral("Ayşe Işık Çağrı Ğ");

    // Text: asked with the field's name as title and "Değer:" (the field has no tooltip).
    QString title;
    QString label;
    answer<QInputDialog>([&](QInputDialog& d) {
        title = d.windowTitle();
        label = d.labelText();
        d.setTextValue(turkish);
        d.accept();
    });
    s.click(s.at_pdf(0, name.rect.center()));
    QCOMPARE(title, QStringLiteral("Name"));
    QCOMPARE(label, QStringLiteral("Değer:"));
    QCOMPARE(s.widget("Name")->value, turkish);
    // MuPDF alone would draw "Ay·e I··k …"; the appearance must show and extract as typed.
    QCOMPARE(appearance_text(s.page(), name.xref), turkish);
    undo_redo(
        s.model, QStringLiteral("Form doldur"), [&] { QCOMPARE(s.widget("Name")->value, QString()); },
        [&] {
            // the redone document was written and read back: the appearance survives that too
            QCOMPARE(s.widget("Name")->value, turkish);
            QCOMPARE(appearance_text(s.page(), name.xref), turkish);
        });

    // Check box: "Off" turns on with its on-state name, anything else turns off.
    QCOMPARE(check.value, QStringLiteral("Off"));
    s.click(s.at_pdf(0, check.rect.center()));
    QCOMPARE(s.widget("Check")->value, check.on_state);
    QCOMPARE(check.on_state, QStringLiteral("Yes"));
    s.click(s.at_pdf(0, check.rect.center()));
    QCOMPARE(s.widget("Check")->value, QStringLiteral("Off"));
    undo_redo(
        s.model, QStringLiteral("Form doldur"), [&] { QCOMPARE(s.widget("Check")->value, QStringLiteral("Yes")); },
        [&] { QCOMPARE(s.widget("Check")->value, QStringLiteral("Off")); });

    // A push button is selected but not filled.
    const QString undo_before = s.model.undo_label();
    const int history = int(s.model.undo_history().size());
    s.click(s.at_pdf(0, submit.rect.center()));
    QCOMPARE(s.view.annot_selection()->xref, submit.xref);
    QCOMPARE(int(s.model.undo_history().size()), history);
    QCOMPARE(s.model.undo_label(), undo_before);
}

void TestAnnotationEditing::fills_each_field_type()
{
    const QByteArray off = "<< /Length 0 >>\nstream\n\nendstream";
    Shown s(one_page(
        {
            // 4: a combo box of (export value, display text) pairs
            "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (Meyve) " + rect(20, 20, 140, 40)
                + " /Opt [[(elma) (Elma)] [(armut) (Armut)]] /V (armut) /DA (/Helv 10 Tf 0 g) >>",
            // 5: a multi-line text field
            text_field("Adres", 20, 60, 200, 120, "/Ff 4096 /V (Eski adres)"),
            // 6, 7: two radio buttons of one group (object 9), A on
            "<< /Type /Annot /Subtype /Widget /Parent 9 0 R " + rect(20, 140, 40, 160)
                + " /AS /A /AP << /N << /A 8 0 R /Off 8 0 R >> >> >>",
            "<< /Type /Annot /Subtype /Widget /Parent 9 0 R " + rect(60, 140, 80, 160)
                + " /AS /Off /AP << /N << /B 8 0 R /Off 8 0 R >> >> >>",
        },
        {
            off, // 8: the look of either state, never shown
            "<< /FT /Btn /Ff 49152 /T (Secim) /V /A /Kids [6 0 R 7 0 R] >>", // 9
        }));

    // Combo box: the current value preselected, the export values offered, a free value typed.
    QStringList offered;
    QString preselected;
    QString title;
    answer<QInputDialog>([&](QInputDialog& d) {
        offered = d.comboBoxItems();
        preselected = d.textValue();
        title = d.windowTitle();
        d.setTextValue(QStringLiteral("Şeftali"));
        d.accept();
    });
    s.click(s.at_pdf(0, {80, 30}));
    QCOMPARE(offered, QStringList({"elma", "armut"}));
    QCOMPARE(preselected, QStringLiteral("armut"));
    QCOMPARE(title, QStringLiteral("Meyve"));
    QCOMPARE(s.widget("Meyve")->value, QStringLiteral("Şeftali"));
    QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Şeftali"));
    undo_redo(
        s.model, QStringLiteral("Form doldur"), [&] { QCOMPARE(s.widget("Meyve")->value, QStringLiteral("armut")); },
        [&] { QCOMPARE(s.widget("Meyve")->value, QStringLiteral("Şeftali")); });

    // Multi-line text: the block question, prefilled.
    QString prefilled;
    answer<QDialog>([&](QDialog& d) {
        auto* edit = d.findChild<QPlainTextEdit*>();
        prefilled = edit->toPlainText();
        title = d.windowTitle();
        edit->setPlainText(QStringLiteral("Gül sokağı 5\nİstanbul"));
        d.accept();
    });
    s.click(s.at_pdf(0, {100, 90}));
    QCOMPARE(prefilled, QStringLiteral("Eski adres"));
    QCOMPARE(title, QStringLiteral("Adres"));
    QCOMPARE(s.widget("Adres")->value, QStringLiteral("Gül sokağı 5\nİstanbul"));
    const QString drawn = appearance_text(s.page(), 5);
    QVERIFY2(drawn.contains(QStringLiteral("Gül sokağı 5")) && drawn.contains(QStringLiteral("İstanbul")),
             qPrintable(drawn));

    // Radio buttons: B turns on and A off; a click on the button that is on keeps it on.
    auto states = [&] {
        QStringList out;
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(s.page()))
            if (w.kind == mupdf::FieldKind::RADIO_BUTTON)
                out << w.value;
        return out;
    };
    QCOMPARE(states(), QStringList({"A", "A"}));
    s.click(s.at_pdf(0, {70, 150}));
    QCOMPARE(states(), QStringList({"B", "B"}));
    undo_redo(
        s.model, QStringLiteral("Form doldur"), [&] { QCOMPARE(states(), QStringList({"A", "A"})); },
        [&] { QCOMPARE(states(), QStringList({"B", "B"})); });
    s.click(s.at_pdf(0, {70, 150}));
    QCOMPARE(states(), QStringList({"B", "B"}));
}

void TestAnnotationEditing::cancelled_questions_change_nothing()
{
    Shown s(one_page({
        text_field("Ad", 20, 20, 140, 40, "/V (Ali) /TU (Adiniz ve soyadiniz)"),
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Imza) " + rect(20, 60, 160, 100) + " >>",
        square(20, 120, 120, 200),
    }));
    QString label;
    answer<QInputDialog>([&](QInputDialog& d) {
        label = d.labelText(); // a one-line field is asked with its tooltip
        d.reject();
    });
    s.click(s.at_pdf(0, {80, 30}));
    QCOMPARE(label, QStringLiteral("Adiniz ve soyadiniz"));
    answer<AnnotPropertiesDialog>([](AnnotPropertiesDialog& d) { d.reject(); });
    s.double_click(s.at_pdf(0, {60, 160}));
    QCOMPARE(s.view.annot_selection()->xref, 6);
    // An empty signature field asks the window for signing, which changes nothing by itself.
    QSignalSpy signing(&s.view, &PdfView::emptySignatureFieldClicked);
    s.click(s.at_pdf(0, {80, 80}));
    QCOMPARE(signing.count(), 1);
    QCOMPARE(signing.at(0).at(1).toString(), QStringLiteral("Imza"));
    QCOMPARE(s.messages, QStringList());
    QVERIFY(!s.model.can_undo());
    QCOMPARE(s.widget("Ad")->value, QStringLiteral("Ali"));
}

void TestAnnotationEditing::moved_field_keeps_turkish_value()
{
    Shown s(one_page({text_field("Ad", 30, 30, 150, 60, "/V (Ali)")}));
    answer<QInputDialog>([](QInputDialog& d) {
        d.setTextValue(QStringLiteral("Şükrü"));
        d.accept();
    });
    s.click(s.at_pdf(0, {60, 45}));
    QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Şükrü"));

    // Moving rewrites the appearance; the Unicode one has to come back with it.
    const QRectF before = s.widget("Ad")->rect;
    const QPoint start = s.at_pdf(0, {60, 45});
    s.drag(start, start + QPoint(40, 80)); // 30 × 60 points, no question asked
    COMPARE_RECT(s.widget("Ad")->rect, before.translated(30, 60));
    QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Şükrü"));
    undo_redo(
        s.model, QStringLiteral("Form alanını taşı"), [&] { COMPARE_RECT(s.widget("Ad")->rect, before); },
        [&] {
            COMPARE_RECT(s.widget("Ad")->rect, before.translated(30, 60));
            QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Şükrü"));
        });
}

// ---- properties -----------------------------------------------------------------------------

void TestAnnotationEditing::properties_of_a_real_file()
{
    SHOWN_CORPUS(Shown, s, "annotated_pdf.pdf");
    auto stored = [&] { return s.properties_of(PDF_ANNOT_INK); };
    const mupdf::AnnotProperties before = stored();
    QCOMPARE(before.author, QStringLiteral("Lucas"));

    QString title;
    answer<AnnotPropertiesDialog>([&](AnnotPropertiesDialog& d) {
        title = d.windowTitle();
        d.author_edit->setText(QStringLiteral("Gökçe"));
        d.content_edit->setPlainText(QStringLiteral("Düzeltildi"));
        d.stroke_button->set_color(Rgb{0, 0, 1});
        d.width_box->setValue(4);
        d.opacity_slider->setValue(60);
        d.accept();
    });
    s.double_click(s.at_pdf(0, s.rect_of(PDF_ANNOT_INK).center()));
    QCOMPARE(title, QStringLiteral("Açıklama özellikleri — Serbest çizim"));
    QVERIFY(s.messages.isEmpty());
    auto check_after = [&] {
        const mupdf::AnnotProperties p = stored();
        QCOMPARE(p.author, QStringLiteral("Gökçe"));
        QCOMPARE(p.contents, QStringLiteral("Düzeltildi"));
        QVERIFY(p.stroke == Color(Rgb{0, 0, 1}));
        QCOMPARE(*p.width, 4.0);
        QVERIFY(std::abs(*p.opacity - 0.6) < 1e-4);
    };
    check_after();
    undo_redo(
        s.model, QStringLiteral("Açıklama özellikleri"),
        [&] {
            const mupdf::AnnotProperties p = stored();
            QCOMPARE(p.author, before.author);
            QCOMPARE(p.contents, before.contents);
            QVERIFY(p.stroke == before.stroke);
        },
        check_after);

    // The comment of a highlight, through the context menu; no colour given, none changes.
    answer<AnnotPropertiesDialog>([&](AnnotPropertiesDialog& d) {
        d.content_edit->setPlainText(QStringLiteral("Önemli"));
        d.stroke_button->set_color(std::nullopt);
        d.fill_button->set_color(std::nullopt);
        d.accept();
    });
    s.context_menu(s.at_pdf(0, {60, 155}), QStringLiteral("Özellikler…"));
    QVERIFY(s.messages.isEmpty());
    const mupdf::AnnotProperties marked = s.properties_of(PDF_ANNOT_HIGHLIGHT);
    QCOMPARE(marked.contents, QStringLiteral("Önemli"));
    QVERIFY(marked.stroke == Color(Rgb{1, 1, 0})); // unchanged
}

void TestAnnotationEditing::properties_of_a_text_box()
{
    Shown s(one_page({"<< /Type /Annot /Subtype /FreeText " + rect(30, 30, 210, 90)
                      + " /Contents (Merhaba) /DA (/Helv 12 Tf 0 0 1 rg) /C [1 1 0.8] >>"}));
    answer<AnnotPropertiesDialog>([&](AnnotPropertiesDialog& d) {
        d.content_edit->setPlainText(QStringLiteral("Çığ düştü, ışık söndü"));
        d.fill_button->set_color(Rgb{1, 0, 0});
        d.accept();
    });
    s.double_click(s.at_pdf(0, {60, 60}));
    // MuPDF refuses an interior colour on text boxes; that must not end in an error.
    QVERIFY2(s.messages.isEmpty(), qPrintable(s.messages.join('\n')));
    auto check_after = [&] {
        const mupdf::AnnotProperties p = mupdf::annot_properties(mupdf::lookup_annot(s.page(), 4));
        QCOMPARE(p.contents, QStringLiteral("Çığ düştü, ışık söndü"));
        QVERIFY(p.fill == Color(Rgb{1, 0, 0}));
        QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Çığ düştü, ışık söndü"));
    };
    check_after();
    undo_redo(
        s.model, QStringLiteral("Açıklama özellikleri"),
        [&] { QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Merhaba")); }, check_after);

    // A move makes MuPDF write its own appearance again; the Turkish text has to survive it.
    const QPoint start = s.at_pdf(0, {60, 60});
    s.drag(start, start + QPoint(20, 40));
    QCOMPARE(appearance_text(s.page(), 4), QStringLiteral("Çığ düştü, ışık söndü"));
}

void TestAnnotationEditing::turned_text_box_stays_upright()
{
    // A text box on a page shown a quarter turn round carries the turn, so that it reads
    // upright on screen. MuPDF's own appearance ignores the turn and runs the text downwards.
    Shown s(one_page({"<< /Type /Annot /Subtype /FreeText " + rect(30, 30, 90, 210)
                      + " /Contents (Kuzey yolu) /DA (/Helv 12 Tf 0 g) /Rotate 90 >>"},
                     {}, 90));
    const QRectF before = s.annot_rect(4);
    const QPoint start = s.at_pdf(0, before.center());
    s.drag(start, start + QPoint(40, 20));
    auto upright = [&] {
        const Drawn d = drawn(s.page(), 4);
        QCOMPARE(d.text, QStringLiteral("Kuzey yolu"));
        QCOMPARE(d.direction, QPointF(1, 0));
    };
    upright();
    undo_redo(
        s.model, QStringLiteral("Açıklamayı taşı"), [&] { COMPARE_RECT(s.annot_rect(4), before); }, upright);
}

// ---- deleting -------------------------------------------------------------------------------

void TestAnnotationEditing::deletes_only_the_selected_inline_annotation()
{
    // The file writes its three annotations straight into the page: none has an object
    // number, so a lookup by "object number 0" would find the first one, the note.
    SHOWN_CORPUS(Shown, s, "annotated_pdf.pdf");
    s.click(s.at_pdf(0, {60, 155}));
    QCOMPARE(s.view.page_annot(0, s.view.annot_selection()->xref)->type, int(PDF_ANNOT_HIGHLIGHT));

    QTest::keyClick(&s.view, Qt::Key_Delete);
    QVERIFY(!s.view.annot_selection());
    QVERIFY(!s.overlay(10));
    const QList<int> after = {PDF_ANNOT_TEXT, PDF_ANNOT_INK};
    QCOMPARE(s.types(), after);
    undo_redo(
        s.model, QStringLiteral("Açıklamayı sil"),
        [&] { QCOMPARE(s.types(), QList<int>({PDF_ANNOT_TEXT, PDF_ANNOT_HIGHLIGHT, PDF_ANNOT_INK})); },
        [&] { QCOMPARE(s.types(), after); });
    // With nothing selected, Delete deletes nothing.
    QTest::keyClick(&s.view, Qt::Key_Delete);
    QCOMPARE(s.types(), after);
}

void TestAnnotationEditing::deletes_a_field_from_the_context_menu()
{
    SHOWN_CORPUS(Shown, s, "pdflatex-forms.pdf");
    const mupdf::WidgetInfo name = *s.widget(QStringLiteral("Name"));
    s.context_menu(s.at_pdf(0, name.rect.center()), QStringLiteral("Sil"));
    QVERIFY(!s.widget("Name"));
    QVERIFY(s.widget("Check"));
    undo_redo(
        s.model, QStringLiteral("Açıklamayı sil"), [&] { QVERIFY(s.widget("Name")); },
        [&] { QVERIFY(!s.widget("Name")); });
}

// ---- hover and fixed-size icons -------------------------------------------------------------

void TestAnnotationEditing::note_shows_its_text_and_keeps_its_icon()
{
    const QString text = QStringLiteral("Şu satırı İstanbul'a göre düzelt");
    QByteArray contents = "<FEFF";
    for (QChar ch : text)
        contents += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0');
    contents += ">";
    Shown s(one_page({"<< /Type /Annot /Subtype /Text " + rect(30, 30, 50, 50) + " /Name /Note /Contents " + contents
                          + " >>",
                      square(150, 150, 250, 250)}));
    const QRectF before = s.annot_rect(4);

    // hovering the note shows its text; leaving it takes the tip away
    s.move(s.at_pdf(0, before.center()));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), text);
    s.move(s.at_pdf(0, {100, 100}));
    QTRY_VERIFY(!QToolTip::isVisible());
    s.move(s.at_pdf(0, {200, 200})); // a square has no text to show
    QVERIFY(!QToolTip::isVisible());

    // Selected, the note offers no handle, and a drag from the handle's place leaves it where it is.
    s.click(s.at_pdf(0, before.center()));
    QCOMPARE(s.view.annot_selection()->xref, 4);
    QVERIFY(s.overlay(10) && !s.overlay(11));
    const QPoint corner = s.at_pdf(0, before.bottomRight()) + QPoint(2, 2);
    s.move(corner);
    QVERIFY(s.cursor() != Qt::SizeFDiagCursor);
    s.drag(corner, corner + QPoint(80, 60));
    COMPARE_RECT(s.annot_rect(4), before);
    QVERIFY(!s.model.can_undo());

    // A larger rectangle from any caller puts the icon at its top-left corner, at its own size:
    // MuPDF alone would centre the icon in it.
    const QRectF asked(QPointF(90, 60), QSizeF(80, 60));
    s.view.apply_annot_rect(asked);
    COMPARE_RECT(s.annot_rect(4), QRectF(asked.topLeft(), before.size()));
    undo_redo(
        s.model, QStringLiteral("Açıklamayı taşı"), [&] { COMPARE_RECT(s.annot_rect(4), before); },
        [&] { COMPARE_RECT(s.annot_rect(4), QRectF(asked.topLeft(), before.size())); });
}

KORVANA_TEST_MAIN(TestAnnotationEditing)
#include "test_annotation_editing.moc"
