// The engine object itself: construction, stored options, recent files, logging and progress.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include "core/Constants.h"
#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/ScalingFilters.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "engine/CaptionLog.h"
#include "engine/EngineHelpers.h"
#include "engine/LogBatch.h"

using namespace engine_helpers;

namespace {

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

// A stored value beyond what the options accept is ignored, as the window's fields ignore it: the
// engine keeps what it has.
bool readFrameRate(const QSettings &settings, const QString &key, double &fps)
{
    if (!settings.contains(key))
        return false;
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok || !SubtitleProcessor::isUsableFrameRate(value))
        return false;
    fps = value;
    return true;
}

// An int from low to high, read as a 64-bit number so that a value beyond an int is no wrapped one.
// A text that is no number reads as 0, as the store converts it.
int readBoundedInt(const QSettings &settings, const QString &key, qint64 low, qint64 high, int fallback)
{
    if (!settings.contains(key))
        return fallback;
    const qint64 value = settings.value(key).toLongLong();
    return value >= low && value <= high ? int(value) : fallback;
}

// A delay may be negative; a minimum display or merge time may not.
int readDelayTicks(const QSettings &settings, const QString &key, int fallback)
{
    return readBoundedInt(settings, key, -qint64(SubtitleProcessor::maxOptionTicks), SubtitleProcessor::maxOptionTicks,
                          fallback);
}

int readDurationTicks(const QSettings &settings, const QString &key, int fallback)
{
    return readBoundedInt(settings, key, 0, SubtitleProcessor::maxOptionTicks, fallback);
}

} // namespace

SubtitleProcessor::SubtitleProcessor(QWidget *mainWindow, QSettings *settings, bool loadSettings)
    : QObject(nullptr)
    , mainWindow(mainWindow)
    , settings(settings)
    , defaultDVDPalette(std::make_unique<Palette>(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true))
    , currentDVDPalette(std::make_unique<Palette>(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true))
    , logBatch(std::make_unique<LogBatch>())
{
    // Not a child: the engine moves to each worker thread, the batch stays where the window is.
    connect(logBatch.get(), &LogBatch::ready, this, &SubtitleProcessor::printText, Qt::DirectConnection);
    if (loadSettings && settings)
        this->loadSettings();
}

SubtitleProcessor::~SubtitleProcessor()
{
}

void SubtitleProcessor::syncSettings()
{
    if (settings)
        settings->sync();
}

namespace {

// A file's absolute name with its folder's links resolved, for a file that may not exist yet.
QString resolvedName(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

} // namespace

bool SubtitleProcessor::isSettingsFile(const QString &fileName) const
{
    if (!settings || fileName.isEmpty())
        return false;
    const QString settingsFile = settings->fileName();
    const QString identity = fileIdentity(fileName);
    if (!identity.isEmpty())
        return identity == fileIdentity(settingsFile);
    return resolvedName(fileName) == resolvedName(settingsFile);
}

void SubtitleProcessor::shutdown()
{
    syncSettings();
}

void SubtitleProcessor::loadSettings()
{
    verbatim = settings->value(QStringLiteral("verbatim"), false).toBool();
    writePGCEditPal = settings->value(QStringLiteral("writePGCEditPal"), false).toBool();
    mergePTSdiff = readDurationTicks(*settings, QStringLiteral("mergePTSdiff"), mergePTSdiff);
    alphaCrop = readBoundedInt(*settings, QStringLiteral("alphaCrop"), 0, 255, alphaCrop);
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

    delayPTS = readDelayTicks(*settings, QStringLiteral("delayPTS"), delayPTS);
    fixShortFrames = settings->value(QStringLiteral("fixShortFrames"), fixShortFrames).toBool();
    minTimePTS = readDurationTicks(*settings, QStringLiteral("minTimePTS"), minTimePTS);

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
    return settings ? readDelayTicks(*settings, QStringLiteral("delayPTS"), delayPTS) : delayPTS;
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
    return settings ? readDurationTicks(*settings, QStringLiteral("minTimePTS"), minTimePTS) : minTimePTS;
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

void SubtitleProcessor::returnToApplicationThread()
{
    // Qt moves an object only from the thread it lives in: a worker hands the engine back before it
    // reports the end of its operation, so the GUI thread finds it at home in the finished handler.
    const QCoreApplication *application = QCoreApplication::instance();
    if (application && thread() == QThread::currentThread() && thread() != application->thread())
        moveToThread(application->thread());
}

void SubtitleProcessor::writeLog(const QString &text)
{
    if (mainWindow) {
        // A worker's lines reach the window in batches, one call across threads an interval however
        // many lines a reader writes, so the window never falls behind it; on the window's own thread
        // text goes at once, behind what a worker left.
        if (QThread::currentThread() != logBatch->thread())
            logBatch->add(text);
        else
            emit printText(logBatch->take() + text);
        return;
    }
    // UTF-8, as every other line on the console: a file name reads the same in the engine's log
    // and in the command line's own lines.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void SubtitleProcessor::flushLog()
{
    // Emitted from the worker, this reaches the window queued in front of the finished signal.
    const QString text = logBatch->take();
    if (!text.isEmpty())
        emit printText(text);
}

// On an export's worker the lines wait in the caption's log (counted when the writer shows them).
void SubtitleProcessor::print(const QString &text)
{
    if (CaptionLog *log = CaptionLog::current())
        log->add(CaptionLog::Kind::Print, text);
    else if (verbatim)
        writeLog(text);
}

void SubtitleProcessor::printX(const QString &text)
{
    if (CaptionLog *log = CaptionLog::current())
        log->add(CaptionLog::Kind::PrintX, text);
    else
        writeLog(text);
}

void SubtitleProcessor::printError(const QString &text)
{
    if (CaptionLog *log = CaptionLog::current()) {
        log->add(CaptionLog::Kind::Error, text);
        return;
    }
    ++errors;
    writeLog(QStringLiteral("ERROR: ") + text);
}

void SubtitleProcessor::printWarning(const QString &text)
{
    if (CaptionLog *log = CaptionLog::current()) {
        log->add(CaptionLog::Kind::Warning, text);
        return;
    }
    ++warnings;
    writeLog(QStringLiteral("WARNING: ") + text);
}

void SubtitleProcessor::onLanguageRead(const QString &text)
{
    emit addLanguage(text);
}
