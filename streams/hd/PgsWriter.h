// Writes one converted caption as the two display sets of a presentation-graphics stream.
#pragma once

#include <QVector>

class Bitmap;
class Palette;
class StreamHost;
class SubPicture;

// Keeps the segment templates it patches per caption; every field that differs between captions is
// set on each call, so one writer serves a whole export.
class PgsWriter {
public:
    PgsWriter();

    // The segments of two display sets: one showing the caption at its start, one clearing it at its
    // end. Reads the host's crop offset and target frame rate, logs through it. The arguments stay
    // the caller's and unchanged. Throws a text for an image too large to be written.
    QVector<uchar> createSupFrame(const SubPicture &caption, const Bitmap &bitmap, const Palette &palette,
                                  StreamHost &host);

private:
    QVector<uchar> packetHeader;
    QVector<uchar> headerPCSStart;
    QVector<uchar> headerPCSEnd;
    QVector<uchar> headerODSFirst;
    QVector<uchar> headerODSNext;
    QVector<uchar> headerWDS;
};
