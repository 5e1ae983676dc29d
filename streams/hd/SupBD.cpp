// Blu-ray presentation-graphics SUP stream: segment parsing, caption assembly, decoding and writing.
#include "streams/hd/SupBD.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QImage>

#include "core/Bitmap.h"
#include "core/ByteWriter.h"
#include "core/DitheringQuantizer.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/Palette.h"
#include "core/PaletteInfo.h"
#include "core/SubPictureBD.h"
#include "core/TimeUtil.h"
#include "streams/StreamHost.h"

namespace {

constexpr int headerSize = 13;
constexpr int pcsObjectSize = 19;      // a PCS payload that places one composition object
constexpr int odsFirstHeaderSize = 11;
constexpr int odsNextHeaderSize = 4;
// Largest run-length pieces that fit one segment (payload size is 16 bits) behind the ODS headers.
constexpr int maxFirstPiece = 65508;
constexpr int maxNextPiece = 65515;
// Objects lie within the screen, whose size a PCS gives in 16 bits; real streams stay at 1920x1080.
// Anything beyond this many pixels comes from a damaged file and is not allocated.
constexpr qint64 maxObjectPixels = 4096 * 4096;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

int clampTicks(qint64 ticks)
{
    // A segment time before 0 would wrap to a huge unsigned value in the 32-bit field.
    return int(std::clamp<qint64>(ticks, 0, INT_MAX));
}

QString noObjectText(const SubPictureBD *caption)
{
    return QStringLiteral("Caption at %1 shows no image object.")
        .arg(TimeUtil::ptsToTimeStr(caption->startTime));
}

} // namespace

// Reader state of one readAllSupFrames call and the handling of each segment kind.
class SupBD::Assembler {
public:
    explicit Assembler(SupBD &stream) : bd(stream), engine(*stream.subtitleProcessor) {}

    void onSegment(const SupSegment &segment, int offset);
    void finish();

private:
    void onPCS(const SupSegment &segment, int offset);
    void onEpochStart(const SupSegment &segment, int offset);
    void onUpdate(const SupSegment &segment, int offset);
    void onWDS(const SupSegment &segment, int offset);
    void onPDS(const SupSegment &segment, int offset);
    void onODS(const SupSegment &segment, int offset);
    void onEND(int offset);
    void mergeIntoPrevious();
    void dropFailedEpoch();

    SubPictureBD *lastCaption() const
    {
        return bd.subPictures.empty() ? nullptr : bd.subPictures.back().get();
    }

    SupBD &bd;
    StreamHost &engine;
    SubPictureBD *curCaption = nullptr;
    SubPictureBD *prevCaption = nullptr;
    // The copy of curCaption made before the last PCS that changed the composition number, while it
    // is not in the list; savedCaption points to it, or to the list entry it became at a split.
    std::unique_ptr<SubPictureBD> savedCopy;
    SubPictureBD *savedCaption = nullptr;
    // Whether curCaption was opened by the epoch being read (an epoch start or a split), rather than
    // being an earlier caption that the epoch was merged into.
    bool curOpenedByEpoch = false;
    int pcsCompNum = -1;
    int endCompNum = -1;
    CompositionState pcsState = CompositionState::Invalid;
    bool pcsPaletteUpdate = false;
    int pcsPts = 0;
    bool pcsHasObject = false;
    int pdsCount = 0;
    int odsCount = 0;
    int pdsCountAtEnd = 0;
    int odsCountAtStart = 0;
};

SupBD::SupBD(const QString &fileName, StreamHost *engine)
    : QObject(nullptr)
    , supFileName(fileName)
    , subtitleProcessor(engine)
    , packetHeader{0x50, 0x47, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
    , headerPCSStart{0, 0, 0, 0, 0x10, 0, 0, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}
    , headerPCSEnd{0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0}
    , headerODSFirst{0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}
    , headerODSNext{0, 0, 0, 0x40}
    , headerWDS{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}
{
}

SupBD::~SupBD() = default;

FileBuffer &SupBD::file()
{
    if (!fileBuffer)
        throw QStringLiteral("No Blu-ray SUP file has been read.");
    return *fileBuffer;
}

// ---------------------------------------------------------------------------------------------
// Segment parsing

SupSegment SupBD::readSegment(int offset)
{
    FileBuffer &fb = file();
    const int length = fb.getLength();
    if (offset < 0 || offset > length - 2 || fb.getWord(offset) != 0x5047)
        throw QStringLiteral("PG missing at index ") + hexText(offset, 8);
    if (length - offset < headerSize)
        throw QStringLiteral("Segment header at offset %1 is cut off by the end of the file (%2 of %3 bytes)")
            .arg(hexText(offset, 8))
            .arg(length - offset)
            .arg(headerSize);
    SupSegment segment;
    segment.timestamp = fb.getDWord(offset + 2);
    segment.type = fb.getByte(offset + 10);
    segment.size = fb.getWord(offset + 11);
    segment.offset = offset + headerSize;
    if (segment.size > length - segment.offset)
        throw QStringLiteral("Segment at offset %1 announces %2 payload bytes, but the file ends %3 bytes after its header")
            .arg(hexText(offset, 8))
            .arg(segment.size)
            .arg(length - segment.offset);
    return segment;
}

CompositionState SupBD::getCompositionState(const SupSegment &pcs)
{
    if (pcs.size < 8)
        return CompositionState::Invalid;
    switch (file().getByte(pcs.offset + 7)) {
    case 0x00:
        return CompositionState::Normal;
    case 0x40:
        return CompositionState::AcquPoint;
    case 0x80:
        return CompositionState::EpochStart;
    case 0xC0:
        return CompositionState::EpochContinue;
    default:
        return CompositionState::Invalid;
    }
}

ImageObject *SupBD::objectForUpdate(SubPictureBD *caption, int id, int *position)
{
    QVector<std::shared_ptr<ImageObject>> &list = caption->imageObjectList;
    int at = -1;
    const auto known = objectPositions.constFind(id);
    if (known != objectPositions.cend() && known.value() >= 0 && known.value() < list.size())
        at = known.value();
    if (at < 0) {
        list.append(std::make_shared<ImageObject>());
        at = int(list.size()) - 1;
        objectPositions.insert(id, at);
    }
    // Non-const access detaches the list from a copy's, so use_count sees every caption holding it.
    std::shared_ptr<ImageObject> &object = list[at];
    if (object.use_count() > 1)
        object = std::make_shared<ImageObject>(*object);
    *position = at;
    return object.get();
}

void SupBD::parsePCS(const SupSegment &pcs, SubPictureBD *caption, QString &message)
{
    const int p = pcs.offset;
    const int s = pcs.size;
    if (s < 4)
        return;
    FileBuffer &fb = file();
    caption->width = fb.getWord(p);
    caption->height = fb.getWord(p + 2);
    // Fields beyond the payload are absent: without the object count or the object id, no object.
    if (s < 11 || fb.getByte(p + 10) == 0 || s < 13)
        return;
    const int paletteId = fb.getByte(p + 9);
    const int id = fb.getWord(p + 11);
    message = QStringLiteral("palID: %1, objID: %2").arg(paletteId).arg(id);
    int position = 0;
    ImageObject *object = objectForUpdate(caption, id, &position);
    object->paletteID = paletteId;
    caption->objectID = position;
    if (s >= pcsObjectSize) {
        caption->type = fb.getByte(p + 4);
        caption->isForced = (fb.getByte(p + 14) & 0x40) != 0;
        caption->compNum = fb.getWord(p + 5);
        object->xOfs = fb.getWord(p + 15);
        object->yOfs = fb.getWord(p + 17);
    }
}

void SupBD::parseWDS(const SupSegment &wds, SubPictureBD *caption)
{
    if (wds.size < 10)
        return;
    FileBuffer &fb = file();
    const int p = wds.offset;
    caption->xWindow = fb.getWord(p + 2);
    caption->yWindow = fb.getWord(p + 4);
    caption->windowWidth = fb.getWord(p + 6);
    caption->windowHeight = fb.getWord(p + 8);
}

int SupBD::parsePDS(const SupSegment &pds, SubPictureBD *caption, QString &message)
{
    const int p = pds.offset;
    const int s = pds.size;
    if (s < 2) {
        message = QStringLiteral("Palette segment at offset %1 too short for its palette id (%2 bytes)")
                      .arg(hexText(p, 8))
                      .arg(s);
        return -1;
    }
    FileBuffer &fb = file();
    const int paletteId = fb.getByte(p);
    const int version = fb.getByte(p + 1);
    if (caption->palettes.isEmpty())
        caption->palettes.resize(8);
    if (paletteId > 7) {
        message = QStringLiteral("Illegal palette id at offset %1").arg(hexText(p, 8));
        return -1;
    }
    const int entries = (s - 2) / 5;
    caption->palettes[paletteId].append(PaletteInfo{p + 2, entries});
    message = QStringLiteral("ID: %1, update: %2, %3 entries").arg(paletteId).arg(version).arg(entries);
    return entries;
}

bool SupBD::parseODS(const SupSegment &ods, SubPictureBD *caption, QString &message)
{
    const int p = ods.offset;
    const int s = ods.size;
    if (s < odsNextHeaderSize) {
        subtitleProcessor->printWarning(
            QStringLiteral("Object segment at offset %1 too short for its header (%2 bytes) - ignored\n")
                .arg(hexText(p, 8))
                .arg(s));
        return false;
    }
    FileBuffer &fb = file();
    const int id = fb.getWord(p);
    const int version = fb.getByte(p + 2);
    const int flags = fb.getByte(p + 3);
    const bool first = (flags & 0x80) != 0;
    const bool last = (flags & 0x40) != 0;
    int position = 0;
    ImageObject *object = objectForUpdate(caption, id, &position);

    if (object->fragmentList.isEmpty() || first) {
        if (s < odsFirstHeaderSize) {
            subtitleProcessor->printWarning(
                QStringLiteral("Object segment at offset %1 too short for a first fragment (%2 bytes) - ignored\n")
                    .arg(hexText(p, 8))
                    .arg(s));
            return false;
        }
        const int width = fb.getWord(p + 7);
        const int height = fb.getWord(p + 9);
        if (width > caption->width || height > caption->height) {
            subtitleProcessor->printWarning(QStringLiteral("Invalid image size - ignored\n"));
            return false;
        }
        object->fragmentList = {ImageObjectFragment{s - odsFirstHeaderSize, p + odsFirstHeaderSize}};
        object->width = width;
        object->height = height;
        object->bufferSize = s - odsFirstHeaderSize;
        message = QStringLiteral("ID: %1, update: %2, seq: %3%4%5")
                      .arg(id)
                      .arg(version)
                      .arg(first ? QStringLiteral("first") : QString())
                      .arg(first && last ? QStringLiteral("/") : QString())
                      .arg(last ? QStringLiteral("last") : QString());
        return true;
    }

    object->fragmentList.append(ImageObjectFragment{s - odsNextHeaderSize, p + odsNextHeaderSize});
    object->bufferSize += s - odsNextHeaderSize;
    message = QStringLiteral("ID: %1, update: %2, seq: %3")
                  .arg(id)
                  .arg(version)
                  .arg(last ? QStringLiteral("last") : QString());
    return false;
}

bool SupBD::isPicMergable(SubPictureBD *older, SubPictureBD *newer)
{
    if (!older || !newer)
        return false;
    if (older->endTime != 0
        && qint64(newer->startTime) - older->endTime >= subtitleProcessor->mergePTSdiff)
        return false;
    const ImageObject *a = older->currentImageObject();
    const ImageObject *b = newer->currentImageObject();
    if (!a || !b)
        return false;
    return a->bufferSize == b->bufferSize && a->width == b->width && a->height == b->height;
}

// ---------------------------------------------------------------------------------------------
// Caption assembly

void SupBD::readAllSupFrames()
{
    fileBuffer.reset();
    fileBuffer = std::make_unique<FileBuffer>(supFileName);
    const int fileSize = fileBuffer->getLength();
    objectPositions.clear();
    Assembler assembler(*this);

    try {
        int offset = 0;
        while (offset < fileSize) {
            if (!subtitleProcessor->active.load() && subPictures.empty())
                throw QStringLiteral("Cancelled by user!");
            emit currentProgressChanged(offset);
            const SupSegment segment = readSegment(offset);
            assembler.onSegment(segment, offset);
            offset = segment.offset + segment.size;
        }
    } catch (const QString &error) {
        if (subPictures.empty())
            throw;
        subtitleProcessor->printError(error + QStringLiteral("\n"));
        subtitleProcessor->print(QStringLiteral("Probably not all caption imported due to error.\n"));
    }

    assembler.finish();
    emit currentProgressChanged(fileSize);
    numForcedFrames = int(std::count_if(subPictures.cbegin(), subPictures.cend(),
                                        [](const auto &caption) { return caption->isForced; }));
    subtitleProcessor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

void SupBD::Assembler::onSegment(const SupSegment &segment, int offset)
{
    switch (segment.type) {
    case int(SegmentType::Composition):
        onPCS(segment, offset);
        break;
    case int(SegmentType::Window):
        onWDS(segment, offset);
        break;
    case int(SegmentType::Palette):
        onPDS(segment, offset);
        break;
    case int(SegmentType::Object):
        onODS(segment, offset);
        break;
    case int(SegmentType::End):
        onEND(offset);
        break;
    default:
        engine.printWarning(
            QStringLiteral("<unknown> %1 ofs: %2\n").arg(hexText(segment.type, 2), hexText(offset, 8)));
        break;
    }
}

void SupBD::Assembler::onPCS(const SupSegment &segment, int offset)
{
    FileBuffer &fb = bd.file();
    const int p = segment.offset;
    const int s = segment.size;
    // A PCS too short to carry its composition number names no new composition.
    pcsCompNum = s >= 7 ? fb.getWord(p + 5) : endCompNum;
    pcsState = bd.getCompositionState(segment);
    pcsPaletteUpdate = s >= 9 && fb.getByte(p + 8) == 0x80;
    pcsPts = segment.timestamp;
    // A PCS long enough for an object but with an object count of 0 places none.
    pcsHasObject = s >= pcsObjectSize && fb.getByte(p + 10) != 0;

    switch (pcsState) {
    case CompositionState::Invalid:
        engine.printWarning(QStringLiteral("Illegal composition state at offset %1\n").arg(hexText(offset, 8)));
        break;
    case CompositionState::EpochStart:
        onEpochStart(segment, offset);
        break;
    default:
        onUpdate(segment, offset);
        break;
    }
}

void SupBD::Assembler::onEpochStart(const SupSegment &segment, int offset)
{
    if (!bd.subPictures.empty() && (pdsCount == 0 || odsCount == 0)) {
        dropFailedEpoch();
        endCompNum = pcsCompNum - 1;
        prevCaption = lastCaption();
    } else {
        prevCaption = curCaption;
    }
    // An epoch start always begins a caption, never repeats the display set before it: some
    // generators give it the number of the clearing composition just ended.
    if (pcsCompNum == endCompNum)
        endCompNum = pcsCompNum - 1;

    auto caption = std::make_unique<SubPictureBD>();
    caption->startTime = pcsPts;
    curCaption = caption.get();
    bd.subPictures.push_back(std::move(caption));
    curOpenedByEpoch = true;
    bd.objectPositions.clear();
    engine.printX(QStringLiteral("#> %1 (%2)\n")
                      .arg(bd.subPictures.size())
                      .arg(TimeUtil::ptsToTimeStr(curCaption->startTime)));

    QString message;
    bd.parsePCS(segment, curCaption, message);
    if (prevCaption && prevCaption->endTime == 0)
        prevCaption->endTime = curCaption->startTime;

    QString line = QStringLiteral("PCS ofs:%1, START, size:%2, comp#: %3, forced: %4")
                       .arg(hexText(offset, 8), hexText(segment.size, 4))
                       .arg(pcsCompNum)
                       .arg(boolText(curCaption->isForced));
    line += message.isEmpty() ? QStringLiteral("\n") : QStringLiteral(", ") + message + QStringLiteral("\n");
    line += QStringLiteral("PTS start: %1").arg(TimeUtil::ptsToTimeStr(curCaption->startTime));
    line += QStringLiteral(", screen size: %1*%2\n").arg(curCaption->width).arg(curCaption->height);
    engine.print(line);

    savedCopy.reset();
    savedCaption = nullptr;
    pdsCount = 0;
    odsCount = 0;
    pdsCountAtEnd = 0;
    odsCountAtStart = 0;
}

void SupBD::Assembler::onUpdate(const SupSegment &segment, int offset)
{
    if (!curCaption) {
        engine.printWarning(QStringLiteral("missing start of epoch at offset %1\n").arg(hexText(offset, 8)));
        return;
    }
    QString line = QStringLiteral("PCS ofs:%1, ").arg(hexText(offset, 8));
    switch (pcsState) {
    case CompositionState::AcquPoint:
        line += QStringLiteral("ACQU, ");
        break;
    case CompositionState::EpochContinue:
        line += QStringLiteral("CONT, ");
        break;
    default:
        line += QStringLiteral("NORM, ");
        break;
    }
    line += QStringLiteral(" size: %1, comp#: %2, forced: %3")
                .arg(hexText(segment.size, 4))
                .arg(pcsCompNum)
                .arg(boolText(curCaption->isForced));
    QString message;
    if (pcsCompNum != endCompNum) {
        savedCopy = std::make_unique<SubPictureBD>(*curCaption);
        savedCaption = savedCopy.get();
        bd.parsePCS(segment, curCaption, message);
    }
    if (!message.isEmpty())
        line += QStringLiteral(", ") + message;
    line += QStringLiteral(", pal update: %1\n").arg(boolText(pcsPaletteUpdate));
    line += QStringLiteral("PTS: %1\n").arg(TimeUtil::ptsToTimeStr(pcsPts));
    engine.print(line);
}

void SupBD::Assembler::onWDS(const SupSegment &segment, int offset)
{
    const QString line = QStringLiteral("WDS ofs:%1, size:%2").arg(hexText(offset, 8), hexText(segment.size, 4));
    if (!curCaption) {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(QStringLiteral("Missing PTS start -> ignored\n"));
        return;
    }
    bd.parseWDS(segment, curCaption);
    engine.print(QStringLiteral("%1, dim: %2*%3\n")
                     .arg(line)
                     .arg(curCaption->windowWidth)
                     .arg(curCaption->windowHeight));
}

void SupBD::Assembler::onPDS(const SupSegment &segment, int offset)
{
    const QString line = QStringLiteral("PDS ofs:%1, size:%2").arg(hexText(offset, 8), hexText(segment.size, 4));
    if (pcsCompNum == endCompNum) {
        engine.print(line + QStringLiteral(", comp # unchanged -> ignored\n"));
        return;
    }
    if (!curCaption) {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString message;
    const int entries = bd.parsePDS(segment, curCaption, message);
    if (entries >= 0) {
        engine.print(line + QStringLiteral(", ") + message + QStringLiteral("\n"));
        if (entries > 0)
            ++pdsCount;
    } else {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(message + QStringLiteral("\n"));
    }
}

void SupBD::Assembler::onODS(const SupSegment &segment, int offset)
{
    QString line = QStringLiteral("ODS ofs:%1, size%2").arg(hexText(offset, 8), hexText(segment.size, 4));
    if (pcsCompNum == endCompNum) {
        engine.print(line + QStringLiteral(", comp # unchanged -> ignored\n"));
        return;
    }
    if (pcsPaletteUpdate) {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(QStringLiteral("palette update only -> ignored\n"));
        return;
    }
    if (!curCaption) {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(QStringLiteral("missing PTS start -> ignored\n"));
        return;
    }
    QString message;
    if (bd.parseODS(segment, curCaption, message))
        ++odsCount;
    line += QStringLiteral(", ") + message;
    engine.print(QStringLiteral("%1, img size: %2*%3\n")
                     .arg(line)
                     .arg(curCaption->getImageWidth())
                     .arg(curCaption->getImageHeight()));
}

void SupBD::Assembler::onEND(int offset)
{
    engine.print(QStringLiteral("END ofs: %1\n").arg(hexText(offset, 8)));
    const bool newImage = odsCount > odsCountAtStart && pcsHasObject && pcsCompNum != endCompNum;

    if (pcsState == CompositionState::EpochStart) {
        if (newImage && bd.isPicMergable(prevCaption, curCaption))
            mergeIntoPrevious();
        endCompNum = pcsCompNum;
        pdsCountAtEnd = pdsCount;
        return;
    }

    int startTime = 0;
    if (curCaption) {
        startTime = curCaption->startTime;
        curCaption->startTime = pcsPts;
    }
    // A split needs the copy this display set's PCS made: after an invalid PCS there is none, and
    // one that already stands in the list must not go in twice.
    if (newImage && savedCopy && !bd.isPicMergable(savedCopy.get(), curCaption)) {
        if (odsCount - odsCountAtStart > 1 || pdsCount - pdsCountAtEnd > 1)
            engine.printWarning(QStringLiteral("multiple PDS/ODS definitions: result may be erratic\n"));
        std::unique_ptr<SubPictureBD> current = std::move(bd.subPictures.back());
        bd.subPictures.back() = std::move(savedCopy);
        savedCaption = bd.subPictures.back().get();
        bd.subPictures.push_back(std::move(current));
        curOpenedByEpoch = true;
        engine.printX(QStringLiteral("#< %1 (%2)\n")
                          .arg(bd.subPictures.size())
                          .arg(TimeUtil::ptsToTimeStr(curCaption->startTime)));
        odsCountAtStart = odsCount;
        prevCaption = savedCaption;
    } else if (!curCaption) {
        engine.printWarning(QStringLiteral("end without at least one epoch start\n"));
    } else {
        curCaption->startTime = startTime;
        curCaption->endTime = pcsPts;
        if (savedCaption && savedCaption->isForced)
            curCaption->isForced = true;
        if (pdsCount > pdsCountAtEnd || pcsPaletteUpdate)
            engine.printWarning(QStringLiteral("palette animation: result may be erratic\n"));
    }
    endCompNum = pcsCompNum;
    pdsCountAtEnd = pdsCount;
}

void SupBD::Assembler::mergeIntoPrevious()
{
    // The epoch goes on in the caption it was merged into: its shown object id now names that
    // caption's object, while ids it has not used yet start afresh.
    int shownId = -1;
    for (auto it = bd.objectPositions.cbegin(); it != bd.objectPositions.cend(); ++it) {
        if (it.value() == curCaption->objectID) {
            shownId = it.key();
            break;
        }
    }
    bd.subPictures.pop_back();
    curCaption = lastCaption();
    prevCaption = curCaption;
    curOpenedByEpoch = false;
    bd.objectPositions.clear();
    if (shownId >= 0 && curCaption)
        bd.objectPositions.insert(shownId, curCaption->objectID);
    engine.printX(QStringLiteral("#< caption merged\n"));
}

void SupBD::Assembler::dropFailedEpoch()
{
    engine.printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
    // An epoch that was merged into an earlier caption has nothing of its own left to remove.
    if (!curOpenedByEpoch)
        return;
    bd.subPictures.pop_back();
    curCaption = lastCaption();
    curOpenedByEpoch = false;
    savedCopy.reset();
    savedCaption = nullptr;
}

void SupBD::Assembler::finish()
{
    if (!bd.subPictures.empty() && (pdsCount == 0 || odsCount == 0))
        dropFailedEpoch();
}

// ---------------------------------------------------------------------------------------------
// Substream

void SupBD::decode(int index)
{
    if (index < 0 || index >= int(subPictures.size()))
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);
    primaryColorIndex = decodeSubPicture(subPictures[size_t(index)].get());
}

int SupBD::getPrimaryColorIndex()
{
    return primaryColorIndex;
}

int SupBD::getNumFrames()
{
    return int(subPictures.size());
}

int SupBD::getNumForcedFrames()
{
    return numForcedFrames;
}

int SupBD::getEndTime(int index)
{
    return subPictures[size_t(index)]->endTime;
}

int SupBD::getStartTime(int index)
{
    return subPictures[size_t(index)]->startTime;
}

int SupBD::getStartOffset(int index)
{
    return subPictures[size_t(index)]->getStartOffset();
}

bool SupBD::isForced(int index)
{
    return subPictures[size_t(index)]->isForced;
}

Bitmap *SupBD::getBitmap()
{
    return bitmap.get();
}

Palette *SupBD::getPalette()
{
    return palette.get();
}

QImage *SupBD::getImage()
{
    if (!bitmap || !palette)
        return nullptr;
    return new QImage(bitmap->getImage(*palette));
}

QImage *SupBD::getImageForBitmap(Bitmap *other)
{
    if (!other || !palette)
        return nullptr;
    return new QImage(other->getImage(*palette));
}

SubPicture *SupBD::getSubPicture(int index)
{
    return subPictures[size_t(index)].get();
}

int SupBD::getFpsCode(double fps)
{
    if (fps == 24.0)
        return 0x20;
    if (fps == 25.0)
        return 0x30;
    if (fps == 30000.0 / 1001.0)
        return 0x40;
    if (fps == 50.0)
        return 0x60;
    if (fps == 60000.0 / 1001.0)
        return 0x70;
    return 0x10;
}

double SupBD::getFpsFromCode(int code)
{
    switch (code) {
    case 0x20:
        return 24.0;
    case 0x30:
        return 25.0;
    case 0x40:
        return 30000.0 / 1001.0;
    case 0x60:
        return 50.0;
    case 0x70:
        return 60000.0 / 1001.0;
    default:
        return 24000.0 / 1001.0;
    }
}

double SupBD::getFps(int index)
{
    return getFpsFromCode(subPictures[size_t(index)]->type);
}

// ---------------------------------------------------------------------------------------------
// Decoding

int SupBD::decodeSubPicture(SubPictureBD *caption)
{
    palette = decodePalette(caption);
    bitmap = decodeImage(caption, palette->getTransparentIndex());
    return bitmap->getPrimaryColorIndex(*palette, subtitleProcessor->alphaThreshold);
}

std::unique_ptr<Palette> SupBD::decodePalette(SubPictureBD *caption)
{
    const ImageObject *object = caption->currentImageObject();
    if (!object)
        throw noObjectText(caption);
    const int id = object->paletteID;
    if (id < 0 || id >= caption->palettes.size() || caption->palettes[id].isEmpty())
        throw QStringLiteral("Palette ID out of bounds.");

    FileBuffer &fb = file();
    const bool swapCrCb = subtitleProcessor->swapCrCb;
    const int alphaCrop = subtitleProcessor->alphaCrop;
    auto result = std::make_unique<Palette>(256, subtitleProcessor->useBT601);
    bool fadeOut = false;
    QVector<uchar> entries;
    for (const PaletteInfo &info : caption->palettes[id]) {
        if (info.paletteSize <= 0)
            continue;
        entries.resize(info.paletteSize * 5);
        fb.getBytes(info.paletteOfs, entries, int(entries.size()));
        for (int i = 0; i < info.paletteSize; ++i) {
            const uchar *entry = entries.constData() + i * 5;
            const int index = entry[0];
            int y = entry[1];
            int cr = swapCrCb ? entry[3] : entry[2];
            int cb = swapCrCb ? entry[2] : entry[3];
            const int alpha = entry[4];
            if (alpha < result->getAlpha(index)) {
                fadeOut = true;
            } else {
                result->setAlpha(index, alpha);
                if (alpha < alphaCrop) {
                    y = 16;
                    cb = 128;
                    cr = 128;
                }
            }
            result->setYCbCr(index, y, cb, cr);
        }
    }
    if (fadeOut)
        subtitleProcessor->printWarning(QStringLiteral("fade out detected -> patched palette\n"));
    return result;
}

std::unique_ptr<Bitmap> SupBD::decodeImage(SubPictureBD *caption, int transparentIndex)
{
    const ImageObject *object = caption->currentImageObject();
    if (!object)
        throw noObjectText(caption);
    const int w = object->width;
    const int h = object->height;
    const int firstOffset = object->fragmentList.isEmpty() ? 0 : object->fragmentList.first().imageBufferOfs;
    if (caption->width < w || caption->height < h)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3").arg(w).arg(h).arg(hexText(firstOffset, 8));
    if (object->fragmentList.isEmpty() || object->bufferSize <= 0)
        throw QStringLiteral("Image object at offset %1 holds no run-length data.").arg(hexText(firstOffset, 8));
    if (w <= 0 || h <= 0)
        throw QStringLiteral("Image object at offset %1 has the size %2x%3: there is nothing to decode.")
            .arg(hexText(firstOffset, 8))
            .arg(w)
            .arg(h);
    if (qint64(w) * h > maxObjectPixels)
        throw QStringLiteral("Image object at offset %1 of %2x%3 pixels exceeds the limit of %4 pixels.")
            .arg(hexText(firstOffset, 8))
            .arg(w)
            .arg(h)
            .arg(maxObjectPixels);

    // Gather the fragments into one buffer: one allocation for the data, one for the largest piece.
    FileBuffer &fb = file();
    QVector<uchar> data(object->bufferSize);
    QVector<uchar> piece;
    int filled = 0;
    for (const ImageObjectFragment &fragment : object->fragmentList) {
        if (fragment.imagePacketSize < 0 || fragment.imagePacketSize > object->bufferSize - filled)
            throw QStringLiteral("Image object at offset %1: its fragments do not add up to its size.")
                .arg(hexText(firstOffset, 8));
        if (fragment.imagePacketSize == 0)
            continue;
        if (filled == 0) {
            // The first (usually the only) fragment goes straight to the start of the buffer.
            fb.getBytes(fragment.imageBufferOfs, data, fragment.imagePacketSize);
        } else {
            piece.resize(fragment.imagePacketSize);
            fb.getBytes(fragment.imageBufferOfs, piece, fragment.imagePacketSize);
            std::memcpy(data.data() + filled, piece.constData(), size_t(fragment.imagePacketSize));
        }
        filled += fragment.imagePacketSize;
    }

    auto result = std::make_unique<Bitmap>(w, h, transparentIndex);
    QImage *image = result->getIndexedImage();
    uchar *pixels = image->bits();
    const qint64 stride = image->bytesPerLine();
    const qint64 total = stride * h;

    // p runs linearly over the padded rows: a run is not cut at the end of a row.
    const uchar *d = data.constData();
    const int size = filled;
    qint64 p = 0;
    qint64 n = 0;   // pixels written since the last end of line
    // End of the bytes the short-run stores wrote beyond p; they get the fill back when no run
    // covers them before p moves on.
    qint64 ahead = 0;
    auto putBackAhead = [&]() {
        if (ahead > p)
            std::memset(pixels + p, uchar(transparentIndex), size_t(ahead - p));
        ahead = 0;
    };
    int k = 0;
    QString problem;
    while (k < size) {
        int count = 1;
        int color = d[k];
        if (color != 0) {
            k += 1;
        } else {
            if (size - k < 2) {
                problem = QStringLiteral("ends inside a code");
                break;
            }
            const int b = d[k + 1];
            if (b == 0) {
                putBackAhead();
                p = (p / stride) * stride;
                if (n < stride)
                    p += stride;
                n = 0;
                k += 2;
                continue;
            }
            const int width = b < 0x40 ? 2 : (b < 0xC0 ? 3 : 4);
            if (size - k < width) {
                problem = QStringLiteral("ends inside a code");
                break;
            }
            if (b < 0x40) {
                count = b;
            } else if (b < 0x80) {
                count = (b - 0x40) << 8 | d[k + 2];
            } else if (b < 0xC0) {
                count = b - 0x80;
                color = d[k + 2];
            } else {
                count = (b - 0xC0) << 8 | d[k + 2];
                color = d[k + 3];
            }
            k += width;
        }
        if (count > total - p) {
            putBackAhead();
            if (p < total)
                std::memset(pixels + p, color, size_t(total - p));
            problem = QStringLiteral("writes past its %1x%2 bitmap").arg(w).arg(h);
            break;
        }
        if (count <= 16 && total - p >= 16) {
            // Most runs are a few pixels: two fixed 8-byte stores cost less than a call per run. The
            // bytes written ahead of the run are written again by the next run, or put back.
            const uint64_t pattern = uint64_t(uchar(color)) * 0x0101010101010101ull;
            std::memcpy(pixels + p, &pattern, 8);
            std::memcpy(pixels + p + 8, &pattern, 8);
            ahead = std::max(ahead, p + 16);
        } else {
            std::memset(pixels + p, color, size_t(count));
        }
        p += count;
        n += count;
    }
    putBackAhead();
    if (!problem.isEmpty())
        subtitleProcessor->printWarning(
            QStringLiteral("Run-length data of the image at offset %1 %2 - decoding stopped\n")
                .arg(hexText(firstOffset, 8), problem));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing

QVector<uchar> SupBD::encodeImage(Bitmap *source)
{
    const int w = source->getWidth();
    const int h = source->getHeight();
    if (w <= 0 || h <= 0)
        return {};
    // Worst case: every pixel a lone 0 (two bytes), plus the end-of-line code of each row.
    const qint64 worst = qint64(h) * (2 * qint64(w) + 2);
    if (worst > INT_MAX)
        throw QStringLiteral("Caption image of %1x%2 pixels is too large to be encoded.").arg(w).arg(h);
    QVector<uchar> out(static_cast<int>(worst));
    uchar *o = out.data();
    int pos = 0;
    const QImage *image = source->getIndexedImage();
    for (int y = 0; y < h; ++y) {
        const uchar *row = image->constScanLine(y);
        int x = 0;
        while (x < w) {
            const uchar c = row[x];
            int r = 1;
            while (x + r < w && r < 16383 && row[x + r] == c)
                ++r;
            if (c != 0 && r <= 2) {
                o[pos++] = c;
                if (r == 2)
                    o[pos++] = c;
            } else {
                o[pos++] = 0;
                if (c == 0) {
                    if (r <= 63) {
                        o[pos++] = uchar(r);
                    } else {
                        o[pos++] = uchar(0x40 | (r >> 8));
                        o[pos++] = uchar(r & 0xff);
                    }
                } else if (r <= 63) {
                    o[pos++] = uchar(0x80 | r);
                    o[pos++] = c;
                } else {
                    o[pos++] = uchar(0xC0 | (r >> 8));
                    o[pos++] = uchar(r & 0xff);
                    o[pos++] = c;
                }
            }
            x += r;
        }
        o[pos++] = 0;
        o[pos++] = 0;
    }
    out.resize(pos);
    return out;
}

QVector<uchar> SupBD::createSupFrame(SubPicture *caption, Bitmap *sourceBitmap, Palette *sourcePalette)
{
    StreamHost &engine = *subtitleProcessor;
    Bitmap *bm = sourceBitmap;
    Palette *pal = sourcePalette;

    // Entry 255 cannot be written as a visible colour: requantize to at most 255 colours.
    std::unique_ptr<Bitmap> reducedBitmap;
    std::unique_ptr<Palette> reducedPalette;
    if (pal->getSize() > 255 && pal->getAlpha(255) != 0) {
        QImage argb = bm->toARGB(*pal);
        reducedBitmap = std::make_unique<Bitmap>(bm->getWidth(), bm->getHeight());
        QVector<QRgb> colors = DitheringQuantizer::quantize(argb, *reducedBitmap->getIndexedImage(),
                                                            bm->getWidth(), bm->getHeight(), 255, false, false);
        engine.print(QStringLiteral("Palette had to be reduced from %1 to %2 entries.\n")
                         .arg(pal->getSize())
                         .arg(colors.size()));
        if (colors.size() > 255) {
            engine.printWarning(QStringLiteral("Quantizer failed.\n"));
            colors.resize(255);
        }
        reducedPalette = std::make_unique<Palette>(int(colors.size()), false);
        for (int i = 0; i < colors.size(); ++i)
            reducedPalette->setARGB(i, colors[i]);
        bm = reducedBitmap.get();
        pal = reducedPalette.get();
    }

    const QVector<uchar> rle = encodeImage(bm);
    const qint64 start = caption->startTime;
    const qint64 end = caption->endTime;
    const int screenWidth = caption->width;
    const int screenHeight = caption->height - 2 * engine.cropOfsY;
    const int w = bm->getWidth();
    const int h = bm->getHeight();
    // Keep the object inside the (cropped) screen; the left and top edges win for an oversized one.
    const int x = std::max(std::min(caption->getXOffset(), screenWidth - w), 0);
    const int y = std::max(std::min(caption->getYOffset() - engine.cropOfsY, screenHeight - h), 0);
    const int fpsCode = getFpsCode(engine.fpsTrg);
    const int compNum = caption->compNum;
    const qint64 t1 = (qint64(caption->width) * caption->height * 9 + 3199) / 3200;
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
    QVector<uchar> out(static_cast<int>(total));
    int pos = 0;
    auto put = [&](const uchar *bytes, int count) {
        std::memcpy(out.data() + pos, bytes, size_t(count));
        pos += count;
    };
    auto header = [&](SegmentType type, qint64 pts, qint64 dts, int size) {
        ByteWriter::setDWord(packetHeader, 2, clampTicks(pts));
        ByteWriter::setDWord(packetHeader, 6, clampTicks(dts));
        ByteWriter::setByte(packetHeader, 10, int(type));
        ByteWriter::setWord(packetHeader, 11, size);
        put(packetHeader.constData(), headerSize);
    };

    // Display set that shows the caption.
    ByteWriter::setWord(headerPCSStart, 0, screenWidth);
    ByteWriter::setWord(headerPCSStart, 2, screenHeight);
    ByteWriter::setByte(headerPCSStart, 4, fpsCode);
    ByteWriter::setWord(headerPCSStart, 5, compNum);
    ByteWriter::setByte(headerPCSStart, 14, caption->isForced ? 0x40 : 0x00);
    ByteWriter::setWord(headerPCSStart, 15, x);
    ByteWriter::setWord(headerPCSStart, 17, y);
    header(SegmentType::Composition, start, decodeStart, int(headerPCSStart.size()));
    put(headerPCSStart.constData(), int(headerPCSStart.size()));

    ByteWriter::setWord(headerWDS, 2, x);
    ByteWriter::setWord(headerWDS, 4, y);
    ByteWriter::setWord(headerWDS, 6, w);
    ByteWriter::setWord(headerWDS, 8, h);
    header(SegmentType::Window, start - t2, decodeStart, int(headerWDS.size()));
    put(headerWDS.constData(), int(headerWDS.size()));

    header(SegmentType::Palette, decodeStart, 0, 2 + 5 * entries);
    out[pos++] = 0;   // palette id
    out[pos++] = 0;   // palette version
    const QVector<uint8_t> ys = pal->getY();
    const QVector<uint8_t> crs = pal->getCr();
    const QVector<uint8_t> cbs = pal->getCb();
    for (int i = 0; i < entries; ++i) {
        const bool inPalette = i < pal->getSize();
        out[pos++] = uchar(i);
        out[pos++] = inPalette ? ys[i] : 16;
        out[pos++] = inPalette ? crs[i] : 128;
        out[pos++] = inPalette ? cbs[i] : 128;
        out[pos++] = uchar(pal->getAlpha(i));
    }

    const int firstPiece = std::min(length, maxFirstPiece);
    ByteWriter::setByte(headerODSFirst, 3, continuations == 0 ? 0xC0 : 0x80);
    ByteWriter::setByte(headerODSFirst, 4, (length + 4) >> 16);
    ByteWriter::setWord(headerODSFirst, 5, (length + 4) & 0xffff);
    ByteWriter::setWord(headerODSFirst, 7, w);
    ByteWriter::setWord(headerODSFirst, 9, h);
    header(SegmentType::Object, decodeStart + t3, decodeStart, odsFirstHeaderSize + firstPiece);
    put(headerODSFirst.constData(), odsFirstHeaderSize);
    put(rle.constData(), firstPiece);
    int written = firstPiece;
    for (int i = 0; i < continuations; ++i) {
        const int piece = std::min(length - written, maxNextPiece);
        // Only the final piece carries the last-fragment flag; a middle one marked last would end
        // the object early for a decoder that honours the flag.
        ByteWriter::setByte(headerODSNext, 3, i == continuations - 1 ? 0x40 : 0x00);
        header(SegmentType::Object, decodeStart + t3, decodeStart, odsNextHeaderSize + piece);
        put(headerODSNext.constData(), odsNextHeaderSize);
        put(rle.constData() + written, piece);
        written += piece;
    }
    header(SegmentType::End, decodeStart + t3, 0, 0);

    // Display set that clears it.
    ByteWriter::setWord(headerPCSEnd, 0, screenWidth);
    ByteWriter::setWord(headerPCSEnd, 2, screenHeight);
    ByteWriter::setByte(headerPCSEnd, 4, fpsCode);
    ByteWriter::setWord(headerPCSEnd, 5, compNum + 1);
    header(SegmentType::Composition, end, start - 1, int(headerPCSEnd.size()));
    put(headerPCSEnd.constData(), int(headerPCSEnd.size()));
    header(SegmentType::Window, end - t2, start - 1, int(headerWDS.size()));
    put(headerWDS.constData(), int(headerWDS.size()));
    // Stamped one tick before the caption's start, as the clearing composition's decoding time;
    // decoders and muxers date the display set by its PCS.
    header(SegmentType::End, start - 1, 0, 0);

    Q_ASSERT(pos == out.size());
    return out;
}
