#pragma once

#include "viewer/tools/gesture_handler.h"

// Text selection, annotations and fields: clicks, drags and double-clicks. The selections
// themselves are the view's, which other tools and commands share.
class SelectHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::SELECT; }
    Qt::CursorShape cursor(Tool) const override { return Qt::IBeamCursor; }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
    bool double_click(QPointF sp, Qt::MouseButton button) override;
};
