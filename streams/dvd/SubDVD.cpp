// VobSub stream: reads and writes the SUB file's program-stream packs and the IDX index.
#include "streams/dvd/SubDVD.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "core/Bitmap.h"
#include "core/ByteWriter.h"
#include "core/Constants.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/RegularFile.h"
#include "core/SubPictureDVD.h"
#include "core/TimeUtil.h"
#include "core/WholeFile.h"
#include "streams/StreamHost.h"
#include "streams/StreamReading.h"

namespace {

// The SUB file is laid out in packs of this size. The writer fills each one completely, and the
// reader rounds up to this grid when a packet's length leads elsewhere.
constexpr int packSize = 2048;
// Payload room: the first packet's headers take 33 bytes (with the SPU header), further ones 24.
constexpr int firstPackData = 2015;
constexpr int nextPackData = 2024;

// An offset already on the grid stays: 2048 gives 2048, 2049 gives 4096. The sum is made in 64
// bits, and readSubFrame keeps its argument at INT_MAX - packSize or below, so the result fits an
// int.
int roundUpToPack(int offset) { return int((qint64(offset) + packSize - 1) / packSize * packSize); }

void copyInto(QVector<uchar> &target, int at, const QVector<uchar> &source, int from, int count)
{
    // Nothing is checked here: the caller must have sized target for at + count bytes and source
    // for from + count.
    std::copy(source.constBegin() + from, source.constBegin() + from + count, target.begin() + at);
}

// Start codes of an MPEG program stream: the first opens a pack, the second a private stream 1
// packet, which is where DVD subtitles travel.
constexpr quint32 packStartCode = 0x000001BA;
constexpr quint32 privateStream1 = 0x000001BD;

// What a program-stream packet of this stream id carries, for texts naming a packet that is not ours.
QString streamKind(int id)
{
    // The low bits of a video or audio id hold the stream number, hence whole ranges: 0xE0 to 0xEF
    // for video, 0xC0 to 0xDF for audio. The ids tested further down are single values.
    if (id >= 0xE0 && id <= 0xEF)
        return QStringLiteral("video");
    if (id >= 0xC0 && id <= 0xDF)
        return QStringLiteral("audio");
    if (id == 0xBE)
        return QStringLiteral("padding");
    if (id == 0xBF)
        return QStringLiteral("navigation (private stream 2)");
    if (id == 0xBB)
        return QStringLiteral("system header");
    if (id == 0xBC)
        return QStringLiteral("program stream map");
    return QStringLiteral("other");
}

// Whole-text decimal integer, or nothing.
bool parseInt(const QString &text, int &value)
{
    // The pattern is stricter than toInt, which would also take a leading plus sign. Text that
    // does not match leaves value untouched; digits too large for an int pass the pattern but make
    // toInt fail, so false is returned with value set to 0.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return false;
    bool ok = false;
    value = t.toInt(&ok);
    return ok;
}

} // namespace

// The header templates are laid out byte for byte as they go into a pack. In firstPesHeader, bytes
// 4-5 take the packet length, 8 the header data length, 9-13 the PTS, 14 is the stream id 0x20,
// 15-16 take the SPU size and 17-18 the control offset. nextPesHeader has no PTS, so its stream id
// is already byte 9.
SubDVD::SubDVD(const QString &subFileName, const QString &idxFileName, StreamHost *engine)
    : idxFileName(idxFileName),
      subFileName(subFileName),
      packHeader({0x00, 0x00, 0x01, 0xBA, 0x44, 0x02, 0xC4, 0x82, 0x04, 0xA9, 0x01, 0x89, 0xC3, 0xF8}),
      firstPesHeader({0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
                      0x00, 0x00, 0x00}),
      nextPesHeader({0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0x00, 0x00, 0x20}),
      controlHeader(controlTemplate())
{
    subtitleProcessor = engine;
    // A palette and an empty bitmap exist from the start, so getPalette and getBitmap do not
    // return null before the first decode.
    palette = std::make_unique<Palette>(4, true);
    bitmap = std::make_unique<Bitmap>();
    numForcedFrames = 0;
}

SubDVD::~SubDVD() = default;

// SUB reading -------------------------------------------------------------------------------------

void SubDVD::readAllSubFrames()
{
    // Needs the caption list, file offsets and streamIndex that readIdx sets, so readIdx has to
    // run first. The old buffer is released before the new one is made; if opening throws, the
    // stream holds no buffer rather than that of an earlier read.
    fileBuffer.reset();
    fileBuffer = std::make_unique<FileBuffer>(subFileName);
    const int count = int(subPictures.size());
    for (int i = 0; i < count; ++i) {
        stream_reading::throwIfCancelled(*subtitleProcessor);
        emit currentProgressChanged(i);
        subtitleProcessor->printX(QStringLiteral("# %1\n").arg(i + 1));
        // A caption's packs may run up to where the next caption of the index begins, the last
        // one's up to the end of the file. This reads the neighbour's offset, so the list must
        // still be in index order.
        const int endOffset = i + 1 < count ? subPictures[size_t(i + 1)]->offset : fileBuffer->getLength();
        try {
            SubPictureDVD *caption = subPictures[size_t(i)].get();
            const qint64 endTime = readSubFrame(caption, endOffset);
            // The end time comes from the control block, so it can pass the limit even though
            // readIdx has already checked the start time.
            stream_reading::checkCaptionTime(i + 1, endTime);
        } catch (const QString &error) {
            // The damaged caption goes with the ones the index lists after it.
            subPictures.resize(size_t(i));
            // Rethrows the text when the first caption is the damaged one (i is 0); otherwise it
            // logs the error and the i captions before it are kept.
            stream_reading::keepCaptionsBefore(*subtitleProcessor, error, size_t(i));
            break;
        }
    }
    // The poll in the loop runs before each caption, so a cancel during the last one, or just
    // before the loop broke off, is seen only here.
    stream_reading::throwIfCancelled(*subtitleProcessor);
    // Only now: each caption's packs end where the next caption of the index begins.
    stream_reading::putInStartOrder(*subtitleProcessor, subPictures);
    // Counted afresh from the captions that remain, whatever numForcedFrames became while the
    // control blocks were parsed.
    countForcedFrames();
    emit currentProgressChanged(count);
    subtitleProcessor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

qint64 SubDVD::readSubFrame(SubPictureDVD *caption, int endOffset)
{
    // Walks the caption's packs from its file offset, notes where the image data lies as fragments
    // (offset and size, no bytes copied) and gathers the control block, which may be split over
    // packs, into controlBuffer. The result of parseControlBlock is returned, which the caller
    // takes as the end time.
    FileBuffer &file = *fileBuffer;
    const int fileLength = file.getLength();
    StreamHost *engine = subtitleProcessor;

    // Every read below is checked against the file first, so a cut-off pack gives a clear text.
    const auto need = [&](qint64 offset, int count) {
        // The sum is 64-bit because offset is, so an offset near the int limit cannot wrap past
        // the test.
        if (offset < 0 || offset + count > fileLength)
            throw QStringLiteral("Packet at ofs %1 is cut off by the end of the SUB file (%2 bytes)")
                .arg(hexText(offset)).arg(fileLength);
    };

    int packOffset = caption->offset;
    // -1 means that no packet with an SPU header has been seen yet; that packet sets the real
    // size.
    int controlSize = -1;
    QVector<uchar> controlBuffer;
    int copied = 0;
    // File position from which control bytes are copied, as if the SPU were contiguous from the
    // current pack on. Every further pack moves it by the bytes that do not belong to the SPU, so
    // controlFileOffset + copied stays the position of the next control byte.
    qint64 controlFileOffset = -1;
    int controlOffset = 0;
    bool firstPacket = false;
    qint64 rleSum = 0;
    int expectedRle = 0;
    caption->rleFragments.clear();

    do {
        need(packOffset, 4);
        if (quint32(file.getDWord(packOffset)) != packStartCode)
            throw QStringLiteral("Missing packet identifier at ofs %1").arg(hexText(packOffset));
        need(packOffset + 13, 1);
        // The fixed pack header has 14 bytes; the low three bits of its last byte give the number
        // of stuffing bytes (0 to 7) before the first packet.
        const int p = packOffset + 14 + (file.getByte(packOffset + 13) & 7);
        need(p, 4);
        if (quint32(file.getDWord(p)) != privateStream1)
            throw missingSubtitlePacketText(p);
        need(p + 4, 5);
        // Kept below the int range: a pack header near the end of a 2 GiB file cannot wrap it.
        const int next = int(std::min<qint64>(qint64(p) + 6 + file.getWord(p + 4), INT_MAX - packSize));
        // The PES header has two flag bytes, then the length h of its optional data. The stream id
        // is the first byte after that data, at p + 9 + h, and the payload begins at q, one byte
        // later.
        const int flags = file.getByte(p + 7);
        const int h = file.getByte(p + 8);
        need(p + 9 + h, 1);
        const int streamId = file.getByte(p + 9 + h);
        const int q = p + 10 + h;

        // DVD subtitle stream ids start at 0x20, so streamIndex 1 matches id 0x21. Packs of other
        // languages can lie between the packs of this caption.
        if (streamId - 0x20 != streamIndex) {
            packOffset = next;
            if (next % packSize != 0) {
                packOffset = roundUpToPack(next);
                engine->printWarning(
                    QStringLiteral("Offset to next fragment is invalid. Fixed to: %1\n").arg(hexText(packOffset)));
            }
            // The skipped pack holds nothing of this SPU, so the control bytes still to come lie a
            // whole pack further on.
            controlFileOffset += packSize;
            continue;
        }

        int r;
        bool addFragment = true;
        // A PTS marks the packet in which an SPU begins: bit 0x80 says that it is present, and it
        // needs 5 bytes of header data. Only such a packet carries the SPU size and control
        // offset.
        if (h > 4 && (flags & 0x80)) {
            need(q, 4);
            const int spuSize = file.getWord(q);
            controlOffset = file.getWord(q + 2);
            // The copy starts 2 bytes after the control offset, past the delay field of the first
            // control sequence. An SPU size of 1000 with control offset 960 gives 38 control
            // bytes.
            controlSize = spuSize - controlOffset - 2;
            if (controlSize < 0)
                throw QStringLiteral("Invalid control buffer size");
            controlBuffer = QVector<uchar>(controlSize, 0);
            copied = 0;
            // What lies between the 4 bytes of SPU header and the start of the control copy, so
            // the 2-byte delay counts as well: with control offset 960 the copy starts at byte
            // 962, and 962 - 4 = 958.
            expectedRle = controlOffset - 2;
            controlFileOffset = qint64(q) + 2 + controlOffset;
            r = q + 4;
            firstPacket = true;
        } else {
            r = q;
            if (firstPacket) {
                // A continuation packet has pack and PES headers before its payload; r -
                // packOffset is their length, 24 bytes in packs laid out as createSubFrame writes
                // them.
                controlFileOffset += r - packOffset;
            } else {
                // A packet without a PTS before any SPU start cannot be placed in an image, so it
                // adds no fragment.
                engine->printWarning(QStringLiteral("Invalid fragment skipped at ofs %1\n").arg(hexText(packOffset)));
                addFragment = false;
            }
        }

        // Control bytes of this packet, never beyond the packet's claimed end or the file.
        const qint64 k = std::max<qint64>(qint64(next) - controlFileOffset - copied, 0);
        // j counts over the whole control block, not over this packet: a block of 38 bytes with 20
        // already copied goes on at index 20.
        int j = copied;
        while (j - copied < k && j < controlSize && controlFileOffset + j < fileLength) {
            controlBuffer[j] = uchar(file.getByte(int(controlFileOffset + j)));
            ++j;
        }
        copied = j;

        if (addFragment) {
            // A PES length or control offset that disagrees with the bytes present would give a
            // negative size or one reaching past the file: keep what is there.
            const qint64 claimed = qint64(next) - r - k;
            const qint64 present = std::max<qint64>(std::min<qint64>(next, fileLength) - r, 0);
            // Claimed is the payload without its control bytes. A packet that holds nothing but
            // control bytes gives 0, and its fragment is added with size 0.
            const qint64 size = std::clamp<qint64>(claimed, 0, present);
            if (size != claimed)
                engine->printWarning(
                    QStringLiteral("Fragment at ofs %1 claims %2 bytes, %3 present: clamped\n")
                        .arg(hexText(r)).arg(claimed).arg(size));
            ImageObjectFragment fragment;
            fragment.imagePacketSize = int(size);
            fragment.imageBufferOfs = r;
            caption->rleFragments.append(fragment);
            rleSum += size;
        }

        packOffset = next;
        // A packet end off the pack grid matters only while control bytes are still due. After the
        // last of them it is normal, since the rest of the final pack is commonly taken up by a
        // padding packet.
        if (copied != controlSize && next % packSize != 0) {
            packOffset = roundUpToPack(next);
            engine->printWarning(
                QStringLiteral("Offset to next fragment is invalid. Fixed to: %1\n").arg(hexText(packOffset)));
            rleSum += packOffset - next;
        }
    } while (copied < controlSize && packOffset < endOffset);

    // The file ended before the SPU did: its image and control block are not all there, so the
    // caption would only pass for a whole one.
    if (copied < controlSize && packOffset >= fileLength)
        throw QStringLiteral("SPU of the caption at ofs %1 is incomplete at the end of the SUB file (%2 bytes): "
                             "%3 of its %4 control bytes are missing")
            .arg(hexText(caption->offset)).arg(fileLength).arg(controlSize - copied).arg(controlSize);

    // Reached when the next caption's offset ended the walk too early. 0xFF is the end command of
    // an SPU control sequence, whereas the zeros the buffer was filled with are the forced display
    // command.
    if (copied != controlSize) {
        engine->printWarning(QStringLiteral("Control buffer size inconsistent.\n"));
        for (int j = copied; j < controlBuffer.size(); ++j)
            controlBuffer[j] = 0xFF;
    }
    // A mismatch only warns: the caption is kept with the fragments found, and rleSize is their
    // sum, not the size its header announced.
    if (rleSum != expectedRle)
        engine->printWarning(QStringLiteral("RLE buffer size inconsistent.\n"));
    caption->rleSize = int(std::min<qint64>(rleSum, INT_MAX));

    return parseControlBlock(controlBuffer, controlOffset, int(std::clamp<qint64>(controlFileOffset, -1, INT_MAX)),
                             caption, numForcedFrames, SpuContainer::VobSub);
}

QString SubDVD::missingSubtitlePacketText(int p)
{
    // Only builds the text; the caller throws it. The four bytes at p must lie within the file,
    // which readSubFrame has checked.
    FileBuffer &file = *fileBuffer;
    const quint32 word = quint32(file.getDWord(p));
    const QString missing = QStringLiteral("Missing packet identifier at ofs %1").arg(hexText(p));
    // Anything but the start of another stream's packet is damage, which the offset says enough about.
    if ((word >> 8) != 1 || (word & 0xFF) < 0xB9)
        return missing;
    const int id = int(word & 0xFF);
    const QString found = QStringLiteral("a packet of stream %1 (%2)").arg(hexText(id, 2), streamKind(id));
    // A program stream of video or audio alone, named as a SUB file: its packs are whole, none ours.
    const qint64 length = file.getLength();
    // Looks only at the first packet of each pack on the 2048-byte grid. The 18 bytes are the 14
    // of the pack header plus a start code; since header stuffing can push that code further, its
    // end is tested again below. One subtitle packet is enough to show that the file is not of the
    // wrong kind.
    for (qint64 pack = 0; pack + 18 <= length; pack += packSize) {
        if (quint32(file.getDWord(int(pack))) != packStartCode)
            continue;
        const qint64 first = pack + 14 + (file.getByte(int(pack) + 13) & 7);
        if (first + 4 <= length && quint32(file.getDWord(int(first))) == privateStream1)
            return QStringLiteral("%1: %2 stands where the caption's subtitle packet (private stream 1) should be")
                .arg(missing, found);
    }
    return QStringLiteral("No subtitle packets were found in '%1': none of its packs holds a subtitle packet "
                          "(private stream 1); at ofs %2, where the first caption's should be, stands %3")
        .arg(subFileName, hexText(p), found);
}

// SUB writing -------------------------------------------------------------------------------------

QVector<uchar> SubDVD::createSubFrame(SubPictureDVD *caption, Bitmap *image)
{
    // The even and the odd lines are encoded apart and stored one after the other, even lines
    // first. buildControlBlock gets both sizes so that it can tell where each part lies.
    const QVector<uchar> even = encodeLines(image, true);
    const QVector<uchar> odd = encodeLines(image, false);
    // The templates are patched in copies: an export makes the packs of several captions at once.
    QVector<uchar> controlHeader = this->controlHeader;
    QVector<uchar> firstPesHeader = this->firstPesHeader;
    QVector<uchar> nextPesHeader = this->nextPesHeader;
    const SpuControlBlock control = buildControlBlock(controlHeader, caption, image, int(even.size()), int(odd.size()));

    // PTS field with its marker bits, taken from the 33-bit two's complement of the start time (a
    // negative time sets bit 32); every shift works on the unsigned pattern.
    const quint64 t = quint64(qint64(caption->startTime)) & 0x1FFFFFFFFull;
    // The 33 bits are spread as 3, 8, 7, 8 and 7 over five bytes, with a marker bit 1 at the end
    // of the first, third and fifth. A start time of 90000 (one second) becomes 21 00 05 BF 21 in
    // hex.
    firstPesHeader[9] = uchar(0x21 | ((t >> 29) & 0x0E));
    firstPesHeader[10] = uchar((t >> 22) & 0xFF);
    firstPesHeader[11] = uchar(((t >> 14) & 0xFF) | 0x01);
    firstPesHeader[12] = uchar((t >> 7) & 0xFF);
    firstPesHeader[13] = uchar(((t << 1) & 0xFF) | 0x01);
    ByteWriter::setWord(firstPesHeader, 15, control.spuSize);
    ByteWriter::setWord(firstPesHeader, 17, control.controlOffset);

    QVector<uchar> data;
    data.reserve(even.size() + odd.size() + control.block.size());
    data << even << odd << control.block;
    const int total = int(data.size());

    // Rounds up the packs needed beyond the first: 2015 bytes fit one pack, 2016 need two, and
    // 5000 need three (2985 left over, at 2024 a pack).
    const int packs = total <= firstPackData ? 1 : 1 + (total - firstPackData + nextPackData - 1) / nextPackData;
    const int capacity = firstPackData + (packs - 1) * nextPackData;
    // 1 to 5 spare bytes cannot hold a padding packet (6 bytes at least): they become PES stuffing in the
    // first packet, which moves the data on so that the last pack ends exactly with it.
    const int spare = capacity - total;
    // With 2012 bytes in one pack, 3 are spare and all 3 become stuffing. With 1000 bytes, 1015
    // are spare, there is no stuffing, and a padding packet fills the rest.
    const int stuffing = (spare >= 1 && spare <= 5) ? spare : 0;

    // The length counts what follows the length field: 3 bytes of flags and header length, 5 of
    // PTS, 1 of stream id and 4 of SPU header make 13. A packet that fills its pack has 2048 - 14
    // - 6 = 2028, stuffing included.
    ByteWriter::setWord(firstPesHeader, 4, packs == 1 ? 13 + stuffing + total : 2028);
    // Stuffing is part of the header data, so the header data length must cover it; a reader finds
    // the stream id by skipping that many bytes.
    firstPesHeader[8] = uchar(5 + stuffing);

    // resize() throws std::bad_alloc when the memory is not there (the sized constructor does not).
    QVector<uchar> out;
    out.resize(qsizetype(packs) * packSize, 0);
    copyInto(out, 0, packHeader, 0, 14);
    copyInto(out, 14, firstPesHeader, 0, 14);
    // The stuffing goes between the PTS and the stream id, which is why the header template is
    // copied in two pieces around it.
    std::fill(out.begin() + 28, out.begin() + 28 + stuffing, uchar(0xFF));
    copyInto(out, 28 + stuffing, firstPesHeader, 14, 5);
    // Stuffing takes room from the data of the first pack. position is the number of data bytes
    // written so far, and the later packs go on from it.
    int position = std::min(total, firstPackData - stuffing);
    copyInto(out, 33 + stuffing, data, 0, position);
    int packEnd = 33 + stuffing + position;

    for (int pack = 1; pack < packs; ++pack) {
        const int base = pack * packSize;
        const bool last = pack == packs - 1;
        // With stuffing the last pack comes out exactly full. For 4037 bytes, 2 are spare, so the
        // first pack takes 2013 and the second 2024.
        const int count = last ? total - position : nextPackData;
        copyInto(out, base, packHeader, 0, 14);
        // The 4 bytes are flags, header length and stream id, the part of nextPesHeader that
        // follows its length field.
        ByteWriter::setWord(nextPesHeader, 4, last ? 4 + count : 2028);
        copyInto(out, base + 14, nextPesHeader, 0, 10);
        copyInto(out, base + 24, data, position, count);
        position += count;
        packEnd = base + 24 + count;
    }

    // Either 0 or at least 6, because a smaller rest was turned into stuffing above. The padding
    // packet needs 6 bytes for its start code and length, so with 1015 bytes left its length field
    // says 1009.
    const int padding = int(out.size()) - packEnd;
    if (padding >= 6) {
        out[packEnd] = 0x00;
        out[packEnd + 1] = 0x00;
        out[packEnd + 2] = 0x01;
        out[packEnd + 3] = 0xBE;
        ByteWriter::setWord(out, packEnd + 4, padding - 6);
        std::fill(out.begin() + packEnd + 6, out.end(), uchar(0xFF));
    }
    return out;
}

// IDX reading -------------------------------------------------------------------------------------

void SubDVD::readIdx(int requestedLangIdx)
{
    // Goes through the index line by line, and the order of lines counts: a size, time offset or
    // langidx line affects only what follows it, and each timestamp belongs to the id line before
    // it. With requestedLangIdx -1 the stream is chosen by the file's langidx line, or is 0
    // without one.
    StreamHost *engine = subtitleProcessor;
    QFile file(idxFileName);
    const QString refused = RegularFile::openOrRefuse(
        file, QStringLiteral("Idx file '%1' can not be opened for reading: %2"), QStringLiteral("an index"));
    if (!refused.isEmpty())
        throw refused;
    // VobSub index files are 8-bit text; decode them as Latin-1 whatever the locale.
    const QString text = QString::fromLatin1(file.readAll());
    file.close();

    // A requested stream holds even when the file has no "langidx" line to replace.
    int langIdxInUse = requestedLangIdx >= 0 ? requestedLangIdx : 0;
    bool skipping = false;
    bool found = false;
    // Set by the first caption time no caption can hold: no caption is taken after it.
    QString timeError;

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &rawLine : lines) {
        // Trimming also removes the carriage return that a file with Windows line ends leaves
        // after the split.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first colon parts key from value, since time codes and the filepos and index
        // entries contain colons of their own.
        const int colon = int(line.indexOf(QLatin1Char(':')));
        if (colon < 0 || colon == line.size() - 1) {
            engine->printError(QStringLiteral("Illegal key: %1\n").arg(line));
            continue;
        }
        const QString key = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();

        if (key == QLatin1String("size")) {
            const QStringList parts = value.split(QLatin1Char('x'), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal size: %1").arg(value);
            int w = 0;
            if (!parseInt(parts[0], w) || w < 2)
                throw QStringLiteral("Illegal screen width: %1").arg(parts[0].trimmed());
            if (w > maxAreaSize)
                throw QStringLiteral("Illegal screen width: %1 (a DVD screen is at most %2 wide)").arg(w).arg(maxAreaSize);
            int hgt = 0;
            if (!parseInt(parts[1], hgt) || hgt < 2)
                throw QStringLiteral("Illegal screen height: %1").arg(parts[1].trimmed());
            if (hgt > maxAreaSize)
                throw QStringLiteral("Illegal screen height: %1 (a DVD screen is at most %2 high)").arg(hgt).arg(maxAreaSize);
            // Set only after both numbers have passed. Captions take the size when their timestamp
            // line is read, so those already listed keep the earlier one.
            screenWidth = w;
            screenHeight = hgt;
        } else if (key == QLatin1String("org")) {
            const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal origin: %1").arg(value);
            int x = 0;
            if (!parseInt(parts[0], x) || x < 0)
                throw QStringLiteral("Illegal x origin: %1").arg(parts[0].trimmed());
            if (x >= maxAreaSize)
                throw QStringLiteral("Illegal x origin: %1 (at most %2)").arg(x).arg(maxAreaSize - 1);
            int y = 0;
            if (!parseInt(parts[1], y) || y < 0)
                throw QStringLiteral("Illegal y origin: %1").arg(parts[1].trimmed());
            if (y >= maxAreaSize)
                throw QStringLiteral("Illegal y origin: %1 (at most %2)").arg(y).arg(maxAreaSize - 1);
            originX = x;
            originY = y;
        } else if (key == QLatin1String("time offset")) {
            int ms = 0;
            bool ok = false;
            if (parseInt(value, ms)) {
                // A plain number is in milliseconds, and 90 ticks make one: -500 gives -45000. The
                // product is made in 64 bits and must fit an int, which limits the offset to about
                // 6.6 hours either way.
                const qint64 ticks = qint64(ms) * 90;
                ok = ticks >= INT_MIN && ticks <= INT_MAX;
                if (ok)
                    timeOffsetPTS = int(ticks);
            } else {
                // A time code is converted to ticks already.
                const int ticks = TimeUtil::timeStrToPTS(value, &ok);
                if (ok)
                    timeOffsetPTS = ticks;
            }
            if (!ok)
                throw QStringLiteral("Illegal time offset: %1").arg(value);
        } else if (key == QLatin1String("palette")) {
            // Empty parts are kept so that a missing colour is refused as an illegal entry;
            // dropping it would move all later colours one index down.
            const QStringList parts = value.split(QLatin1Char(','), Qt::KeepEmptyParts);
            if (parts.size() < 1 || parts.size() > 16)
                throw QStringLiteral("Illegal palette definition: %1").arg(value);
            for (int i = 0; i < parts.size(); ++i) {
                bool ok = false;
                // Entries are hexadecimal without a prefix. A failed conversion stops the read,
                // but the entries before it have been stored by then; a list of fewer than 16
                // leaves the remaining entries as they were.
                const int color = parts[i].trimmed().toInt(&ok, 16);
                if (!ok || color == -1)
                    throw QStringLiteral("Illegal palette entry: %1").arg(parts[i]);
                srcPalette->setARGB(i, QRgb(quint32(color)));
            }
        } else if (key == QLatin1String("langidx")) {
            if (requestedLangIdx == -1) {
                int v = -1;
                if (!parseInt(value, v))
                    v = -1;
                if (v < 0)
                    throw QStringLiteral("Illegal language idx: %1").arg(v);
                // Id lines are compared as they are read, so this choice counts only for those
                // after it.
                langIdxInUse = v;
            } else {
                langIdxInUse = requestedLangIdx;
            }
        } else if (key == QLatin1String("id")) {
            // For "en, index: 0" this takes "en"; a value without any part gives an empty code,
            // which then counts as an illegal id.
            QString code = value.split(QLatin1Char(','), Qt::SkipEmptyParts).value(0).trimmed();
            QString name = QStringLiteral("?");
            int row = -1;
            if (code.size() != 2) {
                // Other tools write ISO 639-2 codes or "und" here: the stream stays usable, unnamed.
                engine->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
            } else {
                // These two-letter codes were replaced in ISO 639-1, so they are exchanged before
                // the lookup in the languages table.
                if (code == QLatin1String("iw")) {
                    engine->printWarning(
                        QStringLiteral("IDX file uses deprecated language code: 'iw'. Changing to 'he'.\n"));
                    code = QStringLiteral("he");
                } else if (code == QLatin1String("ji")) {
                    engine->printWarning(
                        QStringLiteral("IDX file uses deprecated language code: 'ji'. Changing to 'yi'.\n"));
                    code = QStringLiteral("yi");
                }
                row = languageRow(code, LanguageColumn::Iso639_1);
                if (row >= 0)
                    name = QString::fromUtf8(languages[size_t(row)][0]);
                if (row < 0)
                    engine->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
            }
            // Empty parts dropped: "en, index:" names no index either.
            const QStringList indexParts = value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            // The split at the colon leaves "en, index" and " 0", so the number is the second
            // part. Without it the line is a counted error and the choice of stream stays as it
            // was.
            if (indexParts.size() < 2) {
                engine->printError(QStringLiteral("Missing index key: %1\n").arg(value));
                continue;
            }
            int index = -1;
            if (!parseInt(indexParts[1], index))
                index = -1;
            if (index < 0)
                throw QStringLiteral("Illegal language index: %1").arg(index);
            if (index == langIdxInUse) {
                langIdx = langIdxInUse;
                // An unknown code leaves languageIdx at its former value; the stream is still
                // selected by its index.
                if (row >= 0)
                    languageIdx = row;
                // readSubFrame uses this index to tell the packets of this stream from the others.
                streamIndex = index;
                found = true;
                skipping = false;
            } else {
                engine->printWarning(
                    QStringLiteral("Language id %1(index:%2) inactive -> ignored\n").arg(code).arg(index));
                // Timestamps are passed over from here until an id line with the wanted index
                // comes.
                skipping = true;
            }
            // Sent for inactive streams too, so the listener learns of each stream with a valid
            // index: "00 - English", or "03 - ?" when the code is unknown.
            emit addLanguage(QStringLiteral("%1 - %2").arg(index, 2, 10, QLatin1Char('0')).arg(name));
        } else if (key == QLatin1String("timestamp")) {
            if (skipping || !timeError.isEmpty())
                continue;
            const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (parts.size() < 2)
                throw QStringLiteral("Illegal timestamp entry: %1").arg(value);
            bool ok = false;
            const qint64 time = TimeUtil::timeStrToTicks(parts[0], &ok);
            if (!ok)
                throw QStringLiteral("Illegal timestamp: %1").arg(parts[0]);
            const QStringList position = parts[1].trimmed().toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
            if (position.size() < 2)
                throw QStringLiteral("Missing filepos: %1").arg(value);
            // The position is a hexadecimal byte offset: 000001800 is 6144, the start of the
            // fourth pack. One that does not fit an int is refused; whether it lies within the SUB
            // file is tested in readSubFrame.
            const int filePos = position[1].trimmed().toInt(&ok, 16);
            if (!ok || filePos < 0)
                throw QStringLiteral("Illegal filepos: %1").arg(position[1]);
            // Added in 64 bits, so a large offset cannot wrap. A negative sum that fits an int is
            // kept, as a negative offset can put early captions before zero.
            const qint64 start = time + timeOffsetPTS;
            if (start < INT_MIN)
                throw QStringLiteral("Illegal timestamp: %1").arg(parts[0]);
            if (start > TimeUtil::maxPTS) {
                timeError = TimeUtil::timeBeyondLimitText(int(subPictures.size()) + 1, start);
                continue;
            }

            auto caption = std::make_unique<SubPictureDVD>();
            caption->width = screenWidth;
            caption->height = screenHeight;
            caption->startTime = int(start);
            caption->offset = filePos;
            // Kept in the order of the index, which readAllSubFrames needs to find where each
            // caption's packs end.
            subPictures.push_back(std::move(caption));
        }
    }

    if (!found)
        throw QStringLiteral("langidx: %1 does not match an index in the IDX file. Unable to read any subpictures.")
            .arg(langIdxInUse);
    // Throws when no caption came before the bad time; otherwise the captions read so far stay and
    // the error is counted.
    if (!timeError.isEmpty())
        stream_reading::keepCaptionsBefore(*engine, timeError, subPictures.size());
    if (subPictures.empty())
        throw QStringLiteral("No subpictures were detected in IDX file.");
    // The same count that readAllSubFrames reports as its final progress.
    emit maxProgressChanged(int(subPictures.size()));
}

// IDX writing -------------------------------------------------------------------------------------

void SubDVD::writeIdx(const QString &fileName, SubPicture *screen, const QVector<int> &fileOffsets,
                      const QVector<int> &startTimes, Palette *idxPalette)
{
    // Entry i of startTimes and entry i of fileOffsets describe the same caption. The captions'
    // own times are not read here, so both lists must be in the order in which the packs were
    // written.
    StreamHost *engine = subtitleProcessor;
    const int cropOfsY = engine->cropOfsY;
    // Without a caption to take the screen from, the stream's own screen size is written.
    const int screenW = screen ? screen->width : screenWidth;
    const int screenH = screen ? screen->height : screenHeight;
    // An index outside the languages table falls back to its first row, so the lookups below stay
    // within the table.
    int row = engine->languageIdx;
    if (row < 0 || row >= languageCount)
        row = 0;
    const QString languageName = QString::fromUtf8(languages[row][0]);

    // The mask drops the alpha, which an index palette does not hold: opaque white, ffffffff, is
    // written as ffffff.
    QStringList colors;
    for (int i = 0; i < idxPalette->getSize(); ++i)
        colors << QStringLiteral("%1").arg(idxPalette->getARGB(i) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));

    // The crop is taken off at top and bottom: a 576-line screen with a crop offset of 74 gives
    // 428. The time offset is 0 because the timestamps are written as final times, and both index
    // entries are 0 to match the stream id 0x20 in the packets of createSubFrame.
    QStringList lines{
        QStringLiteral("# VobSub index file, v7 (do not modify this line!)"),
        QStringLiteral("# Created by ") + QString::fromUtf8(programNameVersion),
        QString(),
        QStringLiteral("# Frame size"),
        QStringLiteral("size: %1x%2").arg(screenW).arg(screenH - 2 * cropOfsY),
        QString(),
        QStringLiteral("# Origin - upper-left corner"),
        QStringLiteral("org: 0, 0"),
        QString(),
        QStringLiteral("# Scaling"),
        QStringLiteral("scale: 100%, 100%"),
        QString(),
        QStringLiteral("# Alpha blending"),
        QStringLiteral("alpha: 100%"),
        QString(),
        QStringLiteral("# Smoothing"),
        QStringLiteral("smooth: OFF"),
        QString(),
        QStringLiteral("# Fade in/out in milliseconds"),
        QStringLiteral("fadein/out: 0, 0"),
        QString(),
        QStringLiteral("# Force subtitle placement relative to (org.x, org.y)"),
        QStringLiteral("align: OFF at LEFT TOP"),
        QString(),
        QStringLiteral("# For correcting non-progressive desync. (in millisecs or hh:mm:ss:ms)"),
        QStringLiteral("time offset: 0"),
        QString(),
        QStringLiteral("# ON: displays only forced subtitles, OFF: shows everything"),
        QStringLiteral("forced subs: OFF"),
        QString(),
        QStringLiteral("# The palette of the generated file"),
        QStringLiteral("palette: ") + colors.join(QStringLiteral(", ")),
        QString(),
        QStringLiteral("# Custom colors (transp idxs and the four colors)"),
        QStringLiteral("custom colors: OFF, tridx: 1000, colors: 000000, 444444, 888888, cccccc"),
        QString(),
        QStringLiteral("# Language index in use"),
        QStringLiteral("langidx: 0"),
        QString(),
        QStringLiteral("# ") + languageName,
        QStringLiteral("id: %1, index: 0").arg(QLatin1String(languages[row][1])),
        QStringLiteral("# Decomment next line to activate alternative name in DirectVobSub / Windows Media Player 6.x"),
        QStringLiteral("# alt: ") + languageName,
        QStringLiteral("# Vob/Cell ID: 1, 1 (PTS: 0)"),
    };
    for (int i = 0; i < startTimes.size(); ++i) {
        int start = startTimes[i];
        // Other IDX readers reject a "-" in the time: such a caption is written at 0.
        if (start < 0) {
            engine->printWarning(
                QStringLiteral("Caption %1 starts at a negative time (%2): written as %3\n")
                    .arg(i + 1).arg(TimeUtil::ptsToTimeStr(start), TimeUtil::ptsToTimeStrIdx(0)));
            // Changes only the time written to the index; the caption's PTS in the SUB file is
            // made in createSubFrame and stays negative.
            start = 0;
        }
        // The file position has nine hexadecimal digits, so 6144 becomes 000001800. value(i) gives
        // 0 where fileOffsets is shorter than startTimes.
        lines << QStringLiteral("timestamp: %1, filepos: %2")
                     .arg(TimeUtil::ptsToTimeStrIdx(start))
                     .arg(quint32(fileOffsets.value(i)), 9, 16, QLatin1Char('0'));
    }

#ifdef Q_OS_WIN
    const QString lineEnd = QStringLiteral("\r\n");
#else
    const QString lineEnd = QStringLiteral("\n");
#endif
    // Latin-1 is also what readIdx decodes, so names within it survive a round trip. The last line
    // gets a line end as well.
    const QByteArray bytes = (lines.join(lineEnd) + lineEnd).toLatin1();
    writeWholeFile(fileName, bytes);
}
