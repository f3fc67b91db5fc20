#pragma once
// How to split the document into files: every page alone, every N pages, typed groups of
// pages, or by the first level of bookmarks; and into which folder.

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class SplitDialog : public QDialog {
    Q_OBJECT
public:
    SplitDialog(QWidget* parent, int page_count, bool has_toc);

    QRadioButton* const r_each;
    QRadioButton* const r_every;
    QSpinBox* const every;
    QRadioButton* const r_ranges;
    QLineEdit* const ranges;
    QRadioButton* const r_toc;
    QLineEdit* const out_dir;
    QPushButton* const folder_button;
};
