// Blu-ray SUP streams of feature-film-like captions (text-shaped lines), made by our own writer.
#pragma once

#include <QByteArray>
#include <QString>

// Captions at 1920x1080, 24000/1001 fps: one or two lines (even odds) of outlined white glyph shapes, about
// 1500x150 pixels for two lines, 1.5 to 4.5 seconds each with gaps of 0.2 to 3 seconds. The same
// seed gives the same stream.
class FeatureStream
{
public:
    static constexpr int screenWidth = 1920;
    static constexpr int screenHeight = 1080;

    // The whole stream; every caption also has its clearing display set. With repeats above 1 the
    // same captions follow again, as often, each time after the last (times and composition numbers
    // moved on): a stream that many times as long whose every part costs the same. Throws a QString
    // on failure.
    static QByteArray make(int captions, unsigned seed = 1, int repeats = 1);
    // make(), written to path; throws a QString when the file cannot be written.
    static void write(const QString &path, int captions, unsigned seed = 1, int repeats = 1);

    // Captions that fill a size x size screen, each a few large shapes (a ring, bars, a block) whose
    // lines run-length code in a few bytes: a small file whose every caption is a full-screen image
    // to decode and scale. 2 seconds each with gaps of half a second.
    static QByteArray makeFullScreen(int captions, int size, unsigned seed = 1);
    // Bytes written to path; throws a QString when the file cannot be written completely.
    static void writeBytes(const QString &path, const QByteArray &bytes);
};
