#pragma once
// A line stamped on every chosen page: a template with fields ({n}, {total}, {page}, {pages},
// {file}, {date}), its place on the page, font, size, colour, margin and numbering.

#include "color.h"
#include "operations/page_ranges.h"

#include <QDialog>
#include <QString>

class ColorButton;
class QComboBox;
class QLineEdit;
class QSpinBox;

struct HeaderFooterValues {
    QString tmpl;
    QString position; // "bottom-center", "top-left" …
    QString family;
    int size = 10;
    Rgb color;
    int margin = 28;
    int start = 1;
    int digits = 0;
    operations::PageList pages;
};

class HeaderFooterDialog : public QDialog {
    Q_OBJECT
public:
    HeaderFooterDialog(QWidget* parent, int page_count);

    // The values the controls hold now. Throws UserError when the page text cannot be read.
    HeaderFooterValues values() const;

    QComboBox* const tmpl;
    QComboBox* const position; // item data: the position name
    QComboBox* const family;
    QSpinBox* const size;
    ColorButton* const color;
    QSpinBox* const margin;
    QSpinBox* const start;
    QSpinBox* const digits;
    QLineEdit* pages = nullptr;

private:
    int page_count_;
};
