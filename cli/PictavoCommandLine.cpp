// Pictavo's command-line members: option table, usage text, option application and the batch conversion.
#include "gui/Pictavo.h"

#include <algorithm>
#include <cmath>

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
#include "core/SubPictureXML.h"
#include "core/Substream.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupXML.h"

struct Pictavo::CommandLineRun {
    QString sourceName;   // as typed
    QString targetName;   // as typed
    bool targetGiven = false;
    OutputMode outputMode = OutputMode::VOBSUB;
    QStringList sources;  // absolute
    QStringList targets;  // absolute, entry i belongs to sources entry i
    double moveRatio = -1.0;
};

namespace {

using Kind = CommandOptions::Kind;

// Caption times are signed 32-bit tick counts: a delay, minimum time or merge time beyond this
// could not be added to them without overflow.
constexpr double maxTicks = double(0x3FFFFFFF);
// Beyond these the sizes and frame lengths derived from a value no longer fit an int.
constexpr double maxFrameRate = 1000.0;
constexpr double maxScaleFactor = 1000.0;

void printOut(const QString &line)
{
    Console::printLine(Console::out(), line);
}

void printErr(const QString &line)
{
    Console::printLine(Console::err(), line);
}

// Whole text in base 10, blanks around it ignored.
bool readInt(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// Decimal number with a point; infinities and NaN are no numbers here.
bool readDouble(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

// Milliseconds as ticks, truncated; false when they do not fit a caption time.
bool readMilliseconds(const QString &text, double roundingTicks, int *ticks)
{
    double ms = 0;
    if (!readDouble(text, &ms))
        return false;
    const double t = std::trunc(ms * 90.0 + roundingTicks);
    if (std::fabs(t) > maxTicks)
        return false;
    *ticks = int(t);
    return true;
}

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QString normalised(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Both the path as given and, for a file that exists, the path with links resolved.
QStringList pathForms(const QString &path)
{
    QStringList forms{normalised(path)};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && canonical != forms.first())
        forms << canonical;
    return forms;
}

QString derivedName(const QFileInfo &file, const char *suffix)
{
    return file.absolutePath() + QDir::separator() + file.completeBaseName() + QLatin1String(suffix);
}

// A file the user marked read-only counts as protected even where we could write it anyway
// (as the superuser can): it is never overwritten behind the marking's back.
bool isWriteProtected(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // The mode bits only: the "user" flag asks whether we may write, which is always so for the superuser.
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return !info.isWritable() || !(info.permissions() & anyWrite);
}

// First of the files that exists and is write protected; empty for none.
QString firstProtected(const QStringList &files)
{
    for (const QString &file : files) {
        if (isWriteProtected(file))
            return file;
    }
    return QString();
}

} // namespace

void Pictavo::attachConsole()
{
    Console::attach();
}

void Pictavo::addCommandLineOptions()
{
    options = new CommandOptions(this);
    CommandOptions &o = *options;
    o.addSection(QStringLiteral("Options"));
    o.add(QStringLiteral("h"), QStringLiteral("\tList options"));
    o.alias(QStringLiteral("h"), QStringLiteral("help"));
    o.add(QStringLiteral("load-settings"), QStringLiteral("\tSet to load settings stored in INI file."));
    o.add(QStringLiteral("resolution"),
          QStringLiteral("\tSet resolution to 480, 576, 720 or 1080. Default: 576. \tSupported values: keep, ntsc=480, pal=576, 1440x1080."),
          Kind::Value);
    o.add(QStringLiteral("fps-source"),
          QStringLiteral("\tSynchronize source frame rate to <x>. Default: auto. \tSupported values: 24p=23.976, 25p=25, 30p=29.967."),
          Kind::Value);
    o.add(QStringLiteral("fps-target"),
          QStringLiteral("\tConvert the target frame rate to <x>. Default: keep. \tSupported values: 24p=23.976, 25p=25, 30p=29.967."),
          Kind::Value);
    o.add(QStringLiteral("delay"), QStringLiteral("\tSet delay in ms. Default: 0.0. "), Kind::Value);
    o.add(QStringLiteral("filter"),
          QStringLiteral("\tSet the filter to use for scaling. Default: bilinear. \tSupported values: bilinear, triangle, bicubic, bell, \tb-spline, hermite, lanczos3, mitchell."),
          Kind::Value);
    o.add(QStringLiteral("palette-mode"), QStringLiteral("\tPalette mode: keep, create, dither. Default: create. "), Kind::Value);
    o.add(QStringLiteral("minimum-time"), QStringLiteral("\tSet the minimum display time in ms. Default: 500."), Kind::Value);
    o.add(QStringLiteral("merge-time"), QStringLiteral("\tSet max time diff to merge subs in ms. Default: 200."), Kind::Value);
    o.add(QStringLiteral("move-in-ratio"), QStringLiteral("\tMove captions from inside screen ratio <x>."), Kind::Value, 1);
    o.add(QStringLiteral("move-out-ratio"), QStringLiteral("\tMove captions from outside screen ratio <x>."), Kind::Value, 1);
    o.add(QStringLiteral("move-y-offset"), QStringLiteral("\tSet optional +/- offset to move captions by."), Kind::Value);
    o.add(QStringLiteral("move-x"),
          QStringLiteral("\tMove captions horizontally from specified position. \tSupported values: left, right, center, origin."),
          Kind::Value);
    o.add(QStringLiteral("move-x-offset"), QStringLiteral("\tSet optional +/- offset to move captions by."), Kind::Value);
    o.add(QStringLiteral("crop-y"), QStringLiteral("\tCrop the upper/lower n lines. Default: 0"), Kind::Value);
    o.add(QStringLiteral("alpha-crop"), QStringLiteral("\tSet the alpha cropping threshold. Default: 10"), Kind::Value);
    o.add(QStringLiteral("scale-x"), QStringLiteral("\tScale captions horizontally by factor. Default 1.0."), Kind::Value);
    o.add(QStringLiteral("scale-y"), QStringLiteral("\tScale captions vertically by factor. Default 1.0."), Kind::Value);
    o.add(QStringLiteral("no-export-palette"), QStringLiteral("\tDo not export palette file."));
    o.add(QStringLiteral("export-palette"), QStringLiteral("\tExport target palette in PGCEdit format."));
    o.add(QStringLiteral("forced-only"), QStringLiteral("\tExport only forced subtitles."));
    o.add(QStringLiteral("force-all"),
          QStringLiteral("\tSet or clear the forced flag for all subpictures. \tSupported values: set/clear."), Kind::Value);
    o.add(QStringLiteral("swap"), QStringLiteral("\tSwap Cr/Cb components."));
    o.add(QStringLiteral("no-fix-invisible"), QStringLiteral("\tDo not fix zero alpha frame palette."));
    o.add(QStringLiteral("fix-invisible"), QStringLiteral("\tFix zero alpha frame palette."));
    o.add(QStringLiteral("no-verbatim"), QStringLiteral("\tSwitch off verbatim console output mode."));
    o.add(QStringLiteral("verbatim"), QStringLiteral("\tSwitch on verbatim console output mode."));
    o.addSection(QStringLiteral("Options only for SUB/IDX or SUP/IFO as target"));
    o.add(QStringLiteral("alpha-thr"), QStringLiteral("\tSet alpha threshold 0..255. Default 80."), Kind::Value);
    o.add(QStringLiteral("med-low-thr"), QStringLiteral("\tSet luminance low/med threshold 0..255."), Kind::Value);
    o.add(QStringLiteral("med-hi-thr"), QStringLiteral("\tSet luminance med/hi threshold 0..255."), Kind::Value);
    o.add(QStringLiteral("language"), QStringLiteral("\tSet language to <n>. Default: de (Vobsub Only)."), Kind::Value);
    o.add(QStringLiteral("palette-file"), QStringLiteral("\tLoad palette file <n>. Overrides default palette."), Kind::Value);
    o.addSection(QStringLiteral("Output"));
    o.add(QStringLiteral("o"), QStringLiteral("\tSpecify output file."), Kind::Value);
    o.alias(QStringLiteral("o"), QStringLiteral("output"));
}

void Pictavo::printUsage(QTextStream &stream)
{
    Console::printLine(stream, QString::fromUtf8(programNameVersion) + QLatin1Char(' ') + QString::fromUtf8(authors));
    Console::printLine(stream, QStringLiteral("Syntax:"));
    Console::printLine(stream, QStringLiteral("%1 [options] -o outfile infile").arg(QString::fromUtf8(programName).toLower()));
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
    if (positional.size() > 1) {
        printUsage(out);
        return 1;
    }
    if (options->count(QStringLiteral("h")) > 0) {
        printUsage(out);
        return 1;
    }
    if (options->showUnrecognizedWarning(err)) {
        printUsage(out);
        return 1;
    }

    if (options->given().isEmpty()) {
        // Nothing at all to go by (a lone "--"): the usage says how to call us.
        if (positional.isEmpty()) {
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

    printOut(QString::fromUtf8(programNameVersion));

    CommandLineRun run;
    run.sourceName = positional.value(0);
    if (auto code = resolveCommandLineFiles(run))
        return code;
    if (auto code = applyCommandLineOptions(run))
        return code;

    if (!run.targetGiven) {
        if (run.sources.size() == 1) {
            fromCommandLine = true;
            loadPath = run.sources.first();
            return std::nullopt;
        }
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
        const QString extension = QFileInfo(run.targetName).suffix();
        if (extension == QLatin1String("sup")) {
            run.outputMode = OutputMode::SUP_BD;
        } else if (extension == QLatin1String("sub") || extension == QLatin1String("idx")) {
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
    if (run.sourceName.contains(star)) {
        const QFileInfo pattern(run.sourceName);
        QFileInfoList matches;
        const QFileInfoList entries = QDir(pattern.absolutePath()).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo &entry : entries) {
            if (WildcardPattern::matches(pattern.fileName(), entry.fileName()))
                matches << entry;
        }
        // Name order, by code point: the same run converts the same files in the same order anywhere.
        std::sort(matches.begin(), matches.end(),
                  [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
        if (matches.isEmpty()) {
            printErr(QStringLiteral("ERROR: No match found for '%1'").arg(run.sourceName));
            return 1;
        }
        if (!run.targetName.contains(star)) {
            printErr(QStringLiteral("ERROR: No wildcards in target string!"));
            return 1;
        }
        for (const QFileInfo &match : std::as_const(matches)) {
            run.sources << match.absoluteFilePath();
            QString target = run.targetName;
            target.replace(star, match.completeBaseName());
            run.targets << QFileInfo(target).absoluteFilePath();
        }
        return std::nullopt;
    }

    if (!run.sourceName.isEmpty())
        run.sources << QFileInfo(run.sourceName).absoluteFilePath();
    QString target = run.targetName;
    if (target.contains(star))
        target.replace(star, QFileInfo(run.sourceName).completeBaseName());
    if (!target.isEmpty())
        run.targets << QFileInfo(target).absoluteFilePath();
    return std::nullopt;
}

std::optional<int> Pictavo::applyCommandLineOptions(CommandLineRun &run)
{
    CommandOptions &o = *options;
    auto given = [&o](const char *name) { return o.count(QString::fromLatin1(name)) > 0; };
    auto text = [&o](const char *name) { return o.value(QString::fromLatin1(name)); };
    auto lowered = [&o](const char *name) { return o.value(QString::fromLatin1(name)).toLower(); };

    loadSettings();
    subtitleProcessor = std::make_unique<SubtitleProcessor>(nullptr, settings.get(), given("load-settings"));
    SubtitleProcessor &sp = *subtitleProcessor;
    sp.setOutputMode(run.outputMode);

    int value = 0;
    if (given("alpha-thr")) {
        const QString t = text("alpha-thr");
        if (!readInt(t, &value) || value < 0 || value > 255) {
            printErr(QStringLiteral("ERROR: Illegal number range for alpha threshold: %1").arg(t));
            return 1;
        }
        cliAlphaThr = value;
        cliAlphaThrSet = true;
        printOut(QStringLiteral("OPTION: Set alpha threshold to %1").arg(t));
    }
    if (given("med-low-thr")) {
        const QString t = text("med-low-thr");
        if (!readInt(t, &value) || value < 0 || value > 255) {
            printErr(QStringLiteral("ERROR: Illegal number range for luminance: %1").arg(t));
            return 1;
        }
        cliLumLowMedThr = value;
        cliLumThrSet = true;
        printOut(QStringLiteral("OPTION: Set med/low luminance threshold to %1").arg(t));
    }
    if (given("med-hi-thr")) {
        const QString t = text("med-hi-thr");
        if (!readInt(t, &value) || value < 0 || value > 255) {
            printErr(QStringLiteral("ERROR: Illegal number range for luminance: %1").arg(t));
            return 1;
        }
        cliLumMedHiThr = value;
        cliLumThrSet = true;
        printOut(QStringLiteral("OPTION: Set med/hi luminance threshold to %1").arg(t));
    }

    if (given("resolution")) {
        const QString t = lowered("resolution");
        if (t == QLatin1String("keep")) {
            sp.convertResolution = false;
        } else {
            sp.convertResolution = true;
            int n = 0;
            if (!readInt(t, &n))
                n = -1;
            Resolution r;
            if (t == QLatin1String("pal") || n == 576) {
                r = Resolution::PAL;
            } else if (t == QLatin1String("ntsc") || n == 480) {
                r = Resolution::NTSC;
            } else if (t == QLatin1String("720p") || n == 720) {
                r = Resolution::HD_720;
            } else if (t == QLatin1String("1440x1080")) {
                r = Resolution::HD_1440x1080;
            } else if (t == QLatin1String("1080p") || n == 1080) {
                r = Resolution::HD_1080;
            } else {
                printErr(QStringLiteral("ERROR: Illegal resolution: %1").arg(t));
                return 1;
            }
            if (!given("fps-target")) {
                if (r == Resolution::PAL)
                    sp.setFPSTrg(25.0);
                else if (r == Resolution::NTSC)
                    sp.setFPSTrg(30000.0 / 1001.0);
                else
                    sp.setFPSTrg(24000.0 / 1001.0);
            }
            sp.resolutionTrg = r;
            printOut(QStringLiteral("OPTION: Set resolution to %1").arg(QString::fromUtf8(resolutionDescriptions[size_t(r)])));
        }
    }

    if (given("language")) {
        const QString t = text("language");
        const int row = languageRow(t, LanguageColumn::Iso639_1);
        if (row < 0) {
            printErr(QStringLiteral("ERROR: Unknown language %1").arg(t));
            printErr(QStringLiteral("Use one of the following 2 character codes:"));
            for (const LanguageRow &language : languages)
                printErr(QStringLiteral("    %1 - %2").arg(QString::fromUtf8(language[1]), QString::fromUtf8(language[0])));
            return 1;
        }
        cliLanguageIdx = row;
        cliLanguageSet = true;
        printOut(QStringLiteral("OPTION: Set language to %1 (%2)")
                     .arg(QString::fromUtf8(languages[size_t(row)][0]), QString::fromUtf8(languages[size_t(row)][1])));
    }

    if (given("palette-file")) {
        const QString path = text("palette-file");
        if (!QFileInfo(path).isFile()) {
            printErr(QStringLiteral("ERROR: No palette file found at: %1").arg(path));
            return 1;
        }
        QSettings file(path, QSettings::IniFormat);
        if (!file.allKeys().contains(QStringLiteral("Color_0"))) {
            printErr(QStringLiteral("ERROR: Not a valid palette file"));
            return 1;
        }
        cliPaletteSet = true;
        cliPalette = std::make_unique<Palette>(*sp.defaultDVDPalette);
        for (int i = 0; i < 16; ++i) {
            const QStringList parts = file.value(QStringLiteral("Color_%1").arg(i),
                                                 QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")})
                                          .toStringList();
            if (parts.size() < 3)
                continue;
            const int red = parts.at(0).trimmed().toInt();
            const int green = parts.at(1).trimmed().toInt();
            const int blue = parts.at(2).trimmed().toInt();
            auto inRange = [](int c) { return c >= 0 && c <= 255; };
            if (inRange(red) && inRange(green) && inRange(blue))
                cliPalette->setColor(i, QColor(red, green, blue, 0));
            else
                cliPalette->setColor(i, QColor(0, 0, 0, 255));
        }
        printOut(QStringLiteral("OPTION: Loaded palette from %1").arg(path));
    }

    if (given("forced-only")) {
        sp.exportForced = true;
        printOut(QStringLiteral("OPTION: Exporting only forced subtitles."));
    }
    if (given("swap")) {
        sp.swapCrCb = true;
        printOut(QStringLiteral("OPTION: Swapping Cr/Cb components."));
    }

    if (given("fps-source")) {
        QString t = lowered("fps-source");
        if (t != QLatin1String("auto")) {
            const double rate = getFPS(t);
            if (!(rate > 0) || rate > maxFrameRate) {
                printErr(QStringLiteral("ERROR: Invalid source framerate: %1").arg(t));
                return 1;
            }
            sp.fpsSrc = rate;
            sp.fpsSrcSet = true;
            sp.fpsSrcCertain = true;
        }
        printOut(QStringLiteral("OPTION: synchronize target framerate to %1").arg(t));
    }
    if (given("fps-target")) {
        QString t = lowered("fps-target");
        if (t != QLatin1String("keep")) {
            const double rate = getFPS(t);
            if (!(rate > 0) || rate > maxFrameRate) {
                printErr(QStringLiteral("ERROR: Invalid target framerate: %1").arg(t));
                return 1;
            }
            sp.keepFps = false;
            sp.convertFPS = true;
            sp.setFPSTrg(rate);
            printOut(QStringLiteral("OPTION: Converting framerate from %1fps to %2fps").arg(number(sp.fpsSrc), number(sp.fpsTrg)));
        }
    }

    if (given("delay")) {
        const QString t = text("delay");
        int ticks = 0;
        if (!readMilliseconds(t, 0.0, &ticks)) {
            printErr(QStringLiteral("ERROR: Illegal delay value: %1").arg(t));
            return 1;
        }
        sp.delayPTS = sp.syncTimePTS(ticks, sp.fpsTrg);
        printOut(QStringLiteral("OPTION: Set delay to %1").arg(number(sp.delayPTS / 90.0)));
    }
    if (given("minimum-time")) {
        const QString t = text("minimum-time");
        int ticks = 0;
        if (!readMilliseconds(t, 0.0, &ticks)) {
            printErr(QStringLiteral("ERROR: Illegal value for minimum display time: %1").arg(t));
            return 1;
        }
        sp.minTimePTS = sp.syncTimePTS(ticks, sp.fpsTrg);
        sp.fixShortFrames = true;
        printOut(QStringLiteral("OPTION: Set minimum display time to %1").arg(number(sp.minTimePTS / 90.0)));
    }

    if (given("move-in-ratio") || given("move-out-ratio")) {
        const bool inside = given("move-in-ratio");
        const QString t = inside ? text("move-in-ratio") : text("move-out-ratio");
        sp.setMoveModeY(inside ? MoveModeY::INSIDE : MoveModeY::OUTSIDE);
        double ratio = 0;
        if (!readDouble(t, &ratio) || !(ratio > 16.0 / 9.0)) {
            printErr(QStringLiteral("ERROR: Invalid screen ratio: %1").arg(t));
            return 1;
        }
        if (given("move-y-offset")) {
            const QString offset = text("move-y-offset");
            if (!readInt(offset, &value)) {
                printErr(QStringLiteral("ERROR: Invalid pixel offset: %1").arg(offset));
                return 1;
            }
            sp.moveOffsetY = value;
        }
        run.moveRatio = ratio;
        printOut(QStringLiteral("OPTION: Moving captions %1 %2:1 plus/minus %3 pixels")
                     .arg(inside ? QStringLiteral("inside") : QStringLiteral("outside"), number(ratio))
                     .arg(sp.moveOffsetY));
    }
    if (given("move-x")) {
        const QString t = lowered("move-x");
        MoveModeX mode;
        if (t == QLatin1String("left")) {
            mode = MoveModeX::LEFT;
        } else if (t == QLatin1String("right")) {
            mode = MoveModeX::RIGHT;
        } else if (t == QLatin1String("center")) {
            mode = MoveModeX::CENTER;
        } else if (t == QLatin1String("origin")) {
            mode = MoveModeX::ORIGIN;
        } else {
            printErr(QStringLiteral("ERROR: Invalid moveX command: %1").arg(t));
            return 1;
        }
        sp.setMoveModeX(mode);
        if (given("move-x-offset")) {
            const QString offset = lowered("move-x-offset");
            if (!readInt(offset, &value)) {
                printErr(QStringLiteral("ERROR: Invalid pixel offset: %1").arg(offset));
                return 1;
            }
            sp.moveOffsetX = value;
        }
        printOut(QStringLiteral("OPTION: Moving captions to the %1 plus/minus %2 pixels").arg(t).arg(sp.moveOffsetX));
    }

    if (given("crop-y")) {
        const QString t = text("crop-y");
        // Also refused: a crop that leaves no line of the target frame. The run goes on uncropped.
        if (!readInt(t, &value) || value <= 0 || !sp.setCropOfsY(value))
            printErr(QStringLiteral("ERROR: Invalid crop y value: %1").arg(t));
    }

    if (given("palette-mode")) {
        const QString t = lowered("palette-mode");
        if (t == QLatin1String("keep")) {
            sp.setPaletteMode(PaletteMode::KEEP_EXISTING);
        } else if (t == QLatin1String("create")) {
            sp.setPaletteMode(PaletteMode::CREATE_NEW);
        } else if (t == QLatin1String("dither")) {
            sp.setPaletteMode(PaletteMode::CREATE_DITHERED);
        } else {
            printErr(QStringLiteral("ERROR: Invalid palette mode: %1").arg(t));
            return 1;
        }
        printOut(QStringLiteral("OPTION: Set palette mode to %1").arg(t));
    }

    if (given("verbatim")) {
        sp.setVerbatim(true);
        printOut(QStringLiteral("OPTION: Enabled verbatim output."));
    }
    if (given("no-verbatim")) {
        sp.setVerbatim(false);
        printOut(QStringLiteral("OPTION: Disabled verbatim output."));
    }

    if (given("filter")) {
        QString t = lowered("filter");
        if (!t.isEmpty())
            t[0] = t.at(0).toUpper();
        int filter = -1;
        for (size_t k = 0; k < scalingFilterNames.size(); ++k) {
            if (t.compare(QString::fromUtf8(scalingFilterNames[k]), Qt::CaseInsensitive) == 0) {
                filter = int(k);
                break;
            }
        }
        if (filter < 0) {
            printErr(QStringLiteral("ERROR: Invalid scaling filter: %1").arg(t));
            return 1;
        }
        sp.setScalingFilter(filter);
        printOut(QStringLiteral("OPTION: Set scaling filter to: %1").arg(QString::fromUtf8(scalingFilterNames[size_t(filter)])));
    }

    if (given("merge-time")) {
        const QString t = text("merge-time");
        int ticks = 0;
        if (!readMilliseconds(t, 0.5, &ticks)) {
            printErr(QStringLiteral("ERROR: Illegal value for maximum merge time: %1").arg(t));
            return 1;
        }
        sp.mergePTSdiff = ticks;
        if (sp.settings)
            sp.settings->setValue(QStringLiteral("mergePTSdiff"), ticks);
        printOut(QStringLiteral("OPTION: Set maximum merge time to %1").arg(number(ticks / 90.0)));
    }

    if (given("scale-x") || given("scale-y")) {
        double x = 1.0;
        double y = 1.0;
        // Factors are not limited to the dialog's range, only to what keeps image sizes in an int.
        auto usable = [](double f) { return f > 0 && f <= maxScaleFactor; };
        if (given("scale-x")) {
            const QString t = text("scale-x");
            if (!readDouble(t, &x) || !usable(x)) {
                printErr(QStringLiteral("ERROR: Invalid x scaling factor: %1").arg(t));
                return 1;
            }
        }
        if (given("scale-y")) {
            const QString t = text("scale-y");
            if (!readDouble(t, &y) || !usable(y)) {
                printErr(QStringLiteral("ERROR: Invalid y scaling factor: %1").arg(t));
                return 1;
            }
        }
        sp.freeScaleX = x;
        sp.freeScaleY = y;
        sp.applyFreeScale = true;
        printOut(QStringLiteral("OPTION: Set free scaling factors to %1, %2").arg(number(x), number(y)));
    }

    if (given("alpha-crop")) {
        const QString t = text("alpha-crop");
        if (!readInt(t, &value) || value < 0 || value > 255) {
            printErr(QStringLiteral("ERROR: Illegal number range for alpha cropping threshold: %1").arg(t));
            return 1;
        }
        sp.alphaCrop = value;
        if (sp.settings)
            sp.settings->setValue(QStringLiteral("alphaCrop"), value);
        printOut(QStringLiteral("OPTION: Set alpha cropping threshold to %1").arg(t));
    }

    if (given("export-palette")) {
        sp.setWritePGCEditPal(true);
        printOut(QStringLiteral("OPTION: Export target palette in PGCEDit text format"));
    }
    if (given("no-export-palette"))
        sp.setWritePGCEditPal(false);
    if (given("fix-invisible")) {
        sp.setFixZeroAlpha(true);
        printOut(QStringLiteral("OPTION: Fix zero alpha frame palette for SUB/IDX and SUP/IFO"));
    }
    if (given("no-fix-invisible"))
        sp.setFixZeroAlpha(false);

    if (given("force-all")) {
        const QString t = lowered("force-all");
        if (t == QLatin1String("set")) {
            sp.forceAll = ForceAll::SET;
        } else if (t == QLatin1String("clear")) {
            sp.forceAll = ForceAll::CLEAR;
        } else {
            printErr(QStringLiteral("Invalid set state: %1").arg(t));
            return 1;
        }
        printOut(QStringLiteral("OPTION: Set forced state of all captions to: %1").arg(t));
    }
    return std::nullopt;
}

namespace {

// The files a source is read from, as the engine's detection picks the reader (the images of a BDN
// XML file are known only once it is read).
QStringList sourceFilesOf(SubtitleProcessor &engine, const QString &source)
{
    const QFileInfo info(source);
    const QString suffix = info.suffix().toLower();
    const QByteArray id = engine.readFileID(source, 4);
    const StreamType type = id.isEmpty() ? StreamType::UNSUPPORTED : SubtitleProcessor::getStreamType(id);
    QStringList files{source};
    if (type == StreamType::XML || suffix == QLatin1String("xml"))
        return files;
    if (type == StreamType::SUB || type == StreamType::IDX || suffix == QLatin1String("idx"))
        return files << derivedName(info, ".idx") << derivedName(info, ".sub");
    if (type == StreamType::SUP_BD)
        return files;
    // DVD SUP with its IFO, either way round.
    files << derivedName(info, ".sup");
    const QString ifo = derivedName(info, ".ifo");
    if (type == StreamType::IFO || suffix == QLatin1String("ifo") || QFileInfo::exists(ifo))
        files << ifo;
    return files;
}

// The first target file that is one of the given source files; empty for none.
QString overlap(const QStringList &targetFiles, const QSet<QString> &sourceForms)
{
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
    for (const QString &file : files) {
        for (const QString &form : pathForms(file))
            set.insert(form);
    }
}

} // namespace

int Pictavo::convertCommandLineFiles(CommandLineRun &run)
{
    SubtitleProcessor &sp = *subtitleProcessor;
    const QString formatName = QString::fromUtf8(outputModeNames[size_t(sp.outputMode)]);

    // No target of the run may be a file some source of the run is read from: it would be
    // destroyed before or while it is read.
    QSet<QString> runSources;
    for (const QString &source : std::as_const(run.sources))
        addForms(runSources, sourceFilesOf(sp, source));
    for (const QString &target : std::as_const(run.targets)) {
        const QString clash = overlap(SubtitleProcessor::exportFileNames(target, sp.outputMode, sp.writePGCEditPal, 0), runSources);
        if (!clash.isEmpty()) {
            printErr(QStringLiteral("ERROR: Target file '%1' is a source file of this run.").arg(QDir::toNativeSeparators(clash)));
            return 1;
        }
    }

    for (qsizetype i = 0; i < run.sources.size(); ++i) {
        sp.cliMode = true;
        sp.active = true;
        const QString source = run.sources.at(i);
        const QString target = run.targets.value(i);
        Console::out() << QStringLiteral("\nConverting %1\n").arg(formatName) << Qt::flush;
        try {
            if (!QFileInfo::exists(source)) {
                printErr(QStringLiteral("ERROR: File '%1' does not exist.").arg(QDir::toNativeSeparators(source)));
                return 1;
            }
            // The reader is chosen as the window chooses it (the engine's own detection, with its
            // suffix rules); what it can only fail on is refused here with a plain message.
            const QString suffix = QFileInfo(source).suffix().toLower();
            const QByteArray id = sp.readFileID(source, 4);
            const StreamType type = id.isEmpty() ? StreamType::UNSUPPORTED : SubtitleProcessor::getStreamType(id);
            if (type == StreamType::UNSUPPORTED && suffix != QLatin1String("xml") && suffix != QLatin1String("idx")
                && suffix != QLatin1String("ifo")) {
                printErr(QStringLiteral("File '%1' is not a supported subtitle stream.").arg(QDir::toNativeSeparators(source)));
                return 1;
            }

            const QStringList targetFiles = SubtitleProcessor::exportFileNames(target, sp.outputMode, sp.writePGCEditPal, 0);
            const QString protectedFile = firstProtected(targetFiles);
            if (!protectedFile.isEmpty()) {
                printErr(QStringLiteral("Target file '%1' is write protected.").arg(QDir::toNativeSeparators(protectedFile)));
                return 1;
            }

            sp.fileName = source;
            sp.ifoFileName.clear();
            QString readError;
            const QMetaObject::Connection finished = connect(
                &sp, &SubtitleProcessor::loadingSubtitleFinished, this,
                [&readError](const QString &errorText) { readError = errorText; }, Qt::DirectConnection);
            sp.readSubtitleStream();
            disconnect(finished);
            if (!readError.isEmpty())
                throw readError;
            printWarningSummary();

            sp.scanSubtitles();
            if (sp.moveModeX != MoveModeX::KEEP || sp.moveModeY != MoveModeY::KEEP) {
                sp.cineBarFactor = (1.0 - (16.0 / 9.0) / run.moveRatio) / 2.0;
                sp.moveAllToBounds();
            }
            if (sp.exportForced && sp.getNumForcedFrames() == 0) {
                printErr(QStringLiteral("No forced subtitles found."));
                return 1;
            }

            QVector<int> luminance = sp.getLuminanceThreshold();
            // A threshold given as 0 is a threshold too: the option's line said it is set.
            if (cliLumMedHiThr >= 0)
                luminance[0] = cliLumMedHiThr;
            if (cliLumLowMedThr >= 0)
                luminance[1] = cliLumLowMedThr;
            sp.luminanceThreshold = luminance;
            if (cliAlphaThrSet)
                sp.alphaThreshold = cliAlphaThr;
            if (cliLanguageSet)
                sp.languageIdx = cliLanguageIdx;
            if (cliPaletteSet && cliPalette)
                sp.importedDVDPalette = std::make_unique<Palette>(*cliPalette);

            if (sp.outputMode == OutputMode::XML) {
                const int count = sp.exportForced ? sp.countForcedIncluded() : sp.countIncluded();
                const QStringList images = SubtitleProcessor::exportFileNames(target, sp.outputMode, false, count).mid(0, count);
                const QString protectedImage = firstProtected(images);
                if (!protectedImage.isEmpty()) {
                    printErr(QStringLiteral("Target file '%1' is write protected.").arg(QDir::toNativeSeparators(protectedImage)));
                    return 1;
                }
                if (sp.inputMode == InputMode::XML && sp.substream) {
                    QStringList sourceImages;
                    for (int k = 0; k < sp.substream->getNumFrames(); ++k) {
                        if (auto *caption = dynamic_cast<SubPictureXML *>(sp.substream->getSubPicture(k)))
                            sourceImages << caption->fileName;
                    }
                    QSet<QString> forms;
                    addForms(forms, sourceImages);
                    const QString clash = overlap(images, forms);
                    if (!clash.isEmpty()) {
                        printErr(QStringLiteral("ERROR: Target file '%1' is a source file of this run.")
                                     .arg(QDir::toNativeSeparators(clash)));
                        return 1;
                    }
                }
            }

            const QString targetDir = QFileInfo(target).absolutePath();
            if (!QDir().mkpath(targetDir)) {
                printErr(QStringLiteral("ERROR: Target folder '%1' can not be created.").arg(QDir::toNativeSeparators(targetDir)));
                return 1;
            }
            sp.writeSub(target);
        } catch (const QString &message) {
            QString shown = message;
            while (shown.endsWith(QLatin1Char('\n')))
                shown.chop(1);
            printErr(QStringLiteral("ERROR: %1").arg(shown));
            return 1;
        }
        printWarningSummary();
        sp.shutdown();
    }

    Console::out() << QStringLiteral("\nConversion of %1 file(s) finished\n").arg(run.sources.size()) << Qt::flush;
    return 0;
}
