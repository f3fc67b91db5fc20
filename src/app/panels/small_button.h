#pragma once
// The flat one-symbol tool buttons of the side panels' toolbars.

#include <QString>
#include <QToolButton>

#include <functional>

QToolButton* _small_button(const QString& text, const QString& tip, std::function<void()> slot);
