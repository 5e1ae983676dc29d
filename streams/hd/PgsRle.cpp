// Presentation-graphics run-length encoder and decoder.
#include "streams/hd/PgsRle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <QImage>

#include "core/Bitmap.h"
#include "core/ByteReader.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/SizedBuffer.h"

namespace {

// Longest run one code holds: 14 bits of length.
constexpr int maxRun = 16383;

} // namespace

QVector<uchar> PgsRle::objectData(FileBuffer &file, const ImageObject &object)
{
    const int firstOffset = object.fragmentList.isEmpty() ? 0 : object.fragmentList.first().imageBufferOfs;
    // One allocation, each fragment read straight to its place: the buffer is all that gathering
    // holds (gatheredBytes).
    QVector<uchar> data = sizedBuffer<uchar>(std::max(object.bufferSize, 0));
    int filled = 0;
    for (const ImageObjectFragment &fragment : object.fragmentList) {
        if (fragment.imagePacketSize < 0 || fragment.imagePacketSize > object.bufferSize - filled)
            throw QStringLiteral("Image object at offset %1: its fragments do not add up to its size.")
                .arg(hexText(firstOffset, 8));
        file.getBytes(fragment.imageBufferOfs, data, filled, fragment.imagePacketSize);
        filled += fragment.imagePacketSize;
    }
    data.resize(filled);
    return data;
}

std::int64_t PgsRle::gatheredBytes(const ImageObject &object)
{
    return std::max(object.bufferSize, 0);
}

QVector<uchar> PgsRle::encode(const Bitmap &source)
{
    const int w = source.getWidth();
    const int h = source.getHeight();
    if (w <= 0 || h <= 0)
        return {};
    // Worst case: every pixel a lone 0 (two bytes), plus the end-of-line code of each row. The
    // buffer is sized for it before anything is written, and shrunk to what was written.
    const qint64 worst = qint64(h) * (2 * qint64(w) + 2);
    if (worst > INT_MAX)
        throw QStringLiteral("Caption image of %1x%2 pixels is too large to be encoded.").arg(w).arg(h);
    QVector<uchar> out = sizedBuffer<uchar>(static_cast<qsizetype>(worst));
    uchar *o = out.data();
    int pos = 0;
    const QImage *image = source.getIndexedImage();
    for (int y = 0; y < h; ++y) {
        const uchar *row = image->constScanLine(y);
        int x = 0;
        while (x < w) {
            const uchar c = row[x];
            int r = 1;
            while (x + r < w && r < maxRun && row[x + r] == c)
                ++r;
            if (c != 0 && r <= 2) {
                o[pos++] = c;
                if (r == 2)
                    o[pos++] = c;
            } else {
                o[pos++] = 0;
                if (c == 0) {
                    if (r <= 63) {
                        o[pos++] = uchar(r);
                    } else {
                        o[pos++] = uchar(0x40 | (r >> 8));
                        o[pos++] = uchar(r & 0xff);
                    }
                } else if (r <= 63) {
                    o[pos++] = uchar(0x80 | r);
                    o[pos++] = c;
                } else {
                    o[pos++] = uchar(0xC0 | (r >> 8));
                    o[pos++] = uchar(r & 0xff);
                    o[pos++] = c;
                }
            }
            x += r;
        }
        o[pos++] = 0;
        o[pos++] = 0;
    }
    out.resize(pos);
    return out;
}

QString PgsRle::decode(ByteReader data, Bitmap &bitmap, int fillIndex)
{
    QImage *image = bitmap.getIndexedImage();
    uchar *pixels = image->bits();
    const qint64 stride = image->bytesPerLine();
    const qint64 total = stride * bitmap.getHeight();

    // p runs linearly over the padded rows: a run is not cut at the end of a row.
    qint64 p = 0;
    qint64 n = 0;   // pixels written since the last end of line
    // End of the bytes the short-run stores wrote beyond p; they get the fill back when no run
    // covers them before p moves on.
    qint64 ahead = 0;
    auto putBackAhead = [&]() {
        if (ahead > p)
            std::memset(pixels + p, uchar(fillIndex), size_t(ahead - p));
        ahead = 0;
    };
    QString problem;
    try {
        while (!data.atEnd()) {
            int count = 1;
            int color = data.u8();
            if (color == 0) {
                const int b = data.u8();
                if (b == 0) {
                    putBackAhead();
                    p = (p / stride) * stride;
                    if (n < stride)
                        p += stride;
                    n = 0;
                    continue;
                }
                if (b < 0x40) {
                    count = b;
                } else if (b < 0x80) {
                    count = (b - 0x40) << 8 | data.u8();
                } else if (b < 0xC0) {
                    count = b - 0x80;
                    color = data.u8();
                } else {
                    count = (b - 0xC0) << 8;
                    count |= data.u8();
                    color = data.u8();
                }
            }
            if (count > total - p) {
                putBackAhead();
                if (p < total)
                    std::memset(pixels + p, color, size_t(total - p));
                problem = QStringLiteral("writes past its %1x%2 bitmap").arg(bitmap.getWidth()).arg(bitmap.getHeight());
                break;
            }
            if (count <= 16 && total - p >= 16) {
                // Most runs are a few pixels: two fixed 8-byte stores cost less than a call per run.
                // The bytes written ahead of the run are written again by the next run, or put back.
                const uint64_t pattern = uint64_t(uchar(color)) * 0x0101010101010101ull;
                std::memcpy(pixels + p, &pattern, 8);
                std::memcpy(pixels + p + 8, &pattern, 8);
                ahead = std::max(ahead, p + 16);
            } else {
                std::memset(pixels + p, color, size_t(count));
            }
            p += count;
            n += count;
        }
    } catch (const QString &) {
        // The cursor refused an operand beyond the data: the last code is cut off.
        problem = QStringLiteral("ends inside a code");
    }
    putBackAhead();
    return problem;
}
