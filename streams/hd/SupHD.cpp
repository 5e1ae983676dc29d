// HD-DVD SUP reader: parses "SP" packets and their DCSQ chains, decodes the two run-length fields of a caption.
#include "streams/hd/SupHD.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QImage>
#include <QVector>

#include "core/BitStream.h"
#include "core/Bitmap.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/SubPictureHD.h"
#include "core/TimeUtil.h"
#include "streams/StreamHost.h"
#include "streams/StreamReading.h"

namespace {

// Every caption gets this screen size, since none is read from the packet; decodeImage refuses
// images that exceed it.
constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;
// Packet offset 10 on: two unused bytes, the unit size and the offset of the first DCSQ.
constexpr int unitHeaderSize = 10;
// 256 entries of three bytes each. The alpha table has one byte for each of the same entries, and
// both are stored in full.
constexpr int paletteBytes = 768;
constexpr int alphaBytes = 256;

// The command byte is cast to this type unchecked. With int as the fixed underlying type that is
// valid for any byte, and an unlisted value lands in the default branch of readPacket.
enum class Command : int {
    Start = 0x01,
    Stop = 0x02,
    Palette = 0x83,
    Alpha = 0x84,
    Area = 0x85,
    RleOffsets = 0x86,
    End = 0xFF
};

// Packet offset 0 to 20: magic, PTS, unused bytes, the unit header.
constexpr int packetHeaderSize = unitHeaderSize + 10;

// Offsets read from the file are claims: one outside the file is refused before any read, with the
// text the file buffer itself uses, and 64-bit sums never wrap into a valid-looking int.
int fileOffset(qint64 offset, const FileBuffer &buffer)
{
    // Covers the first byte only; a field that starts on the last byte of the file passes here.
    if (offset < 0 || offset >= buffer.getLength())
        buffer.throwOutOfBounds(offset);
    return int(offset);
}

// Whether a whole packet header, claiming a unit that lies in the file, starts at offset.
bool packetStartsAt(qint64 offset, FileBuffer &buffer)
{
    const qint64 fileEnd = buffer.getLength();
    // The room for a whole header is tested first, so the two reads below stay inside the file.
    // 0x5350 is the text "SP".
    if (offset + packetHeaderSize > fileEnd || buffer.getWord(int(offset)) != 0x5350)
        return false;
    const qint64 unitSize = buffer.getDWord(int(offset) + 12);
    const qint64 firstDcsq = buffer.getDWord(int(offset) + 16);
    // The two letters can turn up by chance in image data, so the sizes have to make sense as
    // well. At offset 0 a unit size of 100 needs a file of at least 110 bytes and a first DCSQ
    // offset from 10 to 99.
    return unitSize >= unitHeaderSize && offset + unitHeaderSize + unitSize <= fileEnd
        && firstDcsq >= unitHeaderSize && firstDcsq < unitSize;
}

// A unit size is a claim: the next packet begins where it says. A unit that reaches past the end of
// the file, or over a packet behind the bytes its own packet was read from, would leave whatever
// lies there unread without a word. readTo is where the packet's reading ended.
void checkUnitEnd(int offset, qint64 readTo, qint64 next, FileBuffer &buffer)
{
    // Turns the position back into the size for the messages: readPacket returns offset + 10 +
    // unit size.
    const qint64 unitSize = next - offset - unitHeaderSize;
    const qint64 fileEnd = buffer.getLength();
    // Each byte is looked at for one packet only: the next packet begins at the unit's end.
    for (qint64 at = readTo; at + packetHeaderSize <= std::min(next, fileEnd); ++at) {
        if (packetStartsAt(at, buffer))
            throw QStringLiteral("Unit size %1 at index %2 runs over the packet at index %3")
                .arg(unitSize).arg(hexText(offset), hexText(at));
    }
    // Comes after the search, so when a swallowed packet is the cause, the message names that
    // packet and not just the end of the file. A unit that ends exactly at the end of the file is
    // fine.
    if (next > fileEnd)
        throw QStringLiteral("Unit size %1 at index %2 runs past the end of the file (%3 bytes)")
            .arg(unitSize).arg(hexText(offset)).arg(fileEnd);
}

// Decodes one field into lines firstLine, firstLine + 2, ... of image. Runs longer than the rest of a
// line go on at the start of the field's next line; anything beyond the last line is dropped.
void decodeLine(QImage &image, int firstLine, int width, qint64 pixelLimit, BitStream &bits)
{
    const int height = image.height();
    // QImage pads its lines, so the distance between two lines can be larger than the width.
    const qsizetype stride = image.bytesPerLine();
    uchar *const pixels = image.bits();
    int y = firstLine;
    int x = 0;
    qint64 count = 0;
    // Three independent ends: the field's lines are full, the data is used up, or the runs add up
    // to the field's pixels. The loop thus ends for any input, and short data leaves the remaining
    // pixels at the bitmap's background.
    while (y < height && bits.bitsLeft() > 0 && count < pixelLimit) {
        // A code is one bit for run or single pixel, one bit for the colour's width (8 bits if
        // set, else 2), the colour itself and, for a run, its length.
        const bool isRun = bits.readBits(1) != 0;
        const int color = bits.readBits(1) != 0 ? bits.readBits(8) : bits.readBits(2);
        int run = 1;
        if (isRun) {
            // A set bit means a 7-bit length: 1 to 127 stand for 10 to 136 pixels, and 0 fills the
            // rest of the line. A clear bit means a 3-bit length for 2 to 9 pixels, so the two
            // ranges join without overlapping.
            if (bits.readBits(1) != 0) {
                const int v = bits.readBits(7);
                run = v != 0 ? v + 9 : width - x;
            } else {
                run = bits.readBits(3) + 2;
            }
        }
        count += run;
        // Taken before the loop moves x. With width 100 and x at 90 a run of 10 ends the line; a
        // run of 15 does not, it goes on 5 pixels into the field's next line.
        const bool endsLine = x + run == width;
        int remaining = run;
        while (remaining > 0 && y < height) {
            // x is below the width here, as it is reset on reaching it, so each round writes at
            // least one pixel and never past the line.
            const int n = std::min(remaining, width - x);
            std::memset(pixels + qsizetype(y) * stride + x, color, size_t(n));
            x += n;
            remaining -= n;
            if (x == width) {
                x = 0;
                // The line between belongs to the other field.
                y += 2;
            }
        }
        if (endsLine)
            bits.syncToByte();
    }
}

} // namespace

SupHD::SupHD(const QString &fileName, StreamHost *engine)
    : QObject(nullptr)
    , supFileName(fileName)
    , subtitleProcessor(engine)
{
}

SupHD::~SupHD() = default;

DecodedCaption SupHD::decodeRecord(int, SubPictureHD &caption)
{
    // Works on a record of its own and leaves the current palette, bitmap and primary colour index
    // alone, unlike decodeCurrent.
    DecodedCaption decoded;
    decoded.palette = decodePalette(&caption);
    decoded.bitmap = decodeImage(&caption, decoded.palette->getTransparentIndex());
    decoded.primaryColorIndex = decoded.bitmap->getPrimaryColorIndex(*decoded.palette, subtitleProcessor->alphaThreshold);
    return decoded;
}

void SupHD::decodeCurrent(int, SubPictureHD &caption)
{
    decodeSubPicture(&caption);
}

int SupHD::startOffsetOf(const SubPictureHD &caption) const
{
    // The place of the even field's image data, not that of the packet header.
    return caption.imageBufferOfsEven;
}

void SupHD::readAllSupFrames()
{
    // If opening the new file throws, the old one is already gone and cannot be mistaken for it.
    fileBuffer.reset();
    fileBuffer = std::make_unique<FileBuffer>(supFileName);
    // Caption numbers in the log and in readPacket are taken from the list's size, so a repeated
    // read has to start from an empty list.
    subPictures.clear();
    const int size = fileBuffer->getLength();

    int offset = 0;
    while (offset < size) {
        // Stays outside the try block, where the handler would treat the thrown cancel as a
        // damaged packet.
        stream_reading::throwIfCancelled(*subtitleProcessor);
        emit currentProgressChanged(offset);
        try {
            if (fileBuffer->getWord(offset) != 0x5350)
                throw QStringLiteral("ID 'SP' missing at index ") + hexText(offset);
            // Filled in apart from the list, so a packet that fails halfway leaves no partial
            // caption behind.
            auto caption = std::make_unique<SubPictureHD>();
            caption->width = screenWidth;
            caption->height = screenHeight;
            subtitleProcessor->printX(QStringLiteral("#%1\n").arg(subPictures.size() + 1));
            qint64 readTo = 0;
            const qint64 next = readPacket(offset, caption.get(), readTo);
            // Read whole, the caption stays, whatever its unit size claims beyond it.
            subPictures.push_back(std::move(caption));
            checkUnitEnd(offset, readTo, next, *fileBuffer);
            // checkUnitEnd has passed, so next lies within the file's int length and the cast
            // loses nothing.
            offset = int(next);
        } catch (const QString &text) {
            // The caption whose packet failed is dropped with everything behind it.
            stream_reading::keepCaptionsBefore(*subtitleProcessor, text, subPictures.size());
            break;
        }
    }
    stream_reading::throwIfCancelled(*subtitleProcessor);
    stream_reading::putInStartOrder(*subtitleProcessor, subPictures);
    // A file with any bytes yields either a caption or an error that is thrown, so an empty list
    // at this point means an empty file.
    whyNoCaption = subPictures.empty() ? QStringLiteral("the file is empty") : QString();
    emit currentProgressChanged(size);
}

// Reads the header, then follows the chain of DCSQs from one to the next, running their commands
// until a Stop or the end of the chain. Returns where the unit claims to end and sets readTo to
// where reading really stopped; the caller compares the two. Image, colour and alpha data are only
// located here and decoded later.
qint64 SupHD::readPacket(int offset, SubPictureHD *caption, qint64 &readTo)
{
    FileBuffer &buffer = *fileBuffer;
    const qint64 unitStart = qint64(offset) + unitHeaderSize;
    const int captionNumber = int(subPictures.size()) + 1;
    // Unsigned on disk.
    const qint64 pts = quint32(buffer.getDWordLE(offset + 2));
    // A size with the top bit set arrives as a negative int, and the test below refuses it too.
    const int unitSize = buffer.getDWord(offset + 12);
    if (unitSize < unitHeaderSize)
        throw QStringLiteral("Unit size %1 at index %2 is smaller than the unit header (%3 bytes)")
            .arg(unitSize).arg(hexText(offset)).arg(unitHeaderSize);
    const qint64 next = unitStart + unitSize;
    const int firstDcsqOfs = buffer.getDWord(offset + 16);

    qint64 dcsq = fileOffset(unitStart + firstDcsqOfs, buffer);
    // The image data fills the unit between its header and the first DCSQ: an offset of 5010
    // leaves 5000 bytes. A bogus offset can make this negative, which decodeImage catches through
    // its field lengths.
    caption->imageBufferSize = int(qint64(firstDcsqOfs) - unitHeaderSize);
    // A DCSQ starts with a two-byte delay and a four-byte link to the next one. The delay counts
    // units of 1024 ticks of the 90 kHz clock: 88 makes 90112 ticks, about 1001 ms.
    const int firstDelay = buffer.getWord(int(dcsq));
    qint64 pending = unitStart + buffer.getDWord(fileOffset(dcsq + 2, buffer));
    const qint64 startTime = pts + qint64(firstDelay) * 1024;
    // Checked while still 64 bits wide, before the cast below could cut it.
    stream_reading::checkCaptionTime(captionNumber, startTime);
    caption->startTime = int(startTime);
    subtitleProcessor->printX(QStringLiteral("DCSQ start    ofs: %1  (%2)\n")
                                  .arg(hexText(dcsq), TimeUtil::ptsToTimeStr(caption->startTime)));

    int delay = firstDelay;
    // Above the largest possible sum, 256 * 255 = 65280, so the first alpha table is accepted
    // whatever it holds.
    int smallestAlphaSum = 65536;
    bool last = false;
    // Six bytes of delay and link, and one more: the first DCSQ's first command byte is stepped
    // over unread. A Start met in the loop is therefore an additional one.
    qint64 index = dcsq + 7;
    // Links never go back, and one that points at its own DCSQ sets last, so the chain cannot
    // circle for ever.
    for (;;) {
        const int command = buffer.getByte(fileOffset(index, buffer));
        ++index;
        switch (Command(command)) {
        case Command::Start:
            subtitleProcessor->printX(QStringLiteral("DCSQ start    ofs: %1  (%2)\n")
                                          .arg(hexText(index), TimeUtil::ptsToTimeStr(int(startTime + qint64(delay) * 1024))));
            subtitleProcessor->printWarning(QStringLiteral("DCSQ start ignored due to missing DCSQ stop\n"));
            break;
        case Command::Stop: {
            const qint64 endTime = startTime + qint64(delay) * 1024;
            stream_reading::checkCaptionTime(captionNumber, endTime);
            caption->endTime = int(endTime);
            subtitleProcessor->printX(QStringLiteral("DCSQ stop     ofs: %1  (%2)\n")
                                          .arg(hexText(index), TimeUtil::ptsToTimeStr(caption->endTime)));
            // The rest of the chain is not followed after a Stop. checkUnitEnd searches for a
            // swallowed packet from here on.
            readTo = index;
            return next;
        }
        case Command::Palette:
            // Only the place is kept, for decodePalette to read. A later palette command replaces
            // an earlier one.
            caption->paletteOfs = fileOffset(index, buffer);
            subtitleProcessor->print(QStringLiteral("Palette info  ofs: %1\n").arg(hexText(index)));
            index += paletteBytes;
            break;
        case Command::Alpha: {
            const int at = fileOffset(index, buffer);
            subtitleProcessor->print(QStringLiteral("Alpha info    ofs: %1\n").arg(hexText(index)));
            QVector<uchar> table(alphaBytes);
            buffer.getBytes(at, table, alphaBytes);
            int sum = 0;
            for (const uchar b : table)
                sum += b;
            // Stored values are inverted, 0 being opaque, so the smallest sum belongs to the most
            // opaque table. That picks the fully shown state of a caption that fades; a table with
            // an equal sum is skipped as well, so the first one stays.
            if (sum < smallestAlphaSum) {
                caption->alphaOfs = at;
                smallestAlphaSum = sum;
            } else {
                subtitleProcessor->printWarning(QStringLiteral("Found faded alpha buffer -> alpha buffer skipped\n"));
            }
            index += alphaBytes;
            break;
        }
        case Command::Area: {
            QVector<uchar> b(6);
            buffer.getBytes(fileOffset(index, buffer), b, 6);
            // Three bytes hold two 12-bit coordinates. 0x12 0x34 0x56 gives x1 = 0x123 = 291 and
            // x2 = 0x456 = 1110; both columns belong to the image, which makes it 820 pixels wide.
            const int x1 = b[0] * 16 + (b[1] >> 4);
            const int x2 = (b[1] & 0x0F) * 256 + b[2];
            const int y1 = b[3] * 16 + (b[4] >> 4);
            const int y2 = (b[4] & 0x0F) * 256 + b[5];
            if (x2 < x1 || y2 < y1)
                throw QStringLiteral("Corrupt area information at index %1: (%2, %3) - (%4, %5)")
                    .arg(hexText(index)).arg(x1).arg(y1).arg(x2).arg(y2);
            caption->xOfs = x1;
            caption->imageWidth = x2 - x1 + 1;
            caption->yOfs = y1;
            caption->imageHeight = y2 - y1 + 1;
            subtitleProcessor->print(QStringLiteral("Area info     ofs: %1  (%2, %3) - (%4, %5)\n")
                                         .arg(hexText(index)).arg(x1).arg(y1)
                                         .arg(x1 + caption->imageWidth).arg(y1 + caption->imageHeight));
            index += 6;
            break;
        }
        case Command::RleOffsets: {
            const int at = fileOffset(index, buffer);
            // Both offsets count from the unit header, like the DCSQ links, and are stored as
            // positions in the file.
            const qint64 even = unitStart + buffer.getDWord(at);
            const qint64 odd = unitStart + buffer.getDWord(fileOffset(index + 4, buffer));
            // Checked against the file when the caption is decoded; here they only must stay offsets.
            if (even < 0 || even > INT_MAX || odd < 0 || odd > INT_MAX)
                buffer.throwOutOfBounds(even < 0 || even > INT_MAX ? even : odd);
            caption->imageBufferOfsEven = int(even);
            caption->imageBufferOfsOdd = int(odd);
            subtitleProcessor->print(QStringLiteral("RLE buffers   ofs: %1  (even: %2, odd: %3)\n")
                                         .arg(hexText(index), hexText(even), hexText(odd)));
            index += 8;
            break;
        }
        case Command::End: {
            // The last DCSQ ended without a Stop: the caption is kept, but no end time has been
            // set for it here.
            if (last) {
                subtitleProcessor->printWarning(QStringLiteral("DCSQ stop missing.\n"));
                readTo = index;
                return next;
            }
            // The chain may point at the DCSQ itself (the last one) or forward, never back.
            if (pending < dcsq)
                throw QStringLiteral("DCSQ at index %1 links back to index %2").arg(hexText(dcsq), hexText(pending));
            const qint64 current = fileOffset(pending, buffer);
            delay = buffer.getWord(int(current));
            const qint64 successor = unitStart + buffer.getDWord(fileOffset(current + 2, buffer));
            // The end of the chain is marked by a DCSQ that links to itself. Its commands are
            // still run before the End branch returns.
            last = successor == current;
            subtitleProcessor->print(QStringLiteral("DCSQ          ofs: %1  (%2ms),    next DCSQ at ofs: %3\n")
                                         .arg(hexText(current)).arg(qint64(delay) * 1024 / 90).arg(hexText(successor)));
            dcsq = current;
            pending = successor;
            // Skips delay and link; here the first command is read, unlike in the first DCSQ.
            index = current + 6;
            break;
        }
        default:
            // Commands carry no length, so the data of an unknown one cannot be skipped and the
            // packet is given up.
            throw QStringLiteral("Unexpected command %1 at index %2").arg(command).arg(hexText(index));
        }
    }
}

int SupHD::decodeSubPicture(SubPictureHD *caption)
{
    // Each member is replaced only after its decoding succeeded; a failing image leaves the new
    // palette beside the old bitmap.
    palette = decodePalette(caption);
    bitmap = decodeImage(caption, palette->getTransparentIndex());
    primaryColorIndex = bitmap->getPrimaryColorIndex(*palette, subtitleProcessor->alphaThreshold);
    return primaryColorIndex;
}

std::unique_ptr<Palette> SupHD::decodePalette(SubPictureHD *caption)
{
    QVector<uchar> colors(paletteBytes);
    QVector<uchar> alphas(alphaBytes);
    fileBuffer->getBytes(caption->paletteOfs, colors, paletteBytes);
    fileBuffer->getBytes(caption->alphaOfs, alphas, alphaBytes);

    const bool swap = subtitleProcessor->swapCrCb;
    const int alphaCrop = subtitleProcessor->alphaCrop;
    auto result = std::make_unique<Palette>(256, false);
    for (int i = 0; i < 256; ++i) {
        const int y = colors[3 * i];
        // The second byte of an entry is Cr and the third Cb, unless the host asks for them
        // swapped.
        const int cr = swap ? colors[3 * i + 2] : colors[3 * i + 1];
        const int cb = swap ? colors[3 * i + 1] : colors[3 * i + 2];
        // The file stores transparency: 0 becomes 255, opaque, and 255 becomes 0.
        const int alpha = 255 - alphas[i];
        // Nearly invisible entries lose their colour but keep their alpha. With a crop value of 14
        // a stored 245 gives alpha 10, so the entry turns black.
        if (alpha < alphaCrop)
            result->setRGB(i, qRgb(0, 0, 0));
        else
            result->setYCbCr(i, y, cb, cr);
        // Comes after the colour setters, so the entry ends up with the file's alpha whichever
        // branch ran.
        result->setAlpha(i, alpha);
    }
    return result;
}

std::unique_ptr<Bitmap> SupHD::decodeImage(SubPictureHD *caption, int transparentIndex)
{
    const int w = caption->imageWidth;
    const int h = caption->imageHeight;
    const int evenOfs = caption->imageBufferOfsEven;
    if (w > screenWidth || h > screenHeight)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3").arg(w).arg(h).arg(hexText(evenOfs));
    if (w < 1 || h < 1)
        throw QStringLiteral("Corrupt area information: %1x%2 at offset %3").arg(w).arg(h).arg(hexText(evenOfs));

    // The even field reaches up to the odd one, which reaches to the end of the image data. With
    // even at 100, odd at 1100 and 2500 bytes in all, that is 1000 and 1500 bytes. Fields stored
    // in the opposite order give a length below 1 and are refused.
    const qint64 evenLength = qint64(caption->imageBufferOfsOdd) - evenOfs;
    const qint64 oddLength = qint64(evenOfs) + caption->imageBufferSize - caption->imageBufferOfsOdd;
    if (evenLength <= 0 || oddLength <= 0)
        throw QStringLiteral("Corrupt buffer offset information");
    // Both ranges are checked before their buffers are allocated.
    const qint64 fileEnd = fileBuffer->getLength();
    // Testing the odd field's end covers both, because the even field ends where the odd one
    // begins. The position reported is the last byte needed.
    if (qint64(caption->imageBufferOfsOdd) + oddLength > fileEnd)
        fileBuffer->throwOutOfBounds(qint64(caption->imageBufferOfsOdd) + oddLength - 1);

    auto result = std::make_unique<Bitmap>(w, h, transparentIndex);
    QVector<uchar> evenData(qsizetype{evenLength});
    QVector<uchar> oddData(qsizetype{oddLength});
    fileBuffer->getBytes(evenOfs, evenData, int(evenLength));
    fileBuffer->getBytes(caption->imageBufferOfsOdd, oddData, int(oddLength));

    QImage &image = *result->getIndexedImage();
    BitStream evenBits(evenData);
    decodeLine(image, 0, w, qint64(w) * (h + 1) / 2, evenBits);
    BitStream oddBits(oddData);
    // Rounding can put this limit above the field's real size, 25 against 20 pixels in the same
    // example; the height test in decodeLine then ends the field. An image of one line has no odd
    // field, and nothing is drawn.
    decodeLine(image, 1, w, qint64(w) * h / 2, oddBits);
    return result;
}
