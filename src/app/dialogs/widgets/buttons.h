#pragma once
// The OK/Cancel row that ends every parameter dialog.

class QBoxLayout;
class QDialog;
class QDialogButtonBox;

namespace dialogs {

// A standard OK/Cancel box wired to the dialog's accept and reject, appended to `layout`. The
// captions are Qt's own, so they follow its installed Turkish translation. Called once the
// dialog's controls exist: its multi-line text boxes then pass Tab on to the next control, and
// Ctrl+Enter presses OK wherever the focus is.
QDialogButtonBox* _buttons(QDialog* dialog, QBoxLayout* layout);

} // namespace dialogs
