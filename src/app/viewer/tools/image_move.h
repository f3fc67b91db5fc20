#pragma once

#include "viewer/tools/move_preview.h"

#include "mupdf/context.h"

#include <optional>

// Moves the image placement under the pointer, or scales and turns the selected one by its
// handles; the arrow keys nudge it, with Ctrl they turn (left, right) or scale it (up, down).
// The selection itself is the view's (it outlives gestures and is drawn with the overlays).
class ImageMoveHandler final : public MovePreviewHandler {
public:
    using MovePreviewHandler::MovePreviewHandler;
    bool handles(Tool tool) const override { return tool == Tool::IMAGE_MOVE; }
    // The handles of the selected image may lie outside the page.
    bool take_press(std::optional<int> pno, QPointF sp) override;
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void hover(QPointF sp) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
    bool key(QKeyEvent& event) override;
    void deactivate() override { clear_selection(); }
    void cancel() override;

private:
    bool has_selection() const;
    void clear_selection();
    // Whether the press or the pointer is on a handle of the selected image.
    bool start_handle(QPointF sp);
    bool hover_handle(QPointF sp);
    void update_transform(QPointF sp, bool shift);
    void finish_transform();
    void finish_move(int pno, QPointF sp0, QGraphicsItem* temp);
    // Ctrl+arrows: a step of scaling, `big` a larger one; held keys make one history step.
    void keyboard_change(int vx, int vy, bool big, bool repeat);
    void nudge(int dx, int dy, bool repeat);

    // A handle drag: the transform when it started, the handle (a corner or PdfView::ROTATE_KNOB)
    // and the press point in PDF coordinates of the selection's page.
    struct HandleDrag {
        fz_matrix start;
        int handle = 0;
        QPointF pt;
    };
    std::optional<HandleDrag> drag_;
    std::optional<fz_matrix> pending_; // the change the pointer asks for now
};
