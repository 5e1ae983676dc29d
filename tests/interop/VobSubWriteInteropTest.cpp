// FFmpeg reads the SUB/IDX pairs our VobSub writer makes: times, positions, forced flags and every pixel.
#include "FfmpegDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPictureDVD.h"
#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SubDVD.h"
#include "support/TestBitmaps.h"

namespace {

// Writes four captions with SubDVD into one SUB buffer and an IDX file, has FFmpeg decode the pair
// and compares the result with what went in. Written keeps the wanted values of a caption with the
// bitmap it owns, so the same record feeds the writer and later serves as the expectation. The SUB
// file must be closed before the decoder starts, and the two files share a base name because the
// decoder is given the IDX name alone.
struct Written {
    int start;
    int end;
    bool forced;
    int x;
    int y;
    std::unique_ptr<Bitmap> image;
};

TEST(VobSubWriteInterop, FfmpegDecodesWrittenPair)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QWidget window;
    SubtitleProcessor engine(&window, nullptr, false);

    std::vector<Written> captions;
    captions.push_back({90000, 180000, false, 100, 450, framedImage(300, 40, 40, 1)});
    // Noise: an SPU of several packs.
    captions.push_back({270000, 450000, true, 20, 30, framedImage(320, 90, 1, 2)});
    captions.push_back({540000, 600000, false, 0, 500, framedImage(720, 60, 700, 3)});
    // Two packs whose second one has 3 bytes to spare: they become PES stuffing of the first.
    captions.push_back({702000, 810000, false, 200, 300, framedImage(200, 88, 3, 33)});
    // Pins the size this caption relies on: both fields plus 28 bytes of control block make 4036,
    // and two packs hold 2015 + 2024 = 4039. If the run-length encoder changed its output, this
    // stops the test instead of letting the stuffing case slip away unnoticed.
    ASSERT_EQ(SubstreamDVD::encodeLines(captions.back().image.get(), true).size() +
                  SubstreamDVD::encodeLines(captions.back().image.get(), false).size() + 28,
              4036);

    SubDVD writer(QString(), QString(), &engine);
    QByteArray sub;
    QVector<int> offsets;
    QVector<int> starts;
    for (const Written &w : captions) {
        SubPictureDVD caption;
        caption.width = 720;
        caption.height = 576;
        caption.startTime = w.start;
        caption.endTime = w.end;
        caption.isForced = w.forced;
        caption.xOfs = w.x;
        caption.yOfs = w.y;
        caption.imageWidth = w.image->getWidth();
        caption.imageHeight = w.image->getHeight();
        // Not the identity: colour 2 points at entry 6 and colour 3 at entry 4, so a wrong order
        // in the written palette shows as wrong pixels.
        caption.pal = {0, 1, 6, 4};
        caption.alpha = {0, 15, 15, 15};
        // Taken before the append, so it is the position of this caption's first pack.
        offsets << int(sub.size());
        starts << w.start;
        const QVector<uchar> packs = writer.createSubFrame(&caption, w.image.get());
        sub += QByteArray(reinterpret_cast<const char *>(packs.constData()), packs.size());
    }
    const QString subName = dir.filePath(QStringLiteral("written.sub"));
    const QString idxName = dir.filePath(QStringLiteral("written.idx"));
    QFile subFile(subName);
    ASSERT_TRUE(subFile.open(QIODevice::WriteOnly));
    subFile.write(sub);
    subFile.close();
    SubPictureDVD screen;
    screen.width = 720;
    screen.height = 576;
    writer.writeIdx(idxName, &screen, offsets, starts, writer.getSrcPalette());

    const std::vector<FfmpegCaption> decoded = FfmpegDecoder::decodeFile(idxName);
    ASSERT_EQ(decoded.size(), captions.size());
    const Palette *source = writer.getSrcPalette();
    for (size_t i = 0; i < captions.size(); ++i) {
        const Written &w = captions[i];
        const FfmpegCaption &c = decoded[i];
        // Exact equality is possible because the starts are multiples of 90 ticks, whole
        // milliseconds, which is what an IDX timestamp can express.
        EXPECT_EQ(c.startPts, w.start) << "caption " << i;
        // FFmpeg keeps the stop delay in whole milliseconds.
        EXPECT_NEAR(double(c.endPts), double(w.start + (w.end - w.start) / 1024 * 1024), 90) << "caption " << i;
        EXPECT_EQ(c.forced(), w.forced) << "caption " << i;
        ASSERT_EQ(c.rects.size(), 1u) << "caption " << i;
        const FfmpegRect &r = c.rects[0];
        EXPECT_EQ(r.x, w.x);
        EXPECT_EQ(r.y, w.y);
        // Fatal, because the loops below read the source bitmap with the decoded size.
        ASSERT_EQ(r.width, w.image->getWidth());
        ASSERT_EQ(r.height, w.image->getHeight());
        // Colour i of the caption is source entry pal[i]; colour 0 is transparent.
        const int pal[4] = {0, 1, 6, 4};
        int mismatches = 0;
        for (int y = 0; y < r.height; ++y) {
            const uchar *line = w.image->getIndexedImage()->constScanLine(y);
            for (int x = 0; x < r.width; ++x) {
                const uint32_t argb = r.argbAt(x, y);
                const int value = line[x];
                const bool same = value == 0 ? qAlpha(argb) == 0
                                             : qAlpha(argb) == 255 &&
                                                   (argb & 0xFFFFFFu) == (source->getARGB(pal[value]) & 0xFFFFFFu);
                // Counted rather than checked one by one, so a shifted image gives one failure and
                // not thousands.
                mismatches += same ? 0 : 1;
            }
        }
        EXPECT_EQ(mismatches, 0) << "caption " << i;
    }
}

} // namespace
