// Bilinear scaling of caption-like bitmaps (large areas of one index) against the plain interpolation of every pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QVector>

#include "core/Bitmap.h"
#include "core/DitheringQuantizer.h"
#include "core/Palette.h"
#include "core/PaletteBitmap.h"

namespace {

// The sampling rule spelled out pixel by pixel, with no shortcut: positions i * (ws - 1) / (w - 1)
// (the centre for a size of 1), the four neighbours' channels weighted by the fractions, neighbours
// beyond the last row or column left out. Returns {A, R, G, B} sums for each target pixel.
struct Sums {
    double a, r, g, b;
};

// Appends for each target position the source index at or before it and the distance beyond that
// index, so both vectors have to come in empty. Going from 5 to 3 the factor is 4 / 2 = 2 and the
// positions are 0, 2 and 4. Going from 30 to 1 the position is 14.5: index 14 and fraction 0.5,
// the mean of rows 14 and 15.
void axis(int srcSize, int dstSize, std::vector<int> &whole, std::vector<double> &fraction)
{
    // A target size of 1 would divide by zero here; that case takes the centre below and does not
    // use the factor.
    const double factor = dstSize > 1 ? double(srcSize - 1) / (dstSize - 1) : 0.0;
    for (int i = 0; i < dstSize; ++i) {
        const double s = dstSize > 1 ? i * factor : (srcSize - 1) / 2.0;
        const int w = std::min(int(s), srcSize - 1);
        whole.push_back(w);
        fraction.push_back(s - w);
    }
}

// The result lies row by row, so pixel (x, y) is at y * width + x. The table needs an entry for
// each index that occurs in the source; its four channels can carry whatever values are to be
// weighted, not just colours.
std::vector<Sums> interpolate(const Bitmap &src, const QRgb *table, int width, int height)
{
    const QImage &image = *src.getIndexedImage();
    std::vector<int> xs, ys;
    std::vector<double> fxs, fys;
    axis(src.getWidth(), width, xs, fxs);
    axis(src.getHeight(), height, ys, fys);
    std::vector<Sums> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Sums s{0, 0, 0, 0};
            const double fx = fxs[x], fy = fys[y];
            // The order matches dx and dy below: own pixel, right, lower, lower right. The weights
            // add up to 1; fx = 0.25 and fy = 0.5 give 0.375, 0.125, 0.375 and 0.125.
            const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
                const int sx = xs[x] + dx[k], sy = ys[y] + dy[k];
                // On the last column or row the fraction is zero but for rounding, so the
                // neighbour left out had no weight to lose.
                if (sx >= src.getWidth() || sy >= src.getHeight())
                    continue;
                const QRgb c = table[image.constScanLine(sy)[sx]];
                s.a += weights[k] * qAlpha(c);
                s.r += weights[k] * qRed(c);
                s.g += weights[k] * qGreen(c);
                s.b += weights[k] * qBlue(c);
            }
            out.push_back(s);
        }
    }
    return out;
}

// Weighted sums of one colour can land a hair below it; they count as that colour.
int truncatedSum(double v)
{
    // A sum of 210.9999999999 becomes 211 this way, while 210.9 still becomes 210.
    return std::clamp(int(v + 1e-7), 0, 255);
}

int roundedSum(double v)
{
    return std::clamp(int(v + 0.5), 0, 255);
}

// Class 0 is transparent; the others count up from 1 as the luminance falls, which needs the
// thresholds in descending order. With {210, 160}, 211 gives 1, 210 gives 2 and 160 gives 3. An
// alpha equal to alphaThreshold already counts as visible.
int dvdClass(int alpha, int y, int alphaThreshold, const QVector<int> &thresholds)
{
    if (alpha < alphaThreshold)
        return 0;
    int k = 0;
    while (k < thresholds.size() && y <= thresholds[k])
        ++k;
    return k + 1;
}

// Transparent surround, bright fill, dark outline, and an opaque grey whose stored Y (211) lies one
// above the hi/med threshold: a sum that lost a unit would change its class.
Palette captionPalette()
{
    Palette palette(5, false);
    palette.setARGB(1, 0xFFEBEBEB);
    palette.setARGB(2, 0xFF101010);
    palette.setYCbCr(3, 211, 128, 128);
    palette.setAlpha(3, 255);
    // Half transparent on purpose: alpha 128 mixed with the transparent ground passes the
    // threshold of 80 at a weight of 0.625, so the edges of such pixels fall on both sides of it.
    palette.setARGB(4, 0x80A0A0A0);
    return palette;
}

// Glyph-like boxes with outlines on a transparent ground, plus a band of single-pixel noise.
Bitmap captionBitmap(int width, int height, unsigned seed)
{
    // A fixed seed repeats the same bitmap within one build. The distributions may give other
    // numbers with another standard library, which does no harm because the expected values are
    // computed from the bitmap itself.
    std::mt19937 random(seed);
    Bitmap bitmap(width, height, 0);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int n = 0; n < width * height / 150 + 1; ++n) {
        // The inner maximum keeps the range valid for small sources: with a height of 1, height /
        // 2 is 0 and the upper bound would lie below the lower one.
        const int w = pick(2, std::max(2, width / 6)), h = pick(2, std::max(2, height / 2));
        const int x = pick(0, width - 1), y = pick(0, height - 1);
        // The outline goes first and the fill over it, which leaves a border one pixel wide. The
        // box may begin at -1 or run past the far edge, so this relies on fillRect to cut it to
        // the bitmap.
        bitmap.fillRect(x - 1, y - 1, w + 2, h + 2, 2);
        bitmap.fillRect(x, y, w, h, pick(0, 1) ? 1 : 3);
    }
    QImage &image = *bitmap.getIndexedImage();
    // A single row, drawn after the boxes so that they cannot hide it. About a quarter of its
    // pixels get a random index from 0 to 4, which breaks up the long runs of one index.
    const int band = height / 3;
    for (int x = 0; x < width; ++x)
        if (pick(0, 3) == 0)
            image.scanLine(band)[x] = uchar(pick(0, 4));
    return bitmap;
}

struct SamplingCase {
    const char *name;
    int srcWidth, srcHeight, width, height;
};

// Holds the source and its colours for one pair of sizes. The tests compute the expected pixels
// with interpolate() and compare them one by one with what Bitmap returns.
class BilinearSampling : public ::testing::TestWithParam<SamplingCase> {
protected:
    void SetUp() override
    {
        const SamplingCase &c = GetParam();
        source = std::make_unique<Bitmap>(captionBitmap(c.srcWidth, c.srcHeight, 7));
        // Fills the table up to 256 entries, so any 8-bit index can be looked up; those beyond the
        // palette are transparent black.
        for (int i = 0; i < 256; ++i)
            argb[i] = i < palette.getSize() ? palette.getARGB(i) : 0u;
    }

    Palette palette = captionPalette();
    std::unique_ptr<Bitmap> source;
    QRgb argb[256];
};

TEST_P(BilinearSampling, ByLuminanceMatchesPlainInterpolation)
{
    const SamplingCase &c = GetParam();
    QRgb table[256] = {};
    // The luminance travels in the red channel and the alpha in its own, so interpolate() weights
    // both without knowing about luminance; s.r is therefore the luminance sum below.
    const QVector<uint8_t> luma = palette.getY();
    for (int i = 0; i < palette.getSize(); ++i)
        table[i] = qRgba(luma[i], 0, 0, palette.getAlpha(i));
    const QVector<int> thresholds{210, 160};
    const std::vector<Sums> sums = interpolate(*source, table, c.width, c.height);

    const auto out = source->scaleBilinearByLuminance(c.width, c.height, palette, 80, thresholds);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Sums &s = sums[size_t(y) * c.width + x];
            ASSERT_EQ(out->getIndexedImage()->constScanLine(y)[x],
                      dvdClass(truncatedSum(s.a), truncatedSum(s.r), 80, thresholds))
                << "at " << x << "," << y;
        }
}

// Expects the rounded colour to be replaced by the palette entry nearest to it in squared ARGB
// distance. The search is written out here, so it does not depend on the one under test.
TEST_P(BilinearSampling, KeepingThePaletteMatchesPlainInterpolation)
{
    const SamplingCase &c = GetParam();
    const std::vector<Sums> sums = interpolate(*source, argb, c.width, c.height);
    const auto out = source->scaleBilinear(c.width, c.height, palette);
    // Entry 0 is the only transparent black, so nearest-colour search and the transparent index agree.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Sums &s = sums[size_t(y) * c.width + x];
            const QRgb colour = qRgba(roundedSum(s.r), roundedSum(s.g), roundedSum(s.b), roundedSum(s.a));
            int best = 0;
            int bestDistance = INT32_MAX;
            for (int k = 0; k < palette.getSize(); ++k) {
                const QRgb e = palette.getARGB(k);
                const int da = qAlpha(colour) - qAlpha(e), dr = qRed(colour) - qRed(e);
                const int dg = qGreen(colour) - qGreen(e), db = qBlue(colour) - qBlue(e);
                const int distance = da * da + dr * dr + dg * dg + db * db;
                // Strictly less, so the lowest index wins a tie; the scaler has to settle ties the
                // same way.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = k;
                }
            }
            ASSERT_EQ(out->getIndexedImage()->constScanLine(y)[x], best) << "at " << x << "," << y;
        }
}

// Interpolates first, then hands the truncated colours to the same quantizer the result is
// measured against. Indices and colours both have to agree, so a palette with the same colours in
// another order fails too.
TEST_P(BilinearSampling, QuantizedMatchesPlainInterpolation)
{
    const SamplingCase &c = GetParam();
    const std::vector<Sums> sums = interpolate(*source, argb, c.width, c.height);
    // This format keeps colour channels that are not multiplied by alpha, so the sums can be
    // stored as they are.
    QImage expectedArgb(c.width, c.height, QImage::Format_ARGB32);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Sums &s = sums[size_t(y) * c.width + x];
            reinterpret_cast<QRgb *>(expectedArgb.scanLine(y))[x] =
                qRgba(truncatedSum(s.r), truncatedSum(s.g), truncatedSum(s.b), truncatedSum(s.a));
        }
    Bitmap expected(c.width, c.height);
    // Writes the indices into the image of expected and returns the colours those indices stand
    // for.
    const QVector<QRgb> colours = DitheringQuantizer::quantize(expectedArgb, *expected.getIndexedImage(), c.width,
                                                               c.height, 255, false, false);

    const auto out = source->scaleBilinearQuantized(c.width, c.height, palette, false);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int index = out->bitmap->getIndexedImage()->constScanLine(y)[x];
            ASSERT_EQ(index, expected.getIndexedImage()->constScanLine(y)[x]) << "at " << x << "," << y;
            // value() gives 0 for an index outside the list instead of reading beyond it.
            ASSERT_EQ(out->palette->getARGB(index), colours.value(index)) << "at " << x << "," << y;
        }
}

// The sizes reach the branches of axis(): sameSize has a factor of 1 and lands on source pixels,
// oneColumn and oneRow take the centre, and fromOneRow has a factor of 0, so its three rows all
// read source row 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BilinearSampling,
    ::testing::Values(SamplingCase{"hdToPal", 480, 60, 180, 32}, SamplingCase{"upscaled", 90, 24, 161, 47},
                      SamplingCase{"sameSize", 64, 20, 64, 20}, SamplingCase{"oddShrink", 133, 41, 17, 7},
                      SamplingCase{"oneColumn", 40, 30, 1, 12}, SamplingCase{"oneRow", 40, 30, 25, 1},
                      SamplingCase{"fromOneRow", 50, 1, 20, 3}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
