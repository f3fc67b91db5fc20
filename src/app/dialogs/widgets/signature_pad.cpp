#include "dialogs/widgets/signature_pad.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The margin around the strokes in an exported signature, in widget pixels.
constexpr double EXPORT_MARGIN = 6;

// A mouse reports a stroke as a handful of points per second of motion; joining them with
// straight lines shows every sample as a corner. The curve runs instead through the midpoints
// of successive points, each sample being the control point of a quadratic piece, so direction
// changes are rounded while the stroke still begins and ends exactly where the pen did.
QPainterPath smooth_path(const std::vector<QPointF>& points)
{
    QPainterPath path(points.front());
    path.lineTo((points[0] + points[1]) / 2);
    for (size_t i = 1; i + 1 < points.size(); ++i)
        path.quadTo(points[i], (points[i] + points[i + 1]) / 2);
    path.lineTo(points.back());
    return path;
}

} // namespace

SignaturePad::SignaturePad(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(520, 200);
    setCursor(Qt::CrossCursor);
}

void SignaturePad::clear()
{
    strokes.clear();
    update();
}

void SignaturePad::mousePressEvent(QMouseEvent* event)
{
    strokes.push_back({event->position()});
    update();
}

void SignaturePad::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || strokes.empty())
        return;
    strokes.back().push_back(event->position());
    update();
}

void SignaturePad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const int base = static_cast<int>(height() * 0.75);
    painter.setPen(QPen(QColor(200, 200, 200), 1, Qt::DashLine));
    painter.drawLine(20, base, width() - 20, base);
    painter.setRenderHint(QPainter::Antialiasing);
    _draw_strokes(painter, 1.0, QPointF(0, 0));
}

void SignaturePad::_draw_strokes(QPainter& painter, double scale, QPointF offset) const
{
    painter.setPen(QPen(color, pen_width * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const std::vector<QPointF>& stroke : strokes) {
        if (stroke.empty())
            continue;
        if (stroke.size() == 1) {
            painter.drawPoint((stroke.front() - offset) * scale);
            continue;
        }
        std::vector<QPointF> placed;
        placed.reserve(stroke.size());
        for (const QPointF& p : stroke)
            placed.push_back((p - offset) * scale);
        painter.drawPath(smooth_path(placed));
    }
}

std::optional<QImage> SignaturePad::to_image(double scale) const
{
    // QRectF::united skips empty rectangles, and a point is one: the extent is gathered by hand.
    double left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const std::vector<QPointF>& stroke : strokes)
        for (const QPointF& p : stroke) {
            left = any ? std::min(left, p.x()) : p.x();
            top = any ? std::min(top, p.y()) : p.y();
            right = any ? std::max(right, p.x()) : p.x();
            bottom = any ? std::max(bottom, p.y()) : p.y();
            any = true;
        }
    if (!any)
        return std::nullopt;
    QRectF box(QPointF(left, top), QPointF(right, bottom));
    box.adjust(-EXPORT_MARGIN, -EXPORT_MARGIN, EXPORT_MARGIN, EXPORT_MARGIN);
    QImage image(static_cast<int>(box.width() * scale), static_cast<int>(box.height() * scale),
                 QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    _draw_strokes(painter, scale, box.topLeft());
    return image;
}
