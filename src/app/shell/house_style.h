#pragma once
// The look of the editor's tool bars and tabs: Fusion with flat tool bars, a little room around
// their buttons and a rounded highlight behind the checked one. A style rather than a style
// sheet: under a sheet every widget is polished, sized and painted through Qt's sheet machinery,
// which cost the window a sixth of its start-up and each new document tab half its build time.

#include <QProxyStyle>

namespace theme {

class HouseStyle : public QProxyStyle {
public:
    HouseStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
    using QProxyStyle::polish;
    void polish(QWidget* widget) override;
};

// Room between a status bar label's text and its neighbours, in pixels on either side.
inline constexpr int STATUS_LABEL_PADDING = 6;
// The checked tool button's highlight: corner radius in pixels.
inline constexpr qreal CHECKED_TOOL_RADIUS = 4;

} // namespace theme
