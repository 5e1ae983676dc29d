// Tests of the HD-DVD SUP reader on packets built here from the packet layout: parsing, decoding, damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "core/Bitmap.h"
#include "core/HexText.h"
#include "core/Palette.h"
#include "core/SubPictureHD.h"
#include "core/TimeUtil.h"
#include "streams/hd/SupHD.h"
#include "support/CapturingHost.h"
#include "support/TruncationSweep.h"
#include "support/HdDvdPacket.h"

namespace {

// ---- packet building ------------------------------------------------------------------------

using namespace hddvd;

// Each entry is Y, Cr, Cb in the order of the file, while getYCbCr answers Y, Cb, Cr, so entry 2
// {81, 240, 91} is expected back as {81, 91, 240}. Entry 1 is white, Y 235 with neutral chroma,
// and decodes to 0xFFFFFFFF at full alpha.
std::vector<Ycc> testPalette()
{
    return {{16, 128, 128}, {235, 128, 128}, {81, 240, 91}, {145, 35, 55}, {126, 128, 128}, {200, 100, 150}};
}

// A complete caption showing image at (x, y): two DCSQs, the second with the stop command.
Packet makePacket(const Image &image, int x, int y, uint32_t pts = 90000, int delay1 = 10, int delay2 = 200)
{
    // An odd field without bytes gets one zero byte. With none, the odd offset would fall on the
    // first DCSQ, and such an offset is rejected as corrupt, as the oddAfterTheData case shows.
    Fields fields = encodeFields(image);
    if (fields.odd.isEmpty())
        fields.odd = QByteArray(1, '\0');
    // The palette command comes before the alpha command, and the expected offsets of both tables
    // count on that order. Index 0 is transparent, index 4 half transparent; entries past the list
    // have alpha 0.
    const QByteArray colours = paletteCommand(testPalette()) + alphaCommand({0, 255, 255, 255, 128, 255});
    // The width comes from the first line, so image must have at least one. The delays are in
    // steps of 1024 ticks of 90 kHz: with the defaults the caption starts at 90000 + 10240 =
    // 100240 and ends 204800 ticks later, at 305040.
    return captionPacket(pts, fields, colours, x, y, int(image.front().size()), int(image.size()), delay1, delay2);
}

Image testImage()
{
    // Runs of 1, short and long lengths, 2-bit and 8-bit colours, and a run that fills a whole line.
    const int w = 23;
    Image img(5, std::vector<int>(size_t(w), 0));
    for (int x = 0; x < w; ++x) {
        // Runs of 1, 3, 12 and 7 pixels in the indices 1, 2, 5 and 0. Index 5 does not fit in 2
        // bits, so it needs the 8-bit form.
        img[0][size_t(x)] = x < 1 ? 1 : (x < 4 ? 2 : (x < 16 ? 5 : 0));
        img[1][size_t(x)] = 1;
        // The index changes at each pixel, so no run is longer than 1, and 2-bit and 8-bit colours
        // take turns.
        img[2][size_t(x)] = x % 2 == 0 ? 3 : 4;
        img[3][size_t(x)] = x < 12 ? 0 : 5;
        // A run of 22 followed by a single pixel of another index: the long run must stop one
        // short of the line's end.
        img[4][size_t(x)] = x == w - 1 ? 2 : 1;
    }
    return img;
}

// ---- engine with a captured log ---------------------------------------------------------------

using Engine = CapturingHost;

// Shared ground of the tests: a temporary directory for the packet files and a host that collects
// log, warnings and errors. A stream is given a pointer to e.engine, so it must not outlive the
// fixture; the tests keep their streams as locals.
class SupHDTest : public ::testing::Test {
protected:
    // Returns the path for a SupHD to open. The file is closed when f goes out of scope, so the
    // bytes are on disk before a reader sees them, and writing the same name again replaces the
    // old content, which the truncation sweep does for each cut.
    QString write(const QByteArray &bytes, const QString &name = QStringLiteral("test.sup"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not
        // compile in a function that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Turns the reader's QString exception into a value to compare; an empty result means that
    // nothing was thrown. Exceptions of other types pass through and fail the test.
    QString readError(SupHD &stream)
    {
        try {
            stream.readAllSupFrames();
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }
    // Same as readError, for decoding one caption. What the stream holds after the throw can still
    // be looked at, and several tests do so.
    QString decodeError(SupHD &stream, int index)
    {
        try {
            stream.decode(index);
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }
    // The indexed image has one byte per pixel, so x indexes the scan line directly. Neither b nor
    // the coordinates are checked; callers stay inside the decoded size.
    static int pixel(Bitmap *b, int x, int y) { return b->getIndexedImage()->constScanLine(y)[x]; }

    QTemporaryDir dir;
    Engine e{CapturingHost::Active};
};

TEST_F(SupHDTest, ReadsTimesGeometryAndOffsets)
{
    const Packet p = makePacket(testImage(), 100, 900);
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 1);
    // The buffer, palette and alpha offsets are fields of SubPictureHD and not reachable through
    // the base pointer that getSubPicture returns.
    auto *c = static_cast<SubPictureHD *>(stream.getSubPicture(0));
    EXPECT_EQ(c->startTime, 90000 + 10 * 1024);
    EXPECT_EQ(c->endTime, 90000 + 10 * 1024 + 200 * 1024);
    EXPECT_EQ(stream.getStartTime(0), c->startTime);
    EXPECT_EQ(stream.getEndTime(0), c->endTime);
    // The packet carries only the caption's area; width and height are the 1920 x 1080 screen.
    EXPECT_EQ(c->width, 1920);
    EXPECT_EQ(c->height, 1080);
    EXPECT_EQ(c->xOfs, 100);
    EXPECT_EQ(c->yOfs, 900);
    EXPECT_EQ(c->imageWidth, 23);
    EXPECT_EQ(c->imageHeight, 5);
    // Offsets inside a unit count from byte 10 of the packet. The even field lies at unit offset
    // 10, so at file offset 20, and the odd field follows it directly.
    EXPECT_EQ(c->imageBufferOfsEven, 20);
    EXPECT_EQ(c->imageBufferOfsOdd, 20 + p.even.size());
    EXPECT_EQ(c->imageBufferSize, p.even.size() + p.odd.size());
    // The commands of the first DCSQ begin 7 bytes in. One more byte, the palette command itself,
    // leads to the palette table; its 768 bytes and the alpha command byte lead to the alpha
    // table.
    const int dcsq = 10 + p.firstDcsqUnitOfs();
    EXPECT_EQ(c->paletteOfs, dcsq + 7 + 1);
    EXPECT_EQ(c->alphaOfs, dcsq + 7 + 1 + 768 + 1);
    // The start offset of a caption is that of its even field data, not that of its packet.
    EXPECT_EQ(stream.getStartOffset(0), 20);
    EXPECT_FALSE(stream.isForced(0));
    EXPECT_EQ(stream.getNumForcedFrames(), 0);
    EXPECT_FALSE(c->isForced);
    EXPECT_EQ(c->compNum, 0);
    EXPECT_TRUE(e.log().contains(QStringLiteral("#1\n")));
    // The start of 100240 ticks is 1113.8 ms, printed rounded as 1.114 s. The offset is written as
    // 8 hex digits with leading zeros.
    EXPECT_TRUE(e.log().contains(QStringLiteral("DCSQ start    ofs: %1  (00:00:01.114)\n")
                                      .arg(dcsq, 8, 16, QLatin1Char('0'))));
    EXPECT_EQ(e.engine.warnings, 0);
    EXPECT_EQ(e.engine.errors, 0);
}

// Compares the whole log text, so an added, lost or reordered line fails the test. The same file
// is read in quiet and in verbatim mode, and the two logs must differ by the detail lines alone.
TEST_F(SupHDTest, LogNamesEveryCommandAtTheByteAfterIt)
{
    const Packet p = makePacket(testImage(), 100, 900);
    const auto hex8 = [](qint64 v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')); };
    const int dcsq = 10 + p.firstDcsqUnitOfs();
    // The second DCSQ starts right behind the commands of the first. Its own header has 6 bytes,
    // so the byte after its stop command is second + 7.
    const int second = dcsq + 7 + int(p.dcsqs[0].commands.size());
    // These two lines are logged in both modes. The stop time is 305040 ticks, 3389.3 ms, so 3.389
    // s.
    const QString always = QStringLiteral("#1\nDCSQ start    ofs: %1  (00:00:01.114)\n").arg(hex8(dcsq));
    const QString stop = QStringLiteral("DCSQ stop     ofs: %1  (00:00:03.389)\n").arg(hex8(second + 7));
    // Detail lines for verbatim mode, one per command in packet order. The area is printed with
    // its end exclusive: 100 + 23 = 123 and 900 + 5 = 905. The even offset 00000014 is 20. The
    // delay of 204800 ticks is 2275.6 ms, shown cut to 2275. The second DCSQ names itself as the
    // next one, as the last in a chain does.
    const QString detail =
        QStringLiteral("Palette info  ofs: %1\n").arg(hex8(dcsq + 8))
        + QStringLiteral("Alpha info    ofs: %1\n").arg(hex8(dcsq + 8 + 768 + 1))
        + QStringLiteral("Area info     ofs: %1  (100, 900) - (123, 905)\n").arg(hex8(dcsq + 8 + 768 + 1 + 256 + 1))
        + QStringLiteral("RLE buffers   ofs: %1  (even: 00000014, odd: %2)\n")
              .arg(hex8(dcsq + 8 + 768 + 1 + 256 + 1 + 7), hex8(20 + p.even.size()))
        + QStringLiteral("DCSQ          ofs: %1  (2275ms),    next DCSQ at ofs: %1\n").arg(hex8(second));
    const QString file = write(p.bytes());

    SupHD quiet(file, &e.engine);
    quiet.readAllSupFrames();
    EXPECT_EQ(e.log().toStdString(), (always + stop).toStdString());

    // The host is shared by both streams, so the quiet log must go before the verbose read or it
    // would stand in front of the expected text.
    e.clear();
    e.engine.verbatim = true;
    SupHD verbose(file, &e.engine);
    verbose.readAllSupFrames();
    EXPECT_EQ(e.log().toStdString(), (always + detail + stop).toStdString());
}

// Checks each pixel against the source image, which proves that the two separately coded fields
// land on alternate lines, then checks palette, alpha and the rendered image.
TEST_F(SupHDTest, DecodesBothFieldsIntoTheirLines)
{
    const Image img = testImage();
    SupHD stream(write(makePacket(img, 0, 0).bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    Bitmap *b = stream.getBitmap();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->getWidth(), 23);
    ASSERT_EQ(b->getHeight(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 23; ++x)
            EXPECT_EQ(pixel(b, x, y), img[size_t(y)][size_t(x)]) << "x " << x << " y " << y;
    // The packet defines six colours, but the table has 256 entries and the palette keeps that
    // size.
    Palette *pal = stream.getPalette();
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->getSize(), 256);
    EXPECT_FALSE(pal->usesBT601());
    EXPECT_EQ(pal->getAlpha(1), 255);
    EXPECT_EQ(pal->getAlpha(4), 128);
    EXPECT_EQ(pal->getYCbCr(2), (QVector<int>{81, 91, 240}));
    EXPECT_EQ(pal->getARGB(1), 0xFFFFFFFFu);
    // White (index 1) covers most of the visible image.
    EXPECT_EQ(stream.getPrimaryColorIndex(), 1);
    std::unique_ptr<QImage> shown(stream.getImage());
    EXPECT_EQ(shown->pixel(0, 1), 0xFFFFFFFFu);
}

TEST_F(SupHDTest, SwapCrCbExchangesTheChromaBytes)
{
    e.engine.swapCrCb = true;
    SupHD stream(write(makePacket(testImage(), 0, 0).bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    // Stored as Y 81, Cr 240, Cb 91: swapped, the 240 is taken as Cb.
    EXPECT_EQ(stream.getPalette()->getYCbCr(2), (QVector<int>{81, 240, 91}));
}

TEST_F(SupHDTest, AlphaBelowCropBecomesBlackKeepingItsAlpha)
{
    Packet p = makePacket(testImage(), 0, 0);
    // Entry 2 gets alpha 5, below the crop limit of 14 set further down, and a colour that is not
    // black, so a change to black can be seen. Replacing the commands leaves the field offsets
    // valid, because the fields lie before the DCSQs.
    p.dcsqs[0].commands = paletteCommand({{16, 128, 128}, {235, 128, 128}, {200, 60, 70}})
        + alphaCommand({0, 255, 5}) + areaCommand(0, 0, 22, 4) + rleCommand(10, uint32_t(p.oddUnitOfs()))
        + endCommand;
    e.engine.alphaCrop = 14;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    // Alpha 5 survives in the top byte while red, green and blue are 0; the YCbCr value becomes
    // video black, 16, 128, 128.
    EXPECT_EQ(stream.getPalette()->getARGB(2), 0x05000000u);
    EXPECT_EQ(stream.getPalette()->getYCbCr(2), (QVector<int>{16, 128, 128}));
}

TEST_F(SupHDTest, AreaOperandSplitsIntoTwelveBitValues)
{
    Packet p = makePacket(testImage(), 0, 0);
    // The cast is needed because 0x85 is above the range of a signed char.
    QByteArray area(1, char(0x85));
    // Six bytes hold four 12-bit values: 000, 77F, 384 and 437 are x 0 to 1919 and y 900 to 1079.
    // Both ends are inclusive, so the size is 1920 x 180. The values share bytes, so a wrong shift
    // or mask shows up here.
    area += QByteArray::fromHex("00077F384437");
    p.dcsqs[0].commands = area + endCommand;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    SubPicture *c = stream.getSubPicture(0);
    EXPECT_EQ(c->xOfs, 0);
    EXPECT_EQ(c->imageWidth, 1920);
    EXPECT_EQ(c->yOfs, 900);
    EXPECT_EQ(c->imageHeight, 180);
}

// One second alpha table and whether it replaces the first. The name becomes the suffix of the
// test's name, so it must be a valid identifier part.
struct AlphaCase {
    const char *name;
    int secondAlpha;    // alpha of every entry of the second table
    bool secondTaken;
};

class SupHDAlphaRule : public SupHDTest, public ::testing::WithParamInterface<AlphaCase> {};

// A caption that fades carries several alpha tables. The reader must keep the offset of the more
// opaque one, whatever the order, and warn when it skips one. Summed up, the first table has 1148,
// against 0 and 51200 for the second in the two cases.
TEST_P(SupHDAlphaRule, KeepsTheMostOpaqueTable)
{
    Packet p = makePacket(testImage(), 0, 0);
    const QByteArray secondTable = alphaCommand({}, GetParam().secondAlpha);
    // The stop command stays behind the new table, so the caption still gets its end time.
    p.dcsqs[1].commands = secondTable + stopCommand;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    auto *c = static_cast<SubPictureHD *>(stream.getSubPicture(0));
    // Seven bytes up to the commands, 769 for the palette command with its table, and one for the
    // alpha command byte.
    const int firstTable = 10 + p.firstDcsqUnitOfs() + 7 + 769 + 1;
    // Past all commands of the first DCSQ, then the 6 header bytes of the second and its alpha
    // command byte.
    const int secondTableOfs = 10 + p.firstDcsqUnitOfs() + 7 + int(p.dcsqs[0].commands.size()) + 6 + 1;
    EXPECT_EQ(c->alphaOfs, GetParam().secondTaken ? secondTableOfs : firstTable);
    EXPECT_EQ(e.log().contains(QStringLiteral("WARNING: Found faded alpha buffer -> alpha buffer skipped\n")),
              !GetParam().secondTaken);
}

// The first table holds alphas 0, 255, 255, 255, 128, 255 and 250 entries of 0.
INSTANTIATE_TEST_SUITE_P(Cases, SupHDAlphaRule,
                         ::testing::Values(AlphaCase{"moreTransparent", 0, false},
                                           AlphaCase{"moreOpaque", 200, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a stop the caption is still kept. Its end time stays 0, and one counted warning tells of
// it, so code that uses end times must expect 0.
TEST_F(SupHDTest, MissingStopKeepsEndTimeZero)
{
    Packet p = makePacket(testImage(), 0, 0);
    // The end command closes the second DCSQ properly; what is missing is the stop alone.
    p.dcsqs[1].commands = endCommand;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 1);
    EXPECT_EQ(stream.getEndTime(0), 0);
    EXPECT_TRUE(e.log().contains(QStringLiteral("WARNING: DCSQ stop missing.\n")));
    EXPECT_EQ(e.engine.warnings, 1);
}

// With one DCSQ left, its next offset names itself. It is taken for another DCSQ once more, so the
// start command turns up twice; the second is ignored with a warning and the reading still ends
// with one caption.
TEST_F(SupHDTest, SelfPointingFirstDcsqIsReadTwice)
{
    Packet p = makePacket(testImage(), 0, 0);
    p.dcsqs.resize(1);
    // Commands start 7 bytes into the first DCSQ but 6 bytes into a later one, so the second visit
    // begins one byte earlier, on this pad byte.
    p.padByte = 0x01;   // read as a start command on the second pass
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 1);
    EXPECT_TRUE(e.log().contains(QStringLiteral("WARNING: DCSQ start ignored due to missing DCSQ stop\n")));
    EXPECT_TRUE(e.log().contains(QStringLiteral("WARNING: DCSQ stop missing.\n")));
}

TEST_F(SupHDTest, RestOfLineRunSyncsToTheNextByte)
{
    // Even field: code 1 1 00000000 1 0000000 (index 0, rest of the line), padding, then a second
    // line of index 1; odd field all 2.
    Packet p = makePacket({{5, 5, 5, 5}, {2, 2, 2, 2}, {1, 1, 1, 1}}, 0, 0);
    // The code takes 1 + 1 + 8 + 1 + 7 = 18 bits; align fills up to 24, which makes the 3 bytes
    // checked below.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 1);
    w.put(0, 8);
    w.put(1, 1);
    w.put(0, 7);
    w.align();
    p.even = w.bytes + encodeField({{1, 1, 1, 1}});
    // Must come after p.even is replaced: the odd offset depends on the length of the even data,
    // and the command from makePacket still has the old one.
    p.dcsqs[0].commands = paletteCommand(testPalette()) + alphaCommand({255, 255, 255}) + areaCommand(0, 0, 3, 2)
        + rleCommand(10, uint32_t(p.oddUnitOfs())) + endCommand;
    EXPECT_EQ(w.bytes.size(), 3);
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixel(stream.getBitmap(), x, 0), 0);
        EXPECT_EQ(pixel(stream.getBitmap(), x, 1), 2);
        EXPECT_EQ(pixel(stream.getBitmap(), x, 2), 1);
    }
}

// A run is not bound to a line: what is left goes on in the next line of the same field, two image
// lines further down, and leaves the odd lines alone.
TEST_F(SupHDTest, LongRunCarriesOverSeveralLinesOfItsField)
{
    // 3 x 6: one run of 9 pixels of index 7 in the even field covers lines 0, 2 and 4.
    Packet p = makePacket({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 0, 0);
    BitWriter w;
    w.put(1, 1);
    putColor(w, 7);
    // The length flag 0 selects a 3-bit length stored less 2, so 7 stands for 9 pixels, three
    // lines of three. Flag 1 selects a 7-bit length stored less 9, so 127 stands for 136.
    w.put(0, 1);
    w.put(7, 3);   // 9 pixels
    p.even = w.bytes;
    p.dcsqs[0].commands = paletteCommand(testPalette()) + alphaCommand({255, 255}) + areaCommand(0, 0, 2, 5)
        + rleCommand(10, uint32_t(p.oddUnitOfs())) + endCommand;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(stream.getBitmap(), x, y), y % 2 == 0 ? 7 : 1) << x << "," << y;
}

// A run longer than its field has room for must be cut at the field's end, not written past the
// bitmap or into the lines of the other field.
TEST_F(SupHDTest, RunPastTheLastLineOfAFieldIsClipped)
{
    // 5 x 3: the odd field has one line, but its data holds a run of 136 pixels; the even field
    // ends its last line with a long run too.
    Packet p = makePacket({{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}}, 0, 0);
    BitWriter odd;
    odd.put(1, 1);
    putColor(odd, 9);
    odd.put(1, 1);
    odd.put(127, 7);   // 136 pixels
    // The code is there twice, so data is left over even when the field is already full. The field
    // takes 5 of the 136 pixels and the rest has no effect.
    p.odd = odd.bytes + odd.bytes;
    BitWriter even;
    even.put(1, 1);
    putColor(even, 3);
    even.put(1, 1);
    even.put(100, 7);  // 109 pixels: two lines and far beyond
    p.even = even.bytes;
    p.dcsqs[0].commands = paletteCommand(testPalette()) + alphaCommand({255, 255}) + areaCommand(0, 0, 4, 2)
        + rleCommand(10, uint32_t(p.oddUnitOfs())) + endCommand;
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(pixel(stream.getBitmap(), x, 0), 3);
        EXPECT_EQ(pixel(stream.getBitmap(), x, 1), 9);
        EXPECT_EQ(pixel(stream.getBitmap(), x, 2), 3);
    }
}

// With one caption index 0 is the only valid one; both the index just past the end and a negative
// one are refused before anything is decoded, so bitmap and palette are still null.
TEST_F(SupHDTest, DecodeOutOfRangeThrowsAndChangesNothing)
{
    SupHD stream(write(makePacket(testImage(), 0, 0).bytes()), &e.engine);
    stream.readAllSupFrames();
    EXPECT_EQ(decodeError(stream, 1), QStringLiteral("Index: 1 out of bounds.\n"));
    EXPECT_EQ(decodeError(stream, -1), QStringLiteral("Index: -1 out of bounds.\n"));
    EXPECT_EQ(stream.getBitmap(), nullptr);
    EXPECT_EQ(stream.getPalette(), nullptr);
    // No image to show yet.
    EXPECT_EQ(stream.getImage(), nullptr);
}

// Decoding the second caption fails on its offsets, but its palette has been read by then. After
// such a throw the stream holds the bitmap of caption 0 together with the palette of caption 1.
TEST_F(SupHDTest, EvenOffsetEqualToOddIsCorruptAndKeepsTheOldBitmap)
{
    const Packet good = makePacket(testImage(), 0, 0);
    Packet bad = makePacket(testImage(), 0, 0, 500000);
    // Alpha 77 for index 1 marks this palette, as the good packet has 255 there. The equal offsets
    // in the RLE command leave the even field without any bytes.
    bad.dcsqs[0].commands = paletteCommand(testPalette()) + alphaCommand({0, 77}) + areaCommand(0, 0, 22, 4)
        + rleCommand(10, 10) + endCommand;
    SupHD stream(write(good.bytes() + bad.bytes()), &e.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 2);
    stream.decode(0);
    Bitmap *before = stream.getBitmap();
    EXPECT_EQ(decodeError(stream, 1), QStringLiteral("Corrupt buffer offset information"));
    // The pointers are compared, not the pixels: the old bitmap object itself must still be in
    // place.
    EXPECT_EQ(stream.getBitmap(), before);
    EXPECT_EQ(stream.getPalette()->getAlpha(1), 77);
}

struct DecodeErrorCase {
    const char *name;
    // A plain function pointer, so the lambdas can have no captures. The packet is passed in for
    // the cases that need its real field offsets.
    QByteArray (*commands)(const Packet &);
    const char *error;
};

class SupHDDecodeErrors : public SupHDTest, public ::testing::WithParamInterface<DecodeErrorCase> {};

// These packets pass the reading, and the damage is found when the caption is decoded. The
// expected text is compared as a beginning, so texts that go on with offsets match as well.
TEST_P(SupHDDecodeErrors, ThrowsAClearText)
{
    Packet p = makePacket(testImage(), 0, 0);
    p.dcsqs[0].commands = GetParam().commands(p);
    SupHD stream(write(p.bytes()), &e.engine);
    stream.readAllSupFrames();
    ASSERT_EQ(stream.getNumFrames(), 1);
    EXPECT_TRUE(decodeError(stream, 0).startsWith(QString::fromUtf8(GetParam().error))) << qPrintable(decodeError(stream, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupHDDecodeErrors,
    ::testing::Values(
        DecodeErrorCase{"tooWide",
                        [](const Packet &p) {
                            // The right edge is inclusive: 0 to 1920 makes 1921 pixels, one more
                            // than the screen is wide.
                            return paletteCommand({}) + alphaCommand({}) + areaCommand(0, 0, 1920, 3)
                                + rleCommand(10, uint32_t(p.oddUnitOfs())) + endCommand;
                        },
                        "Subpicture too large: 1921x4 at offset 00000014"},
        DecodeErrorCase{"oddBeforeEven",
                        [](const Packet &) {
                            // The even offset comes first in the command, so here the even field
                            // lies behind the odd one.
                            return paletteCommand({}) + alphaCommand({}) + areaCommand(0, 0, 3, 3)
                                + rleCommand(12, 10) + endCommand;
                        },
                        "Corrupt buffer offset information"},
        DecodeErrorCase{"oddAfterTheData",
                        [](const Packet &p) {
                            // An odd offset at the first DCSQ leaves no bytes for the odd field.
                            return paletteCommand({}) + alphaCommand({}) + areaCommand(0, 0, 3, 3)
                                + rleCommand(10, uint32_t(p.firstDcsqUnitOfs())) + endCommand;
                        },
                        "Corrupt buffer offset information"},
        DecodeErrorCase{"fieldsBeyondTheFile",
                        [](const Packet &) {
                            // The offsets are in order and still fit a signed 32-bit value with
                            // the 10 added, so they pass the order check and fail when the file is
                            // accessed.
                            return paletteCommand({}) + alphaCommand({}) + areaCommand(0, 0, 3, 3)
                                + rleCommand(0x7FFFFF00u, 0x7FFFFF04u) + endCommand;
                        },
                        "Offset "},
        DecodeErrorCase{"noArea",
                        [](const Packet &p) {
                            // Without an area command width and height stay 0, which reading
                            // accepts and decoding reports.
                            return paletteCommand({}) + alphaCommand({}) + rleCommand(10, uint32_t(p.oddUnitOfs()))
                                + endCommand;
                        },
                        "Corrupt area information: 0x0 at offset 00000014"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReadErrorCase {
    const char *name;
    // Both tests pass a vector with just the packet to damage, so a case works on ps[0] whatever
    // place that packet has in the file.
    void (*damage)(std::vector<Packet> &, Engine &);
    const char *error;   // beginning of the text thrown by a first packet, or logged by a third
};

// Three captions at 1, 10 and 20 seconds.
std::vector<Packet> threePackets()
{
    return {makePacket(testImage(), 0, 0, 90000), makePacket(testImage(), 10, 10, 900000),
            makePacket(testImage(), 20, 20, 1800000)};
}

// Runs each kind of damage twice, as the first packet and as the third. The same text is thrown in
// one place and logged in the other, because a load that already has captions keeps them.
class SupHDReadErrors : public SupHDTest, public ::testing::WithParamInterface<ReadErrorCase> {
protected:
    static std::vector<Packet> packets() { return threePackets(); }
    static QByteArray join(const std::vector<Packet> &ps)
    {
        QByteArray b;
        for (const Packet &p : ps)
            b += p.bytes();
        return b;
    }
};

// With the damage in the first packet the text reaches the caller and nothing is read.
TEST_P(SupHDReadErrors, InTheFirstPacketThrows)
{
    std::vector<Packet> ps = packets();
    std::vector<Packet> first{ps[0]};
    GetParam().damage(first, e);
    SupHD stream(write(join(first)), &e.engine);
    const QString error = readError(stream);
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().error))) << qPrintable(error);
    EXPECT_EQ(stream.getNumFrames(), 0);
}

// With the damage in the third packet the first two captions stay and the text is logged.
TEST_P(SupHDReadErrors, InTheThirdPacketKeepsTheFirstTwo)
{
    std::vector<Packet> ps = packets();
    std::vector<Packet> third{ps[2]};
    GetParam().damage(third, e);
    // The damage was done to a copy, which now takes the place of the good third packet.
    ps[2] = third[0];
    e.engine.verbatim = true;
    SupHD stream(write(join(ps)), &e.engine);
    EXPECT_EQ(readError(stream), QString());
    EXPECT_EQ(stream.getNumFrames(), 2);
    // The start time shows that the second caption is the one from the second packet, 900000 +
    // 10240.
    EXPECT_EQ(stream.getStartTime(1), 900000 + 10240);
    EXPECT_EQ(e.engine.errors, 1);
    EXPECT_TRUE(e.log().contains(QStringLiteral("ERROR: ") + QString::fromUtf8(GetParam().error)));
    EXPECT_TRUE(e.log().contains(QStringLiteral("Probably not all caption imported due to error.\n")));
}

// The damaged packet is the last of the file in both tests, which commandsRunOutOfTheFile needs:
// with no commands in the last DCSQ the reader runs off the end. 0x42 is printed as 66, and
// 0xFFFFFFF6 is -10 when read as signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupHDReadErrors,
    ::testing::Values(
        ReadErrorCase{"magicMissing", [](std::vector<Packet> &ps, Engine &) { ps[0].magic = "XP"; },
                      "ID 'SP' missing at index "},
        ReadErrorCase{"unexpectedCommand",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].dcsqs[1].commands = QByteArray(1, char(0x42)); },
                      "Unexpected command 66 at index "},
        ReadErrorCase{"unitSizeZero", [](std::vector<Packet> &ps, Engine &) { ps[0].unitSizeOverride = 0; },
                      "Unit size 0 at index "},
        ReadErrorCase{"unitSizeNegative",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].unitSizeOverride = 0xFFFFFFF6u; },
                      "Unit size -10 at index "},
        ReadErrorCase{"dcsqChainBackwards",
                      [](std::vector<Packet> &ps, Engine &) {
                          // The stop command has to go, as the reading would end there and the
                          // next offset would not be followed.
                          ps[0].dcsqs[1].commands = endCommand;
                          ps[0].dcsqs[1].next = ps[0].firstDcsqUnitOfs();
                      },
                      "DCSQ at index "},
        ReadErrorCase{"dcsqChainToNowhere",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].dcsqs[0].next = 0x7FFFFFF0; },
                      "Offset "},
        ReadErrorCase{"firstDcsqBeyondTheFile",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].firstDcsqOverride = 0x40000000; },
                      "Offset "},
        ReadErrorCase{"firstDcsqNegative",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].firstDcsqOverride = 0x80000000u; },
                      "Offset "},
        ReadErrorCase{"areaReversed",
                      [](std::vector<Packet> &ps, Engine &) {
                          ps[0].dcsqs[0].commands = areaCommand(50, 10, 40, 20) + endCommand;
                      },
                      "Corrupt area information at index "},
        ReadErrorCase{"areaUpsideDown",
                      [](std::vector<Packet> &ps, Engine &) {
                          ps[0].dcsqs[0].commands = areaCommand(10, 50, 40, 20) + endCommand;
                      },
                      "Corrupt area information at index "},
        ReadErrorCase{"rleOffsetsWrap",
                      [](std::vector<Packet> &ps, Engine &) {
                          // This offset is the largest signed 32-bit value, so adding the 10 bytes
                          // in front of the unit overflows it. It is reported while reading,
                          // unlike offsets that are merely too large.
                          ps[0].dcsqs[0].commands = rleCommand(0x7FFFFFFFu, 10) + endCommand;
                      },
                      "Offset "},
        ReadErrorCase{"commandsRunOutOfTheFile",
                      [](std::vector<Packet> &ps, Engine &) { ps[0].dcsqs[1].commands = QByteArray(); },
                      "Offset "}),
    [](const auto &info) { return std::string(info.param.name); });

// A unit size says where the next packet begins. One that reaches past the end of the file, or over
// a packet behind the bytes its own packet was read from, is damage: its caption, read whole, stays
// with those before it, the reading ends there with a counted error, and nothing is dropped unsaid.
struct UnitClaimCase {
    const char *name;
    int packets;                        // of threePackets(), in the file
    int damaged;                        // the packet whose unit size is changed
    // Gets the undamaged packets, so a claim can be put in terms of their real sizes.
    int64_t (*unitSize)(const std::vector<QByteArray> &packets);
    QByteArray padding;                 // after the damaged packet
    int captions;
    const char *error;                  // %1 offset of the damaged packet, %2 of the packet after it,
                                        // %3 the file's size, %4 the unit size; nullptr: none
};

class SupHDUnitClaims : public SupHDTest, public ::testing::WithParamInterface<UnitClaimCase> {};

// Builds the file, notes where the damaged packet and the one after it begin, and checks captions,
// error count and the full text of the error with these numbers filled in.
TEST_P(SupHDUnitClaims, ThatReachTooFarAreCountedDamage)
{
    const UnitClaimCase &c = GetParam();
    std::vector<Packet> ps = threePackets();
    ps.resize(size_t(c.packets));
    std::vector<QByteArray> whole;
    // The sizes are taken before the override is set, so they describe the intact packets.
    for (const Packet &p : ps)
        whole.push_back(p.bytes());
    ps[size_t(c.damaged)].unitSizeOverride = c.unitSize(whole);
    QByteArray file;
    qint64 damagedAt = 0;
    qint64 after = 0;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (int(i) == c.damaged)
            damagedAt = file.size();
        file += ps[i].bytes();
        // The offset of the following packet is taken after the padding, since the padding belongs
        // to the damaged packet's claim.
        if (int(i) == c.damaged) {
            file += c.padding;
            after = file.size();
        }
    }
    SupHD stream(write(file), &e.engine);
    EXPECT_EQ(readError(stream), QString());
    ASSERT_EQ(stream.getNumFrames(), c.captions) << qPrintable(e.log());
    for (int i = 0; i < c.captions; ++i)
        EXPECT_EQ(stream.getStartTime(i), int(ps[size_t(i)].pts) + 10 * 1024) << i;
    if (!c.error) {
        EXPECT_EQ(e.engine.errors, 0) << qPrintable(e.log());
        return;
    }
    // The markers are replaced by name, because QString::arg fills the lowest marker left, and a
    // text without %2 would then get its values in the wrong places.
    const QString error = QString::fromUtf8(c.error)
                              .replace(QStringLiteral("%1"), hexText(damagedAt))
                              .replace(QStringLiteral("%2"), hexText(after))
                              .replace(QStringLiteral("%3"), QString::number(file.size()))
                              .replace(QStringLiteral("%4"), QString::number(c.unitSize(whole)));
    EXPECT_EQ(e.engine.errors, 1);
    EXPECT_TRUE(e.log().contains(QStringLiteral("ERROR: ") + error + QLatin1Char('\n'))) << qPrintable(e.log());
}

// A packet ends at its offset + 10 + unit size. With a claim of p[0].size() + p[1].size() - 10 the
// first packet ends where the third begins, and the second would vanish silently. The padded cases
// end exactly at the next packet: 6 + 10 = 16 bytes of 0xFF, and 30 + 10 = 40 bytes that begin
// with SP but hold no readable packet, so the two letters alone do not count as one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupHDUnitClaims,
    ::testing::Values(
        UnitClaimCase{"wholeIntRange", 2, 0, [](const std::vector<QByteArray> &) -> int64_t { return 0x7FFFFFFF; },
                      {}, 1, "Unit size %4 at index %1 runs over the packet at index %2"},
        UnitClaimCase{"swallowsTheNextPacket", 3, 0,
                      [](const std::vector<QByteArray> &p) -> int64_t { return p[0].size() + p[1].size() - 10; }, {},
                      1, "Unit size %4 at index %1 runs over the packet at index %2"},
        UnitClaimCase{"swallowsTheLastPacket", 3, 1,
                      [](const std::vector<QByteArray> &p) -> int64_t { return p[1].size() + p[2].size() - 10; }, {},
                      2, "Unit size %4 at index %1 runs over the packet at index %2"},
        UnitClaimCase{"pastTheEndOfTheFile", 1, 0,
                      [](const std::vector<QByteArray> &p) -> int64_t { return p[0].size() + 90; }, {}, 1,
                      "Unit size %4 at index %1 runs past the end of the file (%3 bytes)"},
        UnitClaimCase{"paddedToItsSize", 3, 0,
                      [](const std::vector<QByteArray> &p) -> int64_t { return p[0].size() + 6; },
                      QByteArray(16, char(0xFF)), 3, nullptr},
        UnitClaimCase{"paddingThatHoldsNoPacket", 2, 0,
                      [](const std::vector<QByteArray> &p) -> int64_t { return p[0].size() + 30; },
                      QByteArray("SP") + QByteArray(38, '\0'), 2, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupHDTest, MagicErrorNamesTheOffset)
{
    Packet p = makePacket(testImage(), 0, 0);
    p.magic = "PS";
    SupHD stream(write(p.bytes()), &e.engine);
    EXPECT_EQ(readError(stream), QStringLiteral("ID 'SP' missing at index 00000000"));
}

TEST_F(SupHDTest, MissingFileThrowsTheOpenError)
{
    const QString name = dir.filePath(QStringLiteral("none.sup"));
    // The constructor does not fail on a missing file; the error comes from readAllSupFrames and
    // ends with the system's own message.
    SupHD stream(name, &e.engine);
    EXPECT_EQ(readError(stream), QStringLiteral("File: '%1' can not be opened for reading: No such file or directory").arg(name));
}

TEST_F(SupHDTest, EmptyFileGivesNoCaptionsAndOneProgressReport)
{
    SupHD stream(write(QByteArray()), &e.engine);
    QVector<int> progress;
    QObject::connect(&stream, &SupHD::currentProgressChanged, [&progress](int v) { progress << v; });
    EXPECT_EQ(readError(stream), QString());
    EXPECT_EQ(stream.getNumFrames(), 0);
    // No packet is begun, so the one report is the closing one, with the file size 0.
    EXPECT_EQ(progress, QVector<int>{0});
    EXPECT_EQ(decodeError(stream, 0), QStringLiteral("Index: 0 out of bounds.\n"));
}

TEST_F(SupHDTest, ProgressReportsEveryPacketAndTheEnd)
{
    const QByteArray a = makePacket(testImage(), 0, 0).bytes();
    const QByteArray b = makePacket(testImage(), 0, 0, 200000).bytes();
    SupHD stream(write(a + b), &e.engine);
    QVector<int> progress;
    QObject::connect(&stream, &SupHD::currentProgressChanged, [&progress](int v) { progress << v; });
    stream.readAllSupFrames();
    // Each packet reports the offset it begins at, and the file size follows once at the end.
    // SupHDCancel uses these values to pick its moment.
    EXPECT_EQ(progress, (QVector<int>{0, int(a.size()), int(a.size() + b.size())}));
}

TEST_F(SupHDTest, CancelBeforeTheFirstPacketThrows)
{
    e.engine.active = false;
    SupHD stream(write(makePacket(testImage(), 0, 0).bytes()), &e.engine);
    EXPECT_EQ(readError(stream), QStringLiteral("Cancelled by user!"));
}

// A cancel after some packets throws too: a cancelled load ends without a stream, not with the
// captions read so far. The flag is polled before every packet and after the last.
class SupHDCancel : public SupHDTest, public ::testing::WithParamInterface<int> {};

// Clearing the flag while a packet is being read does not stop that packet: it is finished, and
// the next poll throws. The captions read so far are still in the stream, but the throw tells the
// caller not to use them, and a cancel is not counted as an error.
TEST_P(SupHDCancel, LaterThrowsWhateverWasRead)
{
    const int readBefore = GetParam();
    const QByteArray one = makePacket(testImage(), 0, 0).bytes();
    SupHD stream(write(one + one + one), &e.engine);
    // The test seam: the host is cleared while the reader is at the last packet it is to read.
    QObject::connect(&stream, &SupHD::currentProgressChanged, [&](int v) {
        // The packets have equal sizes, so packet n, counted from 0, reports n times the size.
        // With 1 the flag is cleared at offset 0.
        if (v == (readBefore - 1) * one.size())
            e.engine.active = false;
    });
    EXPECT_EQ(readError(stream), QStringLiteral("Cancelled by user!"));
    EXPECT_EQ(stream.getNumFrames(), readBefore);
    EXPECT_EQ(e.engine.errors, 0);
    EXPECT_FALSE(e.log().contains(QStringLiteral("ERROR: ")));
}

// The value 3 is the special one: no packet follows, so the poll after the last packet must catch
// it.
INSTANTIATE_TEST_SUITE_P(AfterPackets, SupHDCancel, ::testing::Values(1, 2, 3));

// Packet times are unsigned; start and end add the DCSQ delays. A time beyond what a caption can
// hold is the shared text naming the caption, thrown for the first packet, counted for a later one.
struct HdTimeCase {
    const char *name;
    uint32_t pts;
    // For startPastTheLimit the pts plus 10240 is exactly 0x80000000, one past the signed range.
    // For endPastTheLimit the start still fits and the end, 215040 ticks after the pts, is the
    // first value beyond.
    qint64 beyond;   // the time reported
};

class SupHDTimes : public SupHDTest, public ::testing::WithParamInterface<HdTimeCase> {};

TEST_P(SupHDTimes, BeyondTheLimitNamesTheCaption)
{
    const HdTimeCase &c = GetParam();
    const QByteArray late = makePacket(testImage(), 0, 0, c.pts).bytes();
    SupHD first(write(late, QStringLiteral("first.sup")), &e.engine);
    // Captions are counted from 1 in the text, so the first packet is caption 1 and, in the second
    // file, the late packet is caption 2.
    EXPECT_EQ(readError(first), TimeUtil::timeBeyondLimitText(1, c.beyond));
    EXPECT_EQ(first.getNumFrames(), 0);

    const QByteArray early = makePacket(testImage(), 0, 0).bytes();
    // A good packet follows the late one, yet one caption is expected: the reading ends at the
    // damage and does not skip over it.
    SupHD second(write(early + late + early, QStringLiteral("second.sup")), &e.engine);
    EXPECT_EQ(readError(second), QString());
    EXPECT_EQ(second.getNumFrames(), 1);
    // Both streams share the host, so a count of 1 also shows that the throw from the first file
    // was not counted.
    EXPECT_EQ(e.engine.errors, 1);
    EXPECT_TRUE(e.log().contains(QStringLiteral("ERROR: ") + TimeUtil::timeBeyondLimitText(2, c.beyond) + '\n'))
        << qPrintable(e.log());
}

// makePacket's first DCSQ waits 10 x 1024 ticks, its second 200 x 1024.
INSTANTIATE_TEST_SUITE_P(Cases, SupHDTimes, ::testing::Values(
    HdTimeCase{"ptsPastTheSignedRange", 0x80000000u, 0x80000000ll + 10 * 1024},
    HdTimeCase{"ptsAtTheTopOfTheField", 0xFFFFFFFFu, 0xFFFFFFFFll + 10 * 1024},
    HdTimeCase{"startPastTheLimit", 0x7FFFFFFFu - 10 * 1024 + 1, 0x80000000ll},
    HdTimeCase{"endPastTheLimit", 0x7FFFFFFFu - 210 * 1024 + 1, 0x80000000ll}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupHDTest, TimesAtTheLimitAreRead)
{
    // The end is pts + 10240 + 204800, which is exactly the limit: the largest time is itself
    // valid.
    SupHD stream(write(makePacket(testImage(), 0, 0, uint32_t(TimeUtil::maxPTS - 210 * 1024)).bytes()), &e.engine);
    EXPECT_EQ(readError(stream), QString());
    ASSERT_EQ(stream.getNumFrames(), 1);
    EXPECT_EQ(stream.getEndTime(0), TimeUtil::maxPTS);
}

// Two captions of different size and colour, so anything left from the first decode would show in
// the width, the pixels or the primary colour.
TEST_F(SupHDTest, EachDecodeReplacesBitmapAndPalette)
{
    const QByteArray a = makePacket(testImage(), 0, 0).bytes();
    const QByteArray b = makePacket({{4, 4}, {4, 4}}, 5, 5, 300000).bytes();
    SupHD stream(write(a + b), &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    EXPECT_EQ(stream.getBitmap()->getWidth(), 23);
    stream.decode(1);
    EXPECT_EQ(stream.getBitmap()->getWidth(), 2);
    EXPECT_EQ(pixel(stream.getBitmap(), 1, 1), 4);
    EXPECT_EQ(stream.getPrimaryColorIndex(), 4);
}

// Every cut of a two-caption file. A packet is read up to its stop command, so its closing end
// command (its last byte) is not needed: caption 1 stands from 1113 bytes, caption 2 from 2197, but
// a file that ends before a unit does is cut, and says so with a counted error. A cut before the
// first caption is complete throws; a cut inside the second packet keeps caption 1 with one counted
// error; an empty file holds no caption and nothing to complain about.
TEST_F(SupHDTest, TruncationSweep)
{
    const QByteArray first = makePacket(testImage(), 0, 0).bytes();
    const QByteArray full = first + makePacket({{1, 2, 3}, {3, 2, 1}}, 7, 7).bytes();
    // The limits in expected are written as numbers, so a change in the packet builder must fail
    // here and not as many odd cuts.
    ASSERT_EQ(first.size(), 1114);
    ASSERT_EQ(full.size(), 2198);
    const auto read = [&](const QByteArray &cut) {
        // Each cut has its own host, so its error count starts at 0 and errors of earlier cuts do
        // not add up.
        Engine host{CapturingHost::Active};
        SupHD stream(write(cut, QStringLiteral("cut.sup")), &host.engine);
        CutOutcome o = streamOutcome(stream, [&] { stream.readAllSupFrames(); });
        o.errors = host.engine.errors;
        return o;
    };
    // The last two values are whether the reading threw and how many errors were counted. Length
    // 1113 falls through to the result with one error: caption 1 is complete but its unit is one
    // byte short.
    const auto expected = [](int length) {
        if (length == 0)
            return CutOutcome{0, 0, false, 0};
        if (length < 1113)
            return CutOutcome{0, 0, true, 0};
        // This cut lies exactly between the packets and is a valid file with one caption, so no
        // error is due.
        if (length == 1114)
            return CutOutcome{1, 1, false, 0};
        if (length < 2197)
            return CutOutcome{1, 1, false, 1};
        return length == 2197 ? CutOutcome{2, 2, false, 1} : CutOutcome{2, 2, false, 0};
    };
    sweepTruncations(full, read, expected);
}

} // namespace
