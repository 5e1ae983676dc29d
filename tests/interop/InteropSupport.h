// Shared pieces of the interoperability tests: an engine with a captured log, files, pixel comparison.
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

// An engine whose log lines are kept, active so that readers do not stop as if cancelled.
struct InteropEngine {
    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QStringList lines;

    InteropEngine()
    {
        QObject::connect(&engine, &SubtitleProcessor::printText, &engine,
                         [this](const QString &text) { lines << text; });
        engine.active = true;
    }
    QString log() const { return lines.join(QString()); }
};

inline QByteArray toByteArray(const QVector<uchar> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.constData()), int(data.size()));
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An indexed bitmap whose pixel (x, y) is value(x, y).
inline std::unique_ptr<Bitmap> bitmapOf(int width, int height, const std::function<int(int, int)> &value)
{
    auto bitmap = std::make_unique<Bitmap>(width, height, 0);
    for (int y = 0; y < height; ++y) {
        uchar *line = bitmap->getIndexedImage()->scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(value(x, y));
    }
    return bitmap;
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
