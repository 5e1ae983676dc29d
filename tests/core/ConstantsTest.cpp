// The shared tables as the settings file, the language lookups and the palette users rely on them.
#include "core/Constants.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QString>

namespace {

// Makes EXPECT_EQ compare the characters. Two plain const char pointers would be compared by
// address.
std::string str(const char *text) { return std::string(text); }

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would then be negative and slip
// under the 0x80 limit.
bool isAscii(const char *text)
{
    for (const char *p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// The length is counted in bytes and checked first. The range test then refuses capitals, digits
// and the bytes of non-ASCII characters, whether char is signed or not.
bool isLowerLetters(const char *text, std::size_t length)
{
    if (std::strlen(text) != length)
        return false;
    for (const char *p = text; *p; ++p)
        if (*p < 'a' || *p > 'z')
            return false;
    return true;
}

} // namespace

// The description function takes the enumerator itself, while the two tables are indexed by its
// integer value. Moving an enumerator therefore means moving the matching row in each table, or a
// row checked here no longer fits.
TEST(Constants, ResolutionTablesFollowTheEnumeration)
{
    EXPECT_EQ(getResolutionDescription(Resolution::PAL).toStdString(), "PAL (720x576)");
    EXPECT_EQ(getResolutionDescription(Resolution::HD_1440x1080).toStdString(), "1080p- (1440x1080)");
    EXPECT_EQ(getResolutionDescription(Resolution::HD_1080).toStdString(), "1080p (1920x1080)");
    EXPECT_EQ(str(resolutionNames[int(Resolution::NTSC)]), "480i");
    EXPECT_EQ(str(resolutionNames[int(Resolution::HD_1440x1080)]), "1440x1080");
    EXPECT_EQ(resolutionSizes[int(Resolution::NTSC)], std::make_pair(720, 480));
    EXPECT_EQ(resolutionSizes[int(Resolution::HD_720)], std::make_pair(1280, 720));
    EXPECT_EQ(resolutionSizes[int(Resolution::HD_1440x1080)], std::make_pair(1440, 1080));
}

TEST(Constants, EveryLongNameStatesItsFrameSize)
{
    // The long names are shown to users; they must not contradict the sizes used for conversion.
    for (int r = 0; r < resolutionCount; ++r) {
        // For PAL this builds "(720x576)". Only the end of the description is compared, so the
        // label in front, such as "1080p-", may change freely.
        const QString size = QStringLiteral("(%1x%2)").arg(resolutionSizes[r].first).arg(resolutionSizes[r].second);
        EXPECT_TRUE(QString(resolutionDescriptions[r]).endsWith(size)) << resolutionDescriptions[r];
    }
}

// The lists carry no key besides their order: a name is found by its enumerator's integer value.
// An enumerator inserted in the middle shifts those behind it, and the list has to be shifted with
// it.
TEST(Constants, StoredNamesStandAtTheirEnumeratorsPosition)
{
    EXPECT_EQ(str(outputModeNames[int(OutputMode::VOBSUB)]), "SUB/IDX");
    EXPECT_EQ(str(outputModeNames[int(OutputMode::SUP_IFO)]), "SUP/IFO");
    EXPECT_EQ(str(outputModeNames[int(OutputMode::SUP_BD)]), "SUP(BD)");
    EXPECT_EQ(str(outputModeNames[int(OutputMode::XML)]), "XML/PNG");
    EXPECT_EQ(str(paletteModeNames[int(PaletteMode::KEEP_EXISTING)]), "keep existing");
    EXPECT_EQ(str(paletteModeNames[int(PaletteMode::CREATE_NEW)]), "create new");
    EXPECT_EQ(str(paletteModeNames[int(PaletteMode::CREATE_DITHERED)]), "dithered");
    EXPECT_EQ(str(scalingFilterNames[int(ScalingFilterType::BILINEAR)]), "Bilinear");
    EXPECT_EQ(str(scalingFilterNames[int(ScalingFilterType::BSPLINE)]), "B-Spline");
    EXPECT_EQ(str(scalingFilterNames[int(ScalingFilterType::LANCZOS3)]), "Lanczos3");
    EXPECT_EQ(str(scalingFilterNames[int(ScalingFilterType::MITCHELL)]), "Mitchell");
    // Four of the filters are checked by name above; the count catches an entry added or dropped
    // elsewhere in the list.
    EXPECT_EQ(scalingFilterNames.size(), 8u);
}

TEST(Constants, ProgramIdentity)
{
    EXPECT_EQ(str(programName), "Pictavo++");
    EXPECT_EQ(str(programNameVersion), "Pictavo++ 1.0.0 RC2");
    EXPECT_EQ(str(iniName), "pictova++.ini");
    EXPECT_EQ(str(iniNameOld), "pictova.ini");
    EXPECT_GT(std::strlen(authors), 0u);
}

TEST(Constants, DefaultDvdPalette)
{
    // The sizes are asserted rather than expected, because the lines below index up to 15 and must
    // not run on shorter lists.
    ASSERT_EQ(defaultPalR.size(), 16);
    ASSERT_EQ(defaultPalG.size(), 16);
    ASSERT_EQ(defaultPalB.size(), 16);
    ASSERT_EQ(defaultAlpha.size(), 16);
    // The OR of the three channels is zero only if each of them is zero, so entry 0 must be pure
    // black.
    EXPECT_EQ(defaultPalR[0] | defaultPalG[0] | defaultPalB[0], 0);
    EXPECT_EQ(defaultPalR[1], 240);
    EXPECT_EQ(defaultPalG[1], 240);
    EXPECT_EQ(defaultPalB[1], 240);
    // Blue, red, green, yellow, magenta and cyan pairs, bright then dark.
    EXPECT_EQ((std::array<int, 3>{defaultPalR[4], defaultPalG[4], defaultPalB[4]}), (std::array<int, 3>{51, 51, 250}));
    // With the pairs starting at index 4, an odd index is the dark half: 7 is dark red, 11 dark
    // yellow and 15 dark cyan.
    EXPECT_EQ((std::array<int, 3>{defaultPalR[7], defaultPalG[7], defaultPalB[7]}), (std::array<int, 3>{187, 17, 17}));
    EXPECT_EQ((std::array<int, 3>{defaultPalR[11], defaultPalG[11], defaultPalB[11]}), (std::array<int, 3>{187, 187, 17}));
    EXPECT_EQ((std::array<int, 3>{defaultPalR[15], defaultPalG[15], defaultPalB[15]}), (std::array<int, 3>{17, 187, 187}));
    // The default alpha is 0 for all sixteen entries, so this table by itself makes no colour
    // visible.
    for (uint8_t alpha : defaultAlpha)
        EXPECT_EQ(alpha, 0);
}

// Floyd-Steinberg hands out a pixel's error in sixteenths. A sum below 16 would lose part of the
// error and a larger one would amplify it.
TEST(Constants, FloydSteinbergWeightsDiffuseEverything)
{
    int sum = 0;
    for (int weight : fsMatrix)
        sum += weight;
    EXPECT_EQ(sum, 16);
    // The matrix is laid out row by row with the current pixel at index 4. The four weights
    // checked here already give 7 + 3 + 5 + 1 = 16, so the remaining entries must add up to zero.
    EXPECT_EQ(fsMatrix[5], 7);   // right of the current pixel
    EXPECT_EQ(fsMatrix[6], 3);   // below left
    EXPECT_EQ(fsMatrix[7], 5);
    EXPECT_EQ(fsMatrix[8], 1);
}

// Time pattern --------------------------------------------------------------------------------------

struct PatternCase {
    // Becomes the last part of the generated test's name, so it must be unique within its list and
    // hold just letters, digits or underscores.
    const char *name;
    // Read as UTF-8 before matching.
    const char *text;
    bool matches;
};

class TimePatternMatch : public ::testing::TestWithParam<PatternCase> {};

// A regular expression search is content with a hit anywhere in the text, so the pattern itself
// must be anchored at both ends. The cases with extra characters before or after a valid time
// check this.
TEST_P(TimePatternMatch, MatchesOnlyTheWholeText)
{
    EXPECT_EQ(timePattern.match(QString::fromUtf8(GetParam().text)).hasMatch(), GetParam().matches);
}

// A dot is accepted only before the last group, and each group needs at least one digit but has no
// upper limit. The trailing newline is a case of its own because a plain dollar anchor also
// matches just before a final line break.
INSTANTIATE_TEST_SUITE_P(Cases, TimePatternMatch, ::testing::Values(
    PatternCase{"colonLast", "01:02:03:04", true},
    PatternCase{"dotLast", "01:02:03.456", true},
    PatternCase{"singleDigits", "1:2:3:4", true},
    PatternCase{"manyDigits", "0001:0002:0003:00004", true},
    PatternCase{"threeGroups", "01:02:03", false},
    PatternCase{"comma", "01:02:03,456", false},
    PatternCase{"trailingLetter", "01:02:03:04x", false},
    PatternCase{"leadingBlank", " 01:02:03:04", false},
    PatternCase{"trailingNewline", "01:02:03:04\n", false},
    PatternCase{"dotBeforeSeconds", "01:02.03:04", false},
    PatternCase{"fiveGroups", "01:02:03:04:05", false},
    PatternCase{"emptyGroup", "01::03:04", false},
    PatternCase{"empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Constants, TimePatternCapturesFourFields)
{
    const auto match = timePattern.match(QStringLiteral("12:34:56.789"));
    // Without a match the captures would be empty strings, so the test stops here instead of
    // reporting four follow-up failures.
    ASSERT_TRUE(match.hasMatch());
    // Capture 0 is the whole match, so the fields start at 1. Separators are not part of a field:
    // the last one is "789", without its dot.
    EXPECT_EQ(match.captured(1).toStdString(), "12");
    EXPECT_EQ(match.captured(2).toStdString(), "34");
    EXPECT_EQ(match.captured(3).toStdString(), "56");
    EXPECT_EQ(match.captured(4).toStdString(), "789");
}

// Language table ------------------------------------------------------------------------------------

TEST(Languages, HasOneHundredEightyRowsFromGermanToZulu)
{
    // Asserted because rows up to 179 are read below. Together with the first two rows and the
    // last one, the count reveals a row inserted or removed in between, which would shift the
    // numbers that other tests use.
    ASSERT_EQ(languages.size(), 180u);
    EXPECT_EQ(str(languages[0][0]), "German");
    EXPECT_EQ(str(languages[0][1]), "de");
    EXPECT_EQ(str(languages[0][2]), "deu");
    EXPECT_EQ(str(languages[1][0]), "English");
    EXPECT_EQ(str(languages[1][1]), "en");
    EXPECT_EQ(str(languages[1][2]), "eng");
    EXPECT_EQ(str(languages[179][0]), "Zulu");
    EXPECT_EQ(str(languages[179][1]), "zu");
    EXPECT_EQ(str(languages[179][2]), "zul");
}

TEST(Languages, NoNameOrCodeOccursTwice)
{
    // One set per column, so a text may occur in two different columns but not twice in the same
    // one.
    std::set<std::string> names, codes1, codes2;
    for (const LanguageRow &row : languages) {
        // insert() reports false in second when the value is already present; the streamed text
        // then names the duplicate.
        EXPECT_TRUE(names.insert(row[0]).second) << row[0];
        EXPECT_TRUE(codes1.insert(row[1]).second) << row[1];
        EXPECT_TRUE(codes2.insert(row[2]).second) << row[2];
    }
}

TEST(Languages, CodesAreLowerCaseOfTheirLength)
{
    for (const LanguageRow &row : languages) {
        // Both checks print the language name, since a malformed code would be hard to find in the
        // table by itself.
        EXPECT_TRUE(isLowerLetters(row[1], 2)) << row[0];
        EXPECT_TRUE(isLowerLetters(row[2], 3)) << row[0];
    }
}

TEST(Languages, OnlyVolapukIsNotAscii)
{
    for (std::size_t i = 0; i < languages.size(); ++i) {
        // Row 171 is the single exception and is checked separately below. If rows are inserted
        // before it, this number has to move with it.
        if (i == 171)
            continue;
        EXPECT_TRUE(isAscii(languages[i][0])) << i;
        EXPECT_TRUE(isAscii(languages[i][1]) && isAscii(languages[i][2])) << i;
    }
    const QString volapuk = QString::fromUtf8(languages[171][0]);
    // The size counts UTF-16 units, so the name has 7, although its UTF-8 form takes 8 bytes
    // because the u with diaeresis needs two.
    EXPECT_EQ(volapuk.size(), 7);
    // The special character is given by its code, so the expected text does not depend on how this
    // source file is encoded.
    EXPECT_EQ(volapuk, QStringLiteral("Volap") + QChar(0x00FC) + QStringLiteral("k"));
    EXPECT_EQ(QString(languages[171][0]), volapuk);   // the implicit conversion reads UTF-8 too
}

TEST(Languages, FirstFiveAreNotRepeatedAndTheRestIsAlphabetical)
{
    // The first five rows stand outside the alphabetical order. The order check below would not
    // notice if "German" were listed a second time at its alphabetical place, so the repetition is
    // ruled out here.
    for (std::size_t i = 5; i < languages.size(); ++i)
        for (std::size_t j = 0; j < 5; ++j)
            EXPECT_NE(str(languages[i][0]), str(languages[j][0]));

    // Five neighbouring pairs stand in reverse order; everything else rises.
    const std::set<std::string> reversedSecond = {"Dutch", "Inuktitut", "Manx", "Romanian", "Walloon"};
    // Starts at 6 because each row is compared with the one before it, and row 5 is the first of
    // the sorted part. Comparing row 5 with "Spanish" in row 4 would say nothing about the order.
    for (std::size_t i = 6; i < languages.size(); ++i) {
        const std::string previous = languages[i - 1][0];
        const std::string current = languages[i][0];
        // The exceptions are recognised by the name of the second row in the pair and must really
        // be reversed, so putting such a pair into proper order fails too unless its name leaves
        // the set. The other branch demands a strict rise, which also excludes equal neighbours.
        if (reversedSecond.count(current))
            EXPECT_GT(previous, current) << i;
        else
            EXPECT_LT(QString::fromUtf8(previous.c_str()).compare(QString::fromUtf8(current.c_str())), 0) << i;
    }
    // One reversed pair by position: "Dzongkha" in row 43 sorts after "Dutch" in row 44, as 'z'
    // comes after 'u'.
    EXPECT_EQ(str(languages[43][0]), "Dzongkha");
    EXPECT_EQ(str(languages[44][0]), "Dutch");
    EXPECT_EQ(str(languages[172][0]), "Welsh");
    EXPECT_EQ(str(languages[173][0]), "Walloon");
}

struct LanguageCase {
    // Zero-based position in the language table, also used to name the test.
    int row;
    const char *name;
    const char *iso1;
    const char *iso2;
};

class LanguageCodes : public ::testing::TestWithParam<LanguageCase> {};

// ISO 639-2 gives some languages two codes, one from the native name and one from the English
// name. The table must hold the first kind: "deu" rather than "ger", "fra" rather than "fre",
// "cym" rather than "wel".
TEST_P(LanguageCodes, RowHoldsTheTerminologyCodes)
{
    const LanguageCase &c = GetParam();
    EXPECT_EQ(str(languages[c.row][0]), c.name);
    EXPECT_EQ(str(languages[c.row][1]), c.iso1);
    EXPECT_EQ(str(languages[c.row][2]), c.iso2);
}

// Many of these rows are languages with two such codes, where a mix-up is most likely. The test
// name is built from the row number, so a row may be listed only once: Google Test refuses
// duplicate names.
INSTANTIATE_TEST_SUITE_P(Rows, LanguageCodes, ::testing::Values(
    LanguageCase{0, "German", "de", "deu"}, LanguageCase{1, "English", "en", "eng"},
    LanguageCase{2, "French", "fr", "fra"}, LanguageCase{3, "Italian", "it", "ita"},
    LanguageCase{4, "Spanish", "es", "spa"}, LanguageCase{8, "Albanian", "sq", "sqi"},
    LanguageCase{12, "Armenian", "hy", "hye"}, LanguageCase{20, "Basque", "eu", "eus"},
    LanguageCase{23, "Bihari", "bh", "bih"}, LanguageCase{28, "Burmese", "my", "mya"},
    LanguageCase{29, "Cambodian", "km", "khm"}, LanguageCase{33, "Chichewa", "ny", "nya"},
    LanguageCase{34, "Chinese", "zh", "zho"}, LanguageCase{40, "Czech", "cs", "ces"},
    LanguageCase{42, "Divehi", "dv", "div"}, LanguageCase{44, "Dutch", "nl", "nld"},
    LanguageCase{49, "Fiji", "fj", "fij"}, LanguageCase{51, "Frisian", "fy", "fry"},
    LanguageCase{53, "Gaelic", "gd", "gla"}, LanguageCase{56, "Georgian", "ka", "kat"},
    LanguageCase{57, "Greek", "el", "ell"}, LanguageCase{58, "Greenlandic", "kl", "kal"},
    LanguageCase{63, "Hebrew", "he", "heb"}, LanguageCase{68, "Icelandic", "is", "isl"},
    LanguageCase{71, "Indonesian", "id", "ind"}, LanguageCase{78, "Javanese", "jv", "jav"},
    LanguageCase{85, "Kirghiz", "ky", "kir"}, LanguageCase{97, "Luba", "lu", "lub"},
    LanguageCase{99, "Macedonian", "mk", "mkd"}, LanguageCase{101, "Malay", "ms", "msa"},
    LanguageCase{106, "Maori", "mi", "mri"}, LanguageCase{111, "Ndebele", "nd", "nde"},
    LanguageCase{114, "Norwegian", "no", "nor"}, LanguageCase{119, "Ossetian", "os", "oss"},
    LanguageCase{122, "Pashto", "ps", "pus"}, LanguageCase{123, "Persian", "fa", "fas"},
    LanguageCase{128, "Romanian", "ro", "ron"}, LanguageCase{131, "Sami", "se", "sme"},
    LanguageCase{140, "Sinhalese", "si", "sin"}, LanguageCase{141, "Slavonic", "cu", "chu"},
    LanguageCase{142, "Slovak", "sk", "slk"}, LanguageCase{145, "Sotho", "st", "sot"},
    LanguageCase{157, "Tibetan", "bo", "bod"}, LanguageCase{159, "Tonga", "to", "ton"},
    LanguageCase{172, "Welsh", "cy", "cym"}, LanguageCase{176, "Yiddish", "yi", "yid"}),
    [](const auto &info) { return "row" + std::to_string(info.param.row); });

// ---------------------------------------------------------------------------------------------
// Frame-rate and resolution names, and the language lookups

struct FpsCase {
    const char *name;
    QString text;
    // Compared exactly, without a tolerance.
    double fps;
    // What the text must look like after the call, also when no rate could be read from it.
    QString normalised;
};

class FrameRateText : public ::testing::TestWithParam<FpsCase> {};

TEST_P(FrameRateText, GivesRateAndNormalisesTheText)
{
    // getFPS() rewrites the string it is given, and the parameter is const, so the test works on a
    // copy.
    QString text = GetParam().text;
    EXPECT_EQ(getFPS(text), GetParam().fps);
    EXPECT_EQ(text, GetParam().normalised);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRateText, ::testing::Values(
    FpsCase{"palPadded", QStringLiteral(" PAL "), 25.0, QStringLiteral("pal")},
    FpsCase{"p25", QStringLiteral("25p"), 25.0, QStringLiteral("25p")},
    FpsCase{"ntsc", QStringLiteral("NTSC"), 30000.0 / 1001.0, QStringLiteral("ntsc")},
    FpsCase{"p30", QStringLiteral("30p"), 30000.0 / 1001.0, QStringLiteral("30p")},
    FpsCase{"ntscFourDigits", QStringLiteral("29.970"), 30000.0 / 1001.0, QStringLiteral("29.970")},
    FpsCase{"ntscTwoDigits", QStringLiteral("29.97"), 30000.0 / 1001.0, QStringLiteral("29.97")},
    FpsCase{"p24", QStringLiteral("24P"), 24000.0 / 1001.0, QStringLiteral("24p")},
    FpsCase{"film", QStringLiteral("23.976"), 24000.0 / 1001.0, QStringLiteral("23.976")},
    FpsCase{"rate23975", QStringLiteral("23.975"), 23.975, QStringLiteral("23.975")},
    FpsCase{"rate24", QStringLiteral("24"), 24.0, QStringLiteral("24")},
    FpsCase{"rate24Decimal", QStringLiteral("24.0"), 24.0, QStringLiteral("24.0")},
    FpsCase{"i50", QStringLiteral("50i"), 50.0, QStringLiteral("50i")},
    FpsCase{"rate50", QStringLiteral("50"), 50.0, QStringLiteral("50")},
    FpsCase{"i60", QStringLiteral("60i"), 60000.0 / 1001.0, QStringLiteral("60i")},
    FpsCase{"field", QStringLiteral("59.94"), 60000.0 / 1001.0, QStringLiteral("59.94")},
    FpsCase{"nearFilm", QStringLiteral("23.9765"), 24000.0 / 1001.0, QStringLiteral("23.9765")},
    FpsCase{"nearBothTakes23975", QStringLiteral("23.9755"), 23.975, QStringLiteral("23.9755")},
    FpsCase{"nearField", QStringLiteral("59.9401"), 60000.0 / 1001.0, QStringLiteral("59.9401")},
    FpsCase{"fullPrecisionFilm", QStringLiteral("23.976023976023978"), 24000.0 / 1001.0,
            QStringLiteral("23.976023976023978")},
    FpsCase{"unknownNumberUnchanged", QStringLiteral("30"), 30.0, QStringLiteral("30")},
    FpsCase{"zero", QStringLiteral("0"), 0.0, QStringLiteral("0")},
    FpsCase{"negative", QStringLiteral("-12.5"), -12.5, QStringLiteral("-12.5")},
    FpsCase{"word", QStringLiteral("Film"), -1.0, QStringLiteral("film")},
    FpsCase{"empty", QStringLiteral("   "), -1.0, QString()},
    FpsCase{"commaDecimal", QStringLiteral("23,976"), -1.0, QStringLiteral("23,976")},
    FpsCase{"notANumber", QStringLiteral("NaN"), -1.0, QStringLiteral("nan")},
    FpsCase{"infinite", QStringLiteral("inf"), -1.0, QStringLiteral("inf")}),
    [](const auto &info) { return std::string(info.param.name); });

struct UsableRateCase {
    const char *name;
    double fps;
    bool usable;
};

class UsableFrameRate : public ::testing::TestWithParam<UsableRateCase> {};

// The one rule the engine's options, its stored settings and the BDN XML reader share.
TEST_P(UsableFrameRate, HoldsFromOneToOneThousandFramesASecond)
{
    // Both limits belong to the range, so 1.0 and 1000.0 themselves are accepted.
    EXPECT_EQ(isUsableFrameRate(GetParam().fps), GetParam().usable);
}

// nextafter() gives the closest double beyond a limit, so even the smallest possible step outside
// must be refused. The -1.0 case covers what getFPS() returns for text it cannot read. NaN needs
// its own case because any ordered comparison with it is false: a check that merely looked for
// values below 1 or above 1000 would let it through.
INSTANTIATE_TEST_SUITE_P(Cases, UsableFrameRate, ::testing::Values(
    UsableRateCase{"lowest", 1.0, true},
    UsableRateCase{"film", 24000.0 / 1001.0, true},
    UsableRateCase{"highest", 1000.0, true},
    UsableRateCase{"belowOne", std::nextafter(1.0, 0.0), false},
    UsableRateCase{"aboveOneThousand", std::nextafter(1000.0, 2000.0), false},
    UsableRateCase{"zero", 0.0, false},
    UsableRateCase{"unknownRate", -1.0, false},
    UsableRateCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), false},
    UsableRateCase{"infinite", std::numeric_limits<double>::infinity(), false}),
    [](const auto &info) { return std::string(info.param.name); });

struct ResolutionCase {
    const char *name;
    // Passed on exactly as written, including capitals and blanks.
    QString text;
    Resolution resolution;
    int width;
    int height;
};

class ResolutionName : public ::testing::TestWithParam<ResolutionCase> {};

// Runs the two lookups in sequence, from name to enumerator and from enumerator to width and
// height, so a disagreement between them shows up as well.
TEST_P(ResolutionName, MapsToResolutionAndScreen)
{
    const ResolutionCase &c = GetParam();
    const Resolution resolution = getResolution(c.text);
    EXPECT_EQ(resolution, c.resolution);
    EXPECT_EQ(getResolutionDims(resolution), (QVector<int>{c.width, c.height}));
}

// Names are compared exactly, unlike the frame-rate texts, which are trimmed and lower-cased. A
// name that is not found gives HD_1080 instead of an error: " 576i" with its leading blank ends up
// as 1920x1080, not as PAL.
INSTANTIATE_TEST_SUITE_P(Cases, ResolutionName, ::testing::Values(
    ResolutionCase{"ntsc", QStringLiteral("480i"), Resolution::NTSC, 720, 480},
    ResolutionCase{"pal", QStringLiteral("576i"), Resolution::PAL, 720, 576},
    ResolutionCase{"hd720", QStringLiteral("720p"), Resolution::HD_720, 1280, 720},
    ResolutionCase{"hd1440", QStringLiteral("1440x1080"), Resolution::HD_1440x1080, 1440, 1080},
    ResolutionCase{"hd1080", QStringLiteral("1080p"), Resolution::HD_1080, 1920, 1080},
    ResolutionCase{"caseMatters", QStringLiteral("720P"), Resolution::HD_1080, 1920, 1080},
    ResolutionCase{"blanksMatter", QStringLiteral(" 576i"), Resolution::HD_1080, 1920, 1080},
    ResolutionCase{"unknown", QStringLiteral("4k"), Resolution::HD_1080, 1920, 1080}),
    [](const auto &info) { return std::string(info.param.name); });

// Both sides are covered because a check against the upper end alone would let -1 through, and
// that would index in front of the table.
TEST(ResolutionDims, ValuesBeyondTheTableGiveFullHd)
{
    EXPECT_EQ(getResolutionDims(Resolution(5)), (QVector<int>{1920, 1080}));
    EXPECT_EQ(getResolutionDims(Resolution(-1)), (QVector<int>{1920, 1080}));
}

struct LanguageLookupCase {
    const char *name;
    const char *text;
    // Selects the one column that is searched; a hit in another column does not count.
    LanguageColumn column;
    Qt::CaseSensitivity cs;
    // Whole requires the text to equal the entry, while Contained looks for the entry inside a
    // longer text such as a path.
    LanguageMatch match;
    // Expected table row, or -1 if no row matches. Since 0 is a valid row, a result must be
    // compared with -1 and not tested for being non-zero.
    int row;
};

class LanguageLookup : public ::testing::TestWithParam<LanguageLookupCase> {};

TEST_P(LanguageLookup, FindsTheFirstMatchingRow)
{
    const LanguageLookupCase &c = GetParam();
    EXPECT_EQ(languageRow(QString::fromUtf8(c.text), c.column, c.cs, c.match), c.row);
}

// Table order decides between several hits, not the position in the text: "english-german" gives
// row 0, German, although "english" comes first in the path. With Whole, neither the empty text
// nor "e" may match "en".
INSTANTIATE_TEST_SUITE_P(Cases, LanguageLookup, ::testing::Values(
    LanguageLookupCase{"isoCode", "en", LanguageColumn::Iso639_1, Qt::CaseSensitive, LanguageMatch::Whole, 1},
    LanguageLookupCase{"isoCodeCaseMatters", "EN", LanguageColumn::Iso639_1, Qt::CaseSensitive, LanguageMatch::Whole, -1},
    LanguageLookupCase{"isoCodeAnyCase", "EN", LanguageColumn::Iso639_1, Qt::CaseInsensitive, LanguageMatch::Whole, 1},
    LanguageLookupCase{"threeLetterCode", "DEU", LanguageColumn::Iso639_2, Qt::CaseInsensitive, LanguageMatch::Whole, 0},
    LanguageLookupCase{"unknownCode", "xx", LanguageColumn::Iso639_1, Qt::CaseSensitive, LanguageMatch::Whole, -1},
    LanguageLookupCase{"emptyText", "", LanguageColumn::Iso639_1, Qt::CaseSensitive, LanguageMatch::Whole, -1},
    LanguageLookupCase{"codeIsNoPartialMatch", "e", LanguageColumn::Iso639_1, Qt::CaseSensitive, LanguageMatch::Whole, -1},
    LanguageLookupCase{"nameInPath", "/films/Movie.ENGLISH.sup", LanguageColumn::Name, Qt::CaseInsensitive,
                       LanguageMatch::Contained, 1},
    LanguageLookupCase{"firstRowWinsInPath", "/films/english-german.sup", LanguageColumn::Name, Qt::CaseInsensitive,
                       LanguageMatch::Contained, 0},
    LanguageLookupCase{"noNameInPath", "/films/movie.sup", LanguageColumn::Name, Qt::CaseInsensitive,
                       LanguageMatch::Contained, -1}),
    [](const auto &info) { return std::string(info.param.name); });
