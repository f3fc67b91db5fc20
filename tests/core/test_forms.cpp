// Form fields: the states check boxes and radio buttons write, appearances made on opening for
// values that have none (or an outdated one), how text fits small fields, and what poppler and
// qpdf make of a form that was filled and saved.

#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/field_create.h"
#include "mupdf/forms.h"
#include "mupdf/geometry.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "test_main.h"

#include <QImage>
#include <QTemporaryDir>

#include <optional>

namespace {

using fixtures::form_rect;

const QString TURKISH = QStringLiteral("Gülşen Işıkçı");

// A form XObject of 20 × 20 points drawing `content`: the looks of button states.
QByteArray look(const QByteArray& content)
{
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + QByteArray::number(content.size())
           + " >>\nstream\n" + content + "\nendstream";
}

const QByteArray ON_LOOK = look("0 g 3 3 14 14 re f");
const QByteArray OFF_LOOK = look("");

// A text field as LibreOffice writes one: white background, black border, Helvetica.
QByteArray text_field(const QByteArray& name, double x0, double y0, double x1, double y1,
                      const QByteArray& more = {})
{
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") " + form_rect(x0, y0, x1, y1)
           + " /F 4 /DA (/Helv 0 Tf 0 g) /MK << /BG [1 1 1] /BC [0 0 0] >> " + more + " >>";
}

// A stream drawing `text` in Helvetica, as an appearance a producer wrote for an older value.
QByteArray text_look(const QByteArray& text, double w, double h)
{
    const QByteArray content = "/Tx BMC BT /Helv 10 Tf 2 4 Td (" + text + ") Tj ET EMC";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + QByteArray::number(w) + ' ' + QByteArray::number(h)
           + "] /Resources << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length "
           + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// A PDF text string in UTF-16BE, for values outside PDFDocEncoding.
QByteArray utf16(const QString& text)
{
    QByteArray hex = "<FEFF";
    for (const QChar ch : text)
        hex += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

struct Form {
    PdfDocument model;
    explicit Form(const QByteArray& pdf) : model(QString(), pdf) {}
    explicit Form(const QString& path) : model(path) {}

    std::optional<mupdf::WidgetInfo> widget(const QString& name, int occurrence = 0)
    {
        const mupdf::Page page = model.page(0);
        for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page.get())) {
            if (w.name == name && occurrence-- == 0)
                return w;
        }
        return std::nullopt;
    }
    // Fills a field the way the view does: one undo step, the value through the widget.
    void fill(const QString& name, const QString& value, int occurrence = 0)
    {
        const std::optional<mupdf::WidgetInfo> w = widget(name, occurrence);
        QVERIFY2(w, qPrintable(name));
        model.checkpoint(QStringLiteral("Form doldur"));
        const mupdf::Page page = model.page(0);
        mupdf::set_widget_value(page.get(), w->xref, value);
        model.notify_pages({0});
    }
};

// An entry of an object as written: "/Name", "(string)", or "-" when missing.
QString raw_entry(pdf_document* doc, mupdf::PathStart start, const QByteArray& path)
{
    const QByteArray written = mupdf::value_text(doc, start, path).value_or(QByteArray());
    const std::optional<QString> text = mupdf::value_string(doc, start, path);
    if (written.startsWith('/'))
        return QLatin1Char('/') + *text;
    if (written.startsWith('(') || (written.startsWith('<') && !written.startsWith("<<")))
        return QLatin1Char('(') + *text + QLatin1Char(')');
    return QStringLiteral("-");
}

// The buttons of the first page in page order, each as "V AS" of the widget itself, followed by
// "V" of its parent when it has one: "- /Off /Iki".
QStringList button_states(pdf_document* doc)
{
    QStringList out;
    const mupdf::Page page = mupdf::load_page(doc, 0);
    for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page.get())) {
        if (w.kind != mupdf::FieldKind::CHECK_BOX && w.kind != mupdf::FieldKind::RADIO_BUTTON)
            continue;
        const mupdf::PathStart widget = mupdf::from_object(w.xref);
        QString entry = raw_entry(doc, widget, "V") + QLatin1Char(' ') + raw_entry(doc, widget, "AS");
        if (mupdf::value_text(doc, widget, "Parent"))
            entry += QLatin1Char(' ') + raw_entry(doc, widget, "Parent/V");
        out << entry;
    }
    return out;
}

bool needs_appearances(const QByteArray& pdf)
{
    const mupdf::Document doc = mupdf::open_pdf(pdf);
    return mupdf::value_text(doc.get(), mupdf::from_trailer(), "Root/AcroForm/NeedAppearances") == QByteArray("true");
}

// ---- poppler and qpdf -------------------------------------------------------------------------

QString pdftotext(const QByteArray& pdf)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", in, "-"}));
}

using fixtures::qpdf_check;

// The share of dark pixels inside a rectangle of the image (points at 72 dpi).
double ink(const QImage& image, const QRectF& area)
{
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return r.isEmpty() ? 0 : double(dark) / (r.width() * r.height());
}

// ---- what an appearance draws ----------------------------------------------------------------

// The glyph bounds of a widget's appearance, in the page's coordinates (y down).
QRectF glyph_bounds(fz_page* page, int xref)
{
    return mupdf::appearance_glyph_bounds(mupdf::lookup_annot(page, xref));
}

// The text the page's fields show in MuPDF.
QString fields_text(PdfDocument& model)
{
    const mupdf::Page page = model.page(0);
    QString out;
    for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page.get()))
        out += mupdf::drawn_text(mupdf::lookup_annot(page.get(), w.xref));
    return out;
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

} // namespace

class TestForms : public QObject {
    Q_OBJECT

private slots:
    void buttons_write_state_names();
    void string_states_become_names_on_opening();
    void filled_form_keeps_turkish_in_other_readers();
    void values_show_on_opening_data();
    void values_show_on_opening();
    void text_stays_inside_small_fields_data();
    void text_stays_inside_small_fields();
    void corpus_form_round_trip();
};

void TestForms::buttons_write_state_names()
{
    // 4: a check box; 5–7: the buttons of radio group 10 ("Bir" on); 8, 9: the looks of on and off.
    auto radio = [](double x, const QByteArray& state, bool on) {
        return "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /F 4 " + form_rect(x, 60, x + 20, 80) + " /AS /"
               + (on ? state : "Off") + " /AP << /N << /" + state + " 8 0 R /Off 9 0 R >> >> >>";
    };
    Form f(fixtures::make_form_pdf(
        {
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Onay) /F 4 " + form_rect(20, 20, 40, 40)
                + " /V /Off /AS /Off /AP << /N << /Ja 8 0 R /Off 9 0 R >> >> >>",
            radio(20, "Bir", true),
            radio(60, "Iki", false),
            radio(100, "Uc", false),
        },
        {ON_LOOK, OFF_LOOK, "<< /FT /Btn /Ff 49152 /T (Secim) /V /Bir /Kids [5 0 R 6 0 R 7 0 R] >>"}, 0,
        "/NeedAppearances true"));

    f.fill("Onay", QStringLiteral("Ja"));
    f.fill("Secim", QStringLiteral("Iki"), 1);
    // Names, never strings; the group's value lives on the group, each button shows its part.
    const QStringList expected = {"/Ja /Ja", "- /Off /Iki", "- /Iki /Iki", "- /Off /Iki"};
    QCOMPARE(button_states(f.model.doc()), expected);
    QCOMPARE(f.widget("Secim", 1)->value, QStringLiteral("Iki"));

    const QByteArray saved = f.model.build_bytes();
    const mupdf::Document reopened = mupdf::open_pdf(saved);
    QCOMPARE(button_states(reopened.get()), expected);
    QVERIFY(qpdf_check(saved));
    const QImage shown = fixtures::poppler_render(saved);
    QVERIFY(ink(shown, QRectF(24, 24, 12, 12)) > 0.5); // the check box
    QVERIFY(ink(shown, QRectF(24, 64, 12, 12)) < 0.05); // "Bir" went off
    QVERIFY(ink(shown, QRectF(64, 64, 12, 12)) > 0.5);
    QVERIFY(ink(shown, QRectF(104, 64, 12, 12)) < 0.05);

    // Off again: the name /Off on the field and the button.
    f.fill("Onay", QStringLiteral("Off"));
    QCOMPARE(button_states(f.model.doc()).front(), QStringLiteral("/Off /Off"));
}

void TestForms::string_states_become_names_on_opening()
{
    // As earlier versions of this program saved a ticked box and a chosen radio button.
    Form f(fixtures::make_form_pdf(
        {
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Onay) /F 4 " + form_rect(20, 20, 40, 40)
                + " /V (Ja) /AS /Ja /AP << /N << /Ja 8 0 R /Off 9 0 R >> >> >>",
            "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /F 4 " + form_rect(20, 60, 40, 80)
                + " /AS /Off /AP << /N << /Bir 8 0 R /Off 9 0 R >> >> >>",
            "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /V (Iki) /F 4 " + form_rect(60, 60, 80, 80)
                + " /AS /Iki /AP << /N << /Iki 8 0 R /Off 9 0 R >> >> >>",
            // a state no look is named after: left as it shows
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Diger) /F 4 " + form_rect(20, 100, 40, 120)
                + " /V (On) /AS /Yes /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> >>",
        },
        {ON_LOOK, OFF_LOOK, "<< /FT /Btn /Ff 49152 /T (Secim) /V (Iki) /Kids [5 0 R 6 0 R] >>"}));
    QVERIFY(!f.model.modified());
    const mupdf::Document saved = mupdf::open_pdf(f.model.build_bytes());
    QCOMPARE(button_states(saved.get()), QStringList({"/Ja /Ja", "- /Off /Iki", "- /Iki /Iki", "(On) /Yes"}));
}

void TestForms::filled_form_keeps_turkish_in_other_readers()
{
    // As LibreOffice writes a form: every field with an appearance, and the flag that asks
    // readers to draw them again.
    Form f(fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V (Eski) /AP << /N 5 0 R >>"),
                                    text_field("Soyad", 20, 60, 200, 80, "/V (Yilmaz) /AP << /N 6 0 R >>")},
                                   {text_look("Eski", 180, 20), text_look("Yilmaz", 180, 20)}, 0,
                                   "/NeedAppearances true"));
    f.fill("Ad", TURKISH);
    const QByteArray saved = f.model.build_bytes();
    // Readers that honour the flag would draw the value again in WinAnsi ("Gülen Iıkçı").
    QVERIFY(!needs_appearances(saved));
    const QString text = pdftotext(saved);
    QVERIFY2(text.contains(TURKISH) && text.contains(QStringLiteral("Yilmaz")), qPrintable(text));
    QVERIFY(ink(fixtures::poppler_render(saved), QRectF(22, 22, 120, 16)) > 0.02);
    QVERIFY(qpdf_check(saved));
}

void TestForms::values_show_on_opening_data()
{
    QTest::addColumn<QByteArray>("pdf");
    QTest::addColumn<QString>("value");
    const QByteArray stale = text_look("Bob", 180, 20);
    QTest::newRow("no appearance") << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V (Alice)")})
                                   << QStringLiteral("Alice");
    QTest::newRow("outdated appearance")
        << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V (Alice) /AP << /N 5 0 R >>")}, {stale})
        << QStringLiteral("Alice");
    QTest::newRow("outdated, readers asked to redraw")
        << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V (Alice) /AP << /N 5 0 R >>")}, {stale}, 0,
                                   "/NeedAppearances true")
        << QStringLiteral("Alice");
    QTest::newRow("no appearance, readers asked to redraw")
        << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V (Alice)")}, {}, 0, "/NeedAppearances true")
        << QStringLiteral("Alice");
    QTest::newRow("value on the parent field")
        << fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /Parent 5 0 R /F 4 " + form_rect(20, 20, 200, 40)
                                    + " /MK << /BC [0 0 0] >> >>"},
                                   {"<< /FT /Tx /T (Ad) /V (Alice) /DA (/Helv 0 Tf 0 g) /Kids [4 0 R] >>"})
        << QStringLiteral("Alice");
    QTest::newRow("Turkish, no appearance")
        << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V " + utf16(TURKISH))}) << TURKISH;
    QTest::newRow("Turkish, outdated, readers asked to redraw")
        << fixtures::make_form_pdf({text_field("Ad", 20, 20, 200, 40, "/V " + utf16(TURKISH) + " /AP << /N 5 0 R >>")},
                                   {stale}, 0, "/NeedAppearances true")
        << TURKISH;
    QTest::newRow("combo box, no appearance")
        << fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (Meyve) /F 4 "
                                    + form_rect(20, 20, 200, 40)
                                    + " /Opt [(elma) (armut)] /V (armut) /DA (/Helv 10 Tf 0 g) >>"})
        << QStringLiteral("armut");
}

void TestForms::values_show_on_opening()
{
    QFETCH(QByteArray, pdf);
    QFETCH(QString, value);
    Form f(pdf);
    // Drawn on opening, but the user changed nothing.
    QVERIFY(!f.model.modified());
    QVERIFY(!f.model.can_undo());
    QVERIFY2(fields_text(f.model).contains(value), qPrintable(fields_text(f.model)));
    const QByteArray saved = f.model.build_bytes();
    QVERIFY(!needs_appearances(saved));
    const QString text = pdftotext(saved);
    QVERIFY2(text.contains(value) && !text.contains(QStringLiteral("Bob")), qPrintable(text));
}

void TestForms::text_stays_inside_small_fields_data()
{
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("size"); // 0: automatic
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("multiline");
    const QString marks = QStringLiteral("İĞŞÇ ığşç");
    const QString latin = QStringLiteral("Çağ İzmir"); // WinAnsi has Ç but not ğ or İ
    const QString winansi = QStringLiteral("ÇÖÜ çöü gjy");
    const auto row = [](const char* name, double height, int size, const QString& value, bool multiline = false) {
        QTest::newRow(name) << height << size << value << multiline;
    };
    row("auto, 9 pt high", 9, 0, marks);
    row("auto, 12 pt high", 12, 0, marks);
    row("auto, 16 pt high", 16, 0, latin);
    row("auto, 12 pt high, WinAnsi", 12, 0, winansi);
    row("12 pt text, 12 pt high", 12, 12, marks);
    row("10 pt text, 11 pt high, WinAnsi", 11, 10, winansi);
    row("10 pt text, 30 pt high", 30, 10, marks);
    row("multi-line, 12 pt text, 12 pt high", 12, 12, marks, true);
    row("multi-line, auto, 10 pt high", 10, 0, marks, true);
}

void TestForms::text_stays_inside_small_fields()
{
    QFETCH(double, height);
    QFETCH(int, size);
    QFETCH(QString, value);
    QFETCH(bool, multiline);
    // A border of 1 point without colour, so that only the letters draw ink.
    Form f(fixtures::make_form_pdf({"<< /Type /Annot /Subtype /Widget /FT /Tx /T (Ad) /F 4 "
                                    + form_rect(20, 20, 220, 20 + height) + (multiline ? " /Ff 4096" : "")
                                    + " /BS << /W 1 >> /DA (/Helv "
                                    + QByteArray::number(size) + " Tf 0 g) >>"}));
    f.fill("Ad", value);
    const mupdf::WidgetInfo w = *f.widget("Ad");
    const mupdf::Page page = f.model.page(0);
    const QRectF glyphs = glyph_bounds(page.get(), w.xref);
    const QRectF inside = w.rect.adjusted(1, 1, -1, -1);
    QVERIFY2(inside.contains(glyphs), qPrintable(describe(glyphs) + " outside " + describe(inside)));
    // Fitting must not shrink the text more than the box asks for.
    if (size == 0 || size > height - 2)
        QVERIFY2(glyphs.height() > 0.75 * inside.height(), qPrintable(describe(glyphs)));
    else
        QVERIFY2(glyphs.height() > 0.9 * size, qPrintable(describe(glyphs)));
}

void TestForms::corpus_form_round_trip()
{
    CORPUS_FILE(path, QStringLiteral("pdflatex-forms.pdf"));
    Form f(path);
    QVERIFY(!f.model.modified());
    f.fill("Name", TURKISH);
    f.fill("Check", f.widget("Check")->on_state);
    const QRectF name = f.widget("Name")->rect;
    const QRectF check = f.widget("Check")->rect;
    const QByteArray saved = f.model.build_bytes();
    const QString text = pdftotext(saved);
    QVERIFY2(text.contains(TURKISH), qPrintable(text));
    QVERIFY(!needs_appearances(saved));
    QVERIFY(qpdf_check(saved));
    const QImage shown = fixtures::poppler_render(saved);
    QVERIFY(ink(shown, name.adjusted(2, 2, -2, -2)) > 0.02);
    // A tick of lines covers about a tenth of the box inside its border; an empty box none.
    QVERIFY(ink(shown, check.adjusted(2, 2, -2, -2)) > 0.05);
    const mupdf::Document reopened = mupdf::open_pdf(saved);
    QCOMPARE(button_states(reopened.get()), QStringList{"/Yes /Yes"});
    // The tick is drawn with lines: MuPDF's letter of an unembedded ZapfDingbats drew nothing
    // where a real Dingbats font was installed, and a digit where none was.
    QTemporaryDir dir;
    const QString file = fixtures::write_file(dir.filePath("saved.pdf"), saved);
    const QString fonts = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {file}));
    QVERIFY2(!fonts.contains(QStringLiteral("Dingbats")), qPrintable(fonts));
    const mupdf::Page page = mupdf::load_page(reopened.get(), 0);
    for (const mupdf::WidgetInfo& w : mupdf::page_widgets(page.get()))
        QVERIFY2(!mupdf::tick_needs_system_font(mupdf::lookup_annot(page.get(), w.xref)), qPrintable(w.name));
}

KORVANA_TEST_MAIN(TestForms)
#include "test_forms.moc"
