// Reads presentation-graphics segment headers and parses their payloads into the caption records.
#pragma once

#include <optional>

#include <QHash>
#include <QString>

#include "streams/hd/SupSegment.h"

class FileBuffer;
class StreamHost;
class SubPictureBD;
struct ImageObject;

// Each operation reads only inside its segment's payload, through the file buffer it is given. The
// object ids of the epoch being read are mapped to positions in the caption's object list here.
class PgsSegmentReader {
public:
    // The host (not owned) takes the warnings of rejected objects.
    explicit PgsSegmentReader(StreamHost &host) : m_host(host) {}

    SupSegment readSegment(FileBuffer &file, int offset);
    CompositionState getCompositionState(FileBuffer &file, const SupSegment &pcs);
    void parsePCS(FileBuffer &file, const SupSegment &pcs, SubPictureBD *caption, QString &message);
    void parseWDS(FileBuffer &file, const SupSegment &wds, SubPictureBD *caption);
    // Number of palette entries, or -1 (message says why) for a segment that is ignored.
    int parsePDS(FileBuffer &file, const SupSegment &pds, SubPictureBD *caption, QString &message);
    // True when the segment began (re)defining an object.
    bool parseODS(FileBuffer &file, const SupSegment &ods, SubPictureBD *caption, QString &message);

    // The objects a decoder holds at once: an epoch defines at most this many object ids (and eight
    // palettes, ids 0 to 7).
    static constexpr int maxEpochObjects = 64;

    // Run-length data beyond what an object declares is dropped as its fragments are read, and told
    // in one counted warning per object definition: here, at the object's last fragment, or at its
    // next definition. The assembler calls it at every other segment and at the end of the file.
    void reportDroppedData();

    // A new epoch knows no object id yet.
    void startEpoch() { m_objectPositions.clear(); }
    // After a merge the epoch goes on in an earlier caption, whose list is cut down to the objects it
    // shows: only the epoch's shown object (its id, if the epoch named one at droppedPosition of the
    // caption merged away) carries over, as that caption's first object.
    void continueIn(SubPictureBD *caption, int droppedPosition);

private:
    // Position in the caption's object list of the object with this id, appended when the epoch has
    // not seen the id; -1, with a warning naming the segment at offset, when the epoch already holds
    // maxEpochObjects ids.
    int objectPosition(SubPictureBD *caption, int id, int offset);
    // The object at that position, to be changed: made the caption's own first when other captions
    // share it, so a caption that was split off keeps the object as it was.
    static ImageObject *writableObject(SubPictureBD *caption, int position);
    // Palette id and (for a composition long enough to place it) position of a composed object; an
    // object already placed so is left as it is, shared.
    static void placeObject(SubPictureBD *caption, int position, int paletteId, bool placed, int x, int y);

    // Bytes beyond an object's declared data, from the offset of the first of them on, counted for
    // the object definition (id, offset of its first fragment's segment payload) being read.
    struct DroppedData {
        int id;
        int objectOffset;
        int declared;
        int from;
        qint64 bytes;
    };
    void noteDroppedData(int id, int objectOffset, int declared, int from, qint64 bytes);

    StreamHost &m_host;
    std::optional<DroppedData> m_dropped;
    // Object id -> position in the current caption's object list, for the epoch being read.
    QHash<int, int> m_objectPositions;
};
