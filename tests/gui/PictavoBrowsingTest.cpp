// The window's caption browsing and conversion controls, driven by keys and the mouse: the caption box,
// Ctrl+PageUp/PageDown, the control strip, the Settings toggles and the caption dialogs opened from the window.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "core/SubPicture.h"
#include "gui/ElidingLabel.h"
#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "gui/dialogs/MoveDialog.h"
#include "tests/gui/PictavoWindow.h"
#include "support/OutOfMemoryStream.h"

using namespace window_test;

namespace {

// The background a box gets while its text is refused; errorShown compares the palette with
// exactly this colour.
const QColor errorColour(225, 172, 172);

// The sample with its white text turned red in every palette segment: Cr raised, Cb lowered, so
// that swapping the two changes what is drawn.
QByteArray colouredSample()
{
    QByteArray stream = readFile(sampleStream());
    // Walks the stream segment by segment. A header takes 13 bytes, with the type at offset 10 and
    // the data size, high byte first, at 11 and 12. Size bytes 0x01 0x02 mean 258 bytes of data,
    // so the next header starts 271 bytes on. An incomplete header at the end stops the loop.
    for (int at = 0; at + 13 <= stream.size();) {
        const int type = uchar(stream[at + 10]);
        const int size = uchar(stream[at + 11]) << 8 | uchar(stream[at + 12]);
        const int data = at + 13;
        if (type == 0x14) {
            // Palette id and version, then entries of id, Y, Cr, Cb, alpha.
            for (int entry = data + 2; entry + 5 <= data + size; entry += 5) {
                // Only entries with a Y above 100 are recoloured; the dark ones keep their colour.
                // The bytes are overwritten in place, so sizes and offsets stay valid for the rest
                // of the walk.
                if (uchar(stream[entry + 1]) > 100) {
                    stream[entry + 2] = char(220);
                    stream[entry + 3] = char(60);
                }
            }
        }
        at = data + size;
    }
    return stream;
}

// Common base of the tests here. A test loads a stream, works the controls with real key and mouse
// events, then calls expectShown to compare what the window displays with a fresh conversion by
// the engine.
class PictavoBrowsing : public WindowTest {
protected:
    // Shows the window with these settings stored, loads file by a drop and accepts the conversion options.
    void load(const QString &file, const std::map<QString, QString> &stored = {})
    {
        show([&](Pictavo &) {
            // The object lives only inside the callback; its destructor writes the values to the
            // ini file.
            QSettings settings(QString::fromUtf8(iniName), QSettings::IniFormat);
            for (const auto &[key, value] : stored)
                settings.setValue(key, value);
        });
        // The answers must be in place before run, because the drop opens modal dialogs and does
        // not return until they are closed.
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
        run(script, [&] { drop(file); });
        // A failed ASSERT leaves only this function, not the test that called it. The test then
        // runs on without captions.
        ASSERT_GT(captionCount(), 0);
    }
    void loadSample(const std::map<QString, QString> &stored = {})
    {
        load(copyIn(sampleStream(), QStringLiteral("sample.sup")), stored);
    }

    QComboBox *box(const char *name) { return child<QComboBox>(window.get(), name); }
    EditPane *pane() { return child<EditPane>(window.get(), "subtitleImage"); }
    // Returns a null image when the view has none, so a test can compare the result with QImage()
    // and need not handle a pointer. The value also stays usable after the view has moved on to
    // another caption, which the before and after comparisons rely on.
    QImage shownTarget()
    {
        const QImage *image = child<ZoomableImageArea>(window.get(), "targetImage")->getImage();
        return image ? *image : QImage();
    }
    QImage shownSource()
    {
        const QImage *image = child<ZoomableImageArea>(window.get(), "sourceImage")->getImage();
        return image ? *image : QImage();
    }
    bool errorShown(const char *name) { return box(name)->palette().color(QPalette::Base) == errorColour; }

    // Opens the box's list from the keyboard and chooses the first item that starts with text: Home,
    // Down to it, Return.
    void chooseItem(const char *name, const QString &text)
    {
        QComboBox *combo = box(name);
        // The first match wins, so "1" finds the item "1" and not "10". The index found is also
        // the number of Down presses needed from the top: "12" is item 11 and takes eleven.
        const int item = combo->findText(text, Qt::MatchStartsWith);
        ASSERT_GE(item, 0) << name << " has no " << qPrintable(text);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView *list = combo->view();
        // The list is a window of its own. Keys sent before it is exposed might not reach it, so
        // the test waits here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window())) << name;
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < item; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_FALSE(list->window()->isVisible()) << name;
    }
    // Selects the box's text and types keys over it (none: the text is deleted).
    void typeInto(const char *name, const QString &keys)
    {
        // Works for editable boxes only, as the others have no line edit. Keys arrive one at a
        // time and the box reacts to each, so typing "12" passes through "1" first. Expected
        // values in the tests have to allow for such intermediate texts.
        QLineEdit *edit = box(name)->lineEdit();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (keys.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            QTest::keyClicks(edit, keys);
    }
    void pressOnWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QTest::keyClick(window.get(), key, modifiers);
    }

    // Both views, the preview pane and the info lines show caption index as the engine converts it now.
    void expectShown(int index)
    {
        // The index is zero-based while the box shows numbers from 1, so the caption numbered 7 is
        // checked with expectShown(6). The caption has to be decodable, because the images fetched
        // below are dereferenced without a check.
        EXPECT_EQ(window->subIndex, index);
        EXPECT_EQ(sourceInfo(), engine().getSrcInfoStr(index));
        EXPECT_EQ(targetInfo(), engine().getTrgInfoStr(index));
        // Converts the caption again, so that the images fetched next belong to this index and to
        // the current settings. It must come before both getters. The images they return are owned
        // here and freed by the unique_ptrs.
        engine().convertSup(index, index + 1, engine().getNumFrames());
        const std::unique_ptr<QImage> target(engine().getTrgImage());
        const std::unique_ptr<QImage> source(engine().getSrcImage());
        EXPECT_EQ(shownTarget(), *target) << "caption " << index;
        EXPECT_EQ(shownSource(), *source) << "caption " << index;
        ASSERT_NE(pane()->getImage(), nullptr);
        EXPECT_EQ(*pane()->getImage(), *target);
        // The pane never places the caption above the crop offset: with a target offset of 10 and
        // a crop offset of 30 it stands at 30.
        EXPECT_EQ(pane()->getOfsY(), std::max(engine().getTrgOfsY(index), engine().cropOfsY));
    }

    // The vertical offsets of the target captions in caption order, taken as a snapshot so that a
    // move can be checked for all captions at once.
    std::vector<int> captionYs()
    {
        std::vector<int> ys;
        for (int i = 0; i < engine().getNumFrames(); ++i)
            ys.push_back(engine().getSubPictureTrg(i)->getYOffset());
        return ys;
    }
};

} // namespace

// --- Choosing the caption ---------------------------------------------------------------------------

TEST_F(PictavoBrowsing, ChoosingFromTheListShowsThatCaption)
{
    loadSample();
    expectShown(0);
    // Item 7 is the only one of the twelve that starts with "7", and its index is 6.
    chooseItem("subtitleNumberComboBox", QStringLiteral("7"));
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 6);
    expectShown(6);
    chooseItem("subtitleNumberComboBox", QStringLiteral("12"));
    expectShown(11);
    // Up and Down in the box step through the list.
    QTest::keyClick(box("subtitleNumberComboBox"), Qt::Key_Up);
    expectShown(10);
}

// One text typed into the number box, with the caption and the error mark it should lead to. A
// backspace in keys divides the typing into two steps, with a check for the error mark in between.
struct TypedCase {
    const char *name;
    const char *keys;   // typed over the box's selected text; empty: the text deleted
    int shown;          // index shown afterwards; the list selects item 3 (index 2) throughout
    bool error;
};

const TypedCase typedCases[] = {
    {"number", "7", 6, false},
    {"leadingZero", "07", 6, false},
    {"last", "12", 11, false},
    {"empty", "", 2, true},
    {"zero", "0", 2, true},
    {"loneSign", "+", 2, true},
    // "1" shows the first caption; "13" names none of the twelve and changes nothing.
    {"beyondTheCount", "13", 0, true},
    {"zeroThenNumber", "0\b5", 4, false},
};

class PictavoTypedNumber : public PictavoBrowsing, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(PictavoTypedNumber, ShowsTheCaptionOrMarksTheText)
{
    const TypedCase &c = GetParam();
    loadSample();
    chooseItem("subtitleNumberComboBox", QStringLiteral("3"));
    const QString keys = QString::fromLatin1(c.keys);
    // Without a backspace indexOf returns -1, and left(-1) gives the whole text, so the same call
    // serves both kinds of case. For "0\b5" it types "0", which must be refused, then erases it
    // and types "5", which shows index 4.
    const qsizetype erase = keys.indexOf(QLatin1Char('\b'));
    typeInto("subtitleNumberComboBox", keys.left(erase));
    if (erase >= 0) {
        EXPECT_TRUE(errorShown("subtitleNumberComboBox"));
        QTest::keyClick(box("subtitleNumberComboBox")->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(box("subtitleNumberComboBox")->lineEdit(), keys.mid(erase + 1));
    }
    EXPECT_EQ(errorShown("subtitleNumberComboBox"), c.error);
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 2) << "typing moves no selection";
    EXPECT_EQ(captionCount(), 12);
    expectShown(c.shown);
    // A refused number is reported by the colour of the box alone; nothing goes to the log.
    EXPECT_FALSE(console().contains(QStringLiteral("ERROR")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoTypedNumber, ::testing::ValuesIn(typedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoBrowsing, ReturnAfterATypedNumberSelectsItAndAddsNoItem)
{
    loadSample();
    // Typing alone shows the caption but leaves the selection where it was. Return is what moves
    // the selection, here to index 8.
    typeInto("subtitleNumberComboBox", QStringLiteral("9"));
    QTest::keyClick(box("subtitleNumberComboBox")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 8);
    expectShown(8);
    // A number written another way names no item; it shows its caption and stays out of the list.
    typeInto("subtitleNumberComboBox", QStringLiteral("04"));
    QTest::keyClick(box("subtitleNumberComboBox")->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(captionCount(), 12);
    expectShown(3);
}

TEST_F(PictavoBrowsing, ControlPageKeysStepThroughTheCaptionsAndStopAtTheEnds)
{
    show();
    // Pressed before any stream is loaded, when there is no caption to convert. The index has to
    // stay at 0.
    pressOnWindow(Qt::Key_PageDown);
    EXPECT_EQ(window->subIndex, 0) << "nothing loaded: nothing to step to";

    loadSample();
    pressOnWindow(Qt::Key_PageUp);
    expectShown(0);
    pressOnWindow(Qt::Key_PageDown);
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 1);
    expectShown(1);
    // Neither key press may step: one lacks Control, the other adds Shift. Had either been
    // accepted, the index would have left 1.
    pressOnWindow(Qt::Key_PageDown, Qt::NoModifier);
    pressOnWindow(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->subIndex, 1) << "only Control with nothing else";

    chooseItem("subtitleNumberComboBox", QStringLiteral("12"));
    pressOnWindow(Qt::Key_PageDown);
    expectShown(11);
    pressOnWindow(Qt::Key_PageUp);
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 10);
    expectShown(10);
}

// Keys go where a person's keys go: to the widget with the keyboard focus.
TEST_F(PictavoBrowsing, KeysStepFromTheCaptionATypedNumberShows)
{
    loadSample();
    chooseItem("subtitleNumberComboBox", QStringLiteral("4"));
    QComboBox *numbers = box("subtitleNumberComboBox");
    numbers->setFocus();
    // An editable box can hand the keyboard focus to its line edit, so both are accepted. The keys
    // below go to whichever has it, which also tests that the shortcuts work from inside the box.
    QWidget *focus = window->focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_TRUE(focus == numbers || focus == numbers->lineEdit());
    const auto typeOver = [&](const char *digits) {
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, QString::fromLatin1(digits));
    };

    // The selection is still item 4 while the typed 9 shows index 8. The step must start from the
    // caption shown and reach index 9; starting from the selection would give index 4.
    typeOver("9");
    expectShown(8);
    QTest::keyClick(focus, Qt::Key_PageDown, Qt::ControlModifier);
    expectShown(9);
    EXPECT_EQ(numbers->currentIndex(), 9);
    EXPECT_EQ(numbers->currentText(), QStringLiteral("10"));

    // The same rule for the other keys. "3" shows index 2 and PageUp leads to 1; "6" shows index
    // 5, from which Down leads to 6 and Up to 4.
    typeOver("3");
    QTest::keyClick(focus, Qt::Key_PageUp, Qt::ControlModifier);
    expectShown(1);
    typeOver("6");
    QTest::keyClick(focus, Qt::Key_Down);
    expectShown(6);
    typeOver("6");
    QTest::keyClick(focus, Qt::Key_Up);
    expectShown(4);

    // The item selected already is the one after the caption typed: it is shown, named in the box again.
    chooseItem("subtitleNumberComboBox", QStringLiteral("5"));
    // Typing "4" shows index 3 while index 4 stays selected. The step then sets the index the box
    // already has, for which QComboBox sends no change signal, so the display must not depend on
    // that signal.
    typeOver("4");
    expectShown(3);
    QTest::keyClick(focus, Qt::Key_PageDown, Qt::ControlModifier);
    expectShown(4);
    EXPECT_EQ(numbers->currentText(), QStringLiteral("5"));
    EXPECT_FALSE(errorShown("subtitleNumberComboBox"));

    // At the ends nothing moves.
    typeOver("12");
    QTest::keyClick(focus, Qt::Key_PageDown, Qt::ControlModifier);
    expectShown(11);
    typeOver("1");
    QTest::keyClick(focus, Qt::Key_Up);
    expectShown(0);
}

TEST_F(PictavoBrowsing, ARefusedEntryGoesWithTheNextLoad)
{
    loadSample();
    // An empty text is refused in both boxes, which leaves two error marks for the next load to
    // clear.
    typeInto("alphaThresholdComboBox", QString());
    typeInto("subtitleNumberComboBox", QString());
    ASSERT_TRUE(errorShown("alphaThresholdComboBox"));
    ASSERT_TRUE(errorShown("subtitleNumberComboBox"));
    // Read after the refused entry, so it is the threshold the engine still holds and the text the
    // box has to return to.
    const int alpha = engine().alphaThreshold;

    ModalScript script;
    script.alwaysAnswer(QStringLiteral("Warnings!"));
    acceptConversion(script);
    run(script, [&] { drop(copyIn(sampleStream(), QStringLiteral("again.sup"))); });
    EXPECT_FALSE(errorShown("alphaThresholdComboBox"));
    EXPECT_FALSE(errorShown("subtitleNumberComboBox"));
    EXPECT_EQ(box("alphaThresholdComboBox")->currentText(), QString::number(alpha));
    EXPECT_EQ(box("subtitleNumberComboBox")->currentText(), QStringLiteral("1"));
}

TEST_F(PictavoBrowsing, InfoLinesThatDoNotFitEndInAnEllipsis)
{
    loadSample();
    // The checks below hold for this width only, so a different start size stops the test here.
    ASSERT_EQ(window->width(), 784);
    // Gives the event loop time to lay out the window and paint the label before its text is
    // measured.
    QTest::qWait(20);
    auto *line = child<ElidingLabel>(window.get(), "targetInfoLabel");
    EXPECT_EQ(line->text(), engine().getTrgInfoStr(0)) << "the whole line is kept";
    // Guards the test itself: if the line fitted, there would be no ellipsis to look for.
    ASSERT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width())
        << "the line is longer than the window is wide";
    EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << qPrintable(line->shownText());
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->shownText()), line->contentsRect().width());
    EXPECT_EQ(window->minimumSizeHint().width() <= 784, true) << "a long line does not widen the window";

    // Wide enough for the whole line, so the shortened text must be replaced by the full one after
    // a resize too.
    window->resize(1800, 700);
    QTest::qWait(20);
    EXPECT_EQ(line->shownText(), line->text());
}

// At the window's smallest width every box of the control strip shows each of its texts whole: the
// edit field the style gives the box is as wide as the text (a box clips what does not fit).
TEST_F(PictavoBrowsing, ControlStripBoxesShowTheirLongestTextsAtTheSmallestWidth)
{
    loadSample();
    ASSERT_EQ(window->width(), 784);
    QTest::qWait(20);
    // The texts to be measured for each box. The thresholds are represented by a three-digit
    // number and the caption number by five digits, more than the sample needs.
    const std::map<const char *, QStringList> boxes = {
        {"outputFormatComboBox", {"SUB/IDX", "SUP/IFO", "SUP(BD)", "XML/PNG"}},
        {"paletteComboBox", {"keep existing", "create new", "dithered"}},
        {"filterComboBox", {"Bilinear", "Bicubic-Spline", "Lanczos3", "Mitchell"}},
        {"alphaThresholdComboBox", {"255"}},
        {"medLowThresholdComboBox", {"255"}},
        {"hiMedThresholdComboBox", {"255"}},
        {"subtitleNumberComboBox", {"99999"}},
    };
    for (const auto &[name, texts] : boxes) {
        QComboBox *combo = box(name);
        // The option is filled by hand to ask the style for the area of the edit field. initFrom
        // copies only general widget state, so editable has to be set separately, as a style may
        // lay out the two kinds of box differently.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (const QString &text : texts)
            EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(text)) << name << ": " << qPrintable(text);
    }
}

TEST_F(PictavoBrowsing, RunningOutOfMemoryForTheShownCaptionIsShownInTheErrorBox)
{
    loadSample();
    const QString info = targetInfo();
    // Wraps the stream the engine already reads from and takes its place. This happens after
    // loading, so the first caption is converted normally and only the step to the second one
    // fails.
    auto stream = std::make_shared<OutOfMemoryStream>(engine().substream);
    engine().substream = stream;
    stream->failing = true;
    ModalScript script;
    script.box();
    run(script, [this] { QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier); });
    ASSERT_EQ(script.boxes.size(), 1);
    EXPECT_TRUE(script.boxes.first().startsWith(QStringLiteral("Error!|Not enough memory"))) << qPrintable(script.boxes.first());
    // A recorded box reads "title|message". mid(7) cuts off "Error!|", seven characters, and
    // leaves the message, which has to be the last entry in the log.
    EXPECT_TRUE(console().endsWith(QStringLiteral("ERROR: ") + script.boxes.first().mid(7) + QLatin1Char('\n')));
    // Caption 1 does not stand under the number 2.
    EXPECT_EQ(targetInfo(), engine().getTrgInfoStr(1));
    EXPECT_NE(targetInfo(), info);
    EXPECT_EQ(shownTarget(), QImage());
    EXPECT_EQ(child<ZoomableImageArea>(window.get(), "targetImage")->text(), QStringLiteral("Caption 2 could not be decoded"));

    // The window goes on: with memory again, the next step shows its caption.
    stream->failing = false;
    // The failed step still made index 1 the current one, so the next step must arrive at index 2.
    QTest::keyClick(window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    expectShown(2);
}

TEST_F(PictavoBrowsing, ACaptionThatCannotBeDecodedIsShownAsSuch)
{
    // A BDN XML stream whose fifth image is gone.
    const QString xml = writeStream(sampleStream(), path(QStringLiteral("bdn.xml")), OutputMode::XML);
    QStringList images;
    // Picks the image file names out of the XML: text between two tags that ends in .png.
    const QRegularExpression png(QStringLiteral(">([^<>]+\\.png)<"));
    for (auto match = png.globalMatch(QString::fromUtf8(readFile(xml))); match.hasNext();)
        images << match.next().captured(1);
    // One image for each of the twelve captions, in order, so that element 4 is the image of
    // caption 5. The file is removed before loading, and the load must still succeed because the
    // first caption is intact.
    ASSERT_EQ(images.size(), 12);
    ASSERT_TRUE(QFile::remove(path(images.at(4))));
    load(xml);
    expectShown(0);

    // Used in place of expectShown for this caption, since there is no converted image to compare
    // with. It is called twice, after reaching the caption by typing and by key.
    const auto expectShownAsUndecodable = [&] {
        EXPECT_EQ(window->subIndex, 4);
        EXPECT_EQ(shownSource(), QImage()) << "no image of another caption";
        EXPECT_EQ(shownTarget(), QImage());
        EXPECT_EQ(pane()->getImage(), nullptr);
        for (const char *view : {"sourceImage", "targetImage"}) {
            EXPECT_EQ(child<ZoomableImageArea>(window.get(), view)->text(), QStringLiteral("Caption 5 could not be decoded"))
                << view;
        }
        // Its own times and place, as its records give them.
        EXPECT_EQ(sourceInfo(), engine().getSrcInfoStr(4));
        EXPECT_EQ(targetInfo(), engine().getTrgInfoStr(4));
        // Makes the two checks above count: if captions 1 and 5 had the same info line, one left
        // over from caption 1 would pass unnoticed.
        EXPECT_NE(engine().getSrcInfoStr(4), engine().getSrcInfoStr(0));
    };
    ModalScript typed;
    typed.box();
    // The typed digit triggers the conversion inside run, so the error box it opens is met by the
    // script.
    run(typed, [this] { typeInto("subtitleNumberComboBox", QStringLiteral("5")); });
    ASSERT_EQ(typed.boxes.size(), 1);
    EXPECT_TRUE(typed.boxes.first().startsWith(QStringLiteral("Error!|"))) << qPrintable(typed.boxes.first());
    EXPECT_TRUE(typed.boxes.first().contains(images.at(4))) << "the image named";
    EXPECT_TRUE(console().endsWith(QStringLiteral("ERROR: ") + typed.boxes.first().mid(7) + QLatin1Char('\n')))
        << "the log says why";
    expectShownAsUndecodable();

    // The next caption shows as ever; back on the fifth by the keys, it is shown as such again.
    pressOnWindow(Qt::Key_PageDown);
    expectShown(5);
    // The message has to go once a caption can be drawn again.
    EXPECT_EQ(child<ZoomableImageArea>(window.get(), "sourceImage")->text(), QString());
    ModalScript stepped;
    stepped.box();
    // Coming back tries the decoding again, so a second box appears; the failure is not passed
    // over silently the second time.
    run(stepped, [this] { pressOnWindow(Qt::Key_PageUp); });
    EXPECT_EQ(stepped.boxes.size(), 1);
    expectShownAsUndecodable();
}

// --- The control strip and the Settings toggles ------------------------------------------------------

struct ControlCase {
    const char *name;
    const char *outputMode;   // stored before the start
    const char *box;
    const char *text;         // found in the box's list, or typed when typed is set
    bool typed;
    // Checks that the setting has reached the engine, apart from the comparison of the images.
    std::function<void(SubtitleProcessor &)> expectEngine;
};

// The sample is scaled to the PAL frame, so that the filter and the palette make a difference.
const ControlCase controlCases[] = {
    {"paletteMode", "SUP(BD)", "paletteComboBox", "create", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.paletteMode, PaletteMode::CREATE_NEW); }},
    {"filter", "SUB/IDX", "filterComboBox", "Lanczos3", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.filterIndex, 6); }},
    {"alphaThresholdChosen", "SUB/IDX", "alphaThresholdComboBox", "250", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.alphaThreshold, 250); }},
    {"alphaThresholdTyped", "SUB/IDX", "alphaThresholdComboBox", "10", true,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.alphaThreshold, 10); }},
    {"hiMedThreshold", "SUB/IDX", "hiMedThresholdComboBox", "250", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.luminanceThreshold.value(0), 250); }},
    {"medLowThreshold", "SUB/IDX", "medLowThresholdComboBox", "5", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.luminanceThreshold.value(1), 5); }},
    {"outputFormat", "SUB/IDX", "outputFormatComboBox", "SUP(BD)", false,
     [](SubtitleProcessor &e) { EXPECT_EQ(e.outputMode, OutputMode::SUP_BD); }},
};

// Runs one test body for each control of the strip. A new control needs only a row with a setting
// that changes the picture of caption 4.
class PictavoControl : public PictavoBrowsing, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(PictavoControl, ReconvertsTheShownCaption)
{
    const ControlCase &c = GetParam();
    loadSample({{QStringLiteral("outputMode"), QString::fromUtf8(c.outputMode)},
                {QStringLiteral("convertResolution"), QStringLiteral("true")},
                {QStringLiteral("resolutionTrg"), QStringLiteral("PAL (720x576)")}});
    chooseItem("subtitleNumberComboBox", QStringLiteral("4"));
    // Kept from before the change. The picture has to differ afterwards while the info line stays
    // equal, as these settings alter the look of a caption and not its times or place.
    const QImage before = shownTarget();
    const QString info = targetInfo();
    if (c.typed)
        typeInto(c.box, QString::fromLatin1(c.text));
    else
        chooseItem(c.box, QString::fromLatin1(c.text));
    c.expectEngine(engine());
    EXPECT_NE(shownTarget(), before);
    EXPECT_EQ(targetInfo(), info);
    // A different picture alone could be a wrong one, so it is also compared with a fresh
    // conversion under the new setting.
    expectShown(3);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoControl, ::testing::ValuesIn(controlCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoBrowsing, OutputFormatRefillsThePaletteBoxAndTheDvdControls)
{
    loadSample();
    // The number of palette choices depends on the output format: two at the start and for
    // SUP/IFO, three for XML/PNG.
    EXPECT_EQ(box("paletteComboBox")->count(), 2);
    chooseItem("outputFormatComboBox", QStringLiteral("XML"));
    EXPECT_EQ(box("paletteComboBox")->count(), 3);
    EXPECT_TRUE(box("paletteComboBox")->isEnabled());
    EXPECT_FALSE(box("hiMedThresholdComboBox")->isEnabled());
    // Opened anew while the window is still running, to show that the choice is stored at once and
    // not only when the window closes.
    QSettings stored(path(QString::fromUtf8(iniName)), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QStringLiteral("outputMode")).toString(), QStringLiteral("XML/PNG"));
    chooseItem("outputFormatComboBox", QStringLiteral("SUP/IFO"));
    EXPECT_EQ(box("paletteComboBox")->count(), 2);
    EXPECT_TRUE(box("hiMedThresholdComboBox")->isEnabled());
}

TEST_F(PictavoBrowsing, SwapCrCbRedrawsSourceAndTarget)
{
    const QString file = path(QStringLiteral("red.sup"));
    // The red text is needed because a swap of equal Cr and Cb values would leave the picture as
    // it was.
    ASSERT_TRUE(writeFile(file, colouredSample()));
    load(file, {{QStringLiteral("outputMode"), QStringLiteral("SUP(BD)")}});
    pressOnWindow(Qt::Key_PageDown);
    const QImage source = shownSource();
    const QImage target = shownTarget();
    chooseMenu(window.get(), "menu_Settings", "action_Swap_Cr_Cb");
    EXPECT_TRUE(engine().swapCrCb);
    EXPECT_NE(shownSource(), source);
    EXPECT_NE(shownTarget(), target);
    expectShown(1);
    // Back again: the captions as they were.
    chooseMenu(window.get(), "menu_Settings", "action_Swap_Cr_Cb");
    // Swapping twice has to give exactly the first images, which holds only if the swap is applied
    // to the stream's own colours and does not build on an earlier result.
    EXPECT_FALSE(engine().swapCrCb);
    EXPECT_EQ(shownSource(), source);
    EXPECT_EQ(shownTarget(), target);
}

// Two thresholds before, one entry, and the thresholds after. An item chosen from the list is
// adjusted if it breaks the order of the two, while a typed number that breaks it is refused and
// marked.
struct ThresholdCase {
    const char *name;
    int hiMed;              // the thresholds before
    int medLow;
    const char *box;
    const char *keys;       // typed, or with chosen set, the item found in the list
    bool chosen;
    int storedHiMed;        // the thresholds after
    int storedMedLow;
    bool error;
};

// With 210 and 160, choosing 150 for the upper one gives 161, one above the lower. With the lower
// at 255 there is no room above, so both end at 255. Typed digits count one by one: on the way to
// 161, the texts "1" and "16" are refused because they are not above 160.
const ThresholdCase thresholdCases[] = {
    {"hiMedBelowMedLowGoesPastIt", 210, 160, "hiMedThresholdComboBox", "150", true, 161, 160, false},
    {"medLowAboveHiMedGoesBelowIt", 210, 160, "medLowThresholdComboBox", "220", true, 210, 209, false},
    {"hiMedAtTheTopWhenMedLowIsThere", 210, 255, "hiMedThresholdComboBox", "30", true, 255, 255, false},
    {"typedHiMedEqualToMedLow", 210, 160, "hiMedThresholdComboBox", "160", false, 210, 160, true},
    {"typedHiMedAbove", 210, 160, "hiMedThresholdComboBox", "161", false, 161, 160, false},
    // "2" and "21" are thresholds below 210 and stored as they are typed; "210" is none.
    {"typedMedLowEqualToHiMed", 210, 160, "medLowThresholdComboBox", "210", false, 210, 21, true},
    {"typedMedLowBelow", 210, 160, "medLowThresholdComboBox", "99", false, 210, 99, false},
    {"typedEmpty", 210, 160, "medLowThresholdComboBox", "", false, 210, 160, true},
    // The validator lets three digits pass while they are typed; 300 is no threshold.
    {"typedBeyond255", 210, 160, "hiMedThresholdComboBox", "300", false, 210, 160, true},
};

class PictavoThreshold : public PictavoBrowsing, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(PictavoThreshold, KeepsHiMedAboveMedLow)
{
    const ThresholdCase &c = GetParam();
    loadSample();
    // Set directly in the engine, after loading, so that each case starts from its own pair:
    // element 0 is the upper threshold and element 1 the lower.
    engine().luminanceThreshold = {c.hiMed, c.medLow};
    if (c.chosen)
        chooseItem(c.box, QString::fromLatin1(c.keys));
    else
        typeInto(c.box, QString::fromLatin1(c.keys));
    EXPECT_EQ(engine().luminanceThreshold, (QVector<int>{c.storedHiMed, c.storedMedLow}));
    EXPECT_EQ(errorShown(c.box), c.error);
    if (c.chosen) {
        // The items run from 0, so index and value are the same number. The first letter of the
        // box name selects the element: 'h' for hiMed, otherwise medLow. In the first case the box
        // has to show 161 although 150 was chosen.
        EXPECT_EQ(box(c.box)->currentIndex(), engine().luminanceThreshold.value(c.box[0] == 'h' ? 0 : 1))
            << "the box shows the value stored";
    }
    expectShown(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoThreshold, ::testing::ValuesIn(thresholdCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PictavoBrowsing, TypedAlphaThresholdOutsideTheItemsChangesNothing)
{
    loadSample();
    // Each key stores what it makes while that is a threshold: "25" stands when "256" is refused.
    const std::pair<const char *, int> typed[] = {{"", 80}, {"256", 25}, {"999", 99}, {"+", 0}};
    // The rows build on one another, as the engine keeps what the previous one stored. The first
    // finds the starting value 80 untouched; "999" stores 9 and then 99 before its third digit is
    // refused.
    for (const auto &[keys, stored] : typed) {
        typeInto("alphaThresholdComboBox", QString::fromLatin1(keys));
        EXPECT_EQ(errorShown("alphaThresholdComboBox"), stored != 0) << keys;
        EXPECT_EQ(engine().alphaThreshold, stored) << keys;
    }
    // Leading zeros are accepted: the keys store 0, 5 and 50 in turn.
    typeInto("alphaThresholdComboBox", QStringLiteral("050"));
    EXPECT_FALSE(errorShown("alphaThresholdComboBox"));
    EXPECT_EQ(engine().alphaThreshold, 50);
    QTest::keyClick(box("alphaThresholdComboBox")->lineEdit(), Qt::Key_Return);
    // The items 0 to 255 make 256. Return on "050", which matches none of them literally, must not
    // append it.
    EXPECT_EQ(box("alphaThresholdComboBox")->count(), 256) << "a typed number is no new item";
    expectShown(0);
}

// --- The caption dialogs ----------------------------------------------------------------------------

TEST_F(PictavoBrowsing, EditDialogFromTheMenuAndThePaneEditsTheShownCaption)
{
    loadSample();
    chooseItem("subtitleNumberComboBox", QStringLiteral("5"));
    // The position before editing, against which the move to the top and the cancelled move are
    // both measured.
    const int shownY = engine().getTrgOfsY(4);

    // Edit > Edit Frame: the caption moved to the top, OK stores it and the window shows it there.
    ModalScript menu;
    // The handler runs while the dialog is open and has to close it, otherwise run would not
    // return.
    menu.on<EditDialog>([](EditDialog *d) {
        EXPECT_EQ(d->getIndex(), 4);
        click(d, "topButton");
        click(d, "okButton");
    });
    run(menu, [this] { chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
    EXPECT_LT(engine().getTrgOfsY(4), shownY);
    expectShown(4);

    // A right click on the pane opens nothing; a left click opens the editor of the caption shown.
    QTest::mouseClick(pane(), Qt::RightButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ModalScript byPane;
    byPane.on<EditDialog>([](EditDialog *d) {
        auto *forced = child<QCheckBox>(d, "forcedCaptionCheckBox");
        // Clicks near the left edge, where the check mark is drawn, at half height. The middle of
        // a wide check box may lie beyond its text, where a click has no effect.
        QTest::mouseClick(forced, Qt::LeftButton, {}, QPoint(8, forced->height() / 2));
        click(d, "okButton");
    });
    run(byPane, [this] { QTest::mouseClick(pane(), Qt::LeftButton); });
    EXPECT_TRUE(engine().getSubPictureTrg(4)->isForced);
    EXPECT_TRUE(targetInfo().endsWith(QStringLiteral("forced: yes")));
    expectShown(4);

    // Cancel stores nothing; the window still shows the caption as the engine holds it.
    ModalScript cancelled;
    cancelled.on<EditDialog>([](EditDialog *d) {
        click(d, "bottomButton");
        click(d, "cancelButton");
    });
    run(cancelled, [this] { chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
    // The caption is still where the first edit put it; the move to the bottom went with the
    // cancelled dialog.
    EXPECT_LT(engine().getTrgOfsY(4), shownY);
    expectShown(4);
}

// A way to close the dialog and whether the captions must have moved afterwards.
struct MoveCloseCase {
    const char *name;
    std::function<void(MoveDialog *)> close;
    bool moves;
};

const MoveCloseCase moveCloseCases[] = {
    {"moveAll", [](MoveDialog *d) { click(d, "moveAllButton"); }, true},
    {"cancel", [](MoveDialog *d) { click(d, "cancelButton"); }, false},
    {"escape", [](MoveDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
};

class PictavoMoveDialog : public PictavoBrowsing, public ::testing::WithParamInterface<MoveCloseCase> {};

// After a move from the captions' own position, a second run of the dialog moves them once more only
// when Move all closes it.
TEST_P(PictavoMoveDialog, MovesOnlyAfterMoveAll)
{
    const MoveCloseCase &c = GetParam();
    loadSample();
    const std::vector<int> loaded = captionYs();
    ModalScript first;
    // The first run sets the state that the second one relies on: it selects the move relative to
    // the captions' own position, enters -20 and applies it to all.
    first.on<MoveDialog>([](MoveDialog *d) {
        auto *origin = child<QRadioButton>(d, "moveFromYPositionRadioButton");
        QTest::mouseClick(origin, Qt::LeftButton, {}, QPoint(8, origin->height() / 2));
        auto *offset = child<QLineEdit>(d, "yOffsetLineEdit");
        offset->setFocus();
        QTest::keyClick(offset, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(offset, QStringLiteral("-20"));
        // Leaves the field, which ends the editing of the offset before the button is pressed.
        QTest::keyClick(offset, Qt::Key_Tab);
        click(d, "moveAllButton");
    });
    run(first, [this] { chooseMenu(window.get(), "menu_Edit", "action_Move_all_captions"); });
    // The second run sets neither mode nor offset, so it can repeat the move only if this mode was
    // kept.
    ASSERT_EQ(engine().moveModeY, MoveModeY::ORIGIN);
    std::vector<int> once = loaded;
    for (int &y : once)
        y -= 20;
    // Each caption has moved by the full 20 lines, so none was stopped at an edge of the frame.
    EXPECT_EQ(captionYs(), once);
    expectShown(0);

    std::vector<int> expected = once;
    if (c.moves)
        for (int &y : expected)
            y -= 20;
    ModalScript second;
    // Steps to the second caption and picks another ratio before closing. These two choices are to
    // be taken over by the window even when the captions stay where they are.
    second.on<MoveDialog>([&](MoveDialog *d) {
        click(d, "nextButton");
        click(d, "aspectRatio2Button");
        c.close(d);
    });
    run(second, [this] { chooseMenu(window.get(), "menu_Edit", "action_Move_all_captions"); });
    EXPECT_EQ(captionYs(), expected);
    // The caption and the ratio the dialog showed last, whichever way it was closed.
    EXPECT_EQ(box("subtitleNumberComboBox")->currentIndex(), 1);
    EXPECT_NEAR(pane()->screenRatio, 2.35, 1e-9);
    // The share of the screen height that one bar covers. A picture of 2.35 on a 16:9 screen fills
    // 1.7778 / 2.35 = 0.7565 of the height; the remaining 0.2435 is split between top and bottom,
    // about 0.1217 each.
    EXPECT_NEAR(pane()->cineBarFactor, (1 - (16.0 / 9.0) / 2.35) / 2, 1e-9);
    expectShown(1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoMoveDialog, ::testing::ValuesIn(moveCloseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Screenshot and workers --------------------------------------------------------------------------

TEST_F(PictavoBrowsing, ScreenshotAfterBrowsingShowsThatCaptionWhereItStands)
{
    show();
    window->resize(1100, 800);
    loadSample();
    // Caption 2 is taller and narrower than caption 1, and stands higher.
    pressOnWindow(Qt::Key_PageDown);
    ASSERT_EQ(window->subIndex, 1);
    // Lets pending layout and paint events finish before the window is grabbed.
    QTest::qWait(50);
    const QImage shot = window->grab().toImage();
    const QRect shown = paneCaptionRect(pane(), window.get(), engine(), 1);
    const QRect first = paneCaptionRect(pane(), window.get(), engine(), 0);
    // The first caption has to reach outside the second one's rectangle; otherwise remains of it
    // could not be told apart from the caption shown.
    ASSERT_FALSE(shown.contains(first));
    EXPECT_GT(redPixels(shot, shown), 10);
    // All red pixels of the pane have to lie within the caption's rectangle. The rectangle is
    // widened by one pixel on each side to allow for rounding when the caption is scaled.
    EXPECT_EQ(redPixels(shot, paneScreenArea(pane(), window.get())), redPixels(shot, shown.adjusted(-1, -1, 1, 1)))
        << "nothing beside the caption shown";
    // The first caption's left end, beyond the second: nothing drawn there any more.
    EXPECT_EQ(redPixels(shot, QRect(first.left(), first.top(), shown.left() - first.left() - 1, first.height())), 0);

    auto *target = child<ZoomableImageArea>(window.get(), "targetImage");
    // Takes the size from the visible region, as a part of the view that is covered or clipped
    // does not appear in the grabbed picture.
    const QRect targetView(target->mapTo(window.get(), QPoint(0, 0)), target->visibleRegion().boundingRect().size());
    EXPECT_EQ(target->getImage()->size(), QSize(engine().getTrgImgWidth(1), engine().getTrgImgHeight(1)));
    EXPECT_GT(redPixels(shot, targetView), 100);
}

TEST_F(PictavoBrowsing, WhileAnExportRunsNeitherKeysNorThePaneReachTheEngine)
{
    loadSample();
    // Both start with the value that fails the test, so the checks at the end cannot pass if the
    // pause callback never runs.
    int indexDuring = -1;
    bool dialogDuring = true;
    // The callback runs while the export is under way, which is when keys and clicks could disturb
    // the engine the worker is using.
    WorkerPause pause(engine(), window.get(), [&] {
        // Escape hides the progress dialog without cancelling: the window takes input again.
        QTest::keyClick(window->progressDialog, Qt::Key_Escape);
        pressOnWindow(Qt::Key_PageDown);
        // If the click below did open a modal dialog, the call would block inside it. The timer
        // closes such a dialog so that the test can end and report the failure.
        QTimer::singleShot(200, [] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                d->reject();
        });
        QTest::mouseClick(pane(), Qt::LeftButton);
        dialogDuring = QApplication::activeModalWidget() != nullptr;
        indexDuring = box("subtitleNumberComboBox")->currentIndex();
        // Cancels the export through the hidden progress dialog. This is where the expected
        // "Cancelled by user!" box comes from.
        click(window->progressDialog, "pushButton");
    });
    ModalScript script;
    // Handles the export dialog by typing a full path over the proposed name and confirming with
    // Return. The box expected after it is the cancellation message.
    script.on<ExportDialog>([this](ExportDialog *d) {
        auto *name = child<QLineEdit>(d, "fileNameLineEdit");
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path(QStringLiteral("movie.idx")));
        QTest::keyClick(name, Qt::Key_Return);
    });
    script.box();
    run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
    EXPECT_TRUE(pause.released());
    EXPECT_FALSE(dialogDuring);
    EXPECT_EQ(indexDuring, 0);
    EXPECT_EQ(window->subIndex, 0);
    EXPECT_EQ(script.boxes, QStringList{QStringLiteral("Error!|Cancelled by user!")});
}
