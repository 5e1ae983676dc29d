// Presentation-graphics segment headers and payloads, each read within its own bounds.
#include "streams/hd/PgsSegmentReader.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QVector>

#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/PaletteInfo.h"
#include "core/SubPictureBD.h"
#include "streams/StreamHost.h"

namespace {

// Checks a segment's header against the file, then turns the payload into changes of a caption:
// its size and placement, window, palette entries and object fragments. readSegment comes first,
// because the parse methods bound their reads by the payload offset and size it returns.
// Compositions and object segments meet in m_objectPositions, which leads both to the same object,
// and they change it through writableObject so that captions sharing it are not touched. parseODS
// measures images against the caption size that parsePCS stores. Surplus run-length bytes collect
// in m_dropped until they are reported.
constexpr int headerSize = 13;
// The 11 bytes up to and including the object count, plus 8 for the first object.
constexpr int pcsObjectSize = 19;      // a PCS payload that places one composition object
constexpr int compositionObjectSize = 8;
constexpr int compositionCropSize = 8;  // the crop rectangle of an object with the cropping flag
// A composition shows at most two objects (each in a window of its own).
constexpr int maxCompositionObjects = 2;
// Id (2), version (1), flags (1), data length (3), width (2) and height (2).
constexpr int odsFirstHeaderSize = 11;
// Later fragments stop after the flags: they carry no length or dimensions.
constexpr int odsNextHeaderSize = 4;

} // namespace

SupSegment PgsSegmentReader::readSegment(FileBuffer &fb, int offset)
{
    const int length = fb.getLength();
    // The range is tested before the word is read. A file shorter than two bytes makes length - 2
    // negative, so no offset passes. 0x5047 is "PG" in ASCII.
    if (offset < 0 || offset > length - 2 || fb.getWord(offset) != 0x5047)
        throw QStringLiteral("PG missing at index ") + hexText(offset, 8);
    if (length - offset < headerSize)
        throw QStringLiteral("Segment header at offset %1 is cut off by the end of the file (%2 of %3 bytes)")
            .arg(hexText(offset, 8))
            .arg(length - offset)
            .arg(headerSize);
    SupSegment segment;
    segment.timestamp = quint32(fb.getDWord(offset + 2));
    segment.type = fb.getByte(offset + 10);
    segment.size = fb.getWord(offset + 11);
    segment.offset = offset + headerSize;
    // The header check above guarantees that segment.offset is at most length, so the subtraction
    // cannot go negative. A payload that ends exactly at the end of the file is accepted.
    if (segment.size > length - segment.offset)
        throw QStringLiteral("Segment at offset %1 announces %2 payload bytes, but the file ends %3 bytes after its header")
            .arg(hexText(offset, 8))
            .arg(segment.size)
            .arg(length - segment.offset);
    return segment;
}

CompositionState PgsSegmentReader::getCompositionState(FileBuffer &fb, const SupSegment &pcs)
{
    // The state is payload byte 7, so eight bytes are the least that hold it.
    if (pcs.size < 8)
        return CompositionState::Invalid;
    // The whole byte must match: 0x81, for instance, is Invalid and not an epoch start.
    switch (fb.getByte(pcs.offset + 7)) {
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

int PgsSegmentReader::objectPosition(SubPictureBD *caption, int id, int offset)
{
    // Read through const access: a lookup must not detach the list from the copies sharing it.
    const QVector<std::shared_ptr<ImageObject>> &list = caption->imageObjectList;
    const auto known = m_objectPositions.constFind(id);
    // A remembered position counts only while it lies inside this caption's list. Otherwise the id
    // gets a new object below, and its map entry is replaced.
    if (known != m_objectPositions.cend() && known.value() >= 0 && known.value() < list.size())
        return known.value();
    // Only unknown ids are held to the limit: with 64 ids known the next new one is refused, while
    // a known id can still be given a new place.
    if (known == m_objectPositions.cend() && m_objectPositions.size() >= maxEpochObjects) {
        m_host.printWarning(QStringLiteral("Object id %1 at offset %2 is one more than the %3 objects an epoch can hold - ignored\n")
                                .arg(id)
                                .arg(hexText(offset, 8))
                                .arg(maxEpochObjects));
        return -1;
    }
    caption->imageObjectList.append(std::make_shared<ImageObject>());
    const int at = int(caption->imageObjectList.size()) - 1;
    // The new object is still empty. parseODS recognises that by its fragment list and reads the
    // next segment of this id as a first fragment.
    m_objectPositions.insert(id, at);
    return at;
}

ImageObject *PgsSegmentReader::writableObject(SubPictureBD *caption, int position)
{
    // Non-const access detaches the list from a copy's, so use_count sees every caption holding it.
    std::shared_ptr<ImageObject> &object = caption->imageObjectList[position];
    // The copy takes the fragment list, size and placement along, so later changes start from the
    // same state while the other holders keep the old object.
    if (object.use_count() > 1)
        object = std::make_shared<ImageObject>(*object);
    return object.get();
}

void PgsSegmentReader::placeObject(SubPictureBD *caption, int position, int paletteId, bool placed, int x, int y)
{
    const ImageObject &object = *caption->imageObjectList.at(position);
    // Without a placement only the palette id is compared, and the object's earlier position
    // stays. Returning here avoids a needless copy of a shared object.
    if (object.paletteID == paletteId && (!placed || (object.xOfs == x && object.yOfs == y)))
        return;
    ImageObject *changed = writableObject(caption, position);
    changed->paletteID = paletteId;
    if (placed) {
        changed->xOfs = x;
        changed->yOfs = y;
    }
}

void PgsSegmentReader::parsePCS(FileBuffer &fb, const SupSegment &pcs, SubPictureBD *caption, QString &message)
{
    const int p = pcs.offset;
    const int s = pcs.size;
    // Width and height take four bytes. They are stored even when the composition shows no object,
    // and parseODS needs them for its size check.
    if (s < 4)
        return;
    caption->width = fb.getWord(p);
    caption->height = fb.getWord(p + 2);
    // Fields beyond the payload are absent: without the object count or the object id, no object.
    if (s < 11 || fb.getByte(p + 10) == 0 || s < 13)
        return;
    // The object id fills bytes 11 and 12, which is why 13 bytes were required above.
    const int paletteId = fb.getByte(p + 9);
    const int count = fb.getByte(p + 10);
    const int id = fb.getWord(p + 11);
    message = QStringLiteral("palID: %1, objID: %2").arg(paletteId).arg(id);
    // An object the epoch cannot hold is not shown: the caption stays as it was.
    const int position = objectPosition(caption, id, p);
    if (position < 0)
        return;
    // A payload of 13 to 18 bytes names the object but does not place it fully. The palette id is
    // then still applied, and the zeros passed as coordinates are ignored.
    const bool placed = s >= pcsObjectSize;
    placeObject(caption, position, paletteId, placed, placed ? fb.getWord(p + 15) : 0, placed ? fb.getWord(p + 17) : 0);
    // This is the position in imageObjectList, not the id from the stream.
    caption->objectID = position;
    // Further objects of an earlier composition must not stay listed beside the new first one.
    if (!caption->otherObjects.isEmpty())
        caption->otherObjects.clear();
    if (!placed)
        return;
    caption->type = fb.getByte(p + 4);
    // The caption's forced flag is its first object's; a second object's own flag is not kept.
    caption->isForced = (fb.getByte(p + 14) & 0x40) != 0;
    caption->compNum = fb.getWord(p + 5);

    // The objects after the first, each 8 bytes (16 when its cropping flag 0x80 adds a crop
    // rectangle, which is not applied: the whole object is shown, as for the first).
    int at = pcsObjectSize + ((fb.getByte(p + 14) & 0x80) != 0 ? compositionCropSize : 0);
    // The second object starts at payload byte 19, or at 27 when the first has a crop rectangle,
    // so the payload needs at least 27 or 35 bytes to hold it.
    for (int k = 1; k < count; ++k) {
        // The count is a byte and may be as high as 255. Leaving the loop here gives one warning
        // instead of one per surplus object.
        if (k >= maxCompositionObjects) {
            m_host.printWarning(QStringLiteral("Composition at offset %1 lists %2 objects - only the first %3 are shown\n")
                                    .arg(hexText(p, 8))
                                    .arg(count)
                                    .arg(maxCompositionObjects));
            break;
        }
        // The difference is negative when the first object's crop rectangle is itself cut off, for
        // example 19 - 27 = -8, and this test catches that too.
        if (s - at < compositionObjectSize) {
            m_host.printWarning(QStringLiteral("Composition object %1 at offset %2 is cut off by the end of its segment - ignored\n")
                                    .arg(k + 1)
                                    .arg(hexText(p + at, 8)));
            break;
        }
        const int otherId = fb.getWord(p + at);
        const int flags = fb.getByte(p + at + 3);
        // An object holds a single position, so placing the same id again would move the first
        // object.
        if (otherId == id) {
            m_host.printWarning(QStringLiteral("Composition at offset %1 names object id %2 twice - ignored\n")
                                    .arg(hexText(p, 8))
                                    .arg(otherId));
        } else if (const int otherPosition = objectPosition(caption, otherId, p); otherPosition >= 0) {
            // All objects of a composition use its one palette id. An object beyond the epoch's
            // limit is left out, after the warning from objectPosition.
            placeObject(caption, otherPosition, paletteId, true, fb.getWord(p + at + 4), fb.getWord(p + at + 6));
            caption->otherObjects.append(otherPosition);
            message += QStringLiteral(", objID: %1").arg(otherId);
        }
        at += compositionObjectSize + ((flags & 0x80) != 0 ? compositionCropSize : 0);
    }
}

void PgsSegmentReader::parseWDS(FileBuffer &fb, const SupSegment &wds, SubPictureBD *caption)
{
    // The last field read, the window height, ends at byte 9. A shorter payload leaves the
    // caption's window as it was.
    if (wds.size < 10)
        return;
    const int p = wds.offset;
    caption->xWindow = fb.getWord(p + 2);
    caption->yWindow = fb.getWord(p + 4);
    caption->windowWidth = fb.getWord(p + 6);
    caption->windowHeight = fb.getWord(p + 8);
}

int PgsSegmentReader::parsePDS(FileBuffer &fb, const SupSegment &pds, SubPictureBD *caption, QString &message)
{
    const int p = pds.offset;
    const int s = pds.size;
    if (s < 2) {
        message = QStringLiteral("Palette segment at offset %1 too short for its palette id (%2 bytes)")
                      .arg(hexText(p, 8))
                      .arg(s);
        return -1;
    }
    const int paletteId = fb.getByte(p);
    const int version = fb.getByte(p + 1);
    // One list per palette id, created before the id is checked, so ids 0 to 7 can index it
    // directly afterwards.
    if (caption->palettes.isEmpty())
        caption->palettes.resize(8);
    if (paletteId > 7) {
        message = QStringLiteral("Illegal palette id at offset %1").arg(hexText(p, 8));
        return -1;
    }
    // A trailing partial entry is dropped: 14 payload bytes leave 12 after id and version, which
    // gives two entries. A payload of two bytes gives 0, which is not the -1 of an ignored
    // segment.
    const int entries = (s - 2) / 5;
    // Just the place and count are kept. PgsPalette::decode reads the entries later and applies
    // them in the order appended here.
    caption->palettes[paletteId].append(PaletteInfo{p + 2, entries});
    message = QStringLiteral("ID: %1, update: %2, %3 entries").arg(paletteId).arg(version).arg(entries);
    return entries;
}

bool PgsSegmentReader::parseODS(FileBuffer &fb, const SupSegment &ods, SubPictureBD *caption, QString &message)
{
    const int p = ods.offset;
    const int s = ods.size;
    if (s < odsNextHeaderSize) {
        m_host.printWarning(
            QStringLiteral("Object segment at offset %1 too short for its header (%2 bytes) - ignored\n")
                .arg(hexText(p, 8))
                .arg(s));
        return false;
    }
    const int id = fb.getWord(p);
    const int version = fb.getByte(p + 2);
    const int flags = fb.getByte(p + 3);
    const bool first = (flags & 0x80) != 0;
    const bool last = (flags & 0x40) != 0;
    const int position = objectPosition(caption, id, p);
    if (position < 0)
        return false;

    // A composition may have created the object already, still without fragments. The next segment
    // for it is then read with the long header even if its first flag is missing.
    if (caption->imageObjectList.at(position)->fragmentList.isEmpty() || first) {
        if (s < odsFirstHeaderSize) {
            m_host.printWarning(
                QStringLiteral("Object segment at offset %1 too short for a first fragment (%2 bytes) - ignored\n")
                    .arg(hexText(p, 8))
                    .arg(s));
            return false;
        }
        const int width = fb.getWord(p + 7);
        const int height = fb.getWord(p + 9);
        // An image exactly as large as the caption passes. The test comes before any change, so a
        // rejected segment leaves an earlier definition intact.
        if (width > caption->width || height > caption->height) {
            m_host.printWarning(QStringLiteral("Invalid image size - ignored\n"));
            return false;
        }
        // A new definition: what was dropped of the one before is told first.
        reportDroppedData();
        // 3 bytes: the data length, the run-length bytes over all fragments plus width and height.
        const int declared = std::max((fb.getByte(p + 4) << 16 | fb.getWord(p + 5)) - 4, 0);
        // A length field of 260 declares 256 run-length bytes. A segment of 211 bytes then brings
        // 200 of them, and 56 remain for later fragments.
        const int piece = s - odsFirstHeaderSize;
        const int kept = std::min(piece, declared);
        ImageObject *object = writableObject(caption, position);
        // Assigning a new list forgets the fragments of an earlier definition. Palette id and
        // position are left alone, as they come from the composition.
        object->fragmentList = {ImageObjectFragment{kept, p + odsFirstHeaderSize}};
        object->width = width;
        object->height = height;
        // bufferSize must equal the sum of the kept fragment sizes, since PgsRle::objectData sizes
        // its buffer by it and throws when a fragment does not fit.
        object->bufferSize = kept;
        object->declaredSize = declared;
        if (kept < piece)
            noteDroppedData(id, p, declared, p + odsFirstHeaderSize + kept, piece - kept);
        message = QStringLiteral("ID: %1, update: %2, seq: %3%4%5")
                      .arg(id)
                      .arg(version)
                      .arg(first ? QStringLiteral("first") : QString())
                      .arg(first && last ? QStringLiteral("/") : QString())
                      .arg(last ? QStringLiteral("last") : QString());
        return true;
    }

    // Only what the first fragment declared is kept: a fragment that the data has already reached
    // is no part of the object, however many follow.
    const int piece = s - odsNextHeaderSize;
    // This reference outlives the writableObject call below: either the object is changed in
    // place, or the old one is still held by another caption.
    const ImageObject &current = *caption->imageObjectList.at(position);
    const int room = std::max(current.declaredSize - current.bufferSize, 0);
    if (room > 0) {
        ImageObject *object = writableObject(caption, position);
        const int kept = std::min(piece, room);
        // With 256 bytes declared and 200 held, a piece of 100 adds 56, and the other 44 are noted
        // as dropped.
        object->fragmentList.append(ImageObjectFragment{kept, p + odsNextHeaderSize});
        object->bufferSize += kept;
        // The first fragment's data offset less its 11 header bytes is the payload offset of the
        // defining segment. It must match the value noted for that segment, or one definition
        // would be reported twice.
        if (kept < piece)
            noteDroppedData(id, current.fragmentList.first().imageBufferOfs - odsFirstHeaderSize, object->declaredSize,
                            p + odsNextHeaderSize + kept, piece - kept);
    } else if (piece > 0) {
        // An empty piece is not noted, so it cannot cause a warning about zero bytes.
        noteDroppedData(id, current.fragmentList.first().imageBufferOfs - odsFirstHeaderSize, current.declaredSize,
                        p + odsNextHeaderSize, piece);
    }
    // This follows the noting above, so the last fragment's own surplus is in the count.
    if (last)
        reportDroppedData();
    message = QStringLiteral("ID: %1, update: %2, seq: %3")
                  .arg(id)
                  .arg(version)
                  .arg(last ? QStringLiteral("last") : QString());
    // False also after data was added: it means only that no definition began here.
    return false;
}

void PgsSegmentReader::noteDroppedData(int id, int objectOffset, int declared, int from, qint64 bytes)
{
    // One record is held at a time, so surplus of another definition first sends out the pending
    // warning.
    if (m_dropped && (m_dropped->id != id || m_dropped->objectOffset != objectOffset))
        reportDroppedData();
    // declared and from are taken from the first surplus piece, and later pieces only add to the
    // byte count.
    if (!m_dropped)
        m_dropped = DroppedData{id, objectOffset, declared, from, 0};
    m_dropped->bytes += bytes;
}

void PgsSegmentReader::reportDroppedData()
{
    if (!m_dropped)
        return;
    // The record is cleared before the warning is printed, so calling again without new surplus
    // prints nothing.
    const DroppedData dropped = *m_dropped;
    m_dropped.reset();
    m_host.printWarning(QStringLiteral("Object id %1 at offset %2 declares %3 bytes of run-length data: the %4 bytes "
                                       "beyond them, from offset %5 on, are dropped\n")
                            .arg(dropped.id)
                            .arg(hexText(dropped.objectOffset, 8))
                            .arg(dropped.declared)
                            .arg(dropped.bytes)
                            .arg(hexText(dropped.from, 8)));
}

void PgsSegmentReader::continueIn(SubPictureBD *caption, int droppedPosition)
{
    int shownId = -1;
    // The map leads from id to position, so finding the id for a position takes a search. It has
    // to run before the map is cleared.
    for (auto it = m_objectPositions.cbegin(); it != m_objectPositions.cend(); ++it) {
        if (it.value() == droppedPosition) {
            shownId = it.key();
            break;
        }
    }
    m_objectPositions.clear();
    // Without a caption to go on in, forgetting the ids is all there is to do.
    if (!caption)
        return;
    // The caption keeps only the objects it shows, so the epoch finds room for its own: a list that
    // grew with every epoch merged into it would outgrow what a decoder holds.
    QVector<std::shared_ptr<ImageObject>> kept;
    QVector<int> others;
    if (caption->currentImageObject()) {
        // The shown object goes first. A list of five with objectID 3 and otherObjects {1} becomes
        // the old objects 3 and 1, with objectID 0 and otherObjects {1}.
        kept.append(caption->imageObjectList.at(caption->objectID));
        for (const int position : std::as_const(caption->otherObjects)) {
            // Positions outside the list are skipped, and so is the shown object, which would
            // otherwise be kept twice.
            if (position < 0 || position >= caption->imageObjectList.size() || position == caption->objectID)
                continue;
            // The size before the append is the position the object is about to take.
            others.append(int(kept.size()));
            kept.append(caption->imageObjectList.at(position));
        }
        // Later segments with this id now reach the earlier caption's first object. Any other id
        // counts as new and gets an object of its own.
        if (shownId >= 0)
            m_objectPositions.insert(shownId, 0);
    }
    // The list and the positions into it are replaced together, since the old positions have no
    // meaning in the shorter list. The objects themselves are not copied, only their shared
    // pointers.
    caption->imageObjectList = kept;
    caption->objectID = 0;
    caption->otherObjects = others;
}
