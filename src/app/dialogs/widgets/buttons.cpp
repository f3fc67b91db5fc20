#include "dialogs/widgets/buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>

namespace dialogs {

QDialogButtonBox* _buttons(QDialog* dialog, QBoxLayout* layout)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    return box;
}

} // namespace dialogs
