// A loaded stream whose decoding can be made to run out of memory, as a huge but legal image does.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "core/Substream.h"

// Passes every call to the stream it wraps; while failing is set, decoding throws std::bad_alloc.
class OutOfMemoryStream : public Substream {
public:
    explicit OutOfMemoryStream(std::shared_ptr<Substream> stream) : stream(std::move(stream)) {}

    void decode(int index) override
    {
        if (failing)
            throw std::bad_alloc();
        stream->decode(index);
    }
    DecodedCaption decodeCaption(int index) override
    {
        if (failing)
            throw std::bad_alloc();
        return stream->decodeCaption(index);
    }
    int getPrimaryColorIndex() override { return stream->getPrimaryColorIndex(); }
    int getNumFrames() override { return stream->getNumFrames(); }
    int getNumForcedFrames() override { return stream->getNumForcedFrames(); }
    int getEndTime(int index) override { return stream->getEndTime(index); }
    int getStartTime(int index) override { return stream->getStartTime(index); }
    int getStartOffset(int index) override { return stream->getStartOffset(index); }
    bool isForced(int index) override { return stream->isForced(index); }
    Bitmap *getBitmap() override { return stream->getBitmap(); }
    Palette *getPalette() override { return stream->getPalette(); }
    SubPicture *getSubPicture(int index) override { return stream->getSubPicture(index); }
    QImage *getImage() override { return stream->getImage(); }
    QImage *getImageForBitmap(Bitmap *bitmap) override { return stream->getImageForBitmap(bitmap); }

    std::atomic<bool> failing{false};

private:
    std::shared_ptr<Substream> stream;
};
