#pragma once
// Fields that several page and file dialogs share: the page-range line and the paper list.

class QComboBox;
class QFormLayout;
class QLineEdit;
class QWidget;

namespace dialogs {

// A row "Sayfalar (1-{count}):" with a line preset to "tümü". The text is checked by the
// command that reads it, with the page-range syntax, not here.
QLineEdit* page_range_row(QFormLayout* form, int page_count, QWidget* parent);

// The paper names in the program's order, not editable, `current` chosen.
QComboBox* paper_box(QWidget* parent, const char* current = "A4");

} // namespace dialogs
