#pragma once
// How many blank pages to insert, of which size and orientation, and where.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

class InsertPagesDialog : public QDialog {
    Q_OBJECT
public:
    // The page count and the current page are the command's business; the dialog only asks.
    InsertPagesDialog(QWidget* parent, int page_count, int current);

    QSpinBox* const count;
    QComboBox* const size; // item data: a paper name, or none for the current page's size
    QCheckBox* const landscape;
    QComboBox* const where; // 0 after the current page, 1 before it, 2 at the start, 3 at the end
};
