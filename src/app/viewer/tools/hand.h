#pragma once

#include "viewer/tools/gesture_handler.h"

// The hand: the view scrolls the pages as it drags; a click answers an empty signature field.
class HandHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::HAND; }
    Qt::CursorShape cursor(Tool) const override { return Qt::OpenHandCursor; }
    bool pans() const override { return true; }
    void click(QPointF sp) override;
};
