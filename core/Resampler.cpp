// Separable kernel resize of an indexed bitmap into ARGB pixels: rows first, then columns.
#include "core/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QString>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/ScalingFilter.h"
#include "core/SizedBuffer.h"

namespace {

// Alpha, red, green and blue of one colour as floats, summed lane by lane.
typedef float Channels __attribute__((vector_size(16)));

// Normalised single-precision weights add up to a hair below 1, so a constant 255 would come out as
// 254.99998 and lose a step in each pass. Sums that close below an integer count as that integer.
constexpr float roundingSlack = 1.0f / 1024.0f;

// Truncation toward zero (after the slack), then clamping to a byte.
inline uint32_t toChannel(float sum)
{
    const int v = static_cast<int>(sum + roundingSlack);
    return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline QRgb pack(float a, float r, float g, float b)
{
    return toChannel(a) << 24 | toChannel(r) << 16 | toChannel(g) << 8 | toChannel(b);
}

// Corner-aligned: the first and the last pixel of an axis meet. A size-1 side has no corners; the
// scale then only sizes the kernel's support (the sampling position is the centre, see below).
float axisScale(int srcSize, int dstSize)
{
    if (srcSize > 1 && dstSize > 1)
        return static_cast<float>(static_cast<double>(dstSize - 1) / static_cast<double>(srcSize - 1));
    return static_cast<float>(dstSize) / static_cast<float>(srcSize);
}

} // namespace

Resampler::Resampler(const ScalingFilter *filter) : kernel(filter)
{
    if (!kernel)
        throw QString("A kernel resize needs a scaling filter; none was given.");
}

QVector<QRgb> Resampler::filter(const Bitmap &src, const Palette &palette, int dstWidth, int dstHeight)
{
    if (src.getWidth() < 1 || src.getHeight() < 1 || dstWidth < 1 || dstHeight < 1)
        throw QString("Cannot resize a bitmap of %1x%2 pixels to %3x%4: every size must be at least 1.")
            .arg(src.getWidth()).arg(src.getHeight()).arg(dstWidth).arg(dstHeight);
    srcWidth = src.getWidth();
    srcHeight = src.getHeight();
    this->dstWidth = dstWidth;
    this->dstHeight = dstHeight;
    hContrib = calcContributions(srcWidth, dstWidth, axisScale(srcWidth, dstWidth));
    vContrib = calcContributions(srcHeight, dstHeight, axisScale(srcHeight, dstHeight));

    QVector<QRgb> work = sizedBuffer<QRgb>(static_cast<qsizetype>(dstWidth) * srcHeight);
    horizontalPass(src, palette, work);
    QVector<QRgb> result = sizedBuffer<QRgb>(static_cast<qsizetype>(dstWidth) * dstHeight);
    verticalPass(work, result);
    return result;
}

ContributionTable Resampler::calcContributions(int srcSize, int dstSize, float scale) const
{
    ContributionTable table;
    if (srcSize < 1 || dstSize < 1)
        return table;
    const float r = kernel->getRadius();
    float width;
    float fscale;
    if (scale < 1.0f) {
        const double quotient = static_cast<double>(r) / static_cast<double>(scale);
        table.windowSize = static_cast<int>(2.0 * quotient + 2.0);
        width = static_cast<float>(quotient);
        fscale = r / std::ceil(width);
    } else {
        width = r;
        table.windowSize = static_cast<int>(2.0f * r + 1.0f);
        fscale = 1.0f;
    }
    table.n.assign(dstSize, 0);
    table.pixel.assign(dstSize, {});
    table.weight.assign(dstSize, {});

    for (int i = 0; i < dstSize; ++i) {
        float center;
        if (srcSize == 1)
            center = 0.0f;
        else if (dstSize == 1)
            center = static_cast<float>(srcSize - 1) / 2.0f;
        else
            center = static_cast<float>(i) / scale;
        const int left = static_cast<int>(std::floor(center - width));
        const int right = static_cast<int>(std::ceil(center + width));
        std::vector<int> &pixels = table.pixel[i];
        std::vector<float> &weights = table.weight[i];
        // Kernel values just inside the support can survive rounding at the window's far ends, so a
        // destination may get a contributor or two beyond windowSize: the lists simply grow.
        pixels.reserve(table.windowSize);
        weights.reserve(table.windowSize);
        for (int j = left; j <= right; ++j) {
            const float argument = (center - static_cast<float>(j)) * fscale;
            const float w = kernel->value(argument);
            if (w == 0.0f)
                continue;
            // Mirror at the edges: -1 reads pixel 1, srcSize reads srcSize - 1.
            int m;
            if (j < 0)
                m = -j;
            else if (j < srcSize)
                m = j;
            else
                m = 2 * srcSize - 1 - j;
            if (m < 0 || m >= srcSize)
                continue;
            pixels.push_back(m);
            weights.push_back(w);
        }
        table.n[i] = static_cast<int>(pixels.size());
        float sum = 0.0f;
        for (float w : weights)
            sum += w;
        if (sum != 0.0f) {
            for (float &w : weights)
                w /= sum;
        }
    }
    return table;
}

void Resampler::horizontalPass(const Bitmap &src, const Palette &palette, QVector<QRgb> &work) const
{
    const std::array<QRgb, 256> colours = palette.getPixelColors();
    std::array<Channels, 256> channels;
    for (int i = 0; i < 256; ++i)
        channels[i] = Channels{static_cast<float>(qAlpha(colours[i])), static_cast<float>(qRed(colours[i])),
                               static_cast<float>(qGreen(colours[i])), static_cast<float>(qBlue(colours[i]))};
    const QImage *image = src.getIndexedImage();
    QRgb *out = work.data();
    // Most of a caption is transparent black (ARGB 0). A destination pixel whose contributors are
    // all of that colour sums signed zeros only and comes out 0, so it is not summed at all: the span
    // of source columns each destination reads is tested against a running count of other pixels.
    std::vector<int> first(dstWidth, 0), last(dstWidth, -1);
    for (int x = 0; x < dstWidth; ++x) {
        const std::vector<int> &pixels = hContrib.pixel[x];
        if (!pixels.empty()) {
            const auto [low, high] = std::minmax_element(pixels.begin(), pixels.end());
            first[x] = *low;
            last[x] = *high;
        }
    }
    std::vector<int> coloured(static_cast<size_t>(srcWidth) + 1, 0);
    for (int y = 0; y < srcHeight; ++y) {
        const uchar *row = image->constScanLine(y);
        QRgb *outRow = out + static_cast<qsizetype>(y) * dstWidth;
        for (int x = 0; x < srcWidth; ++x)
            coloured[x + 1] = coloured[x] + (colours[row[x]] != 0 ? 1 : 0);
        if (coloured[srcWidth] == 0) {
            std::fill(outRow, outRow + dstWidth, QRgb(0));
            continue;
        }
        // The four channels side by side: each lane is multiplied and added exactly as a channel of
        // its own would be. Four destinations with as many contributors are summed side by side too,
        // each in its own order, so that one's additions need not wait for another's.
        auto blank = [&](int x) { return coloured[last[x] + 1] == coloured[first[x]]; };
        auto single = [&](int x) {
            if (blank(x)) {
                outRow[x] = 0;
                return;
            }
            const int count = hContrib.n[x];
            const int *pixels = hContrib.pixel[x].data();
            const float *weights = hContrib.weight[x].data();
            Channels sum = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < count; ++k)
                sum += weights[k] * channels[row[pixels[k]]];
            outRow[x] = pack(sum[0], sum[1], sum[2], sum[3]);
        };
        int x = 0;
        for (; x + 4 <= dstWidth; x += 4) {
            const int count = hContrib.n[x];
            if (hContrib.n[x + 1] != count || hContrib.n[x + 2] != count || hContrib.n[x + 3] != count
                || blank(x) || blank(x + 1) || blank(x + 2) || blank(x + 3)) {
                for (int i = 0; i < 4; ++i)
                    single(x + i);
                continue;
            }
            const int *p0 = hContrib.pixel[x].data(), *p1 = hContrib.pixel[x + 1].data();
            const int *p2 = hContrib.pixel[x + 2].data(), *p3 = hContrib.pixel[x + 3].data();
            const float *w0 = hContrib.weight[x].data(), *w1 = hContrib.weight[x + 1].data();
            const float *w2 = hContrib.weight[x + 2].data(), *w3 = hContrib.weight[x + 3].data();
            Channels s0 = {0.0f, 0.0f, 0.0f, 0.0f}, s1 = s0, s2 = s0, s3 = s0;
            for (int k = 0; k < count; ++k) {
                s0 += w0[k] * channels[row[p0[k]]];
                s1 += w1[k] * channels[row[p1[k]]];
                s2 += w2[k] * channels[row[p2[k]]];
                s3 += w3[k] * channels[row[p3[k]]];
            }
            outRow[x] = pack(s0[0], s0[1], s0[2], s0[3]);
            outRow[x + 1] = pack(s1[0], s1[1], s1[2], s1[3]);
            outRow[x + 2] = pack(s2[0], s2[1], s2[2], s2[3]);
            outRow[x + 3] = pack(s3[0], s3[1], s3[2], s3[3]);
        }
        for (; x < dstWidth; ++x)
            single(x);
    }
}

void Resampler::verticalPass(const QVector<QRgb> &work, QVector<QRgb> &result) const
{
    // Row-wise over the work image for locality: per destination pixel the contributors are still
    // added in table order, so the sums are those of a column-by-column walk. A work row of ARGB 0
    // only would add signed zeros, which change no sum: such rows are left out.
    std::vector<float> a(dstWidth), r(dstWidth), g(dstWidth), b(dstWidth);
    const QRgb *in = work.constData();
    QRgb *out = result.data();
    std::vector<bool> blank(static_cast<size_t>(srcHeight));
    for (int y = 0; y < srcHeight; ++y) {
        const QRgb *row = in + static_cast<qsizetype>(y) * dstWidth;
        blank[y] = std::all_of(row, row + dstWidth, [](QRgb c) { return c == 0; });
    }
    for (int y = 0; y < dstHeight; ++y) {
        std::fill(a.begin(), a.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        std::fill(g.begin(), g.end(), 0.0f);
        std::fill(b.begin(), b.end(), 0.0f);
        const int count = vContrib.n[y];
        for (int k = 0; k < count; ++k) {
            const int source = vContrib.pixel[y][k];
            if (blank[source])
                continue;
            const QRgb *inRow = in + static_cast<qsizetype>(source) * dstWidth;
            const float w = vContrib.weight[y][k];
            for (int x = 0; x < dstWidth; ++x) {
                const QRgb c = inRow[x];
                a[x] += w * static_cast<float>(qAlpha(c));
                r[x] += w * static_cast<float>(qRed(c));
                g[x] += w * static_cast<float>(qGreen(c));
                b[x] += w * static_cast<float>(qBlue(c));
            }
        }
        QRgb *outRow = out + static_cast<qsizetype>(y) * dstWidth;
        for (int x = 0; x < dstWidth; ++x)
            outRow[x] = pack(a[x], r[x], g[x], b[x]);
    }
}
