// Blu-ray captions of two composition objects: read, composed into one image, damaged, merged, cut.
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPictureBD.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "streams/hd/SupBD.h"
#include "support/CapturingHost.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"
#include "support/TruncationSweep.h"

namespace {

using Placed = PgsStreamBuilder::Placed;
using Shape = PgsStreamBuilder::Shape;

// A sign at the top and the dialogue at the bottom of a 1920x1080 screen.
const Shape sign{{0, 700, 60}, 300, 40};
// The rectangle holding both shapes runs from x 400 to 1400 and from y 60 to 1020, so it is
// 1000x960 with its corner at (400, 60). The sizes and offsets expected for a composed caption
// rest on these numbers; whoever moves or resizes a shape has to work them out again.
const Shape dialogue{{1, 400, 950}, 1000, 70};

class SupBDComposition : public ::testing::Test {
protected:
    // SupBD takes a path, so the bytes go through a file first. The stream is also given the
    // address of the fixture's engine, so it must not outlive the fixture.
    std::unique_ptr<SupBD> read(const QByteArray &bytes)
    {
        auto stream = std::make_unique<SupBD>(files.write(QStringLiteral("stream.sup"), bytes), &ce.engine);
        stream->readAllSupFrames();
        return stream;
    }

    // The cast is unchecked: the index has to name a caption that was read, which is why the tests
    // check the number of frames before they call this.
    static SubPictureBD *caption(SupBD &stream, int index)
    {
        return static_cast<SubPictureBD *>(stream.getSubPicture(index));
    }

    // The colour index of the decoded caption at a screen position.
    static int shownAt(SupBD &stream, int index, int x, int y)
    {
        // Screen positions become bitmap positions by taking off the caption's own offset: with
        // the caption at (400, 60), the screen point (700, 60) is row 0, column 300. The stream
        // must have decoded this same index last, and the point must lie inside the caption, as
        // nothing here checks the range.
        const SubPictureBD *pic = caption(stream, index);
        return stream.getBitmap()->getIndexedImage()->constScanLine(y - pic->getYOffset())[x - pic->getXOffset()];
    }

    CapturingHost ce{CapturingHost::Active};
    TempFiles files;
    // Each call on the builder appends to its bytes, so a test that compares several streams needs
    // a fresh builder for each of them.
    PgsStreamBuilder b;
};

TEST_F(SupBDComposition, BothObjectsMakeOneImageOverTheRectangleHoldingThem)
{
    // Times are ticks of a 90 kHz clock, so this caption runs from second 1 to second 2.
    b.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(ce.engine.warnings, 0) << ce.log().toStdString();
    const SubPictureBD *pic = caption(*stream, 0);
    // Left edge min(700, 400) = 400, top edge min(60, 950) = 60, right edge max(1000, 1400) = 1400
    // and bottom edge max(100, 1020) = 1020, which gives 1000 columns and 960 rows.
    EXPECT_EQ(pic->getXOffset(), 400);
    EXPECT_EQ(pic->getYOffset(), 60);
    EXPECT_EQ(pic->getImageWidth(), 1000);
    EXPECT_EQ(pic->getImageHeight(), 960);
    EXPECT_EQ(stream->getEndTime(0), 180000);

    // The size is known from reading alone; the pixels exist only after decoding, and the palette
    // and bitmap asked for below belong to the caption decoded last.
    stream->decode(0);
    const Bitmap *bitmap = stream->getBitmap();
    ASSERT_EQ(bitmap->getWidth(), 1000);
    ASSERT_EQ(bitmap->getHeight(), 960);
    const int transparent = stream->getPalette()->getTransparentIndex();
    EXPECT_EQ(transparent, 0);
    // Each object at its own place, row by row in its own colours.
    EXPECT_EQ(shownAt(*stream, 0, 700, 60), 1);
    // The sign alternates colours 1 and 3 from row to row, the dialogue 2 and 4. Screen row 61 is
    // the sign's row 1 and row 99 its row 39, both odd, hence colour 3. Columns 999 and 1399 are
    // the last ones of the two objects, so an object drawn one column short shows up here.
    EXPECT_EQ(shownAt(*stream, 0, 999, 61), 3);
    EXPECT_EQ(shownAt(*stream, 0, 700, 99), 3);
    EXPECT_EQ(shownAt(*stream, 0, 400, 950), 2);
    EXPECT_EQ(shownAt(*stream, 0, 1399, 1019), 4);
    // Transparent around the sign and between the two.
    EXPECT_EQ(shownAt(*stream, 0, 699, 60), transparent);
    // These points lie one pixel outside an edge: column 699 is left of the sign, column 1000
    // right of it, row 100 just below it and row 949 just above the dialogue. An object placed or
    // sized one pixel off fails at one of them.
    EXPECT_EQ(shownAt(*stream, 0, 1000, 60), transparent);
    EXPECT_EQ(shownAt(*stream, 0, 700, 100), transparent);
    EXPECT_EQ(shownAt(*stream, 0, 900, 500), transparent);
    EXPECT_EQ(shownAt(*stream, 0, 400, 949), transparent);
    // Every pixel accounted for: the two objects and nothing else.
    int visible = 0;
    for (int y = 0; y < bitmap->getHeight(); ++y)
        for (int x = 0; x < bitmap->getWidth(); ++x)
            visible += bitmap->getIndexedImage()->constScanLine(y)[x] != transparent ? 1 : 0;
    // 12000 pixels of the sign and 70000 of the dialogue make 82000 out of 960000. The points
    // above would miss a stray run elsewhere; the total does not.
    EXPECT_EQ(visible, 300 * 40 + 1000 * 70);
    EXPECT_EQ(stream->getPrimaryColorIndex(), 2);
}

TEST_F(SupBDComposition, ACaptionOfOneObjectBesideItIsReadAsBefore)
{
    b.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    b.caption(270000, 360000, 2, 40, 10);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    const SubPictureBD *single = caption(*stream, 1);
    EXPECT_TRUE(single->otherObjects.isEmpty());
    EXPECT_EQ(single->getXOffset(), 10);
    EXPECT_EQ(single->getYOffset(), 20);
    EXPECT_EQ(single->getImageWidth(), 40);
    EXPECT_EQ(single->getImageHeight(), 10);
    // The single caption is decoded first and the composed one after it, so the bitmap has to
    // follow the index asked for, from 40 columns to 1000, whatever was decoded before.
    stream->decode(1);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 40);
    EXPECT_EQ(stream->getBitmap()->getHeight(), 10);
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 1000);
}

// The caption has one forced flag: the first object's, whatever the second one says.
TEST_F(SupBDComposition, TheForcedFlagIsTheFirstObjects)
{
    // The shared shapes are constants, so the flag is set on copies. Each caption then has exactly
    // one forced object: the first object in one caption, the second in the other.
    Shape forcedSign = sign;
    forcedSign.placed.forced = true;
    Shape forcedDialogue = dialogue;
    forcedDialogue.placed.forced = true;
    b.twoObjectCaption(90000, 180000, 0, forcedSign, dialogue);
    b.twoObjectCaption(270000, 360000, 2, sign, forcedDialogue);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_TRUE(stream->isForced(0));
    EXPECT_FALSE(stream->isForced(1));
    // Counting a caption as forced because any of its objects is forced would give 2 here.
    EXPECT_EQ(stream->getNumForcedFrames(), 1);
}

// A cropped first object carries 8 more bytes: the second object is found behind them.
TEST_F(SupBDComposition, TheSecondObjectIsFoundBehindACropRectangle)
{
    Shape croppedSign = sign;
    croppedSign.placed.cropped = true;
    b.twoObjectCaption(90000, 180000, 0, croppedSign, dialogue);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    // Height 960 and offset 400 both depend on the dialogue's position. Had the second object been
    // read 8 bytes too early, its fields would come out of the crop rectangle and the rectangle
    // around both would differ.
    EXPECT_EQ(caption(*stream, 0)->getImageHeight(), 960);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 400);
}

struct DamageCase {
    const char *name;
    std::function<void(PgsStreamBuilder &)> build;
    // Searched for as a part of the log, so a row may give just the end of a message.
    const char *warning;
    // Exact count of the engine's warnings. A row needs more than one only where the object's
    // definition is refused as well as its place in the composition.
    int warnings = 1;
};

// GoogleTest finds this overload by argument lookup and prints the name for a failing row; without
// it the parameter would be dumped as raw bytes.
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class DamagedComposition : public SupBDComposition, public ::testing::WithParamInterface<DamageCase> {};

// A second object that cannot be shown is left out with a warning: the caption is its first object,
// read and decoded as a caption of one object; nothing is read or written outside its buffers.
TEST_P(DamagedComposition, LeavesTheSecondObjectOutWithAWarning)
{
    GetParam().build(b);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(ce.logged(QString::fromUtf8(GetParam().warning))) << ce.log().toStdString();
    EXPECT_EQ(ce.engine.warnings, GetParam().warnings) << ce.log().toStdString();
    const SubPictureBD *pic = caption(*stream, 0);
    // These are the sign's own place and size. Had the refused object still widened the rectangle,
    // the offset or the size would differ from them.
    EXPECT_EQ(pic->getXOffset(), 700);
    EXPECT_EQ(pic->getYOffset(), 60);
    EXPECT_EQ(pic->getImageWidth(), 300);
    EXPECT_EQ(pic->getImageHeight(), 40);
    stream->decode(0);
    EXPECT_EQ(stream->getBitmap()->getWidth(), 300);
    EXPECT_EQ(stream->getBitmap()->getHeight(), 40);
}

// The same stripes as the sign has in a two-object caption, for the rows that write their segments
// one by one.
QByteArray signObject() { return PgsStreamBuilder::stripedRle(300, 40, 1, 3); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedComposition,
    ::testing::Values(
        DamageCase{"leavesTheScreenAtTheRight",
                   [](PgsStreamBuilder &b) {
                       // 1000 + 1000 = 2000 passes the right edge at 1920, while 950 + 70 = 1020
                       // stays above the bottom at 1080, so the width alone decides.
                       b.twoObjectCaption(90000, 180000, 0, sign, Shape{{1, 1000, 950}, 1000, 70});
                   },
                   "WARNING: Caption 1: composition object 2 of 1000x70 at (1000, 950) leaves the 1920x1080 screen - ignored\n"},
        DamageCase{"leavesTheScreenAtTheBottom",
                   [](PgsStreamBuilder &b) {
                       // 1011 + 70 = 1081 is one row past the 1080 of the screen, the smallest
                       // overrun there is.
                       b.twoObjectCaption(90000, 180000, 0, sign, Shape{{1, 400, 1011}, 1000, 70});
                   },
                   "leaves the 1920x1080 screen - ignored\n"},
        DamageCase{"placedOutsideTheScreen",
                   [](PgsStreamBuilder &b) {
                       // 65535 is the largest value of a 16-bit position; adding the width to it
                       // must not wrap around to a place on the screen.
                       b.twoObjectCaption(90000, 180000, 0, sign, Shape{{1, 65535, 65535}, 1000, 70});
                   },
                   "of 1000x70 at (65535, 65535) leaves the 1920x1080 screen - ignored\n"},
        DamageCase{"secondObjectNeverDefined",
                   [](PgsStreamBuilder &b) {
                       // Object 5 is placed, but the only object segment of the epoch defines
                       // object 0.
                       b.pcsObjects(90000, 0, 0x80, {sign.placed, Placed{5, 10, 10}});
                       b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
                       b.ods(90000, 0, 0xC0, 300, 40, signObject());
                       b.end(90000);
                   },
                   "WARNING: Caption 1: composition object 2 has no image - ignored\n"},
        DamageCase{"secondObjectLargerThanTheScreen",
                   [](PgsStreamBuilder &b) {
                       b.pcsObjects(90000, 0, 0x80, {sign.placed, Placed{1, 0, 0}});
                       b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
                       b.ods(90000, 0, 0xC0, 300, 40, signObject());
                       // One column more than the screen's 1920 is enough for the definition
                       // itself to be turned down.
                       b.ods(90000, 1, 0xC0, 1921, 1, PgsStreamBuilder::solidRle(1921, 1, 2));
                       b.end(90000);
                   },
                   // The object is refused when it is defined, so the composition has no image for it.
                   "WARNING: Invalid image size - ignored\nWARNING: Caption 1: composition object 2 has no image - ignored\n", 2},
        DamageCase{"sameIdTwice",
                   [](PgsStreamBuilder &b) {
                       // Both entries name object 0. The offset in the expected text, 0000000d, is
                       // 13: the composition's payload right behind its 13-byte header.
                       b.pcsObjects(90000, 0, 0x80, {sign.placed, Placed{0, 400, 950}});
                       b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
                       b.ods(90000, 0, 0xC0, 300, 40, signObject());
                       b.end(90000);
                   },
                   "WARNING: Composition at offset 0000000d names object id 0 twice - ignored\n"},
        DamageCase{"cutInsideTheSecondObject",
                   [](PgsStreamBuilder &b) {
                       QByteArray pcs = PgsStreamBuilder::pcsPayloadObjects(0, 0x80, {sign.placed, dialogue.placed});
                       // The payload is 11 bytes of fixed fields and 8 for each object, 27 in all.
                       // With 3 gone, the second object has only 5 of its 8 bytes. It starts at 13
                       // + 19 = 32, the 00000020 of the message.
                       pcs.chop(3);
                       b.segment(0x16, 90000, pcs);
                       b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
                       b.ods(90000, 0, 0xC0, 300, 40, signObject());
                       b.end(90000);
                   },
                   "WARNING: Composition object 2 at offset 00000020 is cut off by the end of its segment - ignored\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every cut inside the second object's 8 bytes (behind a plain or a cropped first object) is seen as
// a cut: none of its fields is read from the segment that follows.
struct CutCase {
    // From 1 to 8. At 8 no byte of the second object is left, though the payload still announces
    // two objects.
    int bytesCut;
    bool firstCropped;
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.bytesCut << (c.firstCropped ? " cropped" : ""); }

class CutComposition : public SupBDComposition, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutComposition, CutInsideTheSecondObjectLeavesItOut)
{
    Placed first = sign.placed;
    first.cropped = GetParam().firstCropped;
    QByteArray pcs = PgsStreamBuilder::pcsPayloadObjects(0, 0x80, {first, dialogue.placed});
    pcs.chop(GetParam().bytesCut);
    b.segment(0x16, 90000, pcs);
    b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
    b.ods(90000, 0, 0xC0, 300, 40, signObject());
    // The dialogue's image is defined in full, so the cut in the composition is the only reason to
    // leave it out.
    b.ods(90000, 1, 0xC0, 1000, 70, PgsStreamBuilder::stripedRle(1000, 70, 2, 4));
    b.end(90000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    // 13 bytes of segment header, then 11 of fixed fields and 8 of the first object make 32,
    // printed as 00000020. A crop rectangle moves the second object on to 40, printed as 00000028.
    const int secondAt = 13 + 19 + (first.cropped ? 8 : 0);
    EXPECT_TRUE(ce.logged(QStringLiteral("WARNING: Composition object 2 at offset %1 is cut off by the end of its segment - ignored\n")
                              .arg(secondAt, 8, 16, QLatin1Char('0'))))
        << ce.log().toStdString();
    EXPECT_EQ(ce.engine.warnings, 1) << ce.log().toStdString();
    EXPECT_TRUE(caption(*stream, 0)->otherObjects.isEmpty());
    EXPECT_EQ(caption(*stream, 0)->getImageWidth(), 300);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 700);
}

// Eight cuts behind a plain first object and eight behind a cropped one, sixteen cases.
std::vector<CutCase> everyCutOfTheSecondObject()
{
    std::vector<CutCase> cases;
    for (const bool cropped : {false, true})
        for (int cut = 1; cut <= 8; ++cut)
            cases.push_back(CutCase{cut, cropped});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutComposition, ::testing::ValuesIn(everyCutOfTheSecondObject()),
                         [](const auto &info) {
                             // Test names have to be unique within a suite, so the cropped half
                             // needs the suffix: "3" and "3BehindACrop".
                             return std::to_string(info.param.bytesCut) + (info.param.firstCropped ? "BehindACrop" : "");
                         });

// The format shows at most two objects: a third is not read, and that is said.
TEST_F(SupBDComposition, AThirdObjectIsNotShown)
{
    // The third object has a valid image further down, so only the limit of two can keep it out.
    // If it were shown at (10, 10), the caption would start at x 10 and be 1010 rows high instead
    // of 960.
    b.pcsObjects(90000, 0, 0x80, {sign.placed, dialogue.placed, Placed{2, 10, 10}});
    b.pds(90000, 0, PgsStreamBuilder::twoObjectPalette());
    b.ods(90000, 0, 0xC0, 300, 40, signObject());
    b.ods(90000, 1, 0xC0, 1000, 70, PgsStreamBuilder::stripedRle(1000, 70, 2, 4));
    b.ods(90000, 2, 0xC0, 8, 8, PgsStreamBuilder::solidRle(8, 8, 1));
    b.end(90000);
    auto stream = read(b.bytes);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_TRUE(ce.logged(QStringLiteral("WARNING: Composition at offset 0000000d lists 3 objects - only the first 2 are shown\n")))
        << ce.log().toStdString();
    EXPECT_EQ(caption(*stream, 0)->getImageHeight(), 960);
    EXPECT_EQ(caption(*stream, 0)->getXOffset(), 400);
}

// Two captions merge only when their compositions match object by object.
TEST_F(SupBDComposition, MergingComparesEveryObject)
{
    b.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    // It starts 1000 ticks after the first one ends, a gap short enough for merging, so what
    // decides in this test is the objects.
    b.twoObjectCaption(181000, 270000, 2, sign, dialogue);
    auto same = read(b.bytes);
    EXPECT_EQ(same->getNumFrames(), 1);
    EXPECT_EQ(same->getEndTime(0), 270000);
    EXPECT_TRUE(ce.logged(QStringLiteral("#< caption merged\n")));

    PgsStreamBuilder other;
    other.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    // Only the width of the second object differs, 990 instead of 1000.
    other.twoObjectCaption(181000, 270000, 2, sign, Shape{dialogue.placed, 990, 70});
    EXPECT_EQ(read(other.bytes)->getNumFrames(), 2);

    PgsStreamBuilder fewer;
    fewer.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    // Here the first object matches and the second is gone: comparing just the first objects would
    // merge the two.
    fewer.pcsObjects(181000, 2, 0x80, {sign.placed});
    fewer.pds(181000, 0, PgsStreamBuilder::twoObjectPalette());
    fewer.ods(181000, 0, 0xC0, 300, 40, signObject());
    fewer.end(181000);
    EXPECT_EQ(read(fewer.bytes)->getNumFrames(), 2);
}

// The second object at another place, or in other colours, makes another picture.
TEST_F(SupBDComposition, MergingComparesThePlaceAndColoursOfEveryObject)
{
    const Shape movedDialogue{{1, 400, 900}, 1000, 70};
    QVector<PgsStreamBuilder::Entry> blueStripes = PgsStreamBuilder::twoObjectPalette();
    // Entry 4 colours the dialogue's odd rows, so replacing it changes visible pixels.
    blueStripes[4] = {4, 63, 240, 102, 255};
    QVector<PgsStreamBuilder::Entry> otherUnused = PgsStreamBuilder::twoObjectPalette();
    // No pixel of either object uses index 7, so the longer palette still shows the same picture.
    otherUnused.append({7, 63, 240, 102, 255});
    const struct {
        const char *name;
        Shape second;
        QVector<PgsStreamBuilder::Entry> palette;
        int captions;
    } cases[] = {
        {"the same", dialogue, PgsStreamBuilder::twoObjectPalette(), 1},
        {"moved", movedDialogue, PgsStreamBuilder::twoObjectPalette(), 2},
        {"recoloured", dialogue, blueStripes, 2},
        {"an unused entry added", dialogue, otherUnused, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PgsStreamBuilder stream;
        stream.twoObjectCaption(90000, 180000, 0, sign, dialogue);
        stream.twoObjectCaption(181000, 270000, 2, sign, c.second, 1920, 1080, c.palette);
        // The new variable already hides the fixture's method of the same name, so the call needs
        // "this".
        auto read = this->read(stream.bytes);
        ASSERT_EQ(read->getNumFrames(), c.captions);
        if (c.captions == 2) {
            EXPECT_EQ(caption(*read, 0)->getImageHeight(), 960);
            // The bottom edge less the sign's top: 900 + 70 - 60 = 910 for the moved dialogue, 950
            // + 70 - 60 = 960 for the recoloured one.
            EXPECT_EQ(caption(*read, 1)->getImageHeight(), c.second.placed.y + 70 - 60);
        }
        EXPECT_EQ(read->getEndTime(c.captions - 1), 270000);
    }
}

// Every cut of a stream of a two-object caption and a one-object caption. A cut before the first
// PCS is whole throws; once the first caption has begun a cut ends the read with the error logged.
// The first caption stands once its first object is defined (376 bytes): it shows the sign alone
// until the dialogue's definition is whole too (820), then both; the second caption stands from 1034.
TEST_F(SupBDComposition, EveryCutKeepsTheWholeCaptionsBeforeIt)
{
    b.twoObjectCaption(90000, 180000, 0, sign, dialogue);
    b.caption(270000, 360000, 2, 40, 10);
    const QByteArray whole = b.bytes;
    // The lengths 40, 376, 820 and 1034 below hold only for this exact layout. If the builder
    // changes it, the test stops here and not in the sweep with a confusing message.
    ASSERT_EQ(whole.size(), 1107);
    const auto read = [&](const QByteArray &cut) {
        SupBD stream(files.write(QStringLiteral("cut.sup"), cut), &ce.engine);
        const CutOutcome outcome = streamOutcome(stream, [&] { stream.readAllSupFrames(); });
        if (stream.getNumFrames() > 0) {
            // The dialogue's object segment takes 13 + 11 + 70 * 6 = 444 bytes, and 376 + 444 =
            // 820. Below that length the rectangle is the sign's 300x40.
            EXPECT_EQ(caption(stream, 0)->getImageWidth(), cut.size() >= 820 ? 1000 : 300) << "cut at " << cut.size();
            EXPECT_EQ(caption(stream, 0)->getImageHeight(), cut.size() >= 820 ? 960 : 40) << "cut at " << cut.size();
        }
        return outcome;
    };
    const auto expected = [](int length) {
        // The first composition is 13 + 27 = 40 bytes. Lengths 1 to 39 throw; length 0, an empty
        // file, falls through to the line below and gives no captions without throwing.
        if (length >= 1 && length < 40)
            return CutOutcome{0, 0, true};
        const int captions = length >= 1034 ? 2 : length >= 376 ? 1 : 0;
        return CutOutcome{captions, captions, false};
    };
    sweepTruncations(whole, read, expected);
}

} // namespace
