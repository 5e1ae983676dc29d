// Reduces a 32-bit ARGB image to at most maxColors indexed colours, optionally with Floyd-Steinberg dithering.
#include "core/DitheringQuantizer.h"

#include <vector>

#include <QString>

#include "core/Constants.h"
#include "core/OctreeQuantizer.h"

namespace {

// Adding a share of the error can leave the byte range: 250 + 20 * 7 / 16 is 258 and becomes 255.
// Without the limit qRgba would keep only the low 8 bits and turn it into 2.
inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Floyd-Steinberg over the octree's palette; writes octree indices into dst. The matrix is mirrored
// in right-to-left rows so the 7/16 always goes to the next pixel in scan order.
void diffuse(QImage &src, QImage &dst, int width, int height, bool serpentine, const OctreeQuantizer &octree,
             const QVector<QRgb> &palette)
{
    // The octree no longer changes: equal colours in a row (transparent surround) share one look-up.
    QRgb lastColour = 0;
    // The -1 marks that nothing was looked up yet; lastColour cannot show this, because its
    // starting value 0 is also a real colour, transparent black.
    int lastIndex = -1;
    for (int y = 0; y < height; ++y) {
        const bool leftToRight = !(serpentine && (y & 1));
        QRgb *row = reinterpret_cast<QRgb *>(src.scanLine(y));
        uchar *out = dst.scanLine(y);
        for (int step = 0; step < width; ++step) {
            const int x = leftToRight ? step : width - 1 - step;
            // This colour already includes the errors passed on by pixels handled earlier, so the
            // error computed below carries them further.
            const QRgb c = row[x];
            if (lastIndex < 0 || c != lastColour) {
                lastColour = c;
                lastIndex = octree.getPaletteIndex(c);
            }
            int i = lastIndex;
            if (i < 0 || i >= palette.size())
                i = 0;
            const QRgb t = palette[i];
            out[x] = static_cast<uchar>(i);
            const int ea = qAlpha(c) - qAlpha(t);
            const int er = qRed(c) - qRed(t);
            const int eg = qGreen(c) - qGreen(t);
            const int eb = qBlue(c) - qBlue(t);
            if (ea == 0 && er == 0 && eg == 0 && eb == 0)
                continue;
            for (int dy = -1; dy <= 1; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= height)
                    continue;
                QRgb *target = reinterpret_cast<QRgb *>(src.scanLine(ny));
                for (int dx = -1; dx <= 1; ++dx) {
                    // Left to right, dx = 1 reads element 5, the 7; right to left, dx = -1 gives 1
                    // + 1 = 2 and reads the same element.
                    const int weight = fsMatrix[(dy + 1) * 3 + (leftToRight ? dx + 1 : 1 - dx)];
                    const int nx = x + dx;
                    // The weight is 0 for the line above, the current pixel and the one before it,
                    // so finished pixels are not altered. Shares that would fall outside the image
                    // are dropped.
                    if (weight == 0 || nx < 0 || nx >= width)
                        continue;
                    const QRgb p = target[nx];
                    // Integer division truncates toward zero: -35/16 is -2.
                    target[nx] = qRgba(clampByte(qRed(p) + er * weight / 16), clampByte(qGreen(p) + eg * weight / 16),
                                       clampByte(qBlue(p) + eb * weight / 16),
                                       clampByte(qAlpha(p) + ea * weight / 16));
                }
            }
        }
    }
}

} // namespace

QVector<QRgb> DitheringQuantizer::quantize(QImage &src, QImage &dst, int width, int height, int maxColors,
                                           bool dither, bool serpentine)
{
    // An empty area returns no colours before any image is checked, and dst is left untouched.
    if (width <= 0 || height <= 0)
        return {};
    if (src.width() < width || src.height() < height || dst.width() < width || dst.height() < height)
        throw QString("Cannot quantize %1x%2 pixels from a %3x%4 image into a %5x%6 image.")
            .arg(width).arg(height).arg(src.width()).arg(src.height()).arg(dst.width()).arg(dst.height());
    if (dst.format() != QImage::Format_Indexed8)
        throw QString("Quantized pixels need an 8-bit indexed target image, not format %1.").arg(int(dst.format()));
    QImage converted;
    // An ARGB32 source is worked on in place, so dithering leaves its spread errors in the
    // caller's image. Any other format is converted into a copy and src keeps its pixels.
    QImage *work = &src;
    if (src.format() != QImage::Format_ARGB32) {
        converted = src.convertToFormat(QImage::Format_ARGB32);
        work = &converted;
    }
    // dst holds 8-bit positions, so no more than 256 colours can be told apart.
    if (maxColors > 256)
        maxColors = 256;

    OctreeQuantizer octree;
    octree.setup(maxColors);
    octree.addImage(*work, width, height);
    // Taken after the image has been added; the indices from getPaletteIndex are used as positions
    // in this list.
    const QVector<QRgb> palette = octree.getPalette();

    // Until the loop below renumbers them, dst holds octree indices, not positions in the returned
    // list.
    if (dither)
        diffuse(*work, dst, width, height, serpentine, octree, palette);

    // Renumber by first use; leaves of equal average colour share one entry.
    QVector<QRgb> used;
    // Maps an octree index to its place in used, with -1 for one not met yet. Pixels with indices
    // 7, 7, 3 become 0, 0, 1, and used then holds palette[7] and palette[3], if these colours
    // differ.
    std::vector<int> position(palette.size(), -1);
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(work->constScanLine(y));
        uchar *out = dst.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int i;
            if (dither) {
                i = out[x];
            } else {
                if (lastIndex < 0 || in[x] != lastColour) {
                    lastColour = in[x];
                    lastIndex = octree.getPaletteIndex(lastColour);
                }
                i = lastIndex;
            }
            if (i < 0 || i >= palette.size())
                i = 0;
            // A reference, so the place found below is remembered and the search through used runs
            // once for each octree index.
            int &k = position[i];
            if (k < 0) {
                const QRgb c = palette[i];
                k = static_cast<int>(used.indexOf(c));
                if (k < 0) {
                    used.append(c);
                    k = static_cast<int>(used.size()) - 1;
                }
            }
            out[x] = static_cast<uchar>(k);
        }
    }
    // Colours of the octree that no pixel took are missing here, so the list can be shorter than
    // maxColors.
    return used;
}
