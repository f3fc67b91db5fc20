#pragma once
// Format, resolution, transparency and pages for exporting pages as images.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class ExportImagesDialog : public QDialog {
    Q_OBJECT
public:
    ExportImagesDialog(QWidget* parent, int page_count);

    QComboBox* const fmt;
    QSpinBox* const dpi;
    QCheckBox* const alpha;
    QLineEdit* pages = nullptr;
};
