/*
 * Keeps an ordered file list in which each row shows just the file name and carries its full path
 * as item data. Dragging, sorting and the move buttons rearrange whole items, so a path travels
 * with its row and no second list has to be kept in step. Files from the constructor and from the
 * picker both enter through add_paths(), and paths() reads the result back from top to bottom.
 */
#include "dialogs/file_list_dialog.h"

#include "dialogs/widgets/buttons.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

FileListDialog::FileListDialog(QWidget* parent, const QString& title, const QString& filters,
                               const QStringList& initial, QWidget* extra)
    : QDialog(parent),
      list(new QListWidget(this)),
      add_button(new QPushButton(QStringLiteral("Ekle…"), this)),
      remove_button(new QPushButton(QStringLiteral("Kaldır"), this)),
      up_button(new QPushButton(QStringLiteral("Yukarı"), this)),
      down_button(new QPushButton(QStringLiteral("Aşağı"), this)),
      sort_button(new QPushButton(QStringLiteral("Ada göre sırala"), this)),
      clear_button(new QPushButton(QStringLiteral("Temizle"), this)),
      filters_(filters)
{
    setWindowTitle(title);
    resize(560, 420);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    // Several rows can be selected for removal, but the up and down buttons move only the current
    // one.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {add_button, remove_button, up_button, down_button, sort_button, clear_button})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    // Adding the widget to the layout makes the dialog its parent, so it is destroyed along with
    // the dialog.
    if (extra)
        layout->addWidget(extra);
    dialogs::_buttons(this, layout);

    connect(add_button, &QPushButton::clicked, this, [this] {
        // A cancelled picker returns an empty list, which adds nothing.
        add_paths(QFileDialog::getOpenFileNames(this, QStringLiteral("Dosya seç"), QString(), filters_));
    });
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a separate
    // list, so the loop is not disturbed by rows disappearing.
    connect(remove_button, &QPushButton::clicked, this, [this] { qDeleteAll(list->selectedItems()); });
    connect(up_button, &QPushButton::clicked, this, [this] { move_current(-1); });
    connect(down_button, &QPushButton::clicked, this, [this] { move_current(1); });
    // Sorts by the visible file name, not the folder, and compares it as text: "page10" comes
    // before "page2".
    connect(sort_button, &QPushButton::clicked, this, [this] { list->sortItems(Qt::AscendingOrder); });
    connect(clear_button, &QPushButton::clicked, list, &QListWidget::clear);
    add_paths(initial);
}

void FileListDialog::add_paths(const QStringList& paths)
{
    for (const QString& path : paths) {
        // Passing the list as parent appends the item and gives the list ownership. A path added
        // twice gets two rows.
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list);
        item->setToolTip(path);
        item->setData(Qt::UserRole, path);
    }
}

QStringList FileListDialog::paths() const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

void FileListDialog::move_current(int step)
{
    const int row = list->currentRow();
    const int target = row + step;
    // Covers an empty list or no current row (-1) as well as both ends: with three rows, moving
    // row 2 down gives target 3 and is ignored.
    if (row < 0 || target < 0 || target >= list->count())
        return;
    // takeItem() hands ownership over until insertItem() gives it back. The target fits the
    // shortened list in both directions: in A B C, moving A down leaves B C, and inserting at 1
    // gives B A C.
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(target, item);
    // Taking the item out made another row current. Restoring it lets repeated clicks carry the
    // same file further.
    list->setCurrentItem(item);
}
