// Shared pieces of the interoperability tests: bitmaps, screen images and their comparison.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "engine/SubtitleProcessor.h"
#include "support/CapturingEngine.h"
#include "support/TempFiles.h"
#include "support/TestBitmaps.h"

// The colours as a stream stores them: each entry's Y, Cb, Cr turned back into RGB.
inline std::unique_ptr<Palette> storedColours(const Palette &source)
{
    auto stored = std::make_unique<Palette>(source.getSize(), source.usesBT601());
    for (int i = 0; i < source.getSize(); ++i) {
        const QVector<int> ycbcr = source.getYCbCr(i);
        stored->setYCbCr(i, ycbcr[0], ycbcr[1], ycbcr[2]);
        stored->setAlpha(i, source.getAlpha(i));
    }
    return stored;
}

// Whether find_program found a tool when the tests were configured: CMake hands on "<VAR>-NOTFOUND"
// for one it did not find.
inline bool toolFound(const char *path)
{
    const QString text = QString::fromUtf8(path);
    return !text.isEmpty() && !text.endsWith(QLatin1String("-NOTFOUND"));
}

// Whether the Matroska tools were found when the tests were configured.
inline bool haveMkvToolNix()
{
    return toolFound(PICTAVO_MKVMERGE) && toolFound(PICTAVO_MKVEXTRACT);
}

// Deterministic pseudo-random numbers, the same on every platform.
struct Lcg {
    quint32 state;
    explicit Lcg(quint32 seed) : state(seed) {}
    int next(int bound)
    {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(bound));
    }
};

// Runs of random length (1 to maxRun) of random colours 0 to colours - 1.
inline std::unique_ptr<Bitmap> runsBitmap(int width, int height, int colours, int maxRun, quint32 seed)
{
    Lcg random(seed);
    int left = 0;
    int value = 0;
    return bitmapOf(width, height, [&](int, int) {
        if (left == 0) {
            left = 1 + random.next(maxRun);
            value = random.next(colours);
        }
        --left;
        return value;
    });
}

// The bitmap drawn with its palette at (x, y) on a transparent screen.
inline QImage screenImage(const Bitmap &bitmap, const Palette &palette, int x, int y, int screenWidth,
                          int screenHeight)
{
    QImage canvas(screenWidth, screenHeight, QImage::Format_ARGB32);
    canvas.fill(0);
    for (int row = 0; row < bitmap.getHeight(); ++row) {
        const uchar *source = bitmap.getIndexedImage()->constScanLine(row);
        if (y + row < 0 || y + row >= screenHeight)
            continue;
        auto *target = reinterpret_cast<QRgb *>(canvas.scanLine(y + row));
        for (int column = 0; column < bitmap.getWidth(); ++column) {
            const QRgb colour = palette.getARGB(source[column]);
            if (x + column >= 0 && x + column < screenWidth && qAlpha(colour) != 0)
                target[x + column] = colour;
        }
    }
    return canvas;
}

// How two screen images differ: alpha must be equal, colours of visible pixels within a tolerance.
struct ImageDiff {
    int alphaMismatches = 0;
    int colourMismatches = 0;
    int maxChannelDelta = 0;
    QString first;   // the first differing pixel, for the failure message

    bool same() const { return alphaMismatches == 0 && colourMismatches == 0; }
};

inline ImageDiff compareImages(const QImage &expected, const QImage &actual, int tolerance, int alphaTolerance = 0)
{
    ImageDiff diff;
    if (expected.size() != actual.size()) {
        diff.alphaMismatches = 1;
        diff.first = QStringLiteral("sizes differ");
        return diff;
    }
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = la[x];
            const QRgb pb = lb[x];
            const auto note = [&](const char *what) {
                if (diff.first.isEmpty())
                    diff.first = QStringLiteral("%1 at %2,%3: expected %4, got %5")
                                     .arg(QLatin1String(what))
                                     .arg(x)
                                     .arg(y)
                                     .arg(pa, 8, 16, QChar('0'))
                                     .arg(pb, 8, 16, QChar('0'));
            };
            if (std::abs(qAlpha(pa) - qAlpha(pb)) > alphaTolerance) {
                ++diff.alphaMismatches;
                note("alpha");
                continue;
            }
            if (qAlpha(pa) == 0)
                continue;
            const int delta = std::max({std::abs(qRed(pa) - qRed(pb)), std::abs(qGreen(pa) - qGreen(pb)),
                                        std::abs(qBlue(pa) - qBlue(pb))});
            diff.maxChannelDelta = std::max(diff.maxChannelDelta, delta);
            if (delta > tolerance) {
                ++diff.colourMismatches;
                note("colour");
            }
        }
    }
    return diff;
}

inline int visiblePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) != 0;
    return count;
}
