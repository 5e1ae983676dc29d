// Every caption dialog changes only what it edits, whichever dialog ran before it: checked in the
// files the window exports, read back with our own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "gui/dialogs/FramePaletteDialog.h"
#include "gui/dialogs/MoveDialog.h"
#include "tests/gui/PictavoWindow.h"

using namespace window_test;

namespace {

using Pixels = std::map<std::pair<int, int>, int>;   // (x, y) on the screen -> colour index

// One caption of an exported VobSub as a person sees it: where each visible pixel stands on the
// screen and in which of the four colours, and what the files say of its times, flag and colours.
struct Exported {
    Pixels pixels;
    int left = 0, top = 0, right = 0, bottom = 0;   // of the visible pixels, right and bottom exclusive
    int start = 0, end = 0;
    bool forced = false;
    QVector<int> alpha, pal;
};

Exported readExported(const QString &idx, int index)
{
    Exported e;
    cli_test::LoadedStream loaded(idx);
    EXPECT_TRUE(loaded.error.isEmpty()) << qPrintable(loaded.error);
    if (index >= loaded.captions())
        return e;
    SubtitleProcessor &engine = loaded.engine;
    engine.substream->decode(index);
    const SubPicture *pic = engine.substream->getSubPicture(index);
    const Palette *palette = engine.substream->getPalette();
    const QImage &image = *engine.substream->getBitmap()->getIndexedImage();
    e.left = e.top = INT_MAX;
    e.right = e.bottom = INT_MIN;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(palette->getARGB(row[x])) == 0)
                continue;
            const int sx = pic->getXOffset() + x;
            const int sy = pic->getYOffset() + y;
            e.pixels[{sx, sy}] = row[x];
            e.left = std::min(e.left, sx);
            e.top = std::min(e.top, sy);
            e.right = std::max(e.right, sx + 1);
            e.bottom = std::max(e.bottom, sy + 1);
        }
    }
    e.start = pic->startTime;
    e.end = pic->endTime;
    e.forced = pic->isForced;
    e.alpha = engine.getFrameAlpha(index);
    e.pal = engine.getFramePal(index);
    return e;
}

// A screen column in the middle half of the caption whose neighbours, three to either side, all hold
// pixels of the colours the frame palette edit keeps: a patch that ends there ends in the picture,
// so a patch one pixel off erases other pixels.
int denseColumn(const Exported &caption)
{
    std::map<int, int> count;
    for (const auto &[at, colour] : caption.pixels)
        if (colour != 2)
            ++count[at.first];
    const int width = caption.right - caption.left;
    int best = caption.left + width / 2;
    int bestCount = 0;
    for (int x = caption.left + width / 4; x < caption.right - width / 4; ++x) {
        int least = INT_MAX;
        for (int k = -3; k <= 3; ++k)
            least = std::min(least, count.count(x + k) ? count[x + k] : 0);
        if (least > bestCount) {
            bestCount = least;
            best = x;
        }
    }
    EXPECT_GT(bestCount, 0) << "no column of the caption is full of pixels";
    return best;
}

Pixels shifted(const Pixels &pixels, int dx, int dy)
{
    Pixels moved;
    for (const auto &[at, colour] : pixels)
        moved[{at.first + dx, at.second + dy}] = colour;
    return moved;
}

// The edits a person makes on the caption shown, each through the menu entry and dialog that own it.
enum class Edit {
    Editor,         // the caption editor: Top, Forced and Min (the end at the minimum time)
    FramePalette,   // the frame palette: "Alpha 3" to 00, so its colour (index 2) turns invisible
    ErasePatch,     // the caption editor: an erase patch over the left half of the caption
    MoveAll,        // move all captions: from the right, with an X offset of 20
    FrameReset,     // the frame palette: Reset, the values as read, so colour 3 shows again
};

const char *editName(Edit edit)
{
    switch (edit) {
    case Edit::Editor: return "editor";
    case Edit::FramePalette: return "framePalette";
    case Edit::ErasePatch: return "erasePatch";
    case Edit::MoveAll: return "moveAll";
    case Edit::FrameReset: return "frameReset";
    }
    return "";
}

// Edits made one after the other on the first caption, each exported and checked.
struct OrderCase {
    std::vector<Edit> edits;
};

std::string orderName(const OrderCase &c)
{
    std::string name;
    for (const Edit edit : c.edits) {
        std::string part = editName(edit);
        if (!name.empty()) {
            part[0] = char(std::toupper(static_cast<unsigned char>(part[0])));
            name += "Then";
        }
        name += part;
    }
    return name;
}

class PictavoEditOrder : public WindowTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    void loadPalVobSub()
    {
        show([](Pictavo &) {
            QSettings stored(QString::fromUtf8(iniName), QSettings::IniFormat);
            stored.setValue(QStringLiteral("outputMode"), QStringLiteral("SUB/IDX"));
        });
        copyIn(cli_test::interopFile("pal_spumux_ffenc.sub"), QStringLiteral("pal.sub"));
        const QString idx = copyIn(cli_test::interopFile("pal_spumux_ffenc.idx"), QStringLiteral("pal.idx"));
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
        run(script, [&] { drop(idx); });
        ASSERT_EQ(captionCount(), 60);
        ASSERT_EQ(window->subIndex, 0);
    }

    // shown: the caption as exported last, where an erase patch is to end in its pixels.
    void make(Edit edit, const Exported &shown)
    {
        ModalScript script;
        const char *action = "action_Edit_Frame";
        switch (edit) {
        case Edit::Editor:
            script.on<EditDialog>([](EditDialog *d) {
                click(d, "topButton");
                auto *forced = child<QCheckBox>(d, "forcedCaptionCheckBox");
                QTest::mouseClick(forced, Qt::LeftButton, {}, QPoint(8, forced->height() / 2));
                click(d, "minButton");
                click(d, "okButton");
            });
            break;
        case Edit::ErasePatch:
            script.on<EditDialog>([this, column = denseColumn(shown)](EditDialog *d) {
                // From the left of the screen to that column, over the screen's height.
                EditPane *pane = child<EditPane>(d, "subtitleImage");
                const double zoom = double(pane->width()) / engine().getTrgWidth(0);
                const QPoint from(1, 1);
                const QPoint to(int(zoom * column + 0.5), pane->height() - 2);
                QTest::mousePress(pane, Qt::LeftButton, Qt::NoModifier, from);
                QTest::mouseMove(pane, (from + to) / 2);
                QTest::mouseMove(pane, to);
                QTest::mouseRelease(pane, Qt::LeftButton, Qt::NoModifier, to);
                click(d, "addErasePatchButton");
                click(d, "okButton");
            });
            break;
        case Edit::FramePalette:
            action = "actionEdit_DVD_Frame_Palette";
            script.on<FramePaletteDialog>([](FramePaletteDialog *d) {
                auto *box = child<QComboBox>(d, "alpha3ComboBox");
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Home);
                click(d, "okButton");
            });
            break;
        case Edit::FrameReset:
            action = "actionEdit_DVD_Frame_Palette";
            script.on<FramePaletteDialog>([](FramePaletteDialog *d) {
                click(d, "resetButton");
                click(d, "okButton");
            });
            break;
        case Edit::MoveAll:
            action = "action_Move_all_captions";
            script.on<MoveDialog>([](MoveDialog *d) {
                click(d, "moveRightRadioButton");
                auto *offset = child<QLineEdit>(d, "xOffsetLineEdit");
                offset->setFocus();
                QTest::keyClick(offset, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(offset, QStringLiteral("20"));
                click(d, "moveAllButton");
            });
            break;
        }
        run(script, [&] { chooseMenu(window.get(), "menu_Edit", action); });
    }

    Exported exportAs(const QString &name)
    {
        const QString target = path(name);
        ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        script.on<ExportDialog>([&](ExportDialog *d) {
            auto *field = child<QLineEdit>(d, "fileNameLineEdit");
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, target);
            QTest::keyClick(field, Qt::Key_Return);
        });
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Save_Export"); });
        EXPECT_TRUE(QFileInfo::exists(target) && QFileInfo::exists(QFileInfo(target).path() + QLatin1Char('/')
                                                                   + QFileInfo(target).completeBaseName()
                                                                   + QStringLiteral(".sub")));
        return readExported(target, 0);
    }
};

// What edit changed from before to after, and that it changed nothing else of the caption.
void expectOnly(Edit edit, const Exported &before, const Exported &after)
{
    ASSERT_FALSE(before.pixels.empty());
    ASSERT_FALSE(after.pixels.empty());
    const bool editsTimes = edit == Edit::Editor;
    if (!editsTimes) {
        EXPECT_EQ(after.start, before.start);
        EXPECT_EQ(after.end, before.end);
        EXPECT_EQ(after.forced, before.forced);
    }
    if (edit != Edit::FramePalette && edit != Edit::FrameReset) {
        EXPECT_EQ(after.alpha, before.alpha);
        EXPECT_EQ(after.pal, before.pal);
    }

    switch (edit) {
    case Edit::Editor: {
        // Top puts the lower edge of the caption on the upper bar of a 21:9 picture, 10 lines down
        // at least; only the lines move.
        EXPECT_EQ(after.top, std::max(576 * 5 / 42 - (after.bottom - after.top), 10));
        EXPECT_NE(after.top, before.top);
        EXPECT_TRUE(after.pixels == shifted(before.pixels, 0, after.top - before.top)) << "the picture changed";
        EXPECT_FALSE(before.forced);
        EXPECT_TRUE(after.forced);
        EXPECT_EQ(after.start, before.start);
        // Half a second, to the nearest frame and to the precision of the stop time's field.
        EXPECT_NEAR(after.end - after.start, 45000, 3600 + 1024);
        EXPECT_GT(before.end - before.start, 45000 + 3600 + 1024);
        break;
    }
    case Edit::FrameReset: {
        // The pixels of colour 3 come back where they stood; the others stay.
        ASSERT_EQ(after.alpha.size(), 4);
        EXPECT_EQ(before.alpha.value(2), 0);
        EXPECT_NE(after.alpha[2], 0);
        EXPECT_EQ(after.pal, before.pal);
        Pixels kept;
        for (const auto &[at, colour] : after.pixels)
            if (colour != 2)
                kept[at] = colour;
        EXPECT_LT(kept.size(), after.pixels.size());
        EXPECT_TRUE(kept == before.pixels) << "visible pixels moved: left " << before.left << " -> " << after.left
                                           << ", top " << before.top << " -> " << after.top;
        break;
    }
    case Edit::FramePalette: {
        QVector<int> alpha = before.alpha;
        ASSERT_EQ(alpha.size(), 4);
        EXPECT_NE(alpha[2], 0);
        alpha[2] = 0;
        EXPECT_EQ(after.alpha, alpha);
        EXPECT_EQ(after.pal, before.pal);
        // The pixels of the other colours stay where they stood; those of colour 3 are gone.
        Pixels kept;
        for (const auto &[at, colour] : before.pixels)
            if (colour != 2)
                kept[at] = colour;
        EXPECT_LT(kept.size(), before.pixels.size());
        EXPECT_TRUE(after.pixels == kept) << "visible pixels moved: left " << before.left << " -> " << after.left
                                          << ", top " << before.top << " -> " << after.top;
        break;
    }
    case Edit::ErasePatch: {
        // Pixels are only taken away, all of them left of every pixel that stays.
        int removedRight = INT_MIN;
        for (const auto &[at, colour] : before.pixels) {
            const auto found = after.pixels.find(at);
            if (found == after.pixels.end())
                removedRight = std::max(removedRight, at.first);
        }
        for (const auto &[at, colour] : after.pixels) {
            const auto found = before.pixels.find(at);
            ASSERT_TRUE(found != before.pixels.end() && found->second == colour)
                << "pixel at " << at.first << "," << at.second << " moved or changed";
        }
        EXPECT_NE(removedRight, INT_MIN) << "nothing was erased";
        EXPECT_LT(removedRight, after.left);
        break;
    }
    case Edit::MoveAll: {
        // 20 pixels from the right edge of the 720 pixel wide screen; only the columns move.
        EXPECT_EQ(after.right, 700);
        EXPECT_NE(after.left, before.left);
        EXPECT_TRUE(after.pixels == shifted(before.pixels, after.left - before.left, 0)) << "the picture changed";
        break;
    }
    }
}

} // namespace

TEST_P(PictavoEditOrder, EachEditKeepsWhatTheEarlierOneMade)
{
    const OrderCase &c = GetParam();
    loadPalVobSub();
    Exported before = exportAs(QStringLiteral("untouched.idx"));
    int step = 0;
    for (const Edit edit : c.edits) {
        make(edit, before);
        const Exported after = exportAs(QStringLiteral("edit%1.idx").arg(++step));
        SCOPED_TRACE(editName(edit));
        expectOnly(edit, before, after);
        if (HasFatalFailure())
            return;
        before = after;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictavoEditOrder, ::testing::Values(
    OrderCase{{Edit::Editor, Edit::FramePalette, Edit::FrameReset}},
    OrderCase{{Edit::MoveAll, Edit::FramePalette, Edit::FrameReset}},
    OrderCase{{Edit::ErasePatch, Edit::FramePalette, Edit::FrameReset}},
    OrderCase{{Edit::FramePalette, Edit::Editor}},
    OrderCase{{Edit::FramePalette, Edit::MoveAll}},
    OrderCase{{Edit::FramePalette, Edit::ErasePatch}},
    OrderCase{{Edit::Editor, Edit::MoveAll}},
    OrderCase{{Edit::MoveAll, Edit::Editor}},
    OrderCase{{Edit::ErasePatch, Edit::MoveAll}},
    OrderCase{{Edit::MoveAll, Edit::ErasePatch}},
    OrderCase{{Edit::ErasePatch, Edit::Editor}},
    OrderCase{{Edit::Editor, Edit::ErasePatch}}),
    [](const auto &info) { return orderName(info.param); });
