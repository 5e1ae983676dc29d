// Blu-ray captions of two composition objects against FFmpeg, and through every target and back.
#include "FfmpegDecoder.h"
#include "InteropSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "streams/hd/SupBD.h"
#include "support/CapturingHost.h"
#include "support/StreamLoading.h"

namespace {

using Placed = PgsStreamBuilder::Placed;
using Shape = PgsStreamBuilder::Shape;

// A PAL screen, so the DVD targets take the captions as they are.
constexpr int screenWidth = 720;
constexpr int screenHeight = 576;
const Shape sign{{0, 260, 40}, 200, 30};
const Shape dialogue{{1, 160, 480}, 400, 40};
const QRect signRect(260, 40, 200, 30);
const QRect dialogueRect(160, 480, 400, 40);
const QRect singleRect(210, 500, 300, 36);

// Caption 1: a sign at the top and the dialogue at the bottom, two objects; caption 2: one object.
QByteArray twoCaptionStream()
{
    PgsStreamBuilder b;
    b.twoObjectCaption(90000, 180000, 0, sign, dialogue, screenWidth, screenHeight);
    b.pcsObjects(270000, 2, 0x80, {Placed{0, singleRect.x(), singleRect.y()}}, screenWidth, screenHeight);
    b.wds(270000, singleRect.x(), singleRect.y(), singleRect.width(), singleRect.height());
    b.pds(270000, 0, PgsStreamBuilder::twoObjectPalette());
    b.ods(270000, 0, 0xC0, singleRect.width(), singleRect.height(),
          PgsStreamBuilder::stripedRle(singleRect.width(), singleRect.height(), 2, 3));
    b.end(270000);
    b.segment(0x16, 360000, PgsStreamBuilder::pcsPayload(3, 0x00, false, 0, 0, 0, 0, false, 0, screenWidth, screenHeight));
    b.end(360000);
    return b.bytes;
}

class SupBDCompositionInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(source, twoCaptionStream()));
    }

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("two-objects.sup"));
};

// FFmpeg's decoder shows the two objects as two rectangles: the same places, the same pixels (its
// indices are the stream's), and the same picture on the screen as our composed caption.
TEST_F(SupBDCompositionInterop, FfmpegAndWeAgreeOnBothObjects)
{
    const std::vector<FfmpegCaption> theirs = FfmpegDecoder::decodeFile(source);
    ASSERT_EQ(theirs.size(), 2u);
    ASSERT_EQ(theirs[0].rects.size(), 2u);
    ASSERT_EQ(theirs[1].rects.size(), 1u);

    CapturingHost host{CapturingHost::Active};
    // FFmpeg takes the colours of a standard-definition screen as BT.601.
    host.engine.useBT601 = true;
    SupBD ours(source, &host.engine);
    ours.readAllSupFrames();
    ASSERT_EQ(ours.getNumFrames(), 2);
    EXPECT_EQ(host.engine.warnings, 0) << host.log().toStdString();
    const QRect expectedRects[2][2] = {{signRect, dialogueRect}, {singleRect, QRect()}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(theirs[size_t(i)].startPts, ours.getStartTime(i));
        EXPECT_EQ(theirs[size_t(i)].endPts, ours.getEndTime(i));
        ours.decode(i);
        const SubPicture &pic = *ours.getSubPicture(i);
        const Bitmap &bitmap = *ours.getBitmap();
        QRect covered;
        for (size_t r = 0; r < theirs[size_t(i)].rects.size(); ++r) {
            const FfmpegRect &rect = theirs[size_t(i)].rects[r];
            EXPECT_EQ(QRect(rect.x, rect.y, rect.width, rect.height), expectedRects[i][r]);
            covered |= QRect(rect.x, rect.y, rect.width, rect.height);
            int differing = 0;
            for (int y = 0; y < rect.height; ++y) {
                const uchar *row = bitmap.getIndexedImage()->constScanLine(rect.y - pic.getYOffset() + y);
                for (int x = 0; x < rect.width; ++x)
                    differing += row[rect.x - pic.getXOffset() + x] == uchar(rect.indices[y * rect.width + x]) ? 0 : 1;
            }
            EXPECT_EQ(differing, 0) << "rectangle " << r;
        }
        EXPECT_EQ(QRect(pic.getXOffset(), pic.getYOffset(), pic.getImageWidth(), pic.getImageHeight()), covered);
        const QImage mine = screenImage(bitmap, *ours.getPalette(), pic.getXOffset(), pic.getYOffset(), screenWidth,
                                        screenHeight);
        const ImageDiff diff = compareImages(FfmpegDecoder::compose(theirs[size_t(i)], screenWidth, screenHeight), mine, 3);
        EXPECT_TRUE(diff.same()) << diff.first.toStdString();
    }
}

// The format gives every composition object a forced flag of its own, and FFmpeg marks each rectangle
// by it; a caption has one flag, and ours is its first object's.
TEST(SupBDCompositionFlags, EachObjectHasAForcedFlagTheCaptionTakesTheFirst)
{
    QTemporaryDir dir;
    Shape forcedDialogue = dialogue;
    forcedDialogue.placed.forced = true;
    PgsStreamBuilder b;
    b.twoObjectCaption(90000, 180000, 0, sign, forcedDialogue, screenWidth, screenHeight);
    const QString path = dir.filePath(QStringLiteral("flags.sup"));
    ASSERT_TRUE(writeFile(path, b.bytes));

    const std::vector<FfmpegCaption> theirs = FfmpegDecoder::decodeFile(path);
    ASSERT_EQ(theirs.size(), 1u);
    ASSERT_EQ(theirs[0].rects.size(), 2u);
    EXPECT_FALSE(theirs[0].rects[0].forced);
    EXPECT_TRUE(theirs[0].rects[1].forced);

    CapturingHost host{CapturingHost::Active};
    SupBD ours(path, &host.engine);
    ours.readAllSupFrames();
    ASSERT_EQ(ours.getNumFrames(), 1);
    EXPECT_FALSE(ours.isForced(0));
}

// How much of a rectangle of the screen a caption image covers with visible pixels.
int visibleIn(const QImage &screen, const QRect &rect)
{
    int visible = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            visible += qAlpha(screen.pixel(x, y)) > 0 ? 1 : 0;
    return visible;
}

struct TargetCase {
    const char *name;
    OutputMode mode;
    const char *target;   // the file written, then read back
    const char *reread;   // the file the round trip loads
    bool ffmpegReads;     // FFmpeg decodes the target too
};

class CompositionThroughTargets : public SupBDCompositionInterop, public ::testing::WithParamInterface<TargetCase> {};

// Every target carries the composed caption as one picture: read back, the first caption still shows
// both objects, in full at their places and nothing between them; the one-object caption beside it
// stays as it was.
TEST_P(CompositionThroughTargets, KeepBothObjects)
{
    const TargetCase &c = GetParam();
    SubtitleProcessor engine(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(engine, source), QString());
    engine.scanSubtitles();
    engine.setOutputMode(c.mode);
    engine.active = true;
    const QString target = dir.filePath(QString::fromLatin1(c.target));
    engine.writeSub(target);

    SubtitleProcessor back(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(back, dir.filePath(QString::fromLatin1(c.reread))), QString());
    ASSERT_EQ(back.getNumFrames(), 2);
    const QRect gap(160, 100, 400, 350);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<QImage> image(back.decodeSrcImage(i));
        ASSERT_TRUE(image);
        const SubPicture &pic = *back.getSubPictureSrc(i);
        QImage screen(screenWidth, screenHeight, QImage::Format_ARGB32);
        screen.fill(0);
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x)
                screen.setPixel(pic.getXOffset() + x, pic.getYOffset() + y, image->pixel(x, y));
        if (i == 0) {
            EXPECT_EQ(QRect(pic.getXOffset(), pic.getYOffset(), pic.getImageWidth(), pic.getImageHeight()),
                      signRect | dialogueRect);
            EXPECT_EQ(visibleIn(screen, signRect), signRect.width() * signRect.height());
            EXPECT_EQ(visibleIn(screen, dialogueRect), dialogueRect.width() * dialogueRect.height());
            EXPECT_EQ(visibleIn(screen, gap), 0);
        } else {
            EXPECT_EQ(QRect(pic.getXOffset(), pic.getYOffset(), pic.getImageWidth(), pic.getImageHeight()), singleRect);
            EXPECT_EQ(visibleIn(screen, singleRect), singleRect.width() * singleRect.height());
        }
    }

    if (c.ffmpegReads) {
        const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(target);
        ASSERT_EQ(decoded.size(), 2u);
        const QImage first = FfmpegDecoder::compose(decoded[0], screenWidth, screenHeight);
        EXPECT_EQ(visibleIn(first, signRect), signRect.width() * signRect.height());
        EXPECT_EQ(visibleIn(first, dialogueRect), dialogueRect.width() * dialogueRect.height());
        EXPECT_EQ(visibleIn(first, gap), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CompositionThroughTargets,
    ::testing::Values(TargetCase{"vobSub", OutputMode::VOBSUB, "out.idx", "out.idx", true},
                      TargetCase{"dvdSupIfo", OutputMode::SUP_IFO, "out.sup", "out.ifo", false},
                      TargetCase{"bluRay", OutputMode::SUP_BD, "out.sup", "out.sup", true},
                      TargetCase{"bdnXml", OutputMode::XML, "out.xml", "out.xml", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
