#pragma once
// An ordered list of files to work on together (merging, making a PDF from images), which the
// user fills, trims and puts in order.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class FileListDialog : public QDialog {
    Q_OBJECT
public:
    // `extra`, when given, stands between the list and the OK/Cancel row.
    FileListDialog(QWidget* parent, const QString& title, const QString& filters,
                   const QStringList& initial = {}, QWidget* extra = nullptr);

    // The full paths in list order.
    QStringList paths() const;
    void add_paths(const QStringList& paths);

    QListWidget* const list;
    QPushButton* const add_button;
    QPushButton* const remove_button;
    QPushButton* const up_button;
    QPushButton* const down_button;
    QPushButton* const sort_button;
    QPushButton* const clear_button;

private:
    void move_current(int step);

    QString filters_;
};
