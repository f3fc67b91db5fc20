#include "shell/editor_application.h"

#include "errors.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include <iostream>

void show_failure(QWidget* parent, const QString& reason)
{
    QMessageBox::critical(parent, QStringLiteral("Hata"), QStringLiteral("İşlem başarısız:\n") + reason);
}

QString current_failure_text(const char* where)
{
    try {
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Korvana: " << where << ": " << e.what() << std::endl;
        return error_text(e);
    } catch (...) {
        std::cerr << "Korvana: " << where << ": an exception of an unknown type" << std::endl;
        return error_text(std::exception());
    }
}

EditorApplication::EditorApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool EditorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++caught_;
        tell(current_failure_text("event dispatch"));
        return false;
    }
}

void EditorApplication::tell(const QString& reason)
{
    // Shown from the event loop, once the handler that failed is gone: a modal box opened in the
    // middle of a paint or a drag would run the loop inside it. A handler that fails on every
    // event would otherwise stack box upon box.
    if (telling_)
        return;
    telling_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, reason] {
            show_failure(QApplication::activeWindow(), reason);
            telling_ = false;
        },
        Qt::QueuedConnection);
}
