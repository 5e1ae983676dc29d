// HD-DVD SUP stream: "SP" packets of two-field run-length captions with 256-colour palettes, read only.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "core/Substream.h"

class BitStream;
class Bitmap;
class FileBuffer;
class Palette;
class QImage;
class SubPicture;
class SubPictureHD;
class StreamHost;

class SupHD : public QObject, public Substream {
    Q_OBJECT
    Q_INTERFACES(Substream)

public:
    // Reads nothing; the host is not owned and must outlive the stream.
    SupHD(const QString &fileName, StreamHost *engine);
    ~SupHD() override;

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
    QImage *getImage() override;
    QImage *getImageForBitmap(Bitmap *bitmap) override;
    SubPicture *getSubPicture(int index) override;

    // Reads every packet of the file, polling the host's cancel flag before each. Throws a text on
    // failure; once a caption has been read, a failure is a counted error instead and the captions
    // read before it stay. A cancel always throws, whatever was read.
    void readAllSupFrames();

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);

private:
    // Reads the packet at offset into caption and returns the offset of the next packet.
    int readPacket(int offset, SubPictureHD *caption);
    int decodeSubPicture(SubPictureHD *caption);
    // New objects owned by the caller.
    std::unique_ptr<Palette> decodePalette(SubPictureHD *caption);
    std::unique_ptr<Bitmap> decodeImage(SubPictureHD *caption, int transparentIndex);

    int primaryColorIndex = 0;
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Palette> palette;
    std::unique_ptr<FileBuffer> fileBuffer;
    QString supFileName;
    std::vector<std::unique_ptr<SubPictureHD>> subPictures;
    StreamHost *subtitleProcessor;
};
