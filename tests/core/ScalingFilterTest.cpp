// Kernel values and radii of the scaling filters, and the shared instances of ScalingFilters.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/BSplineFilter.h"
#include "core/BellFilter.h"
#include "core/BicubicFilter.h"
#include "core/Constants.h"
#include "core/HermiteFilter.h"
#include "core/Lanczos3Filter.h"
#include "core/MitchellFilter.h"
#include "core/ScalingFilters.h"
#include "core/TriangleFilter.h"

namespace {

struct KernelCase {
    // The name becomes part of the test name, so it must be unique in the list and free of spaces
    // and hyphens.
    const char *name;
    ScalingFilterType type;
    float t;
    float expected;
    float tolerance;
};

class KernelValue : public ::testing::TestWithParam<KernelCase> {};

TEST_P(KernelValue, MatchesReference)
{
    const KernelCase &c = GetParam();
    const ScalingFilter *filter = ScalingFilters::getFilter(static_cast<int>(c.type));
    // The lines below dereference the pointer, so the test must stop here if the type has no
    // kernel.
    ASSERT_NE(filter, nullptr);
    EXPECT_NEAR(filter->value(c.t), c.expected, c.tolerance);
    // Every kernel is symmetric.
    EXPECT_EQ(filter->value(-c.t), filter->value(c.t));
}

constexpr float exact = 0.0f;
// Allows about 17 steps of single precision just below 1, for values that come from sines or from
// fractions without an exact float.
constexpr float close = 1e-6f;

// The references follow from the kernel formulas. Lanczos at 0.5 is sinc(0.5) * sinc(0.5 / 3) =
// 0.63662 * 0.95493, about 0.60793. The Mitchell values are 8/9, 1/18 and -5/144.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelValue,
    ::testing::Values(
        KernelCase{"triangleHalf", ScalingFilterType::TRIANGLE, 0.5f, 0.5f, exact},
        KernelCase{"triangleZero", ScalingFilterType::TRIANGLE, 0.0f, 1.0f, exact},
        KernelCase{"bicubicZero", ScalingFilterType::BICUBIC, 0.0f, 1.0f, exact},
        KernelCase{"bicubicHalf", ScalingFilterType::BICUBIC, 0.5f, 0.5625f, exact},
        KernelCase{"bicubicOne", ScalingFilterType::BICUBIC, 1.0f, 0.0f, exact},
        KernelCase{"bicubicOneAndHalf", ScalingFilterType::BICUBIC, 1.5f, -0.0625f, exact},
        KernelCase{"bellZero", ScalingFilterType::BELL, 0.0f, 0.75f, exact},
        KernelCase{"bellOne", ScalingFilterType::BELL, 1.0f, 0.125f, exact},
        KernelCase{"bellOneAndHalf", ScalingFilterType::BELL, 1.5f, 0.0f, exact},
        KernelCase{"bsplineZero", ScalingFilterType::BSPLINE, 0.0f, 0.666666687f, exact},
        KernelCase{"bsplineOne", ScalingFilterType::BSPLINE, 1.0f, 0.166666672f, exact},
        KernelCase{"hermiteHalf", ScalingFilterType::HERMITE, 0.5f, 0.5f, exact},
        KernelCase{"hermiteZero", ScalingFilterType::HERMITE, 0.0f, 1.0f, exact},
        KernelCase{"lanczosZero", ScalingFilterType::LANCZOS3, 0.0f, 1.0f, exact},
        KernelCase{"lanczosHalf", ScalingFilterType::LANCZOS3, 0.5f, 0.6079271f, close},
        KernelCase{"lanczosOneAndHalf", ScalingFilterType::LANCZOS3, 1.5f, -0.1350949f, close},
        // pi is the single-precision value, so the zero crossings are only nearly 0.
        KernelCase{"lanczosOne", ScalingFilterType::LANCZOS3, 1.0f, 0.0f, 1e-7f},
        KernelCase{"lanczosTwo", ScalingFilterType::LANCZOS3, 2.0f, 0.0f, 1e-7f},
        KernelCase{"mitchellZero", ScalingFilterType::MITCHELL, 0.0f, 0.8888889f, close},
        KernelCase{"mitchellOne", ScalingFilterType::MITCHELL, 1.0f, 0.0555556f, close},
        KernelCase{"mitchellOneAndHalf", ScalingFilterType::MITCHELL, 1.5f, -0.0347222f, close}),
    [](const auto &info) { return std::string(info.param.name); });

struct RadiusCase {
    const char *name;
    ScalingFilterType type;
    float radius;
};

// The radius and the kernel must agree, because a resize takes its range of contributors from the
// radius. A kernel that was still nonzero beyond it would be cut off.
class KernelRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(KernelRadius, IsZeroAtAndBeyondRadius)
{
    const RadiusCase &c = GetParam();
    const ScalingFilter *filter = ScalingFilters::getFilter(static_cast<int>(c.type));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->getRadius(), c.radius);
    EXPECT_EQ(filter->value(c.radius), 0.0f);
    EXPECT_EQ(filter->value(-c.radius), 0.0f);
    EXPECT_EQ(filter->value(c.radius + 0.25f), 0.0f);
    EXPECT_EQ(filter->value(1000.0f), 0.0f);
    // Infinity and NaN must be caught by the range test and not reach the formula, where a sine of
    // infinity would give NaN. NaN compares false with everything, so 0 has to be the result when
    // a test for lying inside the radius fails.
    EXPECT_EQ(filter->value(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(filter->value(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Guards against a kernel that returns 0 everywhere and would pass the checks above. At 0.3 of
    // the radius none of the kernels has a zero crossing; for Lanczos this is 0.9, just before the
    // one at 1.
    EXPECT_NE(filter->value(c.radius * 0.3f), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, KernelRadius,
                         ::testing::Values(RadiusCase{"triangle", ScalingFilterType::TRIANGLE, 1.0f},
                                           RadiusCase{"bicubic", ScalingFilterType::BICUBIC, 2.0f},
                                           RadiusCase{"bell", ScalingFilterType::BELL, 1.5f},
                                           RadiusCase{"bspline", ScalingFilterType::BSPLINE, 2.0f},
                                           RadiusCase{"hermite", ScalingFilterType::HERMITE, 1.0f},
                                           RadiusCase{"lanczos3", ScalingFilterType::LANCZOS3, 3.0f},
                                           RadiusCase{"mitchell", ScalingFilterType::MITCHELL, 2.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ScalingFilter, LanczosUsesSinglePrecisionPi)
{
    // With pi rounded to single precision the zero crossings miss by about -2.3e-8 and 1.2e-8;
    // a double-precision pi would give values a billion times smaller.
    const Lanczos3Filter lanczos;
    // The tolerance is much smaller than the expected value, so a result of exactly 0 fails as
    // well.
    EXPECT_NEAR(lanczos.value(1.0f), -2.3e-8, 0.3e-8);
    EXPECT_NEAR(lanczos.value(2.0f), 1.2e-8, 0.3e-8);
}

TEST(ScalingFilters, BilinearAndUnknownTypesHaveNoKernel)
{
    // BILINEAR is a valid type without a kernel, so callers must handle null for it and not treat
    // it as an unknown number.
    EXPECT_EQ(ScalingFilters::getFilter(static_cast<int>(ScalingFilterType::BILINEAR)), nullptr);
    // 8 is the first number past Mitchell, the last type with a kernel, and -1 is the first one
    // below the range.
    EXPECT_EQ(ScalingFilters::getFilter(8), nullptr);
    EXPECT_EQ(ScalingFilters::getFilter(-1), nullptr);
}

TEST(ScalingFilters, ReturnsOneSharedObjectPerType)
{
    // The pointers are compared, not the values: a filter created anew for each call would fail.
    // Since callers share the object, none of them may delete it.
    ScalingFilter *first = ScalingFilters::getFilter(6);
    EXPECT_EQ(ScalingFilters::getFilter(6), first);
    EXPECT_NE(ScalingFilters::getFilter(7), first);
    EXPECT_EQ(ScalingFilters::getFilter(3)->getRadius(), 1.5f);
}

TEST(ScalingFilters, TypesMapToTheirKernels)
{
    // Plain numbers pin down the mapping inside getFilter without relying on the order of the
    // enum. The dynamic_cast gives null both for a missing filter and for one of the wrong class.
    EXPECT_NE(dynamic_cast<TriangleFilter *>(ScalingFilters::getFilter(1)), nullptr);
    EXPECT_NE(dynamic_cast<BicubicFilter *>(ScalingFilters::getFilter(2)), nullptr);
    EXPECT_NE(dynamic_cast<BellFilter *>(ScalingFilters::getFilter(3)), nullptr);
    EXPECT_NE(dynamic_cast<BSplineFilter *>(ScalingFilters::getFilter(4)), nullptr);
    EXPECT_NE(dynamic_cast<HermiteFilter *>(ScalingFilters::getFilter(5)), nullptr);
    EXPECT_NE(dynamic_cast<Lanczos3Filter *>(ScalingFilters::getFilter(6)), nullptr);
    EXPECT_NE(dynamic_cast<MitchellFilter *>(ScalingFilters::getFilter(7)), nullptr);
}

} // namespace
