#pragma once

#include "viewer/tools/gesture_handler.h"

// Moving text or an image: the preview follows the pointer, locked to one axis with Shift.
class MovePreviewHandler : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    Qt::CursorShape cursor(Tool) const override { return Qt::SizeAllCursor; }
    void drag(const PressRecord& press, const Motion& motion) override;
};
