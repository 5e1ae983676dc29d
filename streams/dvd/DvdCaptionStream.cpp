// What the two DVD streams answer alike: the Substream and SubstreamDVD operations over their caption list.
#include "streams/dvd/DvdCaptionStream.h"

#include "core/Palette.h"

void DvdCaptionStream::setSrcPalette(Palette *newPalette)
{
    // The stream owns its source palette, so ownership of newPalette passes to it here. Handing
    // back the pointer that getSrcPalette gave changes nothing: reset() with the same pointer
    // would delete the palette and keep the dangling address.
    if (newPalette != srcPalette.get())
        srcPalette.reset(newPalette);
}

int DvdCaptionStream::getLanguageIdx() { return languageIdx; }
Palette *DvdCaptionStream::getSrcPalette() { return srcPalette.get(); }
// The frame getters return copies, so a change to a returned vector reaches the caption only
// through setFrameAlpha or setFramePal, which replace the whole vector whatever its length.
QVector<int> DvdCaptionStream::getFrameAlpha(int index) { return captionAt(index).alpha; }
QVector<int> DvdCaptionStream::getFramePal(int index) { return captionAt(index).pal; }
QVector<int> DvdCaptionStream::getOriginalFrameAlpha(int index) { return captionAt(index).originalAlpha; }
QVector<int> DvdCaptionStream::getOriginalFramePal(int index) { return captionAt(index).originalPal; }
void DvdCaptionStream::setFrameAlpha(int index, const QVector<int> &alpha) { captionAt(index).alpha = alpha; }
void DvdCaptionStream::setFramePal(int index, const QVector<int> &pal) { captionAt(index).pal = pal; }

DecodedCaption DvdCaptionStream::decodeRecord(int, SubPictureDVD &caption)
{
    return SubstreamDVD::decodeCaption(&caption, subtitleProcessor);
}

void DvdCaptionStream::decodeCurrent(int, SubPictureDVD &caption)
{
    decodeSubPicture(&caption, subtitleProcessor);
}

int DvdCaptionStream::startOffsetOf(const SubPictureDVD &caption) const { return caption.offset; }
