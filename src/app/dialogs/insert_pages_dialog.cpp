/*
 * Asks how many blank pages to insert, in what size and orientation, and where. The constructor
 * only fills the controls; a caller reads the answers straight from the public members.
 */
#include "dialogs/insert_pages_dialog.h"

#include "dialogs/widgets/buttons.h"
#include "operations/page_ranges.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

InsertPagesDialog::InsertPagesDialog(QWidget* parent, int, int)
    : QDialog(parent),
      count(new QSpinBox(this)),
      size(new QComboBox(this)),
      landscape(new QCheckBox(QStringLiteral("Yatay"), this)),
      where(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Boş sayfa ekle"));
    count->setRange(1, 500);
    count->setValue(1);
    // The empty QVariant tells this entry from the paper sizes, whose data is the paper name. It
    // comes first and is therefore the default.
    size->addItem(QStringLiteral("Geçerli sayfa ile aynı"), QVariant());
    // The name serves as both label and data, so the text shown is also the value a caller reads
    // back.
    for (const auto& paper : operations::PAPER_SIZES)
        size->addItem(QString::fromLatin1(paper.name), QString::fromLatin1(paper.name));
    where->addItems({QStringLiteral("Geçerli sayfadan sonra"), QStringLiteral("Geçerli sayfadan önce"),
                     QStringLiteral("Belgenin başına"), QStringLiteral("Belgenin sonuna")});

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Adet:"), count);
    form->addRow(QStringLiteral("Boyut:"), size);
    form->addRow(landscape);
    form->addRow(QStringLiteral("Konum:"), where);
    layout->addLayout(form);
    dialogs::_buttons(this, layout);
}
