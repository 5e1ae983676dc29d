// The fixed vocabulary every layer reads: enumerations, resolution, language and name tables, program identity.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include <QRegularExpression>
#include <QString>
#include <QVector>

// Target frame sizes; the value is the row of the three resolution tables below.
enum class Resolution : int {
    NTSC = 0,
    PAL = 1,
    HD_720 = 2,
    HD_1440x1080 = 3,
    HD_1080 = 4
};

// Target formats; the value is the position of the name in outputModeNames.
enum class OutputMode : int {
    VOBSUB = 0,
    SUP_IFO = 1,
    SUP_BD = 2,
    XML = 3
};

// How full-colour targets get their palette; the value is the position in paletteModeNames.
enum class PaletteMode : int {
    KEEP_EXISTING = 0,
    CREATE_NEW = 1,
    CREATE_DITHERED = 2
};

// Scaling kernels; the value is the position in scalingFilterNames. BILINEAR has no kernel object.
enum class ScalingFilterType : int {
    BILINEAR = 0,
    TRIANGLE = 1,
    BICUBIC = 2,
    BELL = 3,
    BSPLINE = 4,
    HERMITE = 5,
    LANCZOS3 = 6,
    MITCHELL = 7
};

// The text tables are constant-initialised (plain literals), so they are complete before any code runs,
// even other translation units' static initialisers. Texts are UTF-8: QString(text) converts them.
// The palette lists and timePattern are Qt objects, built during static initialisation (before main):
// don't read them from another static initialiser.

inline constexpr int resolutionCount = 5;
inline constexpr std::array<const char *, resolutionCount> resolutionNames = {
    "480i", "576i", "720p", "1440x1080", "1080p"};
inline constexpr std::array<const char *, resolutionCount> resolutionDescriptions = {
    "NTSC (720x480)", "PAL (720x576)", "720p (1280x720)", "1080p- (1440x1080)", "1080p (1920x1080)"};
// Width first.
inline constexpr std::array<std::pair<int, int>, resolutionCount> resolutionSizes = {{
    {720, 480}, {720, 576}, {1280, 720}, {1440, 1080}, {1920, 1080}}};

// The settings store these names, so their exact texts are part of the settings file's format.
inline constexpr std::array<const char *, 4> outputModeNames = {"SUB/IDX", "SUP/IFO", "SUP(BD)", "XML/PNG"};
inline constexpr std::array<const char *, 3> paletteModeNames = {"keep existing", "create new", "dithered"};
inline constexpr std::array<const char *, 8> scalingFilterNames = {
    "Bilinear", "Triangle", "Bicubic", "Bell", "B-Spline", "Hermite", "Lanczos3", "Mitchell"};

// One row per language: English name, ISO 639-1 code, ISO 639-2 (terminology) code.
// Rows 0 to 4 are the five most common languages; a row number is how a language is stored and passed.
inline constexpr int languageCount = 180;
using LanguageRow = std::array<const char *, 3>;
extern const std::array<LanguageRow, languageCount> languages;

// Program identity.
inline constexpr char programName[] = "Pictavo++";
extern const char *const programNameVersion;   // programName + " 1.0.0 RC2"
extern const char *const authors;              // credit line of the usage text and the start banner
inline constexpr char iniName[] = "pictova++.ini";
inline constexpr char iniNameOld[] = "pictova.ini";

// Default 16-colour DVD palette; entry i of the four lists is colour i (a BT.601 Palette is made of them).
// Lists of 16 bytes each, in the form Palette's constructor takes.
extern const QVector<uint8_t> defaultPalR;
extern const QVector<uint8_t> defaultPalG;
extern const QVector<uint8_t> defaultPalB;
extern const QVector<uint8_t> defaultAlpha;   // all 0

// The time-code expression: hours, minutes, seconds, then milliseconds or frames after ':' or '.'.
inline constexpr char timePatternText[] = R"((\d+):(\d+):(\d+)[:\.](\d+))";
// timePatternText anchored at both ends: a match is always a match of the whole text, as every user
// (time-code parsing, the edit dialog's time fields) wants. Matching is const, so threads may share it.
extern const QRegularExpression timePattern;

// Floyd-Steinberg error weights in sixteenths, 3x3 row-major: line above, current line, line below;
// columns left, same, right; the current pixel is the centre.
inline constexpr std::array<int, 9> fsMatrix = {0, 0, 0, 0, 0, 7, 3, 5, 1};

// Copy of the long name of r, which must be one of the five values.
QString getResolutionDescription(Resolution r);
// Resolution of a BDN XML short video-format name (exact, case-sensitive); 1080p for anything unknown.
Resolution getResolution(const QString &name);
// {width, height} of a resolution; 1920 x 1080 for any value beyond 1440x1080.
QVector<int> getResolutionDims(Resolution resolution);
// The NTSC rates are fractions, made by this division wherever they are used, so that rates can be
// compared exactly.
inline constexpr double fpsNtscFilm = 24000.0 / 1001.0;
inline constexpr double fpsNtsc = 30000.0 / 1001.0;
inline constexpr double fpsNtscField = 60000.0 / 1001.0;

// The frame rates every layer works with: the engine's options and stored settings, and the rates a
// stream may state. Frame lengths and sizes derived from a higher rate no longer fit an int, and below
// one frame a second every caption would start at 0.
inline constexpr double minFrameRate = 1.0;
inline constexpr double maxFrameRate = 1000.0;
// A frame rate from minFrameRate to maxFrameRate; NaN and the infinities are none.
constexpr bool isUsableFrameRate(double fps) { return fps >= minFrameRate && fps <= maxFrameRate; }

// A DVD caption's end is its start plus a 16-bit count of steps of 1024 ticks (90 kHz): it lasts
// at least one step and at most 65535 of them (about 745.6 s).
inline constexpr int64_t dvdDurationStep = 1024;
inline constexpr int64_t dvdMaxDurationSteps = 65535;

// Frame rate named or given by text (which is left trimmed and lower-cased); -1 for neither. A number
// within 0.001 of a known rate becomes that rate. Never throws.
double getFPS(QString &text);

// Columns of the languages table.
enum class LanguageColumn : int { Name = 0, Iso639_1 = 1, Iso639_2 = 2 };
// Whole: the entry equals text; Contained: the entry occurs anywhere in text (a file path naming it).
enum class LanguageMatch : int { Whole, Contained };
// The first row, in row order, whose entry in column matches text; -1 for none.
int languageRow(const QString &text, LanguageColumn column, Qt::CaseSensitivity cs = Qt::CaseSensitive,
                LanguageMatch match = LanguageMatch::Whole);
