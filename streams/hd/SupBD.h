// Blu-ray presentation-graphics SUP stream: segments read into captions, captions decoded, captions written.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QVector>

#include "core/SubPictureBD.h"
#include "streams/CaptionStream.h"
#include "streams/hd/PgsSegmentReader.h"
#include "streams/hd/PgsWriter.h"
#include "streams/hd/SupSegment.h"

class Bitmap;
class FileBuffer;
class Palette;
class SubPicture;
class StreamHost;
struct ImageObject;

// Every failure is thrown as a QString holding the user message. The host (never null, not owned)
// supplies the settings, the log and the cancel flag. One thread at a time uses an object. The parts
// of the format have classes of their own: PgsSegmentReader (segment headers and payloads),
// PgsCaptionAssembler (segments into captions), PgsRle (the run-length code) and PgsWriter.
class SupBD : public QObject, public CaptionStream<SubPictureBD> {
    Q_OBJECT
    Q_INTERFACES(Substream)

public:
    // An empty file name makes a writer that is never read.
    SupBD(const QString &fileName, StreamHost *engine);
    ~SupBD() override;

    // Reads the whole file into captions; a read that ends up with none says why in noCaptionReason.
    // An error before the first caption is thrown; one after it (damage, or a composition time past
    // the tick range) is logged and the captions read so far are kept. The host's cancel flag is
    // polled before every segment and after the last: a cancel throws "Cancelled by user!",
    // whatever was read.
    void readAllSupFrames();

    // Frame-rate code byte of a composition segment for a frame rate (exact comparison), and back.
    static int getFpsCode(double fps);
    static double getFpsFromCode(int code);
    // Frame rate of the caption's composition segment; the index is checked as by every getter.
    double getFps(int index);

    // Replaces the current palette, then the current bitmap and the primary colour index, which it
    // returns: an image that fails leaves the new palette with the old bitmap.
    int decodeSubPicture(SubPictureBD *caption);
    std::unique_ptr<Palette> decodePalette(SubPictureBD *caption);
    // The caption's image: its object, or the composition of its objects.
    std::unique_ptr<Bitmap> decodeImage(SubPictureBD *caption, int transparentIndex);

    // The segments of two display sets: one showing the caption at its start, one clearing it at its end.
    QVector<uchar> createSupFrame(SubPicture *caption, Bitmap *bitmap, Palette *palette);
    // Run-length data of a bitmap, row by row.
    static QVector<uchar> encodeImage(Bitmap *bitmap);

    // Segment parsing; each reads only inside its segment's payload.
    SupSegment readSegment(int offset);
    CompositionState getCompositionState(const SupSegment &pcs);
    void parsePCS(const SupSegment &pcs, SubPictureBD *caption, QString &message);
    void parseWDS(const SupSegment &wds, SubPictureBD *caption);
    // Number of palette entries, or -1 (message says why) for a segment that is ignored.
    int parsePDS(const SupSegment &pds, SubPictureBD *caption, QString &message);
    // True when the segment began (re)defining an object.
    bool parseODS(const SupSegment &ods, SubPictureBD *caption, QString &message);
    // Whether newer may be folded into older: same screen, object sizes, data lengths and places, short gap.
    bool isPicMergable(SubPictureBD *older, SubPictureBD *newer);

signals:
    void maxProgressChanged(int maximum);
    void currentProgressChanged(int position);

private:
    DecodedCaption decodeRecord(int index, SubPictureBD &caption) override;
    void decodeCurrent(int index, SubPictureBD &caption) override;
    int startOffsetOf(const SubPictureBD &caption) const override;

    FileBuffer &file();
    // One object of the caption, checked against the caption's screen.
    std::unique_ptr<Bitmap> decodeObject(const SubPictureBD *caption, const ImageObject &object, int transparentIndex);

    std::unique_ptr<FileBuffer> fileBuffer;
    QString supFileName;
    StreamHost *subtitleProcessor;
    PgsSegmentReader segments;
    PgsWriter writer;
};
