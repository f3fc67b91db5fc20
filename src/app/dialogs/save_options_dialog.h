#pragma once
// What an optimized save does: image recompression, fonts, content streams, linearisation and
// clean-up. A profile sets the three image controls at once.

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
    QCheckBox* const linear;
    QCheckBox* const remove_annots;
    QCheckBox* const scrub;

private:
    void apply_profile(int index);
};
