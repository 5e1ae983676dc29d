// Black-box tests of the program's command line: options and their lines, usage, targets, wildcards, conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupBD.h"
#include "support/NoPermissionOverride.h"
#include "tests/cli/CliStreams.h"

namespace {

using cli_test::RunResult;
using cli_test::runProgram;

// The same text serves two checks. A converting run prints it as a line of its own, while the
// usage heading goes on after it with " by ". Comparing whole lines therefore tells a run that
// started from a usage listing, and startsWith with a following blank tells the listing.
const QString banner = QStringLiteral("Pictavo++ 1.0.0 RC2");
// The closing line of the usage listing. Tests compare it with endsWith and a line break, which
// shows both that the listing was printed to its end and that no further output followed it.
const QString exampleLine = QStringLiteral("pictavo++ --resolution 720 --fps-target 25p -o dvd_*.sub 'movie* 1?.sup'");

// Splits at single blanks and knows no quoting, so an argument that itself contains a blank must
// be appended as its own list element, as the wildcard test for 'movie* 1?.sup' does. Empty parts
// are skipped: an empty string gives an empty list, which lets a parameter case state "" for no
// options without passing an empty argument.
QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// GoogleTest builds a new fixture object for each test, so each one starts in an empty folder of
// its own. Targets, settings files and palettes of one test can't be seen by another, but several
// runs inside one test do share the folder and what earlier runs left in it.
class CommandLineTest : public ::testing::Test {
protected:
    // The test's folder is the working directory of the program. Relative names in the arguments
    // therefore meet the files made with path() and copyIn(), and the settings file the program
    // writes lands there too.
    RunResult run(const QStringList &arguments) { return runProgram(arguments, dir.path()); }
    QString path(const QString &name) const { return dir.filePath(name); }
    // QFile::copy refuses to overwrite, so this gives false when the name is already taken in the
    // folder as well as when the source can't be read. Callers assert the result, since a missing
    // source file would otherwise look like a failure of the program.
    bool copyIn(const QString &from, const QString &name) const { return QFile::copy(from, path(name)); }

    // Removes itself with its contents when the fixture is destroyed, so files that a test made
    // unreadable or read-only get their permissions back before the test ends.
    QTemporaryDir dir;
};

// ---- help, usage and the opening of a run --------------------------------------------------------

class CommandLineUsage : public CommandLineTest, public ::testing::WithParamInterface<const char *> {};

// Usage is an outcome of its own: exit code 1, no banner line of a run, no option lines and no
// conversion, even when valid options or a target stand beside the help option. The three negative
// checks guard against options being applied before the help request is noticed.
TEST_P(CommandLineUsage, PrintsTheUsageAndEndsWithOne)
{
    const RunResult r = run(words(GetParam()));
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.startsWith(banner + QLatin1Char(' '))) << qPrintable(r.out);
    EXPECT_TRUE(r.out.endsWith(exampleLine + QLatin1Char('\n')));
    EXPECT_FALSE(r.outLines().contains(banner)) << "no banner line of a run";
    EXPECT_FALSE(r.out.contains(QStringLiteral("OPTION: ")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("Converting")));
}

// The help option wins wherever it stands, also between valid options. Two bare file names without
// a target, with or without an option, and a lone "--" end in the usage as well. None of the named
// files exist, so the result can't come from reading them.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineUsage,
    ::testing::Values("-h", "--h", "--help", "--verbatim -h -o x.sub", "--resolution 720 --help a.sup",
                      "a.sup b.sup", "--verbatim a.sup b.sup", "--"));

TEST_F(CommandLineTest, UsageListsEveryOptionWithItsHelpText)
{
    const RunResult r = run({QStringLiteral("--help")});
    const QStringList lines = r.outLines();
    EXPECT_EQ(lines.value(1), QStringLiteral("Syntax:"));
    EXPECT_EQ(lines.value(2), QStringLiteral("pictavo++ [options] -o outfile infile"));
    EXPECT_EQ(lines.value(3), QStringLiteral("Options"));
    EXPECT_EQ(lines.value(4), QStringLiteral("  -h, --help\tList options"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  --delay\tSet delay in ms. Default: 0.0. ")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Options only for SUB/IDX or SUP/IFO as target")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  -o, --output\tSpecify output file.")));
    const qsizetype wildcard = lines.indexOf(QStringLiteral("Wildcard support:"));
    // indexOf gives -1 for a missing line. Stopping here keeps the checks relative to this
    // position from comparing unrelated lines at the top of the listing and hiding the real cause.
    ASSERT_GT(wildcard, 0);
    EXPECT_EQ(lines.value(wildcard - 1), QString()) << "an empty line after the listing";
    EXPECT_EQ(lines.value(wildcard + 1), QStringLiteral("Use \"*\" for any character and \"?\" for one character in the source name"));
    EXPECT_EQ(lines.value(wildcard + 2), QStringLiteral("Use exactly one \"*\" in the target file name."));
    EXPECT_EQ(lines.value(wildcard + 3), QStringLiteral("Example:"));
    int optionLines = 0;
    for (const QString &line : lines)
        optionLines += line.startsWith(QLatin1String("  -")) ? 1 : 0;
    // The sum of 28 general options, 5 for the DVD targets and 1 for the output, as listed in the
    // order test below. "-h, --help" and "-o, --output" share a line each and count once. A new
    // option changes this number and the expected list together.
    EXPECT_EQ(optionLines, 34);
}

// The rates the frame-rate options name are the rates they apply ("30p" is 30000/1001 frames a second).
TEST_F(CommandLineTest, UsageNamesTheFrameRatesTheOptionsApply)
{
    const RunResult r = run({QStringLiteral("--help")});
    int named = 0;
    for (const QString &line : r.outLines()) {
        const qsizetype at = line.indexOf(QLatin1String("Supported values: 24p="));
        // Lines without a list of rates are passed over, so a changed wording of the help text
        // would leave nothing to compare. The count after the loop catches that case.
        if (at < 0)
            continue;
        // 18 is the length of "Supported values: ", so the list begins at "24p=". A full stop at
        // the end of the line is taken off, because it would otherwise become part of the last
        // rate and break the text comparison.
        const QString list = line.mid(at + 18).chopped(line.endsWith(QLatin1Char('.')) ? 1 : 0);
        for (const QString &pair : list.split(QStringLiteral(", "))) {
            QString name = pair.section(QLatin1Char('='), 0, 0);
            const QString value = pair.section(QLatin1Char('='), 1);
            // Six significant digits without trailing zeros is the form the help text uses:
            // 24000/1001 = 23.976023... becomes "23.976", 30000/1001 becomes "29.97" and 25 stays
            // "25". The rate comes from the same getFPS() the engine offers, so text and behaviour
            // can't drift apart unnoticed.
            EXPECT_EQ(QString::number(getFPS(name), 'g', 6), value) << qPrintable(line);
            ++named;
        }
    }
    EXPECT_EQ(named, 6) << "three rates for --fps-source and three for --fps-target";
}

// The listing keeps the order in which the options are documented, each under its own section.
TEST_F(CommandLineTest, UsageListsTheOptionsInTheirOrder)
{
    const RunResult r = run({QStringLiteral("--help")});
    // Option names and section headings go into one list, the headings in brackets. An option that
    // moves to another section then changes the sequence, even if its place among the options
    // stays the same.
    QStringList listed;
    for (const QString &line : r.outLines()) {
        // An option line is two blanks, the names, a tab and the help text. Dropping two
        // characters and cutting at the first tab leaves the names alone, for example "-h,
        // --help".
        if (line.startsWith(QLatin1String("  -")))
            listed << line.mid(2).section(QLatin1Char('\t'), 0, 0);
        else if (line.startsWith(QLatin1String("Options")) || line == QLatin1String("Output"))
            listed << QLatin1Char('[') + line + QLatin1Char(']');
    }
    // The bar separates the entries because the entries themselves contain blanks and commas, as
    // in "-h, --help" and in the heading of the second section.
    const QStringList expected = QString::fromUtf8(
        "[Options]|-h, --help|--load-settings|--resolution|--fps-source|--fps-target|--delay|--filter|"
        "--palette-mode|--minimum-time|--merge-time|--move-in-ratio|--move-out-ratio|--move-y-offset|--move-x|"
        "--move-x-offset|--crop-y|--alpha-crop|--scale-x|--scale-y|--no-export-palette|--export-palette|"
        "--forced-only|--force-all|--swap|--no-fix-invisible|--fix-invisible|--no-verbatim|--verbatim|"
        "[Options only for SUB/IDX or SUP/IFO as target]|--alpha-thr|--med-low-thr|--med-hi-thr|--language|"
        "--palette-file|[Output]|-o, --output").split(QLatin1Char('|'));
    EXPECT_EQ(listed, expected);
}

struct UnknownCase {
    const char *name;
    const char *arguments;
    const char *warning;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be reported as a dump of the struct's bytes, which are
// mere pointers here. The PrintTo functions further down serve the same end.
void PrintTo(const UnknownCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineUnknown : public CommandLineTest, public ::testing::WithParamInterface<UnknownCase> {};

// An option that can't be parsed gives two outputs: the reason on standard error and the complete
// usage on standard output. The warning is looked for among the lines and not compared as the
// whole text, so further lines on standard error don't fail this test.
TEST_P(CommandLineUnknown, WarnsOnErrorThenPrintsTheUsage)
{
    const RunResult r = run(words(GetParam().arguments));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.errLines().contains(QString::fromUtf8(GetParam().warning))) << qPrintable(r.err);
    EXPECT_TRUE(r.out.endsWith(exampleLine + QLatin1Char('\n')));
}

// Option letters are case-sensitive: -o is the output, -O is unknown. A bad option is found among
// valid ones too, and an option whose value is missing at the end of the line is reported by name.
// The lambda turns the case name into the test name, so names must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineUnknown,
    ::testing::Values(UnknownCase{"long", "--foo", "ERROR: Unrecognised option: --foo"},
                      UnknownCase{"capitalO", "-O x.sub", "ERROR: Unrecognised option: -O"},
                      UnknownCase{"amongOthers", "--verbatim --bar -o x.sub", "ERROR: Unrecognised option: --bar"},
                      UnknownCase{"valueMissing", "-o x.sub --delay", "ERROR: Option --delay needs a value"}),
    [](const auto &info) { return std::string(info.param.name); });

// A single name without a target is meant for the window, and its existence is checked before
// anything is printed: standard output stays empty, without even the banner. The name appears as
// it was typed, whereas a missing source of a conversion is reported with its absolute path.
TEST_F(CommandLineTest, MissingLoneFileIsAnError)
{
    const RunResult r = run({QStringLiteral("nofile.sup")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: File 'nofile.sup' does not exist.\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

// Handing over to the window needs a screen: without one the run ends instead of waiting forever.
struct HandBackCase {
    const char *name;
    const char *arguments;
    // Whether the run prints its banner line before it gives up. A lone file name doesn't cause
    // it, any of the cases with an option does.
    bool banner;
};

void PrintTo(const HandBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineHandBack : public CommandLineTest, public ::testing::WithParamInterface<HandBackCase> {};

TEST_P(CommandLineHandBack, WithoutDisplayEndsWithAnError)
{
    // The file has to exist, otherwise the run would end with the missing-file error before it
    // ever tried to open a window. It is made for the case without a file name as well, where it
    // has no effect.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("a.sup")), cli_test::readFile(cli_test::sampleStream())));
    const RunResult r = run(words(GetParam().arguments));
    ASSERT_TRUE(r.finished) << "the run must not wait for a window nobody can see";
    EXPECT_EQ(r.exitCode, 1);
    // Just the beginning is fixed, as the rest of the message may differ with the platform. The
    // finished check above comes first because exit code and output mean nothing for a run that
    // had to be stopped.
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("ERROR: No display to open the window on"))) << qPrintable(r.err);
    EXPECT_EQ(r.outLines().contains(banner), GetParam().banner);
    EXPECT_FALSE(r.out.contains(QStringLiteral("Converting")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineHandBack,
    ::testing::Values(HandBackCase{"onlyAFile", "a.sup", false},
                      HandBackCase{"optionsAndOneFile", "--verbatim a.sup", true},
                      HandBackCase{"onlyOptions", "--verbatim", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The whole output is compared, so no line can slip in between. The options are given as
// --verbatim --swap but reported with swap first: the lines follow the program's own order of
// handling, not that of the command line.
TEST_F(CommandLineTest, HandBackPrintsTheOptionLinesFirst)
{
    const RunResult r = run({QStringLiteral("--verbatim"), QStringLiteral("--swap")});
    EXPECT_EQ(r.out, banner + QStringLiteral("\nOPTION: Swapping Cr/Cb components.\nOPTION: Enabled verbatim output.\n"));
}

// The banner appears twice in a row: first as the line that opens a run, then as the start of the
// usage heading. This tells that the options were accepted and the run had begun before the
// missing source was noticed. The target must not have been created by then.
TEST_F(CommandLineTest, TargetWithoutSourceIsAUsageError)
{
    const RunResult r = run({QStringLiteral("-o"), QStringLiteral("x.sub")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: No source file given to convert to x.sub.\n"));
    EXPECT_TRUE(r.out.startsWith(banner + QStringLiteral("\n") + banner + QStringLiteral(" by "))) << qPrintable(r.out);
    EXPECT_TRUE(r.out.endsWith(exampleLine + QLatin1Char('\n')));
    EXPECT_FALSE(r.out.contains(QStringLiteral("finished")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.sub"))));
}

TEST_F(CommandLineTest, BatchRunKeepsStandardErrorFreeOfToolkitNotes)
{
    // No runtime directory either: the toolkit's remark about it must not reach standard error.
    const RunResult r = runProgram({QStringLiteral("-o"), QStringLiteral("x.sub"), cli_test::sampleStream()}, dir.path(),
                                   {QStringLiteral("XDG_RUNTIME_DIR=")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
}

// ---- every option's line ----------------------------------------------------------------------

struct OptionCase {
    const char *name;
    const char *arguments;   // the sample as source and a target are added
    const char *outLine;     // expected line on standard output ("" for none to check)
    const char *errLine;     // expected line on standard error ("" for an empty standard error)
    // Besides being compared itself, this decides about the closing line: 0 requires "Conversion
    // of 1 file(s) finished" at the end, any other value requires its absence.
    int exitCode;
};

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineOption : public CommandLineTest, public ::testing::WithParamInterface<OptionCase> {};

// The options under test come first, followed by a fixed target and the sample as source, so a
// valid option leads to a full conversion and an invalid one shows that it prevents it. Success is
// thus proved by the finished run and not just by the option's line.
TEST_P(CommandLineOption, PrintsItsLineAndEndsAsExpected)
{
    const OptionCase &c = GetParam();
    const RunResult r = run(words(c.arguments) + QStringList{QStringLiteral("-o"), QStringLiteral("x.sub"),
                                                             cli_test::sampleStream()});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_EQ(r.outLines().value(0), banner);
    // The two expectations treat "" differently. An empty outLine skips the check, an empty
    // errLine demands that nothing at all was written to standard error. A case that expects a
    // warning must therefore name it.
    if (*c.outLine) {
        EXPECT_TRUE(r.outLines().contains(QString::fromUtf8(c.outLine))) << qPrintable(r.out);
    }
    if (*c.errLine) {
        EXPECT_TRUE(r.errLines().contains(QString::fromUtf8(c.errLine))) << qPrintable(r.err);
    } else {
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
    }
    // The line break in front makes sure that the text is a complete line and the last one of the
    // output. Comparing with the exit code covers both directions: no success without the closing
    // line, and no closing line after a failure.
    const bool finished = r.out.endsWith(QStringLiteral("\nConversion of 1 file(s) finished\n"));
    EXPECT_EQ(finished, c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineOption, ::testing::Values(
    OptionCase{"alphaThr", "--alpha-thr 100", "OPTION: Set alpha threshold to 100", "", 0},
    OptionCase{"alphaThrZero", "--alpha-thr 0", "OPTION: Set alpha threshold to 0", "", 0},
    OptionCase{"alphaThrTooBig", "--alpha-thr 256", "", "ERROR: Illegal number range for alpha threshold: 256", 1},
    OptionCase{"alphaThrWord", "--alpha-thr ten", "", "ERROR: Illegal number range for alpha threshold: ten", 1},
    OptionCase{"medLowThr", "--med-low-thr 100", "OPTION: Set med/low luminance threshold to 100", "", 0},
    OptionCase{"medLowThrNegative", "--med-low-thr -1", "", "ERROR: Illegal number range for luminance: -1", 1},
    OptionCase{"medHiThr", "--med-hi-thr 200", "OPTION: Set med/hi luminance threshold to 200", "", 0},
    OptionCase{"medHiThrTooBig", "--med-hi-thr 300", "", "ERROR: Illegal number range for luminance: 300", 1},
    OptionCase{"medLowAboveMedHi", "--med-low-thr 200 --med-hi-thr 100", "",
               "ERROR: The med/low luminance threshold 200 is above the med/hi threshold 100", 1},
    OptionCase{"medLowEqualToMedHi", "--med-low-thr 150 --med-hi-thr 150", "OPTION: Set med/hi luminance threshold to 150", "", 0},
    OptionCase{"resolutionPalUpper", "--resolution PAL", "OPTION: Set resolution to PAL (720x576)", "", 0},
    OptionCase{"resolution576", "--resolution 576", "OPTION: Set resolution to PAL (720x576)", "", 0},
    OptionCase{"resolutionNtsc", "--resolution ntsc", "OPTION: Set resolution to NTSC (720x480)", "", 0},
    OptionCase{"resolution480", "--resolution 480", "OPTION: Set resolution to NTSC (720x480)", "", 0},
    OptionCase{"resolution720", "--resolution 720", "OPTION: Set resolution to 720p (1280x720)", "", 0},
    OptionCase{"resolution1440", "--resolution 1440x1080", "OPTION: Set resolution to 1080p- (1440x1080)", "", 0},
    OptionCase{"resolution1080", "--resolution 1080", "OPTION: Set resolution to 1080p (1920x1080)", "", 0},
    OptionCase{"resolutionSetsTheTargetRate", "--resolution 1080 --delay 1000", "OPTION: Set delay to 1001", "", 0},
    OptionCase{"resolutionLeavesAGivenRate", "--delay 1000 --resolution 1080 --fps-target 25p", "OPTION: Set delay to 1000", "", 0},
    OptionCase{"resolution576i", "--resolution 576i", "", "ERROR: Illegal resolution: 576i", 1},
    OptionCase{"languageDe", "--language de", "OPTION: Set language to German (de)", "", 0},
    OptionCase{"languageEn", "--language en", "OPTION: Set language to English (en)", "", 0},
    OptionCase{"languageUpperCase", "--language DE", "", "ERROR: Unknown language DE", 1},
    OptionCase{"paletteFileMissing", "--palette-file none.ini", "", "ERROR: No palette file found at: none.ini", 1},
    // The sample has no forced caption.
    OptionCase{"forcedOnly", "--forced-only", "OPTION: Exporting only forced subtitles.", "ERROR: No forced subtitles found.", 1},
    OptionCase{"swap", "--swap", "OPTION: Swapping Cr/Cb components.", "", 0},
    OptionCase{"fpsSourceAuto", "--fps-source auto", "OPTION: synchronize target framerate to auto", "", 0},
    OptionCase{"fpsSource25p", "--fps-source 25P", "OPTION: synchronize target framerate to 25p", "", 0},
    OptionCase{"fpsSourceWord", "--fps-source fast", "", "ERROR: Invalid source framerate: fast", 1},
    OptionCase{"fpsSourceZero", "--fps-source 0", "", "ERROR: Invalid source framerate: 0 is beyond 1 to 1000 fps", 1},
    OptionCase{"fpsTarget25", "--fps-target 25", "OPTION: Converting framerate from 23.976fps to 25fps", "", 0},
    OptionCase{"fpsTargetFromSource", "--fps-target 30p --fps-source 25", "OPTION: Converting framerate from 25fps to 29.97fps", "", 0},
    OptionCase{"fpsTargetWord", "--fps-target slow", "", "ERROR: Invalid target framerate: slow", 1},
    OptionCase{"fpsTargetHuge", "--fps-target 1e300", "", "ERROR: Invalid target framerate: 1e300 is beyond 1 to 1000 fps", 1},
    // Below one frame a second every caption would start at 0.
    OptionCase{"fpsTargetTiny", "--fps-target 0.0000001", "", "ERROR: Invalid target framerate: 0.0000001 is beyond 1 to 1000 fps", 1},
    OptionCase{"fpsTargetJustBelowOne", "--fps-target 0.999", "", "ERROR: Invalid target framerate: 0.999 is beyond 1 to 1000 fps", 1},
    OptionCase{"fpsTargetOne", "--fps-target 1", "OPTION: Converting framerate from 23.976fps to 1fps", "", 0},
    OptionCase{"fpsSourceTiny", "--fps-source 0.5", "", "ERROR: Invalid source framerate: 0.5 is beyond 1 to 1000 fps", 1},
    // The sample's own rate, 24000/1001, is the target rate: 1000 ms are nearest to 24 frames.
    OptionCase{"delay", "--delay 1000", "OPTION: Set delay to 1001", "", 0},
    OptionCase{"delayNegativeSnapped", "--delay -500", "OPTION: Set delay to -500.5", "", 0},
    OptionCase{"delaySnappedToFrame", "--delay 10", "OPTION: Set delay to 0", "", 0},
    OptionCase{"delayWord", "--delay soon", "", "ERROR: Illegal delay value: soon", 1},
    OptionCase{"delayBeyondTickRange", "--delay 1e12", "", "ERROR: Illegal delay value: 1e12 is beyond -11930464.7 to 11930464.7 ms", 1},
    OptionCase{"delayNotANumber", "--delay nan", "", "ERROR: Illegal delay value: nan", 1},
    OptionCase{"minimumTime", "--minimum-time 480", "OPTION: Set minimum display time to 500.5", "", 0},
    OptionCase{"minimumTimeWord", "--minimum-time long", "", "ERROR: Illegal value for minimum display time: long", 1},
    OptionCase{"minimumTimeNegative", "--minimum-time -40", "", "ERROR: Illegal value for minimum display time: -40 is beyond 0 to 11930464.7 ms", 1},
    OptionCase{"minimumTimeZero", "--minimum-time 0", "OPTION: Set minimum display time to 0", "", 0},
    OptionCase{"moveIn", "--move-in-ratio 2.35", "OPTION: Moving captions inside 2.35:1 plus/minus 10 pixels", "", 0},
    OptionCase{"moveOutWithOffset", "--move-out-ratio 2.40 --move-y-offset -5", "OPTION: Moving captions outside 2.4:1 plus/minus -5 pixels", "", 0},
    OptionCase{"moveLastRatioWins", "--move-in-ratio 2.35 --move-out-ratio 2.40", "OPTION: Moving captions outside 2.4:1 plus/minus 10 pixels", "", 0},
    OptionCase{"moveRatioAsFraction", "--move-in-ratio 16:9", "", "ERROR: Invalid screen ratio: 16:9", 1},
    OptionCase{"moveRatioNotWider", "--move-in-ratio 1.7777", "", "ERROR: Invalid screen ratio: 1.7777 is not above 1.77778", 1},
    OptionCase{"moveYOffsetWord", "--move-in-ratio 2.35 --move-y-offset up", "", "ERROR: Invalid pixel offset: up", 1},
    OptionCase{"moveYOffsetAlone", "--move-y-offset 5", "", "", 0},
    // Offsets are bounded by the largest frame a stream can state.
    OptionCase{"moveYOffsetLowestInt", "--move-in-ratio 2.35 --move-y-offset -2147483648", "",
               "ERROR: Invalid pixel offset: -2147483648 is beyond the largest frame (-65535 to 65535 pixels)", 1},
    OptionCase{"moveYOffsetLargestFrame", "--move-out-ratio 2.35 --move-y-offset -65535",
               "OPTION: Moving captions outside 2.35:1 plus/minus -65535 pixels", "", 0},
    OptionCase{"moveXOffsetHighestInt", "--move-x origin --move-x-offset 2147483647", "",
               "ERROR: Invalid pixel offset: 2147483647 is beyond the largest frame (-65535 to 65535 pixels)", 1},
    OptionCase{"moveXOffsetJustBeyond", "--move-x left --move-x-offset 65536", "",
               "ERROR: Invalid pixel offset: 65536 is beyond the largest frame (-65535 to 65535 pixels)", 1},
    OptionCase{"moveX", "--move-x LEFT", "OPTION: Moving captions to the left plus/minus 10 pixels", "", 0},
    OptionCase{"moveXWithOffset", "--move-x center --move-x-offset 4", "OPTION: Moving captions to the center plus/minus 4 pixels", "", 0},
    OptionCase{"moveXWord", "--move-x up", "", "ERROR: Invalid moveX command: up", 1},
    OptionCase{"moveXOffsetWord", "--move-x right --move-x-offset far", "", "ERROR: Invalid pixel offset: far", 1},
    OptionCase{"cropYZeroIsRefused", "--crop-y 0", "", "ERROR: Invalid crop y value: 0 is beyond 1 to 539 lines", 1},
    OptionCase{"cropYBeyondFrameIsRefused", "--crop-y 600", "", "ERROR: Invalid crop y value: 600 is beyond 1 to 539 lines", 1},
    OptionCase{"cropYBeyondEveryFrameIsRefused", "--crop-y 100000", "", "ERROR: Invalid crop y value: 100000 is beyond 1 to 539 lines", 1},
    OptionCase{"cropY", "--crop-y 20", "", "", 0},
    OptionCase{"paletteModeKeep", "--palette-mode KEEP", "OPTION: Set palette mode to keep", "", 0},
    OptionCase{"paletteModeDither", "--palette-mode dither", "OPTION: Set palette mode to dither", "", 0},
    OptionCase{"paletteModeWord", "--palette-mode nice", "", "ERROR: Invalid palette mode: nice", 1},
    OptionCase{"verbatim", "--verbatim", "OPTION: Enabled verbatim output.", "", 0},
    OptionCase{"noVerbatim", "--no-verbatim", "OPTION: Disabled verbatim output.", "", 0},
    OptionCase{"filterBSpline", "--filter B-SPLINE", "OPTION: Set scaling filter to: B-Spline", "", 0},
    OptionCase{"filterLanczos3", "--filter lanczos3", "OPTION: Set scaling filter to: Lanczos3", "", 0},
    OptionCase{"filterUnknown", "--filter lanczos", "", "ERROR: Invalid scaling filter: Lanczos", 1},
    OptionCase{"mergeTime", "--merge-time 200", "OPTION: Set maximum merge time to 200", "", 0},
    OptionCase{"mergeTimeOneTick", "--merge-time 0.01", "OPTION: Set maximum merge time to 0.0111111", "", 0},
    OptionCase{"mergeTimeWord", "--merge-time short", "", "ERROR: Illegal value for maximum merge time: short", 1},
    OptionCase{"mergeTimeNegative", "--merge-time -0.5", "", "ERROR: Illegal value for maximum merge time: -0.5 is beyond 0 to 11930464.7 ms", 1},
    OptionCase{"scaleY", "--scale-y 1.5", "OPTION: Set free scaling factors to 1, 1.5", "", 0},
    OptionCase{"scaleX", "--scale-x 10", "OPTION: Set free scaling factors to 10, 1", "", 0},
    OptionCase{"scaleXWord", "--scale-x big", "", "ERROR: Invalid x scaling factor: big", 1},
    OptionCase{"scaleYZero", "--scale-y 0", "", "ERROR: Invalid y scaling factor: 0 is not above 0", 1},
    OptionCase{"alphaCrop", "--alpha-crop 20", "OPTION: Set alpha cropping threshold to 20", "", 0},
    OptionCase{"alphaCropTooBig", "--alpha-crop 300", "", "ERROR: Illegal number range for alpha cropping threshold: 300", 1},
    OptionCase{"exportPalette", "--export-palette", "OPTION: Export target palette in PGCEDit text format", "", 0},
    OptionCase{"noExportPalette", "--no-export-palette", "", "", 0},
    OptionCase{"fixInvisible", "--fix-invisible", "OPTION: Fix zero alpha frame palette for SUB/IDX and SUP/IFO", "", 0},
    OptionCase{"noFixInvisible", "--no-fix-invisible", "", "", 0},
    OptionCase{"forceAllSet", "--force-all SET", "OPTION: Set forced state of all captions to: set", "", 0},
    OptionCase{"forceAllClear", "--force-all clear", "OPTION: Set forced state of all captions to: clear", "", 0},
    OptionCase{"forceAllWord", "--force-all yes", "", "ERROR: Invalid set state: yes", 1},
    OptionCase{"loadSettings", "--load-settings", "", "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Two heading lines, 180 language lines and one more entry make 183. The number has to follow when
// a language is added to or removed from the table. No source is given, and the first line shows
// that the bad code is reported ahead of that.
TEST_F(CommandLineTest, UnknownLanguageListsEveryCode)
{
    const RunResult r = run({QStringLiteral("--language"), QStringLiteral("xx"), QStringLiteral("-o"), QStringLiteral("x.sub")});
    const QStringList lines = r.errLines();
    EXPECT_EQ(lines.value(0), QStringLiteral("ERROR: Unknown language xx"));
    EXPECT_EQ(lines.value(1), QStringLiteral("Use one of the following 2 character codes:"));
    EXPECT_EQ(lines.value(2), QStringLiteral("    de - German"));
    EXPECT_EQ(lines.size(), 2 + 180 + 1);
}

// --swap is valid and stands before the bad value, yet its line is missing from the output.
// Options are applied in a fixed sequence and the first failure ends it, so the position on the
// command line gives no hint about what was already applied.
TEST_F(CommandLineTest, FirstInvalidOptionStopsTheLaterOnes)
{
    const RunResult r = run(words("--swap --alpha-thr 999 --verbatim -o x.sub"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + QLatin1Char('\n'));   // the alpha threshold comes first of all
}

// The arguments are given in exactly the reverse of the order expected in the output. There is no
// source file, so the run fails afterwards, which doesn't matter here because the option lines
// come first. mid() tolerates a shorter list, which then simply fails the comparison.
TEST_F(CommandLineTest, OptionLinesComeInTheFixedOrder)
{
    const RunResult r = run(words("--force-all set --verbatim --swap --alpha-thr 5 -o x.sub"));
    const QStringList lines = r.outLines();
    EXPECT_EQ(lines.mid(0, 5), (QStringList{banner, QStringLiteral("OPTION: Set alpha threshold to 5"),
                                             QStringLiteral("OPTION: Swapping Cr/Cb components."),
                                             QStringLiteral("OPTION: Enabled verbatim output."),
                                             QStringLiteral("OPTION: Set forced state of all captions to: set")}));
}

// The refused file has neither the #COL line nor an entry Color_0. The #COL line is not a
// requirement in itself: red.ini in a later test is accepted without it. The first run names no
// source, and the exact error text shows that the palette is checked before the source is missed.
TEST_F(CommandLineTest, PaletteFileIsCheckedAndLoaded)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("bad.ini")), "Color_1=1,2,3\n"));
    RunResult r = run(words("--palette-file bad.ini -o x.sub"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: Not a valid palette file\n"));

    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("good.ini")), "#COL - created by test\nColor_0=255,0,0\n"));
    r = run(words("--palette-file good.ini -o x.sub") + QStringList{cli_test::sampleStream()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("OPTION: Loaded palette from good.ini")));
}

// ---- settings written by a run ----------------------------------------------------------------

TEST_F(CommandLineTest, StoresOnlyTheStoredOptions)
{
    // Mixes options that are kept between runs with options that hold for one run. A value that is
    // stored by mistake would be picked up by a later run with --load-settings, so the absence of
    // keys matters as much as their presence.
    const RunResult r = run(words("--palette-mode dither --filter mitchell --verbatim --export-palette --fix-invisible "
                                  "--merge-time 100 --alpha-crop 20 --delay 1000 --swap --resolution 720 -o x.sup")
                            + QStringList{cli_test::sampleStream()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    // Read with QSettings itself instead of comparing text, so the order and the escaping of the
    // entries don't matter. The keys are looked up without a group, which in an INI file is the
    // section [General].
    QSettings ini(path(QStringLiteral("pictova++.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("outputMode")).toString(), QStringLiteral("SUP(BD)"));
    EXPECT_EQ(ini.value(QStringLiteral("paletteMode")).toString(), QStringLiteral("dithered"));
    EXPECT_EQ(ini.value(QStringLiteral("filter")).toString(), QStringLiteral("Mitchell"));
    EXPECT_TRUE(ini.value(QStringLiteral("verbatim")).toBool());
    EXPECT_TRUE(ini.value(QStringLiteral("writePGCEditPal")).toBool());
    EXPECT_TRUE(ini.value(QStringLiteral("fixZeroAlpha")).toBool());
    // Times are stored in 90 kHz ticks: 100 ms times 90 gives 9000.
    EXPECT_EQ(ini.value(QStringLiteral("mergePTSdiff")).toInt(), 9000);
    EXPECT_EQ(ini.value(QStringLiteral("alphaCrop")).toInt(), 20);
    // Delay, colour swap and resolution were all given above and took effect, but belong to this
    // run alone. The target rate follows from the resolution and must not be stored either.
    for (const char *key : {"delayPTS", "swapCrCb", "resolutionTrg", "convertResolution", "fpsTrg"})
        EXPECT_FALSE(ini.contains(QString::fromLatin1(key))) << key;
}

// When both forms of a switch are given, both are handled and both verbatim lines are printed, but
// the negative one is handled last and decides. The positive form stands first on the command line
// here, so this test alone doesn't show the reverse order.
TEST_F(CommandLineTest, NegativeTwinWinsAndIsStored)
{
    const RunResult r = run(words("--verbatim --no-verbatim --export-palette --no-export-palette "
                                  "--fix-invisible --no-fix-invisible -o x.idx")
                            + QStringList{cli_test::sampleStream()});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("OPTION: Enabled verbatim output.")));
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("OPTION: Disabled verbatim output.")));
    QSettings ini(path(QStringLiteral("pictova++.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("outputMode")).toString(), QStringLiteral("SUB/IDX"));
    // The default of true makes a missing key fail the test. With a default of false a run that
    // stored nothing would look the same as one that stored the negative value.
    EXPECT_FALSE(ini.value(QStringLiteral("verbatim"), true).toBool());
    EXPECT_FALSE(ini.value(QStringLiteral("writePGCEditPal"), true).toBool());
    EXPECT_FALSE(ini.value(QStringLiteral("fixZeroAlpha"), true).toBool());
}

// Both runs take place in one folder, so the settings file lies there for the second one too and
// only --load-settings makes the difference. A converting run writes settings itself, which is why
// the loading run has to come first, while the file still holds what the test put there.
TEST_F(CommandLineTest, LoadSettingsReadsTheStoredOptions)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("pictova++.ini")), "[General]\nwritePGCEditPal=true\n"));
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    // The stored palette export shows itself as the palette text beside the target.
    ASSERT_EQ(run(words("--load-settings -o loaded.idx s.sup")).exitCode, 0);
    ASSERT_EQ(run(words("--swap -o fresh.idx s.sup")).exitCode, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("loaded.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("fresh.txt"))));
}

// ---- targets ----------------------------------------------------------------------------------

struct ExtensionCase {
    const char *name;
    const char *target;
    const char *error;
};

void PrintTo(const ExtensionCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineBadExtension : public CommandLineTest, public ::testing::WithParamInterface<ExtensionCase> {};

// The source exists, so the target is the sole reason to fail. Banner and one error line are the
// complete output: not even the line naming the target format appears. The missing settings file
// shows that the refusal comes before the run changes anything in the folder.
TEST_P(CommandLineBadExtension, IsRefusedBeforeAnything)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    const RunResult r = run({QStringLiteral("-o"), QString::fromUtf8(GetParam().target), QStringLiteral("s.sup")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QString::fromUtf8(GetParam().error) + QLatin1Char('\n'));
    EXPECT_EQ(r.out, banner + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pictova++.ini")))) << "before the settings are made";
}

// Target extensions are case-sensitive, so .SUP is unknown, while source patterns match C3.SUP for
// *.sup in the wildcard tests. Only a dot in the file name itself counts: neither the one in the
// folder name dir.sup nor a dot with nothing behind it gives an extension.
INSTANTIATE_TEST_SUITE_P(Targets, CommandLineBadExtension,
    ::testing::Values(ExtensionCase{"capitalExtension", "out.SUP", "ERROR: Unknown extension of target out.SUP"},
                      ExtensionCase{"otherExtension", "out.txt", "ERROR: Unknown extension of target out.txt"},
                      ExtensionCase{"noExtension", "out", "ERROR: No extension given for target out"},
                      ExtensionCase{"trailingDot", "out.", "ERROR: No extension given for target out."},
                      ExtensionCase{"dotInFolderOnly", "dir.sup/out", "ERROR: No extension given for target dir.sup/out"}),
    [](const auto &info) { return std::string(info.param.name); });

struct TargetCase {
    const char *name;
    const char *target;
    const char *format;
    QStringList written;
    // The default lets cases without options end after the list of files. It is a list and not
    // text, so it can be put in front of the other arguments as it stands.
    QStringList options = {};
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineTarget : public CommandLineTest, public ::testing::WithParamInterface<TargetCase> {};

// The extension of the target is the one input that selects the format. The test checks the choice
// twice, by the name the run announces and by the files it leaves behind.
TEST_P(CommandLineTarget, ExtensionChoosesTheFormatAndItsFiles)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    const RunResult r = run(GetParam().options + QStringList{QStringLiteral("-o"), QString::fromUtf8(GetParam().target), QStringLiteral("s.sup")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("\nConverting %1\n").arg(QString::fromUtf8(GetParam().format))));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nConversion of 1 file(s) finished\n")));
    // QFileInfo::size() gives 0 for a file that doesn't exist, so one comparison covers both a
    // missing and an empty file.
    for (const QString &file : GetParam().written)
        EXPECT_GT(QFileInfo(path(file)).size(), 0) << qPrintable(file);
}

// SUB/IDX and SUP/IFO write a pair whichever half is named, and the last extension replaces
// nothing before it: movie.en.sub gives movie.en.idx. The IFO case converts to PAL because an IFO
// states DVD frames only. Images are numbered from 1 with four digits, so the twelve captions of
// the sample end at out_0012.png. Folders on the way to the target are created.
INSTANTIATE_TEST_SUITE_P(Targets, CommandLineTarget, ::testing::Values(
    TargetCase{"idx", "out.idx", "SUB/IDX", {QStringLiteral("out.idx"), QStringLiteral("out.sub")}},
    TargetCase{"sub", "out.sub", "SUB/IDX", {QStringLiteral("out.idx"), QStringLiteral("out.sub")}},
    TargetCase{"lastExtensionCounts", "movie.en.sub", "SUB/IDX", {QStringLiteral("movie.en.idx"), QStringLiteral("movie.en.sub")}},
    TargetCase{"ifo", "out.ifo", "SUP/IFO", {QStringLiteral("out.sup"), QStringLiteral("out.ifo")}, words("--resolution pal")},
    TargetCase{"sup", "out.sup", "SUP(BD)", {QStringLiteral("out.sup")}},
    TargetCase{"xml", "out.xml", "XML/PNG", {QStringLiteral("out.xml"), QStringLiteral("out_0001.png"), QStringLiteral("out_0012.png")}},
    TargetCase{"missingFolderIsMade", "new/deeper/out.idx", "SUB/IDX", {QStringLiteral("new/deeper/out.idx"), QStringLiteral("new/deeper/out.sub")}}),
    [](const auto &info) { return std::string(info.param.name); });

// Three base names keep the results apart. The first run stores the palette export in the settings
// of this folder, so the second one also shows that a stored switch has no effect without
// --load-settings. The third asks for the text but writes a Blu-ray SUP, for which it isn't made.
TEST_F(CommandLineTest, PaletteTextOnlyWhenAskedAndForDvdTargets)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    ASSERT_EQ(run(words("--export-palette -o a.idx s.sup")).exitCode, 0);
    ASSERT_EQ(run(words("-o b.idx s.sup")).exitCode, 0);
    ASSERT_EQ(run(words("--export-palette -o c.sup s.sup")).exitCode, 0);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("b.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c.txt"))));
}

// ---- write protection: the files that will be written, no others ------------------------------

struct ProtectCase {
    const char *name;
    const char *target;
    const char *arguments;
    // The file made read-only before the run, which need not be the target named: many cases
    // protect its partner, an image or a file the run has no business with.
    const char *readOnly;
    bool refused;
};

void PrintTo(const ProtectCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandLineWriteProtect : public CommandLineTest, public ::testing::WithParamInterface<ProtectCase> {};

// The protected file gets a known content, which must survive in both outcomes. If the run is
// refused, it must not have been replaced first; if the run succeeds, the file was none of its
// targets and must not have been touched on the way.
TEST_P(CommandLineWriteProtect, RefusesOnlyAProtectedFileItWouldWrite)
{
    const ProtectCase &c = GetParam();
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    const QString readOnly = path(QString::fromUtf8(c.readOnly));
    ASSERT_TRUE(cli_test::writeFile(readOnly, "keep"));
    // Write permission is withdrawn after the content is in place. Doing it earlier would make the
    // preparation fail instead of the run.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
    const RunResult r = run(words(c.arguments) + QStringList{QStringLiteral("-o"), QString::fromUtf8(c.target), QStringLiteral("s.sup")});
    if (c.refused) {
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, QStringLiteral("ERROR: Target file '%1' is write protected.\n").arg(QDir::toNativeSeparators(readOnly)));
        EXPECT_EQ(cli_test::readFile(readOnly), QByteArray("keep"));
    } else {
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_EQ(cli_test::readFile(readOnly), QByteArray("keep")) << "a file of another format stays untouched";
    }
    // Gives the write permission back so that the temporary folder can be removed on systems where
    // a read-only file can't be deleted.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
}

INSTANTIATE_TEST_SUITE_P(Files, CommandLineWriteProtect, ::testing::Values(
    ProtectCase{"subOfSubIdx", "out.idx", "", "out.sub", true},
    ProtectCase{"idxOfSubIdx", "out.sub", "", "out.idx", true},
    ProtectCase{"supOfSupIfo", "out.ifo", "", "out.sup", true},
    ProtectCase{"ifoOfSupIfo", "out.ifo", "", "out.ifo", true},
    ProtectCase{"paletteTextWhenWritten", "out.idx", "--export-palette", "out.txt", true},
    ProtectCase{"paletteTextWhenNotWritten", "out.idx", "", "out.txt", false},
    ProtectCase{"supOfSupBd", "out.sup", "", "out.sup", true},
    ProtectCase{"ifoBesideSupBd", "out.sup", "", "out.ifo", false},
    ProtectCase{"xmlOfXmlPng", "out.xml", "", "out.xml", true},
    ProtectCase{"imageOfXmlPng", "out.xml", "", "out_0003.png", true},
    ProtectCase{"imageOfDottedXmlName", "out.en.xml", "", "out.en_0003.png", true},
    ProtectCase{"imageBeyondTheCaptions", "out.xml", "", "out_0013.png", false},
    ProtectCase{"supBesideXmlPng", "out.xml", "", "out.sup", false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- sources ------------------------------------------------------------------------------------

TEST_F(CommandLineTest, MissingSourceNamesItsAbsolutePath)
{
    // By the time the source is looked up, the format has been chosen and announced, so the
    // "Converting" line is the last output. This differs from a bad target extension, which is
    // refused before that line.
    const RunResult r = run(words("-o x.sub movie.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: File '%1' does not exist.\n").arg(QDir::toNativeSeparators(path(QStringLiteral("movie.sup")))));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nConverting SUB/IDX\n")));
}

// The engine's log and the command line's own lines share the console: one name reads one way.
TEST_F(CommandLineTest, NonAsciiNamesReadTheSameInTheLogAndInOwnLines)
{
    // The bytes are spelled out as UTF-8 so that the test doesn't depend on the encoding of this
    // source text. A hex escape takes in all hex digits that follow, so the character after each
    // one must not be a digit or a letter from a to f; here they are "t", a blank or a dot.
    const QString source = QString::fromUtf8("Ger\xc3\xa4t \xe2\x82\xac.sup");
    const QString target = QString::fromUtf8("Ausgabe \xc3\xbc.sub");
    const QString palette = QString::fromUtf8("Palett\xc3\xa9.ini");
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), source));
    ASSERT_TRUE(cli_test::writeFile(path(palette), "#COL - created by test\nColor_0=255,0,0\n"));
    const RunResult r = run({QStringLiteral("--palette-file"), palette, QStringLiteral("-o"), target, source});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("OPTION: Loaded palette from ") + palette));
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("Loading ") + path(source))) << qPrintable(r.out);
    // The target was named with .sub, but the log mentions the .idx as well, as both belong to the
    // pair. The path is the full one, so folder and name have to come through the log's encoding
    // together.
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("Writing ") + path(QString::fromUtf8("Ausgabe \xc3\xbc.idx"))));

    // The same check for standard error, with another name, because errors take a different way to
    // the console than the log does.
    const RunResult missing = run({QStringLiteral("-o"), target, QString::fromUtf8("fehlt \xc3\xa4.sup")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, QStringLiteral("ERROR: File '%1' does not exist.\n")
                               .arg(path(QString::fromUtf8("fehlt \xc3\xa4.sup"))));
}

// The name gives nothing away about a subtitle format and neither do the first bytes. The error
// must say that the file was found but not recognised, in contrast to the message for a missing
// file.
TEST_F(CommandLineTest, UnsupportedSourceIsRefused)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("notes.txt")), "plain text, no subtitles"));
    const RunResult r = run(words("-o x.sub notes.txt"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: File '%1' is not a supported subtitle stream.\n").arg(QDir::toNativeSeparators(path(QStringLiteral("notes.txt")))));
}

// With no IFO beside it, the stream lacks its palette and frame size. That is worth a warning on
// standard output but no failure: the run goes on and each of the 60 captions reaches the target.
TEST_F(CommandLineTest, DvdSupWithoutIfoLoadsAsTheWindowLoadsIt)
{
    ASSERT_TRUE(copyIn(cli_test::interopFile("pal_spumux.sup"), QStringLiteral("dvd.sup")));
    const RunResult r = run(words("-o out.idx dvd.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("WARNING: No IFO file specified.")));
    cli_test::LoadedStream out(path(QStringLiteral("out.idx")));
    EXPECT_EQ(out.captions(), 60);
}

// HD DVD and DVD streams can't be told apart at once, so DVD is tried first and a failure leads to
// a second attempt. The message is part of a successful run and must not turn into an exit code of
// 1. The generated stream has 3 captions.
TEST_F(CommandLineTest, HdDvdSupIsReadAfterTheDvdAttempt)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("hd.sup")), cli_test::hdDvdStream()));
    const RunResult r = run(words("-o out.sup hd.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n")));
    cli_test::LoadedStream out(path(QStringLiteral("out.sup")));
    EXPECT_EQ(out.captions(), 3);
}

// A file with the same base name and the extension .ifo normally makes a SUP a DVD SUP. The
// content of the stream has to weigh more: s.ifo holds nothing usable, and still all 12 captions
// of the sample come back.
TEST_F(CommandLineTest, BluRaySupWithAnIfoBesideItStaysBluRay)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("s.ifo")), "not an ifo"));
    const RunResult r = run(words("-o out.sup s.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    cli_test::LoadedStream out(path(QStringLiteral("out.sup")));
    EXPECT_EQ(out.captions(), 12);
}

// The .sub holds the pictures and the .idx their times and palette. Naming the .sub must lead to
// its partner, so both are copied under the same base name.
TEST_F(CommandLineTest, VobSubLoadsFromItsSubFile)
{
    ASSERT_TRUE(copyIn(cli_test::interopFile("pal_spumux_ffenc.idx"), QStringLiteral("v.idx")));
    ASSERT_TRUE(copyIn(cli_test::interopFile("pal_spumux_ffenc.sub"), QStringLiteral("v.sub")));
    const RunResult r = run(words("-o out.sup v.sub"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    cli_test::LoadedStream out(path(QStringLiteral("out.sup")));
    EXPECT_EQ(out.captions(), 60);
}

// A byte order mark hides the XML declaration from the first-bytes test: the last suffix decides,
// as it does in the window, also behind another suffix.
TEST_F(CommandLineTest, XmlFileIsKnownByItsLastSuffix)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    ASSERT_EQ(run(words("-o movie.en.xml s.sup")).exitCode, 0);
    const QString xml = path(QStringLiteral("movie.en.xml"));
    // The old content is read completely before writeFile gets to open the same path, so the file
    // can be replaced in place. The images the first run wrote beside it stay as they are and are
    // found again through the unchanged names in the XML.
    ASSERT_TRUE(cli_test::writeFile(xml, QByteArray("\xEF\xBB\xBF") + cli_test::readFile(xml)));
    const RunResult r = run(words("-o back.sup movie.en.xml"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    cli_test::LoadedStream out(path(QStringLiteral("back.sup")));
    EXPECT_EQ(out.captions(), 12);
}

// --force-all set would mark each caption as forced, but the selection looks at the state the
// source came with. The combination must therefore not turn a stream without forced captions into
// one that has them.
TEST_F(CommandLineTest, ForcedOnlyWithoutForcedCaptionsStops)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    const RunResult r = run(words("--forced-only --force-all set -o out.idx s.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: No forced subtitles found.\n"));
    EXPECT_FALSE(r.out.contains(QStringLiteral("finished")));
}

TEST_F(CommandLineTest, EngineFailureIsReportedWithItsText)
{
    // The two letters at the start are those of a Blu-ray SUP, so the file passes the recognition
    // and the failure arises in the parser. Random text would end earlier, with the message for an
    // unsupported file.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("broken.sup")), QByteArray("PG") + QByteArray(40, '\x7f')));
    const RunResult r = run(words("-o out.idx broken.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("ERROR: "))) << qPrintable(r.err);
    // An empty line would appear if a line break were added to an engine message that already ends
    // with one.
    EXPECT_FALSE(r.err.contains(QStringLiteral("\n\n")));
}

// The second run states no language and shows the default, de. Without it, a language that was
// written as a constant would go unnoticed only for the one code tested.
TEST_F(CommandLineTest, LanguageOptionNamesTheIndexLanguage)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    ASSERT_EQ(run(words("--language fr -o fr.idx s.sup")).exitCode, 0);
    ASSERT_EQ(run(words("--swap -o plain.idx s.sup")).exitCode, 0);
    EXPECT_TRUE(cli_test::readFile(path(QStringLiteral("fr.idx"))).contains("\nid: fr, index: 0"));
    EXPECT_TRUE(cli_test::readFile(path(QStringLiteral("plain.idx"))).contains("\nid: de, index: 0"));
}

TEST_F(CommandLineTest, PaletteFileBecomesTheKeptDvdPalette)
{
    ASSERT_TRUE(copyIn(cli_test::interopFile("pal_spumux_ffenc.idx"), QStringLiteral("v.idx")));
    ASSERT_TRUE(copyIn(cli_test::interopFile("pal_spumux_ffenc.sub"), QStringLiteral("v.sub")));
    // Entry 1 is absent and entry 2 has a component above 255. Both have to become black, and
    // neither may spoil entry 0 or cause the whole file to be refused. The palette mode "keep"
    // below writes the palette as it stands instead of building a new one from the captions.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("red.ini")), "Color_0=255,0,0\nColor_2=1,2,300\n"));
    const RunResult r = run(words("--palette-file red.ini --palette-mode keep -o out.idx v.idx"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QString palette;
    for (const QString &line : QString::fromLatin1(cli_test::readFile(path(QStringLiteral("out.idx")))).split(QLatin1Char('\n'))) {
        // "palette: " has nine characters, hence mid(9). If no such line is found, the text stays
        // empty, splits into one part and fails the check for 16 colours.
        if (line.startsWith(QLatin1String("palette: ")))
            palette = line.mid(9);
    }
    const QStringList colors = palette.split(QStringLiteral(", "));
    // Must stop the test when the number differs, because at() requires a valid index and the loop
    // below runs to 15.
    ASSERT_EQ(colors.size(), 16) << qPrintable(palette);
    EXPECT_EQ(colors.at(0), QStringLiteral("ff0000"));
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(colors.at(i), QStringLiteral("000000")) << "missing and out-of-range entries are black: " << i;
}

// ---- the palette file is the palette a DVD target is written with, whatever the source ----------

struct PaletteSourceCase {
    const char *name;
    const char *source;    // "bluRay", "hdDvd", "bdnXml", "vobSub" or "dvdSup"
    const char *options;
    const char *target;
};

class CommandLinePaletteFile : public CommandLineTest, public ::testing::WithParamInterface<PaletteSourceCase> {
protected:
    // Sixteen colours, none of the built-in palette's.
    static QRgb fileColour(int i) { return qRgb(8 + 15 * i, 250 - 13 * i, (40 + 97 * i) % 256); }

    // The source file of the case, made in the test's folder; empty when it could not be made.
    QString makeSource(const QString &kind)
    {
        // Each branch gives the name relative to the test's folder, which is how the program gets
        // it as an argument. The kinds that need two files succeed only if both could be copied.
        if (kind == QLatin1String("bluRay"))
            return copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")) ? QStringLiteral("s.sup") : QString();
        if (kind == QLatin1String("hdDvd"))
            return cli_test::writeFile(path(QStringLiteral("hd.sup")), cli_test::hdDvdStream()) ? QStringLiteral("hd.sup") : QString();
        if (kind == QLatin1String("bdnXml")) {
            if (!copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")))
                return QString();
            // Made by the program itself, so this kind depends on a working XML export: if that
            // fails, the test stops at its check for an empty name and not at the palette. The run
            // uses the same folder and leaves its settings file there.
            return run(words("-o src.xml s.sup")).exitCode == 0 ? QStringLiteral("src.xml") : QString();
        }
        if (kind == QLatin1String("vobSub"))
            return copyIn(cli_test::interopFile("pal_spumux_ffenc.idx"), QStringLiteral("v.idx"))
                    && copyIn(cli_test::interopFile("pal_spumux_ffenc.sub"), QStringLiteral("v.sub"))
                ? QStringLiteral("v.idx")
                : QString();
        // Reached by "dvdSup" and by any kind not named above, so a misspelt kind in the table
        // would be tested as a DVD SUP without notice.
        return copyIn(cli_test::interopFile("pal_spumux.sup"), QStringLiteral("dvd.sup")) ? QStringLiteral("dvd.sup") : QString();
    }

    // Whether c is the colour wanted, allowing for the rounding of the IFO's 8-bit YCbCr.
    static bool near(QRgb c, QRgb wanted)
    {
        // The tolerance has to stay small against the distance of the file's colours. Their red
        // values differ by 15 from one entry to the next, and a colour within 4 of two entries
        // would need them to be at most 8 apart, so each colour can match one entry alone.
        return std::abs(qRed(c) - qRed(wanted)) <= 4 && std::abs(qGreen(c) - qGreen(wanted)) <= 4
            && std::abs(qBlue(c) - qBlue(wanted)) <= 4;
    }
};

// Follows one palette through the whole run: it is written to a file, loaded, used for the target,
// and then looked for in the index, in the exported text and in the colours of a decoded caption.
// Each place can go wrong alone, for example when the captions are still reduced to a built-in
// palette.
TEST_P(CommandLinePaletteFile, IsThePaletteTheTargetIsWrittenWith)
{
    const PaletteSourceCase &c = GetParam();
    const QString source = makeSource(QLatin1String(c.source));
    ASSERT_FALSE(source.isEmpty());
    QByteArray ini("#COL - created by test\n");
    // Written from 15 down to 0, so that a reader going by line position instead of the number in
    // the key would end up with a reversed palette. Entry 15, for instance, is 233,55,215 and must
    // not become entry 0.
    for (int i = 15; i >= 0; --i)
        ini += QStringLiteral("Color_%1=%2,%3,%4\n").arg(i).arg(qRed(fileColour(i))).arg(qGreen(fileColour(i))).arg(qBlue(fileColour(i))).toLatin1();
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("good.ini")), ini));

    // words() turns an empty option text into no arguments at all, so the cases without options
    // need no special treatment.
    const RunResult r = run(words("--palette-file good.ini --export-palette") + words(c.options)
                            + QStringList{QStringLiteral("-o"), QString::fromUtf8(c.target), source});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.outLines().contains(QStringLiteral("OPTION: Loaded palette from good.ini")));

    // The index (IDX palette line or IFO colour table) states the file's colours.
    cli_test::LoadedStream out(path(QString::fromUtf8(c.target)));
    ASSERT_GT(out.captions(), 0) << qPrintable(out.error);
    // Set by loading a stream that brings its own DVD palette. The test has to stop here if it is
    // missing, as the loop below reads through the pointer.
    ASSERT_TRUE(out.engine.importedDVDPalette);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(near(out.engine.importedDVDPalette->getARGB(i), fileColour(i)))
            << "index palette entry " << i << ": " << std::hex << out.engine.importedDVDPalette->getARGB(i) << " for "
            << fileColour(i);

    // So does the PGCEdit file, exactly.
    const QList<QByteArray> lines = cli_test::readFile(path(QFileInfo(QString::fromUtf8(c.target)).completeBaseName()
                                                            + QStringLiteral(".txt"))).split('\n');
    ASSERT_GE(lines.size(), 17);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(lines.at(i + 1), QStringLiteral("Color %1=%2, %3, %4").arg(i).arg(qRed(fileColour(i))).arg(qGreen(fileColour(i))).arg(qBlue(fileColour(i))).toLatin1());

    // And the captions are reduced to colours of it.
    out.engine.substream->decode(0);
    // Taken after decode(0), since the palette belongs to the caption decoded last.
    const Palette &shown = *out.engine.substream->getPalette();
    int visible = 0;
    for (int k = 0; k < shown.getSize(); ++k) {
        // A transparent entry is never seen and may hold any colour, so it says nothing about the
        // reduction.
        if (qAlpha(shown.getARGB(k)) == 0)
            continue;
        ++visible;
        bool inFile = false;
        for (int i = 0; i < 16; ++i)
            inFile = inFile || near(shown.getARGB(k), fileColour(i));
        EXPECT_TRUE(inFile) << "caption colour " << k << ": " << std::hex << shown.getARGB(k);
    }
    // Without this, a caption whose entries are all transparent would pass the loop with no
    // comparison made.
    EXPECT_GT(visible, 0);
}

// Covers sources with and without a DVD palette of their own. For the DVD sources both palette
// modes are tried: "keep" must replace the palette that came with the stream, and "create" must
// not build one from the captions. The Blu-ray source needs the PAL conversion for the IFO, the
// PAL DVD source already has such a frame.
INSTANTIATE_TEST_SUITE_P(Sources, CommandLinePaletteFile, ::testing::Values(
    PaletteSourceCase{"bluRayToSubIdx", "bluRay", "", "out.idx"},
    PaletteSourceCase{"bluRayToSupIfo", "bluRay", "--resolution pal", "out.ifo"},
    PaletteSourceCase{"hdDvdToSubIdx", "hdDvd", "", "out.idx"},
    PaletteSourceCase{"bdnXmlToSubIdx", "bdnXml", "", "out.idx"},
    PaletteSourceCase{"vobSubKeptToSubIdx", "vobSub", "--palette-mode keep", "out.idx"},
    PaletteSourceCase{"vobSubNewColoursToSubIdx", "vobSub", "--palette-mode create", "out.idx"},
    PaletteSourceCase{"dvdSupKeptToSupIfo", "dvdSup", "--palette-mode keep", "out.ifo"},
    PaletteSourceCase{"dvdSupNewColoursToSupIfo", "dvdSup", "--palette-mode create", "out.ifo"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- BDN XML targets name only screens our reader reads back ---------------------------------------

// Two 200x50 captions of a 3840x2160 Blu-ray stream, the second at (3000, 2000), by our own writer.
QByteArray uhdStream()
{
    // The writer is given a pointer to this object, so it has to be declared first and outlive it.
    // It serves just to hold the settings the writer asks for; the frame rate is set before the
    // first frame is written.
    SubtitleProcessor host(nullptr, nullptr, false);
    host.fpsTrg = 25.0;
    SupBD writer(QString(), &host);
    QByteArray bytes;
    for (int i = 0; i < 2; ++i) {
        SubPicture pic;
        pic.width = 3840;
        pic.height = 2160;
        // In 90 kHz ticks: the captions start at 1 s and 2 s and last 45000 ticks, half a second,
        // so they don't overlap. At 25 fps a frame is 3600 ticks, so each of these times falls
        // exactly on a frame and needs no rounding.
        pic.startTime = 90000 * (i + 1);
        pic.endTime = pic.startTime + 45000;
        pic.compNum = 2 * i;
        pic.imageWidth = 200;
        pic.imageHeight = 50;
        // The second position lies beyond 1920 and, with the line below, beyond 1080. It fits the
        // large screen only, since 3000 + 200 is within 3840 and 2000 + 50 within 2160, and so
        // would show an offset that wasn't scaled along with the screen.
        pic.xOfs = i == 0 ? 100 : 3000;
        pic.yOfs = i == 0 ? 100 : 2000;
        Bitmap bitmap(200, 50, 1);
        Palette palette(2, false);
        palette.setARGB(1, qRgba(255, 255, 255, 255));
        const QVector<uchar> frame = writer.createSupFrame(&pic, &bitmap, &palette);
        // The frames are simply joined, as a SUP stream has no header or index of its own.
        // append() copies the bytes, so the vector may go at the end of the pass.
        bytes.append(reinterpret_cast<const char *>(frame.constData()), frame.size());
    }
    return bytes;
}

// "--resolution keep" makes sure that no conversion changes the screen on the way. The refusal has
// to come before the first file, or images without a usable XML would be left behind. The message
// counts captions from 1.
TEST_F(CommandLineTest, ScreenThatNoBdnFormatNamesIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("uhd.sup")), uhdStream()));
    const RunResult r = run(words("--resolution keep -o out.xml uhd.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: Caption 1: its screen of 3840x2160 is no BDN video format (720x480, "
                                    "720x576, 1280x720, 1440x1080, 1920x1080): convert the resolution to one of "
                                    "them.\n"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.xml"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out_0001.png"))));

    // Converted to a format's screen, it is written, and read back with the captions where they were put.
    const RunResult converted = run(words("--resolution 1080p -o out.xml uhd.sup"));
    ASSERT_EQ(converted.exitCode, 0) << qPrintable(converted.err);
    EXPECT_TRUE(cli_test::readFile(path(QStringLiteral("out.xml"))).contains("VideoFormat=\"1080p\""));
    cli_test::LoadedStream back(path(QStringLiteral("out.xml")));
    ASSERT_EQ(back.captions(), 2) << qPrintable(back.error);
    back.engine.substream->decode(1);
    // Scaled from 3840x2160 to 1920x1080, both offsets are halved: 3000 to 1500 and 2000 to 1000.
    // Reading them from the loaded file covers the writer and the reader together. Index 1 is the
    // second caption.
    EXPECT_EQ(back.engine.getSubPictureSrc(1)->getXOffset(), 1500);
    EXPECT_EQ(back.engine.getSubPictureSrc(1)->getYOffset(), 1000);
}

// ---- the system's reasons ------------------------------------------------------------------------

// Also where the tests run as the superuser: the program runs without the right to override modes.
TEST_F(CommandLineTest, SourceThatCannotBeOpenedSaysWhy)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("locked.sup")));
    const QString locked = path(QStringLiteral("locked.sup"));
    // Takes away all permissions, for the owner too. The file can still be found, so the run gets
    // past the check for its existence and fails when opening it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::Permissions()));
    const RunResult r = runProgram(words("-o out.idx locked.sup"), dir.path(), {}, no_permission_override::dropBeforeExec);
    // Restored right after the run and before the checks, so the file is accessible again whatever
    // they find.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: File '%1' can not be opened for reading: Permission denied\n")
                         .arg(QDir::toNativeSeparators(locked)));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.idx"))));
}

TEST_F(CommandLineTest, TargetNameTooLongForTheFileSystemSaysSo)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    // With its extension the name has 304 characters, above the 255 bytes that common file systems
    // allow for one name. The folder itself is valid, so the failure arises when the file is
    // opened, not when folders are made.
    const QString base = QString(300, QLatin1Char('n'));
    const RunResult r = run({QStringLiteral("-o"), base + QStringLiteral(".idx"), QStringLiteral("s.sup")});
    EXPECT_EQ(r.exitCode, 1);
    // The run was asked for the .idx, but the message names the .sub: that half of the pair is
    // opened first, and its failure ends the run.
    EXPECT_EQ(r.err, QStringLiteral("ERROR: File: '%1' can not be opened for writing: File name too long\n")
                         .arg(path(base + QStringLiteral(".sub"))));
}

// The resolution option wins over stored settings; the target rate follows it unless it is given.
TEST_F(CommandLineTest, ResolutionKeepSwitchesAStoredConversionOff)
{
    // Both keys are needed to store a conversion: the switch and the name of the resolution, in
    // the wording the program uses in its own option line.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("pictova++.ini")),
                                    "[General]\nconvertResolution=true\nresolutionTrg=PAL (720x576)\n"));
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    // Shows that the stored conversion works at all. Without this run the width of 1920 further
    // down could also come from settings that were never read.
    ASSERT_EQ(run(words("--load-settings -o stored.sup s.sup")).exitCode, 0);
    const RunResult kept = run(words("--load-settings --resolution keep -o kept.sup s.sup"));
    ASSERT_EQ(kept.exitCode, 0);
    // "keep" turns the conversion off without a line of its own, unlike the other resolutions, so
    // no "Set resolution" line may appear.
    EXPECT_FALSE(kept.out.contains(QStringLiteral("OPTION: Set resolution")));
    cli_test::LoadedStream stored(path(QStringLiteral("stored.sup")));
    cli_test::LoadedStream keptBack(path(QStringLiteral("kept.sup")));
    ASSERT_EQ(stored.captions(), 12);
    ASSERT_EQ(keptBack.captions(), 12);
    EXPECT_EQ(stored.engine.getSubPictureSrc(0)->width, 720);
    EXPECT_EQ(keptBack.engine.getSubPictureSrc(0)->width, 1920);
}

// Thresholds given as 0 are applied: every visible pixel is then brighter than both, colour 1.
TEST_F(CommandLineTest, ZeroLuminanceThresholdsAreApplied)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    ASSERT_EQ(run(words("--med-hi-thr 0 --med-low-thr 0 -o zero.idx s.sup")).exitCode, 0);
    // The comparison run with default thresholds. It shows that the caption does have dark pixels,
    // so the missing colour 3 in the other result comes from the thresholds and not from the
    // picture.
    ASSERT_EQ(run(words("--swap -o plain.idx s.sup")).exitCode, 0);
    cli_test::LoadedStream zero(path(QStringLiteral("zero.idx")));
    cli_test::LoadedStream plain(path(QStringLiteral("plain.idx")));
    ASSERT_EQ(zero.captions(), 12);
    ASSERT_EQ(plain.captions(), 12);
    // Colour 0 is what is left for the transparent pixels, and with both bounds at 0 the visible
    // ones end up in colour 1. If 0 were taken as "not given", the result would equal that of the
    // plain run.
    EXPECT_EQ(zero.indicesUsed(0), (std::vector<int>{0, 1}));
    EXPECT_EQ(plain.indicesUsed(0), (std::vector<int>{0, 1, 3})) << "white text, dark outline";
}

// med-hi-thr is the upper bound (colour 1 above it), med-low-thr the lower one: with 255 and 1 no pixel
// is bright enough for colour 1 and none dark enough for colour 3. Swapped they would make all colour 1.
TEST_F(CommandLineTest, LuminanceOptionsSetTheirOwnThreshold)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    const RunResult r = run(words("--med-low-thr 1 --med-hi-thr 255 -o mid.idx s.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    cli_test::LoadedStream mid(path(QStringLiteral("mid.idx")));
    ASSERT_EQ(mid.captions(), 12);
    // Colour 2 is the middle range between the two bounds, which spans nearly all luminance values
    // with 1 and 255. Together with the test above, this separates a swapped pair from a correct
    // one.
    EXPECT_EQ(mid.indicesUsed(0), (std::vector<int>{0, 2}));
}

// A DVD SUP is read with the IFO of its base name, whichever of the two is named: the IFO's
// NTSC frame reaches the index written, where a SUP alone would be taken as 720x576.
class CommandLineDvdPair : public CommandLineTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(CommandLineDvdPair, ReadsTheIfoOfTheSameBaseName)
{
    ASSERT_TRUE(copyIn(cli_test::sampleStream(), QStringLiteral("s.sup")));
    // The run writes dvd.ifo and dvd.sup as a pair, so both parameter values name an existing
    // file. NTSC is chosen because it differs from the size assumed without an IFO; with PAL the
    // test would pass even if the IFO were ignored.
    ASSERT_EQ(run(words("--resolution ntsc -o dvd.ifo s.sup")).exitCode, 0);
    const RunResult r = run({QStringLiteral("-o"), QStringLiteral("out.idx"), QString::fromUtf8(GetParam())});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_FALSE(r.out.contains(QStringLiteral("No IFO file specified"))) << qPrintable(r.out);
    EXPECT_TRUE(cli_test::readFile(path(QStringLiteral("out.idx"))).contains("\nsize: 720x480\n"));
    cli_test::LoadedStream out(path(QStringLiteral("out.idx")));
    EXPECT_EQ(out.captions(), 12);
}

// Dropping the first four characters, "dvd.", leaves "sup" and "ifo" as test names, as a dot isn't
// allowed in them.
INSTANTIATE_TEST_SUITE_P(Sources, CommandLineDvdPair, ::testing::Values("dvd.sup", "dvd.ifo"),
    [](const auto &info) { return std::string(info.param).substr(4); });

// ---- wildcards ------------------------------------------------------------------------------

class CommandLineWildcard : public CommandLineTest {
protected:
    // Lays out the folder for the wildcard tests: streams that should be found, one with capital
    // letters, one with blanks and one with brackets, and beside them entries that a careless
    // match would take in. Tests that count matches depend on this set, so a new c*.sup changes
    // their expected lists.
    void SetUp() override
    {
        const QByteArray sample = cli_test::readFile(cli_test::sampleStream());
        for (const char *name : {"c2.sup", "c1.sup", "C3.SUP", "movie part 12.sup", "x[1]a.sup"})
            ASSERT_TRUE(cli_test::writeFile(path(QString::fromUtf8(name)), sample));
        ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("c4.txt")), "not a stream"));
        ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("c5.idx")), "# VobSub index file, v7 (do not modify this line!)\n"));
        // It matches c*.sup by name alone. Taking it as a source would make the run fail when it
        // tries to read it.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c6.sup")));   // a folder is no match
        ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral(".c7.sup")), sample));   // hidden: no match
    }

    // Reads from the log which files were loaded and in what order, which the targets on disk
    // could not tell. "Loading " has eight characters; the folder in front of the name is dropped
    // so that the lists below can state bare names.
    static QStringList loadedFiles(const RunResult &r)
    {
        QStringList files;
        for (const QString &line : r.outLines()) {
            if (line.startsWith(QLatin1String("Loading ")))
                files << QFileInfo(line.mid(8)).fileName();
        }
        return files;
    }
};

TEST_F(CommandLineWildcard, ExtensionOfThePatternSelectsAndNameOrderIsKept)
{
    const RunResult r = run(words("-o d_*.sub c*.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), (QStringList{QStringLiteral("C3.SUP"), QStringLiteral("c1.sup"), QStringLiteral("c2.sup")}));
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nConversion of 3 file(s) finished\n")));
    for (const char *name : {"d_c1.idx", "d_c1.sub", "d_c2.idx", "d_C3.idx"})
        EXPECT_TRUE(QFile::exists(path(QString::fromUtf8(name)))) << name;
}

TEST_F(CommandLineWildcard, UsageExampleMatchesBlankAndOneCharacter)
{
    // The pattern is added as its own list element because words() would split it at the blank. In
    // "movie part 12.sup" the star covers " part", the blank and the 1 match themselves and the
    // question mark takes the 2.
    const RunResult r = run(words("--resolution 720 --fps-target 25p -o dvd_*.sub") + QStringList{QStringLiteral("movie* 1?.sup")});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), QStringList{QStringLiteral("movie part 12.sup")});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("dvd_movie part 12.idx"))));
}

TEST_F(CommandLineWildcard, QuestionMarkAloneIsAWildcard)
{
    const RunResult r = run(words("-o q_*.sup c?.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), (QStringList{QStringLiteral("C3.SUP"), QStringLiteral("c1.sup"), QStringLiteral("c2.sup")}));
}

// A name is first looked up as it stands and treated as a pattern only if no such file exists.
// Otherwise c?.sup would also find c1, c2 and C3, and a file with such a name could never be
// chosen alone.
TEST_F(CommandLineWildcard, NameThatExistsAsItStandsIsThatFile)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("c?.sup")), cli_test::readFile(cli_test::sampleStream())));
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("c*.sup")), cli_test::readFile(cli_test::sampleStream())));
    // The target has no star. That is accepted because the source counts as a plain name here; for
    // a pattern the run would be refused.
    RunResult r = run(words("-o one.sup c?.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), QStringList{QStringLiteral("c?.sup")});
    r = run(words("-o all_*.sup c*.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), QStringList{QStringLiteral("c*.sup")});
    // The star of the target is replaced by the base name "c*" literally, and the star that comes
    // in with it isn't replaced again.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("all_c*.sup"))));
}

TEST_F(CommandLineWildcard, QuestionMarkWithoutMatchIsAnError)
{
    const RunResult r = run(words("-o q_*.sup z?.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: No match found for 'z?.sup'\n"));
}

// Common shell patterns would read [1] as a set of characters and look for x1. Here just "*" and
// "?" are special, so the brackets have to match themselves.
TEST_F(CommandLineWildcard, BracketIsAnOrdinaryCharacter)
{
    const RunResult r = run(words("-o out_*.sup x[1]*.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(loadedFiles(r), QStringList{QStringLiteral("x[1]a.sup")});
}

TEST_F(CommandLineWildcard, PatternInAnotherFolderWritesTargetsWhereTheTargetSays)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    // The working directory is the subfolder and the pattern points to its parent. The target has
    // no folder, so it belongs to the working directory and not beside the source. The pattern
    // also has no extension: c1* finds c1.sup through the star alone.
    const RunResult r = runProgram(words("-o t_*.sup ../c1*"), path(QStringLiteral("out")));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("out/t_c1.sup"))));
}

TEST_F(CommandLineWildcard, NoMatchIsAnError)
{
    const RunResult r = run(words("-o d_*.sub z*.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: No match found for 'z*.sup'\n"));
}

// One target name for several sources would make each file overwrite the one before it. The second
// run gives no target at all and ends with the same message instead of opening the window.
TEST_F(CommandLineWildcard, TargetWithoutStarIsAnError)
{
    const RunResult r = run(words("-o d.sub c*.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, QStringLiteral("ERROR: No wildcards in target string!\n"));
    const RunResult none = run(words("--verbatim c*.sup"));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, QStringLiteral("ERROR: No wildcards in target string!\n"));
}

TEST_F(CommandLineWildcard, StarOfTheTargetTakesTheSourceBaseNameWithoutWildcardSource)
{
    const RunResult r = run(words("-o x_*.sub c1.sup"));
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("x_c1.idx"))));
}

// With the star replaced, the target of c1.sup is c1.sup itself. The check runs over the names
// before any conversion starts, so the "Converting" line is missing and the content is the same
// byte for byte.
TEST_F(CommandLineWildcard, TargetThatIsItsOwnSourceIsRefusedBeforeWriting)
{
    const QByteArray before = cli_test::readFile(path(QStringLiteral("c1.sup")));
    const RunResult r = run(words("-o *.sup c*.sup"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("ERROR: Target file '"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a source file of this run.")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("Converting")));
    EXPECT_EQ(cli_test::readFile(path(QStringLiteral("c1.sup"))), before);
}

TEST_F(CommandLineWildcard, TargetOverwritingALaterSourceIsRefused)
{
    // The VobSub targets of c5.idx and c5.sub are those very files, to be read after c1 to C3 were written.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("c5.sub")), QByteArray(16, '\0')));
    // The pattern without an extension brings in the VobSub files and c4.txt as well. The missing
    // c1.idx afterwards shows that the names of all matches were compared before the first file
    // was converted.
    const RunResult r = run(words("-o *.idx c*"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("is a source file of this run."))) << qPrintable(r.err);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("c1.idx"))));
}

TEST_F(CommandLineWildcard, SecondFileFailingKeepsTheFirstTarget)
{
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("e1.sup")), cli_test::readFile(path(QStringLiteral("c1.sup")))));
    // Has the two letters that mark a Blu-ray SUP but no valid data behind them, so it is
    // recognised and fails while being read. By name order it comes after e1, which is complete by
    // then.
    ASSERT_TRUE(cli_test::writeFile(path(QStringLiteral("e2.sup")), "PG but nothing else"));
    const RunResult two = run(words("-o f_*.idx e*.sup"));
    EXPECT_EQ(two.exitCode, 1);
    EXPECT_TRUE(two.err.startsWith(QStringLiteral("ERROR: "))) << qPrintable(two.err);
    EXPECT_FALSE(two.out.contains(QStringLiteral("finished")));
    // A finished target is not taken back when a later file fails. It is loaded and not merely
    // looked for, to show that it is complete and not cut off.
    cli_test::LoadedStream first(path(QStringLiteral("f_e1.idx")));
    EXPECT_EQ(first.captions(), 12);
}

// ---- every source kind to every target ------------------------------------------------------

struct SourceKind {
    const char *name;
    // The captions the source holds, and therefore the number expected from each target, since no
    // conversion may drop or split any.
    int captions;
};

void PrintTo(const SourceKind &c, std::ostream *os)
{
    *os << c.name;
}

const SourceKind sourceKinds[] = {{"bluRay", 12}, {"hdDvd", 3}, {"vobSub", 60}, {"dvdSup", 60}, {"bdnXml", 12}};
const char *const targetNames[] = {"out.idx", "out.ifo", "out.sup", "out.xml"};

// Each of the five sources is converted to each of the four targets, which gives 20 tests. The
// sources are made once and shared; the targets go to a folder of the single test, so no result
// can be mistaken for that of another.
class CommandLineConversion : public ::testing::TestWithParam<std::tuple<SourceKind, const char *>> {
protected:
    // Runs once before the first test of the suite. If an assertion fails in here, the function
    // ends early and the tests that depend on the missing source report it themselves. The folder
    // xml doesn't exist yet and is created by the run.
    static void SetUpTestSuite()
    {
        sources = new QTemporaryDir;
        const QString d = sources->path();
        ASSERT_TRUE(cli_test::writeFile(d + QStringLiteral("/hd.sup"), cli_test::hdDvdStream()));
        // BDN XML made by our own writer, from the sample.
        const RunResult r = runProgram({QStringLiteral("-o"), d + QStringLiteral("/xml/feature.xml"), cli_test::sampleStream()}, d);
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    }
    static void TearDownTestSuite()
    {
        // The destructor removes the folder with the sources. The pointer is cleared so that it
        // doesn't dangle if the suite is set up again, as with repeated test runs.
        delete sources;
        sources = nullptr;
    }

    // Gives absolute paths, because the program runs in the folder of the single test and not in
    // the one with the sources. Any kind not named here is taken as the BDN XML, so a new entry in
    // sourceKinds needs a branch of its own.
    static QString sourcePath(const char *kind)
    {
        const QString k = QString::fromUtf8(kind);
        if (k == QLatin1String("bluRay"))
            return cli_test::sampleStream();
        if (k == QLatin1String("hdDvd"))
            return sources->path() + QStringLiteral("/hd.sup");
        if (k == QLatin1String("vobSub"))
            return cli_test::interopFile("pal_spumux_ffenc.idx");
        if (k == QLatin1String("dvdSup"))
            return cli_test::interopFile("pal_spumux.sup");
        return sources->path() + QStringLiteral("/xml/feature.xml");
    }

    // A pointer rather than an object, so that the folder is made in SetUpTestSuite and not when
    // the test program starts, and is removed at a defined time.
    static QTemporaryDir *sources;
    QTemporaryDir dir;
};

QTemporaryDir *CommandLineConversion::sources = nullptr;

// A round trip: the target is loaded again and its captions are counted. It shows that each writer
// produces what the matching reader accepts; position, colours and times are not compared here.
TEST_P(CommandLineConversion, WritesEveryCaptionReadableAgain)
{
    const SourceKind kind = std::get<0>(GetParam());
    const QString target = QString::fromUtf8(std::get<1>(GetParam()));
    // The IFO knows only the DVD frames: the high-definition sources are converted to PAL for it.
    const QStringList options = target.endsWith(QLatin1String(".ifo")) ? words("--resolution pal") : QStringList();
    const RunResult r = runProgram(options + QStringList{QStringLiteral("-o"), target, sourcePath(kind.name)}, dir.path());
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.out) << qPrintable(r.err);
    EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nConversion of 1 file(s) finished\n")));
    // What was written reads back with the same number of captions.
    QString written = dir.filePath(target);
    if (target.endsWith(QLatin1String(".ifo")))
        written = dir.filePath(QStringLiteral("out.sup"));   // read with its IFO beside it
    cli_test::LoadedStream back(written);
    // Checked apart from the count, because the text names the cause if loading failed, while the
    // count alone would just be wrong.
    EXPECT_TRUE(back.error.isEmpty()) << qPrintable(back.error);
    EXPECT_EQ(back.captions(), kind.captions);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommandLineConversion,
    ::testing::Combine(::testing::ValuesIn(sourceKinds), ::testing::ValuesIn(targetNames)),
    [](const auto &info) {
        // Cuts "out." off the target, so that names such as "bluRayToIDX" result. Source and
        // extension are both part of the name, which keeps it unique over all combinations.
        QString target = QString::fromUtf8(std::get<1>(info.param)).mid(4);
        return std::string(std::get<0>(info.param).name) + "To" + target.toUpper().toStdString();
    });

} // namespace
