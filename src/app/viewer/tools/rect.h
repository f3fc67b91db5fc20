#pragma once

#include "viewer/tools/gesture_handler.h"

#include <functional>

// Below this, in scene units, a dragged rectangle is a slip of the hand, not a shape.
inline constexpr double MIN_RECT = 3;

// Shapes, stamps, images, links, fields, crop and zoom: a rubber band, squared with Shift.
class RectHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return in_group(RECT_TOOLS, tool); }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;

    // While a command waits for a rectangle (PdfView::pick_rect) the next one dragged goes to
    // `done` (page, PDF coordinates), and the chosen tool comes back.
    void pick(std::function<void(int pno, QRectF rect)> done) { pick_ = std::move(done); }
    bool picking() const { return bool(pick_); }
    void stop_picking() { pick_ = nullptr; }

private:
    // What the rectangle becomes (rect_annots.cpp, rect_fields.cpp); false leaves the gesture
    // to the view: zoom and images.
    bool finish_own(const Gesture& gesture);
    void add_shape(Tool tool, int pno, QRectF rect);
    void add_redact_mark(int pno, QRectF rect);
    void add_whiteout(int pno, QRectF rect);
    void add_freetext(int pno, QRectF rect);
    // srect: the rectangle in scene units, whose displayed size fits the text.
    void add_stamp(int pno, QRectF rect, QRectF srect);
    // Each asks its questions before the edit, so that a cancelled one leaves no undo step.
    void add_link(int pno, QRectF rect);
    void add_field(Tool tool, int pno, QRectF rect);
    void crop(int pno, QRectF rect);

    std::function<void(int, QRectF)> pick_;
};
