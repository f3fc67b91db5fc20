#pragma once
// How many pages to put on one sheet, and on which paper.

#include <QDialog>

class QComboBox;

class NUpDialog : public QDialog {
    Q_OBJECT
public:
    explicit NUpDialog(QWidget* parent);

    QComboBox* const n; // item data: pages per sheet
    QComboBox* paper = nullptr;
};
