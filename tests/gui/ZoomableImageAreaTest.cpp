// Zoom steps, pixmap size against the visible area, and what the caption view draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include "gui/ZoomableImageArea.h"

namespace {

// Checks how a view turns an image and a zoom factor into a pixmap, by reading back single pixels
// at the edges of the zoomed image. The fixture puts the view in a parent widget, and tests that
// render show the parent first, because the pixmap is sized from what is visible. Mouse presses
// sent straight to the view step the factor, and a gradient marks the places the image does not
// cover.
const QRgb red = qRgb(255, 0, 0);

QImage *solidImage(int width, int height, QRgb color = red)
{
    auto *image = new QImage(width, height, QImage::Format_ARGB32);
    image->fill(color);
    return image;
}

// sendEvent delivers the press before it returns, so the caller can read the new factor at once.
// No release follows: the press alone has to step the zoom.
void press(QWidget *widget, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                      button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Pure black passes too and alpha is not looked at, so tests that must see the blue part add a
// qBlue check.
bool isGradient(QRgb pixel)
{
    // Blue fading to black: no red or green, some blue (or black at the far corner).
    return qRed(pixel) == 0 && qGreen(pixel) == 0;
}

// A parent of the given size on screen, holding one view; the parent's visible region is the
// area the view fills.
class ZoomableImageAreaTest : public ::testing::Test {
protected:
    void showParent(int width, int height)
    {
        parent.resize(width, height);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    QImage rendered() const { return view->pixmap().toImage(); }

    QWidget parent;
    // Deleted by parent, which has to be declared first because this initializer takes its
    // address.
    ZoomableImageArea *view = new ZoomableImageArea(&parent);
};

} // namespace

TEST_F(ZoomableImageAreaTest, StartsWithoutZoomAndImage)
{
    EXPECT_EQ(view->getZoomScale(), 0);
    EXPECT_EQ(view->getImage(), nullptr);
    EXPECT_TRUE(view->pixmap().isNull());
}

TEST_F(ZoomableImageAreaTest, FirstImageBringsZoomToOne)
{
    showParent(300, 100);
    view->setImage(solidImage(10, 10));
    EXPECT_EQ(view->getZoomScale(), 1);
}

struct ZoomCase {
    const char *name;
    int startZoom;
    Qt::MouseButton button;
    int expected;
};

class ZoomByMouse : public ZoomableImageAreaTest, public ::testing::WithParamInterface<ZoomCase> {};

// setZoomScale jumps to the start factor, then one press moves it by a single step: left goes up
// and stops at 8, right and middle go down and stop at 1.
TEST_P(ZoomByMouse, StepsWithinOneToEight)
{
    showParent(200, 100);
    view->setImage(solidImage(4, 4));
    view->setZoomScale(GetParam().startZoom);
    press(view, GetParam().button);
    EXPECT_EQ(view->getZoomScale(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoomByMouse, ::testing::Values(
    ZoomCase{"leftZoomsIn", 3, Qt::LeftButton, 4},
    ZoomCase{"leftAtSevenReachesEight", 7, Qt::LeftButton, 8},
    ZoomCase{"leftAtEightStays", 8, Qt::LeftButton, 8},
    ZoomCase{"rightZoomsOut", 3, Qt::RightButton, 2},
    ZoomCase{"middleZoomsOut", 2, Qt::MiddleButton, 1},
    ZoomCase{"rightAtOneStays", 1, Qt::RightButton, 1},
    ZoomCase{"middleAtOneStays", 1, Qt::MiddleButton, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZoomableImageAreaTest, ClicksWithoutImageOnlyChangeTheFactor)
{
    showParent(200, 100);
    press(view, Qt::LeftButton);
    EXPECT_EQ(view->getZoomScale(), 1);
    EXPECT_TRUE(view->pixmap().isNull());
    press(view, Qt::RightButton);
    EXPECT_EQ(view->getZoomScale(), 1);
}

TEST_F(ZoomableImageAreaTest, WideCaptionAtZoomTwoExceedsVisibleWidth)
{
    showParent(900, 200);
    view->setImage(solidImage(720, 60));
    view->setZoomScale(2);
    const QImage out = rendered();
    // 720 x 60 at zoom 2 is 1440 x 120. Each side of the pixmap is the larger of zoomed image and
    // visible area: max(1440, 900) by max(120, 200). Row 119 is thus the last image row.
    ASSERT_EQ(out.size(), QSize(1440, 200));
    EXPECT_EQ(out.pixel(0, 0), red);
    EXPECT_EQ(out.pixel(1439, 119), red);
    EXPECT_TRUE(isGradient(out.pixel(1439, 120)));
    EXPECT_TRUE(isGradient(out.pixel(0, 199)));
    // The gradient starts blue at the top-left corner of the pixmap.
    EXPECT_GT(qBlue(out.pixel(2, 198)), 100);
}

TEST_F(ZoomableImageAreaTest, TinyCaptionGetsPixmapOfTheVisibleArea)
{
    showParent(400, 300);
    view->setImage(solidImage(3, 2));
    const QImage out = rendered();
    ASSERT_EQ(out.size(), QSize(400, 300));
    EXPECT_EQ(out.pixel(2, 1), red);
    EXPECT_TRUE(isGradient(out.pixel(3, 0)));
    EXPECT_TRUE(isGradient(out.pixel(0, 2)));
    EXPECT_TRUE(isGradient(out.pixel(399, 299)));
}

TEST_F(ZoomableImageAreaTest, EachSourcePixelBecomesABlockWithoutSmoothing)
{
    showParent(100, 100);
    auto *image = new QImage(2, 1, QImage::Format_ARGB32);
    image->setPixel(0, 0, qRgb(255, 255, 255));
    image->setPixel(1, 0, qRgb(0, 255, 0));
    view->setImage(image);
    view->setZoomScale(3);
    const QImage out = rendered();
    // At zoom 3 source column 0 fills x 0 to 2 and column 1 fills x 3 to 5. Smoothing would mix
    // the colours at x 2 and 3, the border checked here.
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(out.pixel(2, y), qRgb(255, 255, 255)) << y;
        EXPECT_EQ(out.pixel(3, y), qRgb(0, 255, 0)) << y;
        EXPECT_EQ(out.pixel(5, y), qRgb(0, 255, 0)) << y;
    }
    EXPECT_TRUE(isGradient(out.pixel(6, 0)));
}

TEST_F(ZoomableImageAreaTest, TransparentPixelsShowTheGradient)
{
    showParent(100, 100);
    view->setImage(solidImage(10, 10, qRgba(0, 0, 0, 0)));
    const QImage out = rendered();
    EXPECT_TRUE(isGradient(out.pixel(1, 1)));
    // isGradient alone would accept transparent pixels drawn as black; the high blue proves that
    // the gradient shows through.
    EXPECT_GT(qBlue(out.pixel(1, 1)), 200);
}

TEST_F(ZoomableImageAreaTest, ZoomSurvivesANewImage)
{
    showParent(200, 100);
    view->setImage(solidImage(10, 10));
    press(view, Qt::LeftButton);
    press(view, Qt::LeftButton);
    view->setImage(solidImage(20, 5));
    EXPECT_EQ(view->getZoomScale(), 3);
    // Two presses took the factor from 1 to 3, so 20 x 5 becomes 60 x 15 and (59, 14) is its last
    // pixel.
    EXPECT_EQ(rendered().pixel(59, 14), red);
}

TEST_F(ZoomableImageAreaTest, SameImageAgainIsKeptAndRendered)
{
    showParent(200, 100);
    QImage *image = solidImage(10, 10);
    view->setImage(image);
    // Changed in place through the pointer the view holds. Passing it again must neither delete
    // the image nor skip the rendering because the pointer is the same.
    image->fill(qRgb(0, 255, 0));
    view->setImage(image);
    EXPECT_EQ(view->getImage(), image);
    EXPECT_EQ(rendered().pixel(5, 5), qRgb(0, 255, 0));
}

TEST_F(ZoomableImageAreaTest, NullImageClearsToGradient)
{
    showParent(200, 100);
    view->setImage(solidImage(50, 50));
    view->setImage(nullptr);
    EXPECT_EQ(view->getImage(), nullptr);
    EXPECT_TRUE(view->pixmap().isNull());
    // With no pixmap the gradient has to come from painting itself; the view gets a size first, as
    // grab draws the widget's own rectangle.
    view->resize(200, 100);
    const QImage shown = view->grab().toImage();
    EXPECT_TRUE(isGradient(shown.pixel(10, 10)));
    EXPECT_GT(qBlue(shown.pixel(1, 1)), 200);
}

TEST_F(ZoomableImageAreaTest, PaintingCopiesThePixmap)
{
    showParent(200, 100);
    view->setImage(solidImage(30, 20));
    view->resize(200, 100);
    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixel(29, 19), red);
    EXPECT_TRUE(isGradient(shown.pixel(30, 19)));
}

TEST_F(ZoomableImageAreaTest, RedrawFollowsALargerVisibleArea)
{
    showParent(200, 100);
    view->setImage(solidImage(10, 10));
    ASSERT_EQ(rendered().size(), QSize(200, 100));
    parent.resize(500, 300);
    // The parent's resize is processed before redraw measures the visible area again.
    QApplication::processEvents();
    view->redraw();
    EXPECT_EQ(rendered().size(), QSize(500, 300));
}
