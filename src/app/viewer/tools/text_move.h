#pragma once

#include "operations/spans.h"
#include "viewer/tools/move_preview.h"

#include <vector>

// Moves a text block, or with Ctrl one line, by dragging a ghost of it.
class TextMoveHandler final : public MovePreviewHandler {
public:
    using MovePreviewHandler::MovePreviewHandler;
    bool handles(Tool tool) const override { return tool == Tool::TEXT_MOVE; }
    void press(const PressRecord& press) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
    void cancel() override { lines_.clear(); }

private:
    std::vector<operations::Line> lines_; // what the move carries
};
