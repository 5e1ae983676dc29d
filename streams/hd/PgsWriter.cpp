// Presentation-graphics writer: the segments of one caption, appended to a byte list that grows as needed.
#include "streams/hd/PgsWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <QImage>

#include "core/Bitmap.h"
#include "core/ByteWriter.h"
#include "core/DitheringQuantizer.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "streams/StreamHost.h"
#include "streams/hd/PgsRle.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupSegment.h"

namespace {

constexpr int headerSize = 13;
constexpr int odsFirstHeaderSize = 11;
constexpr int odsNextHeaderSize = 4;
// Largest run-length pieces that fit one segment (payload size is 16 bits) behind the ODS headers.
constexpr int maxFirstPiece = 65508;
constexpr int maxNextPiece = 65515;

int clampTicks(qint64 ticks)
{
    // A segment time before 0 would wrap to a huge unsigned value in the 32-bit field.
    return int(std::clamp<qint64>(ticks, 0, INT_MAX));
}

// The list grows by count first, so the copy always lands inside it.
void append(QVector<uchar> &out, const uchar *bytes, int count)
{
    if (count <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + count);
    std::memcpy(out.data() + at, bytes, size_t(count));
}

void append(QVector<uchar> &out, const QVector<uchar> &bytes)
{
    append(out, bytes.constData(), int(bytes.size()));
}

} // namespace

PgsWriter::PgsWriter()
    : packetHeader{0x50, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
    , headerPCSStart{0, 0, 0, 0, 0x10, 0, 0, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}
    , headerPCSEnd{0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0}
    , headerODSFirst{0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}
    , headerODSNext{0, 0, 0, 0x40}
    , headerWDS{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}
{
}

QVector<uchar> PgsWriter::createSupFrame(const SubPicture &caption, const Bitmap &sourceBitmap,
                                         const Palette &sourcePalette, StreamHost &host)
{
    const Bitmap *bm = &sourceBitmap;
    const Palette *pal = &sourcePalette;

    // Entry 255 cannot be written as a visible colour: requantize to at most 255 colours.
    std::unique_ptr<Bitmap> reducedBitmap;
    std::unique_ptr<Palette> reducedPalette;
    if (pal->getSize() > 255 && pal->getAlpha(255) != 0) {
        QImage argb = bm->toARGB(*pal);
        reducedBitmap = std::make_unique<Bitmap>(bm->getWidth(), bm->getHeight());
        QVector<QRgb> colors = DitheringQuantizer::quantize(argb, *reducedBitmap->getIndexedImage(),
                                                            bm->getWidth(), bm->getHeight(), 255, false, false);
        host.print(QStringLiteral("Palette had to be reduced from %1 to %2 entries.\n")
                       .arg(pal->getSize())
                       .arg(colors.size()));
        if (colors.size() > 255) {
            host.printWarning(QStringLiteral("Quantizer failed.\n"));
            colors.resize(255);
        }
        reducedPalette = std::make_unique<Palette>(int(colors.size()), false);
        for (int i = 0; i < colors.size(); ++i)
            reducedPalette->setARGB(i, colors[i]);
        bm = reducedBitmap.get();
        pal = reducedPalette.get();
    }

    const QVector<uchar> rle = PgsRle::encode(*bm);
    const qint64 start = caption.startTime;
    const qint64 end = caption.endTime;
    const int screenWidth = caption.width;
    const int screenHeight = caption.height - 2 * host.cropOfsY;
    const int w = bm->getWidth();
    const int h = bm->getHeight();
    // Keep the object inside the (cropped) screen; the left and top edges win for an oversized one.
    const int x = std::max(std::min(caption.getXOffset(), screenWidth - w), 0);
    const int y = std::max(std::min(caption.getYOffset() - host.cropOfsY, screenHeight - h), 0);
    const int fpsCode = SupBD::getFpsCode(host.fpsTrg);
    const int compNum = caption.compNum;
    const qint64 t1 = (qint64(caption.width) * caption.height * 9 + 3199) / 3200;
    const qint64 t2 = (qint64(w) * h * 9 + 3199) / 3200;
    const qint64 t3 = (qint64(w) * h * 9 + 1599) / 1600;
    const qint64 decodeStart = start - (t1 + t2);
    const int highestIndex = bm->getHighestVisibleColorIndex(*pal);
    const int entries = highestIndex + 1;
    const int length = int(rle.size());
    const int continuations = length <= maxFirstPiece ? 0 : (length - maxFirstPiece + maxNextPiece - 1) / maxNextPiece;

    const qint64 total = qint64(headerSize) * (8 + continuations) + 19 + 10 + 2 + 5 * entries + 11
                         + 4 * qint64(continuations) + length + 11 + 10;
    if (total > INT_MAX)
        throw QStringLiteral("Caption image of %1x%2 pixels is too large to be written.").arg(w).arg(h);
    // Every byte is appended: the list grows if the count above were ever short, never overflows.
    QVector<uchar> out;
    out.reserve(static_cast<int>(total));
    auto header = [&](SegmentType type, qint64 pts, qint64 dts, int size) {
        ByteWriter::setDWord(packetHeader, 2, clampTicks(pts));
        ByteWriter::setDWord(packetHeader, 6, clampTicks(dts));
        ByteWriter::setByte(packetHeader, 10, int(type));
        ByteWriter::setWord(packetHeader, 11, size);
        append(out, packetHeader);
    };

    // Display set that shows the caption.
    ByteWriter::setWord(headerPCSStart, 0, screenWidth);
    ByteWriter::setWord(headerPCSStart, 2, screenHeight);
    ByteWriter::setByte(headerPCSStart, 4, fpsCode);
    ByteWriter::setWord(headerPCSStart, 5, compNum);
    ByteWriter::setByte(headerPCSStart, 14, caption.isForced ? 0x40 : 0x00);
    ByteWriter::setWord(headerPCSStart, 15, x);
    ByteWriter::setWord(headerPCSStart, 17, y);
    header(SegmentType::Composition, start, decodeStart, int(headerPCSStart.size()));
    append(out, headerPCSStart);

    ByteWriter::setWord(headerWDS, 2, x);
    ByteWriter::setWord(headerWDS, 4, y);
    ByteWriter::setWord(headerWDS, 6, w);
    ByteWriter::setWord(headerWDS, 8, h);
    header(SegmentType::Window, start - t2, decodeStart, int(headerWDS.size()));
    append(out, headerWDS);

    header(SegmentType::Palette, decodeStart, 0, 2 + 5 * entries);
    out.append(0);   // palette id
    out.append(0);   // palette version
    const QVector<uint8_t> ys = pal->getY();
    const QVector<uint8_t> crs = pal->getCr();
    const QVector<uint8_t> cbs = pal->getCb();
    for (int i = 0; i < entries; ++i) {
        const bool inPalette = i < pal->getSize();
        const uchar entry[5] = {uchar(i), inPalette ? ys[i] : uchar(16), inPalette ? crs[i] : uchar(128),
                                inPalette ? cbs[i] : uchar(128), uchar(pal->getAlpha(i))};
        append(out, entry, 5);
    }

    const int firstPiece = std::min(length, maxFirstPiece);
    ByteWriter::setByte(headerODSFirst, 3, continuations == 0 ? 0xC0 : 0x80);
    ByteWriter::setByte(headerODSFirst, 4, (length + 4) >> 16);
    ByteWriter::setWord(headerODSFirst, 5, (length + 4) & 0xffff);
    ByteWriter::setWord(headerODSFirst, 7, w);
    ByteWriter::setWord(headerODSFirst, 9, h);
    header(SegmentType::Object, decodeStart + t3, decodeStart, odsFirstHeaderSize + firstPiece);
    append(out, headerODSFirst);
    append(out, rle.constData(), firstPiece);
    int written = firstPiece;
    for (int i = 0; i < continuations; ++i) {
        const int piece = std::min(length - written, maxNextPiece);
        // Only the final piece carries the last-fragment flag; a middle one marked last would end
        // the object early for a decoder that honours the flag.
        ByteWriter::setByte(headerODSNext, 3, i == continuations - 1 ? 0x40 : 0x00);
        header(SegmentType::Object, decodeStart + t3, decodeStart, odsNextHeaderSize + piece);
        append(out, headerODSNext);
        append(out, rle.constData() + written, piece);
        written += piece;
    }
    header(SegmentType::End, decodeStart + t3, 0, 0);

    // Display set that clears it.
    ByteWriter::setWord(headerPCSEnd, 0, screenWidth);
    ByteWriter::setWord(headerPCSEnd, 2, screenHeight);
    ByteWriter::setByte(headerPCSEnd, 4, fpsCode);
    ByteWriter::setWord(headerPCSEnd, 5, compNum + 1);
    header(SegmentType::Composition, end, start - 1, int(headerPCSEnd.size()));
    append(out, headerPCSEnd);
    header(SegmentType::Window, end - t2, start - 1, int(headerWDS.size()));
    append(out, headerWDS);
    // Stamped one tick before the caption's start, as the clearing composition's decoding time;
    // decoders and muxers date the display set by its PCS.
    header(SegmentType::End, start - 1, 0, 0);
    return out;
}
