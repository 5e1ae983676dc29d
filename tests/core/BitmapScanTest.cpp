// Whole-bitmap scans (primary colour, highest visible index) on rows that mix long runs, lone pixels and ragged ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include <QImage>

#include "core/Bitmap.h"
#include "core/Palette.h"

namespace {

// Visible at odd indices, brightness rising with the index; even indices are transparent.
Palette oddVisiblePalette()
{
    Palette palette(256, false);
    for (int i = 0; i < 256; ++i)
        palette.setARGB(i, qRgba(i, i, i, i % 2 ? 255 : 0));
    return palette;
}

// The primary-colour rule evaluated from a plain count of every pixel.
int primaryByPlainCount(const Bitmap &bitmap, const Palette &palette, int alphaThreshold)
{
    std::array<int64_t, 256> count{};
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x)
            ++count[bitmap.getIndexedImage()->constScanLine(y)[x]];
    const QVector<uint8_t> luma = palette.getY();
    int64_t bestWeight = 0;
    int best = 0;
    for (int i = 0; i < std::min(palette.getSize(), 256); ++i) {
        const int64_t a = palette.getAlpha(i) < alphaThreshold ? 0 : palette.getAlpha(i);
        const int64_t weight = ((a * count[i] + 128) / 256 * luma[i] + 128) / 256;
        if (weight > bestWeight) {
            bestWeight = weight;
            best = i;
        }
    }
    return best;
}

int highestByPlainScan(const Bitmap &bitmap, const Palette &palette)
{
    int result = 0;
    for (int y = 0; y < bitmap.getHeight(); ++y)
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            const int index = bitmap.getIndexedImage()->constScanLine(y)[x];
            if (index < palette.getSize() && palette.getAlpha(index) != 0)
                result = std::max(result, index);
        }
    return result;
}

struct ScanCase {
    const char *name;
    int width, height;
    int ground;        // the index filling the bitmap
    int runLength;     // runs of one index laid over it
    unsigned seed;
};

// Runs of random indices from a small set on the ground, so that 8-pixel words are sometimes all
// one index, sometimes mixed, and rows end off the word grid.
Bitmap scanBitmap(const ScanCase &c)
{
    std::mt19937 random(c.seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Bitmap bitmap(c.width, c.height, c.ground);
    const int indices[] = {1, 2, 3, 100, 126, 127, 128, 129, 200, 201, 254};
    for (int n = 0; n < c.width * c.height / (2 * c.runLength) + 1; ++n) {
        const int index = indices[pick(0, int(std::size(indices)) - 1)];
        bitmap.fillRect(pick(0, c.width - 1), pick(0, c.height - 1), pick(1, c.runLength), 1, index);
    }
    return bitmap;
}

class BitmapScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BitmapScan, PrimaryColourCountsEveryPixel)
{
    const Bitmap bitmap = scanBitmap(GetParam());
    const Palette palette = oddVisiblePalette();
    EXPECT_EQ(bitmap.getPrimaryColorIndex(palette, 80), primaryByPlainCount(bitmap, palette, 80));
}

TEST_P(BitmapScan, HighestVisibleIndexSeesEveryPixel)
{
    const Bitmap bitmap = scanBitmap(GetParam());
    const Palette palette = oddVisiblePalette();
    EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), highestByPlainScan(bitmap, palette));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BitmapScan,
    ::testing::Values(ScanCase{"longRunsOnZero", 203, 17, 0, 40, 1}, ScanCase{"shortRunsOnZero", 64, 9, 0, 3, 2},
                      ScanCase{"groundIsInvisible255", 131, 11, 254, 12, 3},
                      ScanCase{"groundIsVisible", 77, 5, 1, 6, 4}, ScanCase{"narrowerThanAWord", 7, 13, 0, 2, 5},
                      ScanCase{"oneWordAndOne", 9, 31, 0, 4, 6}),
    [](const auto &info) { return std::string(info.param.name); });

// A lone pixel at every position of a 24-pixel row: words with one odd byte must still be looked at.
TEST(BitmapScan, LonePixelAnywhereInTheRowCounts)
{
    const Palette palette = oddVisiblePalette();
    for (int ground : {0, 254}) {
        for (int x = 0; x < 24; ++x) {
            Bitmap bitmap(24, 2, ground);
            bitmap.fillRect(x, 1, 1, 1, 201);
            EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), 201) << "ground " << ground << ", x " << x;
            bitmap.fillRect(0, 0, 24, 1, 255);
            EXPECT_EQ(bitmap.getHighestVisibleColorIndex(palette), 255) << "ground " << ground << ", x " << x;
        }
    }
    // Below 127 the skip compares against the result: one above it must not hide in a mixed word.
    Palette allVisible(256, false);
    for (int i = 0; i < 256; ++i)
        allVisible.setARGB(i, qRgba(i, i, i, 255));
    for (int result : {0, 63, 125, 126}) {
        Bitmap bitmap(16, 1, result);
        bitmap.fillRect(13, 0, 1, 1, result + 1);
        bitmap.fillRect(9, 0, 1, 1, 0);
        EXPECT_EQ(bitmap.getHighestVisibleColorIndex(allVisible), result + 1) << "result " << result;
    }
}

} // namespace
