// DVD SUP stream: "SP" packets of DVD subpicture units, with the disc's IFO file for screen, language, palette.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include "streams/dvd/DvdCaptionStream.h"

class Bitmap;
class Palette;
class SubPicture;
class StreamHost;

class SupDVD : public QObject, public DvdCaptionStream {
    Q_OBJECT
    Q_INTERFACES(Substream SubstreamDVD)

public:
    // Both names for a load (equal names: no IFO file), two empty names for an export.
    // Reads nothing. The host is not owned.
    SupDVD(const QString &supFileName, const QString &ifoFileName, StreamHost *engine);
    ~SupDVD() override;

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
    QVector<uchar> ifoHeader;
    QVector<uchar> controlHeader;
};
