// The link, form-field and crop tools: a rectangle dragged on a page becomes a link, a field
// or a new crop box once the question behind it is answered. Driven through the viewport of a
// shown view with the dialogs answered as a user would; what was made is read back from the
// page by MuPDF, and from the written file by poppler and qpdf.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "dialogs/field_dialog.h"
#include "dialogs/link_dialog.h"
#include "document/pdf_document.h"
#include "mupdf/annotations.h"
#include "mupdf/forms.h"
#include "mupdf/geometry.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "mupdf/stext.h"
#include "viewer/pdf_view.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

namespace {

const QString TURKISH = QStringLiteral("ÇAĞRI İŞLENDİ — ğüşıöç");

struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf) : ShownView(pdf) { QVERIFY(exposed); }
    explicit Shown(const QString& path) : ShownView(path) { QVERIFY(exposed); }

    int steps() const { return int(model.undo_history().size()); }
    // Drags the rubber band of the current tool between two PDF points of page pno.
    void drag_pdf(int pno, QPointF from, QPointF to) { drag(at_pdf(pno, from), at_pdf(pno, to)); }
    // How far a dragged corner may land from the point aimed at: a viewport pixel, in points.
    double slack() const { return 1.0 / view.scale() + 0.01; }
    std::vector<mupdf::WidgetInfo> widgets(int pno) { return mupdf::page_widgets(view.page_obj(pno)); }
    std::vector<mupdf::Link> links(int pno) { return mupdf::page_links(view.page_obj(pno)); }
};

bool close_to(const QRectF& a, const QRectF& b, double tol)
{
    return std::abs(a.left() - b.left()) <= tol && std::abs(a.top() - b.top()) <= tol
           && std::abs(a.right() - b.right()) <= tol && std::abs(a.bottom() - b.bottom()) <= tol;
}

QString show(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3,%4").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
}

// A document written again after `edit` ran on its MuPDF document.
template <class F>
QByteArray rewritten(const QByteArray& pdf, F&& edit)
{
    mupdf::Document doc = mupdf::open_pdf(pdf);
    edit(doc.get());
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

// The page's stored crop box (user space), or its media box when it has none.
QRectF stored_crop(pdf_document* doc, int pno)
{
    const mupdf::PathStart page = mupdf::from_page(pno, true);
    const QByteArray box = mupdf::value_text(doc, page, "CropBox") ? "CropBox/" : "MediaBox/";
    double v[4] = {};
    for (int i = 0; i < 4; ++i)
        v[i] = mupdf::value_number(doc, page, box + QByteArray::number(i)).value_or(0);
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])), QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

QString pdftotext(const QByteArray& pdf, int page)
{
    QTemporaryDir dir;
    const QString in = fixtures::write_file(dir.filePath("in.pdf"), pdf);
    const QString p = QString::number(page);
    return QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", "-f", p, "-l", p, in, "-"}));
}

// The share of pixels inside a rectangle (points at 72 dpi) that are not near white.
double ink(const QImage& image, const QRectF& area)
{
    const QRect r = area.toAlignedRect().intersected(image.rect());
    int marked = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            marked += qGray(image.pixel(x, y)) < 160;
    return r.isEmpty() ? 0 : double(marked) / (r.width() * r.height());
}

// A rectangle of PDF coordinates as the reader sees it on the page (displayed space).
QRectF shown_on(fz_page* page, const QRectF& r)
{
    const fz_rect v = mupdf::transform(mupdf::make_rect(r.left(), r.top(), r.right(), r.bottom()),
                                        mupdf::rotation_matrix(page));
    return QRectF(QPointF(v.x0, v.y0), QPointF(v.x1, v.y1));
}

// How many lines of text the page shows, as the reader sees it, and how many of them run from
// left to right.
QPair<int, int> upright_lines(fz_page* page)
{
    int lines = 0;
    int upright = 0;
    for (const mupdf::Block& block : mupdf::extract_displayed_field_text(page))
        for (const mupdf::Line& line : block.lines) {
            ++lines;
            upright += line.dir.x() > 0.99;
        }
    return {lines, upright};
}

void answer_link(int page, const QString& uri)
{
    dialogs::answer_next([page, uri](QWidget* w) {
        auto* dialog = qobject_cast<LinkDialog*>(w);
        if (page > 0) {
            dialog->page_button->setChecked(true);
            dialog->page_box->setValue(page);
        } else {
            dialog->uri_edit->setText(uri);
        }
        dialog->accept();
    });
}

void answer_box(QMessageBox::StandardButton button, QString* text = nullptr)
{
    dialogs::answer_next([button, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (text)
            *text = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    });
}

void cancel_next()
{
    dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
}

} // namespace

class TestLinkFieldCrop : public QObject {
    Q_OBJECT
private slots:
    void links_data()
    {
        QTest::addColumn<int>("source_rotation");
        QTest::addColumn<int>("target_page"); // 1-based as chosen in the dialog; 0: an address
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("uri");
        QTest::newRow("page 3") << 0 << 3 << QString() << QString();
        QTest::newRow("page 3 from a page turned 90") << 90 << 3 << QString() << QString();
        QTest::newRow("turned target page 4") << 0 << 4 << QString() << QString();
        QTest::newRow("address without scheme") << 0 << 0 << QStringLiteral("ornek.com.tr/sayfa?a=1")
                                                 << QStringLiteral("https://ornek.com.tr/sayfa?a=1");
        QTest::newRow("Turkish address") << 0 << 0 << QStringLiteral("örnek.com.tr/ğüş")
                                         << QStringLiteral("https://xn--rnek-4qa.com.tr/%C4%9F%C3%BC%C5%9F");
        QTest::newRow("mail from a page turned 270")
            << 270 << 0 << QStringLiteral("mailto:ayse@ornek.com.tr") << QStringLiteral("mailto:ayse@ornek.com.tr");
    }

    // The link covers the dragged rectangle and leads where the dialog said: a page shown from
    // its top-left corner as the reader sees it, or an address. Undo, redo and the written
    // file keep it.
    void links()
    {
        QFETCH(int, source_rotation);
        QFETCH(int, target_page);
        QFETCH(QString, typed);
        QFETCH(QString, uri);
        // Pages that differ, so that writing does not merge them into one object.
        Shown s(fixtures::make_pdf({{300, 200, source_rotation, QStringLiteral("a")},
                                    {300, 200, 0, QStringLiteral("b")},
                                    {300, 200, 0, QStringLiteral("c")},
                                    {300, 200, 90, QStringLiteral("d")}}));
        s.view.set_tool(Tool::LINK);
        const QRectF wanted(40, 30, 120, 50);
        answer_link(target_page, typed);
        s.drag_pdf(0, wanted.topLeft(), wanted.bottomRight());
        QTRY_COMPARE(s.links(0).size(), size_t(1));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Bağlantı ekle"));
        // The view's own list of hot areas knows the link at once.
        QCOMPARE(s.view.links(0).size(), size_t(1));

        auto check = [&](fz_page* page) {
            const std::vector<mupdf::Link> links = mupdf::page_links(page);
            QCOMPARE(links.size(), size_t(1));
            const mupdf::Link& link = links.front();
            QVERIFY2(close_to(link.rect, wanted, s.slack()), qPrintable(show(link.rect)));
            if (target_page == 0) {
                QCOMPARE(int(link.kind), int(mupdf::LinkKind::URI));
                QCOMPARE(link.uri, uri);
                return;
            }
            QCOMPARE(int(link.kind), int(mupdf::LinkKind::GOTO));
            QCOMPARE(link.page, target_page - 1);
            // The displayed top-left corner, in the target's PDF coordinates: for a page turned
            // a quarter clockwise that is the unrotated bottom-left corner.
            const QPointF corner = target_page == 4 ? QPointF(0, 200) : QPointF(0, 0);
            QVERIFY(link.point);
            QVERIFY2((*link.point - corner).manhattanLength() < 0.01,
                     qPrintable(QStringLiteral("%1,%2").arg(link.point->x()).arg(link.point->y())));
        };
        check(s.view.page_obj(0));
        if (QTest::currentTestFailed())
            return;
        s.model.undo();
        QVERIFY(s.links(0).empty());
        QVERIFY(s.view.links(0).empty());
        s.model.redo();
        check(s.view.page_obj(0));
        if (QTest::currentTestFailed())
            return;

        const QByteArray saved = s.model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        PdfDocument reopened(QString(), saved);
        check(reopened.page_ref(0));
        if (target_page == 0)
            return;
        // Other readers go by the destination itself: the target page at the top of what shows.
        pdf_document* d = reopened.doc();
        const mupdf::PathStart page = mupdf::from_page(0);
        const QByteArray dest = mupdf::value_text(d, page, "Annots/0/Dest") ? "Annots/0/Dest/" : "Annots/0/A/D/";
        QCOMPARE(mupdf::value_object(d, page, dest + "0"), mupdf::page_objects(d)[size_t(target_page - 1)]);
        QCOMPARE(mupdf::value_string(d, page, dest + "1"), std::optional<QString>(QStringLiteral("XYZ")));
        // Left and top in user space (y upwards); the zoom stays the reader's.
        QCOMPARE(mupdf::value_number(d, page, dest + "2"), std::optional<double>(0));
        QCOMPARE(mupdf::value_number(d, page, dest + "3"), std::optional<double>(target_page == 4 ? 0 : 200));
        QCOMPARE(mupdf::value_text(d, page, dest + "4").value_or("null"), QByteArray("null")); // MuPDF keeps null as nothing
    }

    void fields_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("value"); // typed value, or the choices one per line
        QTest::addColumn<bool>("option"); // multi-line for text, checked for check boxes
        QTest::addColumn<int>("fontsize");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("expected"); // the field's value afterwards
        QTest::addColumn<QStringList>("choices");
        QTest::newRow("text") << int(Tool::FIELD_TEXT) << 0 << QStringLiteral("Merhaba") << false << 12 << true
                              << QStringLiteral("Merhaba") << QStringList();
        QTest::newRow("Turkish text") << int(Tool::FIELD_TEXT) << 0 << TURKISH << false << 0 << false << TURKISH
                                      << QStringList();
        QTest::newRow("multi-line text on a page turned 90")
            << int(Tool::FIELD_TEXT) << 90 << QStringLiteral("Satır bir") << true << 10 << false
            << QStringLiteral("Satır bir") << QStringList();
        QTest::newRow("check box on, page turned 90") << int(Tool::FIELD_CHECK) << 90 << QString() << true << 0 << false
                                                      << QStringLiteral("Yes") << QStringList();
        QTest::newRow("check box off, page turned 180")
            << int(Tool::FIELD_CHECK) << 180 << QString() << false << 0 << true << QStringLiteral("Off") << QStringList();
        QTest::newRow("combo box") << int(Tool::FIELD_COMBO) << 0 << QStringLiteral("Elma\n\n  Armut \n") << false << 0
                                   << false << QStringLiteral("Elma") << QStringList{"Elma", "Armut"};
        QTest::newRow("Turkish combo box on a page turned 270")
            << int(Tool::FIELD_COMBO) << 270 << TURKISH + QStringLiteral("\nİkinci") << false << 0 << false << TURKISH
            << QStringList{TURKISH, QStringLiteral("İkinci")};
        QTest::newRow("empty combo box") << int(Tool::FIELD_COMBO) << 0 << QString() << false << 0 << false
                                         << QStringLiteral("Seçenek 1") << QStringList{QStringLiteral("Seçenek 1")};
    }

    // In a document without a form, the field and the form holding it are made; the field has
    // the dialog's name, tooltip, flags and value, the house look, and shows and extracts the
    // same in poppler as in MuPDF, also after undo, redo and a round trip through a file.
    void fields()
    {
        QFETCH(int, tool);
        QFETCH(int, rotation);
        QFETCH(QString, value);
        QFETCH(bool, option);
        QFETCH(int, fontsize);
        QFETCH(bool, required);
        QFETCH(QString, expected);
        QFETCH(QStringList, choices);
        Shown s(fixtures::make_pdf({{300, 300, rotation, {}}, {300, 300, 0, {}}}));
        s.view.set_tool(Tool(tool));
        // Wide as the reader sees the page.
        const bool quarter = rotation == 90 || rotation == 270;
        const QRectF wanted = quarter ? QRectF(40, 30, 70, 250) : QRectF(30, 40, 250, 70);
        dialogs::answer_next([&](QWidget* w) {
            auto* dialog = qobject_cast<FieldDialog*>(w);
            dialog->name_edit->setText(QStringLiteral("müşteri"));
            dialog->tooltip_edit->setText(QStringLiteral("Müşteri adı"));
            dialog->required_box->setChecked(required);
            if (dialog->value_edit) {
                dialog->value_edit->setText(value);
                dialog->multiline_box->setChecked(option);
                dialog->fontsize_box->setValue(fontsize);
            }
            if (dialog->checked_box)
                dialog->checked_box->setChecked(option);
            if (dialog->choices_edit)
                dialog->choices_edit->setPlainText(value);
            dialog->accept();
        });
        s.drag_pdf(0, wanted.topLeft(), wanted.bottomRight());
        QTRY_COMPARE(s.widgets(0).size(), size_t(1));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Form alanı ekle"));

        const mupdf::FieldKind kind = tool == int(Tool::FIELD_TEXT)    ? mupdf::FieldKind::TEXT
                                      : tool == int(Tool::FIELD_CHECK) ? mupdf::FieldKind::CHECK_BOX
                                                                       : mupdf::FieldKind::COMBO_BOX;
        int flags = required ? PDF_FIELD_IS_REQUIRED : 0;
        if (kind == mupdf::FieldKind::TEXT && option)
            flags |= PDF_TX_FIELD_IS_MULTILINE;
        if (kind == mupdf::FieldKind::COMBO_BOX)
            flags |= PDF_CH_FIELD_IS_COMBO;
        auto check = [&](PdfDocument& model) {
            const std::vector<mupdf::WidgetInfo> widgets = mupdf::page_widgets(model.page_ref(0));
            QCOMPARE(widgets.size(), size_t(1));
            const mupdf::WidgetInfo& w = widgets.front();
            QCOMPARE(int(w.kind), int(kind));
            QCOMPARE(w.name, QStringLiteral("müşteri"));
            QCOMPARE(w.tooltip, QStringLiteral("Müşteri adı"));
            QCOMPARE(w.value, expected);
            QCOMPARE(w.flags, flags);
            QCOMPARE(w.choices, choices);
            QVERIFY2(close_to(w.rect, wanted, s.slack()), qPrintable(show(w.rect)));
            pdf_document* d = model.doc();
            const mupdf::PathStart widget = mupdf::from_object(w.xref);
            float bc[3] = {0, 0, 0};
            float bg[3] = {0, 0, 0};
            for (int i = 0; i < 3; ++i) {
                bc[i] = float(mupdf::value_number(d, widget, "MK/BC/" + QByteArray::number(i)).value_or(0));
                bg[i] = float(mupdf::value_number(d, widget, "MK/BG/" + QByteArray::number(i)).value_or(0));
            }
            const float width = float(mupdf::value_number(d, widget, "BS/W").value_or(0));
            const int fields = mupdf::value_length(d, mupdf::from_trailer(), "Root/AcroForm/Fields");
            const bool listed = mupdf::value_object(d, mupdf::from_trailer(), "Root/AcroForm/Fields/0") == w.xref;
            const QByteArray da = mupdf::value_bytes(d, widget, "DA").value_or(QByteArray());
            QCOMPARE(QList<float>({bc[0], bc[1], bc[2]}), QList<float>({0.3f, 0.3f, 0.3f}));
            QCOMPARE(QList<float>({bg[0], bg[1], bg[2]}), QList<float>({0.95f, 0.97f, 1.0f}));
            QCOMPARE(width, 1.f);
            QCOMPARE(fields, 1);
            QVERIFY(listed);
            QCOMPARE(da, QByteArray("/Helv ") + QByteArray::number(fontsize) + " Tf 0 g");
        };
        check(s.model);
        if (QTest::currentTestFailed())
            return;
        s.model.undo();
        QVERIFY(s.widgets(0).empty());
        s.model.redo();
        check(s.model);
        if (QTest::currentTestFailed())
            return;

        const QByteArray saved = s.model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        PdfDocument reopened(QString(), saved);
        check(reopened);
        if (QTest::currentTestFailed())
            return;
        // Poppler draws the field where it is on the page as shown, border and all; text and
        // choices read as typed in both libraries.
        const QRectF area = shown_on(reopened.page_ref(0), wanted);
        const QImage picture = fixtures::poppler_render(saved, 1);
        const double drawn = ink(picture, area.adjusted(-1, -1, 1, 1));
        QVERIFY2(drawn > 0.01, qPrintable(QString::number(drawn)));
        if (kind == mupdf::FieldKind::CHECK_BOX) {
            // The tick shows in the box's middle only when the box is checked.
            const double tick = ink(picture, area.adjusted(10, 10, -10, -10));
            QVERIFY2(option ? tick > 0.02 : tick < 0.005, qPrintable(QString::number(tick)));
            // The tick is lines, not a letter of a font the reader may not have.
            QTemporaryDir dir;
            const QString file = fixtures::write_file(dir.filePath("in.pdf"), saved);
            const QString fonts = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {file}));
            QVERIFY2(!fonts.contains(QStringLiteral("Dingbats")), qPrintable(fonts));
            return;
        }
        QVERIFY2(pdftotext(saved, 1).simplified().contains(expected), qPrintable(pdftotext(saved, 1)));
        // Upright for the reader also on a turned page.
        const QPair<int, int> lines = upright_lines(reopened.page_ref(0));
        QVERIFY(lines.first > 0);
        QCOMPARE(lines.second, lines.first);
        const pdf_annot* widget = mupdf::lookup_annot(reopened.page_ref(0), mupdf::page_widgets(reopened.page_ref(0)).front().xref);
        QCOMPARE(mupdf::drawn_text(const_cast<pdf_annot*>(widget)).simplified(), expected);
    }

    // Moved, a check box is drawn again, and still with a tick of lines.
    void moved_check_box_keeps_its_tick()
    {
        Shown s(fixtures::make_pdf({{300, 300, 0, {}}}));
        s.view.set_tool(Tool::FIELD_CHECK);
        dialogs::answer_next([](QWidget* w) {
            qobject_cast<FieldDialog*>(w)->checked_box->setChecked(true);
            qobject_cast<QDialog*>(w)->accept();
        });
        s.drag_pdf(0, {20, 20}, {60, 60});
        QTRY_COMPARE(s.widgets(0).size(), size_t(1));
        const int xref = s.widgets(0).front().xref;
        const QRectF moved(150, 150, 60, 60);
        QVERIFY(s.model.edit(QStringLiteral("Taşı"), DocumentChange::on_pages({0}),
                             [&] { mupdf::place_annot(s.view.page_obj(0), xref, moved); }));
        const QByteArray saved = s.model.build_bytes();
        QTemporaryDir dir;
        const QString file = fixtures::write_file(dir.filePath("in.pdf"), saved);
        const QString fonts = QString::fromUtf8(fixtures::run_tool(QStringLiteral("pdffonts"), {file}));
        QVERIFY2(!fonts.contains(QStringLiteral("Dingbats")), qPrintable(fonts));
        const double tick = ink(fixtures::poppler_render(saved, 1), moved.adjusted(15, 15, -15, -15));
        QVERIFY2(tick > 0.05, qPrintable(QString::number(tick)));
    }

    // A name the document already has gets a number: two fields of one name would share a
    // value in every reader.
    void field_names_stay_unique()
    {
        Shown s(fixtures::make_pdf({{300, 300, 0, {}}}));
        s.view.set_tool(Tool::FIELD_TEXT);
        for (int i = 0; i < 3; ++i) {
            dialogs::answer_next([](QWidget* w) {
                auto* dialog = qobject_cast<FieldDialog*>(w);
                dialog->name_edit->setText(QStringLiteral("ad"));
                dialog->accept();
            });
            s.drag_pdf(0, {20, 20.0 + 60 * i}, {200, 50.0 + 60 * i});
            QTRY_COMPARE(s.widgets(0).size(), size_t(i + 1));
        }
        QStringList names;
        for (const mupdf::WidgetInfo& w : s.widgets(0))
            names << w.name;
        QCOMPARE(names, QStringList({"ad", "ad_2", "ad_3"}));
        QCOMPARE(s.messages.last(), QStringLiteral("Bu adda bir form alanı zaten var; yeni alanın adı: ad_3"));
    }

    // A form of another program gains the field next to its own, which keep their names; the
    // form no longer leaves its drawing to the reader.
    void field_in_an_existing_form()
    {
        SHOWN_CORPUS(Shown, s, "pdflatex-forms.pdf");
        const size_t before = s.widgets(0).size();
        s.view.set_tool(Tool::FIELD_TEXT);
        dialogs::answer_next([](QWidget* w) {
            auto* dialog = qobject_cast<FieldDialog*>(w);
            dialog->name_edit->setText(QStringLiteral("Name"));
            dialog->value_edit->setText(QStringLiteral("Gülşen Işıkçı"));
            dialog->accept();
        });
        s.drag_pdf(0, {300, 600}, {500, 630});
        QTRY_COMPARE(s.widgets(0).size(), before + 1);
        QStringList names;
        for (const mupdf::WidgetInfo& w : s.widgets(0))
            names << w.name;
        QVERIFY2(names.count(QStringLiteral("Name")) == 1 && names.contains(QStringLiteral("Name_2")),
                 qPrintable(names.join(',')));
        const mupdf::PathStart trailer = mupdf::from_trailer();
        QCOMPARE(mupdf::value_length(s.model.doc(), trailer, "Root/AcroForm/Fields"), 4);
        QVERIFY(mupdf::value_text(s.model.doc(), trailer, "Root/AcroForm/NeedAppearances") != QByteArray("true"));
        const QByteArray saved = s.model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        QVERIFY(pdftotext(saved, 1).contains(QStringLiteral("Gülşen Işıkçı")));
    }

    void cancelled_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("link") << int(Tool::LINK);
        QTest::newRow("link with an untouched address") << int(Tool::LINK);
        QTest::newRow("text field") << int(Tool::FIELD_TEXT);
        QTest::newRow("check box") << int(Tool::FIELD_CHECK);
        QTest::newRow("combo box") << int(Tool::FIELD_COMBO);
        QTest::newRow("crop") << int(Tool::CROP);
        QTest::newRow("crop question closed") << int(Tool::CROP);
    }

    // A question answered with Cancel (or an address left as offered) changes nothing and
    // leaves no undo step.
    void cancelled()
    {
        QFETCH(int, tool);
        const QByteArray pdf = fixtures::make_pdf(2);
        Shown s(pdf);
        s.view.set_tool(Tool(tool));
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (row.contains("untouched"))
            dialogs::answer_next([](QWidget* w) { qobject_cast<QDialog*>(w)->accept(); });
        else if (row.contains("closed"))
            dialogs::answer_next([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        else if (tool == int(Tool::CROP))
            answer_box(QMessageBox::Cancel);
        else
            cancel_next();
        bool changed = false;
        connect(&s.model, &PdfDocument::changed, this, [&] { changed = true; });
        s.drag_pdf(0, {50, 50}, {300, 200});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTest::qWait(20);
        QCOMPARE(s.steps(), 0);
        QVERIFY(!changed);
        QVERIFY(!s.model.modified());
        QVERIFY(s.links(0).empty());
        QVERIFY(s.widgets(0).empty());
        QCOMPARE(stored_crop(s.model.doc(), 0), QRectF(0, 0, 595, 842));
    }

    void crop_data()
    {
        QTest::addColumn<int>("pno"); // the page dragged on
        QTest::addColumn<bool>("all");
        QTest::addColumn<QRectF>("drag"); // PDF coordinates of page pno
        QTest::addColumn<QList<QRectF>>("crops"); // every page's crop box afterwards, user space
        // Pages: 400 × 400; 200 × 200; 60 × 60; 400 × 400 showing only 50…350 of its
        // media box, which starts at (100, 100); 400 × 300 turned a quarter.
        const QList<QRectF> before = {QRectF(0, 0, 400, 400), QRectF(0, 0, 200, 200), QRectF(0, 0, 60, 60),
                                      QRectF(150, 150, 300, 300), QRectF(0, 0, 400, 300)};
        QList<QRectF> all = {QRectF(100, 150, 200, 150), QRectF(100, 0, 100, 100), before[2],
                             QRectF(200, 250, 200, 150), QRectF(100, 50, 200, 150)};
        QTest::newRow("all pages") << 0 << true << QRectF(100, 100, 200, 150) << all;
        QList<QRectF> one = before;
        one[1] = QRectF(20, 110, 100, 60);
        QTest::newRow("this page only") << 1 << false << QRectF(20, 30, 100, 60) << one;
        one = before;
        // 10 points into what shows is 60 points into the media box, from its top-left corner.
        one[3] = QRectF(160, 390, 100, 50);
        QTest::newRow("crop box inside the media box") << 3 << false << QRectF(10, 10, 100, 50) << one;
        one = before;
        one[4] = QRectF(30, 140, 150, 100);
        QTest::newRow("page turned a quarter") << 4 << false << QRectF(30, 60, 150, 100) << one;
    }

    // The dragged rectangle becomes the crop box of this page or of every page, each cut to
    // its own media box; a page the rectangle misses keeps its box. The view lays the pages out
    // again, and undo, redo and the written file agree, poppler included.
    void crop()
    {
        QFETCH(int, pno);
        QFETCH(bool, all);
        QFETCH(QRectF, drag);
        QFETCH(QList<QRectF>, crops);
        const QByteArray base = fixtures::make_pdf(
            {{400, 400, 0, {}}, {200, 200, 0, {}}, {60, 60, 0, {}}, {400, 400, 0, {}}, {400, 300, 90, {}}});
        const QByteArray pdf = rewritten(base, [](pdf_document* d) {
            mupdf::set_value(d, mupdf::from_page(3), "MediaBox", "[100 100 500 500]");
            mupdf::set_value(d, mupdf::from_page(3), "CropBox", "[150 150 450 450]");
        });
        Shown s(pdf);
        QList<QRectF> before;
        for (int i = 0; i < crops.size(); ++i)
            before << stored_crop(s.model.doc(), i);
        s.view.go_to_page(pno);
        s.view.set_tool(Tool::CROP);
        QString question;
        answer_box(all ? QMessageBox::Yes : QMessageBox::No, &question);
        s.drag_pdf(pno, drag.topLeft(), drag.bottomRight());
        QTRY_COMPARE(s.steps(), 1);
        QCOMPARE(question, QStringLiteral("Kırp|Kırpma tüm sayfalara uygulansın mı?\n\nEvet: tüm sayfalar\nHayır: "
                                          "sadece bu sayfa"));
        QCOMPARE(s.model.undo_label(), QStringLiteral("Sayfa kırp"));
        const double tol = s.slack();
        auto check = [&](pdf_document* doc) {
            for (int i = 0; i < crops.size(); ++i) {
                const QRectF got = stored_crop(doc, i);
                QVERIFY2(close_to(got, crops[i], tol), qPrintable(QStringLiteral("page %1: %2").arg(i).arg(show(got))));
            }
        };
        check(s.model.doc());
        if (QTest::currentTestFailed())
            return;
        // The view shows the new size of the page dragged on.
        const mupdf::PageGeometry g = mupdf::page_geometry(s.model.doc(), pno);
        QTRY_VERIFY(std::abs(s.item(pno)->w - g.width * s.view.scale()) < 1);
        const bool quarter = pno == 4;
        QVERIFY(std::abs(g.width - (quarter ? drag.height() : drag.width())) <= tol);
        s.model.undo();
        for (int i = 0; i < crops.size(); ++i)
            QCOMPARE(stored_crop(s.model.doc(), i), before[i]);
        s.model.redo();
        check(s.model.doc());
        if (QTest::currentTestFailed())
            return;

        const QByteArray saved = s.model.build_bytes();
        QVERIFY(fixtures::qpdf_check(saved));
        check(mupdf::open_pdf(saved).get());
        QTemporaryDir dir;
        const QString n = QString::number(pno + 1);
        fixtures::run_tool(QStringLiteral("pdftoppm"), {"-r", "72", "-cropbox", "-png", "-singlefile", "-f", n, "-l", n,
                                                        fixtures::write_file(dir.filePath("in.pdf"), saved),
                                                        dir.filePath("page")});
        const QImage picture(dir.filePath("page.png"));
        const QSize expected = quarter ? QSize(qRound(drag.height()), qRound(drag.width()))
                                       : QSize(qRound(drag.width()), qRound(drag.height()));
        QVERIFY2(std::abs(picture.width() - expected.width()) <= 1 && std::abs(picture.height() - expected.height()) <= 1,
                 qPrintable(QStringLiteral("%1×%2").arg(picture.width()).arg(picture.height())));
    }
};

KORVANA_TEST_MAIN(TestLinkFieldCrop)
#include "test_link_field_crop.moc"
