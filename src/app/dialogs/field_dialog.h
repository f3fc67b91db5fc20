#pragma once
// The question behind a new form field: its name, tooltip and the options of its kind.

#include "mupdf/forms.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// What a new field is made with. The kind decides which of the later fields are filled in.
struct FieldValues {
    QString name;    // never empty
    QString tooltip; // as typed
    bool required = false;
    // text fields
    QString value;
    bool multiline = false;
    int fontsize = 0; // 0–72; 0 lets the viewer fit the text
    // check boxes
    bool checked = false;
    // drop-down lists (every other kind)
    QStringList choices;
};

class FieldDialog : public QDialog {
    Q_OBJECT
public:
    // Counts the field dialogs built since start-up, cancelled ones included, and numbers the
    // names it proposes (text_1, check_2 …). Never reset.
    static inline int counter = 0;

    // The field tools make text fields, check boxes and drop-down lists; any other kind is
    // asked for like a list.
    FieldDialog(QWidget* parent, mupdf::FieldKind kind);

    // Nothing on Cancel.
    static std::optional<FieldValues> ask(QWidget* parent, mupdf::FieldKind kind);

    // The values the controls hold now.
    FieldValues values() const;

    QLineEdit* const name_edit;
    QLineEdit* const tooltip_edit;
    QCheckBox* const required_box;
    // Only the controls of the dialog's kind exist; the others are null.
    QLineEdit* value_edit = nullptr;
    QSpinBox* fontsize_box = nullptr;
    QCheckBox* multiline_box = nullptr;
    QCheckBox* checked_box = nullptr;
    QPlainTextEdit* choices_edit = nullptr;
};
