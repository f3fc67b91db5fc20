// The parameter dialogs of the page and file commands: their starting values and the few
// controls that act on their own (the file list's buttons, the save profiles).

#include "dialogs/file_list_dialog.h"
#include "dialogs/insert_pages_dialog.h"
#include "dialogs/nup_dialog.h"
#include "dialogs/resize_dialog.h"
#include "dialogs/save_options_dialog.h"
#include "dialogs/split_dialog.h"
#include "test_main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

// Builds the parameter dialogs directly, without a main window and without running them, and reads
// their public controls. Clicks and value changes take effect at once through direct signals, so
// each result is checked on the next line. The dialogs are local to each test, but within a test
// the steps build on one another.
class TestPageDialogs : public QObject {
    Q_OBJECT
private slots:
    void split_dialog_sizes_its_number_box_by_the_page_count()
    {
        SplitDialog three(nullptr, 3, false);
        QCOMPARE(three.every->minimum(), 1);
        QCOMPARE(three.every->maximum(), 3);
        // The box starts at 10 or at the page count if that is smaller: 3 here, 10 for the forty
        // pages below.
        QCOMPARE(three.every->value(), 3);
        QVERIFY(three.r_every->isChecked());
        // The third constructor argument decides whether r_toc can be chosen: false here, true
        // below.
        QVERIFY(!three.r_toc->isEnabled());

        SplitDialog forty(nullptr, 40, true);
        QCOMPARE(forty.every->value(), 10);
        QVERIFY(forty.r_toc->isEnabled());
        forty.r_toc->setChecked(true);
        QVERIFY(!forty.r_every->isChecked());
        QCOMPARE(forty.ranges->text(), QStringLiteral("1-3, 4-6, 7-"));

        SplitDialog empty(nullptr, 0, false);
        // With no pages the maximum stays at 1, so it never falls below the minimum.
        QCOMPARE(empty.every->maximum(), 1);
    }

    void file_list_buttons_keep_the_order_the_user_makes()
    {
        // Two of the files share the name b.pdf in different folders. The list shows names only,
        // and the tooltip with the full path tells them apart.
        FileListDialog dialog(nullptr, QStringLiteral("PDF birleştir"), QStringLiteral("PDF (*.pdf)"),
                              {QStringLiteral("/a/b.pdf"), QStringLiteral("/z/a.pdf"), QStringLiteral("/c/b.pdf")});
        QCOMPARE(dialog.list->item(0)->text(), QStringLiteral("b.pdf"));
        QCOMPARE(dialog.list->item(0)->toolTip(), QStringLiteral("/a/b.pdf"));

        dialog.list->setCurrentRow(0);
        dialog.up_button->click(); // already first
        QCOMPARE(dialog.paths().first(), QStringLiteral("/a/b.pdf"));
        dialog.down_button->click();
        QCOMPARE(dialog.paths(), QStringList({"/z/a.pdf", "/a/b.pdf", "/c/b.pdf"}));
        // The current row follows the moved file from 0 to 1, so further clicks keep moving the
        // same one.
        QCOMPARE(dialog.list->currentRow(), 1);
        dialog.list->setCurrentRow(2);
        dialog.down_button->click(); // already last
        QCOMPARE(dialog.paths().last(), QStringLiteral("/c/b.pdf"));

        // Sorting goes by the shown name; two files of one name both stay.
        dialog.sort_button->click();
        QCOMPARE(dialog.list->count(), 3);
        QCOMPARE(dialog.list->item(0)->text(), QStringLiteral("a.pdf"));
        QCOMPARE(dialog.list->item(1)->text(), QStringLiteral("b.pdf"));
        QCOMPARE(dialog.list->item(2)->text(), QStringLiteral("b.pdf"));

        // Clearing first leaves row 0 as the sole selected row, so exactly one of the three files
        // goes.
        dialog.list->clearSelection();
        dialog.list->item(0)->setSelected(true);
        dialog.remove_button->click();
        QCOMPARE(dialog.list->count(), 2);
        dialog.clear_button->click();
        QVERIFY(dialog.paths().isEmpty());
    }

    void save_profiles_set_the_image_controls()
    {
        SaveOptionsDialog dialog(nullptr);
        QCOMPARE(dialog.preset->currentIndex(), 1);
        QVERIFY(dialog.images->isChecked());
        QCOMPARE(dialog.dpi->value(), 150);
        QCOMPARE(dialog.quality->value(), 75);
        QVERIFY(dialog.subset->isChecked() && dialog.clean->isChecked());
        QVERIFY(!dialog.scrub->isChecked() && !dialog.gray->isChecked());
        // no fast web view offered that the written file would not deliver
        for (const QCheckBox* box : dialog.findChildren<QCheckBox*>())
            QVERIFY2(!box->text().contains(QStringLiteral("linearize")), qPrintable(box->text()));

        // Profile 2 sets 96 dpi and quality 55. Passing through it first shows that profile 3
        // writes nothing: a reset would bring back other numbers.
        dialog.preset->setCurrentIndex(2);
        dialog.preset->setCurrentIndex(3); // custom keeps what is there
        QCOMPARE(dialog.dpi->value(), 96);
        QCOMPARE(dialog.quality->value(), 55);
        // Profile 0 turns image handling off yet still writes both numbers, taking dpi from 96
        // back to 150 and quality to 85.
        dialog.preset->setCurrentIndex(0);
        QVERIFY(!dialog.images->isChecked());
        QCOMPARE(dialog.dpi->value(), 150);
        QCOMPARE(dialog.quality->value(), 85);
        // a hand edit does not switch the profile
        dialog.dpi->setValue(200);
        // The link runs one way: the profile sets the controls, but a changed control leaves the
        // profile alone.
        QCOMPARE(dialog.preset->currentIndex(), 0);
    }

    void page_dialogs_start_where_the_user_expects()
    {
        NUpDialog nup(nullptr);
        // The number of pages per sheet is read from the entry's data, so the wording shown to the
        // user can change freely.
        QCOMPARE(nup.n->currentData().toInt(), 4);
        QCOMPARE(nup.paper->currentText(), QStringLiteral("A4"));
        QCOMPARE(nup.paper->count(), 5);

        ResizeDialog resize(nullptr, 12);
        QCOMPARE(resize.paper->currentText(), QStringLiteral("A4"));
        QVERIFY(!resize.landscape->isChecked());
        QCOMPARE(resize.pages->text(), QStringLiteral("tümü"));

        InsertPagesDialog insert(nullptr, 5, 2);
        QCOMPARE(insert.count->maximum(), 500);
        // The first entry carries no paper name in its data, unlike a named paper such as A4 at
        // index 2.
        QVERIFY(insert.size->currentData().isNull());
        QCOMPARE(insert.size->itemData(2).toString(), QStringLiteral("A4"));
        QCOMPARE(insert.where->count(), 4);
        // Index 0 is the place chosen at the start; index 1 means before the current page, so
        // reordering the entries changes what an index selects.
        QCOMPARE(insert.where->currentIndex(), 0);
    }
};

KORVANA_TEST_MAIN(TestPageDialogs)
#include "test_page_dialogs.moc"
