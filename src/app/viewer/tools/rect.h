#pragma once

#include "viewer/tools/gesture_handler.h"

// Shapes, stamps, images, links, fields, crop and zoom: a rubber band, squared with Shift.
class RectHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(RECT_TOOLS, tool); }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
};
