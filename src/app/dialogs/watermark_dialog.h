#pragma once
// What to stamp across the pages: a text (font, size, colour, angle) or a picture (width as a
// share of the page), with its opacity, the pages and whether it goes under the content.

#include "color.h"
#include "operations/page_ranges.h"

#include <QDialog>
#include <QString>

class ColorButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

struct WatermarkValues {
    QString mode; // "text" or "image"
    QString text;
    QString family;
    int size = 72;
    Rgb color;
    int angle = 45;
    bool bold = true;
    QString image;
    double scale = 0.5;
    double opacity = 0.25;
    operations::PageList pages;
    bool overlay = true;
};

class WatermarkDialog : public QDialog {
    Q_OBJECT
public:
    WatermarkDialog(QWidget* parent, int page_count);

    // The values the controls hold now. Throws UserError when the page text cannot be read.
    WatermarkValues values() const;

    QTabWidget* const tabs;
    QPlainTextEdit* const text;
    QComboBox* const family;
    QSpinBox* const size;
    ColorButton* const color;
    QSpinBox* const angle;
    QCheckBox* const bold;
    QLineEdit* const image;
    QPushButton* const choose;
    QSpinBox* const scale;
    QSlider* const opacity;
    QLineEdit* pages = nullptr;
    QCheckBox* const under;

private:
    int page_count_;
};
