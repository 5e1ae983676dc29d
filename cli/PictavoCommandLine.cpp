// Pictavo's command-line members: option table, usage text, option application and the batch conversion.
#include "gui/Pictavo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTextStream>

#include "cli/CommandOptions.h"
#include "cli/Console.h"
#include "cli/WildcardPattern.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "engine/CancelSignals.h"
#include "engine/OptionChecks.h"
#include "engine/PaletteFile.h"
#include "engine/SubtitleProcessor.h"

// Runs the program from its command line, either converting files and yielding an exit code or
// leaving a path for the window to open. runCommandLine() parses the arguments, then fills this
// record in stages: resolveCommandLineFiles() sets the target format and the paired file lists,
// applyCommandLineOptions() creates the subtitle processor and applies the option table step by
// step, and convertCommandLineFiles() converts the sources one after another. The order matters,
// since the processor needs the format and the export checks need the options. An empty optional
// from a stage means carry on, a value is the exit code.
struct Pictavo::CommandLineRun {
    QString sourceName;   // as typed
    QString targetName;   // as typed
    bool targetGiven = false;
    // Set from the extension of the target; a run without a target keeps this default.
    OutputMode outputMode = OutputMode::VOBSUB;
    QStringList sources;  // absolute
    QStringList targets;  // absolute, entry i belongs to sources entry i
    // Written through OptionStage by applyMoveRatio(); stays at -1.0 when no ratio option is
    // given, even if --move-x alone asks for a move.
    double moveRatio = -1.0;
};

namespace {

using Kind = CommandOptions::Kind;

void printOut(const QString &line)
{
    Console::printLine(Console::out(), line);
}

void printErr(const QString &line)
{
    Console::printLine(Console::err(), line);
}

QString number(double value)
{
    // Six significant digits without trailing zeros: 500.0 prints as "500" and 23.976 as "23.976",
    // but 1234567 would print as "1.23457e+06".
    return QString::number(value, 'g', 6);
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Both the path as given and, for a file that exists, its identity: a symbolic or a hard link to
// a file is that file.
QStringList pathForms(const QString &path)
{
    QStringList forms{normalised(path)};
    const QString identity = SubtitleProcessor::fileIdentity(path);
    // A target that does not exist yet has no identity to add and is compared by its path alone.
    if (!identity.isEmpty())
        forms << identity;
    return forms;
}

// What the application of the options works on.
struct OptionStage {
    // References, not copies: what an option sets here is set in the real processor, window and
    // run, which must outlive the stage.
    CommandOptions &options;
    SubtitleProcessor &sp;
    Pictavo &window;
    double &moveRatio;

    // The option of the step being applied (of a group, the one given).
    const char *option = nullptr;

    // Takes main names only, so "o" and not "output". An option dropped by a later one of its
    // group counts as not given.
    bool given(const char *name) const { return options.count(QString::fromLatin1(name)) > 0; }
    QString text(const char *name) const { return options.value(QString::fromLatin1(name)); }
    QString value() const { return text(option); }
    QString loweredValue() const { return value().toLower(); }
};

// Applies one option, or the options of one step together; false once its error line ends the run.
using ApplyOption = bool (*)(OptionStage &);

bool fail(const QString &line)
{
    // Returning false from here lets a caller print its error and refuse in a single statement.
    printErr(line);
    return false;
}

// Alpha and luminance thresholds are kept for the conversion loop: the reader sets the engine's own.
bool applyThreshold(OptionStage &s, const char *rangeText, const char *lineText, int &value)
{
    const QString t = s.value();
    int v = 0;
    // Both ends are allowed: 0 and 255 pass, -1 and 256 are refused, and value is then left as it
    // was.
    if (!OptionChecks::readInt(t, &v) || v < 0 || v > 255)
        return fail(QStringLiteral("ERROR: Illegal number range for %1: %2").arg(QLatin1String(rangeText), t));
    value = v;
    printOut(QStringLiteral("OPTION: Set %1 to %2").arg(QLatin1String(lineText), t));
    return true;
}

bool applyAlphaThreshold(OptionStage &s)
{
    if (!applyThreshold(s, "alpha threshold", "alpha threshold", s.window.cliAlphaThr))
        return false;
    // Set only after the value has passed, so the flag never stands for a refused threshold.
    s.window.cliAlphaThrSet = true;
    return true;
}

bool applyMedLowThreshold(OptionStage &s)
{
    if (!applyThreshold(s, "luminance", "med/low luminance threshold", s.window.cliLumLowMedThr))
        return false;
    // Both luminance options raise this one flag, so it tells that at least one of them was given,
    // not which.
    s.window.cliLumThrSet = true;
    return true;
}

bool applyMedHiThreshold(OptionStage &s)
{
    if (!applyThreshold(s, "luminance", "med/hi luminance threshold", s.window.cliLumMedHiThr))
        return false;
    s.window.cliLumThrSet = true;
    // Works because med-low-thr has the earlier step and its value is already stored. Equal
    // thresholds pass. With only one of the two given there is no pair to compare yet;
    // convertCommandLineFiles() checks the combined values for each source.
    if (s.given("med-low-thr") && s.window.cliLumLowMedThr > s.window.cliLumMedHiThr)
        return fail(QStringLiteral("ERROR: The med/low luminance threshold %1 is above the med/hi threshold %2")
                        .arg(s.window.cliLumLowMedThr)
                        .arg(s.window.cliLumMedHiThr));
    return true;
}

bool applyResolution(OptionStage &s)
{
    const QString t = s.loweredValue();
    // Returns before the target rate and the target resolution are touched.
    if (t == QLatin1String("keep")) {
        s.sp.convertResolution = false;
        return true;
    }
    s.sp.convertResolution = true;
    int n = 0;
    // A text that is no number gets -1, which equals none of the heights below, so only the names
    // can still match.
    if (!OptionChecks::readInt(t, &n))
        n = -1;
    Resolution r;
    if (t == QLatin1String("pal") || n == 576)
        r = Resolution::PAL;
    else if (t == QLatin1String("ntsc") || n == 480)
        r = Resolution::NTSC;
    else if (t == QLatin1String("720p") || n == 720)
        r = Resolution::HD_720;
    else if (t == QLatin1String("1440x1080"))
        r = Resolution::HD_1440x1080;
    else if (t == QLatin1String("1080p") || n == 1080)
        r = Resolution::HD_1080;
    else
        return fail(QStringLiteral("ERROR: Illegal resolution: %1").arg(t));
    // A resolution brings its default frame rate, but an explicit --fps-target has precedence. Its
    // step comes later, and even the value "keep" suppresses the default here.
    if (!s.given("fps-target"))
        s.sp.setFPSTrg(SubtitleProcessor::getDefaultFPS(r));
    s.sp.resolutionTrg = r;
    printOut(QStringLiteral("OPTION: Set resolution to %1").arg(QString::fromUtf8(resolutionDescriptions[size_t(r)])));
    return true;
}

bool applyLanguage(OptionStage &s)
{
    const QString t = s.value();
    // The option takes the two-character code; a negative row means the code is not in the table,
    // and the whole list is then printed as help.
    const int row = languageRow(t, LanguageColumn::Iso639_1);
    if (row < 0) {
        printErr(QStringLiteral("ERROR: Unknown language %1").arg(t));
        printErr(QStringLiteral("Use one of the following 2 character codes:"));
        for (const LanguageRow &language : languages)
            printErr(QStringLiteral("    %1 - %2").arg(QString::fromUtf8(language[1]), QString::fromUtf8(language[0])));
        return false;
    }
    // Only remembered here. The conversion loop hands the row to the processor after each source
    // has been read.
    s.window.cliLanguageIdx = row;
    s.window.cliLanguageSet = true;
    printOut(QStringLiteral("OPTION: Set language to %1 (%2)")
                 .arg(QString::fromUtf8(languages[size_t(row)][0]), QString::fromUtf8(languages[size_t(row)][1])));
    return true;
}

bool applyPaletteFile(OptionStage &s)
{
    const QString path = s.value();
    QVector<PaletteFile::Entry> entries;
    // The loop below reads entries 0 to 15, so it relies on the Read status meaning that all 16
    // are there.
    const PaletteFile::Status status = PaletteFile::read(path, 16, entries);
    if (status == PaletteFile::Status::NoFile)
        return fail(QStringLiteral("ERROR: No palette file found at: %1").arg(path));
    if (status != PaletteFile::Status::Read)
        return fail(QStringLiteral("ERROR: Not a valid palette file"));
    s.window.cliPaletteSet = true;
    // Starts from a copy of the default DVD palette, so that an entry without a colour keeps the
    // default one and the default itself is not changed.
    s.window.cliPalette = std::make_unique<Palette>(*s.sp.defaultDVDPalette);
    for (int i = 0; i < 16; ++i) {
        const PaletteFile::Entry &e = entries.at(i);
        if (!e.hasColor)
            continue;
        // One bad component discards the whole entry: 256, 10, 10 is stored as black rather than
        // clamped to 255, 10, 10.
        auto inRange = [](int c) { return c >= 0 && c <= 255; };
        if (inRange(e.red) && inRange(e.green) && inRange(e.blue))
            s.window.cliPalette->setColor(i, QColor(e.red, e.green, e.blue, 0));
        else
            s.window.cliPalette->setColor(i, QColor(0, 0, 0, 255));
    }
    // The palette a DVD target is written with, whatever the source: the one the captions of a
    // high-definition source, or of a DVD source given new colours, are reduced to and the index
    // states. A DVD source that keeps its colours takes it as its imported palette once it is read.
    s.sp.currentDVDPalette = std::make_unique<Palette>(*s.window.cliPalette);
    printOut(QStringLiteral("OPTION: Loaded palette from %1").arg(path));
    return true;
}

bool applyForcedOnly(OptionStage &s)
{
    s.sp.exportForced = true;
    printOut(QStringLiteral("OPTION: Exporting only forced subtitles."));
    return true;
}

bool applySwap(OptionStage &s)
{
    s.sp.swapCrCb = true;
    printOut(QStringLiteral("OPTION: Swapping Cr/Cb components."));
    return true;
}

bool applyFpsSource(OptionStage &s)
{
    // Lowered so that "AUTO" and "24P" work as well. The lowered text is also what the output line
    // shows.
    QString t = s.loweredValue();
    if (t != QLatin1String("auto")) {
        double rate = 0;
        if (const QString refused = OptionChecks::sourceFrameRate(t, &rate); !refused.isEmpty())
            return fail(QStringLiteral("ERROR: ") + refused);
        // For "auto" these three stay as they are. An explicit rate is stored together with both
        // of its flags, and since this step runs before the target rate, the line printed by
        // applyFpsTarget() already shows it.
        s.sp.fpsSrc = rate;
        s.sp.fpsSrcSet = true;
        s.sp.fpsSrcCertain = true;
    }
    printOut(QStringLiteral("OPTION: synchronize target framerate to %1").arg(t));
    return true;
}

bool applyFpsTarget(OptionStage &s)
{
    QString t = s.loweredValue();
    // Leaves before keepFps and convertFPS change, so "keep" requests no conversion and prints
    // nothing.
    if (t == QLatin1String("keep"))
        return true;
    double rate = 0;
    if (const QString refused = OptionChecks::targetFrameRate(t, &rate); !refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    s.sp.keepFps = false;
    s.sp.convertFPS = true;
    s.sp.setFPSTrg(rate);
    // Prints the rates the processor holds at this moment; no source has been read yet.
    printOut(QStringLiteral("OPTION: Converting framerate from %1fps to %2fps").arg(number(s.sp.fpsSrc), number(s.sp.fpsTrg)));
    return true;
}

void printDelay(const SubtitleProcessor &sp)
{
    // There are 90 ticks to a millisecond, so 45000 ticks print as 500.
    printOut(QStringLiteral("OPTION: Set delay to %1").arg(number(sp.delayPTS / 90.0)));
}

void printMinimumTime(const SubtitleProcessor &sp)
{
    printOut(QStringLiteral("OPTION: Set minimum display time to %1").arg(number(sp.minTimePTS / 90.0)));
}

// The delay and the minimum time go onto the frames of the rate the conversion uses, which a
// source may set only once it is read: a run that converts prints them then, for each source, as
// they are applied; a run that hands over to the window prints them here.
bool applyDelay(OptionStage &s)
{
    int ticks = 0;
    if (const QString refused = OptionChecks::delay(s.value(), &ticks); !refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    // Must come after the steps for resolution and frame rates, because the processor fits the
    // delay to the frames of the rate in use.
    s.sp.setDelayPTS(ticks);
    if (!s.given("o"))
        printDelay(s.sp);
    return true;
}

bool applyMinimumTime(OptionStage &s)
{
    int ticks = 0;
    if (const QString refused = OptionChecks::minimumTime(s.value(), &ticks); !refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    s.sp.setMinTimePTS(ticks);
    // A minimum time also switches on the lengthening of short captions; the value alone does not
    // request it.
    s.sp.fixShortFrames = true;
    if (!s.given("o"))
        printMinimumTime(s.sp);
    return true;
}

// A whole number for the engine's refusals; none for a text that is no number.
std::optional<double> intOf(const QString &text, int *value)
{
    // The number is returned and also written through the pointer, so a caller can hand the
    // optional to a check and keep the plain int for later use.
    return OptionChecks::readInt(text, value) ? std::optional<double>(*value) : std::nullopt;
}

// An offset that moves a caption beyond every frame is a mistake, not a placement.
bool applyMoveOffset(const QString &text, int &offset)
{
    // intOf() fills this while the arguments of the check are being evaluated, before the check
    // itself runs.
    int value = 0;
    // Used for both signs, so an offset may go equally far in either direction.
    const double largest = SubtitleProcessor::maxMoveOffset;
    const QString refused =
        OptionChecks::pixelOffset(text, intOf(text, &value), {-largest, largest}, QStringLiteral("the largest frame"));
    if (!refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    // Written only after the check, so a refused text leaves the caller's offset unchanged.
    offset = value;
    return true;
}

// The two ratio options exclude each other (the parser keeps the one given last); the vertical
// offset belongs to them.
bool applyMoveRatio(OptionStage &s)
{
    // Both ratio rows call this function, so it has to ask which one is in force. The group leaves
    // at most one of them given, and s.value() belongs to that same one.
    const bool inside = s.given("move-in-ratio");
    const QString t = s.value();
    s.sp.setMoveModeY(inside ? MoveModeY::INSIDE : MoveModeY::OUTSIDE);
    const std::optional<double> given = OptionChecks::numberIn(t);
    const QString refused = OptionChecks::screenRatio(t, given, OptionChecks::commandLineRatio);
    if (!refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    // Relies on the refusal above covering a text that is no number; otherwise there would be no
    // value to take.
    const double ratio = *given;
    // move-y-offset has no step of its own and is read only here, so without a ratio option it has
    // no effect.
    if (s.given("move-y-offset") && !applyMoveOffset(s.text("move-y-offset"), s.sp.moveOffsetY))
        return false;
    // Kept in the run, not in the processor: the conversion loop turns it into the bar factor for
    // each source.
    s.moveRatio = ratio;
    printOut(QStringLiteral("OPTION: Moving captions %1 %2:1 plus/minus %3 pixels")
                 .arg(inside ? QStringLiteral("inside") : QStringLiteral("outside"), number(ratio))
                 .arg(s.sp.moveOffsetY));
    return true;
}

bool applyMoveX(OptionStage &s)
{
    const QString t = s.loweredValue();
    MoveModeX mode;
    // These words are matched after lowering, so "Left" is accepted too.
    if (t == QLatin1String("left"))
        mode = MoveModeX::LEFT;
    else if (t == QLatin1String("right"))
        mode = MoveModeX::RIGHT;
    else if (t == QLatin1String("center"))
        mode = MoveModeX::CENTER;
    else if (t == QLatin1String("origin"))
        mode = MoveModeX::ORIGIN;
    else
        return fail(QStringLiteral("ERROR: Invalid moveX command: %1").arg(t));
    s.sp.setMoveModeX(mode);
    // As with the vertical offset, move-x-offset takes effect only together with its main option.
    if (s.given("move-x-offset") && !applyMoveOffset(s.text("move-x-offset").toLower(), s.sp.moveOffsetX))
        return false;
    printOut(QStringLiteral("OPTION: Moving captions to the %1 plus/minus %2 pixels").arg(t).arg(s.sp.moveOffsetX));
    return true;
}

bool applyCropY(OptionStage &s)
{
    const QString t = s.value();
    // The upper limit is asked from the processor at this point, after the resolution step has set
    // the target, so the two steps must keep their order.
    int value = 0;
    // Also refused: a crop that leaves no line of the target frame.
    const QString refused = OptionChecks::cropOffset(t, intOf(t, &value), {1.0, double(s.sp.maxCropOfsY())});
    if (!refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    // Within the engine's own limit: taken.
    s.sp.setCropOfsY(value);
    return true;
}

bool applyPaletteMode(OptionStage &s)
{
    const QString t = s.loweredValue();
    // "create" and "dither" both make a new palette, the second with dithering; "keep" retains the
    // existing one.
    if (t == QLatin1String("keep"))
        s.sp.setPaletteMode(PaletteMode::KEEP_EXISTING);
    else if (t == QLatin1String("create"))
        s.sp.setPaletteMode(PaletteMode::CREATE_NEW);
    else if (t == QLatin1String("dither"))
        s.sp.setPaletteMode(PaletteMode::CREATE_DITHERED);
    else
        return fail(QStringLiteral("ERROR: Invalid palette mode: %1").arg(t));
    printOut(QStringLiteral("OPTION: Set palette mode to %1").arg(t));
    return true;
}

bool applyVerbatim(OptionStage &s)
{
    s.sp.setVerbatim(true);
    printOut(QStringLiteral("OPTION: Enabled verbatim output."));
    return true;
}

bool applyNoVerbatim(OptionStage &s)
{
    // Its step follows the one of --verbatim, and the two form no group: with both given, verbatim
    // output ends up off whatever their order on the command line.
    s.sp.setVerbatim(false);
    printOut(QStringLiteral("OPTION: Disabled verbatim output."));
    return true;
}

bool applyFilter(OptionStage &s)
{
    QString t = s.loweredValue();
    // The capital matters only for the error line, where "foo" is shown as "Foo", as the search
    // below ignores case. The test for an empty text guards the access to the first character.
    if (!t.isEmpty())
        t[0] = t.at(0).toUpper();
    int filter = -1;
    for (size_t k = 0; k < scalingFilterNames.size(); ++k) {
        if (t.compare(QString::fromUtf8(scalingFilterNames[k]), Qt::CaseInsensitive) == 0) {
            // The position in the name table is the filter number handed to the processor, so the
            // table's order must match the processor's numbering.
            filter = int(k);
            break;
        }
    }
    if (filter < 0)
        return fail(QStringLiteral("ERROR: Invalid scaling filter: %1").arg(t));
    s.sp.setScalingFilter(filter);
    printOut(QStringLiteral("OPTION: Set scaling filter to: %1").arg(QString::fromUtf8(scalingFilterNames[size_t(filter)])));
    return true;
}

bool applyMergeTime(OptionStage &s)
{
    int ticks = 0;
    if (const QString refused = OptionChecks::mergeTime(s.value(), &ticks); !refused.isEmpty())
        return fail(QStringLiteral("ERROR: ") + refused);
    s.sp.mergePTSdiff = ticks;
    // Unlike most options, this one is also written to the settings, when there are any;
    // applyAlphaCrop() does the same.
    if (s.sp.settings)
        s.sp.settings->setValue(QStringLiteral("mergePTSdiff"), ticks);
    printOut(QStringLiteral("OPTION: Set maximum merge time to %1").arg(number(ticks / 90.0)));
    return true;
}

// Both factors in one line; the one not given stays 1.
bool applyScale(OptionStage &s)
{
    // With only --scale-x 1.5 given, x becomes 1.5 and y stays 1, and both are then set together.
    double x = 1.0;
    double y = 1.0;
    // Factors are not limited to the dialog's range, only to what keeps image sizes in an int.
    for (const auto &[name, axis, factor] : {std::tuple{"scale-x", 'x', &x}, std::tuple{"scale-y", 'y', &y}}) {
        // Either option can trigger this step, so each factor is looked up by name instead of
        // through s.value().
        if (!s.given(name))
            continue;
        const QString refused = OptionChecks::scaleFactor(axis, s.text(name), OptionChecks::commandLineScale, factor);
        if (!refused.isEmpty())
            return fail(QStringLiteral("ERROR: ") + refused);
    }
    // Reached only when both factors have passed, so a bad --scale-y does not leave a new
    // horizontal factor behind.
    s.sp.freeScaleX = x;
    s.sp.freeScaleY = y;
    s.sp.applyFreeScale = true;
    printOut(QStringLiteral("OPTION: Set free scaling factors to %1, %2").arg(number(x), number(y)));
    return true;
}

bool applyAlphaCrop(OptionStage &s)
{
    const QString t = s.value();
    int value = 0;
    // The same range as for the alpha threshold, but this value goes straight into the processor
    // instead of waiting for the conversion loop.
    if (!OptionChecks::readInt(t, &value) || value < 0 || value > 255)
        return fail(QStringLiteral("ERROR: Illegal number range for alpha cropping threshold: %1").arg(t));
    s.sp.alphaCrop = value;
    if (s.sp.settings)
        s.sp.settings->setValue(QStringLiteral("alphaCrop"), value);
    printOut(QStringLiteral("OPTION: Set alpha cropping threshold to %1").arg(t));
    return true;
}

bool applyExportPalette(OptionStage &s)
{
    s.sp.setWritePGCEditPal(true);
    printOut(QStringLiteral("OPTION: Export target palette in PGCEDit text format"));
    return true;
}

bool applyNoExportPalette(OptionStage &s)
{
    // Runs after --export-palette, so it wins when both are given.
    s.sp.setWritePGCEditPal(false);
    return true;
}

bool applyFixInvisible(OptionStage &s)
{
    s.sp.setFixZeroAlpha(true);
    printOut(QStringLiteral("OPTION: Fix zero alpha frame palette for SUB/IDX and SUP/IFO"));
    return true;
}

bool applyNoFixInvisible(OptionStage &s)
{
    // Runs after --fix-invisible, so it wins when both are given.
    s.sp.setFixZeroAlpha(false);
    return true;
}

bool applyForceAll(OptionStage &s)
{
    const QString t = s.loweredValue();
    // There is no word for leaving the flags alone; that is what happens when the option is
    // absent.
    if (t == QLatin1String("set"))
        s.sp.forceAll = ForceAll::SET;
    else if (t == QLatin1String("clear"))
        s.sp.forceAll = ForceAll::CLEAR;
    else
        return fail(QStringLiteral("ERROR: Invalid set state: %1").arg(t));
    printOut(QStringLiteral("OPTION: Set forced state of all captions to: %1").arg(t));
    return true;
}

// One line of the option table: it feeds the parser and the usage listing as well as the order of
// application. A new option needs a step that follows the steps whose results it reads.
struct OptionRow {
    const char *section;   // where the usage lists it
    // The main name, which OptionStage::given() and text() must be asked with.
    const char *name;
    const char *alias;     // another name, or none
    Kind kind;
    int group;             // options of one group exclude each other; -1 for none
    const char *help;
    // Rows that share a step are applied by one call, so they must also share the function. Steps
    // 13 (the two ratios) and 21 (the two scale factors) are such pairs. For rows without a
    // function the number has no effect.
    int step;              // place in the order of application
    ApplyOption apply;     // none: read with another option's step, or by the run itself
};

const char *const general = "Options";
const char *const dvdOnly = "Options only for SUB/IDX or SUP/IFO as target";
const char *const output = "Output";

// The options in the order of the usage text. They are applied in the order of their steps, which
// is not that of the listing (a resolution sets the frame rate a later delay is snapped to).
const OptionRow optionTable[] = {
    {general, "h", "help", Kind::Flag, -1, "\tList options", 0, nullptr},
    {general, "load-settings", nullptr, Kind::Flag, -1, "\tSet to load settings stored in INI file.", 0, nullptr},
    {general, "resolution", nullptr, Kind::Value, -1,
     "\tSet resolution to 480, 576, 720 or 1080. Default: 576. \tSupported values: keep, ntsc=480, pal=576, 1440x1080.",
     4, applyResolution},
    {general, "fps-source", nullptr, Kind::Value, -1,
     "\tSynchronize source frame rate to <x>. Default: auto. \tSupported values: 24p=23.976, 25p=25, 30p=29.97.",
     9, applyFpsSource},
    {general, "fps-target", nullptr, Kind::Value, -1,
     "\tConvert the target frame rate to <x>. Default: keep. \tSupported values: 24p=23.976, 25p=25, 30p=29.97.",
     10, applyFpsTarget},
    {general, "delay", nullptr, Kind::Value, -1, "\tSet delay in ms. Default: 0.0. ", 11, applyDelay},
    {general, "filter", nullptr, Kind::Value, -1,
     "\tSet the filter to use for scaling. Default: bilinear. \tSupported values: bilinear, triangle, bicubic, bell, "
     "\tb-spline, hermite, lanczos3, mitchell.",
     19, applyFilter},
    {general, "palette-mode", nullptr, Kind::Value, -1, "\tPalette mode: keep, create, dither. Default: create. ", 16,
     applyPaletteMode},
    {general, "minimum-time", nullptr, Kind::Value, -1, "\tSet the minimum display time in ms. Default: 500.", 12,
     applyMinimumTime},
    {general, "merge-time", nullptr, Kind::Value, -1, "\tSet max time diff to merge subs in ms. Default: 200.", 20,
     applyMergeTime},
    {general, "move-in-ratio", nullptr, Kind::Value, 1, "\tMove captions from inside screen ratio <x>.", 13,
     applyMoveRatio},
    {general, "move-out-ratio", nullptr, Kind::Value, 1, "\tMove captions from outside screen ratio <x>.", 13,
     applyMoveRatio},
    {general, "move-y-offset", nullptr, Kind::Value, -1, "\tSet optional +/- offset to move captions by.", 0, nullptr},
    {general, "move-x", nullptr, Kind::Value, -1,
     "\tMove captions horizontally from specified position. \tSupported values: left, right, center, origin.", 14,
     applyMoveX},
    {general, "move-x-offset", nullptr, Kind::Value, -1, "\tSet optional +/- offset to move captions by.", 0, nullptr},
    {general, "crop-y", nullptr, Kind::Value, -1, "\tCrop the upper/lower n lines. Default: 0", 15, applyCropY},
    {general, "alpha-crop", nullptr, Kind::Value, -1, "\tSet the alpha cropping threshold. Default: 10", 22,
     applyAlphaCrop},
    {general, "scale-x", nullptr, Kind::Value, -1, "\tScale captions horizontally by factor. Default 1.0.", 21,
     applyScale},
    {general, "scale-y", nullptr, Kind::Value, -1, "\tScale captions vertically by factor. Default 1.0.", 21,
     applyScale},
    {general, "no-export-palette", nullptr, Kind::Flag, -1, "\tDo not export palette file.", 24, applyNoExportPalette},
    {general, "export-palette", nullptr, Kind::Flag, -1, "\tExport target palette in PGCEdit format.", 23,
     applyExportPalette},
    {general, "forced-only", nullptr, Kind::Flag, -1, "\tExport only forced subtitles.", 7, applyForcedOnly},
    {general, "force-all", nullptr, Kind::Value, -1,
     "\tSet or clear the forced flag for all subpictures. \tSupported values: set/clear.", 27, applyForceAll},
    {general, "swap", nullptr, Kind::Flag, -1, "\tSwap Cr/Cb components.", 8, applySwap},
    {general, "no-fix-invisible", nullptr, Kind::Flag, -1, "\tDo not fix zero alpha frame palette.", 26,
     applyNoFixInvisible},
    {general, "fix-invisible", nullptr, Kind::Flag, -1, "\tFix zero alpha frame palette.", 25, applyFixInvisible},
    {general, "no-verbatim", nullptr, Kind::Flag, -1, "\tSwitch off verbatim console output mode.", 18,
     applyNoVerbatim},
    {general, "verbatim", nullptr, Kind::Flag, -1, "\tSwitch on verbatim console output mode.", 17, applyVerbatim},
    {dvdOnly, "alpha-thr", nullptr, Kind::Value, -1, "\tSet alpha threshold 0..255. Default 80.", 1,
     applyAlphaThreshold},
    {dvdOnly, "med-low-thr", nullptr, Kind::Value, -1, "\tSet luminance low/med threshold 0..255.", 2,
     applyMedLowThreshold},
    {dvdOnly, "med-hi-thr", nullptr, Kind::Value, -1, "\tSet luminance med/hi threshold 0..255.", 3,
     applyMedHiThreshold},
    {dvdOnly, "language", nullptr, Kind::Value, -1, "\tSet language to <n>. Default: de (Vobsub Only).", 5,
     applyLanguage},
    {dvdOnly, "palette-file", nullptr, Kind::Value, -1, "\tLoad palette file <n>. Overrides default palette.", 6,
     applyPaletteFile},
    {output, "o", "output", Kind::Value, -1, "\tSpecify output file.", 0, nullptr},
};

} // namespace

void Pictavo::attachConsole()
{
    Console::attach();
}

void Pictavo::addCommandLineOptions()
{
    // Owned by the window through the QObject parent, so it needs no delete here.
    options = new CommandOptions(this);
    const char *section = nullptr;
    for (const OptionRow &row : optionTable) {
        // A section starts whenever the text differs from the row before, so the rows of a section
        // must stand together in the table; otherwise its heading would be listed twice.
        if (!section || std::strcmp(section, row.section) != 0) {
            section = row.section;
            options->addSection(QString::fromUtf8(section));
        }
        options->add(QString::fromUtf8(row.name), QString::fromUtf8(row.help), row.kind, row.group);
        // Has to follow add(), because alias() ignores a main name it does not know.
        if (row.alias)
            options->alias(QString::fromUtf8(row.name), QString::fromUtf8(row.alias));
    }
}

void Pictavo::printUsage(QTextStream &stream)
{
    Console::printLine(stream, QString::fromUtf8(programNameVersion) + QLatin1Char(' ') + QString::fromUtf8(authors));
    Console::printLine(stream, QStringLiteral("Syntax:"));
    Console::printLine(stream, QStringLiteral("%1 [options] -o outfile infile").arg(QString::fromUtf8(programName).toLower()));
    // Needs no line break of its own, since each line of the listing already ends with one. The
    // option table must have been added before this runs.
    stream << options->getUsage();
    Console::printLine(stream, QString());
    Console::printLine(stream, QStringLiteral("Wildcard support:"));
    Console::printLine(stream, QStringLiteral("Use \"*\" for any character and \"?\" for one character in the source name"));
    Console::printLine(stream, QStringLiteral("Use exactly one \"*\" in the target file name."));
    Console::printLine(stream, QStringLiteral("Example:"));
    Console::printLine(stream, QStringLiteral("pictavo++ --resolution 720 --fps-target 25p -o dvd_*.sub 'movie* 1?.sup'"));
}

void Pictavo::printWarningSummary()
{
    const QString summary = getWarningSummary();
    if (!summary.isEmpty())
        printOut(summary);
}

// Yields an exit code when the process is to end, or an empty optional when the window is to open
// with fromCommandLine and loadPath set. The parameters are unused: the arguments come from
// QCoreApplication, which must therefore exist already.
std::optional<int> Pictavo::runCommandLine(int, char **)
{
    attachConsole();
    QTextStream &out = Console::out();
    QTextStream &err = Console::err();
    addCommandLineOptions();

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();   // the program's own path
    const qsizetype dashO = arguments.indexOf(QStringLiteral("-o"));
    if (dashO >= 0)
        arguments[dashO] = QStringLiteral("--output");
    options->parse(arguments);

    const QStringList positional = options->positional();
    // Help has precedence over all errors, even over unknown options beside it. "--help" is
    // counted under "h" as well.
    if (options->count(QStringLiteral("h")) > 0) {
        printUsage(out);
        return 1;
    }
    // The errors go to standard error and the usage to standard output, so redirecting one does
    // not hide the other.
    if (options->showUnrecognizedWarning(err)) {
        printUsage(out);
        return 1;
    }

    // A shell expands an unquoted movie*.sup to several names before the program starts, which is
    // why the message speaks of quoting.
    if (positional.size() > 1) {
        QStringList quoted;
        for (const QString &name : positional)
            quoted << QStringLiteral("'%1'").arg(name);
        if (options->count(QStringLiteral("o")) > 0)
            printErr(QStringLiteral("ERROR: More than one source given (%1): a run converts one source name; quote "
                                    "a name with wildcards, so that the shell leaves it to us.")
                         .arg(quoted.join(QStringLiteral(", "))));
        else
            printErr(QStringLiteral("ERROR: More than one file name given (%1) and no target: the target is named "
                                    "with -o.").arg(quoted.join(QStringLiteral(", "))));
        printUsage(out);
        return 1;
    }
    // Only a bare file name, or nothing, gets past this test. No processor is created here, and
    // the name is taken literally, without wildcards.
    if (options->given().isEmpty()) {
        // Nothing at all to go by (a lone "--"): the usage says how to call us.
        if (positional.isEmpty()) {
            printErr(QStringLiteral("ERROR: Neither an option nor a file given: name a source to open, or convert one "
                                    "with -o."));
            printUsage(out);
            return 1;
        }
        const QString name = positional.first();
        if (!QFileInfo::exists(name)) {
            printErr(QStringLiteral("ERROR: File '%1' does not exist.").arg(name));
            return 1;
        }
        fromCommandLine = true;
        loadPath = name;
        return std::nullopt;
    }

    // Comes after the plain opening of a file, so that case prints no banner.
    printOut(QString::fromUtf8(programNameVersion));

    CommandLineRun run;
    // Gives an empty string when no source was named.
    run.sourceName = positional.value(0);
    // The condition asks whether there is a code at all, not whether it is nonzero: a code of 0
    // would end the run too.
    if (auto code = resolveCommandLineFiles(run))
        return code;
    // Must follow the resolving of the files, because the processor is given the output mode found
    // there before any option is applied.
    if (auto code = applyCommandLineOptions(run))
        return code;

    // Tested after the options, so a bad option value is reported before a missing source.
    if (run.targetGiven && run.sources.isEmpty()) {
        printErr(QStringLiteral("ERROR: No source file given to convert to %1.").arg(run.targetName));
        printUsage(out);
        return 1;
    }
    if (!run.targetGiven) {
        // Without a target the options have still been applied to the processor, and the window
        // takes over from there with the one source.
        if (run.sources.size() == 1) {
            fromCommandLine = true;
            loadPath = run.sources.first();
            return std::nullopt;
        }
        // Options alone, without any file, open the window with nothing to load.
        if (run.sourceName.isEmpty()) {
            fromCommandLine = true;
            loadPath.clear();
            return std::nullopt;
        }
    }
    return convertCommandLineFiles(run);
}

std::optional<int> Pictavo::resolveCommandLineFiles(CommandLineRun &run)
{
    run.targetGiven = options->count(QStringLiteral("o")) > 0;
    run.targetName = options->value(QStringLiteral("o"));

    if (run.targetGiven) {
        // Only the part after the last dot counts, and case matters: "movie.eng.sub" gives "sub",
        // while "movie.SUP" ends as an unknown extension.
        const QString extension = QFileInfo(run.targetName).suffix();
        if (extension == QLatin1String("sup")) {
            run.outputMode = OutputMode::SUP_BD;
        } else if (extension == QLatin1String("sub") || extension == QLatin1String("idx")) {
            // Either of the two names of a SUB/IDX pair selects the same format.
            run.outputMode = OutputMode::VOBSUB;
        } else if (extension == QLatin1String("xml")) {
            run.outputMode = OutputMode::XML;
        } else if (extension == QLatin1String("ifo")) {
            run.outputMode = OutputMode::SUP_IFO;
        } else if (extension.isEmpty()) {
            printErr(QStringLiteral("ERROR: No extension given for target %1").arg(run.targetName));
            return 1;
        } else {
            printErr(QStringLiteral("ERROR: Unknown extension of target %1").arg(run.targetName));
            return 1;
        }
    }

    const QChar star(QLatin1Char('*'));
    // A name that exists as it stands is that file, wildcard characters and all.
    const bool pattern = (run.sourceName.contains(star) || run.sourceName.contains(QLatin1Char('?')))
                         && !QFileInfo::exists(run.sourceName);
    if (pattern) {
        // Only the last part of the path is matched as a pattern. Wildcards in a folder name are
        // taken literally, and subfolders are not searched.
        const QFileInfo patternInfo(run.sourceName);
        QFileInfoList matches;
        const QFileInfoList entries = QDir(patternInfo.absolutePath()).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (WildcardPattern::matches(patternInfo.fileName(), entry.fileName()))
                matches << entry;
        }
        // Name order, by code point: the same run converts the same files in the same order anywhere.
        std::sort(matches.begin(), matches.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
        // An empty list must stop here, as the run would otherwise go on as if no source had been
        // named.
        if (matches.isEmpty()) {
            printErr(QStringLiteral("ERROR: No match found for '%1'").arg(run.sourceName));
            return 1;
        }
        // Required even for a single match: without a star, all matches would be written to the
        // same target.
        if (!run.targetName.contains(star)) {
            printErr(QStringLiteral("ERROR: No wildcards in target string!"));
            return 1;
        }
        for (const QFileInfo &match : std::as_const(matches)) {
            run.sources << match.absoluteFilePath();
            QString target = run.targetName;
            // The star becomes the source name without its last extension: for "movie.v2.sup" the
            // target "dvd_*.sub" turns into "dvd_movie.v2.sub". Every star in the text is
            // replaced.
            target.replace(star, match.completeBaseName());
            // One target is appended for each source in the same pass, which keeps the two lists
            // aligned by index.
            run.targets << QFileInfo(target).absoluteFilePath();
        }
        return std::nullopt;
    }

    if (!run.sourceName.isEmpty())
        run.sources << QFileInfo(run.sourceName).absoluteFilePath();
    QString target = run.targetName;
    // A star is filled in for a plain source name too, so the same target text works with and
    // without wildcards in the source.
    if (target.contains(star))
        target.replace(star, QFileInfo(run.sourceName).completeBaseName());
    // An empty name must not become an absolute path, since that would turn "no target" into the
    // current folder.
    if (!target.isEmpty())
        run.targets << QFileInfo(target).absoluteFilePath();
    return std::nullopt;
}

std::optional<int> Pictavo::applyCommandLineOptions(CommandLineRun &run)
{
    // Has to come first, because the processor is built with the settings object.
    loadSettings();
    subtitleProcessor = std::make_unique<SubtitleProcessor>(
        nullptr, settings.get(), options->count(QStringLiteral("load-settings")) > 0);
    subtitleProcessor->setOutputMode(run.outputMode);

    // Binds run.moveRatio by reference, so the ratio is still there for the conversion after this
    // stage object is gone.
    OptionStage stage{*options, *subtitleProcessor, *this, run.moveRatio};
    std::vector<const OptionRow *> steps;
    for (const OptionRow &row : optionTable) {
        // Rows without a function are left out: they are read by another option's step or by the
        // run itself.
        if (row.apply)
            steps.push_back(&row);
    }
    // Stable, so rows of one step keep their table order, and when several of them are given the
    // first in the table becomes stage.option.
    std::stable_sort(steps.begin(), steps.end(), [](const OptionRow *a, const OptionRow *b) { return a->step < b->step; });
    // Rows of one step are applied together, once, when any of them is given.
    for (size_t i = 0; i < steps.size();) {
        // For --scale-y alone, i stands on scale-x and end moves past both rows of step 21.
        // stage.option becomes "scale-y", and the function is called once, through the first row
        // of the step.
        size_t end = i;
        stage.option = nullptr;
        for (; end < steps.size() && steps[end]->step == steps[i]->step; ++end) {
            if (!stage.option && stage.given(steps[end]->name))
                stage.option = steps[end]->name;
        }
        // A step with none of its options given is skipped. The first refusal ends the run, and
        // its error line has already been printed by then.
        if (stage.option && !steps[i]->apply(stage))
            return 1;
        i = end;
    }
    return std::nullopt;
}

namespace {

// The first target file that is one of the given source files; empty for none.
QString overlap(const QStringList &targetFiles, const QSet<QString> &sourceForms)
{
    // Returns the name as it was passed in, not the form that matched, so the error line shows the
    // target even when it clashes through a link.
    for (const QString &file : targetFiles) {
        for (const QString &form : pathForms(file)) {
            if (sourceForms.contains(form))
                return file;
        }
    }
    return QString();
}

void addForms(QSet<QString> &set, const QStringList &files)
{
    // A file may add two entries, its path and its identity; the set absorbs the repeats.
    for (const QString &file : files) {
        for (const QString &form : pathForms(file))
            set.insert(form);
    }
}

// The run ends for the signal received: an export it stopped is gone with its staging folder.
int interruptedExit(const QString &source, bool converted)
{
    // To be called only once a signal has been received, since both the message and the exit code
    // are derived from it.
    const int signal = CancelSignals::received();
    const QString name = QDir::toNativeSeparators(source);
    if (converted)
        printErr(QStringLiteral("ERROR: The run was interrupted by %1 after '%2' was converted: no further file is "
                                "converted.").arg(CancelSignals::signalName(signal), name));
    else
        printErr(QStringLiteral("ERROR: The run was interrupted by %1: the conversion of '%2' was cancelled, the "
                                "files that were there before are as they were.").arg(CancelSignals::signalName(signal), name));
    return CancelSignals::exitCode(signal);
}

} // namespace

int Pictavo::convertCommandLineFiles(CommandLineRun &run)
{
    SubtitleProcessor &sp = *subtitleProcessor;
    // Looked up once, as all files of a run are written in the same format.
    const QString formatName = QString::fromUtf8(outputModeNames[size_t(sp.outputMode)]);

    // No target of the run may be a file some source of the run is read from: it would be
    // destroyed before or while it is read.
    QSet<QString> runSources;
    // Covers the sources of the whole run, not just the one belonging to a target: with a.sup and
    // copy_a.sup as sources and copy_*.sup as target, the output of the first would overwrite the
    // second before it is read.
    for (const QString &source : std::as_const(run.sources))
        addForms(runSources, SubtitleProcessor::filesOfSource(source));
    for (const QString &target : std::as_const(run.targets)) {
        // The file names depend on the output mode and on the palette export, so this has to
        // follow the options. It also finishes before the first conversion, so a clash is found
        // while nothing has been written yet.
        const QString clash = overlap(SubtitleProcessor::exportFileNames(target, sp.outputMode, sp.writePGCEditPal, 0), runSources);
        if (!clash.isEmpty()) {
            printErr(QStringLiteral("ERROR: Target file '%1' is a source file of this run.").arg(QDir::toNativeSeparators(clash)));
            return 1;
        }
    }

    // Ctrl-C, SIGTERM and SIGHUP cancel the running load or export as the window's Cancel does.
    const CancelSignals cancelSignals(&sp.active);

    // Sources read with errors are still written, as far as they were read; the run then ends with 1.
    int damagedSources = 0;
    for (qsizetype i = 0; i < run.sources.size(); ++i) {
        sp.cliMode = true;
        // Set before the signal is asked: a signal after it clears the flag again.
        sp.active = true;
        // The loop handles one source completely before the next. Most failures return at once,
        // which leaves the later sources unconverted and the results of the earlier ones in place.
        const QString source = run.sources.at(i);
        const QString target = run.targets.value(i);
        // Catches a signal that arrived before the flag was set; its clearing of the flag has just
        // been undone above.
        if (CancelSignals::received())
            return interruptedExit(source, false);
        Console::out() << QStringLiteral("\nConverting %1\n").arg(formatName) << Qt::flush;
        // Declared outside the try block because the report after the export needs both numbers.
        int readErrors = 0;
        int written = 0;
        try {
            // Asked for each source just before it is read, because a plain name has not been
            // checked until now and a matched file may have vanished during the run.
            if (!QFileInfo::exists(source)) {
                printErr(QStringLiteral("ERROR: File '%1' does not exist.").arg(QDir::toNativeSeparators(source)));
                return 1;
            }
            // The reader is chosen as the window chooses it; a file that cannot be opened, or that
            // no reader takes, is refused here with the engine's text.
            const QString sourceRefusal = SubtitleProcessor::sourceRefusal(source);
            if (!sourceRefusal.isEmpty()) {
                printErr(QStringLiteral("ERROR: ") + sourceRefusal);
                return 1;
            }

            // The export's own refusals, asked of the engine where the run can answer them: write
            // protection before the source is read, the times once it is, the rest once the target
            // list is made; the export asks them all again.
            const QString protectedText = SubtitleProcessor::writeProtectedText(
                SubtitleProcessor::exportFileNames(target, sp.outputMode, sp.writePGCEditPal, 0));
            // Stops before the possibly long reading of a source whose result could not be written
            // anyway.
            if (!protectedText.isEmpty()) {
                printErr(QStringLiteral("ERROR: ") + protectedText);
                return 1;
            }

            sp.fileName = source;
            // The processor is reused for all sources, so the IFO name of an earlier one must not
            // carry over to this one.
            sp.ifoFileName.clear();
            QString readError;
            // The direct connection runs the lambda at the moment of the signal, so the text is
            // there when the reading returns. It captures a local variable by reference and must
            // therefore be disconnected before that variable goes out of scope.
            const QMetaObject::Connection finished = connect(
                &sp, &SubtitleProcessor::loadingSubtitleFinished, this,
                [&readError](const QString &errorText) { readError = errorText; }, Qt::DirectConnection);
            sp.readSubtitleStream();
            disconnect(finished);
            // Thrown so that a failed reading takes the same path as errors thrown by the
            // processor, including the question whether a signal was the real cause.
            if (!readError.isEmpty())
                throw readError;
            // A signal that came after the reading's last poll.
            if (CancelSignals::received())
                return interruptedExit(source, false);
            // Saved right after the reading, so that the report at the end speaks of reading
            // errors only.
            readErrors = sp.errors;
            printWarningSummary();
            // Matches applyDelay(), which stays silent when there is a target: only now is the
            // frame rate of this source known.
            if (options->count(QStringLiteral("delay")) > 0)
                printDelay(sp);
            if (options->count(QStringLiteral("minimum-time")) > 0)
                printMinimumTime(sp);

            // Captions stacked at 0 or negative time codes would pass for a conversion.
            const int early = sp.captionMovedBeforeZero();
            // A negative result means that no caption is affected. The index counts from 0, so
            // index 0 is reported as caption 1.
            if (early >= 0) {
                printErr(QStringLiteral("ERROR: Caption %1 of '%2' starts at %3: a delay of %4 moves it before time 0.")
                             .arg(early + 1)
                             .arg(QDir::toNativeSeparators(source),
                                  TimeUtil::ptsToTimeStr(sp.getSubPictureSrc(early)->startTime),
                                  OptionChecks::delayText(sp.askedDelayPTS(), sp.delayPTS, sp.fpsTrg)));
                return 1;
            }
            const QString lateText = sp.timeLimitRefusal();
            if (!lateText.isEmpty()) {
                printErr(QStringLiteral("ERROR: ") + lateText);
                return 1;
            }

            // Builds the target list from what was read. The moving of captions and the export
            // check below work on that list, so it has to come first.
            sp.scanSubtitles();
            // A change on either axis is enough, and a single call moves the captions on both. The
            // bar factor must be set before that call.
            if (sp.moveModeX != MoveModeX::KEEP || sp.moveModeY != MoveModeY::KEEP) {
                sp.cineBarFactor = SubtitleProcessor::cineBarFactorOf(run.moveRatio);
                sp.moveAllToBounds();
            }
            // Asked after the moving, so it judges the captions as they would be written.
            const QString refusal = sp.exportRefusal(target);
            if (!refusal.isEmpty()) {
                printErr(QStringLiteral("ERROR: ") + refusal);
                return 1;
            }

            const QVector<int> luminance = luminanceWithCommandLine();
            // Entry 1 is the med/low threshold and entry 0 the med/hi one. This catches a single
            // option that clashes with the other value in force: --med-hi-thr 100 against a
            // med/low value of 160 is refused here, though the option passed on its own.
            if (luminance[1] > luminance[0]) {
                printErr(QStringLiteral("ERROR: The med/low luminance threshold %1 is above the med/hi threshold %2 "
                                        "for '%3': give both with --med-low-thr and --med-hi-thr.")
                             .arg(luminance[1])
                             .arg(luminance[0])
                             .arg(QDir::toNativeSeparators(source)));
                return 1;
            }
            // Repeated for every source, after its reading, so that the values from the command
            // line have the last word over what the reading set.
            applyCommandLineValues();
            if (cliLanguageSet)
                sp.languageIdx = cliLanguageIdx;

            // The last chance to stop before the export begins and files are touched.
            if (CancelSignals::received())
                return interruptedExit(source, false);
            sp.writeSub(target);
            // With --forced-only, only the forced captions reach the file, so only they may be
            // counted as written.
            written = sp.exportForced ? sp.countForcedIncluded() : sp.countIncluded();
        } catch (const QString &message) {
            // The cancel's own text ("Cancelled by user!") would hide why the run ended.
            if (CancelSignals::received())
                return interruptedExit(source, false);
            QString shown = message;
            // printErr() adds a line break itself; those at the end of the message would show up
            // as blank lines.
            while (shown.endsWith(QLatin1Char('\n')))
                shown.chop(1);
            printErr(QStringLiteral("ERROR: %1").arg(shown));
            return 1;
        } catch (const std::bad_alloc &) {
            // This handler has to stand before the one for std::exception, which is its base class
            // and would otherwise take the error with a less helpful text.
            printErr(QStringLiteral("ERROR: Not enough memory to convert '%1': an image of it is too large to hold.")
                         .arg(QDir::toNativeSeparators(source)));
            return 1;
        } catch (const std::exception &failure) {
            // A worker thread the system could not start, for one.
            printErr(QStringLiteral("ERROR: '%1' could not be converted: %2")
                         .arg(QDir::toNativeSeparators(source), QString::fromLocal8Bit(failure.what())));
            return 1;
        }
        // The first summary followed the reading; this one reports what the export added.
        printWarningSummary();
        // A damaged source does not stop the run: the next one is still converted, and only the
        // final exit code tells of the damage.
        if (readErrors > 0) {
            ++damagedSources;
            printErr(QStringLiteral("ERROR: '%1' was read with %2 error(s): %3 caption(s) written.")
                         .arg(QDir::toNativeSeparators(source))
                         .arg(readErrors)
                         .arg(written));
        }
        // Done after every source, before the next one is loaded into the same processor.
        sp.shutdown();
        // Also applies after the last source: its file is complete, but the run still ends with
        // the exit code of the signal.
        if (CancelSignals::received())
            return interruptedExit(source, true);
    }

    // Counts all sources of the run, including those that were read with errors.
    Console::out() << QStringLiteral("\nConversion of %1 file(s) finished\n").arg(run.sources.size()) << Qt::flush;
    return damagedSources > 0 ? 1 : 0;
}
