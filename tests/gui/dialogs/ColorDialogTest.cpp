// Palette editor: rows, colour chooser, defaults, Cancel, and palette files saved, loaded and refused.
#include "gui/dialogs/ColorDialog.h"

#include <gtest/gtest.h>

#include <functional>

#include <QColorDialog>
#include <QDir>
#include <QListView>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"
#include "support/TempFiles.h"
#include "tests/gui/WindowTestSupport.h"

using window_test::child;
using window_test::click;

namespace {

// Drives the palette editor through its widgets and checks the colours, the path and the files
// that result. The fixture opens a dialog with known rows, and the tests click its buttons while a
// ModalScript answers the file, colour and message dialogs that follow. Its steps are queued
// before the click, since a modal dialog may hold the click until it is closed. A derived fixture
// adds an engine with a settings file in the working folder, to check where file dialogs start and
// that the settings file is refused as a palette.
QStringList names(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("Color %1").arg(i);
    return list;
}

// Each row gets a colour of its own, so mixed-up rows show: row 5 is (75, 100, 180), row 15 is
// (225, 100, 30). n may be at most 18, as row 17 reaches red 255 and blue 0.
QVector<QColor> shades(int n, int alpha = 255)
{
    QVector<QColor> colors;
    for (int i = 0; i < n; ++i)
        colors << QColor(i * 15, 100, 255 - i * 15, alpha);
    return colors;
}

class ColorDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Uses EXPECT because gtest's ASSERT needs a void function. A second call destroys the dialog
    // opened before.
    ColorDialog &open(int n = 16, SubtitleProcessor *engine = nullptr, const QString &colorPath = QString())
    {
        dialog = std::make_unique<ColorDialog>(&window, engine);
        // The colours go in with alpha 0 and the defaults with alpha 3, so a test can tell colours
        // made opaque from colours handed back untouched. defaults is stored on the way, for the
        // Cancel test to compare.
        dialog->setParameters(names(n), shades(n, 0), defaults = QVector<QColor>(n, QColor(9, 8, 7, 3)));
        dialog->setPath(colorPath);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    QListView *list() { return child<QListView>(dialog.get(), "colorList"); }
    int currentRow() { return list()->currentIndex().row(); }

    // Runs the file dialog of button with name typed in; more answers what follows it. The boxes seen.
    QStringList withFile(const char *button, const QString &name,
                         const std::function<void(window_test::ModalScript &)> &more = {})
    {
        window_test::ModalScript script;
        script.on<QFileDialog>([name](QFileDialog *files) { window_test::typeFileName(files, name); });
        // These steps queue behind the file step, so a question or error box is answered only
        // after the name was typed.
        if (more)
            more(script);
        click(dialog.get(), button);
        // The condition is constant, so this waits just for the steps to run out; an expected box
        // that does not come fails here after the timeout.
        EXPECT_TRUE(window_test::waitFor(script, [] { return true; })) << qPrintable(script.waiting());
        return script.boxes;
    }

    QTemporaryDir dir;
    QWidget window;
    QVector<QColor> defaults;
    // Declared after window, so it is destroyed first: the window is its parent and would
    // otherwise delete a dialog this pointer still owns.
    std::unique_ptr<ColorDialog> dialog;
};

} // namespace

TEST_F(ColorDialogTest, ShowsOneRowPerNameWithOpaqueColours)
{
    ColorDialog &d = open();
    EXPECT_EQ(list()->model()->rowCount(), 16);
    EXPECT_EQ(list()->model()->index(3, 0).data().toString(), QStringLiteral("Color 3"));
    EXPECT_EQ(currentRow(), 0);
    click(&d, "okButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const QVector<QColor> colors = d.getColors();
    ASSERT_EQ(colors.size(), 16);
    EXPECT_EQ(colors[5], QColor(75, 100, 180, 255)) << "alpha 0 came in, an opaque colour goes out";
}

TEST_F(ColorDialogTest, CancelGivesBackTheDefaultsAsPassed)
{
    ColorDialog &d = open();
    click(&d, "cancelButton");
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.getColors(), defaults);
}

TEST_F(ColorDialogTest, RestoreTakesTheDefaultsOpaque)
{
    ColorDialog &d = open();
    // A row other than 0, so that the jump back to the first row after the restore can be seen.
    list()->setCurrentIndex(list()->model()->index(4, 0));
    click(&d, "restoreDefaultColorsButton");
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(d.getColors().at(4), QColor(9, 8, 7));
}

TEST_F(ColorDialogTest, ChangeColorTakesTheChoosersColourForTheCurrentRow)
{
    ColorDialog &d = open();
    list()->setCurrentIndex(list()->model()->index(2, 0));
    window_test::ModalScript script;
    script.on<QColorDialog>([](QColorDialog *chooser) {
        chooser->setCurrentColor(QColor(1, 2, 3));
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    click(&d, "changeColorButton");
    ASSERT_TRUE(window_test::waitFor(script, [] { return true; }));
    EXPECT_EQ(d.getColors().at(2), QColor(1, 2, 3));
    EXPECT_EQ(currentRow(), 2);

    script.on<QColorDialog>([](QColorDialog *chooser) { QTest::keyClick(chooser, Qt::Key_Escape); });
    click(&d, "changeColorButton");
    ASSERT_TRUE(window_test::waitFor(script, [] { return true; }));
    EXPECT_EQ(d.getColors().at(2), QColor(1, 2, 3)) << "a cancelled chooser changes nothing";
}

TEST_F(ColorDialogTest, RowsAreNotEditedInPlace)
{
    open();
    const QModelIndex row = list()->model()->index(1, 0);
    EXPECT_FALSE(list()->model()->flags(row) & Qt::ItemIsEditable);
    EXPECT_EQ(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(ColorDialogTest, AnEmptyListHasNothingToChange)
{
    ColorDialog &d = open(0);
    // No script runs here: without a row the button has to return without opening a chooser, which
    // nothing would answer.
    click(&d, "changeColorButton");
    click(&d, "restoreDefaultColorsButton");
    EXPECT_TRUE(d.getColors().isEmpty());
}

TEST_F(ColorDialogTest, ListsOfOtherLengthsFollowTheNames)
{
    ColorDialog d(&window, nullptr);
    // Four names against two colours and six defaults: the names set the length, row 1 keeps its
    // colour, and rows past the colours given turn black.
    d.setParameters(names(4), shades(2), shades(6));
    const QVector<QColor> colors = d.getColors();
    ASSERT_EQ(colors.size(), 4);
    EXPECT_EQ(colors[1], shades(2)[1]);
    EXPECT_EQ(colors[3], QColor(0, 0, 0));
}

TEST_F(ColorDialogTest, SavedPaletteLoadsBackAndThePathIsKept)
{
    ColorDialog &d = open();
    const QString file = dir.filePath(QStringLiteral("sub/pal.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QVector<QColor> saved = d.getColors();
    withFile("savePaletteButton", file);
    EXPECT_EQ(d.getPath(), file);
    // One line for each of the 16 colours and one more. The line breaks in the search below make
    // it match a whole line.
    EXPECT_EQ(readFile(file).count('\n'), 17);
    EXPECT_TRUE(readFile(file).contains("\nColor_15=225,100,30\n"));

    // Colours and current row are moved away from the saved state first; a load that did nothing
    // would otherwise pass.
    click(&d, "restoreDefaultColorsButton");
    list()->setCurrentIndex(list()->model()->index(7, 0));
    withFile("loadPaletteButton", file);
    EXPECT_EQ(d.getColors(), saved);
    EXPECT_EQ(currentRow(), 0);
}

// One palette file and the row it is judged by. Every file in the table has a Color_0 entry,
// without which the load would be refused as a whole.
struct LoadCase {
    const char *name;
    const char *file;
    int index;
    QColor expected;   // colour of index after the load; invalid: unchanged
};

class ColorDialogLoad : public ColorDialogTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ColorDialogLoad, ReadsEachEntryByTheEditorsRule)
{
    const LoadCase &c = GetParam();
    ColorDialog &d = open();
    const QColor before = d.getColors().at(c.index);
    const QString file = dir.filePath(QStringLiteral("in.ini"));
    ASSERT_TRUE(writeFile(file, c.file));
    withFile("loadPaletteButton", file);
    EXPECT_EQ(d.getColors().at(c.index), c.expected.isValid() ? c.expected : before);
    EXPECT_EQ(d.getColors().size(), 16);
}

// Numbers keep their low eight bits: 300 is 256 + 44 and gives 44, -1 gives 255, and text that is
// no number gives 0. A fourth part is ignored and fewer than three leave the colour as it was, but
// an absent key turns its row black. The last file has Color_0 at its end and CRLF line ends.
INSTANTIATE_TEST_SUITE_P(Cases, ColorDialogLoad, ::testing::Values(
    LoadCase{"lowEightBits", "Color_0=0,0,0\nColor_2=300,-1,abc\n", 2, QColor(44, 255, 0)},
    LoadCase{"extraPart", "Color_0=0,0,0\nColor_2=1,2,3,4\n", 2, QColor(1, 2, 3)},
    LoadCase{"twoPartsKeepTheColour", "Color_0=0,0,0\nColor_2=10,20\n", 2, QColor()},
    LoadCase{"onePartKeepsTheColour", "Color_0=0,0,0\nColor_2=7\n", 2, QColor()},
    LoadCase{"missingKeyIsBlack", "Color_0=5,5,5\nColor_7=1,1,1\n", 8, QColor(0, 0, 0)},
    LoadCase{"anyOrderNoHeader", "Color_3=9,9,9\r\nColor_0=4,4,4\r\n", 3, QColor(9, 9, 9)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ColorDialogTest, AFileWithoutPaletteIsRefusedAndChangesNothing)
{
    ColorDialog &d = open();
    const QVector<QColor> before = d.getColors();
    const QString file = dir.filePath(QStringLiteral("notes.ini"));
    ASSERT_TRUE(writeFile(file, "Color_1=1,2,3\nother=4\n"));
    const QStringList boxes = withFile("loadPaletteButton", file, [](auto &script) { script.box(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Error!|'%1' is not a valid palette file: it has no entry Color_0.")
                                        .arg(file));
    EXPECT_EQ(d.getColors(), before);
    EXPECT_TRUE(d.getPath().isEmpty());
}

TEST_F(ColorDialogTest, AFailedSaveIsShownInTheDialog)
{
    ColorDialog &d = open();
    const QString file = dir.filePath(QStringLiteral("kept.ini"));
    ASSERT_TRUE(writeFile(file, "Color_0=1,1,1\n"));
    // A read-only file makes opening for writing fail, while the file dialog still offers to
    // replace it.
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser));
    // The file dialog asks before replacing a file; then the error box.
    const QStringList boxes =
        withFile("savePaletteButton", file, [](auto &script) { script.box(QMessageBox::Yes).box(); });
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.last(), QStringLiteral("Error!|Palette file '%1' can not be opened for writing.").arg(file));
    EXPECT_EQ(readFile(file), QByteArray("Color_0=1,1,1\n"));
    // The chosen name is kept although nothing was written, unlike a refused load, which leaves
    // the path as it was.
    EXPECT_EQ(d.getPath(), file);
    EXPECT_TRUE(d.isVisible());
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(ColorDialogTest, ANameWithoutSuffixIsSavedAsAnIniFileThatLoadsBack)
{
    ColorDialog &d = open();
    const QVector<QColor> saved = d.getColors();
    QStringList titles;
    window_test::ModalScript script;
    script.on<QFileDialog>([&](QFileDialog *files) {
        titles << files->windowTitle();
        window_test::typeFileName(files, dir.filePath(QStringLiteral("mypal")));
    });
    click(&d, "savePaletteButton");
    ASSERT_TRUE(window_test::waitFor(script, [] { return true; })) << qPrintable(script.waiting());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("mypal.ini"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("mypal"))));
    EXPECT_EQ(d.getPath(), dir.filePath(QStringLiteral("mypal.ini")));

    // The question before a file is replaced names the file the suffix makes.
    const QStringList boxes =
        withFile("savePaletteButton", dir.filePath(QStringLiteral("mypal")), [](auto &s) {
            // No goes back to the file dialog, which is then left.
            s.box(QMessageBox::No).template on<QFileDialog>([](QFileDialog *files) { window_test::cancelFileDialog(files); });
        });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("mypal.ini"))) << qPrintable(boxes.first());

    // The Load dialog is an Open dialog, and its filter of INI files lists the saved palette.
    click(&d, "restoreDefaultColorsButton");
    // The earlier script still polls, but with no steps left it touches a dialog only after
    // unansweredMs, so the two do not compete for this one.
    window_test::ModalScript load;
    load.on<QFileDialog>([&](QFileDialog *files) {
        titles << files->windowTitle();
        EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptOpen);
        files->selectNameFilter(QStringLiteral("(*.ini)"));
        // mid and chopped strip the brackets, so (*.ini) becomes the wildcard *.ini that match
        // expects.
        EXPECT_TRUE(QDir(dir.path()).match(files->selectedNameFilter().mid(1).chopped(1), QStringLiteral("mypal.ini")));
        window_test::typeFileName(files, dir.filePath(QStringLiteral("mypal.ini")));
    });
    click(&d, "loadPaletteButton");
    ASSERT_TRUE(window_test::waitFor(load, [] { return true; })) << qPrintable(load.waiting());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Save"), QStringLiteral("Open")}));
    EXPECT_EQ(d.getColors(), saved);
}

// ---- where the file dialogs start, and the settings file ---------------------------------------

// The dialog of an engine whose settings file lies in the working folder, as the window's does.
class ColorDialogWithSettings : public ColorDialogTest {
protected:
    // The base check comes first, since everything here lies in the temporary folder. The old
    // working folder is noted before it is changed, and the settings file is written before the
    // engine gets its settings.
    void SetUp() override
    {
        ColorDialogTest::SetUp();
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("palettes")));
        settingsFile = dir.filePath(QString::fromUtf8(iniName));
        settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        settings->setValue(QStringLiteral("frameWidth"), 900);
        // Writes the value out now, so stored holds the file's real bytes, against which later
        // tests check that nothing changed it.
        settings->sync();
        stored = readFile(settingsFile);
        ASSERT_FALSE(stored.isEmpty());
        engine = std::make_unique<SubtitleProcessor>(&window, settings.get(), false);
    }
    // Taken down from user to used: the dialog was given the engine's raw pointer, and the engine
    // that of the settings. Left to the destructors, the base fixture's dialog would outlive this
    // class's members. The working folder is put back before the temporary folder is removed.
    void TearDown() override
    {
        dialog.reset();
        engine.reset();
        settings.reset();
        QDir::setCurrent(previous);
    }

    // The folder the file dialog of button opens in; the dialog is then left.
    QString startFolder(const char *button)
    {
        // Stays empty if no file dialog comes, which matches no expected folder.
        QString folder;
        window_test::ModalScript script;
        script.on<QFileDialog>([&](QFileDialog *files) {
            folder = files->directory().absolutePath();
            window_test::cancelFileDialog(files);
        });
        click(dialog.get(), button);
        EXPECT_TRUE(window_test::waitFor(script, [] { return true; })) << qPrintable(script.waiting());
        return folder;
    }

    QString previous;
    QString settingsFile;
    QByteArray stored;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SubtitleProcessor> engine;
};

struct StartCase {
    const char *name;
    const char *colorPath;   // in the working folder; "" for none
    const char *folder;      // in the working folder; null: the home folder
};

class ColorDialogStart : public ColorDialogWithSettings, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ColorDialogStart, SaveAndLoadOpenInThePaletteFolderNeverInTheWorkingFolder)
{
    const StartCase &c = GetParam();
    // Joining "" to the folder would give the folder itself, not an empty path.
    const QString colorPath = *c.colorPath ? dir.filePath(QString::fromUtf8(c.colorPath)) : QString();
    open(16, engine.get(), colorPath);
    const QString expected = c.folder ? dir.filePath(QString::fromUtf8(c.folder)) : QDir::homePath();
    // If the home folder were the working folder, a dialog that starts in the wrong one would pass
    // unnoticed.
    ASSERT_NE(QDir::homePath(), QDir::currentPath());
    EXPECT_EQ(startFolder("savePaletteButton"), expected);
    EXPECT_EQ(startFolder("loadPaletteButton"), expected);
    EXPECT_EQ(dialog->getPath(), colorPath) << "a dialog left chooses no file";
}

// SetUp makes palettes but not gone, so a last file in gone falls back to the home folder. The
// last case names a file right in the working folder and still expects home.
INSTANTIATE_TEST_SUITE_P(Cases, ColorDialogStart, ::testing::Values(
    StartCase{"noPaletteFileYet", "", nullptr},
    StartCase{"folderOfTheLastPaletteFile", "palettes/mine.ini", "palettes"},
    StartCase{"lastPaletteFileOfAFolderGone", "gone/mine.ini", nullptr},
    StartCase{"settingsFileStoredAsThePalette", "pictova++.ini", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ColorDialogWithSettings, AfterASaveTheNextDialogOpensInItsFolder)
{
    open(16, engine.get());
    const QString file = dir.filePath(QStringLiteral("palettes/mine.ini"));
    withFile("savePaletteButton", file);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(startFolder("loadPaletteButton"), dir.filePath(QStringLiteral("palettes")));
}

struct RefusedFileCase {
    const char *name;
    const char *button;
    bool throughALink;   // the name is a symbolic link to the settings file, in another folder
};

class ColorDialogSettingsFile : public ColorDialogWithSettings,
                                public ::testing::WithParamInterface<RefusedFileCase> {};

TEST_P(ColorDialogSettingsFile, IsRefusedAsAPaletteFileAndStaysAsItWas)
{
    const RefusedFileCase &c = GetParam();
    QString name = settingsFile;
    if (c.throughALink) {
        // The link differs from the settings file in folder and name, so comparing the paths as
        // typed would not recognise it.
        name = dir.filePath(QStringLiteral("palettes/pictavo.ini"));
        ASSERT_TRUE(QFile::link(settingsFile, name));
    }
    const QString before = dir.filePath(QStringLiteral("palettes/mine.ini"));
    ColorDialog &d = open(16, engine.get(), before);
    // Row 5 is the marker: a load that goes through puts the current row back to 0.
    list()->setCurrentIndex(list()->model()->index(5, 0));
    const QVector<QColor> colors = d.getColors();

    // QByteArray compares the text, where == on two char pointers would compare addresses. Saving
    // brings one box more than loading, and a message of its own.
    const bool save = QByteArray(c.button) == "savePaletteButton";
    const QStringList boxes = withFile(c.button, name, [save](auto &script) {
        // The save dialog first asks before it replaces the file.
        if (save)
            script.box(QMessageBox::Yes);
        script.box();
    });
    const QString text = save
        ? QStringLiteral("Error!|Palette file '%1' is the program's settings file: choose another name.").arg(name)
        : QStringLiteral("Error!|'%1' is the program's settings file, not a palette file.").arg(name);
    ASSERT_FALSE(boxes.isEmpty());
    // The refusal is the last box; for a save the replace question came before it. It names the
    // path as typed, so the link and not its target.
    EXPECT_EQ(boxes.last(), text);
    // Read by the settings file's own path, so a write that went through the link would show here
    // too.
    EXPECT_EQ(readFile(settingsFile), stored);
    EXPECT_EQ(d.getColors(), colors);
    EXPECT_EQ(d.getPath(), before);
    EXPECT_EQ(currentRow(), 5) << "the list was not rebuilt";
    EXPECT_TRUE(d.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, ColorDialogSettingsFile, ::testing::Values(
    RefusedFileCase{"save", "savePaletteButton", false},
    RefusedFileCase{"saveThroughALink", "savePaletteButton", true},
    RefusedFileCase{"load", "loadPaletteButton", false},
    RefusedFileCase{"loadThroughALink", "loadPaletteButton", true}),
    [](const auto &info) { return std::string(info.param.name); });
