// Tests of caption times through a whole conversion: captions in start order, each ending after its start, in every target.
#include "engine/SubtitleProcessor.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include "core/Constants.h"
#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "EngineTestSupport.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"

namespace {

// Times are hh:mm:ss:ff, where the last field counts frames at the case's frameRate: "00:00:01:01"
// is 1.02 s at 50 fps but would be 1.04 s at 25 fps.
struct Event {
    const char *in;
    const char *out;   // "" for an event without an end
};

// A BDN XML source, its events in file order, and the target rate the list is built at.
struct TimesCase {
    // Becomes the first half of the generated test's name, so it must be unique in the table and
    // made of characters an identifier may hold.
    const char *name;
    const char *frameRate;
    std::vector<Event> events;
    double fpsTrg;
    const char *loadWarning;   // expected among the load's warnings; nullptr: none about the order
};

// The expected counts compare each start with the one directly before it in the file. Starts of 5,
// 3 and 1 s give two captions out of order. Starts of 4, 2 and 2 s give one, because the second 2
// s only equals its predecessor. For the same reason equalStarts expects no order warning,
// although its starts still have to be moved apart in the target list.
const TimesCase timesCases[] = {
    {"eventsOutOfOrder", "25",
     {{"00:00:05:00", "00:00:06:00"}, {"00:00:03:00", "00:00:04:00"}, {"00:00:01:00", "00:00:02:00"}}, 25.0,
     "2 captions were out of time order and were put in start order\n"},
    {"equalStarts", "25",
     {{"00:00:01:00", "00:00:02:00"}, {"00:00:01:00", "00:00:03:00"}, {"00:00:04:00", "00:00:05:00"}}, 25.0, nullptr},
    // 1.00 s and 1.02 s lie on one frame of 24 fps.
    {"startsSnappedOntoOneFrame", "50", {{"00:00:01:00", "00:00:02:00"}, {"00:00:01:01", "00:00:03:00"}}, 24.0,
     nullptr},
    // The first ends five seconds on (the next start of 0 counts as none), which moves the second
    // past the start of the third.
    {"startMovedPastTheNextStart", "25",
     {{"00:00:00:00", ""}, {"00:00:00:00", "00:00:02:00"}, {"00:00:00:10", "00:00:01:00"}}, 25.0, nullptr},
    {"endBeforeStartOutOfOrder", "25",
     {{"00:00:04:00", "00:00:03:00"}, {"00:00:02:00", ""}, {"00:00:02:00", "00:00:02:10"}}, 25.0,
     "1 caption was out of time order and was put in start order\n"},
};

// One export format: target is the name handed to writeSub, readBack the file that is loaded
// afterwards to check the result.
struct TargetCase {
    const char *name;
    OutputMode output;
    const char *target;
    // Differs from target only for SUP_IFO, where the export is named by its SUP file but loaded
    // again through the IFO beside it.
    const char *readBack;
};

const TargetCase targetCases[] = {
    {"subIdx", OutputMode::VOBSUB, "out.idx", "out.idx"},
    {"supIfo", OutputMode::SUP_IFO, "out.sup", "out.ifo"},
    {"bd", OutputMode::SUP_BD, "out.sup", "out.sup"},
    {"xml", OutputMode::XML, "out.xml", "out.xml"},
};

// Every caption ends after it starts, and each starts after the one before it.
void expectInStartOrder(SubtitleProcessor &engine, bool target, const char *what)
{
    // The flag picks the list: the target list after a scan, or the source list after a load. An
    // empty list passes without a single check, so a caller that needs captions must assert their
    // number itself.
    const int count = target ? int(engine.trgSubPictures.size()) : engine.getNumFrames();
    for (int i = 0; i < count; ++i) {
        const SubPicture &pic = target ? *engine.getSubPictureTrg(i) : *engine.getSubPictureSrc(i);
        EXPECT_GT(pic.endTime, pic.startTime) << what << " caption " << i + 1;
        if (i > 0) {
            const SubPicture &previous = target ? *engine.getSubPictureTrg(i - 1) : *engine.getSubPictureSrc(i - 1);
            // Strictly greater, so two captions sharing a start fail as well as two in the wrong
            // order.
            EXPECT_GT(pic.startTime, previous.startTime) << what << " caption " << i + 1;
        }
    }
}

class TimesThroughAnExport : public ::testing::TestWithParam<std::tuple<TimesCase, TargetCase>> {};

// Runs load, scan, export, load and scan again for each pair of source and target. The order is
// checked twice: in the target list before the export, and in the times the written file gives
// back, which the format may have rounded.
TEST_P(TimesThroughAnExport, StartsRiseAndEveryCaptionEndsAfterItsStart)
{
    const TimesCase &c = std::get<0>(GetParam());
    const TargetCase &t = std::get<1>(GetParam());
    XmlSource source(QStringLiteral("576i"), QString::fromUtf8(c.frameRate));
    // The image widths are 40, 50 and 60 pixels, so no two captions of a case have the same
    // picture.
    for (size_t i = 0; i < c.events.size(); ++i)
        source.add(solidImage(40 + 10 * int(i), 20, qRgba(255, 255, 255, 255)), 100, 400,
                   QString::fromUtf8(c.events[i].in), QString::fromUtf8(c.events[i].out));

    CapturingEngine cap;
    // loadStream hands back the error text, so an empty string means the load succeeded.
    ASSERT_EQ(loadStream(cap.engine, source.write()), QString());
    ASSERT_EQ(cap.engine.getNumFrames(), int(c.events.size()));
    if (c.loadWarning)
        EXPECT_TRUE(cap.log().contains(QStringLiteral("WARNING: ") + QString::fromUtf8(c.loadWarning))) << qPrintable(cap.log());
    else
        EXPECT_FALSE(cap.log().contains(QStringLiteral("out of time order"))) << qPrintable(cap.log());
    // The target rate must be set before scanSubtitles, which builds the target list from the
    // loaded captions at that rate.
    cap.engine.convertFPS = false;
    cap.engine.setFPSTrg(c.fpsTrg);
    cap.engine.scanSubtitles();
    expectInStartOrder(cap.engine, true, "target list");

    // Declared before the second engine and therefore destroyed after it: the folder and the
    // exported files last as long as the engine that reads them.
    QTemporaryDir out;
    cap.engine.setOutputMode(t.output);
    cap.engine.active = true;
    // writeSub reports a refusal by throwing its text. An empty result means that nothing was
    // thrown.
    ASSERT_EQ(thrownText([&] { cap.engine.writeSub(out.filePath(QLatin1String(t.target))); }), QString());

    // A separate engine, so the lines checked at the end come from reading the export and not from
    // the first load, which may rightly have warned about the order.
    CapturingEngine back;
    ASSERT_EQ(loadStream(back.engine, out.filePath(QLatin1String(t.readBack))), QString());
    ASSERT_EQ(back.engine.getNumFrames(), int(c.events.size()));
    expectInStartOrder(back.engine, false, "read back");
    // Written in order, the captions need no reordering and no repair when they are read again.
    back.engine.convertFPS = false;
    back.engine.setFPSTrg(c.fpsTrg);
    back.engine.scanSubtitles();
    // The lines are not cleared between load and scan, so a message from either step fails the
    // test.
    for (const QString &line : back.lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("out of time order")) || line.contains(QStringLiteral("-> fixed"))
                     || line.contains(QStringLiteral("one frame")))
            << qPrintable(line);
    }
}

// Combine pairs every source with every target: 5 times 4 gives 20 tests.
INSTANTIATE_TEST_SUITE_P(Cases, TimesThroughAnExport,
                         ::testing::Combine(::testing::ValuesIn(timesCases), ::testing::ValuesIn(targetCases)),
                         [](const auto &info) {
                             // Joins both names, as in equalStarts_bd, which keeps each of the
                             // pairs distinct.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// An edit may leave what the list's repair does not: the export refuses it before any file is
// touched, naming the caption and its times.
struct EditCase {
    const char *name;
    OutputMode output;
    // Applied to the target list after scanSubtitles, so the scan's repair never sees the change.
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(SubtitleProcessor &engine);
    const char *text;   // empty: the export goes through
};

// The edits start from three captions at 1 to 2 s, 3 to 4 s and 5 to 6 s. Times are in ticks of 90
// kHz: 3600 is 0.040 s, 45000 is 0.5 s, and 1024 is 11.3778 ms.
const EditCase editCases[] = {
    {"endAtItsStart", OutputMode::SUP_BD,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(1)->endTime = e.getSubPictureTrg(1)->startTime; },
     "Caption 2 ends at 00:00:03.000, not after its start at 00:00:03.000."},
    {"endBeforeItsStart", OutputMode::XML, [](SubtitleProcessor &e) { e.getSubPictureTrg(0)->endTime = 3600; },
     "Caption 1 ends at 00:00:00.040, not after its start at 00:00:01.000."},
    {"startOnThePreviousStart", OutputMode::VOBSUB,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(2)->startTime = e.getSubPictureTrg(1)->startTime; },
     "Caption 3 starts at 00:00:03.000, not after caption 2 at 00:00:03.000."},
    // An excluded caption is not exported: the next one is compared with the one before it.
    {"startBeforeAnExportedStart", OutputMode::SUP_IFO,
     [](SubtitleProcessor &e) {
         // With caption 2 left out, the message must name caption 1 as the predecessor. The late
         // caption is still called 3: numbers follow the list, not the exported sequence.
         e.getSubPictureTrg(1)->exclude = true;
         e.getSubPictureTrg(2)->startTime = 45000;
     },
     "Caption 3 starts at 00:00:00.500, not after caption 1 at 00:00:01.000."},
    {"excludedCaptionOutOfOrder", OutputMode::SUP_BD,
     [](SubtitleProcessor &e) {
         // A start of 0 lies before caption 1 at 1 s and would be refused if the caption were
         // exported.
         e.getSubPictureTrg(1)->exclude = true;
         e.getSubPictureTrg(1)->startTime = 0;
     },
     ""},
    // A DVD stop delay counts 1024 ticks: a shorter caption would end where it starts.
    {"shorterThanADvdStep", OutputMode::VOBSUB,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(0)->endTime = e.getSubPictureTrg(0)->startTime + 1000; },
     "Caption 1 lasts 11.1111 ms, shorter than the 11.3778 ms a SUB/IDX target can hold."},
    {"oneDvdStep", OutputMode::SUP_IFO,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(0)->endTime = e.getSubPictureTrg(0)->startTime + 1024; }, ""},
    {"shortOnBluRay", OutputMode::SUP_BD,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(0)->endTime = e.getSubPictureTrg(0)->startTime + 1; }, ""},
};

class EditedTimes : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditedTimes, OutOfOrderAreRefusedBeforeAnythingIsWritten)
{
    const EditCase &c = GetParam();
    XmlSource source;
    // The seconds are 1 + 2i and 2 + 2i, padded to two digits: starts 01, 03, 05 and ends 02, 04,
    // 06, with a second's gap between captions.
    for (int i = 0; i < 3; ++i)
        source.add(solidImage(40, 20, qRgba(255, 255, 255, 255)), 100, 400,
                   QStringLiteral("00:00:%1:00").arg(1 + 2 * i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("00:00:%1:00").arg(2 + 2 * i, 2, 10, QLatin1Char('0')));
    CapturingEngine cap;
    ASSERT_EQ(loadStream(cap.engine, source.write()), QString());
    cap.engine.convertFPS = false;
    cap.engine.setFPSTrg(25.0);
    cap.engine.scanSubtitles();
    c.edit(cap.engine);
    cap.engine.setOutputMode(c.output);
    cap.engine.active = true;
    QTemporaryDir out;
    // The subfolder "new" does not exist yet, so a refusal that came after creating it would leave
    // a trace. The same name serves every output mode, and exportFileNames tells which files
    // result from it.
    const QString name = out.filePath(QStringLiteral("new/edited.sup"));
    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(name); }), QLatin1String(c.text));
    if (*c.text) {
        // Hidden entries and folders are listed too, so a leftover temporary file or an empty
        // "new" also fails.
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    } else {
        SubtitleProcessor reader(nullptr, nullptr, false);
        ASSERT_EQ(loadStream(reader, cap.engine.exportFileNames(name).last()), QString());
        expectInStartOrder(reader, false, "read back");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditedTimes, ::testing::ValuesIn(editCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A DVD caption ends at most 65535 steps of 1024 ticks (745.6 s) after its start: a longer one is
// cut there, with a counted warning that names it; one that fits is written as it is.
struct LongCase {
    const char *name;
    OutputMode output;
    qint64 duration;    // ticks
    // True stands for exactly one warning with the expected text, false for none at all.
    bool warned;
};

// The limit is 65535 * 1024 = 67107840 ticks. That length must pass silently and one tick more
// must warn, while twenty minutes, 108000000 ticks, is far beyond it for DVD targets and fine for
// Blu-ray.
const LongCase longCases[] = {
    {"twentyMinutesToSubIdx", OutputMode::VOBSUB, qint64(20) * 60 * 90000, true},
    {"twentyMinutesToSupIfo", OutputMode::SUP_IFO, qint64(20) * 60 * 90000, true},
    {"theLongestToSubIdx", OutputMode::VOBSUB, qint64(65535) * 1024, false},
    {"oneTickMoreToSubIdx", OutputMode::VOBSUB, qint64(65535) * 1024 + 1, true},
    {"twentyMinutesToBluRay", OutputMode::SUP_BD, qint64(20) * 60 * 90000, false},
};

class LongCaptions : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongCaptions, AreCutWhereTheTargetEndsThemWithAWarning)
{
    const LongCase &c = GetParam();
    XmlSource source;
    source.add(solidImage(40, 20, qRgba(255, 255, 255, 255)), 100, 400, QStringLiteral("00:00:01:00"),
               QStringLiteral("00:00:02:00"));
    // Starts at 59 minutes, well after the longest first caption ends (1 s + 1200 s), so the next
    // start cannot be what limits the first caption.
    source.add(solidImage(40, 20, qRgba(255, 255, 255, 255)), 100, 400, QStringLiteral("00:59:00:00"),
               QStringLiteral("00:59:01:00"));
    CapturingEngine cap;
    ASSERT_EQ(loadStream(cap.engine, source.write()), QString());
    cap.engine.convertFPS = false;
    cap.engine.setFPSTrg(25.0);
    cap.engine.scanSubtitles();
    SubPicture *first = cap.engine.getSubPictureTrg(0);
    // Set after the scan, because the source caption lasts just one second and the long duration
    // exists only in the target list.
    first->endTime = int(first->startTime + c.duration);
    cap.engine.setOutputMode(c.output);
    cap.engine.active = true;
    // Drops what load and scan logged, leaving the export's messages to be searched.
    cap.clear();
    QTemporaryDir out;
    const QString name = out.filePath(QStringLiteral("long.sup"));
    ASSERT_EQ(thrownText([&] { cap.engine.writeSub(name); }), QString());
    // The cut end is 1 s + 67107840 / 90000 s = 746.643 s, or 00:12:26.643. The %1 is the uncut
    // end, read from the caption after the export, so the text matches only if writeSub leaves
    // endTime as the edit set it.
    const QString warning = QStringLiteral("Caption 1 lasts from 00:00:01.000 to %1, longer than the 745.6 s a %2 "
                                           "caption can show: it ends at 00:12:26.643.\n")
                                .arg(TimeUtil::ptsToTimeStr(first->endTime),
                                     QLatin1String(outputModeNames[size_t(c.output)]));
    EXPECT_EQ(cap.logged(warning), c.warned) << qPrintable(cap.log());
    EXPECT_EQ(cap.engine.warnings, c.warned ? 1 : 0);

    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, cap.engine.exportFileNames(name).last()), QString());
    const qint64 longest = qint64(65535) * 1024;
    // Measured as a difference, so it does not depend on where the caption starts.
    const qint64 written = qint64(reader.getSubPictureSrc(0)->endTime) - reader.getSubPictureSrc(0)->startTime;
    // Blu-ray keeps the duration to the tick. For DVD it is rounded down to whole steps of 1024
    // and then capped: 108000000 becomes 107999232 and then 67107840, and 67107841 becomes
    // 67107840 by the rounding alone.
    if (c.output == OutputMode::SUP_BD)
        EXPECT_EQ(written, c.duration);
    else
        EXPECT_EQ(written, std::min(c.duration / 1024 * 1024, longest));
}

INSTANTIATE_TEST_SUITE_P(Cases, LongCaptions, ::testing::ValuesIn(longCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
