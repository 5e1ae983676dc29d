// Blu-ray SUP streams against FFmpeg and mkvmerge: what we write they read, what they read we read alike.
#include "FfmpegDecoder.h"
#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "streams/hd/SupBD.h"
#include "support/TestData.h"

namespace {

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

struct PgsCaption {
    const char *name;
    int start;
    int end;
    int x;
    int y;
    int width;
    int height;
    bool forced;
    int colours;       // palette entries in use: shift .. shift + colours - 1
    bool zeroVisible;  // entry 0 is a visible colour, not transparent
    int maxRun;
    int shift = 0;     // added to every pixel value and palette entry
};

// In time order, as the engine writes them. The first starts at 0, where the decoding times of its
// segments would lie before the stream's start; the noise caption needs several object segments.
const PgsCaption captions[] = {
    {"atZero", 0, 45000, 100, 980, 200, 40, false, 4, false, 30},
    {"nearZero", 45900, 90000, 16, 16, 64, 20, false, 3, false, 8},
    {"forced", 99000, 180000, 600, 900, 720, 120, true, 16, false, 60},
    {"severalObjectSegments", 270000, 360000, 100, 100, 1600, 160, false, 200, false, 1},
    {"allColours", 450000, 540000, 300, 500, 510, 60, false, 255, true, 2},
    {"screenCorner", 630000, 720000, 1912, 1076, 8, 4, false, 2, false, 3},
    // Starts where the one before ends: its clearing and this opening share a time.
    {"backToBack", 720000, 810000, 700, 950, 300, 50, false, 5, false, 20},
    // A visible entry 255 makes the writer requantize; 200 colours come through unchanged.
    {"visibleEntry255", 900000, 990000, 200, 200, 400, 100, false, 200, false, 4, 56},
};

size_t captionNamed(const char *name)
{
    for (size_t i = 0; i < std::size(captions); ++i)
        if (QLatin1String(captions[i].name) == QLatin1String(name))
            return i;
    return 0;
}

// Distinct colours with alphas across the whole range; entry 0 transparent unless asked otherwise.
std::unique_ptr<Palette> paletteFor(const PgsCaption &c)
{
    auto palette = std::make_unique<Palette>(256, false);
    for (int i = c.shift + (c.zeroVisible ? 0 : 1); i < c.shift + c.colours; ++i) {
        const int alpha = i % 3 == 0 ? 255 : 16 + (i * 53) % 240;
        palette->setARGB(i, qRgba((i * 37 + 11) & 0xff, (i * 91 + 40) & 0xff, (255 - i * 7) & 0xff, alpha));
    }
    return palette;
}

std::unique_ptr<Bitmap> bitmapFor(const PgsCaption &c, int seed)
{
    if (c.colours == 255) {
        // Every colour on every line, in long diagonals.
        return bitmapOf(c.width, c.height, [](int x, int y) { return (x / 2 + y) % 255; });
    }
    auto bitmap = runsBitmap(c.width, c.height, c.colours, c.maxRun, quint32(seed + 1));
    for (int y = 0; y < c.height; ++y) {
        uchar *line = bitmap->getIndexedImage()->scanLine(y);
        for (int x = 0; x < c.width; ++x)
            line[x] = uchar(line[x] + c.shift);
    }
    return bitmap;
}

struct SegmentHeader {
    int type;
    quint32 pts;
    int size;
};

std::vector<SegmentHeader> segmentsOf(const QByteArray &b)
{
    std::vector<SegmentHeader> list;
    int at = 0;
    while (at + 13 <= b.size()) {
        const auto u = [&](int i) { return quint32(uchar(b[at + i])); };
        const SegmentHeader s{int(u(10)), u(2) << 24 | u(3) << 16 | u(4) << 8 | u(5), int(u(11) << 8 | u(12))};
        list.push_back(s);
        at += 13 + s.size;
    }
    return list;
}

class SupBDInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ce.engine.fpsTrg = 25.0;
        SupBD writer(QString(), &ce.engine);
        int index = 0;
        for (const PgsCaption &c : captions) {
            SubPicture caption;
            caption.width = screenWidth;
            caption.height = screenHeight;
            caption.startTime = c.start;
            caption.endTime = c.end;
            caption.isForced = c.forced;
            caption.compNum = 2 * index;
            caption.xOfs = c.x;
            caption.yOfs = c.y;
            caption.imageWidth = c.width;
            caption.imageHeight = c.height;
            auto bitmap = bitmapFor(c, index);
            auto palette = paletteFor(c);
            const QByteArray bytes = toByteArray(writer.createSupFrame(&caption, bitmap.get(), palette.get()));
            perCaption.push_back(bytes);
            stream += bytes;
            expected.push_back(screenImage(*bitmap, *palette, c.x, c.y, screenWidth, screenHeight));
            expectedStored.push_back(
                screenImage(*bitmap, *storedColours(*palette), c.x, c.y, screenWidth, screenHeight));
            ++index;
        }
        supName = dir.filePath(QStringLiteral("written.sup"));
        ASSERT_TRUE(writeFile(supName, stream));
    }

    // Muxes the written stream into a Matroska file; its path, or an empty text when mkvmerge failed.
    QString mux(QString *output)
    {
        const QString mks = dir.filePath(QStringLiteral("written.mks"));
        const int code = FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVMERGE),
                                                   {QStringLiteral("-o"), mks, supName}, output);
        return code == 0 ? mks : QString();
    }

    CapturingEngine ce{CapturingEngine::Active};
    QTemporaryDir dir;
    QByteArray stream;
    std::vector<QByteArray> perCaption;
    std::vector<QImage> expected;         // the source colours
    std::vector<QImage> expectedStored;   // the colours the written YCbCr values stand for
    QString supName;
};

TEST_F(SupBDInterop, TheNoiseCaptionReallyTakesSeveralObjectSegments)
{
    int objects = 0;
    for (const SegmentHeader &s : segmentsOf(perCaption[captionNamed("severalObjectSegments")]))
        objects += s.type == 0x15;
    EXPECT_GE(objects, 3);
}

TEST_F(SupBDInterop, TheCaptionWithVisibleEntry255IsRequantized)
{
    // Entry 255 would be written as the 256th palette entry; after requantizing there are at most 255.
    int paletteSize = -1;
    for (const SegmentHeader &s : segmentsOf(perCaption[captionNamed("visibleEntry255")]))
        if (s.type == 0x14)
            paletteSize = s.size;
    EXPECT_GT(paletteSize, 2 + 5 * 199);
    EXPECT_LE(paletteSize, 2 + 5 * 255);
}

TEST_F(SupBDInterop, FfmpegShowsEveryCaptionAtItsPlaceAndTime)
{
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(supName);
    ASSERT_EQ(decoded.size(), std::size(captions));
    for (size_t i = 0; i < decoded.size(); ++i) {
        const PgsCaption &c = captions[i];
        const FfmpegCaption &d = decoded[i];
        SCOPED_TRACE(c.name);
        // FFmpeg keeps times in microseconds: one tick of rounding either way.
        EXPECT_NEAR(double(d.startPts), double(c.start), 1);
        EXPECT_NEAR(double(d.endPts), double(c.end), 1);
        EXPECT_EQ(d.forced(), c.forced);
        ASSERT_EQ(d.rects.size(), 1u);
        EXPECT_EQ(d.rects[0].x, c.x);
        EXPECT_EQ(d.rects[0].y, c.y);
        EXPECT_EQ(d.rects[0].width, c.width);
        EXPECT_EQ(d.rects[0].height, c.height);
    }
}

TEST_F(SupBDInterop, FfmpegDecodesTheSamePixels)
{
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(supName);
    ASSERT_EQ(decoded.size(), std::size(captions));
    for (size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(captions[i].name);
        const QImage actual = FfmpegDecoder::compose(decoded[i], screenWidth, screenHeight);
        // FFmpeg's YCbCr conversion against ours, on the values the stream holds.
        const ImageDiff stored = compareImages(expectedStored[i], actual, 2);
        EXPECT_TRUE(stored.same()) << stored.alphaMismatches << " alpha and " << stored.colourMismatches
                                   << " colour mismatches, largest channel delta " << stored.maxChannelDelta
                                   << "; " << stored.first.toStdString();
        // Against the source colours one more unit: our RGB to YCbCr step truncates negative chroma
        // toward zero, which can leave Cb or Cr one step high.
        const ImageDiff source = compareImages(expected[i], actual, 3);
        EXPECT_TRUE(source.same()) << source.alphaMismatches << " alpha and " << source.colourMismatches
                                   << " colour mismatches, largest channel delta " << source.maxChannelDelta
                                   << "; " << source.first.toStdString();
    }
}

TEST_F(SupBDInterop, FfmpegDecodesEachCaptionOnItsOwn)
{
    // A caption cut out of the stream is a complete epoch of its own.
    for (size_t i = 0; i < perCaption.size(); ++i) {
        SCOPED_TRACE(captions[i].name);
        const QString name = dir.filePath(QStringLiteral("single%1.sup").arg(i));
        ASSERT_TRUE(writeFile(name, perCaption[i]));
        const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(name);
        ASSERT_EQ(decoded.size(), 1u);
        const ImageDiff diff =
            compareImages(expectedStored[i], FfmpegDecoder::compose(decoded[0], screenWidth, screenHeight), 2);
        EXPECT_TRUE(diff.same()) << diff.first.toStdString();
    }
}

TEST_F(SupBDInterop, MkvmergeAcceptsTheStreamWithoutWarnings)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Warning"), Qt::CaseInsensitive)) << output.toStdString();
}

// Block times that mkvextract reports for track 0, in milliseconds.
std::vector<double> blockTimes(const QString &mks, const QString &into, QString *output)
{
    std::vector<double> times;
    if (FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVEXTRACT),
                                  {mks, QStringLiteral("timestamps_v2"), QStringLiteral("0:") + into}, output) != 0)
        return times;
    QFile file(into);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return times;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith('#'))
            times.push_back(text.toDouble());
    }
    return times;
}

TEST_F(SupBDInterop, MkvmergeStoresTheCaptionTimes)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    const std::vector<double> times = blockTimes(mks, dir.filePath(QStringLiteral("t.txt")), &output);
    // Each caption is two blocks: the display set that shows it and the one that clears it.
    std::vector<double> wanted;
    for (const PgsCaption &c : captions) {
        wanted.push_back(c.start / 90.0);
        wanted.push_back(c.end / 90.0);
    }
    // mkvextract closes the list with the end of the last block, which has no duration.
    wanted.push_back(wanted.back());
    ASSERT_EQ(times.size(), wanted.size()) << output.toStdString();
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], wanted[i], 1.0) << "block " << i;
}

TEST_F(SupBDInterop, FfmpegShowsTheMuxedCaptionsAtTheirTimes)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(mks);
    ASSERT_EQ(decoded.size(), std::size(captions));
    for (size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(captions[i].name);
        // Matroska keeps milliseconds.
        EXPECT_NEAR(double(decoded[i].startPts), double(captions[i].start), 90);
        EXPECT_NEAR(double(decoded[i].endPts), double(captions[i].end), 90);
        const ImageDiff diff =
            compareImages(expectedStored[i], FfmpegDecoder::compose(decoded[i], screenWidth, screenHeight), 2);
        EXPECT_TRUE(diff.same()) << diff.first.toStdString();
    }
}

TEST_F(SupBDInterop, OurReaderAgreesWithFfmpegOnTheWrittenStream)
{
    ce.engine.alphaCrop = 0;
    SupBD reader(supName, &ce.engine);
    reader.readAllSupFrames();
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(supName);
    ASSERT_EQ(decoded.size(), std::size(captions));
    ASSERT_EQ(reader.getNumFrames(), int(decoded.size()));
    for (int i = 0; i < reader.getNumFrames(); ++i) {
        SCOPED_TRACE(captions[i].name);
        EXPECT_NEAR(double(reader.getStartTime(i)), double(decoded[size_t(i)].startPts), 1);
        EXPECT_NEAR(double(reader.getEndTime(i)), double(decoded[size_t(i)].endPts), 1);
        EXPECT_EQ(reader.isForced(i), decoded[size_t(i)].forced());
        reader.decode(i);
        const SubPicture *caption = reader.getSubPicture(i);
        const QImage ours = screenImage(*reader.getBitmap(), *reader.getPalette(), caption->getXOffset(),
                                        caption->getYOffset(), screenWidth, screenHeight);
        const ImageDiff diff =
            compareImages(ours, FfmpegDecoder::compose(decoded[size_t(i)], screenWidth, screenHeight), 2);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// A stream made by another tool, read by us and by FFmpeg.

class SupBDThirdPartyStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ce.engine.alphaCrop = 0;   // compare the colours as stored, without our dark-fringe cleanup
        reader = std::make_unique<SupBD>(interopPath("pgs1080_imggen.sup"), &ce.engine);
        reader->readAllSupFrames();
        decoded = FfmpegDecoder::decodeFile(interopPath("pgs1080_imggen.sup"));
    }

    CapturingEngine ce{CapturingEngine::Active};
    std::unique_ptr<SupBD> reader;
    std::vector<FfmpegCaption> decoded;
};

TEST_F(SupBDThirdPartyStream, SameCaptionsAndTimes)
{
    EXPECT_EQ(reader->getNumFrames(), 40);
    ASSERT_EQ(reader->getNumFrames(), int(decoded.size()));
    for (int i = 0; i < reader->getNumFrames(); ++i) {
        EXPECT_NEAR(double(reader->getStartTime(i)), double(decoded[size_t(i)].startPts), 1) << "caption " << i;
        EXPECT_NEAR(double(reader->getEndTime(i)), double(decoded[size_t(i)].endPts), 1) << "caption " << i;
        EXPECT_EQ(reader->isForced(i), decoded[size_t(i)].forced()) << "caption " << i;
    }
}

TEST_F(SupBDThirdPartyStream, SameComposedImages)
{
    ASSERT_EQ(reader->getNumFrames(), int(decoded.size()));
    for (int i = 0; i < reader->getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        reader->decode(i);
        const SubPicture *caption = reader->getSubPicture(i);
        const QImage ours = screenImage(*reader->getBitmap(), *reader->getPalette(), caption->getXOffset(),
                                        caption->getYOffset(), caption->width, caption->height);
        const QImage theirs = FfmpegDecoder::compose(decoded[size_t(i)], caption->width, caption->height);
        EXPECT_GT(visiblePixels(theirs), 100);
        const ImageDiff diff = compareImages(ours, theirs, 2);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

} // namespace
