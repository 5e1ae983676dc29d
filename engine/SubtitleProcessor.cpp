// The engine object itself: construction, stored options, recent files, logging and progress.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <utility>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QSettings>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/ScalingFilters.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Bitmap.h"
#include "core/ErasePatch.h"
#include "core/PaletteBitmap.h"
#include "core/SubPictureXML.h"
#include "core/Substream.h"
#include "core/TimeUtil.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SubstreamDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupHD.h"
#include "streams/hd/SupXML.h"

namespace {

const double fpsNtscFilm = 24000.0 / 1001.0;
const double fpsNtsc = 30000.0 / 1001.0;
const double fpsNtscField = 60000.0 / 1001.0;

// Stored recent files beyond this are kept when read, but addRecent trims back one at a time.
const int maxRecentFiles = 5;

const QString recentKeyWord = QStringLiteral("recent");

QString recentKey(int index)
{
    return QStringLiteral("recent_%1").arg(index);
}

// Position of name in one of the shared name lists (exact, case-sensitive); -1 when absent.
template <typename Table>
int indexOfName(const Table &table, const QString &name)
{
    int index = 0;
    for (const auto &entry : table) {
        if (name == entry)
            return index;
        ++index;
    }
    return -1;
}

template <typename Table>
bool isIndexOf(const Table &table, int index)
{
    return index >= 0 && index < int(std::size(table));
}

// Frame rates and scale factors are used only when finite and above 0: a damaged store or a
// hostile stream must not leave the engine dividing by zero or snapping to a negative frame length.
bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

bool readFrameRate(const QSettings &settings, const QString &key, double &fps)
{
    if (!settings.contains(key))
        return false;
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !isPositiveFinite(value))
        return false;
    fps = value;
    return true;
}

// Standard output takes 8-bit Latin-1; anything beyond it becomes one '?' per character.
QByteArray toLatin1Text(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += '?';
            ++i;
        } else {
            out += c.unicode() <= 0xff ? char(c.unicode()) : '?';
        }
    }
    return out;
}

} // namespace

SubtitleProcessor::SubtitleProcessor(QWidget *mainWindow, QSettings *settings, bool loadSettings)
    : QObject(nullptr)
    , mainWindow(mainWindow)
    , settings(settings)
    , defaultDVDPalette(std::make_unique<Palette>(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true))
    , currentDVDPalette(std::make_unique<Palette>(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true))
{
    if (loadSettings && settings)
        this->loadSettings();
}

SubtitleProcessor::~SubtitleProcessor()
{
    qDeleteAll(trgSubPictures);
}

void SubtitleProcessor::syncSettings()
{
    if (settings)
        settings->sync();
}

void SubtitleProcessor::shutdown()
{
    syncSettings();
}

void SubtitleProcessor::loadSettings()
{
    verbatim = settings->value(QStringLiteral("verbatim"), false).toBool();
    writePGCEditPal = settings->value(QStringLiteral("writePGCEditPal"), false).toBool();
    mergePTSdiff = settings->value(QStringLiteral("mergePTSdiff"), 18000).toInt();
    alphaCrop = settings->value(QStringLiteral("alphaCrop"), 14).toInt();
    fixZeroAlpha = settings->value(QStringLiteral("fixZeroAlpha"), false).toBool();

    // A name that is not in its list (a hand-edited or damaged file) keeps the current value:
    // these members select table rows and code paths later on.
    const int filter = indexOfName(scalingFilterNames,
        settings->value(QStringLiteral("filter"), QString(scalingFilterNames[0])).toString());
    if (filter >= 0)
        filterIndex = filter;
    scalingFilter = ScalingFilters::getFilter(filterIndex);

    const int palette = indexOfName(paletteModeNames,
        settings->value(QStringLiteral("paletteMode"), QString(paletteModeNames[0])).toString());
    if (palette >= 0)
        paletteMode = PaletteMode(palette);

    const int output = indexOfName(outputModeNames,
        settings->value(QStringLiteral("outputMode"), QString(outputModeNames[0])).toString());
    if (output >= 0)
        outputMode = OutputMode(output);

    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        if (!key.contains(recentKeyWord))
            continue;
        const QString file = settings->value(key, QString()).toString();
        if (!file.isEmpty())
            recentFiles.append(file);
    }

    convertResolution = settings->value(QStringLiteral("convertResolution"), convertResolution).toBool();
    if (convertResolution)
        resolutionTrg = loadResolutionTrg();

    convertFPS = settings->value(QStringLiteral("convertFPS"), convertFPS).toBool();
    if (convertFPS) {
        if (!fpsSrcCertain)
            readFrameRate(*settings, QStringLiteral("fpsSrc"), fpsSrc);
        readFrameRate(*settings, QStringLiteral("fpsTrg"), fpsTrg);
    }

    delayPTS = settings->value(QStringLiteral("delayPTS"), delayPTS).toInt();
    fixShortFrames = settings->value(QStringLiteral("fixShortFrames"), fixShortFrames).toBool();
    minTimePTS = settings->value(QStringLiteral("minTimePTS"), minTimePTS).toInt();

    applyFreeScale = settings->value(QStringLiteral("applyFreeScale"), applyFreeScale).toBool();
    if (applyFreeScale) {
        // A factor of 0 or below would make every image vanish and divide a later rebuild by 0.
        const double x = settings->value(QStringLiteral("freeScaleX"), freeScaleX).toDouble();
        const double y = settings->value(QStringLiteral("freeScaleY"), freeScaleY).toDouble();
        if (isPositiveFinite(x))
            freeScaleX = x;
        if (isPositiveFinite(y))
            freeScaleY = y;
    }
}

void SubtitleProcessor::setOutputMode(OutputMode mode)
{
    if (!isIndexOf(outputModeNames, int(mode)))
        return;
    outputMode = mode;
    if (settings)
        settings->setValue(QStringLiteral("outputMode"), QString(outputModeNames[int(mode)]));
}

void SubtitleProcessor::setPaletteMode(PaletteMode mode)
{
    if (!isIndexOf(paletteModeNames, int(mode)))
        return;
    paletteMode = mode;
    if (settings)
        settings->setValue(QStringLiteral("paletteMode"), QString(paletteModeNames[int(mode)]));
}

void SubtitleProcessor::setScalingFilter(int filter)
{
    if (!isIndexOf(scalingFilterNames, filter))
        return;
    filterIndex = filter;
    scalingFilter = ScalingFilters::getFilter(filter);
    if (settings)
        settings->setValue(QStringLiteral("filter"), QString(scalingFilterNames[filter]));
}

void SubtitleProcessor::setVerbatim(bool value)
{
    verbatim = value;
    if (settings)
        settings->setValue(QStringLiteral("verbatim"), value);
}

void SubtitleProcessor::setFixZeroAlpha(bool value)
{
    fixZeroAlpha = value;
    if (settings)
        settings->setValue(QStringLiteral("fixZeroAlpha"), value);
}

void SubtitleProcessor::setWritePGCEditPal(bool value)
{
    writePGCEditPal = value;
    if (settings)
        settings->setValue(QStringLiteral("writePGCEditPal"), value);
}

void SubtitleProcessor::setMoveModeX(MoveModeX mode)
{
    moveModeX = mode;
    moveCaptions = mode != MoveModeX::KEEP || moveModeY != MoveModeY::KEEP;
}

void SubtitleProcessor::setMoveModeY(MoveModeY mode)
{
    moveModeY = mode;
    moveCaptions = mode != MoveModeY::KEEP || moveModeX != MoveModeX::KEEP;
}

void SubtitleProcessor::storeFreeScale(double x, double y)
{
    if (!settings)
        return;
    settings->setValue(QStringLiteral("freeScaleX"), std::clamp(x, minFreeScale, maxFreeScale));
    settings->setValue(QStringLiteral("freeScaleY"), std::clamp(y, minFreeScale, maxFreeScale));
}

double SubtitleProcessor::loadFpsSrc() const
{
    double fps = fpsSrc;
    if (settings)
        readFrameRate(*settings, QStringLiteral("fpsSrc"), fps);
    return fps;
}

double SubtitleProcessor::loadFpsTrg() const
{
    double fps = fpsTrg;
    if (settings)
        readFrameRate(*settings, QStringLiteral("fpsTrg"), fps);
    return fps;
}

int SubtitleProcessor::loadDelayPTS() const
{
    return settings ? settings->value(QStringLiteral("delayPTS"), delayPTS).toInt() : delayPTS;
}

bool SubtitleProcessor::loadConvertFPS() const
{
    return settings ? settings->value(QStringLiteral("convertFPS"), convertFPS).toBool() : convertFPS;
}

double SubtitleProcessor::loadFreeScaleX() const
{
    return settings ? settings->value(QStringLiteral("freeScaleX"), freeScaleX).toDouble() : freeScaleX;
}

double SubtitleProcessor::loadFreeScaleY() const
{
    return settings ? settings->value(QStringLiteral("freeScaleY"), freeScaleY).toDouble() : freeScaleY;
}

int SubtitleProcessor::loadMinTimePTS() const
{
    return settings ? settings->value(QStringLiteral("minTimePTS"), minTimePTS).toInt() : minTimePTS;
}

Resolution SubtitleProcessor::loadResolutionTrg() const
{
    if (!settings)
        return resolutionTrg;
    const int index = indexOfName(resolutionDescriptions,
        settings->value(QStringLiteral("resolutionTrg"), getResolutionDescription(resolutionTrg)).toString());
    // An unknown name would select no row of the screen-size table: keep the current resolution.
    return index >= 0 ? Resolution(index) : resolutionTrg;
}

bool SubtitleProcessor::loadApplyFreeScale() const
{
    return settings ? settings->value(QStringLiteral("applyFreeScale"), applyFreeScale).toBool() : applyFreeScale;
}

bool SubtitleProcessor::loadFixShortFrames() const
{
    return settings ? settings->value(QStringLiteral("fixShortFrames"), fixShortFrames).toBool() : fixShortFrames;
}

bool SubtitleProcessor::loadConvertResolution() const
{
    return settings ? settings->value(QStringLiteral("convertResolution"), convertResolution).toBool()
                    : convertResolution;
}

QVector<int> SubtitleProcessor::getLuminanceThreshold() const
{
    return luminanceThreshold;
}

void SubtitleProcessor::writeRecentKeys()
{
    if (!settings)
        return;
    for (int i = 0; i < recentFiles.size(); ++i)
        settings->setValue(recentKey(i), recentFiles.at(i));
}

void SubtitleProcessor::addRecent(const QString &fileName)
{
    if (recentFiles.contains(fileName))
        return;
    recentFiles.prepend(fileName);
    if (recentFiles.size() > maxRecentFiles)
        recentFiles.removeLast();
    writeRecentKeys();
}

void SubtitleProcessor::removeRecent(const QString &fileName)
{
    recentFiles.removeOne(fileName);
    if (!settings)
        return;

    // Only the keys that are read as recent files: another key holding the same path (the
    // window's last loaded file) is not the recent entry and must survive.
    QString storedKey;
    const QStringList keys = settings->allKeys();
    for (const QString &key : keys) {
        if (key.contains(recentKeyWord) && settings->value(key).toString() == fileName)
            storedKey = key;
    }
    if (storedKey.isEmpty())
        return;

    settings->remove(storedKey);
    writeRecentKeys();
    settings->remove(recentKey(int(recentFiles.size())));
    settings->sync();
}

double SubtitleProcessor::getFPS(QString &text)
{
    text = text.trimmed().toLower();

    struct NamedRate {
        const char *name;
        double fps;
    };
    static const NamedRate namedRates[] = {
        {"pal", 25.0}, {"25p", 25.0}, {"25", 25.0},
        {"ntsc", fpsNtsc}, {"30p", fpsNtsc}, {"29.97", fpsNtsc}, {"29.970", fpsNtsc},
        {"24p", fpsNtscFilm}, {"23.976", fpsNtscFilm},
        {"23.975", 23.975},
        {"24", 24.0},
        {"50i", 50.0}, {"50", 50.0},
        {"60i", fpsNtscField}, {"59.94", fpsNtscField},
    };
    for (const NamedRate &rate : namedRates) {
        if (text == QLatin1String(rate.name))
            return rate.fps;
    }

    bool ok = false;
    double value = text.toDouble(&ok);
    // "nan" and "inf" parse as numbers but name no frame rate.
    if (!ok || !std::isfinite(value))
        value = -1.0;

    // 23.975 comes first: a value within reach of both it and 24000/1001 means 23.975.
    static const double knownRates[] = {23.975, fpsNtscFilm, 24.0, 25.0, fpsNtsc, fpsNtscField, 50.0};
    for (const double rate : knownRates) {
        if (std::fabs(value - rate) < 0.001)
            return rate;
    }
    return value;
}

Resolution SubtitleProcessor::getResolution(const QString &name)
{
    if (name == QLatin1String("480i"))
        return Resolution::NTSC;
    if (name == QLatin1String("576i"))
        return Resolution::PAL;
    if (name == QLatin1String("720p"))
        return Resolution::HD_720;
    if (name == QLatin1String("1440x1080"))
        return Resolution::HD_1440x1080;
    return Resolution::HD_1080;
}

QVector<int> SubtitleProcessor::getResolutionDims(Resolution resolution)
{
    int row = int(resolution);
    if (row < int(Resolution::NTSC) || row > int(Resolution::HD_1440x1080))
        row = int(Resolution::HD_1080);
    return {resolutionSizes[row].first, resolutionSizes[row].second};
}

void SubtitleProcessor::setMaxProgress(int maximum)
{
    if (cliMode)
        return;
    maxProgress = maximum;
}

void SubtitleProcessor::setCurrentProgress(int position)
{
    if (cliMode || maxProgress <= 0)
        return;
    // Positions are byte offsets for the large readers: position * 100 overflows 32 bits
    // beyond about 21 MB.
    const qint64 percent64 = qint64(position) * 100 / maxProgress;
    const int percent = int(std::clamp<qint64>(percent64, INT_MIN, INT_MAX));
    if (percent <= lastProgress)
        return;
    lastProgress = percent;
    emit progressDialogValueChanged(percent);
}

void SubtitleProcessor::writeLog(const QString &text)
{
    if (mainWindow) {
        emit printText(text);
        return;
    }
    const QByteArray bytes = toLatin1Text(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void SubtitleProcessor::print(const QString &text)
{
    if (verbatim)
        writeLog(text);
}

void SubtitleProcessor::printX(const QString &text)
{
    writeLog(text);
}

void SubtitleProcessor::printError(const QString &text)
{
    ++errors;
    writeLog(QStringLiteral("ERROR: ") + text);
}

void SubtitleProcessor::printWarning(const QString &text)
{
    ++warnings;
    writeLog(QStringLiteral("WARNING: ") + text);
}

void SubtitleProcessor::onLanguageRead(const QString &text)
{
    emit addLanguage(text);
}

// Frame rates, loading and the target caption list

namespace {

// A caption longer than this without a usable end time is cut here.
const int maxRepairedDuration = 450000;

const char *const hdDvdRetryText = "SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n";

// Computed times and sizes saturate instead of overflowing: hostile times or factors must not
// reach undefined conversions.
int saturate(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Truncates toward zero, as every rule of the engine does.
int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

int roundHalfUp(double value)
{
    return saturate(value + 0.5);
}

// Division rounding toward minus infinity (divisor > 0): a negative time snaps like a positive one.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Screen ratio of the target to the source; 1 for a source screen of no size.
double screenRatio(int target, int source)
{
    return source > 0 ? double(target) / double(source) : 1.0;
}

// One direction of the sizing rule: scaled and cut to the screen, or the source size when the
// scaled one would be below minDim.
int scaledSize(double screenFactor, int sourceSize, double freeScale, int screen, int minDim)
{
    const int size = roundHalfUp(screenFactor * sourceSize * freeScale);
    if (size < minDim)
        return sourceSize;
    return std::min(size, screen);
}

// One direction of the placement rule: the source centre scaled to the target, then kept on the screen.
int placed(qint64 position, int size, int screen)
{
    if (position < 0)
        position = 0;
    else if (position + size > screen)
        position = qint64(screen) - size;
    return saturate(position);
}

int placedLikeSource(double screenFactor, int sourcePosition, int sourceScreen, int sourceSize, int screen,
                     int size)
{
    const qint64 position = qint64(roundHalfUp(screenFactor * sourcePosition))
        + (qint64(screen) - size - roundHalfUp(screenFactor * (double(sourceScreen) - sourceSize))) / 2;
    return placed(position, size, screen);
}

// Snapping by the third rule for times of 0 or more.
int snapToFrameStart(int pts, double fps)
{
    const double frame = 90000.0 / fps;
    const double limit = double(pts) + 0.5;
    double n = std::trunc(limit / frame);
    // The quotient may round across a boundary; settle n against the very products the result is
    // made of, so that a frame start, snapped again, finds its own frame.
    if ((n + 1.0) * frame <= limit)
        n += 1.0;
    else if (n > 0.0 && n * frame > limit)
        n -= 1.0;
    return saturate(n * frame + 0.5);
}

QString derivedName(const QFileInfo &info, const char *suffix)
{
    return info.absolutePath() + QDir::separator() + info.completeBaseName() + QLatin1String(suffix);
}

// The DVD stream behind inputMode, with its caption count; none when it is not loaded.
SubstreamDVD *loadedDvdStream(const SubtitleProcessor &engine, int index)
{
    if (engine.inputMode == InputMode::VOBSUB) {
        if (engine.subDVD && index >= 0 && index < engine.subDVD->getNumFrames())
            return engine.subDVD.get();
    } else if (engine.supDVD && index >= 0 && index < engine.supDVD->getNumFrames()) {
        return engine.supDVD.get();
    }
    return nullptr;
}

// A caption's four frame-palette values are nibbles of its control block: anything else cannot be written.
bool isFrameNibbles(const QVector<int> &values)
{
    return values.size() == 4
        && std::all_of(values.begin(), values.end(), [](int v) { return v >= 0 && v <= 15; });
}

} // namespace

int SubtitleProcessor::syncTimePTS(int pts, double fps)
{
    if (!isPositiveFinite(fps))
        return pts;
    if (fps == 25.0 || fps == fpsNtsc || fps == 24.0) {
        const qint64 frame = qint64(90000.0 / fps + 0.5);
        return saturate(frame * floorDiv(qint64(pts) + frame / 2, frame));
    }
    if (fps == fpsNtscFilm)
        return saturate(floorDiv(qint64(pts) * 4 + 7508, 15015) * 15015 / 4);
    // Mirrored for negative times (delays): they move toward zero and stay put when snapped again.
    if (pts < 0)
        return -snapToFrameStart(pts == INT_MIN ? INT_MAX : -pts, fps);
    return snapToFrameStart(pts, fps);
}

void SubtitleProcessor::setFPSTrg(double fps)
{
    if (!isPositiveFinite(fps))
        return;
    fpsTrg = fps;
    delayPTS = syncTimePTS(delayPTS, fps);
    minTimePTS = syncTimePTS(minTimePTS, fps);
}

double SubtitleProcessor::getDefaultFPS(Resolution resolution)
{
    switch (resolution) {
    case Resolution::NTSC:
        return fpsNtsc;
    case Resolution::PAL:
        return 25.0;
    default:
        return fpsNtscFilm;
    }
}

QVector<int> SubtitleProcessor::lookupResolutionDims(Resolution resolution)
{
    return getResolutionDims(resolution);
}

Resolution SubtitleProcessor::getResolutionForSize(int width, int height)
{
    for (int row = int(Resolution::NTSC); row <= int(Resolution::HD_1440x1080); ++row) {
        if (width <= resolutionSizes[size_t(row)].first && height <= resolutionSizes[size_t(row)].second)
            return Resolution(row);
    }
    return Resolution::HD_1080;
}

QByteArray SubtitleProcessor::readFileID(const QString &fileName, int minSize)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() < minSize)
        return QByteArray();
    return file.read(4);
}

StreamType SubtitleProcessor::getStreamType(const QByteArray &id)
{
    if (id.size() < 4)
        return StreamType::UNSUPPORTED;
    if (id.startsWith("PG"))
        return StreamType::SUP_BD;
    if (id.startsWith("SP"))
        return StreamType::SUP;
    if (id.startsWith(QByteArray::fromHex("000001ba")))
        return StreamType::SUB;
    if (id.startsWith("# Vo"))
        return StreamType::IDX;
    if (id.startsWith("<?xm"))
        return StreamType::XML;
    if (id.startsWith("DVDV"))
        return StreamType::IFO;
    return StreamType::UNSUPPORTED;
}

void SubtitleProcessor::readSubtitleStream()
{
    QString errorText;
    emit windowTitleChanged(QString::fromUtf8(programNameVersion) + QStringLiteral(" - ")
                            + QDir::toNativeSeparators(fileName));

    const QFileInfo info(fileName);
    const QString suffix = info.suffix().toLower();
    const QByteArray id = readFileID(fileName, 4);
    const StreamType type = id.isEmpty() ? StreamType::UNSUPPORTED : getStreamType(id);

    maxProgress = int(std::clamp<qint64>(info.size(), 0, INT_MAX));
    lastProgress = 0;
    emit progressDialogTitleChanged(QStringLiteral("Loading"));
    emit progressDialogTextChanged(QStringLiteral("Loading subtitle stream"));
    emit progressDialogVisibilityChanged(true);

    try {
        if (type == StreamType::XML || suffix == QLatin1String("xml")) {
            readXml();
        } else if (type == StreamType::SUB || type == StreamType::IDX || suffix == QLatin1String("idx")) {
            readDVDSubStream(type, true);
        } else if (type == StreamType::IFO || suffix == QLatin1String("ifo") || !ifoFileName.isEmpty()) {
            readDVDSubStream(type, false);
        } else if (type == StreamType::SUP_BD) {
            readSup();
        } else {
            const QString ifo = QStringLiteral("%1/%2.ifo").arg(info.absolutePath(), info.completeBaseName());
            if (QFile::exists(ifo)) {
                readDVDSubStream(StreamType::IFO, false);
            } else {
                // DVD and HD-DVD SUP files share their identifier: only the DVD reader can tell.
                bool rejected = false;
                try {
                    readDVDSubStream(type, false);
                } catch (const QString &) {
                    rejected = true;
                }
                if (rejected) {
                    printX(QString::fromLatin1(hdDvdRetryText));
                    readSup();
                }
            }
        }
    } catch (const QString &text) {
        errorText = text;
    }

    emit progressDialogVisibilityChanged(false);
    emit loadingSubtitleFinished(errorText);
}

void SubtitleProcessor::readDVDSubStream(StreamType streamType, bool isVobSub)
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;
    const QFileInfo info(fileName);

    // The new stream is installed only once it is read and its first caption decodes: until then
    // the loaded stream, its target list and everything derived from it stay as they were.
    SubstreamDVD *dvd = nullptr;
    if (isVobSub) {
        QString subName;
        QString idxName;
        if (streamType == StreamType::SUB) {
            subName = fileName;
            idxName = derivedName(info, ".idx");
        } else {
            idxName = fileName;
            subName = derivedName(info, ".sub");
        }
        auto stream = std::make_shared<SubDVD>(subName, idxName, this);
        connect(stream.get(), &SubDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.get(), &SubDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        connect(stream.get(), &SubDVD::addLanguage, this, &SubtitleProcessor::onLanguageRead);
        stream->readIdx(languageIdxRead);
        stream->readAllSubFrames();
        stream->decode(0);

        subDVD = stream;
        substream = stream;
        inputMode = InputMode::VOBSUB;
        languageIdxLoaded = stream->langIdx;
        sourceFileNames = QStringList{subName, idxName};
        dvd = stream.get();
    } else {
        QString supName;
        QString ifoName;
        if (info.suffix() == QLatin1String("sup")) {
            supName = fileName;
            if (!ifoFileName.isEmpty()) {
                ifoName = ifoFileName;
            } else {
                ifoName = derivedName(info, ".ifo");
                if (!QFile::exists(ifoName)) {
                    printWarning(QStringLiteral("No IFO file specified.  Assuming 720x576 and 25fps.\n"));
                    ifoName = supName;
                }
            }
        } else {
            ifoName = fileName;
            supName = derivedName(info, ".sup");
        }
        auto stream = std::make_shared<SupDVD>(supName, ifoName, this);
        connect(stream.get(), &SupDVD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.get(), &SupDVD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        // The same name twice means there is no IFO: the stream keeps its PAL screen and palette.
        if (ifoName != supName)
            stream->readIfo();
        stream->readAllSupFrames();
        stream->decode(0);

        supDVD = stream;
        substream = stream;
        inputMode = InputMode::SUP_IFO;
        sourceFileNames = ifoName != supName ? QStringList{supName, ifoName} : QStringList{supName};
        dvd = stream.get();
    }

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    importedDVDPaletteOrig = dvd->getSrcPalette();
    if (importedDVDPaletteOrig)
        importedDVDPalette = std::make_unique<Palette>(*importedDVDPaletteOrig);
    setDvdLuminanceThresholds(*substream);
    const int language = dvd->getLanguageIdx();
    if (language >= 0 && language < languageCount)
        languageIdx = language;

    if (!fpsSrcSet) {
        const int height = substream->getSubPicture(0)->height;
        if (height == 480 || height == 576) {
            fpsSrc = height == 480 ? fpsNtsc : 25.0;
            useBT601 = true;
            fpsSrcCertain = true;
        } else {
            fpsSrc = fpsNtscFilm;
            useBT601 = false;
            fpsSrcCertain = false;
        }
    }
}

void SubtitleProcessor::readSup()
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;

    int language = -1;
    for (int row = 0; row < languageCount; ++row) {
        const QString name = QString::fromUtf8(languages[size_t(row)][0]);
        if (fileName.contains(name, Qt::CaseInsensitive)) {
            language = row;
            printX(QStringLiteral("Selected language '%1 (%2)' by filename\n")
                       .arg(name, QString::fromUtf8(languages[size_t(row)][1])));
            break;
        }
    }

    const QByteArray id = readFileID(fileName, 2);
    const bool isBluRay = id.size() >= 2 && id.startsWith("PG");
    if (isBluRay) {
        auto stream = std::make_shared<SupBD>(fileName, this);
        connect(stream.get(), &SupBD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.get(), &SupBD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        stream->readAllSupFrames();
        stream->decode(0);
        supBD = stream;
        substream = stream;
        inputMode = InputMode::SUP_BD;
    } else {
        auto stream = std::make_shared<SupHD>(fileName, this);
        connect(stream.get(), &SupHD::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
        connect(stream.get(), &SupHD::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
        stream->readAllSupFrames();
        stream->decode(0);
        supHD = stream;
        substream = stream;
        inputMode = InputMode::SUP_HD;
    }
    sourceFileNames = QStringList{fileName};
    if (language >= 0)
        languageIdx = language;

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    setHdLuminanceThresholds(*substream);

    if (!fpsSrcSet) {
        if (isBluRay) {
            fpsSrc = supBD->getFps(0);
            fpsSrcCertain = true;
            if (keepFps)
                setFPSTrg(fpsSrc);
        } else {
            useBT601 = false;
            fpsSrcCertain = false;
            fpsSrc = fpsNtscFilm;
        }
    }
}

void SubtitleProcessor::readXml()
{
    printX(QStringLiteral("Loading %1\n").arg(fileName));
    errors = 0;
    warnings = 0;

    auto stream = std::make_shared<SupXML>(fileName, this);
    connect(stream.get(), &SupXML::maxProgressChanged, this, &SubtitleProcessor::setMaxProgress);
    connect(stream.get(), &SupXML::currentProgressChanged, this, &SubtitleProcessor::setCurrentProgress);
    stream->readAllSupFrames();
    stream->decode(0);
    supXML = stream;
    substream = stream;
    inputMode = InputMode::XML;
    sourceFileNames = QStringList{fileName};

    trgSubPictureDVD = std::make_unique<SubPictureDVD>();
    setHdLuminanceThresholds(*substream);

    for (int row = 0; row < languageCount; ++row) {
        if (stream->language.compare(QString::fromUtf8(languages[size_t(row)][2]), Qt::CaseInsensitive) == 0) {
            languageIdx = row;
            break;
        }
    }

    if (!fpsSrcSet) {
        // A rate of 0 or below names no frame grid: it counts as absent.
        const double fps = isPositiveFinite(stream->fps) ? stream->fps : fpsNtscFilm;
        fpsSrc = fps;
        fpsSrcCertain = true;
        if (keepFps)
            setFPSTrg(fps);
    }
}

void SubtitleProcessor::setDvdLuminanceThresholds(Substream &stream)
{
    const Palette *palette = stream.getPalette();
    const int primary = stream.getPrimaryColorIndex();
    const int lum = palette ? palette->getYCbCr(primary).value(0) : 0;
    if (lum <= 10) {
        luminanceThreshold = {210, 160};
        return;
    }
    // The darkest visible colour of the caption's four: the thresholds divide the range above it.
    int darkest = lum;
    for (int i = 0; i < 4 && i < palette->getSize(); ++i) {
        const int y = palette->getYCbCr(i).value(0);
        if (y < darkest && palette->getAlpha(i) > alphaThreshold)
            darkest = y;
    }
    const int range = lum - darkest;
    luminanceThreshold = {darkest + 9 * range / 10, darkest + 3 * range / 10};
}

void SubtitleProcessor::setHdLuminanceThresholds(Substream &stream)
{
    const Palette *palette = stream.getPalette();
    const int lum = palette ? palette->getYCbCr(stream.getPrimaryColorIndex()).value(0) : 0;
    if (lum > 30)
        luminanceThreshold = {2 * lum / 3, lum / 3};
    else
        luminanceThreshold = {210, 160};
}

void SubtitleProcessor::close()
{
    substream.reset();
    subDVD.reset();
    supDVD.reset();
    supXML.reset();
    supHD.reset();
    supBD.reset();
    // It pointed into a DVD stream just released.
    importedDVDPaletteOrig = nullptr;
    sourceFileNames.clear();
}

int SubtitleProcessor::getNumFrames()
{
    return substream ? substream->getNumFrames() : 0;
}

int SubtitleProcessor::getNumForcedFrames()
{
    return substream ? substream->getNumForcedFrames() : 0;
}

SubPicture *SubtitleProcessor::getSubPictureSrc(int index)
{
    if (!substream || index < 0 || index >= substream->getNumFrames())
        return nullptr;
    return substream->getSubPicture(index);
}

QImage *SubtitleProcessor::getSrcImage()
{
    if (!substream)
        return nullptr;
    QImage *image = substream->getImage();
    // The stream's image shares the pixels of its bitmap, which the next decode frees.
    if (image)
        *image = image->copy();
    return image;
}

QImage *SubtitleProcessor::decodeSrcImage(int index)
{
    if (!substream)
        return nullptr;
    substream->decode(index);
    return getSrcImage();
}

QVector<int> SubtitleProcessor::getFrameAlpha(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getFrameAlpha(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getOriginalFrameAlpha(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getOriginalFrameAlpha(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getFramePal(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getFramePal(index) : QVector<int>(4, 0);
}

QVector<int> SubtitleProcessor::getOriginalFramePal(int index)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    return stream ? stream->getOriginalFramePal(index) : QVector<int>(4, 0);
}

bool SubtitleProcessor::hasFramePalette(int index)
{
    return loadedDvdStream(*this, index) != nullptr;
}

bool SubtitleProcessor::setFrameAlpha(int index, const QVector<int> &alpha)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    if (!stream || !isFrameNibbles(alpha))
        return false;
    stream->setFrameAlpha(index, alpha);
    return true;
}

bool SubtitleProcessor::setFramePal(int index, const QVector<int> &pal)
{
    SubstreamDVD *stream = loadedDvdStream(*this, index);
    if (!stream || !isFrameNibbles(pal))
        return false;
    stream->setFramePal(index, pal);
    return true;
}

double SubtitleProcessor::appliedFreeScaleX() const
{
    return applyFreeScale && isPositiveFinite(freeScaleX) ? freeScaleX : 1.0;
}

double SubtitleProcessor::appliedFreeScaleY() const
{
    return applyFreeScale && isPositiveFinite(freeScaleY) ? freeScaleY : 1.0;
}

void SubtitleProcessor::scanSubtitles()
{
    const int count = getNumFrames();
    const double factor = convertFPS && isPositiveFinite(fpsSrc) && isPositiveFinite(fpsTrg) ? fpsSrc / fpsTrg : 1.0;
    if (!convertResolution && count > 0) {
        const SubPicture *first = substream->getSubPicture(0);
        resolutionTrg = getResolutionForSize(first->width, first->height);
    }
    const double sx = appliedFreeScaleX();
    const double sy = appliedFreeScaleY();
    const QVector<int> screen = lookupResolutionDims(resolutionTrg);

    QVector<SubPicture *> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const SubPicture *source = substream->getSubPicture(i);
        std::unique_ptr<SubPicture> pic = source->copy();

        qint64 start = source->startTime;
        qint64 end = source->endTime;
        if (convertFPS) {
            start = roundHalfUp(factor * double(start));
            end = roundHalfUp(factor * double(end));
        }
        pic->startTime = syncTimePTS(saturate(start + delayPTS), fpsTrg);
        pic->endTime = syncTimePTS(saturate(end + delayPTS), fpsTrg);

        if (forceAll == ForceAll::SET)
            pic->isForced = true;
        else if (forceAll == ForceAll::CLEAR)
            pic->isForced = false;

        const int width = convertResolution ? screen[0] : source->width;
        const int height = convertResolution ? screen[1] : source->height;
        const double fx = screenRatio(width, source->width);
        const double fy = screenRatio(height, source->height);
        const int w = scaledSize(fx, source->getImageWidth(), sx, width, minDim);
        const int h = scaledSize(fy, source->getImageHeight(), sy, height, minDim);
        pic->width = width;
        pic->height = height;
        pic->imageWidth = w;
        pic->imageHeight = h;
        pic->xOfs = placedLikeSource(fx, source->getXOffset(), source->width, source->getImageWidth(), width, w);
        pic->yOfs = placedLikeSource(fy, source->getYOffset(), source->height, source->getImageHeight(), height, h);
        list.append(pic.release());
    }

    qDeleteAll(trgSubPictures);
    trgSubPictures = list;
    for (int i = 0; i < count; ++i)
        validateTimes(i, trgSubPictures[i], i + 1 < count ? trgSubPictures[i + 1] : nullptr,
                      i > 0 ? trgSubPictures[i - 1] : nullptr);
    dropCropBeyondFrame();
}

void SubtitleProcessor::reScanSubtitles(Resolution oldResolution, double fpsTrgOld, int delayOld, bool convertFpsOld,
                                        double freeScaleXOld, double freeScaleYOld)
{
    const int count = getNumFrames();
    // A list of another stream has nothing to carry over.
    if (trgSubPictures.size() != count) {
        scanSubtitles();
        return;
    }

    const double sx = appliedFreeScaleX();
    const double sy = appliedFreeScaleY();
    // Factors are refused where they are set; one that slipped through counts as 1, not as a divisor.
    const double oldSx = isPositiveFinite(freeScaleXOld) ? freeScaleXOld : 1.0;
    const double oldSy = isPositiveFinite(freeScaleYOld) ? freeScaleYOld : 1.0;

    const auto rate = [](double numerator, double denominator) {
        return isPositiveFinite(numerator) && isPositiveFinite(denominator) ? numerator / denominator : 1.0;
    };
    double t = 1.0;
    if (convertFPS && convertFpsOld)
        t = fpsTrg == fpsTrgOld ? 1.0 : rate(fpsTrgOld, fpsTrg);
    else if (convertFPS)
        t = rate(fpsSrc, fpsTrg);
    else if (convertFpsOld)
        t = rate(fpsTrgOld, fpsSrc);

    if (!convertResolution && count > 0) {
        const SubPicture *first = substream->getSubPicture(0);
        resolutionTrg = getResolutionForSize(first->width, first->height);
    }
    const QVector<int> screen = lookupResolutionDims(resolutionTrg);
    double rx = 1.0;
    double ry = 1.0;
    if (oldResolution != resolutionTrg) {
        const QVector<int> oldScreen = lookupResolutionDims(oldResolution);
        rx = screenRatio(screen[0], oldScreen[0]);
        ry = screenRatio(screen[1], oldScreen[1]);
    }

    for (int i = 0; i < count; ++i) {
        std::unique_ptr<SubPicture> old(trgSubPictures[i]);
        const SubPicture *source = substream->getSubPicture(i);
        std::unique_ptr<SubPicture> pic = old->copy();

        if (forceAll == ForceAll::SET)
            pic->isForced = true;
        else if (forceAll == ForceAll::CLEAR)
            pic->isForced = false;

        // The old delay comes off before the times are scaled, so only the new one is added.
        qint64 start = qint64(old->startTime) - delayOld;
        qint64 end = qint64(old->endTime) - delayOld;
        if (t != 1.0) {
            start = roundHalfUp(t * double(start));
            end = roundHalfUp(t * double(end));
        }
        pic->startTime = syncTimePTS(saturate(start + delayPTS), fpsTrg);
        pic->endTime = syncTimePTS(saturate(end + delayPTS), fpsTrg);

        const int width = convertResolution ? screen[0] : source->width;
        const int height = convertResolution ? screen[1] : source->height;
        const double fx = screenRatio(width, source->width);
        const double fy = screenRatio(height, source->height);
        const int ws = source->getImageWidth();
        const int hs = source->getImageHeight();

        // A factor reduced to fit the screen holds for this caption alone.
        double sxi = sx;
        int w = roundHalfUp(fx * ws * sxi);
        if (w < minDim) {
            w = ws;
        } else if (w > width) {
            w = width;
            if (ws > 0 && fx > 0.0)
                sxi = double(width) / ws / fx;
        }
        double syi = sy;
        int h = roundHalfUp(fy * hs * syi);
        if (h < minDim) {
            h = hs;
        } else if (h > height) {
            h = height;
            if (hs > 0 && fy > 0.0)
                syi = double(height) / hs / fy;
        }

        qint64 x = roundHalfUp(rx * old->getXOffset());
        if (sxi != oldSx)
            x += (qint64(width) - w - roundHalfUp(rx * (double(old->width) - old->getImageWidth()))) / 2;
        qint64 y = roundHalfUp(ry * old->getYOffset());
        if (syi != oldSy)
            y += (qint64(height) - h - roundHalfUp(ry * (double(old->height) - old->getImageHeight()))) / 2;

        pic->width = width;
        pic->height = height;
        pic->imageWidth = w;
        pic->imageHeight = h;
        pic->xOfs = placed(x, w, width);
        pic->yOfs = placed(y, h, height);

        const double px = rx * sxi / oldSx;
        const double py = ry * syi / oldSy;
        for (ErasePatch &patch : pic->erasePatch)
            patch = ErasePatch(roundHalfUp(patch.x * px), roundHalfUp(patch.y * py), roundHalfUp(patch.width * px),
                               roundHalfUp(patch.height * py));

        trgSubPictures[i] = pic.release();
    }

    for (int i = 0; i < count; ++i)
        validateTimes(i, trgSubPictures[i], i + 1 < count ? trgSubPictures[i + 1] : nullptr,
                      i > 0 ? trgSubPictures[i - 1] : nullptr);
    dropCropBeyondFrame();
}

bool SubtitleProcessor::updateTrgPic(int index)
{
    SubPicture *pic = getSubPictureTrg(index);
    const SubPicture *source = getSubPictureSrc(index);
    if (!pic || !source)
        return false;
    const double fx = screenRatio(pic->width, source->width);
    const double fy = screenRatio(pic->height, source->height);
    const int w = scaledSize(fx, source->getImageWidth(), appliedFreeScaleX(), pic->width, minDim);
    const int h = scaledSize(fy, source->getImageHeight(), appliedFreeScaleY(), pic->height, minDim);
    const bool widthChanged = w != pic->imageWidth;
    const bool heightChanged = h != pic->imageHeight;
    // A position set by the editor or a move survives as long as its direction keeps its size.
    if (widthChanged)
        pic->xOfs = placedLikeSource(fx, source->getXOffset(), source->width, source->getImageWidth(), pic->width, w);
    if (heightChanged)
        pic->yOfs = placedLikeSource(fy, source->getYOffset(), source->height, source->getImageHeight(), pic->height, h);
    pic->imageWidth = w;
    pic->imageHeight = h;
    return widthChanged || heightChanged;
}

void SubtitleProcessor::validateTimes(int index, SubPicture *subPic, SubPicture *subPicNext, SubPicture *subPicPrev)
{
    if (!subPic)
        return;
    qint64 start = subPic->startTime;
    qint64 end = subPic->endTime;
    bool startChanged = false;
    bool endChanged = false;
    const QString number = QString::number(index + 1);

    const qint64 lastEnd = subPicPrev ? subPicPrev->endTime : -1;
    if (start < lastEnd) {
        printWarning(QStringLiteral("start time of frame %1 < end of last frame -> fixed\n").arg(number));
        start = lastEnd;
        startChanged = true;
    }

    const bool hasLimit = subPicNext && subPicNext->startTime != 0;
    const qint64 limit = hasLimit ? subPicNext->startTime : 0;
    if (end <= start) {
        if (end == 0)
            printWarning(QStringLiteral("missing end time of frame %1 -> fixed\n").arg(number));
        else
            printWarning(QStringLiteral("end time of frame %1 <= start time -> fixed\n").arg(number));
        end = start + maxRepairedDuration;
        if (hasLimit && limit < end)
            end = limit;
        endChanged = true;
    } else if (hasLimit && end > limit) {
        printWarning(QStringLiteral("end time of frame %1 > start time of next frame -> fixed\n").arg(number));
        end = limit;
        endChanged = true;
    }

    if (end - start < minTimePTS) {
        const QString ms = QString::number(minTimePTS / 90.0, 'g', 6);
        if (fixShortFrames) {
            end = start + minTimePTS;
            if (hasLimit && limit < end)
                end = limit;
            endChanged = true;
            printWarning(QStringLiteral("duration of frame %1 was shorter than %2ms -> fixed\n").arg(number, ms));
        } else {
            printWarning(QStringLiteral("duration of frame %1 is shorter than %2ms\n").arg(number, ms));
        }
    }

    if (startChanged)
        subPic->startTime = syncTimePTS(saturate(start), fpsTrg);
    if (endChanged)
        subPic->endTime = syncTimePTS(saturate(end), fpsTrg);
}

SubPicture *SubtitleProcessor::getSubPictureTrg(int index)
{
    return index >= 0 && index < trgSubPictures.size() ? trgSubPictures[index] : nullptr;
}

int SubtitleProcessor::getTrgWidth(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->width : 0;
}

int SubtitleProcessor::getTrgHeight(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->height : 0;
}

int SubtitleProcessor::getTrgImgWidth(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getImageWidth() : 0;
}

int SubtitleProcessor::getTrgImgHeight(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getImageHeight() : 0;
}

int SubtitleProcessor::getTrgOfsX(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getXOffset() : 0;
}

int SubtitleProcessor::getTrgOfsY(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic ? pic->getYOffset() : 0;
}

bool SubtitleProcessor::getTrgExcluded(int index)
{
    const SubPicture *pic = getSubPictureTrg(index);
    return pic && pic->exclude;
}

namespace {

// The lowest screen of the list; INT_MAX for an empty list.
int lowestScreenHeight(const QVector<SubPicture *> &pictures)
{
    int height = INT_MAX;
    for (const SubPicture *pic : pictures)
        height = std::min(height, pic->height);
    return height;
}

bool cropLeavesLine(int height, int crop)
{
    return crop >= 0 && qint64(height) - 2 * qint64(crop) > 0;
}

} // namespace

// The writers place captions in a frame 2 * cropOfsY lines lower than the screen. Before a list
// exists (a command line sets the crop before it loads) the tallest screen decides; the build then
// drops a crop that its screen cannot take.
bool SubtitleProcessor::setCropOfsY(int value)
{
    const int height = trgSubPictures.isEmpty() ? lookupResolutionDims(Resolution::HD_1080)[1]
                                                : lowestScreenHeight(trgSubPictures);
    if (!cropLeavesLine(height, value))
        return false;
    cropOfsY = value;
    return true;
}

void SubtitleProcessor::dropCropBeyondFrame()
{
    if (cropOfsY == 0 || trgSubPictures.isEmpty())
        return;
    const int height = lowestScreenHeight(trgSubPictures);
    if (cropLeavesLine(height, cropOfsY))
        return;
    printWarning(QStringLiteral("Crop offset %1 leaves no line of the %2-line frame: crop offset reset to 0\n")
                     .arg(cropOfsY)
                     .arg(height));
    cropOfsY = 0;
}

// Caption conversion, moving and export

namespace {

bool isDvdOutput(OutputMode mode)
{
    return mode == OutputMode::VOBSUB || mode == OutputMode::SUP_IFO;
}

// Paints each patch with colorIndex. fillRect clips (in 64 bits) to the bitmap: a patch made
// before the caption's size changed may reach beyond it.
void paintErasePatches(Bitmap &bitmap, const QVector<ErasePatch> &patches, int colorIndex)
{
    for (const ErasePatch &patch : patches)
        bitmap.fillRect(patch.x, patch.y, patch.width, patch.height, colorIndex);
}

// Keeps one axis of an image position on the screen; an image larger than the screen starts at 0.
int keepOnScreen(int position, int size, int screen)
{
    if (position > screen - size)
        position = screen - size;
    return std::max(position, 0);
}

// A deep copy of the bitmap as an image: the caller keeps it while the engine converts the next
// caption. The colour table covers every index: after a conversion that only renewed the frame
// palette, the pixels may still hold indices of a larger palette.
QImage detachedImage(const Bitmap &bitmap, const Palette &palette)
{
    QImage image = bitmap.getImage(palette).copy();
    QVector<QRgb> colors = palette.getColors();
    if (colors.size() < 256) {
        colors.resize(256, 0u);
        image.setColorTable(colors);
    }
    return image;
}

QString infoString(const SubPicture &pic)
{
    const int x = pic.getXOffset();
    const int y = pic.getYOffset();
    const int w = pic.getImageWidth();
    const int h = pic.getImageHeight();
    return QStringLiteral("screen size: %1x%2    image size: %3x%4    pos: (%5,%6) - (%7,%8)    ")
               .arg(pic.width).arg(pic.height).arg(w).arg(h).arg(x).arg(y).arg(x + w).arg(y + h)
        + QStringLiteral("start: %1    end: %2    forced: %3")
              .arg(TimeUtil::ptsToTimeStr(pic.startTime), TimeUtil::ptsToTimeStr(pic.endTime),
                   pic.isForced ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Writes all of data or throws with the file's name: a full disk must not pass for a finished export.
void writeChecked(QFile &file, const char *data, qint64 size)
{
    if (size > 0 && file.write(data, size) != size)
        throw QStringLiteral("File: '%1' could not be written: %2").arg(file.fileName(), file.errorString());
}

void closeChecked(QFile &file)
{
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written: %2").arg(file.fileName(), file.errorString());
}

// The PNG is encoded in memory and written through a checked file: QImage::save reports no
// failure that only shows when the file is flushed.
void savePngChecked(const QImage &image, const QString &fileName)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw QStringLiteral("File: '%1' could not be written: the image could not be encoded as PNG.")
            .arg(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
    writeChecked(file, bytes.constData(), bytes.size());
    closeChecked(file);
}

// Canonical path of an existing file; empty for one that does not exist (it cannot be a source file).
QString canonicalFile(const QString &fileName)
{
    return QFileInfo(fileName).canonicalFilePath();
}

} // namespace

bool SubtitleProcessor::keepsDvdPalette() const
{
    return (inputMode == InputMode::VOBSUB || inputMode == InputMode::SUP_IFO)
        && paletteMode == PaletteMode::KEEP_EXISTING;
}

void SubtitleProcessor::setTargetResult(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Bitmap> unpatched,
                                        std::unique_ptr<Palette> palette)
{
    // The old results go only after the new ones are in place: one of them may be what the new
    // ones were made from.
    ownedTrgBitmap.swap(bitmap);
    ownedTrgBitmapUnpatched.swap(unpatched);
    trgBitmap = ownedTrgBitmap.get();
    trgBitmapUnpatched = ownedTrgBitmapUnpatched ? ownedTrgBitmapUnpatched.get() : trgBitmap;
    if (palette) {
        ownedTrgPal.swap(palette);
        trgPal = ownedTrgPal.get();
    }
}

void SubtitleProcessor::convertSup(int index, int displayNum, int displayMax, bool skipScaling)
{
    Substream *stream = substream.get();
    if (!stream)
        throw QStringLiteral("No subtitle stream is loaded.");
    // The stream's getters trust their index; only decode checks it, and that comes after them.
    if (index < 0 || index >= stream->getNumFrames() || index >= trgSubPictures.size())
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(index);

    const int startOffset = stream->getStartOffset(index);
    const QString where = inputMode == InputMode::XML
        ? QStringLiteral("\n")
        : QStringLiteral(" at offset %1\n").arg(uint(startOffset), 8, 16, QLatin1Char('0'));
    printX(QStringLiteral("Decoding frame %1/%2%3")
               .arg(QString::number(displayNum), QString::number(displayMax), where));

    stream->decode(index);
    Bitmap *srcBitmap = stream->getBitmap();
    Palette *srcPal = stream->getPalette();
    if (!srcBitmap || !srcPal)
        throw QStringLiteral("Caption %1 could not be decoded: the stream gave no image.\n").arg(index + 1);
    // The decoded pixels decide the size: the record and the bitmap agree after decoding, and
    // where they would not, the pixels are what the writers read.
    const int srcW = srcBitmap->getWidth();
    const int srcH = srcBitmap->getHeight();

    const bool dvdTarget = isDvdOutput(outputMode);
    if (dvdTarget)
        determineFramePal(index);

    SubPicture *trgPic = trgSubPictures[index];
    const int oldW = trgPic->imageWidth;
    const int oldH = trgPic->imageHeight;
    const int oldX = trgPic->xOfs;
    const int oldY = trgPic->yOfs;
    updateTrgPic(index);
    trgPic->wasDecoded = true;

    int w = trgPic->imageWidth;
    int h = trgPic->imageHeight;
    if (w < minDim || h < minDim || srcW < minDim || srcH < minDim) {
        // Not scaled: the record takes the image's real size, so that no writer reads beyond the
        // bitmap. A position that was set for this very size (a move, an edit) stays.
        w = srcW;
        h = srcH;
        if (trgPic->imageWidth != w) {
            trgPic->imageWidth = w;
            if (w == oldW)
                trgPic->xOfs = oldX;
        }
        if (trgPic->imageHeight != h) {
            trgPic->imageHeight = h;
            if (h == oldH)
                trgPic->yOfs = oldY;
        }
        trgPic->xOfs = keepOnScreen(trgPic->xOfs, w, trgPic->width);
        trgPic->yOfs = keepOnScreen(trgPic->yOfs, h, trgPic->height);
    }

    if (!skipScaling) {
        const bool sameSize = w == srcW && h == srcH;
        const ScalingFilter *filter = scalingFilter;
        std::unique_ptr<Bitmap> result;
        std::unique_ptr<Palette> resultPal;   // none: the frame palette already in trgPal
        bool streamBitmap = false;            // the result is the stream's own bitmap

        if (dvdTarget) {
            if (keepsDvdPalette()) {
                if (sameSize)
                    streamBitmap = true;
                else if (!filter)
                    result = srcBitmap->scaleBilinear(w, h, *srcPal);
                else
                    result = srcBitmap->scaleFilter(w, h, *srcPal, filter);
            } else if (sameSize) {
                result = srcBitmap->convertByLuminance(*srcPal, alphaThreshold, luminanceThreshold);
            } else if (!filter) {
                result = srcBitmap->scaleBilinearByLuminance(w, h, *srcPal, alphaThreshold, luminanceThreshold);
            } else {
                result = srcBitmap->scaleFilterByLuminance(w, h, *srcPal, alphaThreshold, luminanceThreshold,
                                                           filter);
            }
        } else if (sameSize) {
            streamBitmap = true;
            resultPal = std::make_unique<Palette>(*srcPal);
        } else if (paletteMode == PaletteMode::CREATE_NEW || paletteMode == PaletteMode::CREATE_DITHERED) {
            const bool dither = paletteMode == PaletteMode::CREATE_DITHERED;
            std::unique_ptr<PaletteBitmap> quantized = filter
                ? srcBitmap->scaleFilterQuantized(w, h, *srcPal, filter, dither)
                : srcBitmap->scaleBilinearQuantized(w, h, *srcPal, dither);
            result = std::move(quantized->bitmap);
            resultPal = std::move(quantized->palette);
        } else {
            result = filter ? srcBitmap->scaleFilter(w, h, *srcPal, filter) : srcBitmap->scaleBilinear(w, h, *srcPal);
            resultPal = std::make_unique<Palette>(*srcPal);
        }

        // Patches are painted with the most transparent entry of the result's palette.
        const Palette *palette = resultPal ? resultPal.get() : trgPal;
        const int transparent = palette ? palette->getTransparentIndex() : 0;
        std::unique_ptr<Bitmap> unpatched;
        if (streamBitmap) {
            // The stream's bitmap itself is painted, as the source view then shows; the engine keeps
            // objects of its own that share those pixels, so the next decode cannot free them.
            if (!trgPic->erasePatch.isEmpty()) {
                unpatched = std::make_unique<Bitmap>(*srcBitmap);
                paintErasePatches(*srcBitmap, trgPic->erasePatch, transparent);
            }
            result = std::make_unique<Bitmap>(*srcBitmap);
        } else if (!trgPic->erasePatch.isEmpty()) {
            unpatched = std::make_unique<Bitmap>(*result);
            paintErasePatches(*result, trgPic->erasePatch, transparent);
        }
        setTargetResult(std::move(result), std::move(unpatched), std::move(resultPal));
    }

    if (cliMode)
        moveToBounds(trgPic, displayNum, cineBarFactor, moveOffsetX, moveOffsetY, moveModeX, moveModeY, cropOfsY);
}

void SubtitleProcessor::determineFramePal(int index)
{
    if (!trgSubPictureDVD)
        trgSubPictureDVD = std::make_unique<SubPictureDVD>();

    if (keepsDvdPalette()) {
        SubstreamDVD *dvd = inputMode == InputMode::VOBSUB ? static_cast<SubstreamDVD *>(subDVD.get())
                                                           : static_cast<SubstreamDVD *>(supDVD.get());
        if (!dvd)
            throw QStringLiteral("No DVD subtitle stream is loaded.");
        QVector<int> alpha = dvd->getFrameAlpha(index);
        QVector<int> pal = dvd->getFramePal(index);
        alpha.resize(4);
        pal.resize(4);
        // The engine's working copy of the imported palette, so that edits show at once.
        const Palette *colors = importedDVDPalette ? importedDVDPalette.get() : currentDVDPalette.get();
        auto palette = std::make_unique<Palette>(4, true);
        for (int k = 0; k < 4; ++k) {
            const int a = std::clamp(alpha[k], 0, 15) * 17;
            palette->setARGB(k, a >= alphaCrop ? (colors->getARGB(pal[k]) & 0x00ffffffu) | (QRgb(a) << 24) : 0u);
        }
        trgSubPictureDVD->alpha = alpha;
        trgSubPictureDVD->pal = pal;
        ownedTrgPal = std::move(palette);
        trgPal = ownedTrgPal.get();
        return;
    }

    const Palette *source = substream ? substream->getPalette() : nullptr;
    const QRgb primary = source ? source->getARGB(substream->getPrimaryColorIndex()) : 0u;
    const int red = qRed(primary);
    const int green = qGreen(primary);
    const int blue = qBlue(primary);
    // Entries 1, 2, 4, 6, ...: the pairs (i, i + 1) the frame palette takes from the DVD palette.
    int best = 0;
    int minDistance = 16777215;
    const int size = currentDVDPalette->getSize();
    for (int i = 1; i < size; i = (i == 1) ? 2 : i + 2) {
        const QRgb c = currentDVDPalette->getARGB(i);
        const int dr = red - qRed(c);
        const int dg = green - qGreen(c);
        const int db = blue - qBlue(c);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < minDistance) {
            minDistance = distance;
            best = i;
            if (distance == 0)
                break;
        }
    }
    trgSubPictureDVD->pal = best == 1 ? QVector<int>{0, 1, 3, 0} : QVector<int>{0, best, best + 1, 0};
    trgSubPictureDVD->alpha = alphaDefault;
    ownedTrgPal.reset(SubstreamDVD::decodePalette(trgSubPictureDVD.get(), currentDVDPalette.get(), alphaCrop));
    trgPal = ownedTrgPal.get();
}

QImage *SubtitleProcessor::getTrgImage()
{
    if (!trgBitmap || !trgPal)
        return new QImage();
    return new QImage(detachedImage(*trgBitmap, *trgPal));
}

QImage *SubtitleProcessor::getTrgImagePatched(SubPicture *pic)
{
    if (!trgBitmapUnpatched || !trgPal)
        return new QImage();
    if (!pic || pic->erasePatch.isEmpty())
        return new QImage(detachedImage(*trgBitmapUnpatched, *trgPal));
    Bitmap patched(*trgBitmapUnpatched);
    paintErasePatches(patched, pic->erasePatch, trgPal->getTransparentIndex());
    return new QImage(detachedImage(patched, *trgPal));
}

QString SubtitleProcessor::getSrcInfoStr(int index)
{
    if (!substream || index < 0 || index >= substream->getNumFrames())
        return QString();
    return infoString(*substream->getSubPicture(index));
}

QString SubtitleProcessor::getTrgInfoStr(int index)
{
    if (index < 0 || index >= trgSubPictures.size())
        return QString();
    return infoString(*trgSubPictures[index]);
}

void SubtitleProcessor::moveToBounds(SubPicture *pic, int displayIndex, double cineBarFactor, int offsetX,
                                     int offsetY, MoveModeX moveModeX, MoveModeY moveModeY, int cropOfsY)
{
    const int screenW = pic->width;
    const int screenH = pic->height;
    const int w = pic->getImageWidth();
    const int h = pic->getImageHeight();
    int x = pic->getXOffset();
    int y = pic->getYOffset();

    if (moveModeY != MoveModeY::KEEP) {
        const int bar = int(cineBarFactor * screenH + 0.5);
        const int half = screenH / 2;
        bool moved = true;
        if (y < half && y + h < half) {
            if (moveModeY == MoveModeY::INSIDE)
                y = bar + offsetY;
            else if (moveModeY == MoveModeY::OUTSIDE)
                y = offsetY;
            else
                y += offsetY;
        } else if (y > half && y + h > half) {
            if (moveModeY == MoveModeY::INSIDE)
                y = screenH - bar - offsetY - h;
            else if (moveModeY == MoveModeY::OUTSIDE)
                y = screenH - offsetY - h;
            else
                y += offsetY;
        } else {
            moved = false;
            printWarning(QStringLiteral("Caption %1 not moved (too large)\n").arg(displayIndex));
        }
        if (moved)
            print(QStringLiteral("Caption %1 moved to y position %2\n").arg(displayIndex).arg(y));
        if (y < cropOfsY)
            y = cropOfsY;
        else if (y > screenH - h - cropOfsY)
            y = screenH - h - cropOfsY;
    }

    const int free = screenW - w;
    switch (moveModeX) {
    case MoveModeX::CENTER:
        x = free / 2;
        break;
    case MoveModeX::LEFT:
        x = free >= offsetX ? offsetX : free / 2;
        break;
    case MoveModeX::RIGHT:
        x = free >= offsetX ? free - offsetX : free / 2;
        break;
    case MoveModeX::ORIGIN:
        if (x + offsetX < 0)
            x = 0;
        else if (x + w + offsetX > screenW)
            x = free;
        else
            x += offsetX;
        break;
    case MoveModeX::KEEP:
        break;
    }

    pic->xOfs = x;
    pic->yOfs = y;
}

void SubtitleProcessor::moveAllToBounds()
{
    QString vertical;
    switch (moveModeY) {
    case MoveModeY::INSIDE: vertical = QStringLiteral("inside cinemascope bars"); break;
    case MoveModeY::OUTSIDE: vertical = QStringLiteral("outside cinemascope bars"); break;
    case MoveModeY::ORIGIN: vertical = QStringLiteral("from the original Y position"); break;
    case MoveModeY::KEEP: break;
    }
    QString horizontal;
    switch (moveModeX) {
    case MoveModeX::CENTER: horizontal = QStringLiteral("to the center vertically"); break;
    case MoveModeX::LEFT: horizontal = QStringLiteral("to the left"); break;
    case MoveModeX::RIGHT: horizontal = QStringLiteral("to the right"); break;
    case MoveModeX::ORIGIN: horizontal = QStringLiteral("from the original X position"); break;
    case MoveModeX::KEEP: break;
    }
    if (!vertical.isEmpty())
        print(QStringLiteral("Moving captions ") + vertical
              + (horizontal.isEmpty() ? QString() : QStringLiteral(" and ") + horizontal) + QStringLiteral(".\n"));
    else if (!horizontal.isEmpty())
        print(QStringLiteral("Moving captions ") + horizontal + QStringLiteral(".\n"));

    // The command line moves each caption as it converts it for export.
    if (cliMode)
        return;

    const int count = int(trgSubPictures.size());
    for (int i = 0; i < count; ++i) {
        setCurrentProgress(i);
        if (!trgSubPictures[i]->wasDecoded)
            convertSup(i, i + 1, count, true);
        moveToBounds(trgSubPictures[i], i + 1, cineBarFactor, moveOffsetX, moveOffsetY, moveModeX, moveModeY,
                     cropOfsY);
    }
}

void SubtitleProcessor::moveAll()
{
    QString errorText;
    maxProgress = substream ? substream->getNumFrames() : 0;
    lastProgress = 0;
    emit progressDialogTitleChanged(QStringLiteral("Moving"));
    emit progressDialogTextChanged(QStringLiteral("Moving all captions"));
    emit progressDialogVisibilityChanged(true);
    try {
        moveAllToBounds();
    } catch (const QString &text) {
        errorText = text;
    }
    emit progressDialogVisibilityChanged(false);
    emit moveAllFinished(errorText);
}

int SubtitleProcessor::countIncluded()
{
    int count = 0;
    for (const SubPicture *pic : std::as_const(trgSubPictures))
        count += pic->exclude ? 0 : 1;
    return count;
}

int SubtitleProcessor::countForcedIncluded()
{
    int count = 0;
    for (const SubPicture *pic : std::as_const(trgSubPictures))
        count += !pic->exclude && pic->isForced ? 1 : 0;
    return count;
}

void SubtitleProcessor::refuseSourceTargets(const QStringList &targets)
{
    QSet<QString> sources;
    for (const QString &name : std::as_const(sourceFileNames))
        sources.insert(canonicalFile(name));
    // The images of a BDN XML source are files of that source as well.
    if (inputMode == InputMode::XML && supXML && substream.get() == static_cast<Substream *>(supXML.get())) {
        for (int i = 0; i < supXML->getNumFrames(); ++i)
            sources.insert(canonicalFile(static_cast<SubPictureXML *>(supXML->getSubPicture(i))->fileName));
    }
    sources.remove(QString());
    for (const QString &target : targets) {
        const QString canonical = canonicalFile(target);
        if (!canonical.isEmpty() && sources.contains(canonical))
            throw QStringLiteral("Target file '%1' is a file of the loaded source: choose another name.")
                .arg(QDir::toNativeSeparators(target));
    }
}

QStringList SubtitleProcessor::exportFileNames(const QString &fileName, OutputMode mode, bool pgcEditPalette,
                                               int imageCount)
{
    const QFileInfo info(fileName);
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    QStringList names;
    switch (mode) {
    case OutputMode::VOBSUB:
        names << base + QStringLiteral(".sub") << base + QStringLiteral(".idx");
        break;
    case OutputMode::SUP_IFO:
        names << base + QStringLiteral(".sup") << base + QStringLiteral(".ifo");
        break;
    case OutputMode::SUP_BD:
        names << base + QStringLiteral(".sup");
        break;
    case OutputMode::XML: {
        const QString xmlName = base + QStringLiteral(".xml");
        for (int n = 1; n <= imageCount; ++n)
            names << SupXML::getPngName(xmlName, n);
        names << xmlName;
        break;
    }
    }
    if (pgcEditPalette && isDvdOutput(mode))
        names << base + QStringLiteral(".txt");
    return names;
}

QStringList SubtitleProcessor::exportFileNames(const QString &fileName)
{
    const int count = exportForced ? countForcedIncluded() : countIncluded();
    return exportFileNames(fileName, outputMode, writePGCEditPal, count);
}

void SubtitleProcessor::writeSub(QString fileName)
{
    if (!substream)
        throw QStringLiteral("No subtitle stream is loaded: nothing to export.");
    const int frames = substream->getNumFrames();
    if (frames != trgSubPictures.size())
        throw QStringLiteral("The target caption list (%1 captions) does not match the loaded stream (%2 captions).")
            .arg(trgSubPictures.size()).arg(frames);

    // Nothing to export stops before any file is created or truncated.
    const int count = exportForced ? countForcedIncluded() : countIncluded();
    if (count == 0)
        throw exportForced ? QStringLiteral("No forced subtitles found.")
                           : QStringLiteral("No subtitles to export: every caption is excluded.");

    const OutputMode mode = outputMode;
    const bool dvdTarget = isDvdOutput(mode);
    const QStringList targets = exportFileNames(fileName, mode, writePGCEditPal, count);
    const QString dataName = mode == OutputMode::XML ? QString() : targets.first();
    const QString indexName = mode == OutputMode::SUP_BD ? QString()
                              : targets.at(mode == OutputMode::XML ? count : 1);
    const QString paletteName = dvdTarget && writePGCEditPal ? targets.last() : QString();

    // Writing over a file the stream is read from would destroy the source while it is converted.
    refuseSourceTargets(targets);

    QFile data;
    if (!dataName.isEmpty()) {
        data.setFileName(dataName);
        if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw QStringLiteral("File: '%1' can not be opened for writing.").arg(dataName);
    }
    printX(QStringLiteral("\nWriting %1\n").arg(dataName.isEmpty() ? indexName : dataName));
    errors = 0;
    warnings = 0;

    // The writer of the target format: the loaded stream when it is of that format, else one made
    // now and kept until the streams are closed.
    switch (mode) {
    case OutputMode::VOBSUB:
        if (!subDVD)
            subDVD = std::make_shared<SubDVD>(QString(), QString(), this);
        break;
    case OutputMode::SUP_IFO:
        if (!supDVD)
            supDVD = std::make_shared<SupDVD>(QString(), QString(), this);
        break;
    case OutputMode::SUP_BD:
        if (!supBD)
            supBD = std::make_shared<SupBD>(QString(), this);
        break;
    case OutputMode::XML:
        if (!supXML)
            supXML = std::make_shared<SupXML>(QString(), this);
        break;
    }

    QVector<int> filePositions{0};
    QVector<int> startTimes;
    QVector<SubPicture *> exported;
    qint64 written = 0;
    int n = 0;
    for (int i = 0; i < frames; ++i) {
        if (!active)
            throw QStringLiteral("Cancelled by user!");
        setCurrentProgress(i);
        SubPicture *pic = trgSubPictures[i];
        if (pic->exclude || (exportForced && !pic->isForced))
            continue;
        ++n;
        // Each caption takes two composition numbers: its display set and the one that clears it.
        if (mode == OutputMode::SUP_BD)
            pic->compNum = 2 * (n - 1);
        convertSup(i, n, count);

        switch (mode) {
        case OutputMode::VOBSUB: {
            trgSubPictureDVD->copyInfo(*pic);
            const QVector<uchar> packs = subDVD->createSubFrame(trgSubPictureDVD.get(), trgBitmap);
            writeChecked(data, reinterpret_cast<const char *>(packs.constData()), packs.size());
            written += packs.size();
            filePositions << int(written);
            startTimes << pic->startTime;
            break;
        }
        case OutputMode::SUP_IFO: {
            trgSubPictureDVD->copyInfo(*pic);
            const QVector<uchar> packet = supDVD->createSupFrame(trgSubPictureDVD.get(), trgBitmap);
            writeChecked(data, reinterpret_cast<const char *>(packet.constData()), packet.size());
            break;
        }
        case OutputMode::SUP_BD: {
            const QVector<uchar> segments = supBD->createSupFrame(pic, trgBitmap, trgPal);
            writeChecked(data, reinterpret_cast<const char *>(segments.constData()), segments.size());
            break;
        }
        case OutputMode::XML:
            // Named as the XML names its events' images.
            savePngChecked(static_cast<const Bitmap *>(trgBitmap)->getImage(*trgPal),
                           SupXML::getPngName(indexName, n));
            exported << pic;
            break;
        }
    }
    // The data file is complete before an index names its contents.
    if (data.isOpen())
        closeChecked(data);

    Palette *dvdPalette = keepsDvdPalette() && importedDVDPalette ? importedDVDPalette.get()
                                                                  : currentDVDPalette.get();
    switch (mode) {
    case OutputMode::VOBSUB:
        printX(QStringLiteral("\nWriting %1\n").arg(indexName));
        subDVD->writeIdx(indexName, trgSubPictures.first(), filePositions, startTimes, dvdPalette);
        break;
    case OutputMode::SUP_IFO:
        printX(QStringLiteral("\nWriting %1\n").arg(indexName));
        supDVD->writeIfo(indexName, trgSubPictures.first(), dvdPalette);
        break;
    case OutputMode::XML:
        printX(QStringLiteral("\nWriting %1\n").arg(indexName));
        supXML->writeXml(indexName, exported);
        break;
    case OutputMode::SUP_BD:
        break;
    }

    if (!paletteName.isEmpty()) {
        printX(QStringLiteral("\nWriting %1\n").arg(paletteName));
        writePGCEditPalette(paletteName, dvdPalette);
    }
}

void SubtitleProcessor::writePGCEditPalette(const QString &fileName, Palette *palette)
{
    if (!palette)
        throw QStringLiteral("PGCEdit Palette file can not be written: there is no palette.");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw QStringLiteral("PGCEdit Palette file can not be opened for writing.");
    QByteArray text("# Palette file for PGCEdit - colors given as R,G,B components (0..255)\n");
    for (int i = 0; i < palette->getSize(); ++i) {
        const QRgb c = palette->getARGB(i);
        text += QStringLiteral("Color %1=%2, %3, %4\n").arg(i).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)).toLatin1();
    }
    writeChecked(file, text.constData(), text.size());
    closeChecked(file);
}

void SubtitleProcessor::createSubtitleStream()
{
    QString errorText;
    maxProgress = substream ? substream->getNumFrames() : 0;
    lastProgress = 0;
    setCurrentProgress(0);
    emit progressDialogTitleChanged(QStringLiteral("Exporting"));
    QString label;
    switch (outputMode) {
    case OutputMode::VOBSUB: label = QStringLiteral("Exporting SUB/IDX"); break;
    case OutputMode::SUP_BD: label = QStringLiteral("Exporting SUP(BD)"); break;
    case OutputMode::XML: label = QStringLiteral("Exporting XML/PNG"); break;
    default: label = QStringLiteral("Exporting SUP/IFO"); break;
    }
    emit progressDialogTextChanged(label);
    emit progressDialogVisibilityChanged(true);
    try {
        writeSub(QString(fileName));
    } catch (const QString &text) {
        errorText = text;
    }
    emit progressDialogVisibilityChanged(false);
    emit writingSubtitleFinished(errorText);
}
