// What the five stream classes answer alike: their caption list, their last decoded caption, one index rule.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <QImage>
#include <QString>

#include "core/Bitmap.h"
#include "core/DecodedCaption.h"
#include "core/Palette.h"
#include "core/Substream.h"

// The last decoded caption of a stream: its primary colour index, its bitmap and its palette (owned).
// The DVD streams keep the same three members in their SubstreamDVD part.
struct CurrentCaption {
    int primaryColorIndex = 0;
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Palette> palette;
};

// The Substream operations of a stream whose captions are Records, written once. Current holds the
// last decoded caption (CurrentCaption, or SubstreamDVD for the DVD streams). Each stream keeps its
// own reading, writing and decoding (decodeRecord, and decodeCurrent where its decode differs).
//
// Every operation that takes a caption index checks it as decode does: an index outside
// 0 .. getNumFrames() - 1 throws "Index: %1 out of bounds.\n" and changes nothing, so no caller
// reads outside the list. getImage and getImageForBitmap give no image (null) without a palette or
// for a missing or empty bitmap: so before the first decode, whatever the stream holds then.
template <class Record, class Current = CurrentCaption>
class CaptionStream : public Substream, public Current {
public:
    void decode(int index) override { decodeCurrent(index, captionAt(index)); }
    DecodedCaption decodeCaption(int index) override { return decodeRecord(index, captionAt(index)); }
    int getPrimaryColorIndex() override { return this->primaryColorIndex; }
    int getNumFrames() override { return int(subPictures.size()); }
    int getNumForcedFrames() override { return numForcedFrames; }
    int getEndTime(int index) override { return captionAt(index).endTime; }
    int getStartTime(int index) override { return captionAt(index).startTime; }
    int getStartOffset(int index) override { return startOffsetOf(captionAt(index)); }
    bool isForced(int index) override { return captionAt(index).isForced; }
    Bitmap *getBitmap() override { return this->bitmap.get(); }
    Palette *getPalette() override { return this->palette.get(); }
    SubPicture *getSubPicture(int index) override { return &captionAt(index); }
    QImage *getImage() override { return getImageForBitmap(this->bitmap.get()); }
    QImage *getImageForBitmap(Bitmap *other) override
    {
        if (!other || other->getWidth() <= 0 || other->getHeight() <= 0 || !this->palette)
            return nullptr;
        return new QImage(other->getImage(*this->palette));
    }

    // Why the last read found no caption, as far as the reader knows ("no composition shows an
    // object"); empty when it knows nothing more. The engine refuses a stream without a caption
    // with one text that gives it.
    const QString &noCaptionReason() const { return whyNoCaption; }

protected:
    CaptionStream() = default;

    // The caption at index, which must be in the list (the text decode throws otherwise).
    Record &captionAt(int index) const
    {
        if (index < 0 || size_t(index) >= subPictures.size())
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);
        return *subPictures[size_t(index)];
    }

    // The stream's own decoding of caption index into new objects: writes nothing of the stream, its
    // current caption or the record (see Substream::decodeCaption).
    virtual DecodedCaption decodeRecord(int index, Record &caption) = 0;
    // Makes caption index the current one. Here the bitmap, palette and primary colour index are
    // replaced together once the caption has decoded, and the record takes the area decoding found,
    // so a failure changes nothing; a stream whose palette is replaced before its image is decoded
    // says so in its own.
    virtual void decodeCurrent(int index, Record &caption)
    {
        DecodedCaption decoded = decodeRecord(index, caption);
        applyImageArea(caption, decoded.imageArea);
        this->palette = std::move(decoded.palette);
        this->bitmap = std::move(decoded.bitmap);
        this->primaryColorIndex = decoded.primaryColorIndex;
    }
    // The file offset where the caption's data begins, for progress messages.
    virtual int startOffsetOf(const Record &caption) const = 0;

    // The forced captions of the list as it is after a read, damaged captions dropped.
    void countForcedFrames()
    {
        numForcedFrames = int(std::count_if(subPictures.cbegin(), subPictures.cend(),
                                            [](const auto &caption) { return caption->isForced; }));
    }

    std::vector<std::unique_ptr<Record>> subPictures;   // in file order
    QString whyNoCaption;                                 // set by a read that found no caption
};
