// Export dialog: title, languages and check boxes per output format; Save, Cancel, Escape and Browse.
#include "gui/dialogs/ExportDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "engine/SubtitleProcessor.h"
#include "support/StreamLoading.h"
#include "tests/gui/WindowTestSupport.h"

using window_test::child;
using window_test::click;

namespace {

// The directory macro is joined to the path by literal concatenation, so it has to expand to a
// string literal.
QString sampleStream()
{
    return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
}

// Members are destroyed in reverse order: the dialog goes before the engine and window whose
// addresses it was given, and the settings go before the directory that holds their file. Keep
// that order when adding members.
class ExportDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test meets an engine
        // without a stream.
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(loadStream(engine, sampleStream()), QString());
        proposed = dir.filePath(QStringLiteral("movie_exp.idx"));
    }

    ExportDialog &open()
    {
        // The new dialog is constructed before the assignment destroys the old one, so references
        // from an earlier open() dangle after this line.
        dialog = std::make_unique<ExportDialog>(&window, proposed, &engine);
        dialog->show();
        // ASSERT_TRUE cannot be used in a function that returns a value, hence EXPECT_TRUE.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    QTemporaryDir dir;
    // An ini file in the temporary directory keeps the user's own settings out of the test.
    QSettings settings{dir.filePath(QStringLiteral("pictova++.ini")), QSettings::IniFormat};
    QWidget window;
    SubtitleProcessor engine{&window, &settings, false};
    QString proposed;
    std::unique_ptr<ExportDialog> dialog;
};

struct FormatCase {
    const char *name;
    OutputMode mode;
    const char *title;
    const char *firstLanguage;
    bool languageEnabled;
    bool paletteEnabled;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class ExportDialogFormat : public ExportDialogTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ExportDialogFormat, FollowsTheOutputFormat)
{
    const FormatCase &c = GetParam();
    engine.outputMode = c.mode;
    // The flag is true for every format, so an unticked box in the Blu-ray and XML cases comes
    // from the format and not from the engine.
    engine.writePGCEditPal = true;
    engine.languageIdx = 2;
    ExportDialog &d = open();
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8(c.title));
    auto *languages = child<QComboBox>(&d, "languageComboBox");
    EXPECT_EQ(languages->count(), languageCount);
    EXPECT_EQ(languages->itemText(0), QString::fromUtf8(c.firstLanguage));
    EXPECT_EQ(languages->currentIndex(), 2);
    EXPECT_EQ(languages->isEnabled(), c.languageEnabled);
    auto *palette = child<QCheckBox>(&d, "exportPGCEditFormatCheckBox");
    EXPECT_EQ(palette->isEnabled(), c.paletteEnabled);
    EXPECT_EQ(palette->isChecked(), c.paletteEnabled);
    EXPECT_EQ(child<QLineEdit>(&d, "fileNameLineEdit")->text(), QDir::toNativeSeparators(proposed));

    // Save by keyboard: the language one row down, the palette box unticked where it can be.
    languages->setFocus();
    // A disabled box ignores the key. The index therefore goes from 2 to 3 in three cases and
    // stays 2 for Blu-ray.
    QTest::keyClick(languages, Qt::Key_Down);
    if (c.paletteEnabled)
        click(palette);
    // With the key cleared here, finding it afterwards shows that this save wrote it.
    settings.remove(QStringLiteral("writePGCEditPal"));
    QTest::keyClick(child(&d, "fileNameLineEdit"), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(engine.languageIdx, c.languageEnabled ? 3 : 2);
    // The flag started as true: unticking turns it false for the DVD formats, while the others
    // must leave it as it was.
    EXPECT_EQ(engine.writePGCEditPal, !c.paletteEnabled) << "only the DVD formats write the choice";
    EXPECT_EQ(settings.contains(QStringLiteral("writePGCEditPal")), c.paletteEnabled);
    EXPECT_EQ(d.getFileName(), QDir::toNativeSeparators(proposed));
}

// The last argument names each case by its own text instead of a number; googletest needs those
// names unique and free of spaces. XML is the mixed row: languages can be chosen, the palette box
// cannot.
INSTANTIATE_TEST_SUITE_P(Cases, ExportDialogFormat, ::testing::Values(
    FormatCase{"vobSub", OutputMode::VOBSUB, "Export SUB/IDX (VobSub)", "German (de)", true, true},
    FormatCase{"supIfo", OutputMode::SUP_IFO, "Export SUP/IFO (SUP DVD)", "German (de)", true, true},
    FormatCase{"bluRay", OutputMode::SUP_BD, "Export BD SUP", "German (de)", false, false},
    FormatCase{"bdnXml", OutputMode::XML, "Export XML (SONY BDN)", "German (deu)", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExportDialogTest, ForcedOnlyNeedsForcedCaptions)
{
    // Starting from true shows that saving turns the option off when the box could not be ticked.
    engine.exportForced = true;
    ExportDialog &d = open();
    auto *forced = child<QCheckBox>(&d, "exportForcedOnlyCheckBox");
    EXPECT_FALSE(forced->isEnabled()) << "the sample has no forced caption";
    EXPECT_FALSE(forced->isChecked());
    click(&d, "saveButton");
    EXPECT_FALSE(engine.exportForced);
}

TEST_F(ExportDialogTest, CancelAndEscapeWriteNothing)
{
    // Each turn restores the engine values and opens a new dialog, so the second way of closing
    // does not depend on the first.
    for (const bool escape : {false, true}) {
        engine.languageIdx = 1;
        engine.writePGCEditPal = false;
        ExportDialog &d = open();
        // Row 7 differs from the engine's 1, so a write on closing would be noticed.
        child<QComboBox>(&d, "languageComboBox")->setCurrentIndex(7);
        click(&d, "exportPGCEditFormatCheckBox");
        if (escape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            click(&d, "cancelButton");
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(engine.languageIdx, 1);
        EXPECT_FALSE(engine.writePGCEditPal);
        EXPECT_FALSE(settings.contains(QStringLiteral("writePGCEditPal")));
    }
}

TEST_F(ExportDialogTest, TypedNameIsHandedBack)
{
    ExportDialog &d = open();
    auto *name = child<QLineEdit>(&d, "fileNameLineEdit");
    name->setFocus();
    // Selecting everything first makes the typed text replace the proposed name instead of being
    // added to it.
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, QStringLiteral("/tmp/other.idx"));
    click(&d, "saveButton");
    EXPECT_EQ(d.getFileName(), QStringLiteral("/tmp/other.idx"));
}

TEST_F(ExportDialogTest, BrowseOffersTheSuffixAndTakesTheChosenName)
{
    // This must come before open(), which passes the name to the dialog; the .sub suffix is what
    // the expected filter is checked against.
    proposed = dir.filePath(QStringLiteral("movie_exp.sub"));
    ExportDialog &d = open();
    const QString chosen = dir.filePath(QStringLiteral("chosen.sub"));
    QStringList filters;
    QString selected;
    window_test::ModalScript script;
    // Both answers are registered before the first click, one for each Browse and in that order:
    // the first cancels, the second types a name.
    script
        .on<QFileDialog>([&](QFileDialog *files) {
            filters = files->nameFilters();
            selected = files->selectedNameFilter();
            window_test::cancelFileDialog(files);
        })
        .on<QFileDialog>([&](QFileDialog *files) {
            // This compares with the list captured by the first handler, so it relies on that one
            // having run.
            EXPECT_EQ(files->nameFilters(), filters) << "the same offer on the second Browse";
            window_test::typeFileName(files, chosen);
        });
    click(&d, "browseButton");
    EXPECT_EQ(d.getFileName(), QDir::toNativeSeparators(proposed)) << "a cancelled file dialog changes nothing";
    click(&d, "browseButton");
    // The condition is constantly true, so the wait is for the script alone; on failure the
    // message tells what it was still waiting for.
    ASSERT_TRUE(window_test::waitFor(script, [] { return true; })) << qPrintable(script.waiting());
    EXPECT_EQ(filters, (QStringList{QStringLiteral("All Files (*.*)"), QStringLiteral("(*.sub)")}));
    // The suffix filter is preselected although it is second in the list.
    EXPECT_EQ(selected, QStringLiteral("(*.sub)"));
    EXPECT_EQ(child<QLineEdit>(&d, "fileNameLineEdit")->text(), QDir::toNativeSeparators(chosen));
    EXPECT_EQ(d.getFileName(), chosen);
}

} // namespace
