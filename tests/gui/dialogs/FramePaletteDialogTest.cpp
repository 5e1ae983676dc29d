// The frame palette dialog driven by keys and the mouse over a real VobSub stream: its buttons, seen in the next export.
#include "gui/dialogs/FramePaletteDialog.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/Palette.h"
#include "gui/dialogs/DialogTestSupport.h"

namespace {

// Indexes count from zero, so this is the third caption.
constexpr int shown = 2;

// The stream is loaded while the fixture is constructed, and SetUp only checks the outcome. The
// helpers look widgets up in the current dialog, so a test calls open() before box(), click() or
// choose(). The dialog is declared after the engine and so is destroyed before it.
class FramePaletteDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(loaded.loadError, QString()); }

    SubtitleProcessor &engine() { return loaded.engine(); }

    FramePaletteDialog &open(int index)
    {
        dialog = std::make_unique<FramePaletteDialog>(nullptr, &engine());
        // The caption is selected before the dialog is shown, so the boxes are already filled when
        // a test sends keys.
        dialog->setIndex(index);
        showActive(*dialog);
        return *dialog;
    }

    QComboBox *box(const char *name) { return child<QComboBox>(*dialog, name); }
    void click(const char *name) { QTest::mouseClick(child<QPushButton>(*dialog, name), Qt::LeftButton); }

    // Item n chosen with the keyboard: to the first item, then n down.
    void choose(const char *name, int item)
    {
        QComboBox *combo = box(name);
        combo->setFocus();
        // Going Home first makes the result independent of the item shown before: for item 9 the
        // box goes to 0 and then takes nine steps down.
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < item; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
    }

    LoadedEngine loaded;
    std::unique_ptr<FramePaletteDialog> dialog;
};

// The Cancel button is left out on purpose, because the tests without a caption expect everything
// in this list to be disabled.
const char *const buttonNames[] = {"okButton", "setAllButton", "resetButton", "resetAllButton"};
// Colours come first, then alphas, each from 1 to 4. ShowsTheCaptionsCurrentValues pairs its
// expected values with these names by position.
const char *const boxNames[] = {"color1ComboBox", "color2ComboBox", "color3ComboBox", "color4ComboBox",
                                "alpha1ComboBox", "alpha2ComboBox", "alpha3ComboBox", "alpha4ComboBox"};

} // namespace

TEST_F(FramePaletteDialogTest, BoxesOfferTheSixteenValuesWithSwatches)
{
    open(shown);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Frame Palette"));
    for (const char *name : boxNames) {
        // A wrong count ends the test here, before entries that may not exist are read.
        ASSERT_EQ(box(name)->count(), 16) << name;
        EXPECT_EQ(box(name)->itemText(0), QStringLiteral("00"));
        EXPECT_EQ(box(name)->itemText(15), QStringLiteral("15"));
    }
    const Palette &colors = *engine().importedDVDPalette;
    for (int i = 0; i < 16; ++i) {
        // The middle pixel of the 12 by 12 icon avoids a possible border. The alpha byte is set to
        // 255 in the expected value, so the swatch has to be opaque whatever alpha the palette
        // entry has.
        const QImage swatch = box("color3ComboBox")->itemIcon(i).pixmap(12, 12).toImage();
        EXPECT_EQ(swatch.pixel(6, 6), colors.getARGB(i) | 0xff000000u) << i;
    }
}

TEST_F(FramePaletteDialogTest, ColourBoxesNeverHoldMoreThanSixteenEntries)
{
    // Twenty entries are more than a four-colour choice out of sixteen can use; the palette is
    // replaced before open() so that the boxes are filled from it.
    engine().importedDVDPalette = std::make_unique<Palette>(20, true);
    open(shown);
    EXPECT_EQ(box("color1ComboBox")->count(), 16);
}

TEST_F(FramePaletteDialogTest, ShowsTheCaptionsCurrentValues)
{
    // All eight values of the two calls differ, so two boxes swapped by mistake would fail the
    // comparison.
    ASSERT_TRUE(engine().setFramePal(shown, {3, 5, 7, 9}));
    ASSERT_TRUE(engine().setFrameAlpha(shown, {1, 4, 8, 15}));
    open(shown);
    const int expected[] = {3, 5, 7, 9, 1, 4, 8, 15};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(box(boxNames[k])->currentIndex(), expected[k]) << boxNames[k];
}

// The swatch of the chosen colour is what the box shows.
TEST_F(FramePaletteDialogTest, ScreenshotShowsTheChosenColour)
{
    const Palette &colors = *engine().importedDVDPalette;
    int vivid = -1;
    for (int i = 0; i < 16 && vivid < 0; ++i) {
        const QRgb c = colors.getARGB(i);
        // Grey has equal channels and gives 0, while pure red gives 255. Asking for more than 80
        // picks a colour unlikely to occur in the box's own frame, text or background.
        if (std::abs(qRed(c) - qGreen(c)) + std::abs(qGreen(c) - qBlue(c)) > 80)
            vivid = i;
    }
    ASSERT_GE(vivid, 0);
    open(shown);
    choose("color2ComboBox", vivid);
    const QImage shot = dialog->grab().toImage();
    // The box's rectangle is mapped to dialog coordinates because the screenshot starts at the
    // dialog's corner.
    const QRect area(box("color2ComboBox")->mapTo(dialog.get(), QPoint(0, 0)), box("color2ComboBox")->size());
    const QRgb swatch = colors.getARGB(vivid) & 0xffffffu;
    // A full 12 by 12 swatch would give 144 pixels, so 60 leaves room for a border or for scaling.
    EXPECT_GE(countPixels(shot, area, [swatch](QRgb pixel) { return (pixel & 0xffffffu) == swatch; }), 60);
}

// --- The buttons: what the captions hold afterwards, and what the next export writes ---------------

struct ButtonCase {
    const char *name;
    // Pressed in this order, after the four values have been chosen.
    std::vector<const char *> buttons;
    bool shownEdited;    // the shown caption holds the chosen values
    bool othersEdited;   // every other caption does
    bool staysOpen;
};

// Reset all restores the captions but leaves the boxes alone, so OK after it stores the chosen
// values again, in the shown caption only. Cancel after Set all does not take back what Set all
// has stored.
const ButtonCase buttonCases[] = {
    {"ok", {"okButton"}, true, false, false},
    {"setAll", {"setAllButton"}, true, true, true},
    {"resetAfterSetAll", {"setAllButton", "resetButton"}, false, true, true},
    {"resetAllAfterSetAll", {"setAllButton", "resetAllButton"}, false, false, true},
    {"okAfterResetAll", {"setAllButton", "resetAllButton", "okButton"}, true, false, false},
    {"cancel", {"cancelButton"}, false, false, false},
    {"cancelAfterSetAll", {"setAllButton", "cancelButton"}, true, true, false},
};

class FramePaletteButtons : public FramePaletteDialogTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(FramePaletteButtons, StoreInTheCaptionsAndTheExport)
{
    const ButtonCase &c = GetParam();
    // The values as read from the stream are both the baseline and the source of the entries that
    // stay unchanged.
    const QVector<int> palRead = engine().getOriginalFramePal(shown);
    const QVector<int> alphaRead = engine().getOriginalFrameAlpha(shown);
    // Only the second and fourth colours and the first and fourth alphas are changed; the rest
    // must come through the dialog with the values read.
    const QVector<int> palChosen{palRead[0], 9, palRead[2], 4};
    const QVector<int> alphaChosen{12, alphaRead[1], alphaRead[2], 6};
    // If the stream already held the chosen values, edited and unedited captions could not be told
    // apart.
    ASSERT_NE(palChosen, palRead);
    ASSERT_NE(alphaChosen, alphaRead);

    open(shown);
    choose("color2ComboBox", 9);
    choose("color4ComboBox", 4);
    choose("alpha1ComboBox", 12);
    choose("alpha4ComboBox", 6);
    // Nothing reaches a caption before a button is pressed.
    EXPECT_EQ(engine().getFramePal(shown), palRead);
    for (const char *name : c.buttons)
        click(name);
    EXPECT_EQ(dialog->isVisible(), c.staysOpen);

    // The holder varies but the originals are taken from the first engine in both calls: for the
    // reader, the originals would be whatever the export wrote, edits included.
    const auto expectCaptions = [&](SubtitleProcessor &holder) {
        for (int i = 0; i < holder.getNumFrames(); ++i) {
            SCOPED_TRACE(i);
            // The shown caption and the others have separate expectations, which is what tells OK
            // from Set all.
            const bool edited = i == shown ? c.shownEdited : c.othersEdited;
            EXPECT_EQ(holder.getFramePal(i), edited ? palChosen : engine().getOriginalFramePal(i));
            EXPECT_EQ(holder.getFrameAlpha(i), edited ? alphaChosen : engine().getOriginalFrameAlpha(i));
        }
    };
    expectCaptions(engine());

    QTemporaryDir out;
    engine().writeSub(out.filePath(QStringLiteral("out.idx")));
    // A second engine reads the exported file, so the check covers what was written and not what
    // the first engine still has in memory.
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, out.filePath(QStringLiteral("out.idx"))), QString());
    // The loop runs over the holder's captions and looks up originals by the same index, so the
    // counts have to match first.
    ASSERT_EQ(reader.getNumFrames(), engine().getNumFrames());
    expectCaptions(reader);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePaletteButtons, ::testing::ValuesIn(buttonCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FramePaletteDialogTest, ResetReloadsTheBoxesResetAllKeepsThem)
{
    const QVector<int> palRead = engine().getOriginalFramePal(shown);
    open(shown);
    choose("color2ComboBox", 9);
    // The captions are restored while the box still shows 9; only the Reset that follows loads the
    // box again.
    click("resetAllButton");
    EXPECT_EQ(box("color2ComboBox")->currentIndex(), 9);
    click("resetButton");
    EXPECT_EQ(box("color2ComboBox")->currentIndex(), palRead[1]);
}

TEST_F(FramePaletteDialogTest, OpeningAgainShowsWhatWasStored)
{
    open(shown);
    choose("alpha3ComboBox", 7);
    click("okButton");
    // This replaces the first dialog, so the 7 found afterwards can only have come through the
    // engine.
    open(shown);
    EXPECT_EQ(box("alpha3ComboBox")->currentIndex(), 7);
}

// A caption pointing at an entry beyond a short palette keeps that index: the box shows no item for
// it, and nothing outside 0 to 15 is ever written.
TEST_F(FramePaletteDialogTest, IndexTheBoxCannotShowIsKept)
{
    // With eight entries the box offers 0 to 7, and the caption's 12 has no item.
    engine().importedDVDPalette = std::make_unique<Palette>(8, true);
    ASSERT_TRUE(engine().setFramePal(shown, {12, 1, 2, 3}));
    open(shown);
    EXPECT_EQ(box("color1ComboBox")->currentIndex(), -1);
    choose("color2ComboBox", 5);
    click("okButton");
    // Only the second colour was chosen. The -1 of the first box must not be stored, so 12 stays
    // as it was.
    EXPECT_EQ(engine().getFramePal(shown), (QVector<int>{12, 5, 2, 3}));
}

// --- Without a DVD caption ---------------------------------------------------------------------------

struct NoCaptionCase {
    const char *name;
    const char *stream;   // none: no stream at all
    int index;
};

// Three ways to have nothing to edit: no stream loaded, a Blu-ray stream, and an index past the
// end of a DVD stream.
const NoCaptionCase noCaptionCases[] = {
    {"noStream", nullptr, 0},
    {"bluRayStream", "pgs1080_imggen.sup", 0},
    {"indexAfterTheLastCaption", "pal_spumux_ffenc.idx", 60},
};

// It does not build on the fixture above, whose engine has a stream loaded from the start.
class FramePaletteWithoutCaption : public ::testing::TestWithParam<NoCaptionCase> {};

TEST_P(FramePaletteWithoutCaption, OnlyCancelIsEnabled)
{
    const NoCaptionCase &c = GetParam();
    CapturingEngine cap(CapturingEngine::Active);
    if (c.stream) {
        ASSERT_EQ(loadStream(cap.engine, interopPath(c.stream)), QString());
    }
    FramePaletteDialog dialog(nullptr, &cap.engine);
    dialog.setIndex(c.index);
    showActive(dialog);
    for (const char *name : buttonNames)
        EXPECT_FALSE(child<QPushButton>(dialog, name)->isEnabled()) << name;
    for (const char *name : boxNames)
        EXPECT_FALSE(child<QComboBox>(dialog, name)->isEnabled()) << name;
    QPushButton *cancel = child<QPushButton>(dialog, "cancelButton");
    EXPECT_TRUE(cancel->isEnabled());
    // Return finds the default button disabled; Cancel closes.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // The dialog has to survive Return, otherwise the click on Cancel below would prove nothing.
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePaletteWithoutCaption, ::testing::ValuesIn(noCaptionCases),
                         [](const auto &info) { return std::string(info.param.name); });
