// CaptionFootprint: every image a conversion holds at once is counted, and absurd sizes do not wrap.
#include "engine/CaptionFootprint.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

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

} // namespace
