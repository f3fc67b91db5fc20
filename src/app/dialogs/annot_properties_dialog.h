#pragma once
// The properties of an existing annotation: author, comment, colours, line width and opacity.

#include "color.h"
#include "mupdf/annotations.h"

#include <QDialog>
#include <QString>

#include <optional>

class ColorButton;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

// The values after OK, read from the controls; which of them suit which annotation type is
// the caller's business.
using AnnotValues = mupdf::AnnotValues;

class AnnotPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the properties as the caller read them (mupdf::annot_properties); the dialog never
    // writes to the annotation.
    AnnotPropertiesDialog(QWidget* parent, const mupdf::AnnotProperties& stored);

    // Nothing on Cancel.
    static std::optional<AnnotValues> ask(QWidget* parent, const mupdf::AnnotProperties& stored);

    AnnotValues values() const;

    QLineEdit* const author_edit;
    QPlainTextEdit* const content_edit;
    ColorButton* const stroke_button;
    ColorButton* const fill_button;
    QDoubleSpinBox* const width_box;
    QSlider* const opacity_slider;
    // The modification date as stored; null when the annotation has none.
    QLabel* modified_label = nullptr;
};
