// What the program writes from the command line, read by FFmpeg and muxed by mkvmerge.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "FfmpegDecoder.h"
#include "InteropSupport.h"
#include "tests/cli/CliStreams.h"

namespace {

using cli_test::RunResult;

// One row describes one run of the program and what FFmpeg must find in its output. The caption
// count and screen size are the expected results, so a row whose options change the resolution
// must carry the new size, as "--resolution pal" goes with 720 by 576.
struct CliCase {
    const char *name;
    const char *source;      // "sample", "hd" or a file of the shared interop folder
    // Split at spaces by convert(), so a single option value cannot contain a space.
    const char *options;
    const char *target;
    int captions;
    int screenWidth;         // of the written stream
    int screenHeight;
};

// GoogleTest finds this overload through the namespace of CliCase and prints the case name in
// failures instead of the raw bytes of the struct.
void PrintTo(const CliCase &c, std::ostream *os)
{
    *os << c.name;
}

// Turns the source column of a case into a path. The "hd" stream is generated into dir on request,
// so dir has to outlive the run that reads it.
QString sourceFile(const QString &source, const QTemporaryDir &dir)
{
    if (source == QLatin1String("sample"))
        return cli_test::sampleStream();
    if (source == QLatin1String("hd")) {
        const QString path = dir.filePath(QStringLiteral("hd.sup"));
        cli_test::writeFile(path, cli_test::hdDvdStream());
        return path;
    }
    return cli_test::interopFile(source.toUtf8().constData());
}

class CliInterop : public ::testing::TestWithParam<CliCase> {
protected:
    // Converts the case's source; the path of the written file FFmpeg reads.
    QString convert()
    {
        const CliCase &c = GetParam();
        // SkipEmptyParts makes an empty options string add no argument at all, where a plain split
        // would pass one empty argument. "--resolution pal" becomes two arguments.
        QStringList arguments = QString::fromUtf8(c.options).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        arguments << QStringLiteral("-o") << QString::fromUtf8(c.target) << sourceFile(QString::fromUtf8(c.source), dir);
        const RunResult r = cli_test::runProgram(arguments, dir.path());
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a QString. After a failure the test therefore still goes on to
        // decode the path.
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
        return dir.filePath(QString::fromUtf8(c.target));
    }

    // Each test gets its own directory, deleted with the fixture, so the written file has to be
    // decoded before the test body ends.
    QTemporaryDir dir;
};

TEST_P(CliInterop, FfmpegDecodesEveryCaptionInsideTheScreen)
{
    const CliCase &c = GetParam();
    const QString written = convert();
    std::vector<FfmpegCaption> decoded;
    try {
        decoded = FfmpegDecoder::decodeFile(written);
    } catch (const QString &message) {
        // decodeFile() throws a QString, which GoogleTest could only report as an unknown
        // exception. Catching it here puts FFmpeg's message into the failure.
        FAIL() << qPrintable(message);
    }
    ASSERT_EQ(int(decoded.size()), c.captions);
    // Starting below zero lets the first caption start at tick 0 and still pass the strict
    // comparison.
    int64_t previous = -1;
    for (const FfmpegCaption &caption : decoded) {
        EXPECT_GT(caption.startPts, previous) << "starts in order";
        previous = caption.startPts;
        ASSERT_FALSE(caption.rects.empty());
        for (const FfmpegRect &rect : caption.rects) {
            EXPECT_GE(rect.x, 0);
            EXPECT_GE(rect.y, 0);
            // The sum is the first column after the rectangle, so equality is allowed: x 1200 with
            // width 720 just reaches the edge of a 1920 pixel screen.
            EXPECT_LE(rect.x + rect.width, c.screenWidth);
            EXPECT_LE(rect.y + rect.height, c.screenHeight);
        }
        const QImage image = FfmpegDecoder::compose(caption, c.screenWidth, c.screenHeight);
        int visible = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                visible += qAlpha(line[x]) > 0 ? 1 : 0;
        }
        // Counted over the whole screen, so a caption with valid rectangles but nothing except
        // transparent pixels fails here.
        EXPECT_GT(visible, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, CliInterop, ::testing::Values(
    CliCase{"sampleToVobSub", "sample", "", "out.idx", 12, 1920, 1080},
    CliCase{"sampleToVobSubPal", "sample", "--resolution pal", "out.idx", 12, 720, 576},
    CliCase{"sampleToBluRay720", "sample", "--resolution 720 --filter lanczos3", "out.sup", 12, 1280, 720},
    CliCase{"sampleToBluRayDithered", "sample", "--palette-mode dither --scale-x 0.8", "out.sup", 12, 1920, 1080},
    CliCase{"pgsToVobSub", "pgs1080_imggen.sup", "", "out.idx", 40, 1920, 1080},
    CliCase{"vobSubToBluRay", "pal_spumux_ffenc.idx", "", "out.sup", 60, 720, 576},
    CliCase{"dvdSupToVobSub", "pal_spumux.sup", "", "out.idx", 60, 720, 576},
    CliCase{"hdDvdToVobSub", "hd", "", "out.idx", 3, 1920, 1080},
    CliCase{"hdDvdToBluRay", "hd", "", "out.sup", 3, 1920, 1080}),
    [](const auto &info) { return std::string(info.param.name); });

// Grows a rectangle by one pixel at a time. Uniting with the initial null rectangle gives the
// other operand, so the first visible pixel sets the bounds; pixels at (10, 5) and (12, 7) give a
// 3 by 3 rectangle at (10, 5). A fully transparent image gives back the null rectangle.
QRect visibleBounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 0)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

// The conversion keeps the caption times (snapped to frames of the target rate) and places.
TEST(CliInteropTimes, VobSubOfTheSampleShowsWhenAndWhereTheSampleDoes)
{
    QTemporaryDir dir;
    const RunResult r = cli_test::runProgram({QStringLiteral("-o"), QStringLiteral("out.idx"), cli_test::sampleStream()}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const std::vector<FfmpegCaption> source = FfmpegDecoder::decodeFile(cli_test::sampleStream());
    const std::vector<FfmpegCaption> written = FfmpegDecoder::decodeFile(dir.filePath(QStringLiteral("out.idx")));
    // The loop below pairs captions by index, so a difference in count has to stop the test first.
    ASSERT_EQ(source.size(), written.size());
    // A frame lasts 90000 * 1001 / 24000 = 3753.75 ticks, half of it rounds up to 1877, and a
    // millisecond is 90 ticks.
    for (size_t i = 0; i < source.size(); ++i) {
        // Half a frame of 24000/1001 fps for the snapping, a millisecond for the index file's times.
        EXPECT_NEAR(double(written[i].startPts), double(source[i].startPts), 1877 + 90) << i;
        // The DVD encoding may trim transparent borders: compare where the visible pixels are.
        const QRect from = visibleBounds(FfmpegDecoder::compose(source[i], 1920, 1080));
        const QRect to = visibleBounds(FfmpegDecoder::compose(written[i], 1920, 1080));
        // Two blank pictures would have equal bounds and pass the next check, so the source must
        // show something.
        EXPECT_FALSE(from.isEmpty()) << i;
        EXPECT_EQ(to, from) << i;
    }
}

bool haveMkvmerge()
{
    return toolFound(PICTAVO_MKVMERGE);
}

struct MuxCase {
    const char *name;
    const char *target;
};

void PrintTo(const MuxCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliMkvmerge : public ::testing::TestWithParam<MuxCase> {};

TEST_P(CliMkvmerge, AcceptsTheWrittenStreamWithoutWarnings)
{
    // A machine without mkvmerge skips the test instead of failing it.
    if (!haveMkvmerge())
        GTEST_SKIP() << "mkvmerge is not installed";
    QTemporaryDir dir;
    const RunResult r = cli_test::runProgram(
        {QStringLiteral("-o"), QString::fromUtf8(GetParam().target), cli_test::sampleStream()}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QString mks = dir.filePath(QStringLiteral("muxed.mks"));
    QString output;
    // The macro has to expand to a string literal for QStringLiteral. A program that does not
    // start gives -1, which the next check reports.
    const int code = FfmpegDecoder::runProgram(QStringLiteral(PICTAVO_MKVMERGE),
                                               {QStringLiteral("-o"), mks, dir.filePath(QString::fromUtf8(GetParam().target))},
                                               &output);
    ASSERT_EQ(code, 0) << qPrintable(output);
    // The text is searched as well as the exit code, so a warning printed in a run that ends with
    // 0 still fails.
    EXPECT_FALSE(output.contains(QStringLiteral("Warning"), Qt::CaseInsensitive)) << qPrintable(output);
    // Reading the Matroska file back shows that the muxed track is found and still decodes to the
    // 12 captions of the sample.
    EXPECT_EQ(FfmpegDecoder::decodeFile(mks).size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Targets, CliMkvmerge,
    ::testing::Values(MuxCase{"vobSub", "out.idx"}, MuxCase{"bluRay", "out.sup"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
