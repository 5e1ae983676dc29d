// The interface through which the engine uses a loaded subtitle stream of any format.
#pragma once

#include <QObject>

#include "core/DecodedCaption.h"

class Bitmap;
class Palette;
class QImage;
class SubPicture;

// A stream owns its caption records, its file buffer and the bitmap and palette of the last decoded
// caption; everything the getters return stays the stream's. Callers pass indices from 0 to
// getNumFrames() - 1; the stream classes answer any other index of any operation as decode does.
class Substream {
public:
    virtual ~Substream() = default;

    // Decodes caption index into the current bitmap, palette and primary colour index, destroying the
    // previous ones. Throws "Index: %1 out of bounds.\n" for an index outside 0 .. getNumFrames() - 1.
    virtual void decode(int index) = 0;
    // Decodes caption index into a new bitmap and palette that belong to the caller, with the
    // caption's primary colour index and the image area decoding found. Writes nothing of the
    // stream, its current bitmap or its records (the receiver applies the area), so several threads
    // may decode captions of one stream at once while no thread calls decode or reads the file
    // otherwise. Throws as decode; logs through the stream's host.
    virtual DecodedCaption decodeCaption(int index) = 0;
    // Of the last decoded caption; 0 before the first decode.
    virtual int getPrimaryColorIndex() = 0;
    virtual int getNumFrames() = 0;
    virtual int getNumForcedFrames() = 0;
    // 90 kHz ticks.
    virtual int getEndTime(int index) = 0;
    virtual int getStartTime(int index) = 0;
    // File offset where the caption's data begins (for progress messages).
    virtual int getStartOffset(int index) = 0;
    virtual bool isForced(int index) = 0;
    // Of the last decoded caption, owned by the stream, valid until the next decode.
    virtual Bitmap *getBitmap() = 0;
    virtual Palette *getPalette() = 0;
    // The stream's own record.
    virtual SubPicture *getSubPicture(int index) = 0;
    // New image owned by the caller, sharing the pixel memory of the current bitmap (valid until the
    // next decode); a caller that keeps it longer makes a deep copy. Null before the first decode.
    virtual QImage *getImage() = 0;
    // As getImage, for the given bitmap with the stream's current palette.
    virtual QImage *getImageForBitmap(Bitmap *bitmap) = 0;

protected:
    Substream() = default;
    Substream(const Substream &) = delete;
    Substream &operator=(const Substream &) = delete;

    int numForcedFrames = 0;   // forced captions found while reading
};

Q_DECLARE_INTERFACE(Substream, "Substream")
