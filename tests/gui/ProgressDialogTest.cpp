// Cancel, Escape, label and bar of the progress dialog, and how it hands the keys back to its window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "gui/ProgressDialog.h"
#include "tests/gui/WindowTestSupport.h"

namespace {

// Each test gets a new fixture object, so the dialog starts hidden, without a parent, and with the
// texts and bar value it was constructed with.
class ProgressDialogTest : public ::testing::Test {
protected:
    // Can be called again after the dialog was hidden. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    void showDialog()
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Found by object name, so it is null if no button of that name exists; FormTextsAndModality
    // asserts that it is there, the other tests use it unchecked.
    QPushButton *button() const { return dialog.findChild<QPushButton *>(QStringLiteral("pushButton")); }

    ProgressDialog dialog;
};

} // namespace

TEST_F(ProgressDialogTest, FormTextsAndModality)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Loading"));
    EXPECT_EQ(dialog.text(), QStringLiteral("Exporting SUB/IDX"));
    ASSERT_NE(button(), nullptr);
    EXPECT_EQ(button()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(button()->isDefault());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.currentValue(), 0);
}

TEST_F(ProgressDialogTest, TitleBarWithoutCloseButton)
{
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    // With this hint Qt drops its default title bar buttons and shows only what is asked for by
    // flag, which is why the title hint has to be set beside it.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
}

TEST_F(ProgressDialogTest, CancelEmitsAndHides)
{
    QSignalSpy cancelled(&dialog, &ProgressDialog::operationCancelled);
    showDialog();
    QTest::mouseClick(button(), Qt::LeftButton);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
    // The object stays for the next operation.
    showDialog();
    QTest::mouseClick(button(), Qt::LeftButton);
    // The spy counts over both rounds: one from the first click, one from the second.
    EXPECT_EQ(cancelled.count(), 2);
}

TEST_F(ProgressDialogTest, EscapeClosesWithoutCancelling)
{
    QSignalSpy cancelled(&dialog, &ProgressDialog::operationCancelled);
    showDialog();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Escape takes the dialog away, but listeners of operationCancelled hear nothing of it.
    EXPECT_EQ(cancelled.count(), 0);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ProgressDialogTest, ReturnPressesCancel)
{
    QSignalSpy cancelled(&dialog, &ProgressDialog::operationCancelled);
    showDialog();
    // The key goes to the dialog, not to the button, so it reaches Cancel only because that is the
    // default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(cancelled.count(), 1);
}

TEST_F(ProgressDialogTest, SlotsSetLabelAndBar)
{
    dialog.setText(QStringLiteral("Loading subtitle stream"));
    dialog.setCurrentValue(42);
    EXPECT_EQ(dialog.text(), QStringLiteral("Loading subtitle stream"));
    EXPECT_EQ(dialog.currentValue(), 42);
    // A later operation starts where the last one left the bar.
    dialog.setText(QStringLiteral("Exporting SUP(BD)"));
    EXPECT_EQ(dialog.currentValue(), 42);
}

TEST_F(ProgressDialogTest, GrowsWithLongLabelAndIsFixedSize)
{
    showDialog();
    const int before = dialog.width();
    dialog.setText(QString(200, QLatin1Char('W')));
    // The new text makes the layout ask for a new size through a posted event; it is handled here
    // before the size is adjusted and measured.
    QApplication::processEvents();
    dialog.adjustSize();
    EXPECT_GT(dialog.width(), before);
    // Equal limits leave a person nothing to resize, while the layout can still move both when the
    // label grows.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

namespace {

// The dialog as the main window holds it: a child of a shown window, shown and hidden by the engine.
class ProgressDialogOfAWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPushButton *button() const { return dialog->findChild<QPushButton *>(QStringLiteral("pushButton")); }
    // Activation arrives from the window system through events, so the tests poll this with
    // waitUntil after a change.
    static bool isActive(const QWidget *widget) { return QApplication::activeWindow() == widget; }

    QWidget window;
    // The window owns the dialog and deletes it. It must stay declared after the window, since
    // members are initialised in that order.
    ProgressDialog *dialog = new ProgressDialog(&window);
};

} // namespace

TEST_F(ProgressDialogOfAWindow, AnEndBeforeTheDialogWasActivatedWaitsForTheActivation)
{
    // No events are processed between this call and the next, so the end comes while the
    // activation is still outstanding.
    dialog->setOperationVisible(true);
    // The operation ended before the window system got to activate the dialog.
    dialog->setOperationVisible(false);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(button()->isEnabled()) << "nothing is left to cancel";
    // The limit lies 5 s beyond activationWaitMs, so a dialog that goes only when that time has
    // run out passes too.
    EXPECT_TRUE(window_test::waitUntil([this] { return !dialog->isVisible(); }, ProgressDialog::activationWaitMs + 5000));
    EXPECT_TRUE(window_test::waitUntil([this] { return isActive(&window); })) << "the window takes the keys back";

    // The next operation can be cancelled again.
    dialog->setOperationVisible(true);
    // The disabled state of the last end must not carry over to the next show.
    EXPECT_TRUE(button()->isEnabled());
}

TEST_F(ProgressDialogOfAWindow, AnEndOnceActivatedHidesAtOnceAndTheWindowTakesTheKeys)
{
    dialog->setOperationVisible(true);
    // Without this wait the end could come before the activation, which is the case of the test
    // above, and the dialog would stay up for a while.
    ASSERT_TRUE(window_test::waitUntil([this] { return isActive(dialog); }));
    dialog->setOperationVisible(false);
    // Checked without waiting: the dialog must be hidden when the call returns.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(window_test::waitUntil([this] { return isActive(&window); }));
}
