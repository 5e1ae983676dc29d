// Colour reduction with and without Floyd-Steinberg diffusion: result order, dst positions, errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QImage>
#include <QSet>
#include <QString>

#include "core/DitheringQuantizer.h"

namespace {

QImage argbOf(int width, int height, const QVector<QRgb> &pixels)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % width, i / width, pixels[i]);
    return image;
}

QImage indexedOf(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.fill(99);
    return image;
}

int at(const QImage &indexed, int x, int y)
{
    return indexed.constScanLine(y)[x];
}

// A 48 x 24 caption-like test image: horizontal colour ramp, vertical alpha ramp, transparent border.
QImage knownImage()
{
    QImage image(48, 24, QImage::Format_ARGB32);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool border = x < 2 || y < 2 || x >= 46 || y >= 22;
            image.setPixel(x, y, border ? 0u : qRgba(x * 5, 255 - x * 5, (x * y) % 256, 40 + y * 9));
        }
    return image;
}

TEST(DitheringQuantizer, NearColoursMergeIntoOneEntry)
{
    QImage src = argbOf(2, 2, {0xFF000000, 0xFF030303, 0xFF030303, 0xFF000000});
    QImage dst = indexedOf(2, 2);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 2, 2, 255, false, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFF010101}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(at(dst, x, y), 0);
}

TEST(DitheringQuantizer, ResultIsInOrderOfFirstUse)
{
    // Transparent black's leaf is numbered first by the octree; white is met first in the image.
    QVector<QRgb> pixels(12, 0x00000000);
    pixels[0] = 0xFFFFFFFF;
    QImage src = argbOf(4, 3, pixels);
    QImage dst = indexedOf(4, 3);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 4, 3, 255, false, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFFFFFFFF, 0x00000000}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(at(dst, i % 4, i / 4), i == 0 ? 0 : 1) << i;
}

TEST(DitheringQuantizer, ColourFirstSeenAtBottomGetsLastPosition)
{
    QVector<QRgb> pixels(9, 0xFFFF0000);
    pixels[8] = 0x00000000;
    QImage src = argbOf(3, 3, pixels);
    QImage dst = indexedOf(3, 3);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 3, 3, 255, false, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFFFF0000, 0x00000000}));
    EXPECT_EQ(at(dst, 2, 2), 1);
}

TEST(DitheringQuantizer, DitheringExactColoursChangesNothing)
{
    const QRgb colour = 0xC0804020;   // every channel a multiple of 4: a leaf of its own, average exact
    QImage src = argbOf(3, 2, QVector<QRgb>(6, colour));
    const QImage before = src.copy();
    QImage dst = indexedOf(3, 2);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 3, 2, 255, true, true);
    EXPECT_EQ(colours, (QVector<QRgb>{colour}));
    EXPECT_EQ(src, before);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(at(dst, i % 3, i / 3), 0);
}

TEST(DitheringQuantizer, WithoutDitherSourceIsUntouched)
{
    QImage src = knownImage();
    const QImage before = src.copy();
    QImage dst = indexedOf(48, 24);
    DitheringQuantizer::quantize(src, dst, 48, 24, 16, false, false);
    EXPECT_EQ(src, before);
}

// Row 0 exact black; row 1 black, black, (3,3,3): one leaf whose average is black, so only the last
// pixel carries an error (+3 in red, green and blue).
QImage serpentineImage()
{
    return argbOf(3, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF030303});
}

TEST(DitheringQuantizer, SerpentineRowRunsRightToLeft)
{
    QImage src = serpentineImage();
    QImage dst = indexedOf(3, 2);
    DitheringQuantizer::quantize(src, dst, 3, 2, 255, true, true);
    // Row 1 is odd: scanned from the right, 3 * 7 / 16 = 1 goes to its left neighbour; no row 2.
    EXPECT_EQ(src.pixel(1, 1), 0xFF010101u);
    // The left neighbour's own error of 1 adds 7 / 16 = 0 further left.
    EXPECT_EQ(src.pixel(0, 1), 0xFF000000u);
    EXPECT_EQ(src.pixel(2, 1), 0xFF030303u);
}

TEST(DitheringQuantizer, PlainRowRunsLeftToRight)
{
    QImage src = serpentineImage();
    QImage dst = indexedOf(3, 2);
    DitheringQuantizer::quantize(src, dst, 3, 2, 255, true, false);
    // The last pixel of a left-to-right row has no neighbour to its right: the error is lost.
    EXPECT_EQ(src.pixel(1, 1), 0xFF000000u);
    EXPECT_EQ(src.pixel(0, 1), 0xFF000000u);
}

TEST(DitheringQuantizer, NegativeErrorTruncatesTowardZero)
{
    // One leaf holding 0, 3, 3 averages to 2: the first pixel's error is -2, and -2 * 7 / 16 is 0
    // (flooring would give -1 and turn the next pixel's 3 into 2).
    QImage src = argbOf(3, 1, {0xFF000000, 0xFF030303, 0xFF030303});
    QImage dst = indexedOf(3, 1);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 3, 1, 255, true, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFF020202}));
    EXPECT_EQ(src.pixel(1, 0), 0xFF030303u);
}

TEST(DitheringQuantizer, DiffusedChannelsClampToByteRange)
{
    // A leaf of 252..255 values averaging 253 next to a pixel at 255: adding the positive error clamps.
    QImage src = argbOf(3, 2, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFCFCFC, 0xFFFCFCFC, 0xFFFFFFFF, 0xFFFFFFFF});
    QImage dst = indexedOf(3, 2);
    DitheringQuantizer::quantize(src, dst, 3, 2, 255, true, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const QRgb c = src.pixel(x, y);
            EXPECT_GE(qRed(c), 252);
            EXPECT_LE(qRed(c), 255);
        }
}

struct PropertyCase {
    const char *name;
    int maxColors;
    bool dither;
    bool serpentine;
};

class DitheringQuantizerProperties : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(DitheringQuantizerProperties, KnownImageReducedToAtMostN)
{
    const PropertyCase &c = GetParam();
    QImage src = knownImage();
    const QImage original = src.copy();
    QImage dst = indexedOf(48, 24);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 48, 24, c.maxColors, c.dither, c.serpentine);
    ASSERT_FALSE(colours.isEmpty());
    EXPECT_LE(colours.size(), c.maxColors);
    // Entries are distinct and appear in order of first use, each used at least once.
    EXPECT_EQ(QSet<QRgb>(colours.begin(), colours.end()).size(), colours.size());
    int next = 0;
    double error = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x) {
            const int k = at(dst, x, y);
            ASSERT_LT(k, colours.size());
            ASSERT_LE(k, next) << "position " << k << " used before " << next;
            if (k == next)
                ++next;
            const QRgb a = original.pixel(x, y), b = colours[k];
            error += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b))
                     + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_EQ(next, colours.size());
    // Below 16 colours the octree can only fall back to a single average colour.
    if (c.maxColors < 16)
        return;
    // The transparent border is the first pixel: it keeps exact transparent black at position 0.
    EXPECT_EQ(colours[0], 0x00000000u);
    // A sanity bound on fidelity: the mean error per channel stays well below a coarse posterisation.
    EXPECT_LT(error / (48 * 24 * 4), c.maxColors >= 64 ? 16.0 : 40.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DitheringQuantizerProperties,
                         ::testing::Values(PropertyCase{"n255", 255, false, false},
                                           PropertyCase{"n255Dithered", 255, true, true},
                                           PropertyCase{"n64", 64, false, false},
                                           PropertyCase{"n64Dithered", 64, true, false},
                                           PropertyCase{"n16", 16, false, false},
                                           PropertyCase{"n16Dithered", 16, true, true},
                                           PropertyCase{"n4", 4, false, false},
                                           PropertyCase{"n4Dithered", 4, true, true},
                                           PropertyCase{"n1", 1, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DitheringQuantizer, NoPixelsGiveEmptyResult)
{
    QImage src = argbOf(2, 2, {1, 2, 3, 4});
    QImage dst = indexedOf(2, 2);
    EXPECT_TRUE(DitheringQuantizer::quantize(src, dst, 0, 2, 255, true, true).isEmpty());
    EXPECT_EQ(at(dst, 0, 0), 99);
}

TEST(DitheringQuantizer, UndersizedImagesThrow)
{
    QImage src = argbOf(2, 2, {1, 2, 3, 4});
    QImage dst = indexedOf(2, 2);
    EXPECT_THROW(DitheringQuantizer::quantize(src, dst, 3, 2, 255, false, false), QString);
    QImage small = indexedOf(1, 1);
    EXPECT_THROW(DitheringQuantizer::quantize(src, small, 2, 2, 255, false, false), QString);
    QImage wrongFormat(2, 2, QImage::Format_ARGB32);
    EXPECT_THROW(DitheringQuantizer::quantize(src, wrongFormat, 2, 2, 255, false, false), QString);
}

TEST(DitheringQuantizer, QuantizesAPartOfALargerImage)
{
    QImage src = argbOf(4, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF00FF00, 0xFFFF0000, 0, 0});
    QImage dst = indexedOf(4, 2);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 2, 2, 255, false, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFFFF0000, 0xFF00FF00}));
    EXPECT_EQ(at(dst, 2, 0), 99);
}

TEST(DitheringQuantizer, OtherSourceFormatsAreRead)
{
    QImage src(2, 1, QImage::Format_RGB32);
    src.setPixel(0, 0, 0xFF102030);
    src.setPixel(1, 0, 0xFFF0E0D0);
    QImage dst = indexedOf(2, 1);
    const QVector<QRgb> colours = DitheringQuantizer::quantize(src, dst, 2, 1, 255, false, false);
    EXPECT_EQ(colours, (QVector<QRgb>{0xFF102030, 0xFFF0E0D0}));
}

} // namespace
