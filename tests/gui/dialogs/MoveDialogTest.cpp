// The move-all dialog driven by keys and the mouse over a real VobSub stream: presets, crop, offsets, Move all.
#include "gui/dialogs/MoveDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "core/SubPicture.h"
#include "gui/EditPane.h"
#include "gui/dialogs/DialogTestSupport.h"
#include "tests/gui/WindowTestSupport.h"
#include "support/OutOfMemoryStream.h"

namespace {

// Caption 2 of the stream: 537 x 33 at 88, 495 on 720 x 576; caption 1 is 411 x 62.
constexpr int middle = 2;

// The stream is loaded with the fixture and SetUp checks the outcome. Tests call open() first,
// since the helpers look widgets up in the current dialog. A field is checked at two moments:
// typeInto() leaves the text being edited, while commit() also leaves the field, which is when a
// value out of range is clamped. The dialog is declared after the engine and so is destroyed
// before it.
class MoveDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(loaded.loadError, QString()); }

    SubtitleProcessor &engine() { return loaded.engine(); }

    MoveDialog &open(int index)
    {
        dialog = std::make_unique<MoveDialog>(nullptr, &engine());
        // The caption is loaded before the dialog is shown; a test that expects this load to fail
        // has to prepare for the error box first.
        dialog->setIndex(index);
        showActive(*dialog);
        return *dialog;
    }

    template <typename T>
    T *widget(const char *name)
    {
        return child<T>(*dialog, name);
    }

    QLineEdit *field(const char *name) { return widget<QLineEdit>(name); }
    // Looking up the common base class lets this serve push buttons and radio buttons alike.
    void click(const char *name) { QTest::mouseClick(widget<QAbstractButton>(name), Qt::LeftButton); }
    // A radio button is chosen where its circle is.
    void choose(const char *name)
    {
        QRadioButton *button = widget<QRadioButton>(name);
        // A radio button reacts only on its circle and label, and the middle of a wide one can lie
        // beyond both.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    }
    void commit(const char *name, const QString &text)
    {
        typeInto(field(name), text);
        // Tab moves the focus away, which ends the edit and makes the dialog commit the field.
        QTest::keyClick(field(name), Qt::Key_Tab);
    }
    EditPane *pane() { return widget<EditPane>("subtitleImage"); }
    // The preview's screen: a 16:9 area centred in the pane, in dialog coordinates.
    static QRect screenArea(const EditPane &preview, const QWidget &window)
    {
        // The area has to agree with what the pane paints to the pixel, or the pixel counts would
        // include its surroundings.
        const int w = preview.width();
        const int h = preview.height();
        // Adding 8 before dividing by 16 rounds to the nearest line: a width of 650 gives 5858 /
        // 16 = 366, where the exact height is 365.6.
        QSize area(w, (w * 9 + 8) / 16);
        // When the pane is too flat for its full width, the height decides and the width becomes
        // 16/9 of it: a height of 100 gives 3208 / 18 = 178.
        if (area.height() > h)
            area = QSize((h * 32 + 8) / 18, h);
        // An odd margin puts the extra pixel on the left or top: 5 spare pixels give an offset of
        // 3.
        const QPoint corner((w - area.width() + 1) / 2, (h - area.height() + 1) / 2);
        return QRect(preview.mapTo(&window, corner), area);
    }

    LoadedEngine loaded;
    std::unique_ptr<MoveDialog> dialog;
};

} // namespace

TEST_F(MoveDialogTest, StartsFromTheEngineAndTheRatio7To3)
{
    engine().cineBarFactor = 0.2;   // from an earlier move: the dialog does not take it
    open(middle);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Move all captions"));
    // The label counts from one, the index from zero.
    EXPECT_EQ(widget<QLabel>("infoLabel")->text(), QStringLiteral("Frame 3 of 60"));
    EXPECT_EQ(field("xOffsetLineEdit")->text(), QStringLiteral("10"));
    EXPECT_EQ(field("yOffsetLineEdit")->text(), QStringLiteral("10"));
    // The text has six significant digits, but the ratio in force is still the exact 7/3, as the
    // check on getScreenRatio() shows.
    EXPECT_EQ(field("aspectRatioLineEdit")->text(), QStringLiteral("2.33333"));
    EXPECT_EQ(field("cropOffsetYLineEdit")->text(), QStringLiteral("0"));
    EXPECT_TRUE(widget<QRadioButton>("keepXPositionRadioButton")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>("keepYPositionRadioButton")->isChecked());
    EXPECT_DOUBLE_EQ(dialog->getScreenRatio(), 7.0 / 3.0);
    // One bar takes (1 - (16/9) / (7/3)) / 2 of the height, which is (1 - 16/21) / 2 = 5/42. The
    // 0.2 set in the engine would show up here if the dialog took it over.
    EXPECT_DOUBLE_EQ(pane()->cineBarFactor, 5.0 / 42.0);
    EXPECT_TRUE(widget<QPushButton>("moveAllButton")->isDefault());
}

TEST_F(MoveDialogTest, FieldsShowTheirWholeText)
{
    MoveDialog &d = open(middle);
    child<QPushButton>(d, "moveAllButton")->setFocus();
    auto *ratio = child<QLineEdit>(d, "aspectRatioLineEdit");
    EXPECT_EQ(ratio->text(), QStringLiteral("2.33333"));
    EXPECT_TRUE(showsWholeText(ratio));
    QTest::mouseClick(child<QPushButton>(d, "aspectRatio2Button"), Qt::LeftButton);
    child<QPushButton>(d, "moveAllButton")->setFocus();
    // The check is repeated because the preset has put another text into the field.
    EXPECT_TRUE(showsWholeText(ratio)) << qPrintable(ratio->text());
    for (const char *name : {"xOffsetLineEdit", "yOffsetLineEdit", "cropOffsetYLineEdit"})
        EXPECT_TRUE(showsWholeText(child<QLineEdit>(d, name))) << name;
}

TEST_F(MoveDialogTest, XAndYChoicesAreIndependent)
{
    open(middle);
    choose("moveLeftRadioButton");
    // If both sets of radio buttons shared one exclusive group, this click would clear the choice
    // made for X.
    choose("moveInsideBoundsRadioButton");
    EXPECT_TRUE(widget<QRadioButton>("moveLeftRadioButton")->isChecked());
    EXPECT_TRUE(widget<QRadioButton>("moveInsideBoundsRadioButton")->isChecked());
    EXPECT_FALSE(widget<QRadioButton>("keepXPositionRadioButton")->isChecked());
}

TEST_F(MoveDialogTest, ScreenshotShowsTheCaptionInThePreview)
{
    // A dialog without a caption is the control: its count of 0 shows that the colours counted do
    // not come from the pane itself.
    MoveDialog empty(nullptr, &engine());
    empty.show();
    const EditPane *emptyPane = child<EditPane>(empty, "subtitleImage");
    EXPECT_EQ(captionPixels(empty.grab().toImage(), screenArea(*emptyPane, empty)), 0);

    open(middle);
    const QImage shot = dialog->grab().toImage();
    const QRect area = screenArea(*pane(), *dialog);
    EXPECT_GT(captionPixels(shot, area), 50);
    // The caption sits in the lower part of the screen, none of it in the upper half.
    EXPECT_EQ(captionPixels(shot, QRect(area.topLeft(), QSize(area.width(), area.height() / 2))), 0);
}

// --- Ratio presets and the crop bars --------------------------------------------------------------------

struct RatioCase {
    const char *name;
    const char *button;
    double ratio;
    const char *text;
    int cropBars;   // lines of one bar on 576 lines
};

// The bars are the factor times 576, rounded. At 7/3 that is 5/42 * 576 = 68.6, so 69; at 2.35 it
// is 70.1, so 70; at 2.4 it is 74.7, so 75.
const RatioCase ratioCases[] = {
    {"cinemascope21by9", "aspectRatio1Button", 7.0 / 3.0, "2.33333", 69},
    {"ratio235", "aspectRatio2Button", 2.35, "2.35", 70},
    {"ratio240", "aspectRatio3Button", 2.4, "2.4", 75},
};

class MoveDialogRatio : public MoveDialogTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(MoveDialogRatio, PresetSetsTheRatioAndTheBars)
{
    const RatioCase &c = GetParam();
    open(middle);
    // The dialog opens at 7/3, so another preset goes first; otherwise the row for 7/3 would pass
    // even if its button did nothing.
    click("aspectRatio2Button");
    click(c.button);
    EXPECT_EQ(field("aspectRatioLineEdit")->text(), QLatin1String(c.text));
    EXPECT_DOUBLE_EQ(dialog->getScreenRatio(), c.ratio);
    // The factor is the share of the height that one bar takes when the wider picture is fitted
    // into 16:9; for 2.4 it is about 0.13.
    EXPECT_DOUBLE_EQ(pane()->cineBarFactor, (1 - (16.0 / 9.0) / c.ratio) / 2);
    click("cropBarsButton");
    EXPECT_EQ(field("cropOffsetYLineEdit")->text(), QString::number(c.cropBars));
    // The button has to reach the preview as well as the text field.
    EXPECT_EQ(pane()->cropOfsY, c.cropBars);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveDialogRatio, ::testing::ValuesIn(ratioCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Fields: live checks and commits ---------------------------------------------------------------

struct FieldCase {
    const char *name;
    const char *mode;   // radio button chosen first, or none
    const char *field;
    const char *text;
    // Red marks a value out of range while it is typed; the empty crop is not marked although it
    // is no number.
    bool error;         // while typed
    // The text after Tab: values out of range move to the nearest limit, the others stay as typed.
    const char *committed;
};

// The limits follow from the shown caption. A third of the screen is 720 / 3 = 240 across and 576
// / 3 = 192 down. A shift from the original position may go from -88 to 720 - 88 - 537 = 95
// across, and from -495 to 576 - 495 - 33 = 48 down. The ratio goes from 16/9 to 4.
const FieldCase fieldCases[] = {
    {"ratioBelowTheScreen", nullptr, "aspectRatioLineEdit", "1.5", true, "1.77778"},
    {"ratioAboveFour", nullptr, "aspectRatioLineEdit", "5", true, "4"},
    {"ratioInside", nullptr, "aspectRatioLineEdit", "2.5", false, "2.5"},
    {"cropAboveAThird", nullptr, "cropOffsetYLineEdit", "193", true, "192"},
    {"cropNegative", nullptr, "cropOffsetYLineEdit", "-3", true, "0"},
    // Applied at once as 0; an empty text is no number to commit.
    {"cropEmpty", nullptr, "cropOffsetYLineEdit", "", false, ""},
    {"leftOffsetUpToAThird", "moveLeftRadioButton", "xOffsetLineEdit", "240", false, "240"},
    {"leftOffsetBeyondAThird", "moveLeftRadioButton", "xOffsetLineEdit", "300", true, "240"},
    {"rightOffsetNegative", "moveRightRadioButton", "xOffsetLineEdit", "-4", true, "0"},
    {"originShiftOffTheLeft", "moveFromXPositionRadioButton", "xOffsetLineEdit", "-150", true, "-88"},
    {"originShiftOffTheRight", "moveFromXPositionRadioButton", "xOffsetLineEdit", "1400", true, "95"},
    {"originShiftToTheRightEdge", "moveFromXPositionRadioButton", "xOffsetLineEdit", "95", false, "95"},
    // original + offset + image width leaves 32 bits: it lies far off the right edge.
    {"originShiftBeyond32Bits", "moveFromXPositionRadioButton", "xOffsetLineEdit", "2147483647", true, "95"},
    {"insideOffsetBeyondAThird", "moveInsideBoundsRadioButton", "yOffsetLineEdit", "200", true, "192"},
    {"originShiftUp", "moveFromYPositionRadioButton", "yOffsetLineEdit", "-495", false, "-495"},
    {"originShiftOffTheTop", "moveFromYPositionRadioButton", "yOffsetLineEdit", "-600", true, "-495"},
    {"originShiftOffTheBottom", "moveFromYPositionRadioButton", "yOffsetLineEdit", "2147483647", true, "48"},
};

class MoveDialogField : public MoveDialogTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(MoveDialogField, ChecksWhileTypedAndClampsOnCommit)
{
    const FieldCase &c = GetParam();
    open(middle);
    // The mode comes first because it decides which range applies: -50 is valid for a shift from
    // the original position but not for a distance from the left edge.
    if (c.mode)
        choose(c.mode);
    QLineEdit *edit = field(c.field);
    typeInto(edit, QString::fromLatin1(c.text));
    // Comparing the two truth values checks both directions, so a field that is red for a valid
    // value fails as well.
    EXPECT_EQ(fieldColour(edit) == errorColour, c.error);
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), QLatin1String(c.committed));
    // No field stays red after a commit, not even the one left empty.
    EXPECT_NE(fieldColour(edit), errorColour);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveDialogField, ::testing::ValuesIn(fieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MoveDialogTest, RatioTypedAppliesWhileTyping)
{
    open(middle);
    // No Tab follows, so the ratio must already have been applied while the field still has the
    // focus.
    typeInto(field("aspectRatioLineEdit"), QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(dialog->getScreenRatio(), 2.5);
    // Within the six digits shown the ratio is the one in force.
    typeInto(field("aspectRatioLineEdit"), QStringLiteral("2.500001"));
    EXPECT_DOUBLE_EQ(dialog->getScreenRatio(), 2.5);
}

TEST_F(MoveDialogTest, SwitchingModeBringsTheOffsetIntoItsRange)
{
    open(middle);
    choose("moveFromXPositionRadioButton");
    // -50 lies within -88 to 95, so it is kept and the caption goes to 38.
    commit("xOffsetLineEdit", QStringLiteral("-50"));
    EXPECT_EQ(pane()->getOfsX(), 88 - 50);
    choose("moveLeftRadioButton");
    // A distance from the left edge cannot be negative, so the change of mode itself raises -50 to
    // 0, without another edit of the field.
    EXPECT_EQ(field("xOffsetLineEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(pane()->getOfsX(), 0);
}

// Every preview starts from the caption as loaded: refreshing never shifts it again.
TEST_F(MoveDialogTest, OriginPreviewDoesNotAccumulate)
{
    open(middle);
    choose("moveFromXPositionRadioButton");
    choose("moveFromYPositionRadioButton");
    commit("xOffsetLineEdit", QStringLiteral("20"));
    commit("yOffsetLineEdit", QStringLiteral("-15"));
    // Each button refreshes the preview. If a refresh started from the caption already moved, 20
    // would be added again each time and X would not stay at 108.
    for (const char *button : {"aspectRatio2Button", "aspectRatio3Button", "aspectRatio1Button"})
        click(button);
    commit("cropOffsetYLineEdit", QStringLiteral("5"));
    EXPECT_EQ(pane()->getOfsX(), 88 + 20);
    EXPECT_EQ(pane()->getOfsY(), 495 - 15);
}

// --- Caption buttons ---------------------------------------------------------------------------------

TEST_F(MoveDialogTest, CaptionButtonsStayInsideTheList)
{
    open(0);
    // Stepping back from the first caption does nothing; it does not wrap round to the last.
    click("previousButton");
    EXPECT_EQ(dialog->getIndex(), 0);
    click("nextButton");
    EXPECT_EQ(dialog->getIndex(), 1);
    EXPECT_EQ(widget<QLabel>("infoLabel")->text(), QStringLiteral("Frame 2 of 60"));
    // The last of 60 captions has index 59.
    dialog->setIndex(59);
    click("nextButton");
    EXPECT_EQ(dialog->getIndex(), 59);
    EXPECT_EQ(widget<QLabel>("infoLabel")->text(), QStringLiteral("Frame 60 of 60"));
}

TEST_F(MoveDialogTest, SettingsStayWhenSteppingToAnotherCaption)
{
    open(middle);
    choose("moveOutsideBoundsRadioButton");
    click("nextButton");
    // Loading another caption must leave the chosen mode alone, and the preview must apply it to
    // the new caption.
    EXPECT_TRUE(widget<QRadioButton>("moveOutsideBoundsRadioButton")->isChecked());
    // Caption 3 (571 x 33) moved out into the lower bar, 10 lines from the edge.
    EXPECT_EQ(pane()->getOfsY(), 576 - 10 - 33);
}

// --- Move all, Cancel, Escape, Return ------------------------------------------------------------------

struct MoveAllCase {
    const char *name;
    // The modes are object names of radio buttons; the enum values below are what the engine
    // should receive for them.
    const char *modeX;
    const char *modeY;
    const char *offsetX;
    const char *offsetY;
    // Presses the button that copies the bar height into the crop field; at the opening ratio that
    // gives 69.
    bool cropBars;
    MoveModeX expectedX;
    MoveModeY expectedY;
    int crop;
};

// Together the rows use left, centre and right across, and outside, inside and keep down. An
// offset the mode has no use for, as with centre, stays at the opening value of 10 and is still
// handed over.
const MoveAllCase moveAllCases[] = {
    {"leftAndOutside", "moveLeftRadioButton", "moveOutsideBoundsRadioButton", "30", "10", false, MoveModeX::LEFT,
     MoveModeY::OUTSIDE, 0},
    {"centreAndInsideCropped", "moveToCenterRadioButton", "moveInsideBoundsRadioButton", "10", "4", true,
     MoveModeX::CENTER, MoveModeY::INSIDE, 69},
    {"rightOnly", "moveRightRadioButton", "keepYPositionRadioButton", "25", "10", false, MoveModeX::RIGHT,
     MoveModeY::KEEP, 0},
};

class MoveDialogMoveAll : public MoveDialogTest, public ::testing::WithParamInterface<MoveAllCase> {};

TEST_P(MoveDialogMoveAll, HandsTheSettingsToTheEngineWhichMovesAsPreviewed)
{
    const MoveAllCase &c = GetParam();
    open(middle);
    // Modes go before offsets, because choosing a mode may change an offset that lies outside its
    // range.
    choose(c.modeX);
    choose(c.modeY);
    commit("xOffsetLineEdit", QLatin1String(c.offsetX));
    commit("yOffsetLineEdit", QLatin1String(c.offsetY));
    if (c.cropBars)
        click("cropBarsButton");
    // Read before Move all, so that it can be compared with where the engine really puts the
    // caption.
    const QPoint previewed(pane()->getOfsX(), pane()->getOfsY());
    click("moveAllButton");

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(engine().moveModeX, c.expectedX);
    EXPECT_EQ(engine().moveModeY, c.expectedY);
    // Each row moves the captions in at least one direction, so the flag is expected in all of
    // them.
    EXPECT_TRUE(engine().moveCaptions);
    EXPECT_EQ(engine().moveOffsetX, QString::fromLatin1(c.offsetX).toInt());
    EXPECT_EQ(engine().moveOffsetY, QString::fromLatin1(c.offsetY).toInt());
    EXPECT_EQ(engine().cropOfsY, c.crop);
    EXPECT_DOUBLE_EQ(engine().cineBarFactor, (1 - (16.0 / 9.0) / dialog->getScreenRatio()) / 2);
    // The tolerance leaves room for a ratio read back from its six digits: 2.33333 in place of 7/3
    // changes the factor by less than 1e-6.
    EXPECT_NEAR(engine().cineBarFactor, 5.0 / 42.0, 1e-5);

    // What the window then runs: every caption moves, the shown one to where the preview had it.
    std::vector<int> keptY;
    // The positions are collected before the engine moves anything, as the row that keeps Y needs
    // them for comparison.
    for (int i = 0; i < engine().getNumFrames(); ++i)
        keptY.push_back(engine().getSubPictureTrg(i)->yOfs);
    // Accepting the dialog only stores the settings; the move itself is this separate call.
    engine().moveAll();
    const SubPicture &moved = *engine().getSubPictureTrg(middle);
    EXPECT_EQ(QPoint(moved.xOfs, moved.yOfs), previewed);
    for (int i = 0; i < engine().getNumFrames(); ++i) {
        const SubPicture &pic = *engine().getSubPictureTrg(i);
        SCOPED_TRACE(i);
        // For the shown caption, 537 wide, this gives 30 at the left, 91 in the centre and 158 at
        // the right.
        const int x = c.expectedX == MoveModeX::LEFT     ? 30
                      : c.expectedX == MoveModeX::CENTER ? (720 - pic.imageWidth) / 2
                                                         : 720 - pic.imageWidth - 25;
        // Outside counts 10 lines up from the bottom of the screen. Inside starts above the
        // cropped 69 lines and keeps 4 more: a caption 33 high lands at 470.
        const int y = c.expectedY == MoveModeY::OUTSIDE  ? 576 - 10 - pic.imageHeight
                      : c.expectedY == MoveModeY::INSIDE ? 576 - 69 - 4 - pic.imageHeight
                                                         : keptY[size_t(i)];
        EXPECT_EQ(pic.xOfs, x);
        EXPECT_EQ(pic.yOfs, y);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveDialogMoveAll, ::testing::ValuesIn(moveAllCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MoveDialogTest, CancelAndEscapeWriteNothing)
{
    // Both turns share one engine, so anything written by Cancel would still be there in the
    // second turn.
    for (const bool escape : {false, true}) {
        open(middle);
        choose("moveLeftRadioButton");
        // The crop field now holds 69, so the 0 expected in the engine shows that the value was
        // dropped.
        click("cropBarsButton");
        if (escape)
            QTest::keyClick(field("xOffsetLineEdit"), Qt::Key_Escape);
        else
            click("cancelButton");
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_EQ(engine().moveModeX, MoveModeX::KEEP);
        EXPECT_FALSE(engine().moveCaptions);
        EXPECT_EQ(engine().cropOfsY, 0);
    }
}

TEST_F(MoveDialogTest, ReturnInAFieldCommitsItAndMovesAll)
{
    open(middle);
    QLineEdit *crop = field("cropOffsetYLineEdit");
    // 150 is within the limit of 192 and is not committed with Tab; Return alone has to do both
    // steps.
    typeInto(crop, QStringLiteral("150"));
    QTest::keyClick(crop, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(engine().cropOfsY, 150);
    // Both directions are set to keep, so there is nothing to move, yet the crop is still handed
    // over.
    EXPECT_FALSE(engine().moveCaptions);
}

// --- A field in red is refused: Move all names it and moves nothing -------------------------------------

struct RefusedFieldCase {
    const char *name;
    const char *mode;      // radio button chosen first, or none
    const char *field;
    const char *text;
    const char *refusal;   // the line of the message box: the field's label and the command line's words
};

// googletest finds this through the namespace of the type and prints the name; otherwise a failure
// would show the bytes of the struct.
void PrintTo(const RefusedFieldCase &c, std::ostream *os)
{
    *os << c.name;
}

// The ranges in the messages are those the commit clamps to, worked out for the shown caption. The
// lone sign is no number at all, so its message names no range.
const RefusedFieldCase refusedFieldCases[] = {
    {"ratioBelowTheScreen", nullptr, "aspectRatioLineEdit", "1.5",
     "Aspect ratio: Invalid screen ratio: 1.5 is beyond 1.77778 to 4"},
    {"ratioAboveFour", nullptr, "aspectRatioLineEdit", "5", "Aspect ratio: Invalid screen ratio: 5 is beyond 1.77778 to 4"},
    {"ratioLoneSign", nullptr, "aspectRatioLineEdit", "-", "Aspect ratio: Invalid screen ratio: -"},
    {"cropAboveAThird", nullptr, "cropOffsetYLineEdit", "193",
     "Crop Offset Y: Invalid crop y value: 193 is beyond a third of the screen (0 to 192 lines)"},
    {"cropNegative", nullptr, "cropOffsetYLineEdit", "-3",
     "Crop Offset Y: Invalid crop y value: -3 is beyond a third of the screen (0 to 192 lines)"},
    {"leftOffsetBeyondAThird", "moveLeftRadioButton", "xOffsetLineEdit", "300",
     "Offset X: Invalid pixel offset: 300 is beyond a third of the screen (0 to 240 pixels)"},
    {"originShiftOffTheLeft", "moveFromXPositionRadioButton", "xOffsetLineEdit", "-150",
     "Offset X: Invalid pixel offset: -150 is beyond the screen (-88 to 95 pixels)"},
    {"insideOffsetBeyondAThird", "moveInsideBoundsRadioButton", "yOffsetLineEdit", "200",
     "Offset Y: Invalid pixel offset: 200 is beyond a third of the screen (0 to 192 pixels)"},
    {"originShiftOffTheTop", "moveFromYPositionRadioButton", "yOffsetLineEdit", "-600",
     "Offset Y: Invalid pixel offset: -600 is beyond the screen (-495 to 48 pixels)"},
};

class MoveDialogRefusal : public MoveDialogTest, public ::testing::WithParamInterface<RefusedFieldCase> {
protected:
    // The action is passed in, so that the button and the Return key go through the same checks.
    void refuse(const std::function<void()> &press)
    {
        const RefusedFieldCase &c = GetParam();
        open(middle);
        if (c.mode)
            choose(c.mode);
        QLineEdit *edit = field(c.field);
        typeInto(edit, QString::fromLatin1(c.text));
        // The action is worth trying only if the field is red already, since that is what should
        // cause the refusal.
        ASSERT_EQ(fieldColour(edit), errorColour);

        window_test::ModalScript script;
        // The answer to the box has to be set up before the action, because a modal box waits for
        // it.
        script.box();
        press();
        ASSERT_TRUE(window_test::waitFor(script, [] { return true; }, 10000)) << "no refusal came up";
        // One box for one bad field: a second would mean that the refusal was reported twice.
        ASSERT_EQ(script.boxes.size(), 1);
        EXPECT_EQ(script.boxes.first(), QStringLiteral("Error!|") + QString::fromUtf8(c.refusal)
                                            + QStringLiteral("\n\nNothing is applied while a field shows red."));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        // Unlike leaving the field with Tab, a refusal does not clamp: 300 stays 300 instead of
        // becoming 240.
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.text)) << "the field keeps what was typed";
        EXPECT_EQ(fieldColour(edit), errorColour);
        // These are the values the engine had before the dialog opened, so a partial hand-over
        // would be noticed.
        EXPECT_EQ(engine().moveModeX, MoveModeX::KEEP);
        EXPECT_EQ(engine().moveModeY, MoveModeY::KEEP);
        EXPECT_FALSE(engine().moveCaptions);
        EXPECT_EQ(engine().moveOffsetX, 10);
        EXPECT_EQ(engine().moveOffsetY, 10);
        EXPECT_EQ(engine().cropOfsY, 0);
    }
};

TEST_P(MoveDialogRefusal, MoveAllNamesTheFieldAndMovesNothing)
{
    refuse([this] { click("moveAllButton"); });
}

TEST_P(MoveDialogRefusal, ReturnInTheFieldNamesItAndMovesNothing)
{
    // Return ends the edit and also triggers Move all. The text must not be clamped on the way, or
    // the bad value would be accepted as the limit.
    refuse([this] { QTest::keyClick(field(GetParam().field), Qt::Key_Return); });
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveDialogRefusal, ::testing::ValuesIn(refusedFieldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- A caption the engine cannot convert --------------------------------------------------------------

TEST_F(MoveDialogTest, WithoutACaptionOnlyCancelAndTheCaptionButtonsWork)
{
    // Not built through open(), because the answer to the error box has to be armed between the
    // constructor and setIndex().
    dialog = std::make_unique<MoveDialog>(nullptr, &engine());
    MessageBoxAnswer answer;
    answer.arm();
    dialog->setIndex(60);
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    EXPECT_TRUE(loaded.cap.logged(QStringLiteral("ERROR: Index: 60 out of bounds.\n")));
    for (const char *name : {"groupBox", "groupBox_2", "groupBox_3"})
        EXPECT_FALSE(widget<QGroupBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(widget<QPushButton>("moveAllButton")->isEnabled());
    EXPECT_TRUE(widget<QPushButton>("cancelButton")->isEnabled());
    // This button is the way back from an index past the end.
    EXPECT_TRUE(widget<QPushButton>("previousButton")->isEnabled());

    showActive(*dialog);
    click("previousButton");
    // With no caption loaded before, the dialog keeps the index 60, so one step back reaches the
    // last caption and the controls come back.
    EXPECT_EQ(dialog->getIndex(), 59);
    EXPECT_TRUE(widget<QPushButton>("moveAllButton")->isEnabled());
}

// A failed load keeps the caption shown, with its index and the position ORIGIN moves start from.
TEST_F(MoveDialogTest, FailedLoadKeepsTheCaptionShown)
{
    open(middle);
    choose("moveFromXPositionRadioButton");
    commit("xOffsetLineEdit", QStringLiteral("5"));
    MessageBoxAnswer answer;
    answer.arm();
    dialog->setIndex(60);
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    // Here a caption was already loaded, so its index stays, whereas a first load that fails keeps
    // the index asked for.
    EXPECT_EQ(dialog->getIndex(), middle);
    EXPECT_EQ(widget<QLabel>("infoLabel")->text(), QStringLiteral("Frame 3 of 60"));
    showActive(*dialog);
    // The limit of 95 is 720 - 88 - 537, so it comes out right only if the position and width of
    // caption 2 are still in use.
    commit("xOffsetLineEdit", QStringLiteral("500"));
    EXPECT_EQ(field("xOffsetLineEdit")->text(), QStringLiteral("95"));
    EXPECT_EQ(pane()->getOfsX(), 88 + 95);
}

TEST_F(MoveDialogTest, ACropTheEngineRefusesIsReportedAndMovesNothing)
{
    // Another caption's screen is only 100 lines high: a crop of 60 leaves none of it.
    engine().getSubPictureTrg(5)->height = 100;
    open(middle);
    choose("moveLeftRadioButton");
    // 60 is within the 192 lines allowed for the shown caption, so the field accepts it. The
    // refusal comes from the caption with 100 lines, where a crop at top and bottom leaves 100 -
    // 120 = -20.
    typeInto(field("cropOffsetYLineEdit"), QStringLiteral("60"));
    MessageBoxAnswer answer;
    answer.arm();
    click("moveAllButton");
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("Crop offset 60 leaves no line"))) << qPrintable(answer.text);
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for another crop";
    // The refused crop must not leave the other settings behind either, so the mode chosen for X
    // is checked too.
    EXPECT_EQ(engine().cropOfsY, 0);
    EXPECT_EQ(engine().moveModeX, MoveModeX::KEEP);
    EXPECT_FALSE(engine().moveCaptions);

    // 100 - 80 leaves 20 lines, so the same dialog can now go through.
    typeInto(field("cropOffsetYLineEdit"), QStringLiteral("40"));
    click("moveAllButton");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(engine().cropOfsY, 40);
}

TEST_F(MoveDialogTest, RunningOutOfMemoryForTheCaptionIsShownInTheErrorBox)
{
    // The wrapper is given the engine's own stream and starts without failing, so the caption
    // opened first loads as usual. Sharing the pointer lets the test switch the failure on later.
    auto stream = std::make_shared<OutOfMemoryStream>(engine().substream);
    engine().substream = stream;
    open(middle);
    // Switched on only after open(), so that the next caption is the one that fails.
    stream->failing = true;
    MessageBoxAnswer answer;
    answer.arm();
    click("nextButton");
    EXPECT_EQ(answer.title, QStringLiteral("Error!"));
    EXPECT_TRUE(answer.text.startsWith(QStringLiteral("Not enough memory"))) << qPrintable(answer.text);
    // The log must hold the same text as the box, with the prefix and a line end.
    EXPECT_TRUE(loaded.cap.logged(QStringLiteral("ERROR: ") + answer.text + QLatin1Char('\n')));
    // The index moves on only when the load succeeds, so the dialog still describes the caption it
    // shows.
    EXPECT_EQ(dialog->getIndex(), middle) << "the caption shown stays";
    EXPECT_TRUE(dialog->isVisible());
}
