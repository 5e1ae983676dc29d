// Tests of the Blu-ray SUP reader: segment parsing, caption assembly, decoding, damaged and real streams.
#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include "core/Bitmap.h"
#include "core/HexText.h"
#include "core/ImageObject.h"
#include "core/Palette.h"
#include "core/SubPictureBD.h"
#include "core/TimeUtil.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "streams/hd/SupBD.h"
#include "support/CapturingHost.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"
#include "support/TestData.h"
#include "support/TruncationSweep.h"

namespace {

using Entry = PgsStreamBuilder::Entry;
using Placed = PgsStreamBuilder::Placed;

class SupBDRead : public ::testing::Test {
protected:
    // The stream is handed back after the whole file was read, with no caption decoded yet. It
    // holds the address of the fixture's engine and must go before the fixture does.
    std::unique_ptr<SupBD> read(const QByteArray &bytes)
    {
        const QString path = files.write(QStringLiteral("stream.sup"), bytes);
        auto stream = std::make_unique<SupBD>(path, &ce.engine);
        stream->readAllSupFrames();
        return stream;
    }

    // For streams whose reading is expected to throw: the stream is dropped and only the text of
    // the exception comes back.
    QString readError(const QByteArray &bytes)
    {
        return thrownText([&] { read(bytes); });
    }

    // An unchecked cast that gives access to the Blu-ray fields of a caption, such as its object
    // list and palettes. The index has to be in range.
    static SubPictureBD *caption(SupBD &stream, int index)
    {
        return static_cast<SubPictureBD *>(stream.getSubPicture(index));
    }

    // Verbatim adds a line for each segment to the log. Several tests look for those lines or for
    // their order, so the flag cannot be dropped.
    CapturingHost ce{CapturingHost::Active | CapturingHost::Verbatim};
    TempFiles files;
    PgsStreamBuilder b;
};

// ---------------------------------------------------------------------------------------------
// Caption assembly

TEST_F(SupBDRead, OneDisplaySetAndItsClearingMakeOneCaption)
{
    // The arguments are start, end, composition number, width and height. The caption is a PCS,
    // WDS, PDS, ODS and END, then a clearing PCS, WDS and END with the next number, 1.
    b.caption(90000, 180000, 0, 40, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(stream->getEndTime(0), 180000);
    EXPECT_EQ(stream->getNumForcedFrames(), 0);
    EXPECT_EQ(caption(*stream, 0)->getImageWidth(), 40);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 10);
    EXPECT_EQ(caption(*stream, 0)->getYOffset(), 20);
    EXPECT_EQ(ce.log().count(QStringLiteral("#> ")), 1);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("#> 1 (00:00:01.000)\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("\nDetected 0 forced captions.\n")));
    EXPECT_EQ(ce.engine.warnings, 0);
    // PCS, WDS and PDS segments, then the ODS header and its 11 bytes before the run-length data.
    EXPECT_EQ(stream->getStartOffset(0), 0x50 + 13 + 11);
}

TEST_F(SupBDRead, EpochWithoutPaletteIsDroppedAtTheNextEpochAndAtTheEnd)
{
    // Composition numbers go up by two from caption to caption, because each clearing set uses the
    // number in between.
    b.caption(90000, 180000, 0, 40, 10);
    // Epoch with an object but no palette.
    b.pcs(200000, 2, 0x80, true);
    b.ods(200000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
    b.end(200000);
    b.caption(300000, 400000, 4, 30, 10);
    // Nothing follows this epoch, so only the end of the file can drop it; the one before is
    // dropped when the caption at 300000 begins. Hence two warnings.
    b.pcs(500000, 6, 0x80, true);
    b.ods(500000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
    b.end(500000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getStartTime(1), 300000);
    EXPECT_EQ(ce.log().count(QStringLiteral("WARNING: missing PDS/ODS: last epoch is discarded\n")), 2);
}

struct MergeCase {
    const char *name;
    // Ticks between the end of the first caption and the start of the second; 18000 ticks are 0.2
    // s.
    int gap;
    // Width in pixels, against 40 for the first caption; the height stays 10.
    int sizeOfSecond;
    int expectedCaptions;
    // What the second caption shows; the first shows the builder's plain look.
    PgsStreamBuilder::Look second{};
};

void PrintTo(const MergeCase &c, std::ostream *os) { *os << c.name; }

class SupBDMerge : public SupBDRead, public ::testing::WithParamInterface<MergeCase> {};

// Only the same picture is merged: the same bytes of the same size at the same place, in colours
// that show alike (whatever palette id, version or unused entries say), after a short gap.
TEST_P(SupBDMerge, MergesTheSamePictureAfterASmallGap)
{
    const MergeCase &c = GetParam();
    b.caption(90000, 180000, 0, 40, 10);
    // Starting at the first caption's end plus the gap makes the time between them exactly the
    // row's value.
    b.caption(180000 + c.gap, 300000, 2, c.sizeOfSecond, 10, c.second);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), c.expectedCaptions);
    if (c.expectedCaptions == 1) {
        EXPECT_EQ(stream->getStartTime(0), 90000);
        // A merged caption keeps the start of the first and takes the end of the second, so the
        // gap between them disappears.
        EXPECT_EQ(stream->getEndTime(0), 300000);
        EXPECT_TRUE(ce.log().contains(QStringLiteral("#< caption merged\n")));
    } else {
        EXPECT_FALSE(ce.log().contains(QStringLiteral("#< caption merged\n")));
        // Without a merge the first caption must still end at its own clearing and not be
        // stretched to the second one's start.
        EXPECT_EQ(stream->getEndTime(0), 180000);
        EXPECT_EQ(stream->getStartTime(1), 180000 + c.gap);
        EXPECT_EQ(caption(*stream, 1)->getXOffset(), c.second.x);
        EXPECT_EQ(caption(*stream, 1)->getYOffset(), c.second.y);
    }
}

// A look that differs from the plain one only in its place; colour and palette keep their
// defaults.
PgsStreamBuilder::Look lookAt(int x, int y)
{
    PgsStreamBuilder::Look look;
    look.x = x;
    look.y = y;
    return look;
}

// A look that differs only in its palette, at the plain place. The id and version can be set too,
// to show that they do not count as a difference.
PgsStreamBuilder::Look lookWithPalette(const QVector<Entry> &palette, int paletteId = 0, int version = 0)
{
    PgsStreamBuilder::Look look;
    look.palette = palette;
    look.paletteId = paletteId;
    look.paletteVersion = version;
    return look;
}

// An entry lists index, luma, Cr, Cb and alpha. Entry 0 has alpha 0 and is never seen; entry 1 is
// opaque with luma 235 and neutral chroma, which decodes to pure white.
const Entry clear{0, 16, 128, 128, 0};
const Entry white{1, 235, 128, 128, 255};

// The limit is exclusive: 10000 ticks merge, 18000 do not. Size, row, colour and alpha rows change
// one visible property each and must stay apart, even by one pixel such as width 41 or row 21. The
// last three rows change something no one sees: the palette's id and version, entries that no
// pixel uses, and the colour of an entry whose alpha is 0. Those must merge.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDMerge,
    ::testing::Values(MergeCase{"gapBelowLimit", 10000, 40, 1}, MergeCase{"gapAtLimit", 18000, 40, 2},
                      MergeCase{"otherSize", 0, 41, 2}, MergeCase{"otherPlace", 10000, 40, 2, lookAt(800, 900)},
                      MergeCase{"otherRow", 10000, 40, 2, lookAt(10, 21)},
                      MergeCase{"otherColour", 10000, 40, 2, lookWithPalette({clear, {1, 63, 240, 102, 255}})},
                      MergeCase{"otherAlpha", 10000, 40, 2, lookWithPalette({clear, {1, 235, 128, 128, 128}})},
                      MergeCase{"otherPaletteIdAndVersion", 10000, 40, 1, lookWithPalette({clear, white}, 3, 7)},
                      MergeCase{"otherUnusedEntries", 10000, 40, 1,
                                lookWithPalette({clear, white, {2, 63, 240, 102, 255}, {9, 41, 110, 240, 200}})},
                      MergeCase{"otherColourOfATransparentEntry", 10000, 40, 1,
                                lookWithPalette({{0, 63, 240, 102, 0}, white})}),
    [](const auto &info) { return std::string(info.param.name); });

// The same bitmap 0.1 s later at another place in red is a caption of its own, shown there in red.
TEST_F(SupBDRead, TheSameBitmapElsewhereInAnotherColourIsNotMerged)
{
    PgsStreamBuilder::Look first = lookAt(100, 100);
    PgsStreamBuilder::Look second = lookAt(800, 900);
    second.palette = {clear, {1, 63, 240, 102, 255}};
    b.caption(90000, 180000, 0, 200, 40, first);
    // 189000 - 180000 = 9000 ticks, half the limit of 18000, so time alone would allow a merge;
    // place and colour have to prevent it.
    b.caption(189000, 270000, 2, 200, 40, second);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2) << ce.log().toStdString();
    EXPECT_FALSE(ce.logged(QStringLiteral("#< caption merged")));
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(stream->getEndTime(0), 180000);
    EXPECT_EQ(stream->getStartTime(1), 189000);
    EXPECT_EQ(stream->getEndTime(1), 270000);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 100);
    EXPECT_EQ(caption(*stream, 1)->getXOffset(), 800);
    EXPECT_EQ(caption(*stream, 1)->getYOffset(), 900);
    stream->decode(1);
    // The pixel's index is looked up in the decoded palette, which shows that the second caption
    // got its own palette and not the first one's white.
    const QRgb shown = stream->getPalette()->getARGB(stream->getBitmap()->getIndexedImage()->constScanLine(0)[0]);
    EXPECT_GT(qRed(shown), 200);
    EXPECT_LT(qGreen(shown), 60);
}

// An epoch that brings no palette shows nothing: it does not prolong the caption before it, and is
// dropped as every epoch without a palette is.
TEST_F(SupBDRead, EpochWithoutAPaletteIsNotMergedIntoTheCaptionBefore)
{
    b.caption(90000, 180000, 0, 40, 10);
    // It starts 1000 ticks after the caption before and has the same image at the same place. The
    // missing palette is the only difference.
    b.pcs(181000, 2, 0x80, true, 0, 0, 10, 20);
    b.ods(181000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
    b.end(181000);
    // Had the epoch been merged, this clearing would have moved the first caption's end from
    // 180000 to 250000.
    b.pcs(250000, 3, 0x00, false);
    b.end(250000);
    b.caption(400000, 500000, 4, 30, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_FALSE(ce.logged(QStringLiteral("#< caption merged")));
    EXPECT_EQ(stream->getEndTime(0), 180000);
    EXPECT_EQ(stream->getStartTime(1), 400000);
    EXPECT_TRUE(ce.logged(QStringLiteral("WARNING: missing PDS/ODS: last epoch is discarded\n")));
}

// An update that shows the same object elsewhere is a new caption there; the caption before keeps
// its own place.
TEST_F(SupBDRead, ObjectMovedWithinTheEpochSplitsTheCaption)
{
    // With an end of 0 no clearing set is written, so the epoch stays open and the following
    // compositions carry on with number 1.
    b.caption(90000, 0, 0, 40, 10);
    // State 0x00 is an update within the running epoch, and the last two arguments are the
    // object's new position.
    b.pcs(200000, 1, 0x00, true, 0, 0, 500, 600);
    b.ods(200000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
    b.end(200000);
    b.pcs(300000, 2, 0x00, false);
    b.end(300000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2) << ce.log().toStdString();
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 10);
    // If both captions shared one position record, the update would have moved this one to (500,
    // 600) as well.
    EXPECT_EQ(caption(*stream, 0)->getYOffset(), 20);
    EXPECT_EQ(stream->getStartTime(1), 200000);
    EXPECT_EQ(stream->getEndTime(1), 300000);
    EXPECT_EQ(caption(*stream, 1)->getXOffset(), 500);
    EXPECT_EQ(caption(*stream, 1)->getYOffset(), 600);
}

TEST_F(SupBDRead, CaptionWithoutEndIsEndedByTheNextEpoch)
{
    b.caption(90000, 0, 0, 40, 10);
    // The first caption has no clearing, so the start of this epoch, 500000, becomes its end.
    b.caption(500000, 600000, 1, 30, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getEndTime(0), 500000);
}

TEST_F(SupBDRead, NewObjectWithinTheEpochSplitsTheCaption)
{
    b.caption(90000, 0, 0, 40, 10);
    // The update shows object 1 instead of object 0. Both stay defined in the epoch, and each
    // caption has to keep pointing at its own.
    b.pcs(200000, 1, 0x00, true, 1);
    b.ods(200000, 1, 0xC0, 30, 8, PgsStreamBuilder::solidRle(30, 8, 1));
    b.end(200000);
    b.pcs(300000, 2, 0x00, false);
    b.end(300000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(caption(*stream, 0)->getImageWidth(), 40);
    EXPECT_EQ(stream->getStartTime(1), 200000);
    EXPECT_EQ(stream->getEndTime(1), 300000);
    EXPECT_EQ(caption(*stream, 1)->getImageWidth(), 30);
    // 200000 ticks divided by 90000 are 2.222 s, the time the log gives for the second caption.
    EXPECT_TRUE(ce.log().contains(QStringLiteral("#< 2 (00:00:02.222)\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: multiple PDS/ODS definitions: result may be erratic\n")));
}

TEST_F(SupBDRead, RedefinedObjectSplitsAndTheEarlierCaptionKeepsItsImage)
{
    // The same object id gets new data: the caption split off before must keep the first image.
    b.caption(90000, 0, 0, 40, 10);
    // Object 0 again, now 30x8 and at (50, 60).
    b.pcs(200000, 1, 0x00, true, 0, 0, 50, 60);
    b.ods(200000, 0, 0xC0, 30, 8, PgsStreamBuilder::solidRle(30, 8, 1));
    b.end(200000);
    b.pcs(300000, 2, 0x00, false);
    b.end(300000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(caption(*stream, 0)->getImageWidth(), 40);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 10);
    EXPECT_EQ(caption(*stream, 1)->getImageWidth(), 30);
    EXPECT_EQ(caption(*stream, 1)->getXOffset(), 50);
    // The widths above come from the object records; decoding also proves that the first caption
    // still finds its own run-length data after the redefinition.
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 40);
    stream->decode(1);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 30);
}

TEST_F(SupBDRead, NewPaletteWithinTheEpochEndsTheCaptionWithAWarning)
{
    b.caption(90000, 0, 0, 40, 10);
    b.pcs(200000, 1, 0x00, true, 0, 0, 10, 20);
    // Only entry 1 changes, from luma 235 to 200. No object comes with it, so the update ends the
    // caption at 200000 and starts no new one.
    b.pds(200000, 0, {{1, 200, 128, 128, 255}});
    b.end(200000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->getEndTime(0), 200000);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: palette animation: result may be erratic\n")));
}

TEST_F(SupBDRead, SegmentsOfARepeatedCompositionAreIgnored)
{
    b.caption(90000, 180000, 0, 40, 10);
    // Same number as the clearing composition's END.
    b.pcs(190000, 1, 0x00, true);
    b.pds(190000, 0, {{1, 100, 128, 128, 255}});
    b.ods(190000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
    b.end(190000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    // One line for the PDS and one for the ODS.
    EXPECT_EQ(ce.log().count(QStringLiteral(", comp # unchanged -> ignored\n")), 2);
}

TEST_F(SupBDRead, EpochStartReusingTheClearingNumberStillMakesACaption)
{
    // As some generators write: the next epoch start carries the number of the clearing set before it.
    b.caption(90000, 180000, 0, 40, 10);
    // The first caption used the numbers 0 and 1, so this epoch starts with the number just seen
    // in the clearing set; the third caption repeats the pattern with 2.
    b.caption(200000, 300000, 1, 30, 10);
    b.caption(320000, 400000, 2, 20, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 3);
    EXPECT_EQ(stream->getStartTime(1), 200000);
    EXPECT_EQ(stream->getEndTime(1), 300000);
    EXPECT_EQ(caption(*stream, 2)->getImageWidth(), 20);
    // Applying the rule for repeated numbers to epoch starts would drop the palette and the
    // object, and with them the caption.
    EXPECT_FALSE(ce.log().contains(QStringLiteral("comp # unchanged")));
    EXPECT_EQ(ce.engine.warnings, 0);
}

TEST_F(SupBDRead, SegmentsBeforeTheFirstEpochStartAreIgnoredWithWarnings)
{
    // A WDS, an update PCS, a PDS and an END, each of them coming before any epoch has started.
    // Each kind has its own check in the reader, hence four texts.
    b.wds(0, 0, 0, 10, 10);
    b.pcs(100, 5, 0x00, true);
    b.pds(100, 0, {{1, 235, 128, 128, 255}});
    b.end(100);
    b.caption(90000, 180000, 0, 40, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: Missing PTS start -> ignored\n")));
    // The WDS takes 13 + 10 = 23 bytes, so the PCS behind it starts at 0x17. The two texts about
    // the PTS differ only in their capital M, so both are looked for.
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: missing start of epoch at offset 00000017\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: missing PTS start -> ignored\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: end without at least one epoch start\n")));
}

TEST_F(SupBDRead, ForcedCaptionStaysForcedWhenItsUpdateOnlyEndsIt)
{
    b.caption(90000, 0, 0, 40, 10, true);
    // The update names the same object at the same place, unforced, and brings no new image. It
    // ends the caption at 200000, and its flag must not overwrite the one the caption began with.
    b.pcs(200000, 1, 0x00, true, 0, 0, 10, 20, false);
    b.end(200000);
    b.caption(300000, 400000, 2, 30, 10, false);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_TRUE(stream->isForced(0));
    EXPECT_EQ(stream->getEndTime(0), 200000);
    EXPECT_FALSE(stream->isForced(1));
    EXPECT_EQ(stream->getNumForcedFrames(), 1);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("\nDetected 1 forced captions.\n")));
}

TEST_F(SupBDRead, EndAfterAnInvalidCompositionAddsNoEmptyOrRepeatedCaption)
{
    b.caption(90000, 0, 0, 40, 10);
    for (int i = 0; i < 2; ++i) {
        b.pcs(200000 + i * 1000, 7 + i, 0x20, true);   // invalid state, new number
        b.ods(200000 + i * 1000, 0, 0xC0, 30, 10, PgsStreamBuilder::solidRle(30, 10, 1));
        b.end(200000 + i * 1000);
    }
    // A valid update between the invalid ones, so that the last END is seen after a caption has
    // properly been added again.
    b.pcs(250000, 9, 0x00, true, 1);
    b.ods(250000, 1, 0xC0, 20, 10, PgsStreamBuilder::solidRle(20, 10, 1));
    b.end(250000);
    b.pcs(260000, 10, 0x20, true);
    b.ods(260000, 1, 0xC0, 25, 10, PgsStreamBuilder::solidRle(25, 10, 1));
    b.end(260000);
    auto stream = read(b.bytes);
    ASSERT_GE(stream->getNumFrames(), 1);
    // The number of captions is left open. What must hold is that no entry is null and that none
    // appears twice, as the same caption added by two ENDs would.
    for (int i = 0; i < stream->getNumFrames(); ++i) {
        ASSERT_NE(stream->getSubPicture(i), nullptr) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(stream->getSubPicture(i), stream->getSubPicture(j)) << i << " " << j;
    }
    // The two compositions of the loop and the one at 260000.
    EXPECT_EQ(ce.log().count(QStringLiteral("WARNING: Illegal composition state at offset ")), 3);
}

TEST_F(SupBDRead, FailingEpochAfterAMergeKeepsTheEarlierCaption)
{
    // A caption whose pixels use an entry its palette leaves transparent.
    PgsStreamBuilder::Look unseen;
    // Index 2 is not in the plain palette, so the picture consists of pixels that stay
    // transparent.
    unseen.color = 2;
    b.caption(90000, 180000, 0, 40, 10, unseen);
    // The same picture 1000 ticks later, with a palette segment of no entries (so every entry is
    // transparent, as in the first): merged into the first caption, though its epoch counts no palette.
    b.pcs(181000, 2, 0x80, true, 0, 0, 10, 20);
    b.pds(181000, 0, {});
    b.ods(181000, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 2));
    b.end(181000);
    b.pcs(250000, 3, 0x00, false);
    b.end(250000);
    b.caption(400000, 500000, 4, 30, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getStartTime(0), 90000);
    // The merged caption takes its end from the clearing at 250000. Dropping the failed epoch must
    // not take away the caption it was merged into.
    EXPECT_EQ(stream->getEndTime(0), 250000);
    EXPECT_EQ(stream->getStartTime(1), 400000);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("#< caption merged\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: missing PDS/ODS: last epoch is discarded\n")));
}

TEST_F(SupBDRead, ObjectIdsBeyondTheListNameTheirOwnObject)
{
    // Id 5 is the first object of the list and id 9 the second. An id used as a list position
    // would point past the end, so the reader has to search by id.
    b.pcs(90000, 0, 0x80, true, 5, 0, 7, 9);
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    b.ods(90000, 5, 0xC0, 24, 6, PgsStreamBuilder::solidRle(24, 6, 1));
    b.end(90000);
    // A second object of the epoch with another high id, shown by an update.
    b.pcs(150000, 1, 0x00, true, 9, 0, 3, 4);
    b.ods(150000, 9, 0xC0, 12, 6, PgsStreamBuilder::solidRle(12, 6, 1));
    b.end(150000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    SubPictureBD *first = caption(*stream, 0);
    ASSERT_NE(first->currentImageObject(), nullptr);
    EXPECT_EQ(first->getImageWidth(), 24);
    EXPECT_EQ(first->getXOffset(), 7);
    SubPictureBD *second = caption(*stream, 1);
    ASSERT_NE(second->currentImageObject(), nullptr);
    EXPECT_EQ(second->getImageWidth(), 12);
    // Each caption has its own position too: 3 here, against 7 for the first.
    EXPECT_EQ(second->getXOffset(), 3);
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 24);
    stream->decode(1);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 12);
}

TEST_F(SupBDRead, ObjectInSeveralFragmentsIsGatheredInFileOrder)
{
    const QByteArray rle = PgsStreamBuilder::solidRle(40, 10, 1);
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    // The sequence byte is 0x80 for the first fragment, 0x00 for one in the middle, 0x40 for the
    // last and 0xC0 for an object in a single segment. The first one also declares the length of
    // all the data, 60 bytes, of which it holds 7.
    b.ods(90000, 0, 0x80, 40, 10, rle.left(7), int(rle.size()));
    b.odsNext(90000, 0, 0x00, rle.mid(7, 20));
    b.odsNext(90000, 0, 0x40, rle.mid(27));
    b.end(90000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    const ImageObject *object = caption(*stream, 0)->currentImageObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->fragmentList.size(), 3);
    // 7 + 20 + 33 = 60: the sum of the parts is the size the decoder works with.
    EXPECT_EQ(object->bufferSize, rle.size());
    EXPECT_TRUE(ce.log().contains(QStringLiteral("seq: first, img size")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("seq: last, img size")));
    stream->decode(0);
    const QImage *image = stream->getBitmap()->getIndexedImage();
    // Each fragment border falls inside a row's codes, so a part left out or put in the wrong
    // place would disturb the pixels.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image->constScanLine(y)[x], 1) << x << "," << y;
}

// An object's first fragment declares its run-length bytes; the fragments keep none beyond them.
// The data is the image's own (40x10 of colour 1) followed by junk; pieces gives each segment's
// share of it, in file order.
struct DeclaredLengthCase {
    const char *name;
    int junk;                  // bytes after the image's run-length data
    QVector<int> pieces;       // the first fragment's, then each continuation's
    int declared;              // run-length bytes the first fragment declares
    QVector<int> kept;         // what each fragment kept, for the fragments kept
    // Told as one sum over all fragments, however many of them hold surplus bytes.
    int dropped;               // bytes told as dropped, 0 for no warning
    int firstDroppedPiece;     // the piece holding the first dropped byte
};

void PrintTo(const DeclaredLengthCase &c, std::ostream *os)
{
    *os << c.name;
}

class SupBDDeclaredLength : public SupBDRead, public ::testing::WithParamInterface<DeclaredLengthCase> {};

TEST_P(SupBDDeclaredLength, KeepsWhatTheObjectDeclaresAndCountsTheRest)
{
    const DeclaredLengthCase &c = GetParam();
    const QByteArray rle = PgsStreamBuilder::solidRle(40, 10, 1);
    // Ten rows of 6 bytes: 4 for the run and 2 for the end of the line. The table of cases is
    // written for exactly 60, so another encoding has to stop the test here.
    ASSERT_EQ(rle.size(), 60);
    const QByteArray data = rle + QByteArray(c.junk, '\x07');
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
    QVector<int> dataOffsets;
    int at = 0;
    for (int k = 0; k < c.pieces.size(); ++k) {
        const QByteArray piece = data.mid(at, c.pieces[k]);
        const bool last = k == c.pieces.size() - 1;
        // The offset at which the next segment's header will lie, taken before the segment is
        // appended; the data offsets below are built on it.
        const int header = int(b.bytes.size());
        if (k == 0) {
            b.ods(90000, 0, last ? 0xC0 : 0x80, 40, 10, piece, c.declared);
            // A first fragment has 11 bytes in front of its data, a continuation only 4.
            dataOffsets << header + 13 + 11;
        } else {
            b.odsNext(90000, 0, last ? 0x40 : 0x00, piece);
            dataOffsets << header + 13 + 4;
        }
        at += c.pieces[k];
    }
    // Catches a row whose pieces do not add up to the image and the junk; mid() would otherwise
    // quietly cut them short.
    ASSERT_EQ(at, data.size());
    b.end(90000);
    b.pcs(180000, 1, 0x00, false);
    b.end(180000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    const ImageObject *object = caption(*stream, 0)->currentImageObject();
    ASSERT_NE(object, nullptr);
    QVector<int> kept;
    for (const ImageObjectFragment &fragment : object->fragmentList)
        kept << fragment.imagePacketSize;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(object->bufferSize, std::min(c.declared, int(data.size())));

    const QString warning = QStringLiteral("WARNING: Object id 0 at offset %1 declares %2 bytes of run-length data: "
                                           "the %3 bytes beyond them, from offset %4 on, are dropped\n");
    if (c.dropped == 0) {
        EXPECT_EQ(ce.warningCount(), 0) << ce.log().toStdString();
    } else {
        // Where the piece with the first dropped byte begins in the joined data. In the row with
        // the pieces 30, 50 and 20 that piece is number 1, so this is 30.
        const int firstPieceStart = std::accumulate(c.pieces.begin(), c.pieces.begin() + c.firstDroppedPiece, 0);
        // The same position as a file offset. In that row 60 - 30 = 30 bytes of piece 1 still
        // belong to the image, so the dropped bytes start 30 bytes into it.
        const int from = dataOffsets[c.firstDroppedPiece] + (c.declared - firstPieceStart);
        const int fromInPiece = std::max(from, dataOffsets[c.firstDroppedPiece]);
        EXPECT_EQ(ce.warningCount(), 1) << ce.log().toStdString();
        // The message names the payload of the object's first segment, which is 11 bytes before
        // its data.
        EXPECT_TRUE(ce.logged(warning.arg(hexText(dataOffsets[0] - 11, 8)).arg(c.declared).arg(c.dropped).arg(hexText(fromInPiece, 8))))
            << ce.log().toStdString();
    }

    // Whatever followed, the image is the one the declared bytes hold, decoded without a word.
    ce.clear();
    stream->decode(0);
    EXPECT_EQ(ce.warningCount(), 0) << ce.log().toStdString();
    const QImage *image = stream->getBitmap()->getIndexedImage();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image->constScanLine(y)[x], 1) << x << "," << y;
}

// The numbers follow from the 60 image bytes. For the fragment across the end, 30 bytes of the
// first piece and 30 of the second are kept; the other 20 of the second and the whole third, 20
// more, make 40 dropped. Fragments wholly past the end are not kept as empty ones either, so the
// list ends where the data does.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDDeclaredLength,
    ::testing::Values(
        DeclaredLengthCase{"declaredInThreeFragments", 0, {7, 20, 33}, 60, {7, 20, 33}, 0, 0},
        DeclaredLengthCase{"declaredAndNoMore", 0, {60}, 60, {60}, 0, 0},
        // Three fragments past the end: one warning for all their bytes, none of them kept.
        DeclaredLengthCase{"fragmentsPastTheEnd", 150, {60, 50, 50, 50}, 60, {60}, 150, 1},
        DeclaredLengthCase{"fragmentAcrossTheEnd", 40, {30, 50, 20}, 60, {30, 30}, 40, 1},
        DeclaredLengthCase{"firstFragmentLongerThanDeclared", 25, {85}, 60, {60}, 25, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Each definition of an object is told on its own, with its own count.
TEST_F(SupBDRead, DataBeyondTheDeclaredLengthIsToldOncePerObjectDefinition)
{
    const QByteArray rle = PgsStreamBuilder::solidRle(8, 2, 1);
    for (int k = 0; k < 2; ++k) {
        const int at = 90000 * (k + 1);
        b.pcs(at, 2 * k, 0x80, true);
        b.pds(at, 0, {{1, 235, 128, 128, 255}});
        b.ods(at, 0, 0x80, 8, 2, rle, int(rle.size()));
        // The first fragment already holds all 12 declared bytes, so these five are surplus: 5 *
        // 10 = 50 for the first object and 5 * 11 = 55 for the second. Differing sums show that
        // the count starts again with each definition.
        for (int f = 0; f < 5; ++f)
            b.odsNext(at, 0, f == 4 ? 0x40 : 0x00, QByteArray(10 + k, '\x07'));
        b.end(at);
        b.pcs(at + 9000, 2 * k + 1, 0x00, false);
        b.end(at + 9000);
    }
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(ce.warningCount(), 2) << ce.log().toStdString();
    EXPECT_TRUE(ce.logged(QStringLiteral("declares 12 bytes of run-length data: the 50 bytes beyond them")));
    EXPECT_TRUE(ce.logged(QStringLiteral("declares 12 bytes of run-length data: the 55 bytes beyond them")));
    // None of the five continuations is in the list.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(caption(*stream, i)->currentImageObject()->fragmentList.size(), 1);
}

// Fragments without the last flag: the next segment of another kind ends the object, and so does
// the end of the file.
TEST_F(SupBDRead, DataBeyondTheDeclaredLengthIsToldWithoutALastFragment)
{
    const QByteArray rle = PgsStreamBuilder::solidRle(8, 2, 1);
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    b.ods(90000, 0, 0x80, 8, 2, rle, int(rle.size()));
    b.odsNext(90000, 0, 0x00, QByteArray(9, '\x07'));
    b.end(90000);
    b.pcs(180000, 1, 0x00, true);
    b.ods(180000, 0, 0x80, 8, 2, rle, int(rle.size()));
    // The file ends here, without a last flag and without an END, so only the end of the file can
    // trigger the second warning.
    b.odsNext(180000, 0, 0x00, QByteArray(4, '\x07'));
    auto stream = read(b.bytes);
    EXPECT_EQ(ce.warningCount(), 2) << ce.log().toStdString();
    // The first END line in the log is that of the first epoch. The warning about 9 bytes has to
    // stand before it, since the END closes the object before it is itself logged.
    const int endLine = int(ce.log().indexOf(QStringLiteral("END ofs")));
    const int first = int(ce.log().indexOf(QStringLiteral("the 9 bytes beyond them")));
    EXPECT_GE(first, 0);
    EXPECT_LT(first, endLine);
    EXPECT_TRUE(ce.logged(QStringLiteral("the 4 bytes beyond them")));
}

// Offsets follow from the segment sizes: 32 for the PCS puts the WDS at 0x20, 23 more put the PDS
// at 0x37 and 25 more the ODS at 0x50. The PDS payload of 12 bytes is a 2-byte head and two
// entries of 5. The clearing PCS has no object and so just 11 bytes, 0x0b.
TEST_F(SupBDRead, VerbatimLogNamesEverySegment)
{
    b.caption(90000, 180000, 0, 40, 10);
    read(b.bytes);
    EXPECT_TRUE(ce.log().contains(QStringLiteral(
        "PCS ofs:00000000, START, size:0013, comp#: 0, forced: false, palID: 0, objID: 0\n"
        "PTS start: 00:00:01.000, screen size: 1920*1080\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WDS ofs:00000020, size:000a, dim: 40*10\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("PDS ofs:00000037, size:000c, ID: 0, update: 0, 2 entries\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("ODS ofs:00000050, size")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral(", ID: 0, update: 0, seq: first/last, img size: 40*10\n")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("NORM,  size: 000b, comp#: 1, forced: false, pal update: false\n"
                                               "PTS: 00:00:02.000\n")));
}

// ---------------------------------------------------------------------------------------------
// What the reader holds: bounded by what a decoder holds, shared where the captions do not differ

// The distinct records behind every caption of a stream.
std::set<const ImageObject *> objectsHeld(SupBD &stream)
{
    // A set of addresses counts a record once however many captions share it, so its size tells
    // whether records were shared or copied.
    std::set<const ImageObject *> objects;
    for (int i = 0; i < stream.getNumFrames(); ++i)
        for (const auto &object : static_cast<SubPictureBD *>(stream.getSubPicture(i))->imageObjectList)
            objects.insert(object.get());
    return objects;
}

TEST_F(SupBDRead, AnEpochHoldsAtMost64ObjectsAndIgnoresFurtherOnesWithAWarning)
{
    // One hundred objects with the ids 0 to 99 and no further display set; 64 fit and 36 are
    // refused.
    b.objectTableEpoch(90000, 100, 0);
    // An update showing an object the epoch could not hold leaves the caption as it was.
    b.pcs(180000, 1, 0x00, true, 80, 0, 500, 500);
    b.ods(180000, 80, 0xC0, 5, 1, PgsStreamBuilder::solidRle(5, 1, 1));
    b.end(180000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(caption(*stream, 0)->imageObjectList.size(), 64);
    const QString ignored = QStringLiteral("one more than the 64 objects an epoch can hold - ignored\n");
    // The update adds two refusals to the 36: one for naming object 80 in its composition and one
    // for defining it.
    EXPECT_EQ(ce.log().count(ignored), 36 + 2);
    EXPECT_EQ(ce.engine.warnings, 36 + 2) << ce.log().toStdString();
    // The first id refused names itself and its segment.
    EXPECT_TRUE(ce.logged(QStringLiteral("WARNING: Object id 64 at offset %1 is ").arg(0x20 + 25 + 64 * 30 + 13, 8, 16, QLatin1Char('0'))))
        << ce.log().toStdString();
    // The refused update still marks the end of the caption, but neither its position of 500 nor
    // its image gets into it.
    EXPECT_EQ(stream->getEndTime(0), 180000);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 0);
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 2);
}

TEST_F(SupBDRead, EveryCaptionOfAHostileEpochHoldsAtMost64Objects)
{
    // 1000 objects, then each of 300 display sets updates one: the first 64 are shown, the others ignored.
    b.objectTableEpoch(90000, 1000, 300);
    auto stream = read(b.bytes);
    // The first caption and one for each of the 64 display sets that update an object the epoch
    // holds. The other 236 sets add none.
    ASSERT_EQ(stream->getNumFrames(), 65);
    for (int i = 0; i < stream->getNumFrames(); ++i)
        EXPECT_LE(caption(*stream, i)->imageObjectList.size(), 64) << i;
    // The 64 records of the epoch start and one new version for each of the 64 updates. A copy of
    // the whole list for each caption would give thousands.
    EXPECT_EQ(objectsHeld(*stream).size(), 64u + 64u);
    for (int i = 1; i < stream->getNumFrames(); ++i) {
        stream->decode(i);
        // The new versions are 3 and 4 pixels wide by turns, so caption 1 shows 3 and caption 2
        // shows 4. The original is 2 wide, which would betray a caption that still uses the old
        // version.
        EXPECT_EQ(stream->getBitmap()->getWidth(), 3 + (i - 1) % 2) << i;
    }
}

TEST_F(SupBDRead, DisplaySetsShareWhatTheyDoNotChange)
{
    // The last argument makes each display set bring a palette segment as well, so that the
    // sharing of palette records can be checked beside that of objects.
    b.objectTableEpoch(90000, 64, 300, true);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 301);
    // Each display set made one new version of the object it changed, and copied no other object.
    EXPECT_EQ(objectsHeld(*stream).size(), 64u + 300u);
    const SubPictureBD *first = caption(*stream, 0);
    for (int i = 0; i < stream->getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        const SubPictureBD *pic = caption(*stream, i);
        EXPECT_EQ(pic->imageObjectList.size(), 64);
        // The palette records of the epoch are kept once: each caption sees those read before it.
        ASSERT_EQ(pic->palettes.size(), 8);
        // The epoch start brings one record and each display set one more. A caption keeps the
        // length it had when it was made, so later records in the shared store stay out of its
        // sight.
        EXPECT_EQ(pic->palettes[0].size(), i + 1);
        EXPECT_TRUE(pic->palettes[0].sharesStoreWith(first->palettes[0]));
    }
    stream->decode(300);
    // The last set has the number 299, and 3 + 299 % 2 = 4.
    EXPECT_EQ(stream->getBitmap()->getWidth(), 4);
    // For the same set the palette entry is 2 + 299 % 200 = 101. Its alpha of 255 shows that the
    // last caption reads the palette up to its own, newest record.
    EXPECT_EQ(stream->getPalette()->getAlpha(2 + 299 % 200), 255);
}

TEST_F(SupBDRead, VersionsOfAnObjectShareItsFragments)
{
    // Object 0 in three fragments, then display sets that each add an (empty) fragment to it while
    // showing object 1 beside it with new data: every caption has its own version of object 0.
    const QByteArray rle = PgsStreamBuilder::solidRle(40, 10, 1);
    b.pcsObjects(90000, 0, 0x80, {Placed{0, 10, 20}});
    b.pds(90000, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
    // Declared one byte longer than its data: the empty fragments below still belong to it.
    b.ods(90000, 0, 0x80, 40, 10, rle.left(7), int(rle.size()) + 1);
    b.odsNext(90000, 0, 0x00, rle.mid(7, 20));
    b.odsNext(90000, 0, 0x40, rle.mid(27));
    b.end(90000);
    for (int k = 0; k < 50; ++k) {
        const int at = 180000 + k * 9000;
        // Object 0 stays the first of the composition, so it is the one returned as the current
        // object below; object 1 changes its width each time and so forces a new caption.
        b.pcsObjects(at, k + 1, 0x00, {Placed{0, 10, 20}, Placed{1, 100, 500}});
        b.ods(at, 1, 0xC0, 3 + k % 2, 1, PgsStreamBuilder::solidRle(3 + k % 2, 1, 1));
        b.odsNext(at, 0, 0x40, QByteArray());
        b.end(at);
    }
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 51);
    const ImageObject *original = caption(*stream, 0)->currentImageObject();
    ASSERT_NE(original, nullptr);
    // Fifty fragments were added to the shared store later, and the first caption must still see
    // only its own three.
    EXPECT_EQ(original->fragmentList.size(), 3);
    for (int i = 1; i < stream->getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        const ImageObject *object = caption(*stream, i)->currentImageObject();
        ASSERT_NE(object, nullptr);
        EXPECT_NE(object, original);
        // Its three first fragments and one empty one for each display set up to this caption.
        EXPECT_EQ(object->fragmentList.size(), 3 + i);
        EXPECT_TRUE(object->fragmentList.sharesStoreWith(original->fragmentList));
    }
    stream->decode(50);
    // Object 0 begins at row 20 and object 1, one row high, at row 500, so the rectangle around
    // both ends at 501 and has 481 rows.
    EXPECT_EQ(stream->getBitmap()->getHeight(), 500 + 1 - 20);
}

TEST_F(SupBDRead, EpochsMergedIntoOneCaptionDoNotGrowItsObjects)
{
    // Ten epochs of the same image, each merged into the caption before and then defining 63 more
    // objects it never shows: the epochs go on in that one caption.
    for (int e = 0; e < 10; ++e) {
        const int at = 90000 + e * 1000;
        b.pcs(at, 2 * e, 0x80, true, 0, 0, 10, 20);
        b.pds(at, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
        b.ods(at, 0, 0xC0, 40, 10, PgsStreamBuilder::solidRle(40, 10, 1));
        b.end(at);
        b.pcs(at + 100, 2 * e + 1, 0x00, true, 0, 0, 10, 20);
        // The ids 1 to 63 come back in each epoch. With object 0 that is exactly the 64 an epoch
        // may hold, so objects carried over from a merged epoch as additional ones would break the
        // limit at once.
        for (int id = 1; id < 64; ++id)
            b.ods(at + 100, id, 0xC0, 2, 1, PgsStreamBuilder::solidRle(2, 1, 1));
        b.end(at + 100);
    }
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    // The first epoch makes the caption, the other nine are merged into it.
    EXPECT_EQ(ce.log().count(QStringLiteral("#< caption merged\n")), 9);
    EXPECT_LE(caption(*stream, 0)->imageObjectList.size(), 64);
    EXPECT_FALSE(ce.logged(QStringLiteral("objects an epoch can hold"))) << ce.log().toStdString();
    // The last epoch starts at 90000 + 9 * 1000 = 99000 and its update follows 100 ticks later;
    // that update is the last thing to set the end.
    EXPECT_EQ(stream->getEndTime(0), 90000 + 9 * 1000 + 100);
    EXPECT_EQ(caption(*stream, 0)->getImageWidth(), 40);
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 40);
}

// Fifty captions of the same size, each starting before the one before it: none is merged into the
// one the file holds before it, none ends before it starts, and they are handed on in start order.
TEST_F(SupBDRead, CaptionsGoingBackInTimeAreNeitherMergedNorSilent)
{
    for (int i = 0; i < 50; ++i)
        b.caption(5000000 - i * 90000, 0, 2 * i, 40, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 50);
    EXPECT_FALSE(ce.logged(QStringLiteral("#< caption merged")));
    EXPECT_TRUE(ce.logged(QStringLiteral("WARNING: 49 captions were out of time order and were put in start order\n")));
    EXPECT_EQ(ce.engine.warnings, 1);
    for (int i = 0; i < 50; ++i) {
        // The caption last in the file has the earliest start and comes first. For i = 0 that is
        // 5000000 - 49 * 90000 = 590000.
        EXPECT_EQ(stream->getStartTime(i), 5000000 - (49 - i) * 90000) << i;
        // The end stays 0, meaning unknown. The start of the next epoch in the file is no use as
        // an end, as it lies before the caption's own start.
        EXPECT_EQ(stream->getEndTime(i), 0) << i;
    }
}

// Two images of the same size and data length are one image only when their data is the same too:
// a caption taken for the one before it would lose its own image.
TEST_F(SupBDRead, ImagesOfTheSameSizeButOtherDataAreNeitherMergedNorTakenForOne)
{
    // Both encodings have the same length and differ just in the colour byte of each run, so a
    // comparison of sizes cannot tell them apart.
    const QByteArray white = PgsStreamBuilder::solidRle(40, 10, 1);
    const QByteArray grey = PgsStreamBuilder::solidRle(40, 10, 2);
    const QVector<Entry> palette{{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 126, 128, 128, 255}};
    // Two epochs 0.01 s apart, then an update within the second that shows other data of that size.
    const auto epoch = [&](int at, int compNum, const QByteArray &rle) {
        b.pcs(at, compNum, 0x80, true, 0, 0, 10, 20);
        b.pds(at, 0, palette);
        b.ods(at, 0, 0xC0, 40, 10, rle);
        b.end(at);
    };
    // None of these epochs has a clearing set of its own: the first caption is ended by the second
    // epoch, 900 ticks after it began.
    epoch(90000, 0, white);
    epoch(90900, 2, grey);
    b.pcs(180000, 3, 0x00, true, 0, 0, 10, 20);
    b.ods(180000, 0, 0xC0, 40, 10, white);
    b.end(180000);
    b.pcs(270000, 4, 0x00, false);
    b.end(270000);
    // The same data again is still one caption.
    epoch(270900, 6, white);
    b.pcs(360000, 7, 0x00, false);
    b.end(360000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 3) << ce.log().toStdString();
    // Only the last epoch, 900 ticks after the clearing at 270000 and with the same white data as
    // the caption before, is merged.
    EXPECT_EQ(ce.log().count(QStringLiteral("#< caption merged\n")), 1);
    const int shown[] = {1, 2, 1};
    const int starts[] = {90000, 90900, 180000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stream->getStartTime(i), starts[i]);
        stream->decode(i);
        // A pixel in the middle of the image tells white from grey. An image taken for the
        // previous one would show the wrong index here though all the sizes agree.
        EXPECT_EQ(stream->getBitmap()->getIndexedImage()->constScanLine(5)[20], shown[i]);
    }
    // The end of the merged epoch, which shows that the third caption was prolonged from 270000.
    EXPECT_EQ(stream->getEndTime(2), 360000);
}

// A time the engine cannot hold (2^31 ticks and beyond) ends the reading with an error naming the
// caption; what was read before is kept, as before any damage. The limit itself, 2^31 - 1, is read.
struct TimeLimitCase {
    const char *name;
    // Held in 64 bits, since the values go past what a signed 32-bit time can hold.
    qint64 secondStart;   // 0: no second caption
    qint64 firstEnd;
    int captions;
    int caption;          // the caption the error names; 0 for no error
    // The time that the error text quotes, in full and not wrapped to a negative number.
    qint64 ticks;
};

class SupBDTimeLimit : public SupBDRead, public ::testing::WithParamInterface<TimeLimitCase> {};

TEST_P(SupBDTimeLimit, IsAnErrorNamingTheCaption)
{
    const TimeLimitCase &c = GetParam();
    b.caption(90000, 0, 0, 40, 10);
    // The builder takes an int, so the value goes through its 32-bit pattern: 0x80000000 becomes a
    // negative int but is written to the file as the same four bytes.
    b.pcs(int(quint32(c.firstEnd)), 1, 0x00, false);
    b.end(int(quint32(c.firstEnd)));
    if (c.secondStart)
        b.caption(int(quint32(c.secondStart)), 0, 2, 30, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), c.captions);
    for (int i = 0; i < stream->getNumFrames(); ++i) {
        // A time past the limit that was stored all the same would turn negative in an int, so the
        // sign is checked for each caption that was kept.
        EXPECT_GE(stream->getStartTime(i), 0);
        EXPECT_GE(stream->getEndTime(i), 0);
    }
    if (c.caption == 0) {
        EXPECT_EQ(ce.engine.errors, 0) << ce.log().toStdString();
        EXPECT_EQ(stream->getEndTime(0), c.firstEnd);
        if (c.secondStart) {
            EXPECT_EQ(stream->getStartTime(1), c.secondStart);
        }
        return;
    }
    // The error is logged and the reading ends there without an exception, because at least one
    // caption had been read by then.
    EXPECT_EQ(ce.engine.errors, 1);
    EXPECT_TRUE(ce.logged(QStringLiteral("ERROR: ") + TimeUtil::timeBeyondLimitText(c.caption, c.ticks) + QStringLiteral("\n")))
        << ce.log().toStdString();
    EXPECT_TRUE(ce.logged(QStringLiteral("Probably not all caption imported due to error.\n")));
}

// A start past the limit costs the second caption, and the error names caption 2. An end past the
// limit is caption 1's own error, yet the caption stays in the list. In the last row the second
// start is only 240 ticks after the first end, well inside the merge limit; the widths of 40 and
// 30 keep the two apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDTimeLimit,
    ::testing::Values(TimeLimitCase{"epochStartOnePastTheLimit", 0x80000000LL, 180000, 1, 2, 0x80000000LL},
                      TimeLimitCase{"epochStartAtTheTopOfTheField", 0xFFFFFFFFLL, 180000, 1, 2, 0xFFFFFFFFLL},
                      TimeLimitCase{"endOnePastTheLimit", 0, 0x80000000LL, 1, 1, 0x80000000LL},
                      TimeLimitCase{"epochStartAtTheLimit", 0x7FFFFFFFLL, 180000, 2, 0, 0},
                      TimeLimitCase{"endAtTheLimit", 0, 0x7FFFFFFFLL, 1, 0, 0},
                      TimeLimitCase{"lastTicksAreRead", 0x7FFFFFF0LL, 0x7FFFFF00LL, 2, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// The same damage as in the cases above, but with no caption before it: there is nothing to keep,
// so the error is thrown and not logged.
TEST_F(SupBDRead, FirstCaptionPastTheTimeLimitIsThrown)
{
    b.caption(int(0x80000000u), 0, 0, 40, 10);
    EXPECT_EQ(readError(b.bytes), TimeUtil::timeBeyondLimitText(1, 0x80000000LL));
}

// ---------------------------------------------------------------------------------------------
// Damaged segments: each row is one valid caption followed by the damage.

struct DamageCase {
    const char *name;
    std::function<void(PgsStreamBuilder &)> damage;
    // Captions left after the damage: 1 if the damaged part gave none, 2 if its epoch still made a
    // caption.
    int captions;
    // The placeholder @BASE@ stands for the offset at which the damage starts.
    const char *logText;   // expected in the log
};

class SupBDDamage : public SupBDRead, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SupBDDamage, KeepsWhatWasReadAndSaysWhy)
{
    const DamageCase &c = GetParam();
    b.caption(90000, 180000, 0, 40, 10);
    // Taken after the valid caption and before the damage is appended, so it is the offset of the
    // first damaged segment: 237 bytes, written 000000ed.
    const QString base = QStringLiteral("%1").arg(b.bytes.size(), 8, 16, QLatin1Char('0'));
    c.damage(b);
    auto stream = read(b.bytes);
    EXPECT_EQ(stream->getNumFrames(), c.captions);
    const QString expected = QString::fromUtf8(c.logText).replace(QStringLiteral("@BASE@"), base);
    EXPECT_TRUE(ce.log().contains(expected)) << expected.toStdString() << "\n" << ce.log().toStdString();
    // Whatever was kept has to get through decoding as well. An exception is accepted here and its
    // text ignored, as some rows leave a caption whose data is incomplete.
    for (int i = 0; i < stream->getNumFrames(); ++i)
        thrownText([&] { stream->decode(i); });
}

// Wraps a row's segments into an epoch that already has a valid palette. There is no object in it,
// so it becomes a caption only if the row defines a usable one.
void epochWith(PgsStreamBuilder &b, const std::function<void(PgsStreamBuilder &)> &segments)
{
    b.pcs(300000, 2, 0x80, true);
    b.pds(300000, 0, {{1, 235, 128, 128, 255}});
    segments(b);
    b.end(300000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDDamage,
    ::testing::Values(
        DamageCase{"headerCutOff", [](PgsStreamBuilder &b) { b.bytes.append("PG\0\0\0", 5); }, 1,
                   "ERROR: Segment header at offset @BASE@ is cut off by the end of the file (5 of 13 bytes)\n"},
        DamageCase{"payloadPastTheEnd",
                   [](PgsStreamBuilder &b) {
                       // The segment announces 20 bytes, and chopping 10 off the file leaves the
                       // header whole and the payload half there.
                       b.segment(0x14, 0, QByteArray(20, 'x'));
                       b.bytes.chop(10);
                   },
                   1, "ERROR: Segment at offset @BASE@ announces 20 payload bytes, but the file ends 10 bytes"},
        DamageCase{"badMagic",
                   [](PgsStreamBuilder &b) {
                       b.segment(0x80, 0, QByteArray());
                       // An END without payload is 13 bytes long, so the position 12 from the end
                       // is the second letter of its magic, the G.
                       b.bytes[b.bytes.size() - 12] = 'X';
                   },
                   1, "ERROR: PG missing at index @BASE@\n"},
        DamageCase{"unknownType", [](PgsStreamBuilder &b) { b.segment(0x18, 0, QByteArray(3, 0)); }, 1,
                   "WARNING: <unknown> 18 ofs: @BASE@\n"},
        DamageCase{"firstObjectFragmentTooShort",
                   [](PgsStreamBuilder &b) {
                       epochWith(b, [](PgsStreamBuilder &e) {
                           // A first fragment needs 11 bytes before any data; this one has 8,
                           // although its sequence byte says that it is first and last in one.
                           e.segment(0x15, 300000, QByteArray("\0\0\0\xC0\0\0\0\0", 8));
                       });
                   },
                   1, "too short for a first fragment (8 bytes) - ignored\n"},
        DamageCase{"continuationTooShort",
                   [](PgsStreamBuilder &b) {
                       epochWith(b, [](PgsStreamBuilder &e) {
                           e.ods(300000, 0, 0x80, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
                           // A continuation needs 4 bytes to reach its sequence byte. The first
                           // fragment before it is intact, so the epoch still makes a second
                           // caption.
                           e.segment(0x15, 300000, QByteArray("\0\0\0", 3));
                       });
                   },
                   2, "too short for its header (3 bytes) - ignored\n"},
        DamageCase{"paletteSegmentTooShort",
                   [](PgsStreamBuilder &b) { epochWith(b, [](PgsStreamBuilder &e) { e.segment(0x14, 0, QByteArray(1, 0)); }); },
                   1, "too short for its palette id (1 bytes)\n"},
        DamageCase{"illegalPaletteId",
                   [](PgsStreamBuilder &b) {
                       // Palette ids run from 0 to 7, so 8 is the first illegal one. The epoch
                       // gives no caption because it has no object, not because of the palette.
                       epochWith(b, [](PgsStreamBuilder &e) { e.pds(300000, 8, {{1, 1, 1, 1, 1}}); });
                   },
                   1, "WARNING: Illegal palette id at offset "},
        DamageCase{"objectWiderThanTheScreen",
                   [](PgsStreamBuilder &b) {
                       epochWith(b, [](PgsStreamBuilder &e) {
                           // One pixel wider than the screen is refused; the next row shows that
                           // exactly the screen's width is accepted.
                           e.ods(300000, 0, 0xC0, 1921, 1, PgsStreamBuilder::solidRle(1921, 1, 1));
                       });
                   },
                   1, "WARNING: Invalid image size - ignored\n"},
        DamageCase{"objectAsWideAsTheScreen",
                   [](PgsStreamBuilder &b) {
                       epochWith(b, [](PgsStreamBuilder &e) {
                           e.ods(300000, 0, 0xC0, 1920, 1, PgsStreamBuilder::solidRle(1920, 1, 1));
                       });
                   },
                   2, "img size: 1920*1"},
        DamageCase{"paletteUpdateWithObject",
                   [](PgsStreamBuilder &b) {
                       // The last argument marks the composition as a palette update, and the
                       // object segment behind it is ignored for that reason.
                       b.pcs(300000, 2, 0x00, true, 0, 0, 0, 0, false, 0x80);
                       b.ods(300000, 0, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
                       b.end(300000);
                   },
                   // The composition shows the object again from its own time on.
                   2, "WARNING: palette update only -> ignored\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupBDRead, ShortCompositionIsNotReadIntoTheNextSegment)
{
    b.caption(90000, 180000, 0, 40, 10);
    // A 10-byte epoch start: the object count would be the 'P' of the next header.
    QByteArray pcs = PgsStreamBuilder::pcsPayload(2, 0x80, false);
    // The payload without an object is 11 bytes and ends with the object count, so this cut
    // removes just the count.
    pcs.chop(1);
    b.segment(0x16, 300000, pcs);
    b.pds(300000, 0, {{1, 235, 128, 128, 255}});
    b.ods(300000, 0, 0xC0, 30, 10, PgsStreamBuilder::solidRle(30, 10, 1));
    b.end(300000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    // The one object comes from the ODS. A count read from the following P, which is 80, would
    // have brought in more of them.
    EXPECT_EQ(caption(*stream, 1)->imageObjectList.size(), 1);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("PCS ofs:000000ed, START, size:000a, comp#: 2, forced: false\n")));
}

TEST_F(SupBDRead, CompositionTooShortForItsStateIsInvalid)
{
    b.caption(90000, 180000, 0, 40, 10);
    // The state is the eighth byte of the payload, so 7 bytes end right in front of it. As the
    // file ends here too, reading on would leave the buffer.
    b.segment(0x16, 300000, QByteArray(7, 0));
    auto stream = read(b.bytes);
    EXPECT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("WARNING: Illegal composition state at offset 000000ed\n")));
}

TEST_F(SupBDRead, DamageBeforeTheFirstCaptionIsThrown)
{
    b.bytes = "PX" + QByteArray(20, 0);
    // No caption had been read, so the error reaches the caller as an exception; the next test has
    // three captions in front of the damage and gets a logged error instead.
    EXPECT_EQ(readError(b.bytes), QStringLiteral("PG missing at index 00000000"));
}

TEST_F(SupBDRead, DamageAfterThreeCaptionsKeepsThem)
{
    for (int i = 0; i < 3; ++i)
        b.caption(90000 + i * 100000, 150000 + i * 100000, i * 2, 40 + i, 10);
    b.bytes.append("PXjunk");
    auto stream = read(b.bytes);
    EXPECT_EQ(stream->getNumFrames(), 3);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("ERROR: PG missing at index ")));
    EXPECT_TRUE(ce.log().contains(QStringLiteral("Probably not all caption imported due to error.\n")));
    // The closing summary is written even after an error, so the counts in the log cover what was
    // kept.
    EXPECT_TRUE(ce.log().contains(QStringLiteral("\nDetected 0 forced captions.\n")));
    EXPECT_EQ(ce.engine.errors, 1);
}

TEST_F(SupBDRead, MissingFileThrowsTheFileText)
{
    // The path is in the test's directory, but nothing was ever written there under this name.
    SupBD stream(files.dir.filePath(QStringLiteral("none.sup")), &ce.engine);
    EXPECT_TRUE(thrownText([&] { stream.readAllSupFrames(); }).startsWith(QStringLiteral("File: '")));
}

// The host's cancel flag, cleared once the reader has read a number of segments: each segment is
// announced by its progress signal before it is read, as the engine sees it.
class SupBDCancel : public SupBDRead, public ::testing::WithParamInterface<int> {};

// The flag is the engine's "active". It is cleared from inside the progress signal, so the segment
// just announced is still read and the reader stops when it polls before the next one, or after
// the last.
TEST_P(SupBDCancel, EndsWithoutAStreamWhateverWasRead)
{
    // Three captions of eight segments each.
    for (int i = 0; i < 3; ++i)
        b.caption(90000 + i * 200000, 180000 + i * 200000, i * 2, 40 + i, 10);
    const int segmentsRead = GetParam();
    const QString path = files.write(QStringLiteral("cancel.sup"), b.bytes);
    // Built by hand instead of through read(), because the signal has to be connected between the
    // construction and the reading.
    SupBD stream(path, &ce.engine);
    int announced = 0;
    // With a parameter of 0 the flag is off from the start, since no signal would ever come to
    // clear it.
    ce.engine.active = segmentsRead > 0;
    QObject::connect(&stream, &SupBD::currentProgressChanged, [&](int) {
        if (++announced == segmentsRead)
            ce.engine.active = false;
    });
    EXPECT_EQ(thrownText([&] { stream.readAllSupFrames(); }), QStringLiteral("Cancelled by user!"));
    // No segment is announced once the flag is cleared.
    EXPECT_EQ(announced, segmentsRead);
    // The reading stopped at the next segment: only the captions begun by then are there.
    EXPECT_EQ(stream.getNumFrames(), (segmentsRead + 7) / 8);
    EXPECT_EQ(ce.engine.errors, 0);
}

// Before the first segment, after the first, after the first caption, before the last segment,
// while the last segment is read (seen by the poll after the last).
INSTANTIATE_TEST_SUITE_P(Cases, SupBDCancel, ::testing::Values(0, 1, 8, 23, 24));

TEST_F(SupBDRead, ReadsToTheEndWhileNotCancelled)
{
    for (int i = 0; i < 3; ++i)
        b.caption(90000 + i * 200000, 180000 + i * 200000, i * 2, 40 + i, 10);
    EXPECT_EQ(read(b.bytes)->getNumFrames(), 3);
}

TEST_F(SupBDRead, ProgressEndsAtTheFileSize)
{
    b.caption(90000, 180000, 0, 40, 10);
    const QString path = files.write(QStringLiteral("progress.sup"), b.bytes);
    SupBD stream(path, &ce.engine);
    QVector<int> offsets;
    // Connected before the reading starts, or the first offset, 0, would be missed.
    QObject::connect(&stream, &SupBD::currentProgressChanged, [&](int offset) { offsets.append(offset); });
    stream.readAllSupFrames();
    ASSERT_FALSE(offsets.isEmpty());
    EXPECT_EQ(offsets.first(), 0);
    // A progress bar scaled to the file size therefore reaches its end.
    EXPECT_EQ(offsets.last(), b.bytes.size());
}

// ---------------------------------------------------------------------------------------------
// Segment parsing, one operation at a time on segments of a file the stream has read

// Each payload is stored as a segment of a type the reader skips, so the stream holds the file
// and no caption; the parse operations are then run on those segments by hand.
class SupBDParse : public SupBDRead {
protected:
    void SetUp() override
    {
        // An object larger than the screen of its caption is refused, so the tests that parse
        // objects start from a copy of this caption and not from an empty one.
        screen.width = 1920;
        screen.height = 1080;
    }

    QVector<SupSegment> load(const QVector<QByteArray> &payloads, int pts = 0)
    {
        // The offsets have to be noted while the file is built, because readSegment() is given the
        // position of a header.
        QVector<int> headers;
        for (const QByteArray &payload : payloads) {
            headers.append(int(b.bytes.size()));
            // Type 0x18 is unknown to the reader, which logs a warning and moves on. The log is
            // therefore not empty after load(), and a test that compares the whole log has to
            // clear it first.
            b.segment(0x18, pts, payload);
        }
        stream = read(b.bytes);
        QVector<SupSegment> segments;
        for (int offset : headers)
            segments.append(stream->readSegment(offset));
        return segments;
    }

    static QString hex8(int value) { return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')); }

    std::unique_ptr<SupBD> stream;
    SubPictureBD screen;   // a caption on a 1920x1080 screen
};

TEST_F(SupBDParse, HeaderGivesTimeTypeSizeAndPayloadOffset)
{
    b.bytes = QByteArray(100, '\0');
    // An END at 0 whose 87 payload bytes fill the file up to offset 100.
    b.bytes[0] = 'P';
    b.bytes[1] = 'G';
    // The type byte 0x80 and, as the low byte of the size, 87: 13 + 87 = 100, so the next header
    // is exactly where the test reads it.
    b.bytes[10] = char(0x80);
    b.bytes[12] = char(87);
    b.segment(0x18, 90000, QByteArray(19, 'x'), 0x7FFFFFFF);
    b.segment(0x18, int(0xFFFFFFF6u), QByteArray());
    stream = read(b.bytes);
    const SupSegment first = stream->readSegment(100);
    EXPECT_EQ(first.timestamp, 90000);
    EXPECT_EQ(first.type, 0x18);
    EXPECT_EQ(first.size, 19);
    EXPECT_EQ(first.offset, 113);
    // Payload start and size lead to the next header; 113 + 19 = 132 is where the third segment is
    // read below.
    EXPECT_EQ(first.offset + first.size, 132);
    // The whole unsigned field: a time past the signed range of caption times is not made negative.
    EXPECT_EQ(stream->readSegment(132).timestamp, qint64(0xFFFFFFF6u));
    // Position 1 holds the G of the first magic, so a reader one byte off its place is told so.
    EXPECT_EQ(thrownText([&] { stream->readSegment(1); }), QStringLiteral("PG missing at index 00000001"));
}

TEST_F(SupBDParse, CompositionStateByteMapsToItsState)
{
    const int bytes[] = {0x00, 0x40, 0x80, 0xC0, 0x20};
    const CompositionState states[] = {CompositionState::Normal, CompositionState::AcquPoint,
                                       CompositionState::EpochStart, CompositionState::EpochContinue,
                                       CompositionState::Invalid};
    QVector<QByteArray> payloads;
    // All other fields are the same in each payload, so the state byte alone decides. 0x20 is none
    // of the known values.
    for (int state : bytes)
        payloads.append(PgsStreamBuilder::pcsPayload(1, state, false));
    const QVector<SupSegment> segments = load(payloads);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream->getCompositionState(segments[i]), states[i]) << bytes[i];
}

struct PcsCase {
    const char *name;
    int size;             // the payload is cut to this many bytes
    // Put straight into byte 14 of the payload, and only in rows whose object is present.
    int flags;            // object flags byte
    bool object;          // an object is looked up and named
    bool fullObject;      // frame-rate code, forced flag, number and position are read
    bool forced;
};

class SupBDParsePcs : public SupBDParse, public ::testing::WithParamInterface<PcsCase> {};

TEST_P(SupBDParsePcs, ReadsOnlyWhatThePayloadHolds)
{
    const PcsCase &c = GetParam();
    QByteArray payload = PgsStreamBuilder::pcsPayload(7, 0x80, c.size > 11, 0, 0, 33, 44, false, 0, 720, 576, 0x30);
    // Without an object the payload has 11 bytes and no flags byte to write to.
    if (payload.size() > 14)
        payload[14] = char(c.flags);
    payload.truncate(c.size);
    const QVector<SupSegment> segments = load({payload});
    SubPictureBD pic;
    // Values that the payload does not contain. Afterwards they tell a field that was left alone
    // from one that was read.
    pic.compNum = 99;
    pic.type = 0x55;
    QString message = QStringLiteral("before");
    stream->parsePCS(segments[0], &pic, message);
    EXPECT_EQ(pic.width, 720);
    EXPECT_EQ(pic.height, 576);
    EXPECT_EQ(message, c.object ? QStringLiteral("palID: 0, objID: 0") : QStringLiteral("before"));
    ASSERT_EQ(pic.imageObjectList.size(), c.object ? 1 : 0);
    // Composition number and frame-rate code are near the start of the payload, yet they are taken
    // over only with a complete object; a shorter payload leaves 99 and 0x55 as they were.
    EXPECT_EQ(pic.compNum, c.fullObject ? 7 : 99);
    EXPECT_EQ(pic.type, c.fullObject ? 0x30 : 0x55);
    EXPECT_EQ(pic.isForced, c.forced);
    if (c.object) {
        EXPECT_EQ(pic.objectID, 0);
        EXPECT_EQ(pic.getXOffset(), c.fullObject ? 33 : 0);
        EXPECT_EQ(pic.getYOffset(), c.fullObject ? 44 : 0);
    }
}

// Bit 0x40 of the flags means forced, 0x80 does not. The complete object ends at 19 bytes. The
// last row stops at 15, behind the flags and before the position: the object is looked up and
// named, but the forced bit is not used although it is there.
INSTANTIATE_TEST_SUITE_P(Cases, SupBDParsePcs,
                         ::testing::Values(PcsCase{"withoutObject", 11, 0x00, false, false, false},
                                           PcsCase{"forcedObject", 19, 0x40, true, true, true},
                                           PcsCase{"otherFlagBitNotForced", 19, 0x80, true, true, false},
                                           PcsCase{"objectWithoutPosition", 15, 0x40, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupBDParse, WindowNeedsTenBytes)
{
    QByteArray window("\x01\x00\x00\x05\x00\x06\x00\x07\x00\x08", 10);
    // The ten bytes are a count, a window id and four 16-bit values, and the last value needs the
    // tenth byte. At 9 bytes nothing is taken over, not even the three values that are complete.
    const QVector<SupSegment> segments = load({window.left(9), window});
    SubPictureBD pic;
    stream->parseWDS(segments[0], &pic);
    EXPECT_EQ(pic.windowWidth, 0);
    EXPECT_EQ(pic.xWindow, 0);
    stream->parseWDS(segments[1], &pic);
    EXPECT_EQ(pic.xWindow, 5);
    EXPECT_EQ(pic.yWindow, 6);
    EXPECT_EQ(pic.windowWidth, 7);
    EXPECT_EQ(pic.windowHeight, 8);
}

TEST_F(SupBDParse, PaletteSegmentsAreLocatedPerIdInFileOrder)
{
    const QVector<SupSegment> segments = load({QByteArray("\x08\x00", 2), QByteArray("\x01\x03", 2),
                                               QByteArray("\x01\x04", 2) + QByteArray(11, 'x')});
    SubPictureBD pic;
    QString message;
    // The return value is the number of entries in the segment, or -1 for an id that cannot be
    // used.
    EXPECT_EQ(stream->parsePDS(segments[0], &pic, message), -1);
    EXPECT_EQ(message, QStringLiteral("Illegal palette id at offset ") + hex8(segments[0].offset));
    ASSERT_EQ(pic.palettes.size(), 8);
    // An id of 8 is past the eight lists; the segment must not land in any of them.
    for (const auto &list : pic.palettes)
        EXPECT_TRUE(list.isEmpty());

    // A segment without entries is still recorded, with size 0, so it counts as a palette record
    // of its id.
    EXPECT_EQ(stream->parsePDS(segments[1], &pic, message), 0);
    EXPECT_EQ(message, QStringLiteral("ID: 1, update: 3, 0 entries"));
    // Two bytes of id and version leave 11, enough for two entries of 5 with one byte over.
    EXPECT_EQ(stream->parsePDS(segments[2], &pic, message), 2);   // 13 bytes: the last one is left over
    EXPECT_EQ(message, QStringLiteral("ID: 1, update: 4, 2 entries"));
    ASSERT_EQ(pic.palettes[1].size(), 2);
    // Only the place of the entries is stored, right behind the 2-byte head; their values are not
    // part of the record.
    EXPECT_EQ(pic.palettes[1][0].paletteOfs, segments[1].offset + 2);
    EXPECT_EQ(pic.palettes[1][0].paletteSize, 0);
    EXPECT_EQ(pic.palettes[1][1].paletteOfs, segments[2].offset + 2);
    EXPECT_EQ(pic.palettes[1][1].paletteSize, 2);
}

TEST_F(SupBDParse, ObjectFragmentsAreLocatedAndCounted)
{
    using B = PgsStreamBuilder;
    const QVector<SupSegment> segments = load({
        B::odsFirstPayload(0, 0xC0, 10, 5, QByteArray(89, '\1')),   // 100 bytes, whole object
        B::odsFirstPayload(0, 0x80, 20, 6, QByteArray(50, '\1'), 50 + 596 + 26),   // a new definition replaces it
        QByteArray("\0\0\0\0", 4) + QByteArray(596, '\1'),           // continuation of 600 bytes
        QByteArray("\0\0\0\x40", 4) + QByteArray(26, '\1'),          // last continuation of 30 bytes
    });
    SubPictureBD pic = screen;
    QString message;
    EXPECT_TRUE(stream->parseODS(segments[0], &pic, message));
    EXPECT_EQ(message, QStringLiteral("ID: 0, update: 0, seq: first/last"));
    ImageObject *object = pic.currentImageObject();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->fragmentList.size(), 1);
    EXPECT_EQ(object->fragmentList[0].imagePacketSize, 89);
    EXPECT_EQ(object->fragmentList[0].imageBufferOfs, segments[0].offset + 11);
    EXPECT_EQ(object->width, 10);

    EXPECT_TRUE(stream->parseODS(segments[1], &pic, message));
    EXPECT_EQ(message, QStringLiteral("ID: 0, update: 0, seq: first"));
    EXPECT_FALSE(stream->parseODS(segments[2], &pic, message));
    EXPECT_EQ(message, QStringLiteral("ID: 0, update: 0, seq: "));
    EXPECT_FALSE(stream->parseODS(segments[3], &pic, message));
    EXPECT_EQ(message, QStringLiteral("ID: 0, update: 0, seq: last"));
    // Fetched again, since the new definition may have put another record in the place of the one
    // held so far.
    object = pic.currentImageObject();
    ASSERT_EQ(object->fragmentList.size(), 3);
    // 672 bytes, counted from the second definition on; the 89 bytes of the first one are gone.
    EXPECT_EQ(object->bufferSize, 50 + 596 + 26);
    EXPECT_EQ(object->fragmentList[1].imageBufferOfs, segments[2].offset + 4);
    EXPECT_EQ(object->fragmentList[2].imagePacketSize, 26);
    EXPECT_EQ(object->width, 20);
    EXPECT_EQ(object->height, 6);
}

TEST_F(SupBDParse, ContinuationOfAnUndefinedObjectIsAFirstFragment)
{
    // The byte 0x40 says last but not first. As object 0 has no fragment yet, the segment is read
    // with the 11-byte head of a first fragment, and the size 12x3 comes from there.
    const QVector<SupSegment> segments = load({PgsStreamBuilder::odsFirstPayload(0, 0x40, 12, 3, QByteArray(9, '\1'))});
    SubPictureBD pic = screen;
    QString message;
    EXPECT_TRUE(stream->parseODS(segments[0], &pic, message));
    EXPECT_EQ(message, QStringLiteral("ID: 0, update: 0, seq: last"));
    EXPECT_EQ(pic.getImageWidth(), 12);
    EXPECT_EQ(pic.getImageHeight(), 3);
    EXPECT_EQ(pic.currentImageObject()->bufferSize, 9);
}

TEST_F(SupBDParse, ObjectLargerThanTheScreenIsRejected)
{
    using B = PgsStreamBuilder;
    // One column too wide, one row too high, and exactly the size of the screen: the limit itself
    // is allowed on both axes.
    const QVector<SupSegment> segments = load({B::odsFirstPayload(0, 0xC0, 1921, 100, QByteArray(4, '\1')),
                                               B::odsFirstPayload(0, 0xC0, 1920, 1081, QByteArray(4, '\1')),
                                               B::odsFirstPayload(0, 0xC0, 1920, 1080, QByteArray(4, '\1'))});
    SubPictureBD pic = screen;
    // Removes the warnings that loading the skipped segments left, so the log can be compared as a
    // whole.
    ce.clear();
    QString message = QStringLiteral("kept");
    EXPECT_FALSE(stream->parseODS(segments[0], &pic, message));
    EXPECT_FALSE(stream->parseODS(segments[1], &pic, message));
    EXPECT_EQ(message, QStringLiteral("kept"));
    EXPECT_EQ(ce.log(), QStringLiteral("WARNING: Invalid image size - ignored\n").repeated(2));
    ASSERT_EQ(pic.imageObjectList.size(), 1);   // looked up, left empty
    EXPECT_TRUE(pic.currentImageObject()->fragmentList.isEmpty());
    // The empty record left by the two refusals does not stand in the way of a valid definition
    // with the same id.
    EXPECT_TRUE(stream->parseODS(segments[2], &pic, message));
    EXPECT_EQ(pic.getImageWidth(), 1920);
}

// ---------------------------------------------------------------------------------------------
// Decoding

TEST_F(SupBDRead, DecodeOutsideTheCaptionsThrows)
{
    for (int i = 0; i < 5; ++i)
        b.caption(90000 + i * 100000, 150000 + i * 100000, i * 2, 40 + i, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 5);
    EXPECT_EQ(thrownText([&] { stream->decode(5); }), QStringLiteral("Index: 5 out of bounds.\n"));
    EXPECT_EQ(thrownText([&] { stream->decode(-1); }), QStringLiteral("Index: -1 out of bounds.\n"));
    // Both failed calls leave the stream as it was before any decoding, with no bitmap at all.
    EXPECT_EQ(stream->getBitmap(), nullptr);
    stream->decode(4);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 44);
    EXPECT_EQ(stream->getPrimaryColorIndex(), 1);
    // The caller owns the returned image, so it has to be freed here.
    std::unique_ptr<QImage> image(stream->getImage());
    EXPECT_EQ(image->pixel(0, 0), 0xFFFFFFFFu);
}

struct RleCase {
    const char *name;
    int width;
    int height;
    QByteArray rle;
    // Only the rows listed are compared, each over the full width, so a row has to include the
    // fill behind its runs.
    QVector<QByteArray> rows;   // expected pixel rows
    const char *warning;        // expected warning, or empty
};

class SupBDRle : public SupBDRead, public ::testing::WithParamInterface<RleCase> {};

TEST_P(SupBDRle, DecodesCodesWithinTheBitmap)
{
    const RleCase &c = GetParam();
    b.pcs(90000, 0, 0x80, true);
    // Entry 0 opaque, so the transparent fill (the first entry of alpha 0) is index 1.
    b.pds(90000, 0, {{0, 16, 128, 128, 255}, {5, 100, 128, 128, 255}, {7, 120, 128, 128, 255}});
    b.ods(90000, 0, 0xC0, c.width, c.height, c.rle);
    b.end(90000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    stream->decode(0);
    const QImage *image = stream->getBitmap()->getIndexedImage();
    // Exactly the bitmap's width is compared: QImage pads its rows to a multiple of four bytes,
    // and the padding is no part of the picture.
    for (int y = 0; y < c.rows.size(); ++y)
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(image->constScanLine(y)), c.width), c.rows[y])
            << "row " << y;
    if (*c.warning)
        EXPECT_TRUE(ce.log().contains(QString::fromUtf8(c.warning))) << ce.log().toStdString();
    else
        EXPECT_EQ(ce.engine.warnings, 0) << ce.log().toStdString();
}

// Takes ints, so codes above 0x7F can be written without a cast for each.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// One row, or part of one, in a single colour.
QByteArray repeated(int count, int value)
{
    return QByteArray(count, char(value));
}

// A byte other than 0 is one pixel; 0 0 ends the line. Otherwise the byte after 0 holds a length:
// its low six bits, joined by another byte if 0x40 is set, with a colour following if 0x80 is set.
// So 0 C1 00 7 is 256 pixels of colour 7, and 0 80 0A is a run of no pixels. Index 1 in the
// expected rows is the fill that no code wrote. A run past the bitmap fills what is left of it and
// stops the decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDRle,
    ::testing::Values(
        RleCase{"literalsAndLineEnd", 5, 2, bytes({5, 5, 5, 5, 5, 0, 0, 0, 0x85, 7, 0, 0}),
                {repeated(5, 5), repeated(5, 7)}, ""},
        RleCase{"shortAndLongZeroRuns", 10, 3,
                bytes({0, 0x0A, 0, 0, 0, 0x40, 0x0A, 0, 0, 0, 0x80, 0x0A, 0, 0x8A, 7, 0, 0}),
                {repeated(10, 0), repeated(10, 0), repeated(10, 7)}, ""},
        RleCase{"longColourRun", 256, 1, bytes({0, 0xC1, 0x00, 7, 0, 0}), {repeated(256, 7)}, ""},
        RleCase{"shortLineKeepsTheFill", 6, 2, bytes({5, 0, 0, 7, 7, 0, 0}),
                {bytes({5, 1, 1, 1, 1, 1}), bytes({7, 7, 1, 1, 1, 1})}, ""},
        RleCase{"runPastTheBitmap", 4, 2, bytes({0, 0xC1, 0x00, 7, 5}), {repeated(4, 7), repeated(4, 7)},
                "writes past its 4x2 bitmap - decoding stopped\n"},
        RleCase{"linesPastTheBitmap", 4, 1, bytes({5, 0, 0, 0, 0, 0, 0, 7, 0, 0}), {bytes({5, 1, 1, 1})},
                "writes past its 4x1 bitmap - decoding stopped\n"},
        RleCase{"codeCutOff", 4, 1, bytes({5, 5, 0, 0xC1}), {bytes({5, 5, 1, 1})},
                "ends inside a code - decoding stopped\n"},
        // The decoder stores runs of up to 16 pixels as two 8-byte words while 16 bytes are left in
        // the bitmap, and sets longer runs (or any run near the end) byte by byte: each side of
        // those edges, and the bytes a short store wrote ahead that no later run covers.
        RleCase{"runOfSixteenThenSeventeen", 33, 1, bytes({0, 0x90, 7, 0, 0x91, 5, 0, 0}),
                {repeated(16, 7) + repeated(17, 5)}, ""},
        RleCase{"runOfSeventeenThenSixteen", 33, 1, bytes({0, 0x91, 5, 0, 0x90, 7, 0, 0}),
                {repeated(17, 5) + repeated(16, 7)}, ""},
        RleCase{"sixteenFillTheLastSixteenBytes", 16, 1, bytes({0, 0x90, 5, 0, 0}), {repeated(16, 5)}, ""},
        RleCase{"seventeenInAPaddedRow", 17, 2, bytes({0, 0x91, 5, 0, 0, 0, 0x91, 7, 0, 0}),
                {repeated(17, 5), repeated(17, 7)}, ""},
        RleCase{"fifteenNearTheEndAreSetByteByByte", 15, 1, bytes({0, 0x8F, 7, 0, 0}), {repeated(15, 7)}, ""},
        RleCase{"bytesStoredAheadGetTheFillBack", 20, 2, bytes({0, 0x83, 7, 0, 0, 5, 0, 0}),
                {repeated(3, 7) + repeated(17, 1), bytes({5}) + repeated(19, 1)}, ""},
        RleCase{"shortRunsOverwriteWhatWasStoredAhead", 24, 1, bytes({0, 0x85, 7, 5, 5, 0, 0x82, 0, 0, 0}),
                {repeated(5, 7) + repeated(2, 5) + repeated(2, 0) + repeated(15, 1)}, ""},
        RleCase{"longestShortZeroRun", 64, 1, bytes({0, 0x3F, 5, 0, 0}), {repeated(63, 0) + bytes({5})}, ""},
        RleCase{"longestShortColourRun", 64, 1, bytes({0, 0xBF, 7, 5, 0, 0}), {repeated(63, 7) + bytes({5})}, ""},
        RleCase{"sixtyFourNeedsTheLongForm", 64, 1, bytes({0, 0xC0, 0x40, 7, 0, 0}), {repeated(64, 7)}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupBDRead, ObjectWithoutDataOrSizeThrowsAClearText)
{
    // Caption 1 shows object 0, which never gets a fragment (the epoch's ODS defines object 1).
    b.pcs(90000, 0, 0x80, true, 0);
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    b.ods(90000, 1, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
    b.end(90000);
    // Caption 2 shows an object of size 0 x 0.
    b.pcs(300000, 2, 0x80, true, 0);
    b.pds(300000, 0, {{1, 235, 128, 128, 255}});
    b.ods(300000, 0, 0xC0, 0, 0, bytes({0, 0}));
    b.end(300000);
    auto stream = read(b.bytes);
    // Both count as captions, as each epoch has a palette and an object; the fault is found only
    // when the image is wanted.
    ASSERT_EQ(stream->getNumFrames(), 2);
    // Caption 1 starts at 90000 ticks, the second given in the text.
    EXPECT_EQ(thrownText([&] { stream->decode(0); }),
              QStringLiteral("Caption at 00:00:01.000 shows an object that no object segment defines."));
    EXPECT_TRUE(thrownText([&] { stream->decode(1); }).contains(QStringLiteral("has the size 0x0")));
}

TEST_F(SupBDRead, ImageLargerThanTheLatestScreenThrows)
{
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    b.ods(90000, 0, 0xC0, 1920, 2, PgsStreamBuilder::solidRle(1920, 2, 1));
    b.end(90000);
    // The update that ends the caption gives a smaller screen.
    b.segment(0x16, 200000, PgsStreamBuilder::pcsPayload(1, 0x00, false, 0, 0, 0, 0, false, 0, 1919, 1080));
    b.end(200000);
    b.caption(300000, 400000, 2, 1920, 2);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(thrownText([&] { stream->decode(0); }),
              QStringLiteral("Subpicture too large: 1920x2 at offset %1")
                  .arg(stream->getStartOffset(0), 8, 16, QLatin1Char('0')));
    // The palette is replaced before the image fails.
    EXPECT_NE(stream->getPalette(), nullptr);
    EXPECT_EQ(stream->getBitmap(), nullptr);
    // The next caption has its own 1920-column screen, so the failure before it leaves no trace.
    stream->decode(1);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 1920);
}

TEST_F(SupBDRead, HugeObjectOnAHugeScreenIsRefusedBeforeAllocating)
{
    // On a screen of 60000x60000 the object passes the check against the screen, so another limit
    // has to refuse it. 50000 * 50000 are 2.5 billion pixels, more than a signed 32-bit int can
    // count, while the data has just three bytes.
    b.segment(0x16, 90000, PgsStreamBuilder::pcsPayload(0, 0x80, true, 0, 0, 0, 0, false, 0, 60000, 60000));
    b.pds(90000, 0, {{1, 235, 128, 128, 255}});
    b.ods(90000, 0, 0xC0, 50000, 50000, bytes({1, 0, 0}));
    b.end(90000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(thrownText([&] { stream->decode(0); }).contains(QStringLiteral("exceeds the limit")));
}

TEST_F(SupBDRead, MissingPaletteThrowsAndChangesNothing)
{
    b.caption(90000, 180000, 0, 40, 10);
    // The composition asks for palette 3, but the epoch defines only palette 0.
    b.pcs(300000, 2, 0x80, true, 0, 3);
    b.pds(300000, 0, {{1, 235, 128, 128, 255}});
    b.ods(300000, 0, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
    b.end(300000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    stream->decode(0);
    Bitmap *before = stream->getBitmap();
    Palette *paletteBefore = stream->getPalette();
    EXPECT_EQ(thrownText([&] { stream->decode(1); }), QStringLiteral("Palette ID out of bounds."));
    // The palette is looked up before anything is replaced, so the last good picture and its
    // colours stay together. An image that is too large is different: there the palette has
    // already been renewed.
    EXPECT_EQ(stream->getBitmap(), before);
    EXPECT_EQ(stream->getPalette(), paletteBefore);
}

TEST_F(SupBDRead, PaletteKeepsRisingAlphaAndTheLatestColour)
{
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{1, 235, 128, 128, 200}, {2, 100, 110, 120, 10}});
    // The later record gives entry 1 a new colour and a lower alpha, 100 after 200. The colour is
    // taken over; the alpha keeps the higher value, which is what the warning reports.
    b.pds(90000, 0, {{1, 81, 240, 91, 100}});
    b.ods(90000, 0, 0xC0, 4, 1, bytes({1, 1, 2, 2, 0, 0}));
    b.end(90000);
    auto stream = read(b.bytes);
    stream->decode(0);
    const Palette *palette = stream->getPalette();
    EXPECT_EQ(palette->getSize(), 256);
    EXPECT_EQ(palette->getAlpha(1), 200);
    // The segment stores Cr before Cb and the palette returns Y, Cb, Cr, so 81, 240, 91 comes back
    // as 81, 91, 240.
    EXPECT_EQ(palette->getYCbCr(1), (QVector<int>{81, 91, 240}));
    // Alpha 10 is below the alpha crop of 14: black.
    EXPECT_EQ(palette->getAlpha(2), 10);
    EXPECT_EQ(palette->getYCbCr(2), (QVector<int>{16, 128, 128}));
    EXPECT_EQ(palette->getARGB(2) & 0xFFFFFFu, 0u);
    EXPECT_EQ(ce.log().count(QStringLiteral("WARNING: fade out detected -> patched palette\n")), 1);
    stream->decode(0);
    // The palette is built anew for each decoding, so the warning comes again each time.
    EXPECT_EQ(ce.log().count(QStringLiteral("WARNING: fade out detected -> patched palette\n")), 2);
}

TEST_F(SupBDRead, SwappedCrCbExchangesTheirBytes)
{
    b.pcs(90000, 0, 0x80, true);
    b.pds(90000, 0, {{1, 100, 30, 200, 255}});
    b.ods(90000, 0, 0xC0, 1, 1, bytes({1, 0, 0}));
    b.end(90000);
    auto stream = read(b.bytes);
    stream->decode(0);
    EXPECT_EQ(stream->getPalette()->getYCbCr(1), (QVector<int>{100, 200, 30}));
    ce.engine.swapCrCb = true;
    // The setting is read while the palette is built, so it takes effect only with another
    // decoding; the file does not have to be read again.
    stream->decode(0);
    EXPECT_EQ(stream->getPalette()->getYCbCr(1), (QVector<int>{100, 30, 200}));
}

struct FpsCase {
    const char *name;
    double fps;
    int code;
    // The rate that belongs to the code, which need not be the one put in: 30.0 is stored as 0x10,
    // and that reads back as 24000/1001.
    double back;
};

class SupBDFps : public ::testing::TestWithParam<FpsCase> {};

TEST_P(SupBDFps, MapsFrameRatesAndCodes)
{
    EXPECT_EQ(SupBD::getFpsCode(GetParam().fps), GetParam().code);
    EXPECT_EQ(SupBD::getFpsFromCode(GetParam().code), GetParam().back);
}

// Rates without a code of their own fall back to 0x10. That includes 29.97, which is not close
// enough to 30000/1001 = 29.97003 to be taken for it, so callers have to pass the exact fraction.
INSTANTIATE_TEST_SUITE_P(Cases, SupBDFps,
                         ::testing::Values(FpsCase{"film", 24000.0 / 1001.0, 0x10, 24000.0 / 1001.0},
                                           FpsCase{"film23976", 23.976, 0x10, 24000.0 / 1001.0},
                                           FpsCase{"ntsc2997", 29.97, 0x10, 24000.0 / 1001.0},
                                           FpsCase{"thirty", 30.0, 0x10, 24000.0 / 1001.0},
                                           FpsCase{"twentyFour", 24.0, 0x20, 24.0},
                                           FpsCase{"pal", 25.0, 0x30, 25.0},
                                           FpsCase{"ntsc", 30000.0 / 1001.0, 0x40, 30000.0 / 1001.0},
                                           FpsCase{"fifty", 50.0, 0x60, 50.0},
                                           FpsCase{"ntscDouble", 60000.0 / 1001.0, 0x70, 60000.0 / 1001.0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SupBDFpsCode, UnknownCodeIsFilm)
{
    // 0x50 lies between two codes in use, 0x40 and 0x60, but has no rate itself.
    EXPECT_EQ(SupBD::getFpsFromCode(0x50), 24000.0 / 1001.0);
}

// ---------------------------------------------------------------------------------------------
// Truncation sweep

TEST_F(SupBDRead, EveryTruncationKeepsTheWholeCaptionsBeforeIt)
{
    b.caption(0, 9000, 0, 6, 2);
    const QByteArray rle = PgsStreamBuilder::solidRle(8, 3, 1);
    b.pcs(20000, 2, 0x80, true, 0, 0, 1, 1, true);
    b.pds(20000, 0, {{1, 235, 128, 128, 255}});
    // Five of the 18 data bytes. The epoch already counts as a caption once this first fragment is
    // whole: 189 bytes of the first caption, then 32 + 20 + 29 make 270.
    b.ods(20000, 0, 0x80, 8, 3, rle.left(5), int(rle.size()));
    b.odsNext(20000, 0, 0x40, rle.mid(5));
    b.end(20000);
    b.pcs(30000, 3, 0x00, false);
    b.end(30000);
    b.caption(40000, 50000, 4, 5, 1);
    const QByteArray whole = b.bytes;
    {
        // This calls the fixture's read(), which is possible only up to the lambda of the same
        // name further down.
        auto stream = read(whole);
        ASSERT_EQ(stream->getNumFrames(), 3);
    }
    const auto read = [&](const QByteArray &cut) {
        SupBD stream(files.write(QStringLiteral("cut.sup"), cut), &ce.engine);
        return streamOutcome(stream, [&] { stream.readAllSupFrames(); });
    };
    // The limits below are sums of segment sizes in exactly this stream. A change in the builder
    // shows up here first.
    ASSERT_EQ(whole.size(), 533);
    // A cut before the first PCS is whole throws (nothing read); once the first caption has begun, a
    // cut ends the read with the error logged, and an epoch cut before its palette and object is
    // dropped (the first up to 115 bytes, which leaves none). Caption 1 stands from 116 bytes,
    // caption 2 (its object in two fragments) from 270, caption 3 from 460.
    const auto expected = [](int length) {
        // The first PCS is 32 bytes long. A length of 0 is not part of this range: an empty file
        // gives no caption and no exception.
        if (length >= 1 && length < 32)
            return CutOutcome{0, 0, true};
        const int captions = length >= 460 ? 3 : length >= 270 ? 2 : length >= 116 ? 1 : 0;
        return CutOutcome{captions, captions, false};
    };
    sweepTruncations(whole, read, expected);
}

// ---------------------------------------------------------------------------------------------
// A stream made by another program

struct SrtTimes {
    // Both times are in 90 kHz ticks, the unit of the stream, so they can be compared without
    // rounding.
    int start;
    int end;
};

QVector<SrtTimes> readSrtTimes(const QString &path)
{
    QVector<SrtTimes> times;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return times;
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression line(
        QStringLiteral("(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
    // The second argument is the first of four capture groups: 1 for the start and 5 for the end.
    // One millisecond is 90 ticks, so 00:00:01,000 becomes 90000.
    auto ticks = [](const QRegularExpressionMatch &m, int first) {
        const int ms = ((m.captured(first).toInt() * 60 + m.captured(first + 1).toInt()) * 60
                        + m.captured(first + 2).toInt()) * 1000
                       + m.captured(first + 3).toInt();
        return ms * 90;
    };
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        times.append({ticks(m, 1), ticks(m, 5)});
    }
    return times;
}

TEST_F(SupBDRead, ReadsTheFortyCaptionsOfAGeneratedStream)
{
    const QString supPath = interopPath("pgs1080_imggen.sup");
    const QVector<SrtTimes> srt = readSrtTimes(interopPath("dialog.srt"));
    // Guards the loop below, which reads entries 0 to 39 of the list.
    ASSERT_GE(srt.size(), 40);

    SupBD stream(supPath, &ce.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(stream.getStartTime(i), srt[i].start) << "caption " << i;
        EXPECT_EQ(stream.getEndTime(i), srt[i].end) << "caption " << i;
        EXPECT_FALSE(stream.isForced(i));
        EXPECT_EQ(stream.getFps(i), 24000.0 / 1001.0);
        stream.decode(i);
        EXPECT_EQ(stream.getBitmap()->getWidth(), 1200) << i;
        EXPECT_EQ(stream.getBitmap()->getHeight(), 130) << i;
        // The images are centred, (1920 - 1200) / 2 = 360, and the bottom edge at 940 + 130 = 1070
        // is still on the screen.
        EXPECT_EQ(stream.getSubPicture(i)->getXOffset(), 360);
        EXPECT_EQ(stream.getSubPicture(i)->getYOffset(), 940);
        // White text: the primary colour is an opaque bright entry.
        const int primary = stream.getPrimaryColorIndex();
        EXPECT_EQ(stream.getPalette()->getAlpha(primary), 255) << i;
        EXPECT_GT(stream.getPalette()->getYCbCr(primary)[0], 200) << i;
    }
    EXPECT_EQ(ce.engine.warnings, 0) << ce.log().toStdString();
    EXPECT_EQ(ce.engine.errors, 0);
}

} // namespace
