// Conversion options dialog: typed fields and their colours, Return, OK, Cancel, Store, Restore and Reset.
#include "gui/dialogs/ConversionDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QVariant>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "core/SubPicture.h"
#include "core/TimeUtil.h"
#include "engine/SubtitleProcessor.h"
#include "support/StreamLoading.h"
#include "tests/cli/CliStreams.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/gui/WindowTestSupport.h"

using window_test::child;
using window_test::click;

namespace {

const QColor errorColor(225, 172, 172);
const QColor warnColor(255, 255, 192);

QString sampleStream()
{
    return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
}

// Replaces a field's text by keys, as a person selects it all and types over it.
void typeInto(QWidget *dialog, const char *field, const QString &text)
{
    QWidget *widget = child(dialog, field);
    auto *box = qobject_cast<QComboBox *>(widget);
    QWidget *edit = box ? box->lineEdit() : widget;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// OK, with the message boxes it raises answered; their titles and texts.
QStringList boxesOfOk(QDialog &dialog)
{
    window_test::ModalScript script;
    script.box();
    click(&dialog, "okButton");
    EXPECT_TRUE(window_test::waitFor(script, [] { return true; }));
    return script.boxes;
}

// An engine with the sample stream loaded (its first caption starts at 1 s) and a settings file
// of its own; every option that enables a field is on.
class ConversionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(loadStream(engine, sampleStream()), QString());
        engine.convertFPS = true;
        engine.fpsSrc = 24000.0 / 1001.0;
        engine.setFPSTrg(25.0);
        engine.fixShortFrames = true;
        engine.applyFreeScale = true;
    }

    ConversionDialog &open()
    {
        dialog = std::make_unique<ConversionDialog>(&window, &engine, &settings);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return *dialog;
    }

    void type(const char *field, const QString &text) { typeInto(dialog.get(), field, text); }

    QString text(const char *field)
    {
        QWidget *widget = child(dialog.get(), field);
        if (auto *box = qobject_cast<QComboBox *>(widget))
            return box->currentText();
        return qobject_cast<QLineEdit *>(widget)->text();
    }

    QColor base(const char *field) { return child(dialog.get(), field)->palette().color(QPalette::Base); }

    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("pictova++.ini")), QSettings::IniFormat};
    QWidget window;
    SubtitleProcessor engine{&window, &settings, false};
    std::unique_ptr<ConversionDialog> dialog;
    QColor normalColor;
};

enum class Colour { Warn, Normal };

struct TypingCase {
    const char *name;
    const char *field;
    const char *typed;
    Colour colour;
    const char *afterReturn;   // the field once Return committed it
};

class ConversionDialogTyping : public ConversionDialogTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ConversionDialogTyping, ColoursTheFieldAndReturnCommitsIt)
{
    const TypingCase &c = GetParam();
    ConversionDialog &d = open();
    const QColor normal = child(&d, "scaleXLineEdit")->palette().color(QPalette::Base);
    type(c.field, QString::fromUtf8(c.typed));
    EXPECT_EQ(base(c.field), c.colour == Colour::Warn ? warnColor : normal);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(text(c.field), QString::fromUtf8(c.afterReturn));
    EXPECT_EQ(base(c.field), normal);
    EXPECT_EQ(d.result(), QDialog::Accepted) << "Return ends in OK";
    EXPECT_FALSE(d.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionDialogTyping, ::testing::Values(
    TypingCase{"scaleInRange", "scaleYLineEdit", "1.5", Colour::Normal, "1.5"},
    TypingCase{"scaleAtTheLeast", "scaleXLineEdit", "0.5", Colour::Normal, "0.5"},
    TypingCase{"delayOffFrame", "delayLineEdit", "100", Colour::Warn, "120"},
    TypingCase{"delayOnFrame", "delayLineEdit", "120", Colour::Normal, "120"},
    TypingCase{"delayTextualDifference", "delayLineEdit", "120.0", Colour::Warn, "120"},
    TypingCase{"negativeDelayAccepted", "delayLineEdit", "-40", Colour::Normal, "-40"},
    TypingCase{"minTimeOnFrame", "minTimeLineEdit", "600", Colour::Normal, "600"},
    TypingCase{"minTimeZero", "minTimeLineEdit", "0", Colour::Normal, "0"},
    // The minimum time is shown as asked for, 500 ms, which 25 fps moves to 13 frames.
    TypingCase{"targetNamed", "targetFramerateComboBox", "pal", Colour::Warn, "25"},
    TypingCase{"targetMovesTimes", "targetFramerateComboBox", "ntsc", Colour::Warn, "29.97"},
    TypingCase{"targetNearKnownRate", "targetFramerateComboBox", "24.0005", Colour::Normal, "24"},
    TypingCase{"sourceNamed", "sourceFramerateComboBox", "pal", Colour::Normal, "25"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- a field in red is refused: neither OK nor Return applies it --------------------------------

struct RefusedCase {
    const char *name;
    const char *field;
    const char *typed;     // key by key; the field's validator drops the keys it does not take
    const char *shown;     // what the field holds then, and still holds after the refusal
    const char *refusal;   // the line of the message box: the field's label and the command line's words
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

const RefusedCase refusedCases[] = {
    {"scaleBelowRange", "scaleXLineEdit", "0.4", "0.4", "Scale X: Invalid x scaling factor: 0.4 is beyond 0.5 to 2"},
    {"scaleAboveRange", "scaleYLineEdit", "3", "3", "Scale Y: Invalid y scaling factor: 3 is beyond 0.5 to 2"},
    {"scaleEmptied", "scaleXLineEdit", "", "", "Scale X: Invalid x scaling factor: \"\""},
    {"delayLettersAndBeyondTicks", "delayLineEdit", "zz99999999999", "99999999999",
     "Delay (ms): Illegal delay value: 99999999999 is beyond -11930464.7 to 11930464.7 ms"},
    {"delayExponentBeyondTicks", "delayLineEdit", "1e12", "1e12",
     "Delay (ms): Illegal delay value: 1e12 is beyond -11930464.7 to 11930464.7 ms"},
    {"delayLoneSign", "delayLineEdit", "-", "-", "Delay (ms): Illegal delay value: -"},
    {"delayUnfinishedExponent", "delayLineEdit", "1e", "1e", "Delay (ms): Illegal delay value: 1e"},
    {"delayEmptied", "delayLineEdit", "", "", "Delay (ms): Illegal delay value: \"\""},
    {"minTimeEmptied", "minTimeLineEdit", "", "", "Min Time (ms): Illegal value for minimum display time: \"\""},
    {"minTimeNegative", "minTimeLineEdit", "-40", "-40",
     "Min Time (ms): Illegal value for minimum display time: -40 is beyond 0 to 11930464.7 ms"},
    {"minTimeBeyondTicks", "minTimeLineEdit", "99999999", "99999999",
     "Min Time (ms): Illegal value for minimum display time: 99999999 is beyond 0 to 11930464.7 ms"},
    {"targetAboveMaximum", "targetFramerateComboBox", "2000", "2000",
     "FPS Traget: Invalid target framerate: 2000 is beyond 1 to 1000 fps"},
    {"targetEmptied", "targetFramerateComboBox", "", "", "FPS Traget: Invalid target framerate: \"\""},
    {"targetNoRateName", "targetFramerateComboBox", "p", "p", "FPS Traget: Invalid target framerate: p"},
    {"sourceZero", "sourceFramerateComboBox", "0", "0",
     "FPS Source: Invalid source framerate: 0 is beyond 1 to 1000 fps"},
};

QString refusalBox(const char *line)
{
    return QStringLiteral("Error!|") + QString::fromUtf8(line) + QStringLiteral("\n\nNothing is applied while a field shows red.");
}

class ConversionDialogRefusal : public ConversionDialogTest, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // The field typed into, red; then what pressed presses, with the box it raises answered.
    void refuse(const std::function<void(ConversionDialog &)> &press)
    {
        const RefusedCase &c = GetParam();
        ConversionDialog &d = open();
        type(c.field, QString::fromUtf8(c.typed));
        ASSERT_EQ(text(c.field), QString::fromUtf8(c.shown));
        EXPECT_EQ(base(c.field), errorColor);

        window_test::ModalScript script;
        script.box();
        press(d);
        ASSERT_TRUE(window_test::waitFor(script, [] { return true; }, 10000)) << "no refusal came up";
        ASSERT_EQ(script.boxes.size(), 1);
        EXPECT_EQ(script.boxes.first(), refusalBox(c.refusal));
        EXPECT_TRUE(d.isVisible()) << "the dialog stays open";
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(text(c.field), QString::fromUtf8(c.shown)) << "the field keeps what was typed";
        EXPECT_EQ(base(c.field), errorColor);
        // Nothing reached the engine.
        EXPECT_EQ(engine.delayPTS, 0);
        EXPECT_EQ(engine.minTimePTS, SubtitleProcessor::syncTimePTS(45000, 25.0));
        EXPECT_DOUBLE_EQ(engine.freeScaleX, 1.0);
        EXPECT_DOUBLE_EQ(engine.freeScaleY, 1.0);
        EXPECT_DOUBLE_EQ(engine.fpsTrg, 25.0);
        EXPECT_DOUBLE_EQ(engine.fpsSrc, 24000.0 / 1001.0);
    }
};

TEST_P(ConversionDialogRefusal, OkNamesTheFieldAndAppliesNothing)
{
    refuse([](ConversionDialog &d) { click(&d, "okButton"); });
}

TEST_P(ConversionDialogRefusal, ReturnInTheFieldNamesItAndAppliesNothing)
{
    refuse([](ConversionDialog &) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
}

TEST_P(ConversionDialogRefusal, StoreNamesTheFieldAndStoresNothing)
{
    refuse([](ConversionDialog &d) { click(&d, "storeButton"); });
    EXPECT_TRUE(settings.allKeys().isEmpty()) << qPrintable(settings.allKeys().join(' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionDialogRefusal, ::testing::ValuesIn(refusedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Return in a field that is taken still ends in OK, which names the other field that is red.
TEST_F(ConversionDialogTest, ReturnElsewhereStillMeetsTheRedField)
{
    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("zz99999999999"));
    type("scaleXLineEdit", QStringLiteral("1.25"));
    window_test::ModalScript script;
    script.box();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(window_test::waitFor(script, [] { return true; }, 10000));
    ASSERT_EQ(script.boxes.size(), 1);
    EXPECT_EQ(script.boxes.first(),
              refusalBox("Delay (ms): Illegal delay value: 99999999999 is beyond -11930464.7 to 11930464.7 ms"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), child(&d, "delayLineEdit")) << "the red field gets the focus";
    EXPECT_EQ(text("scaleXLineEdit"), QStringLiteral("1.25")) << "the field Return was pressed in is committed";
    EXPECT_EQ(engine.delayPTS, 0);

    // Corrected, the same OK applies what the fields show.
    type("delayLineEdit", QStringLiteral("200"));
    click(&d, "okButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(engine.delayPTS, 18000);
    EXPECT_DOUBLE_EQ(engine.freeScaleX, 1.25);
}

// Every red field is named, in the form's order.
TEST_F(ConversionDialogTest, OkNamesEveryRedField)
{
    ConversionDialog &d = open();
    type("minTimeLineEdit", QStringLiteral("-1"));
    type("scaleYLineEdit", QStringLiteral("9"));
    const QStringList boxes = boxesOfOk(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Error!|Scale Y: Invalid y scaling factor: 9 is beyond 0.5 to 2\n"
                                            "Min Time (ms): Illegal value for minimum display time: -1 is beyond 0 "
                                            "to 11930464.7 ms\n\nNothing is applied while a field shows red."));
    EXPECT_TRUE(d.isVisible());
}

// A field that Restore or Reset fills holds a value the dialog takes: it is red no longer.
TEST_F(ConversionDialogTest, ResetTakesAwayTheRed)
{
    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("-"));
    ASSERT_EQ(base("delayLineEdit"), errorColor);
    click(&d, "resetButton");
    EXPECT_EQ(text("delayLineEdit"), QStringLiteral("0"));
    EXPECT_NE(base("delayLineEdit"), errorColor);
    click(&d, "okButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(ConversionDialogTest, TargetRateCommitMovesDelayAndMinimumTimeOntoItsFrames)
{
    engine.delayPTS = 10800;
    ConversionDialog &d = open();
    type("targetFramerateComboBox", QStringLiteral("ntsc"));
    EXPECT_EQ(base("targetFramerateComboBox"), warnColor) << "10800 ticks are no multiple of 3003";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(text("delayLineEdit"), QStringLiteral("133.467"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(engine.fpsTrg, 30000.0 / 1001.0);
    EXPECT_EQ(engine.delayPTS, 12012);
    EXPECT_EQ(engine.minTimePTS % 3003, 0);
}

// A delay asked for is shown as asked, yellow while the frames move it; another rate snaps it again
// from what was asked, once, as the command line snaps --delay 100 --fps-target 30p.
TEST_F(ConversionDialogTest, TheDelayIsShownAndHandedOverAsAskedFor)
{
    engine.setDelayPTS(9000);
    ASSERT_EQ(engine.delayPTS, 10800);
    ConversionDialog &d = open();
    EXPECT_EQ(text("delayLineEdit"), QStringLiteral("100"));
    EXPECT_EQ(base("delayLineEdit"), warnColor);
    type("targetFramerateComboBox", QStringLiteral("30p"));
    click(&d, "okButton");
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(engine.fpsTrg, 30000.0 / 1001.0);
    EXPECT_EQ(engine.delayPTS, 9009) << "three frames of 29.97 fps, not the four of snapping 120 ms again";
    EXPECT_EQ(engine.askedDelayPTS(), 9000);
}

TEST_F(ConversionDialogTest, OkWritesEveryOptionIntoTheEngine)
{
    engine.moveCaptions = true;
    ConversionDialog &d = open();
    d.enableOptionMove(true);
    click(&d, "convertResolutionCheckBox");
    auto *resolution = child<QComboBox>(&d, "resolutionComboBox");
    resolution->setFocus();
    QTest::keyClick(resolution, Qt::Key_Up);   // 1080p -> 1080p- (1440x1080)
    type("delayLineEdit", QStringLiteral("200"));
    type("scaleXLineEdit", QStringLiteral("1.25"));
    auto *forced = child<QComboBox>(&d, "forceFlagsComboBox");
    forced->setFocus();
    QTest::keyClick(forced, Qt::Key_Down);
    click(&d, "applyMoveAllSettingsCheckBox");
    click(&d, "okButton");

    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(engine.convertResolution);
    EXPECT_EQ(engine.resolutionTrg, Resolution::HD_1440x1080);
    EXPECT_EQ(engine.delayPTS, 18000);
    EXPECT_DOUBLE_EQ(engine.freeScaleX, 1.25);
    EXPECT_EQ(engine.forceAll, ForceAll::SET);
    EXPECT_FALSE(engine.moveCaptions) << "the enabled move box was unticked";
}

TEST_F(ConversionDialogTest, ResolutionFromTheFirstCaptionWhileConversionIsOff)
{
    ConversionDialog &d = open();
    EXPECT_EQ(child<QComboBox>(&d, "resolutionComboBox")->currentText(), QStringLiteral("1080p (1920x1080)"));
    EXPECT_FALSE(child(&d, "resolutionComboBox")->isEnabled());
    EXPECT_EQ(text("sourceFramerateComboBox"), QStringLiteral("23.976"));
    EXPECT_EQ(text("targetFramerateComboBox"), QStringLiteral("25"));
    EXPECT_FALSE(child(&d, "applyMoveAllSettingsCheckBox")->isEnabled());
}

TEST_F(ConversionDialogTest, WithoutFrameRateConversionOkPutsTheTimesOnTheSourceFrames)
{
    engine.convertFPS = false;
    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("100"));
    click(&d, "okButton");
    EXPECT_DOUBLE_EQ(engine.fpsTrg, 24000.0 / 1001.0);
    EXPECT_EQ(engine.delayPTS, 7507) << "the nearest of 24000/1001's frames, not first onto the 25 fps grid of the "
                                        "target box and then onto the source's";
    EXPECT_EQ(engine.minTimePTS, 45045);
}

struct EarlyDelayCase {
    const char *name;
    const char *typed;
    const char *named;   // the delay as the warning names it: in milliseconds, as the field shows it
};

class DelayBeforeTheFirstCaption : public ConversionDialogTest, public ::testing::WithParamInterface<EarlyDelayCase> {};

TEST_P(DelayBeforeTheFirstCaption, KeepsTheDialogOpenAndNamesTheDelayInMilliseconds)
{
    ConversionDialog &d = open();
    type("delayLineEdit", QString::fromUtf8(GetParam().typed));
    const QStringList boxes = boxesOfOk(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Warning!|First subpicture has timestamp of 00:00:01.000.\n"
                                            "Delay value of %1 is insufficient to correct this.")
                                 .arg(QString::fromUtf8(GetParam().named)));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(engine.delayPTS, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayBeforeTheFirstCaption, ::testing::Values(
    EarlyDelayCase{"onAFrame", "-2000", "-2000 ms"},
    EarlyDelayCase{"movedToAFrame", "-1999", "-1999 ms (-2000 ms on the frames of 25 fps)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Captions at 1 s and, stored after it, at 0.5 s: the load puts the one at 0.5 s first, and a delay
// of -0.6 s moves it before 0, which the export refuses.
TEST_F(ConversionDialogTest, DelayThatMovesACaptionStoredLaterBeforeZeroKeepsTheDialogOpen)
{
    XmlSource xml(QStringLiteral("576i"), QStringLiteral("25"));
    xml.add(solidImage(40, 20, qRgba(255, 255, 255, 255)), 100, 500, QStringLiteral("00:00:01:00"),
            QStringLiteral("00:00:02:00"));
    xml.add(solidImage(40, 20, qRgba(255, 255, 255, 255)), 100, 500, QStringLiteral("00:00:00:12"),
            QStringLiteral("00:00:00:20"));
    ASSERT_EQ(loadStream(engine, xml.write()), QString());
    ASSERT_EQ(engine.getNumFrames(), 2);
    ASSERT_LT(engine.getSubPictureSrc(0)->startTime, engine.getSubPictureSrc(1)->startTime);
    engine.convertFPS = false;
    engine.setFPSTrg(25.0);

    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("-600"));
    const QStringList boxes = boxesOfOk(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Warning!|First subpicture has timestamp of 00:00:00.480.\n"
                                            "Delay value of -600 ms is insufficient to correct this."));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.captionMovedBeforeZero(false, engine.fpsSrc, 25.0, -54000), 0) << "the export's own rule";

    type("delayLineEdit", QStringLiteral("-480"));
    click(&d, "okButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(engine.delayPTS, -43200);
}

// The frame-rate change shortens the times first: the first caption's raw start of 1 s holds a
// delay of -980 ms, but converted from 24000/1001 to 25 it starts at 959 ms.
TEST_F(ConversionDialogTest, DelayIsCheckedAgainstTheTimesAfterTheFrameRateChange)
{
    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("-980"));
    const QStringList boxes = boxesOfOk(d);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Warning!|First subpicture has timestamp of 00:00:01.000.")))
        << qPrintable(boxes.first());
    EXPECT_TRUE(d.isVisible());
}

TEST_F(ConversionDialogTest, CancelAndEscapeWriteNothing)
{
    for (const bool escape : {false, true}) {
        ConversionDialog &d = open();
        type("delayLineEdit", QStringLiteral("400"));
        click(&d, "scaleCheckBox");
        if (escape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            click(&d, "cancelButton");
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(engine.delayPTS, 0);
        EXPECT_TRUE(engine.applyFreeScale);
    }
}

TEST_F(ConversionDialogTest, StoreWritesTheSettingsFileAndRestoreReadsItBack)
{
    ConversionDialog &d = open();
    click(&d, "convertResolutionCheckBox");   // to PAL below
    auto *resolution = child<QComboBox>(&d, "resolutionComboBox");
    resolution->setCurrentIndex(1);
    type("delayLineEdit", QStringLiteral("80"));
    type("minTimeLineEdit", QStringLiteral("700.9"));
    type("scaleYLineEdit", QStringLiteral("1.5"));
    click(&d, "storeButton");

    QSettings stored(settings.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(stored.value(QStringLiteral("convertFPS")).toBool());
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("fpsSrc")).toDouble(), 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("fpsTrg")).toDouble(), 25.0);
    EXPECT_EQ(stored.value(QStringLiteral("delayPTS")).toInt(), 7200);
    EXPECT_EQ(stored.value(QStringLiteral("minTimePTS")).toInt(), 64800) << "700 whole milliseconds on a 25 fps frame";
    EXPECT_EQ(stored.value(QStringLiteral("resolutionTrg")).toString(), QStringLiteral("PAL (720x576)"));
    EXPECT_TRUE(stored.value(QStringLiteral("applyFreeScale")).toBool());
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("freeScaleY")).toDouble(), 1.5);
    EXPECT_EQ(engine.delayPTS, 0) << "Store writes nothing into the engine";

    click(&d, "resetButton");
    EXPECT_EQ(text("delayLineEdit"), QStringLiteral("0"));
    EXPECT_EQ(text("minTimeLineEdit"), QStringLiteral("500"));
    EXPECT_EQ(text("targetFramerateComboBox"), QStringLiteral("23.976"));
    EXPECT_FALSE(child<QCheckBox>(&d, "scaleCheckBox")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(&d, "fixTooShortFramesCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&d, "convertResolutionCheckBox")->isChecked()) << "Reset leaves resolution";

    click(&d, "restoreButton");
    EXPECT_EQ(text("delayLineEdit"), QStringLiteral("80"));
    EXPECT_EQ(text("minTimeLineEdit"), QStringLiteral("720"));
    EXPECT_EQ(text("targetFramerateComboBox"), QStringLiteral("25"));
    EXPECT_EQ(text("scaleYLineEdit"), QStringLiteral("1.5"));
    EXPECT_TRUE(child<QCheckBox>(&d, "scaleCheckBox")->isChecked());
    EXPECT_EQ(resolution->currentIndex(), 1);
}

struct UnusableCase {
    const char *name;
    const char *key;
    QVariant stored;
};

class ConversionDialogRestore : public ConversionDialogTest, public ::testing::WithParamInterface<UnusableCase> {};

// A stored value the conversion cannot take counts as absent: the engine's own value comes back.
TEST_P(ConversionDialogRestore, IgnoresAStoredValueItCannotUse)
{
    settings.setValue(QStringLiteral("convertResolution"), true);
    settings.setValue(QStringLiteral("convertFPS"), true);
    settings.setValue(QString::fromUtf8(GetParam().key), GetParam().stored);
    engine.resolutionTrg = Resolution::NTSC;
    engine.delayPTS = 3600;
    ConversionDialog &d = open();
    type("targetFramerateComboBox", QStringLiteral("50"));
    type("delayLineEdit", QStringLiteral("400"));
    click(&d, "convertResolutionCheckBox");
    child<QComboBox>(&d, "resolutionComboBox")->setCurrentIndex(int(Resolution::HD_720));
    click(&d, "restoreButton");
    const QByteArray key = GetParam().key;
    if (key == "fpsTrg") {
        EXPECT_EQ(text("targetFramerateComboBox"), QStringLiteral("25"));
    } else if (key == "delayPTS") {
        EXPECT_EQ(text("delayLineEdit"), QStringLiteral("40"));
    } else {
        EXPECT_EQ(child<QComboBox>(&d, "resolutionComboBox")->currentIndex(), int(Resolution::NTSC));
    }
    click(&d, "okButton");
    EXPECT_GT(engine.fpsTrg, 0.0);
    EXPECT_LE(engine.fpsTrg, SubtitleProcessor::maxFrameRate);
    EXPECT_LE(std::abs(engine.delayPTS), SubtitleProcessor::maxOptionTicks);
    EXPECT_GE(int(engine.resolutionTrg), 0);
    EXPECT_LT(int(engine.resolutionTrg), resolutionCount);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionDialogRestore, ::testing::Values(
    UnusableCase{"rateZero", "fpsTrg", 0},
    UnusableCase{"rateNoNumber", "fpsTrg", QStringLiteral("fast")},
    UnusableCase{"rateAboveMaximum", "fpsTrg", 5000.0},
    UnusableCase{"unknownResolution", "resolutionTrg", QStringLiteral("4K (3840x2160)")},
    UnusableCase{"delayBeyondTicks", "delayPTS", 2000000000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversionDialogTest, ChosenResolutionSetsItsRateOnlyWhenTheTargetRateFollows)
{
    for (const bool keepFps : {true, false}) {
        engine.keepFps = keepFps;
        ConversionDialog &d = open();
        click(&d, "convertResolutionCheckBox");
        child<QComboBox>(&d, "resolutionComboBox")->setCurrentIndex(int(Resolution::NTSC));
        EXPECT_EQ(text("targetFramerateComboBox"), keepFps ? QStringLiteral("25") : QStringLiteral("29.97")) << keepFps;
        click(&d, "cancelButton");
    }
}

TEST_F(ConversionDialogTest, WithoutCaptionsOkAcceptsAndWritesNothing)
{
    engine.close();
    ConversionDialog &d = open();
    type("delayLineEdit", QStringLiteral("400"));
    click(&d, "okButton");
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(child<QComboBox>(&d, "resolutionComboBox")->currentIndex(), int(Resolution::PAL));
}

TEST_F(ConversionDialogTest, CannotBeResizedAndOkIsTheDefaultButton)
{
    ConversionDialog &d = open();
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_TRUE(child<QPushButton>(&d, "okButton")->isDefault());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Conversion Options"));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
}

// ---- the same delay and minimum time typed in the dialog and given to the command line ----------

struct FacesCase {
    const char *name;
    const char *targetRate;    // typed into the target box and given as --fps-target; "" keeps the source's
    const char *delay;         // milliseconds
    const char *minimumTime;   // milliseconds
};

void PrintTo(const FacesCase &c, std::ostream *os)
{
    *os << c.name;
}

// The window's face: the sample loaded as the window loads it, the dialog driven by keys (the delay
// typed before the rate, so the rate's change reaches a typed delay), OK, then the engine's export.
class BothFaces : public ::testing::TestWithParam<FacesCase> {
protected:
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("pictova++.ini")), QSettings::IniFormat};
    QWidget window;
    SubtitleProcessor engine{&window, &settings, false};
};

TEST_P(BothFaces, WriteTheSameFilesWithTheDelaySnappedOnceToTheConversionsRate)
{
    const FacesCase &c = GetParam();
    ASSERT_TRUE(dir.isValid());
    const QString rate = QString::fromUtf8(c.targetRate);
    const QString delay = QString::fromUtf8(c.delay);
    const QString minimumTime = QString::fromUtf8(c.minimumTime);

    QStringList arguments{QStringLiteral("--delay"), delay, QStringLiteral("--minimum-time"), minimumTime};
    if (!rate.isEmpty())
        arguments << QStringLiteral("--fps-target") << rate;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("cli")));
    arguments << QStringLiteral("-o") << dir.filePath(QStringLiteral("cli/movie.sup")) << sampleStream();
    const cli_test::RunResult cli = cli_test::runProgram(arguments, dir.filePath(QStringLiteral("cli")));
    ASSERT_EQ(cli.exitCode, 0) << qPrintable(cli.err);

    ASSERT_EQ(loadStream(engine, sampleStream()), QString());
    ConversionDialog dialog(&window, &engine, &settings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    typeInto(&dialog, "delayLineEdit", delay);
    click(&dialog, "fixTooShortFramesCheckBox");
    typeInto(&dialog, "minTimeLineEdit", minimumTime);
    if (!rate.isEmpty()) {
        click(&dialog, "changeFrameRateCheckBox");
        typeInto(&dialog, "targetFramerateComboBox", rate);
    }
    click(&dialog, "okButton");
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // Snapped once, to the nearest frame of the rate the conversion uses.
    QString rateText = rate;
    const double used = rate.isEmpty() ? 24000.0 / 1001.0 : getFPS(rateText);
    const int asked = int(std::trunc(delay.toDouble() * 90.0));
    EXPECT_DOUBLE_EQ(engine.fpsTrg, used);
    EXPECT_EQ(engine.delayPTS, SubtitleProcessor::syncTimePTS(asked, used));
    EXPECT_EQ(engine.minTimePTS, SubtitleProcessor::syncTimePTS(int(std::trunc(minimumTime.toDouble() * 90.0)), used));
    EXPECT_TRUE(cli.outLines().contains(
        QStringLiteral("OPTION: Set delay to %1").arg(QString::number(engine.delayPTS / 90.0, 'g', 6))))
        << qPrintable(cli.out);
    EXPECT_TRUE(cli.outLines().contains(
        QStringLiteral("OPTION: Set minimum display time to %1").arg(QString::number(engine.minTimePTS / 90.0, 'g', 6))))
        << qPrintable(cli.out);

    engine.scanSubtitles();
    engine.setOutputMode(OutputMode::SUP_BD);
    const QString byWindow = dir.filePath(QStringLiteral("window.sup"));
    engine.writeSub(byWindow);
    const QByteArray written = readFile(byWindow);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_TRUE(written == readFile(dir.filePath(QStringLiteral("cli/movie.sup")))) << "the two faces differ";

    // The first caption (at 1 s in the source) moved by the applied delay.
    const double factor = rate.isEmpty() ? 1.0 : (24000.0 / 1001.0) / used;
    cli_test::LoadedStream back(dir.filePath(QStringLiteral("cli/movie.sup")));
    ASSERT_EQ(back.captions(), 12);
    const int converted = int(factor * 90000 + 0.5);
    EXPECT_NEAR(back.engine.getSubPictureSrc(0)->startTime, converted + engine.delayPTS, 90000.0 / used);
}

INSTANTIATE_TEST_SUITE_P(Table, BothFaces, ::testing::Values(
    FacesCase{"sourceRate300", "", "300", "300"},
    FacesCase{"sourceRateNegative", "", "-200", "2000"},
    FacesCase{"sourceRateFraction", "", "1234.5", "777"},
    FacesCase{"pal300", "25", "300", "300"},
    FacesCase{"palNegative", "25", "-200", "2000"},
    FacesCase{"palFraction", "25", "1234.5", "777"},
    FacesCase{"ntsc300", "29.97", "300", "300"},
    FacesCase{"ntscNegative", "29.97", "-200", "2000"},
    FacesCase{"ntscFraction", "29.97", "1234.5", "777"},
    FacesCase{"rate23975_300", "23.975", "300", "300"},
    FacesCase{"rate23975Negative", "23.975", "-200", "2000"},
    FacesCase{"rate23975Fraction", "23.975", "1234.5", "777"},
    FacesCase{"rate50_300", "50", "300", "300"},
    FacesCase{"rate50Negative", "50", "-200", "2000"},
    FacesCase{"rate50Fraction", "50", "1234.5", "777"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
