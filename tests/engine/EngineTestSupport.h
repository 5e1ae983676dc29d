// Test helpers for the engine: BDN XML sources written on the spot, streams handed to an engine.
#pragma once

#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "support/CapturingEngine.h"

// An 8-bit indexed image whose rows are given as colour indices.
inline QImage indexedImage(const std::vector<std::vector<int>> &rows, const QVector<QRgb> &colors)
{
    const int h = int(rows.size());
    const int w = int(rows.front().size());
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable(colors);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = uchar(rows[size_t(y)][size_t(x)]);
    return image;
}

// w x h pixels of one colour index, fully visible to the edges (the XML reader crops nothing away).
inline QImage solidImage(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable({color});
    image.fill(0);
    return image;
}

inline int pixelAt(const Bitmap &bitmap, int x, int y)
{
    return bitmap.getIndexedImage()->constScanLine(y)[x];
}

// A BDN XML caption list with its PNG images in a temporary directory.
class XmlSource {
public:
    struct Caption {
        QImage image;
        int x, y;
        QString in, out;   // "hh:mm:ss:ff"
        bool forced;
    };

    explicit XmlSource(QString videoFormat = QStringLiteral("576i"), QString frameRate = QStringLiteral("25"))
        : m_videoFormat(std::move(videoFormat)), m_frameRate(std::move(frameRate))
    {
    }

    void add(const QImage &image, int x, int y, const QString &in, const QString &out, bool forced = false)
    {
        m_captions.push_back({image, x, y, in, out, forced});
    }

    // Writes the XML file and the images; returns the XML file's path.
    QString write(const QString &baseName = QStringLiteral("source"))
    {
        QString events;
        for (size_t i = 0; i < m_captions.size(); ++i) {
            const Caption &c = m_captions[i];
            const QString png = QStringLiteral("%1_%2.png").arg(baseName).arg(int(i) + 1, 4, 10, QLatin1Char('0'));
            c.image.save(m_dir.filePath(png), "PNG");
            events += QStringLiteral("    <Event InTC=\"%1\" OutTC=\"%2\" Forced=\"%3\">\n"
                                     "      <Graphic Width=\"%4\" Height=\"%5\" X=\"%6\" Y=\"%7\">%8</Graphic>\n"
                                     "    </Event>\n")
                          .arg(c.in, c.out, c.forced ? QStringLiteral("True") : QStringLiteral("False"))
                          .arg(c.image.width())
                          .arg(c.image.height())
                          .arg(c.x)
                          .arg(c.y)
                          .arg(png);
        }
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<BDN Version=\"0.93\">\n"
                                           "  <Description>\n"
                                           "    <Name Title=\"test\" Content=\"\"/>\n"
                                           "    <Language Code=\"eng\"/>\n"
                                           "    <Format VideoFormat=\"%1\" FrameRate=\"%2\" DropFrame=\"False\"/>\n"
                                           "    <Events Type=\"Graphic\" FirstEventInTC=\"%3\" LastEventOutTC=\"%4\" "
                                           "NumberofEvents=\"%5\"/>\n"
                                           "  </Description>\n"
                                           "  <Events>\n")
                                .arg(m_videoFormat, m_frameRate, m_captions.front().in, m_captions.back().out)
                                .arg(int(m_captions.size()))
            + events + QStringLiteral("  </Events>\n</BDN>\n");
        const QString path = m_dir.filePath(baseName + QStringLiteral(".xml"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(xml.toUtf8());
        return path;
    }

    QString dirPath() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_videoFormat;
    QString m_frameRate;
    std::vector<Caption> m_captions;
};

// Hands a stream that has read its file to the engine, with a target list of plain copies of its
// captions (the screen and image of the source: no conversion asked for).
template <typename Stream>
void installStream(SubtitleProcessor &engine, std::shared_ptr<Stream> stream, InputMode mode)
{
    engine.substream = stream;
    engine.inputMode = mode;
    engine.trgSubPictures.clear();
    for (int i = 0; i < stream->getNumFrames(); ++i)
        engine.trgSubPictures.push_back(stream->getSubPicture(i)->copy());
}
