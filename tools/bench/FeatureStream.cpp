// Blu-ray SUP streams of feature-film-like captions (text-shaped lines), made by our own writer.
#include "tools/bench/FeatureStream.h"

#include <algorithm>
#include <memory>
#include <random>

#include <QColor>
#include <QFile>
#include <QVector>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupBD.h"

namespace {

constexpr int transparent = 0;
constexpr int fillColor = 1;
constexpr int outlineColor = 2;

constexpr int lineHeight = 64;    // glyph box: ascenders to descenders
constexpr int xHeight = 36;
constexpr int lineSpacing = 14;
constexpr int margin = 6;         // room for the outline around the glyphs
constexpr int outline = 2;

class GlyphPainter
{
public:
    GlyphPainter(Bitmap &bitmap, std::mt19937 &random) : m_bitmap(bitmap), m_random(random) {}

    // One glyph in the box starting at x on the line whose top is y; returns its advance.
    int glyph(int x, int y)
    {
        const int width = pick(16, 30);
        const int stem = 5;
        const int base = y + 48;                 // baseline inside the line box
        const int top = base - xHeight;
        const int kind = pick(0, 5);
        const bool ascender = pick(0, 3) == 0;
        const bool descender = !ascender && pick(0, 5) == 0;
        const int stemTop = ascender ? base - 46 : top;
        const int stemBottom = descender ? base + 14 : base;
        switch (kind) {
        case 0:   // o-like: a ring
            rect(x, top, width, stem);
            rect(x, base - stem, width, stem);
            rect(x, top, stem, xHeight);
            rect(x + width - stem, top, stem, xHeight);
            break;
        case 1:   // n-like: two stems and a cap
            rect(x, stemTop, stem, stemBottom - stemTop);
            rect(x + width - stem, top, stem, xHeight);
            rect(x, top, width, stem);
            break;
        case 2:   // l-like: one stem
            rect(x + width / 3, stemTop, stem, stemBottom - stemTop);
            return width / 2 + 8;
        case 3:   // e-like: ring open on the right with a bar
            rect(x, top, width, stem);
            rect(x, base - stem, width, stem);
            rect(x, top, stem, xHeight);
            rect(x, top + xHeight / 2 - 2, width, stem);
            break;
        case 4:   // v-like: two slanted runs
            for (int r = 0; r < xHeight; ++r) {
                const int dx = r * (width / 2 - stem / 2) / xHeight;
                rect(x + dx, top + r, stem, 1);
                rect(x + width - stem - dx, top + r, stem, 1);
            }
            break;
        default:  // t-like: a stem with a cross bar
            rect(x + width / 2 - stem / 2, stemTop, stem, stemBottom - stemTop);
            rect(x, top, width, stem);
            break;
        }
        return width + 8;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

private:
    void rect(int x, int y, int w, int h) { m_bitmap.fillRect(x, y, w, h, fillColor); }

    Bitmap &m_bitmap;
    std::mt19937 &m_random;
};

// Lays out words until the line is about the given width; returns the width used.
int paintLine(GlyphPainter &painter, int y, int targetWidth)
{
    int x = margin;
    while (x < targetWidth - 80) {
        const int letters = painter.pick(2, 8);
        for (int i = 0; i < letters && x < targetWidth - 40; ++i)
            x += painter.glyph(x, y);
        x += 22;   // word space
    }
    return x - 22 + margin;
}

// Grows the filled glyphs by an outline of outlineColor.
void addOutline(Bitmap &bitmap)
{
    QImage &image = *bitmap.getIndexedImage();
    const int w = image.width();
    const int h = image.height();
    auto grow = [&](int from, int into, int radius) {
        const QImage before = image.copy();
        for (int y = 0; y < h; ++y) {
            uchar *row = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                if (row[x] != transparent)
                    continue;
                bool near = false;
                for (int dy = -radius; dy <= radius && !near; ++dy) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= h)
                        continue;
                    const uchar *other = before.constScanLine(yy);
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const int xx = x + dx;
                        if (xx >= 0 && xx < w && other[xx] == from) {
                            near = true;
                            break;
                        }
                    }
                }
                if (near)
                    row[x] = uchar(into);
            }
        }
    };
    grow(fillColor, outlineColor, outline);
}

// The stream again, later: every segment's times moved by ticks, and the composition numbers on by
// compNumbers, so that the copy continues the stream as a decoder reads it.
QByteArray shifted(const QByteArray &stream, qint64 ticks, int compNumbers)
{
    QByteArray copy = stream;
    uchar *bytes = reinterpret_cast<uchar *>(copy.data());
    const auto get32 = [&](qsizetype at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    const auto put32 = [&](qsizetype at, quint32 v) {
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = uchar(v >> (24 - 8 * k));
    };
    for (qsizetype at = 0; at + 13 <= copy.size();) {
        const quint32 pts = get32(at + 2);
        const quint32 dts = get32(at + 6);
        put32(at + 2, quint32(qint64(pts) + ticks));
        if (dts != 0)
            put32(at + 6, quint32(qint64(dts) + ticks));
        const int type = bytes[at + 10];
        const int size = bytes[at + 11] << 8 | bytes[at + 12];
        if (type == 0x16 && size >= 7) {
            const int number = (bytes[at + 13 + 5] << 8 | bytes[at + 13 + 6]) + compNumbers;
            bytes[at + 13 + 5] = uchar(number >> 8);
            bytes[at + 13 + 6] = uchar(number);
        }
        at += 13 + size;
    }
    return copy;
}

// Transparent, the white fill and the dark outline of every caption.
Palette captionPalette()
{
    Palette palette(3, false);
    palette.setColor(transparent, QColor(0, 0, 0, 0));
    palette.setColor(fillColor, QColor(235, 235, 235, 255));
    palette.setColor(outlineColor, QColor(16, 16, 16, 255));
    return palette;
}

} // namespace

QByteArray FeatureStream::make(int captions, unsigned seed, int repeats)
{
    std::mt19937 random(seed);
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.fpsTrg = 24000.0 / 1001.0;
    SupBD writer(QString(), &engine);

    Palette palette = captionPalette();

    // Times are signed 32-bit ticks in the readers (about 6.6 hours): a repeated stream keeps the
    // captions and their order but shows them faster, so that all of it fits in five and a half hours.
    const double meanTicks = (270000.0 + 144000.0);
    const double timeScale = std::min(1.0, 5.5 * 3600 * 90000 / (meanTicks * captions * std::max(repeats, 1)));

    QByteArray stream;
    int start = 90000;   // the first caption at one second
    for (int n = 0; n < captions; ++n) {
        const int lines = std::uniform_int_distribution<int>(1, 2)(random);
        const int width = std::uniform_int_distribution<int>(900, 1500)(random);
        const int height = lines * lineHeight + (lines - 1) * lineSpacing + 2 * margin + 16;

        Bitmap bitmap(width, height, transparent);
        GlyphPainter painter(bitmap, random);
        int used = 0;
        for (int line = 0; line < lines; ++line) {
            const int lineWidth = line == 0 ? width : painter.pick(width / 2, width);
            used = std::max(used, paintLine(painter, margin + line * (lineHeight + lineSpacing), lineWidth));
        }
        addOutline(bitmap);
        const std::unique_ptr<Bitmap> cropped = bitmap.crop(0, 0, std::min(used + outline + 1, width), height);

        SubPicture caption;
        caption.width = screenWidth;
        caption.height = screenHeight;
        caption.startTime = start;
        caption.endTime = start + int(std::uniform_int_distribution<int>(135000, 405000)(random) * timeScale);
        caption.compNum = 2 * n;
        caption.imageWidth = cropped->getWidth();
        caption.imageHeight = cropped->getHeight();
        caption.xOfs = (screenWidth - caption.imageWidth) / 2;
        caption.yOfs = screenHeight - 60 - caption.imageHeight;

        const QVector<uchar> segments = writer.createSupFrame(&caption, cropped.get(), &palette);
        stream.append(reinterpret_cast<const char *>(segments.constData()), segments.size());
        start = caption.endTime + int(std::uniform_int_distribution<int>(18000, 270000)(random) * timeScale);
    }
    const QByteArray once = stream;
    for (int r = 1; r < repeats; ++r)
        stream += shifted(once, qint64(r) * (start - 90000), r * 2 * captions);
    return stream;
}

QByteArray FeatureStream::makeFullScreen(int captions, int size, unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.fpsTrg = 24000.0 / 1001.0;
    SupBD writer(QString(), &engine);

    Palette palette = captionPalette();

    QByteArray stream;
    int start = 90000;
    for (int n = 0; n < captions; ++n) {
        Bitmap bitmap(size, size, transparent);
        // A ring of outline colour around a filled disc of blocks, and bars across the screen.
        const int ring = size / 8;
        const int inset = pick(0, size / 16);
        bitmap.fillRect(inset, inset, size - 2 * inset, ring, outlineColor);
        bitmap.fillRect(inset, size - inset - ring, size - 2 * inset, ring, outlineColor);
        bitmap.fillRect(inset, inset, ring, size - 2 * inset, outlineColor);
        bitmap.fillRect(size - inset - ring, inset, ring, size - 2 * inset, outlineColor);
        for (int bar = 0; bar < 6; ++bar) {
            const int y = pick(ring + inset, size - ring - inset - size / 32);
            bitmap.fillRect(pick(ring, size / 3), y, pick(size / 4, size / 2), size / 32, fillColor);
        }
        bitmap.fillRect(size / 3, size / 3, size / 3, size / 3, fillColor);

        SubPicture caption;
        caption.width = size;
        caption.height = size;
        caption.startTime = start;
        caption.endTime = start + 180000;
        caption.compNum = 2 * n;
        caption.imageWidth = size;
        caption.imageHeight = size;
        caption.xOfs = 0;
        caption.yOfs = 0;
        const QVector<uchar> segments = writer.createSupFrame(&caption, &bitmap, &palette);
        stream.append(reinterpret_cast<const char *>(segments.constData()), segments.size());
        start = caption.endTime + 45000;
    }
    return stream;
}

void FeatureStream::write(const QString &path, int captions, unsigned seed, int repeats)
{
    writeBytes(path, make(captions, seed, repeats));
}

void FeatureStream::writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(path);
    if (file.write(bytes) != bytes.size())
        throw QStringLiteral("File: '%1' could not be written completely.").arg(path);
}
