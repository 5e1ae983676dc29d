// Colour octree: insertion, reduction while adding and before numbering, palette lookup.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "core/OctreeQuantizer.h"

namespace {

// Colours that differ in their top six bits of red, green and blue (and so get leaves of their own).
QRgb distinctColour(int n)
{
    const int r = (n % 64) << 2;
    const int g = ((n / 64) % 64) << 2;
    const int b = ((n / 4096) % 64) << 2;
    return qRgba(r, g, b, 255);
}

QImage imageOf(const QVector<QRgb> &pixels, int width)
{
    const int height = static_cast<int>(pixels.size()) / width;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int i = 0; i < pixels.size(); ++i)
        image.setPixel(i % width, i / width, pixels[i]);
    return image;
}

QImage distinctImage(int count)
{
    QVector<QRgb> pixels;
    for (int i = 0; i < count; ++i)
        pixels.append(distinctColour(i));
    return imageOf(pixels, count);
}

TEST(OctreeQuantizer, SetupChoosesReduceThreshold)
{
    OctreeQuantizer octree;
    octree.setup(255);
    EXPECT_EQ(octree.getMaxColors(), 255);
    EXPECT_EQ(octree.getReduceThreshold(), 512);
    octree.setup(256);
    EXPECT_EQ(octree.getReduceThreshold(), 512);
    octree.setup(300);
    EXPECT_EQ(octree.getReduceThreshold(), 600);
}

TEST(OctreeQuantizer, ColoursSharingTopSixBitsShareALeaf)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.insertColor(0xFF000000);
    octree.insertColor(0xFF030303);
    octree.insertColor(0xFF000000);
    octree.insertColor(0xFF030303);
    EXPECT_EQ(octree.getLeafCount(), 1);
    // 3 per pair of pixels, divided by 2, truncated.
    EXPECT_EQ(octree.getPalette(), (QVector<QRgb>{0xFF010101}));
    EXPECT_EQ(octree.getPaletteIndex(0xFF000000), 0);
    EXPECT_EQ(octree.getPaletteIndex(0xFF030303), 0);
}

TEST(OctreeQuantizer, LeavesAreNumberedBySlotOrder)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.insertColor(0xFFFFFFFF);   // alpha bit 1 at depth 1: sorts after
    octree.insertColor(0x00000000);   // alpha bit 0
    octree.insertColor(0xFF000000);
    const QVector<QRgb> palette = octree.getPalette();
    EXPECT_EQ(palette, (QVector<QRgb>{0x00000000, 0xFF000000, 0xFFFFFFFF}));
    EXPECT_EQ(octree.getPaletteIndex(0x00000000), 0);
    EXPECT_EQ(octree.getPaletteIndex(0xFF000000), 1);
    EXPECT_EQ(octree.getPaletteIndex(0xFFFFFFFF), 2);
}

TEST(OctreeQuantizer, UnseenColourEndsAtDeepestMatchingNode)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.insertColor(0xFF000000);
    octree.insertColor(0xFF0000FC);
    octree.getPalette();
    // Matches opaque black down to the last level, where no child exists: black's index.
    EXPECT_EQ(octree.getPaletteIndex(0xFF000004), 0);
    // Leaves the blue colour's path below depth 1: the index of that depth-1 node's subtree.
    EXPECT_EQ(octree.getPaletteIndex(0xFF000080), 1);
}

TEST(OctreeQuantizer, NoReductionBelowThresholdWhileAdding)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.addImage(distinctImage(300));
    EXPECT_EQ(octree.getLeafCount(), 300);
    const QVector<QRgb> palette = octree.getPalette();
    EXPECT_LE(palette.size(), 255);
    EXPECT_GE(palette.size(), 255 - 15);
    EXPECT_EQ(octree.getLeafCount(), palette.size());
}

TEST(OctreeQuantizer, ThresholdReachedKeepsLeaves)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.addImage(distinctImage(512));
    EXPECT_EQ(octree.getLeafCount(), 512);
}

TEST(OctreeQuantizer, ReducesAsSoonAsThresholdIsExceeded)
{
    OctreeQuantizer octree;
    octree.setup(255);
    octree.addImage(distinctImage(513));
    EXPECT_LE(octree.getLeafCount(), 512);
    EXPECT_GE(octree.getLeafCount(), 512 - 15);
    OctreeQuantizer larger;
    larger.setup(255);
    larger.addImage(distinctImage(600));
    EXPECT_LE(larger.getLeafCount(), 513);
}

TEST(OctreeQuantizer, ReductionStopsAfterFirstSufficientMerge)
{
    // Three depth-5 nodes (they differ in bit 3 of red or green), two leaves each (bit 2 of blue).
    OctreeQuantizer octree;
    octree.setup(255);
    const QRgb groups[3] = {0xFF000000, 0xFF080000, 0xFF000800};
    for (QRgb base : groups) {
        octree.insertColor(base);
        octree.insertColor(base | 0x00000004);
    }
    ASSERT_EQ(octree.getLeafCount(), 6);
    octree.reduceTree(5);
    EXPECT_EQ(octree.getLeafCount(), 5);
    const QVector<QRgb> palette = octree.getPalette();
    // Only the first-created group merged (average of blue 0 and 4); the others keep both leaves.
    EXPECT_EQ(palette.size(), 5);
    EXPECT_TRUE(palette.contains(0xFF000002));
    EXPECT_TRUE(palette.contains(0xFF080000));
    EXPECT_TRUE(palette.contains(0xFF080004));
    EXPECT_TRUE(palette.contains(0xFF000800));
    EXPECT_TRUE(palette.contains(0xFF000804));
}

TEST(OctreeQuantizer, FewerThanSixteenColoursStillMet)
{
    // Sixteen colours in sixteen different depth-1 slots: merging depth-1 nodes cannot go below 16.
    QVector<QRgb> pixels;
    for (int slot = 0; slot < 16; ++slot)
        pixels.append(qRgba(slot & 4 ? 200 : 10, slot & 2 ? 200 : 10, slot & 1 ? 200 : 10, slot & 8 ? 255 : 0));
    for (int maxColors : {1, 4, 15, 16}) {
        OctreeQuantizer octree;
        octree.setup(maxColors);
        octree.addImage(imageOf(pixels, 16));
        const QVector<QRgb> palette = octree.getPalette();
        EXPECT_LE(palette.size(), maxColors) << maxColors;
        EXPECT_GE(palette.size(), 1);
        for (QRgb c : pixels) {
            EXPECT_GE(octree.getPaletteIndex(c), 0);
            EXPECT_LT(octree.getPaletteIndex(c), palette.size());
        }
    }
}

TEST(OctreeQuantizer, LargeImageSumsDoNotOverflow)
{
    // 4096 x 2160 white pixels: 255 x 8.8 million exceeds 32 bits.
    QImage image(4096, 2160, QImage::Format_ARGB32);
    image.fill(0xFFFFFFFF);
    OctreeQuantizer octree;
    octree.setup(255);
    octree.addImage(image);
    EXPECT_EQ(octree.getPalette(), (QVector<QRgb>{0xFFFFFFFF}));
}

} // namespace
