/*
 * Wraps Fusion and changes a few cases, passing everything else on to it. A checked tool button
 * takes two steps: drawComplexControl swaps the text colour and calls the base, whose drawing of
 * the button's panel comes back through the proxy to drawPrimitive, which fills the highlight.
 */
#include "shell/house_style.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOption>

namespace theme {

namespace {

constexpr int TOOLBAR_SPACING = 2;
constexpr int TOOLBAR_MARGIN = 2;

} // namespace

// The proxy takes ownership of the Fusion style created here.
HouseStyle::HouseStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int HouseStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ToolBarItemSpacing:
        return TOOLBAR_SPACING;
    case PM_ToolBarItemMargin:
        return TOOLBAR_MARGIN;
    // With no frame width added, the item margin alone sets the room at the tool bar's edge: 0 + 2
    // = 2 pixels.
    case PM_ToolBarFrameWidth:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void HouseStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == PE_FrameTabWidget)
        return; // the pages sit flush in the window
    if (element == PE_PanelButtonTool && (option->state & State_On)) {
        // Save and restore keep the antialiasing hint from reaching whatever the same painter
        // draws next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option->rect), CHECKED_TOOL_RADIUS, CHECKED_TOOL_RADIUS);
        painter->fillPath(shape, option->palette.brush(QPalette::Highlight));
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void HouseStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    if (element == CE_ToolBar)
        return; // flat: the window's own background shows through
    QProxyStyle::drawControl(element, option, painter, widget);
}

void HouseStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
    if (control == CC_ToolButton && (option->state & State_On)) {
        // the label reads in the highlight's own text colour
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            // The option is const and belongs to the caller, so the palette is changed on a copy
            // that lasts for this call.
            QStyleOptionToolButton checked(*button);
            // Setting the brush without a colour group applies it to every group, so the text
            // colour holds whichever group the label is drawn with.
            checked.palette.setBrush(QPalette::ButtonText, checked.palette.brush(QPalette::HighlightedText));
            QProxyStyle::drawComplexControl(control, &checked, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect HouseStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // Goes with the skipped PE_FrameTabWidget above: the pages get the whole pane, and restoring
    // the frame alone would leave them covering it.
    if (element == SE_TabWidgetTabContents) // no frame around the pages, so no room kept for one
        return QProxyStyle::subElementRect(SE_TabWidgetTabPane, option, widget);
    return QProxyStyle::subElementRect(element, option, widget);
}

void HouseStyle::polish(QWidget* widget)
{
    // The base runs first, then the margins are set to fixed values, so polishing a label again
    // adds nothing. Only direct children of a status bar match; two neighbouring labels keep at
    // least 6 + 6 = 12 pixels between their texts.
    QProxyStyle::polish(widget);
    // status bar texts keep clear of each other and of the window's edge
    if (qobject_cast<QLabel*>(widget) && qobject_cast<QStatusBar*>(widget->parentWidget()))
        widget->setContentsMargins(STATUS_LABEL_PADDING, 0, STATUS_LABEL_PADDING, 0);
}

} // namespace theme
