// Helpers of the command-line tests: running the program, source streams of every kind, reading results back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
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
#include "support/HdDvdPacket.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"

namespace cli_test {

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
    bool finished = false;

    QStringList outLines() const { return out.split(QLatin1Char('\n')); }
    QStringList errLines() const { return err.split(QLatin1Char('\n')); }
};

// Starts the program in dir as a batch script would on a machine without a display: no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM in its environment, then the extra entries ("NAME=value").
// childSetup, when given, runs in the child process before the program starts.
inline void startProgram(QProcess &process, const QStringList &arguments, const QString &dir,
                         const QStringList &extraEnvironment = {}, const std::function<void()> &childSetup = {})
{
    if (childSetup)
        process.setChildProcessModifier(childSetup);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString &entry : extraEnvironment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        environment.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(PICTAVO_PROGRAM), arguments);
}

// Runs the program as startProgram starts it. A run that does not end is killed and reported as
// not finished.
inline RunResult runProgram(const QStringList &arguments, const QString &dir,
                            const QStringList &extraEnvironment = {}, const std::function<void()> &childSetup = {})
{
    QProcess process;
    startProgram(process, arguments, dir, extraEnvironment, childSetup);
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
    return interopPath(name);
}

inline QString sampleStream()
{
    return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
}

using ::readFile;
using ::writeFile;

// ---- HD-DVD SUP, built from the packet layout (no writer of ours makes one) -------------------

// One caption of a white bar with a dark border (width x height at x, y on the 1920x1080 screen),
// shown from pts for about two seconds.
inline QByteArray hdDvdPacket(uint32_t pts, int x, int y, int width, int height)
{
    hddvd::Image image(size_t(height), std::vector<int>(size_t(width), 2));
    for (int r = 2; r < height - 2; ++r)
        std::fill(image[size_t(r)].begin() + 2, image[size_t(r)].end() - 2, 1);
    // Black, white, dark grey; every entry from 3 on mid grey. Only entry 0 is transparent.
    std::vector<hddvd::Ycc> palette(256, hddvd::Ycc{128, 128, 128});
    palette[0] = {16, 128, 128};
    palette[1] = {235, 128, 128};
    palette[2] = {30, 128, 128};
    const QByteArray colours = hddvd::paletteCommand(palette) + hddvd::alphaCommand({0}, 255);
    // Shown at once, cleared after 200 x 1024 ticks.
    return hddvd::captionPacket(pts, hddvd::encodeFields(image), colours, x, y, width, height, 0, 200).bytes();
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
