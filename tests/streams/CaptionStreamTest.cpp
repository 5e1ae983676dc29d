// What the five stream kinds answer alike: index checks, images before and after a decode, forced counts.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QTemporaryDir>
#include <QVector>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "core/SubPictureXML.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupHD.h"
#include "streams/hd/SupXML.h"
#include "support/CapturingHost.h"
#include "support/HdDvdPacket.h"
#include "support/TempFiles.h"
#include "support/TestBitmaps.h"
#include "support/ThrownText.h"
#include "tests/streams/hd/PgsStreamBuilder.h"

namespace {

// Every stream below holds two captions: 20x6 at 1 s, 30x8 at 3 s, the second forced where the
// format can say so. A stream of the order test holds a third, 12x4 at 5 s.
constexpr int captionCount = 2;
// The size of the tables below, used in full by the order test; the other tests use the first
// captionCount entries.
constexpr int recordCount = 3;
const int widths[recordCount] = {20, 30, 12};
const int heights[recordCount] = {6, 8, 4};
const int starts[recordCount] = {90000, 270000, 450000};
const int ends[recordCount] = {180000, 360000, 540000};
// The captions of a stream, in the order its file holds them.
using FileOrder = std::vector<int>;
const FileOrder inOrder = {0, 1};

// The third DVD caption maps its colours in its own way, so a frame palette shows whose it is.
QVector<int> dvdPal(int caption)
{
    return caption < captionCount ? QVector<int>{0, 1, 2, 3} : QVector<int>{0, 3, 1, 2};
}

// The four DVD colours in stripes that touch every border, so no decode crops them.
std::unique_ptr<Bitmap> dvdImage(int caption)
{
    // Values run 1, 2, 3 along a line and shift by one per row; 0 is left out because the captions
    // make it transparent (alpha 0). Pixel (0, 0) is 1, (2, 0) is 3 and (3, 0) is 1 again.
    return bitmapOf(widths[caption], heights[caption], [](int x, int y) { return 1 + (x + y) % 3; });
}

// The record both DVD writers are given. Its size must equal that of dvdImage for the same
// caption, which holds because both read the same tables.
SubPictureDVD dvdCaption(int caption)
{
    SubPictureDVD record;
    record.width = 720;
    record.height = 576;
    record.startTime = starts[caption];
    record.endTime = ends[caption];
    record.isForced = caption == 1;
    record.xOfs = 100;
    record.yOfs = 400;
    record.imageWidth = widths[caption];
    record.imageHeight = heights[caption];
    record.pal = dvdPal(caption);
    record.alpha = {0, 15, 15, 15};
    return record;
}

using StreamMaker = std::function<std::unique_ptr<Substream>(const QTemporaryDir &, StreamHost &, const FileOrder &)>;

std::unique_ptr<Substream> blurayStream(const QTemporaryDir &dir, StreamHost &host, const FileOrder &order)
{
    PgsStreamBuilder b;
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        // The third argument follows the place k in the file, not the caption number i: in the
        // order {2, 1, 0} caption 2 gets 0, caption 1 gets 2 and caption 0 gets 4. The times still
        // come from i, so they fall while k rises.
        b.caption(starts[i], ends[i], 2 * int(k), widths[i], heights[i], i == 1);
    }
    const QString path = dir.filePath(QStringLiteral("captions.sup"));
    EXPECT_TRUE(writeFile(path, b.bytes));
    auto stream = std::make_unique<SupBD>(path, &host);
    stream->readAllSupFrames();
    return stream;
}

// No forced flag is passed to the packet, which is why this kind is listed with 0 forced captions.
// The display time goes in as whole units of 1024 ticks, so 90000 becomes 87 units, 89088 ticks.
std::unique_ptr<Substream> hdDvdStream(const QTemporaryDir &dir, StreamHost &host, const FileOrder &order)
{
    QByteArray file;
    for (const int i : order) {
        hddvd::Image image(static_cast<size_t>(heights[i]), std::vector<int>(static_cast<size_t>(widths[i]), 0));
        for (int y = 0; y < heights[i]; ++y)
            for (int x = 0; x < widths[i]; ++x)
                image[size_t(y)][size_t(x)] = 1 + (x + y) % 3;
        // Colour 0 gets alpha 0 and the other three 255; the stripes use 1 to 3, so the whole
        // caption is opaque.
        const QByteArray colours = hddvd::paletteCommand({{16, 128, 128}, {235, 128, 128}, {81, 240, 91}, {145, 35, 55}})
                                   + hddvd::alphaCommand({0, 255, 255, 255});
        // Delays in units of 1024 ticks; the caption starts at its PTS.
        file += hddvd::captionPacket(uint32_t(starts[i]), hddvd::encodeFields(image), colours, 100, 900, widths[i],
                                     heights[i], 0, (ends[i] - starts[i]) / 1024)
                    .bytes();
    }
    const QString path = dir.filePath(QStringLiteral("captions.sup"));
    EXPECT_TRUE(writeFile(path, file));
    auto stream = std::make_unique<SupHD>(path, &host);
    stream->readAllSupFrames();
    return stream;
}

std::unique_ptr<Substream> vobSubStream(const QTemporaryDir &dir, StreamHost &host, const FileOrder &order)
{
    SubDVD writer(QString(), QString(), &host);
    QByteArray sub;
    QVector<int> offsets;
    QVector<int> startTimes;
    for (const int i : order) {
        SubPictureDVD record = dvdCaption(i);
        offsets << int(sub.size());
        startTimes << record.startTime;
        // The temporary bitmap lives until the end of this statement, so the raw pointer holds for
        // the call.
        sub += toByteArray(writer.createSubFrame(&record, dvdImage(i).get()));
    }
    const QString subName = dir.filePath(QStringLiteral("captions.sub"));
    const QString idxName = dir.filePath(QStringLiteral("captions.idx"));
    EXPECT_TRUE(writeFile(subName, sub));
    SubPictureDVD screen = dvdCaption(0);
    writer.writeIdx(idxName, &screen, offsets, startTimes, writer.getSrcPalette());
    auto stream = std::make_unique<SubDVD>(subName, idxName, &host);
    // The index comes first: it lists start times and file positions, and readAllSubFrames then
    // fetches the packs they point to. -1 asks for no particular language, which leaves the choice
    // to the file's langidx line.
    stream->readIdx(-1);
    stream->readAllSubFrames();
    return stream;
}

std::unique_ptr<Substream> dvdSupStream(const QTemporaryDir &dir, StreamHost &host, const FileOrder &order)
{
    SupDVD writer(QString(), QString(), &host);
    QByteArray file;
    for (const int i : order) {
        SubPictureDVD record = dvdCaption(i);
        file += toByteArray(writer.createSupFrame(&record, dvdImage(i).get()));
    }
    const QString path = dir.filePath(QStringLiteral("captions.sup"));
    EXPECT_TRUE(writeFile(path, file));
    // The same name twice: no IFO file.
    auto stream = std::make_unique<SupDVD>(path, path, &host);
    stream->readAllSupFrames();
    return stream;
}

std::unique_ptr<Substream> bdnXmlStream(const QTemporaryDir &dir, StreamHost &host, const FileOrder &order)
{
    const QString path = dir.filePath(QStringLiteral("captions.xml"));
    // Owns the records while captions holds plain pointers to them. Moving a unique_ptr, also when
    // the vector grows, leaves the record at its address, so those pointers stay valid until
    // writeXml is done.
    std::vector<std::unique_ptr<SubPictureXML>> records;
    QVector<SubPicture *> captions;
    for (const int i : order) {
        auto record = std::make_unique<SubPictureXML>();
        // The host's target screen, which the writer names: PAL.
        record->width = 720;
        record->height = 576;
        record->startTime = starts[i];
        record->endTime = ends[i];
        record->isForced = i == 1;
        record->xOfs = 100;
        record->yOfs = 400;
        record->imageWidth = widths[i];
        record->imageHeight = heights[i];
        QImage image(widths[i], heights[i], QImage::Format_ARGB32);
        image.fill(qRgba(235, 235, 235, 255));
        // The PNG number is the place in the file counted from 1, not the caption number: in the
        // order {2, 1, 0} caption 2 goes into the first PNG. It has to be computed before the
        // append below raises the size.
        EXPECT_TRUE(image.save(SupXML::getPngName(path, int(captions.size()) + 1), "PNG"));
        captions << record.get();
        records.push_back(std::move(record));
    }
    SupXML(QString(), &host).writeXml(path, captions);
    auto stream = std::make_unique<SupXML>(path, &host);
    stream->readAllSupFrames();
    return stream;
}

struct StreamKind {
    const char *name;
    StreamMaker make;
    // What the stream's format can say of the second caption.
    int forcedCaptions;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const StreamKind &kind, std::ostream *out)
{
    *out << kind.name;
}

class CaptionStreamKinds : public ::testing::TestWithParam<StreamKind> {
protected:
    // A fatal failure here keeps the test body from running, so the tests may use stream and its
    // two captions without checking again.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString failed = thrownText([&] { stream = GetParam().make(dir, log.engine, inOrder); });
        ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream->getNumFrames(), captionCount) << log.log().toStdString();
    }

    // Members are destroyed in reverse order: the stream goes first, then the host it was given a
    // pointer to, then the directory with its files.
    QTemporaryDir dir;
    CapturingHost log{CapturingHost::Active};
    std::unique_ptr<Substream> stream;
};

using IndexOperation = std::pair<const char *, std::function<void(Substream &, int)>>;

// Every operation of the stream that takes a caption index, each to be called with the given index.
std::vector<IndexOperation> indexOperations(Substream &stream)
{
    // The results are dropped, since the caller looks just at what is thrown. decode is in the
    // list too, so a refused index must leave the caption decoded before it alone.
    std::vector<IndexOperation> operations = {
        {"decode", [](Substream &s, int i) { s.decode(i); }},
        {"decodeCaption", [](Substream &s, int i) { s.decodeCaption(i); }},
        {"getEndTime", [](Substream &s, int i) { s.getEndTime(i); }},
        {"getStartTime", [](Substream &s, int i) { s.getStartTime(i); }},
        {"getStartOffset", [](Substream &s, int i) { s.getStartOffset(i); }},
        {"isForced", [](Substream &s, int i) { s.isForced(i); }},
        {"getSubPicture", [](Substream &s, int i) { s.getSubPicture(i); }},
    };
    // These entries capture the cast pointer and ignore their Substream argument, so the list is
    // good for the stream it was built from and no longer than that stream lives.
    if (SubstreamDVD *dvd = dynamic_cast<SubstreamDVD *>(&stream)) {
        operations.insert(operations.end(), {
            {"getFrameAlpha", [dvd](Substream &, int i) { dvd->getFrameAlpha(i); }},
            {"getFramePal", [dvd](Substream &, int i) { dvd->getFramePal(i); }},
            {"getOriginalFrameAlpha", [dvd](Substream &, int i) { dvd->getOriginalFrameAlpha(i); }},
            {"getOriginalFramePal", [dvd](Substream &, int i) { dvd->getOriginalFramePal(i); }},
            {"setFrameAlpha", [dvd](Substream &, int i) { dvd->setFrameAlpha(i, {0, 15, 15, 15}); }},
            {"setFramePal", [dvd](Substream &, int i) { dvd->setFramePal(i, {0, 1, 2, 3}); }},
        });
    }
    if (SupBD *bluray = dynamic_cast<SupBD *>(&stream))
        operations.push_back({"getFps", [bluray](Substream &, int i) { bluray->getFps(i); }});
    return operations;
}

TEST_P(CaptionStreamKinds, IndexOutsideTheListThrowsTheDecodeTextAndChangesNothing)
{
    // Decoded first so there is a bitmap, a palette and a primary colour that a refused call could
    // wrongly replace.
    stream->decode(0);
    Bitmap *bitmap = stream->getBitmap();
    Palette *palette = stream->getPalette();
    const int primary = stream->getPrimaryColorIndex();
    // The two values next to the valid range 0 to 1, one far beyond it, and the extremes, where
    // arithmetic such as index + 1 would overflow.
    for (const int index : {-1, captionCount, captionCount + 1000, INT_MIN, INT_MAX}) {
        for (const auto &[name, operation] : indexOperations(*stream)) {
            EXPECT_EQ(thrownText([&] { operation(*stream, index); }), QStringLiteral("Index: %1 out of bounds.\n").arg(index))
                << name << " " << index;
        }
    }
    EXPECT_EQ(stream->getBitmap(), bitmap);
    EXPECT_EQ(stream->getPalette(), palette);
    EXPECT_EQ(stream->getPrimaryColorIndex(), primary);
    EXPECT_EQ(stream->getSubPicture(1)->getImageWidth(), widths[1]);
}

TEST_P(CaptionStreamKinds, NoImageBeforeTheFirstDecode)
{
    // The call hands over a raw pointer; the unique_ptr frees the image if one comes back against
    // expectation.
    EXPECT_EQ(std::unique_ptr<QImage>(stream->getImage()), nullptr);
    EXPECT_EQ(std::unique_ptr<QImage>(stream->getImageForBitmap(nullptr)), nullptr);
    Bitmap empty;
    EXPECT_EQ(std::unique_ptr<QImage>(stream->getImageForBitmap(&empty)), nullptr);
    EXPECT_EQ(stream->getPrimaryColorIndex(), 0);
}

TEST_P(CaptionStreamKinds, DecodeShowsTheCaptionWithItsPalette)
{
    // Backwards, so the second caption must decode without the first having been decoded before
    // it.
    for (const int i : {1, 0}) {
        SCOPED_TRACE(i);
        stream->decode(i);
        Bitmap *bitmap = stream->getBitmap();
        const Palette *palette = stream->getPalette();
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(bitmap->getWidth(), widths[i]);
        EXPECT_EQ(bitmap->getHeight(), heights[i]);
        EXPECT_EQ(palette->getAlpha(stream->getPrimaryColorIndex()), 255);

        const std::unique_ptr<QImage> image(stream->getImage());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(widths[i], heights[i]));
        EXPECT_EQ(image->colorTable(), palette->getColors());
        // A bitmap that is not the caption: it keeps its own 3x2 size but is shown in the colours
        // of the caption decoded last.
        Bitmap other(3, 2, 1);
        const std::unique_ptr<QImage> otherImage(stream->getImageForBitmap(&other));
        ASSERT_NE(otherImage, nullptr);
        EXPECT_EQ(otherImage->size(), QSize(3, 2));
        EXPECT_EQ(otherImage->colorTable(), palette->getColors());

        // Decoded apart, the caption is the same and the stream's own stays as it was.
        const DecodedCaption apart = stream->decodeCaption(1 - i);
        EXPECT_EQ(apart.bitmap->getWidth(), widths[1 - i]);
        EXPECT_EQ(apart.primaryColorIndex, stream->getPrimaryColorIndex());
        EXPECT_EQ(stream->getBitmap(), bitmap);
    }
}

TEST_P(CaptionStreamKinds, RecordsAndGettersAgree)
{
    int forced = 0;
    for (int i = 0; i < captionCount; ++i) {
        const SubPicture *record = stream->getSubPicture(i);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(stream->getStartTime(i), record->startTime) << i;
        // Compared with the record rather than with the ends table: DVD and HD DVD files hold the
        // display time in units of 1024 ticks, so a second comes back as 89088 ticks.
        EXPECT_EQ(stream->getEndTime(i), record->endTime) << i;
        EXPECT_EQ(stream->getStartTime(i), starts[i]) << i;
        EXPECT_EQ(stream->isForced(i), record->isForced) << i;
        forced += stream->isForced(i) ? 1 : 0;
    }
    EXPECT_FALSE(stream->isForced(0));
    EXPECT_EQ(forced, GetParam().forcedCaptions);
    EXPECT_EQ(stream->getNumForcedFrames(), GetParam().forcedCaptions);
    // The files here are in time order, so the reader must not claim to have moved anything.
    EXPECT_FALSE(log.logged(QStringLiteral("out of time order"))) << log.log().toStdString();
}

class CaptionStreamOrder : public ::testing::TestWithParam<StreamKind> {};

// A file whose first and last captions are swapped: the stream hands its captions on in start
// order, each record with what belongs to it (times, flags, image, file position, frame palette),
// as the stream of the same captions in order does.
TEST_P(CaptionStreamOrder, CaptionsOutOfTimeOrderAreHandedOnInStartOrder)
{
    // Two directories, because a maker uses the same file names each time and the second file
    // would overwrite the first while the ordered stream is still in use.
    QTemporaryDir orderedDir;
    QTemporaryDir dir;
    ASSERT_TRUE(orderedDir.isValid() && dir.isValid());
    CapturingHost orderedLog{CapturingHost::Active};
    CapturingHost log{CapturingHost::Active};
    std::unique_ptr<Substream> ordered;
    std::unique_ptr<Substream> stream;
    QString failed = thrownText([&] { ordered = GetParam().make(orderedDir, orderedLog.engine, {0, 1, 2}); });
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    failed = thrownText([&] { stream = GetParam().make(dir, log.engine, {2, 1, 0}); });
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    ASSERT_EQ(ordered->getNumFrames(), recordCount) << orderedLog.log().toStdString();
    ASSERT_EQ(stream->getNumFrames(), recordCount) << log.log().toStdString();

    const QString moved = QStringLiteral("WARNING: 2 captions were out of time order and were put in start order\n");
    // Starts of 450000, 270000, 90000: one caption can stay where it is and the other two move,
    // hence 2.
    EXPECT_EQ(log.engine.lines.count(moved), 1) << log.log().toStdString();
    // Counted against the ordered stream, so warnings that a kind gives in either order cancel
    // out.
    EXPECT_EQ(log.engine.warnings, orderedLog.engine.warnings + 1);
    for (int i = 0; i < recordCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stream->getStartTime(i), starts[i]);
        EXPECT_EQ(stream->getEndTime(i), ordered->getEndTime(i));
        // Catches an end time left at its old place: the end of caption 0, 180000 at most, lies
        // before the start of caption 2.
        EXPECT_GT(stream->getEndTime(i), starts[i]);
        stream->decode(i);
        EXPECT_EQ(stream->getBitmap()->getWidth(), widths[i]);
        EXPECT_EQ(stream->getBitmap()->getHeight(), heights[i]);
        EXPECT_EQ(stream->isForced(i), ordered->isForced(i));
        if (SubstreamDVD *dvd = dynamic_cast<SubstreamDVD *>(stream.get())) {
            // Caption 2 has {0, 3, 1, 2} and the others {0, 1, 2, 3}, so a palette left in file
            // order would show at index 0 and at index 2.
            EXPECT_EQ(dvd->getFramePal(i), dvdPal(i));
        }
    }
    EXPECT_TRUE(stream->isForced(1) || GetParam().forcedCaptions == 0);
    EXPECT_EQ(stream->getNumForcedFrames(), GetParam().forcedCaptions);
    // The file holds the last caption first; the XML stream names no file offsets.
    if (!dynamic_cast<SupXML *>(stream.get())) {
        EXPECT_GT(stream->getStartOffset(0), stream->getStartOffset(2));
    }
}

// The lambda supplies the last part of each test name, for which GoogleTest accepts letters,
// digits and underscores; hence names such as hdDvd without a space or hyphen.
INSTANTIATE_TEST_SUITE_P(Kinds, CaptionStreamKinds,
                         ::testing::Values(StreamKind{"bluray", blurayStream, 1}, StreamKind{"hdDvd", hdDvdStream, 0},
                                           StreamKind{"vobSub", vobSubStream, 1}, StreamKind{"dvdSup", dvdSupStream, 1},
                                           StreamKind{"bdnXml", bdnXmlStream, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// The forced counts are the same as above although these streams hold a third caption, since no
// maker marks that one as forced.
INSTANTIATE_TEST_SUITE_P(Kinds, CaptionStreamOrder,
                         ::testing::Values(StreamKind{"bluray", blurayStream, 1}, StreamKind{"hdDvd", hdDvdStream, 0},
                                           StreamKind{"vobSub", vobSubStream, 1}, StreamKind{"dvdSup", dvdSupStream, 1},
                                           StreamKind{"bdnXml", bdnXmlStream, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
