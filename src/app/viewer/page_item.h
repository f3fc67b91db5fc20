#pragma once
// One page of the view's scene: a white sheet with a drop shadow and the last rendered image of
// the page, or of the part of it in view, stretched over it. The view lays items out and decides when images are rendered or
// dropped; the item only paints what it holds.

#include <QGraphicsItem>
#include <QImage>

class PageItem : public QGraphicsItem {
public:
    explicit PageItem(int pno);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void set_size(double w, double h);
    // Shows `image`, rendered at `scale` scene units per point, over `area` of the page (as
    // fractions of its width and height, so that it stays put when the zoom changes); a null
    // area is the whole page.
    void set_image(QImage image, double scale, const QRectF& area = QRectF());
    // Forgets the image; the page shows white until it is rendered again.
    void drop_image();

    int pno;
    double w = 10; // displayed page size in scene units
    double h = 10;
    // The last rendered image, null when none. It holds MuPDF's own samples: converting them to
    // the screen's pixel format would make every render dearer than it makes painting cheaper.
    QImage pixmap;
    double pix_scale = 0; // the view scale `pixmap` was rendered at; 0 marks it stale
    QRectF pix_area; // the part of the page `pixmap` shows, in fractions; null for all of it
    // The part of the page the image covers, in item coordinates.
    QRectF covered() const
    {
        return pix_area.isNull() ? QRectF(0, 0, w, h)
                                 : QRectF(pix_area.x() * w, pix_area.y() * h, pix_area.width() * w, pix_area.height() * h);
    }
};
