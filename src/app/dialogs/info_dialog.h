#pragma once
// Read-only dialogs that show what a command found: a two-column property table (document
// information, keyboard shortcuts) and a text viewer that colours unified differences.

#include <QDialog>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class QTableWidget;
class QTextEdit;

class InfoDialog : public QDialog {
    Q_OBJECT
public:
    // Each row is (property, value); values show as their text, numbers in decimal.
    InfoDialog(QWidget* parent, const QString& title, const QVector<QPair<QString, QVariant>>& rows);

    QTableWidget* const table;
};

class TextResultDialog : public QDialog {
    Q_OBJECT
public:
    TextResultDialog(QWidget* parent, const QString& title, const QString& text);

    QTextEdit* const editor;
};

// The rich text TextResultDialog shows for `text`: every line escaped, added lines green,
// removed lines red, hunk headers blue, all in one <pre> block.
QString diff_html(const QString& text);
