// Black-box tests of batch runs that fail: no display, damaged or refused input, interrupted exports, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "cli/DisplayCheck.h"
#include "tests/cli/CliStreams.h"

namespace {

using cli_test::RunResult;
using cli_test::runProgram;

QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The program runs in dir; sources are made in src/, targets go to out/, so that out/ holds only
// what an export wrote (the settings file lands in dir).
class BatchRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    }

    RunResult run(const QStringList &arguments, const QStringList &environment = {})
    {
        return runProgram(arguments, dir.path(), environment);
    }
    QString src(const QString &name) const { return dir.filePath(QStringLiteral("src/") + name); }
    QString out(const QString &name) const { return dir.filePath(QStringLiteral("out/") + name); }
    QString outDir() const { return dir.filePath(QStringLiteral("out")); }

    QString sample() const
    {
        const QString path = src(QStringLiteral("sample.sup"));
        if (!QFileInfo::exists(path)) {
            EXPECT_TRUE(QFile::copy(cli_test::sampleStream(), path));
        }
        return path;
    }

    // A BDN XML source of the sample's 12 captions, written by our own writer.
    QString xmlSource()
    {
        const RunResult r = run({QStringLiteral("-o"), src(QStringLiteral("feature.xml")), cli_test::sampleStream()});
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        return src(QStringLiteral("feature.xml"));
    }

    QTemporaryDir dir;
};

// ---- no display needed, no abort ------------------------------------------------------------------

// A local display number that no X server answers on (nor is starting on), by the program's own
// rule, so that the cases below run whatever displays this machine has; empty when there is none.
QString freeDisplay()
{
    static const QString display = [] {
        const QByteArray x = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        QString found;
        for (int n = 99; n < 1099 && found.isEmpty(); ++n) {
            const QString name = QStringLiteral(":%1").arg(n);
            qputenv("DISPLAY", name.toLatin1());
            if (!DisplayCheck::problem().isEmpty() && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                found = name;
        }
        if (x.isNull())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", x);
        if (!wayland.isNull())
            qputenv("WAYLAND_DISPLAY", wayland);
        return found;
    }();
    return display;
}

// %1 in the texts of a case stands for the free display.
QStringList withFreeDisplay(QStringList texts)
{
    for (QString &text : texts)
        text.replace(QStringLiteral("%1"), freeDisplay());
    return texts;
}

// A display variable left over from an SSH session: the toolkit would abort on it.
TEST_F(BatchRun, StaleDisplayDoesNotStopABatchRun)
{
    ASSERT_FALSE(freeDisplay().isEmpty()) << "every display number from :99 to :1098 answers";
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("x.idx")), sample()},
                            withFreeDisplay({QStringLiteral("DISPLAY=%1")}));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    EXPECT_GT(QFileInfo(out(QStringLiteral("x.sub"))).size(), 0);
    EXPECT_GT(QFileInfo(out(QStringLiteral("x.idx"))).size(), 0);
}

struct NoDisplayCase {
    const char *name;
    const char *arguments;
    QStringList environment;
    const char *err;
};

class NoDisplay : public BatchRun, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, EndsWithAnErrorLineInsteadOfAnAbort)
{
    ASSERT_FALSE(freeDisplay().isEmpty()) << "every display number from :99 to :1098 answers";
    const RunResult r = run(words(GetParam().arguments), withFreeDisplay(GetParam().environment));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errLines().contains(withFreeDisplay({QString::fromUtf8(GetParam().err)}).first())) << qPrintable(r.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoDisplay, ::testing::Values(
    NoDisplayCase{"noArgumentsNoDisplay", "", {},
                  "ERROR: No display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); give a "
                  "target with -o to convert."},
    NoDisplayCase{"noArgumentsStaleDisplay", "", {QStringLiteral("DISPLAY=%1")},
                  "ERROR: No display to open the window on (DISPLAY '%1' does not answer); give a target with -o to "
                  "convert."},
    NoDisplayCase{"handBackStaleDisplay", "--verbatim", {QStringLiteral("DISPLAY=%1")},
                  "ERROR: No display to open the window on (DISPLAY '%1' does not answer); give a target with -o to "
                  "convert."},
    NoDisplayCase{"staleWaylandDisplay", "", {QStringLiteral("WAYLAND_DISPLAY=wayland-99"), QStringLiteral("XDG_RUNTIME_DIR=/nonexistent")},
                  "ERROR: No display to open the window on (WAYLAND_DISPLAY 'wayland-99' does not answer); give a "
                  "target with -o to convert."},
    // The platform chosen by the caller is kept; that it cannot start still ends with a line.
    NoDisplayCase{"chosenPlatformCannotStart", "", {QStringLiteral("DISPLAY=%1"), QStringLiteral("QT_QPA_PLATFORM=xcb")},
                  "ERROR: No window can be opened: the toolkit found no usable display; give a target with -o to "
                  "convert without one."}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- nothing lost ---------------------------------------------------------------------------------

struct LossCase {
    const char *name;
    const char *options;
    const char *target;
};

class FailedExport : public BatchRun, public ::testing::WithParamInterface<LossCase> {};

// A second run whose source lost one of its images fails part-way: the first run's files keep
// their bytes, and nothing of the second run is left in the folder.
TEST_P(FailedExport, LeavesTheEarlierFilesAsTheyWere)
{
    const QString xml = xmlSource();
    const QStringList arguments = words(GetParam().options)
                                  + QStringList{QStringLiteral("-o"), out(QString::fromUtf8(GetParam().target)), xml};
    const RunResult first = run(arguments);
    ASSERT_EQ(first.exitCode, 0) << qPrintable(first.err);
    const QMap<QString, QByteArray> before = folderState(outDir());
    ASSERT_GE(before.size(), 1);

    ASSERT_TRUE(QFile::remove(src(QStringLiteral("feature_0007.png"))));
    const RunResult second = run(arguments);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.startsWith(QStringLiteral("ERROR: "))) << qPrintable(second.err);
    EXPECT_EQ(folderState(outDir()), before);

    // A new target is not left as a partial file either.
    const RunResult fresh = run(words(GetParam().options) + QStringList{QStringLiteral("-o"), out(QStringLiteral("new.idx")), xml});
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(folderState(outDir()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, FailedExport, ::testing::Values(
    LossCase{"subIdx", "", "good.idx"},
    LossCase{"subIdxWithPalette", "--export-palette", "good.sub"},
    LossCase{"supIfo", "--resolution pal --export-palette", "good.ifo"},
    LossCase{"supBd", "", "good.sup"},
    LossCase{"xmlPng", "", "good.xml"}),
    [](const auto &info) { return std::string(info.param.name); });

// The disk fills while the index is written: the data file written before it is not touched either.
TEST_F(BatchRun, FullDiskLeavesTheFolderAsItWas)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const QStringList arguments{QStringLiteral("-o"), out(QStringLiteral("good.idx")), sample()};
    ASSERT_EQ(run(arguments).exitCode, 0);
    ASSERT_TRUE(QFile::remove(out(QStringLiteral("good.idx"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), out(QStringLiteral("good.idx"))));
    const QMap<QString, QByteArray> before = folderState(outDir());

    const RunResult r = run(arguments);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(out(QStringLiteral("good.idx")))) << qPrintable(r.err);
    EXPECT_EQ(folderState(outDir()), before);
}

TEST_F(BatchRun, HardLinkToTheSourceIsRefused)
{
    const QString source = sample();
    const QString hard = src(QStringLiteral("hard.sup"));
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(hard).constData()), 0);
    const QByteArray bytes = cli_test::readFile(source);
    const RunResult r = run({QStringLiteral("-o"), hard, source});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: Target file '%1' is a source file of this run.\n").arg(QDir::toNativeSeparators(hard)));
    EXPECT_EQ(cli_test::readFile(source), bytes);
}

// ---- the exit code tells the truth ----------------------------------------------------------------

struct RefusalCase {
    const char *name;
    const char *options;
    const char *target;
    const char *err;   // the whole of standard error; %1 is the source path
};

class Refusal : public BatchRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, EndsWithItsLineBeforeAnythingIsWritten)
{
    const RefusalCase &c = GetParam();
    const QString source = sample();
    const RunResult r = run(words(c.options) + QStringList{QStringLiteral("-o"), out(QString::fromUtf8(c.target)), source});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QString::fromUtf8(c.err).arg(QDir::toNativeSeparators(source)) + QLatin1Char('\n'));
    EXPECT_TRUE(folderState(outDir()).isEmpty()) << qPrintable(QStringList(folderState(outDir()).keys()).join(' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::Values(
    RefusalCase{"cropBeyondEveryFrame", "--crop-y 100000", "x.idx", "ERROR: Invalid crop y value: 100000 is beyond 1 to 539 lines"},
    RefusalCase{"negativeMinimumTime", "--minimum-time -500", "x.idx", "ERROR: Illegal value for minimum display time: -500 is beyond 0 to 11930464.7 ms"},
    RefusalCase{"negativeMergeTime", "--merge-time -1", "x.idx", "ERROR: Illegal value for maximum merge time: -1 is beyond 0 to 11930464.7 ms"},
    RefusalCase{"medLowAboveMedHi", "--med-low-thr 200 --med-hi-thr 100", "x.idx",
                "ERROR: The med/low luminance threshold 200 is above the med/hi threshold 100"},
    // The sample's primary colour gives a med/hi threshold of 145.
    RefusalCase{"medLowAboveTheSourcesMedHi", "--med-low-thr 200", "x.idx",
                "ERROR: The med/low luminance threshold 200 is above the med/hi threshold 145 for '%1': give both "
                "with --med-low-thr and --med-hi-thr."},
    // The delay is named as given, and as snapped to the sample's own frame rate, 24000/1001.
    RefusalCase{"delayBeforeZero", "--delay -1500", "x.xml",
                "ERROR: Caption 1 of '%1' starts at 00:00:01.000: a delay of -1500 ms (-1501.5 ms on the frames of "
                "23.976 fps) moves it before time 0."},
    RefusalCase{"delayNamedAsGiven", "--delay -5000", "x.idx",
                "ERROR: Caption 1 of '%1' starts at 00:00:01.000: a delay of -5000 ms (-5005 ms on the frames of "
                "23.976 fps) moves it before time 0."},
    // -1000 ms is 24 frames at that rate: 1001 ms, a millisecond before 0.
    RefusalCase{"delayJustBeforeZero", "--delay -1000", "x.sup",
                "ERROR: Caption 1 of '%1' starts at 00:00:01.000: a delay of -1000 ms (-1001 ms on the frames of "
                "23.976 fps) moves it before time 0."},
    // 50 frames of 25 fps: the delay given is the delay applied.
    RefusalCase{"delayOnTheTargetFrames", "--fps-target 25p --delay -2000", "x.idx",
                "ERROR: Caption 1 of '%1' starts at 00:00:01.000: a delay of -2000 ms moves it before time 0."},
    // The export's own refusals, in the words the window's export hears too.
    RefusalCase{"supIfoNeedsADvdFrame", "", "x.ifo",
                "ERROR: SUP/IFO needs a frame of 720x480 or 720x576, but caption 1 has 1920x1080: convert the "
                "resolution to PAL or NTSC."},
    // Slowed from 1000 to 1 frame a second, the sample's later captions pass the last time there is.
    RefusalCase{"timeBeyondTheLimit", "--fps-source 1000 --fps-target 1", "x.idx",
                "ERROR: Caption 6 is at 06:41:57.945, outside the times a caption can have (00:00:00.000 to "
                "06:37:40.929)."},
    RefusalCase{"supIfoNeeds576Or480", "--resolution 720", "x.ifo",
                "ERROR: SUP/IFO needs a frame of 720x480 or 720x576, but caption 1 has 1280x720: convert the "
                "resolution to PAL or NTSC."}),
    [](const auto &info) { return std::string(info.param.name); });

// A stored delay beyond what --delay accepts is ignored, as the window ignores it: the captions are
// written at their own times, not stacked at the limit.
TEST_F(BatchRun, StoredDelayBeyondTheLimitIsIgnored)
{
    const RunResult plain = run({QStringLiteral("-o"), out(QStringLiteral("plain.sup")), sample()});
    ASSERT_EQ(plain.exitCode, 0) << qPrintable(plain.err);
    {
        QSettings stored(dir.filePath(QString::fromUtf8(iniName)), QSettings::IniFormat);
        stored.setValue(QStringLiteral("delayPTS"), 2147483647);
    }
    const RunResult r = run({QStringLiteral("--load-settings"), QStringLiteral("-o"), out(QStringLiteral("x.sup")), sample()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(cli_test::readFile(out(QStringLiteral("x.sup"))), cli_test::readFile(out(QStringLiteral("plain.sup"))));
}

TEST_F(BatchRun, DelayThatKeepsTheFirstCaptionAtZeroIsTaken)
{
    const RunResult r = run({QStringLiteral("--delay"), QStringLiteral("-950"), QStringLiteral("-o"), out(QStringLiteral("x.sup")), sample()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    cli_test::LoadedStream back(out(QStringLiteral("x.sup")));
    ASSERT_EQ(back.captions(), 12);
    EXPECT_GE(back.engine.getSubPictureSrc(0)->startTime, 0);
}

// A Blu-ray stream cut in the middle: the reader keeps the captions before the damage. They are
// written, and the run says how many and ends with 1.
TEST_F(BatchRun, SourceReadWithErrorsIsWrittenButEndsWithOne)
{
    const QByteArray whole = cli_test::readFile(cli_test::sampleStream());
    const QString cut = src(QStringLiteral("cut.sup"));
    ASSERT_TRUE(cli_test::writeFile(cut, whole.left(whole.size() * 6 / 10)));
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("cut.sup")), cut});
    EXPECT_EQ(r.exitCode, 1);
    cli_test::LoadedStream back(out(QStringLiteral("cut.sup")));
    const int written = back.captions();
    ASSERT_GT(written, 0);
    EXPECT_LT(written, 12);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: '%1' was read with 1 error(s): %2 caption(s) written.\n")
                         .arg(QDir::toNativeSeparators(cut))
                         .arg(written));
    EXPECT_TRUE(r.out.contains(QStringLiteral(" 1 error\n"))) << qPrintable(r.out);
}

// A BDN XML source of the events given, on a PAL screen at 25 fps; the images are written beside it.
QString writeBdn(const QString &file, const QString &events)
{
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n"
                                       "<Description><Format VideoFormat=\"576i\" FrameRate=\"25\"/></Description>\n"
                                       "<Events>\n%1</Events>\n</BDN>\n")
                            .arg(events);
    EXPECT_TRUE(cli_test::writeFile(file, xml.toUtf8()));
    return file;
}

QImage solidImage(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// An event that names no image is left out with an error naming it; the others are written, and
// the run ends with 1 as every read with errors does.
TEST_F(BatchRun, XmlEventWithoutAnImageIsLeftOutAndTheRunEndsWithOne)
{
    ASSERT_TRUE(solidImage(40, 12, qRgb(255, 255, 255)).save(src(QStringLiteral("a.png")), "PNG"));
    const QString graphic = QStringLiteral("<Graphic Width=\"40\" Height=\"12\" X=\"100\" Y=\"500\">a.png</Graphic>");
    const QString xml = writeBdn(src(QStringLiteral("events.xml")),
                                 QStringLiteral("<Event InTC=\"00:00:01:00\" OutTC=\"00:00:02:00\">%1</Event>\n"
                                                "<Event InTC=\"00:00:03:00\" OutTC=\"00:00:04:00\"></Event>\n"
                                                "<Event InTC=\"00:00:05:00\" OutTC=\"00:00:06:00\">%1</Event>\n")
                                     .arg(graphic));
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("events.sup")), xml});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("ERROR: Event 2 (InTC 00:00:03:00) has no Graphic element - event ignored\n")))
        << qPrintable(r.out);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: '%1' was read with 1 error(s): 2 caption(s) written.\n").arg(QDir::toNativeSeparators(xml)));
    cli_test::LoadedStream back(out(QStringLiteral("events.sup")));
    EXPECT_EQ(back.captions(), 2);
}

// A top line and a bottom line in one event become one caption showing both, each at its place.
TEST_F(BatchRun, XmlEventOfTwoImagesIsWrittenAsOneCaptionShowingBoth)
{
    const QRgb yellow = qRgb(250, 220, 20);
    const QRgb white = qRgb(255, 255, 255);
    ASSERT_TRUE(solidImage(200, 30, yellow).save(src(QStringLiteral("top.png")), "PNG"));
    ASSERT_TRUE(solidImage(400, 40, white).save(src(QStringLiteral("bottom.png")), "PNG"));
    const QString xml = writeBdn(src(QStringLiteral("two.xml")),
                                 QStringLiteral("<Event InTC=\"00:00:01:00\" OutTC=\"00:00:03:00\">"
                                                "<Graphic Width=\"200\" Height=\"30\" X=\"260\" Y=\"40\">top.png</Graphic>"
                                                "<Graphic Width=\"400\" Height=\"40\" X=\"160\" Y=\"500\">bottom.png</Graphic>"
                                                "</Event>\n"));
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("two.xml")), xml});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.out + r.err);
    const QString written = QString::fromUtf8(cli_test::readFile(out(QStringLiteral("two.xml"))));
    EXPECT_TRUE(written.contains(QStringLiteral("<Graphic Width=\"400\" Height=\"500\" X=\"160\" Y=\"40\">two_0001.png</Graphic>")))
        << qPrintable(written);
    const QImage image = QImage(out(QStringLiteral("two_0001.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(400, 500));
    EXPECT_EQ(image.pixel(100, 0), yellow);
    EXPECT_EQ(image.pixel(299, 29), yellow);
    EXPECT_EQ(image.pixel(0, 460), white);
    EXPECT_EQ(image.pixel(399, 499), white);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(200, 200)), 0);
}

// An HD-DVD unit that claims more than its packet: the captions before the damage and the one whose
// unit it is are written, and the run says how many and ends with 1, as for any damage.
struct UnitDamageCase {
    const char *name;
    int packets;
    // The first unit's size, from the sizes of the packets.
    uint32_t (*unitSize)(const QByteArray &first, const QByteArray &second);
};

class HdDvdUnitDamage : public BatchRun, public ::testing::WithParamInterface<UnitDamageCase> {};

TEST_P(HdDvdUnitDamage, IsWrittenButEndsWithOne)
{
    QByteArray packets[] = {cli_test::hdDvdPacket(90000, 560, 900, 800, 60),
                            cli_test::hdDvdPacket(450000, 460, 880, 1000, 80),
                            cli_test::hdDvdPacket(900000, 760, 920, 400, 40)};
    const uint32_t unitSize = GetParam().unitSize(packets[0], packets[1]);
    for (int i = 0; i < 4; ++i)
        packets[0][12 + i] = char((unitSize >> (24 - 8 * i)) & 0xFF);
    QByteArray file;
    for (int i = 0; i < GetParam().packets; ++i)
        file += packets[i];
    const QString damaged = src(QStringLiteral("unit.sup"));
    ASSERT_TRUE(cli_test::writeFile(damaged, file));
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("unit.sup")), damaged});
    EXPECT_EQ(r.exitCode, 1) << qPrintable(r.out);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: '%1' was read with 1 error(s): 1 caption(s) written.\n")
                         .arg(QDir::toNativeSeparators(damaged)));
    EXPECT_TRUE(r.out.contains(QStringLiteral("ERROR: Unit size %1 at index 00000000 runs over the packet at index %2\n")
                                   .arg(unitSize)
                                   .arg(packets[0].size(), 8, 16, QLatin1Char('0'))))
        << qPrintable(r.out);
    cli_test::LoadedStream back(out(QStringLiteral("unit.sup")));
    EXPECT_EQ(back.captions(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HdDvdUnitDamage, ::testing::Values(
    UnitDamageCase{"claimsTheWholeIntRange", 2, [](const QByteArray &, const QByteArray &) { return 0x7FFFFFFFu; }},
    UnitDamageCase{"swallowsTheNextPacket", 3,
                   [](const QByteArray &first, const QByteArray &second) {
                       return uint32_t(first.size() + second.size() - 10);
                   }}),
    [](const auto &info) { return std::string(info.param.name); });

// An index whose first and third timestamps are swapped: the captions are written in start order,
// each ending after it starts, with a counted warning and exit 0 (nothing is lost).
TEST_F(BatchRun, IdxWithTimesGoingBackIsWrittenInStartOrder)
{
    QByteArray idx = cli_test::readFile(cli_test::interopFile("pal_spumux_ffenc.idx"));
    ASSERT_TRUE(idx.contains("timestamp: 00:00:00:000, filepos: 000000000"));
    ASSERT_TRUE(idx.contains("timestamp: 00:00:04:490, filepos: 000001000"));
    idx.replace("timestamp: 00:00:00:000, filepos: 000000000", "timestamp: 00:00:04:490, filepos: 000000000");
    idx.replace("timestamp: 00:00:04:490, filepos: 000001000", "timestamp: 00:00:00:000, filepos: 000001000");
    ASSERT_TRUE(cli_test::writeFile(src(QStringLiteral("back.idx")), idx));
    ASSERT_TRUE(QFile::copy(cli_test::interopFile("pal_spumux_ffenc.sub"), src(QStringLiteral("back.sub"))));

    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("back.xml")), src(QStringLiteral("back.idx"))});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("WARNING: 2 captions were out of time order and were put in start order\n")))
        << qPrintable(r.out);
    EXPECT_FALSE(r.out.contains(QStringLiteral("> start time of next frame"))) << qPrintable(r.out);

    // InTC and OutTC of every event, in the order written.
    const QString xml = QString::fromUtf8(cli_test::readFile(out(QStringLiteral("back.xml"))));
    const QRegularExpression event(QStringLiteral("<Event InTC=\"([0-9:]+)\" OutTC=\"([0-9:]+)\""));
    QStringList times;
    for (auto it = event.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        times << m.captured(1) << m.captured(2);
    }
    ASSERT_GE(times.size(), 6) << qPrintable(xml);
    // The starts of the index in order: 0, 2.19 s and 4.49 s on the frames of 25 fps.
    EXPECT_EQ(times[0], QStringLiteral("00:00:00:00"));
    EXPECT_EQ(times[2], QStringLiteral("00:00:02:05"));
    EXPECT_EQ(times[4], QStringLiteral("00:00:04:12"));
    // Fixed-width time codes compare as text.
    for (qsizetype i = 0; i + 1 < times.size(); ++i)
        EXPECT_LE(times[i], times[i + 1]) << i;
    for (qsizetype i = 0; i + 1 < times.size(); i += 2)
        EXPECT_LT(times[i], times[i + 1]) << i;
}

// The damaged file does not stop the ones after it; the run still ends with 1.
TEST_F(BatchRun, DamagedSourceInAWildcardRunStillEndsWithOne)
{
    const QByteArray whole = cli_test::readFile(cli_test::sampleStream());
    ASSERT_TRUE(cli_test::writeFile(src(QStringLiteral("a_cut.sup")), whole.left(whole.size() / 2)));
    ASSERT_TRUE(cli_test::writeFile(src(QStringLiteral("b_whole.sup")), whole));
    const RunResult r = run({QStringLiteral("-o"), out(QStringLiteral("*.sup")), src(QStringLiteral("*.sup"))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nConversion of 2 file(s) finished\n")));
    cli_test::LoadedStream whole2(out(QStringLiteral("b_whole.sup")));
    EXPECT_EQ(whole2.captions(), 12);
}

// ---- every exit 1 says why ----------------------------------------------------------------------

struct ExitOneCase {
    const char *name;
    const char *arguments;   // %S is the sample, %T a text file, %R a write-protected target
};

class ExitOne : public BatchRun, public ::testing::WithParamInterface<ExitOneCase> {};

TEST_P(ExitOne, HasItsErrorLine)
{
    const QString text = src(QStringLiteral("notes.txt"));
    ASSERT_TRUE(cli_test::writeFile(text, "no subtitles in here\n"));
    const QString readOnly = out(QStringLiteral("locked.sup"));
    ASSERT_TRUE(cli_test::writeFile(readOnly, "old"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner));
    QStringList arguments = words(GetParam().arguments);
    for (QString &argument : arguments) {
        argument.replace(QStringLiteral("%S"), sample());
        argument.replace(QStringLiteral("%T"), text);
        argument.replace(QStringLiteral("%R"), readOnly);
        argument.replace(QStringLiteral("%O"), outDir());
    }
    const RunResult r = run(arguments);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("ERROR: "))) << qPrintable(r.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitOne, ::testing::Values(
    ExitOneCase{"notASubtitleStream", "-o %O/x.idx %T"},
    ExitOneCase{"writeProtectedTarget", "-o %R %S"},
    ExitOneCase{"noForcedSubtitles", "--forced-only -o %O/x.idx %S"},
    ExitOneCase{"invalidForcedState", "--force-all yes -o %O/x.idx %S"},
    ExitOneCase{"unrecognisedOption", "--bogus -o %O/x.idx %S"},
    ExitOneCase{"missingValue", "-o %O/x.idx %S --delay"},
    ExitOneCase{"loneDoubleDash", "--"},
    ExitOneCase{"missingSource", "-o %O/x.idx %O/none.sup"},
    ExitOneCase{"noWildcardMatch", "-o %O/*.idx %O/none*.sup"},
    ExitOneCase{"unknownExtension", "-o %O/x.txt %S"},
    ExitOneCase{"noExtension", "-o %O/x %S"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- memory that runs out -------------------------------------------------------------------------

// A Blu-ray stream of count captions that fill a square screen of size pixels, each a run-length
// image of one colour: a few kilobytes that decode to size x size pixels, and to four times as many
// bytes again once scaled.
QByteArray fullScreenBluRay(int size, int count)
{
    const auto be = [](QByteArray &out, quint64 value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            out.append(char(value >> shift & 0xFF));
    };
    const auto segment = [&](QByteArray &out, int type, quint32 pts, const QByteArray &payload) {
        out.append("PG");
        be(out, pts, 4);
        be(out, 0, 4);
        be(out, quint32(type), 1);
        be(out, quint32(payload.size()), 2);
        out.append(payload);
    };
    QByteArray line;
    for (int left = size; left > 0;) {
        const int run = std::min(left, 16383);
        be(line, 0, 1);
        be(line, quint32(0xC000 | run), 2);
        be(line, 1, 1);
        left -= run;
    }
    be(line, 0, 2);
    QByteArray object;
    be(object, quint32(size), 2);
    be(object, quint32(size), 2);
    for (int y = 0; y < size; ++y)
        object.append(line);

    QByteArray stream;
    for (int i = 0; i < count; ++i) {
        const quint32 start = quint32(90000 * (2 * i + 1));
        QByteArray composition;
        be(composition, quint32(size), 2);
        be(composition, quint32(size), 2);
        be(composition, 0x10, 1);
        be(composition, quint32(2 * i), 2);
        be(composition, 0x80, 1);   // epoch start
        be(composition, 0, 3);      // no palette update, palette 0, then the object count
        composition[composition.size() - 1] = 1;
        be(composition, 0, 2);      // object 0 in window 0, not cropped, at 0,0
        be(composition, 0, 2);
        be(composition, 0, 4);
        QByteArray window;
        be(window, 1, 1);
        be(window, 0, 5);
        be(window, quint32(size), 2);
        be(window, quint32(size), 2);
        QByteArray palette;
        be(palette, 0, 2);
        palette.append(QByteArray::fromHex("0010808000" "01eb8080ff"));
        segment(stream, 0x16, start, composition);
        segment(stream, 0x17, start, window);
        segment(stream, 0x14, start, palette);
        for (qsizetype at = 0; at < object.size(); at += 65000) {
            const QByteArray piece = object.mid(at, 65000);
            QByteArray definition;
            be(definition, 0, 3);
            be(definition, (at == 0 ? 0x80 : 0) | (at + 65000 >= object.size() ? 0x40 : 0), 1);
            if (at == 0)
                be(definition, quint32(object.size()), 3);
            segment(stream, 0x15, start, definition + piece);
        }
        segment(stream, 0x80, start, QByteArray());
        QByteArray clear = composition.left(5);
        be(clear, quint32(2 * i + 1), 2);
        be(clear, 0, 4);   // normal state, no palette update, palette 0, no object
        segment(stream, 0x16, start + 90000, clear);
        segment(stream, 0x17, start + 90000, window);
        segment(stream, 0x80, start + 90000, QByteArray());
    }
    return stream;
}

struct MemoryCase {
    const char *name;
    int limitMb;          // address space of the run; under AddressSanitizer its largest allocation
    const char *options;
    const char *target;
};

class MemoryLimit : public BatchRun, public ::testing::WithParamInterface<MemoryCase> {};

// Whatever allocation fails (an image, a buffer, a worker thread), the run ends with an error line
// and exit 1, never with a signal; with room enough it converts. AddressSanitizer keeps terabytes of
// address space for itself, so a sanitizer build cannot start under an address-space limit: there the
// allocator is told to refuse allocations above the limit and to return nothing instead of aborting,
// which is what the system's allocator does when the memory runs out.
TEST_P(MemoryLimit, RunOutOfMemoryEndsWithAnErrorLine)
{
    const MemoryCase &c = GetParam();
    const QString source = src(QStringLiteral("screens.sup"));
    ASSERT_TRUE(cli_test::writeFile(source, fullScreenBluRay(4096, 3)));
    QProcess process;
    QStringList environment;
#if defined(__SANITIZE_ADDRESS__)
    environment << QStringLiteral("ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0:max_allocation_size_mb=%1")
                       .arg(c.limitMb);
#else
    const rlim_t limit = rlim_t(c.limitMb) * 1024 * 1024;
    process.setChildProcessModifier([limit] {
        const struct rlimit addressSpace = {limit, limit};
        ::setrlimit(RLIMIT_AS, &addressSpace);
    });
#endif
    cli_test::startProgram(process, words(c.options) + QStringList{QStringLiteral("-o"), out(QString::fromUtf8(c.target)), source},
                           dir.path(), environment);
    ASSERT_TRUE(process.waitForStarted(30000));
    ASSERT_TRUE(process.waitForFinished(240000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(err);
    const QStringList errorLines = err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^ERROR: ")));
    if (process.exitCode() == 0) {
        EXPECT_TRUE(errorLines.isEmpty()) << qPrintable(err);
    } else {
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(errorLines.size(), 1) << qPrintable(err);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Largest single allocation: a caption image is 16 MB indexed, 64 MB as ARGB.
INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimit, ::testing::Values(
    MemoryCase{"noRoomForTheIndexedImage", 8, "", "x.sup"},
    MemoryCase{"noRoomForTheIndexedImageToDvd", 8, "--resolution pal --filter lanczos3", "x.idx"},
    MemoryCase{"noRoomForTheArgbImage", 32, "--resolution pal --filter lanczos3", "x.idx"},
    MemoryCase{"noRoomForTheArgbImageToXml", 32, "--resolution pal", "x.xml"}),
    [](const auto &info) { return std::string(info.param.name); });
#else
// Address space of the whole run: the program and its libraries take about 80 MB, each worker
// thread 8 MB of stack, each caption in flight some 16 to 100 MB.
INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimit, ::testing::Values(
    MemoryCase{"startingUp", 80, "", "x.sup"},
    MemoryCase{"workerThreads", 110, "--resolution pal --filter lanczos3", "x.idx"},
    MemoryCase{"decoding", 130, "--resolution pal --filter lanczos3", "x.idx"},
    MemoryCase{"scaling", 150, "--resolution pal --filter lanczos3", "x.idx"},
    MemoryCase{"scalingToXml", 200, "--resolution pal", "x.xml"},
    MemoryCase{"manyCaptionsInFlight", 300, "--resolution pal --filter lanczos3", "x.idx"}),
    [](const auto &info) { return std::string(info.param.name); });
#endif

// ---- usage that explains itself -------------------------------------------------------------------

struct UsageCase {
    const char *name;
    const char *arguments;
    const char *err;   // the first line on standard error
};

class UsageMistake : public BatchRun, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageMistake, SaysWhyOnStandardErrorBeforeTheUsage)
{
    const RunResult r = run(words(GetParam().arguments));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.errLines().value(0), QString::fromUtf8(GetParam().err)) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Syntax:\npictavo++ [options] -o outfile infile\n"))) << qPrintable(r.out);
    EXPECT_TRUE(folderState(outDir()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UsageMistake, ::testing::Values(
    UsageCase{"targetWithoutDashO", "in.sup out/x.idx",
              "ERROR: More than one file name given ('in.sup', 'out/x.idx') and no target: the target is named with -o."},
    UsageCase{"twoSources", "-o out/x.idx a.sup b.sup",
              "ERROR: More than one source given ('a.sup', 'b.sup'): a run converts one source name; quote a name with "
              "wildcards, so that the shell leaves it to us."},
    UsageCase{"missingValue", "-o out/x.idx a.sup --delay", "ERROR: Option --delay needs a value"},
    UsageCase{"unknownOption", "--bogus -o out/x.idx a.sup", "ERROR: Unrecognised option: --bogus"},
    UsageCase{"noSource", "--swap -o out/x.idx", "ERROR: No source file given to convert to out/x.idx."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
