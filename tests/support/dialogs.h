#pragma once
// Answering modal dialogs from a test: the answer is queued before the code under test opens
// the dialog, and runs as soon as a modal widget is active.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "dialog_watch.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dialogs {

// The active modal widget that wants an answer: a progress dialog goes away by itself.
inline QWidget* modal_to_answer()
{
    QWidget* modal = QApplication::activeModalWidget();
    return qobject_cast<QProgressDialog*>(modal) ? nullptr : modal;
}

// Runs `answer` with the next widget `find` reports — by default the active modal widget that
// is not a progress dialog — polling every 10 ms, for at most 5 s not counting the time work
// runs under a progress dialog.
inline void answer_next(std::function<void(QWidget*)> answer, std::function<QWidget*()> find = modal_to_answer)
{
    // The timer goes when it is done; the application takes it should the test end first.
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    ++answers_waiting();
    QObject::connect(timer, &QTimer::timeout, [timer, waited, answer, find] {
        QWidget* target = find();
        if (!target) {
            if (qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
                return;
            if ((*waited += 10) > 5000) {
                timer->stop();
                timer->deleteLater();
                --answers_waiting();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        --answers_waiting();
        answer(target);
    });
    timer->start();
}

// Runs `answer` with the next popup menu.
inline void answer_menu(std::function<void(QMenu*)> answer)
{
    answer_next([answer](QWidget* w) { answer(qobject_cast<QMenu*>(w)); },
                [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); });
}

// Queues answers for several dialogs in a row: each waits until the previous one was answered
// and the next modal widget is a different one.
inline void answer_sequence(std::vector<std::function<void(QWidget*)>> answers)
{
    if (answers.empty())
        return;
    auto rest = std::make_shared<std::vector<std::function<void(QWidget*)>>>(answers.begin() + 1, answers.end());
    auto first = answers.front();
    answer_next([first, rest](QWidget* w) {
        // the next answer waits until this dialog is gone, so it never sees it again
        QObject::connect(w, &QObject::destroyed, [rest] { answer_sequence(*rest); });
        first(w);
    });
}

// The text of a message box, for asserting on it.
inline QString box_text(QWidget* w)
{
    auto* box = qobject_cast<QMessageBox*>(w);
    return box ? box->text() : QString();
}

// Answers a message box with one of its standard buttons, remembering "title|text".
inline std::function<void(QWidget*)> press(QMessageBox::StandardButton button, QString* seen = nullptr)
{
    return [button, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        if (seen)
            *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        box->button(button)->click();
    };
}

// Answers a file dialog with `path` typed into its name field, as a user would; an empty path
// cancels. `proposed` receives what the dialog offered.
inline std::function<void(QWidget*)> choose_file(const QString& path, QString* proposed = nullptr)
{
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        // The dialog fills its folder view in the background and may apply its proposed name
        // late; answer once it has settled.
        QTimer::singleShot(50, dialog, [=] {
            if (proposed)
                *proposed = dialog->selectedFiles().value(0);
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            // selectFile ignores names that do not exist
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(path);
            else
                dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
}

// Answers a text or item input with `value`, or cancels it; `label` receives its label.
inline std::function<void(QWidget*)> input(const QString& value, bool ok = true, QString* label = nullptr)
{
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        QVERIFY(dialog);
        if (label)
            *label = dialog->labelText();
        dialog->setTextValue(value);
        ok ? dialog->accept() : dialog->reject();
    };
}

// Answers the next multi-line question with `text`, or cancels it when none is given.
inline void answer_multiline(std::optional<QString> text)
{
    answer_next([text](QWidget* w) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!text) {
            dialog->reject();
            return;
        }
        dialog->findChild<QPlainTextEdit*>()->setPlainText(*text);
        dialog->accept();
    });
}

} // namespace dialogs
