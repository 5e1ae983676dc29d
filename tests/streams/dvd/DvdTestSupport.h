// Shared fixtures of the DVD stream tests: an engine whose log is captured, bitmaps, temporary files.
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/FileBuffer.h"
#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SubDVD.h"

// An engine that logs to a (never shown) window, so every line arrives through printText and can be
// inspected; warnings and errors are counted by the engine itself.
struct CapturingEngine {
    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QStringList lines;

    CapturingEngine()
    {
        QObject::connect(&engine, &SubtitleProcessor::printText, &engine,
                         [this](const QString &text) { lines << text; });
    }
    QString log() const { return lines.join(QString()); }
    bool logged(const QString &text) const { return log().contains(text); }
    int warningCount() const { return int(lines.filter(QStringLiteral("WARNING: ")).size()); }
    void clear() { lines.clear(); }
};

// A SubDVD whose file buffer a test can point at a file of its own.
class TestSubDVD : public SubDVD {
public:
    using SubDVD::SubDVD;
    void openFile(const QString &name) { fileBuffer = std::make_unique<FileBuffer>(name); }
    QVector<int> currentLastAlpha() const { return lastAlpha; }
    void setOrigin(int x, int y)
    {
        originX = x;
        originY = y;
    }
};

inline std::unique_ptr<Bitmap> bitmapFromRows(const std::vector<std::vector<int>> &rows)
{
    const int h = int(rows.size());
    const int w = h ? int(rows[0].size()) : 0;
    auto bitmap = std::make_unique<Bitmap>(w, h, 0);
    for (int y = 0; y < h; ++y) {
        uchar *line = bitmap->getIndexedImage()->scanLine(y);
        for (int x = 0; x < w; ++x)
            line[x] = uchar(rows[y][x]);
    }
    return bitmap;
}

inline int pixel(const Bitmap &bitmap, int x, int y)
{
    return const_cast<Bitmap &>(bitmap).getIndexedImage()->constScanLine(y)[x];
}

inline bool samePixels(const Bitmap &a, const Bitmap &b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pixel(a, x, y) != pixel(b, x, y))
                return false;
    return true;
}

inline QVector<uchar> bytes(std::initializer_list<int> values)
{
    QVector<uchar> out;
    for (int v : values)
        out.append(uchar(v));
    return out;
}

inline void writeFile(const QString &name, const QByteArray &data)
{
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
}

inline QByteArray toByteArray(const QVector<uchar> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.constData()), data.size());
}
