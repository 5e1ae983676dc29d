// Tests of the VobSub stream: SUB packs and IDX index, written and read back, hostile input, a real pair.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "core/TimeUtil.h"
#include "tests/streams/dvd/DvdTestSupport.h"
#include "support/TestData.h"
#include "support/TruncationSweep.h"

namespace {

// Tests SubDVD from both ends: captions are packed into SUB bytes with an IDX beside them, then
// read back intact, altered or cut short. CaptionSpec describes a wanted caption; VobSubFiles
// writes the pair into a temporary directory and keeps the bytes and offsets, so a test can change
// them and write the file again. Reading has a fixed order: readIdx for the times and positions,
// readAllSubFrames for the packs behind them, then decode for one caption. Errors show up as a
// thrown QString or as lines and counts in the CapturingHost.
struct CaptionSpec {
    int start;
    int end;
    bool forced;
    int x;
    int y;
    std::unique_ptr<Bitmap> image;
    QVector<int> pal{0, 1, 2, 3};
    QVector<int> alpha{0, 15, 15, 15};
};

// Searches the second column of the language table for the code and gives its row, the number that
// the host's languageIdx and the stream's getLanguageIdx use. A code that is not in the table
// gives -1.
int languageRow(const char *code)
{
    for (int i = 0; i < languageCount; ++i)
        if (QLatin1String(languages[i][1]) == QLatin1String(code))
            return i;
    return -1;
}

// Base of the file-based tests. The directory is made anew for each test, so files of one test
// cannot reach another, and the host is shared by writer and reader; a test that counts messages
// of the reader clears the log after writing.
class VobSubFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString subName() const { return dir.filePath(QStringLiteral("captions.sub")); }
    QString idxName() const { return dir.filePath(QStringLiteral("captions.idx")); }

    // Copies the numbers and takes the size from the bitmap, so wanted.image must not be null. The
    // result holds no reference to the spec, which may therefore be a temporary; the bitmap has to
    // be handed to the writer separately.
    SubPictureDVD captionFor(const CaptionSpec &wanted) const
    {
        SubPictureDVD caption;
        caption.width = 720;
        caption.height = 576;
        caption.startTime = wanted.start;
        caption.endTime = wanted.end;
        caption.isForced = wanted.forced;
        caption.xOfs = wanted.x;
        caption.yOfs = wanted.y;
        caption.imageWidth = wanted.image->getWidth();
        caption.imageHeight = wanted.image->getHeight();
        caption.pal = wanted.pal;
        caption.alpha = wanted.alpha;
        return caption;
    }

    // Packs every caption into the SUB file and writes the IDX file, as an export does.
    void writePair(const std::vector<CaptionSpec> &specs, Palette *idxPalette = nullptr)
    {
        // The empty names are enough because this object just produces bytes and an IDX file; the
        // SUB file is written below by the test itself.
        SubDVD writer(QString(), QString(), &log.engine);
        QByteArray sub;
        QVector<int> offsets;
        QVector<int> starts;
        for (const CaptionSpec &wanted : specs) {
            SubPictureDVD caption = captionFor(wanted);
            // Read before the append, so it is where this caption's first pack will start; the IDX
            // file gets the same number as filepos.
            offsets << int(sub.size());
            starts << wanted.start;
            sub += toByteArray(writer.createSubFrame(&caption, wanted.image.get()));
        }
        writeFile(subName(), sub);
        // Kept so that tests can patch or cut the bytes and compare the offsets the reader finds
        // with those written.
        subBytes = sub;
        writtenOffsets = offsets;
        SubPictureDVD screen;
        screen.width = 720;
        screen.height = 576;
        Palette fallback(16, true);
        // Without a palette from the caller, the writer's own default DVD colours are copied. The
        // copy lives in this function, so the pointer is valid for the writeIdx call below.
        if (!idxPalette) {
            fallback = *writer.getSrcPalette();
            idxPalette = &fallback;
        }
        writer.writeIdx(idxName(), &screen, offsets, starts, idxPalette);
    }

    // Reads the pair as it lies on disk now, so a test may have replaced either file since
    // writePair. A text thrown by either step passes through to the test. The stream is given a
    // pointer to the fixture's host and should not be kept beyond the test.
    std::unique_ptr<SubDVD> readPair(int language = -1)
    {
        auto stream = std::make_unique<SubDVD>(subName(), idxName(), &log.engine);
        stream->readIdx(language);
        stream->readAllSubFrames();
        return stream;
    }

    QTemporaryDir dir;
    CapturingHost log{CapturingHost::Active};
    QByteArray subBytes;
    QVector<int> writtenOffsets;
};

// ---------------------------------------------------------------------------------------------------
// Write, then read back

TEST_F(VobSubFiles, WrittenPairReadsBack)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 180000, false, 100, 400, framedImage(200, 40, 30, 1)});
    // Noise makes a long SPU: several packs, with the control block split between two of them maybe.
    specs.push_back({270000, 400000, true, 10, 20, framedImage(300, 100, 1, 2)});
    specs.push_back({500040, 600000, false, 0, 0, framedImage(720, 2, 400, 3)});
    // One caption gets a palette and alpha of its own, with a different value in each place, so
    // neither a swapped order nor values taken from a neighbouring caption can go unnoticed.
    specs[1].pal = {4, 5, 6, 7};
    specs[1].alpha = {3, 7, 11, 15};
    Palette idxPalette(16, true);
    // Sixteen different colours: red climbs from 0 to 240, green falls from 255 to 15, and blue
    // wraps at 256, so entry 7 has 7 * 37 = 259, stored as 3.
    for (int i = 0; i < 16; ++i)
        idxPalette.setARGB(i, qRgb(i * 16, 255 - i * 16, (i * 37) & 0xFF));
    log.engine.languageIdx = languageRow("fr");
    writePair(specs, &idxPalette);
    // Three captions in more than three packs: at least one of them must span several, which is
    // the case the noise is there for.
    ASSERT_GT(subBytes.size(), 3 * 2048);

    // Drops what the writer said, so the warning count further down is the reader's alone.
    log.clear();
    auto stream = readPair();
    ASSERT_EQ(stream->getNumFrames(), 3);
    EXPECT_EQ(stream->getNumForcedFrames(), 1);
    EXPECT_TRUE(log.logged(QStringLiteral("\nDetected 1 forced captions.\n")));
    EXPECT_EQ(log.warningCount(), 0) << log.log().toStdString();
    EXPECT_EQ(stream->getLanguageIdx(), languageRow("fr"));
    // The mask leaves out the alpha byte, since an IDX palette entry holds six hex digits of
    // colour and nothing else.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(stream->getSrcPalette()->getARGB(i) & 0xFFFFFFu, idxPalette.getARGB(i) & 0xFFFFFFu) << i;

    for (int i = 0; i < 3; ++i) {
        const CaptionSpec &wanted = specs[size_t(i)];
        EXPECT_EQ(stream->getStartTime(i), wanted.start);
        // The SPU holds the display time in whole units of 1024 ticks and the rest is lost.
        // Caption 1 lasts 130000 ticks, 126 units or 129024, so it ends at 399024 and not at
        // 400000. The starts are whole milliseconds and come back exactly.
        EXPECT_EQ(stream->getEndTime(i), wanted.start + (wanted.end - wanted.start) / 1024 * 1024);
        EXPECT_EQ(stream->isForced(i), wanted.forced);
        EXPECT_EQ(stream->getStartOffset(i), writtenOffsets[i]);
        EXPECT_EQ(stream->getFramePal(i), wanted.pal);
        EXPECT_EQ(stream->getFrameAlpha(i), wanted.alpha);
        EXPECT_EQ(stream->getOriginalFrameAlpha(i), wanted.alpha);
        stream->decode(i);
        const SubPicture *caption = stream->getSubPicture(i);
        EXPECT_EQ(caption->getXOffset(), wanted.x);
        EXPECT_EQ(caption->getYOffset(), wanted.y);
        EXPECT_EQ(caption->getImageWidth(), wanted.image->getWidth());
        EXPECT_EQ(caption->getImageHeight(), wanted.image->getHeight());
        EXPECT_TRUE(samePixels(*wanted.image, *stream->getBitmap())) << "caption " << i;
    }
}

TEST_F(VobSubFiles, DecodeOutOfRangeThrows)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({0, 90000, false, 0, 0, framedImage(16, 4, 3, 4)});
    writePair(specs);
    auto stream = readPair();
    // With a single caption the valid index is 0, so these are its two direct neighbours.
    for (int index : {-1, 1}) {
        try {
            stream->decode(index);
            FAIL() << "no error for " << index;
        } catch (const QString &text) {
            EXPECT_EQ(text, QStringLiteral("Index: %1 out of bounds.\n").arg(index));
        }
    }
}

// The progress runs from 0 to the number of captions: a position for each caption as it is
// reached, and the total at the end, so three captions give the four values 0, 1, 2, 3. The log
// lines count from 1.
TEST_F(VobSubFiles, ProgressAndCaptionLines)
{
    std::vector<CaptionSpec> specs;
    for (int i = 0; i < 3; ++i)
        specs.push_back({i * 90000, i * 90000 + 45000, false, 0, 0, framedImage(16, 4, 3, quint32(i))});
    writePair(specs);
    SubDVD stream(subName(), idxName(), &log.engine);
    // Both spies are attached before readIdx, so a signal sent by either reading step is counted.
    QSignalSpy maximum(&stream, &SubDVD::maxProgressChanged);
    QSignalSpy current(&stream, &SubDVD::currentProgressChanged);
    stream.readIdx(-1);
    stream.readAllSubFrames();
    ASSERT_EQ(maximum.count(), 1);
    EXPECT_EQ(maximum[0][0].toInt(), 3);
    ASSERT_EQ(current.count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(current[i][0].toInt(), i);
    EXPECT_TRUE(log.logged(QStringLiteral("# 1\n")));
    EXPECT_TRUE(log.logged(QStringLiteral("# 3\n")));
}

// A stream made without files must still answer casts and hand out an empty bitmap and a
// four-colour palette, because a caller may ask before anything has been read.
TEST_F(VobSubFiles, AnswersInterfaceCasts)
{
    SubDVD stream(QString(), QString(), &log.engine);
    QObject *object = &stream;
    // qobject_cast finds an interface just when the class declares it to Qt's meta-object system.
    // The result is compared with the plain conversion because a second base class may lie at
    // another address within the object.
    EXPECT_EQ(qobject_cast<Substream *>(object), static_cast<Substream *>(&stream));
    EXPECT_EQ(qobject_cast<SubstreamDVD *>(object), static_cast<SubstreamDVD *>(&stream));
    EXPECT_STREQ(stream.metaObject()->className(), "SubDVD");
    EXPECT_EQ(stream.getBitmap()->getWidth(), 0);
    EXPECT_EQ(stream.getPalette()->getSize(), 4);
}

// ---------------------------------------------------------------------------------------------------
// Pack layout

// A caption whose even and odd fields plus its 28-byte control block make exactly `total` bytes:
// one line of k single pixels (one nibble each) then a run to the line's end (4 nibbles).
std::unique_ptr<Bitmap> imageForTotal(int total)
{
    // Solves the size for k. The line takes k + 4 nibbles, which is total - 32 bytes; the other 32
    // are the 28 of the control block and 4 more bytes in the two fields. For a total of 100, k is
    // 2 * 68 - 4 = 132, and 136 nibbles make 68 bytes.
    const int k = 2 * (total - 32) - 4;
    auto image = std::make_unique<Bitmap>(k + 64, 1, 0);
    uchar *line = image->getIndexedImage()->scanLine(0);
    // Alternating 1 and 2 keeps neighbouring pixels different, so the encoder cannot join them
    // into a run and spends one nibble on each. The 64 pixels behind them stay 0 and form the
    // closing run.
    for (int x = 0; x < k; ++x)
        line[x] = uchar(1 + (x & 1));
    return image;
}

// The numbers follow from the room in a pack. The first holds 2048 - 33 = 2015 bytes after its
// headers, a later one 2048 - 24 = 2024, and a data packet that reaches the end of its pack has
// PES length 2028. With 1 to 5 bytes left over the first packet is stuffed; from 6 on a padding
// packet fits, whose own start code and length take 6, so its length field is the rest minus 6.
struct LayoutCase {
    const char *name;
    int total;          // bytes of fields and control block
    int packs;
    int stuffing;       // PES stuffing bytes in the first packet
    int padding;        // length field of the padding packet, -1 for none
    int lastPesLength;  // PES length of the last pack's data packet
};

// WithParamInterface adds the parameter to a fixture that already has a test base class;
// TestWithParam would bring in a second one.
class PackLayout : public VobSubFiles, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PackLayout, EveryPackHolds2048ValidBytes)
{
    const LayoutCase &c = GetParam();
    auto image = imageForTotal(c.total);
    SubDVD writer(QString(), QString(), &log.engine);
    SubPictureDVD caption;
    caption.height = 576;
    caption.endTime = 90000;
    caption.alpha = {0, 15, 15, 15};
    caption.imageWidth = image->getWidth();
    caption.imageHeight = 1;
    const QVector<uchar> out = writer.createSubFrame(&caption, image.get());
    ASSERT_EQ(out.size(), c.packs * 2048);

    // Reads two bytes with the high one first, the order used for the start codes and length
    // fields of a program stream.
    const auto word = [&](int i) { return out[i] * 256 + out[i + 1]; };
    int lastPes = -1;
    int padding = -1;
    for (int pack = 0; pack < c.packs; ++pack) {
        const int base = pack * 2048;
        EXPECT_EQ(word(base), 0x0000);
        EXPECT_EQ(word(base + 2), 0x01BA);
        // The pack header is 14 bytes long here; after it the walk goes from packet to packet by
        // their own length fields, so one wrong length makes the next start code check fail.
        int p = base + 14;
        while (p < base + 2048) {
            ASSERT_EQ(word(p), 0x0000);
            ASSERT_TRUE(word(p + 2) == 0x01BD || word(p + 2) == 0x01BE) << "pack " << pack << " at " << p;
            const int length = word(p + 4);
            if (word(p + 2) == 0x01BE) {
                padding = length;
            } else {
                // Overwritten by each pack, so what remains belongs to the last one. The padding
                // length is kept in the same way, and a padding packet in an earlier pack would
                // break the cases that expect -1.
                lastPes = length;
                if (pack == 0) {
                    // Byte 22 of the first pack is the length of the PES header data: 5 bytes of
                    // PTS plus the stuffing. Changing it moves everything behind it, the substream
                    // id included.
                    EXPECT_EQ(out[p + 8], 5 + c.stuffing);
                }
            }
            // The length field counts what comes after it, so the 6 bytes of start code and length
            // are added.
            p += 6 + length;
        }
        // The loop ends as soon as p reaches or passes the boundary; equality shows that the
        // packets fill the pack exactly and none runs into the next.
        EXPECT_EQ(p, base + 2048) << "pack " << pack << " overruns";
    }
    EXPECT_EQ(padding, c.padding);
    EXPECT_EQ(lastPes, c.lastPesLength);

    // The reader takes the packs back without complaint.
    writeFile(subName(), toByteArray(out));
    TestSubDVD reader(subName(), QString(), &log.engine);
    // readSubFrame is called directly, without an index or readAllSubFrames before it, so the file
    // buffer has to be set by hand first.
    reader.openFile(subName());
    log.clear();
    SubPictureDVD back;
    reader.readSubFrame(&back, int(out.size()));
    EXPECT_EQ(log.warningCount(), 0) << log.log().toStdString();
    // What is left without the control block is the run-length data. The image has one line, so
    // the second field holds no pixels and begins 2 bytes before the end of that data.
    EXPECT_EQ(back.rleSize, c.total - 28);
    EXPECT_EQ(back.oddOfs, c.total - 28 - 2);
}

// Totals on both sides of each limit. 4036 bytes show the stuffing rule across packs: three bytes
// of stuffing leave room for 2012 in the first pack, the other 2024 fill the second to its end,
// and its PES length is therefore the full 2028.
INSTANTIATE_TEST_SUITE_P(
    Totals, PackLayout,
    ::testing::Values(LayoutCase{"exactlyOnePack", 2015, 1, 0, -1, 2028},
                      LayoutCase{"onePackOneSpare", 2014, 1, 1, -1, 2028},
                      LayoutCase{"onePackThreeSpare", 2012, 1, 3, -1, 2028},
                      LayoutCase{"onePackSixSpareGivesEmptyPadding", 2009, 1, 0, 0, 2028 - 6},
                      LayoutCase{"smallCaption", 100, 1, 0, 2015 - 100 - 6, 113},
                      LayoutCase{"oneByteIntoSecondPack", 2016, 2, 0, 2017, 5},
                      LayoutCase{"twoFullPacks", 4039, 2, 0, -1, 2028},
                      LayoutCase{"threePacks", 4040, 3, 0, 2023 - 6, 5},
                      // 1 to 5 spare bytes in the last pack become stuffing of the first packet.
                      LayoutCase{"twoPacksOneSpare", 4038, 2, 1, -1, 2028},
                      LayoutCase{"twoPacksThreeSpare", 4036, 2, 3, -1, 2028},
                      LayoutCase{"twoPacksFiveSpare", 4034, 2, 5, -1, 2028},
                      LayoutCase{"twoPacksSixSpare", 4033, 2, 0, 0, 2028 - 6},
                      LayoutCase{"threePacksTwoSpare", 6061, 3, 2, -1, 2028}),
    [](const auto &info) { return std::string(info.param.name); });

// The expected bytes are the 33 bits of the time split into 3, 15 and 15, with a 1 as marker bit
// after each part and the digit 2 in front for a PTS without a DTS.
struct PtsCase {
    const char *name;
    int start;
    std::vector<int> bytes;
};

class PtsBytes : public VobSubFiles, public ::testing::WithParamInterface<PtsCase> {};

TEST_P(PtsBytes, StartTimeBecomesPtsField)
{
    auto image = std::make_unique<Bitmap>(8, 2, 1);
    SubDVD writer(QString(), QString(), &log.engine);
    SubPictureDVD caption;
    caption.height = 576;
    caption.startTime = GetParam().start;
    caption.endTime = GetParam().start;
    const QVector<uchar> out = writer.createSubFrame(&caption, image.get());
    // The PTS field takes bytes 23 to 27: 14 of pack header, 6 of start code and length, and 3 of
    // PES flags and header length come before it.
    QVector<uchar> pts(out.begin() + 23, out.begin() + 28);
    QVector<uchar> expected;
    for (int b : GetParam().bytes)
        expected.append(uchar(b));
    EXPECT_EQ(pts, expected);
}

// For 90000 the top three bits are 0, giving 0x21. Bits 29 to 22 are 0, bits 21 to 15 are 2, which
// with the marker makes 0x05, bits 14 to 7 are 191 or 0xBF, and the last seven are 16, which with
// the marker makes 0x21.
INSTANTIATE_TEST_SUITE_P(
    Starts, PtsBytes,
    ::testing::Values(PtsCase{"oneSecond", 90000, {0x21, 0x00, 0x05, 0xBF, 0x21}},
                      PtsCase{"zero", 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
                      PtsCase{"largest", INT_MAX, {0x23, 0xFF, 0xFF, 0xFF, 0xFF}},
                      // A negative time becomes the 33-bit two's complement: its top bit is set too.
                      PtsCase{"minusOne", -1, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}},
                      PtsCase{"minusOneSecond", -90000, {0x2F, 0xFF, 0xFB, 0x40, 0xE1}}),
    [](const auto &info) { return std::string(info.param.name); });

// The SPU size is a field of two bytes, so a longer caption cannot be described. It has to be
// refused, because a size cut to 16 bits would look like a valid short caption to a player.
TEST_F(VobSubFiles, TooLargeCaptionThrows)
{
    // Noise over 600 x 400 needs far more than 65535 bytes.
    auto image = framedImage(600, 400, 1, 9);
    SubDVD writer(QString(), QString(), &log.engine);
    SubPictureDVD caption;
    caption.height = 576;
    try {
        writer.createSubFrame(&caption, image.get());
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_TRUE(text.contains(QStringLiteral("caption too large"))) << text.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Interleaved language streams

TEST_F(VobSubFiles, PacksOfOtherStreamBetweenCaptionPacksArePassedOver)
{
    // Stream 1: one caption of several packs; a small stream-0 caption pack sits after its first pack.
    auto image = framedImage(300, 60, 1, 5);
    SubDVD writer(QString(), QString(), &log.engine);
    // The spec owns a bitmap made from the same arguments as image. Either serves for writing;
    // image is kept apart for the comparison at the end.
    CaptionSpec wanted{90000, 180000, false, 50, 60, framedImage(300, 60, 1, 5)};
    SubPictureDVD caption = captionFor(wanted);
    QVector<uchar> mine = writer.createSubFrame(&caption, image.get());
    ASSERT_GE(mine.size(), 2 * 2048);
    // Stuffing in the first packet pushes the substream id back, so its place is computed from the
    // header length: 23 + 5 bytes of PTS + stuffing.
    const int stuffing = mine[22] - 5;
    mine[28 + stuffing] = 0x21;
    // Later packs carry no PTS, so their substream id follows the header length directly, at byte
    // 23. It must be changed in each pack, or the reader would take the rest of the caption for
    // data of stream 0.
    for (int pack = 1; pack < mine.size() / 2048; ++pack)
        mine[pack * 2048 + 23] = 0x21;
    // The spec is a temporary and its bitmap is gone after this line, so the same picture is made
    // again below for the writer.
    SubPictureDVD small = captionFor({0, 90000, false, 0, 0, framedImage(16, 4, 3, 6)});
    auto smallImage = framedImage(16, 4, 3, 6);
    const QVector<uchar> other = writer.createSubFrame(&small, smallImage.get());
    ASSERT_EQ(other.size(), 2048);

    // Pack 0 belongs to the wanted caption, pack 1 to the other stream, and from pack 2 at offset
    // 4096 the wanted caption goes on. The reader has to step over 2048 bytes in the middle of one
    // SPU.
    QByteArray sub = toByteArray(mine.mid(0, 2048)) + toByteArray(other) + toByteArray(mine.mid(2048));
    writeFile(subName(), sub);
    // langidx 1 selects the second stream, and the timestamp stands under its id line. The first
    // stream has no timestamp here; its pack turns up just as something lying in between.
    writeFile(idxName(), QByteArray("# VobSub index file, v7\nsize: 720x576\nlangidx: 1\n"
                                    "id: en, index: 0\n"
                                    "id: de, index: 1\ntimestamp: 00:00:01:000, filepos: 000000000\n"));
    log.clear();
    auto stream = readPair();
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->streamIndex, 1);
    // The stream-0 packet ends before its padding packet, not on the pack boundary.
    EXPECT_TRUE(log.logged(QStringLiteral("Offset to next fragment is invalid. Fixed to: 00001000\n")));
    EXPECT_FALSE(log.logged(QStringLiteral("inconsistent")));
    stream->decode(0);
    EXPECT_TRUE(samePixels(*image, *stream->getBitmap()));
}

// ---------------------------------------------------------------------------------------------------
// Hostile packs

enum class Outcome { Succeeds, Throws, Either };

// How a row is judged: Either leaves that step unchecked, readText counts when the read is to
// throw and decodeText when the decode is. A warning is looked for after a read that was not
// expected to throw, also when the outcome is Either. The edits are made in turn on a copy of one
// valid pack.
struct PackMutation {
    const char *name;
    std::vector<std::pair<int, int>> edits;   // (byte position, new value)
    Outcome read;
    const char *readText;
    Outcome decode;
    const char *decodeText;
    const char *warning;
};

class HostilePack : public VobSubFiles, public ::testing::WithParamInterface<PackMutation> {};

// Most rows change one field and keep the rest valid, so the outcome can be put down to that
// field. For example 0xF9 at byte 13 has 1 in its low three bits, the count of pack stuffing
// bytes, and the reader then looks for the packet at 14 + 1, offset 0000000f.
TEST_P(HostilePack, GivesClearTextOrWarning)
{
    const PackMutation &c = GetParam();
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 180000, false, 10, 10, framedImage(40, 10, 5, 7)});
    writePair(specs);
    QByteArray sub = subBytes;
    // One caption in one pack, so the byte positions in the table are also positions in the file.
    ASSERT_EQ(sub.size(), 2048);
    for (const auto &edit : c.edits)
        sub[edit.first] = char(edit.second);
    writeFile(subName(), sub);
    log.clear();

    // Built here rather than with readPair, because readIdx has to succeed for each row: a text
    // thrown there is not caught and fails the test, while the read of the packs may throw.
    auto stream = std::make_unique<SubDVD>(subName(), idxName(), &log.engine);
    stream->readIdx(-1);
    QString readError;
    try {
        stream->readAllSubFrames();
    } catch (const QString &text) {
        // An empty text is replaced, since an empty readError means below that nothing was thrown.
        readError = text.isEmpty() ? QStringLiteral("?") : text;
    }
    if (c.read == Outcome::Succeeds) {
        EXPECT_TRUE(readError.isEmpty()) << readError.toStdString();
    }
    if (c.read == Outcome::Throws) {
        EXPECT_TRUE(readError.contains(QString::fromLatin1(c.readText))) << readError.toStdString();
        // A stream whose read threw has nothing to decode, so the decode and warning columns do
        // not apply.
        return;
    }
    if (c.warning) {
        EXPECT_TRUE(log.logged(QString::fromLatin1(c.warning))) << log.log().toStdString();
    }
    // Reached with an error just in rows that allow Either; the throw is accepted and there is no
    // caption to decode.
    if (!readError.isEmpty())
        return;
    QString decodeError;
    try {
        stream->decode(0);
    } catch (const QString &text) {
        decodeError = text.isEmpty() ? QStringLiteral("?") : text;
    }
    if (c.decode == Outcome::Succeeds) {
        EXPECT_TRUE(decodeError.isEmpty()) << decodeError.toStdString();
    }
    if (c.decode == Outcome::Throws) {
        EXPECT_TRUE(decodeError.contains(QString::fromLatin1(c.decodeText))) << decodeError.toStdString();
    }
}

// Byte positions in a single-pack caption: 13 pack stuffing, 14 PES start, 18-19 PES length, 21 PTS flag,
// 22 header data length, 28 substream id, 29-30 SPU size, 31-32 control offset.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostilePack,
    ::testing::Values(
        PackMutation{"intact", {}, Outcome::Succeeds, "", Outcome::Succeeds, "", nullptr},
        PackMutation{"packStartCode", {{3, 0xBB}}, Outcome::Throws, "Missing packet identifier at ofs 00000000",
                     Outcome::Either, "", nullptr},
        PackMutation{"pesStartCode", {{17, 0xBE}}, Outcome::Throws,
                     "at ofs 0000000e, where the first caption's should be, stands a packet of stream be (padding)",
                     Outcome::Either, "", nullptr},
        PackMutation{"packStuffingMovesPes", {{13, 0xF9}}, Outcome::Throws,
                     "Missing packet identifier at ofs 0000000f", Outcome::Either, "", nullptr},
        PackMutation{"spuSmallerThanControl", {{29, 0x00}, {30, 0x01}}, Outcome::Throws,
                     "Invalid control buffer size", Outcome::Either, "", nullptr},
        // The SPU's bytes lie outside every packet up to the end of the file: it is not all there.
        PackMutation{"pesLengthTooShort", {{18, 0x00}, {19, 0x0A}}, Outcome::Throws,
                     "SPU of the caption at ofs 00000000 is incomplete at the end of the SUB file (2048 bytes)",
                     Outcome::Either, "", nullptr},
        PackMutation{"pesLengthBeyondFile", {{18, 0xFF}, {19, 0xFF}}, Outcome::Succeeds, "", Outcome::Succeeds, "",
                     nullptr},
        PackMutation{"controlOffsetZero", {{31, 0x00}, {32, 0x00}}, Outcome::Succeeds, "", Outcome::Throws,
                     "Corrupt buffer offset information", "clamped"},
        PackMutation{"controlOffsetOne", {{31, 0x00}, {32, 0x01}}, Outcome::Succeeds, "", Outcome::Throws,
                     "Corrupt buffer offset information", "RLE buffer size inconsistent.\n"},
        PackMutation{"controlOffsetBeyondPacket", {{29, 0x80}, {30, 0x30}, {31, 0x7F}, {32, 0xFF}},
                     Outcome::Throws,
                     "SPU of the caption at ofs 00000000 is incomplete at the end of the SUB file (2048 bytes): "
                     "47 of its 47 control bytes are missing",
                     Outcome::Either, "", nullptr},
        PackMutation{"otherStreamId", {{28, 0x21}}, Outcome::Succeeds, "", Outcome::Throws,
                     "Corrupt buffer offset information", "Control buffer size inconsistent.\n"},
        PackMutation{"notFirstPacket", {{21, 0x00}}, Outcome::Succeeds, "", Outcome::Throws,
                     "Corrupt buffer offset information", "Invalid fragment skipped at ofs 00000000\n"},
        PackMutation{"headerLengthHuge", {{22, 0xFF}}, Outcome::Either, "", Outcome::Either, "", nullptr},
        PackMutation{"headerLengthPastPacket", {{22, 0xF0}, {18, 0x00}, {19, 0x10}}, Outcome::Either, "",
                     Outcome::Either, "", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// A packet of another program stream where a caption's subtitle packet should be: what stands there
// is named and, when no pack of the file holds a subtitle packet (a video or audio stream named as a
// SUB file), so is that.
struct ForeignPacketCase {
    const char *name;
    // Goes into the last byte of the PES start code, at byte 17 of a pack. 0xE0 is the first video
    // stream and 0xC0 the first audio stream of a program stream.
    int streamId;
    bool everyPack;     // else only the second caption's pack
    const char *text;   // %1 the SUB file
};

class ForeignPacket : public VobSubFiles, public ::testing::WithParamInterface<ForeignPacketCase> {};

TEST_P(ForeignPacket, IsNamedWithWhatStandsThere)
{
    const ForeignPacketCase &c = GetParam();
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 180000, false, 10, 10, framedImage(40, 10, 5, 7)});
    specs.push_back({270000, 360000, false, 10, 10, framedImage(40, 10, 5, 8)});
    writePair(specs);
    QByteArray sub = subBytes;
    ASSERT_EQ(sub.size(), 4096);
    // Starts at pack 0 to change both packs, or at pack 1 to leave the first caption readable.
    // Each caption fills one pack, as the size check above makes sure.
    for (int pack = c.everyPack ? 0 : 1; pack < 2; ++pack)
        sub[pack * 2048 + 17] = char(c.streamId);
    writeFile(subName(), sub);

    auto stream = std::make_unique<SubDVD>(subName(), idxName(), &log.engine);
    stream->readIdx(-1);
    QString readError;
    try {
        stream->readAllSubFrames();
    } catch (const QString &text) {
        readError = text;
    }
    const QString text = QString::fromUtf8(c.text).arg(subName());
    // The outcome depends on whether a caption was read before the fault. With none the read
    // throws; with one it keeps that caption, logs the same kind of text as an error and returns.
    // The offset 0000080e is 2062, the second pack at 2048 plus its 14 header bytes.
    if (c.everyPack) {
        EXPECT_EQ(readError, text);
    } else {
        EXPECT_EQ(readError, QString());
        EXPECT_EQ(stream->getNumFrames(), 1);
        EXPECT_TRUE(log.logged(QStringLiteral("ERROR: ") + text + QLatin1Char('\n'))) << log.log().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ForeignPacket, ::testing::Values(
    ForeignPacketCase{"videoAlone", 0xE0, true,
                      "No subtitle packets were found in '%1': none of its packs holds a subtitle packet (private "
                      "stream 1); at ofs 0000000e, where the first caption's should be, stands a packet of stream e0 "
                      "(video)"},
    ForeignPacketCase{"audioAlone", 0xC0, true,
                      "No subtitle packets were found in '%1': none of its packs holds a subtitle packet (private "
                      "stream 1); at ofs 0000000e, where the first caption's should be, stands a packet of stream c0 "
                      "(audio)"},
    ForeignPacketCase{"videoAtTheSecondCaption", 0xE0, false,
                      "Missing packet identifier at ofs 0000080e: a packet of stream e0 (video) stands where the "
                      "caption's subtitle packet (private stream 1) should be"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VobSubFiles, CaptionOffsetPastFileThrows)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({0, 90000, false, 0, 0, framedImage(16, 4, 3, 4)});
    writePair(specs);
    // The position still fits into a signed 32-bit number, so the index reader accepts it; the
    // file behind it has 2048 bytes. The failure therefore belongs to the second reading step, and
    // readIdx stands outside the check.
    writeFile(idxName(), QByteArray("size: 720x576\nid: en, index: 0\ntimestamp: 00:00:00:000, filepos: 7ffff000\n"));
    auto stream = std::make_unique<SubDVD>(subName(), idxName(), &log.engine);
    stream->readIdx(-1);
    EXPECT_THROW(stream->readAllSubFrames(), QString);
}

// Every cut of the SUB file, with the IDX naming both captions. Caption 1 is one pack at 0 whose SPU
// ends with its data packet at byte 140; caption 2 fills the packs from 2048 to 10240, its SPU
// ending with the data packet of the last pack. A cut inside caption 1 leaves nothing, so the read
// throws. A later cut keeps caption 1 with one counted error, whether it falls into a pack's headers
// or into caption 2's SPU data: a caption whose SPU is not all there is dropped, never kept to fail
// at its decode. The padding packet behind an SPU is not needed.
TEST_F(VobSubFiles, TruncationSweep)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 180000, false, 10, 10, framedImage(40, 10, 5, 7)});
    specs.push_back({270000, 360000, true, 5, 5, framedImage(200, 80, 1, 8)});
    writePair(specs);
    ASSERT_EQ(writtenOffsets, (QVector<int>{0, 2048}));
    // Caption 2 takes four packs, 2048 to 10240. The limits used by expected rest on this layout,
    // so a change in the writer stops the test here and not somewhere in the sweep.
    ASSERT_EQ(subBytes.size(), 10240);
    // The data packet of a pack starts at byte 14 of it; its length field follows the start code.
    const auto dataPacketEnd = [&](int pack) {
        // Start of the pack, 14 bytes of pack header and 6 of start code and length, then the PES
        // length, high byte first. For pack 0 that is 20 + 120 = 140. The casts are needed because
        // char may be signed and a byte from 0x80 up would turn negative.
        return pack + 20 + (uchar(subBytes[pack + 18]) << 8 | uchar(subBytes[pack + 19]));
    };
    const int firstEnd = dataPacketEnd(0);
    const int secondEnd = dataPacketEnd(4 * 2048);
    ASSERT_EQ(firstEnd, 140);
    const auto read = [&](const QByteArray &cut) {
        writeFile(subName(), cut);
        // A new host for each cut, so the errors counted belong to that cut alone. The IDX file
        // stays as writePair left it and goes on naming both captions.
        CapturingHost host{CapturingHost::Active};
        SubDVD stream(subName(), idxName(), &host.engine);
        stream.readIdx(-1);
        CutOutcome o = streamOutcome(stream, [&] { stream.readAllSubFrames(); });
        o.errors = host.engine.errors;
        return o;
    };
    const auto expected = [&](int length) {
        // A cut to n bytes keeps bytes 0 to n - 1. With 140 bytes caption 1 is whole and with 139
        // its last byte is missing, which is why the comparison is a plain less-than. The same
        // holds for secondEnd.
        if (length < firstEnd)
            return CutOutcome{0, 0, true, 0};
        if (length < secondEnd)
            return CutOutcome{1, 1, false, 1};
        return CutOutcome{2, 2, false, 0};
    };
    sweepTruncations(subBytes, read, expected);
}

// A cut caption gives one counted error naming where it lies, the verbatim note, and the forced count
// of the captions kept; the progress still ends at the number of captions the index lists.
TEST_F(VobSubFiles, CutCaptionIsDroppedWithACountedError)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 180000, false, 10, 10, framedImage(40, 10, 5, 7)});
    specs.push_back({270000, 360000, true, 5, 5, framedImage(200, 80, 1, 8)});
    writePair(specs);
    // 5000 lies in the third pack of the file, 4096 to 6143, which is the second pack of caption
    // 2. Its first pack is complete, so the reader learns the SPU size and can tell that data is
    // missing.
    writeFile(subName(), subBytes.left(5000));
    // Switched on after writing, so that the note about captions not imported, looked for below,
    // is given by the reader.
    log.engine.verbatim = true;
    SubDVD stream(subName(), idxName(), &log.engine);
    QSignalSpy current(&stream, &SubDVD::currentProgressChanged);
    stream.readIdx(-1);
    stream.readAllSubFrames();
    ASSERT_EQ(stream.getNumFrames(), 1);
    // The forced caption is the one dropped; a flag counted before the SPU was found to be
    // incomplete would show as 1.
    EXPECT_EQ(stream.getNumForcedFrames(), 0);
    EXPECT_EQ(log.engine.errors, 1);
    EXPECT_TRUE(log.logged(QStringLiteral("ERROR: SPU of the caption at ofs 00000800 is incomplete at the end of the "
                                          "SUB file (5000 bytes): ")))
        << log.log().toStdString();
    EXPECT_TRUE(log.logged(QStringLiteral("Probably not all caption imported due to error.\n")));
    EXPECT_TRUE(log.logged(QStringLiteral("\nDetected 0 forced captions.\n")));
    ASSERT_GE(current.count(), 1);
    EXPECT_EQ(current.last().at(0).toInt(), 2);
}

// An end time beyond what a caption can hold (the start from the index, the stop delay from the SPU)
// drops that caption with a counted error naming it, its end time and the limit.
TEST_F(VobSubFiles, EndTimeBeyondTheLimitDropsTheCaption)
{
    std::vector<CaptionSpec> specs;
    specs.push_back({90000, 135000, false, 10, 10, framedImage(40, 10, 5, 7)});
    specs.push_back({180000, 360000, false, 10, 10, framedImage(40, 10, 5, 7)});
    specs.push_back({450000, 540000, false, 10, 10, framedImage(40, 10, 5, 7)});
    writePair(specs);
    // The index's time offset moves caption 2 to a second before the limit: its two seconds do not fit,
    // and caption 3 starts beyond it, which the index reader reports already.
    const qint64 offsetMs = (TimeUtil::maxPTS - 181000) / 90;
    // The offset is in milliseconds and 90 ticks make one. Rounded down, it puts caption 2 between
    // 1000 and 1089 ticks before the limit, which leaves its start valid while its display time
    // crosses the limit.
    QByteArray idx = readFile(idxName());
    // A replace that finds nothing changes nothing and says nothing, so the line is checked first.
    ASSERT_TRUE(idx.contains("time offset: 0\n"));
    idx.replace("time offset: 0\n", QByteArray("time offset: ") + QByteArray::number(offsetMs) + '\n');
    writeFile(idxName(), idx);
    log.clear();
    auto stream = readPair();
    ASSERT_EQ(stream->getNumFrames(), 1);
    // The offset moves the start and leaves the duration alone: 45000 ticks are 43 units of 1024,
    // or 44032.
    EXPECT_EQ(stream->getEndTime(0), 90000 + offsetMs * 90 + 45000 / 1024 * 1024);
    // One error from each reading step: caption 3 is refused by its start in the index, caption 2
    // once the stop delay in its SPU is known.
    EXPECT_EQ(log.engine.errors, 2);
    // Its 180000 ticks become 175 units of 1024, or 179200. The sum is 64 bits wide because it
    // exceeds what the reader accepts as a time.
    const qint64 end = 180000 + offsetMs * 90 + 180000 / 1024 * 1024;
    EXPECT_TRUE(log.logged(QStringLiteral("ERROR: ") + TimeUtil::timeBeyondLimitText(2, end) + QLatin1Char('\n')))
        << log.log().toStdString();
    EXPECT_TRUE(log.logged(QStringLiteral("ERROR: ") + TimeUtil::timeBeyondLimitText(3, 450000 + offsetMs * 90)
                           + QLatin1Char('\n')));
}

// The cancel flag is polled before every caption and once after the last: a cancel ends the read with
// the cancel text, also when captions were read before it, and nothing after the cancel is read.
class VobSubCancel : public VobSubFiles, public ::testing::WithParamInterface<int> {};

TEST_P(VobSubCancel, ThrowsWhateverWasRead)
{
    // The number of captions that are to be read in full before the cancel takes hold.
    const int readBefore = GetParam();
    std::vector<CaptionSpec> specs;
    for (int i = 0; i < 3; ++i)
        specs.push_back({i * 90000, i * 90000 + 45000, false, 0, 0, framedImage(16, 4, 3, quint32(i))});
    writePair(specs);
    SubDVD stream(subName(), idxName(), &log.engine);
    // The test seam: the host is cleared while the reader is at the last caption it is to read.
    QObject::connect(&stream, &SubDVD::currentProgressChanged, [&](int position) {
        // The position is sent before the caption with that index is read. Clearing the flag at
        // position readBefore - 1 lets that caption finish, and the poll after it sees the cancel.
        if (position == readBefore - 1)
            log.engine.active = false;
    });
    stream.readIdx(-1);
    log.clear();
    try {
        stream.readAllSubFrames();
        FAIL() << "no throw";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Cancelled by user!"));
    }
    // A cancel is the user's wish and must not be counted as an error.
    EXPECT_EQ(log.engine.errors, 0);
    // Counts the lines that are nothing but a caption number, one for each caption the reader took
    // up. More than readBefore would mean it went on after the cancel.
    EXPECT_EQ(log.engine.lines.filter(QRegularExpression(QStringLiteral("^# \\d+\n$"))).size(), readBefore);
}

// With 3 the flag is cleared during the last caption, which only the poll after the loop can
// notice; 1 and 2 are caught before the next caption.
INSTANTIATE_TEST_SUITE_P(AfterCaptions, VobSubCancel, ::testing::Values(1, 2, 3));

// ---------------------------------------------------------------------------------------------------
// IDX reading

class IdxLines : public VobSubFiles {
protected:
    // Writes the index alone. No SUB file is needed, because readIdx takes times, positions and
    // settings from the text and the packs are not looked at until readAllSubFrames.
    std::unique_ptr<SubDVD> readIdxText(const QByteArray &text, int language = -1)
    {
        writeFile(idxName(), text);
        auto stream = std::make_unique<SubDVD>(subName(), idxName(), &log.engine);
        stream->readIdx(language);
        return stream;
    }
};

// A row with neither text expects the line to be read or passed over without a throw. A row with
// thrown compares the whole message, while logged looks for its text within the log.
struct IdxRow {
    const char *name;
    const char *line;
    const char *thrown;   // nullptr: the read succeeds
    const char *logged;   // nullptr: nothing to look for
};

class HostileIdxLine : public IdxLines, public ::testing::WithParamInterface<IdxRow> {};

TEST_P(HostileIdxLine, ThrowsOrReports)
{
    const IdxRow &c = GetParam();
    // The line under test stands after a valid size and before the id line and a valid caption. A
    // size in the row therefore replaces the first one, a timestamp in the row is caption 1, and a
    // time offset acts on the caption that follows.
    const QByteArray text = QByteArray("# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n") + c.line +
                            "\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n";
    QString error;
    try {
        readIdxText(text);
    } catch (const QString &thrown) {
        error = thrown;
    }
    if (c.thrown) {
        EXPECT_EQ(error, QString::fromLatin1(c.thrown));
    } else {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    if (c.logged) {
        EXPECT_TRUE(log.logged(QString::fromLatin1(c.logged))) << log.log().toStdString();
    }
}

// The limit is tried from both sides: 06:37:40:929 is accepted and 930 is not. A time offset of
// 23860929 ms plus the caption's own second makes 23861929 ms, which is the 06:37:41.929 in the
// text. Palette and filepos values of 80000000 and more are refused because they need 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostileIdxLine,
    ::testing::Values(
        IdxRow{"blank", "   ", nullptr, nullptr}, IdxRow{"comment", "# note: with colon", nullptr, nullptr},
        IdxRow{"unknownKey", "frobnicate: 5", nullptr, nullptr},
        IdxRow{"capitalKey", "Size: 640x480", nullptr, nullptr},
        IdxRow{"ignoredKeys", "scale: 100%, 100%", nullptr, nullptr},
        IdxRow{"noColon", "noColonHere", nullptr, "ERROR: Illegal key: noColonHere\n"},
        IdxRow{"colonLast", "key:", nullptr, "ERROR: Illegal key: key:\n"},
        IdxRow{"capitalX", "size: 720X576", "Illegal size: 720X576", nullptr},
        IdxRow{"widthOne", "size: 1x576", "Illegal screen width: 1", nullptr},
        IdxRow{"heightNotNumber", "size: 720xabc", "Illegal screen height: abc", nullptr},
        IdxRow{"originOnePart", "org: 10", "Illegal origin: 10", nullptr},
        IdxRow{"originX", "org: a, 0", "Illegal x origin: a", nullptr},
        IdxRow{"originYNegative", "org: 0, -5", "Illegal y origin: -5", nullptr},
        IdxRow{"palette17", "palette: 0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10",
               "Illegal palette definition: 0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10", nullptr},
        IdxRow{"paletteEmptyEntry", "palette: 000000,,ffffff", "Illegal palette entry: ", nullptr},
        IdxRow{"paletteNotHex", "palette: zzzzzz", "Illegal palette entry: zzzzzz", nullptr},
        IdxRow{"paletteBeyond31Bits", "palette: 000000, ffffffff", "Illegal palette entry:  ffffffff", nullptr},
        IdxRow{"langidxNotNumber", "langidx: x", "Illegal language idx: -1", nullptr},
        IdxRow{"langidxNoStream", "langidx: 3",
               "langidx: 3 does not match an index in the IDX file. Unable to read any subpictures.", nullptr},
        IdxRow{"timeOffsetText", "time offset: abc", "Illegal time offset: abc", nullptr},
        IdxRow{"timeOffsetOverflow", "time offset: 99999999999", "Illegal time offset: 99999999999", nullptr},
        IdxRow{"timestampNoComma", "timestamp: 00:00:01:000", "Illegal timestamp entry: 00:00:01:000", nullptr},
        IdxRow{"timestampThreeFields", "timestamp: 00:00:01, filepos: 0", "Illegal timestamp: 00:00:01", nullptr},
        IdxRow{"timestampBeyondTicks", "timestamp: 99999:00:00:000, filepos: 0",
               "Caption 1 is at 99999:00:00.000, outside the times a caption can have (00:00:00.000 to "
               "06:37:40.929).",
               nullptr},
        IdxRow{"timestampJustBeyondTicks", "timestamp: 06:37:40:930, filepos: 0",
               "Caption 1 is at 06:37:40.930, outside the times a caption can have (00:00:00.000 to "
               "06:37:40.929).",
               nullptr},
        IdxRow{"timestampAtTheLimit", "timestamp: 06:37:40:929, filepos: 0", nullptr, nullptr},
        IdxRow{"timeOffsetPastTheLimit", "time offset: 23860929",
               "Caption 1 is at 06:37:41.929, outside the times a caption can have (00:00:00.000 to "
               "06:37:40.929).",
               nullptr},
        IdxRow{"sizeBeyondAnArea", "size: 99999x99999",
               "Illegal screen width: 99999 (a DVD screen is at most 4096 wide)", nullptr},
        IdxRow{"heightBeyondAnArea", "size: 720x4097",
               "Illegal screen height: 4097 (a DVD screen is at most 4096 high)", nullptr},
        IdxRow{"sizeOfAnArea", "size: 4096x4096", nullptr, nullptr},
        IdxRow{"originBeyondAnArea", "org: 4096, 0", "Illegal x origin: 4096 (at most 4095)", nullptr},
        IdxRow{"originYHuge", "org: 0, 2147483647", "Illegal y origin: 2147483647 (at most 4095)", nullptr},
        IdxRow{"fileposNoColon", "timestamp: 00:00:01:000, filepos 000",
               "Missing filepos: 00:00:01:000, filepos 000", nullptr},
        IdxRow{"fileposNotHex", "timestamp: 00:00:01:000, filepos: xyz", "Illegal filepos:  xyz", nullptr},
        IdxRow{"fileposBeyond31Bits", "timestamp: 00:00:01:000, filepos: 80000000", "Illegal filepos:  80000000",
               nullptr},
        IdxRow{"fileposNegative", "timestamp: 00:00:01:000, filepos: -800", "Illegal filepos:  -800", nullptr},
        IdxRow{"idWithoutIndex", "id: en", nullptr, "ERROR: Missing index key: en\n"},
        IdxRow{"idEmptyIndex", "id: en, index:", nullptr, "ERROR: Missing index key: en, index:\n"},
        IdxRow{"idColonOnly", "id: :", nullptr, "ERROR: Missing index key: :\n"},
        IdxRow{"idIndexNotNumber", "id: en, index: x", "Illegal language index: -1", nullptr},
        IdxRow{"idIndexNegative", "id: en, index: -2", "Illegal language index: -2", nullptr},
        IdxRow{"idDeprecatedJi", "id: ji, index: 4", nullptr,
               "WARNING: IDX file uses deprecated language code: 'ji'. Changing to 'yi'.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A language is declared but has no captions. That ends in a throw, so a caller does not go on
// with a stream of zero captions.
TEST_F(IdxLines, NoTimestampsThrows)
{
    try {
        readIdxText("size: 720x576\nid: en, index: 0\n");
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("No subpictures were detected in IDX file."));
    }
}

// A caption time that no caption can hold ends the list there: the captions before it stay, the
// time is a counted error, and no caption after it is taken, whatever its time.
TEST_F(IdxLines, TimeBeyondTheLimitEndsTheCaptionsWithACountedError)
{
    // Caption 3 lies beyond the limit after two good ones, so the reader keeps what it has. In
    // HostileIdxLine the same fault stands at the first caption, where nothing could be kept, and
    // is thrown instead.
    auto stream = readIdxText("size: 720x576\nid: en, index: 0\n"
                              "timestamp: 00:00:01:000, filepos: 000000000\n"
                              "timestamp: 00:00:02:000, filepos: 000000800\n"
                              "timestamp: 07:00:00:000, filepos: 000001000\n"
                              "timestamp: 00:00:03:000, filepos: 000001800\n");
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getStartTime(1), 180000);
    EXPECT_EQ(log.engine.errors, 1);
    EXPECT_TRUE(log.logged(QStringLiteral("ERROR: Caption 3 is at 07:00:00.000, outside the times a caption can "
                                          "have (00:00:00.000 to 06:37:40.929).\n")))
        << log.log().toStdString();
}

TEST_F(IdxLines, MissingFileThrows)
{
    // Built outside the try block: naming a missing file in the constructor does no harm, as the
    // file is first opened by readIdx.
    SubDVD stream(subName(), dir.filePath(QStringLiteral("none.idx")), &log.engine);
    try {
        stream.readIdx(-1);
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Idx file '%1' can not be opened for reading: No such file or directory")
                            .arg(dir.filePath("none.idx")));
    }
}

// Stream 0 has two captions and stream 1 has one, so the number of captions alone tells which
// stream was chosen.
const QByteArray twoLanguages("langidx: 0\n"
                              "id: en, index: 0\n"
                              "timestamp: 00:00:01:000, filepos: 000000000\n"
                              "timestamp: 00:00:02:000, filepos: 000000800\n"
                              "id: de, index: 1\n"
                              "timestamp: 00:00:05:000, filepos: 000001000\n");

TEST_F(IdxLines, FileLanguageIndexPicksFirstStream)
{
    writeFile(idxName(), twoLanguages);
    SubDVD stream(subName(), idxName(), &log.engine);
    // Connected before the read, because the languages are announced while the file is being
    // parsed. The ignored language is announced as well, so a user can still choose it.
    QSignalSpy languagesSeen(&stream, &SubDVD::addLanguage);
    stream.readIdx(-1);
    ASSERT_EQ(languagesSeen.count(), 2);
    EXPECT_EQ(languagesSeen[0][0].toString(), QStringLiteral("00 - English"));
    EXPECT_EQ(languagesSeen[1][0].toString(), QStringLiteral("01 - German"));
    EXPECT_TRUE(log.logged(QStringLiteral("WARNING: Language id de(index:1) inactive -> ignored\n")));
    ASSERT_EQ(stream.getNumFrames(), 2);
    EXPECT_EQ(stream.getStartTime(1), 180000);
    // filepos is hexadecimal: 800 is 2048, the second pack.
    EXPECT_EQ(stream.getStartOffset(1), 2048);
    EXPECT_EQ(stream.streamIndex, 0);
    EXPECT_EQ(stream.langIdx, 0);
    EXPECT_EQ(stream.getLanguageIdx(), languageRow("en"));
}

// The file names stream 0 in its langidx line; the index asked for by the caller takes precedence
// over it, and the captions of stream 0 are left out of the list.
TEST_F(IdxLines, RequestedIndexPicksSecondStream)
{
    auto stream = readIdxText(twoLanguages, 1);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->getStartTime(0), 450000);
    EXPECT_EQ(stream->streamIndex, 1);
    EXPECT_EQ(stream->langIdx, 1);
    EXPECT_EQ(stream->getLanguageIdx(), languageRow("de"));
    EXPECT_TRUE(log.logged(QStringLiteral("Language id en(index:0) inactive -> ignored\n")));
}

TEST_F(IdxLines, RequestedIndexHoldsWithoutLangidxLine)
{
    // A copy is changed, since twoLanguages is shared with other tests. Without the langidx line
    // the choice can come from the caller alone.
    QByteArray text = twoLanguages;
    text.replace("langidx: 0\n", "");
    auto stream = readIdxText(text, 1);
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->streamIndex, 1);
}

// announced is the text sent with addLanguage, the stream index in two digits and the language
// name, or a question mark for a code the table lacks.
struct LanguageCase {
    const char *name;
    const char *id;
    const char *announced;
    const char *warning;
};

class IdxLanguageCodes : public IdxLines, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(IdxLanguageCodes, CodeNamesStream)
{
    const LanguageCase &c = GetParam();
    writeFile(idxName(), QByteArray("id: ") + c.id + ", index: 0\ntimestamp: 00:00:01:000, filepos: 0\n");
    SubDVD stream(subName(), idxName(), &log.engine);
    QSignalSpy languagesSeen(&stream, &SubDVD::addLanguage);
    stream.readIdx(-1);
    ASSERT_EQ(languagesSeen.count(), 1);
    EXPECT_EQ(languagesSeen[0][0].toString(), QString::fromUtf8(c.announced));
    // The caption is there whatever the code was: an unknown language costs the stream its name,
    // not its captions.
    EXPECT_EQ(stream.getNumFrames(), 1);
    if (c.warning) {
        EXPECT_TRUE(log.logged(QString::fromUtf8(c.warning))) << log.log().toStdString();
    } else {
        EXPECT_EQ(log.warningCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IdxLanguageCodes,
    ::testing::Values(
        LanguageCase{"known", "fr", "00 - French", nullptr},
        LanguageCase{"deprecatedIw", "iw", "00 - Hebrew",
                     "WARNING: IDX file uses deprecated language code: 'iw'. Changing to 'he'.\n"},
        LanguageCase{"unknownTwoLetters", "xx", "00 - ?", "WARNING: Illegal language id: xx\n"},
        // Other tools write "und" or ISO 639-2 codes: the stream is still read, without a name.
        LanguageCase{"threeLetters", "und", "00 - ?", "WARNING: Illegal language id: und\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// ticks is the shift expected of the second caption, at 90 ticks to the millisecond: 500 ms make
// 45000.
struct OffsetCase {
    const char *name;
    const char *value;
    int ticks;
};

class IdxTimeOffset : public IdxLines, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(IdxTimeOffset, AddedToLaterCaptionsOnly)
{
    // The offset stands between two captions. The first was already taken at 90000 and keeps that,
    // the second at 10 s or 900000 is moved. A reader that applied the offset at the end would
    // shift both.
    auto stream = readIdxText(QByteArray("id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\ntime offset: ") +
                              GetParam().value + "\ntimestamp: 00:00:10:000, filepos: 800\n");
    ASSERT_EQ(stream->getNumFrames(), 2);
    EXPECT_EQ(stream->getStartTime(0), 90000);
    EXPECT_EQ(stream->getStartTime(1), 900000 + GetParam().ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Values, IdxTimeOffset,
    ::testing::Values(OffsetCase{"milliseconds", "500", 45000}, OffsetCase{"zero", "0", 0},
                      OffsetCase{"negativeMilliseconds", "-500", -45000},
                      // A time code is in ticks already: one second, not 90 seconds.
                      OffsetCase{"timeCode", "00:00:01:000", 90000},
                      OffsetCase{"timeCodeWithPoint", "00:00:01.250", 112500},
                      OffsetCase{"negativeTimeCode", "-00:00:00:500", -45000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IdxLines, SizeOriginAndPaletteApply)
{
    auto stream = readIdxText("size: 640x480\norg: 12, 34\npalette: 0000ff\nid: en, index: 0\n"
                              "timestamp: 00:00:01:000, filepos: 0\n");
    EXPECT_EQ(stream->getSubPicture(0)->width, 640);
    EXPECT_EQ(stream->getSubPicture(0)->height, 480);
    // Compared without a mask, so the top byte counts: an entry read from the file has alpha 0.
    // The default entry below is compared by its colour alone.
    EXPECT_EQ(stream->getSrcPalette()->getARGB(0), 0x000000FFu);
    // Entries not given keep the default DVD colours.
    EXPECT_EQ(stream->getSrcPalette()->getARGB(1) & 0xFFFFFFu, 0xF0F0F0u);
}

// The byte E9 on its own is not valid UTF-8 but is a letter in Latin-1. The line has no colon, so
// it comes back in the error text, where the decoding can be seen; the read goes on and finds the
// caption.
TEST_F(IdxLines, ReadAsLatin1)
{
    readIdxText("caf\xE9\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 0\n");
    EXPECT_TRUE(log.logged(QStringLiteral("Illegal key: caf\u00E9\n")));
}

// A carriage return left at the end would stick to the last value of each line, and neither 480
// nor 800 would then parse as a number.
TEST_F(IdxLines, CarriageReturnLineEnds)
{
    auto stream = readIdxText("size: 720x480\r\nid: en, index: 0\r\ntimestamp: 00:00:01:000, filepos: 800\r\n");
    ASSERT_EQ(stream->getNumFrames(), 1);
    EXPECT_EQ(stream->getSubPicture(0)->height, 480);
    EXPECT_EQ(stream->getStartOffset(0), 2048);
}

// ---------------------------------------------------------------------------------------------------
// IDX writing

class IdxWriter : public VobSubFiles {
protected:
    // Writes an index with the default colours and gives back the bytes of the file, so the tests
    // can compare the exact text. An empty name means the fixture's IDX file. A text thrown by
    // writeIdx passes through, and a file that cannot be read gives an empty array.
    QByteArray write(const QVector<int> &offsets, const QVector<int> &starts, const QString &name = QString())
    {
        SubDVD writer(QString(), QString(), &log.engine);
        SubPictureDVD screen;
        screen.width = 720;
        screen.height = 576;
        const QString target = name.isEmpty() ? idxName() : name;
        writer.writeIdx(target, &screen, offsets, starts, writer.getSrcPalette());
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }
};

TEST_F(IdxWriter, WritesWholeTemplate)
{
    log.engine.languageIdx = languageRow("en");
    // The second start is not a whole millisecond: 180045 / 90 is 2000.5, which is rounded up to
    // 2001. The offset 4096 is written as 1000 hexadecimal with leading zeros.
    const QByteArray text = write({0, 4096}, {90000, 180045});
    const QByteArray expected =
        "# VobSub index file, v7 (do not modify this line!)\n"
        "# Created by Pictavo++ 1.0.0 RC2\n"
        "\n"
        "# Frame size\n"
        "size: 720x576\n"
        "\n"
        "# Origin - upper-left corner\n"
        "org: 0, 0\n"
        "\n"
        "# Scaling\n"
        "scale: 100%, 100%\n"
        "\n"
        "# Alpha blending\n"
        "alpha: 100%\n"
        "\n"
        "# Smoothing\n"
        "smooth: OFF\n"
        "\n"
        "# Fade in/out in milliseconds\n"
        "fadein/out: 0, 0\n"
        "\n"
        "# Force subtitle placement relative to (org.x, org.y)\n"
        "align: OFF at LEFT TOP\n"
        "\n"
        "# For correcting non-progressive desync. (in millisecs or hh:mm:ss:ms)\n"
        "time offset: 0\n"
        "\n"
        "# ON: displays only forced subtitles, OFF: shows everything\n"
        "forced subs: OFF\n"
        "\n"
        "# The palette of the generated file\n"
        "palette: 000000, f0f0f0, cccccc, 999999, 3333fa, 1111bb, fa3333, bb1111, 33fa33, 11bb11, fafa33, "
        "bbbb11, fa33fa, bb11bb, 33fafa, 11bbbb\n"
        "\n"
        "# Custom colors (transp idxs and the four colors)\n"
        "custom colors: OFF, tridx: 1000, colors: 000000, 444444, 888888, cccccc\n"
        "\n"
        "# Language index in use\n"
        "langidx: 0\n"
        "\n"
        "# English\n"
        "id: en, index: 0\n"
        "# Decomment next line to activate alternative name in DirectVobSub / Windows Media Player 6.x\n"
        "# alt: English\n"
        "# Vob/Cell ID: 1, 1 (PTS: 0)\n"
        "timestamp: 00:00:01:000, filepos: 000000000\n"
        "timestamp: 00:00:02:001, filepos: 000001000\n";
    EXPECT_EQ(text, expected);
}

TEST_F(IdxWriter, CropReducesSizeLine)
{
    // The crop is taken off at the top and at the bottom: 576 - 2 * 10 = 556.
    log.engine.cropOfsY = 10;
    EXPECT_TRUE(write({0}, {0}).contains("\nsize: 720x556\n"));
}

TEST_F(IdxWriter, NegativeStartWrittenAsZeroWithWarning)
{
    // The format has no place for a time before zero, so the first caption is moved to zero and
    // the user is told. The second, which is valid, must add no further warning.
    const QByteArray text = write({0, 2048}, {-90000, 90000});
    EXPECT_TRUE(text.contains("timestamp: 00:00:00:000, filepos: 000000000\n"));
    EXPECT_FALSE(text.contains("timestamp: -"));
    EXPECT_EQ(log.warningCount(), 1);
}

TEST_F(IdxWriter, LanguageNameWrittenAsLatin1)
{
    // Row 171 is a language whose name has a letter outside ASCII. In Latin-1 it is the one byte
    // FC, where UTF-8 would need two.
    log.engine.languageIdx = 171;
    const QByteArray text = write({0}, {0});
    EXPECT_TRUE(text.contains("# Volap\xFCk\n"));
    EXPECT_TRUE(text.contains("# alt: Volap\xFCk\n"));
}

TEST_F(IdxWriter, UnopenableFileThrows)
{
    // Neither of the two directories exists, so the open fails and there is no file left to clean
    // up.
    const QString target = dir.filePath(QStringLiteral("missing/dir/out.idx"));
    try {
        write({0}, {0}, target);
        FAIL() << "no error thrown";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' can not be opened for writing: No such file or directory").arg(target));
    }
}

TEST_F(IdxWriter, WriteErrorIsThrownNotSuccess)
{
    // The Linux device accepts an open but fails writes with a full disk. As output is buffered,
    // the failure may not show until the data is flushed, so the writer has to check at the end
    // too. Other systems lack the device and skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_THROW(write({0}, {0}, QStringLiteral("/dev/full")), QString);
}

TEST_F(IdxWriter, WrittenFileReadsBack)
{
    log.engine.languageIdx = languageRow("it");
    // The starts are whole milliseconds, 90090 being 1001 ms, so they survive the text form
    // without rounding.
    write({0, 2048, 8192}, {0, 90090, 3600000});
    // An empty SUB file is enough, since just the index is read back here.
    writeFile(subName(), QByteArray());
    SubDVD stream(subName(), idxName(), &log.engine);
    stream.readIdx(-1);
    ASSERT_EQ(stream.getNumFrames(), 3);
    EXPECT_EQ(stream.getStartTime(1), 90090);
    EXPECT_EQ(stream.getStartTime(2), 3600000);
    EXPECT_EQ(stream.getStartOffset(2), 8192);
    EXPECT_EQ(stream.getLanguageIdx(), languageRow("it"));
    EXPECT_EQ(stream.getSrcPalette()->getARGB(4) & 0xFFFFFFu, 0x3333FAu);
}

// ---------------------------------------------------------------------------------------------------
// A VobSub pair made by other tools

QVector<int> srtStartsMs(const QString &name, QVector<int> *ends)
{
    // Reads the caption times of an SRT file in milliseconds: starts are returned, ends are
    // appended to the caller's list. A file that cannot be opened gives an empty list, which the
    // caller detects by its count.
    QVector<int> starts;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return starts;
    static const QRegularExpression times(
        QStringLiteral("^(\\d+):(\\d+):(\\d+),(\\d+) --> (\\d+):(\\d+):(\\d+),(\\d+)"));
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Numbers, caption text and blank lines do not match and are passed over; the time line is
        // the one part of an SRT entry that is needed.
        const QRegularExpressionMatch m = times.match(in.readLine());
        if (!m.hasMatch())
            continue;
        // Takes the four groups from g on as hours, minutes, seconds and milliseconds.
        // 00:01:02,500 gives ((0 * 60 + 1) * 60 + 2) * 1000 + 500 = 62500.
        const auto ms = [&](int g) {
            return ((m.captured(g).toInt() * 60 + m.captured(g + 1).toInt()) * 60 + m.captured(g + 2).toInt()) * 1000 +
                   m.captured(g + 3).toInt();
        };
        // Both lists grow by one for each time line, so entry i in them belongs to the same
        // caption.
        starts << ms(1);
        ends->append(ms(5));
    }
    return starts;
}

TEST(VobSubInterop, ReadsPairMadeByOtherTools)
{
    const QString idx = interopPath("pal_spumux_ffenc.idx");
    const QString sub = interopPath("pal_spumux_ffenc.sub");
    QVector<int> srtEnds;
    const QVector<int> srtStarts = srtStartsMs(interopPath("dialog.srt"), &srtEnds);
    // Stops here if the file is missing or shorter than expected, because the loop below uses 60
    // entries of both lists.
    ASSERT_EQ(srtStarts.size(), 60);

    CapturingHost log{CapturingHost::Active};
    SubDVD stream(sub, idx, &log.engine);
    stream.readIdx(-1);
    stream.readAllSubFrames();
    ASSERT_EQ(stream.getNumFrames(), 60);
    EXPECT_EQ(stream.getNumForcedFrames(), 0);
    EXPECT_FALSE(log.logged(QStringLiteral("inconsistent"))) << log.log().toStdString();

    const int first = stream.getStartTime(0);
    for (int i = 0; i < 60; ++i) {
        // The README: compare times relative to the first caption.
        const int startMs = (stream.getStartTime(i) - first) / 90;
        EXPECT_NEAR(startMs, srtStarts[i] - srtStarts[0], 20) << "caption " << i;
        const int durationMs = (stream.getEndTime(i) - stream.getStartTime(i)) / 90;
        // Wider than the tolerance for the start: the duration is stored in units of 1024 ticks,
        // about 11.4 ms, and the start and end may each have been rounded by the tools.
        EXPECT_NEAR(durationMs, srtEnds[i] - srtStarts[i], 60) << "caption " << i;

        stream.decode(i);
        const Bitmap *bitmap = stream.getBitmap();
        const SubPicture *caption = stream.getSubPicture(i);
        EXPECT_GE(bitmap->getWidth(), 20) << "caption " << i;
        EXPECT_GE(bitmap->getHeight(), 10) << "caption " << i;
        // The caption must lie inside the 720x576 screen; together with the checks for zero below
        // this covers all four edges.
        EXPECT_LE(caption->getXOffset() + caption->getImageWidth(), 720) << "caption " << i;
        EXPECT_LE(caption->getYOffset() + caption->getImageHeight(), 576) << "caption " << i;
        EXPECT_GE(caption->getXOffset(), 0);
        EXPECT_GE(caption->getYOffset(), 0);
        EXPECT_EQ(caption->getImageWidth(), bitmap->getWidth());
        // Some pixel is visible.
        const Palette *palette = stream.getPalette();
        // Ends both loops at the first pixel whose colour is not fully transparent. A caption with
        // wrongly read alpha values could have the right size and still show nothing.
        bool visible = false;
        for (int y = 0; y < bitmap->getHeight() && !visible; ++y) {
            const uchar *line = bitmap->getIndexedImage()->constScanLine(y);
            for (int x = 0; x < bitmap->getWidth() && !visible; ++x)
                visible = palette->getAlpha(line[x]) > 0;
        }
        EXPECT_TRUE(visible) << "caption " << i;
    }
}

} // namespace
