// Streams of other tools loaded through the engine: caption count and target times against FFmpeg's reading.
#include <cstdint>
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

struct SourceCase {
    const char *name;
    const char *file;
    InputMode mode;
    int captions;
};

class EngineLoadInterop : public ::testing::TestWithParam<SourceCase> {};

TEST_P(EngineLoadInterop, TargetStartsAreFfmpegsStartsOnTheFrameGrid)
{
    const SourceCase &c = GetParam();
    const QString path = interopPath(c.file);
    const std::vector<FfmpegCaption> reference = FfmpegDecoder::decodeFile(path);
    ASSERT_EQ(int(reference.size()), c.captions);

    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);
    QString error = QStringLiteral("<no finished signal>");
    QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished, [&error](const QString &t) { error = t; });
    engine.active = true;
    engine.fileName = path;
    engine.readSubtitleStream();
    ASSERT_EQ(error, QString());
    EXPECT_EQ(engine.inputMode, c.mode);
    ASSERT_EQ(engine.getNumFrames(), c.captions);

    engine.setFPSTrg(engine.fpsSrc);
    engine.scanSubtitles();
    ASSERT_EQ(int(engine.trgSubPictures.size()), c.captions);
    for (int i = 0; i < c.captions; ++i) {
        const SubPicture *target = engine.getSubPictureTrg(i);
        const int expected = SubtitleProcessor::syncTimePTS(int(reference[size_t(i)].startPts), engine.fpsTrg);
        EXPECT_EQ(target->startTime, expected) << "caption " << i + 1;
        EXPECT_GT(target->endTime, target->startTime) << "caption " << i + 1;
        if (i > 0) {
            EXPECT_GE(target->startTime, engine.getSubPictureTrg(i - 1)->endTime) << "caption " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EngineLoadInterop, ::testing::Values(
    SourceCase{"pgs", "pgs1080_imggen.sup", InputMode::SUP_BD, 40},
    SourceCase{"vobSub", "pal_spumux_ffenc.idx", InputMode::VOBSUB, 60}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
