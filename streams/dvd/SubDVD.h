// VobSub stream: reads and writes the SUB file's program-stream packs and the IDX index.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include "core/Substream.h"
#include "streams/dvd/SubstreamDVD.h"

class Bitmap;
class Palette;
class SubPicture;
class SubPictureDVD;
class StreamHost;
class QImage;

class SubDVD : public QObject, public Substream, public SubstreamDVD {
    Q_OBJECT
    Q_INTERFACES(Substream SubstreamDVD)

public:
    // Both names for a load, two empty names for an export. The host is not owned.
    SubDVD(const QString &subFileName, const QString &idxFileName, StreamHost *engine);
    ~SubDVD() override;

    // Substream
    void decode(int index) override;
    DecodedCaption decodeCaption(int index) override;
    int getPrimaryColorIndex() override;
    int getNumFrames() override;
    int getNumForcedFrames() override;
    int getEndTime(int index) override;
    int getStartTime(int index) override;
    int getStartOffset(int index) override;
    bool isForced(int index) override;
    Bitmap *getBitmap() override;
    Palette *getPalette() override;
    SubPicture *getSubPicture(int index) override;
    QImage *getImage() override;
    QImage *getImageForBitmap(Bitmap *bitmap) override;

    // SubstreamDVD
    void setSrcPalette(Palette *palette) override;
    int getLanguageIdx() override;
    Palette *getSrcPalette() override;
    QVector<int> getFrameAlpha(int index) override;
    QVector<int> getFramePal(int index) override;
    QVector<int> getOriginalFrameAlpha(int index) override;
    QVector<int> getOriginalFramePal(int index) override;
    void setFrameAlpha(int index, const QVector<int> &alpha) override;
    void setFramePal(int index, const QVector<int> &pal) override;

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
    QString idxFileName;
    QString subFileName;
    std::vector<std::unique_ptr<SubPictureDVD>> subPictures;   // in file order
    QVector<uchar> packHeader;
    QVector<uchar> firstPesHeader;
    QVector<uchar> nextPesHeader;
    QVector<uchar> controlHeader;
};
