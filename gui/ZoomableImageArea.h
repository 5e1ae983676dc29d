// Caption view of the main window: one image at an integer zoom factor over a dark gradient.
#pragma once

#include <memory>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

class QMouseEvent;
class QPaintEvent;

// The left button zooms in, any other button zooms out (factor 1 to 8). The enlarged image is
// rendered once per change into a pixmap at least as large as the visible part of the parent,
// so painting and scrolling only copy it.
class ZoomableImageArea : public QLabel
{
    Q_OBJECT

public:
    explicit ZoomableImageArea(QWidget *parent = nullptr);
    ~ZoomableImageArea() override;

    // Takes ownership of image (null clears the view to the bare gradient); the image held
    // before is deleted unless it is the same object. Renders at the current zoom (1 at first).
    // Without an image the view shows its label text, when it has one, over the gradient.
    void setImage(QImage *image);
    // Renders again at the current zoom, so the gradient follows the visible size.
    void redraw();
    // Stores the factor and renders; no range check (the mouse keeps it within 1 to 8).
    void setZoomScale(int zoom);

    int getZoomScale() const { return zoomScale; }
    const QImage *getImage() const { return image.get(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fillGradient(const QSize &size);

    int zoomScale = 0;
    std::unique_ptr<QImage> image;
    std::unique_ptr<QPixmap> renderedPixmap;
    QPainter painter;
};
