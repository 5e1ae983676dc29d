// Preview of one converted caption on its video screen: bars, frame, crop lines, selection, excluded mark.
#pragma once

#include <memory>

#include <QImage>
#include <QLabel>
#include <QVector>

class QMouseEvent;
class QPaintEvent;

// Used by the main window (layout on: a centred 16:9 screen area), the caption editor (layout off,
// rectangle selection on) and the move-all dialog. The store-only setters do not repaint: callers
// repaint after a batch of changes; setImage repaints by itself.
class EditPane : public QLabel
{
    Q_OBJECT

public:
    explicit EditPane(QWidget *parent = nullptr, bool layout = true);
    ~EditPane() override;

    void setDimension(int width, int height);
    // y below the crop offset is raised to it.
    void setOffsets(int x, int y);
    void setCropOfsY(int ofs);
    // Takes ownership of image (may be null); width and height are the caption's size on the
    // screen, to which the image is scaled when drawn.
    void setImage(QImage *image, int width, int height);
    void setExcluded(bool excluded);
    // Also sets cineBarFactor to the height of one bar for that film ratio on a 16:9 screen.
    void setScreenRatio(double ratio);
    void setAllowSelection(bool allow);
    void removeSelection();
    // {startX, startY, endX, endY} relative to the caption's top-left corner, both ends inclusive;
    // empty unless selection is allowed and a valid selection exists.
    QVector<int> getSelection() const;

    const QImage *getImage() const { return image.get(); }
    int getOfsX() const { return ofsX; }
    int getOfsY() const { return ofsY; }
    int getDrawOfsY() const { return drawOfsY; }

signals:
    // A button release that is no part of a selection drag.
    void onMouseClicked(QMouseEvent *event);
    void selectionPerformed(bool valid);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<QImage> image;

public:
    // Set directly by the window and the dialogs, which then repaint the pane.
    int screenWidth = 1920;
    int screenHeight = 1080;

private:
    int ofsX = 0;
    int ofsY = 0;
    int imgWidth = 0;
    int imgHeight = 0;

public:
    double screenRatio = 21.0 / 9.0;
    double cineBarFactor = 5.0 / 42.0;
    int cropOfsY = 0;

private:
    bool validSelection = false;

public:
    // Draw the screen as a centred 16:9 area instead of filling the widget. The name hides
    // QWidget::layout(), which the pane never uses: it has no child widgets.
    bool layout;

private:
    void updateSelectionEnd(const QPoint &widgetPos);
    int toScreenX(int px) const;
    int toScreenY(int py) const;

    int selStartX = -1;
    int selEndX = 0;
    int selStartY = 0;
    int selEndY = 0;
    bool allowSelection = false;
    bool leftButtonPressed = false;

public:
    bool excluded = false;

private:
    double zoomX = 0;
    double zoomY = 0;
    int drawOfsY = 0;
};
