// Screen area, bars, caption placement, crop lines, excluded mark and selection of the preview pane.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include "gui/EditPane.h"

namespace {

// qRgb gives full alpha, so a grabbed pixel must match in all four channels to equal one of these.
const QRgb black = qRgb(0, 0, 0);
const QRgb red = qRgb(255, 0, 0);
const QRgb green = qRgb(0, 255, 0);
const QRgb yellow = qRgb(255, 255, 0);

// The image is made on the heap and handed to setImage; the tests here don't delete it themselves.
QImage *solidImage(int width, int height, QRgb color)
{
    auto *image = new QImage(width, height, QImage::Format_ARGB32);
    image->fill(color);
    return image;
}

// sendEvent delivers at once, so the pane's selection and signals can be checked right after the
// call, and the event can live on the stack.
void sendMouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    // As in Qt itself, the held buttons of a release no longer include the button just let go. A
    // press or a move still reports it as held, which is what makes a move a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Blue must be above zero, which tells the gradient from a black bar. A point where the gradient
// has faded to full black would fail too, so the tests sample it where blue is left.
bool isBackgroundGradient(QRgb pixel)
{
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) > 0;
}

// Inside the screen area: gradient or bar, blue to black.
bool isScreenArea(QRgb pixel)
{
    // Black passes as well, so this separates the area from the widget around it, not a bar from
    // the gradient. It relies on the surrounding widget colour having some red or green.
    return qRed(pixel) == 0 && qGreen(pixel) == 0;
}

// A pane of a given size; grab() paints it into an image.
class EditPaneTest : public ::testing::Test {
protected:
    // grab() renders the widget without it being shown. Pixel positions equal widget positions as
    // long as the device pixel ratio is 1.
    QImage paint(int width, int height)
    {
        pane.resize(width, height);
        return pane.grab().toImage();
    }
    EditPane pane{nullptr, true};
};

} // namespace

TEST_F(EditPaneTest, InitialValues)
{
    EXPECT_EQ(pane.screenWidth, 1920);
    EXPECT_EQ(pane.screenHeight, 1080);
    EXPECT_DOUBLE_EQ(pane.screenRatio, 21.0 / 9.0);
    // A 21:9 picture on a 16:9 screen fills (16/9) / (21/9) = 16/21 of the height. The remaining
    // 5/21 is split between two bars, 5/42 each.
    EXPECT_DOUBLE_EQ(pane.cineBarFactor, 5.0 / 42.0);
    EXPECT_EQ(pane.cropOfsY, 0);
    EXPECT_FALSE(pane.excluded);
    EXPECT_TRUE(pane.layout);
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

TEST_F(EditPaneTest, CentredAreaInTallWidgetWithBars)
{
    // 200 x 150: the area is 200 x 113 at y 19; bars of 13 lines at its top and bottom.
    const QImage out = paint(200, 150);
    // Each edge is checked on both sides. The height is 200 x 9 / 16 = 112.5, rounded to 113, so
    // the last row is 19 + 113 - 1 = 131. A bar has 113 x 5/42 = 13.45, so 13 rows: 19 to 31 and
    // 119 to 131.
    EXPECT_FALSE(isScreenArea(out.pixel(100, 18)));
    EXPECT_EQ(out.pixel(100, 19), black);
    EXPECT_EQ(out.pixel(100, 31), black);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(100, 32)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(0, 118)));
    EXPECT_EQ(out.pixel(100, 119), black);
    EXPECT_EQ(out.pixel(100, 131), black);
    EXPECT_FALSE(isScreenArea(out.pixel(100, 132)));
}

TEST_F(EditPaneTest, CentredAreaInWideWidget)
{
    // 400 x 100: the area is 178 x 100 at x 111.
    const QImage out = paint(400, 100);
    // The width is 100 x 16 / 9 = 177.8, rounded to 178, and (400 - 178) / 2 = 111 columns stay
    // free on the left, so the area ends at column 288. The bars take 100 x 5/42 = 11.9, so 12
    // rows, 0 to 11.
    EXPECT_FALSE(isScreenArea(out.pixel(110, 50)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(111, 50)));
    EXPECT_TRUE(isScreenArea(out.pixel(288, 50)));
    EXPECT_FALSE(isScreenArea(out.pixel(289, 50)));
    EXPECT_EQ(out.pixel(111, 0), black);
    EXPECT_EQ(out.pixel(288, 11), black);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(111, 12)));
}

TEST_F(EditPaneTest, WithoutLayoutTheAreaFillsTheWidget)
{
    pane.layout = false;
    // Without bars, the top and bottom rows show the gradient. With layout on, a pane of 100 x 100
    // would hold an area about 56 rows high, and rows 0 and 99 would lie outside it.
    pane.setScreenRatio(16.0 / 9.0);
    const QImage out = paint(100, 100);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(0, 0)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(50, 99)));
}

// The name becomes part of the test name, so it must be unique in its list and made of letters,
// digits and underscores.
struct RatioCase {
    const char *name;
    double ratio;
    double barFactor;
};

class EditPaneRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(EditPaneRatio, SetsBarFactor)
{
    EditPane pane(nullptr, true);
    pane.setScreenRatio(GetParam().ratio);
    // The tolerance is needed because 0.1217 is a shortened value: (1 - 1.7778 / 2.35) / 2 is
    // about 0.12175.
    EXPECT_NEAR(pane.cineBarFactor, GetParam().barFactor, 1e-4);
    EXPECT_DOUBLE_EQ(pane.screenRatio, GetParam().ratio);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditPaneRatio, ::testing::Values(
    RatioCase{"cinemascope21by9", 21.0 / 9.0, 5.0 / 42.0},
    RatioCase{"ratio2_35", 2.35, 0.1217},
    RatioCase{"ratio16by9", 16.0 / 9.0, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditPaneTest, NoBarsAtRatioSixteenByNine)
{
    pane.setScreenRatio(16.0 / 9.0);
    const QImage out = paint(200, 150);
    // At the default ratio this same pixel is black, the first row of the upper bar.
    EXPECT_TRUE(isBackgroundGradient(out.pixel(100, 19)));
}

TEST_F(EditPaneTest, OffsetsBelowCropAreRaised)
{
    // The crop has to be set first, since setOffsets compares with the crop in force: 10 becomes
    // 60, while 70 is kept. The x offset is not limited by it.
    pane.setCropOfsY(60);
    pane.setOffsets(5, 10);
    EXPECT_EQ(pane.getOfsX(), 5);
    EXPECT_EQ(pane.getOfsY(), 60);
    pane.setOffsets(5, 70);
    EXPECT_EQ(pane.getOfsY(), 70);
}

struct DrawRowCase {
    const char *name;
    int ofsY;
    int height;
    int crop;
    int drawRow;
};

class EditPaneDrawRow : public ::testing::TestWithParam<DrawRowCase> {};

TEST_P(EditPaneDrawRow, KeepsCaptionInsideCroppedScreen)
{
    EditPane pane(nullptr, true);
    // The offset goes in while the crop is still 0, so setOffsets has nothing to raise it to. The
    // row expected below must therefore come from a later step than setOffsets.
    pane.setOffsets(0, GetParam().ofsY);
    pane.setCropOfsY(GetParam().crop);
    pane.setImage(solidImage(10, 10, red), 200, GetParam().height);
    pane.resize(192, 108);
    // The picture is thrown away; painting is done so that the row read next is the one the paint
    // used.
    pane.grab();
    EXPECT_EQ(pane.getDrawOfsY(), GetParam().drawRow);
}

// The row is held between crop and 1080 - crop - height. For a height of 100 the lower limit is
// 980 without a crop and 960 with a crop of 20; row 500 lies within the limits, and row 0 is
// raised to the crop of 30.
INSTANTIATE_TEST_SUITE_P(Cases, EditPaneDrawRow, ::testing::Values(
    DrawRowCase{"lowCaptionLifted", 1000, 100, 0, 980},
    DrawRowCase{"lowCaptionLiftedAboveCrop", 1000, 100, 20, 960},
    DrawRowCase{"insideStays", 500, 100, 20, 500},
    DrawRowCase{"aboveCropRaised", 0, 100, 30, 30}),
    [](const auto &info) { return std::string(info.param.name); });

// Layout off on a 192 x 108 pane over a 1920 x 1080 screen: one widget pixel per ten screen pixels.
class EditPaneTenth : public EditPaneTest {
protected:
    void SetUp() override
    {
        pane.layout = false;
        // At the default ratio, bars of about 13 rows would cover the gradient pixels that the
        // tests read near the top.
        pane.setScreenRatio(16.0 / 9.0);
        pane.resize(192, 108);
    }
    // Hides the base version that takes a size, so the size from SetUp stays and the scale remains
    // one tenth.
    QImage paint() { return pane.grab().toImage(); }
};

TEST_F(EditPaneTenth, CaptionScaledToItsScreenPlace)
{
    pane.setOffsets(500, 600);
    // The last two arguments are the caption's size on the screen, not the image's. 300 x 200 at
    // (500, 600) becomes widget columns 50 to 79 and rows 60 to 79.
    pane.setImage(solidImage(30, 20, red), 300, 200);
    const QImage out = paint();
    EXPECT_EQ(out.pixel(50, 60), red);
    EXPECT_EQ(out.pixel(79, 79), red);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(80, 70)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(49, 70)));
}

TEST_F(EditPaneTenth, GreenFrameShowsBehindTransparentEdges)
{
    auto *image = new QImage(30, 20, QImage::Format_ARGB32);
    // A clear image lets whatever is painted beneath it show. The green at the corners and the
    // gradient in the middle prove an outline, not a filled box; the opaque caption in the test
    // above covers it.
    image->fill(qRgba(0, 0, 0, 0));
    pane.setOffsets(500, 600);
    pane.setImage(image, 300, 200);
    const QImage out = paint();
    EXPECT_EQ(out.pixel(50, 60), green);
    EXPECT_EQ(out.pixel(79, 60), green);
    EXPECT_EQ(out.pixel(50, 79), green);
    EXPECT_EQ(out.pixel(79, 79), green);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(65, 70)));
}

TEST_F(EditPaneTenth, NoImageDrawsOnlyTheScreen)
{
    // Crop and exclusion are set to show that neither leaves a mark without an image. The crop
    // line would fall on row 10 and the cross would pass through the centre, the two places
    // checked.
    pane.setCropOfsY(100);
    pane.setExcluded(true);
    pane.setImage(nullptr, 1, 1);
    const QImage out = paint();
    EXPECT_TRUE(isBackgroundGradient(out.pixel(96, 54)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(50, 10)));
}

TEST_F(EditPaneTenth, ZeroScreenSizeDrawsOnlyTheArea)
{
    // With a zero size there is no scale to form between screen and widget. At the usual tenth the
    // caption would land on pixel (1, 1), and the drag below would give a selection.
    pane.setDimension(0, 0);
    pane.setOffsets(10, 10);
    pane.setImage(solidImage(10, 10, red), 10, 10);
    const QImage out = paint();
    EXPECT_TRUE(isBackgroundGradient(out.pixel(1, 1)));
    pane.setAllowSelection(true);
    sendMouse(&pane, QEvent::MouseButtonPress, {1, 1}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton);
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

TEST_F(EditPaneTenth, CropLinesAtTopAndBottom)
{
    pane.setCropOfsY(108);
    pane.setOffsets(0, 500);
    // Some image must be set, as no crop lines are drawn without one. This one is clear and lies
    // around rows 50 to 59, away from both lines.
    pane.setImage(solidImage(10, 10, qRgba(0, 0, 0, 0)), 100, 100);
    const QImage out = paint();
    // R(0.1 x 108) = 11: rows 11 and 108 - 11 - 1.
    EXPECT_EQ(out.pixel(0, 11), red);
    EXPECT_EQ(out.pixel(191, 11), red);
    EXPECT_EQ(out.pixel(100, 96), red);
    EXPECT_TRUE(isBackgroundGradient(out.pixel(100, 12)));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(100, 95)));
}

TEST_F(EditPaneTenth, ExcludedCaptionIsCrossedOut)
{
    // The caption covers widget columns 150 to 159 and rows 10 to 19, so row 20, searched below,
    // passes just under it.
    pane.setOffsets(1500, 100);
    pane.setImage(solidImage(10, 10, green), 100, 100);
    pane.setExcluded(true);
    const QImage out = paint();
    EXPECT_EQ(out.pixel(0, 0), red);
    EXPECT_EQ(out.pixel(191, 107), red);
    // Row 20 crosses the first diagonal near column 36 and the second near column 156.
    auto redBetween = [&](int row, int from, int to) {
        for (int x = from; x <= to; ++x)
            if (out.pixel(x, row) == red)
                return true;
        return false;
    };
    // The diagonal reaches row 20 at column 20 x 191 / 107 = 35.7, and its mirror image at 155.3.
    // The ranges leave a few columns for how the line is rasterised.
    EXPECT_TRUE(redBetween(20, 33, 39));
    EXPECT_TRUE(redBetween(20, 153, 159));
    EXPECT_FALSE(redBetween(20, 60, 130));
    EXPECT_TRUE(isBackgroundGradient(out.pixel(96, 20)));
}

TEST_F(EditPaneTenth, ClickWithoutSelectionIsReported)
{
    QSignalSpy clicked(&pane, &EditPane::onMouseClicked);
    QSignalSpy selected(&pane, &EditPane::selectionPerformed);
    sendMouse(&pane, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseButtonRelease, {10, 10}, Qt::RightButton);
    // One press and two releases give two clicks: a click is reported on release, for either
    // button, and needs no press before it.
    EXPECT_EQ(clicked.count(), 2);
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(EditPaneTenth, MouseBeforeFirstPaintIsHarmless)
{
    // SetUp resizes but does not paint, so the scale that turns mouse positions into screen
    // positions is not set yet.
    pane.setAllowSelection(true);
    sendMouse(&pane, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseMove, {50, 50}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseButtonRelease, {60, 60}, Qt::LeftButton);
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

class EditPaneSelection : public EditPaneTenth {
protected:
    void SetUp() override
    {
        EditPaneTenth::SetUp();
        pane.setAllowSelection(true);
        pane.setOffsets(500, 600);
        pane.setImage(solidImage(30, 20, qRgba(0, 0, 0, 0)), 300, 200);
        paint();   // sets the scale the mouse mapping uses
    }
    // No move is sent between the two, so the release point alone must set the end of the
    // selection.
    void drag(QPoint from, QPoint to)
    {
        sendMouse(&pane, QEvent::MouseButtonPress, from, Qt::LeftButton);
        sendMouse(&pane, QEvent::MouseButtonRelease, to, Qt::LeftButton);
    }
};

TEST_F(EditPaneSelection, DragInsideCaptionGivesRelativeRectangle)
{
    QSignalSpy selected(&pane, &EditPane::selectionPerformed);
    QSignalSpy clicked(&pane, &EditPane::onMouseClicked);
    drag({60, 70}, {70, 75});
    ASSERT_EQ(selected.count(), 1);
    EXPECT_TRUE(selected.at(0).at(0).toBool());
    EXPECT_EQ(clicked.count(), 0);
    // The values are left, top, right and bottom, relative to the caption: (60, 70) is screen
    // point (600, 700), less (500, 600) gives (100, 100); (70, 75) gives (200, 150).
    EXPECT_EQ(pane.getSelection(), (QVector<int>{100, 100, 200, 150}));
    const QImage out = paint();
    EXPECT_EQ(out.pixel(60, 70), yellow);
    EXPECT_EQ(out.pixel(70, 75), yellow);
    // Painting clips the selection to the caption, so one that lies inside must come through
    // unchanged.
    EXPECT_EQ(pane.getSelection(), (QVector<int>{100, 100, 200, 150}));
}

TEST_F(EditPaneSelection, MoveMakesSelectionValid)
{
    sendMouse(&pane, QEvent::MouseButtonPress, {60, 70}, Qt::LeftButton);
    EXPECT_TRUE(pane.getSelection().isEmpty());
    sendMouse(&pane, QEvent::MouseMove, {65, 72}, Qt::LeftButton);
    EXPECT_EQ(pane.getSelection(), (QVector<int>{100, 100, 150, 120}));
}

TEST_F(EditPaneSelection, DragUpwardsIsNoSelection)
{
    QSignalSpy selected(&pane, &EditPane::selectionPerformed);
    drag({70, 75}, {60, 70});
    // The signal is sent for a failed drag too; its argument tells whether there is a selection.
    ASSERT_EQ(selected.count(), 1);
    EXPECT_FALSE(selected.at(0).at(0).toBool());
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

struct DragBackCase {
    const char *name;
    QPoint end;   // after passing (70, 75), a valid point down and right of the start (60, 70)
};

// The fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EditPaneDragBack : public EditPaneSelection, public ::testing::WithParamInterface<DragBackCase> {};

TEST_P(EditPaneDragBack, EndingAboveOrLeftOfTheStartSelectsNothing)
{
    QSignalSpy selected(&pane, &EditPane::selectionPerformed);
    sendMouse(&pane, QEvent::MouseButtonPress, {60, 70}, Qt::LeftButton);
    sendMouse(&pane, QEvent::MouseMove, {70, 75}, Qt::LeftButton);
    // Makes sure that there is a valid selection to lose, otherwise the checks after it would
    // prove nothing.
    ASSERT_EQ(pane.getSelection().size(), 4);
    sendMouse(&pane, QEvent::MouseMove, GetParam().end, Qt::LeftButton);
    EXPECT_TRUE(pane.getSelection().isEmpty()) << "while dragging";
    sendMouse(&pane, QEvent::MouseButtonRelease, GetParam().end, Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_FALSE(selected.at(0).at(0).toBool());
    EXPECT_TRUE(pane.getSelection().isEmpty());
    // Nothing yellow is drawn.
    const QImage out = paint();
    EXPECT_NE(out.pixel(60, 70), yellow);
}

// The last case ends on the start row itself: a rectangle without height counts as no selection.
INSTANTIATE_TEST_SUITE_P(Cases, EditPaneDragBack, ::testing::Values(
    DragBackCase{"aboveTheStart", {70, 65}}, DragBackCase{"leftOfTheStart", {55, 75}},
    DragBackCase{"upAndLeft", {50, 60}}, DragBackCase{"onTheStartRow", {70, 70}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditPaneSelection, SelectionOutsideCaptionIsDroppedAtNextPaint)
{
    drag({5, 5}, {20, 20});
    // Until the next paint the selection is not compared with the caption, so a reader may get one
    // that lies wholly outside it.
    EXPECT_FALSE(pane.getSelection().isEmpty());
    paint();
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

TEST_F(EditPaneSelection, SelectionOverEdgeIsClipped)
{
    drag({40, 50}, {60, 70});
    paint();
    // Caption spans screen columns 500..799 and rows 600..799.
    EXPECT_EQ(pane.getSelection(), (QVector<int>{0, 0, 100, 100}));
    drag({70, 75}, {100, 100});
    paint();
    // The end (1000, 1000) is cut to the caption's last column and row, 799 and 799. Right and
    // bottom are inclusive, hence 299 and 199, not 300 and 200.
    EXPECT_EQ(pane.getSelection(), (QVector<int>{200, 150, 299, 199}));
}

TEST_F(EditPaneSelection, RemovedOrDisallowedSelectionIsEmpty)
{
    drag({60, 70}, {70, 75});
    pane.removeSelection();
    EXPECT_TRUE(pane.getSelection().isEmpty());
    // Dragged again so that setAllowSelection has a selection to clear.
    drag({60, 70}, {70, 75});
    pane.setAllowSelection(false);
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

TEST_F(EditPaneSelection, RightButtonIsAClickNotASelection)
{
    QSignalSpy clicked(&pane, &EditPane::onMouseClicked);
    QSignalSpy selected(&pane, &EditPane::selectionPerformed);
    sendMouse(&pane, QEvent::MouseButtonPress, {60, 70}, Qt::RightButton);
    sendMouse(&pane, QEvent::MouseButtonRelease, {70, 75}, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_TRUE(pane.getSelection().isEmpty());
}

TEST_F(EditPaneTest, SetImageTakesSameImageWithoutDeletingIt)
{
    QImage *image = solidImage(4, 4, red);
    pane.setImage(image, 4, 4);
    // Were the old image deleted on every call, the pane would now hold a freed pointer, and the
    // pixel read below would touch that memory.
    pane.setImage(image, 8, 8);
    EXPECT_EQ(pane.getImage(), image);
    EXPECT_EQ(image->pixel(0, 0), red);
    pane.setImage(nullptr, 1, 1);
    EXPECT_EQ(pane.getImage(), nullptr);
}
