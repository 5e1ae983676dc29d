// Tests of moving captions: one caption into or out of the cinemascope bars, sideways, and the whole list.
#include "engine/SubtitleProcessor.h"

#include <climits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QWidget>

#include "core/SubPicture.h"
#include "support/CapturingEngine.h"

namespace {

// Sets only the screen size, the position and the image size. wasDecoded keeps its default, so a
// test that needs a decoded caption must set it itself.
SubPicture caption(int screenW, int screenH, int x, int y, int w, int h)
{
    SubPicture pic;
    pic.width = screenW;
    pic.height = screenH;
    pic.xOfs = x;
    pic.yOfs = y;
    pic.imageWidth = w;
    pic.imageHeight = h;
    return pic;
}

// One row of moveCases: the caption's rectangle, the arguments for moveToBounds and the position
// and warning count it must leave behind. The rows share one 720x576 screen, so every expected
// number can be worked out by hand.
struct MoveCase {
    const char *name;
    int x, y, w, h;
    // LEFT puts x at offsetX and RIGHT at 720 - 200 - 30 = 490. When the offset exceeds the free
    // width, both centre instead: a width of 700 leaves 20, less than 30, so x becomes 10. ORIGIN
    // adds the offset to x and keeps the image on the screen, so 500 + 100 = 600 becomes 520.
    // CENTER rounds down: (720 - 201) / 2 gives 259.
    MoveModeX modeX;
    MoveModeY modeY;
    // cropOfsY keeps a vertically moved caption that many lines away from the top and bottom: with
    // 20, a target of 10 becomes 20 and a target of 516 becomes 576 - 20 - 50 = 506. With KEEP it
    // has no effect, so y = 5 stays 5.
    int offsetX, offsetY, cropOfsY;
    int expectedX, expectedY;
    int warnings;
};

// A fraction of the screen height, so 576 * 5 / 42 = 68.57 rounds to 69. INSIDE with an offset of
// 10 then gives 69 + 10 = 79 in the upper half and 576 - 69 - 10 - 50 = 447 in the lower half.
const double barFactor = 5.0 / 42.0;   // 21:9 in 16:9: a bar of 69 lines on a PAL screen

// PAL screen 720x576 throughout.
const MoveCase moveCases[] = {
    {"insideLowerHalf", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, 10, 0, 100, 447, 0},
    {"outsideLowerHalf", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::OUTSIDE, 10, 10, 0, 100, 516, 0},
    {"insideUpperHalf", 100, 20, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, 10, 0, 100, 79, 0},
    {"outsideUpperHalf", 100, 20, 200, 50, MoveModeX::KEEP, MoveModeY::OUTSIDE, 10, 10, 0, 100, 10, 0},
    {"originAddsTheOffset", 100, 400, 200, 50, MoveModeX::KEEP, MoveModeY::ORIGIN, 10, -30, 0, 100, 370, 0},
    {"startingAtTheMiddleIsTooLarge", 100, 288, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, 10, 0, 100, 288, 1},
    {"endingAtTheMiddleIsTooLarge", 100, 238, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, 10, 0, 100, 238, 1},
    {"crossingTheMiddleStillMovesSideways", 100, 250, 200, 100, MoveModeX::CENTER, MoveModeY::OUTSIDE, 10, 10, 0,
     260, 250, 1},
    {"cropClampAtTheTop", 100, 20, 200, 50, MoveModeX::KEEP, MoveModeY::OUTSIDE, 10, 10, 20, 100, 20, 0},
    {"cropClampAtTheBottom", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::OUTSIDE, 10, 10, 20, 100, 506, 0},
    {"keepVerticalHasNoCropClamp", 100, 5, 200, 50, MoveModeX::KEEP, MoveModeY::KEEP, 10, 10, 20, 100, 5, 0},
    {"center", 100, 500, 201, 50, MoveModeX::CENTER, MoveModeY::KEEP, 99, 10, 0, 259, 500, 0},
    {"left", 100, 500, 200, 50, MoveModeX::LEFT, MoveModeY::KEEP, 30, 10, 0, 30, 500, 0},
    {"right", 100, 500, 200, 50, MoveModeX::RIGHT, MoveModeY::KEEP, 30, 10, 0, 490, 500, 0},
    {"leftBeyondTheFreeWidthCentres", 100, 500, 700, 50, MoveModeX::LEFT, MoveModeY::KEEP, 30, 10, 0, 10, 500, 0},
    {"rightBeyondTheFreeWidthCentres", 100, 500, 700, 50, MoveModeX::RIGHT, MoveModeY::KEEP, 30, 10, 0, 10, 500, 0},
    {"originRightEdge", 500, 500, 200, 50, MoveModeX::ORIGIN, MoveModeY::KEEP, 100, 10, 0, 520, 500, 0},
    {"originLeftEdge", 100, 500, 200, 50, MoveModeX::ORIGIN, MoveModeY::KEEP, -600, 10, 0, 0, 500, 0},
    {"originInside", 100, 500, 200, 50, MoveModeX::ORIGIN, MoveModeY::KEEP, 25, 10, 0, 125, 500, 0},
    // Offsets at the ends of an int: the sums are made without overflow, then placed as the rules say.
    {"originLargestOffsetX", 500, 500, 200, 50, MoveModeX::ORIGIN, MoveModeY::KEEP, INT_MAX, 10, 0, 520, 500, 0},
    {"originLowestOffsetX", 100, 500, 200, 50, MoveModeX::ORIGIN, MoveModeY::KEEP, INT_MIN, 10, 0, 0, 500, 0},
    {"originLargestOffsetY", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::ORIGIN, 10, INT_MAX, 0, 100, 526, 0},
    {"insideLowestOffsetY", 100, 20, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, INT_MIN, 0, 100, 0, 0},
    {"outsideLowestOffsetY", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::OUTSIDE, 10, INT_MIN, 0, 100, 526, 0},
    {"insideLargestOffsetY", 100, 500, 200, 50, MoveModeX::KEEP, MoveModeY::INSIDE, 10, INT_MAX, 0, 100, 0, 0},
};

class MoveOne : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveOne, PlacesTheCaption)
{
    const MoveCase &c = GetParam();
    // A new engine for each row, so warnings counts this one move alone.
    SubtitleProcessor engine(nullptr, nullptr, false);
    SubPicture pic = caption(720, 576, c.x, c.y, c.w, c.h);
    engine.moveToBounds(&pic, 1, barFactor, c.offsetX, c.offsetY, c.modeX, c.modeY, c.cropOfsY);
    EXPECT_EQ(pic.xOfs, c.expectedX);
    EXPECT_EQ(pic.yOfs, c.expectedY);
    // A move may change the position only; the image size has to come out as it went in.
    EXPECT_EQ(pic.imageWidth, c.w);
    EXPECT_EQ(pic.imageHeight, c.h);
    EXPECT_EQ(engine.warnings, c.warnings);
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, MoveOne, ::testing::ValuesIn(moveCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MoveOneLog, LogsTheNewPositionBeforeTheCropClampInVerbatimMode)
{
    CapturingEngine log;
    log.engine.verbatim = true;
    SubPicture pic = caption(720, 576, 100, 20, 200, 50);
    log.engine.moveToBounds(&pic, 7, barFactor, 10, 10, MoveModeX::KEEP, MoveModeY::OUTSIDE, 20);
    // The logged 10 is the target from the offset alone; the crop offset of 20 then pushes the
    // caption down to 20, so the log and the final y differ on purpose.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Caption 7 moved to y position 10\n")});
    EXPECT_EQ(pic.yOfs, 20);
}

TEST(MoveOneLog, TooLargeIsACountedWarningWithTheCaptionNumber)
{
    CapturingEngine log;
    SubPicture pic = caption(720, 576, 100, 250, 200, 100);
    log.engine.moveToBounds(&pic, 3, barFactor, 10, 10, MoveModeX::KEEP, MoveModeY::INSIDE, 0);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("WARNING: Caption 3 not moved (too large)\n")});
    EXPECT_EQ(log.engine.warnings, 1);
}

// ORIGIN works from the caption's current position, not from a remembered first one, so repeating
// the move is not harmless: x goes 100, 110, 120 and y goes 400, 410, 420.
TEST(MoveOneLog, OriginAddsTheOffsetAgainOnEveryMove)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    SubPicture pic = caption(720, 576, 100, 400, 200, 50);
    engine.moveToBounds(&pic, 1, barFactor, 10, 10, MoveModeX::ORIGIN, MoveModeY::ORIGIN, 0);
    engine.moveToBounds(&pic, 1, barFactor, 10, 10, MoveModeX::ORIGIN, MoveModeY::ORIGIN, 0);
    EXPECT_EQ(pic.xOfs, 120);
    EXPECT_EQ(pic.yOfs, 420);
}

// A pair of move modes and the one log line moveAllToBounds must write for it, newline included.
// When both directions move, the two phrases are joined by "and" in a single line.
struct PhraseCase {
    const char *name;
    MoveModeX modeX;
    MoveModeY modeY;
    const char *line;   // empty: nothing logged
};

const PhraseCase phraseCases[] = {
    {"insideAndCenter", MoveModeX::CENTER, MoveModeY::INSIDE,
     "Moving captions inside cinemascope bars and to the center vertically.\n"},
    {"outsideOnly", MoveModeX::KEEP, MoveModeY::OUTSIDE, "Moving captions outside cinemascope bars.\n"},
    {"originBoth", MoveModeX::ORIGIN, MoveModeY::ORIGIN,
     "Moving captions from the original Y position and from the original X position.\n"},
    {"leftOnly", MoveModeX::LEFT, MoveModeY::KEEP, "Moving captions to the left.\n"},
    {"rightOnly", MoveModeX::RIGHT, MoveModeY::KEEP, "Moving captions to the right.\n"},
    {"neither", MoveModeX::KEEP, MoveModeY::KEEP, ""},
};

class MoveAllPhrase : public ::testing::TestWithParam<PhraseCase> {};

// In a command-line run the whole-list move only logs; the captions move as they are exported.
TEST_P(MoveAllPhrase, CommandLineRunLogsAndMovesNothing)
{
    const PhraseCase &c = GetParam();
    CapturingEngine log;
    log.engine.verbatim = true;
    // This flag is what keeps the captions in place; without it, OUTSIDE would move a caption such
    // as this one from 500 to 516.
    log.engine.cliMode = true;
    log.engine.setMoveModeX(c.modeX);
    log.engine.setMoveModeY(c.modeY);
    auto *pic = new SubPicture(caption(720, 576, 100, 500, 200, 50));
    // The list takes ownership here. The raw pointer stays usable for the checks below because the
    // engine still holds the caption.
    log.engine.trgSubPictures.emplace_back(pic);
    log.engine.moveAllToBounds();
    // An empty text must become an empty list, not a list with one empty string, since the
    // expectation is that no line is logged at all.
    const QStringList expected = *c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList();
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(pic->xOfs, 100);
    EXPECT_EQ(pic->yOfs, 500);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveAllPhrase, ::testing::ValuesIn(phraseCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MoveAll, SlotMovesDecodedCaptionsAndReportsInOrder)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    // moveAll treats a cleared active flag as a cancel, so it has to be set before the run for the
    // captions to move.
    engine.active = true;
    engine.setMoveModeY(MoveModeY::OUTSIDE);
    for (int y : {20, 500}) {
        auto *pic = new SubPicture(caption(720, 576, 100, y, 200, 50));
        pic->wasDecoded = true;   // no stream: nothing to convert first
        engine.trgSubPictures.emplace_back(pic);
    }
    // All four signals write into one list, which shows their order relative to each other;
    // separate spies would only show the order within each signal.
    QStringList order;
    QObject::connect(&engine, &SubtitleProcessor::progressDialogTitleChanged,
                     [&](const QString &t) { order << QStringLiteral("title ") + t; });
    QObject::connect(&engine, &SubtitleProcessor::progressDialogTextChanged,
                     [&](const QString &t) { order << QStringLiteral("text ") + t; });
    QObject::connect(&engine, &SubtitleProcessor::progressDialogVisibilityChanged,
                     [&](bool v) { order << QStringLiteral("visible %1").arg(v); });
    QObject::connect(&engine, &SubtitleProcessor::moveAllFinished,
                     [&](const QString &e) { order << QStringLiteral("finished '%1'").arg(e); });
    // The lambdas run directly inside the emitting call, so the list is complete when moveAll
    // returns.
    engine.moveAll();
    // The progress dialog must be hidden before the finish is reported, and an empty text in the
    // finish signal means success.
    EXPECT_EQ(order, (QStringList{"title Moving", "text Moving all captions", "visible 1", "visible 0",
                                  "finished ''"}));
    // No offset is set, so these positions rest on the engine's default of 10: the upper caption
    // goes to 10, the lower one to 576 - 10 - 50 = 516.
    EXPECT_EQ(engine.trgSubPictures[0]->yOfs, 10);
    EXPECT_EQ(engine.trgSubPictures[1]->yOfs, 516);
}

TEST(MoveAll, UndecodedCaptionWithoutStreamEndsWithTheErrorText)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.setMoveModeY(MoveModeY::OUTSIDE);
    engine.trgSubPictures.push_back(std::make_unique<SubPicture>(caption(720, 576, 100, 20, 200, 50)));
    QSignalSpy finished(&engine, &SubtitleProcessor::moveAllFinished);
    engine.moveAll();
    // An assertion that ends the test, because the next line reads the first emission and would be
    // out of range without one.
    ASSERT_EQ(finished.count(), 1);
    // Only checked for being non-empty: active is not set here, and that flag decides between the
    // cancel text and the missing stream text.
    EXPECT_FALSE(finished.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(engine.trgSubPictures[0]->yOfs, 20);
}

// Without any move mode the whole-list move still brings undecoded captions to their decoded size,
// so it converts them; here there is nothing to convert from, which it must report.
TEST(MoveAll, BothKeepStillConvertsUndecodedCaptions)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    // Without this the run would end as cancelled and never reach the conversion under test.
    engine.active = true;
    engine.trgSubPictures.push_back(std::make_unique<SubPicture>(caption(720, 576, 100, 20, 200, 50)));
    QSignalSpy finished(&engine, &SubtitleProcessor::moveAllFinished);
    engine.moveAll();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("No subtitle stream is loaded."));
    EXPECT_EQ(engine.trgSubPictures[0]->xOfs, 100);
    EXPECT_EQ(engine.trgSubPictures[0]->yOfs, 20);
}

// A move is whole or not at all: cancelled, or failing at a later caption, it leaves every caption
// where it stood.
TEST(MoveAll, ACancelOrAFailurePutsEveryCaptionBack)
{
    for (const bool cancelled : {true, false}) {
        SubtitleProcessor engine(nullptr, nullptr, false);
        // The flag is cleared before the run starts, so the cancel is already pending when moveAll
        // begins.
        engine.active = !cancelled;
        engine.setMoveModeY(MoveModeY::OUTSIDE);
        for (int y : {20, 500}) {
            auto *pic = new SubPicture(caption(720, 576, 100, y, 200, 50));
            pic->wasDecoded = true;
            engine.trgSubPictures.emplace_back(pic);
        }
        // Undecoded and without a stream to decode it from: the move fails there, after the first.
        engine.trgSubPictures[1]->wasDecoded = false;
        QSignalSpy finished(&engine, &SubtitleProcessor::moveAllFinished);
        engine.moveAll();
        ASSERT_EQ(finished.count(), 1);
        // In the cancelled round the second caption is undecoded too, yet the cancel text is the
        // one reported.
        EXPECT_EQ(finished.at(0).at(0).toString(),
                  cancelled ? QStringLiteral("Cancelled by user!") : QStringLiteral("No subtitle stream is loaded."));
        // Had its move been kept, this caption would stand at 10.
        EXPECT_EQ(engine.trgSubPictures[0]->yOfs, 20) << "cancelled " << cancelled;
        EXPECT_EQ(engine.trgSubPictures[1]->yOfs, 500) << "cancelled " << cancelled;
    }
}

// The bar of a picture of ratio r in a 16:9 frame: (1 - (16/9) / r) / 2 of the screen height.
TEST(CineBarFactor, IsTheHeightOfOneBarForTheRatio)
{
    // For 7:3 the ratio (16/9) / (7/3) is 16/21, which leaves 5/21 for both bars and 5/42 for one.
    EXPECT_DOUBLE_EQ(SubtitleProcessor::cineBarFactorOf(7.0 / 3.0), 5.0 / 42.0);
    EXPECT_DOUBLE_EQ(SubtitleProcessor::cineBarFactorOf(16.0 / 9.0), 0.0);
    EXPECT_DOUBLE_EQ(SubtitleProcessor::cineBarFactorOf(2.4), (1.0 - (16.0 / 9.0) / 2.4) / 2.0);
    // Close to the rounding limit: the factor is about 0.12175, times 1080 gives 131.49, and
    // adding 0.5 before the cut to an int still yields 131.
    EXPECT_EQ(int(SubtitleProcessor::cineBarFactorOf(2.35) * 1080 + 0.5), 131);
}

} // namespace
