// The "Formlar" panel in a real window: the list, filling in and deleting through it, the list
// following changes page by page, clearing the form, and the form data file written and read.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/annotations.h"
#include "mupdf/page_tree.h"
#include "operations/form_data.h"
#include "panels/form_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using dialogs::answer_next;
using dialogs::choose_file;
using dialogs::press;

namespace {

using Values = QMap<QString, QString>;

// Reads the document itself, not the panel's tree, so the result is current even when the list has
// not caught up yet. The map holds one entry per name in sorted order, so two results compare
// equal whatever order the fields come in.
Values values_of(PdfDocument* model)
{
    Values out;
    for (const auto& [name, value] : operations::form_values(operations::form_fields(model->doc())))
        out[name] = value;
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file, so callers first wait
// until the path exists.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The helpers reach the panel through the current tab, so each test calls open() before it uses
// panel(), tree() or row(). The temporary folder lasts for the whole run while the window changes
// with every test; files written by one test are still there in the next, hence the different JSON
// names.
class TestFormPanel : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Declared after the folder, so it is destroyed before the folder is removed.
    std::unique_ptr<MainWindow> window;

    DocumentTab* tab() const { return window->current_tab(); }
    FormPanel* panel() const { return tab()->forms; }
    QTreeWidget* tree() const { return panel()->tree; }
    PdfDocument* open(const QByteArray& pdf)
    {
        return window_harness::open_document(*window, tmp.filePath(QStringLiteral("form.pdf")), pdf);
    }
    // Each row as "name|type|value|page".
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = tree()->topLevelItem(i);
            out << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join('|');
        }
        return out;
    }
    // The page counts from 0 here but from 1 in the list's last column: row("ad", 1) finds
    // "ad|Metin||2". The first match wins, so of the two "cinsiyet" buttons on page 1 this gives
    // the upper one. Without a match the result is null.
    QTreeWidgetItem* row(const QString& name, int page = 0) const
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree()->topLevelItem(i);
            if (item->text(0) == name && FormPanel::row_page(item) == page)
                return item;
        }
        return nullptr;
    }
    // Fills the fields through the form data operations, as one undo step.
    void fill(PdfDocument* model, const Values& values)
    {
        operations::FormValues wanted;
        for (auto it = values.begin(); it != values.end(); ++it)
            wanted.emplace_back(it.key(), it.value());
        // The values are written as JSON and read back, so they go through the checks of
        // read_form_data() before anything is applied.
        const operations::FormImport data =
            operations::read_form_data(operations::form_fields(model->doc()), operations::form_data_json(wanted));
        // A failed check here returns only from fill(), and the calling test runs on; callers
        // therefore compare values_of() afterwards.
        QVERIFY2(data.problems.isEmpty(), qPrintable(data.problems.join('\n')));
        QVERIFY(model->edit(QStringLiteral("Doldur"), DocumentChange::on_pages(data.pages),
                            [&] { operations::apply_form_data(model->doc(), data); }));
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    // Qt Test calls this after a failed test function too, so a test that returns early does not
    // leave its window to the next one.
    void cleanup() { window_harness::close_quietly(window); }

    void lists_every_widget_in_page_order()
    {
        open(fixtures::make_sample_form_pdf(3));
        QCOMPARE(tab()->sidebar->tabText(tab()->sidebar->indexOf(panel())), QStringLiteral("Formlar"));
        // Seven rows belong to page 1 and one to page 2. A row stands for a widget, not a field:
        // "cinsiyet" has two buttons and "ad" has a widget on each of two pages, so both names
        // appear twice.
        const QStringList expected = {
            "ad|Metin||1",
            "adres|Metin||1",
            "onay|Onay kutusu|Off|1",
            QStringLiteral("cinsiyet|Radyo düğmesi|Off|1"),
            QStringLiteral("cinsiyet|Radyo düğmesi|Off|1"),
            QStringLiteral("il|Açılır liste|Ankara|1"),
            "renk|Liste|Mavi|1",
            "ad|Metin||2",
        };
        QCOMPARE(rows(), expected);
    }

    // A fill through the panel reads its page again, not the whole document; the other widget
    // of the field (page 2) shows the value too. A burst of changes is followed once; a change
    // of the page tree rebuilds the list.
    void follows_changes_page_by_page()
    {
        PdfDocument* model = open(fixtures::make_sample_form_pdf(40));
        // The counters are taken after opening, and later checks add to them, so the number of
        // reads that opening needed does not matter.
        const int built = panel()->full_reloads;
        const int pages_read = panel()->page_refreshes;

        tree()->setCurrentItem(row("ad"));
        // The answer is queued before the click that opens the input box. When the click returns
        // the edit is already on the undo stack, but the list follows later, so the rows are
        // polled and looked up anew on each try.
        answer_next(dialogs::input(QStringLiteral("Ayşe")));
        panel()->edit_btn->click();
        QCOMPARE(model->undo_label(), QStringLiteral("Form doldur"));
        QTRY_COMPARE(row("ad", 1)->text(FormPanel::VALUE), QStringLiteral("Ayşe"));
        QCOMPARE(row("ad", 0)->text(FormPanel::VALUE), QStringLiteral("Ayşe"));
        QCOMPARE(panel()->page_refreshes, pages_read + 1);
        QCOMPARE(panel()->full_reloads, built);

        // Double clicks tick the box and choose a radio button, twice within the delay.
        emit tree()->itemDoubleClicked(row("onay"), 0);
        // Row 4 is the second "cinsiyet" button, which row() cannot reach because it stops at row
        // 3.
        emit tree()->itemDoubleClicked(tree()->topLevelItem(4), 0);
        QTRY_COMPARE(row("onay")->text(FormPanel::VALUE), QStringLiteral("Yes"));
        // The choice was made in row 4, yet row 3 shows "K" as well: both rows carry the value of
        // the one field.
        QCOMPARE(tree()->topLevelItem(3)->text(FormPanel::VALUE), QStringLiteral("K"));
        // The text fill brought the count to pages_read + 1. Two more edits on the same page add
        // only one, so they shared a refresh.
        QCOMPARE(panel()->page_refreshes, pages_read + 2);

        // Only the last step, the radio choice, is taken back; the tick made just before it stays.
        model->undo();
        QTRY_COMPARE(row("cinsiyet")->text(FormPanel::VALUE), QStringLiteral("Off"));
        QCOMPARE(row("onay")->text(FormPanel::VALUE), QStringLiteral("Yes"));
        QCOMPARE(panel()->full_reloads, built);

        QVERIFY(model->edit(QStringLiteral("Sil"), DocumentChange::structure(), [&] {
            pdf_document* doc = model->doc();
            mupdf::delete_page_range(doc, 0, 1);
        }));
        QTRY_COMPARE(panel()->full_reloads, built + 1);
        // Only the first page is gone. The widget of "ad" that was on page 2 is now on page 1 and
        // keeps its value.
        QCOMPARE(rows(), QStringList{QStringLiteral("ad|Metin|Ayşe|1")});
    }

    // A list built in slices shows its first page at once and completes on the event loop;
    // edits made meanwhile show, on pages listed already and pages not yet read, and no widget
    // is listed twice.
    void edits_during_a_sliced_build()
    {
        PdfDocument* model = open(fixtures::make_sample_form_pdf(3));
        // Set before reload(), because opening has already built the list once and this second
        // build is the one to catch halfway.
        panel()->slice_ms = 0; // one page per slice
        panel()->reload();
        QVERIFY(panel()->building());
        QCOMPARE(tree()->topLevelItemCount(), 7); // page 1 only, so far
        // Page 0 is listed already and page 1 is still unread, so the two edits cover both cases.
        for (const int page : {0, 1}) {
            const int xref = mupdf::page_widgets(model->page_ref(page)).front().xref;
            QVERIFY(model->edit(QStringLiteral("Doldur"), DocumentChange::on_pages({page}, ChangeFlag::FORM_FIELDS),
                                [&] { mupdf::set_widget_value(model->page_ref(page), xref, QStringLiteral("Zeynep")); }));
        }
        QTRY_VERIFY(!panel()->building());
        QTRY_COMPARE(row("ad", 0)->text(FormPanel::VALUE), QStringLiteral("Zeynep"));
        QCOMPARE(row("ad", 1)->text(FormPanel::VALUE), QStringLiteral("Zeynep"));
        // Waits past the refresh delay so that a late refresh would have run before the count.
        // Seven widgets on page 1 and one on page 2 make 8; a page listed twice would give more.
        QTest::qWait(FormPanel::REFRESH_MS * 2);
        QCOMPARE(tree()->topLevelItemCount(), 8);
    }

    // A click shows and selects the field; "✕" deletes it, as one undo step.
    void goes_to_and_deletes_a_field()
    {
        PdfDocument* model = open(fixtures::make_sample_form_pdf(3));
        QTreeWidgetItem* second = row("ad", 1);
        // Kept now, because the row is gone once the field is deleted and the view is still asked
        // for this number afterwards.
        const int xref = FormPanel::row_xref(second);
        tree()->setCurrentItem(second);
        // Making a row current does not emit a click, so the signal is sent by hand.
        emit tree()->itemClicked(second, 0);
        QTRY_COMPARE(tab()->view->current_page(), 1);
        QVERIFY(tab()->view->annot_selection());
        QCOMPARE(tab()->view->annot_selection()->xref, xref);
        QVERIFY(tab()->view->annot_selection()->kind == PdfView::AnnotKind::WIDGET);

        panel()->delete_btn->click();
        QTRY_COMPARE(tree()->topLevelItemCount(), 7);
        QVERIFY(!row("ad", 1));
        QVERIFY(!tab()->view->page_widget(1, xref));
        model->undo();
        QTRY_VERIFY(row("ad", 1));
    }

    // Answering No must leave each value alone. Answering Yes empties the text fields and turns
    // the buttons to "Off", while "il" and "renk" keep their choice; a single undo then brings
    // everything back.
    void reset_asks_and_clears_text_and_buttons()
    {
        PdfDocument* model = open(fixtures::make_sample_form_pdf(3));
        const Values filled = {{"ad", QStringLiteral("Işık")}, {"adres", "a\nb"}, {"onay", "Yes"},
                               {"cinsiyet", "E"}, {"il", QStringLiteral("İzmir")}, {"renk", "Sari"}};
        fill(model, filled);
        QCOMPARE(values_of(model), filled);

        QString seen;
        answer_next(press(QMessageBox::No, &seen));
        panel()->reset_btn->click();
        QCOMPARE(seen, QStringLiteral("Formu sıfırla|Tüm form alanları temizlensin mi?"));
        QCOMPARE(values_of(model), filled);

        answer_next(press(QMessageBox::Yes));
        panel()->reset_btn->click();
        QCOMPARE(model->undo_label(), QStringLiteral("Formu sıfırla"));
        const Values cleared = {{"ad", ""}, {"adres", ""}, {"onay", "Off"},
                                {"cinsiyet", "Off"}, {"il", QStringLiteral("İzmir")}, {"renk", "Sari"}};
        QCOMPARE(values_of(model), cleared);
        QTRY_COMPARE(row("ad", 1)->text(FormPanel::VALUE), QString());
        model->undo();
        QCOMPARE(values_of(model), filled);
    }

    // Written, cleared, read back and saved: the values return exactly. A file the form cannot
    // take is reported and changes nothing.
    void form_data_file_round_trip()
    {
        PdfDocument* model = open(fixtures::make_sample_form_pdf(2));
        // The address holds a line break and quotation marks, which JSON must escape, and several
        // values have letters outside ASCII.
        const Values filled = {{"ad", QStringLiteral("Ayşe")}, {"adres", QStringLiteral("Çarşı 3\n\"B\" blok")},
                               {"onay", "Yes"}, {"cinsiyet", "K"}, {"il", QStringLiteral("İzmir")}, {"renk", "Sari"}};
        fill(model, filled);
        const QString path = tmp.filePath(QStringLiteral("veri.json"));
        QString proposed;
        answer_next(choose_file(path, &proposed));
        panel()->export_btn->click();
        QTRY_VERIFY(QFile::exists(path));
        // The proposed name comes from the document's own: form.pdf gives form.json.
        QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("form.json"));
        const QByteArray json = read_file(path);
        QVERIFY2(json.startsWith(QStringLiteral("{\n  \"ad\": \"Ayşe\",\n").toUtf8()), json.constData());
        // In the file itself the line break is a backslash and an n, and each quotation mark has a
        // backslash before it; the Turkish letters stand as plain UTF-8.
        QVERIFY(json.contains("\"adres\": \"Çarşı 3\\n\\\"B\\\" blok\""));
        QVERIFY(json.endsWith("\n}"));

        // Cleared first, so that the text and button values compared at the end can only have come
        // from the import.
        answer_next(press(QMessageBox::Yes));
        panel()->reset_btn->click();
        QCOMPARE(values_of(model)["ad"], QString());

        // Unknown names and wrong types: all named, nothing set, no undo step.
        const QString bad = fixtures::write_file(tmp.filePath(QStringLiteral("bozuk.json")),
                                                 QByteArray(R"({"ad": "Ali", "soyad": "Can", "onay": 3})"));
        const QString undo_before = model->undo_label();
        QString complaint;
        // Two dialogs follow one click: the file chooser, then the complaint. The second answer
        // reads the text before it presses OK, while the box still exists.
        dialogs::answer_sequence({choose_file(bad), [&](QWidget* w) {
                                      complaint = dialogs::box_text(w);
                                      press(QMessageBox::Ok)(w);
                                  }});
        panel()->import_btn->click();
        QTRY_VERIFY(!complaint.isEmpty());
        QVERIFY2(complaint.contains(QStringLiteral("«soyad»")) && complaint.contains(QStringLiteral("«onay»")),
                 qPrintable(complaint));
        // "ad" is acceptable and so is not named, but it is not set either: one bad entry refuses
        // the whole file.
        QVERIFY(!complaint.contains(QStringLiteral("«ad»")));
        QCOMPARE(values_of(model)["ad"], QString());
        QCOMPARE(model->undo_label(), undo_before);

        answer_next(choose_file(path));
        panel()->import_btn->click();
        QTRY_COMPARE(model->undo_label(), QStringLiteral("Form verisi içe aktar"));
        QCOMPARE(values_of(model), filled);
        QTRY_COMPARE(row("ad", 1)->text(FormPanel::VALUE), QStringLiteral("Ayşe"));

        // Opens the built bytes as a new document, which shows that the values are in the saved
        // form and not only in the open model.
        PdfDocument reopened(QString(), model->build_bytes());
        QCOMPARE(values_of(&reopened), filled);
    }

    // With no fields the list is empty, yet the export still asks for a path and writes exactly
    // two bytes, with no line break after them.
    void export_without_fields_writes_empty_object()
    {
        open(fixtures::make_pdf(2));
        QCOMPARE(tree()->topLevelItemCount(), 0);
        const QString path = tmp.filePath(QStringLiteral("bos.json"));
        answer_next(choose_file(path));
        panel()->export_btn->click();
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(read_file(path), QByteArray("{}"));
    }
};

KORVANA_TEST_MAIN(TestFormPanel)
#include "test_form_panel.moc"
