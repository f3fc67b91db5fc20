// The "Ekler" and "Katmanlar" panels in a real window: adding through the file dialog, extracting
// a file whose name tries to leave the chosen folder, deleting, each undone; layers listed,
// switched and drawn; and neither panel rebuilt by edits that do not concern it.

#include "dialogs.h"
#include "document/pdf_document.h"
#include "fixtures.h"
#include "mupdf/embedded_files.h"
#include "mupdf/layers.h"
#include "panels/attachment_panel.h"
#include "panels/layers_panel.h"
#include "shell/document_tab.h"
#include "shell/main_window.h"
#include "test_main.h"
#include "viewer/page_item.h"
#include "viewer/pdf_view.h"
#include "window_harness.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using dialogs::answer_next;
using dialogs::choose_file;

namespace {

// One page holding rapor.pdf and a file that names itself "../../evil.sh".
QByteArray document_with_files()
{
    // The entries are added in memory and saved into the bytes the window later opens, so they
    // belong to the document as loaded and are not undo steps of the test.
    mupdf::Document doc = mupdf::open_pdf(fixtures::make_pdf(1));
    // 1536 bytes are 1.5 × 1024, so the size column must read "1.5 KB" for this entry.
    mupdf::add_embedded_file(doc.get(), "rapor.pdf", "rapor.pdf", QByteArray(1536, 'r'));
    // The key "evil" differs from the file name "../../evil.sh", which lets a test tell the two
    // apart: rows are looked up by the key, while column 0 shows the name.
    mupdf::add_embedded_file(doc.get(), "evil", "../../evil.sh", "#!/bin/sh\nrm -rf ~\n");
    return mupdf::write_pdf(doc.get(), mupdf::compacting());
}

// Reads one column from top to bottom in the order shown. The default role gives the text on
// screen; Qt::UserRole on column 0 gives the attachment's key or, in the layers list, the layer's
// index as text.
QStringList column(const QTreeWidget* tree, int col, int role = Qt::DisplayRole)
{
    QStringList values;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        values << tree->topLevelItem(i)->data(col, role).toString();
    return values;
}

// A file that cannot be opened reads as empty, the same as an empty one, so callers compare with
// contents that are not empty.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks a row up by its key, because several rows may show the same file name. The result is null
// when nothing matches, and the item belongs to the tree, so the pointer must not be kept over a
// change that rebuilds the list.
QTreeWidgetItem* row_named(QTreeWidget* tree, const QString& entry)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == entry)
            return tree->topLevelItem(i);
    return nullptr;
}

} // namespace

// The temporary folder lives as long as the test object, so files written by one test are still
// there in the next; the window is new for each test.
class TestAttachmentLayerPanels : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<MainWindow> window;

    // The three accessors ask for the current tab on each call and store nothing, so after a
    // second document is opened they lead to the tab that is current then.
    DocumentTab* tab() const { return window->current_tab(); }
    AttachmentPanel* files() const { return tab()->attachments; }
    LayersPanel* layers() const { return tab()->layers; }
    // A test that opens two documents passes a name for one of them, so that both do not share the
    // path of belge.pdf.
    PdfDocument* open(const QByteArray& pdf, const QString& name = QStringLiteral("belge.pdf"))
    {
        return window_harness::open_document(*window, tmp.filePath(name), pdf);
    }
    QString file(const QString& relative, const QByteArray& bytes)
    {
        return fixtures::write_file(tmp.filePath(relative), bytes);
    }

private slots:
    void init() { window = window_harness::fresh_window(); }
    // Qt Test runs this after a failed test too, so a check that returns early does not leave its
    // window to the next test.
    void cleanup() { window_harness::close_quietly(window); }

    // Two files called rapor.pdf from two folders, added to a document that holds one already,
    // become 1_rapor.pdf and 2_rapor.pdf in one undo step; the list shows file names and sizes.
    void add_same_names_from_two_folders()
    {
        PdfDocument* model = open(document_with_files());
        // Title and widget are both checked at index 5, so the panel cannot move to another place
        // while its label stays.
        QCOMPARE(tab()->sidebar->tabText(5), QStringLiteral("Ekler"));
        QCOMPARE(tab()->sidebar->widget(5), files());
        QCOMPARE(files()->tree->headerItem()->text(1), QStringLiteral("Boyut"));
        QCOMPARE(files()->add_btn->toolTip(), QStringLiteral("Dosya ekle"));
        const QString a = file("bir/rapor.pdf", "birinci");
        // The second file is empty on purpose: a file of no bytes must still become an entry of
        // its own.
        const QString b = file("iki/rapor.pdf", QByteArray());

        // Both paths go into the name field as one quoted string, the form a Qt file dialog takes
        // for several files. The answer is set up before the click, since the checks after the
        // click need the dialog to be over.
        answer_next(choose_file(QStringLiteral("\"%1\" \"%2\"").arg(a, b)));
        files()->add_btn->click();
        // The keys come back sorted, digits before letters, so the two new rows stand ahead of the
        // older ones although they were added last.
        QCOMPARE(column(files()->tree, 0, Qt::UserRole),
                 (QStringList{"1_rapor.pdf", "2_rapor.pdf", "evil", "rapor.pdf"}));
        QCOMPARE(column(files()->tree, 0), (QStringList{"rapor.pdf", "rapor.pdf", "../../evil.sh", "rapor.pdf"}));
        // 7, 0 and 19 bytes all round to 0.0 KB; 1536 / 1024 gives 1.5.
        QCOMPARE(column(files()->tree, 1), (QStringList{"0.0 KB", "0.0 KB", "0.0 KB", "1.5 KB"}));
        QCOMPARE(mupdf::embedded_file_contents(model->doc(), "1_rapor.pdf"), QByteArray("birinci"));
        QCOMPARE(model->undo_label(), QStringLiteral("Dosya ekle"));
        QVERIFY(model->modified());

        // One undo must take both new files away, and one redo must bring both back: 2 + 2 rows.
        window->action("edit.undo")->trigger();
        QCOMPARE(column(files()->tree, 0, Qt::UserRole), (QStringList{"evil", "rapor.pdf"}));
        window->action("edit.redo")->trigger();
        QCOMPARE(files()->tree->topLevelItemCount(), 4);

        // cancelling the dialog adds nothing and takes no step
        answer_next(choose_file(QString()));
        files()->add_btn->click();
        // The one step is the redone addition of both files; a second would mean the cancelled
        // dialog had recorded an edit.
        QCOMPARE(model->undo_history().size(), size_t(1));
    }

    // The document's name for a file climbs out of the folder; the dialog proposes only its last
    // part, the bytes go exactly where the user said, unchanged, and nothing lands elsewhere.
    void extract_hostile_name_by_double_click()
    {
        open(document_with_files());
        // The row needs a place on screen before its rectangle can be asked for and clicked, so
        // the panel is brought to the front first.
        tab()->sidebar->setCurrentWidget(files());
        QTreeWidgetItem* evil = row_named(files()->tree, "evil");
        QVERIFY(evil);
        files()->tree->setCurrentItem(evil);
        // Folder and name both differ from what the dialog proposes, so bytes found here can only
        // have followed the user's choice.
        const QString target = tmp.filePath("cikti/kayit.sh");
        QVERIFY(QDir().mkpath(tmp.filePath("cikti")));
        QString proposed;
        answer_next(choose_file(target, &proposed));
        // The rectangle is in viewport coordinates, which is why the mouse events go to the
        // viewport and not to the tree itself.
        const QRect rect = files()->tree->visualItemRect(evil);
        // the press that opens a double click, then the double click itself
        QTest::mousePress(files()->tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(files()->tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(QFile::exists(target));
        // "../../evil.sh" loses its folders and is proposed as evil.sh in the current folder.
        QCOMPARE(proposed, QDir::current().absoluteFilePath(QStringLiteral("evil.sh")));
        QCOMPARE(read(target), QByteArray("#!/bin/sh\nrm -rf ~\n"));
        // The content is a shell script, yet the extracted file must not carry the owner's execute
        // bit.
        QVERIFY(!(QFileInfo(target).permissions() & QFile::ExeOwner));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would show
        // here.
        QCOMPARE(QDir(tmp.filePath("cikti")).entryList(QDir::Files | QDir::Hidden), QStringList{"kayit.sh"});
        // Had the name been followed from cikti, "../../evil.sh" would have led one folder above
        // the temporary one, which is the place looked at here.
        QVERIFY(!QFile::exists(QDir(tmp.path()).absoluteFilePath("../evil.sh")));
        QVERIFY(!tab()->model->modified());
    }

    // An existing file is replaced only after the user agrees.
    void extract_over_existing_file_asks()
    {
        open(document_with_files());
        files()->tree->setCurrentItem(row_named(files()->tree, "rapor.pdf"));
        const QString existing = file("var.pdf", "eski");
        QString question;
        // Runs one extraction onto the existing file. The answers are queued before the click:
        // first the path, then the question, whose finder accepts nothing but a message box, so
        // the file dialog still open behind it is not mistaken for it.
        auto answer_question = [&](QMessageBox::StandardButton button, bool then_cancel) {
            answer_next(choose_file(existing));
            answer_next(
                [&question, button, then_cancel](QWidget* w) {
                    question = dialogs::box_text(w);
                    qobject_cast<QMessageBox*>(w)->button(button)->click();
                    // After "No" the file dialog is back and waits for another name, so it has to
                    // be cancelled or the click below would not return.
                    if (then_cancel)
                        answer_next([](QWidget* d) { qobject_cast<QDialog*>(d)->reject(); },
                                    [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); });
                },
                [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
            files()->extract_btn->click();
        };
        answer_question(QMessageBox::No, true);
        QVERIFY(question.contains(QStringLiteral("var.pdf")));
        QCOMPARE(read(existing), QByteArray("eski"));
        // Emptied so that the next check proves the question was asked again and is not the text
        // of the first round.
        question.clear();
        answer_question(QMessageBox::Yes, false);
        QVERIFY(!question.isEmpty());
        QCOMPARE(read(existing), QByteArray(1536, 'r'));
    }

    // No dialog answer is queued, so a confirmation would hold up the click. The undo must put the
    // entry back under its old key and in its old row.
    void delete_without_question_and_undo()
    {
        PdfDocument* model = open(document_with_files());
        files()->tree->setCurrentItem(row_named(files()->tree, "rapor.pdf"));
        files()->delete_btn->click();
        QCOMPARE(column(files()->tree, 0, Qt::UserRole), QStringList{"evil"});
        QCOMPARE(model->undo_label(), QStringLiteral("Eki sil"));
        window->action("edit.undo")->trigger();
        QCOMPARE(column(files()->tree, 0, Qt::UserRole), (QStringList{"evil", "rapor.pdf"}));
        // nothing current: nothing happens
        files()->tree->setCurrentItem(nullptr);
        // The one step was undone above, so can_undo() is already false and would turn true if
        // this click deleted something.
        files()->delete_btn->click();
        QVERIFY(!model->can_undo());
    }

    // Page edits leave both lists as they are, and each panel ignores the other's changes; a
    // change of the whole document lists both again.
    void panels_refresh_only_for_their_changes()
    {
        PdfDocument* model = open(fixtures::make_layers_pdf({"Kirmizi", "Mavi"}, "/Order [4 0 R 5 0 R]", 2));
        // The document comes without attachments; this entry gives the files list a first row to
        // mark, and topLevelItem(0) would be null without it.
        QVERIFY(model->edit("Dosya ekle", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                            [&] { mupdf::add_embedded_file(model->doc(), "x", "x", "x"); }));
        // a mark on the first row of each list: a rebuilt list has lost it
        auto mark = [](QTreeWidget* tree) { tree->topLevelItem(0)->setData(0, Qt::UserRole + 1, true); };
        // A newly made row holds nothing under this role, and an empty QVariant reads as false.
        // Qt::UserRole itself is left alone because it holds the key.
        auto kept = [](QTreeWidget* tree) { return tree->topLevelItem(0)->data(0, Qt::UserRole + 1).toBool(); };
        mark(files()->tree);
        mark(layers()->tree);
        // The edit changes nothing but still announces page 1 and records a step, so the undo
        // below takes back this step and not the attachment.
        QVERIFY(model->edit("Sayfa", DocumentChange::on_pages({1}), [] {}));
        window->action("edit.undo")->trigger();
        QVERIFY(kept(files()->tree) && kept(layers()->tree));

        // announce() is called without an edit, so the flag alone decides which list is filled
        // again. The rebuilt list is then marked anew, so that the next check starts with both
        // marks set.
        model->announce(DocumentChange::of(ChangeFlag::LAYERS));
        QVERIFY(kept(files()->tree) && !kept(layers()->tree));
        mark(layers()->tree);
        model->announce(DocumentChange::of(ChangeFlag::ATTACHMENTS));
        QVERIFY(!kept(files()->tree) && kept(layers()->tree));
        mark(files()->tree);
        model->announce(DocumentChange::of(ChangeFlag::DOCUMENT));
        QVERIFY(!kept(files()->tree) && !kept(layers()->tree));
    }

    void layer_list_and_empty_label()
    {
        open(fixtures::make_pdf(1));
        QCOMPARE(tab()->sidebar->widget(6), layers());
        QCOMPARE(layers()->tree->topLevelItemCount(), 0);
        // isVisibleTo() asks whether the label would show if its panel did; isVisible() would be
        // false whenever another sidebar page is in front.
        QVERIFY(layers()->empty_label->isVisibleTo(layers()));
        QCOMPARE(layers()->empty_label->text(), QStringLiteral("Bu belgede katman (OCG) yok."));

        // Objects 4 to 7 are the four layers in the order of their names. The nested arrays in
        // /Order make "Alt" a child and "En alt" a grandchild, and /OFF starts object 5, "Mavi",
        // hidden.
        open(fixtures::make_layers_pdf({"Kirmizi", "Mavi", "Alt", "En alt"},
                                       "/Order [4 0 R 5 0 R [6 0 R [7 0 R]]] /OFF [5 0 R]"),
             QStringLiteral("katmanli.pdf"));
        QVERIFY(!layers()->empty_label->isVisibleTo(layers()));
        // The rows are flat; depth is shown by two spaces a level, so depth 1 gives two spaces and
        // depth 2 gives four.
        QCOMPARE(column(layers()->tree, 0), (QStringList{"Kirmizi", "Mavi", "  Alt", "    En alt"}));
        QList<Qt::CheckState> states;
        for (int i = 0; i < layers()->tree->topLevelItemCount(); ++i)
            states << layers()->tree->topLevelItem(i)->checkState(0);
        QCOMPARE(states, (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked, Qt::Checked, Qt::Checked}));
        QCOMPARE(column(layers()->tree, 0, Qt::UserRole), (QStringList{"0", "1", "2", "3"}));
    }

    // Unticking the blue layer draws every page again without it; Undo and the modified mark stay
    // as they were, and undoing another edit keeps the layer hidden.
    void switching_redraws_every_page_without_undo()
    {
        PdfDocument* model = open(fixtures::make_layers_pdf({"Kirmizi", "Mavi"}, "/Order [4 0 R 5 0 R]", 2));
        // Puts one step on the undo stack, so the test can see that switching a layer neither adds
        // a step nor changes the label of the last one.
        QVERIFY(model->edit("Dosya ekle", DocumentChange::of(ChangeFlag::ATTACHMENTS),
                            [&] { mupdf::add_embedded_file(model->doc(), "x", "x", "x"); }));
        const size_t steps = model->undo_history().size();
        PdfView* view = tab()->view;
        // Samples the drawn page at the point (150, 50), scaled to pixels: at a scale of 2 that is
        // pixel (300, 100). It gives 1 for blue, 0 for another colour and -1 while the page has no
        // picture yet, so a page not drawn is not taken for one without the layer.
        auto blue_shown = [view](int pno) {
            const PageItem* item = view->items().at(pno);
            if (item->pixmap.isNull() || item->pix_scale <= 0)
                return -1;
            const QColor c = item->pixmap.pixelColor(QPoint(int(150 * item->pix_scale), int(50 * item->pix_scale)));
            return c.blue() > 200 && c.red() < 50 ? 1 : 0;
        };
        QTRY_COMPARE(blue_shown(0), 1);
        QTRY_COMPARE(blue_shown(1), 1);

        // filling the list acts on nothing
        QSignalSpy announced(model, &PdfDocument::changed);
        // Filling the list sets the check marks from code, and those changes must not be taken for
        // the user switching a layer.
        layers()->reload();
        QCOMPARE(announced.count(), 0);

        // Row 1 is "Mavi". Changing the check state from here reaches the panel the way a tick by
        // the user does, and must be announced once for both pages together.
        layers()->tree->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(announced.count(), 1);
        const DocumentChange change = announced.at(0).at(0).value<DocumentChange>();
        QCOMPARE(change.pages, (QList<int>{0, 1}));
        QTRY_COMPARE(blue_shown(0), 0);
        QTRY_COMPARE(blue_shown(1), 0);
        QCOMPARE(model->undo_history().size(), steps);
        QCOMPARE(model->undo_label(), QStringLiteral("Dosya ekle"));

        window->action("edit.undo")->trigger();
        QCOMPARE(layers()->tree->topLevelItem(1)->checkState(0), Qt::Unchecked);
        // Asks the document as well as the list, since the two would disagree if undo had brought
        // back the layer's earlier state.
        QCOMPARE(mupdf::layer_entries(model->doc())[1].on, false);
        QTRY_COMPARE(blue_shown(0), 0);

        layers()->tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
        QTRY_COMPARE(blue_shown(1), 1);
        // The only edit was undone, and hiding and showing the layer does not count as a change to
        // the file.
        QVERIFY(!model->modified());
    }
};

KORVANA_TEST_MAIN(TestAttachmentLayerPanels)
#include "test_attachment_layer_panels.moc"
