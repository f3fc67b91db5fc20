/*
 * Shifts the preview by the pointer's offset from the press; with Shift the smaller part is
 * zeroed, so (30, 12) becomes (30, 0).
 */
#include "viewer/tools/move_preview.h"

#include <QGraphicsItem>

#include <cmath>

void MovePreviewHandler::drag(const PressRecord& p, const Motion& m)
{
    QGraphicsItem* temp = host.temp();
    if (!temp)
        return;
    QPointF d = m.clamped - p.sp;
    if (gesture::shift(p.modifiers) || gesture::shift(m.modifiers)) {
        if (std::abs(d.x()) >= std::abs(d.y()))
            d.setY(0);
        else
            d.setX(0);
    }
    temp->setPos(d);
}
