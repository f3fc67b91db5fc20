#include "dialogs/widgets/buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

namespace dialogs {

QDialogButtonBox* _buttons(QDialog* dialog, QBoxLayout* layout)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);

    // In a multi-line box Enter is a line break, so Enter cannot end the dialog there and Tab
    // would only put a tab character into text that is meant for a page: Tab goes on to the
    // next control as in every other field, and Ctrl+Enter is OK from anywhere.
    for (QPlainTextEdit* edit : dialog->findChildren<QPlainTextEdit*>())
        edit->setTabChangesFocus(true);
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        QObject::connect(new QShortcut(keys, dialog), &QShortcut::activated, ok, &QPushButton::click);
    return box;
}

} // namespace dialogs
