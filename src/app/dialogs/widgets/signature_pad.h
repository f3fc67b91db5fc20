#pragma once
// A white surface to sign on with the mouse; hands back the signature as a transparent image.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

class SignaturePad : public QWidget {
    Q_OBJECT
public:
    explicit SignaturePad(QWidget* parent = nullptr);

    // The points as the mouse reported them, in widget coordinates, one list per stroke. The
    // smoothing happens only when drawing, so these stay exactly what was drawn.
    std::vector<std::vector<QPointF>> strokes;
    QColor color{10, 30, 120};
    double pen_width = 2.6;

    void clear();
    // The strokes alone on a transparent background, cut to their extent plus a small margin
    // and enlarged `scale` times; none while nothing is drawn.
    std::optional<QImage> to_image(double scale = 3.0) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void _draw_strokes(QPainter& painter, double scale, QPointF offset) const;
};
