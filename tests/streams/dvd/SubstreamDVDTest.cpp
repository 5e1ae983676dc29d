// Tests of the DVD run-length codec, the caption palettes and the SPU control block parse and build.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "streams/dvd/SupDVD.h"
#include "support/TestData.h"
#include "tests/streams/dvd/DvdTestSupport.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Decoding one field

struct DecodeCase {
    const char *name;
    // Plain ints let the tables use bare hex literals in braces without narrowing errors; the test
    // converts them to uchar.
    std::vector<int> field;
    int width;
    int height;          // bitmap height; the even field covers lines 0, 2, ...
    // Colour index that the bitmap holds before decoding. Choosing a value that the codes do not
    // write shows which pixels were left alone.
    int fill;
    // Rows from top to bottom, indexed [y][x]. Odd lines are listed too and have to keep the fill,
    // since one field covers every second line.
    std::vector<std::vector<int>> expected;
};

class DecodeLineCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLineCases, DecodesEvenField)
{
    const DecodeCase &c = GetParam();
    QVector<uchar> source;
    for (int b : c.field)
        source.append(uchar(b));
    Bitmap bitmap(c.width, c.height, c.fill);
    SubstreamDVD::decodeLine(source, 0, int(source.size()), &bitmap, 0, c.width, c.width * ((c.height + 1) / 2));
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_EQ(pixel(bitmap, x, y), c.expected[y][x]) << "at " << x << "," << y;
}

std::vector<int> run(int count, int value) { return std::vector<int>(size_t(count), value); }
std::vector<int> concat(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A code is 1 to 4 nibbles whose low two bits are the colour and whose other bits are the run
// length. 0x4C is 01|00 and 11|00, runs of 1 and 3 of colour 0. 0x1B is 000110|11, a run of 6 of
// colour 3. 04 01 20 splits into 040 (64 >> 2 = 16 of colour 0) and 12 (18 >> 2 = 4 of colour 2).
// A four-nibble code of length 0 fills the rest of the line: 0002 paints it in colour 2.
INSTANTIATE_TEST_SUITE_P(
    Codes, DecodeLineCases,
    ::testing::Values(
        DecodeCase{"oneNibbleRunsOf1And3", {0x4C}, 4, 1, 3, {{0, 0, 0, 0}}},
        DecodeCase{"twoNibbleRunOf6", {0x1B}, 6, 1, 0, {{3, 3, 3, 3, 3, 3}}},
        DecodeCase{"threeNibbleRun", {0x04, 0x01, 0x20}, 20, 1, 3, {concat(run(16, 0), run(4, 2))}},
        DecodeCase{"endOfLineAtStartFillsLine", {0x00, 0x02}, 10, 1, 0, {run(10, 2)}},
        DecodeCase{"endOfLineAfterRun", {0x70, 0x00, 0x00}, 8, 1, 1, {{3, 0, 0, 0, 0, 0, 0, 0}}},
        // A run of 3 in a 2-pixel line spills to the start of line 2; the next code starts on the next byte.
        DecodeCase{"runWrapsToLineTwoBelowAndRealigns", {0xD0, 0x60}, 2, 3, 3, {{1, 1}, {3, 3}, {1, 2}}},
        // 0x01 is the start of a 4-nibble code; the two missing nibbles count as 0: a run of 64 of colour 0.
        DecodeCase{"cutOffCodeReadsMissingNibblesAsZero", {0x01}, 100, 1, 3, {concat(run(64, 0), run(36, 3))}},
        // Codes after the last line of the field are not read.
        DecodeCase{"stopsAtEndOfField", {0x00, 0x01, 0x00, 0x02}, 4, 1, 3, {run(4, 1)}},
        // Pixels that no code covers keep the fill.
        DecodeCase{"uncoveredPixelsKeepFill", {0x45}, 5, 1, 2, {{0, 1, 2, 2, 2}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Cut off after 0x01 the code is 0x0100: 256 >> 2 = 64 pixels of colour 0. With the next byte it
// would be 0x0123: 291 >> 2 = 72 pixels of colour 3.
TEST(DecodeLine, NeverReadsBeyondItsField)
{
    // Only the first byte belongs to the field: 0x01 must not be completed by the 0x23 behind it.
    const QVector<uchar> source = bytes({0x01, 0x23});
    Bitmap bitmap(100, 1, 3);
    SubstreamDVD::decodeLine(source, 0, 1, &bitmap, 0, 100, 100);
    // This is the check that tells both readings apart: pixel 63 would be 3 if the second byte
    // were used. Pixel 64 is the fill, just behind the run of 64.
    EXPECT_EQ(pixel(bitmap, 63, 0), 0);
    EXPECT_EQ(pixel(bitmap, 64, 0), 3);
}

TEST(DecodeLine, FieldLengthPastTheListIsClipped)
{
    const QVector<uchar> source = bytes({0x00, 0x01});
    Bitmap bitmap(8, 1, 3);
    // Offset 1 leaves one byte in the list although a length of 50 is given, so the length has to
    // be cut to 1 before reading.
    SubstreamDVD::decodeLine(source, 1, 50, &bitmap, 0, 8, 8);
    // Only 0x01 is read; its missing nibbles make a run of 64 of colour 0.
    EXPECT_EQ(pixel(bitmap, 0, 0), 0);
    // The run of 64 is longer than the line and is cut at its last pixel.
    EXPECT_EQ(pixel(bitmap, 7, 0), 0);
}

TEST(DecodeLine, OddFieldFillsOddLinesOnly)
{
    const QVector<uchar> source = bytes({0x00, 0x01, 0x00, 0x01});
    Bitmap bitmap(3, 4, 2);
    SubstreamDVD::decodeLine(source, 0, 4, &bitmap, 1, 3, 3 * 2);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(pixel(bitmap, x, 0), 2);
        EXPECT_EQ(pixel(bitmap, x, 1), 1);
        EXPECT_EQ(pixel(bitmap, x, 2), 2);
        EXPECT_EQ(pixel(bitmap, x, 3), 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Encoding one field

struct EncodeCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char *name;
    std::vector<int> line;
    std::vector<int> expected;   // the line's bytes followed by the field's closing 00 00
};

class EncodeLineCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeLineCases, EncodesSingleLineField)
{
    const EncodeCase &c = GetParam();
    // A bitmap with a single row puts the whole row into the even field, so the output is that one
    // line plus the closing bytes.
    auto bitmap = bitmapFromRows({c.line});
    const QVector<uchar> encoded = SubstreamDVD::encodeLines(bitmap.get(), true);
    QVector<uchar> expected;
    for (int b : c.expected)
        expected.append(uchar(b));
    EXPECT_EQ(encoded, expected);
}

// Each run is written as length x 4 + colour in as few nibbles as fit, and a line ending on an odd
// nibble is padded with a 0. For 300 pixels of colour 1: 255 x 4 + 1 = 0x03FD, then 45 x 4 + 1 =
// 0xB5, written as 0B5. The 420 pixels of colour 0 reach the line's end and become 0000. With the
// padding that is 03 FD 0B 50 00 00, and the closing 00 00 follows.
INSTANTIATE_TEST_SUITE_P(
    Lines, EncodeLineCases,
    ::testing::Values(
        EncodeCase{"fullLineRun", run(720, 2), {0x00, 0x02, 0x00, 0x00}},
        EncodeCase{"run255Then45ThenEndOfLine", concat(run(300, 1), run(420, 0)),
                   {0x03, 0xFD, 0x0B, 0x50, 0x00, 0x00, 0x00, 0x00}},
        EncodeCase{"runOf4ThenSingle", {0, 0, 0, 0, 1}, {0x10, 0x50, 0x00, 0x00}},
        EncodeCase{"twoNibbleRuns", concat(run(6, 3), run(10, 1)), {0x1B, 0x29, 0x00, 0x00}},
        EncodeCase{"threeNibbleRunThenShort", concat(run(16, 0), run(4, 2)), {0x04, 0x01, 0x20, 0x00, 0x00}},
        // A run of 4 to 63 that reaches the line's end keeps its length.
        EncodeCase{"shortRunToLineEndKeepsLength", run(20, 1), {0x05, 0x10, 0x00, 0x00}},
        // Values beyond the four DVD colours are taken mod 4 (5 is 1, 6 is 2), also when counting runs.
        EncodeCase{"pixelValuesMaskedTo2Bits", {5, 1, 5, 1, 6}, {0x11, 0x60, 0x00, 0x00}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EncodeLines, TwoLineFullRunsGiveOneLinePerField)
{
    auto bitmap = std::make_unique<Bitmap>(720, 2, 2);
    EXPECT_EQ(SubstreamDVD::encodeLines(bitmap.get(), true), bytes({0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(SubstreamDVD::encodeLines(bitmap.get(), false), bytes({0x00, 0x02, 0x00, 0x00}));
}

// A one-line image has no odd line, yet its odd field still consists of the closing 00 00 and is
// not an empty list.
TEST(EncodeLines, EmptyOddFieldOfOneLineImage)
{
    auto bitmap = std::make_unique<Bitmap>(10, 1, 1);
    EXPECT_EQ(SubstreamDVD::encodeLines(bitmap.get(), false), bytes({0x00, 0x00}));
}

// ---------------------------------------------------------------------------------------------------
// Round trip over many shapes

enum class Pattern { Noise, LongRuns, FullLines, Alternating, Stripes };

struct RoundTripCase {
    int width;
    int height;
    Pattern pattern;
};

// Builds the source image for a round trip. Each pass of the inner loop picks a run length and a
// colour by the pattern and paints that run, so the pattern decides which code sizes the encoder
// has to use.
std::unique_ptr<Bitmap> patterned(const RoundTripCase &c)
{
    auto bitmap = std::make_unique<Bitmap>(c.width, c.height, 0);
    // The seed depends on the case alone, so a failing shape gives the same pixels on every run.
    quint32 seed = quint32(c.width * 7919 + c.height * 104729 + int(c.pattern));
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps; without the shift, next()
        // & 3 would cycle through the same four values.
        return seed >> 8;
    };
    for (int y = 0; y < c.height; ++y) {
        uchar *line = bitmap->getIndexedImage()->scanLine(y);
        int x = 0;
        while (x < c.width) {
            // Noise and Alternating keep this length of 1 and choose a new colour for every pixel.
            int length = 1;
            int value = 0;
            switch (c.pattern) {
            case Pattern::Noise: value = int(next() & 3); break;
            case Pattern::LongRuns:
                // Lengths of 1 to 600 go well past 255, the longest run that fits one code, so
                // long runs have to be split.
                length = 1 + int(next() % 600);
                value = int(next() & 3);
                break;
            case Pattern::FullLines:
                length = c.width;
                // Each line has one colour that changes from line to line, so a line decoded into
                // the wrong place shows.
                value = y & 3;
                break;
            // Neighbours always differ, so no run is longer than 1 and no line can be shortened.
            case Pattern::Alternating: value = (x + y) & 1 ? 3 : 0; break;
            case Pattern::Stripes:
                // Lengths of 1 to 70 cover all four code sizes: 1 to 3, 4 to 15, 16 to 63, and 64
                // and above.
                length = 1 + int(next() % 70);
                value = int(next() & 3);
                break;
            }
            // The run may be longer than what is left of the line; the second condition stops it
            // at the border.
            for (int k = 0; k < length && x < c.width; ++k)
                line[x++] = uchar(value);
        }
    }
    return bitmap;
}

class RunLengthRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RunLengthRoundTrip, DecodeOfEncodeGivesSamePixels)
{
    const RoundTripCase &c = GetParam();
    auto source = patterned(c);
    const QVector<uchar> even = SubstreamDVD::encodeLines(source.get(), true);
    const QVector<uchar> odd = SubstreamDVD::encodeLines(source.get(), false);
    // Both fields lie in one buffer, even first, so the odd field starts at even.size(). Decoding
    // one field must not run into the other.
    QVector<uchar> buffer = even;
    buffer << odd;
    // Fill with a value no code writes, so an uncovered pixel shows.
    Bitmap decoded(c.width, c.height, 7);
    // The even field has the extra line when the height is odd: for 7 lines it covers 4 and the
    // odd field 3.
    SubstreamDVD::decodeLine(buffer, 0, int(even.size()), &decoded, 0, c.width, c.width * ((c.height + 1) / 2));
    // For a height of 1 the odd field's budget is 0 pixels, so nothing may be painted from its
    // closing 00 00.
    SubstreamDVD::decodeLine(buffer, int(even.size()), int(odd.size()), &decoded, 1, c.width,
                             c.width * (c.height / 2));
    EXPECT_TRUE(samePixels(*source, decoded));
}

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases;
    // The widths sit on both sides of the lengths where codes grow or runs are split: 4, 16, 64
    // and 256. With 4 heights and 5 patterns the 20 widths give 400 cases.
    for (int width : {1, 2, 3, 4, 5, 15, 16, 17, 63, 64, 65, 255, 256, 257, 300, 511, 719, 720, 1000, 1920})
        for (int height : {1, 2, 3, 7})
            for (Pattern p : {Pattern::Noise, Pattern::LongRuns, Pattern::FullLines, Pattern::Alternating,
                              Pattern::Stripes})
                cases.push_back({width, height, p});
    return cases;
}

const char *patternName(Pattern p)
{
    switch (p) {
    case Pattern::Noise: return "noise";
    case Pattern::LongRuns: return "longRuns";
    case Pattern::FullLines: return "fullLines";
    case Pattern::Alternating: return "alternating";
    case Pattern::Stripes: return "stripes";
    }
    // Reached only for a value outside the enum; it gives the function a result on every path.
    return "?";
}

INSTANTIATE_TEST_SUITE_P(Shapes, RunLengthRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto &info) {
                             // Gives names such as 720x2_noise. They stay unique because no
                             // combination of width, height and pattern occurs twice in the list.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
                                    patternName(info.param.pattern);
                         });

// ---------------------------------------------------------------------------------------------------
// Caption palette

TEST(DecodePalette, AlphaScaledAndCroppedColoursFromSource)
{
    Palette source(16, true);
    // The colours differ in every entry and have alpha 0, so a wrong index shows and any alpha in
    // the result has to come from the caption.
    for (int i = 0; i < 16; ++i)
        source.setARGB(i, qRgba(10 * i, 20 + i, 30 + i, 0));
    SubPictureDVD caption;
    // Entry k of the result takes the source colour pal[k]: entry 1 uses source colour 6, which is
    // (60, 26, 36).
    caption.pal = {5, 6, 7, 8};
    // The caption's alphas run from 0 to 15 and are scaled by 17 to 0 to 255: 15 gives 255 and 8
    // gives 136.
    caption.alpha = {0, 1, 15, 8};
    // The test takes ownership of the returned palette.
    std::unique_ptr<Palette> result(SubstreamDVD::decodePalette(&caption, &source, 14));
    ASSERT_EQ(result->getSize(), 4);
    // Alpha 0 is below the crop value, so the colour is dropped as well: source colour 5 is not
    // black.
    EXPECT_EQ(result->getARGB(0), 0x00000000u);
    // 1 x 17 = 17 is not below the crop of 14.
    EXPECT_EQ(result->getARGB(1), qRgba(60, 26, 36, 17));
    EXPECT_EQ(result->getARGB(2), qRgba(70, 27, 37, 255));
    EXPECT_EQ(result->getARGB(3), qRgba(80, 28, 38, 136));
    EXPECT_TRUE(result->usesBT601());
}

// Both DVD streams of another tool: a caption's frame palette written through the stream.
struct FramePaletteStream {
    const char *name;
    // True loads the .sub/.idx pair through SubDVD, false the .sup file through SupDVD. The test
    // body is the same for both.
    bool vobSub;
};

// Opens one of the two kinds of stream and reads all its frames. The test then works through the
// two base class pointers below, which refer to the same object.
class FramePaletteWrite : public ::testing::TestWithParam<FramePaletteStream> {
protected:
    void SetUp() override
    {
        if (GetParam().vobSub) {
            auto sub = std::make_unique<SubDVD>(interopPath("pal_spumux_ffenc.sub"),
                                                interopPath("pal_spumux_ffenc.idx"), &log.engine);
            sub->readIdx(-1);
            sub->readAllSubFrames();
            // Has to be taken before the move, which leaves sub empty.
            dvd = sub.get();
            stream = std::move(sub);
        } else {
            const QString sup = interopPath("pal_spumux.sup");
            auto supDvd = std::make_unique<SupDVD>(sup, sup, &log.engine);
            supDvd->readAllSupFrames();
            dvd = supDvd.get();
            stream = std::move(supDvd);
        }
    }

    // Declared before the stream that is given the address of its engine, so it is destroyed after
    // it.
    CapturingHost log{CapturingHost::Active};
    std::unique_ptr<Substream> stream;
    // Second view of the object that stream owns, for the calls made through SubstreamDVD. It must
    // not be deleted and is valid as long as stream is.
    SubstreamDVD *dvd = nullptr;
};

// A frame has two sets of palette and alpha: the values read from the file and the current ones.
// The setters may change only the current set of the one frame, and decode() has to use that set.
TEST_P(FramePaletteWrite, CurrentValuesChangeAndDecodeWithThem)
{
    // The last frame is changed and frame 0 serves as the untouched one, so the sample streams
    // need at least two frames.
    const int last = stream->getNumFrames() - 1;
    // These copies are taken before the setters run; the checks further down compare against them.
    const QVector<int> alphaRead = dvd->getOriginalFrameAlpha(last);
    const QVector<int> palRead = dvd->getOriginalFramePal(last);
    const QVector<int> otherAlpha = dvd->getFrameAlpha(0);
    const QVector<int> pal{9, 10, 11, 12};
    dvd->setFrameAlpha(last, {15, 15, 15, 15});
    dvd->setFramePal(last, pal);

    EXPECT_EQ(dvd->getFrameAlpha(last), QVector<int>(4, 15));
    EXPECT_EQ(dvd->getFramePal(last), pal);
    EXPECT_EQ(dvd->getOriginalFrameAlpha(last), alphaRead);
    EXPECT_EQ(dvd->getOriginalFramePal(last), palRead);
    EXPECT_EQ(dvd->getFrameAlpha(0), otherAlpha);

    // The setters store values only; the palette checked next is the one this decode makes.
    stream->decode(last);
    const Palette &colours = *stream->getPalette();
    for (int k = 0; k < 4; ++k) {
        // An alpha of 15 scales to 255, hence the fixed top byte. The colour comes from the source
        // palette through the new index: entry 0 has to show source colour 9.
        EXPECT_EQ(colours.getARGB(k), (dvd->getSrcPalette()->getARGB(pal[k]) & 0xffffffu) | 0xff000000u) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FramePaletteWrite,
                         ::testing::Values(FramePaletteStream{"vobSub", true}, FramePaletteStream{"dvdSup", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The source colour is opaque white, so anything left over from it would show. With a crop of 18,
// alpha 0 as well as alpha 1 (1 x 17 = 17) fall below it and give black with alpha 0.
TEST(DecodePalette, AlphaBelowCropIsTransparentBlack)
{
    Palette source(16, true);
    source.setARGB(3, 0xFFFFFFFFu);
    SubPictureDVD caption;
    caption.pal = {3, 3, 3, 3};
    caption.alpha = {0, 0, 0, 0};
    std::unique_ptr<Palette> result(SubstreamDVD::decodePalette(&caption, &source, 18));
    caption.alpha = {1, 1, 1, 1};
    std::unique_ptr<Palette> cropped(SubstreamDVD::decodePalette(&caption, &source, 18));
    EXPECT_EQ(result->getARGB(0), 0x00000000u);
    EXPECT_EQ(cropped->getARGB(0), 0x00000000u);
}

// ---------------------------------------------------------------------------------------------------
// Decoding a caption from a file

class CaptionDecode : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a directory that
    // does not exist.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes both fields of the image as one run-length buffer and points the caption at it.
    void prepare(const Bitmap &image, int x, int y)
    {
        // The cast is needed because encodeLines takes a pointer to a non-const bitmap.
        const QVector<uchar> even = SubstreamDVD::encodeLines(const_cast<Bitmap *>(&image), true);
        const QVector<uchar> odd = SubstreamDVD::encodeLines(const_cast<Bitmap *>(&image), false);
        QVector<uchar> rle = even;
        rle << odd;
        const QString name = dir.filePath(QStringLiteral("rle.bin"));
        // The 16 filler bytes make the file offset differ from 0. Code that ignored the fragment's
        // offset would decode the filler and not the image.
        writeFile(name, QByteArray(16, '\x55') + toByteArray(rle));
        stream.openFile(name);
        caption.width = 720;
        caption.height = 576;
        // The original values describe the area as stored, the others the area after cropping.
        // Both start equal; decodeSubPicture changes the second set.
        caption.originalWidth = caption.imageWidth = image.getWidth();
        caption.originalHeight = caption.imageHeight = image.getHeight();
        caption.originalX = caption.xOfs = x;
        caption.originalY = caption.yOfs = y;
        caption.rleSize = int(rle.size());
        caption.evenOfs = 0;
        // Field offsets count from the start of the run-length data, not from the start of the
        // file, so the even field is at 0.
        caption.oddOfs = int(even.size());
        ImageObjectFragment fragment;
        fragment.imagePacketSize = int(rle.size());
        fragment.imageBufferOfs = 16;
        caption.rleFragments = {fragment};
        caption.pal = {0, 1, 2, 3};
        // Colour 0 is transparent and the others opaque, so colour 0 is what cropping may remove.
        caption.alpha = {0, 15, 15, 15};
    }

    // Declared before stream, so the stream is destroyed first and the file is no longer in use
    // when the directory is removed.
    QTemporaryDir dir;
    CapturingHost log{CapturingHost::Active};
    TestSubDVD stream{QString(), QString(), &log.engine};
    SubPictureDVD caption;
};

// The visible pixel is at (10, 4) of an image placed at (100, 200), so the cropped caption starts
// at (110, 204). A box of 1 x 1 is widened to 2 x 2, to the right and downwards: the pixel stays
// at (0, 0).
TEST_F(CaptionDecode, SinglePixelCropsToTwoByTwo)
{
    Bitmap image(40, 12, 0);
    image.getIndexedImage()->scanLine(4)[10] = 1;
    prepare(image, 100, 200);
    stream.decodeSubPicture(&caption, &log.engine);
    EXPECT_EQ(caption.imageWidth, 2);
    EXPECT_EQ(caption.imageHeight, 2);
    EXPECT_EQ(caption.xOfs, 110);
    EXPECT_EQ(caption.yOfs, 204);
    ASSERT_EQ(stream.getBitmap()->getWidth(), 2);
    EXPECT_EQ(pixel(*stream.getBitmap(), 0, 0), 1);
    EXPECT_EQ(stream.getPrimaryColorIndex(), 1);
}

// Two visible pixels in opposite corners, (0, 0) and (29, 8), are enough to reach all four
// borders, so nothing may be cut and the offsets stay.
TEST_F(CaptionDecode, VisiblePixelsOnAllBordersKeepImage)
{
    Bitmap image(30, 9, 0);
    image.getIndexedImage()->scanLine(0)[0] = 2;
    image.getIndexedImage()->scanLine(8)[29] = 3;
    prepare(image, 5, 6);
    stream.decodeSubPicture(&caption, &log.engine);
    EXPECT_EQ(caption.imageWidth, 30);
    EXPECT_EQ(caption.imageHeight, 9);
    EXPECT_EQ(caption.xOfs, 5);
    EXPECT_EQ(caption.yOfs, 6);
    EXPECT_TRUE(samePixels(image, *stream.getBitmap()));
}

// A frame palette that hides the colour on the border crops the image; one that shows it again
// gives the record its whole area back, which the bitmap then fills.
TEST_F(CaptionDecode, ColourShownAgainGivesTheWholeAreaBack)
{
    Bitmap image(30, 9, 1);
    image.fillRect(0, 0, 30, 1, 3);
    image.fillRect(0, 8, 30, 1, 3);
    prepare(image, 5, 6);
    // Hides colour 3, which fills rows 0 and 8. One row goes at the top (y 6 becomes 7) and one at
    // the bottom, leaving 9 - 2 = 7 rows.
    caption.alpha = {0, 15, 15, 0};
    stream.decodeSubPicture(&caption, &log.engine);
    EXPECT_EQ(caption.yOfs, 7);
    EXPECT_EQ(caption.imageHeight, 7);

    caption.alpha = {0, 15, 15, 15};
    // This decode has to start from the original values. The cropped ones of the first decode
    // would give 7 rows and lose the borders for good.
    stream.decodeSubPicture(&caption, &log.engine);
    EXPECT_EQ(caption.imageWidth, 30);
    EXPECT_EQ(caption.imageHeight, 9);
    EXPECT_EQ(caption.xOfs, 5);
    EXPECT_EQ(caption.yOfs, 6);
    EXPECT_TRUE(samePixels(image, *stream.getBitmap()));
}

// Cropping writes its result back into the caption. If a second decode added the crop to the
// offsets again, x would go from 100 + 3 = 103 to 106.
TEST_F(CaptionDecode, DecodingTwiceGivesSameResult)
{
    Bitmap image(40, 12, 0);
    image.fillRect(3, 2, 10, 5, 1);
    prepare(image, 100, 200);
    stream.decodeSubPicture(&caption, &log.engine);
    const int w = caption.imageWidth, h = caption.imageHeight, x = caption.xOfs, y = caption.yOfs;
    stream.decodeSubPicture(&caption, &log.engine);
    EXPECT_EQ(caption.imageWidth, w);
    EXPECT_EQ(caption.imageHeight, h);
    EXPECT_EQ(caption.xOfs, x);
    EXPECT_EQ(caption.yOfs, y);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 5);
}

TEST_F(CaptionDecode, OneLineImageReadsEvenFieldOnly)
{
    Bitmap image(20, 1, 2);
    prepare(image, 0, 0);
    // The odd field is empty (00 00): any offset behind the even field is accepted, nothing is read from it.
    std::unique_ptr<Bitmap> decoded(stream.decodeImage(&caption, 0));
    EXPECT_TRUE(samePixels(image, *decoded));
}

TEST_F(CaptionDecode, LargerThanScreenWarnsAndDecodes)
{
    Bitmap image(800, 4, 1);
    prepare(image, 0, 0);
    std::unique_ptr<Bitmap> decoded(stream.decodeImage(&caption, 0));
    // 800 is more than the caption's screen width of 720. The offset in the text is the fragment's
    // place in the file, 16, written in hex.
    EXPECT_TRUE(log.logged(QStringLiteral("Subpicture too large: 800x4 at offset 00000010\n")));
    EXPECT_TRUE(samePixels(image, *decoded));
}

TEST_F(CaptionDecode, LargerThanScreenWarnsBeforeCorruptOffsetsThrow)
{
    Bitmap image(800, 4, 1);
    prepare(image, 0, 0);
    // Two fields at the same place are not possible, so these offsets count as corrupt.
    caption.oddOfs = caption.evenOfs;
    try {
        // The owner releases the bitmap if decodeImage returns one after all.
        std::unique_ptr<Bitmap> decoded(stream.decodeImage(&caption, 0));
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Corrupt buffer offset information"));
    }
    // Compares the whole log, so the size warning has to come out before the throw and nothing
    // else may be logged.
    EXPECT_EQ(log.log(), QStringLiteral("WARNING: Subpicture too large: 800x4 at offset 00000010\n"));
}

struct BadGeometry {
    const char *name;
    int width;
    int height;
    // INT_MIN in either offset keeps the value set by prepare(). A small negative number cannot
    // serve as the marker, because -2 is itself a tested offset.
    int evenOfs;
    int oddOfs;
    int rleSize;   // -1: keep the real size
    const char *message;
};

// CaptionDecode is already a gtest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CaptionDecodeErrors : public CaptionDecode, public ::testing::WithParamInterface<BadGeometry> {};

TEST_P(CaptionDecodeErrors, ThrowsClearText)
{
    const BadGeometry &c = GetParam();
    Bitmap image(16, 4, 1);
    prepare(image, 0, 0);
    // Only the original size is spoilt while the image size stays 16 x 4, so the error has to come
    // from the original values.
    caption.originalWidth = c.width;
    caption.originalHeight = c.height;
    if (c.evenOfs != INT_MIN)
        caption.evenOfs = c.evenOfs;
    if (c.oddOfs != INT_MIN)
        caption.oddOfs = c.oddOfs;
    // 0 is a tested size, so the marker for keeping the real one is negative.
    if (c.rleSize >= 0)
        caption.rleSize = c.rleSize;
    try {
        std::unique_ptr<Bitmap> decoded(stream.decodeImage(&caption, 0));
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.message))) << text.toStdString();
    }
}

// Sizes follow from x2 - x1 + 1, so corners in the wrong order give 0 or less: x1 = 10 with x2 = 0
// gives -9. An even offset of -2 corresponds to a stored offset of 2, as 4 is taken off for the
// bytes before the run-length data.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionDecodeErrors,
    ::testing::Values(
        BadGeometry{"noAreaCommand", 0, 0, INT_MIN, INT_MIN, -1, "no image area"},
        BadGeometry{"x2BeforeX1", -9, 4, INT_MIN, INT_MIN, -1, "no image area"},
        BadGeometry{"y2BeforeY1", 16, -1, INT_MIN, INT_MIN, -1, "no image area"},
        BadGeometry{"equalOffsets", 16, 4, 0, 0, -1, "Corrupt buffer offset information"},
        BadGeometry{"negativeEvenOffset", 16, 4, -2, 2, -1, "Corrupt buffer offset information"},
        BadGeometry{"oddOffsetPastBuffer", 16, 4, 0, 5000, -1, "Corrupt buffer offset information"},
        BadGeometry{"noRunLengthBytes", 16, 4, INT_MIN, INT_MIN, 0, "Corrupt buffer offset information"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CaptionDecode, FragmentBeyondFileThrows)
{
    Bitmap image(16, 4, 1);
    prepare(image, 0, 0);
    // 1 MiB lies far behind the end of the small file, so the bytes cannot be read.
    caption.rleFragments[0].imageBufferOfs = 1 << 20;
    EXPECT_THROW(std::unique_ptr<Bitmap>(stream.decodeImage(&caption, 0)), QString);
}

// Pins the order inside decodeSubPicture: the palette is set first and the bitmap is replaced only
// once the image has decoded. After a throw the two therefore belong to different states of the
// caption.
TEST_F(CaptionDecode, FailedImageLeavesNewPaletteAndOldBitmap)
{
    Bitmap image(16, 4, 1);
    prepare(image, 0, 0);
    stream.decodeSubPicture(&caption, &log.engine);
    Bitmap *before = stream.getBitmap();
    caption.oddOfs = caption.evenOfs;
    caption.alpha = {15, 15, 15, 15};
    EXPECT_THROW(stream.decodeSubPicture(&caption, &log.engine), QString);
    EXPECT_EQ(stream.getBitmap(), before);
    // Entry 0 had alpha 0 after the first decode; 255 is the new alpha 15 x 17.
    EXPECT_EQ(stream.getPalette()->getAlpha(0), 255);
}

// ---------------------------------------------------------------------------------------------------
// Control block build

class ControlBuild : public ::testing::Test {
protected:
    // Builds from the fixture's header, caption and image; tests change those first and give the
    // two field lengths here. No run-length data is needed, as only the lengths count.
    SpuControlBlock build(int evenLength, int oddLength)
    {
        return stream.buildControlBlock(header, &caption, image.get(), evenLength, oddLength);
    }
    // Template index i of the block (the block starts at template byte 1 unless forced).
    int at(const SpuControlBlock &b, int templateIndex) const
    {
        // Reads isForced when called, so the flag must not change between build() and at(). Unless
        // forced, template byte 25 is block byte 24.
        return b.block[templateIndex - (caption.isForced ? 0 : 1)];
    }

    CapturingHost log{CapturingHost::Active};
    SubDVD stream{QString(), QString(), &log.engine};
    // One copy of the template is shared by all builds of a test, so values from one caption must
    // not show in the next block.
    QVector<uchar> header = SubstreamDVD::controlTemplate();
    SubPictureDVD caption;
    // The area's width is taken from this bitmap: 100 pixels from x 300 end at 399.
    std::unique_ptr<Bitmap> image = std::make_unique<Bitmap>(100, 40, 1);
};

// The tests below address bytes by their place in this template, so a change in its length or
// order shifts what they check.
TEST_F(ControlBuild, TemplateIsThe29Bytes)
{
    EXPECT_EQ(SubstreamDVD::controlTemplate(),
              bytes({0x00, 0x00, 0x00, 0x01, 0x03, 0x32, 0x10, 0x04, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF}));
}

TEST_F(ControlBuild, NotForcedLinksAndSizes)
{
    // The size is 4 header bytes + 50 + 50 + 28 = 132. The control offset is 4 + 50 + 50 - 2 =
    // 102, two bytes before the block, which itself starts with the link word.
    const SpuControlBlock b = build(50, 50);
    ASSERT_EQ(b.block.size(), 28);
    EXPECT_EQ(b.controlOffset, 102);
    EXPECT_EQ(b.spuSize, 132);
    EXPECT_EQ(b.block[0], 0x00);
    // The link to the second sequence: it starts at block byte 22, so its SPU offset is 102 + 2 +
    // 22 = 126 = 0x7E.
    EXPECT_EQ(b.block[1], 0x7E);
    EXPECT_EQ(b.block[2], 0x01);   // start display
    EXPECT_EQ(at(b, 25), 0x00);
    // The second sequence links to itself, which marks it as the last one; hence the same value as
    // in the first link.
    EXPECT_EQ(at(b, 26), 0x7E);
    EXPECT_EQ(at(b, 27), 0x02);
    EXPECT_EQ(at(b, 18), 0x00);
    EXPECT_EQ(at(b, 19), 0x04);
    EXPECT_EQ(at(b, 20), 0x00);
    // Field offsets count from the start of the SPU: the even field is at 4, right behind the
    // header, and the odd one at 4 + 50 = 54.
    EXPECT_EQ(at(b, 21), 54);
}

TEST_F(ControlBuild, ForcedGets29BytesWithForcedStart)
{
    caption.isForced = true;
    const SpuControlBlock b = build(50, 50);
    ASSERT_EQ(b.block.size(), 29);
    EXPECT_EQ(b.spuSize, 133);
    EXPECT_EQ(b.block[0], 0x00);
    // One more than for a normal caption, because the extra command byte moves the second sequence
    // on by one.
    EXPECT_EQ(b.block[1], 0x7F);
    EXPECT_EQ(b.block[2], 0x01);
    EXPECT_EQ(b.block[3], 0x00);
    EXPECT_EQ(at(b, 26), 0x7F);
}

// The two layouts use the same template bytes differently: forced has 01 00 at bytes 2 and 3,
// normal has the link's low byte and 01 there. The second build has to write both again.
TEST_F(ControlBuild, NothingCarriesOverFromForcedCaption)
{
    caption.isForced = true;
    build(50, 50);
    caption.isForced = false;
    const SpuControlBlock b = build(50, 50);
    EXPECT_EQ(b.block.size(), 28);
    EXPECT_EQ(b.block[1], 0x7E);
    EXPECT_EQ(b.block[2], 0x01);
}

TEST_F(ControlBuild, PaletteAlphaAndAreaNibbles)
{
    caption.pal = {1, 2, 3, 4};
    caption.alpha = {0, 5, 10, 15};
    caption.xOfs = 300;
    caption.yOfs = 400;
    caption.height = 576;
    caption.imageHeight = 40;
    const SpuControlBlock b = build(10, 10);
    // Colours are packed from last to first, one nibble each: pal {1, 2, 3, 4} becomes 43 21. The
    // alphas follow the same order, so {0, 5, 10, 15} becomes FA 50.
    EXPECT_EQ(at(b, 5), 0x43);
    EXPECT_EQ(at(b, 6), 0x21);
    EXPECT_EQ(at(b, 8), 0xFA);
    EXPECT_EQ(at(b, 9), 0x50);
    // x 300..399, y 400..439, 12 bits each.
    EXPECT_EQ(at(b, 11), 300 >> 4);
    // Two 12-bit values share three bytes, the middle one holding the low nibble of the first and
    // the high nibble of the second. 300 = 0x12C and 399 = 0x18F give 12 C1 8F.
    EXPECT_EQ(at(b, 12), ((300 & 15) << 4) | (399 >> 8));
    EXPECT_EQ(at(b, 13), 399 & 0xFF);
    EXPECT_EQ(at(b, 14), 400 >> 4);
    EXPECT_EQ(at(b, 15), ((400 & 15) << 4) | (439 >> 8));
    EXPECT_EQ(at(b, 16), 439 & 0xFF);
}

struct DelayCase {
    const char *name;
    int start;
    int end;
    // In steps of 1024 time units, the resolution of the stored delay.
    int delay;
};

class ControlBuildDelay : public ControlBuild, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(ControlBuildDelay, StopDelayClampedNotWrapped)
{
    caption.startTime = GetParam().start;
    caption.endTime = GetParam().end;
    const SpuControlBlock b = build(10, 10);
    // The delay is stored with the high byte first.
    EXPECT_EQ(at(b, 23) * 256 + at(b, 24), GetParam().delay);
}

// The difference is divided by 1024 and rounded down: 90000 / 1024 = 87.9 gives 87. An end before
// the start gives 0, and anything above 65535 is held at 65535. INT_MAX - INT_MIN does not fit an
// int, so the last case needs wider arithmetic or a check before subtracting.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlBuildDelay,
    ::testing::Values(DelayCase{"oneSecond", 90000, 180000, 87}, DelayCase{"zeroLength", 5000, 5000, 0},
                      DelayCase{"endBeforeStart", 90000, 0, 0},
                      DelayCase{"justFits", 0, 65535 * 1024, 65535},
                      DelayCase{"tooLongClampsTo65535", 0, INT_MAX, 65535},
                      DelayCase{"extremesDoNotOverflow", INT_MIN, INT_MAX, 65535}),
    [](const auto &info) { return std::string(info.param.name); });

struct CropCase {
    const char *name;
    int y;
    int imageHeight;
    int crop;
    // First line of the area as written into the block, counted from the top of the cropped frame.
    int expectedY;
};

class ControlBuildCrop : public ControlBuild, public ::testing::WithParamInterface<CropCase> {};

TEST_P(ControlBuildCrop, AreaYInsideCroppedFrame)
{
    const CropCase &c = GetParam();
    // This many lines are cut at the top and again at the bottom of the frame, so a crop of 20
    // leaves 576 - 40 = 536 lines.
    log.engine.cropOfsY = c.crop;
    caption.height = 576;
    caption.yOfs = c.y;
    caption.imageHeight = c.imageHeight;
    // Replaced so that the bitmap's height agrees with the caption's image height.
    image = std::make_unique<Bitmap>(100, c.imageHeight, 1);
    const SpuControlBlock b = build(10, 10);
    const int y1 = at(b, 14) * 16 + (at(b, 15) >> 4);
    const int y2 = (at(b, 15) & 15) * 256 + at(b, 16);
    EXPECT_EQ(y1, c.expectedY);
    // The height is kept even if the area does not fit. In the tallest case y becomes 0 (536 - 560
    // is negative) and the last line is 559, past the 536 lines of the cropped frame.
    EXPECT_EQ(y2, c.expectedY + c.imageHeight - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlBuildCrop,
    ::testing::Values(CropCase{"noCrop", 300, 50, 0, 300}, CropCase{"aboveCropGoesToZero", 10, 50, 20, 0},
                      CropCase{"shiftedByCrop", 100, 50, 20, 80},
                      // 576 - 2 x 20 lines remain: the bottom ends at line 535.
                      CropCase{"bottomPastCroppedFrameMovesUp", 500, 100, 20, 436},
                      CropCase{"tallerThanCroppedFrameStaysAtZero", 100, 560, 20, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControlBuild, SpuBeyond16BitsThrows)
{
    try {
        // 40000 + 30000 is already above 65535, the largest size a 16-bit field can hold.
        build(40000, 30000);
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_TRUE(text.contains(QStringLiteral("caption too large"))) << text.toStdString();
    }
}

TEST_F(ControlBuild, SpuAboveDvdLimitWarns)
{
    // 30000 + 30000 + 28 + 4 = 60032 is above the limit of 53220 but still fits 16 bits, so the
    // block is built and one warning is logged.
    const SpuControlBlock b = build(30000, 30000);
    EXPECT_EQ(b.spuSize, 60032);
    EXPECT_EQ(log.warningCount(), 1);
    EXPECT_TRUE(log.logged(QStringLiteral("53220")));
    // Without this the warning of the first build would still be counted below.
    log.clear();
    build(20000, 20000);
    EXPECT_EQ(log.warningCount(), 0);
}

TEST_F(ControlBuild, LargestSpuStillWritten)
{
    // The first length is chosen so that both fields, the 28 block bytes and the 4 header bytes
    // add up to exactly 65535; one byte more would not fit the size field.
    const SpuControlBlock b = build(65535 - 28 - 4 - 100, 100);
    EXPECT_EQ(b.spuSize, 65535);
}

// ---------------------------------------------------------------------------------------------------
// Control block parse

class ControlParse : public ::testing::Test {
protected:
    void parse(const QVector<uchar> &buffer, int controlOffset)
    {
        // 0x1234 is an address for the log text. Positions in the buffer follow from controlOffset
        // alone.
        stream.parseControlBlock(buffer, controlOffset, 0x1234, &caption, forced, SpuContainer::VobSub);
    }

    CapturingHost log{CapturingHost::Active};
    TestSubDVD stream{QString(), QString(), &log.engine};
    SubPictureDVD caption;
    // Counter that parsing raises for a forced caption; a test that parses repeatedly has to reset
    // it itself.
    int forced = 0;
};

TEST_F(ControlParse, BuildThenParseGivesCaptionBack)
{
    for (bool isForced : {false, true}) {
        SubPictureDVD written;
        written.isForced = isForced;
        written.startTime = 90000;
        written.endTime = 180000;
        written.pal = {1, 7, 9, 15};
        written.alpha = {0, 15, 8, 3};
        written.xOfs = 123;
        written.yOfs = 456;
        written.height = 576;
        written.imageHeight = 40;
        Bitmap image(200, 40, 1);
        QVector<uchar> header = SubstreamDVD::controlTemplate();
        const SpuControlBlock b = stream.buildControlBlock(header, &written, &image, 300, 280);

        // Parsing fills in an existing caption, so a fresh one is used in each round. The start
        // time has to be set beforehand, as the end time is computed from it.
        caption = SubPictureDVD();
        caption.startTime = 90000;
        log.clear();
        forced = 0;
        // The block alone is enough: its links are SPU offsets and controlOffset turns them into
        // positions in the buffer.
        parse(b.block, b.controlOffset);
        EXPECT_EQ(caption.isForced, isForced);
        EXPECT_EQ(forced, isForced ? 1 : 0);
        EXPECT_EQ(caption.pal, written.pal);
        EXPECT_EQ(caption.alpha, written.alpha);
        EXPECT_EQ(caption.xOfs, 123);
        EXPECT_EQ(caption.yOfs, 456);
        EXPECT_EQ(caption.imageWidth, 200);
        EXPECT_EQ(caption.imageHeight, 40);
        EXPECT_EQ(caption.evenOfs, 0);
        // The stored offset is 304; the 4 header bytes are taken off again.
        EXPECT_EQ(caption.oddOfs, 300);
        // Gives 179088 and not the 180000 written, since the delay is kept in whole steps of 1024.
        EXPECT_EQ(caption.endTime, 90000 + 87 * 1024);
        EXPECT_EQ(caption.originalAlpha, written.alpha);
        EXPECT_EQ(caption.originalWidth, 200);
        EXPECT_EQ(log.warningCount(), 0) << log.log().toStdString();
    }
}

TEST_F(ControlParse, VerbatimLinesOfBuiltBlock)
{
    log.engine.verbatim = true;
    SubPictureDVD written;
    written.startTime = 0;
    written.endTime = 10240;
    written.pal = {1, 7, 9, 15};
    written.alpha = {0, 15, 8, 3};
    written.xOfs = 123;
    written.yOfs = 456;
    written.height = 576;
    written.imageHeight = 40;
    Bitmap image(200, 40, 1);
    QVector<uchar> header = SubstreamDVD::controlTemplate();
    const SpuControlBlock b = stream.buildControlBlock(header, &written, &image, 300, 280);
    // The area's corners are inclusive: 123 + 200 - 1 = 322 and 456 + 40 - 1 = 495. The second
    // offset 012c is 300 in hex.
    parse(b.block, b.controlOffset);
    // The field offsets are logged as stored, less 4: 0 and the even field's length 300.
    EXPECT_EQ(log.log(), QStringLiteral("SP_DCSQT at ofs: 00001234\n"
                                        "Palette:   1, 7, 9, 15\n"
                                        "Alpha:     0, 15, 8, 3\n"
                                        "Area info: (123, 456) - (322, 495)\n"
                                        "RLE ofs:   0000, 012c\n"));
}

TEST_F(ControlParse, OriginIsAdded)
{
    stream.setOrigin(10, 20);
    SubPictureDVD written;
    written.xOfs = 5;
    written.yOfs = 6;
    written.height = 576;
    // Visible alphas keep the handling of zero alpha out of this test.
    written.alpha = {15, 15, 15, 15};
    Bitmap image(8, 8, 1);
    QVector<uchar> header = SubstreamDVD::controlTemplate();
    const SpuControlBlock b = stream.buildControlBlock(header, &written, &image, 10, 10);
    parse(b.block, b.controlOffset);
    EXPECT_EQ(caption.xOfs, 15);
    EXPECT_EQ(caption.yOfs, 26);
}

// A control buffer for control offset 100: positions are SPU offsets less 102.
constexpr int kOfs = 100;
// Turns a position in the buffer into the SPU offset a link holds. The buffer starts at the first
// sequence's link word, behind its two delay bytes, so that sequence is at position -2 and spu(-2)
// is 100. Positions used here give values below 256, so the high byte of each link is written as
// 0x00.
int spu(int position) { return position + kOfs + 2; }

TEST_F(ControlParse, SingleSelfLinkedDcsqHasNoEndTime)
{
    // The first DCSQ links to itself (SPU offset 100, buffer position -2).
    caption.startTime = 5000;
    parse(bytes({0x00, kOfs, 0x01, 0x04, 0x12, 0x34, 0xFF}), kOfs);
    EXPECT_TRUE(log.logged(QStringLiteral("WARNING: Invalid end sequence offset -> no end time\n")));
    // Without a second sequence there is no delay to add, so the end time equals the start time.
    EXPECT_EQ(caption.endTime, 5000);
    // The nibbles of 12 34 are read from the last to the first colour, the reverse of their order
    // in the buffer.
    EXPECT_EQ(caption.alpha, (QVector<int>{4, 3, 2, 1}));
}

TEST_F(ControlParse, ThreeDcsqsWarnAndUseLastDelay)
{
    // DCSQ 1 at -2 (commands), DCSQ 2 at 6 links to DCSQ 3 at 10, which links to itself.
    caption.startTime = 0;
    parse(bytes({0x00, spu(6), 0x04, 0xFF, 0xFF, 0xFF, 0x00, 0x05, 0x00, spu(10), 0x00, 0x09, 0x00, spu(10), 0x02,
                 0xFF}),
          kOfs);
    EXPECT_TRUE(log.logged(QStringLiteral("Control sequence(s) ignored - result may be erratic.")));
    EXPECT_FALSE(log.logged(QStringLiteral("Control sequence(s) ignored - result may be erratic.\n")));
    // Only the delay of the last sequence counts: 9 steps, not 5 and not 5 + 9.
    EXPECT_EQ(caption.endTime, 9 * 1024);
}

TEST_F(ControlParse, StopCommandInFirstDcsqIsSkippedWithWarning)
{
    // 02 is known only in the last sequence. In the first it is skipped as a single byte, so the
    // 04 behind it is still read.
    parse(bytes({0x00, spu(7), 0x02, 0x04, 0xFF, 0xFF, 0xFF, 0x00, 0x03, 0x00, spu(7), 0x02, 0xFF}), kOfs);
    EXPECT_TRUE(log.logged(QStringLiteral("Unknown control sequence 02 skipped\n")));
    EXPECT_EQ(caption.alpha, (QVector<int>{15, 15, 15, 15}));
    EXPECT_EQ(caption.endTime, 3 * 1024);
}

TEST_F(ControlParse, ZeroAlphaBorrowsLastAlphaWhenFixOn)
{
    log.engine.fixZeroAlpha = true;
    parse(bytes({0x00, spu(6), 0x04, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, spu(6), 0x02, 0xFF}), kOfs);
    // No caption was parsed before, so the borrowed values are those the stream starts with.
    EXPECT_EQ(caption.alpha, (QVector<int>{0, 15, 15, 15}));
    EXPECT_EQ(caption.originalAlpha, (QVector<int>{0, 15, 15, 15}));
    EXPECT_TRUE(log.logged(QStringLiteral("Invisible caption due to zero alpha - used alpha info of last caption.\n")));
}

TEST_F(ControlParse, ZeroAlphaKeptWhenFixOff)
{
    parse(bytes({0x00, spu(6), 0x04, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, spu(6), 0x02, 0xFF}), kOfs);
    EXPECT_EQ(caption.alpha, (QVector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(log.logged(QStringLiteral("Invisible caption due to zero alpha (not fixed due to user setting).\n")));
    // With the fix off the zeros also become the last alpha, the values a later caption could
    // borrow.
    EXPECT_EQ(stream.currentLastAlpha(), (QVector<int>{0, 0, 0, 0}));
}

TEST_F(ControlParse, SupKeepsZerosAsOriginalAlpha)
{
    log.engine.fixZeroAlpha = true;
    stream.parseControlBlock(bytes({0x00, spu(6), 0x04, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, spu(6), 0x02, 0xFF}),
                             kOfs, 0, &caption, forced, SpuContainer::Sup);
    EXPECT_EQ(caption.alpha, (QVector<int>{0, 15, 15, 15}));
    // Differs from VobSub, where the borrowed values become the original ones too. Here the
    // original alpha keeps what the file holds.
    EXPECT_EQ(caption.originalAlpha, (QVector<int>{0, 0, 0, 0}));
}

TEST_F(ControlParse, ColourChangeWithMoreAlphaReplacesPalette)
{
    // DCSQ 1: 03, 04 with alpha sum 4, then 07 (its bytes 9-12 are colours and alphas); the rest of
    // the DCSQ (an 05) is not read. DCSQ 2 at 23 links to itself.
    const QVector<uchar> buffer = bytes({0x00, spu(23), 0x03, 0x00, 0x00, 0x04, 0x00, 0x04,
                                         0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0x98, 0x76, 0xFF, 0xFF, 0x05, 0xFF,
                                         0x00, 0x02, 0x00, spu(23), 0x02, 0xFF});
    parse(buffer, kOfs);
    // The new alphas add up to 60 against 4 before, so the change wins. Its colours 98 76 are
    // again read from the last nibble to the first.
    EXPECT_EQ(caption.pal, (QVector<int>{6, 7, 8, 9}));
    EXPECT_EQ(caption.alpha, (QVector<int>{15, 15, 15, 15}));
    EXPECT_TRUE(log.logged(QStringLiteral("Palette update/alpha fading detected - result may be erratic.\n")));
    // The 05 command after the change would set the area; a width of 0 shows that it was not
    // reached.
    EXPECT_EQ(caption.imageWidth, 0);
    EXPECT_EQ(caption.endTime, 2 * 1024);
}

struct HostileControl {
    const char *name;
    std::vector<int> buffer;
    // Whether the end time may differ from the start time, which is the case once a complete
    // second sequence has been read.
    bool hasEndTime;
};

class ControlParseHostile : public ControlParse, public ::testing::WithParamInterface<HostileControl> {};

TEST_P(ControlParseHostile, ReadsOnlyInsideBuffer)
{
    QVector<uchar> buffer;
    for (int b : GetParam().buffer)
        buffer.append(uchar(b));
    caption.startTime = 1000;
    parse(buffer, kOfs);
    // An end time equal to the start time of 1000 means none was found; a delay of 7 would give
    // 1000 + 7 x 1024 = 8168.
    EXPECT_EQ(caption.endTime != 1000, GetParam().hasEndTime);
}

// Most rows end in the middle of a command or a sequence header. In colourChangeWithBadNextLink
// the link leads to byte 14 of 17, where a header of four bytes no longer fits. The last two rows
// link backwards, from byte 4 to the first sequence and from byte 8 to byte 4; the walk has to end
// there and not go round for ever.
INSTANTIATE_TEST_SUITE_P(
    Rows, ControlParseHostile,
    ::testing::Values(
        HostileControl{"empty", {}, false}, HostileControl{"oneByte", {0x00}, false},
        HostileControl{"linkPastEnd", {0xFF, 0xFF, 0x01, 0xFF}, false},
        HostileControl{"paletteCutOff", {0x00, kOfs, 0x03, 0x12}, false},
        HostileControl{"areaCutOff", {0x00, kOfs, 0x05, 0x00, 0x00, 0x00}, false},
        HostileControl{"offsetsCutOff", {0x00, kOfs, 0x06, 0x00, 0x04}, false},
        HostileControl{"colourChangeCutOff", {0x00, kOfs, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
        HostileControl{"colourChangeWithBadNextLink",
                       {0x00, spu(14), 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, false},
        HostileControl{"secondHeaderCutOff", {0x00, spu(4), 0x01, 0xFF, 0x00, 0x01}, false},
        HostileControl{"backwardLinkEndsWalk",
                       {0x00, spu(4), 0xFF, 0xFF, 0x00, 0x07, 0x00, spu(-2), 0xFF}, true},
        HostileControl{"linkLoopBetweenTwo",
                       {0x00, spu(4), 0xFF, 0xFF, 0x00, 0x07, 0x00, spu(8), 0x00, 0x08, 0x00, spu(4)}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ControlParse, TruncationSweepOfBuiltBlock)
{
    SubPictureDVD written;
    written.isForced = true;
    written.endTime = 50000;
    written.alpha = {15, 15, 15, 15};
    written.height = 576;
    Bitmap image(50, 20, 1);
    QVector<uchar> header = SubstreamDVD::controlTemplate();
    const SpuControlBlock b = stream.buildControlBlock(header, &written, &image, 40, 40);
    // Runs from the empty buffer to the complete block, so the cut falls at least once on every
    // byte border, inside commands, links and the delay.
    for (int length = 0; length <= b.block.size(); ++length) {
        caption = SubPictureDVD();
        // mid() gives a copy of exactly this length, so a read past the cut is also a read past
        // the vector.
        parse(b.block.mid(0, length), b.controlOffset);
        if (length == b.block.size()) {
            // 50000 / 1024 = 48.8 is rounded down to 48. Shorter buffers are not checked for their
            // values, as the delay may be cut off.
            EXPECT_EQ(caption.endTime, 48 * 1024);
        }
    }
}

} // namespace
