#pragma once

#include "viewer/tools/gesture_handler.h"

// Lines, arrows and measurements; Shift held while moving snaps to 45°.
class LineHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(LINE_TOOLS, tool); }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;

private:
    // The running length, as a tooltip at the pointer and in the status bar.
    void show_measurement(int pno, QPointF a, QPointF b, QPoint global);
    // A measurement asks before it is added; sp0 and sp1 are scene coordinates.
    void add_line(Tool tool, int pno, QPointF sp0, QPointF sp1);
};
