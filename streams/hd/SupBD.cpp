// Blu-ray presentation-graphics SUP stream: the stream object, its captions and their decoding.
#include "streams/hd/SupBD.h"

#include <cstring>

#include <QImage>

#include "core/Bitmap.h"
#include "core/ByteReader.h"
#include "core/FileBuffer.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/Palette.h"
#include "core/PaletteInfo.h"
#include "core/SubPictureBD.h"
#include "core/TimeUtil.h"
#include "streams/StreamHost.h"
#include "streams/StreamReading.h"
#include "streams/hd/PgsCaptionAssembler.h"
#include "streams/hd/PgsPalette.h"
#include "streams/hd/PgsRle.h"

namespace {

// Anything beyond this many pixels comes from a damaged file and is not allocated.
constexpr qint64 maxObjectPixels = ImageObject::maxPixels;

// The frame-rate byte of a composition segment and its rate. A rate is written with the code of
// the row it equals exactly, any other rate with the first row's; an unknown code reads as 23.976.
struct FpsCode {
    int code;
    double fps;
};
constexpr FpsCode fpsCodes[] = {
    {0x10, 24000.0 / 1001.0},
    {0x20, 24.0},
    {0x30, 25.0},
    {0x40, 30000.0 / 1001.0},
    {0x60, 50.0},
    {0x70, 60000.0 / 1001.0},
};

// decodePalette and decodeImage both refuse a caption without an image object with this text, so
// the user reads the same message whichever of them is asked first.
QString noObjectText(const SubPictureBD *caption)
{
    return QStringLiteral("Caption at %1 shows no image object.")
        .arg(TimeUtil::ptsToTimeStr(caption->startTime));
}

} // namespace

// Opens nothing, which is why an empty file name is fine for a writer. The engine is dereferenced
// here already, so it has to be valid before construction.
SupBD::SupBD(const QString &fileName, StreamHost *engine)
    : QObject(nullptr)
    , supFileName(fileName)
    , subtitleProcessor(engine)
    , segments(*engine)
{
}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete FileBuffer type, which the header only forward-declares.
SupBD::~SupBD() = default;

// Parsing and decoding reach the file through this check, so a call made before readAllSupFrames,
// or after one whose file could not be opened, ends in a message and not in a null dereference.
FileBuffer &SupBD::file()
{
    if (!fileBuffer)
        throw QStringLiteral("No Blu-ray SUP file has been read.");
    return *fileBuffer;
}

// ---------------------------------------------------------------------------------------------
// Segment parsing and caption assembly

SupSegment SupBD::readSegment(int offset)
{
    // The segment reader gets the file with each call, here and in the parsing methods below, so
    // they follow whichever buffer the last readAllSupFrames opened.
    return segments.readSegment(file(), offset);
}

CompositionState SupBD::getCompositionState(const SupSegment &pcs)
{
    return segments.getCompositionState(file(), pcs);
}

void SupBD::parsePCS(const SupSegment &pcs, SubPictureBD *caption, QString &message)
{
    segments.parsePCS(file(), pcs, caption, message);
}

void SupBD::parseWDS(const SupSegment &wds, SubPictureBD *caption)
{
    segments.parseWDS(file(), wds, caption);
}

int SupBD::parsePDS(const SupSegment &pds, SubPictureBD *caption, QString &message)
{
    return segments.parsePDS(file(), pds, caption, message);
}

bool SupBD::parseODS(const SupSegment &ods, SubPictureBD *caption, QString &message)
{
    return segments.parseODS(file(), ods, caption, message);
}

bool SupBD::isPicMergable(SubPictureBD *older, SubPictureBD *newer)
{
    // The longest gap is taken from the host at each call, so a changed setting counts from the
    // next comparison on.
    return PgsCaptionAssembler::isPicMergable(older, newer, subtitleProcessor->mergePTSdiff);
}

void SupBD::readAllSupFrames()
{
    // Dropped before the new file is opened: if opening throws, file() reports that nothing has
    // been read, and no caption can be decoded from the bytes of the previous file.
    fileBuffer.reset();
    fileBuffer = std::make_unique<FileBuffer>(supFileName);
    const int fileSize = fileBuffer->getLength();
    PgsCaptionAssembler assembler(subPictures, segments, *fileBuffer, *subtitleProcessor);

    int offset = 0;
    while (offset < fileSize) {
        // Polled outside the try block: the cancel is a thrown QString too, and the handler below
        // would otherwise take it for damage and keep the captions read so far.
        stream_reading::throwIfCancelled(*subtitleProcessor);
        emit currentProgressChanged(offset);
        try {
            const SupSegment segment = segments.readSegment(*fileBuffer, offset);
            assembler.onSegment(segment, offset);
            // The next header is expected right behind this segment's payload. The offset moves on
            // only once the assembler has taken the segment.
            offset = segment.offset + segment.size;
        } catch (const QString &error) {
            // With no caption read yet this throws the error on, so the break is reached only when
            // there is something to keep.
            stream_reading::keepCaptionsBefore(*subtitleProcessor, error, subPictures.size());
            break;
        }
    }
    stream_reading::throwIfCancelled(*subtitleProcessor);

    assembler.finish();
    // Only now: the assembly follows the file's display sets, each continuing the one before it (an
    // open end closed by the next epoch, object records shared, a merge with the caption before), so
    // its captions take their start order once it is complete.
    stream_reading::putInStartOrder(*subtitleProcessor, subPictures);
    // Set on both outcomes, so a reason left by an earlier read does not outlive a successful one.
    whyNoCaption = subPictures.empty() ? assembler.noCaptionReason() : QString();
    emit currentProgressChanged(fileSize);
    countForcedFrames();
    subtitleProcessor->printX(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

// ---------------------------------------------------------------------------------------------
// Substream

DecodedCaption SupBD::decodeRecord(int, SubPictureBD &caption)
{
    // The results go into a record of their own, and the current palette, bitmap and primary
    // colour index stay as they are; decodeCurrent is the variant that replaces them. The palette
    // comes first because its transparent index is the image's background.
    DecodedCaption decoded;
    decoded.palette = decodePalette(&caption);
    decoded.bitmap = decodeImage(&caption, decoded.palette->getTransparentIndex());
    decoded.primaryColorIndex = decoded.bitmap->getPrimaryColorIndex(*decoded.palette, subtitleProcessor->alphaThreshold);
    return decoded;
}

void SupBD::decodeCurrent(int, SubPictureBD &caption)
{
    decodeSubPicture(&caption);
}

int SupBD::startOffsetOf(const SubPictureBD &caption) const
{
    return caption.getStartOffset();
}

int SupBD::getFpsCode(double fps)
{
    for (const FpsCode &row : fpsCodes) {
        // The comparison is exact, so a rate has to be computed as in the table: 30000.0 / 1001.0
        // gives 0x40, but a typed 29.97 equals no row and falls through to 0x10.
        if (fps == row.fps)
            return row.code;
    }
    return fpsCodes[0].code;
}

double SupBD::getFpsFromCode(int code)
{
    for (const FpsCode &row : fpsCodes) {
        if (code == row.code)
            return row.fps;
    }
    return fpsCodes[0].fps;
}

double SupBD::getFps(int index)
{
    // The caption's type field holds the frame-rate byte of its composition segment.
    return getFpsFromCode(captionAt(index).type);
}

// ---------------------------------------------------------------------------------------------
// Decoding

int SupBD::decodeSubPicture(SubPictureBD *caption)
{
    // Assigned only after decoding succeeded, so a palette that fails leaves the whole current
    // state untouched.
    palette = decodePalette(caption);
    bitmap = decodeImage(caption, palette->getTransparentIndex());
    primaryColorIndex = bitmap->getPrimaryColorIndex(*palette, subtitleProcessor->alphaThreshold);
    return primaryColorIndex;
}

std::unique_ptr<Palette> SupBD::decodePalette(SubPictureBD *caption)
{
    // One object's palette serves the whole caption, also when decodeImage composes several
    // objects.
    const ImageObject *object = caption->currentImageObject();
    if (!object)
        throw noObjectText(caption);
    const int id = object->paletteID;
    // The id comes from the file. An entry without any palette data counts as missing, just like
    // an id outside the list.
    if (id < 0 || id >= caption->palettes.size() || caption->palettes[id].isEmpty())
        throw QStringLiteral("Palette ID out of bounds.");

    bool fadeOut = false;
    auto result = PgsPalette::decode(file(), *subtitleProcessor, caption->palettes[id], fadeOut);
    if (fadeOut)
        subtitleProcessor->printWarning(QStringLiteral("fade out detected -> patched palette\n"));
    return result;
}

std::unique_ptr<Bitmap> SupBD::decodeImage(SubPictureBD *caption, int transparentIndex)
{
    const std::vector<const ImageObject *> objects = caption->composedObjects();
    if (objects.empty())
        throw noObjectText(caption);
    // A single object needs no canvas: its own bitmap is the caption's image.
    if (objects.size() == 1)
        return decodeObject(caption, *objects.front(), transparentIndex);

    // Objects placed apart (a sign at the top, dialogue at the bottom): one bitmap over the smallest
    // rectangle that holds them all, transparent between them, each object at its own place. Each
    // lies inside the screen, so the rectangle does too. Objects are drawn in composition order;
    // where two overlap (their windows should not), the later one covers the earlier.
    const int left = caption->getXOffset();
    const int top = caption->getYOffset();
    const int w = caption->getImageWidth();
    const int h = caption->getImageHeight();
    // Two small objects in opposite corners can span a large rectangle, so the composed size is
    // checked before allocation, in 64 bits because the product of two ints can overflow.
    if (qint64(w) * h > maxObjectPixels)
        throw QStringLiteral("Composed image of %1x%2 pixels at (%3, %4) exceeds the limit of %5 pixels.")
            .arg(w)
            .arg(h)
            .arg(left)
            .arg(top)
            .arg(maxObjectPixels);
    auto result = std::make_unique<Bitmap>(w, h, transparentIndex);
    QImage *canvas = result->getIndexedImage();
    for (const ImageObject *object : objects) {
        const std::unique_ptr<Bitmap> part = decodeObject(caption, *object, transparentIndex);
        const QImage *image = part->getIndexedImage();
        // Screen position to canvas column: an object at x 300 in a caption whose left edge is 100
        // starts in column 200.
        const int x = object->xOfs - left;
        for (int row = 0; row < object->height; ++row)
            std::memcpy(canvas->scanLine(object->yOfs - top + row) + x, image->constScanLine(row), size_t(object->width));
    }
    return result;
}

std::unique_ptr<Bitmap> SupBD::decodeObject(const SubPictureBD *caption, const ImageObject &image, int transparentIndex)
{
    const ImageObject *object = &image;
    const int w = object->width;
    const int h = object->height;
    // Serves the messages only. The list may be empty, and first() must not be called on an empty
    // one.
    const int firstOffset = object->fragmentList.isEmpty() ? 0 : object->fragmentList.first().imageBufferOfs;
    if (caption->width < w || caption->height < h)
        throw QStringLiteral("Subpicture too large: %1x%2 at offset %3").arg(w).arg(h).arg(hexText(firstOffset, 8));
    if (object->fragmentList.isEmpty())
        throw QStringLiteral("Caption at %1 shows an object that no object segment defines.")
            .arg(TimeUtil::ptsToTimeStr(caption->startTime));
    // Tested before the file is touched, as are the sizes below, so a bad object costs neither a
    // read nor an allocation.
    if (object->bufferSize <= 0)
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

    // Joins the object's data into one buffer. The reader below only points into it, so the buffer
    // has to live until decoding is done.
    const QVector<uchar> data = PgsRle::objectData(file(), *object);
    auto result = std::make_unique<Bitmap>(w, h, transparentIndex);
    const QString problem = PgsRle::decode(ByteReader(data.constData(), size_t(data.size())), *result, transparentIndex);
    // Damaged run-length data is no failure: the bitmap was filled with the transparent index, so
    // pixels the decoder did not reach stay transparent, and the partial image is returned with a
    // warning.
    if (!problem.isEmpty())
        subtitleProcessor->printWarning(
            QStringLiteral("Run-length data of the image at offset %1 %2 - decoding stopped\n")
                .arg(hexText(firstOffset, 8), problem));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing

QVector<uchar> SupBD::encodeImage(Bitmap *bitmap)
{
    return PgsRle::encode(*bitmap);
}

QVector<uchar> SupBD::createSupFrame(SubPicture *caption, Bitmap *bitmap, Palette *palette)
{
    // Needs no file to have been read. The three pointers are dereferenced here, so none may be
    // null.
    return writer.createSupFrame(*caption, *bitmap, *palette, *subtitleProcessor);
}
