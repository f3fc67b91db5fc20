// The rectangle tools that end in shapes, redaction marks, whiteout, text boxes and stamps,
// and the zoom rectangle. Driven through the viewport of a shown view with the dialogs
// answered; what each creates is read back from the page, from the saved file, and from what
// MuPDF and poppler draw of it.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/objects.h"
#include "mupdf/pages.h"
#include "mupdf/redactions.h"
#include "settings/tool_settings.h"
#include "viewer/pdf_view.h"

#include <QDate>
#include <QDialog>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Each colour has one channel well above the other two, so a pixel can still be told apart after
// blending. GREEN at opacity 0.8 over white comes to about (71, 173, 92), which still passes a
// test for green leading by 40.
const Rgb GREEN{0.1, 0.6, 0.2};
const Rgb BLUE{0.1, 0.2, 0.9};
const Rgb RED{0.85, 0.05, 0.05};

// Must stay as long as PLAIN, 22 characters each: turkish_renders compares the ink of the two, and
// a stamp's letter size depends on the length of its text.
const QString TURKISH = QStringLiteral("ÇAĞRI İŞLENDİ — ğüşıöç");
// The same letters without their Turkish marks: as much ink, give or take the marks.
const QString PLAIN = QStringLiteral("CAGRI ISLENDI — gusioc");

// One page of 600 × 300 points reading "Sayfa bir", and a second one below it.
QByteArray pages()
{
    // The third number is the page's rotation in degrees; turned_page passes 90 there.
    return fixtures::make_pdf({{600, 300, 0, QStringLiteral("Sayfa bir")}, {600, 300, 0, QStringLiteral("Sayfa iki")}});
}

struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf) { QVERIFY(exposed); }

    std::vector<mupdf::AnnotInfo> annots(int pno) { return mupdf::page_annots(view.page_obj(pno)); }
    QList<int> types(int pno)
    {
        QList<int> out;
        for (const mupdf::AnnotInfo& a : annots(pno))
            out << a.type;
        return out;
    }
    int steps() const { return int(model.undo_history().size()); }
    void drag_pdf(int pno, const QRectF& r) { drag(at_pdf(pno, r.topLeft()), at_pdf(pno, r.bottomRight())); }
    // One unit of the viewport in points: what rounding to whole pixels may cost.
    double slack() const { return 1.01 / view.scale(); }
};

// An unset colour is near to nothing, so a missing stroke or fill fails the check. The small
// tolerance allows for colours that were stored as rounded decimals or floats.
bool near(const Color& a, const Rgb& b)
{
    return a && std::abs(a->r - b.r) < 1e-3 && std::abs(a->g - b.g) < 1e-3 && std::abs(a->b - b.b) < 1e-3;
}

// The four edges are compared one by one, so a shift cannot be hidden by a matching size. The
// tolerance is in the unit of the rectangles, here points.
bool near(const QRectF& a, const QRectF& b, double tolerance)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
           && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// Channels are cut off, not rounded: 0.85 becomes 216.75 and then 216. The result can be a level
// below what a renderer gives, so compare it through close() and not for equality.
QRgb rgb(const Rgb& c)
{
    return qRgb(int(c.r * 255), int(c.g * 255), int(c.b * 255));
}

// Every channel has to be within the tolerance on its own; alpha is ignored.
bool close(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// For failure messages. The mask drops the alpha byte, and the padding keeps leading zeros, so (0,
// 140, 38) prints as #008c26.
QString hex(QRgb c)
{
    return QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Pixels darker than light grey inside a rectangle of points (images at 72 dpi).
int ink(const QImage& image, const QRectF& area)
{
    // Growing to whole pixels takes in those that are partly covered, and clipping to the image
    // keeps pixel() within range. An area outside the image counts as 0.
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence <= in both loops.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 160;
    return n;
}

// The first page of a file as MuPDF draws it at 72 dpi.
QImage mupdf_render(const QByteArray& pdf, int page = 0)
{
    const mupdf::Document doc = mupdf::open_pdf(pdf);
    const mupdf::Page p = mupdf::load_page(doc.get(), page);
    // At scale 1 a pixel is a point, which lets the tests use page coordinates as pixel positions.
    return mupdf::render_page(p.get(), 1);
}

// A text entry of an annotation's dictionary, as stored.
QString entry(fz_page* page, int xref, const char* key)
{
    return mupdf::value_string(mupdf::pdf_page_of(page)->doc, mupdf::from_object(xref), key).value_or(QString());
}

double da_size(fz_page* page, int xref)
{
    // the number before Tf in the default appearance: "/Helv 12 Tf 0 g"
    static const QRegularExpression tf(QStringLiteral("([0-9.]+)\\s+Tf"));
    const QRegularExpressionMatch m = tf.match(entry(page, xref, "DA"));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

QString pdftotext(const QByteArray& pdf)
{
    QTemporaryDir dir;
    // The final "-" sends the text to standard output. UTF-8 is asked for so that letters such as
    // ğ and ş survive, and the input file goes away with the temporary directory on return.
    return QString::fromUtf8(fixtures::run_tool(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-enc"), QStringLiteral("UTF-8"), fixtures::write_file(dir.filePath("in.pdf"), pdf), QStringLiteral("-")}));
}


// The file without the annotations' appearances, so that a reader has to build them from the
// dictionaries.
QByteArray without_appearances(const QByteArray& pdf)
{
    const mupdf::Document doc = mupdf::open_pdf(pdf);
    for (int i = 1; i < mupdf::object_count(doc.get()); ++i)
        if (mupdf::value_string(doc.get(), mupdf::from_object(i), "Type") == QStringLiteral("Annot"))
            mupdf::delete_value(doc.get(), mupdf::from_object(i), "AP");
    return mupdf::write_pdf(doc.get(), mupdf::WriteOptions());
}

} // namespace

class TestRectTools : public QObject {
    Q_OBJECT
private slots:
    // `border` and `inside` are keys into the colour table of tools(). For the whiteout there is
    // no annotation to read, so its "green" is checked from the drawn pixels; for the redaction
    // mark the fill is read from the mark itself.
    void tools_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("type"); // -1: nothing but page content
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("border"); // the colour read back as the stroke; empty: none
        QTest::addColumn<QString>("inside"); // the colour read back as the fill; empty: none
        QTest::addColumn<double>("width"); // -1: not checked
        QTest::newRow("rectangle") << int(Tool::RECT) << int(PDF_ANNOT_SQUARE) << QStringLiteral("Şekil ekle")
                                   << "blue" << "green" << 2.0;
        QTest::newRow("ellipse") << int(Tool::ELLIPSE) << int(PDF_ANNOT_CIRCLE) << QStringLiteral("Şekil ekle")
                                 << "blue" << "green" << 2.0;
        QTest::newRow("redaction mark") << int(Tool::REDACT) << int(PDF_ANNOT_REDACT)
                                        << QStringLiteral("Karartma işaretle") << "" << "red" << -1.0;
        QTest::newRow("whiteout") << int(Tool::WHITEOUT) << -1 << QStringLiteral("Beyaz kapatma") << "" << "green"
                                  << -1.0;
        QTest::newRow("text box") << int(Tool::FREETEXT) << int(PDF_ANNOT_FREE_TEXT)
                                  << QStringLiteral("Metin kutusu ekle") << "blue" << "green" << 2.0;
        QTest::newRow("stamp") << int(Tool::STAMP) << int(PDF_ANNOT_FREE_TEXT) << QStringLiteral("Damga ekle")
                               << "stamp" << "" << 2.2;
    }

    // A rectangle dragged over the page's text: what it becomes, one undo step, undo and
    // redo, and the saved file as MuPDF and poppler draw it.
    void tools()
    {
        QFETCH(int, tool);
        QFETCH(int, type);
        QFETCH(QString, label);
        QFETCH(QString, border);
        QFETCH(QString, inside);
        QFETCH(double, width);
        const std::map<QString, Rgb> colours = {{"blue", BLUE}, {"green", GREEN}, {"red", RED}, {"stamp", RED}};
        Shown s(pages());
        s.settings.stroke = BLUE;
        s.settings.fill = GREEN;
        s.settings.width = 2;
        s.settings.opacity = 0.8;
        s.settings.redact_fill = RED;
        s.settings.stamp_color = RED;
        s.settings.author = QStringLiteral("Işıl");
        const QRectF word = s.view.words(0).front().rect;
        const QRectF rect(word.left() - 10, word.top() - 10, 220, 110);
        const int before = s.steps();
        s.view.set_tool(Tool(tool));
        if (tool == int(Tool::FREETEXT))
            dialogs::answer_multiline(QStringLiteral("Merhaba"));
        s.drag_pdf(0, rect);
        QTRY_COMPARE(s.steps(), before + 1);
        QCOMPARE(s.model.undo_label(), label);
        QCOMPARE(s.types(0), type < 0 ? QList<int>() : QList<int>{type});
        QVERIFY(s.types(1).isEmpty());
        if (type == PDF_ANNOT_REDACT) {
            const std::vector<mupdf::RedactionMark> marks = mupdf::redaction_marks(s.view.page_obj(0));
            QVERIFY(near(marks.front().fill, RED));
            QVERIFY(near(marks.front().rect, rect, s.slack()));
            QCOMPARE(s.messages.last(),
                     QStringLiteral("Karartma işaretlendi. Kalıcı yapmak için Belge > Karartmaları Uygula."));
        } else if (type > 0) {
            const mupdf::AnnotInfo info = s.annots(0).front();
            QVERIFY2(near(info.rect, rect, s.slack()), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(info.rect.left()).arg(info.rect.top()).arg(info.rect.right()).arg(info.rect.bottom())));
            const mupdf::AnnotProperties props = *mupdf::annot_properties(s.view.page_obj(0), info.xref);
            QVERIFY(border.isEmpty() ? !props.stroke : near(props.stroke, colours.at(border)));
            QVERIFY(inside.isEmpty() ? !props.fill : near(props.fill, colours.at(inside)));
            QVERIFY(std::abs(props.width.value_or(-1) - width) < 1e-4);
            QVERIFY(std::abs(props.opacity.value_or(1) - 0.8) < 1e-4);
            QCOMPARE(props.author, QStringLiteral("Işıl"));
        }
        // Covered text stays in the file.
        QCOMPARE(s.view.words(0).front().text, QStringLiteral("Sayfa"));

        s.model.undo();
        QVERIFY(s.types(0).isEmpty());
        s.model.redo();
        QCOMPARE(s.types(0), type < 0 ? QList<int>() : QList<int>{type});

        const QByteArray saved = s.model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        PdfDocument reopened(QString(), saved);
        QCOMPARE(int(mupdf::page_annots(reopened.page_ref(0)).size()), type < 0 ? 0 : 1);
        QVERIFY2(pdftotext(saved).simplified().contains(QStringLiteral("Sayfa bir")), qPrintable(pdftotext(saved)));
        // MuPDF and poppler draw the same: inside near the bottom edge (clear of any text)
        // and on the left edge.
        const QImage mu = mupdf_render(saved);
        const QImage pop = fixtures::poppler_render(saved);
        QCOMPARE(mu.size(), pop.size());
        const QPoint low(int(rect.center().x()), int(rect.bottom() - 8));
        const QPoint edge(int(rect.left() + 1), int(rect.center().y() + 20));
        // (the two smooth the edge of a thin outline differently)
        for (const auto& [at, tolerance] : {std::pair{low, 40}, std::pair{edge, 80}})
            QVERIFY2(close(mu.pixel(at), pop.pixel(at), tolerance), qPrintable(hex(mu.pixel(at)) + " " + hex(pop.pixel(at))));
        if (inside == QLatin1String("green")) {
            const QRgb c = mu.pixel(low);
            QVERIFY2(qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40, qPrintable(hex(c)));
        }
        if (border == QLatin1String("blue") && tool != int(Tool::ELLIPSE)) {
            const QRgb c = mu.pixel(edge);
            QVERIFY2(qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c) + 40, qPrintable(hex(c)));
        }
    }

    // Under three scene units either way, a drag makes nothing, for every rectangle tool.
    void tiny_rectangle_creates_nothing()
    {
        Shown s(pages());
        for (Tool tool : {Tool::RECT, Tool::REDACT, Tool::WHITEOUT, Tool::STAMP}) {
            s.view.set_tool(tool);
            const QPoint from = s.at(0, {100, 100});
            // Two across but 40 down: one short side is enough to reject the drag. This holds for
            // the stamp too, although a plain click with that tool does place one.
            s.drag(from, from + QPoint(2, 40));
        }
        // Nothing is expected, so there is no condition to wait for. The pause lets pending events
        // run, so that something created late would still be seen.
        QTest::qWait(50);
        QVERIFY(!s.model.can_undo());
        QVERIFY(s.types(0).isEmpty());
    }

    // Cancelled or left empty, the text-box question takes no step.
    void text_box_cancelled()
    {
        Shown s(pages());
        s.view.set_tool(Tool::FREETEXT);
        // The first round rejects the dialog, the second accepts it with nothing typed. Just the
        // presence of a value is looked at.
        for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString())}) {
            bool asked = false;
            dialogs::answer_next([&](QWidget* w) {
                asked = true;
                auto* dialog = qobject_cast<QDialog*>(w);
                if (answer)
                    dialog->accept();
                else
                    dialog->reject();
            });
            s.drag(s.at(0, {50, 50}), s.at(0, {250, 120}));
            // The handler writes to a variable of this round, so the round must not end before it
            // has run. It also proves that the question was really put.
            QTRY_VERIFY(asked);
            QTest::qWait(20);
        }
        QVERIFY(!s.model.can_undo());
        QVERIFY(s.types(0).isEmpty());
    }

    // The expected sizes follow from the 170 × 50 box: the smaller of 162 / (0.75 × longest line's
    // characters) and 27.5 / lines, but at least 6. ONAYLANDI has 9 characters, giving 162 / 6.75
    // = 24, below 27.5. With the date as a second line, 27.5 / 2 = 13.75 is less than the 21.6 its
    // 10 characters would allow.
    void stamp_text_data()
    {
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("body");
        QTest::addColumn<double>("size");
        QTest::newRow("one line") << "ONAYLANDI" << "" << "ONAYLANDI" << "<p>ONAYLANDI</p>" << 24.0;
        // An empty stamp setting falls back to ONAYLANDI.
        QTest::newRow("none given") << "" << "" << "ONAYLANDI" << "<p>ONAYLANDI</p>" << 24.0;
        QTest::newRow("date") << "ONAYLANDI\n{date}" << "" << "ONAYLANDI\n" + today
                              << "<p>ONAYLANDI<br/>" + today + "</p>" << 13.75;
        // The plain contents keep & and < as typed, while the body is markup and needs them
        // escaped. The size counts the 13 characters as typed, not the longer escaped form.
        QTest::newRow("author") << "{author} & <ekip>" << "Ayşe" << "Ayşe & <ekip>"
                                << "<p>Ayşe &amp; &lt;ekip&gt;</p>" << 162 / (13 * 0.75);
        // Without an author the placeholder vanishes and leaves no gap. Six characters would allow
        // 36 by width, so the height limit of 27.5 decides.
        QTest::newRow("no author") << "{author}TASLAK" << "" << "TASLAK" << "<p>TASLAK</p>" << 27.5;
        // Forty characters would come to 162 / 30 = 5.4, which is raised to 6.
        QTest::newRow("never under 6") << QString(40, QLatin1Char('X')) << "" << QString(40, QLatin1Char('X'))
                                       << "<p>" + QString(40, QLatin1Char('X')) + "</p>" << 6.0;
    }

    // A click places a 170 × 50 point stamp with the text filled in and sized to the box.
    void stamp_text()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, author);
        QFETCH(QString, contents);
        QFETCH(QString, body);
        QFETCH(double, size);
        Shown s(pages());
        s.settings.stamp = stamp;
        s.settings.author = author;
        s.settings.stamp_color = Rgb{0.0, 0.55, 0.15};
        s.view.set_tool(Tool::STAMP);
        s.click(s.at_pdf(0, {300, 100}));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_FREE_TEXT});
        QCOMPARE(s.model.undo_label(), QStringLiteral("Damga ekle"));
        fz_page* page = s.view.page_obj(0);
        const mupdf::AnnotInfo info = s.annots(0).front();
        QVERIFY(std::abs(info.rect.width() - 170) < 0.01 && std::abs(info.rect.height() - 50) < 0.01);
        QVERIFY((info.rect.topLeft() - QPointF(300, 100)).manhattanLength() <= 2 * s.slack());
        const mupdf::AnnotProperties props = *mupdf::annot_properties(page, info.xref);
        QCOMPARE(props.contents, contents);
        QCOMPARE(props.author, author);
        QCOMPARE(entry(page, info.xref, "Subj"), QStringLiteral("Damga"));
        QVERIFY(entry(page, info.xref, "RC").endsWith(body + "</body>"));
        QVERIFY2(std::abs(da_size(page, info.xref) - size) < 0.01, qPrintable(QString::number(da_size(page, info.xref))));
        const QString ds = entry(page, info.xref, "DS");
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^font-family: Arial; font-weight: bold; font-size: (\\d+\\.\\d)pt; "
                                              "color: #008c26; text-align: center; line-height: 1.05;$"))
                .match(ds);
        QVERIFY2(m.hasMatch(), qPrintable(ds));
        QVERIFY(std::abs(m.captured(1).toDouble() - size) <= 0.051);
        QVERIFY(near(props.stroke, Rgb{0.0, 0.55, 0.15}));
        QVERIFY(!props.fill);
    }

    // The text box's style string and body follow the tool settings.
    void text_box_style()
    {
        Shown s(pages());
        s.settings.font_family = QStringLiteral("DejaVu Sans");
        s.settings.font_size = 10.5;
        s.settings.text_color = Rgb{0.5, 0.25, 1.0};
        s.settings.bold = true;
        s.settings.italic = true;
        s.settings.width = 0;
        s.settings.fill.reset();
        s.view.set_tool(Tool::FREETEXT);
        dialogs::answer_multiline(QStringLiteral("a < b\nc & d"));
        s.click(s.at_pdf(0, {40, 40}));
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_FREE_TEXT});
        fz_page* page = s.view.page_obj(0);
        const mupdf::AnnotInfo info = s.annots(0).front();
        QVERIFY(std::abs(info.rect.width() - 200) < 0.01 && std::abs(info.rect.height() - 60) < 0.01);
        QCOMPARE(entry(page, info.xref, "DS"),
                 QStringLiteral("font-family: 'DejaVu Sans'; font-size: 10.5pt; color: #7f3fff; font-weight: bold; "
                                "font-style: italic;"));
        QVERIFY(entry(page, info.xref, "RC").endsWith(QStringLiteral("<p>a &lt; b<br/>c &amp; d</p></body>")));
        QCOMPARE(da_size(page, info.xref), 10.5);
        const mupdf::AnnotProperties props = *mupdf::annot_properties(page, info.xref);
        QCOMPARE(props.contents, QStringLiteral("a < b\nc & d"));
        QCOMPARE(props.width.value_or(-1), 0.0);
        QVERIFY(!props.fill);
    }

    // Border and background are each turned off alone, so that neither can depend on the other
    // being there.
    void text_box_colours_data()
    {
        QTest::addColumn<bool>("bordered");
        QTest::addColumn<bool>("filled");
        QTest::newRow("border and background") << true << true;
        QTest::newRow("width 0: no border") << false << true;
        QTest::newRow("fill none: no background") << true << false;
    }

    // What the user picks is what is drawn: the border in `stroke`, the background in `fill`,
    // the text in `text_color`, by MuPDF and poppler alike. A reader that builds the
    // appearance anew from the dictionary finds the background in /C and the text colour in
    // the DA.
    void text_box_colours()
    {
        QFETCH(bool, bordered);
        QFETCH(bool, filled);
        Shown s(pages());
        s.settings.stroke = BLUE;
        s.settings.fill = filled ? Color(GREEN) : Color();
        s.settings.width = bordered ? 4 : 0;
        s.settings.text_color = RED;
        s.settings.font_size = 40;
        s.view.set_tool(Tool::FREETEXT);
        dialogs::answer_multiline(QStringLiteral("MMMM"));
        const QRectF rect(100, 100, 300, 100);
        s.drag_pdf(0, rect);
        QTRY_COMPARE(s.types(0), QList<int>{PDF_ANNOT_FREE_TEXT});
        const QByteArray saved = s.model.build_bytes();
        // One point in from the left, inside the 4 point border. Without a border the same pixel
        // has to show the background.
        const QPoint edge(int(rect.left() + 1), int(rect.bottom() - 20));
        // Far to the right of the text: even at a full em each, four letters of 40 points end
        // about 120 points short of it.
        const QPoint clear(int(rect.right() - 20), int(rect.bottom() - 20));
        const QRgb background = filled ? rgb(GREEN) : qRgb(255, 255, 255);
        // The upper left part of the box, where the letters start, inset by 8 points to stay off
        // the border.
        const QRectF letters(rect.left() + 8, rect.top() + 8, 120, 30);
        for (const QImage& shown : {mupdf_render(saved), fixtures::poppler_render(saved)}) {
            QVERIFY2(close(shown.pixel(clear), background), qPrintable(hex(shown.pixel(clear))));
            QVERIFY2(close(shown.pixel(edge), bordered ? rgb(BLUE) : background), qPrintable(hex(shown.pixel(edge))));
            int red = 0;
            for (int y = int(letters.top()); y < int(letters.bottom()); ++y)
                for (int x = int(letters.left()); x < int(letters.right()); ++x)
                    red += close(shown.pixel(x, y), rgb(RED), 60);
            // Letter shapes and smoothing differ between the two renderers, so reddish pixels are
            // counted instead of testing one spot. The area holds 3600 pixels.
            QVERIFY2(red > 300, qPrintable(QString::number(red)));
        }
        // With the stored appearances removed, poppler has to draw the box from its dictionary, so
        // this tests the entries and not the finished drawing.
        const QImage rebuilt = fixtures::poppler_render(without_appearances(saved));
        QVERIFY2(close(rebuilt.pixel(clear), background), qPrintable(hex(rebuilt.pixel(clear))));
    }

    void turkish_renders_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("text box") << int(Tool::FREETEXT);
        QTest::newRow("stamp") << int(Tool::STAMP);
    }

    // Every Turkish letter is drawn (MuPDF's own appearance would draw ğ ş ı İ Ş Ğ as dots)
    // and extracts as typed, also after the properties editor changed the box.
    void turkish_renders()
    {
        QFETCH(int, tool);
        Shown s(pages());
        s.settings.font_size = 28;
        s.settings.fill.reset();
        s.view.set_tool(Tool(tool));
        // Clear of the page's own text.
        const QRectF turkish(40, 110, 460, 60);
        const QRectF plain(40, 200, 460, 60);
        for (const auto& [text, rect] : {std::pair{TURKISH, turkish}, std::pair{PLAIN, plain}}) {
            const int before = s.steps();
            if (tool == int(Tool::FREETEXT))
                dialogs::answer_multiline(text);
            s.settings.stamp = text;
            s.drag_pdf(0, rect);
            QTRY_COMPARE(s.steps(), before + 1);
        }
        auto check = [&](const QString& when) {
            const QByteArray saved = s.model.build_bytes();
            QVERIFY(fixtures::qpdf_check(saved));
            for (const QImage& shown : {mupdf_render(saved), fixtures::poppler_render(saved)}) {
                // Inside the borders: letters only.
                const QMarginsF border(4, 4, 4, 4);
                const double ratio = double(ink(shown, turkish - border)) / std::max(ink(shown, plain - border), 1);
                QVERIFY2(ratio > 0.95 && ratio < 1.6, qPrintable(when + ": " + QString::number(ratio)));
            }
            QVERIFY2(pdftotext(saved).contains(TURKISH), qPrintable(when + ": " + pdftotext(saved)));
        };
        check(QStringLiteral("created"));
        if (QTest::currentTestFailed())
            return;
        // The properties editor changes colours and the box is drawn again.
        mupdf::AnnotValues values;
        values.content = TURKISH;
        values.stroke = RED;
        values.width = 1;
        const int xref = s.annots(0).front().xref;
        s.model.edit(QStringLiteral("Özellikler"), DocumentChange::on_pages({0}, ChangeFlag::ANNOTATIONS),
                     [&] { mupdf::apply_annot_properties(s.view.page_obj(0), xref, values); });
        QVERIFY(near(mupdf::annot_properties(s.view.page_obj(0), xref)->stroke, RED));
        QVERIFY(entry(s.view.page_obj(0), xref, "RC").endsWith("<p>" + TURKISH + "</p></body>"));
        check(QStringLiteral("edited"));
    }

    void turned_page_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("whiteout") << int(Tool::WHITEOUT);
        QTest::newRow("stamp") << int(Tool::STAMP);
        QTest::newRow("text box") << int(Tool::FREETEXT);
    }

    // On a page shown a quarter turn round, what is dragged lands where it was dragged, and a
    // stamp or text box carries the turn so that its text reads upright.
    void turned_page()
    {
        QFETCH(int, tool);
        Shown s(fixtures::make_pdf({{300, 600, 90, QStringLiteral("Sayfa bir")}}));
        s.settings.fill = tool == int(Tool::WHITEOUT) ? Color(GREEN) : Color();
        s.settings.stamp = QStringLiteral("ONAY");
        s.view.set_tool(Tool(tool));
        if (tool == int(Tool::FREETEXT))
            dialogs::answer_multiline(QStringLiteral("Kuzey"));
        // In the view the page is 600 wide and 300 high: drag a wide, low box.
        const QPoint from = s.at(0, QPointF(200, 150) * s.view.scale());
        const QPoint to = s.at(0, QPointF(400, 210) * s.view.scale());
        s.drag(from, to);
        QTRY_VERIFY(s.model.can_undo());
        const QImage shown = mupdf_render(s.model.build_bytes());
        QCOMPARE(shown.size(), QSize(600, 300));
        if (tool == int(Tool::WHITEOUT)) {
            QVERIFY(close(shown.pixel(300, 200), rgb(GREEN), 10));
            QVERIFY(close(shown.pixel(300, 140), qRgb(255, 255, 255), 10));
            return;
        }
        const int xref = s.annots(0).front().xref;
        fz_page* page = s.view.page_obj(0);
        const int turn = int(mupdf::value_number(s.model.doc(), mupdf::from_object(xref), "Rotate").value_or(0));
        const fz_rect shown_at = mupdf::transform(mupdf::make_rect(mupdf::find_annot(page, xref)->rect), mupdf::rotation_matrix(page));
        QCOMPARE(turn, 90);
        QVERIFY2(std::abs(shown_at.x0 - 200) < 1.5 && std::abs(shown_at.y0 - 150) < 1.5 && std::abs(shown_at.x1 - 400) < 1.5
                     && std::abs(shown_at.y1 - 210) < 1.5,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(shown_at.x0).arg(shown_at.y0).arg(shown_at.x1).arg(shown_at.y1)));
        // Upright text is wider than high.
        QRect letters;
        for (int y = 155; y < 205; ++y)
            for (int x = 206; x < 394; ++x)
                if (qGray(shown.pixel(x, y)) < 128)
                    letters |= QRect(x, y, 1, 1);
        QVERIFY2(letters.width() > letters.height(), qPrintable(QStringLiteral("%1×%2").arg(letters.width()).arg(letters.height())));
    }

    // A new annotation draws its own page again, and no other.
    void renders_only_its_page()
    {
        Shown s(pages());
        // Both pages must have finished their first drawing before the counts are taken; otherwise
        // a late first render would look like one caused by the annotation.
        QTRY_VERIFY(s.view.renders_started(0) > 0 && s.view.renders_started(1) > 0 && !s.view.rendering());
        const int first = s.view.renders_started(0);
        const int second = s.view.renders_started(1);
        s.view.set_tool(Tool::RECT);
        s.drag_pdf(1, QRectF(50, 50, 100, 60));
        QTRY_COMPARE(s.types(1), QList<int>{PDF_ANNOT_SQUARE});
        // Waits until the changed page has been started again and the view is idle, so that a
        // wrong render of the other page would be counted by then.
        QTRY_VERIFY(s.view.renders_started(1) > second && !s.view.rendering());
        QCOMPARE(s.view.renders_started(0), first);
    }

    // A click zooms by 1.5 with the clicked spot kept under the pointer.
    void zoom_click()
    {
        Shown s(pages());
        s.view.set_zoom(1.0);
        s.view.set_tool(Tool::ZOOM);
        const QPoint pos = s.at_pdf(0, {200, 150});
        // The spot is noted in page coordinates before the click, since the same viewport pixel is
        // looked up again at the new zoom.
        const QPointF spot = s.view.scene_to_pdf(0, s.scene(pos));
        s.click(pos);
        QTRY_COMPARE(s.view.zoom(), 1.5);
        const QPointF after = s.view.scene_to_pdf(0, s.scene(pos));
        // The allowance is two pixels, turned into points at the new scale, because scrolling goes
        // by whole pixels.
        QVERIFY2((after - spot).manhattanLength() < 2 / s.view.scale(),
                 qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
        QVERIFY(!s.model.can_undo());
    }

    void zoom_rectangle_data()
    {
        QTest::addColumn<QSizeF>("share"); // of the viewport's width and height
        QTest::addColumn<double>("factor");
        // A quarter of the viewport each way gives 1 / 0.25 × 0.95 = 3.8.
        QTest::newRow("a quarter") << QSizeF(0.25, 0.25) << 3.8;
        // A drag without height has no area to fill, so the zoom has to stay at 1.
        QTest::newRow("no height") << QSizeF(0.25, 0) << 1.0;
    }

    // A dragged rectangle fills the viewport (less 5 %) and its middle comes to the centre.
    void zoom_rectangle()
    {
        QFETCH(QSizeF, share);
        QFETCH(double, factor);
        Shown s(pages());
        s.view.set_zoom(1.0);
        s.view.set_tool(Tool::ZOOM);
        const QSize vp = s.view.viewport()->size();
        const QPoint from = s.at_pdf(0, {150, 80});
        const QPoint to = from + QPoint(int(std::lround(vp.width() * share.width())), int(std::lround(vp.height() * share.height())));
        // Taken before the drag, because zooming changes which page point lies under these pixels.
        const QPointF middle = s.view.scene_to_pdf(0, s.scene((from + to) / 2));
        // Worked out from the whole pixels actually dragged. The smaller of the two ratios
        // applies, so that the entire rectangle fits; the huge number keeps a zero height from
        // being divided by.
        const double expected = std::min(vp.width() / double(to.x() - from.x()),
                                         share.height() > 0 ? vp.height() / double(to.y() - from.y()) : 1e9) * 0.95;
        s.drag(from, to);
        if (share.height() == 0) {
            QTest::qWait(20);
            QCOMPARE(s.view.zoom(), 1.0);
            return;
        }
        QTRY_VERIFY(s.view.zoom() > 1);
        // The zoom must match the formula closely, and the formula must agree with the row's fixed
        // factor, allowing for the rounding of the drag to whole pixels.
        QVERIFY2(std::abs(s.view.zoom() - expected) < 1e-6 && std::abs(expected - factor) < 0.05,
                 qPrintable(QString::number(s.view.zoom())));
        const QPointF shown = s.view.scene_to_pdf(0, s.centre());
        QVERIFY2((shown - middle).manhattanLength() < 1.5,
                 qPrintable(QStringLiteral("%1,%2 / %3,%4").arg(shown.x()).arg(shown.y()).arg(middle.x()).arg(middle.y())));
    }
};

KORVANA_TEST_MAIN(TestRectTools)
#include "test_rect_tools.moc"
