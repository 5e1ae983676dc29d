// Colour-space conversions and entry handling of Palette.
#include <gtest/gtest.h>

#include <string>

#include <QColor>
#include <QString>

#include "core/Palette.h"

namespace {

// Checks the colour conversions of Palette and how an entry keeps its ARGB value and its YCbCr
// bytes in step. The conversion tests feed tables of known colours to the static functions, for
// BT.601 and BT.709. The entry tests change a palette through one setter and read it back through
// several getters, to see what follows the change and what stays. The last table covers the choice
// of the transparent index.
struct ToYCbCrCase {
    const char *name;
    QRgb color;
    // True selects BT.601, false BT.709. Greys give the same result in both; saturated colours do
    // not.
    bool bt601;
    int y, cb, cr;
};

class PaletteToYCbCr : public ::testing::TestWithParam<ToYCbCrCase> {};

TEST_P(PaletteToYCbCr, ConvertsToStudioRange)
{
    const ToYCbCrCase &c = GetParam();
    // The result is ordered Y, Cb, Cr and compared exactly, so a change in rounding by a single
    // step fails here.
    EXPECT_EQ(Palette::RGB2YCbCr(c.color, c.bt601), (QVector<int>{c.y, c.cb, c.cr}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteToYCbCr,
    ::testing::Values(ToYCbCrCase{"white601", 0xFFFFFFFF, true, 235, 128, 128},
                      ToYCbCrCase{"white709", 0xFFFFFFFF, false, 235, 128, 128},
                      ToYCbCrCase{"black601", 0xFF000000, true, 16, 128, 128},
                      ToYCbCrCase{"black709", 0xFF000000, false, 16, 128, 128},
                      // Negative Cb truncates toward zero before the offset: 90 and 102 would be wrong.
                      ToYCbCrCase{"red601", 0xFFFF0000, true, 81, 91, 240},
                      ToYCbCrCase{"red709", 0xFFFF0000, false, 63, 103, 240},
                      ToYCbCrCase{"green601", 0xFF00FF00, true, 145, 55, 35},
                      ToYCbCrCase{"green709", 0xFF00FF00, false, 173, 43, 27},
                      ToYCbCrCase{"blue601", 0xFF0000FF, true, 41, 240, 111},
                      ToYCbCrCase{"blue709", 0xFF0000FF, false, 32, 240, 119},
                      ToYCbCrCase{"grey601", 0xFF808080, true, 126, 128, 128},
                      ToYCbCrCase{"grey709", 0xFF808080, false, 126, 128, 128},
                      ToYCbCrCase{"alphaIgnored", 0x00FF0000, true, 81, 91, 240}),
    [](const auto &info) { return std::string(info.param.name); });

struct ToRgbCase {
    const char *name;
    // These may lie outside the studio range, as the clamping cases do.
    int y, cb, cr;
    bool bt601;
    QRgb rgb;
};

class PaletteToRgb : public ::testing::TestWithParam<ToRgbCase> {};

TEST_P(PaletteToRgb, ConvertsToOpaqueRgb)
{
    const ToRgbCase &c = GetParam();
    // The comparison includes the alpha byte, which is always ff as YCbCr carries no alpha.
    EXPECT_EQ(Palette::YCbCr2RGB(c.y, c.cb, c.cr, c.bt601), c.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteToRgb,
    ::testing::Values(ToRgbCase{"white601", 235, 128, 128, true, 0xFFFFFFFF},
                      ToRgbCase{"white709", 235, 128, 128, false, 0xFFFFFFFF},
                      ToRgbCase{"black601", 16, 128, 128, true, 0xFF000000},
                      ToRgbCase{"black709", 16, 128, 128, false, 0xFF000000},
                      // Red and blue clamp to 255, green lands at 125.
                      ToRgbCase{"clamped601", 255, 255, 255, true, 0xFFFF7DFF},
                      ToRgbCase{"belowBlackClamps", 0, 128, 128, true, 0xFF000000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Palette, RedRoundTripsWithinRounding)
{
    for (bool bt601 : {true, false}) {
        // Both directions must use the same matrix. The bytes in between are whole numbers, so the
        // way back may miss by a few steps, hence the tolerance of 3.
        const QVector<int> ycc = Palette::RGB2YCbCr(0xFFFF0000, bt601);
        const QRgb back = Palette::YCbCr2RGB(ycc[0], ycc[1], ycc[2], bt601);
        EXPECT_NEAR(qRed(back), 255, 3) << bt601;
        EXPECT_NEAR(qGreen(back), 0, 3) << bt601;
        EXPECT_NEAR(qBlue(back), 0, 3) << bt601;
    }
}

TEST(Palette, NewPaletteIsTransparentBlack)
{
    const Palette palette(4, true);
    ASSERT_EQ(palette.getSize(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(palette.getARGB(i), 0u);
        // Black in YCbCr is 16, 128, 128, not three zeros, so a new palette has to fill these
        // bytes to match its colours.
        EXPECT_EQ(palette.getYCbCr(i), (QVector<int>{16, 128, 128}));
    }
    // All alphas are equal, so the first entry is taken.
    EXPECT_EQ(palette.getTransparentIndex(), 0);
    EXPECT_TRUE(palette.usesBT601());
    EXPECT_FALSE(Palette(1, false).usesBT601());
}

TEST(Palette, BuildsFromChannelLists)
{
    // The lists are red, green, blue and alpha, read across: entry 1 takes 0, 255, 0 and 128,
    // which gives 0x8000FF00. Its YCbCr bytes equal those of opaque green, as alpha plays no part
    // in them.
    const Palette palette({255, 0}, {0, 255}, {0, 0}, {255, 128}, false);
    ASSERT_EQ(palette.getSize(), 2);
    EXPECT_EQ(palette.getARGB(0), 0xFFFF0000u);
    EXPECT_EQ(palette.getARGB(1), 0x8000FF00u);
    EXPECT_EQ(palette.getYCbCr(0), (QVector<int>{63, 103, 240}));
    EXPECT_EQ(palette.getYCbCr(1), (QVector<int>{173, 43, 27}));
}

TEST(Palette, ShortChannelListThrows)
{
    // Only the blue list is short, with two values for three entries.
    EXPECT_THROW(Palette({1, 2, 3}, {1, 2, 3}, {1, 2}, {1, 2, 3}, true), QString);
}

TEST(Palette, SetArgbStoresColourAndDerivedBytes)
{
    Palette palette(2, true);
    palette.setARGB(1, qRgba(16, 32, 48, 128));
    EXPECT_EQ(palette.getARGB(1), 0x80102030u);
    EXPECT_EQ(palette.getAlpha(1), 128);
    // The derived bytes come from the matrix chosen when the palette was built, here BT.601.
    EXPECT_EQ(palette.getYCbCr(1), Palette::RGB2YCbCr(qRgb(16, 32, 48), true));
    EXPECT_EQ(palette.getARGB(0), 0u);
}

TEST(Palette, SetRgbKeepsAlpha)
{
    Palette palette(1, false);
    palette.setAlpha(0, 77);
    // The given colour has an alpha of ff, which is ignored: the entry keeps 77, or 0x4D.
    palette.setRGB(0, 0xFFFFFFFF);
    EXPECT_EQ(palette.getARGB(0), 0x4DFFFFFFu);
    EXPECT_EQ(palette.getY()[0], 235);
}

TEST(Palette, SetAlphaKeepsLowEightBits)
{
    Palette palette(1, true);
    palette.setRGB(0, qRgb(1, 2, 3));
    const QVector<int> before = palette.getYCbCr(0);
    // 0x1FF has nine bits set; the low eight give 255, and the ninth must not spill into the
    // colour.
    palette.setAlpha(0, 0x1FF);
    EXPECT_EQ(palette.getAlpha(0), 255);
    EXPECT_EQ(palette.getARGB(0) & 0xFFFFFFu, 0x010203u);
    EXPECT_EQ(palette.getYCbCr(0), before);
}

TEST(Palette, SetYCbCrKeepsGivenBytesAndAlpha)
{
    Palette palette(1, true);
    palette.setAlpha(0, 200);
    // Far outside the RGB gamut: converting the clamped RGB back gives other bytes.
    palette.setYCbCr(0, 255, 255, 255);
    EXPECT_EQ(palette.getYCbCr(0), (QVector<int>{255, 255, 255}));
    // The alpha 200 is 0xC8, and the colour is the clamped one from the conversion table above.
    EXPECT_EQ(palette.getARGB(0), 0xC8FF7DFFu);
    EXPECT_NE(Palette::RGB2YCbCr(palette.getARGB(0), true), (QVector<int>{255, 255, 255}));
}

TEST(Palette, SetYCbCrStoresLowBytesButConvertsFullValues)
{
    Palette palette(1, false);
    // 356 is stored as 356 - 256 = 100, but the colour is computed from 356 and so clamps to
    // white. The stored bytes and the colour then no longer describe the same value.
    palette.setYCbCr(0, 256 + 100, 128, 128);
    EXPECT_EQ(palette.getY()[0], 100);
    EXPECT_EQ(palette.getARGB(0) & 0xFFFFFFu, Palette::YCbCr2RGB(356, 128, 128, false) & 0xFFFFFFu);
}

TEST(Palette, SetColorTakesRgbAndAlpha)
{
    Palette palette(1, true);
    palette.setColor(0, QColor(10, 20, 30, 40));
    EXPECT_EQ(palette.getARGB(0), qRgba(10, 20, 30, 40));
    EXPECT_EQ(palette.getColor(0), QColor(10, 20, 30, 40));
}

TEST(Palette, CopiesAreIndependent)
{
    Palette original(2, true);
    original.setARGB(0, 0xFF112233);
    Palette copy(original);
    copy.setARGB(0, 0xFF445566);
    EXPECT_EQ(original.getARGB(0), 0xFF112233u);
    EXPECT_EQ(copy.getARGB(0), 0xFF445566u);
    // The YCbCr bytes have to be separate as well, not just the ARGB values.
    EXPECT_NE(original.getY()[0], copy.getY()[0]);
}

TEST(Palette, OutOfRangeIndexIsHarmless)
{
    Palette palette(2, true);
    // With two entries, 2 is the first index past the end. Writes out of range change nothing, and
    // reads give the values of a new entry instead of throwing.
    palette.setARGB(2, 0xFFFFFFFF);
    palette.setARGB(-1, 0xFFFFFFFF);
    palette.setYCbCr(5, 1, 2, 3);
    EXPECT_EQ(palette.getARGB(2), 0u);
    EXPECT_EQ(palette.getAlpha(-1), 0);
    EXPECT_EQ(palette.getYCbCr(9), (QVector<int>{16, 128, 128}));
    EXPECT_EQ(palette.getColors(), (QVector<QRgb>{0u, 0u}));
}

struct TransparentCase {
    const char *name;
    // One palette entry is made for each alpha, in this order.
    QVector<int> alphas;
    int expected;
};

class PaletteTransparentIndex : public ::testing::TestWithParam<TransparentCase> {};

TEST_P(PaletteTransparentIndex, FindsFirstLowestAlpha)
{
    const TransparentCase &c = GetParam();
    Palette palette(static_cast<int>(c.alphas.size()), true);
    // The entries share one colour, so alpha alone decides the result.
    for (int i = 0; i < c.alphas.size(); ++i)
        palette.setARGB(i, qRgba(200, 100, 50, c.alphas[i]));
    EXPECT_EQ(palette.getTransparentIndex(), c.expected);
}

// The lowest alpha wins even if it is not 0, as 3 does in lowestLate, and a tie goes to the lower
// index. An empty palette also gives 0, although it has no such entry.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteTransparentIndex,
                         ::testing::Values(TransparentCase{"firstZeroWins", {255, 0, 0}, 1},
                                           TransparentCase{"equalLowestKeepsLower", {255, 128, 128}, 1},
                                           TransparentCase{"allOpaque", {255, 255}, 0},
                                           TransparentCase{"empty", {}, 0},
                                           TransparentCase{"lowestLate", {128, 64, 200, 3}, 3},
                                           TransparentCase{"zeroFirst", {0, 255, 0}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
