#pragma once
// What an optimized save does: image recompression, fonts, content streams and clean-up. A
// profile sets the three image controls at once. There is no fast web view: the linearised
// files MuPDF 1.21 writes carry hint tables that no checker accepts.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

class SaveOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveOptionsDialog(QWidget* parent);

    QComboBox* const preset;
    QCheckBox* const images;
    QSpinBox* const dpi;
    QSpinBox* const quality;
    QCheckBox* const gray;
    QCheckBox* const subset;
    QCheckBox* const clean;
    QCheckBox* const remove_annots;
    QCheckBox* const scrub;

private:
    void apply_profile(int index);
};
