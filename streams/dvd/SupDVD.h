// DVD SUP stream: "SP" packets of DVD subpicture units, with the disc's IFO file for screen, language, palette.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QVector>

#include "core/Substream.h"
#include "streams/dvd/SubstreamDVD.h"

class Bitmap;
class Palette;
class QImage;
class SubPicture;
class SubPictureDVD;
class StreamHost;

class SupDVD : public QObject, public Substream, public SubstreamDVD {
    Q_OBJECT
    Q_INTERFACES(Substream SubstreamDVD)

public:
    // Both names for a load (equal names: no IFO file), two empty names for an export.
    // Reads nothing. The host is not owned.
    SupDVD(const QString &supFileName, const QString &ifoFileName, StreamHost *engine);
    ~SupDVD() override;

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

    // Reads every packet of the SUP file, polling the host's cancel flag before each. A damaged packet
    // ends the read: with captions before it they stay and the damage is a counted error; without,
    // or on a cancel, a text is thrown.
    void readAllSupFrames();
    // Reads the packet at offset, appends its caption and returns the offset of the next packet.
    int readSupFrame(int offset);
    // The complete packet of one caption; bitmap holds its image as colour indices 0 to 3.
    QVector<uchar> createSupFrame(SubPictureDVD *caption, Bitmap *bitmap);

    // Screen size, language and 16-colour palette from the IFO file. Throws a text on failure.
    void readIfo();
    // A three-sector IFO file with the screen's video standard, the host's language and the palette.
    // Throws a text when the file cannot be opened, written or closed.
    void writeIfo(const QString &fileName, SubPicture *screen, Palette *palette);

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);

private:
    QString supFileName;
    QString ifoFileName;
    std::vector<std::unique_ptr<SubPictureDVD>> subPictures;
    QVector<uchar> ifoHeader;
    QVector<uchar> controlHeader;
};
