// Helpers of the command-line tests: running the program, source streams of every kind, reading results back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/SubPicture.h"
#include "core/Substream.h"
#include "engine/SubtitleProcessor.h"

namespace cli_test {

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    QStringList outLines() const { return out.split(QLatin1Char('\n')); }
    QStringList errLines() const { return err.split(QLatin1Char('\n')); }
};

// Runs the program in dir as a batch script would on a machine without a display: no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM in its environment. A run that does not end is killed and
// reported as not finished.
inline RunResult runProgram(const QStringList &arguments, const QString &dir,
                            const QStringList &extraEnvironment = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &entry : extraEnvironment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(PICTAVO_PROGRAM), arguments);
    RunResult result;
    if (!process.waitForStarted(30000))
        return result;
    result.finished = process.waitForFinished(240000);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(10000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

inline QString interopFile(const char *name)
{
    return QStringLiteral(PICTAVO_INTEROP_DIR "/") + QString::fromUtf8(name);
}

inline QString sampleStream()
{
    return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- HD-DVD SUP, built from the packet layout (no writer of ours makes one) -------------------

class HdBitWriter {
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 0)
                bytes.append('\0');
            if ((value >> i) & 1)
                bytes[bytes.size() - 1] = char(uint8_t(bytes.back()) | (0x80 >> m_used));
            m_used = (m_used + 1) % 8;
        }
    }
    void align() { m_used = 0; }
    QByteArray bytes;

private:
    int m_used = 0;
};

// Runs of one row: 2-bit colour codes only; the last run is written as "rest of the line".
inline void putHdRow(HdBitWriter &w, const std::vector<int> &row)
{
    size_t x = 0;
    while (x < row.size()) {
        size_t end = x;
        while (end < row.size() && row[end] == row[x])
            ++end;
        const uint32_t color = uint32_t(row[x]);
        if (end == row.size()) {
            w.put(1, 1);
            w.put(0, 1);
            w.put(color, 2);
            w.put(1, 1);
            w.put(0, 7);
            w.align();
            break;
        }
        int length = int(end - x);
        while (length > 0) {
            const int n = std::min(length, 136);
            w.put(n == 1 ? 0 : 1, 1);
            w.put(0, 1);
            w.put(color, 2);
            if (n > 1 && n <= 9) {
                w.put(0, 1);
                w.put(uint32_t(n - 2), 3);
            } else if (n > 9) {
                w.put(1, 1);
                w.put(uint32_t(n - 9), 7);
            }
            length -= n;
        }
        x = end;
    }
}

inline void appendBE(QByteArray &b, uint32_t v, int count)
{
    for (int i = count - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// One caption of a white bar with a dark border (width x height at x, y on the 1920x1080 screen),
// shown from pts for about two seconds.
inline QByteArray hdDvdPacket(uint32_t pts, int x, int y, int width, int height)
{
    std::vector<std::vector<int>> image(size_t(height), std::vector<int>(size_t(width), 2));
    for (int r = 2; r < height - 2; ++r)
        std::fill(image[size_t(r)].begin() + 2, image[size_t(r)].end() - 2, 1);
    HdBitWriter even, odd;
    for (int r = 0; r < height; ++r)
        putHdRow(r % 2 == 0 ? even : odd, image[size_t(r)]);

    QByteArray palette(1, char(0x83));
    const uint8_t ycc[4][3] = {{16, 128, 128}, {235, 128, 128}, {30, 128, 128}, {128, 128, 128}};
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c)
            palette.append(char(ycc[std::min(i, 3)][c]));
    }
    QByteArray alpha(1, char(0x84));   // stored as 255 minus the alpha
    for (int i = 0; i < 256; ++i)
        alpha.append(char(i == 0 ? 255 : 0));
    const int x2 = x + width - 1;
    const int y2 = y + height - 1;
    QByteArray area(1, char(0x85));
    area.append(char(x >> 4));
    area.append(char(((x & 15) << 4) | (x2 >> 8)));
    area.append(char(x2 & 0xFF));
    area.append(char(y >> 4));
    area.append(char(((y & 15) << 4) | (y2 >> 8)));
    area.append(char(y2 & 0xFF));
    const int evenOfs = 10;
    const int oddOfs = evenOfs + int(even.bytes.size());
    QByteArray rle(1, char(0x86));
    appendBE(rle, uint32_t(evenOfs), 4);
    appendBE(rle, uint32_t(oddOfs), 4);
    const QByteArray first = palette + alpha + area + rle + QByteArray(1, char(0xFF));
    const QByteArray second = QByteArray(1, char(0x02)) + QByteArray(1, char(0xFF));

    const int firstDcsq = oddOfs + int(odd.bytes.size());
    const int secondDcsq = firstDcsq + 7 + int(first.size());
    const int unitSize = secondDcsq + 6 + int(second.size());
    QByteArray b("SP");
    for (int i = 0; i < 4; ++i)
        b.append(char((pts >> (8 * i)) & 0xFF));
    appendBE(b, 0, 4);
    appendBE(b, 0, 2);
    appendBE(b, uint32_t(unitSize), 4);
    appendBE(b, uint32_t(firstDcsq), 4);
    b += even.bytes;
    b += odd.bytes;
    appendBE(b, 0, 2);                      // shown at once
    appendBE(b, uint32_t(secondDcsq), 4);
    b.append('\0');                         // the first DCSQ's extra byte
    b += first;
    appendBE(b, 200, 2);                    // cleared after 200 x 1024 ticks
    appendBE(b, uint32_t(secondDcsq), 4);   // the last points at itself
    b += second;
    return b;
}

inline QByteArray hdDvdStream()
{
    return hdDvdPacket(90000, 560, 900, 800, 60) + hdDvdPacket(450000, 460, 880, 1000, 80)
           + hdDvdPacket(900000, 760, 920, 400, 40);
}

// ---- reading results back with the engine ------------------------------------------------------

// Loads a file the way the window does; the log goes to a window that nobody shows.
struct LoadedStream {
    explicit LoadedStream(const QString &path)
    {
        QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished,
                         [this](const QString &text) { error = text; });
        engine.fileName = path;
        engine.active = true;
        engine.readSubtitleStream();
    }
    int captions() { return error.isEmpty() ? engine.getNumFrames() : -1; }
    // DVD colour indices used by the pixels of caption index.
    std::vector<int> indicesUsed(int index)
    {
        std::vector<int> used;
        engine.substream->decode(index);
        Bitmap *bitmap = engine.substream->getBitmap();
        const QImage &image = *bitmap->getIndexedImage();
        for (int y = 0; y < image.height(); ++y) {
            const uchar *row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                if (std::find(used.begin(), used.end(), row[x]) == used.end())
                    used.push_back(row[x]);
            }
        }
        std::sort(used.begin(), used.end());
        return used;
    }

    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QString error;
};

} // namespace cli_test
