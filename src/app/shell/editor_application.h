#pragma once
// The editor's application object. One editor serves every window, so an exception that leaves
// an event handler, a slot or a timer would end the process and take every open document with
// it. Event dispatch ends here instead: the failure is logged and the user is told in the box
// every guarded call shows, and the editor, its documents and their recovery copies go on.

#include <QApplication>
#include <QString>

#include <exception>

class QWidget;

// The box of a failed operation: "Hata", "İşlem başarısız:" and the Turkish reason.
void show_failure(QWidget* parent, const QString& reason);
// The Turkish reason of the exception being handled (call it inside a catch block), and its
// detail in the log.
QString current_failure_text(const char* where);

class EditorApplication : public QApplication {
    Q_OBJECT
public:
    EditorApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Failures caught at the event dispatch so far.
    int caught() const { return caught_; }

private:
    void tell(const QString& reason);

    int caught_ = 0;
    bool telling_ = false; // a box is on its way or open: later failures are only logged
};
