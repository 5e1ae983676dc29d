// CaptionFootprint: every image a conversion holds at once is counted, by the conversion's own plan, and absurd sizes do not wrap.
#include "engine/CaptionFootprint.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "core/Bitmap.h"
#include "core/ErasePatch.h"
#include "core/SubPicture.h"
#include "engine/ConversionPlan.h"
#include "engine/SubtitleProcessor.h"
#include "EngineTestSupport.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"
#include "support/TestData.h"

namespace {

CaptionFootprint footprint(int sw, int sh, int tw, int th)
{
    CaptionFootprint f;
    f.sourceWidth = sw;
    f.sourceHeight = sh;
    f.targetWidth = tw;
    f.targetHeight = th;
    return f;
}

struct FootprintCase {
    const char *name;
    CaptionFootprint caption;
    std::int64_t bytes;
};

CaptionFootprint with(CaptionFootprint f, void (*change)(CaptionFootprint &))
{
    change(f);
    return f;
}

const std::int64_t full = 4096LL * 4096;
const std::int64_t hd = 1920LL * 1080;

const FootprintCase footprintCases[] = {
    // The decoded image, the 8-bit result and its encoded bytes.
    {"sameSize", footprint(100, 50, 100, 50), 5000 + 3 * 5000},
    // A kernel filter: a row pass of target width x source height, and the result, both 32-bit.
    {"fullScreenFilteredToHd", with(footprint(4096, 4096, 1920, 1080), [](CaptionFootprint &f) { f.filtered = true; }),
     full + 4 * 1920LL * 4096 + 4 * hd + 3 * hd},
    {"quantizedBilinear", with(footprint(400, 100, 200, 50), [](CaptionFootprint &f) { f.argbTarget = true; }),
     40000 + 4 * 10000 + 3 * 10000},
    // A PNG decodes to 32 bits, and may be converted once more; the crop makes a copy.
    {"xmlSource",
     with(footprint(1000, 100, 1000, 100),
          [](CaptionFootprint &f) {
              f.argbSource = true;
              f.croppedSource = true;
          }),
     10 * 100000 + 3 * 100000},
    {"patched", with(footprint(100, 50, 100, 50), [](CaptionFootprint &f) { f.patched = true; }), 5000 + 4 * 5000},
    {"negativeSizes", footprint(-5, 10, 10, -3), 0},
};

class Footprint : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(Footprint, CountsEveryImageHeldAtOnce)
{
    EXPECT_EQ(GetParam().caption.bytes(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Footprint, ::testing::ValuesIn(footprintCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Footprint, AbsurdSizesGiveALargeFigureNeverAWrappedOne)
{
    CaptionFootprint f = footprint(2147483647, 2147483647, 2147483647, 2147483647);
    f.argbSource = true;
    f.croppedSource = true;
    f.filtered = true;
    f.patched = true;
    EXPECT_GT(f.bytes(), std::int64_t(1) << 40);
}

// The target part comes from the conversion's plan: each operation with the passes it makes.
struct PlanCase {
    const char *name;
    ConversionPlan::Operation operation;
    bool patched;
    std::int64_t bytes;   // for a 400x100 source made at 200x50
};

void PrintTo(const PlanCase &c, std::ostream *os)
{
    *os << c.name;
}

class FootprintOfPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(FootprintOfPlan, CountsThePassesOfItsOperation)
{
    ConversionPlan plan;
    plan.width = 200;
    plan.height = 50;
    plan.operation = GetParam().operation;
    plan.patched = GetParam().patched;
    CaptionFootprint f = footprint(400, 100, 0, 0);
    f.setConversion(plan);
    EXPECT_EQ(f.targetWidth, 200);
    EXPECT_EQ(f.targetHeight, 50);
    EXPECT_EQ(f.bytes(), GetParam().bytes);
}

using Op = ConversionPlan::Operation;
const std::int64_t src = 400 * 100;
const std::int64_t trg = 200 * 50;

INSTANTIATE_TEST_SUITE_P(
    Cases, FootprintOfPlan,
    ::testing::Values(
        // Nearest colours and luminance: the 8-bit result only.
        PlanCase{"bilinear", Op::Bilinear, false, src + 3 * trg},
        PlanCase{"bilinearLuminance", Op::BilinearLuminance, false, src + 3 * trg},
        // A kernel: its row pass (target width x source height) and its result, both 32-bit.
        PlanCase{"filter", Op::Filter, false, src + 4 * 200 * 100 + 4 * trg + 3 * trg},
        PlanCase{"filterLuminance", Op::FilterLuminance, false, src + 4 * 200 * 100 + 4 * trg + 3 * trg},
        // A new palette: the 32-bit image its colours are reduced from (a kernel's result is that image).
        PlanCase{"bilinearQuantized", Op::BilinearQuantized, false, src + 4 * trg + 3 * trg},
        PlanCase{"filterQuantized", Op::FilterQuantized, false, src + 4 * 200 * 100 + 4 * trg + 3 * trg},
        PlanCase{"patched", Op::Bilinear, true, src + 4 * trg}),
    [](const auto &info) { return std::string(info.param.name); });

// The encoded bytes decoding gathers add to the images.
TEST(Footprint, CountsTheEncodedBytesDecodingHolds)
{
    CaptionFootprint f = footprint(100, 50, 100, 50);
    f.encodedSourceBytes = 1 << 20;
    EXPECT_EQ(f.bytes(), 5000 + 3 * 5000 + (1 << 20));
}

// A Blu-ray stream of three captions: one object with 300 kB of run-length data (codes that write no
// pixel before its rows), one of two objects with 200 and 100 kB, one small one.
QByteArray longDataStream()
{
    using B = PgsStreamBuilder;
    B b;
    const QByteArray big = B::emptyRuns(100000) + B::solidRle(64, 16, 1);
    b.pcs(90000, 0, 0x80, true, 0, 0, 100, 800);
    b.pds(90000, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
    b.odsInFragments(90000, 0, 64, 16, big, 65000);
    b.end(90000);
    b.pcs(135000, 1, 0x00, false);
    b.end(135000);

    const QByteArray top = B::emptyRuns(66666) + B::solidRle(300, 20, 1);
    const QByteArray bottom = B::emptyRuns(33333) + B::solidRle(200, 30, 1);
    b.pcsObjects(270000, 2, 0x80, {B::Placed{0, 100, 100}, B::Placed{1, 600, 900}});
    b.pds(270000, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
    b.odsInFragments(270000, 0, 300, 20, top, 65000);
    b.odsInFragments(270000, 1, 200, 30, bottom, 65000);
    b.end(270000);
    b.pcs(315000, 3, 0x00, false);
    b.end(315000);

    b.caption(450000, 495000, 4, 40, 10);
    return b.bytes;
}

TEST(CaptionFootprintOf, ABluRayCaptionCountsTheRunLengthDataOfEveryObjectShown)
{
    TempFiles files;
    CapturingEngine cap;
    ASSERT_EQ(loadStream(cap.engine, files.write(QStringLiteral("long.sup"), longDataStream())), QString());
    cap.engine.scanSubtitles();
    ASSERT_EQ(cap.engine.getNumFrames(), 3);
    const std::int64_t big = 3 * 100000 + 16 * 6;
    const std::int64_t pair = 3 * 66666 + 20 * 6 + 3 * 33333 + 30 * 6;
    const std::int64_t small = 10 * 6;
    const std::int64_t expected[] = {big, pair, small};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CaptionFootprint f = cap.engine.captionFootprint(i);
        EXPECT_EQ(f.encodedSourceBytes, expected[i]);
        EXPECT_GE(f.bytes(), expected[i] + std::int64_t(f.sourceWidth) * f.sourceHeight);
    }
}

// Options as the window or the command line sets them, before the target list is built.
struct OptionCase {
    const char *name;
    void (*apply)(SubtitleProcessor &);
};

const OptionCase optionCases[] = {
    {"sameSizeBluRay", [](SubtitleProcessor &e) { e.setOutputMode(OutputMode::SUP_BD); }},
    {"hdBilinearNewPalette",
     [](SubtitleProcessor &e) {
         e.setOutputMode(OutputMode::XML);
         e.convertResolution = true;
         e.resolutionTrg = Resolution::HD_1080;
         e.setPaletteMode(PaletteMode::CREATE_NEW);
     }},
    {"ntscLanczosDithered",
     [](SubtitleProcessor &e) {
         e.setOutputMode(OutputMode::SUP_BD);
         e.convertResolution = true;
         e.resolutionTrg = Resolution::NTSC;
         e.setScalingFilter(int(ScalingFilterType::LANCZOS3));
         e.setPaletteMode(PaletteMode::CREATE_DITHERED);
     }},
    {"dvdLuminanceFreeScaled",
     [](SubtitleProcessor &e) {
         e.setOutputMode(OutputMode::VOBSUB);
         e.applyFreeScale = true;
         e.freeScaleX = 1.5;
         e.freeScaleY = 0.75;
         e.setScalingFilter(int(ScalingFilterType::BICUBIC));
     }},
};

// A PAL caption list whose XML gives each image a smaller size than its PNG file has: what is
// decoded, and so converted, is the file's image.
QString writeUnderstatedXml(XmlSource &source)
{
    for (int i = 0; i < 3; ++i)
        source.add(solidImage(200 + 40 * i, 40 + 4 * i, qRgba(255, 255, 255, 255)), 100, 400,
                   QStringLiteral("00:00:0%1:00").arg(2 * i + 1), QStringLiteral("00:00:0%1:12").arg(2 * i + 1));
    const QString path = source.write();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QString xml = QString::fromUtf8(file.readAll());
    file.close();
    for (int i = 0; i < 3; ++i)
        xml.replace(QStringLiteral("Width=\"%1\" Height=\"%2\"").arg(200 + 40 * i).arg(40 + 4 * i),
                    QStringLiteral("Width=\"%1\" Height=\"%2\"").arg(50 + 10 * i).arg(10 + i));
    writeFile(path, xml.toUtf8());
    return path;
}

class CaptionFootprintOfConversion : public ::testing::TestWithParam<std::tuple<bool, int>> {};

// The footprint is made for the image the conversion makes: its size, and the erase patches.
TEST_P(CaptionFootprintOfConversion, IsMadeForTheImageTheConversionMakes)
{
    const auto [xml, option] = GetParam();
    XmlSource source;
    CapturingEngine cap;
    const QString path = xml ? writeUnderstatedXml(source) : interopPath("pgs1080_imggen.sup");
    ASSERT_EQ(loadStream(cap.engine, path), QString());
    optionCases[option].apply(cap.engine);
    cap.engine.scanSubtitles();
    cap.engine.trgSubPictures.front()->erasePatch << ErasePatch(0, 0, 4, 4);
    const int captions = std::min(cap.engine.getNumFrames(), 6);
    ASSERT_GT(captions, 2);
    std::vector<CaptionFootprint> footprints;
    for (int i = 0; i < captions; ++i)
        footprints.push_back(cap.engine.captionFootprint(i));
    for (int i = 0; i < captions; ++i) {
        SCOPED_TRACE(i);
        cap.engine.convertSup(i, i + 1, captions);
        const CaptionFootprint &f = footprints[size_t(i)];
        EXPECT_EQ(f.targetWidth, cap.engine.trgBitmap->getWidth());
        EXPECT_EQ(f.targetHeight, cap.engine.trgBitmap->getHeight());
        EXPECT_EQ(f.sourceWidth, cap.engine.getSubPictureSrc(i)->getImageWidth());
        EXPECT_EQ(f.sourceHeight, cap.engine.getSubPictureSrc(i)->getImageHeight());
        EXPECT_EQ(f.patched, i == 0);
        EXPECT_EQ(f.patched, cap.engine.trgBitmapUnpatched != cap.engine.trgBitmap);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptionFootprintOfConversion,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, int(std::size(optionCases)))),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "xml_" : "bluRay_")
                                 + optionCases[std::get<1>(info.param)].name;
                         });

} // namespace
