#include "dialogs/widgets/color_button.h"

#include <QColorDialog>
#include <QLayout>

namespace {

// Components become 0–255 by truncation, as the swatch's style sheet and the picker's start
// colour both show them.
int channel(double component)
{
    return static_cast<int>(component * 255);
}

} // namespace

ColorButton::ColorButton(Color color, bool allow_none, QWidget* parent)
    : QPushButton(parent), _color(color), _allow_none(allow_none)
{
    qRegisterMetaType<Color>("Color");
    setFixedSize(46, 24);
    // Set once: a caller's own tooltip (the stamp colour) must outlive later colour changes.
    setToolTip(QStringLiteral("Renk seç"));
    connect(this, &QPushButton::clicked, this, &ColorButton::_pick);
    _refresh();
}

void ColorButton::set_color(Color color)
{
    _color = color;
    _refresh();
}

void ColorButton::_refresh()
{
    if (!_color) {
        setText(QStringLiteral("Yok"));
        setStyleSheet(QString());
        return;
    }
    setText(QString());
    setStyleSheet(QStringLiteral("QPushButton{background-color: rgb(%1,%2,%3); border:1px solid #777; "
                                 "border-radius:3px;}")
                      .arg(channel(_color->r))
                      .arg(channel(_color->g))
                      .arg(channel(_color->b)));
}

void ColorButton::_pick()
{
    QColorDialog picker(this);
    // Qt's own dialog, never the platform's: only it has a layout to take the "no colour"
    // button, and it is the one a test can find and answer.
    picker.setOption(QColorDialog::DontUseNativeDialog);
    picker.setOption(QColorDialog::ShowAlphaChannel, false);
    const Rgb start = _color.value_or(Rgb{0, 0, 0});
    picker.setCurrentColor(QColor(channel(start.r), channel(start.g), channel(start.b)));
    if (_allow_none) {
        auto* none = new QPushButton(QStringLiteral("Renk yok (şeffaf)"), &picker);
        picker.layout()->addWidget(none);
        // QColorDialog hides done() as protected; through QDialog the override still runs.
        QDialog& dialog = picker;
        connect(none, &QPushButton::clicked, &picker, [&dialog] { dialog.done(NO_COLOR_RESULT); });
    }
    const int result = picker.exec();
    if (result == NO_COLOR_RESULT) {
        set_color(std::nullopt);
        emit colorChanged(_color);
    } else if (result == QDialog::Accepted) {
        const QColor chosen = picker.selectedColor();
        set_color(Rgb{chosen.redF(), chosen.greenF(), chosen.blueF()});
        emit colorChanged(_color);
    }
}
