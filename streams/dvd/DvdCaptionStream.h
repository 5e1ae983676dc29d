// What the two DVD streams answer alike: the Substream and SubstreamDVD operations over their caption list.
#pragma once

#include <QVector>

#include "core/SubPictureDVD.h"
#include "streams/CaptionStream.h"
#include "streams/dvd/SubstreamDVD.h"

class Palette;

// SubDVD and SupDVD differ only in their files: the caption list, its getters and decoding are these.
// The frame getters and setters check their index as every caption getter does (CaptionStream).
class DvdCaptionStream : public CaptionStream<SubPictureDVD, SubstreamDVD> {
public:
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

protected:
    DvdCaptionStream() = default;

    DecodedCaption decodeRecord(int index, SubPictureDVD &caption) override;
    // SubstreamDVD::decodeSubPicture: the palette is replaced before the image is decoded.
    void decodeCurrent(int index, SubPictureDVD &caption) override;
    // The file offset of the caption's first pack or packet.
    int startOffsetOf(const SubPictureDVD &caption) const override;
};
