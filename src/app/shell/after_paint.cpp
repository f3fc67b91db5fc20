#include "shell/after_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterPaint::AfterPaint(QWidget* widget, std::function<bool()> ready, std::function<void()> then)
    : QObject(widget), ready_(std::move(ready)), then_(std::move(then))
{
    widget->installEventFilter(this);
}

bool AfterPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && !done_ && (!ready_ || ready_())) {
        done_ = true;
        watched->removeEventFilter(this);
        // painting and handing the frame to the screen end before queued calls run
        QTimer::singleShot(0, parent(), [this] {
            then_();
            deleteLater();
        });
    }
    return false;
}
