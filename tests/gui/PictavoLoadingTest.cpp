// The main window at work: loading every kind of stream by dialog and drop, questions, cancelling,
// workers, reloads, the command line's values, and what the views show.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>

#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "gui/dialogs/ColorDialog.h"
#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/MoveDialog.h"
#include "support/NoPermissionOverride.h"
#include "tests/gui/PictavoWindow.h"

using namespace window_test;

namespace {

// One stream to load and what the window must show of it. An ifo that is null means no IFO
// question comes; one that returns an empty string means the question comes and is cancelled.
// Mixing them up leaves a dialog unanswered or an answer unused.
struct SourceCase {
    const char *name;
    // Makes the source in dir (copy or write it there) and returns its path.
    std::function<QString(const QTemporaryDir &)> make;
    // Expected number of captions, compared with what the window lists after the load.
    int captions;
    const char *screen;   // "WxH" as the info lines show it
    // What the IFO question of a DVD SUP file gets: a file name, or empty to cancel it.
    std::function<QString(const QTemporaryDir &)> ifo;
};

// Copies a source into the test's folder under a short name and returns the new path. QFile::copy
// does not replace an existing file, so a name can be used once in a folder.
QString copied(const QTemporaryDir &dir, const QString &from, const char *name)
{
    const QString to = dir.filePath(QString::fromUtf8(name));
    QFile::copy(from, to);
    return to;
}

// The empty path makes answerLoad cancel the IFO question.
QString noIfo(const QTemporaryDir &)
{
    return QString();
}

// The files are made inside the functions, which run with a test's own folder; the table itself is
// built before any test has one.
const SourceCase sources[] = {
    {"bluRaySample", [](const QTemporaryDir &d) { return copied(d, sampleStream(), "sample.sup"); }, 12,
     "1920x1080", nullptr},
    {"bluRayThirdParty",
     [](const QTemporaryDir &d) { return copied(d, cli_test::interopFile("pgs1080_imggen.sup"), "pgs.sup"); }, 40,
     "1920x1080", nullptr},
    {"vobSubThirdParty",
     [](const QTemporaryDir &d) {
         // The pictures are copied along under the index's new base name, but just the index is
         // returned, as it is the file a person opens.
         copied(d, cli_test::interopFile("pal_spumux_ffenc.sub"), "vob.sub");
         return copied(d, cli_test::interopFile("pal_spumux_ffenc.idx"), "vob.idx");
     },
     60, "720x576", nullptr},
    {"vobSubOurs",
     [](const QTemporaryDir &d) { return writeStream(sampleStream(), d.filePath(QStringLiteral("ours.idx")), OutputMode::VOBSUB); },
     12, "1920x1080", nullptr},
    {"dvdSupWithoutIfo",
     [](const QTemporaryDir &d) { return copied(d, cli_test::interopFile("pal_spumux.sup"), "dvd.sup"); }, 60,
     "720x576", noIfo},
    {"dvdSupWithChosenIfo",
     [](const QTemporaryDir &d) {
         // The export writes made.sup beside made.ifo. Renaming the IFO takes away the match of
         // the base names, so the load depends on the file chosen in the question. The screen size
         // expected is that of the exported stream, 720x576, not the sample's.
         writeStream(sampleStream(), d.filePath(QStringLiteral("made.ifo")), OutputMode::SUP_IFO);
         QFile::rename(d.filePath(QStringLiteral("made.ifo")), d.filePath(QStringLiteral("disc.ifo")));
         return d.filePath(QStringLiteral("made.sup"));
     },
     12, "720x576", [](const QTemporaryDir &d) { return d.filePath(QStringLiteral("disc.ifo")); }},
    {"hdDvd",
     [](const QTemporaryDir &d) {
         // Written from bytes made in memory. An HD DVD stream also brings up the IFO question,
         // which noIfo cancels.
         const QString path = d.filePath(QStringLiteral("hd.sup"));
         writeFile(path, cli_test::hdDvdStream());
         return path;
     },
     3, "1920x1080", noIfo},
    {"bdnXmlOurs",
     [](const QTemporaryDir &d) { return writeStream(sampleStream(), d.filePath(QStringLiteral("bdn.xml")), OutputMode::XML); },
     12, "1920x1080", nullptr},
    {"twoLanguageVobSub", twoLanguageVobSub, 12, "1920x1080", nullptr},
};

// Loads one SourceCase for every test. answerLoad prepares the dialogs before a load, expectShown
// checks the window after it; the same pair serves the open dialog and the drop.
class PictavoLoading : public WindowTest, public ::testing::WithParamInterface<SourceCase> {
protected:
    // Checks the list, the info lines, the views, the menu and the recent files together, so that
    // a load that reached the engine but not the window is found.
    void expectShown(const SourceCase &c, const QString &file)
    {
        EXPECT_EQ(captionCount(), c.captions);
        EXPECT_TRUE(sourceInfo().startsWith(QStringLiteral("screen size: %1").arg(QString::fromUtf8(c.screen))))
            << qPrintable(sourceInfo());
        EXPECT_TRUE(targetInfo().startsWith(QStringLiteral("screen size: "))) << qPrintable(targetInfo());
        const QImage *source = child<ZoomableImageArea>(window.get(), "sourceImage")->getImage();
        // An ASSERT, since the image is dereferenced next. It leaves this helper, not the test
        // that called it.
        ASSERT_NE(source, nullptr);
        // The source view holds the caption's own image, so the size compared is the caption's and
        // not the screen's.
        EXPECT_EQ(source->size(), QSize(engine().getSubPictureSrc(0)->getImageWidth(),
                                        engine().getSubPictureSrc(0)->getImageHeight()));
        EXPECT_NE(child<ZoomableImageArea>(window.get(), "targetImage")->getImage(), nullptr);
        EXPECT_NE(child<EditPane>(window.get(), "subtitleImage")->getImage(), nullptr);
        EXPECT_TRUE(enabled("action_Save_Export"));
        // A load that came to its end puts the file among the recent ones; cancelled and failed
        // loads are checked for the opposite.
        EXPECT_TRUE(engine().recentFiles.contains(file));
        EXPECT_FALSE(engine().fpsSrcSet);
    }

    // The IFO question of a DVD SUP comes first; warning summaries may follow the load.
    void answerLoad(const SourceCase &c, ModalScript &script)
    {
        // True when the case has a function at all, even one that returns an empty path.
        if (c.ifo) {
            // Worked out now and captured by value, because the handler runs during the load,
            // after this method has returned.
            const QString ifo = c.ifo(dir);
            script.on<QFileDialog>([ifo](QFileDialog *files) {
                EXPECT_EQ(files->windowTitle(), QStringLiteral("Open IFO file"));
                if (ifo.isEmpty())
                    cancelFileDialog(files);
                else
                    typeFileName(files, ifo);
            });
        }
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
    }
};

} // namespace

TEST_P(PictavoLoading, OpensByDialogAndByDrop)
{
    const SourceCase &c = GetParam();
    show();
    const QString file = c.make(dir);
    {
        // The block ends the first script before the second load gets one of its own.
        ModalScript script;
        answerLoad(c, script);
        openThroughDialog(file, script);
    }
    expectShown(c, file);
    EXPECT_TRUE(window->windowTitle().endsWith(QDir::toNativeSeparators(file)));

    // Emptied so that expectShown cannot pass on the text the first load left: the drop has to
    // fill the label again.
    child<QLabel>(window.get(), "sourceInfoLabel")->clear();
    ModalScript script;
    answerLoad(c, script);
    run(script, [&] { drop(file); });
    expectShown(c, file);
}

INSTANTIATE_TEST_SUITE_P(Sources, PictavoLoading, ::testing::ValuesIn(sources),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// Fixture of the tests without a parameter, and the base of PictavoFailedLoad. Its loaders start
// from a window already shown, so show() has to come first.
class PictavoWindowAtWork : public WindowTest {
protected:
    // Loads the sample stream by a drop and accepts the conversion options.
    void loadSample()
    {
        // A fresh script for this load alone; a test that goes on needs another one for its own
        // dialogs.
        ModalScript script;
        acceptConversion(script);
        run(script, [&] { drop(copyIn(sampleStream(), QStringLiteral("sample.sup"))); });
        ASSERT_EQ(captionCount(), 12);
    }
    // Loads the VobSub pair of two languages by a drop; its index file.
    QString loadTwoLanguages()
    {
        const QString idx = twoLanguageVobSub(dir);
        ModalScript load;
        load.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(load);
        run(load, [&] { drop(idx); });
        // An EXPECT, because gtest's fatal checks can be used just in functions that return void,
        // and this one returns the path.
        EXPECT_EQ(child<QComboBox>(window.get(), "subtitleLanguageComboBox")->count(), 2);
        return idx;
    }
};

} // namespace

// A file the window cannot open says why, in the words of the command line; the stream shown stays.
// The window runs without the right to override file modes, so this holds for the superuser too.
TEST_F(PictavoWindowAtWork, AFileThatCannotBeOpenedSaysWhy)
{
    show();
    // A stream is loaded first, so that there is something the refused file could wrongly replace.
    loadSample();
    const QString locked = copyIn(sampleStream(), QStringLiteral("locked.sup"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::Permissions()));
    ModalScript script;
    script.box();
    {
        // The scope covers the drop alone; the permissions are changed outside it.
        const no_permission_override::Scope scope;
        run(script, [&] { drop(locked); });
    }
    // Restored before the checks, so the file can be read and removed again whatever they find.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(script.boxes, QStringList{QStringLiteral("Error!|File '%1' can not be opened for reading: Permission denied")
                                            .arg(QDir::toNativeSeparators(locked))});
    // The path remembered must still be that of the stream shown, not of the file refused.
    EXPECT_EQ(window->loadPath, path(QStringLiteral("sample.sup")));
    EXPECT_EQ(captionCount(), 12);
}

TEST_F(PictavoWindowAtWork, LeavingTheOpenDialogKeepsTheStreamShown)
{
    show();
    loadSample();
    const QString info = sourceInfo();
    ModalScript script;
    script.on<QFileDialog>([](QFileDialog *files) { cancelFileDialog(files); });
    chooseMenu(window.get(), "menu_File", "action_Load");
    ASSERT_TRUE(waitFor(script, [this] { return idle(); }));
    EXPECT_EQ(captionCount(), 12);
    // The info text, the list and the engine's count are compared, so a stream dropped in just one
    // of these places is noticed.
    EXPECT_EQ(sourceInfo(), info);
    EXPECT_TRUE(enabled("action_Save_Export"));
    EXPECT_EQ(engine().getNumFrames(), 12);
}

TEST_F(PictavoWindowAtWork, WhileAWorkerRunsNothingElseCanStart)
{
    show();
    // Both flags start as false and are set in the pause alone: if the worker was never caught,
    // the checks at the end fail.
    bool held = false;
    bool stillHeld = false;
    WorkerPause pause(engine(), window.get(), [&] {
        // Escape closes the progress dialog without cancelling: the window must stay held.
        ProgressDialog *progress = window->progressDialog;
        // Read while the worker is held, because these states change back once the load is over.
        held = progress->isVisible() && !enabled("action_Load") && !enabled("action_Conversion_Settings")
               && !enabled("actionEdit_default_DVD_Palette") && !child(window.get(), "topFrame")->isEnabled();
        QTest::keyClick(progress, Qt::Key_Escape);
        // Triggered past the menu, as a shortcut would do it. No dialog may open from it, which
        // the check for an active modal widget proves.
        child<QAction>(window.get(), "action_Load")->trigger();
        // Exit alone stays: it cancels and closes.
        stillHeld = !progress->isVisible() && !QApplication::activeModalWidget() && !enabled("action_Load")
                    && enabled("action_Exit");
        // Escape has hidden the dialog without ending the load, so its Cancel button is still what
        // stops the worker.
        click(progress, "pushButton");
    });
    ModalScript script;
    // A conversion dialog would mean that the load went on after the cancel.
    script.refuse<ConversionDialog>();
    run(script, [&] { drop(copyIn(sampleStream(), QStringLiteral("sample.sup"))); });
    EXPECT_TRUE(pause.fired() && pause.released());
    EXPECT_TRUE(held);
    EXPECT_TRUE(stillHeld);
    EXPECT_EQ(script.boxes, QStringList()) << "a cancel is no error";
    // A cancelled load leaves a usable window without a stream.
    EXPECT_TRUE(enabled("action_Load"));
    EXPECT_TRUE(enabled("action_Conversion_Settings"));
    // Loading and the settings are open again, but there is nothing to export: no stream was there
    // before this load.
    EXPECT_FALSE(enabled("action_Save_Export"));
    EXPECT_EQ(captionCount(), 0);
    EXPECT_TRUE(console().endsWith(QStringLiteral("Loading cancelled by user.\n"))) << qPrintable(console().right(200));
}

TEST_F(PictavoWindowAtWork, ClosingDuringALoadWaitsForTheWorkerThenStores)
{
    show();
    const QString file = copyIn(sampleStream(), QStringLiteral("sample.sup"));
    // Closes the window from within the pause, at a moment when the worker is certain to be
    // running.
    WorkerPause pause(engine(), window.get(), [&] { window->close(); });
    drop(file);
    // The window goes away once the worker has ended, so the test waits for it to be hidden, for
    // up to 30 seconds.
    EXPECT_TRUE(waitUntil([this] { return !window->isVisible(); }, 30000));
    EXPECT_TRUE(pause.released());
    // The engine must belong to the main thread again. Left with a thread that has ended, it would
    // get no queued calls any more.
    EXPECT_EQ(engine().thread(), QCoreApplication::instance()->thread());
    // Lets the event loop run for a moment, so that signals still queued from the worker arrive
    // before the check.
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the late finished signal opens nothing";
    // A separate QSettings object reads the file back. The path is stored although the load was
    // cut short by the close.
    QSettings stored(path(QString::fromUtf8(iniName)), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("loadPath")).toString(), file);
}

TEST_F(PictavoWindowAtWork, RejectedConversionOptionsLeaveNoStreamAndNothingNamingIt)
{
    show();
    // Starts with a title and a filled language box, so that there is something to clear.
    loadTwoLanguages();
    auto *languages = child<QComboBox>(window.get(), "subtitleLanguageComboBox");

    // Conversion options cancelled: the stream goes, the file does not become a recent one, and
    // neither the title nor the language box names it any more.
    const QString other = copyIn(cli_test::interopFile("pgs1080_imggen.sup"), QStringLiteral("other.sup"));
    ModalScript cancelled;
    // The options come up after the stream has been read. Cancelling them leaves no stream at all,
    // unlike a load that fails or is cancelled in its reader, which keeps the earlier one.
    cancelled.on<ConversionDialog>([](ConversionDialog *d) { click(d, "cancelButton"); });
    run(cancelled, [&] { drop(other); });
    EXPECT_TRUE(console().endsWith(QStringLiteral("Loading cancelled by user.\n")));
    EXPECT_EQ(engine().getNumFrames(), 0);
    EXPECT_EQ(captionCount(), 0);
    // The file has been read completely and still must not be listed, because its load was not
    // accepted.
    EXPECT_FALSE(engine().recentFiles.contains(other));
    // The bare program name, with no file path after it.
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(programNameVersion));
    EXPECT_EQ(languages->count(), 0);
    EXPECT_FALSE(languages->isEnabled());
    EXPECT_FALSE(enabled("action_Save_Export"));
}

TEST_F(PictavoWindowAtWork, FileCloseForgetsTheTitleAndTheLanguages)
{
    show();
    const QString idx = loadTwoLanguages();
    EXPECT_TRUE(window->windowTitle().endsWith(QDir::toNativeSeparators(idx)));
    // No answers are prepared: the captions have no edits, so closing asks nothing.
    ModalScript none;
    run(none, [&] { chooseMenu(window.get(), "menu_File", "action_Close"); });
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(programNameVersion));
    auto *languages = child<QComboBox>(window.get(), "subtitleLanguageComboBox");
    EXPECT_EQ(languages->count(), 0);
    EXPECT_FALSE(languages->isEnabled());
    EXPECT_EQ(captionCount(), 0);
    EXPECT_EQ(engine().getNumFrames(), 0);
}

namespace {

// How a load is cancelled: not at all; while the reader is paused at 30 %; behind a flood of log lines
// the reader wrote; or as the reader ends, its stream read and the Loading dialog still up.
enum class LoadCancel { None, AtPercent, BehindAFlood, AsTheReaderEnds };

// A load that fails or is cancelled in one of the ways a person meets: what it brings, and how the
// window gets there.
struct FailedLoadCase {
    const char *name;
    // Makes the file in dir and returns its path.
    std::function<QString(const QTemporaryDir &)> make;
    // The load goes as far as its reader: the question about the edits comes before it.
    bool reachesTheReader;
    // Answers what the load asks between the question and its end (the IFO question).
    std::function<void(ModalScript &, const QTemporaryDir &)> answer;
    // Compared as the start of the last box, so a row can leave out the part of the text that
    // differs, such as a path.
    const char *box;   // the start of the one box that reports the failure; none for a cancel
    // Chooses which of the three helpers the test sets up to press Cancel; None sets up none.
    LoadCancel cancel;
};

// The name ends in .sup but the contents are plain text, so the file is turned down before a
// reader starts and before the question about the edits.
QString textFileNamedSup(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("text.sup"));
    writeFile(path, "This is no subtitle stream, only a text.\n");
    return path;
}

QString brokenXml(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("broken.xml"));
    // Cut off in the middle of an attribute: the start passes for a BDN XML file, and the reader
    // fails while it parses.
    writeFile(path, "<?xml version=\"1.0\"?>\n<BDN Version=\"0.93\"><Description><Format VideoFormat=");
    return path;
}

// A DVD SUP with an IFO beside it that no reader takes: its header is cut after the identifier.
QString supWithRefusedIfo(const QTemporaryDir &dir)
{
    const QString sup = writeStream(sampleStream(), dir.filePath(QStringLiteral("disc.sup")), OutputMode::SUP_IFO);
    // The argument is evaluated first, so the IFO is read whole before writeFile replaces it with
    // its first 16 bytes.
    writeFile(dir.filePath(QStringLiteral("disc.ifo")), readFile(dir.filePath(QStringLiteral("disc.ifo"))).left(16));
    // The SUP is the file to load; its broken companion comes in through the IFO question.
    return sup;
}

// The third-party stream of 40 captions: more than the sample's 12, which leaves the reader work
// to do when Cancel comes.
QString longBluRay(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("long.sup"));
    QFile::copy(cli_test::interopFile("pgs1080_imggen.sup"), path);
    return path;
}

// The rows differ in how far the load gets: refused before the reader, failed in it, failed over
// the IFO, or cancelled in one of three ways. Rows that cancel have neither an answer nor a box.
const FailedLoadCase failedLoads[] = {
    {"textFileNamedSup", textFileNamedSup, false, nullptr, "Wrong format!|This is not a supported SUP stream",
     LoadCancel::None},
    {"brokenXml", brokenXml, true, nullptr, "Error!|", LoadCancel::None},
    {"refusedIfo", supWithRefusedIfo, true,
     [](ModalScript &script, const QTemporaryDir &) {
         // The IFO beside the SUP is proposed: Return takes it.
         script.on<QFileDialog>([](QFileDialog *files) {
             // Found by the object name that Qt's own file dialog gives its name field, so these
             // tests need that dialog and not the system's.
             auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
             EXPECT_EQ(name->text(), QStringLiteral("disc.ifo"));
             QTest::keyClick(name, Qt::Key_Return);
         });
     },
     "Error!|", LoadCancel::None},
    {"cancelledAfterCaptionsWereRead", longBluRay, true, nullptr, nullptr, LoadCancel::AtPercent},
    {"cancelledBehindAFloodOfLogLines", longBluRay, true, nullptr, nullptr, LoadCancel::BehindAFlood},
    {"cancelledAsTheReaderEnds", longBluRay, true, nullptr, nullptr, LoadCancel::AsTheReaderEnds},
};

// High enough to tell lines taken in one by one from lines taken in pieces: the test allows fewer
// than 20000 / 100 = 200 pieces.
constexpr int floodLines = 20000;

// Adds a real edit to the loaded sample, so that every failed load has something to lose.
class PictavoFailedLoad : public PictavoWindowAtWork, public ::testing::WithParamInterface<FailedLoadCase> {
protected:
    // Excludes the caption shown in the caption editor, as a person does it: Edit > Edit Frame.
    void excludeShownCaption()
    {
        ModalScript script;
        script.on<EditDialog>([](EditDialog *d) {
            auto *exclude = child<QCheckBox>(d, "excludeCheckBox");
            // Clicked near the left edge at half height, where the box itself is. A check box
            // reacts just on its box and text, so a click in the middle of a wide one could miss.
            QTest::mouseClick(exclude, Qt::LeftButton, {}, QPoint(8, exclude->height() / 2));
            click(d, "okButton");
        });
        run(script, [this] { chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
        // Asks the engine, so the edit is known to have left the dialog before the failing load
        // begins.
        ASSERT_TRUE(engine().getTrgExcluded(window->subIndex));
    }
};

} // namespace

// Takes a picture of the window's state, lets a load fail or be cancelled, and expects the same
// state again. The end then uses the stream, because a window can look right while its engine has
// lost the data.
TEST_P(PictavoFailedLoad, KeepsTheStreamShownWithItsEditsViewsAndTitle)
{
    const FailedLoadCase &c = GetParam();
    show();
    loadSample();
    const QString sample = path(QStringLiteral("sample.sup"));
    // Goes to the second caption: index 1 can be told from the 0 that a reset window would show.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    excludeShownCaption();
    const QString title = window->windowTitle();
    const QString source = sourceInfo();
    const QString target = targetInfo();
    // A copy of the pixels, since the pointer belongs to the view and its image may change during
    // the load.
    const QImage shown = *child<ZoomableImageArea>(window.get(), "targetImage")->getImage();

    const QString file = c.make(dir);
    const auto pressCancel = [this] { click(window->progressDialog, "pushButton"); };
    // At most one of these is created, before the drop so that it can catch the worker. They
    // outlive the load because their results are read afterwards.
    std::unique_ptr<WorkerPause> pause;
    std::unique_ptr<LogFlood> flood;
    std::unique_ptr<AtTheDialogsEnd> atTheEnd;
    // Holds the reader at 30 percent, when it has read some captions but not the last.
    if (c.cancel == LoadCancel::AtPercent)
        pause = std::make_unique<WorkerPause>(engine(), window.get(), pressCancel, 30);
    else if (c.cancel == LoadCancel::BehindAFlood)
        flood = std::make_unique<LogFlood>(engine(), window.get(), floodLines, pressCancel);
    else if (c.cancel == LoadCancel::AsTheReaderEnds)
        atTheEnd = std::make_unique<AtTheDialogsEnd>(engine(), window.get(), pressCancel);
    ModalScript script;
    // None of the cases may get as far as the conversion options.
    script.refuse<ConversionDialog>();
    // The answers are added in the order the load asks: the edits, then the IFO, then the box
    // about the failure. Yes agrees to discard the edits, and still they must survive, because the
    // new stream never arrives.
    if (c.reachesTheReader)
        script.box(QMessageBox::Yes);
    if (c.answer)
        c.answer(script, dir);
    if (c.box)
        script.box();
    run(script, [&] { drop(file); });

    if (pause) {
        EXPECT_TRUE(pause->released());
        EXPECT_GE(pause->percent(), 30) << "the reader held captions when it was cancelled";
        // At 100 percent the reader would be done, and the cancel would test something else.
        EXPECT_LT(pause->percent(), 100);
    }
    if (flood) {
        ASSERT_TRUE(flood->fired());
        // However many lines the reader writes, the window takes them in a few pieces.
        EXPECT_GT(flood->pieces(), 0);
        // 20000 lines must arrive in fewer than 200 pieces.
        EXPECT_LT(flood->pieces(), floodLines / 100);
        const QString log = console();
        // The first and the last line are looked up to see that the flood came through to its end
        // and in order.
        const qsizetype first = log.indexOf(LogFlood::line(0));
        const qsizetype last = log.indexOf(LogFlood::line(floodLines - 1));
        ASSERT_GE(first, 0);
        EXPECT_GT(last, first) << "in the order written";
        // The closing message must follow the last line of the flood, so the text still waiting is
        // written out before the load is declared over.
        EXPECT_GT(log.indexOf(QStringLiteral("Loading cancelled by user.")), last) << "before the end of the load";
    }
    if (atTheEnd) {
        EXPECT_TRUE(atTheEnd->fired());
    }
    if (c.box) {
        // An ASSERT, because last() needs an entry. The failure is looked for at the end of the
        // list, as the question about the edits may stand before it.
        ASSERT_FALSE(script.boxes.isEmpty());
        EXPECT_TRUE(script.boxes.last().startsWith(QString::fromUtf8(c.box))) << qPrintable(script.boxes.join(QLatin1Char('\n')));
    } else {
        // A cancel is no error: the question about the edits is the only box, and the log says it.
        EXPECT_EQ(script.boxes.size(), 1) << qPrintable(script.boxes.join(QLatin1Char('\n')));
        EXPECT_TRUE(console().endsWith(QStringLiteral("Loading cancelled by user.\n"))) << qPrintable(console().right(200));
    }
    if (c.reachesTheReader) {
        EXPECT_EQ(script.boxes.first(), QStringLiteral("|The captions have changes that were not exported. Discard them?"));
    }
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(window->loadPath, sample);
    EXPECT_EQ(captionCount(), 12);
    // Still the caption chosen before the load, not the first one.
    EXPECT_EQ(window->subIndex, 1);
    EXPECT_EQ(sourceInfo(), source);
    EXPECT_EQ(targetInfo(), target);
    const QImage *kept = child<ZoomableImageArea>(window.get(), "targetImage")->getImage();
    // The view must have an image at all before its pixels are compared.
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, shown);
    EXPECT_TRUE(enabled("action_Save_Export"));
    EXPECT_TRUE(enabled("action_Edit_Frame"));
    EXPECT_TRUE(enabled("action_Close"));
    EXPECT_TRUE(child(window.get(), "subtitleNumberComboBox")->isEnabled());
    // The engine is asked as well as the list, as both have to describe the same stream.
    EXPECT_EQ(engine().getNumFrames(), 12);
    EXPECT_TRUE(engine().getTrgExcluded(1)) << "the edit stays";
    // Neither a failed nor a cancelled file becomes a recent one.
    EXPECT_FALSE(engine().recentFiles.contains(file));

    // The stream kept is the one in use: it still converts, and Close still asks about its edit.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    // Showing index 2 makes the engine convert a caption anew, which takes the source stream and
    // not just the results kept from before.
    EXPECT_EQ(targetInfo(), engine().getTrgInfoStr(2));
    ModalScript close;
    // That Close asks shows the edit still counts as not exported; No then keeps the stream
    // loaded.
    close.box(QMessageBox::No);
    run(close, [&] { chooseMenu(window.get(), "menu_File", "action_Close"); });
    EXPECT_EQ(close.boxes, QStringList{QStringLiteral("|The captions have changes that were not exported. Discard them?")});
    EXPECT_EQ(captionCount(), 12);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoFailedLoad, ::testing::ValuesIn(failedLoads),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoWindowAtWork, ALoadCancelledAfterItsCaptionsWereReadOpensNothing)
{
    show();
    const QString file = copyIn(cli_test::interopFile("pgs1080_imggen.sup"), QStringLiteral("long.sup"));
    // Held at 50 percent, with captions read, in a window that had no stream before.
    WorkerPause pause(engine(), window.get(), [this] { click(window->progressDialog, "pushButton"); }, 50);
    ModalScript script;
    script.refuse<ConversionDialog>();
    run(script, [&] { drop(file); });
    EXPECT_TRUE(pause.released());
    EXPECT_EQ(script.boxes, QStringList()) << "no conversion dialog, and a cancel is no error";
    EXPECT_TRUE(console().endsWith(QStringLiteral("Loading cancelled by user.\n"))) << qPrintable(console().right(200));
    // There is no earlier stream to fall back on, so the captions already read are thrown away and
    // the window is as empty as at its start.
    EXPECT_EQ(engine().getNumFrames(), 0);
    EXPECT_EQ(captionCount(), 0);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(programNameVersion));
    EXPECT_TRUE(enabled("action_Load"));
    EXPECT_FALSE(enabled("action_Save_Export"));
}

TEST_F(PictavoWindowAtWork, TheIfoQuestionProposesTheIfoTheCommandLineUses)
{
    show();
    // Writes disc.sup together with disc.ifo, so the IFO has the base name the question looks for.
    const QString sup = writeStream(sampleStream(), path(QStringLiteral("disc.sup")), OutputMode::SUP_IFO);
    QString proposed;
    ModalScript script;
    script.on<QFileDialog>([&](QFileDialog *files) {
        proposed = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        EXPECT_EQ(files->directory().absolutePath(), dir.path());
        // Return takes the proposal unchanged. The path the engine then has shows that the
        // proposed name led to the right folder.
        QTest::keyClick(files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    });
    script.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(script);
    run(script, [&] { drop(sup); });
    EXPECT_EQ(proposed, QStringLiteral("disc.ifo"));
    EXPECT_EQ(engine().ifoFileName, path(QStringLiteral("disc.ifo")));
    EXPECT_EQ(captionCount(), 12);
    EXPECT_TRUE(sourceInfo().startsWith(QStringLiteral("screen size: 720x576"))) << qPrintable(sourceInfo());

    // Without an IFO beside it the field stays empty.
    QFile::rename(path(QStringLiteral("disc.ifo")), path(QStringLiteral("other.ifo")));
    ModalScript without;
    without.on<QFileDialog>([&](QFileDialog *files) {
        proposed = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        cancelFileDialog(files);
    });
    without.alwaysAnswer(QStringLiteral("Warnings!"));
    // The proposal is what matters here, so the load need not be completed.
    without.on<ConversionDialog>([](ConversionDialog *d) { click(d, "cancelButton"); });
    run(without, [&] { drop(sup); });
    // The variable still holds "disc.ifo" from the first load; it is empty just when the second
    // question came and proposed nothing.
    EXPECT_TRUE(proposed.isEmpty()) << qPrintable(proposed);
}

TEST_F(PictavoWindowAtWork, IfoQuestionTakesOnlyAnIfoAndNoneOfAnEarlierFile)
{
    show();
    const QString sup = writeStream(sampleStream(), path(QStringLiteral("disc.sup")), OutputMode::SUP_IFO);
    const QString notIfo = path(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(notIfo, "text"));
    // With no IFO of the SUP's own name, both loads depend on what is typed in the question.
    QFile::rename(path(QStringLiteral("disc.ifo")), path(QStringLiteral("chosen.ifo")));

    ModalScript first;
    // The first load leaves chosen.ifo in the engine, which gives the second one something to take
    // over by mistake.
    first.on<QFileDialog>([&](QFileDialog *files) { typeFileName(files, path(QStringLiteral("chosen.ifo"))); });
    first.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(first);
    run(first, [&] { drop(sup); });
    EXPECT_EQ(engine().ifoFileName, path(QStringLiteral("chosen.ifo")));

    ModalScript second;
    // An existing file of the wrong kind: the dialog accepts it, and the refusal has to come from
    // the program.
    second.on<QFileDialog>([&](QFileDialog *files) { typeFileName(files, notIfo); });
    second.box();
    second.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(second);
    run(second, [&] { drop(sup); });
    // value(0) yields an empty string if no box came, so the comparison fails without reading past
    // the list.
    EXPECT_EQ(second.boxes.value(0), QStringLiteral("Error!|Invalid IFO file specified. Ignoring."));
    EXPECT_TRUE(engine().ifoFileName.isEmpty()) << "the IFO of the first load is not used again";
    EXPECT_TRUE(console().contains(QStringLiteral("No IFO file specified")));
}

TEST_F(PictavoWindowAtWork, CropOffsetQuestionAndNegativeStartWarning)
{
    show();
    // A crop offset other than zero is what makes the load ask about a reset.
    engine().cropOfsY = 10;
    // Latin-1 maps every byte to one character and back, so nothing but the replaced text changes
    // in the index.
    QString idx = QString::fromLatin1(readFile(
        writeStream(sampleStream(), path(QStringLiteral("early.idx")), OutputMode::VOBSUB)));
    // Moves the captions two seconds earlier. The warning expected below names -0.999 s, which
    // puts the first caption at 1.001 s before the change: 1001 - 2000 = -999 ms.
    idx.replace(QStringLiteral("time offset: 0"), QStringLiteral("time offset: -2000"));
    ASSERT_TRUE(writeFile(path(QStringLiteral("early.idx")), idx.toLatin1()));

    ModalScript script;
    script.alwaysAnswer(QStringLiteral("Warnings!"));
    // No keeps the crop offset; the second box is the warning about the negative start.
    script.box(QMessageBox::No).box();
    script.on<ConversionDialog>([](ConversionDialog *d) { click(d, "cancelButton"); });
    run(script, [&] { drop(path(QStringLiteral("early.idx"))); });
    EXPECT_TRUE(script.boxes.contains(QStringLiteral("|Reset Crop Offset?")));
    EXPECT_TRUE(script.boxes.contains(QStringLiteral(
        "Warning!|First subpicture has timestamp of -00:00:00.999.\nPlease specify proper delay value to correct this.")))
        << qPrintable(script.boxes.join(QLatin1Char('\n')));
    // The answer No has left the value as it was set, which also makes the question come again in
    // the next load.
    EXPECT_EQ(engine().cropOfsY, 10);

    ModalScript yes;
    yes.alwaysAnswer(QStringLiteral("Warnings!"));
    yes.box(QMessageBox::Yes);
    acceptConversion(yes);
    run(yes, [&] { drop(copyIn(sampleStream(), QStringLiteral("sample.sup"))); });
    // Yes resets the offset to zero.
    EXPECT_EQ(engine().cropOfsY, 0);
}

TEST_F(PictavoWindowAtWork, AMoveAfterTheLoadEndsTheLoadOnceItIsDone)
{
    show();
    // Set on the engine before the load, so that the conversion dialog already finds a move to
    // offer.
    engine().setMoveModeY(MoveModeY::OUTSIDE);
    engine().moveOffsetY = 10;
    ModalScript script;
    script.on<ConversionDialog>([](ConversionDialog *d) {
        EXPECT_TRUE(child<QCheckBox>(d, "applyMoveAllSettingsCheckBox")->isChecked());
        EXPECT_TRUE(child(d, "applyMoveAllSettingsCheckBox")->isEnabled());
        click(d, "okButton");
    });
    const QString file = copyIn(sampleStream(), QStringLiteral("sample.sup"));
    run(script, [&] { drop(file); });
    // The progress dialog was last used for the move, so a second run of the worker followed the
    // load.
    EXPECT_EQ(window->progressDialog->windowTitle(), QStringLiteral("Moving"));
    // A caption in the lower half now stands out in the bar: 10 lines above the bottom.
    EXPECT_EQ(engine().getTrgOfsY(0) + engine().getTrgImgHeight(0), engine().getTrgHeight(0) - 10);
    EXPECT_TRUE(targetInfo().contains(QStringLiteral("pos: ")));
    EXPECT_TRUE(enabled("action_Save_Export"));
    // What the end of a load does, such as listing the file, must also happen when a move comes
    // between the reader and that end.
    EXPECT_TRUE(engine().recentFiles.contains(file));
    EXPECT_FALSE(engine().fpsSrcSet);
}

TEST_F(PictavoWindowAtWork, ACancelledMoveAfterTheLoadLeavesEveryCaptionWhereItStood)
{
    show();
    const QString file = copyIn(sampleStream(), QStringLiteral("sample.sup"));
    ModalScript plain;
    acceptConversion(plain);
    // A first load without a move gives the positions to compare with.
    run(plain, [&] { drop(file); });
    const int count = engine().getNumFrames();
    // With more than two captions, some are still waiting when the first one has moved.
    ASSERT_GT(count, 2);
    QVector<QPoint> unmoved;
    for (int i = 0; i < count; ++i)
        unmoved << QPoint(engine().getTrgOfsX(i), engine().getTrgOfsY(i));

    engine().setMoveModeY(MoveModeY::OUTSIDE);
    engine().moveOffsetY = 10;
    // Paused once the first caption has moved; the Cancel comes while the others wait.
    std::unique_ptr<WorkerPause> pause;
    ModalScript script;
    script.on<ConversionDialog>([&](ConversionDialog *d) {
        EXPECT_TRUE(child<QCheckBox>(d, "applyMoveAllSettingsCheckBox")->isChecked());
        // Created in the dialog's handler, when the reader has already ended: set up earlier, the
        // pause would catch the load and not the move.
        pause = std::make_unique<WorkerPause>(engine(), window.get(),
                                              [this] { click(window->progressDialog, "pushButton"); });
        click(d, "okButton");
    });
    run(script, [&] { drop(file); });
    // The pointer stays null if the dialog never came, so it is tested before its use.
    ASSERT_TRUE(pause && pause->fired());
    EXPECT_TRUE(pause->released());
    EXPECT_EQ(window->progressDialog->windowTitle(), QStringLiteral("Moving"));
    EXPECT_EQ(script.boxes, QStringList()) << "a cancel is no error";
    // The leading line break makes sure the message starts a line of its own. It need not be the
    // last line, as the load still comes to its end.
    EXPECT_TRUE(console().contains(QStringLiteral("\nMoving cancelled by user.\n"))) << qPrintable(console().right(200));
    ASSERT_EQ(engine().getNumFrames(), count);
    // The loop includes the first caption, which had moved before the Cancel and has to be put
    // back.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(QPoint(engine().getTrgOfsX(i), engine().getTrgOfsY(i)), unmoved[i]) << "caption " << i + 1;
    // The stream itself is loaded, as without a move.
    EXPECT_TRUE(enabled("action_Save_Export"));
    EXPECT_TRUE(engine().recentFiles.contains(file));

    // Move all from the menu after that cancel still moves.
    ModalScript menu;
    // A move started from the menu must not be stopped by the cancel that went before; it ends at
    // the same 10 lines above the bottom.
    menu.on<MoveDialog>([](MoveDialog *d) { click(d, "moveAllButton"); });
    run(menu, [&] { chooseMenu(window.get(), "menu_Edit", "action_Move_all_captions"); });
    EXPECT_EQ(engine().getTrgOfsY(0) + engine().getTrgImgHeight(0), engine().getTrgHeight(0) - 10);
}

TEST_F(PictavoWindowAtWork, AnotherLanguageReloadsAndAFailedReloadKeepsTheStream)
{
    show();
    const QString idx = twoLanguageVobSub(dir);
    ModalScript load;
    load.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(load);
    run(load, [&] { drop(idx); });
    auto *languages = child<QComboBox>(window.get(), "subtitleLanguageComboBox");
    ASSERT_EQ(languages->count(), 2);
    EXPECT_TRUE(languages->isEnabled());
    EXPECT_EQ(languages->currentIndex(), 0);
    EXPECT_EQ(captionCount(), 12);

    // The first language has 12 captions and the second 5, so index 9 does not exist after the
    // change and must become 4, the last one.
    window->subIndex = 9;   // as if the tenth caption were shown
    ModalScript reload;
    reload.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(reload);
    run(reload, [&] {
        languages->setFocus();
        // Down selects the second language, and the change of the box starts the reload.
        QTest::keyClick(languages, Qt::Key_Down);
    });
    EXPECT_EQ(languages->count(), 2) << "no entries twice";
    EXPECT_EQ(captionCount(), 5);
    EXPECT_EQ(window->subIndex, 4) << "brought into the shorter list";
    // The number box has to agree with subIndex, or the window would name another caption than it
    // shows.
    EXPECT_EQ(child<QComboBox>(window.get(), "subtitleNumberComboBox")->currentIndex(), 4);

    // The pair gone from disk: the reload fails, the stream read before stays shown and usable.
    const QString info = sourceInfo();
    // Just the pictures are removed; the index stays, so the reload gets under way before it
    // fails.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("two.sub"))));
    ModalScript failed;
    failed.alwaysAnswer(QStringLiteral("Warnings!"));
    failed.box();
    // Up asks for the first language again, which can no longer be read.
    run(failed, [&] { QTest::keyClick(languages, Qt::Key_Up); });
    EXPECT_TRUE(failed.boxes.last().startsWith(QStringLiteral("Error!|"))) << qPrintable(failed.boxes.join(QLatin1Char('\n')));
    EXPECT_EQ(captionCount(), 5);
    EXPECT_EQ(sourceInfo(), info);
    // The key press had already moved the box to 0, so the failed reload has to set it back.
    EXPECT_EQ(languages->currentIndex(), 1) << "the box names the language still loaded";
    EXPECT_TRUE(enabled("action_Save_Export"));
    EXPECT_EQ(engine().getNumFrames(), 5);
}

TEST_F(PictavoWindowAtWork, ACancelledReloadKeepsTheLanguageLoaded)
{
    show();
    loadTwoLanguages();
    auto *languages = child<QComboBox>(window.get(), "subtitleLanguageComboBox");
    const QString title = window->windowTitle();
    const QString source = sourceInfo();
    // Held before the second language is complete, so the cancel meets a reload and not a first
    // load.
    WorkerPause pause(engine(), window.get(), [this] { click(window->progressDialog, "pushButton"); });
    ModalScript script;
    script.refuse<ConversionDialog>();
    run(script, [&] {
        languages->setFocus();
        QTest::keyClick(languages, Qt::Key_Down);
    });
    EXPECT_TRUE(pause.fired() && pause.released());
    EXPECT_EQ(script.boxes, QStringList()) << "a cancel is no error";
    EXPECT_TRUE(console().endsWith(QStringLiteral("Loading cancelled by user.\n"))) << qPrintable(console().right(200));
    EXPECT_EQ(languages->count(), 2);
    // Returned to 0 after the Down key had moved it to 1; otherwise the box would name a language
    // that was not loaded.
    EXPECT_EQ(languages->currentIndex(), 0) << "the box names the language still loaded";
    EXPECT_EQ(captionCount(), 12);
    // Twelve captions belong to the first language; five would mean the second one had come
    // through.
    EXPECT_EQ(engine().getNumFrames(), 12);
    EXPECT_EQ(sourceInfo(), source);
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_TRUE(enabled("action_Save_Export"));
}

TEST_F(PictavoWindowAtWork, CommandLineValuesApplyToTheHandedOverFile)
{
    const QString idx = writeStream(sampleStream(), path(QStringLiteral("handed.idx")), OutputMode::VOBSUB);
    Palette palette(16, true);
    // A colour set by hand in entry 3, to recognise this palette by when the engine has taken it
    // over.
    palette.setColor(3, QColor(12, 34, 56));
    // Stands in for a start with arguments: the file and the values are set on the window, and the
    // test itself starts no load.
    show([&](Pictavo &w) {
        w.fromCommandLine = true;
        w.loadPath = idx;
        w.cliLumThrSet = true;
        w.cliLumMedHiThr = 220;
        w.cliLumLowMedThr = 100;
        w.cliAlphaThrSet = true;
        w.cliAlphaThr = 50;
        w.cliPaletteSet = true;
        // The window gets a copy of its own, so that palette stays here for the comparison.
        w.cliPalette = std::make_unique<Palette>(palette);
    });
    ModalScript script;
    script.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(script);
    // Nothing here marks the start of the load, so idle alone could hold before it has begun; the
    // caption count makes sure it is over.
    ASSERT_TRUE(waitFor(script, [this] { return idle() && captionCount() == 12; }));
    EXPECT_EQ(child<QComboBox>(window.get(), "hiMedThresholdComboBox")->currentText(), QStringLiteral("220"));
    EXPECT_EQ(child<QComboBox>(window.get(), "medLowThresholdComboBox")->currentText(), QStringLiteral("100"));
    EXPECT_EQ(child<QComboBox>(window.get(), "alphaThresholdComboBox")->currentText(), QStringLiteral("50"));
    // The upper limit comes first, the one between medium and high; the lower one is second.
    EXPECT_EQ(engine().luminanceThreshold, (QVector<int>{220, 100}));
    EXPECT_EQ(engine().alphaThreshold, 50);
    ASSERT_NE(engine().importedDVDPalette, nullptr);
    EXPECT_EQ(engine().importedDVDPalette->getColor(3), palette.getColor(3));

    // The next load of the run takes them too.
    ModalScript again;
    again.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(again);
    // A drop is an ordinary load, so this shows that the values are not used up by the first one.
    run(again, [&] { drop(idx); });
    EXPECT_EQ(engine().luminanceThreshold, (QVector<int>{220, 100}));
}

TEST_F(PictavoWindowAtWork, DvdOnlyControlsFollowTargetAndSource)
{
    show([](Pictavo &) {
        QSettings stored(QString::fromUtf8(iniName), QSettings::IniFormat);
        stored.setValue(QStringLiteral("outputMode"), QStringLiteral("SUP(BD)"));
        stored.setValue(QStringLiteral("paletteMode"), QStringLiteral("dithered"));
    });
    loadSample();
    auto *palette = child<QComboBox>(window.get(), "paletteComboBox");
    // With a Blu-ray target the box has three entries, dithering among them; with a DVD target
    // further down it has two.
    EXPECT_EQ(palette->count(), 3);
    EXPECT_EQ(palette->currentText(), QStringLiteral("dithered"));
    EXPECT_TRUE(palette->isEnabled());
    EXPECT_FALSE(child(window.get(), "alphaThresholdComboBox")->isEnabled());
    EXPECT_FALSE(enabled("actionEdit_imported_DVD_Palette"));

    // A DVD target offers no dithering: the box shows what the engine then does, a new palette.
    engine().outputMode = OutputMode::VOBSUB;
    window->fillPaletteModeComboBox(true);
    EXPECT_EQ(palette->count(), 2);
    EXPECT_EQ(palette->currentText(), QStringLiteral("create new"));
    // The engine keeps the dithered mode although the box shows "create new", so the choice is
    // still there for a target that offers it.
    EXPECT_EQ(engine().paletteMode, PaletteMode::CREATE_DITHERED);
    EXPECT_FALSE(palette->isEnabled()) << "a Blu-ray source has no palette to keep";
    EXPECT_TRUE(child(window.get(), "hiMedThresholdComboBox")->isEnabled());
}

TEST_F(PictavoWindowAtWork, RecentFileThatIsGoneCanBeDropped)
{
    show();
    engine().recentFiles = {path(QStringLiteral("gone.sup"))};
    window->updateRecentFilesMenu();
    // No comes first because it leaves the entry in place for the second round; after Yes there
    // would be nothing left to click.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        ModalScript script;
        script.box(answer);
        run(script, [&] {
            auto *recent = child<QMenu>(window.get(), "menu_Recent_Files");
            // Without an action name the call just opens the menu, which the key press below then
            // needs.
            chooseMenu(window.get(), "menu_File", nullptr);
            auto *file = child<QMenu>(window.get(), "menu_File");
            QTest::keyClick(file, Qt::Key_R);   // "&Recent Files" opens its list
            // The list's first entry can be clicked at its position once the list is on the
            // screen.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
            QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(recent->actions().first()).center());
        });
        EXPECT_EQ(script.boxes.first(), QStringLiteral("Error!|This file no longer exists. Remove from menu?"));
        // Empty exactly when the answer was Yes.
        EXPECT_EQ(engine().recentFiles.isEmpty(), answer == QMessageBox::Yes);
    }
    // Gives the event loop a moment to bring the menu up to date before its entries are counted.
    QTest::qWait(10);
    EXPECT_TRUE(child<QMenu>(window.get(), "menu_Recent_Files")->actions().isEmpty());
}

TEST_F(PictavoWindowAtWork, PaletteEditorsChangeTheDvdPalettes)
{
    show();
    ModalScript load;
    load.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(load);
    // A VobSub source, because the imported palette can be edited just for a stream that brings
    // one; for a Blu-ray source the entry is disabled.
    run(load, [&] { drop(writeStream(sampleStream(), path(QStringLiteral("pal.idx")), OutputMode::VOBSUB)); });
    ASSERT_TRUE(enabled("actionEdit_imported_DVD_Palette"));

    // Restore and OK: every entry of the imported palette opaque again.
    ModalScript edit;
    edit.on<ColorDialog>([](ColorDialog *d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Choose Colors"));
        click(d, "restoreDefaultColorsButton");
        click(d, "okButton");
    });
    run(edit, [&] { chooseMenu(window.get(), "menu_Edit", "actionEdit_imported_DVD_Palette"); });
    ASSERT_NE(engine().importedDVDPalette, nullptr);
    EXPECT_EQ(engine().importedDVDPalette->getAlpha(0), 255);

    // The default palette: a colour loaded from a palette file; the path goes back to the window.
    const QString file = path(QStringLiteral("custom.ini"));
    // Gives two colours alone, which makes entry 2 the test for a missing one.
    ASSERT_TRUE(writeFile(file, "Color_0=1,2,3\nColor_1=4,5,6\n"));
    ModalScript other;
    // The colour dialog is answered twice: once to open the file dialog, and again when that has
    // closed and the colours are loaded.
    other.on<ColorDialog>([](ColorDialog *d) { click(d, "loadPaletteButton"); })
        .on<QFileDialog>([&](QFileDialog *files) { typeFileName(files, file); })
        .on<ColorDialog>([](ColorDialog *d) { click(d, "okButton"); });
    run(other, [&] { chooseMenu(window.get(), "menu_Edit", "actionEdit_default_DVD_Palette"); });
    EXPECT_EQ(engine().currentDVDPalette->getColor(1), QColor(4, 5, 6));
    EXPECT_EQ(engine().currentDVDPalette->getColor(2), QColor(0, 0, 0)) << "a missing entry is black";
    EXPECT_EQ(window->colorPath, file);
    // The loaded colours go into the palette in use; the built-in one has to stay as it is, since
    // it is a separate object.
    EXPECT_NE(engine().defaultDVDPalette->getColor(1), QColor(4, 5, 6)) << "the built-in palette stays";
}

// The palette editor's file dialogs start in the folder of the last palette file, at home before
// there is one: never in the working folder, which holds the settings file. A palette saved over
// the settings file is refused, and the file keeps the settings.
TEST_F(PictavoWindowAtWork, PaletteFilesNeverReplaceTheSettingsFile)
{
    show([](Pictavo &) {
        QSettings stored(QString::fromUtf8(iniName), QSettings::IniFormat);
        // A value to look for later: if it is still in the file, the settings were not replaced by
        // a palette.
        stored.setValue(QStringLiteral("frameWidth"), 900);
    });
    const QString settingsFile = path(QString::fromUtf8(iniName));
    ASSERT_TRUE(QFile::exists(settingsFile));
    // If the two folders were the same, the check of the dialog's starting folder would prove
    // nothing.
    ASSERT_NE(QDir::homePath(), QDir::currentPath());

    QStringList folders;
    ModalScript refused;
    refused.on<ColorDialog>([](ColorDialog *d) { click(d, "savePaletteButton"); })
        .on<QFileDialog>([&](QFileDialog *files) {
            folders << files->directory().absolutePath();
            // Typed as a full path, so the settings file is reached although the dialog starts
            // elsewhere.
            typeFileName(files, settingsFile);
        })
        .box(QMessageBox::Yes)   // the file dialog asks before it replaces a file
        .box()
        .on<ColorDialog>([](ColorDialog *d) { click(d, "okButton"); });
    run(refused, [&] { chooseMenu(window.get(), "menu_Edit", "actionEdit_default_DVD_Palette"); });
    EXPECT_EQ(folders, QStringList{QDir::homePath()});
    // Entry 0 is the file dialog's own question about replacing, so the refusal is entry 1.
    EXPECT_EQ(refused.boxes.value(1),
              QStringLiteral("Error!|Palette file '%1' is the program's settings file: choose another name.")
                  .arg(settingsFile));
    // A refused name must not be remembered, or the next dialog would start in the folder of the
    // settings file.
    EXPECT_TRUE(window->colorPath.isEmpty());
    const QByteArray settings = readFile(settingsFile);
    EXPECT_TRUE(settings.contains("frameWidth=900")) << settings.constData();
    // Palette files use keys such as Color_0, so finding "Color_" here would mean that colours
    // were written into the settings.
    EXPECT_FALSE(settings.contains("Color_")) << settings.constData();

    // A palette saved in a folder of its own: the next editor's file dialog opens there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("palettes")));
    const QString palette = path(QStringLiteral("palettes/mine.ini"));
    ModalScript saved;
    saved.on<ColorDialog>([](ColorDialog *d) { click(d, "savePaletteButton"); })
        .on<QFileDialog>([&](QFileDialog *files) { typeFileName(files, palette); })
        .on<ColorDialog>([](ColorDialog *d) { click(d, "okButton"); });
    run(saved, [&] { chooseMenu(window.get(), "menu_Edit", "actionEdit_default_DVD_Palette"); });
    ASSERT_TRUE(QFile::exists(palette));
    EXPECT_EQ(window->colorPath, palette);
    ModalScript next;
    next.on<ColorDialog>([](ColorDialog *d) { click(d, "loadPaletteButton"); })
        .on<QFileDialog>([&](QFileDialog *files) {
            // The second entry of the list: the dialog that saved mine.ini did not add its folder,
            // so value(1) below is this one.
            folders << files->directory().absolutePath();
            cancelFileDialog(files);
        })
        .on<ColorDialog>([](ColorDialog *d) { click(d, "cancelButton"); });
    run(next, [&] { chooseMenu(window.get(), "menu_Edit", "actionEdit_default_DVD_Palette"); });
    EXPECT_EQ(folders.value(1), path(QStringLiteral("palettes")));
}

TEST_F(PictavoWindowAtWork, ConversionSettingsRebuildTheTargetCaptions)
{
    show();
    loadSample();
    ModalScript script;
    script.on<ConversionDialog>([](ConversionDialog *d) {
        click(d, "convertResolutionCheckBox");
        // The enum value is used as the index, so the box must list the resolutions in the order
        // of the enum.
        child<QComboBox>(d, "resolutionComboBox")->setCurrentIndex(int(Resolution::PAL));
        click(d, "okButton");
    });
    run(script, [&] { chooseMenu(window.get(), "menu_Settings", "action_Conversion_Settings"); });
    EXPECT_EQ(engine().getTrgWidth(0), 720);
    EXPECT_EQ(engine().getTrgHeight(0), 576);
    EXPECT_TRUE(targetInfo().startsWith(QStringLiteral("screen size: 720x576"))) << qPrintable(targetInfo());
    // The edit pane keeps a screen width of its own for its scale and has to learn the new one as
    // well.
    EXPECT_EQ(child<EditPane>(window.get(), "subtitleImage")->screenWidth, 720);
}

TEST_F(PictavoWindowAtWork, ScreenshotShowsTheCaptionInBothViews)
{
    show();
    // A fixed size, so that the room for the views does not depend on the platform's default.
    window->resize(1100, 800);
    loadSample();
    QTest::qWait(50);
    const QString shot = path(QStringLiteral("window.png"));
    // Saved and read back as a PNG, so the pixels counted are those of the finished picture of the
    // window.
    ASSERT_TRUE(window->grab().save(shot));
    const QImage screen(shot);
    ASSERT_FALSE(screen.isNull());

    // The sample's caption shows in red, so counting red pixels finds it without comparing whole
    // pictures.
    auto redIn = [&](const QRect &area) { return redPixels(screen, area); };
    auto *source = child<ZoomableImageArea>(window.get(), "sourceImage");
    // The visible part of the view in the window's coordinates; what is scrolled out of sight is
    // not in the screenshot.
    const QRect sourceView(source->mapTo(window.get(), QPoint(0, 0)), source->visibleRegion().boundingRect().size());
    const QRect sourceCaption(sourceView.topLeft(), source->getImage()->size());
    // More than 100 red pixels mean the caption was drawn. The rectangle is cut to the view, as
    // the image can be larger than what is visible.
    EXPECT_GT(redIn(sourceCaption.intersected(sourceView)), 100);
    // Equal counts for the whole view and for the caption's part mean that no red lies outside the
    // caption.
    EXPECT_EQ(redIn(sourceView) , redIn(sourceCaption.intersected(sourceView))) << "nothing beside the caption";

    auto *pane = child<EditPane>(window.get(), "subtitleImage");
    // Where caption 0 belongs in the scaled-down screen of the edit pane, worked out from the
    // engine's position for it.
    const QRect paneCaption = paneCaptionRect(pane, window.get(), engine(), 0);
    // A lower limit than in the source view, because the pane draws the caption much smaller.
    EXPECT_GT(redIn(paneCaption), 10);
    // Rounded as the pane rounds: a pixel more on each side.
    EXPECT_EQ(redIn(paneScreenArea(pane, window.get())), redIn(paneCaption.adjusted(-1, -1, 1, 1)))
        << "nothing beside the caption";
}
