// FFmpeg decodes what the engine exports: caption count, times, positions and the colours of the pixels.
#include "FfmpegDecoder.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "support/StreamLoading.h"

namespace {

// The limit is inclusive, so a tolerance of 0 asks for equal values.
bool near(int a, int b, int tolerance)
{
    return std::abs(a - b) <= tolerance;
}

// Compares the engine's last converted caption, drawn at its target position, with FFmpeg's picture of
// it: the same pixels visible, and the same colours within rgbTolerance per channel.
void expectSamePicture(SubtitleProcessor &engine, const SubPicture &pic, const FfmpegCaption &decoded,
                       int rgbTolerance)
{
    // The canvas covers the whole target screen, so the caption's pixel (x, y) is looked up at its
    // offset plus (x, y), and a wrong position shows up as mismatches.
    const QImage ffmpeg = FfmpegDecoder::compose(decoded, pic.width, pic.height);
    // The engine holds one target bitmap and palette, those of the caption converted last. The
    // caller must pass the picture and the decoded caption of that same caption.
    const Bitmap &bitmap = *engine.trgBitmap;
    const Palette &palette = *engine.trgPal;
    // The loops walk the bitmap but look up FFmpeg's pixels through the offsets of pic, so the two
    // sizes must agree. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(bitmap.getWidth(), pic.getImageWidth());
    ASSERT_EQ(bitmap.getHeight(), pic.getImageHeight());
    int visible = 0;
    int mismatches = 0;
    for (int y = 0; y < bitmap.getHeight(); ++y) {
        const uchar *row = bitmap.getIndexedImage()->constScanLine(y);
        for (int x = 0; x < bitmap.getWidth(); ++x) {
            const QRgb ours = palette.getARGB(row[x]);
            const QRgb theirs = ffmpeg.pixel(pic.getXOffset() + x, pic.getYOffset() + y);
            const bool oursVisible = qAlpha(ours) > 0;
            visible += oursVisible;
            // Where both pixels are transparent their colours are not compared, since a fully
            // transparent pixel can hold any RGB value. compose() leaves zeros there, while the
            // engine's palette may not.
            const bool same = oursVisible == (qAlpha(theirs) > 0)
                && (!oursVisible
                    || (near(qRed(ours), qRed(theirs), rgbTolerance) && near(qGreen(ours), qGreen(theirs), rgbTolerance)
                        && near(qBlue(ours), qBlue(theirs), rgbTolerance)));
            mismatches += same ? 0 : 1;
        }
    }
    // Keeps two empty pictures from passing as equal.
    EXPECT_GT(visible, 100);
    EXPECT_EQ(mismatches, 0);
}

class EngineExportInterop : public ::testing::Test {
protected:
    void loadSource(const char *name)
    {
        // loadStream() gives back an error text, and an empty one means success. The ASSERT ends
        // this helper but not the test body, which runs on after the failure is recorded.
        ASSERT_EQ(loadStream(engine, interopPath(name)), QString());
    }

    SubtitleProcessor engine{nullptr, nullptr, false};
    QTemporaryDir out;
};

TEST_F(EngineExportInterop, BluRayToBluRayKeepsTimesPlacesAndColours)
{
    loadSource("pgs1080_imggen.sup");
    engine.scanSubtitles();
    engine.setOutputMode(OutputMode::SUP_BD);
    engine.active = true;
    const QString target = out.filePath(QStringLiteral("bd.sup"));
    engine.writeSub(target);

    const std::vector<FfmpegCaption> captions = FfmpegDecoder::decodeFile(target);
    // The count is checked first because the loop indexes the decoded captions by the engine's
    // frame numbers.
    ASSERT_EQ(int(captions.size()), engine.getNumFrames());
    for (int i = 0; i < engine.getNumFrames(); ++i) {
        const SubPicture &pic = *engine.getSubPictureTrg(i);
        const FfmpegCaption &c = captions[size_t(i)];
        // Blu-ray streams store times in 90 kHz ticks, the unit of startTime and startPts, so no
        // rounding is allowed for here.
        EXPECT_EQ(c.startPts, pic.startTime) << i;
        // When FFmpeg gives a caption no end time, decodeFile() takes it from the start of the
        // next event, so this check also covers the event that clears the screen.
        EXPECT_EQ(c.endPts, pic.endTime) << i;
        ASSERT_EQ(c.rects.size(), 1u) << i;
        EXPECT_EQ(c.rects[0].x, pic.getXOffset()) << i;
        EXPECT_EQ(c.rects[0].y, pic.getYOffset()) << i;
        EXPECT_EQ(c.rects[0].width, pic.getImageWidth()) << i;
        EXPECT_EQ(c.rects[0].height, pic.getImageHeight()) << i;
    }
    const int last = engine.getNumFrames() - 1;
    // A Blu-ray palette stores YCbCr, so colours are rounded on the way from RGB and back. Each
    // channel may differ by up to 6.
    expectSamePicture(engine, *engine.getSubPictureTrg(last), captions.back(), 6);
}

TEST_F(EngineExportInterop, BluRayToVobSubAtPalInFourColours)
{
    loadSource("pgs1080_imggen.sup");
    // Resolution and frame rate are chosen before the scan, and the checks below expect the target
    // pictures to carry both: 720 by 576 pixels and starts on the 25 fps grid.
    engine.convertResolution = true;
    engine.resolutionTrg = Resolution::PAL;
    engine.setFPSTrg(25.0);
    engine.convertFPS = true;
    engine.scanSubtitles();
    engine.setOutputMode(OutputMode::VOBSUB);
    engine.active = true;
    const QString target = out.filePath(QStringLiteral("pal.idx"));
    engine.writeSub(target);

    const std::vector<FfmpegCaption> captions = FfmpegDecoder::decodeFile(target);
    ASSERT_EQ(int(captions.size()), engine.getNumFrames());
    for (int i = 0; i < engine.getNumFrames(); ++i) {
        const SubPicture &pic = *engine.getSubPictureTrg(i);
        // A frame lasts 90000 / 25 = 3600 ticks.
        EXPECT_EQ(pic.startTime % 3600, 0) << i;   // on a 25 fps frame
        EXPECT_EQ(pic.width, 720);
        EXPECT_EQ(pic.height, 576);
        const FfmpegCaption &c = captions[size_t(i)];
        // The index keeps whole milliseconds.
        EXPECT_NEAR(double(c.startPts), double(pic.startTime), 90.0) << i;
        ASSERT_FALSE(c.rects.empty()) << i;
        // FFmpeg's rectangle can be smaller than the engine's picture when transparent borders are
        // trimmed, so it only has to lie inside. The pixel comparison after the loop settles the
        // exact place for the last caption.
        for (const FfmpegRect &r : c.rects) {
            EXPECT_GE(r.x, pic.getXOffset()) << i;
            EXPECT_GE(r.y, pic.getYOffset()) << i;
            EXPECT_LE(r.x + r.width, pic.getXOffset() + pic.getImageWidth()) << i;
            EXPECT_LE(r.y + r.height, pic.getYOffset() + pic.getImageHeight()) << i;
        }
    }
    // The index file lists its palette as RGB, so no colour conversion comes between and the
    // colours must match exactly.
    expectSamePicture(engine, *engine.getSubPictureTrg(engine.getNumFrames() - 1), captions.back(), 0);
}

TEST_F(EngineExportInterop, VobSubKeepingItsPaletteLooksTheSameAfterExport)
{
    loadSource("pal_spumux_ffenc.idx");
    engine.scanSubtitles();
    engine.setOutputMode(OutputMode::VOBSUB);
    engine.active = true;
    const QString target = out.filePath(QStringLiteral("copy.idx"));
    engine.writeSub(target);

    // FFmpeg reads both the source and the export, so the comparison does not depend on the
    // engine's own view of either.
    const std::vector<FfmpegCaption> before = FfmpegDecoder::decodeFile(interopPath("pal_spumux_ffenc.idx"));
    const std::vector<FfmpegCaption> after = FfmpegDecoder::decodeFile(target);
    ASSERT_EQ(after.size(), before.size());
    // Times are taken relative to the first caption of each file, so a constant shift of the whole
    // stream does not count as an error.
    for (size_t i = 0; i < before.size(); ++i) {
        // Snapped to the 25 fps frames: half a frame, and the index's milliseconds.
        EXPECT_NEAR(double(after[i].startPts - after[0].startPts), double(before[i].startPts - before[0].startPts),
                    1800.0 + 90.0)
            << i;
        const QImage a = FfmpegDecoder::compose(before[i], 720, 576);
        const QImage b = FfmpegDecoder::compose(after[i], 720, 576);
        // Compares every pixel of the screen, position included. It works for transparent areas
        // because compose() leaves them all at zero.
        EXPECT_TRUE(a == b) << "caption " << i;
    }
}

TEST_F(EngineExportInterop, ForcedOnlySupKeepsTheForcedFlag)
{
    loadSource("pgs1080_imggen.sup");
    engine.scanSubtitles();
    // The flags are set by hand on two target pictures, so the expected export is known: the
    // fourth and the eighth caption and no other.
    for (int i : {3, 7})
        engine.getSubPictureTrg(i)->isForced = true;
    engine.exportForced = true;
    engine.active = true;
    // One engine writes both formats in turn, so the second export also shows that the first left
    // the forced flags and the target times usable.
    for (OutputMode mode : {OutputMode::SUP_BD, OutputMode::VOBSUB}) {
        engine.setOutputMode(mode);
        const QString target = out.filePath(mode == OutputMode::SUP_BD ? QStringLiteral("forced.sup")
                                                                       : QStringLiteral("forced.idx"));
        engine.writeSub(target);
        const std::vector<FfmpegCaption> captions = FfmpegDecoder::decodeFile(target);
        ASSERT_EQ(captions.size(), 2u);
        // Comparing the start times shows that the right two captions were written, not just two
        // of them. The 90 ticks allow for the whole milliseconds of the index file.
        EXPECT_NEAR(double(captions[0].startPts), double(engine.getSubPictureTrg(3)->startTime), 90.0);
        EXPECT_NEAR(double(captions[1].startPts), double(engine.getSubPictureTrg(7)->startTime), 90.0);
        EXPECT_TRUE(captions[0].forced());
        EXPECT_TRUE(captions[1].forced());
    }
}

} // namespace
