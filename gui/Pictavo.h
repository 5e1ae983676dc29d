// The program's main window: settings file, engine, start-up wiring, control states, log console.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMainWindow>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QComboBox;
class QIntValidator;
class QKeyEvent;
class QMouseEvent;
class QResizeEvent;
class QSettings;
class QShowEvent;
class QTextStream;
class QThread;

class CancelSignals;
class CommandOptions;
class Palette;
class ProgressDialog;
class SubtitleProcessor;
class Substream;

namespace Ui {
class Pictavo;
}

// Created by main in both faces of the program. The command-line driver works on the public
// members below: it may make the settings object (loadSettings) and the engine, fill the
// command-line values, and hand over with fromCommandLine and loadPath set; the first show
// then keeps what it finds.
class Pictavo : public QMainWindow
{
    Q_OBJECT

public:
    explicit Pictavo(QWidget *parent = nullptr);
    ~Pictavo() override;

    // Checks loadPath and starts its load.
    void loadSubtitleFile();
    // Moves the engine back to the GUI thread and renews its connections to the window and
    // the progress dialog; needs both to exist.
    void connectSubtitleProcessor();
    void enableCoreComponents(bool enable);
    void updateRecentFilesMenu();
    void resetGui();
    void fillComboBoxes();
    // Widths of the control strip's boxes for the window's font.
    void fitControlStripBoxes();
    // The command line's luminance thresholds, alpha threshold and palette, each when it was given,
    // put into the engine over what the stream just read brought. The batch conversion and the
    // window after every load of a run that began on the command line.
    void applyCommandLineValues();
    // The engine's luminance thresholds with those the command line gave put in.
    QVector<int> luminanceWithCommandLine() const;
    // "There was/were ..." for the engine's warning and error counts, which it resets;
    // empty when both were 0.
    QString getWarningSummary();
    // The warning summary in a box, when there is one.
    void showWarningSummary();
    // "ERROR: text" in the log and the text in the "Error!" box.
    void errorDialog(const QString &text);

    // The views of caption index: the source caption the engine decoded last, and the converted one
    // in the preview pane and the target view, each with its info line.
    void refreshSrcFrame(int index);
    void refreshTrgFrame(int index);
    // Threshold boxes for DVD targets, the imported and frame palette actions for DVD sources.
    void enableDVDComponents();
    // Refills the palette box, without "dithered" when noDither is set, then enableDVDComponents.
    void fillPaletteModeComboBox(bool noDither);

    // Absolute path of the settings file in the current working directory.
    static QString settingsFilePath(const QString &fileName);

    // The command-line face (cli/PictavoCommandLine.cpp). Returns the exit code when the run ends on
    // the command line, nothing when the window takes over (fromCommandLine and loadPath are then set).
    std::optional<int> runCommandLine(int argc, char **argv);
    void attachConsole();
    void addCommandLineOptions();
    void printUsage(QTextStream &stream);
    // The warning summary on standard output, when there is one.
    void printWarningSummary();

    ProgressDialog *progressDialog = nullptr;   // child of the window
    QString loadPath;
    QString saveFileName;
    QString savePath;
    QString colorPath;
    // Made by init or by the command-line driver; lives as long as the window.
    std::unique_ptr<SubtitleProcessor> subtitleProcessor;
    int subIndex = 0;
    QIntValidator *alphaThresholdValidator = nullptr;
    QIntValidator *medLowThresholdValidator = nullptr;
    QIntValidator *hiMedThresholdValidator = nullptr;
    QIntValidator *subtitleNumberValidator = nullptr;
    QPalette errorBackground;
    QPalette okBackground;
    // The settings file, made by loadSettings; outlives the engine, which keeps a pointer to it.
    std::unique_ptr<QSettings> settings;
    bool fromCommandLine = false;
    QString loadDialogFilter;
    QString ifoDialogFilter;
    QString subtitleDialogFilter;
    // Values of command-line options; each applies only while its flag is set.
    int cliLumLowMedThr = -1;
    int cliLumMedHiThr = -1;
    int cliAlphaThr = -1;
    int cliLanguageIdx = -1;
    std::unique_ptr<Palette> cliPalette;
    bool cliLumThrSet = false;
    bool cliAlphaThrSet = false;
    bool cliLanguageSet = false;
    bool cliPaletteSet = false;
    // The option parser, a child of the window; made by addCommandLineOptions.
    CommandOptions *options = nullptr;

public slots:
    void changeWindowTitle(const QString &title);
    void onLoadingSubtitleFileFinished(const QString &errorText);
    void onWritingSubtitleFileFinished(const QString &errorText);
    void onMoveAllFinished(const QString &errorText);
    void convertSup();
    // Opens the settings file (migrating the older one) and applies the window keys.
    void loadSettings();

protected:
    // Ctrl+PageUp and Ctrl+PageDown choose the caption before and after the one selected.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Up, Down, PageUp and PageDown in the caption box step from the caption shown, which a typed
    // number may have chosen without moving the box's selection.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void init();
    void showAboutQt();
    void openFile();
    void saveFile();
    void closeFile();
    void onOperationCancelled();
    void onAddLanguage(const QString &language);
    void print(const QString &text);
    void onRecentItemClicked();
    void onEditPaneClicked(QMouseEvent *event);
    void loadEditPane();
    void loadHelpDialog();
    void swapCrCb_toggled(bool on);
    void fixInvisibleFrames_toggled(bool on);
    void verbatimOutput_toggled(bool on);
    void editDefaultDVDPalette_triggered();
    void editImportedDVDPalette_triggered();
    void editDVDFramePalette_triggered();
    void moveAllCaptions_triggered();
    void resetCropOffset_triggered();
    void on_subtitleNumberComboBox_currentIndexChanged(int index);
    void on_subtitleNumberComboBox_editTextChanged(const QString &text);
    void openConversionSettings();
    void on_paletteComboBox_currentIndexChanged(int index);
    void on_filterComboBox_currentIndexChanged(int index);
    void on_hiMedThresholdComboBox_currentIndexChanged(int index);
    void on_hiMedThresholdComboBox_editTextChanged(const QString &text);
    void on_medLowThresholdComboBox_currentIndexChanged(int index);
    void on_medLowThresholdComboBox_editTextChanged(const QString &text);
    void on_alphaThresholdComboBox_currentIndexChanged(int index);
    void on_alphaThresholdComboBox_editTextChanged(const QString &text);
    void on_outputFormatComboBox_currentIndexChanged(int index);
    void on_subtitleLanguageComboBox_currentIndexChanged(int index);

private:
    std::unique_ptr<Ui::Pictavo> ui;

    // Stages of a command-line run with options (cli/PictavoCommandLine.cpp); each returns the exit
    // code when the run ends in it.
    struct CommandLineRun;
    std::optional<int> resolveCommandLineFiles(CommandLineRun &run);
    std::optional<int> applyCommandLineOptions(CommandLineRun &run);
    int convertCommandLineFiles(CommandLineRun &run);

    void openSettingsFile();
    // Old settings store drive paths without the colon behind the drive letter.
    void migrateOldSettings();

    // Worker operations. The engine runs slot on a new thread, moves itself back to the GUI thread
    // when it is done, and its finished signal reaches the window's handler, which first ends the
    // worker. In between, every menu action and control of the window is held disabled: the progress
    // dialog may be closed (Escape, Cancel) long before the operation stops.
    void startWorker(void (SubtitleProcessor::*slot)());
    void endWorker();
    // The first step of each finished handler: ends the worker and answers whether the handler goes
    // on. Not while the question of a close is open (handleLater then waits for its answer), nor when
    // the window closes: a close the person confirmed during the operation now closes the window.
    bool takeWorkerEnd(std::function<void()> handleLater);
    // A finished signal that came while the question of a close was open, handled now.
    void handleDeferredEnd();
    // Holds every control but Exit (and the File menu that offers it): the close of a running
    // operation is the one thing the window takes meanwhile.
    void holdControls(bool hold);
    // The IFO question of a DVD SUP load; sets the engine's ifoFileName when one is chosen.
    void askForIfoFile();
    // Converts caption subIndex and draws it (the source view too when drawSource); reports a
    // failure in the error box and answers false. The views then keep what they showed when that was
    // caption subIndex, and show it as a caption that could not be decoded otherwise. Without a target
    // caption at subIndex it converts nothing and answers false.
    bool convertShownCaption(bool drawSource);
    // Views that say caption index could not be decoded, without an image, and its info lines with
    // the times and place its records give.
    void showUndecodable(int index);
    // Whether caption subIndex can be converted now: no worker holds the engine and the loaded
    // stream and the target list both hold it.
    bool canConvertCaption();
    // Selects caption subIndex in the caption box with its signals live.
    void selectShownCaption();
    // Shows the caption step places after (or, for a negative step, before) the one shown; nothing
    // beyond either end of the list.
    void stepCaption(int step);
    // One of the luminance thresholds (which: 0 hi/med, 1 med/low) chosen from the list or typed.
    void chooseLuminanceThreshold(QComboBox *box, int which, int value);
    void typeLuminanceThreshold(QComboBox *box, int which, const QString &text);
    // The end of every load once its first caption is shown: controls, palette box, recent files.
    void finishLoad();
    // After a load whose first caption could not be shown: another file may be opened.
    void allowOtherFile();
    // Whether the palette box offers "dithered": the DVD targets do not dither.
    bool ditherOffered() const;
    // The log line of text: text ends with a line break, added when it has none.
    void printLine(const QString &text);
    // Every caption field a person can edit: each target caption's times, position, flags and erase
    // patches and, for a DVD source, its frame palette. Compared before and after an edit.
    QVector<int> captionEdits();
    // Runs edit (a dialog or a move) and notes whether it changed the captions.
    template <typename Edit>
    void editCaptions(Edit edit);
    // True when nothing would be lost, or the person answered Yes to the question whether the
    // captions' changes that were not exported may go.
    bool mayDiscardEdits();
    // The numbers and threshold boxes show the values in force, on the normal background.
    void showBoxValues();

    bool m_initialised = false;
    // Made by init; it clears the engine's cancel flag from its signal handler, so it goes first.
    std::unique_ptr<CancelSignals> m_cancelSignals;
    std::unique_ptr<QThread> m_worker;          // while an operation runs
    QList<QPointer<QAction>> m_heldActions;     // disabled by holdControls, enabled again after
    bool m_reloading = false;                   // the running load reads another language
    bool m_moveAfterLoad = false;               // the running move completes a load
    bool m_closing = false;                     // closed: late finished signals change nothing
    // The file of the stream shown, empty without one. loadPath names a file being loaded until its
    // load ends; a load that fails or is refused puts this back into loadPath.
    QString m_shownPath;
    // The engine's stream when the running load began: a load that fails leaves it in use.
    const Substream *m_streamBeforeLoad = nullptr;
    // The window title and the languages a running load announced; the window takes them only
    // once the stream has loaded.
    QString m_pendingTitle;
    QStringList m_loadedLanguages;
    bool m_loadRunning = false;
    // Cancel was pressed while the running load still ran: its result is not taken.
    bool m_loadCancelled = false;
    // The captions changed since the load or the last export.
    bool m_captionsEdited = false;
    // The caption the views show, -1 for none or one of an earlier stream; shown as not decoded.
    int m_viewsIndex = -1;
    bool m_viewsUndecodable = false;
    // The discard question of a close is open; a close the person confirmed waits for the worker it
    // cancelled; the end of a worker that came during the question.
    bool m_askingToClose = false;
    bool m_closeAfterWorker = false;
    std::function<void()> m_deferredEnd;
    // The window's focus before the controls were held: it gets it back once they are released.
    QPointer<QWidget> m_focusBeforeHold;
};
