// The conversion engine: options and their settings keys, logging, progress, cancelling, streams, target captions.
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/Constants.h"
#include "engine/EngineTypes.h"

class QSettings;
class QWidget;

class Bitmap;
class Palette;
class ScalingFilter;
class SubPicture;
class SubPictureDVD;
class Substream;
class SubDVD;
class SupBD;
class SupDVD;
class SupHD;
class SupXML;

// One engine per run. The window, the command line, the dialogs and the stream classes read and
// write its option members directly; the stream classes log and report progress through its slots.
// Used by one thread at a time, except `active`, which the GUI thread clears while a worker runs.
class SubtitleProcessor : public QObject
{
    Q_OBJECT

public:
    // mainWindow: where log text goes (none: standard output); neither pointer is owned.
    SubtitleProcessor(QWidget *mainWindow, QSettings *settings, bool loadSettings);
    ~SubtitleProcessor() override;

    // Flushes the settings store to its file; nothing without a settings object.
    void syncSettings();
    void shutdown();

    // Setters that also write their settings key (when there is a settings object).
    // Values outside their enumeration are ignored.
    void setOutputMode(OutputMode mode);
    void setPaletteMode(PaletteMode mode);
    void setScalingFilter(int filter);
    void setVerbatim(bool value);
    void setFixZeroAlpha(bool value);
    void setWritePGCEditPal(bool value);

    void setMoveModeX(MoveModeX mode);
    void setMoveModeY(MoveModeY mode);

    // Writes "freeScaleX" and "freeScaleY" clamped into [minFreeScale, maxFreeScale]; members stay.
    void storeFreeScale(double x, double y);

    // Stored values for the conversion dialog's restore action; the member's value when absent
    // (or unusable: a frame rate <= 0, a resolution name not in the list).
    double loadFpsSrc() const;
    double loadFpsTrg() const;
    int loadDelayPTS() const;
    bool loadConvertFPS() const;
    double loadFreeScaleX() const;
    double loadFreeScaleY() const;
    int loadMinTimePTS() const;
    Resolution loadResolutionTrg() const;
    bool loadApplyFreeScale() const;
    bool loadFixShortFrames() const;
    bool loadConvertResolution() const;

    QVector<int> getLuminanceThreshold() const;

    void addRecent(const QString &fileName);
    void removeRecent(const QString &fileName);

    // Frame rate named or given by text (which is left trimmed and lower-cased); -1 for neither.
    static double getFPS(QString &text);
    // Resolution of a BDN XML short video-format name; 1080p for anything unknown.
    static Resolution getResolution(const QString &name);
    // {width, height} of a resolution; 1920 x 1080 for any value beyond 1440x1080.
    static QVector<int> getResolutionDims(Resolution resolution);

    // Options and state, read and written directly by the window, the command line, the dialogs
    // and the streams.
    double minFreeScale = 0.5;
    double maxFreeScale = 2.0;
    QWidget *mainWindow = nullptr;
    QSettings *settings = nullptr;
    // Shared kernel of filterIndex, never released; none means bilinear scaling.
    ScalingFilter *scalingFilter = nullptr;
    // Image of the last converted caption; at times the current stream's own bitmap.
    Bitmap *trgBitmap = nullptr;
    Bitmap *trgBitmapUnpatched = nullptr;
    // The loaded DVD stream's palette as read, owned by that stream.
    Palette *importedDVDPaletteOrig = nullptr;
    std::unique_ptr<Palette> importedDVDPalette;
    // Palette of trgBitmap; at times the current stream's own palette.
    Palette *trgPal = nullptr;
    std::unique_ptr<Palette> defaultDVDPalette;
    std::unique_ptr<Palette> currentDVDPalette;
    std::shared_ptr<Substream> substream;
    std::shared_ptr<SubDVD> subDVD;
    std::shared_ptr<SupDVD> supDVD;
    std::shared_ptr<SupXML> supXML;
    std::shared_ptr<SupHD> supHD;
    std::shared_ptr<SupBD> supBD;
    QStringList recentFiles;
    std::unique_ptr<SubPictureDVD> trgSubPictureDVD;
    QVector<SubPicture *> trgSubPictures;   // owned
    int languageIdxLoaded = 0;
    int maxProgress = 0;
    int lastProgress = 0;
    int errors = 0;
    int warnings = 0;
    int languageIdx = 0;
    int alphaCrop = 14;
    int alphaThreshold = 80;
    int cropOfsY = 0;
    int delayPTS = 0;
    int minTimePTS = 45000;
    int minDim = 8;
    int moveOffsetY = 10;
    int moveOffsetX = 10;
    int mergePTSdiff = 18000;
    int languageIdxRead = -1;
    double fpsSrc = 24000.0 / 1001.0;
    double fpsTrg = 25.0;
    double freeScaleX = 1.0;
    double freeScaleY = 1.0;
    double cineBarFactor = 5.0 / 42.0;
    bool swapCrCb = false;
    bool fpsSrcCertain = false;
    bool fpsSrcSet = false;
    bool useBT601 = false;
    bool fixZeroAlpha = false;
    bool moveCaptions = false;
    bool cliMode = false;
    bool exportForced = false;
    bool verbatim = false;
    bool applyFreeScale = false;
    bool convertFPS = false;
    bool convertResolution = false;
    bool fixShortFrames = false;
    bool keepFps = true;
    bool writePGCEditPal = false;
    PaletteMode paletteMode = PaletteMode::KEEP_EXISTING;
    OutputMode outputMode = OutputMode::VOBSUB;
    InputMode inputMode = InputMode::VOBSUB;
    Resolution resolutionTrg = Resolution::PAL;
    ForceAll forceAll = ForceAll::KEEP;
    MoveModeY moveModeY = MoveModeY::KEEP;
    MoveModeX moveModeX = MoveModeX::KEEP;
    int filterIndex = 0;
    // Cancel flag: an operation may go on only while it is set. Written by the GUI thread while a
    // worker reads it, hence atomic; a cancel only has to be seen at the next poll.
    std::atomic<bool> active{false};
    QString fileName;
    QString ifoFileName;
    QVector<int> luminanceThreshold{210, 160};
    QVector<int> alphaDefault{0, 15, 15, 15};

signals:
    void windowTitleChanged(QString title);
    void progressDialogTitleChanged(QString title);
    void progressDialogTextChanged(QString text);
    void progressDialogValueChanged(int percent);
    void progressDialogVisibilityChanged(bool visible);
    void loadingSubtitleFinished(QString errorText);
    void writingSubtitleFinished(QString errorText);
    void moveAllFinished(QString errorText);
    void printText(QString text);
    void addLanguage(QString language);

public slots:
    // Progress, in the unit of the running operation; both do nothing in a command-line run.
    void setMaxProgress(int maximum);
    // Emits a percentage of maxProgress only when it exceeds the last one emitted.
    void setCurrentProgress(int position);

    // The worker slots (loading, export, moving) belong here, between the progress slots and the
    // log slots, in the slot order the meta-object keeps.

    // Log text goes out as it stands (no format interpretation, nothing appended).
    void print(const QString &text);         // only in verbatim mode
    void printX(const QString &text);        // always
    void printError(const QString &text);    // counted, "ERROR: " prefix
    void printWarning(const QString &text);  // counted, "WARNING: " prefix
    void onLanguageRead(const QString &text);

private:
    void loadSettings();
    void writeLog(const QString &text);
    void writeRecentKeys();
};
