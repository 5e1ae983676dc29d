// The window asks before it discards edited captions: which changes count as edits, and the
// question on Exit, the close button, Close, Load, a drop, a recent file and a language reload.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>

#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "gui/dialogs/FramePaletteDialog.h"
#include "gui/dialogs/MoveDialog.h"
#include "tests/gui/PictavoWindow.h"

using namespace window_test;

namespace {

// Drives the main window like a user and checks when it asks before discarding caption edits. One
// table of cases makes a single change through a menu and its dialog, then uses File > Close to
// see whether the question appears. A second table edits a caption and tries several ways of
// leaving it, first answering No, then Yes; a last test does the same with the language box. The
// shared fixture loads, edits and exports, while a ModalScript answers the dialogs and collects
// the boxes shown, which are compared with this exact string.
const QString question = QStringLiteral("|The captions have changes that were not exported. Discard them?");

// Clicks near the left edge, 8 pixels in and at half height, because a check box reacts only on
// its indicator and label. The default click position is the centre of the widget, which can lie
// beyond the label when a layout stretches the box.
void clickCheckBox(QWidget *dialog, const char *name)
{
    auto *box = child<QCheckBox>(dialog, name);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Drags over the whole preview of the caption editor: the selection is cut to the caption.
void selectWholeCaption(EditDialog *dialog)
{
    EditPane *pane = child<EditPane>(dialog, "subtitleImage");
    // Both corners lie inside the pane, so press and release reach it; the stop halfway gives the
    // pane a move with the button down before the final one.
    const QPoint from(1, 1);
    const QPoint to(pane->width() - 2, pane->height() - 2);
    QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(pane, (from + to) / 2);
    QTest::mouseMove(pane, to);
    QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, to);
}

// Chooses item of a box in a dialog from the keyboard.
void chooseIn(QWidget *dialog, const char *name, int item)
{
    auto *box = child<QComboBox>(dialog, name);
    box->setFocus();
    // Home gives a known start whatever the box showed before, so item counts from zero: 9 means
    // Home and then nine times Down.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < item; ++i)
        QTest::keyClick(box, Qt::Key_Down);
}

// One kind of change to the captions, or a change that is none: made through a menu entry and the
// dialog it opens.
struct EditCase {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    bool dvdSource;   // a VobSub stream, which has frame palettes
    const char *menu;
    const char *action;
    // Only registers what to do in the dialog; it has to run before the menu entry is chosen,
    // since the dialog opens from there.
    std::function<void(ModalScript &)> dialog;
    bool exportAfter;   // File > Save/Export follows the change
    bool asks;          // the captions changed since the load or the export: Close asks
};

// The first entry must stay the one that excludes a caption: excludeShownCaption() takes its
// dialog steps by index 0.
const EditCase editCases[] = {
    {"excluded", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             clickCheckBox(d, "excludeCheckBox");
             click(d, "okButton");
         });
     },
     false, true},
    {"forced", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             clickCheckBox(d, "forcedCaptionCheckBox");
             click(d, "okButton");
         });
     },
     false, true},
    {"timesSavedThenCancelled", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             click(d, "minButton");
             // Save comes before Cancel, so the new end time is expected to count as an edit even
             // though the dialog is left by Cancel.
             click(d, "saveButton");
             click(d, "cancelButton");
         });
     },
     false, true},
    {"position", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             click(d, "topButton");
             click(d, "okButton");
         });
     },
     false, true},
    {"erasePatch", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             // The selection has to exist before the button is clicked, as it gives the patch its
             // area.
             selectWholeCaption(d);
             click(d, "addErasePatchButton");
             click(d, "okButton");
         });
     },
     false, true},
    {"moveAll", false, "menu_Edit", "action_Move_all_captions",
     [](ModalScript &s) {
         s.on<MoveDialog>([](MoveDialog *d) {
             click(d, "moveOutsideBoundsRadioButton");
             click(d, "moveAllButton");
         });
     },
     false, true},
    {"framePalette", true, "menu_Edit", "actionEdit_DVD_Frame_Palette",
     [](ModalScript &s) {
         s.on<FramePaletteDialog>([](FramePaletteDialog *d) {
             chooseIn(d, "color2ComboBox", 9);
             click(d, "okButton");
         });
     },
     false, true},
    {"everyFramePalette", true, "menu_Edit", "actionEdit_DVD_Frame_Palette",
     [](ModalScript &s) {
         s.on<FramePaletteDialog>([](FramePaletteDialog *d) {
             chooseIn(d, "alpha1ComboBox", 3);
             // Set All is expected to take effect at once, so the Cancel that follows only leaves
             // the dialog and the question still has to come.
             click(d, "setAllButton");
             click(d, "cancelButton");
         });
     },
     false, true},
    // What the dialog changed and changed back again is no change of the captions.
    {"undoneInTheEditor", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             clickCheckBox(d, "excludeCheckBox");
             clickCheckBox(d, "excludeCheckBox");
             click(d, "okButton");
         });
     },
     false, false},
    {"cancelledEditor", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         s.on<EditDialog>([](EditDialog *d) {
             click(d, "topButton");
             click(d, "cancelButton");
         });
     },
     false, false},
    {"cancelledMove", false, "menu_Edit", "action_Move_all_captions",
     [](ModalScript &s) {
         s.on<MoveDialog>([](MoveDialog *d) {
             click(d, "moveOutsideBoundsRadioButton");
             click(d, "cancelButton");
         });
     },
     false, false},
    // Every export applies the conversion settings again: they are no edits.
    {"conversionSettings", false, "menu_Settings", "action_Conversion_Settings",
     [](ModalScript &s) {
         s.on<ConversionDialog>([](ConversionDialog *d) {
             click(d, "convertResolutionCheckBox");
             click(d, "okButton");
         });
     },
     false, false},
    {"exportedEdit", false, "menu_Edit", "action_Edit_Frame",
     [](ModalScript &s) {
         // The same edit as in the first entry, but exported afterwards: the export has to reset
         // the changed state, so Close asks nothing.
         s.on<EditDialog>([](EditDialog *d) {
             clickCheckBox(d, "excludeCheckBox");
             click(d, "okButton");
         });
     },
     true, false},
};

class PictavoEdits : public WindowTest {
protected:
    // Needs the window shown first. The assertion at the end leaves only this helper when it
    // fails, not the calling test.
    void load(const QString &file)
    {
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
        run(script, [&] { drop(file); });
        ASSERT_GT(captionCount(), 0);
    }
    // The copies get fixed names, so a test can compare the window's load path with them. The two
    // streams also differ in length, 12 captions here and 40 in the other, which tells them apart
    // after a load.
    QString sample() { return copyIn(sampleStream(), QStringLiteral("sample.sup")); }
    QString other() { return copyIn(cli_test::interopFile("pgs1080_imggen.sup"), QStringLiteral("other.sup")); }

    // Excludes the caption shown in the editor, as a person does it: Edit > Edit Frame.
    void excludeShownCaption()
    {
        ModalScript script;
        editCases[0].dialog(script);
        run(script, [this] { chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
        // Proves that the edit arrived before a test relies on it. The index is that of the
        // caption shown, so after one page down it is caption 1 that is excluded.
        ASSERT_TRUE(engine().getTrgExcluded(window->subIndex));
    }

    void exportTo(const QString &target)
    {
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        script.on<ExportDialog>([&](ExportDialog *d) {
            auto *name = child<QLineEdit>(d, "fileNameLineEdit");
            name->setFocus();
            // Selects the name already in the field, so that typing replaces it instead of adding
            // to it.
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, target);
            QTest::keyClick(name, Qt::Key_Return);
        });
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
        ASSERT_TRUE(QFile::exists(target));
    }
};

// Adds the parameter in a class of its own, so PictavoEdits remains usable for plain TEST_F tests.
class PictavoEditKind : public PictavoEdits, public ::testing::WithParamInterface<EditCase> {};

} // namespace

// Loads a stream, makes the change of the case, exports if told to, and then closes. Where a
// question is due, Close is tried twice, because No must leave the captions in place and also
// leave the question due for the next attempt.
TEST_P(PictavoEditKind, FileCloseAsksOnlyAfterTheCaptionsChanged)
{
    const EditCase &c = GetParam();
    show();
    // Frame palettes exist only in a VobSub stream, so those cases first write the sample stream
    // out in that format and load the result.
    load(c.dvdSource ? writeStream(sampleStream(), path(QStringLiteral("dvd.idx")), OutputMode::VOBSUB) : sample());
    // Goes on to the second caption, so the edit is made on one other than the first.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    {
        ModalScript script;
        c.dialog(script);
        run(script, [&] { chooseMenu(window.get(), c.menu, c.action); });
    }
    if (c.exportAfter)
        exportTo(path(QStringLiteral("exported.idx")));

    // Asked, No keeps everything; asked again, Yes closes. Not asked, Close closes at once.
    ModalScript no;
    // An answer is scripted only where a question is expected; the comparison of the boxes below
    // then fails for a missing question as well as for an unexpected one.
    if (c.asks)
        no.box(QMessageBox::No);
    run(no, [this] { chooseMenu(window.get(), "menu_File", "action_Close"); });
    EXPECT_EQ(no.boxes, c.asks ? QStringList{question} : QStringList{});
    EXPECT_EQ(captionCount(), c.asks ? engine().getNumFrames() : 0);
    if (!c.asks)
        return;
    EXPECT_TRUE(enabled("action_Save_Export"));
    ModalScript yes;
    yes.box(QMessageBox::Yes);
    run(yes, [this] { chooseMenu(window.get(), "menu_File", "action_Close"); });
    EXPECT_EQ(yes.boxes, QStringList{question});
    EXPECT_EQ(captionCount(), 0);
    EXPECT_EQ(engine().getNumFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoEditKind, ::testing::ValuesIn(editCases),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A way to leave the captions shown: what a person does, and whether the window then shows the other
// file (true) or no stream (false) when the answer is Yes.
struct LeaveCase {
    const char *name;
    // Receives the script too, because a way that opens a dialog of its own, such as Load, must
    // add a handler before it chooses the menu entry.
    std::function<void(PictavoEdits &, Pictavo &, ModalScript &, const QString &other)> leave;
    // Closed: the window is no longer visible. Empty: it stays, with no captions. OtherLoaded: it
    // shows the second file.
    enum { Closed, Empty, OtherLoaded } afterYes;
};

// Makes drop public, since the lambdas in the table of cases call it from outside the class.
class PictavoLeave : public PictavoEdits, public ::testing::WithParamInterface<LeaveCase> {
public:
    using WindowTest::drop;
};

void chooseRecent(Pictavo &window, const QString &file)
{
    // No action is named, so the menu is only opened and can take the key press below.
    chooseMenu(&window, "menu_File", nullptr);
    auto *recent = child<QMenu>(&window, "menu_Recent_Files");
    QTest::keyClick(child<QMenu>(&window, "menu_File"), Qt::Key_R);   // "&Recent Files" opens its list
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
    for (QAction *action : recent->actions()) {
        // Compares the path stored in the action's data, so the text shown in the menu does not
        // matter.
        if (action->data().toString() == file) {
            QTest::mouseClick(recent, Qt::LeftButton, {}, recent->actionGeometry(action).center());
            return;
        }
    }
    ADD_FAILURE() << "no recent entry " << qPrintable(file);
}

const LeaveCase leaveCases[] = {
    {"fileExit",
     [](PictavoEdits &, Pictavo &w, ModalScript &, const QString &) { chooseMenu(&w, "menu_File", "action_Exit"); },
     LeaveCase::Closed},
    {"closeButton", [](PictavoEdits &, Pictavo &w, ModalScript &, const QString &) { w.close(); }, LeaveCase::Closed},
    {"fileClose",
     [](PictavoEdits &, Pictavo &w, ModalScript &, const QString &) { chooseMenu(&w, "menu_File", "action_Close"); },
     LeaveCase::Empty},
    {"fileLoad",
     [](PictavoEdits &, Pictavo &w, ModalScript &s, const QString &other) {
         s.first<QFileDialog>([other](QFileDialog *files) { typeFileName(files, other); });
         chooseMenu(&w, "menu_File", "action_Load");
     },
     LeaveCase::OtherLoaded},
    {"drop",
     [](PictavoEdits &t, Pictavo &, ModalScript &, const QString &other) {
         // The cast holds because these cases are run only by PictavoLeave tests, which pass
         // themselves as the fixture.
         static_cast<PictavoLeave &>(t).drop(other);
     },
     LeaveCase::OtherLoaded},
    {"recentFile", [](PictavoEdits &, Pictavo &w, ModalScript &, const QString &other) { chooseRecent(w, other); },
     LeaveCase::OtherLoaded},
};

} // namespace

// Runs each way of leaving twice on the same edited stream. After No, everything recorded
// beforehand must be unchanged, which also makes it the valid start for the second run, answered
// with Yes.
TEST_P(PictavoLeave, AsksAndNoKeepsEverythingAsItWas)
{
    const LeaveCase &c = GetParam();
    show();
    const QString second = other();
    // Loaded before the sample so that it is among the recent files, where the recentFile case
    // looks for it. Nothing is edited in between, so the second load needs no answer to the
    // question.
    load(second);
    load(sample());
    ASSERT_TRUE(engine().recentFiles.contains(second));
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    excludeShownCaption();
    const QString title = window->windowTitle();
    const QString target = targetInfo();

    ModalScript no;
    no.box(QMessageBox::No);
    run(no, [&] { c.leave(*this, *window, no, second); });
    EXPECT_EQ(no.boxes, QStringList{question});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(captionCount(), 12);
    EXPECT_EQ(window->subIndex, 1);
    EXPECT_EQ(targetInfo(), target);
    EXPECT_TRUE(engine().getTrgExcluded(1));
    EXPECT_EQ(window->loadPath, path(QStringLiteral("sample.sup")));

    ModalScript yes;
    yes.box(QMessageBox::Yes);
    // Only a way that loads the second file goes through a conversion and may show warnings, so
    // only then are answers added for them.
    if (c.afterYes == LeaveCase::OtherLoaded) {
        yes.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(yes);
    }
    if (c.afterYes == LeaveCase::Closed) {
        c.leave(*this, *window, yes, second);
        // Waits for the window to disappear, the one sign that leaving has finished in this case.
        ASSERT_TRUE(waitFor(yes, [this] { return !window->isVisible(); }));
    } else {
        run(yes, [&] { c.leave(*this, *window, yes, second); });
    }
    // Looks at the first box only, since a load may add warnings after the question. With no box
    // at all, value(0) gives an empty string and the comparison fails instead of reading past the
    // end.
    EXPECT_EQ(yes.boxes.value(0), question);
    switch (c.afterYes) {
    case LeaveCase::Closed:
        EXPECT_FALSE(window->isVisible());
        break;
    case LeaveCase::Empty:
        EXPECT_EQ(captionCount(), 0);
        break;
    // Stays the last label: a further one would jump over the initialisation of the script
    // declared here, which C++ rejects unless the case gets its own braces.
    case LeaveCase::OtherLoaded:
        EXPECT_EQ(captionCount(), 40);
        EXPECT_TRUE(window->windowTitle().endsWith(QDir::toNativeSeparators(second)));
        // A new stream has no edits yet: closing it asks nothing.
        ModalScript none;
        run(none, [this] { chooseMenu(window.get(), "menu_File", "action_Close"); });
        EXPECT_TRUE(none.boxes.isEmpty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoLeave, ::testing::ValuesIn(leaveCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The stream holds 12 captions in the first language and 5 in the second, so the count shows which
// one is loaded. No page down comes first, so the excluded caption is number 0.
TEST_F(PictavoEdits, AnotherLanguageAsksAndNoKeepsTheLanguageShown)
{
    show();
    load(twoLanguageVobSub(dir));
    auto *languages = child<QComboBox>(window.get(), "subtitleLanguageComboBox");
    ASSERT_EQ(languages->count(), 2);
    excludeShownCaption();

    ModalScript no;
    no.box(QMessageBox::No);
    run(no, [&] {
        languages->setFocus();
        QTest::keyClick(languages, Qt::Key_Down);
    });
    EXPECT_EQ(no.boxes, QStringList{question});
    // The key press had already asked for the next entry, so after No the box must be back at the
    // language whose captions are still shown.
    EXPECT_EQ(languages->currentIndex(), 0);
    EXPECT_EQ(captionCount(), 12);
    EXPECT_TRUE(engine().getTrgExcluded(0));

    ModalScript yes;
    yes.box(QMessageBox::Yes);
    yes.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(yes);
    // One Down reaches index 1 only from index 0, so this step also relies on No having restored
    // the box.
    run(yes, [&] { QTest::keyClick(languages, Qt::Key_Down); });
    EXPECT_EQ(languages->currentIndex(), 1);
    EXPECT_EQ(captionCount(), 5);
}
