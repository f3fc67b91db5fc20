#pragma once
// Languages, resolution and pages for text recognition.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class OcrDialog : public QDialog {
    Q_OBJECT
public:
    OcrDialog(QWidget* parent, int page_count);

    QLineEdit* const lang; // Tesseract language codes joined by "+"
    QSpinBox* const dpi;
    QLineEdit* pages = nullptr;
    // Both unticked: pages are rebuilt as image + invisible text.
    QCheckBox* const text_layer_only; // keep the page, add only the invisible text
    QCheckBox* const skip_text_pages; // leave pages that already have text alone
};
