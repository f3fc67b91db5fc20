/*
 * Polls the active modal widget from a timer that belongs to the application, so QApplication must
 * exist before the watch starts; ticks also arrive inside a dialog's own event loop. A tick that
 * meets a new dialog only notes it and starts a clock, and later ticks compare that clock with the
 * patience.
 */
#include "dialog_watch.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <memory>

namespace dialogs {

int& answers_waiting()
{
    static int waiting = 0;
    return waiting;
}

void watch_unexpected_dialogs(int patience_ms)
{
    auto* timer = new QTimer(qApp);
    // owned by the timer's connection, which goes with the application
    auto seen = std::make_shared<QPointer<QWidget>>();
    auto since = std::make_shared<QElapsedTimer>();
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<QProgressDialog*>(modal) || answers_waiting() > 0) {
            *seen = nullptr;
            return;
        }
        // A QPointer turns null when its widget dies, so a new dialog at the same address still
        // starts its own clock.
        if (seen->data() != modal) {
            *seen = modal;
            since->start();
            return;
        }
        if (since->elapsed() < patience_ms)
            return;
        QString what = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            what += QStringLiteral(": ") + box->text();
        *seen = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        const QByteArray message = "a dialog no test answered was open: " + what.toUtf8();
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    });
    timer->start();
}

} // namespace dialogs
