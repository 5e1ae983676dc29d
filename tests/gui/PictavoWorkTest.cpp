// The window while a load or an export runs and once it has ended: Exit and the close button cancel it
// as Cancel does and then close, asking first about edits; the keys reach the window after it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QWindow>

#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "tests/gui/PictavoWindow.h"

using namespace window_test;

namespace {

// Chooses actionName in menuName with clicks delivered as the window system delivers them: a window
// that another one blocks gets none of them.
void chooseMenuThroughTheWindowSystem(QWidget *window, const char *menuName, const char *actionName)
{
    auto *bar = window->findChild<QMenuBar *>();
    auto *menu = child<QMenu>(window, menuName);
    ASSERT_TRUE(bar && menu && window->windowHandle());
    const QPoint title = bar->mapTo(window, bar->actionGeometry(menu->menuAction()).center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, title);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << menuName << " did not open";
    auto *action = child<QAction>(window, actionName);
    ASSERT_TRUE(action && action->isEnabled()) << actionName;
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

enum class Operation { Load, Export };
enum class CloseBy { Exit, CloseButton };

struct CloseCase {
    const char *name;
    Operation operation;
    CloseBy by;
    bool edited;                          // the captions shown have an edit not exported
    QMessageBox::StandardButton answer;   // to the question about it
    bool endsWhileAsked = false;          // the operation ends before the question is answered
};

const CloseCase closeCases[] = {
    {"exportClosedByTheCloseButton", Operation::Export, CloseBy::CloseButton, false, QMessageBox::Yes},
    {"exportExitedWithEditsDiscarded", Operation::Export, CloseBy::Exit, true, QMessageBox::Yes},
    {"exportGoesOnWhenTheEditsAreKept", Operation::Export, CloseBy::CloseButton, true, QMessageBox::No},
    {"loadExited", Operation::Load, CloseBy::Exit, false, QMessageBox::Yes},
    {"loadClosedByTheCloseButtonWithEditsDiscarded", Operation::Load, CloseBy::CloseButton, true, QMessageBox::Yes},
    {"loadGoesOnWhenTheEditsAreKept", Operation::Load, CloseBy::Exit, true, QMessageBox::No},
    {"exportEndsWhileAskedThenTheWindowCloses", Operation::Export, CloseBy::CloseButton, true, QMessageBox::Yes, true},
    {"loadEndsWhileAskedThenTheWindowCloses", Operation::Load, CloseBy::Exit, true, QMessageBox::Yes, true},
    {"loadEndsWhileAskedThenGoesOnToItsOptions", Operation::Load, CloseBy::CloseButton, true, QMessageBox::No, true},
};

const QByteArray earlierIndex("earlier index\n");
const QByteArray earlierPictures("earlier pictures\n");

class PictavoWork : public WindowTest {
protected:
    void loadSample()
    {
        ModalScript script;
        acceptConversion(script);
        run(script, [&] { drop(copyIn(sampleStream(), QStringLiteral("sample.sup"))); });
        ASSERT_EQ(captionCount(), 12);
    }

    // Excludes the caption shown in the caption editor, as a person does it.
    void excludeShownCaption()
    {
        ModalScript script;
        script.on<EditDialog>([](EditDialog *d) {
            auto *exclude = child<QCheckBox>(d, "excludeCheckBox");
            QTest::mouseClick(exclude, Qt::LeftButton, {}, QPoint(8, exclude->height() / 2));
            click(d, "okButton");
        });
        run(script, [this] { chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
        ASSERT_TRUE(engine().getTrgExcluded(window->subIndex));
    }

    // File > Save/Export to target, the overwrite question answered Yes; more answers what follows.
    void exportTo(const QString &target, const std::function<void(ModalScript &)> &more)
    {
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        script.on<ExportDialog>([&](ExportDialog *d) {
            auto *name = child<QLineEdit>(d, "fileNameLineEdit");
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, target);
            QTest::keyClick(name, Qt::Key_Return);
        });
        if (QFile::exists(target))
            script.box(QMessageBox::Yes);
        if (more)
            more(script);
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
        boxes = script.boxes;
    }

    // The close a person makes while the operation runs.
    void closeAsAPerson(CloseBy by)
    {
        if (by == CloseBy::Exit) {
            chooseMenuThroughTheWindowSystem(window.get(), "menu_File", "action_Exit");
            return;
        }
        // What the window system does for the title bar's close button; it sends nothing to a window
        // that another one blocks.
        blockedWhenClosed = QGuiApplication::modalWindow() != nullptr;
        window->windowHandle()->close();
    }

    QStringList stagingFolders() const
    {
        return QDir(dir.path()).entryList({QStringLiteral(".pictavo-export-*")}, QDir::Dirs | QDir::Hidden);
    }

    QStringList boxes;
    bool blockedWhenClosed = false;
};

class PictavoClosingAtWork : public PictavoWork, public ::testing::WithParamInterface<CloseCase> {};

} // namespace

TEST_P(PictavoClosingAtWork, CancelsAsCancelDoesThenClosesAskingFirstAboutEdits)
{
    const CloseCase &c = GetParam();
    show();
    const bool confirmed = c.answer == QMessageBox::Yes;
    const QString sample = path(QStringLiteral("sample.sup"));
    if (c.operation == Operation::Export || c.edited)
        loadSample();
    if (c.edited)
        excludeShownCaption();

    std::unique_ptr<WorkerPause> pause;
    const auto closeDuringTheWork = [&] {
        closeAsAPerson(c.by);
        if (!confirmed && !c.endsWhileAsked)
            pause->resume();
    };
    pause = std::make_unique<WorkerPause>(engine(), window.get(), closeDuringTheWork, 30);
    std::atomic<bool> ended{false};
    const auto end = c.operation == Operation::Export
        ? QObject::connect(&engine(), &SubtitleProcessor::writingSubtitleFinished, &engine(),
                           [&ended] { ended = true; }, Qt::DirectConnection)
        : QObject::connect(&engine(), &SubtitleProcessor::loadingSubtitleFinished, &engine(),
                           [&ended] { ended = true; }, Qt::DirectConnection);
    const auto question = [&](ModalScript &script) {
        if (!c.edited)
            return;
        if (!c.endsWhileAsked) {
            script.box(c.answer);
            return;
        }
        // The operation goes on to its end, and the window handles its events, while the question
        // waits: nothing of that end (the conversion options of a load) opens over the question.
        script.on<QMessageBox>([&](QMessageBox *box) {
            script.boxes << box->windowTitle() + QStringLiteral("|") + box->text();
            pause->resume();
            EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 30000));
            QTest::qWait(100);
            QTest::mouseClick(box->button(c.answer), Qt::LeftButton);
        });
    };

    const QString index = path(QStringLiteral("movie.idx"));
    const QString pictures = path(QStringLiteral("movie.sub"));
    const QString other = copyIn(cli_test::interopFile("pgs1080_imggen.sup"), QStringLiteral("other.sup"));
    if (c.operation == Operation::Export) {
        ASSERT_TRUE(writeFile(index, earlierIndex));
        ASSERT_TRUE(writeFile(pictures, earlierPictures));
        exportTo(index, question);
    } else {
        ModalScript script;
        // The load's own question about the edits, then the one of the close.
        if (c.edited)
            script.box(QMessageBox::Yes);
        question(script);
        if (confirmed)
            script.refuse<ConversionDialog>();
        else
            acceptConversion(script);
        run(script, [&] { drop(other); });
        boxes = script.boxes;
    }

    QObject::disconnect(end);
    ASSERT_TRUE(pause->fired()) << "the operation was over before the close";
    EXPECT_TRUE(pause->released());
    // Gone on, the operation ended: the export wrote the files anew, the load read its stream.
    // Cancelled, it left the earlier files and the stream as they were.
    const bool wentOn = !confirmed || c.endsWhileAsked;
    EXPECT_FALSE(blockedWhenClosed) << "the close button reaches the window while the operation runs";
    const QString discardQuestion = QStringLiteral("|The captions have changes that were not exported. Discard them?");
    EXPECT_EQ(boxes.count(discardQuestion), c.edited ? (c.operation == Operation::Load ? 2 : 1) : 0)
        << qPrintable(boxes.join(QLatin1Char('\n')));
    EXPECT_FALSE(boxes.contains(QStringLiteral("Error!|Cancelled by user!"))) << "nothing opens once it is closed";
    EXPECT_FALSE(boxes.contains(QStringLiteral("refused ConversionDialog"))) << "a load that was cancelled opens nothing";

    if (confirmed) {
        EXPECT_TRUE(waitUntil([this] { return !window->isVisible(); }, 30000)) << "the window closes";
        EXPECT_EQ(engine().thread(), QCoreApplication::instance()->thread());
        QSettings stored(path(QString::fromUtf8(iniName)), QSettings::IniFormat);
        // The file last loaded is the one shown; a load cancelled by the close never was.
        const QString lastLoaded = c.operation == Operation::Export || c.edited ? sample : other;
        EXPECT_EQ(stored.value(QStringLiteral("loadPath")).toString(), lastLoaded);
    } else {
        EXPECT_TRUE(window->isVisible()) << "No keeps the window and lets the operation end";
        EXPECT_TRUE(enabled("action_Save_Export"));
    }
    if (c.operation == Operation::Export) {
        EXPECT_EQ(readFile(index) == earlierIndex, !wentOn);
        EXPECT_EQ(readFile(pictures) == earlierPictures, !wentOn);
        EXPECT_EQ(stagingFolders(), QStringList());
    } else {
        // A load that ended is the engine's, shown or not; one cancelled leaves what was there.
        EXPECT_EQ(engine().getNumFrames(), wentOn ? 40 : (c.edited ? 12 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoClosingAtWork, ::testing::ValuesIn(closeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoWork, TheKeysReachTheWindowAgainAfterAnExport)
{
    show();
    loadSample();
    auto *numbers = child<QComboBox>(window.get(), "subtitleNumberComboBox");
    numbers->setFocus();
    exportTo(path(QStringLiteral("movie.idx")), {});
    ASSERT_TRUE(QFile::exists(path(QStringLiteral("movie.idx"))));

    EXPECT_TRUE(waitUntil([this] { return !window->progressDialog->isVisible(); }));
    EXPECT_TRUE(waitUntil([this] { return QApplication::activeWindow() == window.get(); }))
        << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    EXPECT_EQ(QApplication::focusWidget(), numbers) << "the focus is where it was before the export";
    for (const auto &[key, menuName] : {std::pair{Qt::Key_F, "menu_File"}, std::pair{Qt::Key_E, "menu_Edit"}}) {
        auto *menu = child<QMenu>(window.get(), menuName);
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        EXPECT_TRUE(waitUntil([menu] { return menu->isVisible(); }, 5000)) << menuName << " did not open";
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([menu] { return !menu->isVisible(); }, 5000));
    }
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(window->subIndex, 1);
}
