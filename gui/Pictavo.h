// The program's main window: settings file, engine, start-up wiring, control states, log console.
#pragma once

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPalette>
#include <QString>

class QCloseEvent;
class QIntValidator;
class QMouseEvent;
class QResizeEvent;
class QSettings;
class QShowEvent;
class QTextStream;

class CommandOptions;
class Palette;
class ProgressDialog;
class SubtitleProcessor;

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
    // "There was/were ..." for the engine's warning and error counts, which it resets;
    // empty when both were 0.
    QString getWarningSummary();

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
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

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

    bool m_initialised = false;
};
