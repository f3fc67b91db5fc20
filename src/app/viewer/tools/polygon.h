#pragma once

#include "viewer/tools/gesture_handler.h"

#include <vector>

// A polygon collects its vertices over several clicks and keeps its preview between them; a
// double-click or Enter ends it, Escape drops it.
class PolygonHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::POLYGON; }
    bool take_press(std::optional<int> pno, QPointF sp) override;
    void hover(QPointF sp) override;
    bool keeps_temp() const override { return true; }
    bool double_click(QPointF sp, Qt::MouseButton button) override;
    bool key(QKeyEvent& event) override;
    void cancel() override { vertices_.clear(); }

private:
    void update_preview(QPointF cursor);
    void finish();

    int pno_ = 0; // a polygon stays on one page
    std::vector<QPointF> vertices_; // scene coordinates
};
