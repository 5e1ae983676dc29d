// Time codes: parsing of the three forms, rounding when formatting, and rejection of what no tick count holds.
#include "core/TimeUtil.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

// Checks the conversions between time codes and ticks, 90 to the millisecond, in both directions.
// Most tests are tables: a struct describes a case, a fixture hands it to one test body, and the
// case's name ends the test's name. The int parsers reject times outside the tick range with -1,
// while their 64-bit counterparts keep them, so the same border times appear in several tables.
// Loops at the end send times through formatting and parsing and allow only the loss that rounding
// explains.
constexpr int ms(int milliseconds) { return milliseconds * 90; }
// Adds up from hours to milliseconds before turning to ticks: hms(1, 2, 3, 456) is 3723456 ms, or
// 335111040 ticks. The arithmetic is in int, so 6:37:40.929, which gives 2147483610, is the last
// time it can hold; one millisecond more needs 2147483700. Expected values beyond that are written
// with 64-bit operands.
constexpr int hms(int h, int m, int s, int milli) { return ms(((h * 60 + m) * 60 + s) * 1000 + milli); }

} // namespace

// timeStrToPTS ---------------------------------------------------------------------------------------

struct ParseCase {
    // Becomes part of the GoogleTest name, so it must be unique in its table and use only letters,
    // digits and underscores.
    const char *name;
    const char *text;
    // The marker cannot be mistaken for a time: these codes hold whole milliseconds, so a parsed
    // result is a multiple of 90.
    int ticks;   // -1: rejected
};

class TimeStrToPts : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimeStrToPts, ParsesOrRejects)
{
    const ParseCase &c = GetParam();
    bool ok = c.ticks == -1;   // start from the wrong answer so a forgotten write shows
    EXPECT_EQ(TimeUtil::timeStrToPTS(QString::fromUtf8(c.text), &ok), c.ticks);
    EXPECT_EQ(ok, c.ticks != -1);
}

// The last two rows catch a field cut to 32 bits: 4294967296 would become 0 and 4294967297000
// would become 1000, both looking like ordinary times. A field above its usual range is accepted,
// so 0:75:00:000 is 75 minutes.
INSTANTIATE_TEST_SUITE_P(Cases, TimeStrToPts, ::testing::Values(
    ParseCase{"indexForm", "01:02:03:456", hms(1, 2, 3, 456)},
    ParseCase{"displayForm", "01:02:03.456", hms(1, 2, 3, 456)},
    ParseCase{"negative", "-00:00:01.500", -ms(1500)},
    ParseCase{"zero", "00:00:00:000", 0},
    ParseCase{"negativeZero", "-0:0:0:0", 0},
    // The last field is milliseconds whatever its digits: not a decimal fraction.
    ParseCase{"shortLastFieldIsMilliseconds", "00:00:01.5", ms(1005)},
    ParseCase{"longLastField", "00:00:00.0001234", ms(1234)},
    ParseCase{"fieldsBeyondTheirRange", "0:75:00:000", hms(0, 75, 0, 0)},
    ParseCase{"singleDigits", "1:2:3:4", hms(1, 2, 3, 4)},
    ParseCase{"largestTime", "6:37:40.929", hms(6, 37, 40, 929)},
    ParseCase{"largestNegativeTime", "-6:37:40.929", -hms(6, 37, 40, 929)},
    ParseCase{"threeFields", "1:2:3", -1},
    ParseCase{"comma", "01:02:03,456", -1},
    ParseCase{"leadingBlank", " 01:02:03:456", -1},
    ParseCase{"trailingBlank", "01:02:03:456 ", -1},
    ParseCase{"empty", "", -1},
    ParseCase{"loneMinus", "-", -1},
    ParseCase{"doubleMinus", "--00:00:01.500", -1},
    ParseCase{"plusSign", "+00:00:01.500", -1},
    // Beyond 2147483647 ticks: rejected instead of wrapping into some other time.
    ParseCase{"oneMillisecondTooLate", "6:37:40.930", -1},
    ParseCase{"negativeBeyondRange", "-6:37:40.930", -1},
    ParseCase{"hugeHours", "100000:00:00:000", -1},
    ParseCase{"fieldBeyondInt", "0:0:0:4294967296", -1},
    ParseCase{"fieldWrappingToSmall", "0:0:0:4294967297000", -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeUtil, TimeStrToPtsAcceptsNoOkPointer)
{
    // The pointer may be null on success and, in the next check, on rejection.
    EXPECT_EQ(TimeUtil::timeStrToPTS(QStringLiteral("00:00:02:000"), nullptr), ms(2000));
    EXPECT_EQ(TimeUtil::timeStrToPTS(QStringLiteral("x"), nullptr), -1);
}

// Times beyond the tick range keep their value in 64 bits, for a reader that names them.
struct WideCase {
    const char *name;
    const char *text;
    qint64 ticks;
    bool ok;
};

class TimeStrToTicks : public ::testing::TestWithParam<WideCase> {};

TEST_P(TimeStrToTicks, KeepsEveryTimeCode)
{
    const WideCase &c = GetParam();
    // Starts as the opposite of the expected flag, so the check below fails if the parser leaves
    // it unwritten.
    bool ok = !c.ok;
    EXPECT_EQ(TimeUtil::timeStrToTicks(QString::fromUtf8(c.text), &ok), c.ticks);
    EXPECT_EQ(ok, c.ok);
}

// Out-of-range times are valid here, but a single field must still fit an int. The largest hour
// field gives about 6.96e17 ticks, well inside 64 bits. The ll suffixes make the products 64-bit
// from the first multiplication.
INSTANTIATE_TEST_SUITE_P(Cases, TimeStrToTicks, ::testing::Values(
    WideCase{"inRange", "01:02:03:456", hms(1, 2, 3, 456), true},
    WideCase{"oneMillisecondTooLate", "6:37:40.930", 23860930ll * 90, true},
    WideCase{"negativeBeyondRange", "-6:37:40.930", -23860930ll * 90, true},
    WideCase{"hugeHours", "100000:00:00:000", 100000ll * 3600000 * 90, true},
    WideCase{"largestFields", "2147483647:0:0:0", 2147483647ll * 3600000 * 90, true},
    WideCase{"fieldBeyondInt", "0:0:0:4294967296", -1, false},
    WideCase{"noTimeCode", "1:2:3", -1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// timeStrXmlToPTS ------------------------------------------------------------------------------------

struct XmlParseCase {
    const char *name;
    const char *text;
    double fps;
    int ticks;
};

class TimeStrXmlToPts : public ::testing::TestWithParam<XmlParseCase> {};

TEST_P(TimeStrXmlToPts, ParsesOrRejects)
{
    EXPECT_EQ(TimeUtil::timeStrXmlToPTS(QString::fromUtf8(GetParam().text), GetParam().fps), GetParam().ticks);
}

// The last field counts frames: 12 frames are 500 ms at 24 fps but 480 ms at 25. The count may
// exceed the rate, so 50 frames at 25 fps are two seconds. In the last row frame 23 adds 920 ms
// and still fits; frame 24 would add 960 and pass the limit of 929.
INSTANTIATE_TEST_SUITE_P(Cases, TimeStrXmlToPts, ::testing::Values(
    XmlParseCase{"halfSecondAt24", "00:00:01:12", 24, ms(1500)},
    XmlParseCase{"at25", "00:00:01:12", 25, ms(1480)},
    // 1/23.976 s = 41.708 ms, rounded to the nearest millisecond.
    XmlParseCase{"oneFrameNtscFilm", "00:00:00:01", 24000.0 / 1001, ms(42)},
    XmlParseCase{"roundsHalfUp", "00:00:00:01", 16, ms(63)},   // 62.5 ms
    XmlParseCase{"framesBeyondOneSecond", "00:00:00:50", 25, ms(2000)},
    XmlParseCase{"hours", "01:00:00:00", 25, hms(1, 0, 0, 0)},
    XmlParseCase{"dotSeparator", "00:00:01.12", 24, ms(1500)},
    XmlParseCase{"noSign", "-00:00:01:12", 24, -1},
    XmlParseCase{"threeFields", "00:00:01", 24, -1},
    XmlParseCase{"zeroRate", "00:00:01:12", 0, -1},
    XmlParseCase{"negativeRate", "00:00:01:12", -25, -1},
    XmlParseCase{"notANumberRate", "00:00:01:12", std::numeric_limits<double>::quiet_NaN(), -1},
    XmlParseCase{"tinyRateLeavesRange", "00:00:00:1000", 1e-9, -1},
    XmlParseCase{"beyondRange", "6:37:41:00", 25, -1},
    XmlParseCase{"largestFrameTime", "6:37:40:23", 25, hms(6, 37, 40, 920)}),
    [](const auto &info) { return std::string(info.param.name); });

// The 64-bit form gives what the int form gives inside the range, and the time beyond it.
struct XmlTicksCase {
    const char *name;
    const char *text;
    double fps;
    qint64 ticks;
};

class TimeStrXmlToTicks : public ::testing::TestWithParam<XmlTicksCase> {};

TEST_P(TimeStrXmlToTicks, ParsesBeyondTheTickRange)
{
    const QString text = QString::fromUtf8(GetParam().text);
    const qint64 ticks = TimeUtil::timeStrXmlToTicks(text, GetParam().fps);
    EXPECT_EQ(ticks, GetParam().ticks);
    // Ties the two forms together: above maxPTS the int form must reject, and otherwise both
    // agree. A rejected text is -1 in both, since -1 passes through the cast unchanged.
    EXPECT_EQ(TimeUtil::timeStrXmlToPTS(text, GetParam().fps), ticks > TimeUtil::maxPTS ? -1 : int(ticks));
}

// Times too large to count give the fixed figure 2^50 instead of wrapping. 99999999999 hours would
// be about 3.2e19 ticks, more than 64 signed bits hold. Unlike timeStrToTicks(), an oversized
// field is thus a very late time here, not a rejected one.
INSTANTIATE_TEST_SUITE_P(Cases, TimeStrXmlToTicks, ::testing::Values(
    XmlTicksCase{"inRange", "00:00:01:12", 24, ms(1500)},
    XmlTicksCase{"largestFrameTime", "6:37:40:23", 25, hms(6, 37, 40, 920)},
    XmlTicksCase{"justBeyond", "6:37:41:00", 25, qint64(23861000) * 90},
    XmlTicksCase{"hundredHours", "100:00:00:00", 25, qint64(360000000) * 90},
    XmlTicksCase{"fieldTooLargeToCount", "99999999999:00:00:00", 25, qint64(1) << 50},
    XmlTicksCase{"tinyRate", "00:00:00:1000", 1e-9, qint64(1) << 50},
    XmlTicksCase{"noTimeCode", "00:00:01", 25, -1},
    XmlTicksCase{"zeroRate", "00:00:01:12", 0, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// msToTime ----------------------------------------------------------------------------------------

TEST(TimeUtil, MsToTimeSplitsAndTruncatesTowardZero)
{
    EXPECT_EQ(TimeUtil::msToTime(3723456), (QVector<int>{1, 2, 3, 456}));
    EXPECT_EQ(TimeUtil::msToTime(0), (QVector<int>{0, 0, 0, 0}));
    // Each field carries the sign, so a caller that formats them has to deal with the minus
    // itself.
    EXPECT_EQ(TimeUtil::msToTime(-3723456), (QVector<int>{-1, -2, -3, -456}));
    // The input is milliseconds, not ticks, so the largest int reaches 596 hours here instead of
    // 6.
    EXPECT_EQ(TimeUtil::msToTime(std::numeric_limits<int>::max()), (QVector<int>{596, 31, 23, 647}));
}

// Formatting -------------------------------------------------------------------------------------

struct FormatCase {
    const char *name;
    int ticks;
    const char *idx;
    const char *display;
};

class PtsToTimeStr : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PtsToTimeStr, FormatsIndexAndDisplayForms)
{
    EXPECT_EQ(TimeUtil::ptsToTimeStrIdx(GetParam().ticks).toStdString(), GetParam().idx);
    EXPECT_EQ(TimeUtil::ptsToTimeStr(GetParam().ticks).toStdString(), GetParam().display);
}

// Rounding works on the magnitude and the sign goes in front: 44 ticks give 0 ms, 45 give 1, and
// -45 gives -1. The smallest int has a magnitude of 2147483648, which int cannot hold, so negating
// it needs a wider type.
INSTANTIATE_TEST_SUITE_P(Cases, PtsToTimeStr, ::testing::Values(
    FormatCase{"zero", 0, "00:00:00:000", "00:00:00.000"},
    FormatCase{"belowHalfMillisecond", 44, "00:00:00:000", "00:00:00.000"},
    FormatCase{"halfMillisecondRoundsUp", 45, "00:00:00:001", "00:00:00.001"},
    FormatCase{"fields", hms(1, 2, 3, 456), "01:02:03:456", "01:02:03.456"},
    FormatCase{"negative", -ms(1500), "-00:00:01:500", "-00:00:01.500"},
    FormatCase{"negativeRoundsAwayLikePositive", -45, "-00:00:00:001", "-00:00:00.001"},
    FormatCase{"roundingCarriesIntoSeconds", ms(1000) - 45, "00:00:01:000", "00:00:01.000"},
    FormatCase{"hoursBeyondTwoDigitsStayWhole", std::numeric_limits<int>::max(), "06:37:40:929", "06:37:40.929"},
    FormatCase{"smallestInt", std::numeric_limits<int>::min(), "-06:37:40:929", "-06:37:40.929"}),
    [](const auto &info) { return std::string(info.param.name); });

struct XmlFormatCase {
    const char *name;
    int ticks;
    double fps;
    const char *text;
};

class PtsToTimeStrXml : public ::testing::TestWithParam<XmlFormatCase> {};

TEST_P(PtsToTimeStrXml, FormatsFrames)
{
    EXPECT_EQ(TimeUtil::ptsToTimeStrXml(GetParam().ticks, GetParam().fps).toStdString(), GetParam().text);
}

// At 24 fps, 990 ms is 23.76 frames and rounds to 24, a frame field equal to the rate.
INSTANTIATE_TEST_SUITE_P(Cases, PtsToTimeStrXml, ::testing::Values(
    XmlFormatCase{"halfSecondAt24", ms(1500), 24, "00:00:01:12"},
    // Rounded, never carried into the seconds.
    XmlFormatCase{"notCarried", ms(990), 24, "00:00:00:24"},
    XmlFormatCase{"hours", hms(2, 3, 4, 0), 25, "02:03:04:00"},
    XmlFormatCase{"ntscFrame", ms(1001), 30000.0 / 1001, "00:00:01:00"},
    XmlFormatCase{"largestTime", std::numeric_limits<int>::max(), 25, "06:37:40:23"},
    XmlFormatCase{"negativeGetsSign", -ms(1500), 24, "-00:00:01:12"},
    XmlFormatCase{"zeroRateGivesFrameZero", ms(1500), 0, "00:00:01:00"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TimeUtil, FrameBoundariesSurviveTheXmlRoundTrip)
{
    // A time on a frame boundary (as the engine snaps them) comes back within half a frame, and its
    // frame field stays below the rate.
    for (double fps : {24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 50.0, 60000.0 / 1001}) {
        const double halfFrame = 90000.0 / fps / 2;
        for (int frame = 0; frame < 200; ++frame) {
            // Adding 0.5 before the cast rounds to the nearest tick; the value is never negative
            // here.
            const int ticks = int(frame * 90000.0 / fps + 0.5);
            const QString text = TimeUtil::ptsToTimeStrXml(ticks, fps);
            EXPECT_LT(text.section(QLatin1Char(':'), 3).toInt(), fps) << text.toStdString();
            const int back = TimeUtil::timeStrXmlToPTS(text, fps);
            // Half a frame covers rounding to a frame number, and the extra 90 ticks cover the
            // parser's rounding to a whole millisecond. At 25 fps that allows 1800 + 90 ticks.
            EXPECT_NEAR(back, ticks, halfFrame + 90) << fps << " " << text.toStdString();
        }
    }
}

TEST(TimeUtil, IndexFormParsesBackToTheRoundedMillisecond)
{
    for (int ticks : {0, 44, 45, 89, 90, 123456789, -ms(1500), std::numeric_limits<int>::max()}) {
        bool ok = false;
        const int back = TimeUtil::timeStrToPTS(TimeUtil::ptsToTimeStrIdx(ticks), &ok);
        ASSERT_TRUE(ok) << ticks;
        // llabs() works in 64 bits, so adding 45 to the largest int does not overflow. For 89
        // ticks this gives 134 / 90 = 1, hence 90.
        EXPECT_EQ(back, (ticks < 0 ? -1 : 1) * ((std::llabs(ticks) + 45) / 90) * 90) << ticks;
    }
}

TEST(TimeUtil, TimeBeyondTheLimitIsNamedWithItsCaptionAndTheLimit)
{
    // One tick past the limit must read as .930; shown as .929 it would look like an allowed time.
    EXPECT_EQ(TimeUtil::timeBeyondLimitText(12, TimeUtil::maxPTS + 1),
              QStringLiteral("Caption 12 is at 06:37:40.930, outside the times a caption can have (00:00:00.000 to 06:37:40.929)."));
    // A 64-bit time keeps every hour; a negative one its sign.
    EXPECT_EQ(TimeUtil::timeBeyondLimitText(1, qint64(90) * 3600000 * 100),
              QStringLiteral("Caption 1 is at 100:00:00.000, outside the times a caption can have (00:00:00.000 to 06:37:40.929)."));
    // Zero is the lower limit, so a time of -135000 ticks is reported as well.
    EXPECT_EQ(TimeUtil::timeBeyondLimitText(3, -90 * 1500),
              QStringLiteral("Caption 3 is at -00:00:01.500, outside the times a caption can have (00:00:00.000 to 06:37:40.929)."));
}
