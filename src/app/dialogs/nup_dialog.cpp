/*
 * Asks how many pages go on one sheet and on which paper. The constructor fills both boxes, and a
 * caller reads the choices from them.
 */
#include "dialogs/nup_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "dialogs/widgets/page_fields.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

NUpDialog::NUpDialog(QWidget* parent) : QDialog(parent), n(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Sayfa başına birden çok sayfa (N-up)"));
    // The number is stored as item data, so callers need not parse the label.
    for (int per_sheet : {2, 4, 6, 8, 9, 16})
        n->addItem(QStringLiteral("%1 sayfa / yaprak").arg(per_sheet), per_sheet);
    // Index 1 is 4 pages per sheet.
    n->setCurrentIndex(1);
    paper = dialogs::paper_box(this);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Düzen:"), n);
    form->addRow(QStringLiteral("Kağıt:"), paper);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Sonuç yeni bir sekmede açılır."), this));
    dialogs::_buttons(this, layout);
}
