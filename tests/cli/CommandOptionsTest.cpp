// Tests of the command-line option parser: values, aliases, groups, "--", problems and the listing.
#include <gtest/gtest.h>

#include <ostream>

#include <QString>
#include <QStringList>
#include <QTextStream>

#include "cli/CommandOptions.h"

namespace {

using Kind = CommandOptions::Kind;

// A small table shaped like the program's: two sections, aliases, a group, flags and values.
class CommandOptionsTest : public ::testing::Test {
protected:
    // The order of these calls and the exact help texts are part of what is tested: the listing
    // test compares the whole of getUsage() with a fixed string, so an option added, moved or
    // reworded here must be changed there too.
    CommandOptionsTest()
    {
        options.addSection(QStringLiteral("Options"));
        options.add(QStringLiteral("h"), QStringLiteral("\tList options"));
        // An alias comes after the add() of its main name, because alias() ignores a main name the
        // table does not hold yet.
        options.alias(QStringLiteral("h"), QStringLiteral("help"));
        options.add(QStringLiteral("verbatim"), QStringLiteral("\tVerbose."));
        options.add(QStringLiteral("delay"), QStringLiteral("\tDelay in ms. "), Kind::Value);
        // The last argument is a group number. Both ratios carry 1, so they exclude each other,
        // while options added without a number are left alone by that rule.
        options.add(QStringLiteral("move-in-ratio"), QStringLiteral("\tIn."), Kind::Value, 1);
        options.add(QStringLiteral("move-out-ratio"), QStringLiteral("\tOut."), Kind::Value, 1);
        options.addSection(QStringLiteral("Output"));
        options.add(QStringLiteral("o"), QStringLiteral("\tSpecify output file."), Kind::Value);
        options.alias(QStringLiteral("o"), QStringLiteral("output"));
    }

    // Takes the arguments without a program name. The line is cut at every blank and empty parts
    // are dropped, so a case can express neither an argument that contains a blank nor an empty
    // one.
    void parse(const QString &line) { options.parse(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)); }

    // Returns what the last parse() has to report, as text. The bool that
    // showUnrecognizedWarning() returns is dropped here; CleanParseWritesNoWarning checks it.
    QString warning()
    {
        QString text;
        QTextStream stream(&text);
        options.showUnrecognizedWarning(stream);
        return text;
    }

    // GoogleTest builds a new fixture for each test, so no parsed state passes from one test to
    // the next.
    CommandOptions options;
};

// The name becomes the end of the test's name, so it must be unique in its list and hold no blanks
// or dashes. The option is the main name to query, and the value is "" for a flag.
struct AliasCase {
    const char *name;
    const char *arguments;
    const char *option;
    const char *value;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of the struct.
// Without it a failure would print the struct's raw bytes, which are just pointers.
void PrintTo(const AliasCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandOptionsAlias : public CommandOptionsTest, public ::testing::WithParamInterface<AliasCase> {};

TEST_P(CommandOptionsAlias, EveryFormReachesTheMainName)
{
    parse(QString::fromUtf8(GetParam().arguments));
    // The query uses the main name even when an alias was given: "--help" must be counted under
    // "h".
    EXPECT_EQ(options.count(QString::fromUtf8(GetParam().option)), 1);
    EXPECT_EQ(options.value(QString::fromUtf8(GetParam().option)), QString::fromUtf8(GetParam().value));
    EXPECT_TRUE(options.unrecognized().isEmpty());
    // Shows that "x.sub" was consumed as the value and not also kept as a file.
    EXPECT_TRUE(options.positional().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Forms, CommandOptionsAlias,
    ::testing::Values(AliasCase{"singleDashLetter", "-h", "h", ""},
                      AliasCase{"doubleDashLetter", "--h", "h", ""},
                      AliasCase{"aliasHelp", "--help", "h", ""},
                      AliasCase{"aliasOutput", "--output x.sub", "o", "x.sub"},
                      AliasCase{"singleDashOutput", "-o x.sub", "o", "x.sub"},
                      AliasCase{"doubleDashOutput", "--o x.sub", "o", "x.sub"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandOptionsTest, ValueOptionTakesTheNextArgumentEvenWithADash)
{
    parse(QStringLiteral("--delay -500 --verbatim"));
    EXPECT_EQ(options.value(QStringLiteral("delay")), QStringLiteral("-500"));
    // Exactly one argument is consumed: "-500" goes to the delay, and "--verbatim" after it is an
    // option again.
    EXPECT_EQ(options.count(QStringLiteral("verbatim")), 1);
    EXPECT_TRUE(options.unrecognized().isEmpty());
}

TEST_F(CommandOptionsTest, ValueOptionTakesAnOptionNameAsItsValue)
{
    parse(QStringLiteral("--delay --verbatim"));
    EXPECT_EQ(options.value(QStringLiteral("delay")), QStringLiteral("--verbatim"));
    EXPECT_EQ(options.count(QStringLiteral("verbatim")), 0);
}

TEST_F(CommandOptionsTest, RepeatedOptionKeepsItsLastValueAndCountsBoth)
{
    parse(QStringLiteral("--delay 1 --delay 2"));
    EXPECT_EQ(options.value(QStringLiteral("delay")), QStringLiteral("2"));
    EXPECT_EQ(options.count(QStringLiteral("delay")), 2);
    // Two appearances give a count of 2 but a single entry in given().
    EXPECT_EQ(options.given(), QStringList{QStringLiteral("delay")});
}

// The dropped option is the one that comes first in the arguments, the kept one comes last, and
// the value belongs to the kept one.
struct GroupCase {
    const char *name;
    const char *arguments;
    const char *kept;
    const char *dropped;
    const char *value;
};

void PrintTo(const GroupCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandOptionsGroup : public CommandOptionsTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(CommandOptionsGroup, LastGivenOfTheGroupWins)
{
    parse(QString::fromUtf8(GetParam().arguments));
    EXPECT_EQ(options.count(QString::fromUtf8(GetParam().kept)), 1);
    EXPECT_EQ(options.value(QString::fromUtf8(GetParam().kept)), QString::fromUtf8(GetParam().value));
    // The earlier member of the group is erased, not just outranked: its count returns to 0, its
    // value is empty and given() no longer lists it.
    EXPECT_EQ(options.count(QString::fromUtf8(GetParam().dropped)), 0);
    EXPECT_TRUE(options.value(QString::fromUtf8(GetParam().dropped)).isEmpty());
    EXPECT_FALSE(options.given().contains(QString::fromUtf8(GetParam().dropped)));
}

// Both orders are needed, since a parser that always preferred one of the two names would pass
// with a single order.
INSTANTIATE_TEST_SUITE_P(Orders, CommandOptionsGroup,
    ::testing::Values(GroupCase{"outLast", "--move-in-ratio 2.35 --move-out-ratio 2.40", "move-out-ratio", "move-in-ratio", "2.40"},
                      GroupCase{"inLast", "--move-out-ratio 2.40 --move-in-ratio 2.35", "move-in-ratio", "move-out-ratio", "2.35"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandOptionsTest, GroupLeavesOptionsOutsideItAlone)
{
    parse(QStringLiteral("--delay 5 --move-in-ratio 2.35 --move-out-ratio 2.40"));
    EXPECT_EQ(options.value(QStringLiteral("delay")), QStringLiteral("5"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(options.given(), (QStringList{QStringLiteral("delay"), QStringLiteral("move-out-ratio")}));
}

TEST_F(CommandOptionsTest, FlagFollowedByAWordLeavesTheWordPositional)
{
    parse(QStringLiteral("--verbatim foo"));
    EXPECT_EQ(options.count(QStringLiteral("verbatim")), 1);
    EXPECT_EQ(options.positional(), QStringList{QStringLiteral("foo")});
}

TEST_F(CommandOptionsTest, DoubleDashEndsTheOptions)
{
    parse(QStringLiteral("--verbatim -- --delay -h name"));
    EXPECT_EQ(options.count(QStringLiteral("delay")), 0);
    EXPECT_EQ(options.count(QStringLiteral("h")), 0);
    // The "--" itself is not kept. "--delay" behind it is a plain word, so it does not take "-h"
    // as its value.
    EXPECT_EQ(options.positional(), (QStringList{QStringLiteral("--delay"), QStringLiteral("-h"), QStringLiteral("name")}));
    EXPECT_TRUE(options.unrecognized().isEmpty());
}

TEST_F(CommandOptionsTest, LoneDashIsPositional)
{
    parse(QStringLiteral("-"));
    EXPECT_EQ(options.positional(), QStringList{QStringLiteral("-")});
    EXPECT_TRUE(options.unrecognized().isEmpty());
}

struct UnknownCase {
    const char *name;
    const char *argument;
};

void PrintTo(const UnknownCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandOptionsUnknown : public CommandOptionsTest, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(CommandOptionsUnknown, IsReportedAndNotTakenAsAFile)
{
    parse(QString::fromUtf8(GetParam().argument) + QStringLiteral(" file.sup"));
    // The argument is reported as typed, with its dashes and, for "--delay=5", the joined value.
    EXPECT_EQ(options.unrecognized(), QStringList{QString::fromUtf8(GetParam().argument)});
    // An unknown option takes no value, so the word after it remains a file.
    EXPECT_EQ(options.positional(), QStringList{QStringLiteral("file.sup")});
    EXPECT_TRUE(options.given().isEmpty());
    EXPECT_EQ(warning(), QStringLiteral("ERROR: Unrecognised option: %1\n").arg(QString::fromUtf8(GetParam().argument)));
}

// Names are case-sensitive, a single dash does not introduce the long name "help", and a value
// must be an argument of its own.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandOptionsUnknown,
    ::testing::Values(UnknownCase{"unknownLong", "--foo"},
                      UnknownCase{"wrongCaseLetter", "-O"},
                      UnknownCase{"longNameWithOneDash", "-help"},
                      UnknownCase{"valueJoinedWithEquals", "--delay=5"},
                      UnknownCase{"wrongCaseLong", "--Verbatim"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandOptionsTest, ValueOptionWithoutValueIsAProblem)
{
    parse(QStringLiteral("--verbatim --delay"));
    // With nothing left to take, the option does not count as given; it is listed in
    // missingValues() with its dashes instead.
    EXPECT_EQ(options.count(QStringLiteral("delay")), 0);
    EXPECT_EQ(options.missingValues(), QStringList{QStringLiteral("--delay")});
    EXPECT_EQ(warning(), QStringLiteral("ERROR: Option --delay needs a value\n"));
}

TEST_F(CommandOptionsTest, CleanParseWritesNoWarning)
{
    parse(QStringLiteral("--verbatim -o a.sub b.sup"));
    QString text;
    QTextStream stream(&text);
    EXPECT_FALSE(options.showUnrecognizedWarning(stream));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(CommandOptionsTest, ParsingAgainForgetsTheEarlierArguments)
{
    // Leaves an unknown option, a value and a file behind, so the second parse has something of
    // each to clear.
    parse(QStringLiteral("--foo --delay 3 a.sup"));
    parse(QStringLiteral("--verbatim"));
    EXPECT_EQ(options.count(QStringLiteral("delay")), 0);
    EXPECT_TRUE(options.positional().isEmpty());
    EXPECT_TRUE(options.unrecognized().isEmpty());
    EXPECT_EQ(options.given(), QStringList{QStringLiteral("verbatim")});
}

TEST_F(CommandOptionsTest, GivenListsMainNamesInFirstAppearanceOrder)
{
    parse(QStringLiteral("--output a.sub --verbatim --help --delay 1 -o b.sub"));
    EXPECT_EQ(options.given(),
              (QStringList{QStringLiteral("o"), QStringLiteral("verbatim"), QStringLiteral("h"), QStringLiteral("delay")}));
    // The later "-o" replaces the value a.sub, yet "o" keeps the first place it got from
    // "--output".
    EXPECT_EQ(options.value(QStringLiteral("o")), QStringLiteral("b.sub"));
}

TEST_F(CommandOptionsTest, ListingHasSectionLinesAndNamesWithTheirHelpTexts)
{
    // The tab after the names comes from the help texts themselves, and the trailing blank of the
    // delay's text is kept. An empty line separates the sections, with none before the first.
    const QString expected = QStringLiteral(
        "Options\n"
        "  -h, --help\tList options\n"
        "  --verbatim\tVerbose.\n"
        "  --delay\tDelay in ms. \n"
        "  --move-in-ratio\tIn.\n"
        "  --move-out-ratio\tOut.\n"
        "\n"
        "Output\n"
        "  -o, --output\tSpecify output file.\n");
    EXPECT_EQ(options.getUsage(), expected);
}

TEST(CommandOptions, AliasOfAnUnknownOrTakenNameIsIgnored)
{
    CommandOptions options;
    options.add(QStringLiteral("a"), QStringLiteral("\tA"));
    options.add(QStringLiteral("b"), QStringLiteral("\tB"));
    options.alias(QStringLiteral("missing"), QStringLiteral("x"));
    // "b" is already an option. If this alias took effect, "--b" below would count for "a" and
    // leave "b" at 0.
    options.alias(QStringLiteral("a"), QStringLiteral("b"));
    options.parse({QStringLiteral("--b"), QStringLiteral("--x")});
    EXPECT_EQ(options.count(QStringLiteral("b")), 1);
    EXPECT_EQ(options.count(QStringLiteral("a")), 0);
    EXPECT_EQ(options.unrecognized(), QStringList{QStringLiteral("--x")});
}

} // namespace
