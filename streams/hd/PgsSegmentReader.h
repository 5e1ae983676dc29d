// Reads presentation-graphics segment headers and parses their payloads into the caption records.
#pragma once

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

    // A new epoch knows no object id yet.
    void startEpoch() { m_objectPositions.clear(); }
    // After a merge the epoch goes on in an earlier caption: only the shown object (its id, if the
    // epoch named one at position) carries over, now at that caption's position.
    void continueIn(int position, int previousPosition);

private:
    // Position in the caption's object list of the object with this id, appended when the epoch has
    // not seen the id. The object is made the caption's own first when other captions share it, so a
    // caption that was split off keeps the object as it was.
    ImageObject *objectForUpdate(SubPictureBD *caption, int id, int *position);

    StreamHost &m_host;
    // Object id -> position in the current caption's object list, for the epoch being read.
    QHash<int, int> m_objectPositions;
};
