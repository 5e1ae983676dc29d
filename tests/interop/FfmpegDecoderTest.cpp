// The referee itself must see the shared streams as their README describes them.
#include "FfmpegDecoder.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

// Decodes two stored streams and checks caption counts, times and visible content, so that a fault
// in the decoder shows up here and not just in the comparisons built on it.
TEST(FfmpegDecoder, ReadsThirdPartyPgsStream)
{
    const auto captions = FfmpegDecoder::decodeFile(interopPath("pgs1080_imggen.sup"));
    ASSERT_EQ(captions.size(), 40u);
    for (const FfmpegCaption &c : captions) {
        ASSERT_FALSE(c.rects.empty());
        EXPECT_GT(c.endPts, c.startPts);
    }
}

TEST(FfmpegDecoder, ReadsVobSubPair)
{
    const auto captions = FfmpegDecoder::decodeFile(interopPath("pal_spumux_ffenc.idx"));
    ASSERT_EQ(captions.size(), 60u);
    EXPECT_EQ(captions.front().startPts, 0);
    const QImage image = FfmpegDecoder::compose(captions.front(), 720, 576);
    int visible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            visible += qAlpha(image.pixel(x, y)) > 0;
    // The bound is loose on purpose: it rules out a blank picture without fixing the exact glyph
    // shapes.
    EXPECT_GT(visible, 100);
}
