#pragma once

#include "viewer/tools/gesture_handler.h"

// Tools that act once, at the press point, when the button comes up.
class ClickHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override;
    Qt::CursorShape cursor(Tool tool) const override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;

private:
    // click_text.cpp: sp in scene coordinates, pt in PDF coordinates.
    void add_text(int pno, QPointF sp);
    void edit_text(int pno, QPointF pt);
    // Asks for the note's text; pt in PDF coordinates.
    void add_note(int pno, QPointF pt);
    // Deletes the annotation, or else the form field, under a PDF point.
    void erase(int pno, QPointF pt);
};
