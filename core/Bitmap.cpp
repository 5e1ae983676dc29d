// 8-bit indexed caption image whose pixels index a Palette held elsewhere.
#include "core/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QString>

#include "core/DitheringQuantizer.h"
#include "core/Palette.h"
#include "core/PaletteBitmap.h"
#include "core/Resampler.h"
#include "core/ScalingFilter.h"

namespace {

QImage makeIndexedImage(int width, int height)
{
    if (width < 1 || height < 1)
        throw QString("Cannot create a bitmap of %1x%2 pixels: width and height must be at least 1.")
            .arg(width).arg(height);
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        throw QString("Cannot allocate a bitmap of %1x%2 pixels.").arg(width).arg(height);
    return image;
}

void checkTargetSize(int srcWidth, int srcHeight, int width, int height)
{
    if (srcWidth < 1 || srcHeight < 1 || width < 1 || height < 1)
        throw QString("Cannot scale a bitmap of %1x%2 pixels to %3x%4: every size must be at least 1.")
            .arg(srcWidth).arg(srcHeight).arg(width).arg(height);
}

// DVD caption model: 0 invisible, then 1 + the leading run of thresholds that Y does not exceed.
int luminanceIndex(int alpha, int y, int alphaThreshold, const QVector<int> &thresholds)
{
    if (alpha < alphaThreshold)
        return 0;
    int k = 0;
    while (k < thresholds.size() && y <= thresholds[k])
        ++k;
    return k + 1;
}

// Bilinear weights are products of fractions; a constant 255 can sum to 254.99999999999997. Values
// this close below an integer truncate to that integer.
constexpr double truncationSlack = 1e-7;

inline int truncated(double value)
{
    return static_cast<int>(value + truncationSlack);
}

uint32_t clampByte(int v)
{
    return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Sampling positions of one axis: integer part and fraction. A size-1 target samples the centre.
void bilinearAxis(int srcSize, int dstSize, std::vector<int> &index, std::vector<double> &fraction)
{
    index.resize(dstSize);
    fraction.resize(dstSize);
    const double factor = dstSize > 1 ? static_cast<double>(srcSize - 1) / (dstSize - 1) : 0.0;
    for (int i = 0; i < dstSize; ++i) {
        const double s = dstSize > 1 ? i * factor : (srcSize - 1) / 2.0;
        int whole = static_cast<int>(s);
        if (whole > srcSize - 1)
            whole = srcSize - 1;
        index[i] = whole;
        fraction[i] = s - whole;
    }
}

// Columns of each source row that hold something else than the row-0, column-0 pixel (most
// captions: a transparent surround): first is the width and last -1 for a row of that pixel alone.
struct RowExtents {
    uchar fill = 0;
    std::vector<int> first;
    std::vector<int> last;
};

RowExtents rowExtents(const QImage &src)
{
    const int ws = src.width();
    const int hs = src.height();
    RowExtents extents;
    extents.fill = src.constScanLine(0)[0];
    extents.first.assign(size_t(hs), ws);
    extents.last.assign(size_t(hs), -1);
    const uint64_t same = uint64_t(extents.fill) * 0x0101010101010101ull;
    for (int y = 0; y < hs; ++y) {
        const uchar *row = src.constScanLine(y);
        int x = 0;
        for (; x + 8 <= ws; x += 8) {
            uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            if (word != same)
                break;
        }
        while (x < ws && row[x] == extents.fill)
            ++x;
        if (x == ws)
            continue;
        extents.first[size_t(y)] = x;
        int last = ws - 1;
        while (row[last] == extents.fill)
            --last;
        extents.last[size_t(y)] = last;
    }
    return extents;
}

// Interpolates the channels of table[pixel] from the nearest source pixels; neighbours beyond the
// last row or column are left out and the remaining weights are not scaled up. With luminanceOnly
// only alpha and red are interpolated (green and blue reach the sink as 0). A pixel whose four
// neighbours are one index goes to uniform(x, y, index) instead. Given the source's row extents,
// the pixels whose four neighbours all lie outside them go to fill(y, x0, x1) in runs, for sinks
// whose uniform answer depends on the index alone.
template <bool luminanceOnly, typename Uniform, typename Sink, typename Fill>
void sampleBilinear(const QImage &src, const std::array<QRgb, 256> &table, int width, int height,
                    const RowExtents *extents, Uniform uniform, Sink sink, Fill fill)
{
    const int ws = src.width();
    const int hs = src.height();
    std::vector<int> ixs, iys;
    std::vector<double> fxs, fys;
    bilinearAxis(ws, width, ixs, fxs);
    bilinearAxis(hs, height, iys, fys);
    // Columns from here on have no right neighbour, so they never take the uniform road.
    const int lastColumns = int(std::lower_bound(ixs.begin(), ixs.end(), ws - 1) - ixs.begin());
    auto samplePixels = [&](int y, const uchar *row0, const uchar *row1, double fy, int from, int to) {
        for (int x = from; x < to; ++x) {
            const int ix = ixs[x];
            const double fx = fxs[x];
            const bool right = ix + 1 < ws;
            const uchar p00 = row0[ix];
            // Four equal neighbours (most of a caption: its transparent surround, the insides of
            // letters): their weights sum to 1 within a few units of the last place, far below
            // what the sinks' rounding and truncation can see, so the colour itself is exact.
            if (right && row1 && row0[ix + 1] == p00 && row1[ix] == p00 && row1[ix + 1] == p00) {
                uniform(x, y, p00);
                continue;
            }
            double w = (1 - fx) * (1 - fy);
            QRgb c = table[p00];
            double a = w * qAlpha(c), r = w * qRed(c), g = 0, b = 0;
            if (!luminanceOnly) {
                g = w * qGreen(c);
                b = w * qBlue(c);
            }
            auto add = [&](double weight, QRgb colour) {
                a += weight * qAlpha(colour);
                r += weight * qRed(colour);
                if (!luminanceOnly) {
                    g += weight * qGreen(colour);
                    b += weight * qBlue(colour);
                }
            };
            if (right)
                add(fx * (1 - fy), table[row0[ix + 1]]);
            if (row1)
                add((1 - fx) * fy, table[row1[ix]]);
            if (right && row1)
                add(fx * fy, table[row1[ix + 1]]);
            sink(x, y, a, r, g, b);
        }
    };
    for (int y = 0; y < height; ++y) {
        const int iy = iys[y];
        const double fy = fys[y];
        const uchar *row0 = src.constScanLine(iy);
        const uchar *row1 = iy + 1 < hs ? src.constScanLine(iy + 1) : nullptr;
        if (!extents || !row1) {
            samplePixels(y, row0, row1, fy, 0, width);
            continue;
        }
        // Both rows hold only the fill left of column left and right of column right: a target
        // pixel whose neighbours ix and ix + 1 lie there sees four fill pixels.
        const int left = std::min(extents->first[size_t(iy)], extents->first[size_t(iy) + 1]);
        const int right = std::max(extents->last[size_t(iy)], extents->last[size_t(iy) + 1]);
        const int prefixEnd = std::min(
            int(std::lower_bound(ixs.begin(), ixs.end(), left - 1) - ixs.begin()), lastColumns);
        const int suffixStart = std::max(
            int(std::upper_bound(ixs.begin(), ixs.end(), right) - ixs.begin()), prefixEnd);
        const int suffixEnd = std::max(lastColumns, suffixStart);
        if (prefixEnd > 0)
            fill(y, 0, prefixEnd);
        samplePixels(y, row0, row1, fy, prefixEnd, suffixStart);
        if (suffixEnd > suffixStart)
            fill(y, suffixStart, suffixEnd);
        samplePixels(y, row0, row1, fy, suffixEnd, width);
    }
}

template <bool luminanceOnly, typename Uniform, typename Sink>
void sampleBilinear(const QImage &src, const std::array<QRgb, 256> &table, int width, int height,
                    Uniform uniform, Sink sink)
{
    sampleBilinear<luminanceOnly>(src, table, width, height, nullptr, uniform, sink, [](int, int, int) {});
}

// Writes one index per ARGB value, computing each distinct value once.
// Colour -> index memory for the length of one call. Open addressing in flat arrays: scaled
// captions have thousands of distinct edge colours, and a node per colour cost more than the search.
class ColourMemory
{
public:
    ColourMemory() { rehash(1024); }

    // The remembered index of c, or -1.
    int find(QRgb c) const
    {
        for (size_t slot = home(c);; slot = (slot + 1) & m_mask) {
            if (m_values[slot] < 0)
                return -1;
            if (m_keys[slot] == c)
                return m_values[slot];
        }
    }

    void insert(QRgb c, int index)
    {
        if (2 * (m_count + 1) > m_keys.size())
            rehash(2 * m_keys.size());
        place(c, index);
    }

private:
    size_t home(QRgb c) const { return size_t((c * 0x9E3779B1u) >> m_shift) & m_mask; }

    void place(QRgb c, int index)
    {
        size_t slot = home(c);
        while (m_values[slot] >= 0 && m_keys[slot] != c)
            slot = (slot + 1) & m_mask;
        if (m_values[slot] < 0)
            ++m_count;
        m_keys[slot] = c;
        m_values[slot] = index;
    }

    void rehash(size_t capacity)
    {
        std::vector<QRgb> keys(capacity);
        std::vector<int> values(capacity, -1);
        keys.swap(m_keys);
        values.swap(m_values);
        m_mask = capacity - 1;
        m_shift = 32;
        for (size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
        m_count = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (values[i] >= 0)
                place(keys[i], values[i]);
    }

    std::vector<QRgb> m_keys;
    std::vector<int> m_values;   // -1: a free slot
    size_t m_count = 0;
    size_t m_mask = 0;
    int m_shift = 32;
};

// The first entry with the smallest squared ARGB distance; an exact match ends the search. Only a
// strictly smaller distance wins, so a repeated entry never beats its first occurrence: the search
// runs over the distinct entries alone (a caption palette is mostly unused transparent black).
class NearestColour
{
public:
    explicit NearestColour(const QVector<QRgb> &colours)
    {
        ColourMemory seen;
        for (qsizetype k = 0; k < colours.size(); ++k) {
            if (seen.find(colours[k]) >= 0)
                continue;
            seen.insert(colours[k], int(k));
            m_colours.push_back(colours[k]);
            m_indices.push_back(int(k));
        }
    }

    int find(QRgb c) const
    {
        const int a = qAlpha(c), r = qRed(c), g = qGreen(c), b = qBlue(c);
        int best = 0;
        int bestDistance = INT32_MAX;
        for (size_t k = 0; k < m_colours.size(); ++k) {
            const QRgb e = m_colours[k];
            const int da = a - qAlpha(e), dr = r - qRed(e), dg = g - qGreen(e), db = b - qBlue(e);
            const int distance = da * da + dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = m_indices[k];
                if (distance == 0)
                    break;
            }
        }
        return best;
    }

private:
    std::vector<QRgb> m_colours;
    std::vector<int> m_indices;
};

template <typename Map>
void mapDistinct(const QVector<QRgb> &pixels, QImage &dst, Map map)
{
    ColourMemory memory;
    QRgb last = 0;
    uint8_t lastIndex = 0;
    bool haveLast = false;
    const int w = dst.width();
    const int h = dst.height();
    const QRgb *in = pixels.constData();
    for (int y = 0; y < h; ++y) {
        uchar *row = dst.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const QRgb c = *in++;
            if (!haveLast || c != last) {
                int index = memory.find(c);
                if (index < 0) {
                    index = static_cast<uint8_t>(map(c));
                    memory.insert(c, index);
                }
                last = c;
                lastIndex = static_cast<uint8_t>(index);
                haveLast = true;
            }
            row[x] = lastIndex;
        }
    }
}

// Pixels per index. Captions are mostly long runs of one index: eight equal bytes are counted as
// one step of a run kept in a register, and mixed bytes go to four tables in turn, so that equal
// neighbours do not wait on each other's increment.
std::array<int64_t, 256> indexHistogram(const QImage &image, int width, int height)
{
    std::array<std::array<int64_t, 256>, 4> tables{};
    constexpr uint64_t everyByte = 0x0101010101010101ull;
    for (int y = 0; y < height; ++y) {
        const uchar *row = image.constScanLine(y);
        int runIndex = 0;
        int64_t runLength = 0;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            const int first = row[x];
            if (word == uint64_t(first) * everyByte) {
                if (first != runIndex) {
                    tables[0][runIndex] += runLength;
                    runIndex = first;
                    runLength = 0;
                }
                runLength += 8;
                continue;
            }
            ++tables[0][row[x]];
            ++tables[1][row[x + 1]];
            ++tables[2][row[x + 2]];
            ++tables[3][row[x + 3]];
            ++tables[0][row[x + 4]];
            ++tables[1][row[x + 5]];
            ++tables[2][row[x + 6]];
            ++tables[3][row[x + 7]];
        }
        tables[0][runIndex] += runLength;
        for (; x < width; ++x)
            ++tables[1][row[x]];
    }
    std::array<int64_t, 256> count{};
    for (int i = 0; i < 256; ++i)
        count[i] = tables[0][i] + tables[1][i] + tables[2][i] + tables[3][i];
    return count;
}

std::unique_ptr<PaletteBitmap> quantizedResult(QImage &argb, int width, int height, bool dither)
{
    auto bitmap = std::make_unique<Bitmap>(width, height);
    const QVector<QRgb> colours =
        DitheringQuantizer::quantize(argb, *bitmap->getIndexedImage(), width, height, 255, dither, dither);
    auto palette = std::make_unique<Palette>(256, false);
    // At most 255 colours: entry 255 stays transparent black.
    const int n = std::min(static_cast<int>(colours.size()), 255);
    for (int j = 0; j < n; ++j)
        palette->setARGB(j, colours[j]);
    return std::make_unique<PaletteBitmap>(std::move(bitmap), std::move(palette));
}

} // namespace

Bitmap::Bitmap() : width(0), height(0)
{
}

Bitmap::Bitmap(int width, int height) : Bitmap(width, height, 0)
{
}

Bitmap::Bitmap(int width, int height, int colorIndex)
    : width(width), height(height), image(makeIndexedImage(width, height))
{
    image.fill(static_cast<uint>(colorIndex & 0xff));
}

Bitmap::Bitmap(int width, int height, const QImage &image) : width(width), height(height), image(image)
{
    if (image.format() != QImage::Format_Indexed8 || image.width() != width || image.height() != height
        || width < 1 || height < 1)
        throw QString("A bitmap of %1x%2 pixels needs an 8-bit indexed image of that size, not a %3x%4 "
                      "image of format %5.")
            .arg(width).arg(height).arg(image.width()).arg(image.height()).arg(int(image.format()));
}

void Bitmap::fill(int colorIndex)
{
    if (!image.isNull())
        image.fill(static_cast<uint>(colorIndex & 0xff));
}

std::unique_ptr<Bitmap> Bitmap::crop(int x, int y, int width, int height) const
{
    auto result = std::make_unique<Bitmap>(width, height);
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, this->width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, this->height);
    if (x0 >= x1 || y0 >= y1)
        return result;
    QImage *dst = result->getIndexedImage();
    for (int64_t row = y0; row < y1; ++row)
        std::memcpy(dst->scanLine(static_cast<int>(row - y)) + (x0 - x),
                    image.constScanLine(static_cast<int>(row)) + x0, static_cast<size_t>(x1 - x0));
    return result;
}

void Bitmap::fillRect(int x, int y, int width, int height, int colorIndex)
{
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, this->width);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, this->height);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int64_t row = y0; row < y1; ++row)
        std::memset(image.scanLine(static_cast<int>(row)) + x0, colorIndex & 0xff, static_cast<size_t>(x1 - x0));
}

QImage Bitmap::getImage(const Palette &palette)
{
    if (image.isNull())
        return QImage();
    // bits() detaches first, so the view aliases memory that only this bitmap holds.
    QImage view(image.bits(), width, height, image.bytesPerLine(), QImage::Format_Indexed8);
    view.setColorTable(palette.getColors());
    return view;
}

QImage Bitmap::getImage(const Palette &palette) const
{
    if (image.isNull())
        return QImage();
    QImage view(image.constBits(), width, height, image.bytesPerLine(), QImage::Format_Indexed8);
    view.setColorTable(palette.getColors());
    return view;
}

QImage Bitmap::toARGB(const Palette &palette) const
{
    if (image.isNull())
        return QImage();
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull())
        throw QString("Cannot allocate an ARGB image of %1x%2 pixels.").arg(width).arg(height);
    const std::array<QRgb, 256> colours = palette.getPixelColors();
    for (int y = 0; y < height; ++y) {
        const uchar *in = image.constScanLine(y);
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = colours[in[x]];
    }
    return out;
}

QRect Bitmap::getCroppingBounds(const Palette &palette, int alphaThreshold) const
{
    std::array<bool, 256> visible{};
    for (int i = 0; i < 256; ++i)
        visible[i] = (i < palette.getSize() ? palette.getAlpha(i) : 0) >= alphaThreshold;
    auto rowHasVisible = [&](int y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < width; ++x)
            if (visible[row[x]])
                return true;
        return false;
    };

    int bottom = 0;
    for (int y = height - 1; y >= 1; --y)
        if (rowHasVisible(y)) {
            bottom = y;
            break;
        }
    int top = bottom;
    for (int y = 0; y < bottom; ++y)
        if (rowHasVisible(y)) {
            top = y;
            break;
        }
    // Rightmost and leftmost visible column within rows top..bottom, in one row-wise sweep.
    int maxColumn = -1;
    int minColumn = width;
    if (width > 0 && height > 0) {
        for (int y = top; y <= bottom; ++y) {
            const uchar *row = image.constScanLine(y);
            for (int x = 0; x < width; ++x)
                if (visible[row[x]]) {
                    minColumn = std::min(minColumn, x);
                    break;
                }
            for (int x = width - 1; x > maxColumn; --x)
                if (visible[row[x]]) {
                    maxColumn = x;
                    break;
                }
        }
    }
    // Column 0 is never tested for right; columns at or beyond right never for left.
    const int right = maxColumn >= 1 ? maxColumn : 0;
    const int left = minColumn < right ? minColumn : right;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

int Bitmap::getPrimaryColorIndex(const Palette &palette, int alphaThreshold) const
{
    const std::array<int64_t, 256> count = indexHistogram(image, width, height);
    const QVector<uint8_t> luma = palette.getY();
    const int n = std::min(palette.getSize(), 256);
    int64_t bestWeight = 0;
    int best = 0;
    for (int i = 0; i < n; ++i) {
        int64_t a = palette.getAlpha(i);
        if (a < alphaThreshold)
            a = 0;
        const int64_t w = (a * count[i] + 128) / 256;
        const int64_t weight = (w * luma[i] + 128) / 256;
        if (weight > bestWeight) {
            bestWeight = weight;
            best = i;
        }
    }
    return best;
}

int Bitmap::getHighestVisibleColorIndex(const Palette &palette) const
{
    std::array<bool, 256> visible{};
    const int n = std::min(palette.getSize(), 256);
    for (int i = 0; i < n; ++i)
        visible[i] = palette.getAlpha(i) != 0;
    int result = 0;
    constexpr uint64_t everyByte = 0x0101010101010101ull;
    constexpr uint64_t highBits = 0x8080808080808080ull;
    for (int y = 0; y < height; ++y) {
        const uchar *row = image.constScanLine(y);
        int x = 0;
        // Eight pixels at a time where they cannot raise the result: one index throughout, or (while
        // the result is below 127) no byte above the result.
        for (; x + 8 <= width; x += 8) {
            uint64_t word;
            std::memcpy(&word, row + x, sizeof word);
            const int first = row[x];
            if (word == uint64_t(first) * everyByte) {
                if (first > result && visible[first]) {
                    if (first == 255)
                        return 255;
                    result = first;
                }
                continue;
            }
            if (result < 127 && (((word + uint64_t(127 - result) * everyByte) | word) & highBits) == 0)
                continue;
            for (int k = 0; k < 8; ++k) {
                const int index = row[x + k];
                if (index > result && visible[index]) {
                    if (index == 255)
                        return 255;
                    result = index;
                }
            }
        }
        for (; x < width; ++x) {
            const int index = row[x];
            if (index > result && visible[index]) {
                if (index == 255)
                    return 255;
                result = index;
            }
        }
    }
    return result;
}

std::unique_ptr<Bitmap> Bitmap::scaleBilinear(int width, int height, const Palette &palette) const
{
    checkTargetSize(this->width, this->height, width, height);
    auto result = std::make_unique<Bitmap>(width, height);
    QImage *dst = result->getIndexedImage();
    uchar *bits = dst->bits();
    const qsizetype stride = dst->bytesPerLine();
    const NearestColour nearest(palette.getColors());
    // The memory starts as transparent black answered by the transparent index, so a leading run of
    // transparent black gets the index meant for invisible pixels.
    QRgb last = 0;
    int lastIndex = palette.getTransparentIndex();
    // Gradients change colour at nearly every pixel; searched colours are kept for the call.
    ColourMemory searched;
    auto put = [&](int x, int y, QRgb c) {
        if (c != last) {
            last = c;
            lastIndex = searched.find(c);
            if (lastIndex < 0) {
                lastIndex = nearest.find(c);
                searched.insert(c, lastIndex);
            }
        }
        bits[y * stride + x] = static_cast<uchar>(lastIndex);
    };
    const std::array<QRgb, 256> table = palette.getPixelColors();
    sampleBilinear<false>(
        image, table, width, height, [&](int x, int y, uchar index) { put(x, y, table[index]); },
        [&](int x, int y, double a, double r, double g, double b) {
            put(x, y, clampByte(int(a + 0.5)) << 24 | clampByte(int(r + 0.5)) << 16
                          | clampByte(int(g + 0.5)) << 8 | clampByte(int(b + 0.5)));
        });
    return result;
}

std::unique_ptr<Bitmap> Bitmap::scaleFilter(int width, int height, const Palette &palette,
                                            const ScalingFilter *filter) const
{
    if (!filter)
        return scaleBilinear(width, height, palette);
    checkTargetSize(this->width, this->height, width, height);
    Resampler resampler(filter);
    const QVector<QRgb> pixels = resampler.filter(*this, palette, width, height);
    auto result = std::make_unique<Bitmap>(width, height);
    const NearestColour nearest(palette.getColors());
    mapDistinct(pixels, *result->getIndexedImage(), [&](QRgb c) { return nearest.find(c); });
    return result;
}

std::unique_ptr<PaletteBitmap> Bitmap::scaleBilinearQuantized(int width, int height, const Palette &palette,
                                                              bool dither) const
{
    checkTargetSize(this->width, this->height, width, height);
    QImage argb(width, height, QImage::Format_ARGB32);
    if (argb.isNull())
        throw QString("Cannot allocate an ARGB image of %1x%2 pixels.").arg(width).arg(height);
    uchar *bits = argb.bits();
    const qsizetype stride = argb.bytesPerLine();
    const std::array<QRgb, 256> table = palette.getPixelColors();
    const RowExtents extents = rowExtents(image);
    sampleBilinear<false>(
        image, table, width, height, &extents,
        [&](int x, int y, uchar index) { reinterpret_cast<QRgb *>(bits + y * stride)[x] = table[index]; },
        [&](int x, int y, double a, double r, double g, double b) {
            reinterpret_cast<QRgb *>(bits + y * stride)[x] = clampByte(truncated(a)) << 24
                | clampByte(truncated(r)) << 16 | clampByte(truncated(g)) << 8 | clampByte(truncated(b));
        },
        [&](int y, int x0, int x1) {
            QRgb *row = reinterpret_cast<QRgb *>(bits + y * stride);
            std::fill(row + x0, row + x1, table[extents.fill]);
        });
    return quantizedResult(argb, width, height, dither);
}

std::unique_ptr<PaletteBitmap> Bitmap::scaleFilterQuantized(int width, int height, const Palette &palette,
                                                            const ScalingFilter *filter, bool dither) const
{
    if (!filter)
        return scaleBilinearQuantized(width, height, palette, dither);
    checkTargetSize(this->width, this->height, width, height);
    Resampler resampler(filter);
    QVector<QRgb> pixels = resampler.filter(*this, palette, width, height);
    // The image works on the resampled values in place; pixels outlives it.
    QImage argb(reinterpret_cast<uchar *>(pixels.data()), width, height, width * 4, QImage::Format_ARGB32);
    return quantizedResult(argb, width, height, dither);
}

std::unique_ptr<Bitmap> Bitmap::convertByLuminance(const Palette &palette, int alphaThreshold,
                                                   const QVector<int> &luminanceThresholds) const
{
    if (image.isNull())
        throw QString("Cannot convert an empty bitmap.");
    // (alpha, Y) is a function of the index, so one result per index covers every pair.
    std::array<uint8_t, 256> indexOf{};
    const QVector<uint8_t> luma = palette.getY();
    const int n = std::min(palette.getSize(), 256);
    for (int i = 0; i < n; ++i)
        indexOf[i] = static_cast<uint8_t>(
            luminanceIndex(palette.getAlpha(i), luma[i], alphaThreshold, luminanceThresholds));
    auto result = std::make_unique<Bitmap>(width, height);
    QImage *dst = result->getIndexedImage();
    constexpr uint64_t everyByte = 0x0101010101010101ull;
    for (int y = 0; y < height; ++y) {
        const uchar *in = image.constScanLine(y);
        uchar *out = dst->scanLine(y);
        int x = 0;
        // Eight equal pixels (a caption's surround, the insides of its letters) in one step.
        for (; x + 8 <= width; x += 8) {
            uint64_t word;
            std::memcpy(&word, in + x, sizeof word);
            if (word == uint64_t(in[x]) * everyByte) {
                const uint64_t converted = uint64_t(indexOf[in[x]]) * everyByte;
                std::memcpy(out + x, &converted, sizeof converted);
                continue;
            }
            for (int k = 0; k < 8; ++k)
                out[x + k] = indexOf[in[x + k]];
        }
        for (; x < width; ++x)
            out[x] = indexOf[in[x]];
    }
    return result;
}

std::unique_ptr<Bitmap> Bitmap::scaleBilinearByLuminance(int width, int height, const Palette &palette,
                                                         int alphaThreshold,
                                                         const QVector<int> &luminanceThresholds) const
{
    checkTargetSize(this->width, this->height, width, height);
    // Alpha rides in the alpha channel and the stored Y in the red channel of the sampling table.
    std::array<QRgb, 256> table{};
    const QVector<uint8_t> luma = palette.getY();
    const int n = std::min(palette.getSize(), 256);
    for (int i = 0; i < n; ++i)
        table[i] = qRgba(luma[i], 0, 0, palette.getAlpha(i));
    auto result = std::make_unique<Bitmap>(width, height);
    QImage *dst = result->getIndexedImage();
    uchar *bits = dst->bits();
    const qsizetype stride = dst->bytesPerLine();
    // The class of each index's own (alpha, Y), for pixels between four equal neighbours.
    std::array<uint8_t, 256> uniformIndex{};
    for (int i = 0; i < 256; ++i)
        uniformIndex[i] = static_cast<uint8_t>(
            luminanceIndex(qAlpha(table[i]), qRed(table[i]), alphaThreshold, luminanceThresholds));
    // The one-pair memory starts as (0, 0) answered by index 0, whatever the thresholds say. Once it
    // has evaluated a pair it only ever holds true answers, so equal neighbours may skip it then.
    int lastAlpha = 0, lastY = 0, lastIndex = 0;
    bool evaluated = false;
    // When (0, 0) is itself answered by 0 the memory only ever holds true answers, every pixel's
    // index depends on its own (alpha, Y) alone, and the surround can be written in runs.
    const bool exactMemory = luminanceIndex(0, 0, alphaThreshold, luminanceThresholds) == 0;
    const RowExtents extents = exactMemory ? rowExtents(image) : RowExtents();
    sampleBilinear<true>(
        image, table, width, height, exactMemory ? &extents : nullptr,
        [&](int x, int y, uchar index) {
            if (!evaluated) {
                const int alpha = qAlpha(table[index]);
                const int luminance = qRed(table[index]);
                if (alpha != lastAlpha || luminance != lastY) {
                    lastAlpha = alpha;
                    lastY = luminance;
                    lastIndex = uniformIndex[index];
                    evaluated = true;
                }
                bits[y * stride + x] = static_cast<uchar>(lastIndex);
                return;
            }
            bits[y * stride + x] = uniformIndex[index];
        },
        [&](int x, int y, double a, double r, double, double) {
            const int alpha = truncated(a);
            const int luminance = truncated(r);
            if (alpha != lastAlpha || luminance != lastY) {
                lastAlpha = alpha;
                lastY = luminance;
                lastIndex = luminanceIndex(alpha, luminance, alphaThreshold, luminanceThresholds);
                evaluated = true;
            }
            bits[y * stride + x] = static_cast<uchar>(lastIndex);
        },
        [&](int y, int x0, int x1) {
            std::memset(bits + y * stride + x0, uniformIndex[extents.fill], size_t(x1 - x0));
        });
    return result;
}

std::unique_ptr<Bitmap> Bitmap::scaleFilterByLuminance(int width, int height, const Palette &palette,
                                                       int alphaThreshold,
                                                       const QVector<int> &luminanceThresholds,
                                                       const ScalingFilter *filter) const
{
    if (!filter)
        return scaleBilinearByLuminance(width, height, palette, alphaThreshold, luminanceThresholds);
    checkTargetSize(this->width, this->height, width, height);
    Resampler resampler(filter);
    const QVector<QRgb> pixels = resampler.filter(*this, palette, width, height);
    auto result = std::make_unique<Bitmap>(width, height);
    // Y is computed with BT.709 whatever the palette's own coefficients.
    mapDistinct(pixels, *result->getIndexedImage(), [&](QRgb c) {
        const int y = Palette::RGB2YCbCr(c | 0xff000000u, false)[0];
        return luminanceIndex(qAlpha(c), y, alphaThreshold, luminanceThresholds);
    });
    return result;
}
