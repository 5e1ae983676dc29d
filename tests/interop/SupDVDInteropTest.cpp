// DVD SUP packets against FFmpeg's DVD subtitle decoder: the units we write, an IFO palette, a stream made by spumux.
#include "FfmpegDecoder.h"
#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "streams/dvd/SupDVD.h"
#include "support/TestData.h"

namespace {

// Writes five captions as DVD SUP packets, cuts the bytes apart again with a small walker of its
// own, and checks that FFmpeg decodes the units to the place, time and pixels that went in.
// SupDVD's reader is then held against the same FFmpeg results. SetUp does the writing anew for
// each test, and the lists it fills share the index of the captions table. A second fixture does
// the comparison on a stored stream, once unit by unit and once against a VobSub pair. Pictures
// are painted onto a full 720x576 screen before comparing, so a wrong offset shows up as wrong
// pixels. Times are 90 kHz ticks, which makes a tolerance of 90 one millisecond.
constexpr int screenWidth = 720;
constexpr int screenHeight = 576;

// Plain RGB with the top byte zero; sourcePalette() adds the opaque alpha. All sixteen differ, so
// a mixed-up palette index changes the picture.
const QRgb sourceColours[16] = {0x000000, 0xffffff, 0x2040c0, 0xc04020, 0x40c020, 0xe0e0e0, 0x808080, 0x303030,
                                0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0xff00ff, 0x996633, 0x336699};

struct SupCaption {
    const char *name;
    int start;
    int end;
    int x;
    int y;
    int width;
    int height;
    bool forced;
    // Indexes into the 16-colour palette, one for each pixel value 0 to 3.
    QVector<int> pal;
    // Opacity of the same four pixel values, from 0 (transparent) to 15 (opaque).
    QVector<int> alpha;
    int maxRun;
};

// Kept in time order without overlaps. The cases cover a start at 0, odd width and height with a
// visible background, a picture that touches the right and bottom edges (500 + 76 = 576), and one
// with a single line per field.
const SupCaption captions[] = {
    {"atZero", 0, 90000, 100, 450, 300, 40, false, {0, 1, 2, 3}, {0, 15, 15, 15}, 40},
    {"forced", 123456, 300000, 20, 30, 320, 90, true, {4, 5, 6, 7}, {0, 15, 8, 4}, 5},
    {"oddSizeAllVisible", 400000, 470000, 33, 301, 301, 41, false, {8, 9, 10, 11}, {15, 15, 15, 15}, 300},
    {"fullWidth", 500000, 1500000, 0, 500, 720, 76, false, {12, 13, 14, 15}, {0, 15, 12, 15}, 700},
    {"twoLines", 1600000, 1690000, 400, 100, 40, 2, false, {0, 1, 8, 9}, {0, 15, 15, 15}, 6},
};

// Position in the list is the palette index. Alpha is masked off because a unit carries its own
// four alpha values.
QVector<uint32_t> colourList(const Palette &palette)
{
    QVector<uint32_t> list;
    for (int i = 0; i < palette.getSize(); ++i)
        list << (palette.getARGB(i) & 0xffffffu);
    return list;
}

std::unique_ptr<Palette> sourcePalette()
{
    auto palette = std::make_unique<Palette>(16, true);
    for (int i = 0; i < 16; ++i)
        palette->setARGB(i, 0xff000000u | sourceColours[i]);
    return palette;
}

// The caption's four colours from a 16-colour palette, alpha[i] * 17 as a decoder shows them.
std::unique_ptr<Palette> captionPalette(const SupCaption &c, const Palette &source)
{
    auto palette = std::make_unique<Palette>(4, true);
    // Multiplying by 17 spreads 0..15 evenly over 0..255: 15 gives 255, 8 gives 136 and 0 stays 0.
    // The alpha already in the source palette is dropped, so only the caption's own alpha counts.
    for (int i = 0; i < 4; ++i)
        palette->setARGB(i, QRgb(c.alpha[i] * 17) << 24 | (source.getARGB(c.pal[i]) & 0xffffffu));
    return palette;
}

struct Packet {
    int offset;
    quint32 pts;
    // The unit without the 10-byte packet header, beginning with its own two-byte size.
    QByteArray spu;
};

// The "SP" packets of a DVD SUP file, walked here without our reader.
std::vector<Packet> packetsOf(const QByteArray &file)
{
    std::vector<Packet> packets;
    int at = 0;
    // 14 bytes are the 10-byte header plus the smallest unit accepted below, so the size bytes can
    // be read without passing the end. Anything other than "SP" at a packet boundary ends the
    // walk.
    while (at + 14 <= file.size() && file[at] == 'S' && file[at + 1] == 'P') {
        const auto u = [&](int i) { return quint32(uchar(file[at + i])); };
        // The size is big-endian and counts its own two bytes, unlike the little-endian time in
        // the header. Bytes 0x01 0x2c give 300, and the next packet then starts 310 bytes on.
        const int size = int(u(10) << 8 | u(11));
        // A size that is too small or runs past the end stops the walk and keeps the packets found
        // so far. The tests notice the loss when they compare counts.
        if (size < 4 || at + 10 + size > file.size())
            break;
        packets.push_back({at, u(2) | u(3) << 8 | u(4) << 16 | u(5) << 24, file.mid(at + 10, size)});
        at += 10 + size;
    }
    return packets;
}

class SupDVDInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SupDVD writer(QString(), QString(), &ce.engine);
        palette = sourcePalette();
        quint32 seed = 3;
        for (const SupCaption &c : captions) {
            // Each caption gets its own fixed seed, 3 to 7. The bitmap is kept because
            // expectedImage() paints the reference picture from it later.
            images.push_back(runsBitmap(c.width, c.height, 4, c.maxRun, seed++));
            SubPictureDVD caption;
            caption.width = screenWidth;
            caption.height = screenHeight;
            caption.startTime = c.start;
            caption.endTime = c.end;
            caption.isForced = c.forced;
            caption.xOfs = c.x;
            caption.yOfs = c.y;
            caption.imageWidth = c.width;
            caption.imageHeight = c.height;
            caption.pal = c.pal;
            caption.alpha = c.alpha;
            // No palette is passed in: the packet holds indexes and alpha only, so a decoder needs
            // the 16 colours from elsewhere, either as a list or from the IFO file written below.
            const QByteArray packet = toByteArray(writer.createSupFrame(&caption, images.back().get()));
            file += packet;
        }
        packets = packetsOf(file);
        ifoName = dir.filePath(QStringLiteral("written.ifo"));
        SubPictureDVD screen;
        screen.width = screenWidth;
        screen.height = screenHeight;
        writer.writeIfo(ifoName, &screen, palette.get());
    }

    // The palette passed in chooses the reference: the original colours, or those left after
    // storage in the IFO. The index is valid for packets too only once their count has been
    // checked against captions.
    QImage expectedImage(size_t i, const Palette &source) const
    {
        const SupCaption &c = captions[i];
        return screenImage(*images[i], *captionPalette(c, source), c.x, c.y, screenWidth, screenHeight);
    }

    CapturingEngine ce{CapturingEngine::Active};
    QTemporaryDir dir;
    std::unique_ptr<Palette> palette;
    std::vector<std::unique_ptr<Bitmap>> images;
    QByteArray file;
    std::vector<Packet> packets;
    QString ifoName;
};

TEST_F(SupDVDInterop, FfmpegDecodesEveryWrittenUnit)
{
    ASSERT_EQ(packets.size(), std::size(captions));
    for (size_t i = 0; i < packets.size(); ++i) {
        const SupCaption &c = captions[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packets[i].pts, quint32(c.start));
        FfmpegCaption d;
        // The decoder reports failure by throwing a QString. Catching it here fails this caption
        // by name and lets the loop go on to the others.
        try {
            d = FfmpegDecoder::decodeDvdSpu(packets[i].spu, colourList(*palette), packets[i].pts);
        } catch (const QString &text) {
            ADD_FAILURE() << text.toStdString();
            continue;
        }
        // The start must match exactly, while the end is rounded down to whole units: atZero lasts
        // 90000 ticks, which is 87 units, so its end is expected near 89088.
        EXPECT_EQ(d.startPts, c.start);
        // The stop delay counts units of 1024 ticks, FFmpeg keeps it in whole milliseconds.
        EXPECT_NEAR(double(d.endPts), double(c.start + (c.end - c.start) / 1024 * 1024), 90);
        EXPECT_EQ(d.forced(), c.forced);
        const QImage expected = expectedImage(i, *palette);
        // Two blank pictures would compare as equal. The limit is low because the smallest caption
        // has only 80 pixels.
        EXPECT_GT(visiblePixels(expected), 20);
        // No tolerance: FFmpeg is handed RGB colours here, so no YCbCr conversion can shift a
        // channel.
        const ImageDiff diff = compareImages(expected, FfmpegDecoder::compose(d, screenWidth, screenHeight), 0);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

TEST_F(SupDVDInterop, FfmpegTakesThePaletteFromTheWrittenIfo)
{
    ASSERT_EQ(packets.size(), std::size(captions));
    const auto stored = storedColours(*palette);
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(captions[i].name);
        const FfmpegCaption d = FfmpegDecoder::decodeDvdSpuWithIfo(packets[i].spu, ifoName, packets[i].pts);
        const QImage actual = FfmpegDecoder::compose(d, screenWidth, screenHeight);
        // The IFO keeps Y, Cr, Cb: FFmpeg's conversion back against ours on the stored values, and
        // one unit more against the source colours (our chroma rounding truncates negatives).
        const ImageDiff fromStored = compareImages(expectedImage(i, *stored), actual, 2);
        EXPECT_TRUE(fromStored.same()) << fromStored.alphaMismatches << " alpha and " << fromStored.colourMismatches
                                       << " colour mismatches, largest delta " << fromStored.maxChannelDelta << "; "
                                       << fromStored.first.toStdString();
        const ImageDiff fromSource = compareImages(expectedImage(i, *palette), actual, 3);
        EXPECT_TRUE(fromSource.same()) << fromSource.colourMismatches << " colour mismatches, largest delta "
                                       << fromSource.maxChannelDelta << "; " << fromSource.first.toStdString();
    }
}

TEST_F(SupDVDInterop, OurReaderAgreesWithFfmpegOnTheWrittenUnits)
{
    const QString supName = dir.filePath(QStringLiteral("written.sup"));
    ASSERT_TRUE(writeFile(supName, file));
    SupDVD reader(supName, ifoName, &ce.engine);
    reader.readIfo();
    reader.readAllSupFrames();
    ASSERT_EQ(packets.size(), std::size(captions));
    ASSERT_EQ(reader.getNumFrames(), int(packets.size()));
    for (int i = 0; i < reader.getNumFrames(); ++i) {
        SCOPED_TRACE(captions[i].name);
        // Both sides take the palette from the IFO file.
        const FfmpegCaption d =
            FfmpegDecoder::decodeDvdSpuWithIfo(packets[size_t(i)].spu, ifoName, packets[size_t(i)].pts);
        EXPECT_EQ(reader.getStartTime(i), d.startPts);
        EXPECT_NEAR(double(reader.getEndTime(i)), double(d.endPts), 90);
        EXPECT_EQ(reader.isForced(i), d.forced());
        // getBitmap() and getPalette() give the caption decoded last, so decode() has to come
        // first for each index.
        reader.decode(i);
        const SubPicture *caption = reader.getSubPicture(i);
        const QImage ours = screenImage(*reader.getBitmap(), *reader.getPalette(), caption->getXOffset(),
                                        caption->getYOffset(), screenWidth, screenHeight);
        const ImageDiff diff = compareImages(ours, FfmpegDecoder::compose(d, screenWidth, screenHeight), 2);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches, largest delta " << diff.maxChannelDelta << "; "
                                 << diff.first.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The subpictures spumux made: as DVD SUP, read by us; as re-encoded VobSub, read by FFmpeg.

class SupDVDThirdPartyStream : public ::testing::Test {
protected:
    // The stream is read twice, by the reader under test and by packetsOf(), so that FFmpeg gets
    // units our reader had no part in cutting.
    void SetUp() override
    {
        reader = std::make_unique<SupDVD>(supName, supName, &ce.engine);
        reader->readAllSupFrames();
        QFile sup(supName);
        ASSERT_TRUE(sup.open(QIODevice::ReadOnly));
        packets = packetsOf(sup.readAll());
    }

    // Moves the shared reader on to caption i, so its bitmap and palette afterwards belong to that
    // caption.
    QImage ours(int i)
    {
        reader->decode(i);
        const SubPicture *caption = reader->getSubPicture(i);
        return screenImage(*reader->getBitmap(), *reader->getPalette(), caption->getXOffset(), caption->getYOffset(),
                           screenWidth, screenHeight);
    }

    const QString supName = interopPath("pal_spumux.sup");
    CapturingEngine ce{CapturingEngine::Active};
    std::unique_ptr<SupDVD> reader;
    std::vector<Packet> packets;
};

TEST_F(SupDVDThirdPartyStream, SameUnitsAsFfmpegDecodesThem)
{
    ASSERT_EQ(reader->getNumFrames(), int(packets.size()));
    // A fixed count, since the reader and the walker could both stop early at the same place and
    // still agree.
    ASSERT_EQ(packets.size(), 60u);
    // Without an IFO file both sides use our built-in DVD palette.
    const QVector<uint32_t> colours = colourList(*reader->getSrcPalette());
    for (int i = 0; i < reader->getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        const FfmpegCaption d = FfmpegDecoder::decodeDvdSpu(packets[size_t(i)].spu, colours, packets[size_t(i)].pts);
        EXPECT_EQ(reader->getStartTime(i), d.startPts);
        EXPECT_NEAR(double(reader->getEndTime(i)), double(d.endPts), 90);
        EXPECT_EQ(reader->isForced(i), d.forced());
        const QImage theirs = FfmpegDecoder::compose(d, screenWidth, screenHeight);
        EXPECT_GT(visiblePixels(theirs), 100);
        const ImageDiff diff = compareImages(ours(i), theirs, 0);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

TEST_F(SupDVDThirdPartyStream, MatchesTheVobSubPairFfmpegReads)
{
    const std::vector<FfmpegCaption> pair = FfmpegDecoder::decodeFile(interopPath("pal_spumux_ffenc.idx"));
    ASSERT_EQ(reader->getNumFrames(), int(pair.size()));
    // Both sides are measured from their own first caption, which cancels the shift between the
    // two streams.
    const int first = reader->getStartTime(0);
    for (int i = 0; i < reader->getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        const FfmpegCaption &d = pair[size_t(i)];
        // The pair was shifted to start at 0 and keeps milliseconds.
        EXPECT_NEAR(double(reader->getStartTime(i) - first), double(d.startPts - pair[0].startPts), 90);
        // ffmpeg's re-encoding truncated each stop delay once more (milliseconds to units of 1024
        // ticks): the pair's captions end up to one unit earlier than spumux wrote them.
        const int ourEnd = reader->getEndTime(i) - first;
        // With ourEnd at 90000 the checks below accept 88886 to 90090: one unit of 1024 early,
        // plus a millisecond of rounding either way.
        const int64_t pairEnd = d.endPts - pair[0].startPts;
        EXPECT_LE(pairEnd, ourEnd + 90);
        EXPECT_GE(pairEnd, ourEnd - 1024 - 90);
        EXPECT_EQ(reader->isForced(i), d.forced());
        // The pair was re-encoded with another palette: compare where the caption is visible.
        const QImage mine = ours(i);
        const QImage theirs = FfmpegDecoder::compose(d, screenWidth, screenHeight);
        // Counts pixels that are fully transparent on one side only. Alpha 136 against 255 is no
        // difference, but 0 against 17 is one.
        int differing = 0;
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x)
                differing += (qAlpha(mine.pixel(x, y)) == 0) != (qAlpha(theirs.pixel(x, y)) == 0);
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
