/*
 * Declares the handler that gathers one freehand stroke between press and release; its points wait
 * in a single vector, which cancel empties without adding anything.
 */
#pragma once

#include "viewer/tools/gesture_handler.h"

#include <vector>

// A freehand stroke, previewed as it is drawn.
class InkHandler final : public GestureHandler {
public:
    using GestureHandler::GestureHandler;
    bool handles(Tool tool) const override { return tool == Tool::INK; }
    void press(const PressRecord& press) override;
    void drag(const PressRecord& press, const Motion& motion) override;
    void release(Gesture& gesture, QGraphicsItem* temp) override;
    void cancel() override { stroke_.clear(); }

private:
    std::vector<QPointF> stroke_; // scene coordinates
};
