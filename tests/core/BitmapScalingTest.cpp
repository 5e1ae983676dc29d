// Scaling and colour reduction of bitmaps: bilinear and kernel sampling, palette mapping,
// quantized palettes and the DVD four-colour reduction by alpha and luminance thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QString>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/PaletteBitmap.h"
#include "core/ScalingFilters.h"
#include "support/TestBitmaps.h"

namespace {

// Builds small palettes and indexed bitmaps, runs the scaling and luminance operations of Bitmap
// on them, and compares single result pixels with values worked out by hand. Three result forms
// are checked: indices into the given palette, indices into a palette built along with the result,
// and the DVD indices 0 to 3. Many inputs are chosen so that two possible rules give different
// indices, such as rounding against truncating, a remembered colour against a fresh search, or the
// lower against the higher of two equal entries. Tests share the constant thresholds and the
// filters that kernel() fetches; the bitmaps and palettes are local to each test.
Palette paletteOf(const QVector<QRgb> &colours, bool bt601 = false)
{
    // The palette is exactly as long as the list, so a test controls which pixel indices lie
    // beyond it.
    Palette palette(static_cast<int>(colours.size()), bt601);
    for (int i = 0; i < colours.size(); ++i)
        palette.setARGB(i, colours[i]);
    return palette;
}

ScalingFilter *kernel(ScalingFilterType type)
{
    // The tests use the returned filter without deleting it, so ownership stays with
    // ScalingFilters.
    return ScalingFilters::getFilter(static_cast<int>(type));
}

// The visible index is 1 plus the number of leading thresholds that Y does not exceed. With 210
// and 160, Y 211 gives 1, Y 210 gives 2 and Y 160 gives 3. Index 0 is left for pixels whose alpha
// is below the alpha threshold.
const QVector<int> dvdThresholds = {210, 160};

// One alpha and luminance pair with the DVD index it must give. The name becomes part of the test
// name, so it has to be unique and made of letters, digits or underscores.
struct LuminanceCase {
    const char *name;
    int alpha;
    int y;
    QVector<int> thresholds;
    int expected;
};

class LuminanceRule : public ::testing::TestWithParam<LuminanceCase> {};

TEST_P(LuminanceRule, MapsAlphaAndLuminanceToDvdIndex)
{
    const LuminanceCase &c = GetParam();
    Palette palette(2, true);
    palette.setAlpha(1, c.alpha);
    // Y is stored directly instead of being derived from an RGB colour, so a case can sit exactly
    // on a threshold. Neutral chroma of 128 keeps the entry grey.
    palette.setYCbCr(1, c.y, 128, 128);
    const Bitmap src(3, 2, 1);
    const auto converted = src.convertByLuminance(palette, 80, c.thresholds);
    ASSERT_EQ(converted->getWidth(), 3);
    ASSERT_EQ(converted->getHeight(), 2);
    // Opposite corners are read, so a conversion that stops after the first row or before the last
    // column is noticed.
    EXPECT_EQ(pixel(*converted, 0, 0), c.expected);
    EXPECT_EQ(pixel(*converted, 2, 1), c.expected);
}

// The cases lie on both sides of each limit: alpha 79 and 80, Y 211 and 210, Y 161 and 160. With
// the rising list 160, 210, a Y of 180 already exceeds the first threshold and gives 1, although
// it is below the second; a Y of 150 passes neither and gives 3. An empty list leaves just visible
// (1) and invisible (0).
INSTANTIATE_TEST_SUITE_P(
    Cases, LuminanceRule,
    ::testing::Values(LuminanceCase{"alphaBelowThreshold", 79, 235, dvdThresholds, 0},
                      LuminanceCase{"alphaBelowDark", 79, 16, dvdThresholds, 0},
                      LuminanceCase{"brightest", 80, 211, dvdThresholds, 1},
                      LuminanceCase{"upperBoundOfMiddle", 80, 210, dvdThresholds, 2},
                      LuminanceCase{"lowerBoundOfMiddle", 80, 161, dvdThresholds, 2},
                      LuminanceCase{"upperBoundOfDark", 80, 160, dvdThresholds, 3},
                      LuminanceCase{"black", 255, 16, dvdThresholds, 3},
                      // Only the leading run of thresholds counts.
                      LuminanceCase{"risingThresholdsStopEarly", 255, 180, {160, 210}, 1},
                      LuminanceCase{"risingThresholdsDark", 255, 150, {160, 210}, 3},
                      LuminanceCase{"emptyListVisible", 255, 16, {}, 1},
                      LuminanceCase{"emptyListInvisible", 10, 235, {}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BitmapScaling, ConvertByLuminanceUsesStoredY)
{
    // Opaque pure green: BT.601 stores Y 145 (dark class), BT.709 would give 173 (middle class).
    const Palette palette = paletteOf({0x00000000, 0xFF00FF00}, true);
    // Guards the premise: with any other stored Y the expected index 3 below would prove nothing
    // about which matrix was used.
    ASSERT_EQ(palette.getY()[1], 145);
    const Bitmap src(8, 8, 1);
    EXPECT_EQ(pixel(*src.convertByLuminance(palette, 80, dvdThresholds), 4, 4), 3);
    // The kernel path gives 2 for the same palette, the class of Y 173 and not of the stored 145.
    // Conversion and kernel scaling can therefore put one colour into different classes when the
    // palette uses BT.601.
    const auto scaled = src.scaleFilterByLuminance(12, 10, palette, 80, dvdThresholds,
                                                   kernel(ScalingFilterType::TRIANGLE));
    ASSERT_EQ(scaled->getWidth(), 12);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(pixel(*scaled, x, y), 2) << x << "," << y;
}

TEST(BitmapScaling, ConvertByLuminanceMapsEachIndex)
{
    Palette palette(4, false);
    palette.setARGB(1, 0xFFFFFFFF);
    palette.setARGB(2, 0xFF000000);
    // Grey 180 has Y 16 + 180 * 219 / 255, about 171, which lies between the thresholds. White
    // (235) and black (16) cover the outer classes, and entry 0 stays as the constructor leaves
    // it.
    palette.setARGB(3, 0xFFB4B4B4);
    const Bitmap src = bitmapOfIndices(5, 1, {0, 1, 2, 3, 200});
    const auto out = src.convertByLuminance(palette, 80, dvdThresholds);
    EXPECT_EQ(pixel(*out, 0, 0), 0);
    EXPECT_EQ(pixel(*out, 1, 0), 1);
    EXPECT_EQ(pixel(*out, 2, 0), 3);
    EXPECT_EQ(pixel(*out, 3, 0), 2);
    EXPECT_EQ(pixel(*out, 4, 0), 0);   // beyond the palette: invisible
}

// A row pattern given as a plain function pointer, so the lambdas in the case list must not
// capture anything.
struct LuminanceRowCase {
    const char *name;
    int width;
    // Index of pixel x; rows below shift the pattern by y, so runs start at every offset.
    int (*index)(int x);
};

class LuminanceRow : public ::testing::TestWithParam<LuminanceRowCase> {};

// Pixels go eight at a time where eight are equal: every pixel must still come out as it does alone.
TEST_P(LuminanceRow, EveryPixelAsTheOnePixelMappingGivesIt)
{
    const LuminanceRowCase &c = GetParam();
    // Six entries cover all four results: 1 is bright, 3 is middle, 2 and 5 are dark, 0 and 4 are
    // invisible. The patterns also use index 200, which lies beyond the palette.
    Palette palette(6, false);
    palette.setARGB(1, 0xFFFFFFFF);
    palette.setARGB(2, 0xFF000000);
    palette.setARGB(3, 0xFFB4B4B4);
    palette.setARGB(4, 0x40FFFFFF);   // below the alpha threshold
    palette.setARGB(5, 0xFF202020);
    // Nine rows shift the pattern by 0 to 8 pixels, so a run meets each possible offset within a
    // group of eight.
    const int height = 9;
    const auto src = bitmapOf(c.width, height, [&](int x, int y) { return c.index(x + y); });
    const auto out = src->convertByLuminance(palette, 80, dvdThresholds);
    ASSERT_EQ(out->getWidth(), c.width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const int index = c.index(x + y);
            // A bitmap of one pixel cannot fill a group of eight, so its result serves as the
            // reference for the grouped path.
            const int alone = pixel(*Bitmap(1, 1, index).convertByLuminance(palette, 80, dvdThresholds), 0, 0);
            ASSERT_EQ(pixel(*out, x, y), alone) << "pixel " << x << "," << y << " of index " << index;
        }
    }
}

// Widths 29, 17 and 33 leave 5, 1 and 1 pixels after the last full group of eight. The odd-pixel
// patterns put one differing pixel at the start, inside or at the end of a group, where testing
// too few bytes for equality would overwrite it with its neighbours' result.
INSTANTIATE_TEST_SUITE_P(Cases, LuminanceRow, ::testing::Values(
    LuminanceRowCase{"everyPixelAnother", 16, [](int x) { return x % 7 == 6 ? 200 : x % 6; }},
    LuminanceRowCase{"runsOfEight", 32, [](int x) { return (x / 8) % 4 + 1; }},
    LuminanceRowCase{"runsOfSevenWithATail", 29, [](int x) { return (x / 7) % 6; }},
    LuminanceRowCase{"oneOddPixelInEight", 24, [](int x) { return x % 8 == 5 ? 2 : 1; }},
    LuminanceRowCase{"oddPixelFirst", 17, [](int x) { return x % 8 == 0 ? 3 : 5; }},
    LuminanceRowCase{"oddPixelLast", 40, [](int x) { return x % 8 == 7 ? 4 : 1; }},
    LuminanceRowCase{"runsBeyondThePalette", 33, [](int x) { return (x / 9) % 2 ? 200 : 2; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BitmapScaling, BilinearRoundsWhereQuantizedTruncates)
{
    // Red 0 and 201: the middle target pixel lies halfway, at 100.5.
    const Palette palette = paletteOf({0xFF000000, 0xFFC90000, 0xFF640000, 0xFF650000});
    // Both rows are equal, so the vertical step has no influence and the result depends on the
    // horizontal position alone.
    const Bitmap src = bitmapOfIndices(2, 2, {0, 1, 0, 1});
    const auto rounded = src.scaleBilinear(3, 2, palette);
    EXPECT_EQ(pixel(*rounded, 0, 0), 0);
    EXPECT_EQ(pixel(*rounded, 1, 0), 3);   // 101
    EXPECT_EQ(pixel(*rounded, 2, 0), 1);
    // The quantized result brings its own palette, so its pixel values must be looked up there and
    // cannot be compared with indices of the source palette.
    const auto truncated = src.scaleBilinearQuantized(3, 2, palette, false);
    const Palette &colours = *truncated->palette;
    EXPECT_EQ(colours.getARGB(pixel(*truncated->bitmap, 1, 0)), 0xFF640000u);   // 100
}

TEST(BitmapScaling, BilinearLeadingTransparentRunTakesTransparentIndex)
{
    // Entries 1 and 2 both have alpha 0 but differ in RGB. The index returned for transparent
    // black therefore tells whether the transparent index or the nearest-colour search supplied
    // it.
    const Palette palette = paletteOf({0xFF000000, 0x00FFFFFF, 0x00000000});
    // Source and target have the same size, so each sample falls on a source pixel and nothing is
    // blended.
    const Bitmap src = bitmapOfIndices(5, 2, {2, 2, 0, 2, 2, 2, 2, 0, 2, 2});
    const auto out = src.scaleBilinear(5, 2, palette);
    // The memory starts with transparent black answered by getTransparentIndex (1).
    EXPECT_EQ(pixel(*out, 0, 0), 1);
    EXPECT_EQ(pixel(*out, 1, 0), 1);
    EXPECT_EQ(pixel(*out, 2, 0), 0);
    // After an opaque pixel, transparent black is searched and matches entry 2 exactly.
    EXPECT_EQ(pixel(*out, 3, 0), 2);
    // The remembered colour carries over from the end of row 0. If it were reset at the start of
    // each row, this pixel would give 1 again.
    EXPECT_EQ(pixel(*out, 0, 1), 2);
}

TEST(BitmapScaling, NearestColourPrefersLowerIndexOnTie)
{
    const Palette palette = paletteOf({0xFF000000, 0xFF808080, 0xFF808080});
    // The source uses index 2, yet 1 is expected: even at unchanged size, pixels go through their
    // colour and are searched again, so source indices are not preserved among equal entries.
    const Bitmap src = bitmapOfIndices(2, 2, {2, 2, 0, 2});
    const auto bilinear = src.scaleBilinear(2, 2, palette);
    EXPECT_EQ(pixel(*bilinear, 0, 0), 1);
    const auto filtered = src.scaleFilter(4, 4, palette, kernel(ScalingFilterType::TRIANGLE));
    // This corner is the one farthest from the single black pixel, so its colour is the unmixed
    // grey that both entries share.
    EXPECT_EQ(pixel(*filtered, 3, 0), 1);
}

TEST(BitmapScaling, BilinearLastPixelsSampleLastSource)
{
    const Palette palette = paletteOf({0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    // Four different corner indices show which source corner each target corner came from. The
    // step is (source size - 1) / (target size - 1): 2/6 across and 2/4 down, so target (6, 4)
    // lands on source (2, 2), the last pixel there is to read.
    const Bitmap src = bitmapOfIndices(3, 3, {1, 0, 2, 0, 4, 0, 3, 0, 4});
    const auto out = src.scaleBilinear(7, 5, palette);
    EXPECT_EQ(pixel(*out, 0, 0), 1);
    EXPECT_EQ(pixel(*out, 6, 0), 2);
    EXPECT_EQ(pixel(*out, 0, 4), 3);
    EXPECT_EQ(pixel(*out, 6, 4), 4);
}

TEST(BitmapScaling, ScaleFilterMapsToNearestEntries)
{
    const Palette palette = paletteOf({0x00000000, 0xFFFFFFFF, 0xFF000000});
    const Bitmap src = bitmapOfIndices(4, 4, {0, 0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 0, 0, 0});
    // At equal size the Hermite kernel weighs the centre pixel with 1 and its neighbours with 0,
    // so the source must come back unchanged. A blurring kernel such as the B-spline could not be
    // tested this way.
    const auto out = src.scaleFilter(4, 4, palette, kernel(ScalingFilterType::HERMITE));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(*out, x, y), pixel(src, x, y));
}

// The parameter is the filter number that ScalingFilters::getFilter takes.
class ConstantScaling : public ::testing::TestWithParam<int> {};

TEST_P(ConstantScaling, EveryOperationKeepsAConstantCaption)
{
    // An opaque light grey caption keeps its colour through every scaling path.
    const ScalingFilter *filter = ScalingFilters::getFilter(GetParam());
    const Palette palette = paletteOf({0x00000000, 0xFFC8C8C8, 0xFF202020});
    const Bitmap src(20, 10, 1);
    const auto indexed = src.scaleFilter(37, 15, palette, filter);
    // Dithering is switched on deliberately: a colour that the palette holds exactly leaves no
    // error to spread, so no pixel may deviate.
    const auto quantized = src.scaleFilterQuantized(37, 15, palette, filter, true);
    const auto dvd = src.scaleFilterByLuminance(37, 15, palette, 80, dvdThresholds, filter);
    // The new palette is filled from the colours in the result, so the grey moves from source
    // index 1 to position 0. An exact match also shows that the kernel weights neither darken nor
    // brighten a flat area.
    ASSERT_EQ(quantized->palette->getARGB(0), 0xFFC8C8C8u);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 37; ++x) {
            ASSERT_EQ(pixel(*indexed, x, y), 1);
            ASSERT_EQ(pixel(*quantized->bitmap, x, y), 0);
            // Grey 200 has Y of about 188, between 160 and 210, hence the middle class.
            ASSERT_EQ(pixel(*dvd, x, y), 2);
        }
}

// Range excludes its end, so this covers filters 0 to 7. A new filter is not tested until the
// bound is raised.
INSTANTIATE_TEST_SUITE_P(Filters, ConstantScaling, ::testing::Range(0, 8),
                         [](const auto &info) {
                             std::string name = scalingFilterNames[info.param];
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so hyphens are removed from the filter names.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(BitmapScaling, QuantizedPaletteHas256EntriesEndingTransparent)
{
    const Palette palette = paletteOf({0x00000000, 0xFFFF0000, 0xFF0000FF, 0x80FFFFFF});
    const Bitmap src = bitmapOfIndices(4, 2, {1, 1, 2, 2, 3, 3, 0, 0});
    for (bool dither : {false, true}) {
        const auto result =
            src.scaleFilterQuantized(8, 4, palette, kernel(ScalingFilterType::BSPLINE), dither);
        const Palette &colours = *result->palette;
        ASSERT_EQ(colours.getSize(), 256);
        EXPECT_FALSE(colours.usesBT601());
        // Becomes the highest index used plus one, which is the first position that must still be
        // empty.
        int used = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                used = std::max(used, pixel(*result->bitmap, x, y) + 1);
        // At most 255 colours may be used, so that entry 255 stays transparent for the loop below
        // to find.
        ASSERT_LE(used, 255);
        for (int i = used; i < 256; ++i) {
            EXPECT_EQ(colours.getARGB(i), 0u) << i;
            // Empty entries must hold video black with neutral chroma as well as ARGB 0, since the
            // YCbCr values are stored and can be read on their own.
            EXPECT_EQ(colours.getYCbCr(i), (QVector<int>{16, 128, 128})) << i;
        }
        // In order of first use: the top-left pixel is position 0.
        EXPECT_EQ(pixel(*result->bitmap, 0, 0), 0);
    }
}

TEST(BitmapScaling, QuantizedKeepsManyColoursApart)
{
    Palette palette(256, false);
    for (int i = 0; i < 256; ++i)
        palette.setARGB(i, qRgba(i, 255 - i, (i * 7) & 0xFF, 255));
    Bitmap src(16, 16);
    // Index i goes to row i / 16, column i % 16, so each palette entry occurs exactly once. Index
    // 35, for example, is at row 2, column 3.
    for (int i = 0; i < 256; ++i)
        src.getIndexedImage()->scanLine(i / 16)[i % 16] = static_cast<uchar>(i);
    const auto result = src.scaleBilinearQuantized(16, 16, palette, false);
    int highest = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            highest = std::max(highest, pixel(*result->bitmap, x, y));
    EXPECT_LE(highest, 254);
    // The lower bound catches a reduction that merges far too much; the exact number of colours
    // kept is left open.
    EXPECT_GT(highest, 64);
    EXPECT_EQ(result->palette->getARGB(255), 0u);
}

TEST(BitmapScaling, BilinearByLuminanceStartsWithZeroMemory)
{
    Palette palette(2, false);
    // Y 0 is below video black at 16, so an RGB colour would not produce it. It is needed to match
    // the pair (alpha 0, Y 0) with which the memory starts.
    palette.setYCbCr(0, 0, 128, 128);   // alpha 0, stored Y 0
    palette.setARGB(1, 0xFFFFFFFF);
    // If the setter raised Y to 16, the first pixels would no longer match the initial memory and
    // the test would lose its point.
    ASSERT_EQ(palette.getY()[0], 0);
    const Bitmap src = bitmapOfIndices(4, 2, {0, 0, 1, 0, 0, 0, 0, 0});
    // With alpha threshold 0 even alpha 0 counts as visible. That makes the remembered answer 0
    // differ from the evaluated answer 3 for the same pair.
    const auto out = src.scaleBilinearByLuminance(4, 2, palette, 0, dvdThresholds);
    EXPECT_EQ(pixel(*out, 0, 0), 0);
    EXPECT_EQ(pixel(*out, 1, 0), 0);
    EXPECT_EQ(pixel(*out, 2, 0), 1);
    // The same (0, 0) pair met after another pair is evaluated: visible at threshold 0, dark.
    EXPECT_EQ(pixel(*out, 3, 0), 3);
    // The last pixel of row 0 left the pair with answer 3 in memory, and a new row does not reset
    // it.
    EXPECT_EQ(pixel(*out, 0, 1), 3);
}

TEST(BitmapScaling, BilinearByLuminanceInterpolatesAlphaAndY)
{
    Palette palette(3, false);
    palette.setARGB(1, 0xFFFFFFFF);   // Y 235
    palette.setARGB(2, 0xFF000000);   // Y 16
    const Bitmap src = bitmapOfIndices(2, 2, {1, 2, 1, 2});
    // Five targets over two source pixels give a step of 1/4, so Y drops by (235 - 16) / 4 = 54.75
    // per pixel while alpha stays 255.
    const auto out = src.scaleBilinearByLuminance(5, 2, palette, 80, dvdThresholds);
    // Y along the row: 235, 180.25, 125.5, 70.75, 16.
    EXPECT_EQ(pixel(*out, 0, 0), 1);
    EXPECT_EQ(pixel(*out, 1, 0), 2);
    EXPECT_EQ(pixel(*out, 2, 0), 3);
    EXPECT_EQ(pixel(*out, 4, 1), 3);
}

TEST(BitmapScaling, NullFilterFallsBackToBilinear)
{
    const Palette palette = paletteOf({0xFF000000, 0xFFC90000, 0xFF640000, 0xFF650000});
    const Bitmap src = bitmapOfIndices(2, 2, {0, 1, 0, 1});
    // The same input as in the rounding test shows which bilinear variant takes over: the indexed
    // call rounds 100.5 to 101, entry 3, while the quantized call further down truncates it to
    // 100.
    const auto viaFilter = src.scaleFilter(3, 2, palette, nullptr);
    EXPECT_EQ(pixel(*viaFilter, 1, 0), 3);
    const auto dvd = src.scaleFilterByLuminance(3, 2, palette, 80, dvdThresholds, nullptr);
    EXPECT_EQ(dvd->getWidth(), 3);
    const auto quantized = src.scaleFilterQuantized(3, 2, palette, nullptr, false);
    EXPECT_EQ(quantized->palette->getARGB(pixel(*quantized->bitmap, 1, 0)), 0xFF640000u);
}

// Source and target sizes in which at least one dimension is 1, where the distance between the
// first and last pixel is zero.
struct SizeOneCase {
    const char *name;
    int srcWidth, srcHeight, width, height;
};

class SizeOneScaling : public ::testing::TestWithParam<SizeOneCase> {};

TEST_P(SizeOneScaling, EveryOperationHandlesSizeOne)
{
    const SizeOneCase &c = GetParam();
    const Palette palette = paletteOf({0x00000000, 0xFFFFFFFF, 0xFF000000});
    Bitmap src(c.srcWidth, c.srcHeight, 1);
    // The filters are looped over inside the test, so each size case runs with all eight; the
    // filter number is streamed into the failure messages.
    for (int filterType = 0; filterType < 8; ++filterType) {
        const ScalingFilter *filter = ScalingFilters::getFilter(filterType);
        const auto a = src.scaleFilter(c.width, c.height, palette, filter);
        const auto b = src.scaleFilterQuantized(c.width, c.height, palette, filter, true);
        const auto d = src.scaleFilterByLuminance(c.width, c.height, palette, 80, dvdThresholds, filter);
        ASSERT_EQ(a->getWidth(), c.width);
        ASSERT_EQ(a->getHeight(), c.height);
        ASSERT_EQ(b->bitmap->getWidth(), c.width);
        ASSERT_EQ(d->getHeight(), c.height);
        // A constant source stays constant whatever the sizes.
        EXPECT_EQ(pixel(*a, c.width - 1, c.height - 1), 1) << filterType;
        EXPECT_EQ(b->palette->getARGB(pixel(*b->bitmap, 0, 0)), 0xFFFFFFFFu) << filterType;
        // White has Y 235, above 210, and so gives DVD index 1.
        EXPECT_EQ(pixel(*d, 0, c.height - 1), 1) << filterType;
    }
    // The bilinear variants need their own check: a step of (source size - 1) / (target size - 1)
    // would divide by zero for a target of 1.
    EXPECT_EQ(pixel(*src.scaleBilinear(c.width, c.height, palette), 0, 0), 1);
    EXPECT_EQ(pixel(*src.scaleBilinearByLuminance(c.width, c.height, palette, 80, dvdThresholds), 0, 0), 1);
}

// Reductions to size one and enlargements from it are separate cases because the single pixel is
// on the target side in the first group and on the source side in the second.
INSTANTIATE_TEST_SUITE_P(Cases, SizeOneScaling,
                         ::testing::Values(SizeOneCase{"toOnePixel", 9, 7, 1, 1},
                                           SizeOneCase{"toOneRow", 9, 7, 12, 1},
                                           SizeOneCase{"toOneColumn", 9, 7, 1, 12},
                                           SizeOneCase{"fromOnePixel", 1, 1, 8, 6},
                                           SizeOneCase{"fromOneRow", 10, 1, 4, 4},
                                           SizeOneCase{"fromOneColumn", 1, 10, 4, 4},
                                           SizeOneCase{"oneToOne", 1, 1, 1, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BitmapScaling, SizeOneBilinearSamplesCentre)
{
    const Palette palette = paletteOf({0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
    // Corner, centre and last pixel differ, so the result shows where a target of size one
    // samples: 0 would mean the first pixel, 2 the last, 1 the centre.
    const Bitmap src = bitmapOfIndices(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 2});
    EXPECT_EQ(pixel(*src.scaleBilinear(1, 1, palette), 0, 0), 1);
    const auto row = src.scaleBilinear(3, 1, palette);
    EXPECT_EQ(pixel(*row, 0, 0), 0);
    // With one target row the middle source row 0, 1, 0 is sampled. Reading the first row would
    // give 0 here.
    EXPECT_EQ(pixel(*row, 1, 0), 1);
}

TEST(BitmapScaling, InvalidSizesThrowText)
{
    const Palette palette = paletteOf({0x00000000, 0xFFFFFFFF});
    const Bitmap src(4, 4, 1);
    const ScalingFilter *bell = kernel(ScalingFilterType::BELL);
    // Errors are thrown as QString, which does not derive from std::exception, so a caller
    // catching just std::exception would miss them.
    EXPECT_THROW(src.scaleBilinear(0, 4, palette), QString);
    EXPECT_THROW(src.scaleFilter(4, -2, palette, bell), QString);
    EXPECT_THROW(src.scaleBilinearQuantized(0, 0, palette, false), QString);
    EXPECT_THROW(src.scaleFilterQuantized(-1, 3, palette, bell, true), QString);
    EXPECT_THROW(src.scaleBilinearByLuminance(3, 0, palette, 80, dvdThresholds), QString);
    EXPECT_THROW(src.scaleFilterByLuminance(0, 3, palette, 80, dvdThresholds, bell), QString);
    // An empty source is rejected even when the requested size is valid.
    EXPECT_THROW(Bitmap().scaleBilinear(4, 4, palette), QString);
    EXPECT_THROW(Bitmap().scaleFilter(4, 4, palette, bell), QString);
    EXPECT_THROW(Bitmap().convertByLuminance(palette, 80, dvdThresholds), QString);
}

TEST(BitmapScaling, SourceIsUnchanged)
{
    const Palette palette = paletteOf({0x00000000, 0xFFFFFFFF, 0xFF000000});
    const Bitmap src = bitmapOfIndices(3, 2, {0, 1, 2, 2, 1, 0});
    // The copy keeps the original indices for the comparison; the scaled results are dropped
    // because only a change to the source matters here.
    const Bitmap before(src);
    src.scaleFilterQuantized(7, 5, palette, kernel(ScalingFilterType::MITCHELL), true);
    src.scaleBilinearQuantized(7, 5, palette, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(src, x, y), pixel(before, x, y));
}

} // namespace
