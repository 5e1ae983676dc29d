// HD-DVD SUP stream: "SP" packets of two-field run-length captions with 256-colour palettes, read only.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "core/SubPictureHD.h"
#include "streams/CaptionStream.h"

class BitStream;
class Bitmap;
class FileBuffer;
class Palette;
class StreamHost;

class SupHD : public QObject, public CaptionStream<SubPictureHD> {
    Q_OBJECT
    Q_INTERFACES(Substream)

public:
    // Reads nothing; the host is not owned and must outlive the stream.
    SupHD(const QString &fileName, StreamHost *engine);
    ~SupHD() override;

    // Reads every packet of the file, polling the host's cancel flag before each. Throws a text on
    // failure; once a caption has been read, a failure is a counted error instead and the captions
    // read before it stay. A cancel always throws, whatever was read.
    void readAllSupFrames();

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);

private:
    DecodedCaption decodeRecord(int index, SubPictureHD &caption) override;
    void decodeCurrent(int index, SubPictureHD &caption) override;
    int startOffsetOf(const SubPictureHD &caption) const override;

    // Reads the packet at offset into caption and returns the offset of the next packet, as its unit
    // size claims it; readTo gets the offset where the packet's reading ended.
    qint64 readPacket(int offset, SubPictureHD *caption, qint64 &readTo);
    // Replaces the current palette, then the current bitmap and the primary colour index, which it
    // returns: an image that fails leaves the new palette with the old bitmap.
    int decodeSubPicture(SubPictureHD *caption);
    // New objects owned by the caller.
    std::unique_ptr<Palette> decodePalette(SubPictureHD *caption);
    std::unique_ptr<Bitmap> decodeImage(SubPictureHD *caption, int transparentIndex);

    std::unique_ptr<FileBuffer> fileBuffer;
    QString supFileName;
    StreamHost *subtitleProcessor;
};
