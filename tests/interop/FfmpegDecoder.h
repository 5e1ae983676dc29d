// Independent referee for tests: decodes subtitle files and raw DVD subpicture units with FFmpeg.
#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

struct FfmpegRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QVector<uint32_t> palette;   // ARGB, as the decoder produced it
    QByteArray indices;          // width * height palette indices, row by row
    bool forced = false;

    uint32_t argbAt(int px, int py) const;
};

struct FfmpegCaption {
    int64_t startPts = 0;        // 90 kHz ticks
    int64_t endPts = -1;         // 90 kHz ticks, -1 when the decoder gave no end
    std::vector<FfmpegRect> rects;

    bool forced() const;
};

class FfmpegDecoder {
public:
    // Demuxes and decodes a whole file (.sup PGS, .idx with its .sub, .mks ...). Captions without
    // rectangles (clearing display sets) end the caption before them and are not listed.
    // Throws a QString on failure.
    static std::vector<FfmpegCaption> decodeFile(const QString &path);

    // The language tag of the file's subtitle stream as the demuxer reports it ("" when it has none).
    // Throws a QString on failure.
    static QString streamLanguage(const QString &path);

    // Decodes one DVD subpicture unit with FFmpeg's DVD subtitle decoder.
    // palette: 16 RGB entries (0xRRGGBB); ptsTicks: the unit's start time.
    static FfmpegCaption decodeDvdSpu(const QByteArray &spu, const QVector<uint32_t> &palette,
                                      int64_t ptsTicks = 0);
    // As decodeDvdSpu, with the 16-colour palette that FFmpeg reads from a DVD IFO file.
    static FfmpegCaption decodeDvdSpuWithIfo(const QByteArray &spu, const QString &ifoPath, int64_t ptsTicks = 0);

    // A screen-sized ARGB32 image with every rectangle drawn over transparent black.
    static QImage compose(const FfmpegCaption &caption, int screenWidth, int screenHeight);

    // Runs a program and returns its exit code; standard output and error go to *output.
    static int runProgram(const QString &program, const QStringList &arguments, QString *output);
};
