#pragma once
// The colour swatch button of the dialogs and the tool-settings toolbar.

#include "color.h"

#include <QMetaType>
#include <QPushButton>

// Colours travel in signals (and through QSignalSpy and QVariant), so Qt must know the type.

class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(Color color = Rgb{0, 0, 0}, bool allow_none = false, QWidget* parent = nullptr);

    Color color() const { return _color; }
    // Stores the colour without announcing it: only the user's picks emit colorChanged.
    void set_color(Color color);

    // The result code the picker's "no colour" button closes it with.
    static constexpr int NO_COLOR_RESULT = 2;

signals:
    void colorChanged(Color color);

private:
    void _pick();
    void _refresh();

    Color _color;
    bool _allow_none;
};
