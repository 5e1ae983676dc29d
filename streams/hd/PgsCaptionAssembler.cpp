// Caption assembly of a presentation-graphics stream: which segment goes into which caption, and when captions start, end, split, merge or are dropped.
#include "streams/hd/PgsCaptionAssembler.h"

#include <bitset>

#include <QImage>
#include <QVector>

#include "core/Bitmap.h"
#include "core/ByteReader.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/Palette.h"
#include "core/TimeUtil.h"
#include "streams/StreamHost.h"
#include "streams/hd/PgsPalette.h"
#include "streams/hd/PgsRle.h"
#include "streams/hd/PgsSegmentReader.h"

namespace {

constexpr int pcsObjectSize = 19;   // a PCS payload that places one composition object

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

PgsCaptionAssembler::PgsCaptionAssembler(std::vector<std::unique_ptr<SubPictureBD>> &captions,
                                         PgsSegmentReader &segments, FileBuffer &file, StreamHost &host)
    : captions(captions), segments(segments), file(file), engine(host)
{
    segments.startEpoch();
}

bool PgsCaptionAssembler::isPicMergable(const SubPictureBD *older, const SubPictureBD *newer, int mergeGap)
{
    if (!older || !newer)
        return false;
    if (older->endTime != 0 && qint64(newer->startTime) - older->endTime >= mergeGap)
        return false;
    // The same place on a screen of the same size. The windows and a crop rectangle do not shape
    // what is shown (every object is shown whole), so the objects' places are the caption's.
    if (older->width != newer->width || older->height != newer->height)
        return false;
    // Every object of the two compositions, pair by pair: one object each for almost every caption.
    const auto a = older->composedObjects();
    const auto b = newer->composedObjects();
    if (a.empty() || a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i]->bufferSize != b[i]->bufferSize || a[i]->width != b[i]->width || a[i]->height != b[i]->height
            || a[i]->xOfs != b[i]->xOfs || a[i]->yOfs != b[i]->yOfs)
            return false;
    }
    return true;
}

void PgsCaptionAssembler::onSegment(const SupSegment &segment, int offset)
{
    // Any other segment ends the fragments of the object before it.
    if (segment.type != int(SegmentType::Object))
        segments.reportDroppedData();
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

void PgsCaptionAssembler::onPCS(const SupSegment &segment, int offset)
{
    // A composition's time opens, ends or splits a caption; a time no caption can hold ends the
    // reading here, as damage does (the stream's later times lie beyond it too).
    if (segment.timestamp > TimeUtil::maxPTS) {
        const bool opens = segments.getCompositionState(file, segment) == CompositionState::EpochStart;
        const int caption = int(captions.size()) + (opens || captions.empty() ? 1 : 0);
        throw TimeUtil::timeBeyondLimitText(caption, segment.timestamp);
    }
    FileBuffer &fb = file;
    const int p = segment.offset;
    const int s = segment.size;
    // A PCS too short to carry its composition number names no new composition.
    pcsCompNum = s >= 7 ? fb.getWord(p + 5) : endCompNum;
    pcsState = segments.getCompositionState(file, segment);
    pcsPaletteUpdate = s >= 9 && fb.getByte(p + 8) == 0x80;
    pcsPts = int(segment.timestamp);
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
    // Only now: an epoch start judges the epoch before it by what that one showed.
    if (curCaption && pcsHasObject && pcsState != CompositionState::Invalid)
        epochShowsObject = true;
}

void PgsCaptionAssembler::onEpochStart(const SupSegment &segment, int offset)
{
    if (!captions.empty() && (pdsCount == 0 || odsCount == 0)) {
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
    captions.push_back(std::move(caption));
    curOpenedByEpoch = true;
    segments.startEpoch();
    engine.printX(QStringLiteral("#> %1 (%2)\n")
                      .arg(captions.size())
                      .arg(TimeUtil::ptsToTimeStr(curCaption->startTime)));

    QString message;
    segments.parsePCS(file, segment, curCaption, message);
    // A start before the caption's own is no end of it; times that go back are put in order once
    // the stream is read, where a caption without an end ends at the next start.
    if (prevCaption && prevCaption->endTime == 0 && curCaption->startTime >= prevCaption->startTime)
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
    epochShowsObject = false;
    epochObjectSegments = 0;
    epochSeen = true;
}

void PgsCaptionAssembler::onUpdate(const SupSegment &segment, int offset)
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
        segments.parsePCS(file, segment, curCaption, message);
    }
    if (!message.isEmpty())
        line += QStringLiteral(", ") + message;
    line += QStringLiteral(", pal update: %1\n").arg(boolText(pcsPaletteUpdate));
    line += QStringLiteral("PTS: %1\n").arg(TimeUtil::ptsToTimeStr(pcsPts));
    engine.print(line);
}

void PgsCaptionAssembler::onWDS(const SupSegment &segment, int offset)
{
    const QString line = QStringLiteral("WDS ofs:%1, size:%2").arg(hexText(offset, 8), hexText(segment.size, 4));
    if (!curCaption) {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(QStringLiteral("Missing PTS start -> ignored\n"));
        return;
    }
    segments.parseWDS(file, segment, curCaption);
    engine.print(QStringLiteral("%1, dim: %2*%3\n")
                     .arg(line)
                     .arg(curCaption->windowWidth)
                     .arg(curCaption->windowHeight));
}

void PgsCaptionAssembler::onPDS(const SupSegment &segment, int offset)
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
    const int entries = segments.parsePDS(file, segment, curCaption, message);
    if (entries >= 0) {
        engine.print(line + QStringLiteral(", ") + message + QStringLiteral("\n"));
        if (entries > 0)
            ++pdsCount;
    } else {
        engine.print(line + QStringLiteral("\n"));
        engine.printWarning(message + QStringLiteral("\n"));
    }
}

void PgsCaptionAssembler::onODS(const SupSegment &segment, int offset)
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
    ++epochObjectSegments;
    if (segments.parseODS(file, segment, curCaption, message))
        ++odsCount;
    line += QStringLiteral(", ") + message;
    engine.print(QStringLiteral("%1, img size: %2*%3\n")
                     .arg(line)
                     .arg(curCaption->getImageWidth())
                     .arg(curCaption->getImageHeight()));
}

void PgsCaptionAssembler::onEND(int offset)
{
    engine.print(QStringLiteral("END ofs: %1\n").arg(hexText(offset, 8)));
    if (curCaption && pcsHasObject && pcsCompNum != endCompNum)
        checkComposition();
    const bool newImage = odsCount > odsCountAtStart && pcsHasObject && pcsCompNum != endCompNum;

    if (pcsState == CompositionState::EpochStart) {
        // A caption is only ever merged into one that starts before it, never backwards in time.
        if (newImage && prevCaption && curCaption->startTime >= prevCaption->startTime
            && isPicMergable(prevCaption, curCaption, engine.mergePTSdiff) && showSameData(prevCaption, curCaption)
            && showSameColours(prevCaption, curCaption))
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
    if (newImage && savedCopy
        && (!isPicMergable(savedCopy.get(), curCaption, engine.mergePTSdiff) || !showSameData(savedCopy.get(), curCaption))) {
        // A composition of two objects brings an object definition for each.
        const int objects = 1 + int(curCaption->otherObjects.size());
        if (odsCount - odsCountAtStart > objects || pdsCount - pdsCountAtEnd > 1)
            engine.printWarning(QStringLiteral("multiple PDS/ODS definitions: result may be erratic\n"));
        std::unique_ptr<SubPictureBD> current = std::move(captions.back());
        captions.back() = std::move(savedCopy);
        savedCaption = captions.back().get();
        captions.push_back(std::move(current));
        curOpenedByEpoch = true;
        engine.printX(QStringLiteral("#< %1 (%2)\n")
                          .arg(captions.size())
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

void PgsCaptionAssembler::checkComposition()
{
    // Objects after the first that cannot be shown with it leave the composition, as an object too
    // large for the screen is left out of the display set.
    QVector<int> &others = curCaption->otherObjects;
    for (int i = int(others.size()) - 1; i >= 0; --i) {
        const QString problem = curCaption->compositionProblem(others[i]);
        if (problem.isEmpty())
            continue;
        engine.printWarning(QStringLiteral("Caption %1: composition object %2 %3 - ignored\n")
                                .arg(captions.size())
                                .arg(i + 2)
                                .arg(problem));
        others.remove(i);
    }
}

bool PgsCaptionAssembler::showSameData(const SubPictureBD *older, const SubPictureBD *newer)
{
    const auto a = older->composedObjects();
    const auto b = newer->composedObjects();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i] && PgsRle::objectData(file, *a[i]) != PgsRle::objectData(file, *b[i]))
            return false;
    }
    return true;
}

bool PgsCaptionAssembler::showSameColours(const SubPictureBD *older, const SubPictureBD *newer)
{
    const std::unique_ptr<Palette> a = shownPalette(older);
    const std::unique_ptr<Palette> b = shownPalette(newer);
    // A caption without a palette of its own shows nothing that could stand for the other.
    if (!a || !b)
        return false;
    // Where the objects leave pixels (and the space between two objects), each shows its own
    // transparent entry.
    const int fillA = a->getTransparentIndex();
    if (!PgsPalette::sameColour(*a, fillA, *b, b->getTransparentIndex()))
        return false;
    // Both show the same bytes: the entries the older's pixels use are the entries the newer's use.
    std::bitset<256> used;
    for (const ImageObject *object : older->composedObjects()) {
        if (!addColourIndices(*object, fillA, used))
            return false;
    }
    for (int index = 0; index < 256; ++index) {
        if (used.test(size_t(index)) && !PgsPalette::sameColour(*a, index, *b, index))
            return false;
    }
    return true;
}

std::unique_ptr<Palette> PgsCaptionAssembler::shownPalette(const SubPictureBD *caption)
{
    const ImageObject *object = caption->currentImageObject();
    if (!object)
        return nullptr;
    const int id = object->paletteID;
    if (id < 0 || id >= caption->palettes.size() || caption->palettes[id].isEmpty())
        return nullptr;
    // A fade-out is the decode's to report, once for every decode of the caption.
    bool fadeOut = false;
    return PgsPalette::decode(file, engine, caption->palettes[id], fadeOut);
}

bool PgsCaptionAssembler::addColourIndices(const ImageObject &object, int fillIndex, std::bitset<256> &used)
{
    // An object that cannot be decoded shows nothing, alike in both captions.
    if (object.fragmentList.isEmpty() || object.bufferSize <= 0 || object.width <= 0 || object.height <= 0)
        return true;
    // Too large to be decoded: what it shows cannot be told apart.
    if (qint64(object.width) * object.height > ImageObject::maxPixels)
        return false;
    const QVector<uchar> data = PgsRle::objectData(file, object);
    Bitmap bitmap(object.width, object.height, fillIndex);
    PgsRle::decode(ByteReader(data.constData(), size_t(data.size())), bitmap, fillIndex);
    const QImage *image = bitmap.getIndexedImage();
    for (int row = 0; row < object.height; ++row) {
        const uchar *pixels = image->constScanLine(row);
        for (int x = 0; x < object.width; ++x)
            used.set(pixels[x]);
    }
    return true;
}

void PgsCaptionAssembler::mergeIntoPrevious()
{
    // The epoch goes on in the caption it was merged into: its shown object id now names that
    // caption's object, while ids it has not used yet start afresh.
    const int shownPosition = curCaption->objectID;
    captions.pop_back();
    curCaption = lastCaption();
    prevCaption = curCaption;
    curOpenedByEpoch = false;
    segments.continueIn(curCaption, shownPosition);
    engine.printX(QStringLiteral("#< caption merged\n"));
}

QString PgsCaptionAssembler::failedEpochReason() const
{
    if (!epochShowsObject)
        return QStringLiteral("no composition shows an object");
    if (odsCount == 0 && curCaption && (curCaption->width <= 0 || curCaption->height <= 0))
        return QStringLiteral("the screen is %1x%2, on which no object fits")
            .arg(curCaption->width)
            .arg(curCaption->height);
    if (odsCount == 0 && epochObjectSegments > 0)
        return QStringLiteral("no object segment could be read");
    if (odsCount == 0)
        return QStringLiteral("no object segment defines the object a composition shows");
    return QStringLiteral("no palette segment gives the colours of the objects");
}

QString PgsCaptionAssembler::noCaptionReason() const
{
    if (!epochSeen)
        return QStringLiteral("no composition starts an epoch");
    if (droppedEpochReasons.isEmpty())
        return QString();
    return droppedEpochReasons.join(QStringLiteral("; "));
}

void PgsCaptionAssembler::dropFailedEpoch()
{
    engine.printWarning(QStringLiteral("missing PDS/ODS: last epoch is discarded\n"));
    const QString reason = failedEpochReason();
    if (!droppedEpochReasons.contains(reason))
        droppedEpochReasons << reason;
    // An epoch that was merged into an earlier caption has nothing of its own left to remove.
    if (!curOpenedByEpoch)
        return;
    captions.pop_back();
    curCaption = lastCaption();
    curOpenedByEpoch = false;
    savedCopy.reset();
    savedCaption = nullptr;
}

void PgsCaptionAssembler::finish()
{
    segments.reportDroppedData();
    if (!captions.empty() && (pdsCount == 0 || odsCount == 0))
        dropFailedEpoch();
}

