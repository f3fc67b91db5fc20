/*
 * Runs a modal dialog with a label, a text box and OK/Cancel, and returns what was typed only if
 * it was accepted.
 */
#include "dialogs/widgets/ask_multiline.h"

#include "dialogs/widgets/buttons.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace dialogs {

std::optional<QString> ask_multiline(QWidget* parent, const QString& title, const QString& label,
                                     const QString& text)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(label, &dialog));
    auto* edit = new QPlainTextEdit(text, &dialog);
    edit->setMinimumSize(380, 140);
    layout->addWidget(edit);
    _buttons(&dialog, layout);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is returned by value, so it outlives the dialog on the stack and its child
    // controls.
    return edit->toPlainText();
}

} // namespace dialogs
