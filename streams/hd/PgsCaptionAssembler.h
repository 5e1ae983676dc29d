// Turns the segments of a presentation-graphics stream, in file order, into its list of captions.
#pragma once

#include <bitset>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVector>

#include "core/SubPictureBD.h"
#include "streams/hd/SupSegment.h"

class FileBuffer;
class Palette;
class PgsSegmentReader;
class StreamHost;

// The reader state of one read of a file. A caption begins at every epoch start; it ends at the next
// composition of its epoch that brings no new image; a new image within an epoch splits off a
// further caption; a caption showing the same picture as the one before (the same data at the same
// place in the same colours), after a short gap, is merged into it, never one that starts before it;
// an epoch without palette or image is dropped. Logs every segment in verbatim mode, every caption
// always, and irregularities as counted warnings. A composition time past the tick range ends the
// reading, as damage does.
class PgsCaptionAssembler {
public:
    // Captions are appended to (and removed from) the list, which the stream owns.
    PgsCaptionAssembler(std::vector<std::unique_ptr<SubPictureBD>> &captions, PgsSegmentReader &segments,
                        FileBuffer &file, StreamHost &host);

    void onSegment(const SupSegment &segment, int offset);
    // The end of the file (or of what could be read): drops the last epoch when it is incomplete.
    void finish();
    // Why the read left no caption, for a list that is empty after finish: what the dropped epochs
    // lacked, or that no epoch began.
    QString noCaptionReason() const;

    // Whether newer may be folded into older: on a screen of the same size both show objects of the
    // same size and data length at the same places, and newer starts less than mergeGap ticks after
    // older ends (or older has no end yet). The data and colours are compared by the reading.
    static bool isPicMergable(const SubPictureBD *older, const SubPictureBD *newer, int mergeGap);

private:
    void onPCS(const SupSegment &segment, int offset);
    void onEpochStart(const SupSegment &segment, int offset);
    void onUpdate(const SupSegment &segment, int offset);
    void onWDS(const SupSegment &segment, int offset);
    void onPDS(const SupSegment &segment, int offset);
    void onODS(const SupSegment &segment, int offset);
    void onEND(int offset);
    // At the end of a display set that placed objects: drops, with a warning, the objects after the
    // first that have no image or leave the screen.
    void checkComposition();
    // Whether the two captions show the same run-length bytes, object by object: a caption taken for
    // the one before it (merged into it, or ending it) must not hide another image of the same size.
    bool showSameData(const SubPictureBD *older, const SubPictureBD *newer);
    // Whether the palette entries the older's pixels use show alike in the newer's palette (which the
    // newer's pixels, being the same bytes, use too); false when either has no palette to show. A
    // caption merged into the one before must not hide its own colours. (Within an epoch a new
    // palette for the same image is a palette animation, which ends the caption with a warning.)
    bool showSameColours(const SubPictureBD *older, const SubPictureBD *newer);
    // The caption's palette as its decode makes it, or null when it has none.
    std::unique_ptr<Palette> shownPalette(const SubPictureBD *caption);
    // Adds the colour indices the object's pixels show, decoded over fillIndex, to used; false when
    // the object is too large to be decoded.
    bool addColourIndices(const ImageObject &object, int fillIndex, std::bitset<256> &used);
    void mergeIntoPrevious();
    void dropFailedEpoch();
    // What the epoch being dropped lacked.
    QString failedEpochReason() const;

    SubPictureBD *lastCaption() const { return captions.empty() ? nullptr : captions.back().get(); }

    std::vector<std::unique_ptr<SubPictureBD>> &captions;
    PgsSegmentReader &segments;
    FileBuffer &file;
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
    // Of the epoch being read: whether a composition placed an object, and the object segments read;
    // whether any epoch began at all.
    bool epochShowsObject = false;
    int epochObjectSegments = 0;
    bool epochSeen = false;
    QStringList droppedEpochReasons;   // each reason once, in the order first met
};
