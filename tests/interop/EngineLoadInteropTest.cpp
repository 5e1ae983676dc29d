// Streams of other tools loaded through the engine: caption count and target times, beside FFmpeg's reading.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QWidget>

#include "FfmpegDecoder.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "support/TestData.h"

namespace {

// Target starts of each stream on its own frame grid: 24000/1001 fps for the Blu-ray stream (a frame
// lasts 3753.75 ticks), 25 fps for the VobSub stream (3600 ticks).
const std::vector<int> pgsStarts = {
    90090, 289038, 495495, 859608, 1234983, 1595343, 1741740, 1963211,
    2383631, 2867865, 2999246, 3551047, 4207953, 4478223, 4879875, 5153898,
    5341586, 5863357, 6058552, 6433927, 6764257, 6869362, 7402395, 7811553,
    8070562, 8434676, 8644886, 8997738, 9140381, 9433173, 9793533, 10071311,
    10319058, 10491731, 10746986, 10964703, 11561550, 11940678, 12169657, 12710197
};
// For example 198000 / 3600 = 55, so the second caption starts on frame 55, at 2.2 seconds.
const std::vector<int> vobSubStarts = {
    0, 198000, 403200, 770400, 1144800, 1504800, 1652400, 1872000,
    2293200, 2779200, 2908800, 3463200, 4118400, 4388400, 4791600, 5065200,
    5252400, 5774400, 5968800, 6343200, 6674400, 6782400, 7311600, 7722000,
    7981200, 8344800, 8553600, 8906400, 9054000, 9345600, 9705600, 9982800,
    10227600, 10400400, 10659600, 10875600, 11469600, 11851200, 12081600, 12621600,
    12963600, 13359600, 13593600, 13730400, 14151600, 14454000, 14864400, 15080400,
    15541200, 15656400, 15843600, 15976800, 16318800, 16552800, 16801200, 17301600,
    17708400, 18061200, 18493200, 18903600
};

// One stream with its expected reading. The vector behind starts must hold as many entries as
// captions says, which the test checks before it indexes it.
struct SourceCase {
    const char *name;
    const char *file;
    InputMode mode;
    int captions;
    const std::vector<int> *starts;
    // Half of 3753.75 ticks rounds up to 1877 for the Blu-ray stream; half of 3600 is 1800 for the
    // VobSub stream.
    int halfFrame;   // ticks: the snap moves a time by no more than this
};

class EngineLoadInterop : public ::testing::TestWithParam<SourceCase> {};

TEST_P(EngineLoadInterop, TargetStartsAreFfmpegsStartsOnTheFrameGrid)
{
    const SourceCase &c = GetParam();
    const QString path = interopPath(c.file);
    const std::vector<FfmpegCaption> reference = FfmpegDecoder::decodeFile(path);
    // Checks the case's own count against FFmpeg before the engine is involved, so a later count
    // failure points at the engine.
    ASSERT_EQ(int(reference.size()), c.captions);

    // Declared before the engine, which keeps a pointer to it as its parent window, so that it is
    // destroyed after the engine.
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    // The placeholder stays if the signal never comes and then fails the check below. A finished
    // load replaces it with the error text, empty on success.
    QString error = QStringLiteral("<no finished signal>");
    QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished, [&error](const QString &t) { error = t; });
    engine.active = true;
    engine.fileName = path;
    engine.readSubtitleStream();
    // Checked straight after the call with no event loop in between, so the signal has to arrive
    // before readSubtitleStream() returns.
    ASSERT_EQ(error, QString());
    EXPECT_EQ(engine.inputMode, c.mode);
    ASSERT_EQ(engine.getNumFrames(), c.captions);

    // With the target rate equal to the source rate, the scan snaps times to the stream's own
    // grid, which the tables assume.
    engine.setFPSTrg(engine.fpsSrc);
    engine.scanSubtitles();
    ASSERT_EQ(int(engine.trgSubPictures.size()), c.captions);
    ASSERT_EQ(int(c.starts->size()), c.captions);
    for (int i = 0; i < c.captions; ++i) {
        const SubPicture *target = engine.getSubPictureTrg(i);
        EXPECT_EQ(target->startTime, (*c.starts)[size_t(i)]) << "caption " << i + 1;
        // A second check that does not rest on the table: snapping to the nearest frame cannot
        // move a time by more than half a frame. The widening to 64 bits matches the type of
        // startPts.
        EXPECT_LE(std::abs(qint64(target->startTime) - reference[size_t(i)].startPts), c.halfFrame)
            << "caption " << i + 1;
        EXPECT_GT(target->endTime, target->startTime) << "caption " << i + 1;
        if (i > 0) {
            // Captions may touch but not overlap, so a start equal to the previous end passes.
            EXPECT_GE(target->startTime, engine.getSubPictureTrg(i - 1)->endTime) << "caption " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EngineLoadInterop, ::testing::Values(
    SourceCase{"pgs", "pgs1080_imggen.sup", InputMode::SUP_BD, 40, &pgsStarts, 1877},
    SourceCase{"vobSub", "pal_spumux_ffenc.idx", InputMode::VOBSUB, 60, &vobSubStarts, 1800}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
