// Hexadecimal numbers in messages: padding, values beyond 32 bits and the negative values no offset has.
#include "core/HexText.h"

#include <climits>

#include <gtest/gtest.h>

// Gives hexText a value and a number of digits and compares the whole returned text, so padding,
// letter case and sign all count.
struct HexCase {
    const char *name;
    qint64 value;
    // The least number of digits, filled with zeros on the left. Longer values keep every digit,
    // and a minus sign is not counted: -1 with 8 gives -00000001.
    int digits;
    const char *text;
};

class HexTextFormat : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTextFormat, WritesLowerCaseDigits)
{
    EXPECT_EQ(hexText(GetParam().value, GetParam().digits), QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, HexTextFormat, ::testing::Values(
    HexCase{"offsetPadded", 0x3A2, 8, "000003a2"},
    HexCase{"zero", 0, 8, "00000000"},
    HexCase{"typeByte", 0x18, 2, "18"},
    HexCase{"wordField", 0x1A0, 4, "01a0"},
    HexCase{"largestInt", INT_MAX, 8, "7fffffff"},
    HexCase{"fullThirtyTwoBits", 0xFFFFFFFFLL, 8, "ffffffff"},
    HexCase{"beyondThirtyTwoBitsKeepsEveryDigit", 0x123456789LL, 8, "123456789"},
    HexCase{"widerThanAsked", 0x12345, 4, "12345"},
    HexCase{"negativeIsNoHugeOffset", -1, 8, "-00000001"},
    HexCase{"negativeSixtyFourBit", -0x100000000LL, 8, "-100000000"},
    HexCase{"mostNegative", LLONG_MIN, 8, "-8000000000000000"}),
    [](const auto &info) { return std::string(info.param.name); });
