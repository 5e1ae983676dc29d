// Tests of frame-boundary snapping, the target-rate setter and the default rate of a resolution.
#include "engine/SubtitleProcessor.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "core/Constants.h"

namespace {

const double film = 24000.0 / 1001.0;
const double ntsc = 30000.0 / 1001.0;
const double field = 60000.0 / 1001.0;

struct SnapCase {
    const char *name;
    double fps;
    int pts;
    int snapped;
};

class Snap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(Snap, MovesToTheFrameBoundary)
{
    EXPECT_EQ(SubtitleProcessor::syncTimePTS(GetParam().pts, GetParam().fps), GetParam().snapped);
}

INSTANTIATE_TEST_SUITE_P(Cases, Snap, ::testing::Values(
    // Nearest boundary of a whole-tick frame length, half-way going up.
    SnapCase{"pal1799", 25.0, 1799, 0},
    SnapCase{"pal1800", 25.0, 1800, 3600},
    // 45000 is 12.5 frames of 3600 ticks: half-way, so it goes up.
    SnapCase{"pal45000HalfWay", 25.0, 45000, 46800},
    SnapCase{"pal43200OnTheGrid", 25.0, 43200, 43200},
    SnapCase{"pal5630", 25.0, 5630, 7200},
    SnapCase{"ntsc1800", ntsc, 1800, 3003},
    SnapCase{"ntsc45000", ntsc, 45000, 45045},
    SnapCase{"ntsc90000", ntsc, 90000, 90090},
    SnapCase{"rate24_1874", 24.0, 1874, 0},
    SnapCase{"rate24_1875HalfWay", 24.0, 1875, 3750},
    // The exact film grid: four frames are 15015 ticks.
    SnapCase{"film1876", film, 1876, 0},
    SnapCase{"film1877", film, 1877, 3753},
    SnapCase{"film5630", film, 5630, 3753},
    SnapCase{"film5631", film, 5631, 7507},
    SnapCase{"film45000", film, 45000, 45045},
    SnapCase{"film100Minutes", film, 540000000, 539999460},
    // Other rates: down to the start of the frame the time lies in, brought to whole ticks.
    SnapCase{"rate50_1799", 50.0, 1799, 0},
    SnapCase{"rate50_3500", 50.0, 3500, 1800},
    SnapCase{"rate23975_45000", 23.975, 45000, 41293},
    SnapCase{"rate23975_22600", 23.975, 22600, 22523},
    SnapCase{"rate23975_frameStart", 23.975, 22523, 22523},
    SnapCase{"field1799", field, 1799, 1502},
    SnapCase{"field1502", field, 1502, 1502},
    // A first caption repaired to -1 lands on 0 at every rate.
    SnapCase{"palMinusOne", 25.0, -1, 0},
    SnapCase{"filmMinusOne", film, -1, 0},
    SnapCase{"rate50MinusOne", 50.0, -1, 0},
    // No usable rate: the time is left alone.
    SnapCase{"zeroRate", 0.0, 12345, 12345},
    SnapCase{"negativeRate", -1.0, 12345, 12345},
    SnapCase{"nanRate", std::numeric_limits<double>::quiet_NaN(), 12345, 12345},
    SnapCase{"infiniteRate", std::numeric_limits<double>::infinity(), 12345, 12345}),
    [](const auto &info) { return std::string(info.param.name); });

struct RateCase {
    const char *name;
    double fps;
};

const RateCase knownRates[] = {
    {"rate23975", 23.975}, {"film", film}, {"rate24", 24.0}, {"pal", 25.0},
    {"ntsc", ntsc}, {"rate50", 50.0}, {"field", field}, {"unlisted30", 30.0}, {"unlisted12", 12.5},
};

class SnapProperties : public ::testing::TestWithParam<RateCase> {};

// Rebuilding the target list snaps already snapped times again: they must stay where they are.
TEST_P(SnapProperties, SnappingASnappedTimeAgainLeavesIt)
{
    const double fps = GetParam().fps;
    std::vector<int> times;
    for (int pts = -10; pts < 200000; pts += 7)
        times.push_back(pts);
    for (int pts : {INT_MAX / 2, INT_MAX - 100000, 324000000, 540000000})
        times.push_back(pts);
    for (int pts : times) {
        const int once = SubtitleProcessor::syncTimePTS(pts, fps);
        const int twice = SubtitleProcessor::syncTimePTS(once, fps);
        ASSERT_EQ(twice, once) << "pts " << pts;
        const int thrice = SubtitleProcessor::syncTimePTS(twice, fps);
        ASSERT_EQ(thrice, once) << "pts " << pts;
    }
}

TEST_P(SnapProperties, LaterTimesNeverSnapEarlierAndStayWithinAFrame)
{
    const double fps = GetParam().fps;
    const double frame = 90000.0 / fps;
    int previous = SubtitleProcessor::syncTimePTS(0, fps);
    EXPECT_EQ(previous, 0);
    for (int pts = 1; pts < 100000; ++pts) {
        const int snapped = SubtitleProcessor::syncTimePTS(pts, fps);
        ASSERT_GE(snapped, previous) << "pts " << pts;
        ASSERT_LE(std::abs(snapped - pts), int(std::ceil(frame)) + 1) << "pts " << pts;
        previous = snapped;
    }
}

TEST_P(SnapProperties, TheLargestTimesGiveNoOverflow)
{
    const double fps = GetParam().fps;
    for (int pts : {INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1}) {
        const int snapped = SubtitleProcessor::syncTimePTS(pts, fps);
        const double frame = 90000.0 / fps;
        EXPECT_LE(std::fabs(double(snapped) - double(pts)), std::ceil(frame) + 1) << "pts " << pts;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SnapProperties, ::testing::ValuesIn(knownRates),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SetTargetRate, SnapsTheDelayAndTheMinimumTime)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.delayPTS = 1000;
    engine.minTimePTS = 45000;
    engine.setFPSTrg(25.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.minTimePTS, 46800);   // 12.5 frames, rounded up to 13

    engine.minTimePTS = 45000;

    engine.setFPSTrg(film);
    EXPECT_EQ(engine.fpsTrg, film);
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.minTimePTS, 45045);
}

// Below one frame a second every caption would start at 0; above 1000 the frame lengths fail.
TEST(SetTargetRate, RatesOutsideTheLimitsAreRefused)
{
    for (const double fps : {0.0000001, 0.999, 1000.5, -25.0}) {
        SubtitleProcessor engine(nullptr, nullptr, false);
        engine.delayPTS = 1000;
        engine.setFPSTrg(fps);
        EXPECT_EQ(engine.fpsTrg, 25.0) << fps;
        EXPECT_EQ(engine.delayPTS, 1000) << fps;
    }
    for (const double fps : {SubtitleProcessor::minFrameRate, SubtitleProcessor::maxFrameRate}) {
        SubtitleProcessor engine(nullptr, nullptr, false);
        engine.setFPSTrg(fps);
        EXPECT_EQ(engine.fpsTrg, fps);
    }
}

TEST(SetTargetRate, SnapsANegativeDelayTowardZero)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.delayPTS = -9000;
    engine.setFPSTrg(25.0);
    EXPECT_EQ(engine.delayPTS, -7200);
    engine.delayPTS = -1000;
    engine.setFPSTrg(25.0);
    EXPECT_EQ(engine.delayPTS, 0);
}

TEST(SetTargetRate, RefusesARateThatIsNoRate)
{
    // A target rate divides the source rate and every frame length: zero or less would leave the
    // engine with no usable rate.
    for (double fps : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SubtitleProcessor engine(nullptr, nullptr, false);
        engine.delayPTS = 1000;
        engine.minTimePTS = 45001;
        engine.setFPSTrg(fps);
        EXPECT_EQ(engine.fpsTrg, 25.0) << fps;
        EXPECT_EQ(engine.delayPTS, 1000) << fps;
        EXPECT_EQ(engine.minTimePTS, 45001) << fps;
    }
}

TEST(SetTargetRate, ARateTypedByNameSnapsAsItsValue)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    QString text = QStringLiteral(" NTSC ");
    engine.minTimePTS = 45000;
    engine.setFPSTrg(getFPS(text));
    EXPECT_EQ(engine.fpsTrg, ntsc);
    EXPECT_EQ(engine.minTimePTS, 45045);
}

struct AskedTimeCase {
    const char *name;
    double firstRate;    // in force when the time is asked for (the options' rate)
    double laterRate;    // set afterwards (the source's own rate once it is read)
    int asked;           // ticks
};

class AskedTime : public ::testing::TestWithParam<AskedTimeCase> {};

// A delay or minimum time lands on the nearest frame of the rate in force at the end, whatever
// rate it was asked for under: snapped once from what was asked, not again from a snapped value.
TEST_P(AskedTime, IsSnappedOnceToTheLastTargetRate)
{
    const AskedTimeCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setFPSTrg(c.firstRate);
    engine.setDelayPTS(c.asked);
    engine.setMinTimePTS(std::abs(c.asked));
    EXPECT_EQ(engine.delayPTS, SubtitleProcessor::syncTimePTS(c.asked, c.firstRate));
    engine.setFPSTrg(c.laterRate);
    EXPECT_EQ(engine.delayPTS, SubtitleProcessor::syncTimePTS(c.asked, c.laterRate));
    EXPECT_EQ(engine.minTimePTS, SubtitleProcessor::syncTimePTS(std::abs(c.asked), c.laterRate));
    engine.setFPSTrg(c.laterRate);
    EXPECT_EQ(engine.delayPTS, SubtitleProcessor::syncTimePTS(c.asked, c.laterRate)) << "the same rate again";
}

INSTANTIATE_TEST_SUITE_P(Cases, AskedTime, ::testing::Values(
    // 300 ms on the 23.976 fps sample: 7 frames (291.956 ms), not 8 frames of 25 fps then 8 of film.
    AskedTimeCase{"palThenFilm300", 25.0, film, 27000},
    AskedTimeCase{"palThenFilmNegative", 25.0, film, -135000},
    AskedTimeCase{"filmThenPal", film, 25.0, 27000},
    AskedTimeCase{"palThenNtsc", 25.0, ntsc, 111105},
    AskedTimeCase{"palThen23975", 25.0, 23.975, 27000},
    AskedTimeCase{"rate50ThenField", 50.0, field, 12345},
    AskedTimeCase{"fieldThenPal", field, 25.0, -54321}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AskedTime, IsTheSampleCaseOfSevenFrames)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setDelayPTS(27000);
    EXPECT_EQ(engine.delayPTS, 28800) << "eight frames of the 25 fps default";
    engine.setFPSTrg(film);
    EXPECT_EQ(engine.delayPTS, 26276) << "seven frames of 24000/1001, not the 30030 of snapping 28800 again";
}

// A stored setting is written into the member directly: the next rate change snaps that value.
TEST(AskedTime, AMemberWrittenDirectlyCountsAsAsked)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setDelayPTS(27000);
    engine.delayPTS = 90000;
    engine.minTimePTS = 10000;
    engine.setFPSTrg(film);
    EXPECT_EQ(engine.delayPTS, SubtitleProcessor::syncTimePTS(90000, film));
    EXPECT_EQ(engine.minTimePTS, SubtitleProcessor::syncTimePTS(10000, film));
}

struct DefaultRateCase {
    const char *name;
    Resolution resolution;
    double fps;
};

class DefaultRate : public ::testing::TestWithParam<DefaultRateCase> {};

TEST_P(DefaultRate, FollowsTheVideoStandard)
{
    EXPECT_EQ(SubtitleProcessor::getDefaultFPS(GetParam().resolution), GetParam().fps);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultRate, ::testing::Values(
    DefaultRateCase{"ntsc", Resolution::NTSC, ntsc},
    DefaultRateCase{"pal", Resolution::PAL, 25.0},
    DefaultRateCase{"hd720", Resolution::HD_720, film},
    DefaultRateCase{"hd1440", Resolution::HD_1440x1080, film},
    DefaultRateCase{"hd1080", Resolution::HD_1080, film},
    DefaultRateCase{"outOfRange", Resolution(9), film},
    DefaultRateCase{"negative", Resolution(-1), film}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
