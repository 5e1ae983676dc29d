// DVD run-length codec, four-colour caption palettes and the SPU control block shared by both DVD streams.
#include "streams/dvd/SubstreamDVD.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <QImage>

#include "core/Bitmap.h"
#include "core/ByteReader.h"
#include "core/ByteWriter.h"
#include "core/Constants.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/SizedBuffer.h"
#include "core/SubPictureDVD.h"
#include "streams/StreamHost.h"

namespace {

// Reads the nibbles of one field; positions past the field read as 0, so a code cut off at the end
// of the field never reaches the bytes behind it.
class NibbleReader {
public:
    NibbleReader(const uchar *data, qsizetype bytes) : m_data(data), m_nibbles(bytes * 2) {}
    qsizetype size() const { return m_nibbles; }
    int at(qsizetype i) const
    {
        if (i >= m_nibbles)
            return 0;
        const uchar b = m_data[i >> 1];
        return (i & 1) ? (b & 0x0F) : (b >> 4);
    }

private:
    const uchar *m_data;
    qsizetype m_nibbles;
};

// Writes nibbles into memory its caller sized for the worst case: no check per nibble. A code of
// one to four nibbles goes in as one value; whole bytes leave the accumulator four at a time.
class NibbleWriter {
public:
    explicit NibbleWriter(uchar *out) : m_out(out) {}
    // The low count nibbles of value, the highest first.
    void put(uint32_t value, int count)
    {
        m_pending = (m_pending << (4 * count)) | (value & ((1u << (4 * count)) - 1));
        m_nibbles += count;
        if (m_nibbles >= 8) {
            m_nibbles -= 8;
            const uint32_t word = uint32_t(m_pending >> (4 * m_nibbles));
            m_out[m_bytes] = uchar(word >> 24);
            m_out[m_bytes + 1] = uchar(word >> 16);
            m_out[m_bytes + 2] = uchar(word >> 8);
            m_out[m_bytes + 3] = uchar(word);
            m_bytes += 4;
        }
    }
    // Every line starts on a byte boundary.
    void alignToByte()
    {
        if (m_nibbles & 1)
            put(0, 1);
    }
    // Writes what is left (whole bytes, after alignToByte) and gives the bytes written.
    qsizetype finish()
    {
        while (m_nibbles >= 2) {
            m_nibbles -= 2;
            m_out[m_bytes++] = uchar(m_pending >> (4 * m_nibbles));
        }
        return m_bytes;
    }

private:
    uchar *m_out;
    qsizetype m_bytes = 0;
    uint64_t m_pending = 0;   // the last m_nibbles nibbles, not yet written
    int m_nibbles = 0;
};

qsizetype roundUpEven(qsizetype i) { return (i + 1) & ~qsizetype(1); }

constexpr uint64_t everyByte = 0x0101010101010101ull;

// Position of the first (lowest-addressed) nonzero byte of a word loaded from memory.
int firstDifferingByte(uint64_t differs)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        return __builtin_ctzll(differs) >> 3;
    else
        return __builtin_clzll(differs) >> 3;
}

// The 12-bit area values as the control build stores them.
void putAreaPair(QVector<uchar> &header, int index, int first, int last)
{
    const unsigned a = unsigned(first) & 0xFFFu;
    const unsigned b = unsigned(last) & 0xFFFu;
    header[index] = uchar(a >> 4);
    header[index + 1] = uchar(((a & 0x0Fu) << 4) | (b >> 8));
    header[index + 2] = uchar(b & 0xFFu);
}

int nibblePair(int high, int low) { return ((high & 0x0F) << 4) | (low & 0x0F); }

} // namespace

SubstreamDVD::SubstreamDVD()
    : srcPalette(std::make_unique<Palette>(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true)),
      lastAlpha({0, 15, 15, 15})
{
}

SubstreamDVD::~SubstreamDVD()
{
    // The file first (closes it), then palettes and bitmap.
    fileBuffer.reset();
    palette.reset();
    srcPalette.reset();
    bitmap.reset();
}

void SubstreamDVD::decodeLine(const QVector<uchar> &source, int sourceOffset, int sourceLength, Bitmap *target,
                              int firstLine, int width, int maxPixels)
{
    if (!target || width <= 0 || sourceOffset < 0 || sourceLength <= 0 || sourceOffset >= source.size())
        return;
    const qsizetype length = std::min<qsizetype>(sourceLength, source.size() - sourceOffset);
    const NibbleReader nibbles(source.constData() + sourceOffset, length);

    QImage *image = target->getIndexedImage();
    const int height = target->getHeight();
    const int writable = std::min(width, target->getWidth());

    int x = 0;
    int y = firstLine;
    qint64 pixels = 0;
    qsizetype i = 0;
    while (i < nibbles.size() && pixels < maxPixels) {
        int run;
        int color;
        const int n0 = nibbles.at(i);
        if (n0 >= 4) {
            run = n0 >> 2;
            color = n0 & 3;
            i += 1;
        } else if (n0 >= 1) {
            const int v = (n0 << 4) | nibbles.at(i + 1);
            run = v >> 2;
            color = v & 3;
            i += 2;
        } else {
            const int n1 = nibbles.at(i + 1);
            if (n1 >= 4) {
                const int v = (n1 << 4) | nibbles.at(i + 2);
                run = v >> 2;
                color = v & 3;
                i += 3;
            } else {
                const int v = (n1 << 8) | (nibbles.at(i + 2) << 4) | nibbles.at(i + 3);
                run = v >> 2;
                color = v & 3;
                i += 4;
                if (run == 0) {
                    run = width - x;
                    i = roundUpEven(i);
                }
            }
        }
        pixels += run;
        while (run > 0) {
            const int segment = std::min(run, width - x);
            // Pixels below the last line, or right of a narrower bitmap, are dropped.
            if (y < height && x < writable)
                std::memset(image->scanLine(y) + x, color, size_t(std::min(segment, writable - x)));
            x += segment;
            run -= segment;
            if (x >= width) {
                x = 0;
                y += 2;
                i = roundUpEven(i);
            }
        }
    }
}

std::unique_ptr<Bitmap> SubstreamDVD::decodeImage(SubPictureDVD *caption, int transparentIndex)
{
    const int w = caption->originalWidth;
    const int h = caption->originalHeight;
    const int firstOffset = caption->rleFragments.isEmpty() ? caption->offset
                                                            : caption->rleFragments.first().imageBufferOfs;
    // Warned before any check: a caption that then fails is still reported as too large.
    if (w > caption->width || h > caption->height)
        subtitleProcessor->printWarning(QStringLiteral("Subpicture too large: %1x%2 at offset %3\n")
                                            .arg(w).arg(h).arg(hexText(firstOffset, 8)));
    // Nothing left of the run-length data (fragments clamped away by the reader, or none found).
    const int size = caption->rleSize;
    if (size <= 0)
        throw QStringLiteral("Corrupt buffer offset information");
    const int e = caption->evenOfs;
    const int o = caption->oddOfs;
    int evenLength;
    int oddLength;
    if (o > e) {
        evenLength = o - e;
        oddLength = size - o;
    } else {
        evenLength = size - e;
        oddLength = e - o;
    }
    if (evenLength <= 0 || oddLength <= 0 || e < 0 || o < 0)
        throw QStringLiteral("Corrupt buffer offset information");
    if (w <= 0 || h <= 0)
        throw QStringLiteral("Subpicture at offset %1 has no image area (%2x%3): missing or inverted area command")
            .arg(hexText(firstOffset, 8)).arg(w).arg(h);
    // The area command holds 12-bit coordinates, so nothing read from a file is larger.
    if (w > maxAreaSize || h > maxAreaSize)
        throw QStringLiteral("Subpicture at offset %1 is %2x%3, larger than an area command can describe")
            .arg(hexText(firstOffset, 8)).arg(w).arg(h);

    auto image = std::make_unique<Bitmap>(w, h, transparentIndex);

    if (!fileBuffer)
        throw QStringLiteral("Subpicture at offset %1: no file to read its run-length data from")
            .arg(hexText(firstOffset, 8));
    QVector<uchar> buffer(size, 0);
    int filled = 0;
    for (const ImageObjectFragment &fragment : caption->rleFragments) {
        const int wanted = std::min(fragment.imagePacketSize, size - filled);
        if (wanted <= 0)
            continue;
        const int offset = fragment.imageBufferOfs;
        if (offset < 0 || offset > fileBuffer->getLength() - wanted)
            throw QStringLiteral("RLE fragment of %1 bytes at offset %2 lies outside the file (%3 bytes)")
                .arg(wanted).arg(hexText(offset, 8)).arg(fileBuffer->getLength());
        QVector<uchar> piece(wanted);
        fileBuffer->getBytes(offset, piece, wanted);
        std::memcpy(buffer.data() + filled, piece.constData(), size_t(wanted));
        filled += wanted;
    }

    decodeLine(buffer, e, evenLength, image.get(), 0, w, w * ((h + 1) / 2));
    decodeLine(buffer, o, oddLength, image.get(), 1, w, w * (h / 2));
    return image;
}

QVector<uchar> SubstreamDVD::encodeLines(Bitmap *bitmap, bool even)
{
    const int width = bitmap->getWidth();
    const int height = bitmap->getHeight();
    // Worst case: one nibble per pixel (a run of 1 to 3 pixels takes one, a longer run at most one
    // per pixel), each line padded to a byte, then the two closing bytes.
    const qsizetype lines = even ? (height + 1) / 2 : height / 2;
    QVector<uchar> out = sizedBuffer<uchar>(lines * ((qsizetype(width) + 1) / 2) + 2);
    NibbleWriter writer(out.data());
    const QImage *image = bitmap->getIndexedImage();
    for (int y = even ? 0 : 1; y < height; y += 2) {
        const uchar *row = image->constScanLine(y);
        int x = 0;
        while (x < width) {
            const int color = row[x] & 3;
            int run = 1;
            // Eight pixels at a time, each taken modulo 4: the first byte that differs from the
            // run's colour ends it.
            const uint64_t same = uint64_t(color) * everyByte;
            while (x + run + 8 <= width) {
                uint64_t word;
                std::memcpy(&word, row + x + run, sizeof word);
                const uint64_t differs = (word & (3 * everyByte)) ^ same;
                if (differs != 0) {
                    run += firstDifferingByte(differs);
                    break;
                }
                run += 8;
            }
            if (x + run + 8 > width) {
                while (x + run < width && (row[x + run] & 3) == color)
                    ++run;
            }
            // Each code ends with the run and the colour in one byte's worth of bits (run * 4 + color):
            // one nibble up to 3 pixels, two up to 15, three up to 63, four up to 255 or to the
            // line's end (a run of 0).
            if (run < 4) {
                writer.put(uint32_t(run * 4 + color), 1);
            } else if (run < 16) {
                writer.put(uint32_t(run * 4 + color), 2);
            } else if (run < 64) {
                writer.put(uint32_t(run * 4 + color), 3);
            } else if (x + run == width) {
                writer.put(uint32_t(color), 4);
            } else {
                run = std::min(run, 255);
                writer.put(uint32_t(run * 4 + color), 4);
            }
            x += run;
        }
        writer.alignToByte();
    }
    // 00 00 closes the field (and doubles as the first DCSQ's delay).
    writer.put(0, 4);
    out.resize(writer.finish());
    return out;
}

std::unique_ptr<Palette> SubstreamDVD::decodePalette(SubPictureDVD *caption, Palette *srcPalette, int alphaCrop)
{
    auto result = std::make_unique<Palette>(4, true);
    for (int i = 0; i < 4; ++i) {
        const int a = (caption->alpha.value(i) & 0x0F) * 17;
        if (a < alphaCrop) {
            result->setARGB(i, 0x00000000u);
            continue;
        }
        int index = caption->pal.value(i);
        if (index < 0 || index >= srcPalette->getSize())
            index = 0;
        result->setRGB(i, srcPalette->getARGB(index));
        result->setAlpha(i, a);
    }
    return result;
}

int SubstreamDVD::decodeSubPicture(SubPictureDVD *caption, StreamHost *engine)
{
    // The palette is replaced before the image is decoded, as every stream's decode does.
    palette = decodePalette(caption, srcPalette.get(), engine->alphaCrop);
    DecodedCaption decoded = decodeCaption(caption, engine);
    applyImageArea(*caption, decoded.imageArea);
    palette = std::move(decoded.palette);
    bitmap = std::move(decoded.bitmap);
    primaryColorIndex = decoded.primaryColorIndex;
    return primaryColorIndex;
}

DecodedCaption SubstreamDVD::decodeCaption(SubPictureDVD *caption, StreamHost *engine)
{
    const int alphaCrop = engine->alphaCrop;
    DecodedCaption decoded;
    decoded.palette = decodePalette(caption, srcPalette.get(), alphaCrop);
    decoded.bitmap = decodeImage(caption, decoded.palette->getTransparentIndex());
    const Palette &colours = *decoded.palette;

    const QRect bounds = decoded.bitmap->getCroppingBounds(colours, alphaCrop);
    const int left = bounds.left();
    const int top = bounds.top();
    const int right = bounds.right();
    const int bottom = bounds.bottom();
    if (!(left <= 0 && top <= 0 && right >= decoded.bitmap->getWidth() - 1
          && bottom >= decoded.bitmap->getHeight() - 1)) {
        const int cropWidth = std::max(right - left + 1, 2);
        const int cropHeight = std::max(bottom - top + 1, 2);
        decoded.bitmap = decoded.bitmap->crop(left, top, cropWidth, cropHeight);
        decoded.imageArea = QRect(caption->originalX + left, caption->originalY + top, cropWidth, cropHeight);
    } else {
        // The whole image shows: a record cropped by an earlier frame palette takes its area back.
        decoded.imageArea = QRect(caption->originalX, caption->originalY, decoded.bitmap->getWidth(),
                                  decoded.bitmap->getHeight());
    }
    decoded.primaryColorIndex = decoded.bitmap->getPrimaryColorIndex(colours, engine->alphaThreshold);
    return decoded;
}

QVector<uchar> SubstreamDVD::controlTemplate()
{
    return QVector<uchar>{0x00, 0x00, 0x00, 0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};
}

qint64 SubstreamDVD::parseControlBlock(const QVector<uchar> &buffer, int controlOffset, int controlFileOffset,
                                       SubPictureDVD *caption, int &forcedCount, SpuContainer container)
{
    StreamHost *engine = subtitleProcessor;
    const int n = int(buffer.size());
    // Every byte of the block is read through the cursor: a command whose operands would pass the
    // end of the block ends the parse instead of reading past it.
    ByteReader block(buffer);
    const auto wordAt = [&](int i) {
        block.seek(size_t(i));
        return int(block.be16());
    };
    // A link is an SPU offset; as a buffer position it is link - controlOffset - 2. -1 when the
    // block ends before the link.
    const auto linkAt = [&](int i) { return i >= 0 && i + 2 <= n ? wordAt(i) - controlOffset - 2 : -1; };
    const QString invalidEnd = QStringLiteral("Invalid end sequence offset -> no end time\n");

    engine->print(QStringLiteral("SP_DCSQT at ofs: %1\n").arg(hexText(controlFileOffset, 8)));

    int end = linkAt(0);
    if (end > n || end < 0) {
        engine->printWarning(invalidEnd);
        end = n;
    }

    int i = 2;
    int alphaSum = 0;
    bool paletteUpdate = false;
    bool done = false;
    while (i < end && !done) {
        block.seek(size_t(i));
        const int command = block.u8();
        // Operand bytes of the command, or none when the block ends first.
        const auto operands = [&](size_t count, QVector<int> &out) {
            if (block.remaining() < count)
                return false;
            out.resize(int(count));
            for (size_t k = 0; k < count; ++k)
                out[int(k)] = block.u8();
            return true;
        };
        QVector<int> b;
        switch (command) {
        case 0x00:
            caption->isForced = true;
            ++forcedCount;
            i += 1;
            break;
        case 0x01:
            i += 1;
            break;
        case 0x03:
            if (!operands(2, b)) {
                done = true;
                break;
            }
            caption->pal = {b[1] & 0x0F, b[1] >> 4, b[0] & 0x0F, b[0] >> 4};
            engine->print(QStringLiteral("Palette:   %1, %2, %3, %4\n")
                              .arg(caption->pal[0]).arg(caption->pal[1]).arg(caption->pal[2]).arg(caption->pal[3]));
            i += 3;
            break;
        case 0x04:
            if (!operands(2, b)) {
                done = true;
                break;
            }
            caption->alpha = {b[1] & 0x0F, b[1] >> 4, b[0] & 0x0F, b[0] >> 4};
            alphaSum += caption->alpha[0] + caption->alpha[1] + caption->alpha[2] + caption->alpha[3];
            engine->print(QStringLiteral("Alpha:     %1, %2, %3, %4\n")
                              .arg(caption->alpha[0]).arg(caption->alpha[1]).arg(caption->alpha[2])
                              .arg(caption->alpha[3]));
            i += 3;
            break;
        case 0x05: {
            if (!operands(6, b)) {
                done = true;
                break;
            }
            const int x1 = b[0] * 16 + (b[1] >> 4);
            const int x2 = (b[1] & 0x0F) * 256 + b[2];
            const int y1 = b[3] * 16 + (b[4] >> 4);
            const int y2 = (b[4] & 0x0F) * 256 + b[5];
            caption->xOfs = x1 + originX;
            caption->imageWidth = x2 - x1 + 1;
            caption->yOfs = y1 + originY;
            caption->imageHeight = y2 - y1 + 1;
            engine->print(QStringLiteral("Area info: (%1, %2) - (%3, %4)\n")
                              .arg(caption->xOfs).arg(caption->yOfs)
                              .arg(caption->xOfs + caption->imageWidth - 1)
                              .arg(caption->yOfs + caption->imageHeight - 1));
            i += 7;
            break;
        }
        case 0x06: {
            if (!operands(4, b)) {
                done = true;
                break;
            }
            caption->evenOfs = (b[0] << 8 | b[1]) - 4;
            caption->oddOfs = (b[2] << 8 | b[3]) - 4;
            // The values as stored: positions in the run-length buffer, not SPU offsets.
            engine->print(QStringLiteral("RLE ofs:   %1, %2\n").arg(hexText(caption->evenOfs, 4), hexText(caption->oddOfs, 4)));
            i += 5;
            break;
        }
        case 0x07: {
            if (!operands(12, b)) {
                done = true;
                break;
            }
            const QVector<int> a{b[11] & 0x0F, b[11] >> 4, b[10] & 0x0F, b[10] >> 4};
            const QVector<int> p{b[9] & 0x0F, b[9] >> 4, b[8] & 0x0F, b[8] >> 4};
            const int sum = a[0] + a[1] + a[2] + a[3];
            if (sum > alphaSum) {
                caption->alpha = a;
                caption->pal = p;
                alphaSum = sum;
            }
            // Leave this DCSQ: go on with the one at end, which lies behind i, so the parse moves forward.
            int next = linkAt(end + 2);
            if (next > n || next < 0) {
                engine->printWarning(invalidEnd);
                next = n;
            }
            i = end + 4;
            end = next;
            paletteUpdate = true;
            break;
        }
        case 0xFF:
            done = true;
            break;
        default:
            engine->printWarning(QStringLiteral("Unknown control sequence %1 skipped\n").arg(hexText(command, 2)));
            i += 1;
            break;
        }
    }

    qint64 endTime = caption->startTime;
    if (end != n) {
        int count = 1;
        int delay = -1;
        int position = end;
        while (position >= 0 && position + 3 < n) {
            delay = wordAt(position);
            const int link = linkAt(position + 2);
            ++count;
            // Only forward links are followed: hostile chains cannot loop.
            if (link <= position)
                break;
            position = link;
        }
        if (count > 2)
            engine->printWarning(container == SpuContainer::Sup
                                     ? QStringLiteral("Control sequence(s) ignored - result may be erratic.\n")
                                     : QStringLiteral("Control sequence(s) ignored - result may be erratic."));
        if (delay >= 0)
            endTime = qint64(caption->startTime) + qint64(delay) * 1024;
    }
    caption->endTime = int(std::min<qint64>(endTime, INT_MAX));

    if (container == SpuContainer::Sup)
        caption->setOriginal();

    if (paletteUpdate)
        engine->printWarning(QStringLiteral("Palette update/alpha fading detected - result may be erratic.\n"));

    if (alphaSum == 0) {
        if (engine->fixZeroAlpha) {
            caption->alpha = lastAlpha;
            engine->printWarning(
                QStringLiteral("Invisible caption due to zero alpha - used alpha info of last caption.\n"));
        } else {
            engine->printWarning(
                QStringLiteral("Invisible caption due to zero alpha (not fixed due to user setting).\n"));
        }
    }
    lastAlpha = caption->alpha;

    if (container == SpuContainer::VobSub)
        caption->setOriginal();
    return endTime;
}

SpuControlBlock SubstreamDVD::buildControlBlock(QVector<uchar> &controlHeader, SubPictureDVD *caption, Bitmap *bitmap,
                                                int evenLength, int oddLength)
{
    const bool forced = caption->isForced;
    const int blockLength = forced ? 29 : 28;
    const qint64 spuSize = qint64(evenLength) + oddLength + blockLength + 4;
    // The SPU's own size field is 16 bits: a bigger caption cannot be written at all.
    if (spuSize > maxSpuSize)
        throw QStringLiteral("SPU of %1 bytes: caption too large (an SPU holds at most %2 bytes)")
            .arg(spuSize).arg(maxSpuSize);
    if (spuSize > maxSpuSizeDvd)
        subtitleProcessor->printWarning(
            QStringLiteral("SPU of %1 bytes is larger than the DVD limit of %2 bytes; players may reject it\n")
                .arg(spuSize).arg(maxSpuSizeDvd));

    if (controlHeader.size() < 29)
        controlHeader = controlTemplate();
    const int start = forced ? 0 : 1;
    controlHeader[2] = forced ? 0x01 : 0x00;
    controlHeader[3] = forced ? 0x00 : 0x01;

    const QVector<int> &pal = caption->pal;
    const QVector<int> &alpha = caption->alpha;
    controlHeader[5] = uchar(nibblePair(pal.value(3), pal.value(2)));
    controlHeader[6] = uchar(nibblePair(pal.value(1), pal.value(0)));
    controlHeader[8] = uchar(nibblePair(alpha.value(3), alpha.value(2)));
    controlHeader[9] = uchar(nibblePair(alpha.value(1), alpha.value(0)));

    const int x = caption->getXOffset();
    putAreaPair(controlHeader, 11, x, x + bitmap->getWidth() - 1);
    const int cropOfsY = subtitleProcessor->cropOfsY;
    int y = caption->getYOffset() - cropOfsY;
    if (y < 0)
        y = 0;
    else
        y = std::min(y, caption->height - caption->getImageHeight() - 2 * cropOfsY);
    // An image taller than the cropped frame would otherwise get a negative position.
    y = std::max(y, 0);
    putAreaPair(controlHeader, 14, y, y + bitmap->getHeight() - 1);

    ByteWriter::setWord(controlHeader, 18, 4);
    ByteWriter::setWord(controlHeader, 20, 4 + evenLength);

    const qint64 delay = (qint64(caption->endTime) - caption->startTime) / dvdDurationStep;
    ByteWriter::setWord(controlHeader, 23, int(std::clamp<qint64>(delay, 0, dvdMaxDurationSteps)));

    const int link = evenLength + oddLength + 26 + (forced ? 1 : 0);
    ByteWriter::setWord(controlHeader, start, link);
    ByteWriter::setWord(controlHeader, 25, link);

    SpuControlBlock result;
    result.block = controlHeader.mid(start, blockLength);
    result.spuSize = int(spuSize);
    result.controlOffset = evenLength + oddLength + 2;
    return result;
}
