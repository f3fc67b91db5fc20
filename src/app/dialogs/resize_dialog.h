#pragma once
// The paper size and orientation to fit pages to, and which pages.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class ResizeDialog : public QDialog {
    Q_OBJECT
public:
    ResizeDialog(QWidget* parent, int page_count);

    QComboBox* paper = nullptr;
    QCheckBox* const landscape;
    QLineEdit* pages = nullptr;
};
