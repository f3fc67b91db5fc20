#pragma once
// Work that waits for a widget's first frame: what the user does not need to see the window
// (opening files, the first page's trace) runs once the window is on the screen.

#include <QObject>

#include <functional>

class QWidget;

// Runs `then` once, right after the first paint of `widget` for which `ready` holds (any paint
// when `ready` is empty) has reached the screen. Owned by the widget; gone after running.
class AfterPaint : public QObject {
public:
    AfterPaint(QWidget* widget, std::function<bool()> ready, std::function<void()> then);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> ready_;
    std::function<void()> then_;
    bool done_ = false;
};
