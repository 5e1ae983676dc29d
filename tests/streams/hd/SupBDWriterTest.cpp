// Tests of the Blu-ray SUP writer: run-length code, segment layout and times, and round trips through the reader.
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include <QImage>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureBD.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "streams/hd/SupBD.h"
#include "support/CapturingHost.h"
#include "support/TempFiles.h"
#include "support/TestBitmaps.h"
#include "support/ThrownText.h"

namespace {

// One segment of a written stream, as found by walking the headers.
struct Segment {
    // Comes from byte 10 of the header: 0x16 composition, 0x17 window, 0x14 palette, 0x15 object,
    // 0x80 end of a display set.
    int type;
    // Times are in 90 kHz ticks. They stay unsigned as in the stream, so a time that fell below
    // zero would show up as a huge value.
    quint32 pts;
    quint32 dts;
    // Counts the payload alone; the 13 header bytes come on top when stepping to the next segment.
    int size;
    int payload;   // offset of the payload in the bytes
};

// Reads two bytes with the high one first, giving 0 to 65535. The caller must make sure that at +
// 1 is still inside the vector.
int be16(const QVector<uchar> &b, int at)
{
    return b[at] << 8 | b[at + 1];
}

quint32 be32(const QVector<uchar> &b, int at)
{
    // The bytes are widened to quint32 before the shift, because a top byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return quint32(b[at]) << 24 | quint32(b[at + 1]) << 16 | quint32(b[at + 2]) << 8 | b[at + 3];
}

// Walks the stream from header to header: 'P', 'G', four bytes of PTS, four of DTS, the type, then
// a two-byte size. The result holds offsets into b and no data, so callers keep the vector to look
// into payloads. The checks are EXPECT and not ASSERT because ASSERT can only be used in functions
// that return void.
QVector<Segment> scan(const QVector<uchar> &b)
{
    QVector<Segment> segments;
    int at = 0;
    // A header starts only where 13 bytes remain, so a shorter tail ends the loop instead of being
    // read past the end.
    while (at + 13 <= b.size()) {
        EXPECT_EQ(b[at], 'P');
        EXPECT_EQ(b[at + 1], 'G');
        Segment s{b[at + 10], be32(b, at + 2), be32(b, at + 6), be16(b, at + 11), at + 13};
        segments.append(s);
        at += 13 + s.size;
    }
    // Fails both when stray bytes follow the last segment and when a size field points beyond the
    // end of the data.
    EXPECT_EQ(at, b.size());
    return segments;
}

// Builds a caption from screen size, image size, position and times in 90 kHz ticks. The caller
// owns it and has to keep it alive during createSupFrame, which gets a plain pointer.
std::unique_ptr<SubPicture> makeCaption(int screenW, int screenH, int w, int h, int x, int y, int start, int end,
                                        bool forced = false, int compNum = 0)
{
    auto caption = std::make_unique<SubPicture>();
    caption->width = screenW;
    caption->height = screenH;
    caption->imageWidth = w;
    caption->imageHeight = h;
    caption->xOfs = x;
    caption->yOfs = y;
    caption->startTime = start;
    caption->endTime = end;
    caption->isForced = forced;
    caption->compNum = compNum;
    return caption;
}

// 256 entries: 0 transparent, 1 .. colors - 1 distinct colours with various alphas, the rest unused.
std::unique_ptr<Palette> makePalette(int colors)
{
    auto palette = std::make_unique<Palette>(256, false);
    // Starts at 1 so that entry 0 keeps the value the Palette constructor gave it. The alpha
    // formula stays within 20 to 255, so no colour set here is fully transparent; entry 1, for
    // example, becomes red 37, green 131, blue 254, alpha 73.
    for (int i = 1; i < colors; ++i)
        palette->setARGB(i, qRgba((i * 37) & 0xff, (i * 91 + 40) & 0xff, (255 - i) & 0xff, 20 + (i * 53) % 236));
    return palette;
}

// Shared base of the writer tests. It holds one engine that both the writer and the streams from
// readBack point to, so a setting such as fpsTrg or cropOfsY has to be made before the
// createSupFrame call it is meant for, and warnings from writing and reading add up in one place.
class SupBDWrite : public ::testing::Test {
protected:
    SupBDWrite() { ce.engine.alphaCrop = 0; }

    // Saves the bytes to a file and reads all its captions, but decodes none; a test calls
    // decode(i) before it asks for the bitmap or palette. The stream keeps a pointer to the
    // fixture's engine and must not outlive the fixture. Each call uses the same file name.
    std::unique_ptr<SupBD> readBack(const QVector<uchar> &written)
    {
        const QString path = files.write(QStringLiteral("written.sup"), TempFiles::toBytes(written));
        auto stream = std::make_unique<SupBD>(path, &ce.engine);
        stream->readAllSupFrames();
        return stream;
    }

    // Has to stay declared before writer, which is given the address of its engine: members are
    // constructed in the order of declaration and destroyed in reverse.
    CapturingHost ce{CapturingHost::Active | CapturingHost::Verbatim};
    TempFiles files;
    SupBD writer{QString(), &ce.engine};
};

// ---------------------------------------------------------------------------------------------
// Run-length code

struct EncodeCase {
    const char *name;
    QVector<int> row;
    // The whole expected output, including the 0, 0 that ends the row.
    QVector<uchar> code;
};

class SupBDEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SupBDEncode, EncodesARow)
{
    const QVector<int> &row = GetParam().row;
    // The row becomes a bitmap one pixel high, so the code holds exactly one line end.
    auto bitmap = bitmapOf(int(row.size()), 1, [&](int x, int) { return row[x]; });
    EXPECT_EQ(SupBD::encodeImage(bitmap.get()), GetParam().code);
}

QVector<int> run(int count, int value)
{
    return QVector<int>(count, value);
}

// A 0 byte is the escape, so even a lone zero pixel needs 0, 1. After the escape, the low six bits
// hold a length up to 63; 0x40 adds a second length byte and 0x80 says that a colour follows. Thus
// 1920 pixels, 0x780, become 0xC7, 0x80, 3. Two equal colour pixels stay literals, three become a
// run. The longest run is 0x3FFF = 16383: 16384 pixels leave one literal 9, and 16390 zeros leave
// a short run of 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDEncode,
    ::testing::Values(EncodeCase{"shortZeroRunAndLiterals", {0, 0, 5, 5}, bytes({0, 2, 5, 5, 0, 0})},
                      EncodeCase{"shortColourRun", {7, 7, 7}, bytes({0, 0x83, 7, 0, 0})},
                      EncodeCase{"loneZero", {3, 0, 3}, bytes({3, 0, 1, 3, 0, 0})},
                      EncodeCase{"longZeroRun", run(100, 0), bytes({0, 0x40, 0x64, 0, 0})},
                      EncodeCase{"longColourRun", run(1920, 3), bytes({0, 0xC7, 0x80, 3, 0, 0})},
                      EncodeCase{"runBeyondTheLongestCode", run(16384, 9), bytes({0, 0xFF, 0xFF, 9, 9, 0, 0})},
                      EncodeCase{"zeroRunBeyondTheLongestCode", run(16390, 0),
                                 bytes({0, 0x7F, 0xFF, 0, 7, 0, 0})}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SupBDEncodeRows, EndsEveryRow)
{
    // Row 0 is a run of three 1s, row 1 two zeros and a 2. The 0, 0 must follow both rows, and no
    // run may carry on from one row into the next.
    auto bitmap = bitmapOf(3, 2, [](int x, int y) { return y == 0 ? 1 : (x == 2 ? 2 : 0); });
    EXPECT_EQ(SupBD::encodeImage(bitmap.get()), bytes({0, 0x83, 1, 0, 0, 0, 2, 2, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Segment layout

TEST_F(SupBDWrite, WritesTwoDisplaySetsWithTheirTimes)
{
    // Must be set before writing: the frame rate ends up as the code 0x30 in the composition
    // segment, checked below.
    ce.engine.fpsTrg = 25.0;
    const int S = 1000000;
    const int E = 1200000;
    auto caption = makeCaption(1920, 1080, 100, 50, 300, 900, S, E, true, 7);
    auto bitmap = bitmapOf(100, 50, [](int x, int) { return x < 50 ? 1 : 2; });
    auto palette = makePalette(3);
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    const QVector<Segment> s = scan(out);
    ASSERT_EQ(s.size(), 8);

    // The decode time lies ahead of the start by the time to clear the screen plus the time to
    // draw the window. The numbers match 1920 * 1080 * 9 / 3200 = 5832 and 100 * 50 * 9 / 3200 =
    // 14.06, rounded up to 15.
    const quint32 D = S - (5832 + 15);
    // Type, PTS, DTS and payload size of the segments. The first five show the caption, the last
    // three clear it. A composition takes 11 bytes plus 8 for its object, so the clearing one,
    // which has none, is 11 long. The object is ready 29 ticks after D, which matches 100 * 50 * 9
    // / 1600 = 28.1 rounded up.
    const QVector<std::tuple<int, quint32, quint32, int>> expected = {
        {0x16, S, D, 19},
        {0x17, S - 15, D, 10},
        {0x14, D, 0, 2 + 5 * 3},
        {0x15, D + 29, D, 11 + int(SupBD::encodeImage(bitmap.get()).size())},
        {0x80, D + 29, 0, 0},
        {0x16, E, S - 1, 11},
        {0x17, E - 15, S - 1, 10},
        {0x80, S - 1, 0, 0},
    };
    for (int i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].type, std::get<0>(expected[i])) << i;
        EXPECT_EQ(s[i].pts, std::get<1>(expected[i])) << i;
        EXPECT_EQ(s[i].dts, std::get<2>(expected[i])) << i;
        EXPECT_EQ(s[i].size, std::get<3>(expected[i])) << i;
    }
    // Offsets inside the composition payload: width at 0, height at 2, frame rate at 4,
    // composition number at 5, state at 7, object count at 10, the object's forced flag at 14 and
    // its position at 15 and 17.
    const int pcs = s[0].payload;
    EXPECT_EQ(be16(out, pcs), 1920);
    EXPECT_EQ(be16(out, pcs + 2), 1080);
    EXPECT_EQ(out[pcs + 4], 0x30);
    EXPECT_EQ(be16(out, pcs + 5), 7);
    EXPECT_EQ(out[pcs + 7], 0x80);
    EXPECT_EQ(out[pcs + 10], 1);
    EXPECT_EQ(out[pcs + 14], 0x40);
    EXPECT_EQ(be16(out, pcs + 15), 300);
    EXPECT_EQ(be16(out, pcs + 17), 900);
    // The clearing composition takes the caption's number plus one, here 7 + 1, has the state 0x00
    // instead of the 0x80 of an epoch start, and lists no object.
    EXPECT_EQ(be16(out, s[5].payload + 5), 8);
    EXPECT_EQ(out[s[5].payload + 7], 0x00);
    EXPECT_EQ(out[s[5].payload + 10], 0);
    // The window covers exactly the image: its position is at 2 and 4, its size at 6 and 8.
    const int wds = s[1].payload;
    EXPECT_EQ(be16(out, wds + 2), 300);
    EXPECT_EQ(be16(out, wds + 4), 900);
    EXPECT_EQ(be16(out, wds + 6), 100);
    EXPECT_EQ(be16(out, wds + 8), 50);
    const int ods = s[3].payload;
    // 0xC0 marks the segment as both the first and the last piece of the object.
    EXPECT_EQ(out[ods + 3], 0xC0);
    EXPECT_EQ(be16(out, ods + 7), 100);
    EXPECT_EQ(be16(out, ods + 9), 50);
    // Palette entries: index, Y, Cr, Cb, alpha.
    const int pds = s[2].payload;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[pds + 2 + 5 * i], i);
        EXPECT_EQ(out[pds + 3 + 5 * i], palette->getY()[i]);
        EXPECT_EQ(out[pds + 4 + 5 * i], palette->getCr()[i]);
        EXPECT_EQ(out[pds + 5 + 5 * i], palette->getCb()[i]);
        EXPECT_EQ(out[pds + 6 + 5 * i], palette->getAlpha(i));
    }
}

// The decode time lies 5847 ticks before the start for this screen and image size. With a start of
// 0, a plain subtraction in 32 bits would give 4294961449, so a bound at the caption's end is
// enough to notice a wrapped time.
TEST_F(SupBDWrite, TimesNearZeroAreClampedNotWrapped)
{
    for (const int start : {0, 1, 3000}) {
        auto caption = makeCaption(1920, 1080, 100, 50, 0, 0, start, start + 900);
        auto bitmap = bitmapOf(100, 50, [](int, int) { return 1; });
        auto palette = makePalette(2);
        const QVector<Segment> s = scan(writer.createSupFrame(caption.get(), bitmap.get(), palette.get()));
        for (const Segment &segment : s) {
            EXPECT_LE(segment.pts, quint32(start + 900)) << start;
            EXPECT_LE(segment.dts, quint32(start + 900)) << start;
        }
        // Only the times before the start may be clamped; the start itself has to come through
        // unchanged.
        EXPECT_EQ(s[0].pts, quint32(start));
    }
}

struct PositionCase {
    const char *name;
    // The crop is the number of lines taken off at the top and again at the bottom.
    int screenW, screenH, w, h, x, y, crop;
    int expectedX, expectedY, expectedHeight;
};

class SupBDPosition : public SupBDWrite, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(SupBDPosition, KeepsTheObjectOnTheCroppedScreen)
{
    const PositionCase &c = GetParam();
    ce.engine.cropOfsY = c.crop;
    auto caption = makeCaption(c.screenW, c.screenH, c.w, c.h, c.x, c.y, 90000, 180000);
    auto bitmap = bitmapOf(c.w, c.h, [](int, int) { return 1; });
    auto palette = makePalette(2);
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    const QVector<Segment> s = scan(out);
    // Index 0 is the showing composition, 1 its window and 5 the clearing composition. This holds
    // only while the object fits in one segment, as these single-colour images do. Composition and
    // window must agree on the position.
    EXPECT_EQ(be16(out, s[0].payload + 2), c.expectedHeight);
    EXPECT_EQ(be16(out, s[0].payload + 15), c.expectedX);
    EXPECT_EQ(be16(out, s[0].payload + 17), c.expectedY);
    EXPECT_EQ(be16(out, s[1].payload + 2), c.expectedX);
    EXPECT_EQ(be16(out, s[1].payload + 4), c.expectedY);
    EXPECT_EQ(be16(out, s[5].payload + 2), c.expectedHeight);
}

// The height shrinks by twice the crop and y by the crop once; then the object is pushed back
// inside. In belowTheCroppedScreen, y = 1000 - 100 = 900 and the height is 1080 - 200 = 880, so a
// 50-line image moves up to 830. An object larger than the screen in one direction lands at 0
// there, as with 800 pixels on a width of 720.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDPosition,
    ::testing::Values(PositionCase{"inside", 1920, 1080, 100, 50, 300, 900, 0, 300, 900, 1080},
                      PositionCase{"cropMovesUp", 1920, 1080, 100, 50, 300, 900, 100, 300, 800, 880},
                      PositionCase{"aboveTheCrop", 1920, 1080, 100, 50, 0, 2, 10, 0, 0, 1060},
                      PositionCase{"belowTheCroppedScreen", 1920, 1080, 100, 50, 0, 1000, 100, 0, 830, 880},
                      PositionCase{"belowTheScreen", 1920, 1080, 100, 50, 0, 1070, 0, 0, 1030, 1080},
                      PositionCase{"rightOfTheScreen", 1920, 1080, 100, 50, 1900, 0, 0, 1820, 0, 1080},
                      PositionCase{"leftOfTheScreen", 720, 576, 100, 50, -5, 10, 0, 0, 10, 576},
                      PositionCase{"widerThanTheScreen", 720, 576, 800, 50, 10, 10, 0, 0, 10, 576},
                      PositionCase{"tallerThanTheCroppedScreen", 720, 576, 100, 500, 10, 50, 60, 10, 0, 456}),
    [](const auto &info) { return std::string(info.param.name); });

// A bitmap whose run-length data is exactly length bytes: rows of 1000 literals (1002 bytes with the
// line end), with lone zeros (2 bytes each) for the rest.
std::unique_ptr<Bitmap> bitmapWithCodeLength(int length)
{
    const int rows = length / 1002;
    // The bytes still missing. Turning a literal into a lone zero adds one byte, so this is also
    // the number of zeros needed. For 65508 there are 65 rows with 65130 bytes, which leaves 378.
    int zeros = length - rows * 1002;
    QVector<QVector<int>> pixels(rows, QVector<int>(1000));
    // Neighbouring pixels always differ, so no run forms and each pixel costs one byte.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 1000; ++x)
            pixels[y][x] = x % 2 ? 1 : 2;
    // Zeros go on every fourth pixel, so they never touch and cannot join into a run. A row takes
    // 250 of them: 378 fill row 0 and 128 places of row 1. Five rows are enough for any remainder,
    // which is at most 1001; a much shorter length might not be reached.
    for (int y = 0; y < rows && zeros > 0; ++y)
        for (int x = 0; x < 1000 && zeros > 0; x += 4, --zeros)
            pixels[y][x] = 0;
    return bitmapOf(1000, rows, [&](int x, int y) { return pixels[y][x]; });
}

struct FragmentCase {
    const char *name;
    int length;
    // Flags of the first piece: 0xC0 when it is also the last one, 0x80 when more follow.
    int firstFlags;
    QVector<int> continuations;   // sizes of the continuation pieces
};

class SupBDFragments : public SupBDWrite, public ::testing::WithParamInterface<FragmentCase> {};

TEST_P(SupBDFragments, SplitsLongDataOverObjectSegments)
{
    const FragmentCase &c = GetParam();
    auto bitmap = bitmapWithCodeLength(c.length);
    // The cases depend on exact byte counts, so the test stops here if the bitmap misses its
    // length.
    ASSERT_EQ(SupBD::encodeImage(bitmap.get()).size(), c.length);
    auto caption = makeCaption(1920, 1080, bitmap->getWidth(), bitmap->getHeight(), 0, 0, 90000, 180000);
    auto palette = makePalette(3);
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    const QVector<Segment> s = scan(out);
    // Each continuation adds one segment to the usual eight and sits between the first object
    // segment, index 3, and the end segment.
    ASSERT_EQ(s.size(), 8 + c.continuations.size());
    const Segment &first = s[3];
    EXPECT_EQ(first.type, 0x15);
    // The first piece has 11 bytes in front of its data and a continuation has 4, so 65508 and
    // 65515 bytes of data both fill a payload of 65519.
    EXPECT_EQ(first.size, 11 + std::min(c.length, 65508));
    EXPECT_EQ(out[first.payload + 3], c.firstFlags);
    // The 24-bit length covers the whole object and not just this piece. The extra 4 are the width
    // and height fields, which it counts along with the data.
    EXPECT_EQ(int(out[first.payload + 4]) << 16 | be16(out, first.payload + 5), c.length + 4);
    for (int i = 0; i < c.continuations.size(); ++i) {
        const Segment &next = s[4 + i];
        EXPECT_EQ(next.type, 0x15);
        EXPECT_EQ(next.size, 4 + c.continuations[i]);
        EXPECT_EQ(next.pts, first.pts);
        EXPECT_EQ(next.dts, first.dts);
        // Only the last continuation carries 0x40; those in between have no flag set.
        EXPECT_EQ(out[next.payload + 3], i + 1 == c.continuations.size() ? 0x40 : 0x00);
    }
    EXPECT_EQ(s[4 + c.continuations.size()].type, 0x80);

    auto stream = readBack(out);
    ASSERT_EQ(stream->getNumFrames(), 1);
    stream->decode(0);
    const QImage *decoded = stream->getBitmap()->getIndexedImage();
    const QImage *source = bitmap->getIndexedImage();
    // Compared row by row and only over the width, because QImage pads its scan lines to a
    // multiple of four bytes.
    for (int y = 0; y < bitmap->getHeight(); ++y)
        ASSERT_EQ(std::memcmp(decoded->constScanLine(y), source->constScanLine(y), size_t(bitmap->getWidth())), 0)
            << "row " << y;
}

// The lengths sit on the limits: a full first piece, one byte more, a full continuation, and one
// byte beyond that.
INSTANTIATE_TEST_SUITE_P(Cases, SupBDFragments,
                         ::testing::Values(FragmentCase{"fitsOneSegment", 65508, 0xC0, {}},
                                           FragmentCase{"oneByteMore", 65509, 0x80, {1}},
                                           FragmentCase{"fullContinuation", 65508 + 65515, 0x80, {65515}},
                                           FragmentCase{"twoContinuations", 65508 + 65515 + 1, 0x80, {65515, 1}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Palettes

TEST_F(SupBDWrite, VisibleEntry255ReducesThePalette)
{
    auto palette = std::make_unique<Palette>(256, false);
    for (int i = 0; i < 256; ++i)
        palette->setARGB(i, qRgba(i, 255 - i, (i * 7) & 0xff, 255));
    auto bitmap = bitmapOf(256, 2, [](int x, int) { return x; });
    auto caption = makeCaption(1920, 1080, 256, 2, 0, 0, 90000, 180000);
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    const QVector<Segment> s = scan(out);
    // The palette payload is 2 bytes followed by 5 per entry.
    const int entries = (s[2].size - 2) / 5;
    EXPECT_LE(entries, 255);
    EXPECT_TRUE(ce.log().contains(QStringLiteral("Palette had to be reduced from 256 to ")));
    auto stream = readBack(out);
    stream->decode(0);
    // Colours may be merged by the reduction, so only the alpha is compared: no column may turn
    // transparent after the round trip.
    const QImage *image = stream->getBitmap()->getIndexedImage();
    for (int x = 0; x < 256; ++x)
        EXPECT_EQ(stream->getPalette()->getAlpha(image->constScanLine(0)[x]), 255) << x;
}

TEST_F(SupBDWrite, TransparentEntry255IsWrittenUnchanged)
{
    auto palette = makePalette(256);
    // With entry 255 invisible, entries 0 to 254 can be written as they are, 2 + 5 * 255 bytes,
    // and no reduction may be logged.
    palette->setAlpha(255, 0);
    auto bitmap = bitmapOf(256, 1, [](int x, int) { return x; });
    auto caption = makeCaption(1920, 1080, 256, 1, 0, 0, 90000, 180000);
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    const QVector<Segment> s = scan(out);
    EXPECT_EQ(s[2].size, 2 + 5 * 255);
    EXPECT_FALSE(ce.log().contains(QStringLiteral("reduced")));
}

TEST_F(SupBDWrite, InvisibleImageWritesOnePaletteEntry)
{
    // No colour is set, so the image is invisible although its pixels use indices 0 to 3. The
    // palette segment must still hold one entry rather than be empty.
    auto palette = std::make_unique<Palette>(256, false);
    auto bitmap = bitmapOf(10, 10, [](int x, int y) { return (x + y) % 4; });
    auto caption = makeCaption(1920, 1080, 10, 10, 0, 0, 90000, 180000);
    const QVector<Segment> s = scan(writer.createSupFrame(caption.get(), bitmap.get(), palette.get()));
    EXPECT_EQ(s[2].size, 2 + 5);
}

// ---------------------------------------------------------------------------------------------
// Round trips through the reader

enum class Pattern { Stripes, Noise, EveryIndex };

struct RoundTripCase {
    const char *name;
    int screenW, screenH, w, h, x, y;
    bool forced;
    int start, end;
    int colors;
    Pattern pattern;
};

class SupBDRoundTrip : public SupBDWrite, public ::testing::WithParamInterface<RoundTripCase> {};

std::unique_ptr<Bitmap> patternBitmap(const RoundTripCase &c)
{
    // The fixed seed makes the noise the same on every run, so a failing row can be reproduced.
    std::mt19937 random(12345);
    return bitmapOf(c.w, c.h, [&](int x, int y) {
        switch (c.pattern) {
        case Pattern::Stripes:
            return ((x / 7) + y) % c.colors;
        case Pattern::Noise:
            return int(random() % unsigned(c.colors));
        case Pattern::EveryIndex:
            return (x + y) % c.colors;
        }
        // Not reached for the listed patterns; it gives the lambda a value on every path.
        return 0;
    });
}

TEST_P(SupBDRoundTrip, ReadsBackWhatWasWritten)
{
    const RoundTripCase &c = GetParam();
    ce.engine.fpsTrg = 25.0;
    auto caption = makeCaption(c.screenW, c.screenH, c.w, c.h, c.x, c.y, c.start, c.end, c.forced, 3);
    auto bitmap = patternBitmap(c);
    auto palette = makePalette(c.colors);
    // The bitmap and palette passed in here are the reference for the comparison below, so they
    // are kept until the end of the test.
    const QVector<uchar> out = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());

    auto stream = readBack(out);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->getStartTime(0), c.start);
    EXPECT_EQ(stream->getEndTime(0), c.end);
    EXPECT_EQ(stream->isForced(0), c.forced);
    EXPECT_EQ(stream->getNumForcedFrames(), c.forced ? 1 : 0);
    EXPECT_EQ(stream->getFps(0), 25.0);
    SubPicture *read = stream->getSubPicture(0);
    EXPECT_EQ(read->width, c.screenW);
    EXPECT_EQ(read->height, c.screenH);
    EXPECT_EQ(read->getXOffset(), c.x);
    EXPECT_EQ(read->getYOffset(), c.y);
    EXPECT_EQ(read->compNum, 3);

    stream->decode(0);
    const Bitmap *decoded = stream->getBitmap();
    ASSERT_EQ(decoded->getWidth(), c.w);
    ASSERT_EQ(decoded->getHeight(), c.h);
    for (int y = 0; y < c.h; ++y)
        ASSERT_EQ(std::memcmp(decoded->getIndexedImage()->constScanLine(y),
                              bitmap->getIndexedImage()->constScanLine(y), size_t(c.w)),
                  0)
            << "row " << y;
    const Palette *back = stream->getPalette();
    // Compared as YCbCr and alpha, the form in which the entries are stored. A comparison in RGB
    // would also bring in the rounding of the colour conversion.
    for (int i = 0; i < c.colors; ++i) {
        EXPECT_EQ(back->getAlpha(i), palette->getAlpha(i)) << i;
        EXPECT_EQ(back->getYCbCr(i), palette->getYCbCr(i)) << i;
    }
    // The count covers writing, reading and decoding, since all of them use the same engine.
    EXPECT_EQ(ce.engine.warnings, 0) << ce.log().toStdString();
}

// startAtZero and startBeforeTheDecodeTime begin sooner than the decoding lead allows, yet must
// return their exact start. bottomRightCorner ends at 1820 + 100 = 1920 and 1030 + 50 = 1080, so
// it touches both edges and must not be moved. severalObjectSegments has 288000 noisy pixels, far
// more than one object segment holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupBDRoundTrip,
    ::testing::Values(
        RoundTripCase{"tiny", 1920, 1080, 2, 1, 5, 5, false, 90000, 180000, 2, Pattern::EveryIndex},
        RoundTripCase{"typical", 1920, 1080, 400, 60, 760, 950, false, 900000, 1080000, 16, Pattern::Stripes},
        RoundTripCase{"forced", 1280, 720, 300, 40, 490, 600, true, 90000, 180000, 4, Pattern::Stripes},
        RoundTripCase{"pal", 720, 576, 300, 40, 210, 500, false, 90000, 180000, 8, Pattern::Stripes},
        RoundTripCase{"severalObjectSegments", 1920, 1080, 720, 400, 0, 0, false, 90000, 180000, 200,
                      Pattern::Noise},
        RoundTripCase{"every255Colours", 1920, 1080, 255, 4, 100, 100, false, 90000, 180000, 255,
                      Pattern::EveryIndex},
        RoundTripCase{"startAtZero", 1920, 1080, 100, 20, 0, 0, false, 0, 4500, 3, Pattern::Stripes},
        RoundTripCase{"startBeforeTheDecodeTime", 1920, 1080, 100, 20, 0, 0, false, 1000, 50000, 3,
                      Pattern::Stripes},
        RoundTripCase{"bottomRightCorner", 1920, 1080, 100, 50, 1820, 1030, false, 90000, 180000, 3,
                      Pattern::Stripes}),
    [](const auto &info) { return std::string(info.param.name); });

struct NumberingCase {
    const char *name;
    QVector<int> compNums;
};

class SupBDNumbering : public SupBDWrite, public ::testing::WithParamInterface<NumberingCase> {};

// Joins the output of several calls into one stream and checks that the reader finds each caption,
// whatever the composition numbers are.
TEST_P(SupBDNumbering, AStreamOfCaptionsKeepsEveryCaption)
{
    QVector<uchar> file;
    const QVector<int> &numbers = GetParam().compNums;
    for (int i = 0; i < numbers.size(); ++i) {
        // Sizes differ from one caption to the next, so none is merged.
        const int w = 40 + 10 * i;
        auto caption = makeCaption(1920, 1080, w, 20, 100, 900, i * 90000, i * 90000 + 45000, i == 1, numbers[i]);
        auto bitmap = bitmapOf(w, 20, [](int x, int) { return 1 + x % 2; });
        auto palette = makePalette(3);
        file += writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    }
    auto stream = readBack(file);
    ASSERT_EQ(stream->getNumFrames(), numbers.size());
    for (int i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(stream->getStartTime(i), i * 90000) << i;
        EXPECT_EQ(stream->getEndTime(i), i * 90000 + 45000) << i;
        EXPECT_EQ(stream->getSubPicture(i)->getImageWidth(), 40 + 10 * i) << i;
        EXPECT_EQ(stream->isForced(i), i == 1) << i;
        // Decoded for its warnings alone; the pixels are not compared, but the warning count after
        // the loop must still be zero.
        stream->decode(i);
    }
    EXPECT_EQ(ce.engine.warnings, 0) << ce.log().toStdString();
}

// A caption uses its number and the next one. With consecutive numbers the clearing set of one
// caption therefore shares its number with the start of the next; everySecond avoids that, and
// wrapping crosses the end of the 16-bit field.
INSTANTIATE_TEST_SUITE_P(Cases, SupBDNumbering,
                         ::testing::Values(NumberingCase{"consecutive", {0, 1, 2, 3, 4, 5}},
                                           NumberingCase{"allZero", {0, 0, 0, 0}},
                                           NumberingCase{"everySecond", {0, 2, 4, 6}},
                                           NumberingCase{"wrapping", {65534, 65535, 0, 1}},
                                           NumberingCase{"repeated", {5, 5, 6, 6, 7}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupBDWrite, WriterMadeFromAReaderWritesTheSame)
{
    auto caption = makeCaption(1920, 1080, 30, 10, 100, 900, 90000, 180000);
    auto bitmap = bitmapOf(30, 10, [](int x, int) { return 1 + x % 3; });
    auto palette = makePalette(4);
    const QVector<uchar> first = writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    auto reader = readBack(first);
    // Byte-for-byte equality shows that reading a stream first leaves nothing behind in the object
    // that changes what it writes.
    EXPECT_EQ(reader->createSupFrame(caption.get(), bitmap.get(), palette.get()), first);
    // The same three inputs are used again, so this also fails if an earlier call changed them in
    // a way that affects the output.
    EXPECT_EQ(writer.createSupFrame(caption.get(), bitmap.get(), palette.get()), first);
}

// ---------------------------------------------------------------------------------------------
// Truncation sweep of written streams

TEST_F(SupBDWrite, EveryTruncationOfAWrittenStreamIsAnErrorOrAPartialResult)
{
    QVector<uchar> file;
    for (int i = 0; i < 3; ++i) {
        auto caption = makeCaption(720, 576, 12 + i, 3, 10, 500, 1000 + i * 40000, 30000 + i * 40000, i == 2, i);
        auto bitmap = bitmapOf(12 + i, 3, [](int x, int y) { return (x + y) % 3; });
        auto palette = makePalette(3);
        file += writer.createSupFrame(caption.get(), bitmap.get(), palette.get());
    }
    const QByteArray whole = TempFiles::toBytes(file);
    // Runs up to and including the full size, so the last pass reads the complete file and has to
    // find all three captions.
    for (int cut = 0; cut <= whole.size(); ++cut) {
        const QString path = files.write(QStringLiteral("cut.sup"), whole.left(cut));
        SupBD stream(path, &ce.engine);
        // An empty text means that nothing was thrown. After an error the stream must report no
        // frames at all, not the ones read before the cut.
        if (!thrownText([&] { stream.readAllSupFrames(); }).isEmpty()) {
            EXPECT_EQ(stream.getNumFrames(), 0) << cut;
            continue;
        }
        EXPECT_LE(stream.getNumFrames(), 3) << cut;
        // A caption that was accepted may still have incomplete data, so decode is allowed to
        // throw. The text is ignored; the point is that it ends with a result or an exception.
        for (int i = 0; i < stream.getNumFrames(); ++i)
            thrownText([&] { stream.decode(i); });
        if (cut == whole.size()) {
            EXPECT_EQ(stream.getNumFrames(), 3);
        }
    }
}

TEST_F(SupBDWrite, CutsThroughALargeObjectAreErrorsOrPartialResults)
{
    std::mt19937 random(7);
    // Noise over 100 colours hardly compresses, so the 180000 pixels take about as many bytes.
    auto bitmap = bitmapOf(600, 300, [&](int, int) { return int(random() % 100u); });
    auto caption = makeCaption(1920, 1080, 600, 300, 0, 0, 90000, 180000);
    auto palette = makePalette(100);
    const QByteArray whole = TempFiles::toBytes(writer.createSupFrame(caption.get(), bitmap.get(), palette.get()));
    // Makes sure that the object is spread over more than one segment, so that cuts can fall into
    // continuations too.
    ASSERT_GT(whole.size(), 2 * 65536);
    // Steps through the file, as a cut at every byte would mean well over 100000 files. The step
    // is not a divisor of 65536, so the cuts fall at different places within the successive object
    // segments.
    for (int cut = 0; cut < whole.size(); cut += 4099) {
        const QString path = files.write(QStringLiteral("cut.sup"), whole.left(cut));
        SupBD stream(path, &ce.engine);
        // There is no expectation on the outcome: the cuts pass if reading and decoding come to an
        // end, with or without an exception that thrownText catches.
        if (thrownText([&] { stream.readAllSupFrames(); }).isEmpty())
            for (int i = 0; i < stream.getNumFrames(); ++i)
                thrownText([&] { stream.decode(i); });
    }
}

} // namespace
