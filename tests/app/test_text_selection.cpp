// Text selection, search highlights, hover feedback and links of the page view, driven through
// the viewport of a shown view on documents built here with known words and links, and on a
// real pdfTeX document with a linked table of contents.

#include "dialogs.h"
#include "fixtures.h"
#include "test_main.h"
#include "view_harness.h"

#include "document/pdf_document.h"
#include "mupdf/document_io.h"
#include "mupdf/geometry.h"
#include "mupdf/links.h"
#include "mupdf/objects.h"
#include "mupdf/page_tree.h"
#include "mupdf/pages.h"
#include "operations/spans.h"
#include "viewer/external_url.h"
#include "viewer/pdf_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGraphicsRectItem>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// ---- documents ------------------------------------------------------------------------------

struct TextLine {
    double x = 20;
    double baseline = 0; // from the page's top
    QByteArray text; // WinAnsi, but \240 is a no-break space; \374 is ü
};

// A link made with MuPDF's link creation (`uri`), or a raw action MuPDF cannot create:
// `action` "Launch", "JavaScript" or "Named" with its file, script or name in `value`.
struct LinkDef {
    QRectF rect; // the displayed page's space
    QByteArray uri;
    QByteArray action;
    QByteArray value;
};

struct TextPage {
    double w = 300;
    double h = 160;
    int rotate = 0;
    QList<TextLine> lines;
    QList<LinkDef> links;
};

// "#page=…" for a place in the document, as the link tool would write it: `pno` from 0, the
// point in the displayed space of the target page.
QByteArray internal_uri(int pno, QPointF at)
{
    return mupdf::page_link_uri(pno, at);
}

// A PDF text string any reader decodes: UTF-16 with its byte order mark.
QByteArray text_string(const QByteArray& utf8)
{
    QByteArray hex = "<FEFF";
    for (QChar ch : QString::fromUtf8(utf8))
        hex += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0');
    return hex + ">";
}

void add_raw_link(pdf_document* doc, int pno, const LinkDef& link, double page_h)
{
    const QRectF& r = link.rect;
    const QByteArray rect = "[" + QByteArray::number(r.left()) + " " + QByteArray::number(page_h - r.bottom()) + " "
        + QByteArray::number(r.right()) + " " + QByteArray::number(page_h - r.top()) + "]";
    QByteArray action = "<< /S /" + (link.action.isEmpty() ? QByteArray("URI") : link.action);
    if (link.action.isEmpty())
        action += " /URI <" + link.uri.toHex() + ">"; // as written, not as the link tool would
    else if (link.action == "Launch")
        action += " /F " + text_string(link.value);
    else if (link.action == "JavaScript")
        action += " /JS " + text_string(link.value);
    else
        action += " /N /" + link.value;
    const int annot = mupdf::add_object(doc, "<< /Type /Annot /Subtype /Link /Rect " + rect + " /A " + action + " >> >>");
    const mupdf::PathStart page = mupdf::from_page(pno);
    if (!mupdf::value_text(doc, page, "Annots"))
        mupdf::set_value(doc, page, "Annots", "[]");
    mupdf::set_value(doc, page, "Annots/" + QByteArray::number(mupdf::value_length(doc, page, "Annots")),
                     QByteArray::number(annot) + " 0 R");
}

QByteArray make_text_pdf(const QList<TextPage>& pages)
{
    QList<fixtures::PageSpec> blank;
    for (const TextPage& page : pages)
        blank.append(fixtures::PageSpec{page.w, page.h, page.rotate, QString()});
    mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(blank));
    pdf_document* raw = doc.get();
    for (int i = 0; i < pages.size(); ++i) {
        QByteArray content;
        for (const TextLine& line : pages[i].lines)
            content += "BT /F1 12 Tf " + QByteArray::number(line.x) + ' '
                       + QByteArray::number(pages[i].h - line.baseline) + " Td (" + line.text + ") Tj ET\n";
        const mupdf::PathStart page = mupdf::from_page(i);
        // The page's Helvetica in WinAnsi, which draws code 160 as a plain space; the
        // difference makes it a no-break space.
        mupdf::set_value(raw, page, "Resources/Font/F1/Encoding",
                         "<< /BaseEncoding /WinAnsiEncoding /Differences [160 /nbspace] >>");
        mupdf::set_value(raw, page, "Contents", QByteArray::number(mupdf::add_stream(raw, "<< >>", content)) + " 0 R");
        for (const LinkDef& link : pages[i].links) {
            if (!link.action.isEmpty() || !link.uri.startsWith('#')) {
                add_raw_link(raw, i, link, pages[i].h);
                continue;
            }
            // the rectangle is in the displayed space of the page, the link wants PDF coordinates
            mupdf::Page page = mupdf::load_page(raw, i);
            const fz_rect r = mupdf::transform(mupdf::make_rect(link.rect), mupdf::derotation_matrix(page.get()));
            mupdf::add_uri_link(page.get(), QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)), QString::fromLatin1(link.uri));
        }
    }
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

// Page 0 has three lines (wide spacing, a no-break space, a Turkish word) and a link over
// "alpha" to page 2, which is turned by 90°; page 2 has no words; page 3 is the last page and
// holds a "next page" action.
const QPointF ROTATED_TARGET(40, 200); // displayed space of page 2

QByteArray words_pdf()
{
    TextPage p0;
    p0.lines = {{20, 40, "alpha beta gamma"}, {20, 70, "delta    epsilon"}, {20, 100, "zeta\240eta M\374d\374r"}};
    p0.links = {{QRectF(QPointF(18, 28), QPointF(50, 44)), internal_uri(2, ROTATED_TARGET), {}, {}}};
    TextPage p1;
    p1.lines = {{20, 40, "iota kappa lambda mu"}};
    TextPage p2;
    p2.rotate = 90;
    TextPage p3;
    p3.lines = {{20, 40, "nu xi"}};
    p3.links = {{QRectF(QPointF(18, 100), QPointF(120, 130)), {}, "Named", "NextPage"}};
    return make_text_pdf({p0, p1, p2, p3});
}

const QString PAGE0_TEXT = QStringLiteral("alpha beta gamma\ndelta epsilon\nzeta eta Müdür");

// ---- the view -----------------------------------------------------------------------------

// The views of these tests start at 640 × 900 and zoom 0.75, and find words by their text.
struct Shown : ShownView {
    explicit Shown(const QByteArray& pdf, QSize size = QSize(640, 900), double zoom = 0.75) : ShownView(pdf, size)
    {
        view.set_zoom(zoom);
    }

    QRectF word_rect(int pno, const QString& text)
    {
        for (const operations::Word& w : view.words(pno)) {
            if (w.text == text)
                return w.rect;
        }
        qWarning("no word %s on page %d", qPrintable(text), pno + 1);
        return QRectF();
    }
    // The viewport position of a word's centre.
    QPoint word(int pno, const QString& text) { return at_pdf(pno, word_rect(pno, text).center()); }

    // The overlay rectangles at one z-value, top first.
    QList<QGraphicsRectItem*> overlay(double z) const
    {
        QList<QGraphicsRectItem*> found;
        for (QGraphicsItem* item : items_at(z))
            found.append(qgraphicsitem_cast<QGraphicsRectItem*>(item));
        std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->rect().top() < b->rect().top(); });
        return found;
    }
};

bool near(const QRectF& a, const QRectF& b, double tolerance = 1e-3)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
           && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// Where a drag starts or ends: the centre of a word, or a PDF point of the page.
struct Spot {
    int pno = 0;
    QString word;
    QPointF pt;
};

// Records what would have been handed to the desktop.
struct OpenedUrls {
    OpenedUrls()
    {
        saved = open_external_url;
        open_external_url = [this](const QUrl& url) {
            urls.append(url);
            return true;
        };
    }
    ~OpenedUrls() { open_external_url = saved; }
    std::function<bool(const QUrl&)> saved;
    QList<QUrl> urls;
};

// Answers every question box shown while it lives with `answer`, noting what it asked.
struct QuestionAnswerer {
    explicit QuestionAnswerer(QMessageBox::StandardButton answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++asked;
            title = box->windowTitle();
            text = box->text();
            format = box->textFormat();
            box->button(answer)->click();
        });
        timer.start(10);
    }
    QTimer timer;
    int asked = 0;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

QStringList menu_entries(QMenu* menu)
{
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return entries;
}

operations::Quad quad_of(const QRectF& r)
{
    return {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
}

} // namespace

Q_DECLARE_METATYPE(Spot)

class TestTextSelection : public QObject {
    Q_OBJECT

private slots:
    void words_split_at_white_space();
    void drag_selects_words_data();
    void drag_selects_words();
    void click_selects_a_word_and_white_space_clears();
    void shift_click_extends_from_the_anchor();
    void double_click_selects_a_word();
    void select_all_page_and_copy();
    void context_menu_copies_and_selects_the_page();
    void selection_survives_tool_changes_and_zoom();
    void selection_follows_a_changed_page();
    void search_hits_drawn_and_kept_on_rebuild();
    void hover_feedback();
    void hovered_links_tell_their_target();
    void internal_links();
    void corpus_table_of_contents_links();
    void external_links_data();
    void external_links();
};

void TestTextSelection::words_split_at_white_space()
{
    Shown s(words_pdf());
    QStringList texts;
    QList<QList<int>> numbers;
    for (const operations::Word& w : s.view.words(0)) {
        texts << w.text;
        numbers << QList<int>{w.block, w.line, w.word};
    }
    QCOMPARE(texts, QStringList({"alpha", "beta", "gamma", "delta", "epsilon", QStringLiteral("zeta\u00A0eta"),
                                 QStringLiteral("Müdür")}));
    // Word numbers count within their line; lines and blocks never go backwards.
    for (int i = 1; i < numbers.size(); ++i) {
        const bool same_line = numbers[i][0] == numbers[i - 1][0] && numbers[i][1] == numbers[i - 1][1];
        QCOMPARE(numbers[i][2], same_line ? numbers[i - 1][2] + 1 : 0);
    }
    QCOMPARE(numbers[0][2], 0);
    // A word's box covers its glyphs only, not the spaces around it.
    const QRectF delta = s.word_rect(0, "delta");
    const QRectF epsilon = s.word_rect(0, "epsilon");
    QVERIFY(epsilon.left() - delta.right() > 3 * 3); // four spaces of about 3.3 points
    QVERIFY(s.view.words(2).empty());
}

void TestTextSelection::drag_selects_words_data()
{
    QTest::addColumn<Spot>("from");
    QTest::addColumn<Spot>("to");
    QTest::addColumn<QString>("text");

    const QString across = QStringLiteral("gamma\ndelta epsilon\nzeta eta Müdür\niota");
    QTest::newRow("onto the next page") << Spot{0, "gamma", {}} << Spot{1, "iota", {}} << across;
    QTest::newRow("backwards, same words") << Spot{1, "iota", {}} << Spot{0, "gamma", {}} << across;
    // The one line of page 1 and that of page 3 have the same block and line numbers: each
    // page still starts a line of its own.
    QTest::newRow("over a page without words") << Spot{1, "lambda", {}} << Spot{3, "nu", {}}
                                               << QStringLiteral("lambda mu\nnu");
    // Beyond the right edge, over the grey background: the pointer is clamped into the page.
    QTest::newRow("past the page edge") << Spot{0, "beta", {}} << Spot{0, {}, {380, 36}}
                                        << QStringLiteral("beta gamma");
    // No word under the press: the drag starts at the word nearest to it, on its line.
    QTest::newRow("from the margin") << Spot{0, {}, {4, 66}} << Spot{0, "epsilon", {}}
                                     << QStringLiteral("delta epsilon");
}

void TestTextSelection::drag_selects_words()
{
    QFETCH(Spot, from);
    QFETCH(Spot, to);
    QFETCH(QString, text);

    Shown s(words_pdf());
    QVERIFY(s.exposed);
    const auto pos = [&s](const Spot& spot) { return spot.word.isEmpty() ? s.at_pdf(spot.pno, spot.pt) : s.word(spot.pno, spot.word); };
    QSignalSpy changed(&s.view, &PdfView::selectionChanged);
    s.drag(pos(from), pos(to));

    QCOMPARE(s.view.selected_text(), text);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).toString(), text);
    // One overlay rectangle per selected line, each covering that line's selected words.
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    const QList<QGraphicsRectItem*> rects = s.overlay(5);
    QCOMPARE(rects.size(), lines);
    int i = 0;
    for (const auto& [pno, page_rects] : s.view.selection_rects()) {
        for (const QRectF& r : page_rects)
            QVERIFY(near(rects.at(i++)->rect(), s.view.pdf_rect_to_scene(pno, r)));
    }
    QCOMPARE(rects.first()->brush().color(), QColor(40, 120, 255, 70));
    QCOMPARE(rects.first()->pen().style(), Qt::NoPen);
}

void TestTextSelection::click_selects_a_word_and_white_space_clears()
{
    Shown s(words_pdf());
    QSignalSpy changed(&s.view, &PdfView::selectionChanged);
    s.click(s.word(0, "epsilon"));
    QCOMPARE(s.view.selected_text(), QStringLiteral("epsilon"));
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("epsilon"));
    QCOMPARE(s.overlay(5).size(), 1);

    changed.clear();
    s.click(s.at_pdf(0, {200, 130})); // blank paper below the text
    QVERIFY(!s.view.has_text_selection());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.last().at(0).toString(), QString());
    QVERIFY(s.overlay(5).isEmpty());

    s.click(s.word(0, "beta"));
    changed.clear();
    s.click(s.view.mapFromScene(QPointF(2, 2))); // the grey margin around the pages
    QVERIFY(!s.view.has_text_selection());
    QCOMPARE(changed.size(), 1);
}

void TestTextSelection::shift_click_extends_from_the_anchor()
{
    Shown s(words_pdf());
    s.click(s.word(0, "gamma"));
    s.click(s.word(1, "kappa"), Qt::ShiftModifier);
    QCOMPARE(s.view.selected_text(), QStringLiteral("gamma\ndelta epsilon\nzeta eta Müdür\niota kappa"));
    // The anchor stays at "gamma" when the other end moves before it.
    s.click(s.word(0, "beta"), Qt::ShiftModifier);
    QCOMPARE(s.view.selected_text(), QStringLiteral("beta gamma"));
    // Shift in the margin takes the nearest word, on the pointer's line.
    s.click(s.at_pdf(0, {290, 68}), Qt::ShiftModifier);
    QCOMPARE(s.view.selected_text(), QStringLiteral("gamma\ndelta epsilon"));
}

void TestTextSelection::double_click_selects_a_word()
{
    Shown s(words_pdf());
    s.view.select_all_page(1);
    QSignalSpy changed(&s.view, &PdfView::selectionChanged);
    const auto double_click = [&s](QPoint pos) {
        QMouseEvent event(QEvent::MouseButtonDblClick, pos, s.view.viewport()->mapToGlobal(pos), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(s.view.viewport(), &event);
    };

    double_click(s.at_pdf(0, {200, 130})); // no word there: nothing changes
    QCOMPARE(s.view.selected_text(), QStringLiteral("iota kappa lambda mu"));
    QVERIFY(changed.isEmpty());

    double_click(s.word(0, QStringLiteral("Müdür")));
    QCOMPARE(s.view.selected_text(), QStringLiteral("Müdür"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("Müdür"));
    QCOMPARE(s.overlay(5).size(), 1);
}

void TestTextSelection::select_all_page_and_copy()
{
    Shown s(words_pdf());
    QSignalSpy changed(&s.view, &PdfView::selectionChanged);
    QSignalSpy messages(&s.view, &PdfView::message);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("önceki"));

    s.key(Qt::Key_C, Qt::ControlModifier); // nothing selected: nothing copied, nothing said
    QCOMPARE(clipboard->text(), QStringLiteral("önceki"));
    QVERIFY(messages.isEmpty());

    s.view.select_all_page(2); // no words
    QVERIFY(!s.view.has_text_selection());
    QVERIFY(changed.isEmpty());

    s.view.go_to_page(0);
    s.view.select_all_page(); // the current page
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.last().at(0).toString(), PAGE0_TEXT);
    QCOMPARE(s.overlay(5).size(), 3);

    s.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), PAGE0_TEXT);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("45 karakter kopyalandı"));
}

void TestTextSelection::context_menu_copies_and_selects_the_page()
{
    Shown s(words_pdf());
    s.click(s.word(0, "beta"));
    s.view.set_tool(Tool::HIGHLIGHT);
    const QPoint on_page1 = s.word(1, "mu");

    QStringList entries;
    dialogs::answer_menu([&entries](QMenu* menu) {
        entries = menu_entries(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Bu sayfada tüm metni seç"))
                menu->setActiveAction(action);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, on_page1, s.view.viewport()->mapToGlobal(on_page1));
    QApplication::sendEvent(s.view.viewport(), &event);

    QVERIFY(entries.size() > 2);
    QCOMPARE(entries.mid(0, 2), QStringList({QStringLiteral("Kopyala"), QStringLiteral("—")}));
    QCOMPARE(s.view.selected_text(), QStringLiteral("iota kappa lambda mu"));
}

void TestTextSelection::selection_survives_tool_changes_and_zoom()
{
    Shown s(words_pdf());
    s.drag(s.word(0, "beta"), s.word(0, "epsilon"));
    const QString text = s.view.selected_text();
    QCOMPARE(text, QStringLiteral("beta gamma\ndelta epsilon"));
    for (Tool tool : {Tool::HIGHLIGHT, Tool::RECT, Tool::HAND, Tool::SELECT}) {
        s.view.set_tool(tool);
        QCOMPARE(s.view.selected_text(), text);
        QCOMPARE(s.overlay(5).size(), 2);
    }
    s.view.set_zoom(1.5);
    const QList<QGraphicsRectItem*> rects = s.overlay(5);
    QCOMPARE(rects.size(), 2);
    QVERIFY(near(rects.first()->rect(), s.view.pdf_rect_to_scene(0, s.view.selection_rects().at(0).front())));
}

void TestTextSelection::selection_follows_a_changed_page()
{
    Shown s(words_pdf());
    s.view.select_all_page(0);
    // The last two lines go: the selection's end now lies beyond the page's shorter word list.
    s.model.checkpoint(QStringLiteral("Sil"));
    {
        mupdf::Page page = s.model.page(0);
        operations::erase_text_area(page.get(), QRectF(0, 50, 300, 110));
    }
    s.model.notify_pages({0});
    QCOMPARE(s.view.selected_text(), QStringLiteral("alpha beta gamma"));
    QCOMPARE(s.overlay(5).size(), 1);
}

void TestTextSelection::search_hits_drawn_and_kept_on_rebuild()
{
    Shown s(fixtures::make_pdf(6), QSize(600, 500), 1.0);
    QVERIFY(s.exposed);
    const QRectF box(300, 400, 60, 14);
    const std::vector<PdfView::SearchHit> hits = {{0, {quad_of(box)}}, {1, {quad_of(box)}}, {2, {quad_of(box)}},
                                                  {3, {quad_of(box)}}, {5, {quad_of(box)}}};
    const auto check = [&s, &box](const QList<int>& pages, int current) {
        const QList<QGraphicsRectItem*> rects = s.overlay(4);
        QCOMPARE(rects.size(), pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            QGraphicsRectItem* r = rects.at(i);
            QVERIFY(near(r->rect(), s.view.pdf_rect_to_scene(pages[i], box)));
            if (pages[i] == current) {
                QCOMPARE(r->brush().color(), QColor(255, 120, 0, 120));
                QCOMPARE(r->pen().color(), QColor(230, 80, 0));
                QCOMPARE(r->pen().widthF(), 1.5);
            } else {
                QCOMPARE(r->brush().color(), QColor(255, 220, 0, 90));
                QCOMPARE(r->pen().style(), Qt::NoPen);
            }
        }
    };

    s.view.set_search_results(hits, 2);
    check({0, 1, 2, 3, 5}, 2);
    QCOMPARE(s.view.current_page(), 2);
    const QPointF target = s.view.pdf_to_scene(2, box.topLeft());
    // Scroll positions are whole pixels.
    QVERIFY(std::abs(s.centre().x() - target.x()) < 2 && std::abs(s.centre().y() - target.y()) < 2);

    // Pages 4 and 5 go: the hit on page 5 goes with them, the current one stays current.
    s.view.select_all_page(2);
    const auto delete_last_pages = [&s] {
        s.model.checkpoint(QStringLiteral("Sayfaları sil"));
        mupdf::delete_page_range(s.model.doc(), 4, 6);
        s.model.notify_structure();
    };
    delete_last_pages();
    check({0, 1, 2, 3}, 2);
    QCOMPARE(s.view.search_index(), 2);
    QVERIFY(!s.view.has_text_selection()); // a rebuild drops the selection
    QVERIFY(s.overlay(5).isEmpty());
    s.view.set_zoom(0.5);
    check({0, 1, 2, 3}, 2);

    // Undo brings the pages back, not the hits that were dropped.
    s.model.undo();
    check({0, 1, 2, 3}, 2);

    // A current hit on a page that goes leaves no current hit.
    s.view.set_search_results(hits, 4);
    QCOMPARE(s.view.current_page(), 5);
    delete_last_pages();
    check({0, 1, 2, 3}, -1);
    QCOMPARE(s.view.search_index(), -1);

    s.view.set_search_results({});
    QVERIFY(s.overlay(4).isEmpty());
    QCOMPARE(s.view.search_index(), -1);
}

void TestTextSelection::hover_feedback()
{
    Shown s(words_pdf());
    const auto cursor_at = [&s](QPoint pos) {
        s.move(pos, Qt::NoButton);
        return s.view.viewport()->cursor().shape();
    };
    QCOMPARE(cursor_at(s.word(0, "beta")), Qt::IBeamCursor);
    QCOMPARE(cursor_at(s.word(0, "alpha")), Qt::PointingHandCursor); // the link wins over the word
    QCOMPARE(cursor_at(s.at_pdf(0, {200, 130})), Qt::ArrowCursor);
    QCOMPARE(cursor_at(s.word(3, "xi")), Qt::IBeamCursor);
    QVERIFY(s.overlay(15).isEmpty()); // the selection tool shows no hover rectangle

    // Editing text outlines the span under the pointer, and moves that one outline along.
    s.view.set_tool(Tool::TEXT_EDIT);
    s.move(s.word(0, "beta"), Qt::NoButton);
    QList<QGraphicsRectItem*> hover = s.overlay(15);
    QCOMPARE(hover.size(), 1);
    const QRectF line_a = s.view.pdf_rect_to_scene(0, s.word_rect(0, "alpha").united(s.word_rect(0, "gamma")));
    QVERIFY(hover.first()->rect().contains(line_a));
    QCOMPARE(hover.first()->pen().color(), QColor(0, 150, 255));
    QCOMPARE(hover.first()->pen().widthF(), 1.5);
    QCOMPARE(hover.first()->brush().color(), QColor(0, 150, 255, 30));
    QGraphicsRectItem* item = hover.first();
    s.move(s.word(1, "mu"), Qt::NoButton);
    QCOMPARE(s.overlay(15), QList<QGraphicsRectItem*>({item}));
    QVERIFY(item->rect().contains(s.view.pdf_rect_to_scene(1, s.word_rect(1, "mu"))));
    s.move(s.at_pdf(0, {200, 130}), Qt::NoButton);
    QVERIFY(s.overlay(15).isEmpty());
    s.move(s.word(0, "beta"), Qt::NoButton);
    s.move(s.view.mapFromScene(QPointF(2, 2)), Qt::NoButton); // off the pages
    QVERIFY(s.overlay(15).isEmpty());
}

void TestTextSelection::hovered_links_tell_their_target()
{
    TextPage page;
    page.lines = {{20, 40, "alpha beta gamma"}};
    page.links = {{QRectF(QPointF(18, 28), QPointF(50, 44)), internal_uri(1, {20, 20}), {}, {}},
                  {QRectF(QPointF(150, 28), QPointF(260, 44)), "https://example.com/yol", {}, {}}};
    Shown s(make_text_pdf({page, TextPage()}));
    QSignalSpy messages(&s.view, &PdfView::message);
    const auto told = [&](QPoint pos) {
        messages.clear();
        s.move(pos, Qt::NoButton);
        return messages.isEmpty() ? QStringLiteral("(nothing)") : messages.last().at(0).toString();
    };
    QCOMPARE(told(s.word(0, "alpha")), QStringLiteral("Sayfa 2"));
    QCOMPARE(told(s.word(0, "alpha") + QPoint(1, 0)), QStringLiteral("(nothing)")); // said once
    QCOMPARE(told(s.word(0, "beta")), QString()); // leaving takes it off the status bar
    QCOMPARE(told(s.at_pdf(0, {200, 35})), QStringLiteral("https://example.com/yol"));
    // only the selection tool follows links, so only it tells where they go
    s.move(s.word(0, "beta"), Qt::NoButton);
    s.view.set_tool(Tool::HIGHLIGHT);
    QCOMPARE(told(s.word(0, "alpha")), QStringLiteral("(nothing)"));
}

void TestTextSelection::internal_links()
{
    Shown s(words_pdf(), QSize(500, 300), 1.0);
    QVERIFY(s.exposed);
    QSignalSpy pages(&s.view, &PdfView::currentPageChanged);
    QSignalSpy changed(&s.view, &PdfView::selectionChanged);

    // A drag that starts on the link selects text and follows nothing.
    s.drag(s.word(0, "alpha"), s.word(0, "beta"));
    QCOMPARE(s.view.selected_text(), QStringLiteral("alpha beta"));
    QCOMPARE(s.view.current_page(), 0);

    // A click follows it and clears the selection. The target point, given on the turned page
    // as displayed, is centred: (40, 200) displayed is (200, 120) of the unrotated page.
    changed.clear();
    const QPointF before = s.view.scene_to_pdf(0, s.centre());
    s.click(s.word(0, "alpha"));
    QVERIFY(!s.view.has_text_selection());
    QCOMPARE(changed.last().at(0).toString(), QString());
    QCOMPARE(s.view.current_page(), 2);
    const std::optional<mupdf::Link> link = s.view.hit_link(0, s.word_rect(0, "alpha").center());
    QVERIFY(link && link->kind == mupdf::LinkKind::GOTO && link->page == 2 && link->point);
    QVERIFY((*link->point - QPointF(200, 120)).manhattanLength() < 0.01);
    QVERIFY(std::abs(s.centre().y() - s.view.pdf_to_scene(2, QPointF(200, 120)).y()) < 2);

    // Alt+Left goes back to where the link was followed, whatever the zoom did meanwhile.
    QVERIFY(s.view.can_go_back());
    s.view.zoom_in();
    QTest::keyClick(&s.view, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(s.view.current_page(), 0);
    QVERIFY((s.view.scene_to_pdf(0, s.centre()) - before).manhattanLength() < 3);
    QVERIFY(!s.view.can_go_back());
    s.view.zoom_out();

    // "Next page" on the last page stays there.
    s.view.go_to_page(3);
    pages.clear();
    s.click(s.at_pdf(3, {60, 115}));
    QCOMPARE(s.view.current_page(), 3);
    QVERIFY(!pages.isEmpty());
    QCOMPARE(pages.last().at(0).toInt(), 3);
}

void TestTextSelection::corpus_table_of_contents_links()
{
    CORPUS_FILE(path, QStringLiteral("pdflatex-outline.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Shown s(file.readAll(), QSize(900, 700), 1.0);
    QVERIFY(s.exposed);

    const std::vector<mupdf::Link>& links = s.view.links(0);
    QCOMPARE(int(links.size()), 9);
    const QList<int> targets = {1, 1, 1, 1, 2, 2, 2, 3, 3};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(links[i].kind, mupdf::LinkKind::GOTO);
        QCOMPARE(links[i].page, targets[i]);
    }
    const mupdf::Link& first = links.front();
    QVERIFY(first.point && (*first.point - QPointF(124.802, 125.798)).manhattanLength() < 0.01);

    const QPoint on_link = s.at_pdf(0, first.rect.center());
    s.move(on_link, Qt::NoButton);
    QCOMPARE(s.view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    s.click(on_link);
    QCOMPARE(s.view.current_page(), 1);
    QVERIFY(std::abs(s.centre().y() - s.view.pdf_to_scene(1, *first.point).y()) < 2);
}

void TestTextSelection::external_links_data()
{
    QTest::addColumn<QByteArray>("uri"); // made with MuPDF's link creation
    QTest::addColumn<QByteArray>("action"); // or a raw action
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("answer"); // to the question, if one is asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("opened"); // what reached the desktop, if anything
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("Güvenlik nedeniyle bu bağlantı açılmadı: ");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    const auto offered = [&](const char* name, const char* uri, int answer, bool opened) {
        QTest::newRow(name) << QByteArray(uri) << QByteArray() << QByteArray() << answer << true
                            << (opened ? QString::fromUtf8(uri) : QString()) << QString();
    };
    offered("web, yes", "https://example.com/yol?q=1", yes, true);
    offered("web, no", "http://example.com/", no, false);
    offered("mail", "mailto:ali@example.com", yes, true);
    offered("telephone", "tel:+905551112233", yes, true);

    const auto refused_row = [&](const char* name, const char* uri) {
        QTest::newRow(name) << QByteArray(uri) << QByteArray() << QByteArray() << yes << false << QString()
                            << refused + QString::fromUtf8(uri);
    };
    refused_row("script", "javascript:alert(1)");
    refused_row("program path", "C:\\Windows\\System32\\calc.exe");
    refused_row("other scheme", "ftp://example.com/dosya");
    refused_row("web without host", "https:///yol");

    QTest::newRow("file") << QByteArray("file:///usr/bin/xterm") << QByteArray() << QByteArray() << yes << false
                          << QString() << QStringLiteral("Harici dosya bağlantısı: /usr/bin/xterm");
    QTest::newRow("launch") << QByteArray() << QByteArray("Launch") << QByteArray("kurulum.exe") << yes << false
                            << QString() << QStringLiteral("Harici dosya bağlantısı: kurulum.exe");
    // Document scripts never run: MuPDF gives no link for them, so a click does nothing.
    QTest::newRow("javascript action") << QByteArray() << QByteArray("JavaScript") << QByteArray("app.alert(1)")
                                       << yes << false << QString() << QString();
}

void TestTextSelection::external_links()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, value);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QString, opened);
    QFETCH(QString, message);

    TextPage page;
    page.links = {{QRectF(20, 20, 200, 30), uri, action, value}};
    Shown s(make_text_pdf({page}), QSize(600, 500), 1.0);
    QVERIFY(s.exposed);
    OpenedUrls desktop;
    QuestionAnswerer question{QMessageBox::StandardButton(answer)};
    QSignalSpy messages(&s.view, &PdfView::message);

    s.click(s.at_pdf(0, {120, 35}));

    QCOMPARE(question.asked, asked ? 1 : 0);
    if (asked) {
        QCOMPARE(question.title, QStringLiteral("Bağlantıyı aç"));
        QCOMPARE(question.text, QStringLiteral("Bu bağlantı açılsın mı?\n") + QString::fromUtf8(uri));
        QCOMPARE(question.format, Qt::PlainText); // an address is never shown as markup
    }
    QCOMPARE(desktop.urls.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(desktop.urls.first(), QUrl(opened));
    QCOMPARE(messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(messages.first().at(0).toString(), message);
    QCOMPARE(s.view.current_page(), 0);
}

KORVANA_TEST_MAIN(TestTextSelection)
#include "test_text_selection.moc"
