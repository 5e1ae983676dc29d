// Common base of the two DVD streams: run-length codec, four-colour caption palettes, SPU control blocks.
#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QVector>

#include "core/DecodedCaption.h"

class Bitmap;
class FileBuffer;
class Palette;
class SubPictureDVD;
class StreamHost;

// The two DVD readers share the control parse but differ in two details (see parseControlBlock).
enum class SpuContainer { VobSub, Sup };

// What a control build hands back besides the block itself: the two SPU header values.
struct SpuControlBlock {
    QVector<uchar> block;    // 28 bytes, or 29 for a forced caption
    int spuSize = 0;         // whole SPU: 4 header bytes + both fields + block
    int controlOffset = 0;   // SPU offset of the first DCSQ (its delay overlaps the fields' closing 00 00)
};

class SubstreamDVD {
public:
    // Largest SPU a DVD player has to accept; bigger ones are written, with a warning.
    static constexpr int maxSpuSizeDvd = 53220;
    // Largest SPU the 16-bit size field can describe.
    static constexpr int maxSpuSize = 65535;
    // Largest width or height an area command can describe (12-bit coordinates): no caption of a DVD
    // stream is larger, so no screen size or origin read from a file may be either.
    static constexpr int maxAreaSize = 4096;

    SubstreamDVD();
    virtual ~SubstreamDVD();
    SubstreamDVD(const SubstreamDVD &) = delete;
    SubstreamDVD &operator=(const SubstreamDVD &) = delete;

    // The stream takes ownership; the previous source palette is deleted unless it is the same object.
    virtual void setSrcPalette(Palette *palette) = 0;
    virtual int getLanguageIdx() = 0;
    // Still owned by the stream.
    virtual Palette *getSrcPalette() = 0;
    // Copies of the caption's lists. The index is checked as decode checks it (DvdCaptionStream).
    virtual QVector<int> getFrameAlpha(int index) = 0;
    virtual QVector<int> getFramePal(int index) = 0;
    virtual QVector<int> getOriginalFrameAlpha(int index) = 0;
    virtual QVector<int> getOriginalFramePal(int index) = 0;
    // Replace the caption's current lists, which its decoding and every export use; the values as
    // read stay. The index is checked as by the getters; the values are not.
    virtual void setFrameAlpha(int index, const QVector<int> &alpha) = 0;
    virtual void setFramePal(int index, const QVector<int> &pal) = 0;

    // Run-length codec -----------------------------------------------------------------------------

    // Decodes one field: sourceLength bytes of source from sourceOffset (clipped to the list), into
    // lines firstLine, firstLine + 2, ... of target. Nibbles missing at the end of the field read as 0.
    static void decodeLine(const QVector<uchar> &source, int sourceOffset, int sourceLength, Bitmap *target,
                           int firstLine, int width, int maxPixels);
    // Assembles the caption's fragments from fileBuffer and decodes both fields into a new bitmap
    // (owned by the caller) filled with transparentIndex. Throws a text for an empty area or
    // inconsistent field offsets.
    std::unique_ptr<Bitmap> decodeImage(SubPictureDVD *caption, int transparentIndex);
    // Run-length bytes of the even (true) or odd (false) lines; pixel values are taken mod 4.
    static QVector<uchar> encodeLines(Bitmap *bitmap, bool even);
    // New four-entry BT.601 palette (owned by the caller) from the caption's indices into srcPalette.
    static std::unique_ptr<Palette> decodePalette(SubPictureDVD *caption, Palette *srcPalette, int alphaCrop);
    // Palette, image, crop to the visible part; replaces palette and bitmap; returns the primary colour.
    int decodeSubPicture(SubPictureDVD *caption, StreamHost *engine);
    // The same into a caption decoded apart (see Substream::decodeCaption): the stream's palette,
    // bitmap and the caption's record stay as they are.
    DecodedCaption decodeCaption(SubPictureDVD *caption, StreamHost *engine);

    // SPU control block ----------------------------------------------------------------------------

    // The 29-byte template every DVD stream keeps as its controlHeader and patches per caption.
    static QVector<uchar> controlTemplate();

    // Parses a control buffer (SPU bytes controlOffset + 2 to the end) into the caption's forced flag,
    // palette, alpha, area, field offsets, end time and original values; uses originX/originY and
    // lastAlpha, adds forced starts to forcedCount, logs and warns through subtitleProcessor.
    // controlFileOffset is only logged. Never throws; never reads outside the buffer.
    // SpuContainer::Sup: the "ignored" warning ends with a line end, and the original values are taken
    // before the zero-alpha fix. Returns the end time in 64 bits: the caption holds it only up to
    // TimeUtil::maxPTS, and a reader refuses a caption whose end lies beyond.
    qint64 parseControlBlock(const QVector<uchar> &buffer, int controlOffset, int controlFileOffset,
                             SubPictureDVD *caption, int &forcedCount, SpuContainer container);

    // Patches controlHeader (a copy of controlTemplate()) for the caption and its four-colour bitmap,
    // whose fields encode to evenLength and oddLength bytes, with the host's cropOfsY.
    // Throws "caption too large..." when the SPU would exceed maxSpuSize; warns above maxSpuSizeDvd.
    SpuControlBlock buildControlBlock(QVector<uchar> &controlHeader, SubPictureDVD *caption, Bitmap *bitmap,
                                      int evenLength, int oddLength);

protected:
    // Image of the last decoded caption, owned.
    std::unique_ptr<Bitmap> bitmap;
    // 16-colour source palette the caption palette indices point into, owned.
    std::unique_ptr<Palette> srcPalette;
    // Four-entry palette of the last decoded caption, owned.
    std::unique_ptr<Palette> palette;
    // The host: settings and logging. Not owned; the derived constructor sets it.
    StreamHost *subtitleProcessor = nullptr;
    // Reader of the file being read; stays open for decoding. Owned.
    std::unique_ptr<FileBuffer> fileBuffer;
    // Alpha values of the last caption read (borrowed by invisible captions).
    QVector<int> lastAlpha;
    int screenWidth = 720;
    int screenHeight = 576;
    // Added to the position of every caption read (IDX "org").
    int originX = 0;
    int originY = 0;
    // 90 kHz ticks added to the start of every caption read.
    int timeOffsetPTS = 0;
    // Row of the languages table.
    int languageIdx = 0;
    int primaryColorIndex = 0;
};

// Lets the derived streams answer qobject_cast / qt_metacast for this base by name.
Q_DECLARE_INTERFACE(SubstreamDVD, "SubstreamDVD")
