#include "viewer/page_item.h"

#include <QPainter>

PageItem::PageItem(int pno) : pno(pno)
{
}

QRectF PageItem::boundingRect() const
{
    // Covers the drop shadow, which is offset by 3 units.
    return QRectF(-2, -2, w + 8, h + 8);
}

void PageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QRectF page(0, 0, w, h);
    painter->fillRect(page.translated(3, 3), QColor(0, 0, 0, 45));
    painter->fillRect(page, Qt::white);
    if (pixmap.isNull())
        return;
    const QRectF target = covered();
    // An image made for the zoom shown covers its part pixel for pixel: drawn untransformed it
    // is a plain copy, where a scaled draw would resample every pixel of it on each paint.
    const QTransform& t = painter->worldTransform();
    const QRectF device = t.mapRect(target);
    if (t.type() <= QTransform::TxScale && painter->device()->devicePixelRatioF() == 1.0
        && std::abs(device.width() - pixmap.width()) <= 1 && std::abs(device.height() - pixmap.height()) <= 1) {
        painter->save();
        painter->resetTransform();
        painter->drawImage(device.topLeft().toPoint(), pixmap);
        painter->restore();
        return;
    }
    // A stale image stays up, stretched, until its replacement arrives.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, pixmap);
}

void PageItem::set_size(double new_w, double new_h)
{
    prepareGeometryChange();
    w = new_w;
    h = new_h;
}

void PageItem::set_image(QImage image, double scale, const QRectF& area)
{
    pixmap = std::move(image);
    pix_scale = scale;
    pix_area = area;
    update();
}

void PageItem::drop_image()
{
    pixmap = QImage();
    pix_scale = 0;
    pix_area = QRectF();
    update();
}
