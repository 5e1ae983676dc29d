// VobSub stream: reads and writes the SUB file's program-stream packs and the IDX index.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include "streams/dvd/DvdCaptionStream.h"

class Bitmap;
class Palette;
class SubPicture;
class StreamHost;

class SubDVD : public QObject, public DvdCaptionStream {
    Q_OBJECT
    Q_INTERFACES(Substream SubstreamDVD)

public:
    // Both names for a load, two empty names for an export. The host is not owned.
    SubDVD(const QString &subFileName, const QString &idxFileName, StreamHost *engine);
    ~SubDVD() override;

    // Reads the IDX file; langIdx -1 takes the file's own "langidx" line. Throws a text on failure.
    // A caption time beyond TimeUtil::maxPTS ends the list of captions there, as a counted error when
    // captions come before it, else as the text thrown.
    void readIdx(int langIdx);
    // Writes an IDX file for the captions packed so far; throws a text when the file cannot be written.
    void writeIdx(const QString &fileName, SubPicture *screen, const QVector<int> &fileOffsets,
                  const QVector<int> &startTimes, Palette *palette);

    // Reads the packs of every caption listed by readIdx, polling the host's cancel flag before each.
    // A damaged caption ends the read: with captions before it they stay and the damage is a counted
    // error; without, or on a cancel, a text is thrown.
    void readAllSubFrames();
    // Reads the packs of one caption from its offset up to, at most, endOffset; returns its end time
    // in 64 bits (see parseControlBlock). Throws a text when the file ends inside the caption's SPU.
    qint64 readSubFrame(SubPictureDVD *caption, int endOffset);
    // The 2048-byte packs of one caption; bitmap holds its four-colour image (values 0 to 3).
    QVector<uchar> createSubFrame(SubPictureDVD *caption, Bitmap *bitmap);

    int streamIndex = 0;
    int langIdx = 0;

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);
    void addLanguage(QString language);

private:
    // The text for a pack whose packet at p is no subtitle packet (private stream 1): what stands
    // there instead and, when no pack of the file holds one, that the file has no subtitle packet.
    QString missingSubtitlePacketText(int p);

    QString idxFileName;
    QString subFileName;
    QVector<uchar> packHeader;
    QVector<uchar> firstPesHeader;
    QVector<uchar> nextPesHeader;
    QVector<uchar> controlHeader;
};
