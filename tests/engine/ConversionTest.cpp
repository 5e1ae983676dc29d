// Tests of caption conversion: the DVD four-colour reduction, frame palettes, palette modes, sizes, erase patches.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include "core/Bitmap.h"
#include "core/ErasePatch.h"
#include "core/Palette.h"
#include "core/PaletteBitmap.h"
#include "core/ScalingFilters.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Substream.h"
#include "streams/dvd/SubDVD.h"
#include "streams/hd/SupXML.h"
#include "EngineTestSupport.h"
#include "support/TestData.h"

namespace {

// These four colours drive both the luminance split and the transparency tests. Nothing but the
// alpha of 0 makes the first one invisible, since its RGB is plain black.
const QRgb transparent = qRgba(0, 0, 0, 0);
const QRgb white = qRgba(255, 255, 255, 255);
const QRgb grey = qRgba(180, 180, 180, 255);
const QRgb dark = qRgba(60, 60, 60, 255);

// Columns of two pixels, white, grey, dark, transparent, repeated over w x h; the last column is
// visible, so the XML reader crops nothing away.
QImage fourColourImage(int w = 17, int h = 8)
{
    // Pixels are palette indices, not colours: 0 white, 1 grey, 2 dark, 3 transparent, in the
    // order of the colour list passed at the end.
    std::vector<std::vector<int>> rows(size_t(h), std::vector<int>(size_t(w), 0));
    for (auto &row : rows) {
        // Integer division makes the columns two wide: x = 0,1 give 0, x = 2,3 give 1, x = 4,5
        // give 2, x = 6,7 give 3, and x = 8 starts again at 0.
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = (x / 2) % 4;
        // At w = 17 the last column is white anyway (16 / 2 = 8, 8 % 4 = 0). The line matters for
        // widths such as 16, where column 15 would be transparent and could be cropped.
        row.back() = 0;
    }
    return indexedImage(rows, {white, grey, dark, transparent});
}

// Base of the XML tests. A test fills an XmlSource, calls load(), sets the engine's options and
// target records, then runs convertSup() and looks at the engine's target fields. The options have
// to be set before convertSup(), as the result reflects them at that moment.
class Conversion : public ::testing::Test {
protected:
    // Loads the XML source into the engine without a target conversion.
    void load(XmlSource &source)
    {
        // write() puts the source on disk and returns its path; the captions are then indexed
        // before the stream is installed in the engine.
        xml = std::make_shared<SupXML>(source.write(), &cap.engine);
        xml->readAllSupFrames();
        // The engine and the fixture share ownership of the reader, so a test that wants it
        // destroyed has to drop every reference, not just its own.
        cap.engine.supXML = xml;
        installStream(cap.engine, xml, InputMode::XML);
    }
    // Follows the engine's pointer afresh at each call. A reference kept from before a
    // convertSup() may not be the bitmap of the new result.
    Bitmap &target() { return *cap.engine.trgBitmap; }

    // Active: the stream is read as the engine reads it, with the flag a cancel clears.
    CapturingEngine cap{CapturingEngine::Active};
    // Kept beside the engine's reference so that tests can compare the result with the bitmap and
    // palette the stream decoded last.
    std::shared_ptr<SupXML> xml;
};

// One threshold setting and the index each visible colour must get: 1 for the brightest class, 2
// for the middle, 3 for the darkest. Index 0 is left to transparent pixels.
struct ThresholdCase {
    const char *name;
    // The first two go into luminanceThreshold in this order, upper limit first; the third is
    // compared with a pixel's alpha.
    int hiMed, medLow, alphaThreshold;
    int white, grey, dark;   // the DVD indices the three colours get
};

// The luminance compared here is not the raw RGB value: with an upper limit of 240, pure white
// (255) still lands in the middle class. Grey moves from 3 to 2 to 1 as the limits fall, and dark
// reaches 2 once the lower limit is 50.
const ThresholdCase thresholdCases[] = {
    {"defaults", 210, 160, 80, 1, 2, 3},
    {"highThresholds", 240, 200, 80, 2, 3, 3},
    {"lowThresholds", 100, 50, 80, 1, 1, 2},
    {"greyIsMedium", 210, 100, 80, 1, 2, 3},
};

// Conversion is already a gtest fixture, so the parameter support is mixed in with
// WithParamInterface rather than by deriving from TestWithParam, which would bring in a second
// Test base.
class FourColourReduction : public Conversion, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(FourColourReduction, FollowsTheThresholds)
{
    const ThresholdCase &c = GetParam();
    XmlSource source;
    source.add(fourColourImage(), 100, 400, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::VOBSUB;
    cap.engine.luminanceThreshold = {c.hiMed, c.medLow};
    cap.engine.alphaThreshold = c.alphaThreshold;
    cap.engine.convertSup(0, 1, 1);
    // A width of 17 shows that the reader cropped no column; the sampled x positions below depend
    // on that.
    ASSERT_EQ(target().getWidth(), 17);
    ASSERT_EQ(target().getHeight(), 8);
    for (int y = 0; y < 8; ++y) {
        // The samples hit one column of each colour: 0 / 2 = 0 is white, 3 / 2 = 1 grey, 5 / 2 = 2
        // dark and 7 / 2 = 3 transparent.
        EXPECT_EQ(pixelAt(target(), 0, y), c.white);
        EXPECT_EQ(pixelAt(target(), 3, y), c.grey);
        EXPECT_EQ(pixelAt(target(), 5, y), c.dark);
        EXPECT_EQ(pixelAt(target(), 7, y), 0);
    }
    // The DVD writers get a four-entry palette, entry 0 transparent.
    EXPECT_EQ(cap.engine.trgPal->getSize(), 4);
    EXPECT_EQ(cap.engine.trgPal->getAlpha(0), 0);
}

// The lambda turns the case name into the test's suffix. gtest accepts only letters, digits and
// underscores there, and the names within one table must differ.
INSTANTIATE_TEST_SUITE_P(Cases, FourColourReduction, ::testing::ValuesIn(thresholdCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Conversion, AlphaThresholdDecidesWhatIsVisible)
{
    XmlSource source;
    // Same colour as white but with alpha 100, so nothing but the alpha threshold can separate the
    // two halves of the image.
    const QRgb half = qRgba(255, 255, 255, 100);
    std::vector<std::vector<int>> rows(16, std::vector<int>(16, 0));
    for (auto &row : rows)
        std::fill(row.begin() + 8, row.end(), 1);
    source.add(indexedImage(rows, {white, half}), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::SUP_IFO;
    // Alpha 100 is visible at a threshold of 80 and becomes index 0 at 120. The same loaded
    // caption is converted twice, so the second result must not depend on the first.
    for (const auto &[threshold, expected] : {std::pair{80, 1}, std::pair{120, 0}}) {
        cap.engine.alphaThreshold = threshold;
        cap.engine.convertSup(0, 1, 1);
        EXPECT_EQ(pixelAt(target(), 15, 0), expected) << threshold;
        // The opaque half is the control: its alpha of 255 passes both thresholds, so it stays in
        // the brightest class.
        EXPECT_EQ(pixelAt(target(), 0, 0), 1);
    }
}

// The input is a single solid colour, so the frame palette depends on that colour alone.
struct FramePaletteCase {
    const char *name;
    QRgb color;
    int first, second;   // the frame palette is {0, first, second, 0}
};

// Default DVD palette: 1 (240,240,240), 2 (204,204,204), 3 (153,...), 6 (250,51,51), 7 (187,17,17).
const FramePaletteCase framePaletteCases[] = {
    {"exactlyEntryOne", qRgba(240, 240, 240, 255), 1, 3},
    {"nearEntryOne", qRgba(255, 255, 255, 255), 1, 3},
    {"redIsEntrySix", qRgba(250, 51, 51, 255), 6, 7},
    {"oddEntriesAreNeverChosen", qRgba(153, 153, 153, 255), 2, 3},
};

class FramePalette : public Conversion, public ::testing::WithParamInterface<FramePaletteCase> {};

TEST_P(FramePalette, TakesTheNearestEntryPair)
{
    const FramePaletteCase &c = GetParam();
    XmlSource source;
    // With one colour in the whole caption there is no mixture to weigh, and the expected pair can
    // be read straight off the default palette.
    source.add(solidImage(20, 10, c.color), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::VOBSUB;
    cap.engine.convertSup(0, 1, 1);
    const SubPictureDVD &dvd = *cap.engine.trgSubPictureDVD;
    // The four pixel values map to DVD palette entries. For pure red, values 1 and 2 point to
    // entries 6 and 7, while values 0 and 3 both point to entry 0. Grey 153 equals entry 3
    // exactly, yet the pair starts at entry 2.
    EXPECT_EQ(dvd.pal, (QVector<int>{0, c.first, c.second, 0}));
    // Alpha is in the DVD's four-bit scale, 0 to 15, so 15 is fully opaque and only pixel value 0
    // is transparent.
    EXPECT_EQ(dvd.alpha, (QVector<int>{0, 15, 15, 15}));
    const Palette &pal = *cap.engine.trgPal;
    const Palette &dvdPalette = *cap.engine.currentDVDPalette;
    EXPECT_EQ(pal.getAlpha(0), 0);
    // The mask takes the RGB of the DVD entry and sets alpha to 255: entry 1, (240,240,240), is
    // expected as 0xfff0f0f0.
    EXPECT_EQ(pal.getARGB(1), (dvdPalette.getARGB(c.first) & 0xffffffu) | 0xff000000u);
    EXPECT_EQ(pal.getARGB(2), (dvdPalette.getARGB(c.second) & 0xffffffu) | 0xff000000u);
    // Pixel value 3 shares DVD entry 0 with the background but is opaque, because its alpha is 15
    // and not 0.
    EXPECT_EQ(pal.getARGB(3), (dvdPalette.getARGB(0) & 0xffffffu) | 0xff000000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePalette, ::testing::ValuesIn(framePaletteCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct PaletteModeCase {
    const char *name;
    OutputMode output;
    PaletteMode mode;
    bool sizeChanges;
    bool streamPalette;   // the result's palette holds the stream's colours; else a new 256-entry one
};

// The palette mode matters only in the scaled rows. At equal size all three modes keep the
// stream's colours, as no new mixed colours arise; when scaled, KEEP_EXISTING still keeps them and
// the other two modes build a 256-entry palette.
const PaletteModeCase paletteModeCases[] = {
    {"bdKeepSameSize", OutputMode::SUP_BD, PaletteMode::KEEP_EXISTING, false, true},
    {"bdCreateSameSize", OutputMode::SUP_BD, PaletteMode::CREATE_NEW, false, true},
    {"bdDitherSameSize", OutputMode::SUP_BD, PaletteMode::CREATE_DITHERED, false, true},
    {"bdKeepScaled", OutputMode::SUP_BD, PaletteMode::KEEP_EXISTING, true, true},
    {"bdCreateScaled", OutputMode::SUP_BD, PaletteMode::CREATE_NEW, true, false},
    {"xmlDitherScaled", OutputMode::XML, PaletteMode::CREATE_DITHERED, true, false},
};

class PaletteModes : public Conversion, public ::testing::WithParamInterface<PaletteModeCase> {};

TEST_P(PaletteModes, QuantizeOnlyWhenTheSizeChanges)
{
    const PaletteModeCase &c = GetParam();
    XmlSource source;
    source.add(fourColourImage(68, 32), 100, 400, QStringLiteral("00:00:01:00"),
               QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = c.output;
    cap.engine.paletteMode = c.mode;
    // The screen size must be changed before the conversion. convertSup() then derives imageWidth
    // and imageHeight of this record, which the checks below compare with the bitmap.
    if (c.sizeChanges) {
        // 720x576 to 1920x1080: the target record gets the new screen, its size follows.
        cap.engine.trgSubPictures[0]->width = 1920;
        cap.engine.trgSubPictures[0]->height = 1080;
    }
    cap.engine.convertSup(0, 1, 1);
    const SubPicture &trg = *cap.engine.trgSubPictures[0];
    EXPECT_TRUE(trg.wasDecoded);
    EXPECT_EQ(target().getWidth(), trg.imageWidth);
    EXPECT_EQ(target().getHeight(), trg.imageHeight);
    // Compares two booleans: the width has to differ from 68 in the scaled cases and stay 68 in
    // the others.
    EXPECT_EQ(target().getWidth() != 68, c.sizeChanges);
    // Taken after the conversion, because the stream's palette belongs to the caption it decoded
    // last.
    const Palette &streamPalette = *xml->getPalette();
    if (c.streamPalette) {
        EXPECT_EQ(cap.engine.trgPal->getColors(), streamPalette.getColors());
        EXPECT_NE(cap.engine.trgPal, &streamPalette);   // a copy of its own
    } else {
        EXPECT_EQ(cap.engine.trgPal->getSize(), 256);
        EXPECT_NE(cap.engine.trgPal->getColors(), streamPalette.getColors());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteModes, ::testing::ValuesIn(paletteModeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every cell of the scaling decision: the engine's result must be what the core operation of that
// cell makes of the decoded caption, with the stream's palette.
enum class Expected {
    StreamBitmap,
    Luminance,
    BilinearLuminance,
    // The three luminance operations give four-colour indices for DVD targets; the plain ones
    // below keep to the stream's palette.
    FilterLuminance,
    Bilinear,
    Filter,
    BilinearQuantized,
    // The two quantized operations return a new palette together with the bitmap, so both have to
    // be compared.
    FilterQuantized
};

// Compares palette indices, not colours, so callers check the palette separately. A failing ASSERT
// leaves only this helper; the calling test goes on with its next check.
void expectSamePixels(const Bitmap &actual, const Bitmap &expected)
{
    ASSERT_EQ(actual.getWidth(), expected.getWidth());
    ASSERT_EQ(actual.getHeight(), expected.getHeight());
    for (int y = 0; y < actual.getHeight(); ++y) {
        const uchar *a = actual.getIndexedImage()->constScanLine(y);
        const uchar *e = expected.getIndexedImage()->constScanLine(y);
        // Only the first getWidth() bytes of a row count, at one byte per pixel. QImage pads its
        // rows to four bytes, and the padding holds no defined values.
        ASSERT_TRUE(std::equal(a, a + actual.getWidth(), e)) << "row " << y;
    }
}

struct MatrixCase {
    const char *name;
    OutputMode output;
    PaletteMode mode;
    bool sizeChanges;
    int filter;   // ScalingFilterType; 0 has no kernel
    Expected expected;
    // Passed on to the quantized operations only; in the other rows it has no effect.
    bool dither;
};

// The rows show which inputs count. At equal size the filter is ignored, even filter 6. A DVD
// target reduces by luminance whatever the palette mode, as the CREATE_NEW row shows. For the
// other targets the mode decides between keeping the palette and quantizing.
const MatrixCase matrixCases[] = {
    {"dvdSameSize", OutputMode::VOBSUB, PaletteMode::KEEP_EXISTING, false, 0, Expected::Luminance, false},
    {"dvdSameSizeIgnoresTheFilter", OutputMode::SUP_IFO, PaletteMode::KEEP_EXISTING, false, 6, Expected::Luminance,
     false},
    {"dvdScaled", OutputMode::VOBSUB, PaletteMode::KEEP_EXISTING, true, 0, Expected::BilinearLuminance, false},
    {"dvdScaledFilter", OutputMode::SUP_IFO, PaletteMode::CREATE_NEW, true, 6, Expected::FilterLuminance, false},
    {"bdKeepScaled", OutputMode::SUP_BD, PaletteMode::KEEP_EXISTING, true, 0, Expected::Bilinear, false},
    {"bdKeepScaledFilter", OutputMode::SUP_BD, PaletteMode::KEEP_EXISTING, true, 6, Expected::Filter, false},
    {"bdCreateSameSizeFilter", OutputMode::SUP_BD, PaletteMode::CREATE_NEW, false, 6, Expected::StreamBitmap, false},
    {"bdCreateScaled", OutputMode::SUP_BD, PaletteMode::CREATE_NEW, true, 0, Expected::BilinearQuantized, false},
    {"bdCreateScaledFilter", OutputMode::SUP_BD, PaletteMode::CREATE_NEW, true, 6, Expected::FilterQuantized, false},
    {"xmlDitherScaled", OutputMode::XML, PaletteMode::CREATE_DITHERED, true, 0, Expected::BilinearQuantized, true},
    {"xmlDitherScaledFilter", OutputMode::XML, PaletteMode::CREATE_DITHERED, true, 3, Expected::FilterQuantized,
     true},
};

class DecisionMatrix : public Conversion, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(DecisionMatrix, UsesTheOperationOfItsCell)
{
    const MatrixCase &c = GetParam();
    XmlSource source;
    source.add(fourColourImage(68, 32), 100, 400, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = c.output;
    cap.engine.paletteMode = c.mode;
    cap.engine.setScalingFilter(c.filter);
    if (c.sizeChanges) {
        cap.engine.trgSubPictures[0]->width = 1920;
        cap.engine.trgSubPictures[0]->height = 1080;
    }
    cap.engine.convertSup(0, 1, 1);

    // The target size is taken from the converted record and fed to the core operations. This test
    // therefore checks which operation was chosen, not whether the size itself is right.
    const SubPicture &trg = *cap.engine.trgSubPictures[0];
    const int w = trg.imageWidth;
    const int h = trg.imageHeight;
    ASSERT_EQ(w != 68, c.sizeChanges);
    // Read after convertSup(), when the stream still holds the decoded caption that the engine
    // worked from.
    const Bitmap &src = *xml->getBitmap();
    const Palette &pal = *xml->getPalette();
    const ScalingFilter *filter = ScalingFilters::getFilter(c.filter);
    const int alpha = cap.engine.alphaThreshold;
    const QVector<int> lum = cap.engine.luminanceThreshold;
    std::unique_ptr<Bitmap> expected;
    // Separate holder, because the quantized operations return bitmap and palette in one object
    // while the others return a bare bitmap.
    std::unique_ptr<PaletteBitmap> quantized;
    switch (c.expected) {
    case Expected::StreamBitmap: expected = std::make_unique<Bitmap>(src); break;
    case Expected::Luminance: expected = src.convertByLuminance(pal, alpha, lum); break;
    case Expected::BilinearLuminance: expected = src.scaleBilinearByLuminance(w, h, pal, alpha, lum); break;
    case Expected::FilterLuminance: expected = src.scaleFilterByLuminance(w, h, pal, alpha, lum, filter); break;
    case Expected::Bilinear: expected = src.scaleBilinear(w, h, pal); break;
    case Expected::Filter: expected = src.scaleFilter(w, h, pal, filter); break;
    case Expected::BilinearQuantized: quantized = src.scaleBilinearQuantized(w, h, pal, c.dither); break;
    case Expected::FilterQuantized: quantized = src.scaleFilterQuantized(w, h, pal, filter, c.dither); break;
    }
    // Moves out the bitmap alone. quantized itself stays non-null, which the palette check below
    // relies on for both its branch and its colours.
    if (quantized)
        expected = std::move(quantized->bitmap);
    expectSamePixels(target(), *expected);

    if (c.output == OutputMode::VOBSUB || c.output == OutputMode::SUP_IFO) {
        EXPECT_EQ(cap.engine.trgPal->getSize(), 4);   // the frame palette
    } else if (quantized) {
        EXPECT_EQ(cap.engine.trgPal->getColors(), quantized->palette->getColors());
    } else {
        EXPECT_EQ(cap.engine.trgPal->getColors(), pal.getColors());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DecisionMatrix, ::testing::ValuesIn(matrixCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A caption lower than 8 lines is not scaled; the target record must then describe the bitmap
// as it is, or a writer would read rows that are not there.
struct SmallCase {
    const char *name;
    const char *videoFormat;
    // The target screen; the source screen comes from videoFormat.
    int targetW, targetH;
    int w, h, x, y;
};

// The first caption is narrow (6 wide, 60 high), the second low (400 wide, 5 high), so one
// dimension below 8 is enough to keep the size. In plain proportion the first would grow to about
// 112 lines and the second shrink to 150 columns, which a record describing a scaled image would
// wrongly report.
const SmallCase smallCases[] = {
    {"upscaledHeightWouldOverrun", "576i", 1920, 1080, 6, 60, 700, 500},
    {"downscaledWidthWouldBeWrong", "1080p", 720, 576, 400, 5, 1500, 1000},
};

class SmallCaption : public Conversion, public ::testing::WithParamInterface<SmallCase> {};

TEST_P(SmallCaption, KeepsTheBitmapSizeOnTheScreen)
{
    const SmallCase &c = GetParam();
    XmlSource source(QString::fromLatin1(c.videoFormat));
    source.add(solidImage(c.w, c.h, white), c.x, c.y, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    // The reference stays valid across both conversions below: the engine updates this record in
    // place.
    SubPicture &trg = *cap.engine.trgSubPictures[0];
    trg.width = c.targetW;
    trg.height = c.targetH;
    // The second pass starts from the record that the first one changed, so the size and position
    // must hold up under repeated conversion too.
    for (OutputMode mode : {OutputMode::VOBSUB, OutputMode::SUP_BD}) {
        cap.engine.outputMode = mode;
        cap.engine.convertSup(0, 1, 1);
        EXPECT_EQ(target().getWidth(), c.w);
        EXPECT_EQ(target().getHeight(), c.h);
        EXPECT_EQ(trg.imageWidth, c.w);
        EXPECT_EQ(trg.imageHeight, c.h);
        EXPECT_GE(trg.xOfs, 0);
        EXPECT_GE(trg.yOfs, 0);
        // An unscaled image can need moving. In plain proportion x = 1500 of 1920 becomes about
        // 562 of 720, and 400 columns from there would end at 962; the offset may be 320 at most.
        EXPECT_LE(trg.xOfs + trg.imageWidth, c.targetW);
        EXPECT_LE(trg.yOfs + trg.imageHeight, c.targetH);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallCaption, ::testing::ValuesIn(smallCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The first conversion places the caption on the new screen, then the offsets are changed as a
// user's move would. The second conversion must not compute the position anew, though the caption
// is again left unscaled.
TEST_F(Conversion, SmallCaptionKeepsAPositionMovedForItsSize)
{
    XmlSource source(QStringLiteral("576i"));
    source.add(solidImage(6, 60, white), 300, 100, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    SubPicture &trg = *cap.engine.trgSubPictures[0];
    trg.width = 1920;
    trg.height = 1080;
    cap.engine.convertSup(0, 1, 1);
    trg.xOfs = 40;
    // Valid for the kept size: 900 + 60 = 960 lies within the 1080 lines, so there is no reason to
    // pull the caption back.
    trg.yOfs = 900;
    cap.engine.convertSup(0, 1, 1);
    EXPECT_EQ(trg.xOfs, 40);
    EXPECT_EQ(trg.yOfs, 900);
}

TEST_F(Conversion, ErasePatchesAreClippedToTheBitmap)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::VOBSUB;
    SubPicture &trg = *cap.engine.trgSubPictures[0];
    // Arguments are x, y, width, height. On the 40x20 bitmap the first patch is cut to columns 30
    // to 39 and rows 10 to 19. The second ends at -50 + 60 = 10 and -50 + 55 = 5, so it covers
    // columns 0 to 9 and rows 0 to 4. The third has no width and covers nothing.
    trg.erasePatch << ErasePatch(30, 10, 1000, 1000) << ErasePatch(-50, -50, 60, 55) << ErasePatch(5, 5, 0, 4);
    cap.engine.convertSup(0, 1, 1);
    const Bitmap &patched = target();
    EXPECT_EQ(pixelAt(patched, 39, 19), 0);
    EXPECT_EQ(pixelAt(patched, 30, 10), 0);
    EXPECT_EQ(pixelAt(patched, 9, 4), 0);
    // The first pixel diagonally outside the second patch; (29,19) below is the last column before
    // the first patch. Together they catch an edge that is off by one.
    EXPECT_EQ(pixelAt(patched, 10, 5), 1);
    EXPECT_EQ(pixelAt(patched, 29, 19), 1);
    // With patches present the engine keeps two bitmaps. Were they the same object, the unpatched
    // check below would read erased pixels.
    ASSERT_NE(cap.engine.trgBitmapUnpatched, cap.engine.trgBitmap);
    EXPECT_EQ(pixelAt(*cap.engine.trgBitmapUnpatched, 39, 19), 1);
}

TEST_F(Conversion, PatchesOfTheStreamsOwnBitmapShowInTheSourceToo)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::SUP_BD;   // same size: the stream's bitmap is the result
    cap.engine.trgSubPictures[0]->erasePatch << ErasePatch(0, 0, 10, 20);
    cap.engine.convertSup(0, 1, 1);
    // Looked up in the palette rather than taken as 0, because in this image index 0 is the white
    // of the caption.
    const int transparentIndex = cap.engine.trgPal->getTransparentIndex();
    EXPECT_EQ(pixelAt(*xml->getBitmap(), 5, 5), transparentIndex);
    EXPECT_EQ(pixelAt(target(), 5, 5), transparentIndex);
    // The unpatched bitmap has to be a copy made before the erase, as the stream's own bitmap no
    // longer holds the original pixels.
    EXPECT_EQ(pixelAt(*cap.engine.trgBitmapUnpatched, 5, 5), 0);
}

TEST_F(Conversion, PatchedImageShowsTheWorkingCopysPatchesOnly)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::VOBSUB;
    SubPicture &stored = *cap.engine.trgSubPictures[0];
    stored.erasePatch << ErasePatch(0, 0, 5, 5);
    cap.engine.convertSup(0, 1, 1);

    // A copy of the record, as an edit in progress would have. Its patch list replaces the stored
    // one when the image is built.
    SubPicture withPatch = stored;
    withPatch.erasePatch = {ErasePatch(20, 10, 100, 100)};
    // The caller owns the returned image, hence the unique_ptr.
    std::unique_ptr<QImage> patched(cap.engine.getTrgImagePatched(&withPatch));
    EXPECT_EQ(patched->pixelIndex(39, 19), 0);
    EXPECT_EQ(patched->pixelIndex(2, 2), 1);   // the stored patch is not the working copy's

    SubPicture withoutPatch = stored;
    // An empty patch list must give the image without patches, not fall back to the engine's
    // bitmap with the stored patch, where (2,2) is erased.
    withoutPatch.erasePatch.clear();
    std::unique_ptr<QImage> unpatched(cap.engine.getTrgImagePatched(&withoutPatch));
    EXPECT_EQ(unpatched->pixelIndex(2, 2), 1);
    EXPECT_EQ(unpatched->pixelIndex(39, 19), 1);
    // The engine's own bitmaps stay as they were.
    EXPECT_EQ(pixelAt(target(), 39, 19), 1);
    EXPECT_EQ(pixelAt(target(), 2, 2), 0);
}

TEST_F(Conversion, HandedOutImagesOutliveTheNextDecodeAndTheStream)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    source.add(solidImage(30, 10, dark), 0, 0, QStringLiteral("00:00:03:00"), QStringLiteral("00:00:04:00"));
    load(source);
    // Covers both kinds of result: in SUP_BD at equal size the stream's own bitmap is used, while
    // VOBSUB produces a newly reduced one.
    for (OutputMode mode : {OutputMode::SUP_BD, OutputMode::VOBSUB}) {
        cap.engine.outputMode = mode;
        cap.engine.convertSup(0, 1, 2);
        std::unique_ptr<QImage> first(cap.engine.getTrgImage());
        std::unique_ptr<QImage> firstPatched(cap.engine.getTrgImagePatched(cap.engine.getSubPictureTrg(0)));
        // A deep copy. A plain QImage assignment would share the pixels with first, and a change
        // to them could then go unnoticed.
        const QImage expected = first->copy();
        cap.engine.convertSup(1, 2, 2);
        EXPECT_EQ(*first, expected);
        // The record has no patches, so the patched image must equal the plain one.
        EXPECT_EQ(*firstPatched, expected);
    }
    std::unique_ptr<QImage> last(cap.engine.getTrgImage());
    // Closing the streams leaves the engine's results whole (an address sanitizer build checks).
    cap.engine.substream.reset();
    cap.engine.supXML.reset();
    // The last of the three references to the reader; with it the stream and its decoded bitmap
    // are gone.
    xml.reset();
    std::unique_ptr<QImage> afterClose(cap.engine.getTrgImage());
    EXPECT_EQ(*afterClose, *last);
    // A width of 30 shows that the result is still that of the second caption.
    EXPECT_EQ(afterClose->width(), 30);
}

// A move converts with scaling skipped: for a DVD target only the frame palette is renewed, while
// the bitmap may still hold the indices of a full-colour conversion.
TEST_F(Conversion, ImageAfterAFramePaletteOnlyConversionCoversEveryIndex)
{
    XmlSource source;
    std::vector<std::vector<int>> rows(10, std::vector<int>(20, 0));
    for (auto &row : rows)
        std::fill(row.begin() + 10, row.end(), 9);
    // Ten entries, of which the image uses 0 and 9. Index 9 lies well beyond a four-entry palette.
    QVector<QRgb> colors(10, grey);
    colors[0] = white;
    source.add(indexedImage(rows, colors), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.outputMode = OutputMode::SUP_BD;
    cap.engine.convertSup(0, 1, 1);
    cap.engine.outputMode = OutputMode::VOBSUB;
    // The fourth argument skips scaling. The bitmap keeps its index 9 from the SUP_BD run while
    // trgPal shrinks to four entries.
    cap.engine.convertSup(0, 1, 1, true);
    EXPECT_EQ(cap.engine.trgPal->getSize(), 4);
    std::unique_ptr<QImage> image(cap.engine.getTrgImage());
    // The image's colour table must reach index 9, so it needs at least ten entries although the
    // palette has four.
    EXPECT_GE(image->colorCount(), 10);
    // The conversion looks up every pixel in the colour table, so it exercises index 9 as a viewer
    // would.
    EXPECT_EQ(image->convertToFormat(QImage::Format_ARGB32).width(), 20);
}

TEST_F(Conversion, SourceImageIsACopyOfItsOwn)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    source.add(solidImage(30, 10, dark), 0, 0, QStringLiteral("00:00:03:00"), QStringLiteral("00:00:04:00"));
    load(source);
    std::unique_ptr<QImage> first(cap.engine.decodeSrcImage(0));
    // Deep copy, so that a change to the first image's pixels by the next decode would show.
    const QImage expected = first->copy();
    std::unique_ptr<QImage> second(cap.engine.decodeSrcImage(1));
    EXPECT_EQ(*first, expected);
    // Returns the caption decoded last, here the second, without decoding again by index.
    std::unique_ptr<QImage> current(cap.engine.getSrcImage());
    EXPECT_EQ(*current, second->copy());
}

TEST_F(Conversion, DecodingFailureKeepsThePreviousResult)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    source.add(solidImage(30, 10, dark), 0, 0, QStringLiteral("00:00:03:00"), QStringLiteral("00:00:04:00"));
    const QString path = source.write();
    // Loading is spelled out here instead of using load(), because the second caption's picture
    // has to vanish between writing and decoding. Reading the list still works without it; the
    // failure comes at convertSup().
    QFile::remove(source.dirPath() + QStringLiteral("/source_0002.png"));
    xml = std::make_shared<SupXML>(path, &cap.engine);
    xml->readAllSupFrames();
    cap.engine.supXML = xml;
    installStream(cap.engine, xml, InputMode::XML);
    cap.engine.outputMode = OutputMode::SUP_BD;
    cap.engine.convertSup(0, 1, 2);
    // The raw address is enough, as it is only compared: a failed conversion must leave the
    // previous result in place, not an equal replacement.
    Bitmap *before = cap.engine.trgBitmap;
    EXPECT_THROW(cap.engine.convertSup(1, 2, 2), QString);
    EXPECT_EQ(cap.engine.trgBitmap, before);
    EXPECT_EQ(target().getWidth(), 40);
    // Only indices 0 and 1 exist, so an index past the end reports failure in the same way.
    EXPECT_THROW(cap.engine.convertSup(2, 3, 2), QString);
}

TEST_F(Conversion, LogLineOfAnXmlSourceHasNoOffset)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 0, 0, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.lines.clear();
    // The first argument is the zero-based caption index; the other two appear only as "3/12" in
    // the log line and need not match the one caption loaded.
    cap.engine.convertSup(0, 3, 12);
    // value(0) gives an empty string if nothing was logged, so the test fails instead of reading
    // past the list.
    EXPECT_EQ(cap.lines.value(0), QStringLiteral("Decoding frame 3/12\n"));
}

TEST_F(Conversion, CommandLineRunMovesTheCaptionAsItConverts)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 100, 500, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"));
    load(source);
    cap.engine.setMoveModeY(MoveModeY::OUTSIDE);
    cap.engine.convertSup(0, 1, 1);
    // Setting the move mode alone does not move the caption in a conversion outside command line
    // mode.
    EXPECT_EQ(cap.engine.trgSubPictures[0]->yOfs, 500);
    cap.engine.cliMode = true;
    cap.engine.convertSup(0, 1, 1, true);
    // The screen is 576 lines high and the caption 20, which leaves 10 lines below it: the offset
    // is 546 and the caption ends at 566.
    EXPECT_EQ(cap.engine.trgSubPictures[0]->yOfs, 576 - 10 - 20);
}

TEST_F(Conversion, InfoLinesDescribeSourceAndTarget)
{
    XmlSource source;
    source.add(solidImage(40, 20, white), 100, 500, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"),
               true);
    load(source);
    cap.engine.convertSup(0, 1, 1);
    // The second corner is position plus size, 100 + 40 and 500 + 20, so it lies just outside the
    // image.
    EXPECT_EQ(cap.engine.getSrcInfoStr(0),
              QStringLiteral("screen size: 720x576    image size: 40x20    pos: (100,500) - (140,520)    "
                             "start: 00:00:01.000    end: 00:00:02.000    forced: yes"));
    SubPicture &trg = *cap.engine.trgSubPictures[0];
    trg.isForced = false;
    // Times count 90 ticks per millisecond, so -90 is one millisecond before zero. The sign must
    // come in front of the whole time.
    trg.startTime = -90;
    EXPECT_EQ(cap.engine.getTrgInfoStr(0),
              QStringLiteral("screen size: 720x576    image size: 40x20    pos: (100,500) - (140,520)    "
                             "start: -00:00:00.001    end: 00:00:02.000    forced: no"));
}

// VobSub source in "keep existing": the stream's own pixels, the colours of the engine's working
// copy of the imported palette.
class VobSubConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        sub = std::make_shared<SubDVD>(interopPath("pal_spumux_ffenc.sub"), interopPath("pal_spumux_ffenc.idx"),
                                       &cap.engine);
        // The index file is read first, then the frames it lists.
        sub->readIdx(-1);
        sub->readAllSubFrames();
        cap.engine.subDVD = sub;
        installStream(cap.engine, sub, InputMode::VOBSUB);
        // A copy, so that tests can edit the engine's colours without touching the stream's
        // palette.
        cap.engine.importedDVDPalette = std::make_unique<Palette>(*sub->getSrcPalette());
        cap.engine.trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    }

    CapturingEngine cap{CapturingEngine::Active};
    std::shared_ptr<SubDVD> sub;
};

TEST_F(VobSubConversion, KeepExistingUsesTheStreamsPixelsAndTheImportedColours)
{
    cap.engine.outputMode = OutputMode::VOBSUB;
    cap.engine.paletteMode = PaletteMode::KEEP_EXISTING;
    cap.engine.convertSup(0, 1, sub->getNumFrames());
    const Bitmap &streamBitmap = *sub->getBitmap();
    ASSERT_EQ(cap.engine.trgBitmap->getWidth(), streamBitmap.getWidth());
    ASSERT_EQ(cap.engine.trgBitmap->getHeight(), streamBitmap.getHeight());
    // Both bitmaps are drawn with the same palette, so a difference can come only from the pixels.
    EXPECT_EQ(static_cast<const Bitmap *>(cap.engine.trgBitmap)->getImage(*cap.engine.trgPal).copy(),
              streamBitmap.getImage(*cap.engine.trgPal).copy());
    const QVector<int> alpha = sub->getFrameAlpha(0);
    const QVector<int> pal = sub->getFramePal(0);
    EXPECT_EQ(cap.engine.trgSubPictureDVD->alpha, alpha);
    EXPECT_EQ(cap.engine.trgSubPictureDVD->pal, pal);
    for (int k = 0; k < 4; ++k) {
        // Multiplying by 17 spreads four-bit alpha over eight bits: 8 gives 136 and 15 gives 255.
        // Below alphaCrop the whole entry is 0, colour included; otherwise the RGB comes from the
        // imported palette.
        const QRgb expected = alpha[k] * 17 >= cap.engine.alphaCrop
            ? (cap.engine.importedDVDPalette->getARGB(pal[k]) & 0xffffffu) | (QRgb(alpha[k] * 17) << 24)
            : 0u;
        EXPECT_EQ(cap.engine.trgPal->getARGB(k), expected) << k;
    }

    // An edit of the working copy shows at the next conversion.
    int visible = 1;
    // Looks for an entry with some alpha, since a fully transparent one may be cleared to 0 and
    // would not show the edited colour.
    while (visible < 4 && alpha[visible] == 0)
        ++visible;
    // Also guards the index used next: without a visible entry the loop stops at 4, one past the
    // end.
    ASSERT_LT(visible, 4);
    cap.engine.importedDVDPalette->setARGB(pal[visible], qRgba(1, 2, 3, 255));
    cap.engine.convertSup(0, 1, sub->getNumFrames());
    // Alpha is masked out because it comes from the frame, not from the edited entry; only
    // 0x010203 has to arrive.
    EXPECT_EQ(cap.engine.trgPal->getARGB(visible) & 0xffffffu, qRgb(1, 2, 3) & 0xffffffu);
}

// A DVD source keeping its palette scales its own pixels with the stream's palette; the colours of
// the result still come from the frame palette.
TEST_F(VobSubConversion, KeepExistingScaledUsesTheKernelWhenOneIsSet)
{
    cap.engine.outputMode = OutputMode::SUP_IFO;
    cap.engine.paletteMode = PaletteMode::KEEP_EXISTING;
    for (const int filter : {0, 6}) {
        cap.engine.setScalingFilter(filter);
        // The same record serves both passes, so the second converts again from a state the first
        // has already scaled.
        SubPicture &trg = *cap.engine.trgSubPictures[0];
        trg.width = 1920;
        trg.height = 1080;
        cap.engine.convertSup(0, 1, sub->getNumFrames());
        const Bitmap &src = *sub->getBitmap();
        // Without a real size change neither scaling operation would run and the comparison would
        // prove nothing.
        ASSERT_NE(trg.imageWidth, src.getWidth()) << filter;
        const std::unique_ptr<Bitmap> expected = filter == 0
            ? src.scaleBilinear(trg.imageWidth, trg.imageHeight, *sub->getPalette())
            : src.scaleFilter(trg.imageWidth, trg.imageHeight, *sub->getPalette(), ScalingFilters::getFilter(filter));
        expectSamePixels(*cap.engine.trgBitmap, *expected);
        // The scaled pixels come from the stream's palette, but the palette handed to the DVD
        // writer still has four entries.
        EXPECT_EQ(cap.engine.trgPal->getSize(), 4) << filter;
    }
}

TEST_F(VobSubConversion, LogLineNamesTheOffsetInHexadecimal)
{
    cap.lines.clear();
    cap.engine.convertSup(2, 3, 60);
    // Eight hexadecimal digits padded with zeros: an offset of 4096 reads 00001000. The offset
    // belongs to index 2, the caption shown as number 3.
    EXPECT_EQ(cap.lines.value(0), QStringLiteral("Decoding frame 3/60 at offset %1\n")
                                      .arg(uint(sub->getStartOffset(2)), 8, 16, QLatin1Char('0')));
}

} // namespace
