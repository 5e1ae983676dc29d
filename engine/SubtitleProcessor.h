// The conversion engine: options and their settings keys, logging, progress, cancelling, streams, target captions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/Constants.h"
#include "engine/EngineTypes.h"
#include "streams/StreamHost.h"

class QImage;
class QRect;
class QSettings;
class QWidget;

class Bitmap;
class CaptionLog;
class LogBatch;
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
struct CaptionFootprint;
struct ConversionPlan;
struct ConvertedCaption;
struct ExportedCaption;

// One engine per run. The window, the command line and the dialogs read and write its option members
// directly; the stream classes see it as their StreamHost (log, cancel flag, the settings they read)
// and report progress through its slots. Used by one thread at a time, except `active`, which the
// GUI thread clears while a worker runs.
class SubtitleProcessor : public QObject, public StreamHost
{
    Q_OBJECT

public:
    // mainWindow: where log text goes (none: standard output); neither pointer is owned.
    SubtitleProcessor(QWidget *mainWindow, QSettings *settings, bool loadSettings);
    ~SubtitleProcessor() override;

    // Flushes the settings store to its file; nothing without a settings object.
    void syncSettings();
    // True when fileName is the settings store's file: the same file by any link, or, while the store
    // has not written it yet, the same name; false without a settings object. No other file may
    // take its place.
    bool isSettingsFile(const QString &fileName) const;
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

    // The first of NTSC, PAL, 720p and 1440x1080 whose screen holds width x height; else 1080p.
    static Resolution getResolutionForSize(int width, int height);

    // Limits of the options the command line and the conversion dialog accept, and of the stored
    // settings (a stored value beyond them is ignored). The frame rates are those of core/Constants.h;
    // a delay or minimum time beyond maxOptionTicks (either sign) could not be added to a caption
    // time without overflow.
    static constexpr double minFrameRate = ::minFrameRate;
    static constexpr double maxFrameRate = ::maxFrameRate;
    static constexpr int maxOptionTicks = 0x3FFFFFFF;
    static constexpr bool isUsableFrameRate(double fps) { return ::isUsableFrameRate(fps); }
    // Move offsets, either sign: no stream states a frame larger than its 16-bit size fields hold.
    static constexpr int maxMoveOffset = 0xFFFF;

    // Frame rates. A time snapped to a frame boundary of fps stays there when snapped again;
    // a rate that is not above 0 leaves the time unchanged.
    static int syncTimePTS(int pts, double fps);
    // fpsTrg = fps, then delayPTS and minTimePTS snapped to it from the times asked for, never from
    // a value snapped to an earlier rate: a time is snapped once, to the rate the conversion uses,
    // however often that rate changes (a source read after the options set its own). A rate
    // that is not usable is refused.
    void setFPSTrg(double fps);
    // The one rule for a delay or a minimum display time that a person asks for, in ticks, from the
    // command line or the conversion dialog: applied as delayPTS or minTimePTS on the nearest frame
    // of fpsTrg. A value written into delayPTS or minTimePTS directly (a stored setting) counts as
    // asked for at the next change of the rate.
    void setDelayPTS(int ticks);
    void setMinTimePTS(int ticks);
    // The delay and minimum time as asked for, before the snap that gave delayPTS and minTimePTS:
    // what a person is told they gave.
    int askedDelayPTS() const;
    int askedMinTimePTS() const;
    static double getDefaultFPS(Resolution resolution);

    // Stream detection and loading. The readers throw the error text; a new stream replaces the
    // loaded one only once it has been read and its first caption decoded, so a failed load or
    // reload leaves the previous stream in use.
    // The first four bytes (fewer for a shorter file); empty when smaller than minSize or unreadable.
    static QByteArray readFileID(const QString &fileName, int minSize);
    static StreamType getStreamType(const QByteArray &id);
    // Whether some reader takes the file: its first bytes name a kind, or its suffix names one
    // (xml, idx, ifo) that a reader takes by name alone.
    static bool isSubtitleStream(const QString &fileName);
    // "File '%1' can not be opened for reading: %2" with the system's reason ("Permission denied")
    // for a file that cannot be opened; empty when it can.
    static QString unreadableSourceText(const QString &fileName);
    // Why no reader is tried on fileName: it cannot be opened (unreadableSourceText), or no reader
    // takes it ("File '%1' is not a supported subtitle stream."); empty when a reader may try.
    static QString sourceRefusal(const QString &fileName);
    // The files a load of fileName reads, as the reader choice of readSubtitleStream makes it (the
    // images of a BDN XML file are known only once it is read).
    static QStringList filesOfSource(const QString &fileName, const QString &ifoFileName = QString());
    void readDVDSubStream(StreamType streamType, bool isVobSub);
    void readSup();
    void readXml();
    // Releases every stream; the target list, inputMode and the palettes stay.
    void close();
    // Of the loaded stream; 0 without one.
    int getNumFrames();
    int getNumForcedFrames();
    // The loaded stream's own record; null without a stream or for an index outside it.
    SubPicture *getSubPictureSrc(int index);
    // New images owned by the caller, deep copies of the last decoded source caption.
    QImage *getSrcImage();
    QImage *decodeSrcImage(int index);
    // Of the loaded DVD stream (VobSub or DVD SUP); four zeros without one.
    QVector<int> getFrameAlpha(int index);
    QVector<int> getOriginalFrameAlpha(int index);
    QVector<int> getFramePal(int index);
    QVector<int> getOriginalFramePal(int index);
    // True when the loaded stream is a DVD stream holding caption index.
    bool hasFramePalette(int index);
    // Replace caption index's current alpha values or palette indices in the loaded DVD stream, which
    // its next conversion and every export use. False, with nothing written, without such a caption
    // or unless the values are four, each 0 to 15.
    bool setFrameAlpha(int index, const QVector<int> &alpha);
    bool setFramePal(int index, const QVector<int> &pal);

    // The target caption list: one caption per source caption, times converted and repaired.
    void scanSubtitles();
    // Rebuild after the options changed, from the values in force at the last build (the free-scale
    // factors as applied: 1 when free scaling was off).
    void reScanSubtitles(Resolution oldResolution, double fpsTrgOld, int delayOld, bool convertFpsOld,
                         double freeScaleXOld, double freeScaleYOld);
    // The first source caption that the delay in force would move before time 0 (its time converted
    // as the build converts it); -1 for none.
    int captionMovedBeforeZero();
    // The first source caption whose start or end time, converted as the build converts it (frame
    // rates, delay), lies beyond TimeUtil::maxPTS; -1 for none. *ticks, when given, gets that time.
    // Such a list would stack its captions at the limit: both faces refuse it before writing.
    int captionBeyondTimeLimit(qint64 *ticks = nullptr);
    // The same for options not yet applied (the conversion dialog's): frame-rate conversion on or
    // off, the source and target rates and the delay in ticks.
    int captionMovedBeforeZero(bool convertFps, double fpsSource, double fpsTarget, int delay);
    // The first target caption whose screen is no DVD frame (720x480 or 720x576), which a SUP/IFO
    // target cannot state; -1 for none.
    int captionOutsideDvdFrame();
    // What the fields of a target format hold, in pixels, for the screen's width and height and a
    // caption's far edge (DVD: the 12-bit display area) or size (Blu-ray: 16 bits); 0 for no limit.
    static int targetSizeLimit(OutputMode mode);
    // The error text for the first target caption whose screen or image the output mode's fields
    // cannot hold (naming the caption, the size and the limit); empty for none. The export refuses
    // such a list before any file is touched. XML/PNG states one BDN video format (resolutionTrg)
    // for all captions: a screen that is not its screen, or an image that does not lie on it, is
    // refused.
    QString captionBeyondTargetLimits();
    // The error text for the first caption to be exported that does not end after its start, whose
    // start is not after that of the caption exported before it, or (DVD targets, whose stop delay
    // counts 1024 ticks) that is too short to end after its start there; empty for none. The list's
    // repair leaves none, an edit may; the export refuses such a list before any file is touched.
    QString captionTimesOutOfOrder();
    // A counted warning for each caption to be exported to a DVD target that lasts longer than a
    // DVD caption can: the target cuts it to the longest.
    void warnOfCaptionsBeyondDvdDuration();
    // True when the image width or height of target caption index changed.
    bool updateTrgPic(int index);
    void validateTimes(int index, SubPicture *subPic, SubPicture *subPicNext, SubPicture *subPicPrev);
    // Of target caption index; null, 0 or false for an index outside the list.
    SubPicture *getSubPictureTrg(int index);
    int getTrgWidth(int index);
    int getTrgHeight(int index);
    int getTrgImgWidth(int index);
    int getTrgImgHeight(int index);
    int getTrgOfsX(int index);
    int getTrgOfsY(int index);
    bool getTrgExcluded(int index);
    // Sets cropOfsY unless it is negative or leaves no line of the target frame (height - 2 * crop
    // <= 0, the lowest screen of the target list, 1080 lines before there is one); false when refused.
    bool setCropOfsY(int value);
    // The largest crop offset setCropOfsY takes now.
    int maxCropOfsY() const;

    // Caption conversion. Converts source caption index (the same index in the target list) into
    // trgBitmap and trgPal and, for DVD targets, the frame palette of trgSubPictureDVD; displayNum and
    // displayMax only fill the log line. Decoding failures pass through as thrown text.
    void convertSup(int index, int displayNum, int displayMax, bool skipScaling = false);
    void determineFramePal(int index);
    // New images owned by the caller, deep copies: they stay valid whatever the engine does next.
    QImage *getTrgImage();
    // trgBitmapUnpatched with the erase patches of pic (a working copy) painted in.
    QImage *getTrgImagePatched(SubPicture *pic);
    // One-line descriptions; empty for an index outside the list.
    QString getSrcInfoStr(int index);
    QString getTrgInfoStr(int index);

    // Moving captions. The height of one black bar as a fraction of the screen height, for a
    // picture of aspect ratio ratio shown in a 16:9 frame.
    static double cineBarFactorOf(double ratio);
    // displayIndex is the 1-based number the log lines use.
    void moveToBounds(SubPicture *pic, int displayIndex, double cineBarFactor, int offsetX, int offsetY,
                      MoveModeX moveModeX, MoveModeY moveModeY, int cropOfsY);
    void moveAllToBounds();

    // Export under the names derived from fileName in the current output mode; throws the error text.
    // Refuses, before any file is touched, what exportRefusal refuses.
    void writeSub(QString fileName);
    // The one rule of an export's refusals, which writeSub and the command line ask: the text the
    // export of the target list to fileName, in the current output mode and options, is refused
    // with; empty when it may go ahead. The first of: a time past the last one a caption can have;
    // a SUP/IFO target of a frame that is no DVD frame; no caption to export (only forced ones
    // asked for, and none is forced in the list, or, in a command-line run, only forcing all made
    // them so in a source without a forced caption); a size the target cannot hold
    // (captionBeyondTargetLimits); times out of order (captionTimesOutOfOrder); an existing file it
    // would write that is write protected; a file of the loaded source among them.
    QString exportRefusal(const QString &fileName);
    // The first of them, which needs no target list: the times.
    QString timeLimitRefusal();
    // "Target file '%1' is write protected." for the first of files that is (isWriteProtected);
    // empty for none.
    static QString writeProtectedText(const QStringList &files);
    // Every file an export to fileName writes, in the order it writes them: the data file, the
    // imageCount images of XML/PNG, the index file and, for DVD targets, the PGCEdit palette file.
    // The one naming rule of exports: the window's overwrite question and the command line ask it.
    static QStringList exportFileNames(const QString &fileName, OutputMode mode, bool pgcEditPalette,
                                       int imageCount);
    // The same for the current output mode and options, with the captions an export would write.
    QStringList exportFileNames(const QString &fileName);
    // What converting caption index for an export holds in memory at its peak, from its records
    // before it is decoded: the caption the conversion's own plan makes of it, and what decoding
    // holds beside its image. A parallel export admits captions by it.
    CaptionFootprint captionFootprint(int index);
    // Device and inode of an existing file, links followed; empty for a name that is no file. Two
    // names of one file (a symbolic or a hard link) have one identity.
    static QString fileIdentity(const QString &fileName);
    // The first of names that is a file the loaded stream was read from (a BDN XML source's images
    // included); empty for none.
    QString loadedSourceFileAmong(const QStringList &names);
    void writePGCEditPalette(const QString &fileName, Palette *palette);
    // An existing file that may not be written, or that the user marked read-only: such a file is
    // never overwritten, not even where the superuser could.
    static bool isWriteProtected(const QString &fileName);
    // The DVD targets: four-colour captions, thresholds, frame palettes, no dithering.
    static bool isDvdTarget(OutputMode mode) { return mode == OutputMode::VOBSUB || mode == OutputMode::SUP_IFO; }
    int countIncluded();
    int countForcedIncluded();

    // Options and state, read and written directly by the window, the command line and the dialogs
    // (the settings the streams read are StreamHost's).
    double minFreeScale = 0.5;
    double maxFreeScale = 2.0;
    QWidget *mainWindow = nullptr;
    QSettings *settings = nullptr;
    // Shared kernel of filterIndex, never released; none means bilinear scaling.
    ScalingFilter *scalingFilter = nullptr;
    // Image of the last converted caption, erase patches painted in (owned: see ownedTrgBitmap).
    Bitmap *trgBitmap = nullptr;
    Bitmap *trgBitmapUnpatched = nullptr;
    // The loaded DVD stream's palette as read, owned by that stream.
    Palette *importedDVDPaletteOrig = nullptr;
    std::unique_ptr<Palette> importedDVDPalette;
    // Palette of trgBitmap (owned: see ownedTrgPal).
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
    std::vector<std::unique_ptr<SubPicture>> trgSubPictures;
    int languageIdxLoaded = 0;
    int maxProgress = 0;
    int lastProgress = 0;
    int errors = 0;
    int warnings = 0;
    int delayPTS = 0;
    int minTimePTS = 45000;
    int minDim = 8;
    int moveOffsetY = 10;
    int moveOffsetX = 10;
    int languageIdxRead = -1;
    double fpsSrc = 24000.0 / 1001.0;
    double freeScaleX = 1.0;
    double freeScaleY = 1.0;
    double cineBarFactor = 5.0 / 42.0;
    bool fpsSrcCertain = false;
    bool fpsSrcSet = false;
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
    ForceAll forceAll = ForceAll::KEEP;
    MoveModeY moveModeY = MoveModeY::KEEP;
    MoveModeX moveModeX = MoveModeX::KEEP;
    int filterIndex = 0;
    // Threads an export converts captions on: 0 all the machine's cores, 1 the exporting thread
    // alone. The output is the same byte for byte whatever the count.
    int exportThreads = 0;
    // The bytes that the captions in flight of a parallel export may hold at once, by their
    // footprints (captionFootprint): a bound whatever the number of cores. 0 bounds nothing.
    static constexpr std::int64_t defaultExportBudget = std::int64_t(128) << 20;
    std::int64_t exportBudget = defaultExportBudget;
    // After a parallel export, the most bytes its captions in flight held at once by that count
    // (its budget's bookkeeping); 0 after an export on one thread.
    std::int64_t exportPeakBytes = 0;
    QString fileName;
    QString ifoFileName;
    // Files the loaded stream was read from (set by each reader); an export never writes over them.
    QStringList sourceFileNames;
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
    // Loads fileName (with ifoFileName for a DVD SUP); ends with loadingSubtitleFinished.
    void readSubtitleStream();

    // Export to fileName in the current output mode; ends with writingSubtitleFinished.
    void createSubtitleStream();
    // Moves all target captions; ends with moveAllFinished.
    void moveAll();

    // StreamHost: log text goes out as it stands (no format interpretation, nothing appended).
    void print(const QString &text) override;         // only in verbatim mode
    void printX(const QString &text) override;        // always
    void printError(const QString &text) override;    // counted, "ERROR: " prefix
    void printWarning(const QString &text) override;  // counted, "WARNING: " prefix
    void onLanguageRead(const QString &text);

private:
    // A time asked for and the value last applied for it at the target rate.
    struct AskedTime {
        int asked;
        int applied;
    };
    // Records ticks as asked for; returns them snapped to fpsTrg, the value to apply.
    int askTime(AskedTime &time, int ticks) const;
    // What is asked for now: a member written directly since its last snap counts as asked.
    static int askedTime(const AskedTime &time, int member);

    void loadSettings();
    // At the end of a worker slot: back to the application's thread, where the window expects the
    // engine once the operation has ended. Nothing when the slot ran on that thread.
    void returnToApplicationThread();
    void writeLog(const QString &text);
    // At the end of a worker slot, before its finished signal: the window gets every line the slot
    // wrote before it handles the end.
    void flushLog();
    void writeRecentKeys();

    // Frame rates, loading and the target caption list
    // Whether a Blu-ray or BDN XML source's own rate becomes the target rate once it is read: with
    // keepFps, unless the frame rate is converted. A conversion's target rate is a choice (of the
    // conversion dialog, or stored with it) that a load must not undo while the conversion stays on.
    bool targetRateFollowsSource() const;
    // The last cancel poll of a load, right before its stream replaces the loaded one. On a window's
    // worker the progress dialog is told to go first, and the poll waits until the window's thread
    // has got that far: a Cancel the window took while its dialog showed is then always seen here,
    // so the window and the engine never disagree on whether a load was cancelled.
    void pollBeforeInstall();
    void setDvdLuminanceThresholds(Substream &stream);
    void setHdLuminanceThresholds(Substream &stream);
    // The free-scale factors in force: 1 when free scaling is off or a factor is not above 0.
    double appliedFreeScaleX() const;
    double appliedFreeScaleY() const;
    // The target resolution of a list that keeps the source's: the one that holds caption 0's screen.
    void followSourceResolution();
    // After a build: every time validated against its neighbours, then the crop checked.
    void repairTargetList();
    // A crop offset that leaves no line of the new target frame is dropped, with a warning.
    void dropCropBeyondFrame();

    // Caption conversion, moving and export
    bool keepsDvdPalette() const;
    // fittedArea: the source image's area (as imageAreaOf gives it) that target was last brought up
    // to date with; the source record before its latest decode.
    bool updateTrgPic(SubPicture &target, const SubPicture &source, const QRect &fittedArea) const;
    // The same for a target last brought up to date with source as it is now.
    bool updateTrgPic(SubPicture &target, const SubPicture &source) const;
    void printDecodingLine(int index, int displayNum, int displayMax);
    // The one conversion rule, for convertSup and the export's workers alike: converts the decoded
    // source image of caption index (painting the erase patches into it when it is itself the
    // result) and brings trgPic, the caption's target record, up to date from source, its source
    // record as decoded, and fittedArea, the source image's area before that decode. Writes no engine
    // member, so captions may be converted on several threads.
    ConvertedCaption convertDecoded(SubPicture &trgPic, const SubPicture &source, const QRect &fittedArea, int index,
                                    int displayNum, Bitmap &srcBitmap, const Palette &srcPal, int primaryColorIndex,
                                    bool skipScaling);
    // The frame palette of a DVD target: kept from a DVD source, or chosen for the primary colour.
    void makeFramePalette(int index, const Palette &srcPal, int primaryColorIndex, ConvertedCaption &frame) const;
    // Makes a conversion's results the engine's (trgBitmap, trgPal, the frame palette).
    void installConverted(ConvertedCaption converted);
    // The bytes a converted caption adds to an export: packs, a packet, display sets or a PNG
    // image. dvdCaption receives the caption's info for DVD targets; the writers run on any thread.
    QByteArray encodeCaption(SubPicture &pic, Bitmap &bitmap, Palette &palette, SubPictureDVD &dvdCaption);
    // An export's worker: decodes, converts and encodes one caption into job, its log kept apart.
    void exportCaption(ExportedCaption &job, int displayMax);
    int exportThreadCount() const;
    // How a caption whose decoded image has the source size is converted for the target record
    // (brought up to date from its source): the one decision that convertDecoded carries out and
    // captionFootprint counts.
    ConversionPlan conversionPlan(int sourceWidth, int sourceHeight, const SubPicture &target) const;
    // Installs new results; the previous ones are released only afterwards.
    void setTargetResult(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Bitmap> unpatched,
                         std::unique_ptr<Palette> palette);
    // What trgBitmap, trgBitmapUnpatched and trgPal point at. Always the engine's own objects, freed
    // once by these holders; they may share pixel storage with the stream's bitmap (implicit sharing),
    // so the next decode or a close cannot pull the pixels from under them.
    std::unique_ptr<Bitmap> ownedTrgBitmap;
    std::unique_ptr<Bitmap> ownedTrgBitmapUnpatched;
    std::unique_ptr<Palette> ownedTrgPal;
    // Log text of worker threads on its way to the window; lives on the thread that made the engine,
    // which is the window's.
    std::unique_ptr<LogBatch> logBatch;
    AskedTime delayAsked{0, 0};
    AskedTime minTimeAsked{45000, 45000};
};
