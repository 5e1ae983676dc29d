// Kernel resize through Resampler: contribution tables, edge handling and the two passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <QString>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/Resampler.h"
#include "core/BSplineFilter.h"
#include "core/ScalingFilters.h"
#include "support/TestBitmaps.h"

namespace {

// The enum value doubles as the index that getFilter takes. The returned object is shared between
// calls, so the tests never delete it. BILINEAR would give null here, which the Resampler
// constructor rejects.
ScalingFilter *kernel(ScalingFilterType type)
{
    return ScalingFilters::getFilter(static_cast<int>(type));
}

// 0 opaque black, 1 opaque white, 2 transparent black, 3 a half-transparent colour.
Palette blackWhite()
{
    Palette palette(4, false);
    palette.setARGB(0, 0xFF000000);
    palette.setARGB(1, 0xFFFFFFFF);
    palette.setARGB(2, 0x00000000);
    // Alpha 128, red 200, green 100 and blue 50 all differ, so swapped channels would show up in a
    // comparison.
    palette.setARGB(3, 0x80C86432);
    return palette;
}

// BILINEAR is left out because getFilter gives null for it, and the tests that run over this list
// need a real kernel.
const ScalingFilterType allKernels[] = {ScalingFilterType::TRIANGLE, ScalingFilterType::BICUBIC,
                                        ScalingFilterType::BELL,     ScalingFilterType::BSPLINE,
                                        ScalingFilterType::HERMITE,  ScalingFilterType::LANCZOS3,
                                        ScalingFilterType::MITCHELL};

// GoogleTest accepts only letters, digits and underscores in parameter names, so hyphens have to
// go. The enum value indexes scalingFilterNames directly, which ties the order of that array to
// the enum.
std::string kernelName(ScalingFilterType type)
{
    std::string name = scalingFilterNames[static_cast<int>(type)];
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

TEST(Resampler, NullKernelThrows)
{
    // The error is thrown as a QString, which does not derive from std::exception, so a handler
    // for std::exception would miss it.
    EXPECT_THROW(Resampler(nullptr), QString);
}

TEST(Resampler, TriangleInterpolatesBetweenCorners)
{
    // Two columns stretched to three give a scale of (3 - 1) / (2 - 1) = 2. Destination 1 is
    // therefore centred on source 0.5 and takes half of each pixel.
    const Bitmap src = bitmapOfIndices(2, 2, {0, 1, 0, 1});
    Resampler resampler(kernel(ScalingFilterType::TRIANGLE));
    const QVector<QRgb> out = resampler.filter(src, blackWhite(), 3, 2);
    // 127.5 truncates to 127; equal heights copy the rows unchanged.
    const QVector<QRgb> row = {0xFF000000, 0xFF7F7F7F, 0xFFFFFFFF};
    EXPECT_EQ(out, row + row);
}

// At equal size each destination pixel is centred on a source pixel and its neighbours lie at
// distance 1 or more. Triangle and Hermite are 1 at distance 0 and 0 from distance 1 on, so they
// reproduce the source. Bell, with 0.125 at distance 1, would blur it and does not belong in this
// suite.
class ResamplerIdentity : public ::testing::TestWithParam<ScalingFilterType> {};

TEST_P(ResamplerIdentity, EqualSizeKeepsColours)
{
    const Bitmap src = bitmapOfIndices(4, 3, {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 0, 3});
    const Palette palette = blackWhite();
    Resampler resampler(kernel(GetParam()));
    const QVector<QRgb> out = resampler.filter(src, palette, 4, 3);
    ASSERT_EQ(out.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], palette.getARGB(src.getIndexedImage()->constScanLine(i / 4)[i % 4])) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerIdentity,
                         ::testing::Values(ScalingFilterType::TRIANGLE, ScalingFilterType::HERMITE),
                         [](const auto &info) { return kernelName(info.param); });

// Needs kernels that are 1 at distance 0 and 0 at other whole distances. Bicubic qualifies
// although its radius is 2, because it is 0 at both 1 and 2.
class ResamplerCorners : public ::testing::TestWithParam<ScalingFilterType> {};

TEST_P(ResamplerCorners, EnlargingKeepsCornerPixels)
{
    const Bitmap src = bitmapOfIndices(3, 3, {0, 1, 3, 1, 2, 0, 3, 0, 1});
    const Palette palette = blackWhite();
    Resampler resampler(kernel(GetParam()));
    // The scales are 10 / 2 = 5 across and 6 / 2 = 3 down, so the first and last destination
    // pixels fall exactly on source pixels 0 and 2. Other sizes would do as well, since the scale
    // counts the gaps between pixels and not the pixels.
    const int w = 11, h = 7;
    const QVector<QRgb> out = resampler.filter(src, palette, w, h);
    EXPECT_EQ(out[0], palette.getARGB(0));
    EXPECT_EQ(out[w - 1], palette.getARGB(3));
    EXPECT_EQ(out[(h - 1) * w], palette.getARGB(3));
    EXPECT_EQ(out[h * w - 1], palette.getARGB(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerCorners,
                         ::testing::Values(ScalingFilterType::TRIANGLE, ScalingFilterType::HERMITE,
                                           ScalingFilterType::BICUBIC),
                         [](const auto &info) { return kernelName(info.param); });

TEST(Resampler, BellBlendsEdgeWithMirroredNeighbour)
{
    // The first pixel takes 0.75 of pixel 0 and 0.25 of pixel 1 (position -1 mirrors onto pixel 1).
    const Bitmap src = bitmapOfIndices(2, 2, {0, 1, 0, 1});
    Resampler resampler(kernel(ScalingFilterType::BELL));
    const QVector<QRgb> out = resampler.filter(src, blackWhite(), 4, 2);
    // 0.25 * 255 = 63.75 truncates to 63, which is 0x3F. Alpha stays 255 because both source
    // pixels are opaque and the weights add up to 1.
    EXPECT_EQ(out[0], 0xFF3F3F3Fu);
    // At the far edge, position 2 mirrors onto pixel 1 itself (the edge pixel repeats): 0.875 white.
    EXPECT_EQ(out[3], 0xFFDFDFDFu);
}

TEST(Resampler, LanczosClampsOvershootAtHardEdge)
{
    // The step from dark to bright lies between columns 3 and 4, at source position 3.5. With 29
    // target columns the scale is 28 / 7 = 4, so x = 10 sits at source 2.5 and x = 18 at 4.5, one
    // source pixel to either side of the step.
    const Bitmap src = bitmapOfIndices(8, 2, {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1});
    Resampler resampler(kernel(ScalingFilterType::LANCZOS3));
    const QVector<QRgb> out = resampler.filter(src, blackWhite(), 29, 2);
    // Negative lobes push the dark side below 0 and the bright side above 255: clamped, not wrapped.
    for (int x = 0; x < 29; ++x) {
        const QRgb c = out[x];
        EXPECT_EQ(qAlpha(c), 255) << x;
        // The columns from 11 to 17 form the ramp across the step and are left unchecked. Outside
        // it some ripple is allowed, up to 8 levels from pure black or white. A wrapped negative
        // value would land near 255 and fail here.
        if (x <= 10) {
            EXPECT_LE(qRed(c), 8) << x;
        }
        if (x >= 18) {
            EXPECT_GE(qRed(c), 247) << x;
        }
    }
    // The loop above would also accept values that stop short of the limits. These counts, which
    // add 0 or 1 per pixel, require that both 0 and 255 are really reached.
    int clampedLow = 0, clampedHigh = 0;
    for (QRgb c : out) {
        clampedLow += qRed(c) == 0;
        clampedHigh += qRed(c) == 255;
    }
    EXPECT_GT(clampedLow, 0);
    EXPECT_GT(clampedHigh, 0);
}

struct SizePair {
    int srcWidth, srcHeight, dstWidth, dstHeight;
};

// The index is the palette entry that fills the whole source image.
struct ConstantCase {
    ScalingFilterType type;
    SizePair size;
    int index;
};

// A weighted sum of one colour gives that colour back only if the weights add up to 1, so this
// suite catches contributors lost at the edges or a missing normalisation.
class ResamplerConstant : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(ResamplerConstant, ConstantImageStaysConstant)
{
    const ConstantCase &c = GetParam();
    const Bitmap src(c.size.srcWidth, c.size.srcHeight, c.index);
    const Palette palette = blackWhite();
    Resampler resampler(kernel(c.type));
    const QVector<QRgb> out = resampler.filter(src, palette, c.size.dstWidth, c.size.dstHeight);
    ASSERT_EQ(out.size(), c.size.dstWidth * c.size.dstHeight);
    // The comparison is exact. A channel sum that ends a rounding step below its integer must
    // still give that integer: 254.9999 has to become 255, not 254.
    const QRgb expected = palette.getARGB(c.index);
    for (int i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected) << i;
}

std::vector<ConstantCase> constantCases()
{
    // The pairs cover enlarging, shrinking, halving one axis while the other keeps its size, no
    // change, and a single pixel as source or as target. The single pixel matters because a scale
    // made of size - 1 would become zero or divide by zero.
    const SizePair sizes[] = {{10, 8, 23, 17}, {40, 30, 9, 7}, {720, 2, 360, 2}, {5, 5, 5, 5}, {1, 1, 6, 4},
                              {6, 4, 1, 1}};
    std::vector<ConstantCase> cases;
    // Seven kernels, six size pairs and two colours make 84 cases. Index 1 holds every channel at
    // its maximum, and index 3 has four different channel values with partial alpha.
    for (ScalingFilterType type : allKernels)
        for (const SizePair &size : sizes)
            for (int index : {1, 3})
                cases.push_back({type, size, index});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerConstant, ::testing::ValuesIn(constantCases()),
                         [](const auto &info) {
                             const ConstantCase &c = info.param;
                             // Type, both sizes and index all go into the name because names must
                             // be unique within a suite. The part after the kernel reads like
                             // 10x8to23x17_index1.
                             return kernelName(c.type) + "_" + std::to_string(c.size.srcWidth) + "x"
                                    + std::to_string(c.size.srcHeight) + "to" + std::to_string(c.size.dstWidth)
                                    + "x" + std::to_string(c.size.dstHeight) + "_index"
                                    + std::to_string(c.index);
                         });

TEST(Resampler, ShrinkingTriangleWindow)
{
    Resampler resampler(kernel(ScalingFilterType::TRIANGLE));
    // The division is done in double and then rounded to float. The window size checked below
    // depends on that rounding, so the scale must be built in this way.
    const float scale = static_cast<float>(9.0 / 99.0);
    const ContributionTable table = resampler.calcContributions(100, 10, scale);
    // 1 / scale is 10.9999997 before rounding: 23 slots, not 24.
    EXPECT_EQ(table.windowSize, 23);
    ASSERT_EQ(table.n.size(), 10u);
    // The last destination pixel is centred on the last source pixel.
    const std::vector<int> &last = table.pixel[9];
    const std::vector<float> &weights = table.weight[9];
    ASSERT_FALSE(last.empty());
    // The search starts with entry 0 as its candidate, which is why the list must not be empty.
    // The strict comparison keeps the first of equal weights.
    int heaviest = 0;
    for (size_t k = 1; k < weights.size(); ++k)
        if (weights[k] > weights[heaviest])
            heaviest = static_cast<int>(k);
    EXPECT_EQ(last[heaviest], 99);
}

TEST(Resampler, ShrinkingSpreadsKernelOverCeiledWidth)
{
    Resampler resampler(kernel(ScalingFilterType::BSPLINE));
    const float scale = static_cast<float>(359.0 / 719.0);
    const ContributionTable table = resampler.calcContributions(720, 360, scale);
    EXPECT_EQ(table.windowSize, 10);
    // Destination 0 sits on source 0; source 1 is reached from both sides (j = 1 and the mirrored
    // j = -1). With the kernel argument scaled by 2 / ceil(4.0056) = 0.4 the ratio of their weights is
    // value(0) / (2 value(0.4)); a scaling by 0.5 would give value(0) / (2 value(0.5)).
    const BSplineFilter *bspline = static_cast<const BSplineFilter *>(kernel(ScalingFilterType::BSPLINE));
    // Mirrored positions can put the same source pixel into the list more than once, so its
    // weights are added up instead of taken from a single entry.
    float w0 = 0, w1 = 0;
    for (int k = 0; k < table.n[0]; ++k) {
        if (table.pixel[0][k] == 0)
            w0 += table.weight[0][k];
        if (table.pixel[0][k] == 1)
            w1 += table.weight[0][k];
    }
    // Both weights were divided by the same total, so their ratio shows the kernel values without
    // the normalisation.
    const double expected = bspline->value(0.0f) / (2.0 * bspline->value(0.4f));
    EXPECT_NEAR(w0 / w1, expected, 1e-4);
    // The two scalings give about 0.619 and 0.696. This second check shows that the tolerance
    // above can tell them apart.
    EXPECT_GT(std::fabs(w0 / w1 - bspline->value(0.0f) / (2.0 * bspline->value(0.5f))), 1e-2);
}

TEST(Resampler, ContributorsBeyondWindowSizeAreKept)
{
    // Shrinking 82 to 3 with Triangle: at destination 0 a kernel value just inside the support
    // survives rounding, so it has one contributor more than the nominal window.
    Resampler resampler(kernel(ScalingFilterType::TRIANGLE));
    const ContributionTable table = resampler.calcContributions(82, 3, static_cast<float>(2.0 / 81.0));
    // An assertion, not an expectation: if rounding no longer produced the extra contributor, the
    // rest of the test would prove nothing.
    ASSERT_GT(table.n[0], table.windowSize);
    float sum = 0;
    for (float w : table.weight[0])
        sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // Destination 1 sits on source 40.5: its own list is symmetric around it, untouched by 0's extra.
    EXPECT_EQ(table.pixel[1].size(), size_t(table.n[1]));
    EXPECT_LE(table.n[1], table.windowSize);
    // The whole image has colour 3, so the output matches it only if the longer list is applied
    // completely, including its last weight.
    const Bitmap src(82, 2, 3);
    const QVector<QRgb> out = resampler.filter(src, blackWhite(), 3, 2);
    for (QRgb c : out)
        EXPECT_EQ(c, blackWhite().getARGB(3));
}

class ResamplerTableBounds : public ::testing::TestWithParam<ScalingFilterType> {};

TEST_P(ResamplerTableBounds, EveryContributorIsKeptInsideItsOwnList)
{
    Resampler resampler(kernel(GetParam()));
    // The pairs range from strong shrinking to strong enlarging. Those such as 7 to 3 or 13 to 2
    // have few source pixels, so mirroring affects a large share of the contributors.
    const int sizes[][2] = {{100, 10}, {1920, 720}, {719, 360}, {7, 3}, {13, 2}, {2, 40}, {1, 5}, {5, 1}};
    for (const auto &size : sizes) {
        const int srcSize = size[0], dstSize = size[1];
        // The scale relates the gaps between pixels, so the outer pixels of both sizes coincide.
        // With a size of 1 there is no gap, and the plain ratio is used: 1 to 5 gives 5, and 5 to
        // 1 gives 0.2.
        const float scale = srcSize > 1 && dstSize > 1
                                ? static_cast<float>(double(dstSize - 1) / double(srcSize - 1))
                                : float(dstSize) / float(srcSize);
        const ContributionTable table = resampler.calcContributions(srcSize, dstSize, scale);
        ASSERT_EQ(table.n.size(), size_t(dstSize));
        for (int i = 0; i < dstSize; ++i) {
            ASSERT_EQ(table.pixel[i].size(), size_t(table.n[i]));
            ASSERT_EQ(table.weight[i].size(), size_t(table.n[i]));
            EXPECT_GT(table.n[i], 0) << srcSize << "->" << dstSize << " at " << i;
            // The window size is nominal. Rounding can let a contributor past it survive, as when
            // shrinking 82 to 3, so an excess of up to two is accepted.
            EXPECT_LE(table.n[i], table.windowSize + 2) << srcSize << "->" << dstSize;
            float sum = 0;
            for (int k = 0; k < table.n[i]; ++k) {
                // The entries are used as source indices, so mirrored positions such as -1 must
                // already be folded back into the range.
                EXPECT_GE(table.pixel[i][k], 0);
                EXPECT_LT(table.pixel[i][k], srcSize);
                sum += table.weight[i][k];
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerTableBounds, ::testing::ValuesIn(allKernels),
                         [](const auto &info) { return kernelName(info.param); });

TEST(Resampler, SizeOneTargetSamplesCentre)
{
    // Symmetric around the centre pixel: any kernel blend centred there stays symmetric, and a
    // centred triangle weighs the centre most.
    const Bitmap src = bitmapOfIndices(5, 1, {0, 0, 1, 0, 0});
    Resampler resampler(kernel(ScalingFilterType::TRIANGLE));
    const QVector<QRgb> centre = resampler.filter(src, blackWhite(), 1, 1);
    ASSERT_EQ(centre.size(), 1);
    // The same white pixel moved to the edge must weigh less. An even average of the five pixels
    // would make both results equally bright.
    const Bitmap shifted = bitmapOfIndices(5, 1, {1, 0, 0, 0, 0});
    const QVector<QRgb> edge = Resampler(kernel(ScalingFilterType::TRIANGLE)).filter(shifted, blackWhite(), 1, 1);
    EXPECT_GT(qRed(centre[0]), qRed(edge[0]));
    EXPECT_EQ(qAlpha(centre[0]), 255);
}

TEST(Resampler, SizeOneSourceFillsTarget)
{
    const Bitmap src = bitmapOfIndices(1, 3, {0, 1, 0});
    Resampler resampler(kernel(ScalingFilterType::MITCHELL));
    const QVector<QRgb> out = resampler.filter(src, blackWhite(), 4, 3);
    ASSERT_EQ(out.size(), 12);
    // Each row is compared with its own first pixel and not with a source colour, because Mitchell
    // is about 0.056 at distance 1 and may blend neighbouring rows even at equal height.
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            EXPECT_EQ(out[y * 4 + x], out[y * 4]) << x << "," << y;
}

TEST(Resampler, SizesBelowOneThrow)
{
    const Bitmap src(4, 4, 1);
    Resampler resampler(kernel(ScalingFilterType::BELL));
    EXPECT_THROW(resampler.filter(src, blackWhite(), 0, 4), QString);
    EXPECT_THROW(resampler.filter(src, blackWhite(), 4, -1), QString);
    // The source is checked as well: a default-constructed bitmap throws although the target size
    // is valid.
    EXPECT_THROW(resampler.filter(Bitmap(), blackWhite(), 4, 4), QString);
}

TEST(Resampler, IndexBeyondPaletteIsTransparent)
{
    // Index 200 lies far past the four palette entries. The result must be 0 in all channels,
    // alpha included, and not whatever lies behind the palette.
    const Bitmap src(3, 3, 200);
    Resampler resampler(kernel(ScalingFilterType::TRIANGLE));
    for (QRgb c : resampler.filter(src, blackWhite(), 5, 5))
        EXPECT_EQ(c, 0u);
}

// The resize spelled out without any shortcut: per destination index the mirrored contributors and
// their normalised single-precision weights, then the two passes with sums truncated (after the same
// slack the resampler allows below an integer) and clamped. Any faster path must give these pixels.
struct PlainAxis {
    // The two lists run in parallel: source pixel pixel[i][c] contributes to destination i with
    // the share weight[i][c].
    std::vector<std::vector<int>> pixel;
    std::vector<std::vector<float>> weight;
};

// Both sizes must be at least 2: a source of 1 would divide by zero here, and a target of 1 would
// give a scale of 0 and divide by it later.
PlainAxis plainAxis(const ScalingFilter &k, int srcSize, int dstSize)
{
    const float scale = static_cast<float>(double(dstSize - 1) / double(srcSize - 1));
    const float r = k.getRadius();
    float width = r;
    float fscale = 1.0f;
    // When shrinking, the kernel is stretched so that it reaches all source pixels between two
    // destination pixels. For Triangle from 100 to 10 the width is just under 11 and fscale is 1 /
    // 11, so a source pixel 5 away is weighted with value(5 / 11). The loop range uses the width
    // itself, while fscale uses the width rounded up.
    if (scale < 1.0f) {
        width = static_cast<float>(double(r) / double(scale));
        fscale = r / std::ceil(width);
    }
    PlainAxis axis;
    axis.pixel.resize(dstSize);
    axis.weight.resize(dstSize);
    for (int i = 0; i < dstSize; ++i) {
        const float center = static_cast<float>(i) / scale;
        for (int j = int(std::floor(center - width)); j <= int(std::ceil(center + width)); ++j) {
            const float w = k.value((center - static_cast<float>(j)) * fscale);
            // The two edges mirror differently. On the left the edge pixel is not repeated, on the
            // right it is. With srcSize 4, position -1 becomes 1, while 4 becomes 3 and 5 becomes
            // 2.
            const int m = j < 0 ? -j : (j < srcSize ? j : 2 * srcSize - 1 - j);
            // In a small source the mirrored index can still lie outside: with srcSize 2, position
            // -2 becomes 2 and is dropped. The normalisation below makes up for the lost weight.
            if (w == 0.0f || m < 0 || m >= srcSize)
                continue;
            axis.pixel[i].push_back(m);
            axis.weight[i].push_back(w);
        }
        // The sum is formed in list order and in single precision. The pixels are compared exactly
        // later, so another order or precision could change a result.
        float sum = 0.0f;
        for (float w : axis.weight[i])
            sum += w;
        if (sum != 0.0f)
            for (float &w : axis.weight[i])
                w /= sum;
    }
    return axis;
}

// The callback hides where a contributor is read from, so the same sum serves both passes: the
// first reads palette colours, the second reads the intermediate image.
QRgb plainSum(const PlainAxis &axis, int i, const std::function<QRgb(int)> &source)
{
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t c = 0; c < axis.pixel[i].size(); ++c) {
        const QRgb q = source(axis.pixel[i][c]);
        const float w = axis.weight[i][c];
        s[0] += w * float(qAlpha(q));
        s[1] += w * float(qRed(q));
        s[2] += w * float(qGreen(q));
        s[3] += w * float(qBlue(q));
    }
    // The slack of 1 / 1024 lifts 254.9999 to 255 but leaves 127.5 at 127. Clamping happens while
    // the value is still signed; converted first, a negative sum would turn into a huge number and
    // end up as 255.
    uint32_t v[4];
    for (int n = 0; n < 4; ++n)
        v[n] = uint32_t(std::clamp(int(s[n] + 1.0f / 1024.0f), 0, 255));
    return v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3];
}

class ResamplerPlain : public ::testing::TestWithParam<ScalingFilterType> {};

TEST_P(ResamplerPlain, MatchesThePlainTwoPassResize)
{
    const ScalingFilter *k = kernel(GetParam());
    // Seeding with the kernel type gives each kernel its own images and makes a failure
    // repeatable, since the sequence of mt19937 is fixed by the C++ standard.
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (int round = 0; round < 40; ++round) {
        // Sources run from 2x2 to 41x31 and targets from 2x2 to 61x46. The lower limit of 2 is
        // what plainAxis needs.
        const int sw = 2 + int(random() % 40), sh = 2 + int(random() % 30);
        const int dw = 2 + int(random() % 60), dh = 2 + int(random() % 45);
        // Half the rounds look like captions: mostly transparent black with sparse coloured rows.
        const bool sparse = round % 2 == 1;
        Palette palette(8, false);
        // Entry 0 is left at its default as the background. The others get a random alpha along
        // with their colour, so partly transparent pixels take part in the blending.
        for (int i = 1; i < 8; ++i)
            palette.setARGB(i, QRgb(random()));
        Bitmap src(sw, sh, 0);
        // In a sparse round a pixel is drawn only in rows 1, 4, 7 and so on, and there in about
        // one of three columns. Whole rows thus stay at index 0, which is where a shortcut for
        // empty rows would have to prove itself.
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x)
                if (!sparse || (y % 3 == 1 && random() % 3 == 0))
                    src.getIndexedImage()->scanLine(y)[x] = uchar(random() % 8);
        Resampler resampler(k);
        const QVector<QRgb> out = resampler.filter(src, palette, dw, dh);
        const PlainAxis h = plainAxis(*k, sw, dw);
        const PlainAxis v = plainAxis(*k, sh, dh);
        // The intermediate image already has the target width but still the source height. Its
        // pixels are truncated to 8 bits per channel before the second pass, so running the
        // vertical pass first could give different results.
        std::vector<QRgb> work(size_t(dw) * sh);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < dw; ++x)
                work[size_t(y) * dw + x] = plainSum(
                    h, x, [&](int m) { return palette.getARGB(src.getIndexedImage()->constScanLine(y)[m]); });
        // The vertical pass stays in column x and lets the contributor index choose the row of the
        // intermediate image.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                ASSERT_EQ(out[y * dw + x], plainSum(v, y, [&](int m) { return work[size_t(m) * dw + x]; }))
                    << sw << "x" << sh << "->" << dw << "x" << dh << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ResamplerPlain, ::testing::ValuesIn(allKernels),
                         [](const auto &info) { return kernelName(info.param); });

} // namespace
