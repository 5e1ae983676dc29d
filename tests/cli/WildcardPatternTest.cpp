// Tests of the file-name wildcard matcher: "*" and "?" only, whole names, without regard to case.
#include <gtest/gtest.h>

#include <ostream>

#include <QString>

#include "cli/WildcardPattern.h"

namespace {

// One row of the table: the pattern, the file name and the verdict expected for the pair. The
// field name becomes the suffix of the test name, so it has to be unique within the table and made
// of ASCII letters and digits.
struct MatchCase {
    const char *name;
    const char *pattern;
    const char *file;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MatchCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << c.name;
}

class WildcardPatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardPatternMatch, DecidesOnTheWholeName)
{
    EXPECT_EQ(WildcardPattern::matches(QString::fromUtf8(GetParam().pattern), QString::fromUtf8(GetParam().file)),
              GetParam().matches);
}

// In usageExample the star takes " part", the blank and the 1 stand for themselves and the
// question mark takes the 2. In backtrackingOverRepeatedText the second star has to stretch over
// "yabz": a matcher that settles for the first "ab" after it is left with "zab.sup" and wrongly
// refuses.
INSTANTIATE_TEST_SUITE_P(Cases, WildcardPatternMatch,
    ::testing::Values(
        MatchCase{"starExtensionMatches", "*.sup", "movie.sup", true},
        MatchCase{"starExtensionRejectsOtherExtension", "*.sup", "movie.idx", false},
        MatchCase{"starExtensionRejectsLongerExtension", "*.sup", "movie.sup.txt", false},
        MatchCase{"starExtensionRejectsPrefixOfExtension", "*.sup", "movie.su", false},
        MatchCase{"caseIgnored", "*.SUP", "Movie.sup", true},
        MatchCase{"caseIgnoredInLiteralPart", "MOVIE*", "movie1.sup", true},
        MatchCase{"usageExample", "movie* 1?.sup", "movie part 12.sup", true},
        MatchCase{"usageExampleNeedsTheBlank", "movie* 1?.sup", "movie12.sup", false},
        MatchCase{"questionIsExactlyOne", "a?.sup", "ab.sup", true},
        MatchCase{"questionNotZero", "a?.sup", "a.sup", false},
        MatchCase{"questionNotTwo", "a?.sup", "abc.sup", false},
        MatchCase{"starMayBeEmpty", "a*.sup", "a.sup", true},
        MatchCase{"starAlone", "*", "anything at all", true},
        MatchCase{"starMatchesEmptyName", "*", "", true},
        MatchCase{"emptyPatternOnlyEmptyName", "", "a", false},
        MatchCase{"bracketIsLiteral", "[ab].sup", "[ab].sup", true},
        MatchCase{"bracketIsNoSet", "[ab].sup", "a.sup", false},
        MatchCase{"dotIsLiteral", "a.sup", "axsup", false},
        MatchCase{"backtrackingOverRepeatedText", "*ab*ab.sup", "xabyabzab.sup", true},
        MatchCase{"backtrackingFailsCleanly", "*ab*abc", "ababababab", false},
        MatchCase{"severalStars", "c*_*.sup", "c1_2.sup", true},
        MatchCase{"trailingStars", "abc**", "abc", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
