#pragma once
// Languages, resolution and pages for text recognition.

#include <QDialog>

class QLineEdit;
class QSpinBox;

class OcrDialog : public QDialog {
    Q_OBJECT
public:
    OcrDialog(QWidget* parent, int page_count);

    QLineEdit* const lang; // Tesseract language codes joined by "+"
    QSpinBox* const dpi;
    QLineEdit* pages = nullptr;
};
