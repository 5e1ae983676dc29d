// Caption view of the main window: one image at an integer zoom factor over a dark gradient.
#include "gui/ZoomableImageArea.h"

#include <algorithm>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>

namespace {

constexpr int maxZoom = 8;

// The gradient runs from blue in the top left corner to black in the bottom right of the given
// size, so pixmap and bare view must each pass their own full size to get the whole run.
QLinearGradient diagonalGradient(const QSize &size)
{
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    gradient.setColorAt(0, QColor(0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 0));
    return gradient;
}

} // namespace

ZoomableImageArea::ZoomableImageArea(QWidget *parent)
    : QLabel(parent)
{
}

ZoomableImageArea::~ZoomableImageArea() = default;

void ZoomableImageArea::setImage(QImage *newImage)
{
    // Resetting to the pointer already held would delete the image and keep a dangling pointer, so
    // the same object is left alone and only rendered again.
    if (newImage != image.get())
        image.reset(newImage);
    if (!image || image->isNull()) {
        // Also drop the label's pixmap, so the scroll area no longer keeps the old extent.
        renderedPixmap.reset();
        clear();
    }
    // The factor is 0 until the first call, which turns it into 1; later images keep the zoom the
    // person chose.
    setZoomScale(zoomScale == 0 ? 1 : zoomScale);
    update();
}

void ZoomableImageArea::redraw()
{
    setZoomScale(zoomScale);
}

void ZoomableImageArea::setZoomScale(int zoom)
{
    // Stored before the image check, so a factor set while the view is empty applies to the next
    // image.
    zoomScale = zoom;
    if (!image || image->isNull())
        return;

    const QSize enlarged(image->width() * zoom, image->height() * zoom);
    QSize visible(0, 0);
    if (parentWidget()) {
        const QRegion region = parentWidget()->visibleRegion();
        if (!region.isEmpty())
            visible = region.boundingRect().size();
    }
    // Each axis takes the larger extent: a 100x50 image at zoom 3 is 300x150, and with 640x100
    // visible the pixmap becomes 640x150.
    const QSize size(std::max(enlarged.width(), visible.width()),
                     std::max(enlarged.height(), visible.height()));

    renderedPixmap.reset(new QPixmap(size));
    if (renderedPixmap->isNull()) {
        // Nothing to show (zero size, or more than the platform could allocate): the gradient.
        renderedPixmap.reset();
        clear();
        update();
        return;
    }
    // The painter is a member shared with paintEvent, so it must be ended here before anything
    // else can begin it.
    painter.begin(renderedPixmap.get());
    painter.fillRect(QRect(QPoint(0, 0), size), diagonalGradient(size));
    painter.drawImage(QRect(0, 0, enlarged.width(), enlarged.height()), *image);
    painter.end();
    setPixmap(*renderedPixmap);
    update();
}

void ZoomableImageArea::mousePressEvent(QMouseEvent *event)
{
    int zoom = zoomScale;
    if (event->button() == Qt::LeftButton) {
        if (zoom < maxZoom)
            ++zoom;
    } else if (zoom > 1) {
        --zoom;
    }
    if (zoom != zoomScale)
        setZoomScale(zoom);
}

void ZoomableImageArea::paintEvent(QPaintEvent *)
{
    if (!image || image->isNull() || !renderedPixmap) {
        fillGradient(size());
        // clear() in setImage drops the label text too, so a message has to be set after the image
        // is removed.
        if (!text().isEmpty()) {
            painter.begin(this);
            painter.setPen(Qt::white);
            painter.drawText(rect(), Qt::AlignCenter, text());
            painter.end();
        }
        return;
    }
    painter.begin(this);
    painter.drawPixmap(0, 0, *renderedPixmap);
    painter.end();
}

void ZoomableImageArea::fillGradient(const QSize &area)
{
    painter.begin(this);
    painter.fillRect(QRect(QPoint(0, 0), area), diagonalGradient(area));
    painter.end();
}
