// VobSub pairs against FFmpeg and mkvmerge: our SUB/IDX with its palette and language, and a pair made elsewhere.
#include "FfmpegDecoder.h"
#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "streams/dvd/SubDVD.h"
#include "support/TestData.h"

namespace {

// Writes four captions as a SUB/IDX pair and checks what FFmpeg, mkvmerge and our own reader make
// of it: times, forced flags, language and pixels. The fixture builds the pair and the expected
// screen images from one table, before each test that uses it; the tests then read the pair
// directly or mux it into Matroska first, which they skip without the tools. The last test
// compares our reader with FFmpeg on a stored pair. Images are compared on a whole screen of this
// size, so a wrong position fails just as a wrong colour does.
constexpr int screenWidth = 720;
constexpr int screenHeight = 576;

// A palette unlike the built-in DVD one, so that a decoder falling back to its own shows up.
const QRgb sourceColours[16] = {0x101010, 0xf0e0d0, 0x20c040, 0xc02040, 0x3040e0, 0xe0e020, 0x20e0e0, 0xe020e0,
                                0x806040, 0x408060, 0x604080, 0xa0a0a0, 0x505050, 0xff8000, 0x0080ff, 0x80ff00};

// One row feeds both the writer and the expected values, so a new case needs no change elsewhere.
// Times are 90 kHz ticks and must be multiples of 90 to survive the IDX file: 700020 is 7778 ms
// exactly.
struct VobCaption {
    const char *name;
    int start;   // whole milliseconds: the IDX file keeps no finer time
    int end;
    int x;
    int y;
    int width;
    int height;
    bool forced;
    // pal[v] is the entry of sourceColours that pixel value v shows, and alpha[v] its opacity from
    // 0 to 15; pixel values run from 0 to 3, so both lists need four entries.
    QVector<int> pal;
    QVector<int> alpha;
    // Upper bound for the random run lengths: small values give many short runs, large ones runs
    // that can span nearly a whole row.
    int maxRun;
};

// The rows vary what can go wrong separately: a start of zero, partial alpha with the forced flag,
// odd width and height with no transparent colour, and the full screen width. The pal entries are
// out of order, so a swapped colour mapping changes the picture. Each rectangle lies inside the
// screen; screenImage would cut off whatever lies outside.
const VobCaption captions[] = {
    {"atZero", 0, 90000, 100, 450, 300, 40, false, {0, 7, 2, 5}, {0, 15, 15, 15}, 40},
    {"forcedHalfAlpha", 270000, 450000, 20, 30, 320, 90, true, {3, 1, 14, 9}, {0, 15, 8, 4}, 5},
    {"oddSizeAllVisible", 540000, 600000, 33, 301, 301, 41, false, {12, 10, 11, 6}, {15, 15, 15, 15}, 300},
    {"fullWidth", 700020, 790020, 0, 500, 720, 60, false, {0, 15, 13, 4}, {0, 15, 15, 15}, 700},
};

std::unique_ptr<Palette> sourcePalette()
{
    auto palette = std::make_unique<Palette>(16, true);
    // The table holds plain RGB, so full alpha is added here; a caption's own transparency travels
    // separately in its alpha list.
    for (int i = 0; i < 16; ++i)
        palette->setARGB(i, 0xff000000u | sourceColours[i]);
    return palette;
}

// The caption's four colours as a decoder shows them: colour pal[i] with alpha alpha[i] * 17.
std::unique_ptr<Palette> captionPalette(const VobCaption &c)
{
    auto palette = std::make_unique<Palette>(4, true);
    // Multiplying by 17 spreads 0 to 15 over 0 to 255: 15 gives 255, 8 gives 136 and 4 gives 68.
    // The cast to the unsigned QRgb comes before the shift, because 255 shifted by 24 does not fit
    // a signed int.
    for (int i = 0; i < 4; ++i)
        palette->setARGB(i, QRgb(c.alpha[i] * 17) << 24 | sourceColours[c.pal[i]]);
    return palette;
}

// Looks the code up in column 1 of the language table and returns its row, or -1 when no row
// matches. SetUp asserts on the result before using it as an index.
int languageRow(const char *code)
{
    for (int row = 0; row < languageCount; ++row)
        if (QLatin1String(languages[size_t(row)][1]) == QLatin1String(code))
            return row;
    return -1;
}

// GoogleTest creates a new fixture for each test, so each one writes its own pair into its own
// temporary directory and cannot disturb another. A failed ASSERT in SetUp keeps the test body
// from running.
class SubDVDInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ce.engine.languageIdx = languageRow("de");
        ASSERT_GE(ce.engine.languageIdx, 0);
        SubDVD writer(QString(), QString(), &ce.engine);
        QByteArray sub;
        QVector<int> offsets;
        QVector<int> starts;
        // A fixed first seed, raised by one per caption, gives four different bitmaps that are the
        // same in every run.
        quint32 seed = 7;
        for (const VobCaption &c : captions) {
            auto image = runsBitmap(c.width, c.height, 4, c.maxRun, seed++);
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
            // Taken before the frame is appended, so that it is the position where this frame
            // begins; the first is 0. Offsets, starts and expected images all stay in the order of
            // the table.
            offsets << int(sub.size());
            starts << c.start;
            sub += toByteArray(writer.createSubFrame(&caption, image.get()));
            // The expected picture comes from the source bitmap and the table, not from the
            // encoded frame, so an encoding error cannot hide in both sides of the comparison.
            expected.push_back(screenImage(*image, *captionPalette(c), c.x, c.y, screenWidth, screenHeight));
        }
        // The two files share a base name because FFmpeg and mkvmerge are given just the .idx and
        // look for the .sub beside it.
        subName = dir.filePath(QStringLiteral("written.sub"));
        idxName = dir.filePath(QStringLiteral("written.idx"));
        ASSERT_TRUE(writeFile(subName, sub));
        SubPictureDVD screen;
        screen.width = screenWidth;
        screen.height = screenHeight;
        // The index gets all 16 colours, while each frame picks its four from them through pal.
        auto palette = sourcePalette();
        writer.writeIdx(idxName, &screen, offsets, starts, palette.get());
    }

    // Muxes the pair into a Matroska file and returns its path, or an empty string for any exit
    // code but 0. mkvmerge exits with 1 for mere warnings, so these end up here as well; callers
    // print *output to show the reason.
    QString mux(QString *output)
    {
        const QString mks = dir.filePath(QStringLiteral("written.mks"));
        const int code = FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVMERGE),
                                                   {QStringLiteral("-o"), mks, idxName}, output);
        return code == 0 ? mks : QString();
    }

    CapturingEngine ce{CapturingEngine::Active};
    QTemporaryDir dir;
    QString subName;
    QString idxName;
    std::vector<QImage> expected;
};

// Expects one image per table row, in table order. The ASSERT on the count guards the indexing
// below, but leaves just this function and not the calling test.
void expectSameCaptions(const std::vector<FfmpegCaption> &decoded, const std::vector<QImage> &expected)
{
    ASSERT_EQ(decoded.size(), std::size(captions));
    for (size_t i = 0; i < decoded.size(); ++i) {
        const VobCaption &c = captions[i];
        const FfmpegCaption &d = decoded[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(d.startPts, c.start);
        // The stop delay counts units of 1024 ticks, FFmpeg keeps it in whole milliseconds.
        EXPECT_NEAR(double(d.endPts), double(c.start + (c.end - c.start) / 1024 * 1024), 90);
        EXPECT_EQ(d.forced(), c.forced);
        // Two blank images would also compare as equal, so the expected one must show something
        // first.
        EXPECT_GT(visiblePixels(expected[i]), 100);
        const ImageDiff diff = compareImages(expected[i], FfmpegDecoder::compose(d, screenWidth, screenHeight), 0);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

TEST_F(SubDVDInterop, FfmpegDecodesThePairWithItsPalette)
{
    expectSameCaptions(FfmpegDecoder::decodeFile(idxName), expected);
}

TEST_F(SubDVDInterop, FfmpegSeesTheLanguage)
{
    EXPECT_EQ(FfmpegDecoder::streamLanguage(idxName), QStringLiteral("de"));
}

// find_program leaves "<VAR>-NOTFOUND" for a missing tool: that must read as missing, so the Matroska
// tests skip with their message instead of failing to start a program of that name.
TEST(MatroskaTools, CMakeNotFoundValueCountsAsMissing)
{
    EXPECT_FALSE(toolFound("MKVMERGE-NOTFOUND"));
    EXPECT_FALSE(toolFound(""));
    EXPECT_TRUE(toolFound("/usr/bin/mkvmerge"));
}

TEST_F(SubDVDInterop, MkvmergeAcceptsTheIndexWithoutWarnings)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Warning"), Qt::CaseInsensitive)) << output.toStdString();

    // The track keeps the language: mkvmerge names it by its three-letter code.
    QString json;
    // With -J mkvmerge describes the file as JSON on its output, which is parsed below.
    ASSERT_EQ(FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVMERGE), {QStringLiteral("-J"), mks}, &json), 0);
    const QJsonArray tracks = QJsonDocument::fromJson(json.toUtf8()).object().value("tracks").toArray();
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_EQ(tracks[0].toObject().value("codec").toString(), QStringLiteral("VobSub"));
    EXPECT_EQ(tracks[0].toObject().value("properties").toObject().value("language").toString(),
              QStringLiteral("ger"));
}

TEST_F(SubDVDInterop, MkvmergeStoresTheStartTimes)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    const QString list = dir.filePath(QStringLiteral("t.txt"));
    // The 0 before the colon is the track ID, here the file's single track; the path after it
    // receives the list.
    ASSERT_EQ(FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVEXTRACT),
                                        {mks, QStringLiteral("timestamps_v2"), QStringLiteral("0:") + list}, &output),
              0)
        << output.toStdString();
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<double> times;
    // Skips the format header, which starts with #, and the empty piece that split leaves after
    // the last line break.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#'))
            times.push_back(line.trimmed().toDouble());
    // One block per caption; mkvextract ends the list with the end of the last block.
    ASSERT_GE(times.size(), std::size(captions));
    // The list is in milliseconds, and 90 ticks make one: 270000 becomes 3000. As the starts are
    // whole milliseconds, the comparison can be exact.
    for (size_t i = 0; i < std::size(captions); ++i)
        EXPECT_DOUBLE_EQ(times[i], captions[i].start / 90.0) << captions[i].name;
}

TEST_F(SubDVDInterop, FfmpegDecodesTheMuxedCaptions)
{
    if (!haveMkvToolNix())
        GTEST_SKIP() << "mkvtoolnix is not installed";
    QString output;
    const QString mks = mux(&output);
    ASSERT_FALSE(mks.isEmpty()) << output.toStdString();
    expectSameCaptions(FfmpegDecoder::decodeFile(mks), expected);
}

TEST_F(SubDVDInterop, OurReaderAgreesWithFfmpegOnTheWrittenPair)
{
    // The calls build on each other: the index gives the frames, then their headers are read, and
    // decode(i) later fills the bitmap and palette for one caption.
    SubDVD reader(subName, idxName, &ce.engine);
    reader.readIdx(-1);
    reader.readAllSubFrames();
    EXPECT_EQ(reader.getLanguageIdx(), ce.engine.languageIdx);
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(idxName);
    ASSERT_EQ(decoded.size(), std::size(captions));
    // Together with the check above, this keeps i within reader, decoded and captions alike.
    ASSERT_EQ(reader.getNumFrames(), int(decoded.size()));
    for (int i = 0; i < reader.getNumFrames(); ++i) {
        SCOPED_TRACE(captions[i].name);
        EXPECT_EQ(reader.getStartTime(i), decoded[size_t(i)].startPts);
        EXPECT_NEAR(double(reader.getEndTime(i)), double(decoded[size_t(i)].endPts), 90);
        EXPECT_EQ(reader.isForced(i), decoded[size_t(i)].forced());
        // getBitmap and getPalette take no index, so decode has to run for this caption before
        // they are used.
        reader.decode(i);
        const SubPicture *caption = reader.getSubPicture(i);
        const QImage ours = screenImage(*reader.getBitmap(), *reader.getPalette(), caption->getXOffset(),
                                        caption->getYOffset(), screenWidth, screenHeight);
        const ImageDiff diff =
            compareImages(ours, FfmpegDecoder::compose(decoded[size_t(i)], screenWidth, screenHeight), 0);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// A pair made by spumux, ffmpeg and mkvextract, read by us and by FFmpeg.

TEST(SubDVDThirdPartyPair, SameCaptionsTimesAndImages)
{
    CapturingEngine ce{CapturingEngine::Active};
    const QString idx = interopPath("pal_spumux_ffenc.idx");
    const QString sub = interopPath("pal_spumux_ffenc.sub");
    SubDVD reader(sub, idx, &ce.engine);
    reader.readIdx(ce.engine.languageIdxRead);
    reader.readAllSubFrames();
    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(idx);
    // There is no table of expected values for this pair: FFmpeg's result is the reference, and
    // the fixed count of 60 stops two equally short lists from passing.
    ASSERT_EQ(reader.getNumFrames(), int(decoded.size()));
    ASSERT_EQ(decoded.size(), 60u);
    for (int i = 0; i < reader.getNumFrames(); ++i) {
        SCOPED_TRACE(i);
        const FfmpegCaption &d = decoded[size_t(i)];
        // Both take the start from the IDX line; the end FFmpeg keeps in whole milliseconds.
        EXPECT_EQ(reader.getStartTime(i), d.startPts);
        EXPECT_NEAR(double(reader.getEndTime(i)), double(d.endPts), 90);
        EXPECT_EQ(reader.isForced(i), d.forced());
        reader.decode(i);
        const SubPicture *caption = reader.getSubPicture(i);
        // The images below are drawn on this screen size, so the index has to declare the same one
        // for the offsets to be comparable.
        EXPECT_EQ(caption->width, screenWidth);
        EXPECT_EQ(caption->height, screenHeight);
        const QImage ours = screenImage(*reader.getBitmap(), *reader.getPalette(), caption->getXOffset(),
                                        caption->getYOffset(), screenWidth, screenHeight);
        const QImage theirs = FfmpegDecoder::compose(d, screenWidth, screenHeight);
        EXPECT_GT(visiblePixels(theirs), 100);
        // With a tolerance of 0, alpha must match at every pixel and colour wherever a pixel is
        // visible.
        const ImageDiff diff = compareImages(ours, theirs, 0);
        EXPECT_TRUE(diff.same()) << diff.alphaMismatches << " alpha and " << diff.colourMismatches
                                 << " colour mismatches; " << diff.first.toStdString();
    }
}

} // namespace
