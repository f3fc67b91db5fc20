// The "Açıklamalar" panel: the rows it lists (and those it leaves out), the text of markups
// without a comment, the filter, the text and CSV files, showing, editing and deleting through
// the view, refreshing only the pages a change touched, and a fill that leaves the event loop
// running.

#include "dialogs.h"
#include "dialogs/annot_properties_dialog.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotation_create.h"
#include "mupdf/annotations.h"
#include "mupdf/objects.h"
#include "mupdf/page_tree.h"
#include "panels/annotation_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "text_fixtures.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using dialogs::press;

namespace {

// Three pages. Page 1: a link, a rectangle with colour, author, date and a comment with a
// semicolon, an inline rectangle, a form field, a pop-up, and a type MuPDF does not know with a
// grey colour and a Turkish author. Page 2: nothing. Page 3: an ellipse whose comment holds
// quotes and a line break.
QByteArray mixed_pdf()
{
    return fixtures::make_raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 9 0 R 10 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R << /Type /Annot /Subtype "
        "/Square /Rect [20 20 60 60] /Contents (satir iceride) >> 6 0 R 7 0 R 8 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >>",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] /T (Ali) /Contents (Kare; notu) "
        "/M (D:20261215173000+03'00') >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /Rect [10 250 100 270] >>",
        "<< /Type /Annot /Subtype /Popup /Rect [200 200 290 290] >>",
        "<< /Type /Annot /Subtype /Foo /Rect [5 5 15 15] /C [0.5] /T <FEFF00410079015F0065> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [11 0 R] >>",
        "<< /Type /Annot /Subtype /Circle /Rect [50 50 90 90] /T (Veli) /Contents (dedi \"evet\"\\nsonra) >>",
    });
}

const QStringList MIXED_ROWS = {
    QStringLiteral("Sayfa 1|||3 öğe"),
    QStringLiteral("  Dikdörtgen|Ali|15.12.2026 17:30|Kare; notu"),
    QStringLiteral("  Dikdörtgen|||satir iceride"),
    QStringLiteral("  Foo|Ayşe||"),
    QStringLiteral("Sayfa 3|||1 öğe"),
    QStringLiteral("  Elips|Veli||dedi \"evet\"\nsonra"),
};

// One A4 page of text: "Merhaba dünya", and 130 letters in 4-point type further down.
const QString LONG_LINE = QStringLiteral("abcdefghij").repeated(13);
QByteArray text_page()
{
    return fixtures::make_content_pdf("BT /F1 14 Tf 72 700 Td (Merhaba d\374nya) Tj ET\n"
                                      "BT /F1 4 Tf 72 600 Td ("
                                      + LONG_LINE.toLatin1() + ") Tj ET\n");
}
const QRectF MERHABA_LINE(70, 128, 110, 18);
const QRectF LONG_TEXT_LINE(70, 236, 400, 10);

// The tree as lines: page rows, then their annotation rows indented, columns joined by "|".
// Annotations made now carry today's date, which `dates` leaves out.
QStringList rows_of(const AnnotationPanel& panel, bool dates = true)
{
    QStringList rows;
    auto line = [dates](const QTreeWidgetItem* item) {
        QStringList cells;
        for (int c = 0; c < item->columnCount(); ++c)
            if (dates || c != AnnotationPanel::COL_DATE)
                cells << item->text(c);
        return cells.join(QLatin1Char('|'));
    };
    for (int i = 0; i < panel.tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* page = panel.tree->topLevelItem(i);
        rows << line(page);
        for (int k = 0; k < page->childCount(); ++k)
            rows << QStringLiteral("  ") + line(page->child(k));
    }
    return rows;
}

QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A model, a view and the panel, shown and filled.
struct Listed {
    explicit Listed(const QByteArray& pdf) : model(QString(), pdf), view(&model, nullptr), panel(&model, &view)
    {
        panel.resize(400, 600);
        panel.show();
        filled();
    }
    void filled() { QTRY_VERIFY(!panel.filling()); }
    QTreeWidgetItem* row(int top, int child = -1) const
    {
        QTreeWidgetItem* page = panel.tree->topLevelItem(top);
        return child < 0 ? page : page->child(child);
    }

    PdfDocument model;
    PdfView view;
    AnnotationPanel panel;
};

// A document of `pages` numbered pages with annotations added on the model's pages.
QByteArray with_annotations(int pages, const std::function<void(PdfDocument&)>& add)
{
    PdfDocument model(QString(), fixtures::make_pdf(pages));
    add(model);
    return model.snapshot();
}

mupdf::AnnotStyle commented(const QString& contents, const QString& author = {})
{
    mupdf::AnnotStyle style;
    style.color = Rgb{0, 0, 1};
    style.contents = contents;
    style.author = author;
    return style;
}

} // namespace

class TestAnnotationPanel : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    void lists_by_page_without_links_fields_or_popups();
    void markups_without_comment_show_their_text();
    void filter_shows_one_type();
    void export_writes_text_and_csv();
    void export_button_asks_and_reports();
    void click_edit_and_delete_go_through_the_view();
    void changes_refresh_only_their_pages();
    void long_fill_leaves_the_event_loop_running();
};

void TestAnnotationPanel::lists_by_page_without_links_fields_or_popups()
{
    Listed s(mixed_pdf());
    QCOMPARE(rows_of(s.panel), MIXED_ROWS);
    QCOMPARE(s.panel.count_label->text(), QStringLiteral("Toplam 4 açıklama"));
    QVERIFY(s.row(0)->isExpanded() && s.row(1)->isExpanded());
    QCOMPARE(s.row(1, 0)->toolTip(AnnotationPanel::COL_CONTENT), QStringLiteral("dedi \"evet\"\nsonra"));

    // the icon is a square of the stroke colour; no colour, no icon
    const QImage red = s.row(0, 0)->icon(0).pixmap(10, 10).toImage();
    QCOMPARE(red.size(), QSize(10, 10));
    QCOMPARE(red.pixelColor(5, 5), QColor(255, 0, 0));
    QVERIFY(s.row(0, 1)->icon(0).isNull());
    QCOMPARE(s.row(0, 2)->icon(0).pixmap(10, 10).toImage().pixelColor(5, 5), QColor(127, 127, 127));

    // rows name their annotation as the view does, inline ones included; page rows name none
    auto xrefs_of_rows = [&](int top) {
        QList<int> xrefs;
        for (int k = 0; k < s.row(top)->childCount(); ++k)
            xrefs << s.row(top, k)->data(0, AnnotationPanel::XREF_ROLE).toInt();
        return xrefs;
    };
    auto xrefs_of_page = [&](int pno) {
        QList<int> xrefs;
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(s.model.page_ref(pno)))
            xrefs << a.xref;
        return xrefs;
    };
    QCOMPARE(xrefs_of_rows(0), xrefs_of_page(0));
    QCOMPARE(xrefs_of_rows(1), xrefs_of_page(2));
    QVERIFY(!s.row(0)->data(0, AnnotationPanel::XREF_ROLE).isValid());
    QCOMPARE(s.row(1)->data(0, AnnotationPanel::PAGE_ROLE).toInt(), 2);

    // a real file: every annotation MuPDF lists, under the same names
    CORPUS_FILE(sample, QStringLiteral("annotated_pdf.pdf"));
    QFile file(sample);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Listed real(file.readAll());
    int total = 0;
    for (int pno = 0, top = 0; pno < real.model.page_count(); ++pno) {
        QList<int> expected;
        for (const mupdf::AnnotInfo& a : mupdf::page_annots(real.model.page_ref(pno)))
            expected << a.xref;
        if (expected.isEmpty())
            continue;
        QCOMPARE(real.row(top)->data(0, AnnotationPanel::PAGE_ROLE).toInt(), pno);
        QList<int> listed;
        for (int k = 0; k < real.row(top)->childCount(); ++k)
            listed << real.row(top, k)->data(0, AnnotationPanel::XREF_ROLE).toInt();
        QCOMPARE(listed, expected);
        total += int(expected.size());
        ++top;
    }
    QVERIFY(total > 0);
    QCOMPARE(real.panel.count_label->text(), QStringLiteral("Toplam %1 açıklama").arg(total));
}

void TestAnnotationPanel::markups_without_comment_show_their_text()
{
    PdfDocument source(QString(), text_page());
    fz_page* page = source.page_ref(0);
    mupdf::add_text_markup(page, PDF_ANNOT_HIGHLIGHT, {MERHABA_LINE}, commented(QString()));
    mupdf::add_text_markup(page, PDF_ANNOT_STRIKE_OUT, {LONG_TEXT_LINE}, commented(QString()));
    mupdf::add_text_markup(page, PDF_ANNOT_UNDERLINE, {MERHABA_LINE}, commented(QStringLiteral("satır 1\nsatır 2"), QStringLiteral("Ali")));
    // a text box over the same words: its own text is no page text
    mupdf::TextBoxStyle box;
    box.contents = QStringLiteral("kutu");
    box.rich_text = mupdf::rich_text_body(box.contents);
    box.text_color = Rgb{0, 0, 0};
    mupdf::add_text_box(page, MERHABA_LINE.adjusted(0, 0, 0, 20), box);
    mupdf::add_text_markup(page, PDF_ANNOT_SQUIGGLY, {QRectF(300, 400, 50, 10)}, commented(QString()));
    Listed s(source.snapshot());

    QCOMPARE(rows_of(s.panel, false), (QStringList{
                                          QStringLiteral("Sayfa 1||5 öğe"),
                                          QStringLiteral("  Vurgu||“Merhaba dünya”"),
                                          QStringLiteral("  Üstü çizili||“%1”").arg(LONG_LINE.left(120)),
                                          QStringLiteral("  Altı çizili|Ali|satır 1\nsatır 2"),
                                          QStringLiteral("  Metin kutusu||kutu"),
                                          QStringLiteral("  Dalgalı çizgi||"), // over no text
                                      }));

    // the file has the comment and the whole text under each annotation
    const QString path = tmp.filePath(QStringLiteral("markup.txt"));
    QCOMPARE(s.panel.export_to(path), 5);
    QCOMPARE(QString::fromUtf8(read_all(path)),
             QStringLiteral("[Sayfa 1] Vurgu — \n  Metin: Merhaba dünya\n\n"
                            "[Sayfa 1] Üstü çizili — \n  Metin: %1\n\n"
                            "[Sayfa 1] Altı çizili — Ali\n  Yorum: satır 1\nsatır 2\n  Metin: Merhaba dünya\n\n"
                            "[Sayfa 1] Metin kutusu — \n  Yorum: kutu\n  Metin: Merhaba dünya\n\n"
                            "[Sayfa 1] Dalgalı çizgi — \n\n")
                 .arg(LONG_LINE));

    // a turned page: the same words under the same highlight
    for (int rotate : {90, 180, 270}) {
        PdfDocument turned(QString(), text_page());
        mupdf::set_value(turned.doc(), mupdf::from_page(0), "Rotate", QByteArray::number(rotate));
        mupdf::add_text_markup(turned.page_ref(0), PDF_ANNOT_HIGHLIGHT, {MERHABA_LINE}, commented(QString()));
        Listed t(turned.snapshot());
        QCOMPARE(t.row(0, 0)->text(AnnotationPanel::COL_CONTENT), QStringLiteral("“Merhaba dünya”"));
    }
}

void TestAnnotationPanel::filter_shows_one_type()
{
    Listed s(mixed_pdf());
    QCOMPARE(s.panel.filter->itemText(0), QStringLiteral("Tüm türler"));
    QCOMPARE(s.panel.filter->count(), int(mupdf::ANNOT_NAMES.size()) + 1);
    s.panel.filter->setCurrentIndex(s.panel.filter->findText(QStringLiteral("Elips")));
    QCOMPARE(rows_of(s.panel), (QStringList{QStringLiteral("Sayfa 3|||1 öğe"), MIXED_ROWS.last()}));
    QCOMPARE(s.panel.count_label->text(), QStringLiteral("Toplam 1 açıklama"));
    // the file has every type all the same
    QCOMPARE(s.panel.export_to(tmp.filePath(QStringLiteral("hepsi.csv"))), 4);

    s.panel.filter->setCurrentIndex(s.panel.filter->findText(QStringLiteral("Vurgu")));
    QVERIFY(rows_of(s.panel).isEmpty());
    QCOMPARE(s.panel.count_label->text(), QStringLiteral("Toplam 0 açıklama"));
    s.panel.filter->setCurrentIndex(0);
    QCOMPARE(rows_of(s.panel), MIXED_ROWS);
}

void TestAnnotationPanel::export_writes_text_and_csv()
{
    const QByteArray csv = "\xEF\xBB\xBF"
                           "Sayfa;Tür;Yazar;İçerik;İlgili metin\r\n"
                           "1;Dikdörtgen;Ali;\"Kare; notu\";\r\n"
                           "1;Dikdörtgen;;satir iceride;\r\n"
                           "1;Foo;Ayşe;;\r\n"
                           "3;Elips;Veli;\"dedi \"\"evet\"\"\nsonra\";\r\n";
    const QByteArray text = "[Sayfa 1] Dikdörtgen — Ali\n  Yorum: Kare; notu\n\n"
                            "[Sayfa 1] Dikdörtgen — \n  Yorum: satir iceride\n\n"
                            "[Sayfa 1] Foo — Ayşe\n\n"
                            "[Sayfa 3] Elips — Veli\n  Yorum: dedi \"evet\"\nsonra\n\n";
    // links and fields alone: nothing to write but the CSV header
    const QByteArray no_comments = fixtures::make_form_pdf(
        {"<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org) >> >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (ad) /Rect [10 250 100 270] >>"});
    const QByteArray header = csv.left(csv.indexOf("\r\n") + 2);

    struct Case {
        QByteArray pdf;
        QString name;
        int count;
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {mixed_pdf(), QStringLiteral("yorumlar.txt"), 4, text},
        {mixed_pdf(), QStringLiteral("yorumlar.csv"), 4, csv},
        {mixed_pdf(), QStringLiteral("YORUMLAR.CSV"), 4, csv},
        {mixed_pdf(), QStringLiteral("yorumlar.csv.txt"), 4, text},
        {no_comments, QStringLiteral("bos.txt"), 0, QByteArray()},
        {no_comments, QStringLiteral("bos.csv"), 0, header},
    };
    for (const Case& c : cases) {
        Listed s(c.pdf);
        const QString path = tmp.filePath(c.name);
        // the target is replaced
        fixtures::write_file(path, QByteArray(5000, 'x'));
        QCOMPARE(s.panel.export_to(path), c.count);
        QCOMPARE(read_all(path), c.expected);
    }
    Listed empty(no_comments);
    QVERIFY(rows_of(empty.panel).isEmpty());
    QCOMPARE(empty.panel.count_label->text(), QStringLiteral("Toplam 0 açıklama"));
}

void TestAnnotationPanel::export_button_asks_and_reports()
{
    Listed s(mixed_pdf());
    const QString path = tmp.filePath(QStringLiteral("dugme.csv"));
    QString proposed;
    QString seen;
    dialogs::answer_sequence({dialogs::choose_file(path, &proposed), press(QMessageBox::Ok, &seen)});
    s.panel.export_btn->click();
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("yorumlar.txt"));
    QCOMPARE(seen, QStringLiteral("Dışa aktar|4 açıklama kaydedildi."));
    QVERIFY(read_all(path).startsWith("\xEF\xBB\xBFSayfa;"));

    // cancelled: nothing written
    const QString other = tmp.filePath(QStringLiteral("iptal.txt"));
    dialogs::answer_next(dialogs::choose_file(QString()));
    s.panel.export_btn->click();
    QVERIFY(!QFile::exists(other));

    // a folder that does not exist: the failure is told, no report of success
    seen.clear();
    dialogs::answer_sequence({dialogs::choose_file(tmp.filePath(QStringLiteral("yok/x.txt"))), press(QMessageBox::Ok, &seen)});
    s.panel.export_btn->click();
    QVERIFY2(seen.startsWith(QStringLiteral("Hata|İşlem başarısız:")), qPrintable(seen));
}

void TestAnnotationPanel::click_edit_and_delete_go_through_the_view()
{
    const QByteArray pdf = with_annotations(4, [](PdfDocument& m) {
        mupdf::add_note(m.page_ref(0), QPointF(100, 100), commented(QStringLiteral("ilk")));
        mupdf::add_shape(m.page_ref(2), PDF_ANNOT_SQUARE, QRectF(200, 500, 100, 80), commented(QStringLiteral("kare")));
    });
    auto window = window_harness::fresh_window();
    PdfDocument* model = window_harness::open_document(*window, tmp.filePath(QStringLiteral("belge.pdf")), pdf);
    DocumentTab* tab = window->current_tab();
    AnnotationPanel* panel = tab->annots;
    // hidden behind the thumbnails, the panel reads nothing
    QCOMPARE(tab->sidebar->tabText(tab->sidebar->indexOf(panel)), QStringLiteral("Açıklamalar"));
    QCOMPARE(panel->rebuilds(), 0);
    tab->sidebar->setCurrentWidget(panel);
    QTRY_VERIFY(panel->rebuilds() == 1 && !panel->filling());
    QCOMPARE(panel->count_label->text(), QStringLiteral("Toplam 2 açıklama"));
    PdfView* view = tab->view;
    auto click = [&](QTreeWidgetItem* item, bool twice = false) {
        const QPoint at = panel->tree->visualItemRect(item).center();
        // a double click comes after a click, as the window system sends it
        QTest::mouseClick(panel->tree->viewport(), Qt::LeftButton, {}, at);
        if (twice)
            QTest::mouseDClick(panel->tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(panel->tree->currentItem(), item);
    };
    QTreeWidgetItem* square = panel->tree->topLevelItem(1)->child(0);
    const int xref = square->data(0, AnnotationPanel::XREF_ROLE).toInt();

    // a click shows the annotation, selected
    click(square);
    QCOMPARE(view->current_page(), 2);
    QVERIFY(view->annot_selection() && view->annot_selection()->pno == 2 && view->annot_selection()->xref == xref);

    // a page row: the view moves to the page, no dialog opens and nothing is deleted
    bool dialog = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            dialog = true;
            w->close();
        }
    });
    watch.start(10);
    click(panel->tree->topLevelItem(0), true);
    QTest::qWait(100);
    QVERIFY(!dialog);
    QCOMPARE(view->current_page(), 0);
    panel->delete_btn->click();
    QVERIFY(!model->can_undo());
    watch.stop();

    // ✎ opens the properties; the change shows in the list once its page is read again
    click(square);
    dialogs::answer_next([](QWidget* w) {
        auto* d = qobject_cast<AnnotPropertiesDialog*>(w);
        QVERIFY(d);
        d->author_edit->setText(QStringLiteral("Gökçe"));
        d->accept();
    });
    panel->edit_btn->click();
    QCOMPARE(model->undo_label(), QStringLiteral("Açıklama özellikleri"));
    QTRY_COMPARE(panel->tree->topLevelItem(1)->child(0)->text(AnnotationPanel::COL_AUTHOR), QStringLiteral("Gökçe"));
    QCOMPARE(panel->refreshed_pages(), QList<int>{2});

    // ✕ deletes the current annotation as one undoable step
    panel->tree->setCurrentItem(panel->tree->topLevelItem(1)->child(0));
    panel->delete_btn->click();
    QCOMPARE(model->undo_label(), QStringLiteral("Açıklamayı sil"));
    QVERIFY(mupdf::page_annots(model->page_ref(2)).empty());
    QVERIFY(fixtures::qpdf_check(model->build_bytes()));
    QTRY_COMPARE(panel->count_label->text(), QStringLiteral("Toplam 1 açıklama"));
    QCOMPARE(panel->tree->topLevelItemCount(), 1);
    model->undo();
    QTRY_COMPARE(panel->count_label->text(), QStringLiteral("Toplam 2 açıklama"));
    QCOMPARE(panel->tree->topLevelItem(1)->child(0)->text(AnnotationPanel::COL_CONTENT), QStringLiteral("kare"));
    QCOMPARE(panel->rebuilds(), 1);
    window_harness::close_quietly(window);
}

void TestAnnotationPanel::changes_refresh_only_their_pages()
{
    Listed s(with_annotations(5, [](PdfDocument& m) {
        for (int pno : {0, 2, 4})
            mupdf::add_note(m.page_ref(pno), QPointF(100, 100), commented(QStringLiteral("not %1").arg(pno + 1)));
    }));
    QCOMPARE(s.panel.rebuilds(), 1);
    auto add_note = [&](int pno) {
        s.model.edit(QStringLiteral("Not ekle"), DocumentChange::on_pages({pno}, ChangeFlag::ANNOTATIONS),
                     [&] { mupdf::add_note(s.model.page_ref(pno), QPointF(200, 200), commented(QStringLiteral("yeni"))); });
    };

    // a burst of changes to page 3: one refresh of that page, after the delay
    for (int i = 0; i < 3; ++i)
        add_note(2);
    QTest::qWait(AnnotationPanel::RELOAD_DELAY_MS / 3);
    QVERIFY(s.panel.refreshed_pages().isEmpty());
    QTRY_COMPARE(s.panel.refreshed_pages(), QList<int>{2});
    QCOMPARE(s.row(1)->text(AnnotationPanel::COL_CONTENT), QStringLiteral("4 öğe"));
    QCOMPARE(s.panel.count_label->text(), QStringLiteral("Toplam 6 açıklama"));

    // undoing refreshes the same page; form fields alone refresh nothing
    s.model.undo();
    s.model.announce(DocumentChange::on_pages({1}, ChangeFlag::FORM_FIELDS));
    QTRY_COMPARE(s.panel.refreshed_pages(), (QList<int>{2, 2}));
    QCOMPARE(s.row(1)->text(AnnotationPanel::COL_CONTENT), QStringLiteral("3 öğe"));

    // a page that gets its first annotation takes its place in page order
    add_note(1);
    QTRY_COMPARE(s.panel.refreshed_pages(), (QList<int>{2, 2, 1}));
    QCOMPARE(s.row(1)->text(0), QStringLiteral("Sayfa 2"));
    QCOMPARE(s.row(2)->text(0), QStringLiteral("Sayfa 3"));

    // hidden, the panel collects the changes and applies them when shown
    s.panel.hide();
    add_note(4);
    QTest::qWait(AnnotationPanel::RELOAD_DELAY_MS * 2);
    QCOMPARE(s.panel.refreshed_pages().size(), 3);
    s.panel.show();
    QCOMPARE(s.panel.refreshed_pages(), (QList<int>{2, 2, 1, 4}));
    QCOMPARE(s.row(3)->text(AnnotationPanel::COL_CONTENT), QStringLiteral("2 öğe"));
    QCOMPARE(s.panel.rebuilds(), 1);

    // pages removed: everything is read again
    s.model.edit(QStringLiteral("Sayfa sil"), DocumentChange::structure(),
                 [&] { mupdf::delete_page_range(s.model.doc(), 0, 1); });
    QTRY_COMPARE(s.panel.rebuilds(), 2);
    s.filled();
    QCOMPARE(s.row(0)->text(0), QStringLiteral("Sayfa 1"));
    QCOMPARE(s.panel.count_label->text(), QStringLiteral("Toplam 6 açıklama"));
}

void TestAnnotationPanel::long_fill_leaves_the_event_loop_running()
{
    constexpr int pages = 120;
    const QByteArray pdf = with_annotations(pages, [](PdfDocument& m) {
        // over the page's number, drawn in 24 points 96 points below the top
        for (int pno = 0; pno < pages; ++pno)
            mupdf::add_text_markup(m.page_ref(pno), PDF_ANNOT_HIGHLIGHT, {QRectF(70, 74, 140, 28)}, commented(QString()));
    });
    PdfDocument model(QString(), pdf);
    PdfView view(&model, nullptr);
    AnnotationPanel panel(&model, &view);
    panel.slice_ms = 0; // a step per turn of the event loop
    bool fired = false;
    bool filling_then = false;
    QTimer::singleShot(0, &panel, [&] {
        fired = true;
        filling_then = panel.filling();
    });
    int filled = 0;
    connect(&panel, &AnnotationPanel::filled, this, [&] { ++filled; });
    panel.resize(300, 300);
    panel.show();
    QVERIFY(panel.filling());
    QTRY_VERIFY(fired);
    QVERIFY(filling_then);

    // the texts of the rows in sight are read first
    QList<int> quoted;
    connect(panel.tree, &QTreeWidget::itemChanged, this,
            [&](QTreeWidgetItem* row) {
                // text and tooltip change together
                const int pno = row->data(0, AnnotationPanel::PAGE_ROLE).toInt();
                if (quoted.isEmpty() || quoted.last() != pno)
                    quoted << pno;
            });
    while (panel.listing())
        QCoreApplication::processEvents();
    const qsizetype before_scroll = quoted.size();
    QVERIFY(before_scroll < pages / 2);
    panel.tree->scrollToItem(panel.tree->topLevelItem(pages - 1)->child(0));
    QTRY_COMPARE(filled, 1);
    QCOMPARE(quoted.size(), pages);
    QVERIFY2(quoted[before_scroll] > pages - 10, qPrintable(QString::number(quoted[before_scroll])));
    auto quote = [&](int pno) { return panel.tree->topLevelItem(pno)->child(0)->text(AnnotationPanel::COL_CONTENT); };
    QCOMPARE(panel.count_label->text(), QStringLiteral("Toplam %1 açıklama").arg(pages));
    for (int pno = 0; pno < pages; ++pno)
        QCOMPARE(quote(pno), QStringLiteral("“Sayfa %1”").arg(pno + 1));
}

KORVANA_TEST_MAIN(TestAnnotationPanel)
#include "test_annotation_panel.moc"
