// Preview of one converted caption on its video screen: bars, frame, crop lines, selection, excluded mark.
#include "gui/EditPane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "engine/SubtitleProcessor.h"

namespace {

// v + 0.5 truncated toward zero; kept inside int so a degenerate scale cannot overflow the cast.
int roundHalf(double v)
{
    const double r = v + 0.5;
    if (std::isnan(r))
        return 0;
    const double lo = std::numeric_limits<int>::min();
    const double hi = std::numeric_limits<int>::max();
    return int(std::clamp(r, lo, hi));
}

} // namespace

EditPane::EditPane(QWidget *parent, bool layout)
    : QLabel(parent), layout(layout)
{
}

EditPane::~EditPane() = default;

void EditPane::setDimension(int width, int height)
{
    screenWidth = width;
    screenHeight = height;
}

void EditPane::setOffsets(int x, int y)
{
    ofsX = x;
    ofsY = y < cropOfsY ? cropOfsY : y;
}

void EditPane::setCropOfsY(int ofs)
{
    cropOfsY = ofs;
}

void EditPane::setImage(QImage *newImage, int width, int height)
{
    if (newImage != image.get())
        image.reset(newImage);
    imgWidth = width;
    imgHeight = height;
    update();
}

void EditPane::setExcluded(bool value)
{
    excluded = value;
}

void EditPane::setScreenRatio(double ratio)
{
    screenRatio = ratio;
    cineBarFactor = SubtitleProcessor::cineBarFactorOf(ratio);
}

void EditPane::setAllowSelection(bool allow)
{
    allowSelection = allow;
}

void EditPane::removeSelection()
{
    if (allowSelection)
        validSelection = false;
    update();
}

QVector<int> EditPane::getSelection() const
{
    if (!allowSelection || !validSelection)
        return {};
    return {selStartX - ofsX, selStartY - drawOfsY, selEndX - ofsX, selEndY - drawOfsY};
}

int EditPane::toScreenX(int px) const
{
    // Before the first paint there is no scale yet: every position is column 0.
    return zoomX > 0 ? roundHalf(px / zoomX) : 0;
}

int EditPane::toScreenY(int py) const
{
    return zoomY > 0 ? roundHalf(py / zoomY) : 0;
}

void EditPane::mousePressEvent(QMouseEvent *event)
{
    if (!allowSelection || event->button() != Qt::LeftButton)
        return;
    leftButtonPressed = true;
    validSelection = false;
    const QPoint pos = event->position().toPoint();
    selStartX = toScreenX(pos.x());
    selStartY = toScreenY(pos.y());
}

void EditPane::updateSelectionEnd(const QPoint &pos)
{
    selEndX = toScreenX(pos.x());
    selEndY = toScreenY(pos.y());
    // Where the pointer stands now decides: a drag back above or left of its start selects nothing,
    // whatever it passed on its way.
    validSelection = selStartX >= 0 && selEndX > selStartX && selEndY > selStartY;
}

void EditPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!leftButtonPressed)
        return;
    updateSelectionEnd(event->position().toPoint());
    update();
}

void EditPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (!allowSelection || event->button() != Qt::LeftButton) {
        emit onMouseClicked(event);
        return;
    }
    leftButtonPressed = false;
    updateSelectionEnd(event->position().toPoint());
    update();
    emit selectionPerformed(validSelection);
}

void EditPane::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();

    int x0 = 0, y0 = 0, areaW = w, areaH = h;
    if (layout) {
        areaH = (w * 9 + 8) / 16;
        areaW = w;
        if (areaH > h) {
            areaH = h;
            areaW = (h * 32 + 8) / 18;
        }
        x0 = (w - areaW + 1) / 2;
        y0 = (h - areaH + 1) / 2;
    }
    const int bar = roundHalf(areaH * cineBarFactor);

    QPainter painter(this);
    // The gradient ends at the area's size, not at its bottom-right corner.
    QLinearGradient gradient(QPointF(x0, y0), QPointF(areaW, areaH));
    gradient.setColorAt(0, QColor(0, 0, 255));
    gradient.setColorAt(1, QColor(0, 0, 0));
    painter.fillRect(QRect(x0, y0 + bar, areaW, areaH - bar), gradient);
    painter.fillRect(QRect(x0, y0, areaW, bar), Qt::black);
    painter.fillRect(QRect(x0, y0 + areaH - bar, areaW, bar), Qt::black);

    drawOfsY = ofsY;
    if (drawOfsY < cropOfsY)
        drawOfsY = cropOfsY;
    else if (drawOfsY > screenHeight - imgHeight - cropOfsY)
        drawOfsY = screenHeight - imgHeight - cropOfsY;

    // A zero screen size has no scale; the caption cannot be placed on it.
    zoomX = screenWidth > 0 ? double(areaW) / screenWidth : 0.0;
    zoomY = screenHeight > 0 ? double(areaH) / screenHeight : 0.0;

    if (!image || image->isNull() || imgWidth <= 0 || zoomX <= 0 || zoomY <= 0)
        return;

    const int x = x0 + roundHalf(zoomX * ofsX);
    const int y = y0 + roundHalf(zoomY * drawOfsY);
    const int cw = roundHalf(zoomX * imgWidth);
    const int ch = roundHalf(zoomY * imgHeight);

    painter.setPen(QColor(0, 255, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(x, y, cw - 1, ch - 1);
    painter.drawImage(QRect(x, y, cw, ch), *image);

    if (validSelection && !leftButtonPressed) {
        const int left = ofsX;
        const int right = ofsX + imgWidth;
        const int top = drawOfsY;
        const int bottom = drawOfsY + imgHeight;
        if (selStartX >= right || selEndX <= left || selStartY >= bottom || selEndY < top) {
            validSelection = false;
        } else {
            if (selStartX < left)
                selStartX = left;
            if (selEndX >= right)
                selEndX = right - 1;
            if (selStartY < top)
                selStartY = top;
            if (selEndY >= bottom)
                selEndY = bottom - 1;
        }
    }

    if (cropOfsY > 0) {
        painter.setPen(QColor(255, 0, 0));
        const int crop = roundHalf(zoomY * cropOfsY);
        painter.drawLine(x0, y0 + crop, x0 + areaW - 1, y0 + crop);
        painter.drawLine(x0, y0 + areaH - crop - 1, x0 + areaW - 1, y0 + areaH - crop - 1);
    }

    if (validSelection) {
        // Placed from the widget's corner, as the mouse maps positions: the pane that allows
        // selection runs with layout off, where the area's corner is the widget's.
        painter.setPen(QColor(255, 255, 0));
        painter.drawRect(roundHalf(zoomX * selStartX), roundHalf(zoomY * selStartY),
                         roundHalf(zoomX * (selEndX - selStartX)),
                         roundHalf(zoomY * (selEndY - selStartY)));
    }

    if (excluded) {
        painter.setPen(QColor(255, 0, 0));
        painter.drawLine(x0, y0, x0 + areaW - 1, y0 + areaH - 1);
        painter.drawLine(x0 + areaW, y0, x0 - 1, y0 + areaH - 1);
    }
}
