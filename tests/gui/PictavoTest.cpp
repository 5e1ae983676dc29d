// Main window: its controls, the first show, the settings file with its migration, closing, warnings.
#include <gtest/gtest.h>

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/Pictavo.h"
#include "gui/ProgressDialog.h"
#include "gui/ZoomableImageArea.h"

namespace {

// Every window test runs in its own empty working directory, where the settings files live.
class PictavoTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so a test that could not
    // enter its own directory does not run and leave settings files elsewhere.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must be read before the switch below, since TearDown returns to this path.
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time dir deletes it. Some platforms refuse to remove a directory that is a process's
    // working directory.
    void TearDown() override { QDir::setCurrent(previous); }

    // Gives an absolute path inside the temporary directory. The tests use it to prepare or
    // inspect the same files that the window finds through the working directory.
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Returns once the window is exposed or the wait has timed out. The wait runs the event loop,
    // so queued timers and posted events are handled inside it. A failed assertion leaves just
    // this helper: the calling test is marked as failed but goes on.
    void showWindow(Pictavo &window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Searches the whole object tree below the window for an object that matches both the type and
    // the object name. The result is null when nothing matches, and many callers dereference it
    // directly, so a renamed control shows up as a crash there and as a readable failure in
    // FormBuildsEveryControl.
    template <typename T>
    T *child(Pictavo &window, const char *name)
    {
        return window.findChild<T *>(QString::fromUtf8(name));
    }

    // The framework builds a new fixture object for every test, so this directory is new and empty
    // each time and is deleted with the fixture.
    QTemporaryDir dir;
    QString previous;
};

// Same lookup as child(), reduced to a yes or no for the checks that don't touch the object
// afterwards.
template <typename T>
bool has(QObject &root, const char *name)
{
    return root.findChild<T *>(QString::fromUtf8(name)) != nullptr;
}

} // namespace

// Builds the window without showing it, so what is checked here is the state the constructor
// leaves: controls present, selection boxes disabled, drops accepted by the window itself.
TEST_F(PictavoTest, FormBuildsEveryControl)
{
    Pictavo window;
    const char *combos[] = {"subtitleLanguageComboBox", "subtitleNumberComboBox", "alphaThresholdComboBox",
                            "medLowThresholdComboBox", "hiMedThresholdComboBox", "outputFormatComboBox",
                            "paletteComboBox", "filterComboBox"};
    for (const char *name : combos) {
        // Fatal, unlike the checks on the actions below, because the next statement dereferences
        // the box.
        ASSERT_TRUE(has<QComboBox>(window, name)) << name;
        EXPECT_FALSE(child<QComboBox>(window, name)->isEnabled()) << name;
    }
    const char *actions[] = {"action_Load", "action_Save_Export", "action_Close", "action_Exit",
                             "action_Edit_Frame", "actionEdit_default_DVD_Palette",
                             "actionEdit_imported_DVD_Palette", "actionEdit_DVD_Frame_Palette",
                             "action_Move_all_captions", "action_Reset_crop_offset",
                             "action_Conversion_Settings", "action_Swap_Cr_Cb", "action_Fix_invisible_frames",
                             "action_Verbatim_Output", "action_Help", "actionAbout_Qt"};
    for (const char *name : actions)
        EXPECT_TRUE(has<QAction>(window, name)) << name;
    EXPECT_TRUE(has<ZoomableImageArea>(window, "sourceImage"));
    EXPECT_TRUE(has<ZoomableImageArea>(window, "targetImage"));
    EXPECT_TRUE(has<EditPane>(window, "subtitleImage"));
    EXPECT_TRUE(has<QPlainTextEdit>(window, "consoleOutput"));
    EXPECT_TRUE(has<QLabel>(window, "sourceInfoLabel"));
    EXPECT_TRUE(has<QLabel>(window, "targetInfoLabel"));
    EXPECT_TRUE(has<QScrollArea>(window, "sourceScrollArea"));
    EXPECT_TRUE(has<QScrollArea>(window, "targetScrollArea"));
    EXPECT_TRUE(has<QMenu>(window, "menu_Recent_Files"));
    // The same 784 by 560 is the default size that DefaultGeometryIsCentredOnThePrimaryScreen
    // expects. The two tests have to change together.
    EXPECT_EQ(window.minimumSize(), QSize(784, 560));
    EXPECT_TRUE(window.acceptDrops());
    // Drops on the console or the empty central area fall through to the window.
    QPlainTextEdit *console = child<QPlainTextEdit>(window, "consoleOutput");
    EXPECT_FALSE(console->acceptDrops());
    EXPECT_EQ(console->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(console->isReadOnly());
    EXPECT_FALSE(console->isUndoRedoEnabled());
    EXPECT_FALSE(child<QWidget>(window, "centralWidget")->acceptDrops());
    EXPECT_TRUE(child<EditPane>(window, "subtitleImage")->layout);
    EXPECT_TRUE(child<QScrollArea>(window, "sourceScrollArea")->widgetResizable());
    EXPECT_TRUE(child<QComboBox>(window, "subtitleNumberComboBox")->isEditable());
    EXPECT_FALSE(child<QComboBox>(window, "outputFormatComboBox")->isEditable());
    EXPECT_FALSE(window.windowIcon().isNull());
}

// Pins the enabled and checkable flags of a window that has no stream and has not been shown.
// Loading and editing the default palette are possible from the start, while saving, closing and
// frame editing are not.
TEST_F(PictavoTest, FormStatesBeforeTheFirstShow)
{
    Pictavo window;
    // One row per action: its object name, whether it can be triggered, and whether it carries a
    // check mark. The three checkable ones are on/off settings that SettingsActionsReachTheEngine
    // follows into the engine.
    struct State { const char *name; bool enabled; bool checkable; };
    const State states[] = {
        {"action_Load", true, false}, {"action_Save_Export", false, false}, {"action_Close", false, false},
        {"action_Edit_Frame", false, false}, {"actionEdit_default_DVD_Palette", true, false},
        {"actionEdit_imported_DVD_Palette", false, false}, {"action_Move_all_captions", false, false},
        {"action_Swap_Cr_Cb", true, true}, {"action_Fix_invisible_frames", true, true},
        {"action_Verbatim_Output", true, true}};
    for (const State &s : states) {
        QAction *action = child<QAction>(window, s.name);
        ASSERT_NE(action, nullptr) << s.name;
        EXPECT_EQ(action->isEnabled(), s.enabled) << s.name;
        EXPECT_EQ(action->isCheckable(), s.checkable) << s.name;
    }
    EXPECT_FALSE(child<QMenu>(window, "menu_Recent_Files")->isEnabled());
    // The form starts on entry 1, "create new". The first show moves the selection to entry 0,
    // "keep existing", which FirstShowInEmptyDirectory checks.
    EXPECT_EQ(child<QComboBox>(window, "paletteComboBox")->currentIndex(), 1);
    EXPECT_EQ(child<QComboBox>(window, "filterComboBox")->itemText(4), QStringLiteral("Bicubic-Spline"));
    EXPECT_EQ(child<QComboBox>(window, "outputFormatComboBox")->count(), 4);
    EXPECT_EQ(window.menuBar()->actions().size(), 4);
    // Neither the settings object nor the engine exists before the first show.
    EXPECT_EQ(window.settings, nullptr);
    // Code that runs between construction and the first show therefore has to create the engine
    // itself, as the command line tests below do, before it uses this pointer.
    EXPECT_EQ(window.subtitleProcessor, nullptr);
}

// Follows a start with no settings file at all: showing the window creates the engine and the
// progress dialog, writes the banner to the console and fills the controls with default values.
TEST_F(PictavoTest, FirstShowInEmptyDirectory)
{
    Pictavo window;
    showWindow(window);
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(programNameVersion));
    ASSERT_NE(window.subtitleProcessor, nullptr);
    // The back pointer is set as part of the start-up. EngineMadeByTheCommandLineIsKept checks
    // that an engine built with a null window gets it too.
    EXPECT_EQ(window.subtitleProcessor->mainWindow, &window);
    EXPECT_NE(window.progressDialog, nullptr);
    EXPECT_FALSE(window.progressDialog->isVisible());
    EXPECT_TRUE(window.loadPath.isEmpty());
    EXPECT_TRUE(window.colorPath.isEmpty());

    const QString console = child<QPlainTextEdit>(window, "consoleOutput")->toPlainText();
    // Compares the beginning alone, because the console holds more than this first line, among it
    // the authors' text checked next.
    EXPECT_TRUE(console.startsWith(QString::fromUtf8(programNameVersion)
                                   + QStringLiteral(" - a converter from Blu-Ray/HD-DVD SUP to DVD SUB/IDX and more\n")));
    EXPECT_TRUE(console.contains(QString::fromUtf8(authors)));

    // The three thresholds must keep their order, with high/medium (210) above medium/low (160).
    // The boxes are empty until the first show fills them.
    EXPECT_EQ(child<QComboBox>(window, "hiMedThresholdComboBox")->currentText(), QStringLiteral("210"));
    EXPECT_EQ(child<QComboBox>(window, "medLowThresholdComboBox")->currentText(), QStringLiteral("160"));
    EXPECT_EQ(child<QComboBox>(window, "alphaThresholdComboBox")->currentText(), QStringLiteral("80"));
    // One entry per 8-bit value, 0 to 255, so the index of an entry equals the number it reads.
    EXPECT_EQ(child<QComboBox>(window, "alphaThresholdComboBox")->count(), 256);
    EXPECT_EQ(child<QComboBox>(window, "outputFormatComboBox")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(window, "paletteComboBox")->currentIndex(), 0);
    EXPECT_EQ(child<QComboBox>(window, "filterComboBox")->currentIndex(), 0);
}

// Calls loadSettings without showing the window, which keeps the window system from moving or
// resizing it before the geometry is compared.
TEST_F(PictavoTest, DefaultGeometryIsCentredOnThePrimaryScreen)
{
    Pictavo window;
    window.loadSettings();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is left plus width minus one. On a 1920 by 1080 screen at the origin, cx is
    // 1919 / 2 = 959 and cy is 1079 / 2 = 539, so the window is expected at (567, 259). Taking
    // width / 2 would give 960 and miss by one pixel.
    const int cx = (screen.left() + screen.right()) / 2;
    const int cy = (screen.top() + screen.bottom()) / 2;
    // 392 and 280 are half of the default 784 by 560.
    EXPECT_EQ(window.geometry(), QRect(cx - 392, cy - 280, 784, 560));
}

TEST_F(PictavoTest, StoredGeometryAndPathsAreRead)
{
    {
        // The inner block matters: QSettings writes its pending values when it is destroyed, so
        // the file is complete before the window reads it.
        QSettings stored(path(iniName), QSettings::IniFormat);
        stored.setValue(QStringLiteral("frameWidth"), 900);
        stored.setValue(QStringLiteral("frameHeight"), 640);
        stored.setValue(QStringLiteral("framePosX"), 12);
        stored.setValue(QStringLiteral("framePosY"), 34);
        stored.setValue(QStringLiteral("loadPath"), QStringLiteral("/data/a.sup"));
        stored.setValue(QStringLiteral("colorPath"), QStringLiteral("/data/pal.ini"));
    }
    Pictavo window;
    window.loadSettings();
    // The order differs from that of the keys above: QRect takes x and y first, then width and
    // height.
    EXPECT_EQ(window.geometry(), QRect(12, 34, 900, 640));
    EXPECT_EQ(window.loadPath, QStringLiteral("/data/a.sup"));
    EXPECT_EQ(window.colorPath, QStringLiteral("/data/pal.ini"));
}

// The engine holds a raw pointer to the window's settings object. If a second loadSettings
// replaced that object, the engine would be left with a dangling pointer, so the second call has
// to reuse the first object.
TEST_F(PictavoTest, SecondLoadKeepsTheSettingsObjectTheEngineHolds)
{
    Pictavo window;
    window.loadSettings();
    QSettings *first = window.settings.get();
    window.subtitleProcessor = std::make_unique<SubtitleProcessor>(nullptr, first, false);
    window.loadSettings();
    EXPECT_EQ(window.settings.get(), first);
    EXPECT_EQ(window.subtitleProcessor->settings, first);
}

// With fromCommandLine set, loadSettings leaves both path members alone, so that stored paths
// can't replace what the command line supplied. MissingCommandLineFileIsReportedAtFirstShow relies
// on this.
TEST_F(PictavoTest, CommandLineStartLeavesPathsUnread)
{
    {
        QSettings stored(path(iniName), QSettings::IniFormat);
        stored.setValue(QStringLiteral("loadPath"), QStringLiteral("/data/a.sup"));
        stored.setValue(QStringLiteral("colorPath"), QStringLiteral("/data/pal.ini"));
    }
    Pictavo window;
    // Has to be set before loadSettings, which decides by it whether to read the paths.
    window.fromCommandLine = true;
    window.loadSettings();
    EXPECT_TRUE(window.loadPath.isEmpty());
    EXPECT_TRUE(window.colorPath.isEmpty());
}

// One value that is written to the old settings file and the value expected under the same key in
// the current file afterwards.
struct MigrationCase {
    // Becomes the last part of the test's name, so it must be unique within the table and consist
    // of letters, digits or underscores.
    const char *name;
    const char *key;
    const char *stored;
    const char *migrated;
};

// Combines the temporary working directory of PictavoTest with a table row as the test parameter.
class PictavoMigration : public PictavoTest, public ::testing::WithParamInterface<MigrationCase> {};

// Writes just the old file, lets loadSettings find it, then expects the old name to be gone and
// the current name to hold the value with its drive colon restored.
TEST_P(PictavoMigration, RenamesOldFileAndRestoresDriveColons)
{
    const MigrationCase &c = GetParam();
    {
        QSettings old(path(iniNameOld), QSettings::IniFormat);
        old.setValue(QString::fromUtf8(c.key), QString::fromUtf8(c.stored));
    }
    Pictavo window;
    window.loadSettings();
    EXPECT_FALSE(QFile::exists(path(iniNameOld)));
    ASSERT_TRUE(QFile::exists(path(iniName)));
    // The window and its settings object are still alive here. QSettings objects for the same file
    // within one process share their values, so this one sees a change even if it has not reached
    // the disk yet.
    QSettings current(path(iniName), QSettings::IniFormat);
    EXPECT_EQ(current.value(QString::fromUtf8(c.key)).toString(), QString::fromUtf8(c.migrated));
}

// The rows mark the limits of the migration. It touches loadPath and keys that contain lower-case
// "recent", and inserts a colon after a drive letter that is followed by a slash or backslash:
// "C/movies/a.sup" becomes "C:/movies/a.sup". A second character of ':' or 'o' and a leading slash
// leave the value as it is, and so does an empty value. "Recent_0" and colorPath keep even "C/..."
// because their keys don't qualify.
INSTANTIATE_TEST_SUITE_P(Cases, PictavoMigration, ::testing::Values(
    MigrationCase{"loadPathSlash", "loadPath", "C/movies/a.sup", "C:/movies/a.sup"},
    MigrationCase{"loadPathBackslash", "loadPath", "d\\movies\\a.sup", "d:\\movies\\a.sup"},
    MigrationCase{"recentEntry", "recent_0", "E/b.idx", "E:/b.idx"},
    MigrationCase{"lastRecentEntry", "recent_4", "F/c.sub", "F:/c.sub"},
    MigrationCase{"anyKeyWithRecent", "myrecentfile", "G/d.sup", "G:/d.sup"},
    MigrationCase{"colonAlreadyThere", "recent_1", "C:/movies/a.sup", "C:/movies/a.sup"},
    MigrationCase{"emptyValue", "loadPath", "", ""},
    MigrationCase{"posixPath", "loadPath", "/home/user/a.sup", "/home/user/a.sup"},
    MigrationCase{"relativeName", "recent_2", "movie.sup", "movie.sup"},
    MigrationCase{"capitalRecentNotMigrated", "Recent_0", "C/a.sup", "C/a.sup"},
    MigrationCase{"otherKeyUnchanged", "colorPath", "C/pal.ini", "C/pal.ini"}),
    [](const auto &info) { return std::string(info.param.name); });

// The migration has to come before the values are read in the same loadSettings call. Otherwise
// the first start after the rename would still work with "C/movies/a.sup".
TEST_F(PictavoTest, MigratedValuesReachTheWindow)
{
    {
        QSettings old(path(iniNameOld), QSettings::IniFormat);
        old.setValue(QStringLiteral("loadPath"), QStringLiteral("C/movies/a.sup"));
        // A key that is not a path, to show that the rest of the old file is carried over as well.
        old.setValue(QStringLiteral("frameWidth"), 1000);
    }
    Pictavo window;
    window.loadSettings();
    EXPECT_EQ(window.loadPath, QStringLiteral("C:/movies/a.sup"));
    EXPECT_EQ(window.geometry().width(), 1000);
}

// Once a current file exists, the old one is neither read nor renamed, and the values in the
// current file are not repaired. Both stored values have the form the migration would change, so
// "C/current.sup" turning into "C:/current.sup" would reveal an unwanted run.
TEST_F(PictavoTest, NoMigrationWhenCurrentFileExists)
{
    {
        QSettings old(path(iniNameOld), QSettings::IniFormat);
        old.setValue(QStringLiteral("loadPath"), QStringLiteral("C/old.sup"));
        QSettings current(path(iniName), QSettings::IniFormat);
        current.setValue(QStringLiteral("loadPath"), QStringLiteral("C/current.sup"));
        current.setValue(QStringLiteral("recent_0"), QStringLiteral("D/current.idx"));
    }
    // Each pass builds and destroys a window, so the second pass reads what the first one left
    // behind. A migration triggered by an earlier start would show there.
    for (int start = 0; start < 2; ++start) {
        Pictavo window;
        window.loadSettings();
        EXPECT_EQ(window.loadPath, QStringLiteral("C/current.sup")) << start;
    }
    QSettings current(path(iniName), QSettings::IniFormat);
    EXPECT_EQ(current.value(QStringLiteral("recent_0")).toString(), QStringLiteral("D/current.idx"));
    EXPECT_TRUE(QFile::exists(path(iniNameOld)));
}

// Closing writes the geometry and both paths. The inner block also ends the window and its
// settings object, so the values are read back from a finished file.
TEST_F(PictavoTest, CloseStoresGeometryAndPaths)
{
    {
        Pictavo window;
        showWindow(window);
        // Set after the first show, since the start-up applies its own geometry. Of these numbers
        // just the size is compared below, because a window system may place the window elsewhere.
        window.setGeometry(40, 50, 800, 600);
        window.loadPath = QStringLiteral("/data/b.sup");
        window.colorPath = QStringLiteral("/data/pal.ini");
        window.close();
    }
    QSettings stored(path(iniName), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("frameWidth")).toInt(), 800);
    EXPECT_EQ(stored.value(QStringLiteral("frameHeight")).toInt(), 600);
    EXPECT_EQ(stored.value(QStringLiteral("loadPath")).toString(), QStringLiteral("/data/b.sup"));
    EXPECT_EQ(stored.value(QStringLiteral("colorPath")).toString(), QStringLiteral("/data/pal.ini"));
}

// A maximised window has the size of the screen, and storing that would make it the normal size of
// the next start. Closing in this state therefore writes the paths but no geometry.
TEST_F(PictavoTest, MaximisedCloseKeepsStoredGeometry)
{
    {
        QSettings stored(path(iniName), QSettings::IniFormat);
        stored.setValue(QStringLiteral("frameWidth"), 850);
    }
    {
        Pictavo window;
        showWindow(window);
        window.showMaximized();
        // Lets the change to the maximised state arrive before the window is closed.
        QApplication::processEvents();
        window.loadPath = QStringLiteral("/data/c.sup");
        window.close();
    }
    QSettings stored(path(iniName), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("frameWidth")).toInt(), 850);
    // The key was not in the file beforehand, so its absence shows that closing wrote no geometry,
    // which the unchanged 850 alone might not.
    EXPECT_FALSE(stored.contains(QStringLiteral("frameHeight")));
    EXPECT_EQ(stored.value(QStringLiteral("loadPath")).toString(), QStringLiteral("/data/c.sup"));
}

// Hiding and showing again delivers another show event. The start-up must run for the first one
// alone, or the banner would appear twice and the threshold lists would be filled again.
TEST_F(PictavoTest, RestoringTheWindowRunsNoSecondStartUp)
{
    Pictavo window;
    showWindow(window);
    const QString console = child<QPlainTextEdit>(window, "consoleOutput")->toPlainText();
    // A marker text: the start-up sets the title to the program name, so a second run would
    // overwrite it.
    window.setWindowTitle(QStringLiteral("kept"));
    window.hide();
    showWindow(window);
    EXPECT_EQ(child<QPlainTextEdit>(window, "consoleOutput")->toPlainText(), console);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("kept"));
    // Filling the list again without clearing it would give 512 entries.
    EXPECT_EQ(child<QComboBox>(window, "hiMedThresholdComboBox")->count(), 256);
}

// A path set by the command line that points to no file leads to a message box during the
// start-up, after which the window stays usable with nothing loaded.
TEST_F(PictavoTest, MissingCommandLineFileIsReportedAtFirstShow)
{
    Pictavo window;
    window.fromCommandLine = true;
    window.loadPath = dir.filePath(QStringLiteral("missing.sup"));
    QString title;
    QString text;
    // Queued before the window is shown, because a modal box holds showWindow until it is closed.
    // The box's own event loop runs this callback, which copies the texts and accepts the box.
    // Without it the test would hang. If no box is active, both strings stay empty and the
    // comparisons below fail.
    QTimer::singleShot(0, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    showWindow(window);
    EXPECT_EQ(title, QStringLiteral("File not found!"));
    // The expected text is built from window.loadPath after the show, with the platform's own
    // separators, so it also covers a temporary directory on Windows.
    EXPECT_EQ(text, QStringLiteral("File '%1' does not exist\n").arg(QDir::toNativeSeparators(window.loadPath)));
    // The stored path was not read, and the window runs without a stream.
    EXPECT_FALSE(child<QAction>(window, "action_Close")->isEnabled());
}

// Text printed by the engine arrives in the console unchanged, percent sign included, and a
// warning gets the prefix "WARNING: ". The check looks at the end because the banner stands before
// it.
TEST_F(PictavoTest, EngineLogReachesTheConsole)
{
    Pictavo window;
    showWindow(window);
    window.subtitleProcessor->printX(QStringLiteral("50% done\n"));
    window.subtitleProcessor->printWarning(QStringLiteral("odd\n"));
    const QString console = child<QPlainTextEdit>(window, "consoleOutput")->toPlainText();
    EXPECT_TRUE(console.endsWith(QStringLiteral("50% done\nWARNING: odd\n")));
}

// On a command line start the engine exists before the window is shown. The first show has to
// adopt it, setting its window pointer, connecting its log and taking over its options, since a
// replacement would lose what was already set.
TEST_F(PictavoTest, EngineMadeByTheCommandLineIsKept)
{
    Pictavo window;
    // Creates the settings object, which is null until then and whose pointer the engine is given
    // on the next line.
    window.loadSettings();
    window.subtitleProcessor = std::make_unique<SubtitleProcessor>(nullptr, window.settings.get(), false);
    window.subtitleProcessor->verbatim = true;
    SubtitleProcessor *engine = window.subtitleProcessor.get();
    window.fromCommandLine = true;
    showWindow(window);
    EXPECT_EQ(window.subtitleProcessor.get(), engine);
    EXPECT_EQ(engine->mainWindow, &window);
    // The option travels from the engine to the menu here, the opposite direction to
    // SettingsActionsReachTheEngine.
    EXPECT_TRUE(child<QAction>(window, "action_Verbatim_Output")->isChecked());
    engine->printX(QStringLiteral("handed over\n"));
    EXPECT_TRUE(child<QPlainTextEdit>(window, "consoleOutput")->toPlainText().endsWith(QStringLiteral("handed over\n")));
}

// Emits the engine's signals by hand in place of a long operation. Sender and receivers live in
// the same thread, so the slots have run by the time emit returns and the results can be compared
// at once.
TEST_F(PictavoTest, ProgressSignalsReachTheDialog)
{
    Pictavo window;
    showWindow(window);
    SubtitleProcessor *engine = window.subtitleProcessor.get();
    emit engine->progressDialogTextChanged(QStringLiteral("Moving all captions"));
    emit engine->progressDialogTitleChanged(QStringLiteral("Moving"));
    emit engine->progressDialogValueChanged(37);
    EXPECT_EQ(window.progressDialog->text(), QStringLiteral("Moving all captions"));
    EXPECT_EQ(window.progressDialog->windowTitle(), QStringLiteral("Moving"));
    EXPECT_EQ(window.progressDialog->currentValue(), 37);
    emit engine->windowTitleChanged(QStringLiteral("new title"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("new title"));
}

TEST_F(PictavoTest, CancelClearsTheActiveFlagOnce)
{
    Pictavo window;
    showWindow(window);
    // The first show has already connected the engine. This second call checks that the
    // connections are renewed instead of doubled.
    window.connectSubtitleProcessor();
    // The flag stands for a running operation. The dialog's cancel signal clears it.
    window.subtitleProcessor->active = true;
    emit window.progressDialog->operationCancelled();
    EXPECT_FALSE(window.subtitleProcessor->active);
    // Renewed connections do not pile up: one emission, one log line per print.
    window.subtitleProcessor->printX(QStringLiteral("once\n"));
    EXPECT_EQ(child<QPlainTextEdit>(window, "consoleOutput")->toPlainText().count(QStringLiteral("once")), 1);
}

// Triggering a checkable action flips it, so each of the three options goes from off to on and the
// matching engine flag has to follow.
TEST_F(PictavoTest, SettingsActionsReachTheEngine)
{
    Pictavo window;
    showWindow(window);
    child<QAction>(window, "action_Verbatim_Output")->trigger();
    EXPECT_TRUE(window.subtitleProcessor->verbatim);
    child<QAction>(window, "action_Fix_invisible_frames")->trigger();
    EXPECT_TRUE(window.subtitleProcessor->fixZeroAlpha);
    child<QAction>(window, "action_Swap_Cr_Cb")->trigger();
    EXPECT_TRUE(window.subtitleProcessor->swapCrCb);
    // The crop offset is held twice, in the engine and in the preview pane. Both copies are set to
    // 40 so that a reset reaching just one of them is caught.
    window.subtitleProcessor->cropOfsY = 40;
    child<EditPane>(window, "subtitleImage")->cropOfsY = 40;
    child<QAction>(window, "action_Reset_crop_offset")->trigger();
    EXPECT_EQ(window.subtitleProcessor->cropOfsY, 0);
    EXPECT_EQ(child<EditPane>(window, "subtitleImage")->cropOfsY, 0);
}

// The menu follows the engine's list when updateRecentFilesMenu is called. It is disabled while
// the list is empty and enabled once there are entries.
TEST_F(PictavoTest, RecentFilesMenu)
{
    Pictavo window;
    showWindow(window);
    QMenu *recent = child<QMenu>(window, "menu_Recent_Files");
    EXPECT_FALSE(recent->isEnabled());
    window.subtitleProcessor->recentFiles = {QStringLiteral("/a/one.sup"), QStringLiteral("/b/two.idx")};
    window.updateRecentFilesMenu();
    EXPECT_TRUE(recent->isEnabled());
    ASSERT_EQ(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions().at(0)->text(), QDir::toNativeSeparators(QStringLiteral("/a/one.sup")));
    // The second call has to rebuild the menu, not append to it: two entries stay two instead of
    // becoming four.
    window.updateRecentFilesMenu();
    EXPECT_EQ(recent->actions().size(), 2);
}

// Enabling the controls is not enough for saving, which stays off as long as there is no stream.
// resetGui then takes the window back to the state where a file can be loaded but not closed.
TEST_F(PictavoTest, EnablingWithoutStreamLeavesSaveDisabled)
{
    Pictavo window;
    showWindow(window);
    window.enableCoreComponents(true);
    EXPECT_TRUE(child<QAction>(window, "action_Close")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(window, "filterComboBox")->isEnabled());
    EXPECT_FALSE(child<QAction>(window, "action_Save_Export")->isEnabled());
    EXPECT_FALSE(child<QMenu>(window, "menu_Recent_Files")->isEnabled());
    window.resetGui();
    EXPECT_TRUE(child<QAction>(window, "action_Load")->isEnabled());
    EXPECT_FALSE(child<QAction>(window, "action_Close")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(window, "paletteComboBox")->isEnabled());
}

// The two counters put into the engine and the sentence expected from them. An empty summary means
// there is nothing to report.
struct SummaryCase {
    const char *name;
    int warnings;
    int errors;
    const char *summary;
};

class PictavoSummary : public PictavoTest, public ::testing::WithParamInterface<SummaryCase> {};

// getWarningSummary does more than read: it sets both counters back to zero, so a caller has to
// keep the returned text if it is needed twice. The window is not shown, hence the engine made by
// hand, without window or settings.
TEST_P(PictavoSummary, CountsAndResets)
{
    Pictavo window;
    window.subtitleProcessor = std::make_unique<SubtitleProcessor>(nullptr, nullptr, false);
    window.subtitleProcessor->warnings = GetParam().warnings;
    window.subtitleProcessor->errors = GetParam().errors;
    EXPECT_EQ(window.getWarningSummary(), QString::fromUtf8(GetParam().summary));
    EXPECT_EQ(window.subtitleProcessor->warnings, 0);
    EXPECT_EQ(window.subtitleProcessor->errors, 0);
}

// A count of zero drops its part of the sentence. "was" is used as long as neither count is above
// one, so 1 and 1 gives "There was 1 warning and 1 error", while 1 and 2 gives "There were 1
// warning and 2 errors".
INSTANTIATE_TEST_SUITE_P(Cases, PictavoSummary, ::testing::Values(
    SummaryCase{"nothing", 0, 0, ""},
    SummaryCase{"oneWarning", 1, 0, "There was 1 warning"},
    SummaryCase{"oneError", 0, 1, "There was 1 error"},
    SummaryCase{"oneOfEach", 1, 1, "There was 1 warning and 1 error"},
    SummaryCase{"twoWarnings", 2, 0, "There were 2 warnings"},
    SummaryCase{"severalOfEach", 3, 2, "There were 3 warnings and 2 errors"},
    SummaryCase{"oneWarningTwoErrors", 1, 2, "There were 1 warning and 2 errors"}),
    [](const auto &info) { return std::string(info.param.name); });

// An object name and the text expected on it, with '&' in front of the mnemonic letter.
struct TextCase {
    const char *name;
    const char *text;
};

class PictavoFormText : public PictavoTest, public ::testing::WithParamInterface<TextCase> {};

// Actions, labels and menus by object name; the texts are what the user reads and types by mnemonic.
TEST_P(PictavoFormText, ShowsItsText)
{
    Pictavo window;
    const QString name = QString::fromUtf8(GetParam().name);
    const QString expected = QString::fromUtf8(GetParam().text);
    // The kind of object is not stored in the table. The lookup tries action, label and menu in
    // turn, and each one matches on type as well as name. A name that fits none of them is
    // reported as a failure instead of passing silently.
    if (auto *action = window.findChild<QAction *>(name))
        EXPECT_EQ(action->text(), expected);
    else if (auto *label = window.findChild<QLabel *>(name))
        EXPECT_EQ(label->text(), expected);
    else if (auto *menu = window.findChild<QMenu *>(name))
        EXPECT_EQ(menu->title(), expected);
    else
        ADD_FAILURE() << "no action, label or menu " << GetParam().name;
}

// Within one menu no mnemonic letter occurs twice: the File menu, for example, uses L, R, S, C and
// E. A new entry needs a letter still free among its neighbours.
INSTANTIATE_TEST_SUITE_P(Cases, PictavoFormText, ::testing::Values(
    TextCase{"action_Load", "&Load"}, TextCase{"action_Save_Export", "&Save/Export"},
    TextCase{"action_Close", "&Close"}, TextCase{"action_Exit", "&Exit"},
    TextCase{"action_Edit_Frame", "&Edit Frame"},
    TextCase{"actionEdit_default_DVD_Palette", "Edit &default DVD Palette"},
    TextCase{"actionEdit_imported_DVD_Palette", "Edit &imported DVD Palette"},
    TextCase{"actionEdit_DVD_Frame_Palette", "Edit DVD &Frame Palette"},
    TextCase{"action_Move_all_captions", "&Move all captions"},
    TextCase{"action_Reset_crop_offset", "&Reset crop offset"},
    TextCase{"action_Conversion_Settings", "&Conversion Settings"},
    TextCase{"action_Swap_Cr_Cb", "&Swap Cr/Cb"}, TextCase{"action_Fix_invisible_frames", "&Fix invisible frames"},
    TextCase{"action_Verbatim_Output", "&Verbatim Output"}, TextCase{"action_Help", "&Help"},
    TextCase{"actionAbout_Qt", "About &Qt"},
    TextCase{"subtitleLanguageLabel", "Subtitle Language"}, TextCase{"subtitleNumberLabel", "Subtitle"},
    TextCase{"alphaThresholdLabel", "Alpha Threshold"}, TextCase{"medLowThresholdLabel", "Med/Low Threshold"},
    TextCase{"hiMedThresholdLabel", "Hi/Med Threshold"}, TextCase{"outputFormatLabel", "Output Format"},
    TextCase{"paletteLabel", "Palette"}, TextCase{"filterLabel", "Filter"},
    TextCase{"sourceInfoLabel", ""}, TextCase{"targetInfoLabel", ""},
    TextCase{"menu_File", "&File"}, TextCase{"menu_Recent_Files", "&Recent Files"},
    TextCase{"menu_Edit", "&Edit"}, TextCase{"menu_Settings", "&Settings"}, TextCase{"menu_About", "&About"}),
    [](const auto &info) { return std::string(info.param.name); });

// Expected properties of one selection box before the first show.
struct ComboCase {
    const char *name;
    // Just the height is compared with the box. The width records the form's value.
    QSize minimum;
    bool editable;
    int visibleItems;   // 10 is the toolkit's default
    const char *toolTip;
    const char *items;  // the form's items, joined by '|'
};

class PictavoFormCombo : public PictavoTest, public ::testing::WithParamInterface<ComboCase> {};

// The window is not shown, so the number boxes still have no items and their rows expect an empty
// list. FirstShowInEmptyDirectory covers the filled state.
TEST_P(PictavoFormCombo, HasTheFormsProperties)
{
    Pictavo window;
    const ComboCase &c = GetParam();
    QComboBox *box = child<QComboBox>(window, c.name);
    ASSERT_NE(box, nullptr);
    // The form's widths in pixels give way to the widths the texts need in the window's font
    // (PictavoBrowsing.ControlStripBoxesShowTheirLongestTextsAtTheSmallestWidth); the height stays.
    EXPECT_EQ(box->minimumHeight(), c.minimum.height());
    EXPECT_EQ(box->isEditable(), c.editable);
    // A typed number is never added to the list: item i of a number box reads i (or i + 1).
    if (c.editable) {
        EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
    }
    EXPECT_EQ(box->maxVisibleItems(), c.visibleItems);
    EXPECT_EQ(box->toolTip(), QString::fromUtf8(c.toolTip));
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    // Comparing one joined string checks the number, the spelling and the order of the items
    // together. Order counts because other tests address entries by index, such as filter entry 4,
    // "Bicubic-Spline".
    EXPECT_EQ(items.join(QLatin1Char('|')), QString::fromUtf8(c.items));
    EXPECT_FALSE(box->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoFormCombo, ::testing::Values(
    ComboCase{"subtitleLanguageComboBox", {120, 20}, false, 10, "", ""},
    ComboCase{"subtitleNumberComboBox", {90, 20}, true, 8, "Set subtitle number", ""},
    ComboCase{"alphaThresholdComboBox", {90, 20}, true, 8, "Set alpha threshold", ""},
    ComboCase{"medLowThresholdComboBox", {90, 20}, true, 8, "Set low/medium luminance threshold", ""},
    ComboCase{"hiMedThresholdComboBox", {90, 20}, true, 8, "Set medium/high luminance threshold", ""},
    ComboCase{"outputFormatComboBox", {73, 20}, false, 10, "Select export format", "SUB/IDX|SUP/IFO|SUP(BD)|XML/PNG"},
    ComboCase{"paletteComboBox", {93, 20}, false, 10, "Select palette mode", "keep existing|create new|dithered"},
    ComboCase{"filterComboBox", {74, 20}, false, 8, "Select filter for scaling",
              "Bilinear|Triangle|Bicubic|Bell|Bicubic-Spline|Hermite|Lanczos3|Mitchell"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoTest, MenusHoldTheirEntriesInOrder)
{
    Pictavo window;
    // An entry that opens a submenu is listed under the name of that menu, other entries under the
    // name of their action. That is how menu_Recent_Files appears among the File actions.
    auto names = [](QMenu *menu) {
        QStringList list;
        for (QAction *action : menu->actions())
            list << (action->menu() ? action->menu()->objectName() : action->objectName());
        return list.join(QLatin1Char(' '));
    };
    QStringList bar;
    for (QAction *action : window.menuBar()->actions())
        bar << action->menu()->objectName();
    EXPECT_EQ(bar.join(QLatin1Char(' ')), QStringLiteral("menu_File menu_Edit menu_Settings menu_About"));
    EXPECT_EQ(names(child<QMenu>(window, "menu_File")),
              QStringLiteral("action_Load menu_Recent_Files action_Save_Export action_Close action_Exit"));
    EXPECT_EQ(names(child<QMenu>(window, "menu_Edit")),
              QStringLiteral("action_Edit_Frame actionEdit_default_DVD_Palette actionEdit_imported_DVD_Palette "
                             "actionEdit_DVD_Frame_Palette action_Move_all_captions action_Reset_crop_offset"));
    EXPECT_EQ(names(child<QMenu>(window, "menu_Settings")),
              QStringLiteral("action_Conversion_Settings action_Swap_Cr_Cb action_Fix_invisible_frames "
                             "action_Verbatim_Output"));
    EXPECT_EQ(names(child<QMenu>(window, "menu_About")), QStringLiteral("action_Help actionAbout_Qt"));
    EXPECT_EQ(child<QMenu>(window, "menu_Recent_Files")->parent(), child<QMenu>(window, "menu_File"));
}

TEST_F(PictavoTest, LayoutsShareTheHeightAsTheFormSays)
{
    Pictavo window;
    auto *column = child<QBoxLayout>(window, "verticalLayout");
    ASSERT_NE(column, nullptr);
    // Fatal, because the loop below calls itemAt(i) for six items and dereferences the result.
    ASSERT_EQ(column->count(), 6);
    // Rows with stretch 0 keep the height they ask for. The source image, the target image and the
    // bottom frame share the rest equally, 6 of 18 parts each, as far as their minimum sizes
    // allow.
    const int stretch[] = {0, 0, 6, 0, 6, 6};
    const char *items[] = {"topFrame", "frame_3", "sourceScrollArea", "frame_5", "targetScrollArea", "bottomFrame"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(column->stretch(i), stretch[i]) << i;
        ASSERT_NE(column->itemAt(i)->widget(), nullptr) << i;
        EXPECT_EQ(column->itemAt(i)->widget()->objectName(), QString::fromUtf8(items[i]));
    }
    auto *bottom = child<QBoxLayout>(window, "horizontalLayout_2");
    ASSERT_NE(bottom, nullptr);
    // Ten parts for the console and four for the preview: of 1400 spare pixels, 1000 and 400, as
    // far as the size limits of both allow.
    EXPECT_EQ(bottom->stretch(0), 10);
    EXPECT_EQ(bottom->stretch(1), 4);
    EXPECT_EQ(bottom->itemAt(0)->widget()->objectName(), QStringLiteral("consoleOutput"));
    EXPECT_EQ(bottom->itemAt(1)->widget()->objectName(), QStringLiteral("subtitleImage"));

    auto *strip = child<QBoxLayout>(window, "horizontalLayout");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->count(), 9);
    EXPECT_EQ(strip->spacing(), 7);
    // QMargins takes left, top, right and bottom in this order.
    EXPECT_EQ(strip->contentsMargins(), QMargins(7, 1, 6, 7));
    // The last of the nine items. spacerItem() returns null for a widget or a nested layout, which
    // the next line catches.
    QSpacerItem *spacer = strip->itemAt(8)->spacerItem();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->sizeHint(), QSize(94, 20));
    // Maximum makes the hint an upper limit: the gap may shrink below 94 pixels but takes no more
    // than that.
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(child<QLabel>(window, "subtitleNumberLabel")->indent(), 4);
}

// Platform fonts are often wider than the ones the window's minimum width was chosen for: at that
// width the labels wrap instead of overlapping their neighbours or being cut off.
TEST_F(PictavoTest, ControlStripFitsAtTheMinimumSize)
{
    Pictavo window;
    showWindow(window);
    // The smallest size the window allows is the hardest case for the strip. Any larger size
    // leaves the boxes and labels more room.
    window.resize(window.minimumSize());
    // Resizing leads to layout events, and the geometries below are valid once those have been
    // handled.
    QApplication::processEvents();
    auto *strip = child<QWidget>(window, "topFrame");
    // Hides the fixture's member of the same name within this test. TearDown still uses the
    // member.
    QWidget *previous = nullptr;
    for (QComboBox *box : strip->findChildren<QComboBox *>()) {
        if (previous) {
            // right() is the last pixel inside the widget. A box at x = 10 with width 90 ends at
            // 99, so its neighbour may start at 100 at the earliest. The comparison expects the
            // boxes to be found in their order from left to right and to share one parent.
            EXPECT_LE(previous->geometry().right(), box->geometry().left() - 1)
                << previous->objectName().toStdString() << " overlaps " << box->objectName().toStdString();
        }
        previous = box;
    }
    for (QLabel *label : strip->findChildren<QLabel *>()) {
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->objectName().toStdString();
        // heightForWidth gives the height the text needs when wrapped to the width the label
        // really got, so a label that wraps to two lines must also be tall enough for both.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->objectName().toStdString();
        // The geometry is relative to the label's parent, so the comparison holds for labels that
        // are direct children of the strip.
        EXPECT_LE(label->geometry().bottom(), strip->contentsRect().bottom()) << label->objectName().toStdString();
    }
}

// The console's text cursor belongs to the user, who can select text with the mouse. Logging has
// to append at the end of the document, since inserting at that cursor would replace the
// selection.
TEST_F(PictavoTest, LogLinesGoToTheEndWhereverTheCursorStands)
{
    Pictavo window;
    showWindow(window);
    QPlainTextEdit *console = child<QPlainTextEdit>(window, "consoleOutput");
    const QString banner = console->toPlainText();
    // As after the user selected the first word with the mouse.
    QTextCursor cursor(console->document());
    cursor.setPosition(0);
    // Keeping the anchor at 0 selects the first five characters, which would disappear from the
    // banner if the log line were inserted here.
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    console->setTextCursor(cursor);
    window.subtitleProcessor->printX(QStringLiteral("next line\n"));
    EXPECT_EQ(console->toPlainText(), banner + QStringLiteral("next line\n"));
}

// The Exit action has to store the same values as closing the window does, both the path and the
// geometry.
TEST_F(PictavoTest, ExitClosesAndStoresTheWindowKeys)
{
    {
        Pictavo window;
        showWindow(window);
        window.loadPath = QStringLiteral("/data/exit.sup");
        child<QAction>(window, "action_Exit")->trigger();
        // Triggering the action hides the window at once but does not destroy it. The object lives
        // to the end of the block, so it can still be asked.
        EXPECT_FALSE(window.isVisible());
    }
    QSettings stored(path(iniName), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("loadPath")).toString(), QStringLiteral("/data/exit.sup"));
    EXPECT_TRUE(stored.contains(QStringLiteral("frameWidth")));
}
