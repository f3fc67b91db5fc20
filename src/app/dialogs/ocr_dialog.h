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
    QSpinBox* const dpi;   // 0: each page at the resolution of its scan
    QLineEdit* pages = nullptr;
    // Both unticked: pages that have text are left alone, the others keep everything and gain
    // an invisible text layer.
    QCheckBox* const include_text_pages; // read pages that already have text as well
    QCheckBox* const rerender;           // rebuild the pages as image + invisible text
};
