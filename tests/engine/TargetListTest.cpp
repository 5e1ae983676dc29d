// Tests of the target caption list: times, forced flags, sizes and positions, rebuilds, time repairs.
#include "engine/SubtitleProcessor.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include "core/Constants.h"
#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "core/Substream.h"

namespace {

// Both rates are kept as exact ratios because expected times depend on the frame length in 90 kHz
// ticks: 3753.75 ticks at the film rate and 3003 at the NTSC rate. A rounded 23.976 could move a
// snapped time by a tick late in a film.
const double film = 24000.0 / 1001.0;
const double ntsc = 30000.0 / 1001.0;

// Source captions as given; the list is built from their records alone, so no image is needed.
class CaptionList : public Substream {
public:
    explicit CaptionList(std::vector<SubPicture> captions) : captions(std::move(captions)) {}

    // Nothing is decoded here; the call just keeps the bounds contract by throwing a QString for
    // an index outside 0 to getNumFrames() - 1. On an empty list every index throws.
    void decode(int index) override
    {
        if (index < 0 || index >= getNumFrames())
            throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);
    }
    DecodedCaption decodeCaption(int index) override
    {
        decode(index);
        return DecodedCaption();
    }
    int getPrimaryColorIndex() override { return 0; }
    int getNumFrames() override { return int(captions.size()); }
    int getNumForcedFrames() override { return 0; }
    // The per-caption getters index the vector without a bounds check, so the caller must stay
    // below getNumFrames(); decode() is the one that reports a bad index.
    int getEndTime(int index) override { return captions[size_t(index)].endTime; }
    int getStartTime(int index) override { return captions[size_t(index)].startTime; }
    int getStartOffset(int) override { return 0; }
    bool isForced(int index) override { return captions[size_t(index)].isForced; }
    Bitmap *getBitmap() override { return nullptr; }
    Palette *getPalette() override { return nullptr; }
    // The pointer leads into the vector itself, so it lasts as long as this stream does and the
    // vector is not resized.
    SubPicture *getSubPicture(int index) override { return &captions[size_t(index)]; }
    QImage *getImage() override { return nullptr; }
    QImage *getImageForBitmap(Bitmap *) override { return nullptr; }

    std::vector<SubPicture> captions;
};

// Builds one source caption with times in 90 kHz ticks. The defaults put a 100 x 50 image in the
// top left corner, for tests that look at times or the screen size alone. Exclusion and erase
// patches are not parameters: a test that needs them sets them on the result before passing it to
// load().
SubPicture caption(int width, int height, int start, int end, int imageWidth = 100, int imageHeight = 50,
                   int x = 0, int y = 0, bool forced = false)
{
    SubPicture pic;
    pic.width = width;
    pic.height = height;
    pic.startTime = start;
    pic.endTime = end;
    pic.imageWidth = imageWidth;
    pic.imageHeight = imageHeight;
    pic.xOfs = x;
    pic.yOfs = y;
    pic.isForced = forced;
    return pic;
}

// Gives each test a fresh engine with no settings store, so changes made to its options by one
// test cannot reach the next.
class TargetList : public ::testing::Test {
protected:
    TargetList()
    {
        // The connection is made in the constructor body, when the log already exists. Text
        // printed while the engine itself was being constructed is therefore not recorded.
        QObject::connect(&engine, &SubtitleProcessor::printText, [this](const QString &text) { log << text; });
    }

    // Installs the captions as the engine's source but builds nothing: a test sets its options
    // next and then calls scanSubtitles(). The engine's shared pointer keeps the stream alive
    // after this method returns, so the raw pointer holds until another load() replaces the
    // stream.
    CaptionList *load(std::vector<SubPicture> captions)
    {
        auto stream = std::make_shared<CaptionList>(std::move(captions));
        CaptionList *raw = stream.get();
        engine.substream = stream;
        return raw;
    }

    // Gives access to the engine's own target entry, not to a copy. Tests write through it to
    // imitate edits by the user, and then check what a rebuild makes of them.
    SubPicture *target(int index) { return engine.getSubPictureTrg(index); }

    QStringList warnings() const
    {
        QStringList result;
        for (const QString &line : log) {
            // The prefix is 9 characters long, and mid(9) leaves the rest of the line as it is,
            // including its line break. That is why the expected texts in the tests end in \n.
            if (line.startsWith(QStringLiteral("WARNING: ")))
                result << line.mid(9);
        }
        return result;
    }

    // The engine is given the address of the window, so the window has to be declared first:
    // members are built in this order and destroyed in reverse. As a QWidget it also needs a
    // QApplication to exist before a test of this fixture starts.
    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QStringList log;
};

TEST_F(TargetList, ConvertedTimesAreScaledThenSnapped)
{
    load({caption(720, 576, 90000, 180000)});
    engine.convertFPS = true;
    engine.fpsSrc = 25.0;
    engine.setFPSTrg(film);
    engine.scanSubtitles();
    // trunc(25 / (24000/1001) * 90000 + 0.5) is 93844; the film grid has a boundary at 93843.
    EXPECT_EQ(target(0)->startTime, 93843);
    // The end is compared with the engine's own snapping of the scaled value, so this line checks
    // that scaling and snapping were both applied. The literal above is what pins the grid itself.
    EXPECT_EQ(target(0)->endTime, SubtitleProcessor::syncTimePTS(int(25.0 / film * 180000 + 0.5), film));
}

TEST_F(TargetList, DelayWithoutConversionIsAddedAndSnapped)
{
    load({caption(720, 576, 3600, 50000)});
    engine.delayPTS = 90000;
    engine.scanSubtitles();
    // 3600 + 90000 is 93600, exactly frame 26 of 3600 ticks each, so snapping leaves the start
    // alone. The end shows the snapping: 140000 / 3600 is 38.9, which goes to frame 39.
    EXPECT_EQ(target(0)->startTime, 93600);
    EXPECT_EQ(target(0)->endTime, 140400);   // 140000 goes to the nearest 25 fps frame
}

// With the conversion applied, 50 to 25 fps would double both times. They are also multiples of
// the 3600-tick frame, so snapping cannot hide or cause a difference.
TEST_F(TargetList, ConversionOffIgnoresTheRates)
{
    load({caption(720, 576, 90000, 180000)});
    engine.fpsSrc = 50.0;
    engine.fpsTrg = 25.0;
    engine.scanSubtitles();
    EXPECT_EQ(target(0)->startTime, 90000);
    EXPECT_EQ(target(0)->endTime, 180000);
}

// One forced action with the flags expected after a build. The source captions are the same in
// every case, the first forced and the second not, so each action meets both kinds.
struct ForceCase {
    const char *name;
    ForceAll action;
    bool first;
    bool second;
};

class ForcedFlags : public TargetList, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(ForcedFlags, FollowTheAction)
{
    load({caption(720, 576, 0, 90000, 100, 50, 0, 0, true), caption(720, 576, 90000, 180000)});
    engine.forceAll = GetParam().action;
    engine.scanSubtitles();
    EXPECT_EQ(target(0)->isForced, GetParam().first);
    EXPECT_EQ(target(1)->isForced, GetParam().second);
}

// The last argument turns the name field into the test's name. GoogleTest accepts letters, digits
// and underscores there and needs the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Cases, ForcedFlags, ::testing::Values(
    ForceCase{"keep", ForceAll::KEEP, true, false},
    ForceCase{"set", ForceAll::SET, true, true},
    ForceCase{"clear", ForceAll::CLEAR, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ResolutionFollowCase {
    const char *name;
    int width;
    int height;
    Resolution resolution;
};

// Without conversion the build takes the target resolution from the source captions, whatever was
// chosen before.
class ResolutionFollowsSource : public TargetList, public ::testing::WithParamInterface<ResolutionFollowCase> {};

TEST_P(ResolutionFollowsSource, WhenNotConverting)
{
    const ResolutionFollowCase &c = GetParam();
    load({caption(c.width, c.height, 0, 90000)});
    // NTSC is none of the expected results, so a case passes only if the build really replaced the
    // value.
    engine.resolutionTrg = Resolution::NTSC;
    engine.scanSubtitles();
    EXPECT_EQ(engine.resolutionTrg, c.resolution);
    EXPECT_EQ(engine.getTrgWidth(0), c.width);
    EXPECT_EQ(engine.getTrgHeight(0), c.height);
}

// A screen that matches no listed size still gets a resolution value, but keeps its real
// dimensions: 1920 x 1200 is reported as HD_1080 while the target screen stays 1200 lines high.
INSTANTIATE_TEST_SUITE_P(Cases, ResolutionFollowsSource, ::testing::Values(
    ResolutionFollowCase{"hd1080", 1920, 1080, Resolution::HD_1080},
    ResolutionFollowCase{"pal", 720, 576, Resolution::PAL},
    ResolutionFollowCase{"hd720", 1280, 720, Resolution::HD_720},
    ResolutionFollowCase{"largerThanAny", 1920, 1200, Resolution::HD_1080}),
    [](const auto &info) { return std::string(info.param.name); });

// One source image with the settings to apply and the target screen and image that must result.
// Without conversion the resolution field must have no effect, which one case shows by asking for
// HD_1080 on a PAL source.
struct GeometryCase {
    const char *name;
    int srcWidth, srcHeight;                   // source screen
    int imgWidth, imgHeight, x, y;             // source image
    bool convert;
    Resolution resolution;
    double scaleX, scaleY;                     // 0: free scaling off
    int trgWidth, trgHeight;                   // target screen
    int outWidth, outHeight, outX, outY;       // target image
};

class Geometry : public TargetList, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, SizesAndPlacesTheImage)
{
    const GeometryCase &c = GetParam();
    load({caption(c.srcWidth, c.srcHeight, 0, 90000, c.imgWidth, c.imgHeight, c.x, c.y)});
    engine.convertResolution = c.convert;
    engine.resolutionTrg = c.resolution;
    // scaleX alone switches free scaling on. A case that scales just the height must therefore
    // give scaleX as 1, because with 0 its scaleY would be ignored.
    engine.applyFreeScale = c.scaleX != 0.0;
    if (engine.applyFreeScale) {
        engine.freeScaleX = c.scaleX;
        engine.freeScaleY = c.scaleY;
    }
    engine.scanSubtitles();
    EXPECT_EQ(engine.getTrgWidth(0), c.trgWidth);
    EXPECT_EQ(engine.getTrgHeight(0), c.trgHeight);
    EXPECT_EQ(engine.getTrgImgWidth(0), c.outWidth);
    EXPECT_EQ(engine.getTrgImgHeight(0), c.outHeight);
    EXPECT_EQ(engine.getTrgOfsX(0), c.outX);
    EXPECT_EQ(engine.getTrgOfsY(0), c.outY);
}

// Conversion scales size and position by the ratio of the screens: 100 lines at 900 on 1080 become
// 53 at 480 on 576. Free scaling keeps the image's centre and then moves it into the screen. For
// scaledWidthCutToTheScreen, 800 columns are cut to 720, and the doubled height of 200 around
// centre 500 would start at 400 and end at 600, so it moves up to 376. For
// scaledHeightBoundAtTheTop, 200 lines around centre 60 would start at -40 and are held at 0. A
// width of 10 halved to 5 is too small and stays 10.
INSTANTIATE_TEST_SUITE_P(Cases, Geometry, ::testing::Values(
    GeometryCase{"hdToPal", 1920, 1080, 800, 100, 560, 900, true, Resolution::PAL, 0, 0, 720, 576, 300, 53, 210, 480},
    GeometryCase{"palToHdKeepsTheCentre", 720, 576, 360, 50, 180, 500, true, Resolution::HD_1080, 0, 0,
                 1920, 1080, 960, 94, 480, 938},
    GeometryCase{"unchangedWithoutConversion", 720, 576, 400, 100, 160, 450, false, Resolution::HD_1080, 0, 0,
                 720, 576, 400, 100, 160, 450},
    GeometryCase{"scaledWidthCutToTheScreen", 720, 576, 400, 100, 160, 450, false, Resolution::PAL, 2, 2,
                 720, 576, 720, 200, 0, 376},
    GeometryCase{"scaledHeightBoundAtTheTop", 720, 576, 100, 100, 310, 10, false, Resolution::PAL, 1, 2,
                 720, 576, 100, 200, 310, 0},
    GeometryCase{"belowTheMinimumKeepsTheSourceWidth", 720, 576, 10, 100, 300, 200, false, Resolution::PAL,
                 0.5, 1, 720, 576, 10, 100, 300, 200}),
    [](const auto &info) { return std::string(info.param.name); });

// Both a zero and a negative factor are given, one in each direction, and the image must come out
// with its source size and place.
TEST_F(TargetList, NonPositiveFreeScaleCountsAsOne)
{
    // A factor of 0 would make every image vanish and divide later rebuilds by 0.
    load({caption(720, 576, 0, 90000, 400, 100, 160, 450)});
    engine.applyFreeScale = true;
    engine.freeScaleX = 0.0;
    engine.freeScaleY = -2.0;
    engine.scanSubtitles();
    EXPECT_EQ(engine.getTrgImgWidth(0), 400);
    EXPECT_EQ(engine.getTrgImgHeight(0), 100);
    EXPECT_EQ(engine.getTrgOfsX(0), 160);
    EXPECT_EQ(engine.getTrgOfsY(0), 450);
}

TEST_F(TargetList, StoredNonPositiveFreeScaleIsRefused)
{
    // The store lives in a temporary directory, so the test never touches a user's settings. It is
    // declared after the directory and is therefore destroyed first, before its file's directory
    // is removed.
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
    store.setValue(QStringLiteral("applyFreeScale"), true);
    store.setValue(QStringLiteral("freeScaleX"), 0.0);
    store.setValue(QStringLiteral("freeScaleY"), -1.5);
    SubtitleProcessor loaded(nullptr, &store, true);
    EXPECT_TRUE(loaded.applyFreeScale);
    EXPECT_EQ(loaded.freeScaleX, 1.0);
    EXPECT_EQ(loaded.freeScaleY, 1.0);

    store.setValue(QStringLiteral("freeScaleX"), 1.5);
    store.setValue(QStringLiteral("freeScaleY"), 0.75);
    // A second processor is built because the stored factors are taken over during construction.
    // It shows that the check refuses bad values and not stored factors as such, including one
    // below 1.
    SubtitleProcessor usable(nullptr, &store, true);
    EXPECT_EQ(usable.freeScaleX, 1.5);
    EXPECT_EQ(usable.freeScaleY, 0.75);
}

// A delay in ticks with the index of the caption that must be reported, or -1 when no caption
// starts before zero.
struct EarlyCase {
    const char *name;
    int delay;
    bool convertFps;
    int expected;
};

class DelayBeforeZero : public TargetList, public ::testing::WithParamInterface<EarlyCase> {};

// Captions at 1 s and 0.5 s (out of order): the delay moves the earliest first.
TEST_P(DelayBeforeZero, NamesTheFirstCaptionMovedBeforeZero)
{
    // No list is built in this test: the check has to work from the source captions and the
    // current options, so it can be asked before a build.
    load({caption(720, 576, 90000, 180000), caption(720, 576, 45000, 80000)});
    engine.delayPTS = GetParam().delay;
    engine.convertFPS = GetParam().convertFps;
    engine.fpsSrc = 25.0;
    engine.fpsTrg = 50.0;   // halves the times before the delay is added
    EXPECT_EQ(engine.captionMovedBeforeZero(), GetParam().expected);
}

// A start of exactly 0 is still allowed, so -45000 passes and -45001 reports caption 1. With
// -90001 both are too early and index 0 is the answer, since the first in list order counts and
// not the earliest in time. With conversion, 45000 becomes 22500 before the delay is added, so
// -22501 gives -1; adding the delay first would give a result of the opposite kind, a halved
// negative time for other delays.
INSTANTIATE_TEST_SUITE_P(Cases, DelayBeforeZero, ::testing::Values(
    EarlyCase{"noDelay", 0, false, -1},
    EarlyCase{"toZeroExactly", -45000, false, -1},
    EarlyCase{"oneTickBefore", -45001, false, 1},
    EarlyCase{"bothBefore", -90001, false, 0},
    EarlyCase{"afterTheRateConversion", -22501, true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

struct LateCase {
    const char *name;
    int delay;
    double fpsSrc;   // converted to 25 fps when not 0
    int expected;
    qint64 time;     // of the expected caption
};

class TimeBeyondTheLimit : public TargetList, public ::testing::WithParamInterface<LateCase> {};

// Captions at 1 h to 1 h 10 min and at 6 h 30 min to 6 h 37 min 40.9 s: a delay or a slower
// target rate moves their times past the last one a caption can have; computed in 64 bits, such
// a time is named, never wrapped or stacked at the limit.
TEST_P(TimeBeyondTheLimit, NamesTheFirstCaptionAndItsTime)
{
    const int hour = 90000 * 3600;
    // The last end lies 90 ticks below the limit, which lets the cases reach it exactly and pass
    // it by one tick. These sums still fit an int: 6 h 30 min is 2106000000 ticks.
    load({caption(720, 576, hour, hour + 90000 * 600), caption(720, 576, 6 * hour + 90000 * 1800, int(TimeUtil::maxPTS) - 90)});
    engine.delayPTS = GetParam().delay;
    // A source rate of 0 leaves the conversion off, so those cases test the delay alone.
    if (GetParam().fpsSrc > 0) {
        engine.convertFPS = true;
        engine.fpsSrc = GetParam().fpsSrc;
        engine.fpsTrg = 25.0;
    }
    qint64 time = -1;
    EXPECT_EQ(engine.captionBeyondTimeLimit(&time), GetParam().expected);
    // The reported time is compared just where a caption is expected; for -1 the test makes no
    // demand on it.
    if (GetParam().expected >= 0) {
        EXPECT_EQ(time, GetParam().time);
    }
}

// The time named is the first of the caption's two that passes the limit. With a delay of 91 only
// the end does; with the largest delay or a doubled time the start does already, so the start is
// expected. The qint64 casts come first in the products because 13 h is 4212000000 ticks, which
// would overflow an int before it was widened.
INSTANTIATE_TEST_SUITE_P(Cases, TimeBeyondTheLimit, ::testing::Values(
    LateCase{"asTheyAre", 0, 0, -1, 0},
    LateCase{"delayToTheLimitExactly", 90, 0, -1, 0},
    LateCase{"delayOneTickBeyond", 91, 0, 1, TimeUtil::maxPTS + 1},
    LateCase{"largestDelay", SubtitleProcessor::maxOptionTicks, 0, 1,
             qint64(6) * 90000 * 3600 + 90000 * 1800 + SubtitleProcessor::maxOptionTicks},
    LateCase{"negativeDelayKeepsThem", -SubtitleProcessor::maxOptionTicks, 0, -1, 0},
    // 50 to 25 fps doubles every time: caption 1 ends at 2 h 20 min, caption 2 starts at 13 h.
    LateCase{"slowedByTheRate", 0, 50.0, 1, qint64(13) * 90000 * 3600},
    // 1000 to 25 fps: caption 1 starts at 40 h, far beyond an int of ticks.
    LateCase{"slowedFarBeyondAnInt", 0, 1000.0, 0, qint64(40) * 90000 * 3600}),
    [](const auto &info) { return std::string(info.param.name); });

// The check goes by the target screen and returns the index of the first caption that is neither
// 720 x 576 nor 720 x 480, or -1. The last step shows this: the same PAL source fails once it is
// converted to HD_720.
TEST_F(TargetList, OnlyTheTwoDvdFramesAreDvdFrames)
{
    load({caption(720, 576, 0, 90000), caption(720, 480, 90000, 180000), caption(1920, 1080, 180000, 270000)});
    engine.scanSubtitles();
    EXPECT_EQ(engine.captionOutsideDvdFrame(), 2);
    load({caption(720, 576, 0, 90000)});
    engine.scanSubtitles();
    EXPECT_EQ(engine.captionOutsideDvdFrame(), -1);
    engine.convertResolution = true;
    engine.resolutionTrg = Resolution::HD_720;
    engine.scanSubtitles();
    EXPECT_EQ(engine.captionOutsideDvdFrame(), 0);
}

// With no caption there is no source size to follow, so the earlier choice of NTSC must survive
// although conversion is off.
TEST_F(TargetList, EmptyStreamGivesAnEmptyListAndKeepsTheResolution)
{
    load({});
    engine.resolutionTrg = Resolution::NTSC;
    engine.scanSubtitles();
    EXPECT_TRUE(engine.trgSubPictures.empty());
    EXPECT_EQ(engine.resolutionTrg, Resolution::NTSC);
}

TEST_F(TargetList, ABuildReplacesThePreviousList)
{
    load({caption(720, 576, 0, 90000), caption(720, 576, 90000, 180000)});
    engine.scanSubtitles();
    ASSERT_EQ(engine.trgSubPictures.size(), 2u);
    load({caption(720, 576, 0, 90000)});
    engine.scanSubtitles();
    EXPECT_EQ(engine.trgSubPictures.size(), 1u);
}

// The exclusion mark and the position must be carried from the source caption into the target
// entry. An index outside the list gives a null pointer or 0 instead of a read beyond its end;
// both sides are tried, 1 and -1.
TEST_F(TargetList, GettersAnswerForTheList)
{
    SubPicture excluded = caption(720, 576, 0, 90000, 100, 50, 7, 9);
    excluded.exclude = true;
    load({excluded});
    engine.scanSubtitles();
    EXPECT_TRUE(engine.getTrgExcluded(0));
    EXPECT_EQ(engine.getTrgOfsX(0), 7);
    EXPECT_EQ(engine.getTrgOfsY(0), 9);
    EXPECT_EQ(engine.getSubPictureTrg(1), nullptr);
    EXPECT_EQ(engine.getTrgWidth(-1), 0);
}

// ---- rebuild --------------------------------------------------------------------------------

TEST_F(TargetList, RebuildRemovesTheOldDelayBeforeScaling)
{
    load({caption(720, 576, 90000, 270000)});
    // Equal rates make the first build convert by a factor of 1. The start then differs from the
    // source by the delay alone, which keeps the numbers of the rebuild easy to follow.
    engine.convertFPS = true;
    engine.fpsSrc = 25.0;
    engine.fpsTrg = 25.0;
    engine.delayPTS = 90000;
    engine.scanSubtitles();
    ASSERT_EQ(target(0)->startTime, 180000);
    ASSERT_EQ(target(0)->endTime, 360000);

    engine.setFPSTrg(ntsc);
    engine.delayPTS = 0;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 90000, true, 1.0, 1.0);
    // (180000 - 90000) * 25 / (30000/1001); scaling the delay along would give 60060.
    EXPECT_EQ(target(0)->startTime, 75075);
    EXPECT_EQ(target(0)->endTime, 225225);
}

TEST_F(TargetList, RebuildWithTheSameRateExchangesTheDelay)
{
    load({caption(720, 576, 90000, 180000)});
    engine.delayPTS = 3600;
    engine.scanSubtitles();
    // The edit tells the two possible starting points apart: 97200 - 3600 + 7200 is 100800, while
    // starting again from the source caption would give 90000 + 7200 = 97200 and lose it.
    target(0)->startTime = 97200;   // edited in the caption editor
    engine.delayPTS = 7200;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 3600, false, 1.0, 1.0);
    EXPECT_EQ(target(0)->startTime, 100800);
    EXPECT_EQ(target(0)->endTime, 187200);
}

// The target rate is 25 before and after, so old over new target rate would be a factor of 1.
// Since the earlier times were not converted, the rebuild has to use source over target, 50 / 25,
// and doubles them.
TEST_F(TargetList, RebuildTurningConversionOnScalesBySourceOverTarget)
{
    load({caption(720, 576, 90000, 180000)});
    engine.scanSubtitles();
    engine.convertFPS = true;
    engine.fpsSrc = 50.0;
    engine.fpsTrg = 25.0;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 1.0, 1.0);
    EXPECT_EQ(target(0)->startTime, 180000);
    EXPECT_EQ(target(0)->endTime, 360000);
}

// The source caption is neither forced nor excluded, so both marks can survive only if the rebuild
// takes them from the target entry. An explicit CLEAR still overrides the user's forced flag.
TEST_F(TargetList, RebuildKeepsEditsUnderKeep)
{
    load({caption(720, 576, 0, 90000)});
    engine.scanSubtitles();
    target(0)->isForced = true;
    target(0)->exclude = true;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 1.0, 1.0);
    EXPECT_TRUE(target(0)->isForced);
    EXPECT_TRUE(target(0)->exclude);

    engine.forceAll = ForceAll::CLEAR;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 1.0, 1.0);
    EXPECT_FALSE(target(0)->isForced);
}

// Erase patches are positions within the image, so they must be scaled by the factor the image
// really got. A reduced factor that stayed in use for later captions would shrink those and
// misplace their patches.
TEST_F(TargetList, ReducedScaleFactorAppliesToItsOwnCaptionOnly)
{
    SubPicture wide = caption(720, 576, 0, 90000, 400, 100, 160, 450);
    wide.erasePatch.append(ErasePatch(10, 10, 100, 20));
    SubPicture narrow = caption(720, 576, 90000, 180000, 100, 50, 310, 100);
    narrow.erasePatch.append(ErasePatch(4, 4, 20, 10));
    load({wide, narrow});
    engine.scanSubtitles();

    engine.applyFreeScale = true;
    engine.freeScaleX = 2.0;
    engine.freeScaleY = 1.0;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 1.0, 1.0);

    // 800 does not fit: the first caption is cut to the screen with the factor 720 / 400.
    EXPECT_EQ(engine.getTrgImgWidth(0), 720);
    EXPECT_EQ(engine.getTrgOfsX(0), 0);
    ASSERT_EQ(target(0)->erasePatch.size(), 1);
    // The first patch uses the reduced factor 1.8, so x goes from 10 to 18 and the width from 100
    // to 180. The vertical factor is 1 and leaves the other two values unchanged.
    EXPECT_EQ(target(0)->erasePatch[0], ErasePatch(18, 10, 180, 20));
    // The next caption gets the full factor again.
    EXPECT_EQ(engine.getTrgImgWidth(1), 200);
    // The image keeps its centre: column 310 + 50 is 360, and a width of 200 around it starts at
    // 260.
    EXPECT_EQ(engine.getTrgOfsX(1), 260);
    ASSERT_EQ(target(1)->erasePatch.size(), 1);
    EXPECT_EQ(target(1)->erasePatch[0], ErasePatch(8, 4, 40, 10));
}

TEST_F(TargetList, RebuildWithAnOldFactorOfZeroDividesByNothing)
{
    SubPicture pic = caption(720, 576, 0, 90000, 400, 100, 160, 450);
    pic.erasePatch.append(ErasePatch(10, 10, 100, 20));
    load({pic});
    engine.scanSubtitles();
    // The old factors 0 and -1 count as 1, like the current ones. Old and new then agree, so size,
    // position and patch must come through unchanged.
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 0.0, -1.0);
    EXPECT_EQ(engine.getTrgImgWidth(0), 400);
    EXPECT_EQ(engine.getTrgOfsX(0), 160);
    EXPECT_EQ(engine.getTrgOfsY(0), 450);
    ASSERT_EQ(target(0)->erasePatch.size(), 1);
    EXPECT_EQ(target(0)->erasePatch[0], ErasePatch(10, 10, 100, 20));
}

TEST_F(TargetList, RebuildToAnotherResolutionScalesPositionsAndPatches)
{
    SubPicture pic = caption(720, 576, 0, 90000, 360, 48, 180, 480);
    pic.erasePatch.append(ErasePatch(36, 12, 72, 24));
    load({pic});
    engine.scanSubtitles();
    // The moved position is what the rebuild has to scale. The source position of 180 would give
    // 480 instead of the 267 expected below.
    target(0)->xOfs = 100;   // moved by the user
    engine.convertResolution = true;
    engine.resolutionTrg = Resolution::HD_1080;
    engine.reScanSubtitles(Resolution::PAL, 25.0, 0, false, 1.0, 1.0);
    EXPECT_EQ(engine.getTrgWidth(0), 1920);
    EXPECT_EQ(engine.getTrgHeight(0), 1080);
    EXPECT_EQ(engine.getTrgImgWidth(0), 960);
    EXPECT_EQ(engine.getTrgImgHeight(0), 90);
    EXPECT_EQ(engine.getTrgOfsX(0), 267);   // 100 * 1920 / 720, no re-centring: the free scale stayed
    EXPECT_EQ(engine.getTrgOfsY(0), 900);
    // The patch follows the screen ratios, 1920 / 720 across and 1080 / 576 down, rounded to the
    // nearest: 36 becomes 96, and 12 becomes 22.5 and then 23.
    EXPECT_EQ(target(0)->erasePatch[0], ErasePatch(96, 23, 192, 45));
}

// ---- one caption's image size ---------------------------------------------------------------

TEST_F(TargetList, UpdateRecomputesOnlyTheDirectionThatChanged)
{
    load({caption(720, 576, 0, 90000, 100, 100, 310, 200)});
    engine.scanSubtitles();
    target(0)->xOfs = 50;   // set by the caption editor
    EXPECT_FALSE(engine.updateTrgPic(0));
    EXPECT_EQ(engine.getTrgOfsX(0), 50);

    engine.applyFreeScale = true;
    engine.freeScaleY = 2.0;
    // The height doubles around centre 250, so y becomes 150. The width stays 100 and x stays at
    // the edited 50, not the source's 310. The second call finds the new size in place and reports
    // no change.
    EXPECT_TRUE(engine.updateTrgPic(0));
    EXPECT_EQ(engine.getTrgImgWidth(0), 100);
    EXPECT_EQ(engine.getTrgImgHeight(0), 200);
    EXPECT_EQ(engine.getTrgOfsX(0), 50);
    EXPECT_EQ(engine.getTrgOfsY(0), 150);
    EXPECT_FALSE(engine.updateTrgPic(0));
}

// ---- crop offset ----------------------------------------------------------------------------

TEST_F(TargetList, CropLeavingNoFrameIsRefused)
{
    load({caption(720, 576, 0, 90000)});
    engine.scanSubtitles();
    EXPECT_FALSE(engine.setCropOfsY(288));
    EXPECT_EQ(engine.cropOfsY, 0);
    EXPECT_FALSE(engine.setCropOfsY(-1));
    EXPECT_EQ(engine.cropOfsY, 0);
    EXPECT_TRUE(engine.setCropOfsY(287));
    EXPECT_EQ(engine.cropOfsY, 287);
}

TEST_F(TargetList, CropBeforeAnyListIsCheckedAgainstTheTallestScreen)
{
    // A command line sets the crop before it knows the stream; the build checks it again.
    engine.resolutionTrg = Resolution::NTSC;
    // The limit here is 1080 lines, not the 480 of the chosen NTSC target: 539 leaves two lines
    // and 540 none. The later build finds only 576 lines, drops the offset and says so in a
    // warning.
    EXPECT_FALSE(engine.setCropOfsY(540));
    EXPECT_TRUE(engine.setCropOfsY(539));
    load({caption(720, 576, 0, 90000)});
    engine.scanSubtitles();
    EXPECT_EQ(engine.cropOfsY, 0);
    EXPECT_EQ(warnings(), QStringList{QStringLiteral(
        "Crop offset 539 leaves no line of the 576-line frame: crop offset reset to 0\n")});
}

TEST_F(TargetList, ABuildOnASmallerScreenDropsACropThatNoLongerFits)
{
    load({caption(1920, 1080, 0, 90000)});
    engine.scanSubtitles();
    // Twice 300 is 600, which fits into 1080 lines but not into the 480 of NTSC. The rebuild must
    // test the offset against the new screen and count exactly one warning for it.
    ASSERT_TRUE(engine.setCropOfsY(300));
    engine.convertResolution = true;
    engine.resolutionTrg = Resolution::NTSC;
    engine.reScanSubtitles(Resolution::HD_1080, 25.0, 0, false, 1.0, 1.0);
    EXPECT_EQ(engine.cropOfsY, 0);
    EXPECT_EQ(engine.warnings, 1);
}

// ---- time repairs ---------------------------------------------------------------------------

struct Times {
    int start;
    int end;
};

// Times before and after the repair, in ticks, with the texts of the warnings in the order they
// must appear. The texts number captions from 1, while the index passed to validateTimes() starts
// at 0.
struct RepairCase {
    const char *name;
    std::vector<Times> in;
    bool fixShort;
    // Shortest duration in ticks; the warning shows it in milliseconds at 90 ticks each, so 45000
    // reads 500ms and 45045 reads 500.5ms.
    int minTime;
    std::vector<Times> out;
    std::vector<const char *> warnings;
};

class TimeRepair : public TargetList, public ::testing::WithParamInterface<RepairCase> {};

// At 24 fps frames last 3750 ticks, so every time below is a frame boundary and snapping a
// repaired time shows only where the rule itself differs.
TEST_P(TimeRepair, RepairsAndWarns)
{
    const RepairCase &c = GetParam();
    std::vector<SubPicture> pics;
    for (const Times &t : c.in)
        pics.push_back(caption(720, 576, t.start, t.end));
    engine.fpsTrg = 24.0;
    engine.fixShortFrames = c.fixShort;
    engine.minTimePTS = c.minTime;
    // The captions are repaired in place and in ascending order, because a caption is checked
    // against the already repaired end of the one before it. The neighbours are pointers into the
    // vector, so it must not grow during this loop. The first caption has no previous one and the
    // last no next one, both given as null.
    for (size_t i = 0; i < pics.size(); ++i) {
        SubPicture *next = i + 1 < pics.size() ? &pics[i + 1] : nullptr;
        SubPicture *previous = i > 0 ? &pics[i - 1] : nullptr;
        engine.validateTimes(int(i), &pics[i], next, previous);
    }
    ASSERT_EQ(pics.size(), c.out.size());
    for (size_t i = 0; i < pics.size(); ++i) {
        EXPECT_EQ(pics[i].startTime, c.out[i].start) << "caption " << i;
        EXPECT_EQ(pics[i].endTime, c.out[i].end) << "caption " << i;
    }
    QStringList expected;
    for (const char *w : c.warnings)
        expected << QString::fromUtf8(w);
    EXPECT_EQ(warnings(), expected);
    // The engine's counter has to agree with the printed lines, so a repair can neither warn
    // silently nor print without being counted.
    EXPECT_EQ(engine.warnings, int(expected.size()));
}

// A missing or unusable end becomes start + 450000 ticks, or the next start if that comes sooner.
// For nextStartZeroIsNoLimit a next start of 0 sets no bound, so caption 1 ends at 450000 and
// pushes caption 2 there. For shortExtendedUpToNext the minimum would end at 45000, but the next
// start at 30000 wins and the caption stays short. For minimumSnappedOntoTheStart 91000 snaps back
// to 90000, so one frame is given, to 93750. For missingEndOnTheLastFrame the next boundary,
// 2147486250, exceeds an int, so the end is the largest int.
INSTANTIATE_TEST_SUITE_P(Cases, TimeRepair, ::testing::Values(
    RepairCase{"overlapCutAtNextStart", {{0, 105000}, {90000, 180000}}, false, 45000,
               {{0, 90000}, {90000, 180000}},
               {"end time of frame 1 > start time of next frame -> fixed\n"}},
    RepairCase{"missingEndFiveSeconds", {{0, 0}, {500000 - 500000 % 3750, 600000}}, false, 45000,
               {{0, 450000}, {498750, 600000}},
               {"missing end time of frame 1 -> fixed\n"}},
    RepairCase{"missingEndUpToNextStart", {{0, 0}, {300000, 390000}}, false, 45000,
               {{0, 300000}, {300000, 390000}},
               {"missing end time of frame 1 -> fixed\n"}},
    RepairCase{"lastMissingEnd", {{0, 90000}, {90000, 0}}, false, 45000,
               {{0, 90000}, {90000, 540000}},
               {"missing end time of frame 2 -> fixed\n"}},
    RepairCase{"endBeforeStart", {{90000, 60000}}, false, 45000,
               {{90000, 540000}},
               {"end time of frame 1 <= start time -> fixed\n"}},
    RepairCase{"nextStartZeroIsNoLimit", {{0, 0}, {0, 90000}}, false, 45000,
               {{0, 450000}, {450000, 900000}},
               {"missing end time of frame 1 -> fixed\n", "start time of frame 2 < end of last frame -> fixed\n",
                "end time of frame 2 <= start time -> fixed\n"}},
    RepairCase{"shortOnlyReported", {{0, 18750}}, false, 45000,
               {{0, 18750}},
               {"duration of frame 1 is shorter than 500ms\n"}},
    RepairCase{"shortExtendedUpToNext", {{0, 18750}, {30000, 120000}}, true, 45000,
               {{0, 30000}, {30000, 120000}},
               {"duration of frame 1 was shorter than 500ms -> fixed\n"}},
    RepairCase{"shortLastExtendedByTheMinimum", {{90000, 108750}}, true, 45000,
               {{90000, 135000}},
               {"duration of frame 1 was shorter than 500ms -> fixed\n"}},
    RepairCase{"minimumWithAFraction", {{0, 18750}}, false, 45045,
               {{0, 18750}},
               {"duration of frame 1 is shorter than 500.5ms\n"}},
    RepairCase{"startBeforePreviousEnd", {{0, 90000}, {60000, 180000}}, false, 45000,
               {{0, 60000}, {60000, 180000}},
               {"end time of frame 1 > start time of next frame -> fixed\n"}},
    RepairCase{"negativeFirstStartGoesToZero", {{-500, 90000}}, false, 45000,
               {{0, 90000}},
               {"start time of frame 1 < end of last frame -> fixed\n"}},
    RepairCase{"unchangedTimesAreNotSnapped", {{1000, 91000}}, false, 45000,
               {{1000, 91000}},
               {}},
    // Captions of one start: the first keeps one frame, the next starts after it.
    RepairCase{"equalStartsGiveTheFirstOneFrame", {{90000, 180000}, {90000, 270000}}, false, 45000,
               {{90000, 93750}, {93750, 270000}},
               {"start time of frame 1 >= start time of next frame -> cut to one frame\n",
                "start time of frame 2 < end of last frame -> fixed\n"}},
    // The first caption's repaired end moves the second past the start of the third: the second can
    // only end after its own start, and the third follows it.
    RepairCase{"startMovedPastTheNextStart", {{0, 0}, {0, 90000}, {30000, 120000}}, false, 45000,
               {{0, 450000}, {450000, 453750}, {453750, 903750}},
               {"missing end time of frame 1 -> fixed\n", "start time of frame 2 < end of last frame -> fixed\n",
                "start time of frame 2 >= start time of next frame -> cut to one frame\n",
                "start time of frame 3 < end of last frame -> fixed\n",
                "end time of frame 3 <= start time -> fixed\n"}},
    // Snapped, the moved start lands after the end it kept.
    RepairCase{"movedStartSnappedPastItsEnd", {{0, 93000}, {0, 93700}}, false, 45000,
               {{0, 93000}, {93750, 543750}},
               {"start time of frame 2 < end of last frame -> fixed\n",
                "end time of frame 2 <= start time -> fixed\n"}},
    // Snapped, the minimum's end lands on the start: one frame instead.
    RepairCase{"minimumSnappedOntoTheStart", {{90000, 90500}}, true, 1000,
               {{90000, 93750}},
               {"duration of frame 1 was shorter than 11.1111ms -> fixed\n"}},
    // On the last frame of the tick range no frame follows: the caption ends on the last tick.
    RepairCase{"missingEndOnTheLastFrame", {{2147482500, 0}}, false, 45000,
               {{2147482500, 2147483647}},
               {"missing end time of frame 1 -> fixed\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs the same repairs through a whole build instead of calling validateTimes() directly. The
// first caption's missing end becomes 450000, which meets the second start without moving it.
TEST_F(TargetList, BuildRepairsEveryCaptionInOrder)
{
    load({caption(720, 576, 0, 0), caption(720, 576, 450000, 540000), caption(720, 576, 500000, 600000)});
    engine.fpsTrg = 25.0;
    engine.scanSubtitles();
    EXPECT_EQ(target(0)->endTime, 450000);
    EXPECT_EQ(target(1)->startTime, 450000);
    // 540000 overlaps the third caption, so the end is cut to that start. At 3600 ticks a frame,
    // 500000 snaps to 500400, and the two captions must meet at this one value with neither gap
    // nor overlap.
    EXPECT_EQ(target(1)->endTime, SubtitleProcessor::syncTimePTS(500000, 25.0));
    EXPECT_EQ(target(2)->startTime, SubtitleProcessor::syncTimePTS(500000, 25.0));
}

} // namespace
