// DVD SUP stream: reads and writes "SP" packets of subpicture units and the IFO file that goes with them.
#include "streams/dvd/SupDVD.h"

#include <algorithm>

#include <QFile>

#include "core/Bitmap.h"
#include "core/ByteWriter.h"
#include "core/Constants.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/WholeFile.h"
#include "streams/StreamHost.h"
#include "streams/StreamReading.h"

namespace {

// Packet header: "SP", start time (little-endian), four zero bytes; the SPU follows.
constexpr int packetHeaderSize = 10;
constexpr int packetIdentifier = 0x5350;

// IFO layout: fields read and written, byte offsets from the start of the file.
namespace Ifo {
constexpr int sectorSize = 2048;
constexpr int fileSize = 3 * sectorSize;
constexpr int identifierLength = 12;
constexpr int lastSectorOfIfo = 0x01C;
// The title set's last sector goes into reserved bytes; 0x00C, its usual field, stays 0. No reader looks.
constexpr int lastSectorOfTitleSet = 0x012;
constexpr int headerEndAddress = 0x080;
constexpr int titleSearchSector = 0x0C8;
constexpr int pgciSector = 0x0CC;
constexpr int menuVideoAttributes = 0x100;
constexpr int videoAttributes = 0x200;
constexpr int subpictureStreams = 0x254;
constexpr int subpictureAttributes = 0x256;
constexpr int subpictureLanguage = 0x258;
constexpr int pgciFirstPgcOffset = 12;   // relative to the PGCI
constexpr int pgcColorTable = 0xA4;      // relative to the PGC; 16 entries of 0, Y, Cr, Cb
constexpr int colorTableSize = 16 * 4;
constexpr int attributesNtsc = 0x4F01;
constexpr int attributesPal = 0x5F01;
} // namespace Ifo

const int ifoScreenWidths[4] = {720, 704, 352, 352};
const int ifoScreenHeightsNtsc[4] = {480, 480, 480, 240};
const int ifoScreenHeightsPal[4] = {576, 576, 576, 288};

// The text FileBuffer gives for a read outside the file, for offsets it cannot be handed (beyond 32 bits).
[[noreturn]] void throwOutOfBounds(qint64 offset, const QString &fileName)
{
    throw QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(offset).arg(fileName);
}

// An offset computed from the file (sector numbers, relative offsets) is a claim: the whole field
// of count bytes must lie inside the file before it is read.
int checkedOffset(qint64 offset, int count, const FileBuffer &file)
{
    if (offset < 0 || offset > qint64(file.getLength()) - count)
        throwOutOfBounds(offset, file.getFileName());
    return int(offset);
}

} // namespace

SupDVD::SupDVD(const QString &supFileName, const QString &ifoFileName, StreamHost *engine)
    : supFileName(supFileName),
      ifoFileName(ifoFileName),
      ifoHeader({'D', 'V', 'D', 'V', 'I', 'D', 'E', 'O', '-', 'V', 'T', 'S'}),
      controlHeader(controlTemplate())
{
    subtitleProcessor = engine;
}

SupDVD::~SupDVD() = default;

// SUP reading -------------------------------------------------------------------------------------

void SupDVD::readAllSupFrames()
{
    fileBuffer = std::make_unique<FileBuffer>(supFileName);
    const int fileSize = fileBuffer->getLength();
    if (fileSize == 0)
        throw QStringLiteral("SUP file is empty. No subtitles can be read.");
    emit maxProgressChanged(fileSize);

    int offset = 0;
    int counter = 1;
    while (offset < fileSize) {
        stream_reading::throwIfCancelled(*subtitleProcessor);
        subtitleProcessor->printX(QStringLiteral("# %1\n").arg(counter));
        emit currentProgressChanged(offset);
        subtitleProcessor->print(QStringLiteral("Ofs: %1\n").arg(hexText(offset)));
        try {
            offset = readSupFrame(offset);
        } catch (const QString &error) {
            // Packets follow one another: behind a damaged one there is no next packet to find.
            stream_reading::keepCaptionsBefore(*subtitleProcessor, error, subPictures.size());
            break;
        }
        ++counter;
    }
    stream_reading::throwIfCancelled(*subtitleProcessor);
    stream_reading::putInStartOrder(*subtitleProcessor, subPictures);
    countForcedFrames();
    emit currentProgressChanged(fileSize);
    subtitleProcessor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

int SupDVD::readSupFrame(int offset)
{
    FileBuffer &file = *fileBuffer;
    const qint64 left = qint64(file.getLength()) - offset;
    if (left >= 2 && file.getWord(offset) != packetIdentifier)
        throw QStringLiteral("Missing packet identifier at ofs: %1").arg(hexText(offset));
    const auto cutOff = [&](qint64 needed) {
        return QStringLiteral("Packet at ofs %1 is cut off by the end of the SUP file: it needs %2 bytes, %3 are left")
            .arg(hexText(offset)).arg(needed).arg(left);
    };
    // Packet header and SPU header.
    if (left < packetHeaderSize + 4)
        throw cutOff(packetHeaderSize + 4);

    auto caption = std::make_unique<SubPictureDVD>();
    caption->offset = offset;
    caption->width = screenWidth;
    caption->height = screenHeight;
    // The time field is unsigned; what a caption cannot hold ends the read.
    const int captionNumber = int(subPictures.size()) + 1;
    const qint64 startTime = qint64(quint32(file.getDWordLE(offset + 2))) + timeOffsetPTS;
    stream_reading::checkCaptionTime(captionNumber, startTime);
    caption->startTime = int(startTime);

    const int spuSize = file.getWord(offset + packetHeaderSize);
    const int controlOffset = file.getWord(offset + packetHeaderSize + 2);
    // Below 2 the run-length bytes would have a negative length; beyond the SPU the control block.
    const int controlSize = spuSize - controlOffset - 2;
    if (controlOffset < 2 || controlSize < 0)
        throw QStringLiteral("Invalid control buffer size");

    // The whole SPU must be in the file: the parse reads its control block now, decoding its fields later.
    const qint64 packetEnd = qint64(offset) + packetHeaderSize + spuSize;
    const qint64 controlFileOffset = qint64(offset) + packetHeaderSize + 2 + controlOffset;
    if (packetEnd > file.getLength())
        throw cutOff(packetHeaderSize + spuSize);

    // The run-length bytes end with the first DCSQ's delay, which the parse is not handed.
    ImageObjectFragment fragment;
    fragment.imagePacketSize = controlOffset - 2;
    fragment.imageBufferOfs = offset + packetHeaderSize + 4;
    caption->rleFragments.append(fragment);
    caption->rleSize = controlOffset - 2;

    QVector<uchar> controlBuffer(controlSize, 0);
    file.getBytes(int(controlFileOffset), controlBuffer, controlSize);
    const qint64 endTime = parseControlBlock(controlBuffer, controlOffset, int(controlFileOffset), caption.get(),
                                             numForcedFrames, SpuContainer::Sup);
    stream_reading::checkCaptionTime(captionNumber, endTime);

    subPictures.push_back(std::move(caption));
    return int(packetEnd);
}

// SUP writing -------------------------------------------------------------------------------------

QVector<uchar> SupDVD::createSupFrame(SubPictureDVD *caption, Bitmap *image)
{
    const QVector<uchar> even = encodeLines(image, true);
    const QVector<uchar> odd = encodeLines(image, false);
    // Patched in a copy: an export makes the packets of several captions at once.
    QVector<uchar> controlHeader = this->controlHeader;
    const SpuControlBlock control = buildControlBlock(controlHeader, caption, image, int(even.size()), int(odd.size()));

    QVector<uchar> packet(packetHeaderSize + 4 + even.size() + odd.size() + control.block.size(), 0);
    packet[0] = 'S';
    packet[1] = 'P';
    const quint32 start = quint32(caption->startTime);
    for (int i = 0; i < 4; ++i)
        packet[2 + i] = uchar((start >> (8 * i)) & 0xFF);
    ByteWriter::setWord(packet, packetHeaderSize, control.spuSize);
    ByteWriter::setWord(packet, packetHeaderSize + 2, control.controlOffset);
    auto out = packet.begin() + packetHeaderSize + 4;
    out = std::copy(even.constBegin(), even.constEnd(), out);
    out = std::copy(odd.constBegin(), odd.constEnd(), out);
    std::copy(control.block.constBegin(), control.block.constEnd(), out);
    return packet;
}

// IFO reading -------------------------------------------------------------------------------------

void SupDVD::readIfo()
{
    fileBuffer = std::make_unique<FileBuffer>(ifoFileName);
    FileBuffer &file = *fileBuffer;
    StreamHost *engine = subtitleProcessor;

    for (int i = 0; i < Ifo::identifierLength; ++i)
        if (file.getByte(i) != ifoHeader[i])
            throw QStringLiteral("Not a valid IFO file.");

    const int attributes = file.getWord(Ifo::videoAttributes);
    const bool ntsc = ((attributes >> 12) & 3) == 0;
    const int resolutionCode = (attributes >> 3) & 3;
    screenWidth = ifoScreenWidths[resolutionCode];
    screenHeight = ntsc ? ifoScreenHeightsNtsc[resolutionCode] : ifoScreenHeightsPal[resolutionCode];
    engine->print(QStringLiteral("Resolution: %1x%2\n").arg(screenWidth).arg(screenHeight));

    // Sector numbers and relative offsets are unsigned 32-bit fields: kept in 64 bits, they can
    // neither wrap nor turn negative before they are checked against the file.
    const qint64 pgciOffset = qint64(quint32(file.getDWord(Ifo::pgciSector))) * Ifo::sectorSize;

    if (file.getWord(Ifo::subpictureStreams) > 0 && file.getByte(Ifo::subpictureAttributes) == 1) {
        const QString code = QString(QChar(file.getByte(Ifo::subpictureLanguage)))
                             + QChar(file.getByte(Ifo::subpictureLanguage + 1));
        const int row = languageRow(code, LanguageColumn::Iso639_1, Qt::CaseInsensitive);
        if (row >= 0) {
            languageIdx = row;
            engine->print(QStringLiteral("Set language to: %1\n").arg(code));
        } else {
            engine->printWarning(QStringLiteral("Illegal language id: %1\n").arg(code));
        }
    } else {
        engine->printWarning(QStringLiteral("Missing language id.\n"));
    }

    const int pgcPointer = checkedOffset(pgciOffset + Ifo::pgciFirstPgcOffset, 4, file);
    const qint64 pgcOffset = pgciOffset + quint32(file.getDWord(pgcPointer));
    engine->print(QStringLiteral("Reading palette from offset: %1\n").arg(hexText(pgcOffset)));

    const int table = checkedOffset(pgcOffset + Ifo::pgcColorTable, Ifo::colorTableSize, file);
    for (int i = 0; i < 16; ++i) {
        const int entry = table + 4 * i;
        const int y = file.getByte(entry + 1);
        const int cr = file.getByte(entry + 2);
        const int cb = file.getByte(entry + 3);
        srcPalette->setYCbCr(i, y, cb, cr);
    }
}

// IFO writing -------------------------------------------------------------------------------------

void SupDVD::writeIfo(const QString &fileName, SubPicture *screen, Palette *ifoPalette)
{
    QVector<uchar> image(Ifo::fileSize, 0);

    ByteWriter::setString(image, 0, QStringLiteral("DVDVIDEO-VTS"));
    ByteWriter::setDWord(image, Ifo::lastSectorOfTitleSet, 4);
    ByteWriter::setDWord(image, Ifo::lastSectorOfIfo, 4);
    ByteWriter::setDWord(image, Ifo::headerEndAddress, Ifo::sectorSize - 1);
    ByteWriter::setDWord(image, Ifo::titleSearchSector, 1);
    ByteWriter::setDWord(image, Ifo::pgciSector, 2);
    const int attributes = screen->height == 480 ? Ifo::attributesNtsc : Ifo::attributesPal;
    ByteWriter::setWord(image, Ifo::menuVideoAttributes, attributes);
    ByteWriter::setWord(image, Ifo::videoAttributes, attributes);
    ByteWriter::setWord(image, Ifo::subpictureStreams, 1);
    ByteWriter::setByte(image, Ifo::subpictureAttributes, 1);
    // A language index from outside the table (an old settings file) falls back to the first row.
    int row = subtitleProcessor->languageIdx;
    if (row < 0 || row >= languageCount)
        row = 0;
    ByteWriter::setString(image, Ifo::subpictureLanguage, QString::fromLatin1(languages[size_t(row)][1]));

    // Sector 1: title search-pointer table with one title.
    const int tt = Ifo::sectorSize;
    ByteWriter::setWord(image, tt + 0x00, 1);
    ByteWriter::setDWord(image, tt + 0x04, 15);
    ByteWriter::setDWord(image, tt + 0x08, 12);
    ByteWriter::setWord(image, tt + 0x0C, 1);
    ByteWriter::setWord(image, tt + 0x0E, 1);

    // Sector 2: the PGCI with one program chain, which carries the colour table.
    const int pgci = 2 * Ifo::sectorSize;
    const int pgc = pgci + 16;
    ByteWriter::setWord(image, pgci + 0x00, 1);
    ByteWriter::setDWord(image, pgci + 0x04, 281);
    ByteWriter::setDWord(image, pgci + 0x08, int(0x81000000u));
    ByteWriter::setDWord(image, pgci + 0x0C, pgc - pgci);
    ByteWriter::setByte(image, pgc + 0x02, 1);
    ByteWriter::setByte(image, pgc + 0x03, 1);
    const int colors = std::min(16, ifoPalette->getSize());
    for (int i = 0; i < colors; ++i) {
        const QVector<int> ycbcr = ifoPalette->getYCbCr(i);
        const int entry = pgc + Ifo::pgcColorTable + 4 * i;
        ByteWriter::setByte(image, entry + 1, ycbcr[0]);
        ByteWriter::setByte(image, entry + 2, ycbcr[2]);
        ByteWriter::setByte(image, entry + 3, ycbcr[1]);
    }

    writeWholeFile(fileName, QByteArray(reinterpret_cast<const char *>(image.constData()), int(image.size())));
}
