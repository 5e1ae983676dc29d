// The window's export: the same files as the command line for every output format, the overwrite
// and write-protection questions over every file an export writes, and failed or cancelled exports.
#include <gtest/gtest.h>

#include <atomic>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

#include "gui/dialogs/ExportDialog.h"
#include "support/HeldFolderLock.h"
#include "gui/dialogs/FramePaletteDialog.h"
#include "tests/gui/PictavoWindow.h"

using namespace window_test;

namespace {

// One row drives both sides of the comparison: the command line's options, and the window's stored
// settings and dialog clicks. The name becomes the end of the gtest name, so it must be unique in
// the list and use letters, digits and underscores.
struct FormatCase {
    const char *name;
    const char *source;        // in the examples or the third-party data
    const char *outputMode;    // as the settings file names it
    const char *target;        // file name of the export
    // Adds --export-palette on the command line; in the window it is the state the export dialog's
    // check box has to reach.
    bool pgcEditPalette;
    bool toPal;                // converted to the PAL frame, by option and by the stored defaults
};

// Just the exact name "sample.sup" stands for the sample stream; any other name is looked up among
// the third-party files.
QString sourcePath(const char *name)
{
    const QString file = QString::fromUtf8(name);
    return file == QLatin1String("sample.sup") ? sampleStream() : cli_test::interopFile(name);
}

// Every file of folder but the settings file, by name.
QStringList writtenFiles(const QString &folder)
{
    // Sorted by name, so that the lists of two folders can be compared with ==. Subfolders are
    // left out.
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    names.removeAll(QString::fromUtf8(iniName));
    return names;
}

// Shared steps of the export tests: loadWith brings a window to a loaded stream, exportTo then
// drives File > Save/Export. A test that calls exportTo without a load finds the menu entry
// without a stream to write.
class PictavoExport : public WindowTest {
protected:
    // Stores the settings, drops a copy of source on the window and accepts the conversion
    // options. The ASSERT at the end returns from this helper alone, so after a failed load the
    // calling test still goes on.
    void loadWith(const char *outputMode, const QString &source, bool pgcEditPalette = false, bool toPal = false)
    {
        show([&](Pictavo &) {
            // The relative name puts the settings into the current folder. The object is local to
            // the callback, so its destructor has written the values to disk when the callback
            // returns.
            QSettings stored(QString::fromUtf8(iniName), QSettings::IniFormat);
            stored.setValue(QStringLiteral("outputMode"), QString::fromUtf8(outputMode));
            stored.setValue(QStringLiteral("writePGCEditPal"), pgcEditPalette);
            // Without toPal neither key is written, and the program's own defaults decide about
            // the resolution.
            if (toPal) {
                stored.setValue(QStringLiteral("convertResolution"), true);
                stored.setValue(QStringLiteral("resolutionTrg"), QStringLiteral("PAL (720x576)"));
            }
        });
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
        const QString copy = copyIn(source, QFileInfo(source).fileName());
        // A VobSub index holds no pictures; they are in the .sub of the same base name. So
        // "pal_spumux_ffenc.idx" brings "pal_spumux_ffenc.sub" with it, and both must be in place
        // before the drop.
        if (QFileInfo(source).suffix() == QLatin1String("idx"))
            copyIn(QFileInfo(source).path() + QLatin1Char('/') + QFileInfo(source).completeBaseName()
                       + QStringLiteral(".sub"),
                   QFileInfo(source).completeBaseName() + QStringLiteral(".sub"));
        run(script, [&] { drop(copy); });
        ASSERT_TRUE(enabled("action_Save_Export"));
    }

    // File > Save/Export, the name typed over the proposal; more answers what follows the export dialog.
    QStringList exportTo(const QString &target, const std::function<void(ModalScript &)> &more = {},
                         const std::function<void(ExportDialog *)> &inDialog = {})
    {
        // Answers the export dialog, then whatever more has added, and returns the boxes met on
        // the way as "title|text". A box without a title starts with the bar.
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        script.on<ExportDialog>([&](ExportDialog *d) {
            // Has to come before the name is typed: the Return at the end accepts the dialog, and
            // options changed after it would be too late.
            if (inDialog)
                inDialog(d);
            auto *name = child<QLineEdit>(d, "fileNameLineEdit");
            name->setFocus();
            // Selects the proposed name, so that the typed one replaces it and is not appended to
            // it.
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, target);
            QTest::keyClick(name, Qt::Key_Return);
        });
        // Added after the export dialog's answer, because the boxes of an export come after its
        // dialog.
        if (more)
            more(script);
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
        return script.boxes;
    }
};

// The parameter is added in a class of its own, so that the TEST_F tests further down can use
// PictavoExport without one.
class PictavoExportFormat : public PictavoExport, public ::testing::WithParamInterface<FormatCase> {};

} // namespace

TEST_P(PictavoExportFormat, WritesTheSameFilesAsTheCommandLine)
{
    const FormatCase &c = GetParam();
    // The command line gets a separate folder, so both sides can use the same file name. Files
    // that name their companions, as the XML does its images, then match byte for byte.
    QTemporaryDir byCommandLine;
    ASSERT_TRUE(byCommandLine.isValid());
    const QString source = sourcePath(c.source);
    QStringList arguments;
    if (c.pgcEditPalette)
        arguments << QStringLiteral("--export-palette");
    if (c.toPal)
        arguments << QStringLiteral("--resolution") << QStringLiteral("pal");
    arguments << QStringLiteral("-o") << byCommandLine.filePath(QString::fromUtf8(c.target)) << source;
    const cli_test::RunResult cli = cli_test::runProgram(arguments, byCommandLine.path());
    ASSERT_EQ(cli.exitCode, 0) << qPrintable(cli.err);

    // The stored palette option is passed as off on purpose: the click in the export dialog has to
    // bring it about. The PAL conversion, on the other hand, comes from the stored defaults and is
    // not touched in a dialog.
    loadWith(c.outputMode, source, false, c.toPal);
    // A folder of its own keeps the copied source, which lies in the test's folder, out of the
    // comparison.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    const QString target = path(QStringLiteral("out/") + QString::fromUtf8(c.target));
    exportTo(target, {}, [&](ExportDialog *d) {
        auto *palette = child<QCheckBox>(d, "exportPGCEditFormatCheckBox");
        // A click toggles, so it is made just when the box differs from the wanted state.
        if (palette->isChecked() != c.pgcEditPalette)
            click(palette);
    });

    const QStringList expected = writtenFiles(byCommandLine.path());
    // Two empty folders would compare equal, so the command line must have written something
    // first.
    ASSERT_FALSE(expected.isEmpty());
    // Comparing the whole lists finds a missing file as well as one too many; the loop then
    // compares the contents.
    EXPECT_EQ(writtenFiles(path(QStringLiteral("out"))), expected);
    for (const QString &name : expected) {
        EXPECT_EQ(readFile(path(QStringLiteral("out/") + name)), readFile(byCommandLine.filePath(name)))
            << qPrintable(name) << " differs";
    }
}

// The sample's row for SUP/IFO converts to PAL because an unconverted export of it ends in the
// "PAL or NTSC" error, which AnErrorLineEndsBeforeTheNextLogLine relies on. The PAL VobSub source
// needs no conversion for the same format.
INSTANTIATE_TEST_SUITE_P(Formats, PictavoExportFormat, ::testing::Values(
    FormatCase{"vobSubWithPalette", "sample.sup", "SUB/IDX", "movie.idx", true, false},
    FormatCase{"vobSubAtPal", "sample.sup", "SUB/IDX", "movie.idx", false, true},
    FormatCase{"supIfo", "sample.sup", "SUP/IFO", "movie.ifo", false, true},
    FormatCase{"bluRay", "sample.sup", "SUP(BD)", "movie.sup", false, false},
    FormatCase{"bdnXml", "sample.sup", "XML/PNG", "movie.xml", false, false},
    FormatCase{"vobSubFromVobSub", "pal_spumux_ffenc.idx", "SUB/IDX", "movie.idx", false, false},
    FormatCase{"supIfoFromVobSubWithPalette", "pal_spumux_ffenc.idx", "SUP/IFO", "movie.ifo", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The first dialog is cancelled just to read its proposal, "sample" with "_exp" and the format's
// extension. The second export takes that very name, and the window must then remember "sample"
// again, or the next proposal would carry the suffix twice.
TEST_F(PictavoExport, ProposesTheLoadedNameAndKeepsTheNextProposal)
{
    loadWith("SUB/IDX", sampleStream());
    QString proposed;
    ModalScript script;
    script.on<ExportDialog>([&](ExportDialog *d) {
        proposed = d->getFileName();
        click(d, "cancelButton");
    });
    run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
    EXPECT_EQ(proposed, QDir::toNativeSeparators(path(QStringLiteral("sample_exp.idx"))));

    exportTo(path(QStringLiteral("sample_exp.idx")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("sample_exp.sub"))));
    EXPECT_EQ(window->saveFileName, QStringLiteral("sample"));
}

TEST_F(PictavoExport, TheOverwriteQuestionCoversEveryFileTheExportWrites)
{
    loadWith("XML/PNG", sampleStream());
    // Only one image of the export is there already; the question comes, and No keeps everything.
    const QString target = path(QStringLiteral("movie.xml"));
    // Entry 4 is a file other than the XML itself, which the later check for a missing target
    // confirms. A question that looked at the typed name alone would not come here.
    const QString image = engine().exportFileNames(target).at(4);
    ASSERT_TRUE(writeFile(image, "old"));
    // No answers the overwrite question; the second box reports the abort and just has to be
    // closed.
    const QStringList boxes = exportTo(target, [](ModalScript &s) { s.box(QMessageBox::No).box(); });
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("|Target exists! Overwrite?"),
                                  QStringLiteral("|Target exists. Aborted by user.")}));
    EXPECT_EQ(readFile(image), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(target));

    // Yes writes them all.
    exportTo(target, [](ModalScript &s) { s.box(QMessageBox::Yes); });
    EXPECT_TRUE(QFile::exists(target));
    // Changed contents show that the image was really replaced; that it exists would prove
    // nothing, as it was there before.
    EXPECT_NE(readFile(image), QByteArray("old"));
}

TEST_F(PictavoExport, AProtectedPaletteFileStopsTheExportBeforeAnyFileIsWritten)
{
    // With the palette option stored as on, the export of movie.idx also writes movie.txt, the
    // file protected below.
    loadWith("SUB/IDX", sampleStream(), true);
    const QString target = path(QStringLiteral("movie.idx"));
    const QString palette = path(QStringLiteral("movie.txt"));
    ASSERT_TRUE(writeFile(palette, "keep"));
    ASSERT_TRUE(QFile::setPermissions(palette, QFile::ReadOwner | QFile::ReadUser));
    // A single box is expected: the write protection is reported in place of the overwrite
    // question, although movie.txt exists.
    const QStringList boxes = exportTo(target, [](ModalScript &s) { s.box(); });
    EXPECT_EQ(boxes, QStringList{QStringLiteral("|Target is write protected.")});
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("movie.sub"))));
    // The right to write is given back so that the temporary folder can be removed, which some
    // platforms refuse for a read-only file.
    QFile::setPermissions(palette, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(PictavoExport, AFailedExportIsReportedAndTheWindowGoesOn)
{
    loadWith("SUP(BD)", sampleStream());
    // A missing folder is made; one below a plain file cannot be.
    ASSERT_TRUE(writeFile(path(QStringLiteral("plain")), "a file"));
    // "plain" is a file, so no folder can be made below it and the export fails before it has a
    // place to write to.
    const QString target = path(QStringLiteral("plain/folder/movie.sup"));
    const QStringList boxes = exportTo(target, [](ModalScript &s) { s.box(); });
    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Error!|Target folder '"))) << qPrintable(boxes.first());
    // mid(7) drops the seven characters of "Error!|", which leaves the box's text as the log
    // repeats it after "ERROR: ".
    EXPECT_TRUE(console().endsWith(QStringLiteral("ERROR: ") + boxes.first().mid(7) + QLatin1Char('\n')))
        << "the log line ends with its line break";
    EXPECT_TRUE(enabled("action_Save_Export"));
    EXPECT_EQ(captionCount(), 12);
}

TEST_F(PictavoExport, AnErrorLineEndsBeforeTheNextLogLine)
{
    loadWith("SUP/IFO", sampleStream());
    // With verbose output on, showing another caption writes a "Decoding frame" line, which serves
    // as the next log line.
    child<QAction>(window.get(), "action_Verbatim_Output")->setChecked(true);
    const QStringList boxes = exportTo(path(QStringLiteral("movie.ifo")), [](ModalScript &s) { s.box(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("PAL or NTSC"))) << qPrintable(boxes.first());
    // The next line the log gets starts a line of its own.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    // Split into whole lines: an error without its line break would run into the following text,
    // and indexOf, which compares complete entries, would return -1.
    const QStringList lines = console().split(QLatin1Char('\n'));
    const qsizetype error = lines.indexOf(QStringLiteral("ERROR: ") + boxes.first().mid(7));
    ASSERT_GE(error, 0) << qPrintable(console().right(400));
    // Page Down goes from the first caption to the second, hence 2/12. value() gives an empty
    // string past the end, so a missing line fails the check instead of reading out of range.
    EXPECT_TRUE(lines.value(error + 1).startsWith(QStringLiteral("Decoding frame 2/12"))) << qPrintable(lines.value(error + 1));
}

TEST_F(PictavoExport, ACancelledExportStopsAndTheWindowGoesOn)
{
    loadWith("SUB/IDX", sampleStream());
    // Set up before the export starts, so that it can catch the worker at work and click Cancel
    // while it is held.
    WorkerPause pause(engine(), window.get(), [this] { click(window->progressDialog, "pushButton"); });
    const QStringList boxes = exportTo(path(QStringLiteral("movie.idx")), [](ModalScript &s) { s.box(); });
    EXPECT_TRUE(pause.released());
    // A cancelled export is reported in an error box and as an ERROR line. A cancelled load
    // differs: it writes a log line and opens no box.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error!|Cancelled by user!")});
    EXPECT_TRUE(console().endsWith(QStringLiteral("ERROR: Cancelled by user!\n")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("movie.idx"))));
    EXPECT_TRUE(enabled("action_Save_Export"));
}

// Every file is written and the export waits for the folder's lock, which another export holds:
// Cancel ends the wait as it ends the export at any caption, and no earlier file is replaced.
TEST_F(PictavoExport, CancelWhileTheExportWaitsForTheFoldersLockKeepsTheEarlierFiles)
{
    loadWith("SUB/IDX", sampleStream());
    // The earlier contents are texts no export would produce, so a replaced file shows up in the
    // comparison at the end.
    ASSERT_TRUE(writeFile(path(QStringLiteral("movie.sub")), "earlier sub"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("movie.idx")), "earlier idx"));
    // The folder but the settings file, which the window writes as it likes.
    const auto exportFiles = [this] {
        QMap<QString, QByteArray> state = folderState(dir.path());
        state.remove(QString::fromUtf8(iniName));
        return state;
    };
    // Taken before the lock is held and compared after its release, so that the lock itself does
    // not count as a change.
    const QMap<QString, QByteArray> before = exportFiles();
    HeldFolderLock lock(dir.path());
    ASSERT_TRUE(lock.isHeld());
    // The index is the last file written before the move: a click on Cancel once it is logged comes
    // while the export waits for the lock, or just before.
    std::atomic<bool> indexLogged{false};
    // The direct connection runs the handler in the thread that emits the text, hence the atomic
    // flag. exchange(true) lets just the first matching line ask for a click.
    QObject::connect(&engine(), &SubtitleProcessor::printText, &engine(), [&](const QString &text) {
        if (text.endsWith(QStringLiteral("movie.idx\n")) && !indexLogged.exchange(true))
            QMetaObject::invokeMethod(window.get(), [this] { click(window->progressDialog, "pushButton"); },
                                      Qt::QueuedConnection);
    }, Qt::DirectConnection);

    // Spelled out instead of calling exportTo, because the lock must stay held until the wait,
    // which has a limit of its own, is over.
    ModalScript script;
    script.on<ExportDialog>([&](ExportDialog *d) {
        auto *name = child<QLineEdit>(d, "fileNameLineEdit");
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path(QStringLiteral("movie.idx")));
        QTest::keyClick(name, Qt::Key_Return);
    });
    script.box(QMessageBox::Yes).box();
    chooseMenu(window.get(), "menu_File", "action_Save_Export");
    // Held meanwhile: an export that waits on for the lock does not end.
    const bool ended = waitFor(script, [this] { return idle(); }, 20000);
    // Released before the check: if the export did not end, it can now finish while the test is
    // torn down.
    lock.release();
    ASSERT_TRUE(ended) << "the cancelled export went on waiting for the lock";
    EXPECT_TRUE(indexLogged);
    EXPECT_EQ(script.boxes, (QStringList{QStringLiteral("|Target exists! Overwrite?"), QStringLiteral("Error!|Cancelled by user!")}));
    // The whole folder is compared, so a temporary file left behind fails the test as much as a
    // replaced one.
    EXPECT_EQ(exportFiles(), before);
}

TEST_F(PictavoExport, TheCommandLinesLanguageIsPreselectedForEveryExport)
{
    loadWith("SUB/IDX", sampleStream());
    // Set directly on the window, in place of a start with a language option.
    window->cliLanguageSet = true;
    window->cliLanguageIdx = 2;   // French
    // The first round moves the selection on by one and cancels. The second must show entry 2
    // again, not the entry left selected.
    for (int round = 0; round < 2; ++round) {
        int shown = -1;
        ModalScript script;
        script.on<ExportDialog>([&](ExportDialog *d) {
            shown = child<QComboBox>(d, "languageComboBox")->currentIndex();
            QTest::keyClick(child(d, "languageComboBox"), Qt::Key_Down);
            click(d, "cancelButton");
        });
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
        EXPECT_EQ(shown, 2) << round;
    }
}

TEST_F(PictavoExport, AFramePaletteEditedInTheWindowIsShownAndExported)
{
    loadWith("SUB/IDX", cli_test::interopFile("pal_spumux_ffenc.idx"));
    // Two steps from the first caption lead to index 2, the caption edited and checked below.
    for (int step = 0; step < 2; ++step)
        QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(window->subIndex, 2);
    const QVector<int> palette = engine().getFramePal(2);
    const QVector<int> alpha = engine().getFrameAlpha(2);
    // Copies the image, because the view's own one is replaced when the edit is drawn.
    const QImage before = *child<ZoomableImageArea>(window.get(), "targetImage")->getImage();

    // Colour 2 becomes entry 9 of the palette and alpha 1 becomes 12.
    ModalScript script;
    script.on<FramePaletteDialog>([](FramePaletteDialog *d) {
        for (const auto &[name, item] : {std::pair{"color2ComboBox", 9}, std::pair{"alpha1ComboBox", 12}}) {
            auto *box = child<QComboBox>(d, name);
            box->setFocus();
            // Home selects the first entry and every Down goes one further, so the number of
            // presses is the index reached: nine for entry 9.
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < item; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
        click(d, "okButton");
    });
    run(script, [this] { chooseMenu(window.get(), "menu_Edit", "actionEdit_DVD_Frame_Palette"); });
    // The dialog counts from 1 and the vectors from 0: colour 2 is element 1, alpha 1 is element
    // 0. The other elements keep their values.
    const QVector<int> paletteEdited{palette[0], 9, palette[2], palette[3]};
    const QVector<int> alphaEdited{12, alpha[1], alpha[2], alpha[3]};
    // Had the caption used entry 9 already, the checks that follow would pass without any edit.
    ASSERT_NE(paletteEdited, palette);
    EXPECT_EQ(engine().getFramePal(2), paletteEdited);
    EXPECT_EQ(engine().getFrameAlpha(2), alphaEdited);
    EXPECT_NE(*child<ZoomableImageArea>(window.get(), "targetImage")->getImage(), before) << "redrawn";

    const QString target = path(QStringLiteral("movie.idx"));
    exportTo(target);
    // Reads the exported pair back with an engine of its own, so the values compared come from the
    // files.
    cli_test::LoadedStream exported(target);
    ASSERT_EQ(exported.captions(), engine().getNumFrames());
    // Index 2 must carry the edit and the other captions the palettes they have in the window, so
    // an edit that spread to its neighbours is found too.
    for (int i = 0; i < exported.captions(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exported.engine.getFramePal(i), i == 2 ? paletteEdited : engine().getFramePal(i));
        EXPECT_EQ(exported.engine.getFrameAlpha(i), i == 2 ? alphaEdited : engine().getFrameAlpha(i));
    }
}

namespace {

// Replaces what a field of the conversion dialog holds, key by key, as a person types over it.
void typeOver(QWidget *dialog, const char *field, const QString &text)
{
    QWidget *widget = child(dialog, field);
    // Keys for a combo box go to its line edit, which exists just while the box is editable; other
    // fields take the keys themselves.
    auto *box = qobject_cast<QComboBox *>(widget);
    QWidget *edit = box ? box->lineEdit() : widget;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}

// What the conversion dialog shows of the frame rates and the delay.
struct ConversionShown {
    bool changeFrameRate = false;
    QString source;
    QString target;
    QString delay;
};

// Reads the fields as text, so that the tests compare what a person sees, "25" and not 25.0.
ConversionShown shownIn(QWidget *dialog)
{
    return {child<QCheckBox>(dialog, "changeFrameRateCheckBox")->isChecked(),
            child<QComboBox>(dialog, "sourceFramerateComboBox")->currentText(),
            child<QComboBox>(dialog, "targetFramerateComboBox")->currentText(),
            child<QLineEdit>(dialog, "delayLineEdit")->text()};
}

} // namespace

// A frame-rate conversion to 25 fps and a delay of 200 ms set in the dialog survive loading the
// sample again: the dialog shows them as set, and its OK exports what the command line writes for
// the same values.
TEST_F(PictavoExport, ConversionSetInTheDialogSurvivesALoad)
{
    QTemporaryDir byCommandLine;
    ASSERT_TRUE(byCommandLine.isValid());
    // The command line writes the expected files from the same sample with the same rate and
    // delay.
    const cli_test::RunResult cli = cli_test::runProgram(
        {QStringLiteral("--fps-target"), QStringLiteral("25p"), QStringLiteral("--delay"), QStringLiteral("200"),
         QStringLiteral("-o"), byCommandLine.filePath(QStringLiteral("movie.idx")), sampleStream()},
        byCommandLine.path());
    ASSERT_EQ(cli.exitCode, 0) << qPrintable(cli.err);

    show();
    const QString sample = copyIn(sampleStream(), QStringLiteral("sample.sup"));
    ConversionShown first;
    ModalScript load;
    load.alwaysAnswer(QStringLiteral("Warnings!"));
    load.on<ConversionDialog>([&](ConversionDialog *d) {
        first = shownIn(d);
        click(d, "changeFrameRateCheckBox");
        typeOver(d, "targetFramerateComboBox", QStringLiteral("25"));
        typeOver(d, "delayLineEdit", QStringLiteral("200"));
        click(d, "okButton");
    });
    // Dropped here and again below: the first load sets the values, the second shows whether they
    // were kept.
    run(load, [&] { drop(sample); });
    EXPECT_FALSE(first.changeFrameRate);
    EXPECT_EQ(first.target, QStringLiteral("23.976")) << "before a conversion is set, the source's own rate";

    ConversionShown again;
    ModalScript reload;
    reload.alwaysAnswer(QStringLiteral("Warnings!"));
    reload.on<ConversionDialog>([&](ConversionDialog *d) {
        again = shownIn(d);
        click(d, "okButton");
    });
    run(reload, [&] { drop(sample); });
    EXPECT_TRUE(again.changeFrameRate);
    EXPECT_EQ(again.source, QStringLiteral("23.976"));
    EXPECT_EQ(again.target, QStringLiteral("25")) << "the rate chosen for the conversion stays chosen";
    EXPECT_EQ(again.delay, QStringLiteral("200")) << "the delay as typed, not scaled by 25/23.976";
    EXPECT_DOUBLE_EQ(engine().fpsTrg, 25.0);
    // The delay is kept in 90 kHz ticks: 200 ms times 90 is 18000.
    EXPECT_EQ(engine().delayPTS, 18000);

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
    exportTo(path(QStringLiteral("out/movie.idx")));
    const QStringList expected = writtenFiles(byCommandLine.path());
    ASSERT_EQ(expected, (QStringList{QStringLiteral("movie.idx"), QStringLiteral("movie.sub")}));
    EXPECT_EQ(writtenFiles(path(QStringLiteral("out"))), expected);
    for (const QString &name : expected) {
        // Compared inside EXPECT_TRUE, so that a failure names the file and does not print its
        // binary contents.
        EXPECT_TRUE(readFile(path(QStringLiteral("out/") + name)) == readFile(byCommandLine.filePath(name)))
            << qPrintable(name) << " differs from the command line's";
    }
}
