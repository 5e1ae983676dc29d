// Helpers of the window and dialog tests: modal dialogs answered in turn, menus and buttons clicked, files chosen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "gui/ProgressDialog.h"

namespace window_test {

template <typename T = QWidget>
T *child(QObject *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}

inline void click(QAbstractButton *button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void click(QObject *root, const char *name)
{
    click(child<QAbstractButton>(root, name));
}

// Opens the menu of menuName in the window's menu bar and clicks actionName in it, as a person would.
inline void chooseMenu(QWidget *window, const char *menuName, const char *actionName)
{
    auto *bar = window->findChild<QMenuBar *>();
    auto *menu = child<QMenu>(window, menuName);
    ASSERT_TRUE(bar && menu);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << menuName;
    // Without an action the menu is left open, for a submenu to be chosen in it.
    if (!actionName)
        return;
    auto *action = child<QAction>(window, actionName);
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Types the name into the file dialog's name field and presses Return.
inline void typeFileName(QFileDialog *dialog, const QString &path)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, path);
    // Return belongs to the dialog, not to a completion list that typing opened.
    if (QCompleter *completer = edit->completer())
        completer->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
}

inline void cancelFileDialog(QFileDialog *dialog)
{
    QTest::keyClick(dialog, Qt::Key_Escape);
}

// Modal dialogs met one after the other (the progress dialog is never one of them): each step waits
// for a modal widget it accepts and then acts on it. A step may open the next modal dialog itself.
// A modal dialog that no step takes is closed after unansweredMs (and noted in boxes as
// "unanswered" with its title): its event loop would otherwise keep every wait of the test from
// ever seeing its deadline.
class ModalScript
{
public:
    static constexpr int unansweredMs = 15000;

    ModalScript()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }

    template <typename T>
    ModalScript &on(std::function<void(T *)> act)
    {
        m_steps.push_back({[](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
                           [act](QWidget *w) { act(qobject_cast<T *>(w)); }});
        return *this;
    }

    // The same as on, but before every step given so far.
    template <typename T>
    ModalScript &first(std::function<void(T *)> act)
    {
        m_steps.push_front({[](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
                            [act](QWidget *w) { act(qobject_cast<T *>(w)); }});
        return *this;
    }

    // The next message box: its title and text are kept in boxes, then the button is pressed.
    ModalScript &box(QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        return on<QMessageBox>([this, answer](QMessageBox *box) {
            boxes << box->windowTitle() + QStringLiteral("|") + box->text();
            QAbstractButton *button = box->button(answer);
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                box->done(answer);
        });
    }

    ModalScript &key(Qt::Key key)
    {
        m_steps.push_back({[](QWidget *w) { return !qobject_cast<ProgressDialog *>(w); },
                           [key](QWidget *w) { QTest::keyClick(w, key); }});
        return *this;
    }

    // Message boxes with this title that come up while another step waits are answered with OK
    // (and kept in boxes): warning summaries a load may or may not bring.
    ModalScript &alwaysAnswer(const QString &title)
    {
        m_alwaysAnswered << title;
        return *this;
    }

    // Dialogs of type T that come up while another step waits are rejected (and noted in boxes as
    // "refused " and the class name): a dialog that must not come is a failure, not a hang.
    template <typename T>
    ModalScript &refuse()
    {
        m_refused.push_back([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; });
        return *this;
    }

    bool done() const { return m_steps.empty(); }
    // The title of a modal widget that waits for a step it does not match, for failure messages.
    QString waiting() const { return m_waiting; }

    QStringList boxes;

private:
    struct Step {
        std::function<bool(QWidget *)> accepts;
        std::function<void(QWidget *)> act;
    };

    void poll()
    {
        if (m_scheduled)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || qobject_cast<ProgressDialog *>(modal))
            return;
        // A dialog acted on is closing, or ignored what it got: it is not the next one.
        if (modal == m_actedOn && modal->isVisible())
            return;
        Step step;
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!m_steps.empty() && m_steps.front().accepts(modal)) {
            step = std::move(m_steps.front());
            m_steps.pop_front();
        } else if (box && m_alwaysAnswered.contains(box->windowTitle())) {
            step.act = [this](QWidget *w) {
                auto *answered = qobject_cast<QMessageBox *>(w);
                boxes << answered->windowTitle() + QStringLiteral("|") + answered->text();
                answered->done(QMessageBox::Ok);
            };
        } else if (auto *dialog = qobject_cast<QDialog *>(modal);
                   dialog && std::any_of(m_refused.begin(), m_refused.end(), [modal](const auto &is) { return is(modal); })) {
            step.act = [this](QWidget *w) {
                boxes << QStringLiteral("refused ") + QString::fromLatin1(w->metaObject()->className());
                qobject_cast<QDialog *>(w)->reject();
            };
        } else {
            m_waiting = modal->windowTitle() + QStringLiteral(" (") + QString::fromLatin1(modal->metaObject()->className())
                        + QStringLiteral(")");
            if (modal != m_unanswered) {
                m_unanswered = modal;
                m_unansweredFor.start();
                return;
            }
            if (m_unansweredFor.elapsed() < unansweredMs)
                return;
            step.act = [this](QWidget *w) {
                boxes << QStringLiteral("unanswered ") + m_waiting;
                if (auto *dialog = qobject_cast<QDialog *>(w))
                    dialog->reject();
                else
                    w->close();
            };
        }
        // Acted on from a timer of its own: acting may run a nested event loop (a button that opens
        // the next dialog) in which this poll must go on, and a timer does not fire inside its own slot.
        m_actedOn = modal;
        m_scheduled = true;
        QTimer::singleShot(0, &m_context, [this, act = std::move(step.act), target = QPointer<QWidget>(modal)] {
            m_scheduled = false;
            if (target)
                act(target);
        });
    }

    QStringList m_alwaysAnswered;
    std::vector<std::function<bool(QWidget *)>> m_refused;
    QObject m_context;
    QPointer<QWidget> m_actedOn;
    QPointer<QWidget> m_unanswered;
    QElapsedTimer m_unansweredFor;
    bool m_scheduled = false;
    std::deque<Step> m_steps;
    QTimer m_timer;
    QString m_waiting;
};

// Waits until the script has run and condition holds; false after timeoutMs. A modal dialog that no
// step answers runs its own event loop inside this wait, which would then never end: past the
// deadline every such dialog is closed, and named in a failure, so the wait returns.
template <typename Condition>
bool waitFor(const ModalScript &script, Condition condition, int timeoutMs = 60000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&elapsed, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || elapsed.elapsed() <= timeoutMs)
            return;
        ADD_FAILURE() << "closed after the wait's deadline: " << qPrintable(modal->windowTitle()) << " ("
                      << modal->metaObject()->className() << ")";
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    closer.start(50);
    while (!(script.done() && condition())) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Waits until condition holds, the event loop running; false after timeoutMs.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace window_test
