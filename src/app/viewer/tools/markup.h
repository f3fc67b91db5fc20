#pragma once

#include "viewer/tools/gesture_handler.h"

// Highlight, underline, strike-out, squiggly: select words by dragging, mark them on release.
class MarkupHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(MARKUP_TOOLS, tool); }
    Qt::CursorShape cursor(Tool) const override { return Qt::IBeamCursor; }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
};
