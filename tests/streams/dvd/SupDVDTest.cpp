// DVD SUP stream: packets written and read back, a real spumux stream, hostile packets, truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "core/TimeUtil.h"
#include "streams/dvd/DvdTestSupport.h"
#include "streams/dvd/SupDVD.h"
#include "support/TestData.h"
#include "support/TruncationSweep.h"

namespace {

// All four colours, in runs of three, shifted per line: the visible pixels touch every border.
std::unique_ptr<Bitmap> patternBitmap(int width, int height)
{
    std::vector<std::vector<int>> rows(static_cast<size_t>(height), std::vector<int>(static_cast<size_t>(width)));
    // Row 0 runs 0 0 0 1 1 1 2 2 2 3 3 3 and repeats, while row 1 starts with colour 1, so a lost
    // or swapped line changes the picture.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[size_t(y)][size_t(x)] = (x / 3 + y) % 4;
    return bitmapFromRows(rows);
}

// Times are in 90 kHz ticks; pal and alpha hold one entry for each of the image's four colours.
struct CaptionSpec {
    int start;
    int end;
    bool forced;
    QVector<int> pal;
    QVector<int> alpha;
    int x;
    int y;
};

std::unique_ptr<SubPictureDVD> makeCaption(const CaptionSpec &wanted, const Bitmap &image)
{
    auto caption = std::make_unique<SubPictureDVD>();
    caption->width = 720;
    caption->height = 576;
    caption->startTime = wanted.start;
    caption->endTime = wanted.end;
    caption->isForced = wanted.forced;
    caption->pal = wanted.pal;
    caption->alpha = wanted.alpha;
    caption->xOfs = wanted.x;
    caption->yOfs = wanted.y;
    // The size comes from the bitmap, so caption and image agree. The caption gets nothing else
    // from the image, so the same bitmap must be passed to createSupFrame with it.
    caption->imageWidth = image.getWidth();
    caption->imageHeight = image.getHeight();
    return caption;
}

// Both captions last 90000 ticks, which is one second. They differ in every field, so a value
// taken from the wrong packet shows, and the second one is forced.
const CaptionSpec firstSpec{90000, 180000, false, {1, 2, 3, 4}, {15, 15, 15, 15}, 100, 400};
const CaptionSpec secondSpec{270000, 360000, true, {5, 6, 7, 8}, {15, 14, 13, 12}, 60, 500};

class SupDVDTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    // Two packets back to back, as an export writes them.
    QByteArray twoPackets(int *firstLength = nullptr)
    {
        SupDVD writer(QString(), QString(), &log.engine);
        const auto image1 = patternBitmap(40, 20);
        // A height of 7 splits into fields of 4 and 3 lines, and the width is odd as well; the
        // first image is the even case.
        const auto image2 = patternBitmap(33, 7);
        const auto caption1 = makeCaption(firstSpec, *image1);
        const auto caption2 = makeCaption(secondSpec, *image2);
        const QByteArray one = toByteArray(writer.createSupFrame(caption1.get(), image1.get()));
        const QByteArray two = toByteArray(writer.createSupFrame(caption2.get(), image2.get()));
        // The length of the first packet is also the file offset at which the second one begins.
        if (firstLength)
            *firstLength = int(one.size());
        return one + two;
    }

    QTemporaryDir dir;
    CapturingHost log{CapturingHost::Active};
};

TEST_F(SupDVDTest, PacketHeaderCarriesIdentifierTimeAndSizes)
{
    SupDVD writer(QString(), QString(), &log.engine);
    const auto image = patternBitmap(40, 20);
    const auto caption = makeCaption(firstSpec, *image);
    const QVector<uchar> packet = writer.createSupFrame(caption.get(), image.get());

    ASSERT_GE(packet.size(), 14);
    const QVector<uchar> header(packet.begin(), packet.begin() + 10);
    // The letters S and P are followed by the start time with its low byte first: 90000 is
    // 0x00015F90, stored as 90 5F 01 00. Four zero bytes complete the ten-byte header.
    EXPECT_EQ(header, bytes({0x53, 0x50, 0x90, 0x5F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Unlike the time, these two values have their high byte first. The SPU size counts from its
    // own first byte, so the ten header bytes are not part of it.
    const int spuSize = packet[10] << 8 | packet[11];
    const int controlOffset = packet[12] << 8 | packet[13];
    EXPECT_EQ(spuSize, packet.size() - 10);
    // Encoding the same image again gives the length of the field data, so the sums below hold
    // whatever the encoder makes of it. With F bytes of field data, 2 size bytes, 2 offset bytes,
    // F and 28 control bytes make F + 32. The control block starts at packet byte 14 + F, which is
    // 12 plus the stored offset F + 2.
    const int fields = int(SubstreamDVD::encodeLines(image.get(), true).size()
                           + SubstreamDVD::encodeLines(image.get(), false).size());
    EXPECT_EQ(controlOffset, fields + 2);
    EXPECT_EQ(spuSize, fields + 28 + 4);   // not forced: 28-byte control block
}

TEST_F(SupDVDTest, WrittenPacketsReadBackWithTheirFields)
{
    int firstLength = 0;
    writeFile(path("two.sup"), twoPackets(&firstLength));

    // The second name is that of the IFO file. readIfo is not called here, so palette, language
    // and screen size keep the stream's defaults.
    SupDVD reader(path("two.sup"), path("two.sup"), &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 2);
    EXPECT_EQ(log.warningCount(), 0) << log.log().toStdString();

    const CaptionSpec specs[] = {firstSpec, secondSpec};
    const QSize sizes[] = {{40, 20}, {33, 7}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CaptionSpec &wanted = specs[i];
        auto *caption = static_cast<SubPictureDVD *>(reader.getSubPicture(i));
        EXPECT_EQ(reader.getStartTime(i), wanted.start);
        // The stop delay is kept in units of 1024 ticks and rounded down: 90000 ticks become 87 x
        // 1024 = 89088, so the first caption ends at 179088 instead of 180000. The loss stays
        // below one unit.
        EXPECT_LE(reader.getEndTime(i), wanted.end);
        EXPECT_GT(reader.getEndTime(i), wanted.end - 1024);
        EXPECT_EQ((reader.getEndTime(i) - wanted.start) % 1024, 0);
        EXPECT_EQ(reader.isForced(i), wanted.forced);
        EXPECT_EQ(reader.getFramePal(i), wanted.pal);
        EXPECT_EQ(reader.getFrameAlpha(i), wanted.alpha);
        EXPECT_EQ(reader.getOriginalFramePal(i), wanted.pal);
        EXPECT_EQ(reader.getOriginalFrameAlpha(i), wanted.alpha);
        EXPECT_EQ(caption->getXOffset(), wanted.x);
        EXPECT_EQ(caption->getYOffset(), wanted.y);
        EXPECT_EQ(caption->getImageWidth(), sizes[i].width());
        EXPECT_EQ(caption->getImageHeight(), sizes[i].height());
        // No IFO file: the defaults of a DVD stream.
        EXPECT_EQ(caption->width, 720);
        EXPECT_EQ(caption->height, 576);
    }
    EXPECT_EQ(reader.getStartOffset(0), 0);
    EXPECT_EQ(reader.getStartOffset(1), firstLength);
    EXPECT_EQ(reader.getNumForcedFrames(), 1);
    EXPECT_TRUE(log.logged(QStringLiteral("\nDetected 1 forced captions.\n")));

    const Palette defaults(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true);
    EXPECT_EQ(reader.getSrcPalette()->getColors(), defaults.getColors());
    EXPECT_EQ(reader.getLanguageIdx(), 0);
}

TEST_F(SupDVDTest, DecodedImageEqualsTheImageWritten)
{
    writeFile(path("two.sup"), twoPackets());
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 2);

    // Rebuilt with the sizes and the order used in twoPackets; a change there has to be made here
    // too.
    const std::unique_ptr<Bitmap> images[] = {patternBitmap(40, 20), patternBitmap(33, 7)};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // decode produces the bitmap and palette that the getters below return, so it has to run
        // first for each index.
        reader.decode(i);
        ASSERT_NE(reader.getBitmap(), nullptr);
        EXPECT_TRUE(samePixels(*reader.getBitmap(), *images[i]));
        ASSERT_EQ(reader.getPalette()->getSize(), 4);
        // The caller owns the image that getImage returns, hence the smart pointer.
        const std::unique_ptr<QImage> shown(reader.getImage());
        EXPECT_EQ(shown->size(), QSize(images[i]->getWidth(), images[i]->getHeight()));
    }
}

TEST_F(SupDVDTest, ProgressRunsOverFileOffsetsAndPacketsAreCounted)
{
    int firstLength = 0;
    const QByteArray data = twoPackets(&firstLength);
    writeFile(path("two.sup"), data);
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    QVector<int> maxima, positions;
    // Connected before the read. The lambdas run while the reader emits, so both lists are
    // complete when readAllSupFrames returns.
    QObject::connect(&reader, &SupDVD::maxProgressChanged, [&](int v) { maxima << v; });
    QObject::connect(&reader, &SupDVD::currentProgressChanged, [&](int v) { positions << v; });
    reader.readAllSupFrames();

    EXPECT_EQ(maxima, QVector<int>{int(data.size())});
    // One position is reported ahead of each packet and a last one at the end of the file.
    EXPECT_EQ(positions, (QVector<int>{0, firstLength, int(data.size())}));
    EXPECT_TRUE(log.logged(QStringLiteral("# 1\n")));
    EXPECT_TRUE(log.logged(QStringLiteral("# 2\n")));
    EXPECT_FALSE(log.logged(QStringLiteral("# 3\n")));
}

TEST_F(SupDVDTest, VerbatimModeLogsPacketOffsets)
{
    int firstLength = 0;
    writeFile(path("two.sup"), twoPackets(&firstLength));
    log.engine.verbatim = true;
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    EXPECT_TRUE(log.logged(QStringLiteral("Ofs: 00000000\n")));
    EXPECT_TRUE(log.logged(QStringLiteral("Ofs: %1\n").arg(firstLength, 8, 16, QLatin1Char('0'))));
    // The control block of the first packet starts after its header, SPU header and fields.
    const int controlOffset = int(twoPackets()[12] & 0xFF) << 8 | (twoPackets()[13] & 0xFF);
    // The stored offset counts from its own two bytes at packet byte 12; the log shows the sum as
    // eight hex digits.
    EXPECT_TRUE(log.logged(QStringLiteral("SP_DCSQT at ofs: %1\n").arg(12 + controlOffset, 8, 16, QLatin1Char('0'))));
}

TEST_F(SupDVDTest, InvisibleCaptionBorrowsAlphaButKeepsZerosAsRead)
{
    SupDVD writer(QString(), QString(), &log.engine);
    const auto image = patternBitmap(16, 4);
    CaptionSpec visible = firstSpec;
    visible.alpha = {3, 6, 9, 12};
    CaptionSpec invisible = secondSpec;
    invisible.alpha = {0, 0, 0, 0};
    // The temporary captions live until the end of the full expression, so their raw pointers
    // outlast the calls that use them.
    const QByteArray data = toByteArray(writer.createSupFrame(makeCaption(visible, *image).get(), image.get()))
                            + toByteArray(writer.createSupFrame(makeCaption(invisible, *image).get(), image.get()));
    writeFile(path("zero.sup"), data);

    // Has to be on before the read, because the alpha values are replaced while packets are read.
    // The visible caption comes first in the file since it is the one to borrow from.
    log.engine.fixZeroAlpha = true;
    SupDVD reader(path("zero.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 2);
    EXPECT_EQ(reader.getFrameAlpha(1), (QVector<int>{3, 6, 9, 12}));
    EXPECT_EQ(reader.getOriginalFrameAlpha(1), (QVector<int>{0, 0, 0, 0}));
    EXPECT_TRUE(log.logged(
        QStringLiteral("WARNING: Invisible caption due to zero alpha - used alpha info of last caption.\n")));
}

TEST_F(SupDVDTest, DecodeOutsideTheCaptionsThrows)
{
    writeFile(path("two.sup"), twoPackets());
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    // Index 2 is the first one past the two captions.
    for (int index : {2, -1, 1000}) {
        try {
            reader.decode(index);
            ADD_FAILURE() << "no throw for " << index;
        } catch (const QString &text) {
            EXPECT_EQ(text, QStringLiteral("Index: %1 out of bounds.\n").arg(index));
        }
    }
    // Without any captions even index 0 is out of range.
    SupDVD empty(QString(), QString(), &log.engine);
    EXPECT_EQ(empty.getNumFrames(), 0);
    EXPECT_THROW(empty.decode(0), QString);
}

TEST_F(SupDVDTest, AnswersCastsForItsThreeParts)
{
    SupDVD stream(QString(), QString(), &log.engine);
    EXPECT_STREQ(stream.metaObject()->className(), "SupDVD");
    EXPECT_EQ(stream.qt_metacast("SupDVD"), static_cast<void *>(&stream));
    // A base part can lie at another address than the SupDVD object itself. static_cast applies
    // that shift before the conversion to void*, so a metacast that returned the unshifted address
    // would fail here.
    EXPECT_EQ(stream.qt_metacast("Substream"), static_cast<void *>(static_cast<Substream *>(&stream)));
    EXPECT_EQ(stream.qt_metacast("SubstreamDVD"), static_cast<void *>(static_cast<SubstreamDVD *>(&stream)));
    EXPECT_EQ(qobject_cast<Substream *>(&stream), static_cast<Substream *>(&stream));
}

TEST_F(SupDVDTest, SourcePaletteIsTakenOverAndTheSameObjectKept)
{
    SupDVD stream(QString(), QString(), &log.engine);
    // The stream owns the palette once it is set, so the test does not delete it.
    auto *mine = new Palette(16, true);
    stream.setSrcPalette(mine);
    EXPECT_EQ(stream.getSrcPalette(), mine);
    stream.setSrcPalette(mine);   // the same object: must not be deleted
    EXPECT_EQ(stream.getSrcPalette()->getSize(), 16);
}

// Hostile and broken files ------------------------------------------------------------------------

void putWord(QByteArray &data, int at, int value)
{
    data[at] = char((value >> 8) & 0xFF);
    data[at + 1] = char(value & 0xFF);
}
int word(const QByteArray &data, int at) { return (uchar(data[at]) << 8) | uchar(data[at + 1]); }

struct HostileCase {
    const char *name;
    void (*damage)(QByteArray &data);   // applied to a file of two good packets
    const char *error;   // start of the text thrown (no caption kept) or counted as the error; "" for none
    int captions;        // captions held after the read
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class SupDVDHostile : public SupDVDTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(SupDVDHostile, FailsWithATextOrReadsWhatIsThere)
{
    int firstLength = 0;
    QByteArray data = twoPackets(&firstLength);
    // Damage the second packet where a case says so, keeping the first one as a caption read before.
    GetParam().damage(data);
    writeFile(path("bad.sup"), data);

    SupDVD reader(path("bad.sup"), QString(), &log.engine);
    QString error;
    try {
        reader.readAllSupFrames();
    } catch (const QString &text) {
        error = text;
    }
    const QString expected = QString::fromLatin1(GetParam().error);
    // The outcome depends on whether a whole caption was read before the damage. With none, the
    // text is thrown and no error is counted. With one or more, the read returns normally, keeps
    // them and logs the text as one error.
    if (expected.isEmpty() || GetParam().captions > 0) {
        // The captions before the damage stay; the damage is one counted error.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(log.engine.errors, expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) {
            EXPECT_TRUE(log.logged(QStringLiteral("ERROR: ") + expected)) << log.log().toStdString();
        }
    } else {
        EXPECT_TRUE(error.startsWith(expected)) << error.toStdString();
        EXPECT_EQ(log.engine.errors, 0);
    }
    EXPECT_EQ(reader.getNumFrames(), GetParam().captions);

    // Whatever was read decodes or fails with a text.
    for (int i = 0; i < reader.getNumFrames(); ++i) {
        // A QString is an accepted result for damaged data; an exception of another type escapes
        // the loop and fails the test.
        try {
            reader.decode(i);
        } catch (const QString &) {
        }
    }
}

// Offsets of the second packet in the two-packet file: its first packet is a 40 x 20 caption.
int second(const QByteArray &data) { return 10 + word(data, 10); }

// The control block has SPU size - stored offset - 2 bytes and the field data has offset - 2. An
// offset of size - 2 leaves an empty block and passes; size - 1 would leave -1 bytes and fails, as
// do offsets 0 and 1. SPU size 0xFFFF needs 65535 + 10 = 65545 bytes. One trailing byte is too
// short for a packet and counts as a cut one, while longer garbage fails on its identifier.
// second() takes the first packet's size from the data, so a case must call it before changing
// that size.
INSTANTIATE_TEST_SUITE_P(Cases, SupDVDHostile, ::testing::Values(
    HostileCase{"emptyFile", [](QByteArray &d) { d.clear(); }, "SUP file is empty. No subtitles can be read.", 0},
    HostileCase{"noIdentifier", [](QByteArray &d) { d[0] = 'X'; }, "Missing packet identifier at ofs: 00000000", 0},
    HostileCase{"controlOffsetBeyondSpu", [](QByteArray &d) { putWord(d, 12, word(d, 10) - 1); },
                "Invalid control buffer size", 0},
    HostileCase{"controlOffsetZero", [](QByteArray &d) { putWord(d, 12, 0); }, "Invalid control buffer size", 0},
    HostileCase{"controlOffsetOne", [](QByteArray &d) { putWord(d, 12, 1); }, "Invalid control buffer size", 0},
    HostileCase{"spuSizeZero", [](QByteArray &d) { putWord(d, 10, 0); }, "Invalid control buffer size", 0},
    HostileCase{"spuSizeMax", [](QByteArray &d) { putWord(d, 10, 0xFFFF); },
                "Packet at ofs 00000000 is cut off by the end of the SUP file: it needs 65545 bytes, ", 0},
    HostileCase{"secondSpuBeyondFile", [](QByteArray &d) { putWord(d, second(d) + 10, word(d, second(d) + 10) + 1); },
                "Packet at ofs ", 1},
    HostileCase{"headerCut", [](QByteArray &d) { d.truncate(second(d) + 12); },
                "Packet at ofs ", 1},
    HostileCase{"oneByteAfterPackets", [](QByteArray &d) { d.append('S'); },
                "Packet at ofs ", 2},
    HostileCase{"garbageAfterPackets", [](QByteArray &d) { d.append("garbage after the packets"); },
                "Missing packet identifier at ofs: ", 2},
    HostileCase{"secondWithoutIdentifier", [](QByteArray &d) { d[second(d) + 1] = 'Q'; },
                "Missing packet identifier at ofs: ", 1},
    // Still a well-formed SPU shape: the parse and the decoder meet whatever they meet.
    HostileCase{"controlOffsetTwo", [](QByteArray &d) { putWord(d, 12, 2); }, "", 2},
    HostileCase{"controlBlockEmpty", [](QByteArray &d) { putWord(d, 12, word(d, 10) - 2); }, "", 2},
    HostileCase{"firstLinkBeyondSpu", [](QByteArray &d) { putWord(d, 12 + word(d, 12), 0xFFFF); }, "", 2},
    HostileCase{"fieldOffsetsBeyondSpu",
                [](QByteArray &d) {
                    // The 06 command's operands sit 17 bytes into a 28-byte control block.
                    const int block = 10 + word(d, 10) - 28;
                    // These operands say where each of the two fields starts, and both now point
                    // far beyond the small SPU. The block is found from the packet's end, which
                    // works because the first caption is not forced and its last 28 bytes are the
                    // control block.
                    putWord(d, block + 17, 0xFFF0);
                    putWord(d, block + 19, 0xFFF8);
                },
                "", 2},
    HostileCase{"areaHuge",
                [](QByteArray &d) {
                    const int block = 10 + word(d, 10) - 28;
                    // i counts from 1, so bytes 10 to 15 of the block are set. They are the six
                    // operand bytes of the display area, whose four 12-bit coordinates all become
                    // 4095.
                    for (int i = 11; i <= 16; ++i)
                        d[block + i - 1] = char(0xFF);
                },
                "", 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupDVDTest, ControlOffsetOfTwoLeavesNoImageToDecode)
{
    QByteArray data = twoPackets();
    // The control data now starts right behind the offset, which leaves no bytes for the picture.
    // The caption is still kept, with an rleSize of 0, and the failure comes at decode and not at
    // the read.
    putWord(data, 12, 2);
    writeFile(path("two.sup"), data);
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 2);
    EXPECT_EQ(static_cast<SubPictureDVD *>(reader.getSubPicture(0))->rleSize, 0);
    EXPECT_THROW(reader.decode(0), QString);
}

TEST_F(SupDVDTest, MissingFileThrowsTheOpenText)
{
    SupDVD reader(path("none.sup"), QString(), &log.engine);
    try {
        reader.readAllSupFrames();
        FAIL() << "no throw";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' can not be opened for reading: No such file or directory").arg(path("none.sup")));
    }
}

// Every cut of a two-packet file keeps the whole packets before the cut, each of which decodes. A cut
// inside the first packet throws (an empty file too: it holds no packet at all); a cut inside the
// second is one counted error; a cut between packets reads without one.
TEST_F(SupDVDTest, TruncationAtEveryLengthKeepsTheWholePacketsBeforeIt)
{
    int firstLength = 0;
    const QByteArray data = twoPackets(&firstLength);
    const CaptionEnds ends{{firstLength, int(data.size())}};
    const auto read = [&](const QByteArray &cut) {
        writeFile(path("cut.sup"), cut);
        // Each cut gets its own host, so errors of earlier cuts are not carried over. It is
        // declared before the reader, which is given a pointer to its engine, and is therefore
        // destroyed after it.
        CapturingHost quiet{CapturingHost::Active};
        SupDVD reader(path("cut.sup"), QString(), &quiet.engine);
        CutOutcome o = streamOutcome(reader, [&] { reader.readAllSupFrames(); });
        o.errors = quiet.engine.errors;
        return o;
    };
    const auto expected = [&](int length) {
        // With a first packet of L bytes, length L - 1 holds no whole packet and throws, L gives
        // one caption without an error, L + 1 gives one caption and one error, and the full length
        // gives both captions without an error.
        const int whole = ends.completeAt(length);
        return CutOutcome{whole, whole, whole == 0, whole > 0 && !ends.boundary(length) ? 1 : 0};
    };
    sweepTruncations(data, read, expected);
}

// Packet times are unsigned 32-bit fields, an end is the start plus the stop delay: a time beyond
// what a caption can hold ends the read at that caption, naming it, its time and the limit.
struct SupTimeCase {
    const char *name;
    int packet;        // 0 or 1: the packet whose time field is set
    quint32 pts;
    // Signed 64 bits hold 0xFFFFFFFF as a positive number and leave room for the added stop delay.
    qint64 beyond;     // the time reported; with the stop delay for an end
    int captions;
};

class SupDVDTimes : public SupDVDTest, public ::testing::WithParamInterface<SupTimeCase> {};

TEST_P(SupDVDTimes, BeyondTheLimitIsAnErrorNamingTheCaption)
{
    const SupTimeCase &c = GetParam();
    int firstLength = 0;
    QByteArray data = twoPackets(&firstLength);
    // The time field follows the two identifier bytes; the loop below stores it with the low byte
    // first.
    const int at = (c.packet == 0 ? 0 : firstLength) + 2;
    for (int i = 0; i < 4; ++i)
        data[at + i] = char((c.pts >> (8 * i)) & 0xFF);
    writeFile(path("late.sup"), data);
    SupDVD reader(path("late.sup"), QString(), &log.engine);
    // The text numbers captions from 1, while packet counts from 0.
    const QString text = TimeUtil::timeBeyondLimitText(c.packet + 1, c.beyond);
    try {
        reader.readAllSupFrames();
        // Reaching this line means nothing was thrown, which is right only if a caption was kept
        // before the late one. In the case where just the end is too late, the start 2147482647
        // still fits, and the end 89088 ticks later, at 2147571735, does not.
        EXPECT_GT(c.captions, 0) << "no throw";
        EXPECT_EQ(log.engine.errors, 1);
        EXPECT_TRUE(log.logged(QStringLiteral("ERROR: ") + text + QLatin1Char('\n'))) << log.log().toStdString();
    } catch (const QString &thrown) {
        EXPECT_EQ(c.captions, 0) << thrown.toStdString();
        EXPECT_EQ(thrown, text);
    }
    EXPECT_EQ(reader.getNumFrames(), c.captions);
}

// The second caption shows for 90000 ticks, which its stop delay keeps as 87 x 1024.
INSTANTIATE_TEST_SUITE_P(Cases, SupDVDTimes, ::testing::Values(
    SupTimeCase{"firstStartsPastTheSignedRange", 0, 0x80000000u, 0x80000000ll, 0},
    SupTimeCase{"secondStartsAtTheTopOfTheField", 1, 0xFFFFFFFFu, 0xFFFFFFFFll, 1},
    SupTimeCase{"secondEndsPastTheLimit", 1, 0x7FFFFFFFu - 1000, 0x7FFFFFFFll - 1000 + 87 * 1024, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupDVDTest, TimesAtTheLimitAreRead)
{
    int firstLength = 0;
    QByteArray data = twoPackets(&firstLength);
    // The second caption's stop delay is 87 x 1024 = 89088 ticks, so this start puts the end
    // exactly on maxPTS, a time that must still be accepted.
    const quint32 start = quint32(TimeUtil::maxPTS - 87 * 1024);
    for (int i = 0; i < 4; ++i)
        data[firstLength + 2 + i] = char((start >> (8 * i)) & 0xFF);
    writeFile(path("late.sup"), data);
    SupDVD reader(path("late.sup"), QString(), &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 2);
    EXPECT_EQ(reader.getEndTime(1), TimeUtil::maxPTS);
    EXPECT_EQ(log.engine.errors, 0);
}

// The cancel flag is polled before every packet and after the last: a cancel throws the cancel text
// whatever was read before it.
class SupDVDCancel : public SupDVDTest, public ::testing::WithParamInterface<int> {};

TEST_P(SupDVDCancel, ThrowsWhateverWasRead)
{
    const int readBefore = GetParam();
    int firstLength = 0;
    const QByteArray data = twoPackets(&firstLength);
    writeFile(path("two.sup"), data);
    SupDVD reader(path("two.sup"), QString(), &log.engine);
    // The test seam: the host is cleared while the reader is at the last packet it is to read.
    const int lastRead = readBefore == 1 ? 0 : firstLength;
    // The position is reported after the poll for that packet, so the packet under way is still
    // finished. Clearing the flag at position 0 lets the first packet be read, and the poll before
    // the second one throws; clearing it at firstLength leaves the throw to the poll after the
    // last packet.
    QObject::connect(&reader, &SupDVD::currentProgressChanged, [&](int position) {
        if (position == lastRead)
            log.engine.active = false;
    });
    try {
        reader.readAllSupFrames();
        FAIL() << "no throw";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Cancelled by user!"));
    }
    // Captions read before the cancel stay in the stream, and the cancel is not counted as an
    // error.
    EXPECT_EQ(reader.getNumFrames(), readBefore);
    EXPECT_EQ(log.engine.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(AfterPackets, SupDVDCancel, ::testing::Values(1, 2));

// A real stream made by spumux ------------------------------------------------------------------

struct SrtTimes {
    int startMs;
    int endMs;
};

QVector<SrtTimes> readSrtTimes(const QString &fileName)
{
    QVector<SrtTimes> times;
    QFile file(fileName);
    // An unreadable file gives an empty list, which the caller's size check turns into a failure.
    if (!file.open(QIODevice::ReadOnly))
        return times;
    const QString text = QString::fromUtf8(file.readAll());
    // Compiled once and kept. Groups 1 to 4 are the start and groups 5 to 8 the end, each as
    // hours, minutes, seconds and milliseconds.
    static const QRegularExpression line(
        QStringLiteral(R"((\d+):(\d+):(\d+),(\d+) --> (\d+):(\d+):(\d+),(\d+))"));
    // first is the number of the hour group. For 00:01:02,500 the sum is (0 x 60 + 1) x 60 + 2 =
    // 62 seconds, then 62 x 1000 + 500 = 62500.
    const auto ms = [](const QRegularExpressionMatch &m, int first) {
        return ((m.captured(first).toInt() * 60 + m.captured(first + 1).toInt()) * 60 + m.captured(first + 2).toInt())
                   * 1000
               + m.captured(first + 3).toInt();
    };
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        times.append({ms(m, 1), ms(m, 5)});
    }
    return times;
}

TEST_F(SupDVDTest, ReadsTheSpumuxStream)
{
    const QString sup = interopPath("pal_spumux.sup");
    const QString srt = interopPath("dialog.srt");
    const QVector<SrtTimes> times = readSrtTimes(srt);
    // The comparison loop below indexes this list up to 59, so the test must stop here if the SRT
    // file was not read in full.
    ASSERT_EQ(times.size(), 60);

    SupDVD reader(sup, sup, &log.engine);
    reader.readAllSupFrames();
    ASSERT_EQ(reader.getNumFrames(), 60);
    EXPECT_EQ(reader.getStartTime(0), 154 * 900);   // 1.54 s: the SRT's 1 s plus the mux delay

    // Starts land on frames (40 ms at 25 fps); ends also on the 1024-tick grid of the stop delay.
    const int first = reader.getStartTime(0);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        // Both sides are measured from their own first caption, so the mux delay drops out; 90
        // ticks make one millisecond.
        const double startMs = (reader.getStartTime(i) - first) / 90.0;
        const double endMs = (reader.getEndTime(i) - first) / 90.0;
        EXPECT_NEAR(startMs, times[i].startMs - times[0].startMs, 40.0);
        // An end can be off by one frame, 40 ms, and by one step of the stop delay as well, about
        // 11.4 ms.
        EXPECT_NEAR(endMs, times[i].endMs - times[0].startMs, 40.0 + 1024 / 90.0);
        EXPECT_EQ(reader.getSubPicture(i)->width, 720);
        EXPECT_EQ(reader.getSubPicture(i)->height, 576);

        reader.decode(i);
        const Bitmap *image = reader.getBitmap();
        ASSERT_NE(image, nullptr);
        EXPECT_GT(image->getWidth(), 1);
        EXPECT_GT(image->getHeight(), 1);
        // Something is visible: the text of the caption.
        const Palette &colours = *reader.getPalette();
        // Tested in both loop conditions, so the search ends at the first pixel whose alpha is
        // above zero. A caption that decodes to a fully transparent picture fails.
        bool visible = false;
        for (int y = 0; y < image->getHeight() && !visible; ++y)
            for (int x = 0; x < image->getWidth() && !visible; ++x)
                visible = colours.getAlpha(pixel(*image, x, y)) > 0;
        EXPECT_TRUE(visible);
    }
    EXPECT_EQ(log.warningCount(), 0) << log.log().toStdString();
}

} // namespace
