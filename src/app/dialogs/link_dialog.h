#pragma once
// The question behind a new link: a web (or mail) address, or a page of this document.

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QRadioButton;
class QSpinBox;

// Where a new link leads.
struct LinkTarget {
    enum class Kind { Uri, Page };
    Kind kind = Kind::Uri;
    QString uri;  // for Uri: the address with a scheme ("https://" added when it had none)
    int page = 0; // for Page: 0-based index
};

class LinkDialog : public QDialog {
    Q_OBJECT
public:
    LinkDialog(QWidget* parent, int page_count);

    // Nothing on Cancel, and nothing when the address was left blank or untouched.
    static std::optional<LinkTarget> ask(QWidget* parent, int page_count);

    // The target the controls describe now, by the rules of ask.
    std::optional<LinkTarget> target() const;

    QRadioButton* const uri_button;
    QLineEdit* const uri_edit;
    QRadioButton* const page_button;
    QSpinBox* const page_box;
};
