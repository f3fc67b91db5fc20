/*
 * Builds a flat tool button whose click runs the given callback; with an empty callback a click
 * does nothing.
 */
#include "panels/small_button.h"

QToolButton* _small_button(const QString& text, const QString& tip, std::function<void()> slot)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    QObject::connect(button, &QToolButton::clicked, button, [slot = std::move(slot)] {
        if (slot)
            slot();
    });
    return button;
}
