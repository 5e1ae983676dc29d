// Construction, geometry, displayable images and the analyses of Bitmap.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <QImage>
#include <QString>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "support/TestBitmaps.h"

namespace {

// Checks how Bitmap is built, copied, cropped and filled, how it is shown as a QImage, and what
// its analyses report about visible area and colour indices. Most tests fill a small bitmap with
// one index, set a few pixels or rectangles, call one method and compare the result with values
// worked out by hand. setPixel() writes straight into the indexed image, while the analyses
// combine those indices with a palette such as the one from analysisPalette(). Sharing is tested
// from both sides: images taken from a bitmap see its memory, and copies of a bitmap must not
// affect each other.
void setPixel(Bitmap &bitmap, int x, int y, int index)
{
    // Nothing is checked here: x and y must lie inside the bitmap, and the cast keeps the low
    // eight bits of the index. Going through scanLine respects the row padding and detaches an
    // image that still shares its pixels.
    bitmap.getIndexedImage()->scanLine(y)[x] = static_cast<uchar>(index);
}

// Entry 0 transparent, 1 opaque white, 2 alpha 13, 3 alpha 14, 4 opaque black.
Palette analysisPalette()
{
    // Alphas 13 and 14 lie on either side of the cropping threshold 14 used below. Entry 0 stays
    // as the constructor leaves it, and indices from 5 up are beyond the palette.
    Palette palette(5, false);
    palette.setARGB(1, 0xFFFFFFFF);
    palette.setARGB(2, qRgba(255, 255, 255, 13));
    palette.setARGB(3, qRgba(255, 255, 255, 14));
    palette.setARGB(4, 0xFF000000);
    return palette;
}

TEST(Bitmap, FillConstructorSetsEveryPixel)
{
    const Bitmap bitmap(3, 2, 5);
    ASSERT_EQ(bitmap.getWidth(), 3);
    ASSERT_EQ(bitmap.getHeight(), 2);
    EXPECT_EQ(bitmap.getIndexedImage()->format(), QImage::Format_Indexed8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(bitmap, x, y), 5);
}

TEST(Bitmap, RowsArePaddedToFourBytes)
{
    Bitmap bitmap(3, 3, 0);
    // Rows of a QImage start on 4-byte boundaries, so a row of width 3 carries one unused byte.
    // Code that walks the pixels as y * width + x would read the wrong ones.
    EXPECT_EQ(bitmap.getIndexedImage()->bytesPerLine(), 4);
    setPixel(bitmap, 2, 1, 9);
    EXPECT_EQ(pixel(bitmap, 2, 1), 9);
    // The first pixel of the following row shows that the write at the end of row 1 did not spill
    // over.
    EXPECT_EQ(pixel(bitmap, 0, 2), 0);
}

TEST(Bitmap, FillUsesLowEightBits)
{
    Bitmap bitmap(2, 2);
    // 0x107 is 263; its low eight bits are 7.
    bitmap.fill(0x107);
    EXPECT_EQ(pixel(bitmap, 1, 1), 7);
}

// Sizes with at least one dimension of zero or below, used for both the exception type and its
// message.
struct BadSizeCase {
    const char *name;
    int width, height;
};

class BitmapBadSize : public ::testing::TestWithParam<BadSizeCase> {};

TEST_P(BitmapBadSize, ConstructionThrowsText)
{
    const BadSizeCase &c = GetParam();
    EXPECT_THROW(Bitmap(c.width, c.height), QString);
    EXPECT_THROW(Bitmap(c.width, c.height, 1), QString);
    // The source is valid here, so the exception comes from the size requested for the cropped
    // result.
    EXPECT_THROW(Bitmap(4, 4).crop(0, 0, c.width, c.height), QString);
}

TEST_P(BitmapBadSize, MessageNamesTheSize)
{
    const BadSizeCase &c = GetParam();
    try {
        Bitmap bitmap(c.width, c.height);
        // Reached if the constructor accepts the size; without it the test would pass when nothing
        // is thrown.
        FAIL() << "no exception";
    } catch (const QString &text) {
        // The text must contain width and height as given, sign included, for example -1x5.
        EXPECT_TRUE(text.contains(QString("%1x%2").arg(c.width).arg(c.height))) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapBadSize,
                         ::testing::Values(BadSizeCase{"zeroWidth", 0, 5}, BadSizeCase{"zeroHeight", 5, 0},
                                           BadSizeCase{"negativeWidth", -1, 5},
                                           BadSizeCase{"negativeHeight", 5, -3}, BadSizeCase{"bothZero", 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Bitmap, DefaultIsExplicitlyEmpty)
{
    const Bitmap bitmap;
    EXPECT_EQ(bitmap.getWidth(), 0);
    EXPECT_EQ(bitmap.getHeight(), 0);
    const Palette palette(4, true);
    // An empty bitmap yields null images instead of throwing, so a caller has to test isNull()
    // before using them.
    EXPECT_TRUE(bitmap.toARGB(palette).isNull());
    EXPECT_TRUE(bitmap.getImage(palette).isNull());
    // With inclusive corners this rectangle is one pixel wide and high. It is not QRect(), whose
    // isNull() is true, so isNull() or isEmpty() cannot detect that nothing was found.
    EXPECT_EQ(bitmap.getCroppingBounds(palette, 14), QRect(QPoint(0, 0), QPoint(0, 0)));
    EXPECT_EQ(bitmap.getPrimaryColorIndex(palette, 80), 0);
}

TEST(Bitmap, ImageConstructorSharesPixels)
{
    QImage image(4, 3, QImage::Format_Indexed8);
    image.fill(3);
    const Bitmap bitmap(4, 3, image);
    EXPECT_EQ(pixel(bitmap, 3, 2), 3);
    // constBits() is compared because bits() would detach a shared image and make the addresses
    // differ.
    EXPECT_EQ(bitmap.getIndexedImage()->constBits(), image.constBits());
}

TEST(Bitmap, ImageConstructorRejectsMismatch)
{
    QImage indexed(4, 3, QImage::Format_Indexed8);
    // The stated size must equal the image size, and further down the format must be Indexed8 as
    // well.
    EXPECT_THROW(Bitmap(3, 3, indexed), QString);
    EXPECT_THROW(Bitmap(4, 3, QImage(4, 3, QImage::Format_ARGB32)), QString);
    // An empty bitmap comes from the default constructor; a null image with size 0 x 0 is refused
    // here.
    EXPECT_THROW(Bitmap(0, 0, QImage()), QString);
}

TEST(Bitmap, CopiesAreIndependent)
{
    Bitmap original(2, 2, 1);
    Bitmap copy(original);
    // The write goes to the copy, so if both objects still shared their pixels, the original would
    // change too.
    setPixel(copy, 0, 0, 9);
    EXPECT_EQ(pixel(original, 0, 0), 1);
    EXPECT_EQ(pixel(copy, 0, 0), 9);
}

TEST(Bitmap, CropOutsideSourceIsZero)
{
    Bitmap source(2, 2);
    setPixel(source, 0, 0, 1);
    setPixel(source, 1, 0, 2);
    setPixel(source, 0, 1, 3);
    setPixel(source, 1, 1, 4);
    // Starting at x -1, column 0 of the result lies outside the source and becomes 0, while column
    // 1 takes source column 0 with the values 1 and 3.
    const auto cropped = source.crop(-1, 0, 2, 2);
    ASSERT_EQ(cropped->getWidth(), 2);
    EXPECT_EQ(pixel(*cropped, 0, 0), 0);
    EXPECT_EQ(pixel(*cropped, 0, 1), 0);
    EXPECT_EQ(pixel(*cropped, 1, 0), 1);
    EXPECT_EQ(pixel(*cropped, 1, 1), 3);
    EXPECT_EQ(pixel(source, 0, 0), 1);
}

TEST(Bitmap, CropInsideCopiesRectangle)
{
    Bitmap source(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            setPixel(source, x, y, y * 10 + x);
    const auto cropped = source.crop(1, 2, 3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(*cropped, x, y), (y + 2) * 10 + x + 1);
    // A rectangle entirely outside the source is no error; it gives a bitmap of the requested size
    // filled with 0.
    const auto far = source.crop(10, 10, 2, 2);
    EXPECT_EQ(pixel(*far, 1, 1), 0);
}

// A rectangle to fill and the part of it that should remain on a 4 x 4 bitmap.
struct FillRectCase {
    const char *name;
    int x, y, width, height;
    // Expected inclusive bounds of the filled pixels on a 4 x 4 bitmap, or left > right for none.
    int left, top, right, bottom;
};

class BitmapFillRect : public ::testing::TestWithParam<FillRectCase> {};

TEST_P(BitmapFillRect, FillsExactlyTheClippedRectangle)
{
    const FillRectCase &c = GetParam();
    Bitmap bitmap(4, 4, 0);
    bitmap.fillRect(c.x, c.y, c.width, c.height, 7);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // For the empty cases left is 1 and right is 0, so the condition is false for all
            // pixels and the whole bitmap must stay 0.
            const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
            EXPECT_EQ(pixel(bitmap, x, y), inside ? 7 : 0) << x << "," << y;
        }
}

// For overLeftAndTop, x covers -2 to 0 and y covers -1 to 1, leaving column 0 in rows 0 and 1. A
// negative size fills nothing and is not mirrored. In hugeNoOverflow, 1 + INT_MAX does not fit an
// int, so the clipping must not form that sum in int. In farLeftHuge, the exclusive right edge is
// INT_MIN + INT_MAX = -1, left of the bitmap.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapFillRect,
    ::testing::Values(FillRectCase{"inside", 1, 1, 2, 2, 1, 1, 2, 2},
                      FillRectCase{"whole", 0, 0, 4, 4, 0, 0, 3, 3},
                      FillRectCase{"overRightAndBottom", 2, 3, 10, 10, 2, 3, 3, 3},
                      FillRectCase{"overLeftAndTop", -2, -1, 3, 3, 0, 0, 0, 1},
                      FillRectCase{"coversAll", -5, -5, 20, 20, 0, 0, 3, 3},
                      FillRectCase{"fullyRight", 4, 0, 2, 2, 1, 0, 0, -1},
                      FillRectCase{"fullyAbove", 0, -3, 2, 3, 1, 0, 0, -1},
                      FillRectCase{"emptyWidth", 1, 1, 0, 2, 1, 0, 0, -1},
                      FillRectCase{"negativeSize", 2, 2, -2, -2, 1, 0, 0, -1},
                      FillRectCase{"hugeNoOverflow", 1, 1, INT_MAX, INT_MAX, 1, 1, 3, 3},
                      FillRectCase{"farLeftHuge", INT_MIN, 2, INT_MAX, 1, 1, 0, 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Bitmap, GetImageSharesPixelMemory)
{
    Bitmap bitmap(5, 3, 1);
    Palette palette(4, true);
    palette.setARGB(1, 0xFF102030);
    palette.setARGB(2, 0x80405060);
    QImage image = bitmap.getImage(palette);
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.colorTable(), palette.getColors());
    EXPECT_EQ(image.constBits(), bitmap.getIndexedImage()->constBits());
    // A QImage that merely shared its data would detach at scanLine and the bitmap would not see
    // the write. The image of a non-const bitmap is therefore a view that can change its pixels.
    image.scanLine(2)[4] = 2;
    EXPECT_EQ(pixel(bitmap, 4, 2), 2);
    EXPECT_EQ(image.pixel(4, 2), 0x80405060u);
}

TEST(Bitmap, GetImageOfACopyWritesOnlyThatCopy)
{
    Bitmap original(3, 3, 1);
    Bitmap copy(original);
    // The copy must own its pixels before it hands out a writable view. Otherwise the write below
    // would reach the original as well.
    QImage image = copy.getImage(Palette(4, true));
    image.scanLine(0)[0] = 3;
    EXPECT_EQ(pixel(copy, 0, 0), 3);
    EXPECT_EQ(pixel(original, 0, 0), 1);
}

TEST(Bitmap, ConstGetImageReadsWithoutCopy)
{
    const Bitmap bitmap(4, 2, 1);
    Palette palette(2, true);
    palette.setARGB(1, 0xFFABCDEF);
    // For a const bitmap the image still points to the same pixels. Declaring it const keeps later
    // access from detaching it.
    const QImage image = bitmap.getImage(palette);
    EXPECT_EQ(image.constBits(), bitmap.getIndexedImage()->constBits());
    EXPECT_EQ(image.pixel(3, 1), 0xFFABCDEFu);
}

TEST(Bitmap, ToArgbLooksUpEveryPixel)
{
    Bitmap bitmap(3, 2, 0);
    setPixel(bitmap, 1, 0, 1);
    setPixel(bitmap, 2, 1, 2);
    setPixel(bitmap, 0, 1, 200);   // beyond the palette: transparent
    Palette palette(3, false);
    // Entry 0 is given a visible colour so that an index beyond the palette, which must give 0,
    // can be told apart from one that falls back to entry 0.
    palette.setARGB(0, 0x11223344);
    palette.setARGB(1, 0xFFFF0000);
    palette.setARGB(2, 0x7F00FF00);
    const QImage argb = bitmap.toARGB(palette);
    ASSERT_EQ(argb.format(), QImage::Format_ARGB32);
    EXPECT_EQ(argb.pixel(0, 0), 0x11223344u);
    EXPECT_EQ(argb.pixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(argb.pixel(2, 1), 0x7F00FF00u);
    EXPECT_EQ(argb.pixel(0, 1), 0x00000000u);
}

// The pixels to make visible and the rectangle expected around them, with inclusive right and
// bottom edges.
struct BoundsCase {
    const char *name;
    int width, height;
    QVector<QPoint> visible;   // pixels set to index 1 (opaque)
    QRect expected;
};

class BitmapCroppingBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BitmapCroppingBounds, FindsVisibleRectangle)
{
    const BoundsCase &c = GetParam();
    Bitmap bitmap(c.width, c.height, 0);
    for (const QPoint &p : c.visible)
        setPixel(bitmap, p.x(), p.y(), 1);
    // The set pixels are opaque and the rest use entry 0, so a threshold of 14 separates the two
    // clearly.
    const QRect bounds = bitmap.getCroppingBounds(analysisPalette(), 14);
    EXPECT_EQ(bounds.left(), c.expected.left());
    EXPECT_EQ(bounds.top(), c.expected.top());
    EXPECT_EQ(bounds.right(), c.expected.right());
    EXPECT_EQ(bounds.bottom(), c.expected.bottom());
}

// Both ends are included: from 3 to 10 gives eight points. With from greater than to the list is
// empty.
QVector<QPoint> rowRun(int y, int from, int to)
{
    QVector<QPoint> points;
    for (int x = from; x <= to; ++x)
        points.append(QPoint(x, y));
    return points;
}

// nothingVisible and onlyTopLeft expect the same rectangle, so the result alone does not tell an
// invisible bitmap from one with a single visible pixel at the origin. In rightmostInBottomRowOnly
// each lower row reaches further right, so a search that takes the right edge from the first
// visible row would stop at 2 instead of 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, BitmapCroppingBounds,
    ::testing::Values(
        BoundsCase{"nothingVisible", 8, 6, {}, QRect(QPoint(0, 0), QPoint(0, 0))},
        BoundsCase{"onlyTopLeft", 8, 6, {QPoint(0, 0)}, QRect(QPoint(0, 0), QPoint(0, 0))},
        BoundsCase{"oneRow", 16, 8, rowRun(4, 3, 10), QRect(QPoint(3, 4), QPoint(10, 4))},
        BoundsCase{"rightmostInBottomRowOnly", 12, 8, {QPoint(2, 2), QPoint(5, 3), QPoint(9, 6)},
                   QRect(QPoint(2, 2), QPoint(9, 6))},
        BoundsCase{"fullCorners", 5, 4, {QPoint(0, 0), QPoint(4, 3)}, QRect(QPoint(0, 0), QPoint(4, 3))},
        BoundsCase{"singleInterior", 7, 7, {QPoint(3, 5)}, QRect(QPoint(3, 5), QPoint(3, 5))},
        // Column 0 is never tested for the right edge, row 0 never for the bottom.
        BoundsCase{"onlyColumnZero", 6, 6, {QPoint(0, 2), QPoint(0, 4)}, QRect(QPoint(0, 2), QPoint(0, 4))},
        BoundsCase{"onlyRowZero", 6, 6, {QPoint(1, 0), QPoint(4, 0)}, QRect(QPoint(1, 0), QPoint(4, 0))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Bitmap, CroppingThresholdIsInclusive)
{
    Bitmap bitmap(6, 6, 0);
    setPixel(bitmap, 1, 1, 2);   // alpha 13
    setPixel(bitmap, 4, 4, 3);   // alpha 14
    const QRect bounds = bitmap.getCroppingBounds(analysisPalette(), 14);
    // At threshold 14 the pixel with alpha 13 drops out and the one with alpha 14 stays. At 13
    // both count and the rectangle grows to start at (1, 1).
    EXPECT_EQ(bounds, QRect(QPoint(4, 4), QPoint(4, 4)));
    EXPECT_EQ(bitmap.getCroppingBounds(analysisPalette(), 13), QRect(QPoint(1, 1), QPoint(4, 4)));
}

TEST(Bitmap, IndexBeyondPaletteIsInvisibleForCropping)
{
    Bitmap bitmap(6, 6, 0);
    // Index 250 has no entry among the five. Were it counted as visible, the rectangle would start
    // at (1, 1).
    setPixel(bitmap, 1, 1, 250);
    setPixel(bitmap, 3, 4, 1);
    EXPECT_EQ(bitmap.getCroppingBounds(analysisPalette(), 14), QRect(QPoint(3, 4), QPoint(3, 4)));
}

TEST(Bitmap, PrimaryColourWeighsBrightness)
{
    Bitmap bitmap(20, 10, 0);
    bitmap.fillRect(0, 0, 10, 10, 1);    // 100 opaque pixels of Y 235
    bitmap.fillRect(10, 0, 10, 10, 4);   // 100 opaque pixels of Y 16
    // Area and alpha are equal, so Y decides. By the integer rule ((alpha * count + 128) / 256 * Y
    // + 128) / 256, white weighs 92 and black 6.
    EXPECT_EQ(bitmap.getPrimaryColorIndex(analysisPalette(), 80), 1);
}

TEST(Bitmap, PrimaryColourTieKeepsLowerIndex)
{
    Palette palette(3, true);
    palette.setARGB(1, 0xFF808080);
    palette.setARGB(2, 0xFF808080);
    Bitmap bitmap(4, 4, 2);
    // Each index now covers eight pixels and both entries have the same colour, so their weights
    // are equal. The higher index is the fill value, which rules out a choice by drawing order.
    bitmap.fillRect(0, 0, 4, 2, 1);
    EXPECT_EQ(bitmap.getPrimaryColorIndex(palette, 80), 1);
}

TEST(Bitmap, PrimaryColourIgnoresEntriesBelowThreshold)
{
    Palette palette(3, false);
    palette.setARGB(1, qRgba(255, 255, 255, 79));
    palette.setARGB(2, qRgba(40, 40, 40, 255));
    Bitmap bitmap(20, 20, 1);
    bitmap.fillRect(0, 0, 4, 4, 2);
    // Entry 1 covers 384 pixels but its alpha of 79 gives it weight 0, so 16 pixels of dark grey
    // are enough to win.
    EXPECT_EQ(bitmap.getPrimaryColorIndex(palette, 80), 2);
    // With no entry reaching the threshold, no weight rises above 0 and the result stays at index
    // 0.
    EXPECT_EQ(Bitmap(4, 4, 1).getPrimaryColorIndex(palette, 80), 0);
}

TEST(Bitmap, PrimaryColourSkipsIndicesBeyondPalette)
{
    Bitmap bitmap(8, 8, 200);
    setPixel(bitmap, 0, 0, 4);
    // A single opaque black pixel rounds down to weight 0: (255 + 128) / 256 is 1, and (1 * 16 +
    // 128) / 256 is 0. The result is therefore 0, not 4, and the 63 pixels of index 200 do not
    // count either.
    EXPECT_EQ(bitmap.getPrimaryColorIndex(analysisPalette(), 80), 0);
    setPixel(bitmap, 1, 0, 1);
    // One white pixel gives (1 * 235 + 128) / 256 = 1, just enough to be chosen.
    EXPECT_EQ(bitmap.getPrimaryColorIndex(analysisPalette(), 80), 1);
}

TEST(Bitmap, HighestVisibleIndex)
{
    Palette palette(256, true);
    for (int i = 0; i < 256; ++i)
        palette.setARGB(i, qRgba(i, i, i, i % 2 ? 255 : 0));
    Bitmap bitmap(4, 4, 0);
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), 0);
    setPixel(bitmap, 0, 0, 200);   // alpha 0
    setPixel(bitmap, 1, 0, 9);
    setPixel(bitmap, 2, 3, 17);
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), 17);
    setPixel(bitmap, 0, 1, 255);
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), 255);
}

TEST(Bitmap, HighestVisibleIndexIgnoresIndicesBeyondPalette)
{
    Bitmap bitmap(4, 4, 1);
    setPixel(bitmap, 3, 3, 255);
    // Index 255 is the highest in the bitmap but has no palette entry, so the visible 1 is
    // reported.
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(analysisPalette()), 1);
    Palette transparent(2, true);
    // With nothing visible the result is 0, the same value as when index 0 is the highest visible
    // one.
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(transparent), 0);
}

} // namespace
