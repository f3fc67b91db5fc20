#pragma once
// The "Ekler" sidebar panel: the document's embedded files, with adding files from disk,
// saving one to disk and deleting, each addition and deletion one undoable step.
//
// An embedded file's name is the document's word, not the user's: it is only ever proposed in
// a save dialog, made safe first, and the file is written, never opened.

#include <QWidget>

class PdfDocument;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class AttachmentPanel : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentPanel(PdfDocument* model, QWidget* parent = nullptr);

    // Lists the embedded files again.
    void reload();
    // "+": asks for files and embeds them, one undo step for all.
    void add();
    // "⤓" or a double click: saves the current row's file where the user says.
    void extract();
    // "✕": deletes the current row's file, without asking (it can be undone).
    void remove();

    QToolButton* add_btn;
    QToolButton* extract_btn;
    QToolButton* delete_btn;
    QTreeWidget* tree;

private:
    PdfDocument* model_;
};
