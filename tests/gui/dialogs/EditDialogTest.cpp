// The caption edit dialog driven by keys and the mouse over a real VobSub stream: times, position, flags, erase patches.
#include "gui/dialogs/EditDialog.h"

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "gui/EditPane.h"
#include "gui/dialogs/DialogTestSupport.h"
#include "tests/gui/WindowTestSupport.h"
#include "support/OutOfMemoryStream.h"

namespace {

// Caption 2 of the stream: 537 x 33 at 88, 495 on 720 x 576, shown from 4.480 s to 5.560 s; caption 1
// ends at 4.440 s and caption 3 starts at 8.560 s. One frame at 25 fps is 40 ms (3600 ticks).
constexpr int middle = 2;
// Times in this file are counted in ticks, 90 to the millisecond: 40 ms is 3600, the start at
// 4.480 s is 403200 and the end at 5.560 s is 500400.
constexpr int frame = 3600;

// Base of the dialog tests. A test opens a dialog with open(), works its widgets by object name,
// and then reads the engine's own caption through caption() to see what was stored. The dialog
// edits a working copy, so the two may differ until Save or OK.
class EditDialogTest : public ::testing::Test {
protected:
    // A failed load ends the test here. LoadedEngine skips the scan in that case, and the captions
    // the tests count on would not be there.
    void SetUp() override { ASSERT_EQ(loaded.loadError, QString()); }

    SubtitleProcessor &engine() { return loaded.engine(); }
    // Refers to the engine's caption itself, not to a copy. Writing through it changes what the
    // next dialog loads, and a test that wants to compare before and after has to copy the value
    // first.
    SubPicture &caption(int index) { return *engine().getSubPictureTrg(index); }

    // A dialog showing caption index, as the window opens it.
    EditDialog &open(int index)
    {
        // Replaces a dialog opened earlier in the same test. Pointers to widgets of the old one
        // are dead after this line.
        dialog = std::make_unique<EditDialog>(nullptr, &engine());
        dialog->setIndex(index);
        showActive(*dialog);
        // One paint, so that the preview knows its scale before the mouse is used on it.
        dialog->grab();
        return *dialog;
    }

    template <typename T>
    T *widget(const char *name)
    {
        // A name that is not found fails the test inside child() and comes back as null, so names
        // here must match the object names of the form exactly.
        return child<T>(*dialog, name);
    }

    QLineEdit *field(const char *name) { return widget<QLineEdit>(name); }
    void click(const char *button) { QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton); }
    // On the box itself: the check box is wider than its box and text.
    void toggle(const char *name)
    {
        QCheckBox *box = widget<QCheckBox>(name);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }

    // Declared before the dialog and therefore destroyed after it: the dialog is given a pointer
    // to this engine.
    LoadedEngine loaded;
    std::unique_ptr<EditDialog> dialog;
};

// The text a time field is expected to show for a tick count, for example 00:00:04.480 for 403200.
QString timeText(int ticks)
{
    return TimeUtil::ptsToTimeStr(ticks);
}

} // namespace

TEST_F(EditDialogTest, FormBeforeACaptionIsLoaded)
{
    // setIndex() is deliberately not called, so what is checked is the bare form with its
    // placeholder label and no title.
    EditDialog form(nullptr, &engine());
    EXPECT_EQ(form.windowTitle(), QString());
    EXPECT_EQ(child<QLabel>(form, "infoLabel")->text(), QStringLiteral("9999 of 9999"));
    for (const char *name : {"addErasePatchButton", "undoErasePatchButton", "undoAllErasePatchesButton"})
        EXPECT_FALSE(child<QPushButton>(form, name)->isEnabled()) << name;
    EXPECT_TRUE(child<QPushButton>(form, "okButton")->isDefault());
    EXPECT_FALSE(form.isSizeGripEnabled());
    form.show();
    // Equal minimum and maximum sizes mean that the window cannot be resized, which goes with the
    // missing size grip.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
}

TEST_F(EditDialogTest, LoadsTheCaptionIntoFieldsSlidersAndPreview)
{
    open(middle);
    // The label counts from one while indices count from zero, so index 2 reads as frame 3.
    EXPECT_EQ(widget<QLabel>("infoLabel")->text(), QStringLiteral("Frame 3 of 60"));
    EXPECT_EQ(field("startTimeLineEdit")->text(), QStringLiteral("00:00:04.480"));
    EXPECT_EQ(field("endTimeLineEdit")->text(), QStringLiteral("00:00:05.560"));
    // 500400 - 403200 = 97200 ticks, and 97200 / 90 = 1080 ms.
    EXPECT_EQ(field("durationLineEdit")->text(), QStringLiteral("1080"));
    EXPECT_EQ(field("xOffsetLineEdit")->text(), QStringLiteral("88"));
    EXPECT_EQ(field("yOffsetLineEdit")->text(), QStringLiteral("495"));
    // The slider spans the whole screen width, although a caption 537 wide can stand no further
    // right than 183. Moves beyond that are held back by the dialog, not by the slider's range.
    EXPECT_EQ(widget<QSlider>("horizontalSlider")->maximum(), 720);
    EXPECT_EQ(widget<QSlider>("horizontalSlider")->value(), 88);
    EXPECT_EQ(widget<QSlider>("verticalSlider")->maximum(), 576);
    // The vertical slider runs upwards: its value is the screen height less the Y offset, here 576
    // - 495 = 81, and its maximum stands for the top of the screen.
    EXPECT_EQ(widget<QSlider>("verticalSlider")->value(), 576 - 495);
    EXPECT_FALSE(widget<QPushButton>("undoErasePatchButton")->isEnabled());
}

TEST_F(EditDialogTest, TimeFieldsShowTheirWholeText)
{
    open(middle);
    // Takes the focus away from the fields, since showsWholeText() compares two pictures of a
    // field and a text cursor would make them differ.
    widget<QPushButton>("okButton")->setFocus();
    for (const char *name : {"startTimeLineEdit", "endTimeLineEdit", "durationLineEdit", "xOffsetLineEdit",
                             "yOffsetLineEdit"})
        EXPECT_TRUE(showsWholeText(field(name))) << name << ": " << qPrintable(field(name)->text());
    // The latest time a caption can have, and the longest duration.
    const QString latest = timeText(INT_MAX);
    // INT_MAX ticks are 2147483647 / 90 = 23860929.4 ms, or 06:37:40.929. The length check makes
    // sure that the text measured below has the full hh:mm:ss.mmm form.
    ASSERT_EQ(latest.size(), 12);
    QLineEdit *start = field("startTimeLineEdit");
    {
        // Only the drawing is of interest here. With its signals blocked the field does not report
        // the new text, so the dialog cannot judge or change it before the picture is taken.
        const QSignalBlocker blocker(start);
        start->setText(latest);
    }
    EXPECT_TRUE(showsWholeText(start)) << qPrintable(latest);
}

// The preview of the dialog shows the converted caption where it stands on the screen.
TEST_F(EditDialogTest, ScreenshotShowsTheCaptionInThePreview)
{
    // A dialog without a caption is the baseline: no pixel of its pane counts as a caption pixel,
    // so those found further down come from the caption and not from the background.
    EditDialog empty(nullptr, &engine());
    empty.show();
    const EditPane *emptyPane = child<EditPane>(empty, "subtitleImage");
    const QImage before = empty.grab().toImage();
    EXPECT_EQ(captionPixels(before, QRect(emptyPane->mapTo(&empty, QPoint(0, 0)), emptyPane->size())), 0);

    open(middle);
    const EditPane *pane = widget<EditPane>("subtitleImage");
    const QImage shot = dialog->grab().toImage();
    // The picture is of the whole dialog, so the pane's corner has to be expressed in dialog
    // coordinates before pixels can be looked up in it.
    const QPoint origin = pane->mapTo(dialog.get(), QPoint(0, 0));
    // The preview shows the 720 x 576 screen at the pane's own size. Screen positions are scaled
    // by these factors, separately for each direction.
    const double zoomX = pane->width() / 720.0;
    const double zoomY = pane->height() / 576.0;
    const QRect onScreen(origin.x() + int(88 * zoomX), origin.y() + int(495 * zoomY), int(537 * zoomX), int(33 * zoomY));
    EXPECT_GT(captionPixels(shot, onScreen), 100);
    // Above the caption there is only the screen area.
    EXPECT_EQ(captionPixels(shot, onScreen.translated(0, -onScreen.height() * 3)), 0);
}

// --- Time fields while typed ---------------------------------------------------------------------------

struct LiveCase {
    const char *name;
    // Index 0 has no caption before it and index 59 none after it, so those rows leave out the
    // check against a neighbour.
    int index;
    const char *field;
    const char *text;
    enum Colour { Normal, Warning, Error } colour;
};

// Red marks a text that cannot be taken, yellow one that can be but is changed on commit or
// differs from the caption. Touching a neighbour is allowed: a start of 4.440 s equals the
// previous end and stays normal. 4.490 s lies between the frames at 4.480 s and 4.520 s, hence
// yellow. The position limits are 720 - 537 = 183 and 576 - 33 = 543, so 184 and 544 are red. 99
// hours come to 32076000000 ticks, more than an int holds.
const LiveCase liveCases[] = {
    {"startBeforeThePreviousEnd", middle, "startTimeLineEdit", "00:00:04.000", LiveCase::Error},
    {"startAtThePreviousEnd", middle, "startTimeLineEdit", "00:00:04.440", LiveCase::Normal},
    {"startOffTheFrameGrid", middle, "startTimeLineEdit", "00:00:04.490", LiveCase::Warning},
    {"startOneDigitMilliseconds", middle, "startTimeLineEdit", "00:00:05.1", LiveCase::Warning},
    {"startAtTheEnd", middle, "startTimeLineEdit", "00:00:05.560", LiveCase::Error},
    {"startEmptyAfterACaption", middle, "startTimeLineEdit", "", LiveCase::Error},
    {"startEmptyOfTheFirstCaption", 0, "startTimeLineEdit", "", LiveCase::Warning},
    {"startBeyondTheTickRange", 0, "startTimeLineEdit", "99:00:00.000", LiveCase::Error},
    {"endAtTheStart", middle, "endTimeLineEdit", "00:00:04.480", LiveCase::Error},
    {"endAfterTheNextStart", middle, "endTimeLineEdit", "00:00:09.000", LiveCase::Error},
    {"endAtTheNextStart", middle, "endTimeLineEdit", "00:00:08.560", LiveCase::Normal},
    {"endBeyondTheTickRange", 59, "endTimeLineEdit", "99:00:00.000", LiveCase::Error},
    {"durationShorterThanAFrame", middle, "durationLineEdit", "39", LiveCase::Error},
    {"durationBeyondTheTickRange", middle, "durationLineEdit", "99999999999", LiveCase::Error},
    {"durationTypedDiffersFromTheCaption", middle, "durationLineEdit", "2000", LiveCase::Warning},
    {"xNegative", middle, "xOffsetLineEdit", "-5", LiveCase::Error},
    {"xBeyondTheScreen", middle, "xOffsetLineEdit", "184", LiveCase::Error},
    {"xAtTheRightEdge", middle, "xOffsetLineEdit", "183", LiveCase::Normal},
    {"yBelowTheScreen", middle, "yOffsetLineEdit", "544", LiveCase::Error},
};

class EditDialogLive : public EditDialogTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(EditDialogLive, ColoursTheField)
{
    const LiveCase &c = GetParam();
    open(c.index);
    QLineEdit *edit = field(c.field);
    // Read before typing, because the normal colour comes from the palette in use and, unlike the
    // red and the yellow, has no constant to compare with.
    const QColor normal = fieldColour(edit);
    // Nothing is pressed afterwards and the focus stays in the field, so the colour seen is that
    // of the check made while typing, not of a commit.
    typeInto(edit, QString::fromLatin1(c.text));
    const QColor expected = c.colour == LiveCase::Error ? errorColour : c.colour == LiveCase::Warning ? warningColour : normal;
    EXPECT_EQ(fieldColour(edit), expected);
}

// The row's name becomes part of the test's name. A new row needs a name that is unique in its
// table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, EditDialogLive, ::testing::ValuesIn(liveCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A valid time reaches the working copy while typed: the duration follows at once.
TEST_F(EditDialogTest, ValidTimeWhileTypedUpdatesTheDuration)
{
    open(middle);
    // 6.480 s less the start at 4.480 s is 2000 ms. The end field still has the focus, so no
    // commit is involved.
    typeInto(field("endTimeLineEdit"), QStringLiteral("00:00:06.480"));
    EXPECT_EQ(field("durationLineEdit")->text(), QStringLiteral("2000"));
}

// --- Commits: Return commits a field that is taken and closes through OK, which stores the caption; ---
// --- a refused one is committed by moving the focus on, which puts the nearest time in its place ------

struct CommitCase {
    const char *name;
    int index;
    // Run on the engine before the dialog opens, to move a neighbouring caption into the way.
    std::function<void(SubtitleProcessor &)> prepare;
    const char *field;
    const char *text;
    Qt::Key key;   // Return, or Tab and then OK for a text in red
    int start;     // expected in the engine's caption after OK
    int end;
};

const auto noChange = [](SubtitleProcessor &) {};

const CommitCase commitCases[] = {
    {"startBeforeThePreviousEndFollowsIt", middle, noChange, "startTimeLineEdit", "00:00:04.000", Qt::Key_Tab,
     399600 + frame, 500400},
    {"startAtTheEndComesOneFrameBefore", middle, noChange, "startTimeLineEdit", "00:00:05.560", Qt::Key_Tab,
     500400 - frame, 500400},
    {"startSnapsToAFrame", middle, noChange, "startTimeLineEdit", "00:00:05.010", Qt::Key_Return, 450000, 500400},
    {"emptyStartOfTheFirstCaptionIsZero", 0, noChange, "startTimeLineEdit", "", Qt::Key_Return, 0, 176400},
    {"startBeyondTheTickRangeIsKept", 1, noChange, "startTimeLineEdit", "99:00:00.000", Qt::Key_Tab, 198000, 399600},
    // The previous caption ends one frame before this one: no start fits between them.
    {"startBetweenConflictingClampsIsKept", middle,
     [](SubtitleProcessor &e) { e.getSubPictureTrg(1)->endTime = 500400 - frame; }, "startTimeLineEdit",
     "00:00:00.000", Qt::Key_Tab, 403200, 500400},
    {"endAtTheStartComesOneFrameAfter", middle, noChange, "endTimeLineEdit", "00:00:04.480", Qt::Key_Tab, 403200,
     403200 + frame},
    {"endAfterTheNextStartStopsAtIt", middle, noChange, "endTimeLineEdit", "00:00:09.000", Qt::Key_Tab, 403200, 770400},
    {"endBeyondTheTickRangeIsKept", 59, noChange, "endTimeLineEdit", "99:00:00.000", Qt::Key_Tab, 18903600, 19000800},
    // The next caption starts with this one: no end fits.
    {"endBetweenConflictingClampsIsKept", middle, [](SubtitleProcessor &e) { e.getSubPictureTrg(3)->startTime = 403200; },
     "endTimeLineEdit", "00:00:00.000", Qt::Key_Tab, 403200, 500400},
    {"durationShorterThanAFrameBecomesOne", middle, noChange, "durationLineEdit", "10", Qt::Key_Tab, 403200,
     403200 + frame},
    {"durationSetsTheEnd", middle, noChange, "durationLineEdit", "2000", Qt::Key_Return, 403200, 583200},
    {"durationPastTheNextStartStopsAtIt", middle, noChange, "durationLineEdit", "9000", Qt::Key_Return, 403200, 770400},
    {"negativeDurationChangesNothing", middle, noChange, "durationLineEdit", "-5", Qt::Key_Tab, 403200, 500400},
    {"durationBeyondTheTickRangeChangesNothing", middle, noChange, "durationLineEdit", "99999999999", Qt::Key_Tab,
     403200, 500400},
};

class EditDialogCommit : public EditDialogTest, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(EditDialogCommit, StoresTheClampedTime)
{
    const CommitCase &c = GetParam();
    // Has to come before open(), so that the dialog loads its caption with the changed neighbours
    // already in place.
    c.prepare(engine());
    open(c.index);
    QLineEdit *edit = field(c.field);
    typeInto(edit, QString::fromLatin1(c.text));
    // Ties the table to the live check: a row with Tab must be red at this point and a row with
    // Return must not, otherwise the key in the row is the wrong one.
    EXPECT_EQ(fieldColour(edit) == errorColour, c.key == Qt::Key_Tab) << "red exactly when Return is refused";
    // Return does two things, committing the field and pressing the default button OK. Tab only
    // moves the focus, which commits the field and leaves the dialog open.
    QTest::keyClick(edit, c.key);
    if (c.key == Qt::Key_Tab) {
        // The commit has replaced the refused text by a valid one, or by the old value where
        // nothing fits. OK would be refused while the field is still red.
        EXPECT_NE(fieldColour(edit), errorColour) << "the nearest time is taken";
        click("okButton");
    }

    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(caption(c.index).startTime, c.start);
    EXPECT_EQ(caption(c.index).endTime, c.end);
    // Holds for every row, the conflicting ones included: a stored caption lasts longer than
    // nothing.
    EXPECT_LT(caption(c.index).startTime, caption(c.index).endTime);
    // The dialog is closed but not destroyed, so its fields can still be read and must agree with
    // what was stored.
    EXPECT_EQ(field("startTimeLineEdit")->text(), timeText(c.start));
    EXPECT_EQ(field("endTimeLineEdit")->text(), timeText(c.end));
}

INSTANTIATE_TEST_SUITE_P(Cases, EditDialogCommit, ::testing::ValuesIn(commitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- A field in red is refused: OK, Save and Return name it and store nothing ----------------------------

struct RefusedEditCase {
    const char *name;
    int index;
    // Height of the crop lines given to setCropOfsY(). It narrows the range of Y offsets at both
    // ends.
    int crop;
    const char *field;
    const char *text;
    const char *refusal;   // the line of the message box: the field's label and why
};

// GoogleTest finds this by argument lookup when it prints a parameter, so it has to stay in the
// namespace of the struct. Without it a failure would show the raw bytes of the row.
void PrintTo(const RefusedEditCase &c, std::ostream *os)
{
    *os << c.name;
}

// Captions are numbered from one in the messages: for index 2 the previous one is caption 2 and
// the next one caption 4. An empty text is quoted as "" to be visible. With crop lines of 30 the
// range of Y goes from 30 to 576 - 33 - 30 = 513. The longest duration, 23860929.4 ms, is INT_MAX
// ticks divided by 90.
const RefusedEditCase refusedEditCases[] = {
    {"startBeforeThePreviousEnd", middle, 0, "startTimeLineEdit", "00:00:04.000",
     "Start Time: Invalid start time: 00:00:04.000 is before the end of caption 2 (00:00:04.440)"},
    {"startAtTheEnd", middle, 0, "startTimeLineEdit", "00:00:05.560",
     "Start Time: Invalid start time: 00:00:05.560 is not before the end time 00:00:05.560"},
    {"startEmptyAfterACaption", middle, 0, "startTimeLineEdit", "",
     "Start Time: Invalid start time: \"\" is before the end of caption 2 (00:00:04.440)"},
    {"startBeyondTheTickRange", 1, 0, "startTimeLineEdit", "99:00:00.000",
     "Start Time: Invalid start time: 99:00:00.000 is beyond the last time a caption can have (06:37:40.929)"},
    {"endAtTheStart", middle, 0, "endTimeLineEdit", "00:00:04.480",
     "End Time: Invalid end time: 00:00:04.480 is not after the start time 00:00:04.480"},
    {"endAfterTheNextStart", middle, 0, "endTimeLineEdit", "00:00:09.000",
     "End Time: Invalid end time: 00:00:09.000 is after the start of caption 4 (00:00:08.560)"},
    {"durationShorterThanAFrame", middle, 0, "durationLineEdit", "39",
     "Duration (ms): Invalid duration: 39 is shorter than one frame (40 ms)"},
    {"durationEmpty", middle, 0, "durationLineEdit", "", "Duration (ms): Invalid duration: \"\" is shorter than one frame (40 ms)"},
    {"durationBeyondTheTickRange", middle, 0, "durationLineEdit", "99999999999",
     "Duration (ms): Invalid duration: 99999999999 is beyond the longest a caption can have (23860929.4 ms)"},
    {"xNegative", middle, 0, "xOffsetLineEdit", "-5", "X Offset: Invalid X offset: -5 is beyond the screen (0 to 183 pixels)"},
    {"xBeyondTheScreen", middle, 0, "xOffsetLineEdit", "184",
     "X Offset: Invalid X offset: 184 is beyond the screen (0 to 183 pixels)"},
    {"yBelowTheScreen", middle, 0, "yOffsetLineEdit", "544",
     "Y Offset: Invalid Y offset: 544 is beyond the screen between the crop lines (0 to 543 pixels)"},
    {"yAboveTheCrop", middle, 30, "yOffsetLineEdit", "10",
     "Y Offset: Invalid Y offset: 10 is beyond the screen between the crop lines (30 to 513 pixels)"},
};

class EditDialogRefusal : public EditDialogTest, public ::testing::WithParamInterface<RefusedEditCase> {
protected:
    // Types the refused text, tries to accept it by the given press, and checks that the message
    // names the field while dialog, text and engine stay as they were. The press is passed as a
    // function because its widgets exist only after open() in here.
    void refuse(const std::function<void()> &press)
    {
        const RefusedEditCase &c = GetParam();
        // Set before the dialog opens, so that the Y range of the row applies from the start.
        ASSERT_TRUE(engine().setCropOfsY(c.crop));
        open(c.index);
        // A copy, not a reference: a reference would follow the engine's caption and the
        // comparison at the end could never fail.
        const SubPicture before = caption(c.index);
        QLineEdit *edit = field(c.field);
        typeInto(edit, QString::fromLatin1(c.text));
        ASSERT_EQ(fieldColour(edit), errorColour);

        // The answer to the box is prepared before the press, to be ready when the box comes up.
        window_test::ModalScript script;
        script.box();
        press();
        ASSERT_TRUE(window_test::waitFor(script, [] { return true; }, 10000)) << "no refusal came up";
        ASSERT_EQ(script.boxes.size(), 1);
        // The script records a box as its title and text joined by a bar. The sentence about red
        // fields follows the refusal in the same box.
        EXPECT_EQ(script.boxes.first(), QStringLiteral("Error!|") + QString::fromUtf8(c.refusal)
                                            + QStringLiteral("\n\nNothing is applied while a field shows red."));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        // This is the difference from leaving the field with Tab, where the typed text is replaced
        // by the nearest valid value.
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text)) << "the field keeps what was typed";
        EXPECT_EQ(fieldColour(edit), errorColour);
        const SubPicture &after = caption(c.index);
        EXPECT_EQ(after.startTime, before.startTime);
        EXPECT_EQ(after.endTime, before.endTime);
        EXPECT_EQ(after.xOfs, before.xOfs);
        EXPECT_EQ(after.yOfs, before.yOfs);
    }
};

TEST_P(EditDialogRefusal, OkNamesTheFieldAndStoresNothing)
{
    refuse([this] { click("okButton"); });
}

TEST_P(EditDialogRefusal, SaveNamesTheFieldAndStoresNothing)
{
    refuse([this] { click("saveButton"); });
}

TEST_P(EditDialogRefusal, ReturnInTheFieldNamesItAndStoresNothing)
{
    // The field is looked up when the press runs, not when the lambda is made, because refuse()
    // opens the dialog first.
    refuse([this] { QTest::keyClick(field(GetParam().field), Qt::Key_Return); });
}

INSTANTIATE_TEST_SUITE_P(Cases, EditDialogRefusal, ::testing::ValuesIn(refusedEditCases),
                         [](const auto &info) { return std::string(info.param.name); });

// OK and Save do not take the focus from the field (which would commit a refused text first), yet a
// duration typed and not yet committed is taken, as Return takes it.
TEST_F(EditDialogTest, OkAndSaveTakeADurationTypedInTheField)
{
    // Each round opens a new dialog, since OK closes the one it is pressed in.
    for (const char *button : {"saveButton", "okButton"}) {
        open(middle);
        typeInto(field("durationLineEdit"), QStringLiteral("2000"));
        // Yellow, not red: 2000 ms differs from the caption's 1080 ms but can be taken. A red
        // field would be refused by both buttons.
        ASSERT_EQ(fieldColour(field("durationLineEdit")), warningColour);
        click(button);
        // 403200 + 2000 * 90 = 583200, which shows as 00:00:06.480.
        EXPECT_EQ(caption(middle).endTime, 583200) << button;
        EXPECT_EQ(field("endTimeLineEdit")->text(), QStringLiteral("00:00:06.480")) << button;
        // Both buttons store in the engine. Without putting the old end back, the second round
        // would load a caption of 2000 ms already, and typing 2000 would no longer turn the field
        // yellow.
        caption(middle).endTime = 500400;
    }
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// Losing the focus commits an acceptable text and keeps the dialog open.
TEST_F(EditDialogTest, TabCommitsTheFieldWithoutClosing)
{
    open(middle);
    QLineEdit *start = field("startTimeLineEdit");
    typeInto(start, QStringLiteral("00:00:05.010"));
    EXPECT_EQ(fieldColour(start), warningColour);
    QTest::keyClick(start, Qt::Key_Tab);
    EXPECT_TRUE(dialog->isVisible());
    // 5.010 s is not on a frame and snaps to 5.000 s, which leaves 5.560 - 5.000 = 560 ms for the
    // duration.
    EXPECT_EQ(start->text(), QStringLiteral("00:00:05.000"));
    EXPECT_NE(fieldColour(start), warningColour);
    EXPECT_EQ(field("durationLineEdit")->text(), QStringLiteral("560"));
    EXPECT_EQ(caption(middle).startTime, 403200);   // not stored yet
}

// --- Time buttons ------------------------------------------------------------------------------------

struct TimeButtonCase {
    const char *name;
    int index;
    const char *button;
    // Minimum display time in ticks, written to the engine before the dialog opens.
    int minTime;
    int end;
};

// 45000 ticks are 500 ms: 403200 + 45000 = 448200 is 124.5 frames and becomes 125 frames, or
// 450000. With 900000 the end would be 1303200, so it stops at the next start. A minimum of -1
// would put the end before the start and is ignored. The last caption has no next start, so the
// maximum button adds ten seconds, 900000 ticks, to its end.
const TimeButtonCase timeButtonCases[] = {
    {"minAddsTheMinimumTime", middle, "minButton", 45000, 450000},
    {"minStopsAtTheNextStart", middle, "minButton", 900000, 770400},
    {"negativeMinimumKeepsTheEnd", middle, "minButton", -1, 500400},
    {"maxReachesTheNextStart", middle, "maxButton", 45000, 770400},
    {"maxOfTheLastCaptionAddsTenSeconds", 59, "maxButton", 45000, 19000800 + 900000},
};

class EditDialogTimeButton : public EditDialogTest, public ::testing::WithParamInterface<TimeButtonCase> {};

TEST_P(EditDialogTimeButton, SetsTheEnd)
{
    const TimeButtonCase &c = GetParam();
    engine().minTimePTS = c.minTime;
    open(c.index);
    // Copied before the click, to show that the button moves only the end.
    const int start = caption(c.index).startTime;
    click(c.button);
    EXPECT_EQ(field("endTimeLineEdit")->text(), timeText(c.end));
    // Up to six significant digits without trailing zeros: an end of 450000 gives 46800 / 90,
    // shown as 520.
    EXPECT_EQ(field("durationLineEdit")->text(), QString::number((c.end - start) / 90.0, 'g', 6));
    click("okButton");
    EXPECT_EQ(caption(c.index).endTime, c.end);
    EXPECT_EQ(caption(c.index).startTime, start);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditDialogTimeButton, ::testing::ValuesIn(timeButtonCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Position: buttons, sliders and fields -----------------------------------------------------------

class EditDialogPosition;

// The row and the fixture need each other: the fixture's base takes this type as its parameter,
// and the action takes the fixture. A declaration of the fixture is enough for the reference here.
struct PositionCase {
    const char *name;
    int index;
    int crop;
    std::function<void(EditDialogPosition &)> act;
    int x;
    int y;
};

class EditDialogPosition : public EditDialogTest, public ::testing::WithParamInterface<PositionCase> {
public:
    // Public on purpose: the actions in the table are plain lambdas outside the class and cannot
    // reach the protected click(), field() and widget() of the base.
    void clickButton(const char *name) { click(name); }
    void pressKey(const char *slider, Qt::Key key)
    {
        QSlider *s = widget<QSlider>(slider);
        s->setFocus();
        QTest::keyClick(s, key);
    }
    // Tab moves the focus on and so commits the text. A value out of range is moved to the nearest
    // allowed one, as -5 to 0 for X.
    void commit(const char *name, const char *text)
    {
        QLineEdit *edit = field(name);
        typeInto(edit, QString::fromLatin1(text));
        QTest::keyClick(edit, Qt::Key_Tab);
    }
};

// Makes an action for a row of the table. The table is built before any fixture exists, so only
// the names are captured and the fixture is passed in when the test runs.
const auto button = [](const char *name) { return [name](EditDialogPosition &t) { t.clickButton(name); }; };
// Home and End go to the ends of a slider's range and an arrow key moves it by one. On the
// vertical slider End and Up lead to the top of the screen, so one step up turns Y from 495 into
// 494.
const auto sliderKey = [](const char *name, Qt::Key key) {
    return [name, key](EditDialogPosition &t) { t.pressKey(name, key); };
};
const auto typed = [](const char *name, const char *text) {
    return [name, text](EditDialogPosition &t) { t.commit(name, text); };
};

// Caption 2 is 537 x 33 at 88, 495; caption 1 is 411 x 62. A bar is 576 * 5 / 42 = 68 lines high.
const PositionCase positionCases[] = {
    {"centre", middle, 0, button("centerButton"), 91, 495},
    {"topOnTheBar", middle, 0, button("topButton"), 88, 68 - 33},
    {"topOfATallCaption", 1, 0, button("topButton"), 153, 10},
    {"topBelowTheCropLine", middle, 50, button("topButton"), 88, 50},
    {"bottomUnderTheBar", middle, 0, button("bottomButton"), 88, 576 - 68},
    {"bottomClearOfTheCropLine", middle, 40, button("bottomButton"), 88, 576 - 40 - 33},
    {"sliderToTheRight", middle, 0, sliderKey("horizontalSlider", Qt::Key_End), 720 - 537, 495},
    {"sliderToTheLeft", middle, 0, sliderKey("horizontalSlider", Qt::Key_Home), 0, 495},
    {"sliderOneStepRight", middle, 0, sliderKey("horizontalSlider", Qt::Key_Right), 89, 495},
    {"sliderToTheTopStopsAtTheCrop", middle, 30, sliderKey("verticalSlider", Qt::Key_End), 88, 30},
    {"sliderToTheBottomStopsAtTheCrop", middle, 30, sliderKey("verticalSlider", Qt::Key_Home), 88, 576 - 33 - 30},
    {"sliderOneStepUp", middle, 0, sliderKey("verticalSlider", Qt::Key_Up), 88, 494},
    {"negativeXCommitsAsZero", middle, 0, typed("xOffsetLineEdit", "-5"), 0, 495},
    {"xBeyondTheScreenCommitsToTheEdge", middle, 0, typed("xOffsetLineEdit", "500"), 183, 495},
    {"xTyped", middle, 0, typed("xOffsetLineEdit", "100"), 100, 495},
    {"yAboveTheCropCommitsToIt", middle, 30, typed("yOffsetLineEdit", "10"), 88, 30},
    {"yBelowTheCropCommitsToIt", middle, 30, typed("yOffsetLineEdit", "600"), 88, 576 - 33 - 30},
};

// Centring gives (720 - 537) / 2 = 91.5, cut to 91. The top button sets the caption's lower edge
// on the bar, 68 - 33 = 35, but not above the crop line, hence 50 with a crop of 50. The caption
// of 62 lines would come to 6 and is expected at 10. The bottom button starts the caption at 576 -
// 68 = 508, unless the crop line asks for less: 576 - 40 - 33 = 503.
TEST_P(EditDialogPosition, MovesTheCaptionAndItsPreview)
{
    const PositionCase &c = GetParam();
    ASSERT_TRUE(engine().setCropOfsY(c.crop));
    open(c.index);
    c.act(*this);

    EXPECT_EQ(field("xOffsetLineEdit")->text(), QString::number(c.x));
    EXPECT_EQ(field("yOffsetLineEdit")->text(), QString::number(c.y));
    EXPECT_NE(fieldColour(field("yOffsetLineEdit")), errorColour);
    EXPECT_NE(fieldColour(field("xOffsetLineEdit")), errorColour);
    // The preview keeps offsets of its own, so fields and preview are compared separately before
    // OK stores the position.
    EXPECT_EQ(widget<EditPane>("subtitleImage")->getOfsX(), c.x);
    EXPECT_EQ(widget<EditPane>("subtitleImage")->getOfsY(), c.y);
    click("okButton");
    EXPECT_EQ(caption(c.index).xOfs, c.x);
    EXPECT_EQ(caption(c.index).yOfs, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditDialogPosition, ::testing::ValuesIn(positionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditDialogTest, ButtonsKeepTheSlidersInStep)
{
    open(middle);
    click("centerButton");
    EXPECT_EQ(widget<QSlider>("horizontalSlider")->value(), 91);
    click("topButton");
    // The button puts the caption at Y = 35, and the slider counts from the bottom.
    EXPECT_EQ(widget<QSlider>("verticalSlider")->value(), 576 - 35);
}

// --- Flags, Save, OK, Cancel, Escape --------------------------------------------------------------------

TEST_F(EditDialogTest, SaveBeforeAnyChangeStoresAndDisablesItself)
{
    open(middle);
    QPushButton *save = widget<QPushButton>("saveButton");
    // Save can be pressed right after loading, before anything is changed. After that it stays
    // disabled until the next edit, here the toggled flag.
    ASSERT_TRUE(save->isEnabled());
    click("saveButton");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(caption(middle).startTime, 403200);
    toggle("forcedCaptionCheckBox");
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(EditDialogTest, CancelKeepsWhatSaveStored)
{
    open(middle);
    toggle("forcedCaptionCheckBox");
    click("saveButton");
    // Changed after Save, so it exists only in the working copy. The preview shows it at once, but
    // Cancel drops it, while the forced flag stored before remains.
    toggle("excludeCheckBox");
    EXPECT_TRUE(widget<EditPane>("subtitleImage")->excluded);
    click("cancelButton");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(caption(middle).isForced);
    EXPECT_FALSE(caption(middle).exclude);
}

TEST_F(EditDialogTest, OkStoresTheFlags)
{
    open(middle);
    toggle("excludeCheckBox");
    toggle("forcedCaptionCheckBox");
    click("okButton");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(caption(middle).exclude);
    EXPECT_TRUE(caption(middle).isForced);
}

TEST_F(EditDialogTest, EscapeStoresNothing)
{
    open(middle);
    QLineEdit *x = field("xOffsetLineEdit");
    typeInto(x, QStringLiteral("100"));
    // Pressed while the field still has the focus and its valid text is not committed. Neither the
    // text nor the working copy may reach the engine.
    QTest::keyClick(x, Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(caption(middle).xOfs, 88);
}

// --- Erase patches -----------------------------------------------------------------------------------

class EditDialogErase : public EditDialogTest {
protected:
    // Drags on the preview from one screen pixel to another.
    void drag(QPoint from, QPoint to)
    {
        EditPane *pane = widget<EditPane>("subtitleImage");
        const double zoomX = pane->width() / 720.0;
        const double zoomY = pane->height() / 576.0;
        // Adding 0.5 rounds to the nearest widget pixel. The result can still be a pixel off when
        // the pane converts it back to the screen, and the tests below allow for that.
        const auto onWidget = [&](QPoint p) { return QPoint(int(p.x() * zoomX + 0.5), int(p.y() * zoomY + 0.5)); };
        QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, onWidget(from));
        // The press, the moves and the release have to come in this order to make a selection. The
        // stop halfway makes it a drag and not a single jump.
        QTest::mouseMove(pane, onWidget((from + to) / 2));
        QTest::mouseMove(pane, onWidget(to));
        QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, onWidget(to));
    }

    // A deep copy, so that a picture taken before a patch does not change when the preview is
    // drawn again.
    QImage preview() { return widget<EditPane>("subtitleImage")->getImage()->copy(); }
};

// Visible pixels of an image inside a rectangle of its own coordinates.
int visiblePixels(const QImage &image, const QRect &area)
{
    return countPixels(image, area, [](QRgb pixel) { return qAlpha(pixel) > 0; });
}

TEST_F(EditDialogErase, DraggedPatchIsCutToTheImageAndUndone)
{
    open(middle);
    // Taken before the drag, both to show that the area had visible pixels and to compare with
    // after the undo.
    const QImage original = preview();
    // From inside the caption down past its lower edge (the image ends at screen row 495 + 33).
    drag(QPoint(88 + 10, 495 + 5), QPoint(88 + 100, 495 + 60));
    QPushButton *erase = widget<QPushButton>("addErasePatchButton");
    ASSERT_TRUE(erase->isEnabled());
    QTest::mouseClick(erase, Qt::LeftButton);
    // Adding the patch uses up the selection, so a new drag is needed before the button works
    // again.
    EXPECT_FALSE(erase->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("undoErasePatchButton")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("undoAllErasePatchesButton")->isEnabled());

    // The drag in coordinates of the image: columns 10 to 100 with both ends included are 91 wide,
    // and rows 5 to 60 are cut at the image height of 33, which leaves 28.
    const QRect patch(10, 5, 91, 28);
    // One pixel is left off at the left, top and right, where rounding between widget and screen
    // can shift the edge. The bottom needs no margin because the patch is cut there by the image
    // itself.
    EXPECT_GT(visiblePixels(original, patch.adjusted(1, 1, -1, 0)), 0);
    EXPECT_EQ(visiblePixels(preview(), patch.adjusted(1, 1, -1, 0)), 0);
    EXPECT_EQ(caption(middle).erasePatch.size(), 0);   // the engine's caption waits for OK

    click("undoErasePatchButton");
    EXPECT_FALSE(widget<QPushButton>("undoErasePatchButton")->isEnabled());
    EXPECT_FALSE(widget<QPushButton>("undoAllErasePatchesButton")->isEnabled());
    EXPECT_EQ(preview(), original);
    click("okButton");
    EXPECT_TRUE(caption(middle).erasePatch.isEmpty());
}

TEST_F(EditDialogErase, SelectionBesideTheImageAddsNoPatch)
{
    open(middle);
    // The selection ends at column 80 and row 80, while the caption starts at 88, 495, so they
    // have no pixel in common. The button is still enabled, since it depends on there being a
    // selection, but pressing it only clears that.
    drag(QPoint(20, 20), QPoint(80, 80));
    QPushButton *erase = widget<QPushButton>("addErasePatchButton");
    ASSERT_TRUE(erase->isEnabled());
    QTest::mouseClick(erase, Qt::LeftButton);
    EXPECT_FALSE(erase->isEnabled());
    EXPECT_FALSE(widget<QPushButton>("undoErasePatchButton")->isEnabled());
    click("okButton");
    EXPECT_TRUE(caption(middle).erasePatch.isEmpty());
}

// A patch kept with OK makes its part of the caption transparent in the export.
TEST_F(EditDialogErase, KeptPatchShowsInTheExport)
{
    QTemporaryDir out;
    engine().active = true;
    // Exported first as the reference. Without it, an area that was transparent from the beginning
    // would pass the check on the second export.
    engine().writeSub(out.filePath(QStringLiteral("before.idx")));
    open(middle);
    drag(QPoint(88 + 10, 495 + 2), QPoint(88 + 100, 495 + 60));
    click("addErasePatchButton");
    click("okButton");
    ASSERT_EQ(caption(middle).erasePatch.size(), 1);
    const ErasePatch patch = caption(middle).erasePatch.first();
    // Exact, because the lower edge comes from cutting at the image height. The left and right
    // edges come from the mouse and may be off by one pixel.
    EXPECT_EQ(patch.y + patch.height, 33);
    EXPECT_NEAR(patch.x, 10, 1);
    EXPECT_NEAR(patch.x + patch.width, 101, 1);
    engine().writeSub(out.filePath(QStringLiteral("after.idx")));

    // The patch on the screen, and what each export shows there.
    const QRect onScreen(88 + patch.x, 495 + patch.y, patch.width, patch.height);
    const auto visibleInPatch = [&](const QString &name) {
        // A fresh engine reads the exported file back, so the check sees what was written and not
        // the state of the engine that wrote it.
        SubtitleProcessor reader(nullptr, nullptr, false);
        EXPECT_EQ(loadStream(reader, out.filePath(name)), QString());
        std::unique_ptr<QImage> image(reader.decodeSrcImage(middle));
        const SubPicture *read = reader.getSubPictureSrc(middle);
        // The exported caption may have another size or position than the source, so the patch is
        // moved from screen coordinates into those of the decoded image by that caption's own
        // offsets.
        return visiblePixels(*image, onScreen.translated(-read->xOfs, -read->yOfs));
    };
    EXPECT_GT(visibleInPatch(QStringLiteral("before.idx")), 0);
    EXPECT_EQ(visibleInPatch(QStringLiteral("after.idx")), 0);
}

// --- A caption the engine cannot convert --------------------------------------------------------------

TEST_F(EditDialogTest, CaptionThatCannotBeLoadedLeavesNothingToEditOrStore)
{
    open(middle);
    // An unsaved change in the working copy. It must be lost when the next caption fails to load,
    // and not be stored by a later OK.
    toggle("forcedCaptionCheckBox");
    MessageBoxAnswer answer;
    // Armed directly before the call: the box blocks setIndex(), and only the timer, which fires
    // in the event loop of the box, can close it.
    answer.arm();
    // The 60 captions have indices 0 to 59, so 60 is the first one out of range.
    dialog->setIndex(60);
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    EXPECT_EQ(answer.text, QStringLiteral("Index: 60 out of bounds.\n"));
    EXPECT_TRUE(loaded.cap.logged(QStringLiteral("ERROR: Index: 60 out of bounds.\n")));
    EXPECT_EQ(engine().errors, 1);

    for (const char *name : {"groupBox", "groupBox_2", "groupBox_3", "groupBox_4"})
        EXPECT_FALSE(widget<QGroupBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(widget<QPushButton>("saveButton")->isEnabled());
    EXPECT_FALSE(widget<QSlider>("horizontalSlider")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("cancelButton")->isEnabled());
    // OK still closes the dialog as accepted, but with no caption loaded it stores nothing: the
    // forced flag set earlier does not reach the engine.
    click("okButton");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(caption(middle).isForced);
    EXPECT_EQ(dialog->getIndex(), 60);
}

TEST_F(EditDialogTest, RunningOutOfMemoryForTheCaptionIsShownInTheErrorBox)
{
    // Wraps the stream already loaded, and failing is switched on only now, so the scan has
    // succeeded and the failure hits the loading of the caption in the dialog.
    auto stream = std::make_shared<OutOfMemoryStream>(engine().substream);
    engine().substream = stream;
    stream->failing = true;
    // Built by hand instead of with open(), because the answer to the box has to be armed between
    // making the dialog and setting the index.
    dialog = std::make_unique<EditDialog>(nullptr, &engine());
    MessageBoxAnswer answer;
    answer.arm();
    dialog->setIndex(middle);
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("Not enough memory"))) << qPrintable(answer.text);
    EXPECT_TRUE(loaded.cap.logged(QStringLiteral("ERROR: ") + answer.text + QLatin1Char('\n')));
    EXPECT_FALSE(widget<QPushButton>("saveButton")->isEnabled()) << "nothing to edit or store";
    const SubPicture before = caption(middle);
    // The dialog has not been shown so far. It is brought up now for the click on OK, which must
    // leave the caption in the engine as it was.
    showActive(*dialog);
    click("okButton");
    EXPECT_EQ(caption(middle).startTime, before.startTime);
}
