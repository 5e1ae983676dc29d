// Writing a DVD caption's frame palette through the engine: what it refuses, and what an export then carries.
#include "engine/SubtitleProcessor.h"

#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QVector>

#include "core/SubPicture.h"
#include "core/Substream.h"
#include "support/StreamLoading.h"

namespace {

// Exercises the alpha and palette entries that a single DVD caption carries, from the setters to
// an exported file. Each test builds its own engines and loads a shipped stream, where an empty
// text from loadStream means success. The export tests load what was written into a second engine,
// so the values compared come from the file and not from the memory of the engine that wrote it.
// The last group also edits a caption after its conversion and follows the picture's position
// through the new crop.
const QVector<int> editedAlpha{15, 14, 13, 12};
const QVector<int> editedPal{4, 7, 9, 14};

struct RefusedCase {
    const char *name;
    int index;
    QVector<int> alpha;
    QVector<int> pal;
};

// A valid write has an index from 0 to 59 and four values from 0 to 15. Each row breaks one of
// these rules in both lists at once, because the test passes the row to both setters.
const RefusedCase refusedCases[] = {
    {"indexBeforeTheFirst", -1, editedAlpha, editedPal},
    {"indexAfterTheLast", 60, editedAlpha, editedPal},
    {"threeValues", 0, {15, 15, 15}, {1, 2, 3}},
    {"fiveValues", 0, {15, 15, 15, 15, 15}, {1, 2, 3, 4, 5}},
    {"valueAbove15", 0, {15, 16, 15, 15}, {1, 2, 16, 3}},
    {"negativeValue", 0, {-1, 15, 15, 15}, {1, -1, 2, 3}},
};

class FramePaletteRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FramePaletteRefused, WritesNothing)
{
    const RefusedCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(engine, interopPath("pal_spumux_ffenc.idx")), QString());
    // The count ties the table to the sample: 60 is the first index past the end and 59 the last
    // caption.
    ASSERT_EQ(engine.getNumFrames(), 60);
    const QVector<int> alpha = engine.getFrameAlpha(0);
    const QVector<int> pal = engine.getFramePal(0);

    EXPECT_FALSE(engine.setFrameAlpha(c.index, c.alpha));
    EXPECT_FALSE(engine.setFramePal(c.index, c.pal));
    EXPECT_EQ(engine.getFrameAlpha(0), alpha);
    EXPECT_EQ(engine.getFramePal(0), pal);
    // Nothing has edited the last caption, so it must still equal its original; an index of 60
    // pulled back to 59 would show up here.
    EXPECT_EQ(engine.getFrameAlpha(59), engine.getOriginalFrameAlpha(59));
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePaletteRefused, ::testing::ValuesIn(refusedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FramePalette, NoDvdStreamHasNoFramePalette)
{
    SubtitleProcessor empty(nullptr, nullptr, false);
    EXPECT_FALSE(empty.hasFramePalette(0));
    EXPECT_FALSE(empty.setFramePal(0, editedPal));

    SubtitleProcessor bluRay(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(bluRay, interopPath("pgs1080_imggen.sup")), QString());
    // With at least one caption present, the refusals below come from the kind of stream and not
    // from an index out of range.
    ASSERT_GT(bluRay.getNumFrames(), 0);
    EXPECT_FALSE(bluRay.hasFramePalette(0));
    EXPECT_FALSE(bluRay.setFrameAlpha(0, editedAlpha));
    EXPECT_FALSE(bluRay.setFramePal(0, editedPal));
}

TEST(FramePalette, EveryCaptionOfADvdStreamHasOne)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(engine, interopPath("pal_spumux.sup")), QString());
    // Both DVD and HD-DVD files are named .sup, so the input mode is checked before anything is
    // concluded about DVD captions.
    ASSERT_EQ(engine.inputMode, InputMode::SUP_IFO);
    EXPECT_TRUE(engine.hasFramePalette(0));
    EXPECT_TRUE(engine.hasFramePalette(engine.getNumFrames() - 1));
    EXPECT_FALSE(engine.hasFramePalette(engine.getNumFrames()));
}

struct ExportCase {
    const char *name;
    const char *source;
    OutputMode output;
    // The export is given the target name, while the reader opens readBack. For SUP output that is
    // the IFO, which leads the loader to the SUP beside it.
    const char *target;
    const char *readBack;
};

const ExportCase exportCases[] = {
    {"vobSubToSubIdx", "pal_spumux_ffenc.idx", OutputMode::VOBSUB, "out.idx", "out.idx"},
    {"vobSubToSupIfo", "pal_spumux_ffenc.idx", OutputMode::SUP_IFO, "out.sup", "out.ifo"},
    {"dvdSupToSubIdx", "pal_spumux.sup", OutputMode::VOBSUB, "out.idx", "out.idx"},
    {"dvdSupToSupIfo", "pal_spumux.sup", OutputMode::SUP_IFO, "out.sup", "out.ifo"},
};

class FramePaletteExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(FramePaletteExport, CarriesTheWrittenValues)
{
    const ExportCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(engine, interopPath(c.source)), QString());
    engine.scanSubtitles();
    const int edited = 2;
    const QVector<int> palRead = engine.getOriginalFramePal(edited);
    // If the source already had these entries, reading them back from the export would prove
    // nothing.
    ASSERT_NE(palRead, editedPal);
    ASSERT_TRUE(engine.setFrameAlpha(edited, editedAlpha));
    ASSERT_TRUE(engine.setFramePal(edited, editedPal));
    // The original getter keeps answering with what the stream held, also after a write.
    EXPECT_EQ(engine.getOriginalFramePal(edited), palRead);
    // The next caption is the control: an edit of caption 2 must not leak into caption 3 of the
    // export.
    const QVector<int> untouchedAlpha = engine.getFrameAlpha(edited + 1);
    const QVector<int> untouchedPal = engine.getFramePal(edited + 1);

    QTemporaryDir out;
    engine.setOutputMode(c.output);
    // A cleared flag means a cancel to the engine, so it is set before the export.
    engine.active = true;
    engine.writeSub(out.filePath(QLatin1String(c.target)));

    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, out.filePath(QLatin1String(c.readBack))), QString());
    ASSERT_EQ(reader.getNumFrames(), engine.getNumFrames());
    EXPECT_EQ(reader.getFrameAlpha(edited), editedAlpha);
    EXPECT_EQ(reader.getFramePal(edited), editedPal);
    EXPECT_EQ(reader.getFrameAlpha(edited + 1), untouchedAlpha);
    EXPECT_EQ(reader.getFramePal(edited + 1), untouchedPal);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePaletteExport, ::testing::ValuesIn(exportCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A caption converted before its frame palette hid a colour: the export decodes it with the new
// palette, which crops its image to fewer pixels. Those pixels stay where they stood on the screen,
// where the editor or a move put the caption and where the source put one never moved.
struct RecropCase {
    const char *name;
    int threads;
    int moveX;
    int moveY;
};

class FramePaletteRecrop : public ::testing::TestWithParam<RecropCase> {};

TEST_P(FramePaletteRecrop, ExportKeepsThePixelsWhereTheyStood)
{
    const RecropCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(engine, interopPath("pal_spumux_ffenc.idx")), QString());
    engine.scanSubtitles();
    engine.setOutputMode(OutputMode::VOBSUB);
    engine.exportThreads = c.threads;
    // Caption 0 is converted while all its colours still show, so the target holds the old crop
    // when the palette changes below.
    engine.convertSup(0, 1, engine.getNumFrames());
    const SubPicture *source = engine.getSubPictureSrc(0);
    const int sourceX = source->getXOffset();
    const int sourceY = source->getYOffset();
    SubPicture *target = engine.getSubPictureTrg(0);
    target->xOfs += c.moveX;
    target->yOfs += c.moveY;
    const int x = target->xOfs;
    const int y = target->yOfs;

    QVector<int> alpha = engine.getFrameAlpha(0);
    // The entry has to be visible, or hiding it changes no pixel. value() gives 0 for a list that
    // is too short, so this also guards the indexed write that follows.
    ASSERT_NE(alpha.value(2), 0);
    alpha[2] = 0;
    ASSERT_TRUE(engine.setFrameAlpha(0, alpha));
    // How far the crop of the source moves with the colour hidden.
    SubtitleProcessor probe(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(probe, interopPath("pal_spumux_ffenc.idx")), QString());
    ASSERT_TRUE(probe.setFrameAlpha(0, alpha));
    // The offsets follow the changed alpha only once the caption is decoded again.
    probe.substream->decode(0);
    const int dx = probe.getSubPictureSrc(0)->getXOffset() - sourceX;
    const int dy = probe.getSubPictureSrc(0)->getYOffset() - sourceY;
    // Without a shift of the upper left corner the test would pass even if the export ignored the
    // new crop.
    ASSERT_TRUE(dx != 0 || dy != 0);

    QTemporaryDir out;
    engine.active = true;
    engine.writeSub(out.filePath(QStringLiteral("out.idx")));
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, out.filePath(QStringLiteral("out.idx"))), QString());
    reader.substream->decode(0);
    // The shift adds to wherever the target stood: a target at x 130 whose crop starts 12 pixels
    // further right has to be read back at 142.
    EXPECT_EQ(reader.getSubPictureSrc(0)->getXOffset(), x + dx);
    EXPECT_EQ(reader.getSubPictureSrc(0)->getYOffset(), y + dy);
    EXPECT_EQ(reader.getFrameAlpha(0), alpha);
}

// Both positions run with one and with three export threads, and have to give the same result
// either way.
INSTANTIATE_TEST_SUITE_P(Cases, FramePaletteRecrop, ::testing::Values(
    RecropCase{"movedOneThread", 1, 30, -400},
    RecropCase{"movedThreeThreads", 3, 30, -400},
    RecropCase{"neverMovedOneThread", 1, 0, 0},
    RecropCase{"neverMovedThreeThreads", 3, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
