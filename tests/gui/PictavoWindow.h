// Helpers of the main window tests: a shown window in its own working directory, loads driven as a
// person makes them, a worker paused at a progress report, and the source streams they open.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "engine/SubtitleProcessor.h"
#include "gui/EditPane.h"
#include "gui/Pictavo.h"
#include "gui/ZoomableImageArea.h"
#include "gui/dialogs/ConversionDialog.h"
#include "tests/cli/CliStreams.h"
#include "tests/gui/WindowTestSupport.h"

namespace window_test {

inline QString sampleStream()
{
    return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
}

// Writes what source holds to target in mode with the engine's own writers; the target's path.
inline QString writeStream(const QString &source, const QString &target, OutputMode mode)
{
    cli_test::LoadedStream loaded(source);
    EXPECT_TRUE(loaded.error.isEmpty()) << qPrintable(loaded.error);
    // A SUP/IFO target is written on a DVD frame.
    if (mode == OutputMode::SUP_IFO) {
        loaded.engine.convertResolution = true;
        loaded.engine.resolutionTrg = Resolution::PAL;
    }
    loaded.engine.scanSubtitles();
    loaded.engine.outputMode = mode;
    loaded.engine.writeSub(target);
    return target;
}

// A VobSub pair of two languages: the sample's twelve captions, then five of them again as stream 1.
inline QString twoLanguageVobSub(const QTemporaryDir &dir)
{
    const QString first = writeStream(sampleStream(), dir.filePath(QStringLiteral("one.idx")), OutputMode::VOBSUB);
    const QByteArray sub = readFile(dir.filePath(QStringLiteral("one.sub")));
    QByteArray second = sub;
    // Every pack's private-stream id 0x20 becomes 0x21: the same pictures, as the second language.
    for (int pack = 0; pack + 2048 <= second.size(); pack += 2048) {
        const int p = pack + 14 + (uchar(second[pack + 13]) & 7);
        if (second.mid(p, 4) != QByteArray::fromHex("000001bd"))
            continue;
        const int id = p + 9 + uchar(second[p + 8]);
        if (uchar(second[id]) == 0x20)
            second[id] = char(0x21);
    }
    writeFile(dir.filePath(QStringLiteral("two.sub")), sub + second);

    QString idx = QString::fromLatin1(readFile(first));
    QStringList extra{QStringLiteral("id: en, index: 1")};
    int taken = 0;
    for (const QString &line : idx.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("timestamp:")) || taken == 5)
            continue;
        const qsizetype at = line.indexOf(QLatin1String("filepos: "));
        const qint64 position = line.mid(at + 9).toLongLong(nullptr, 16) + sub.size();
        extra << line.left(at + 9) + QStringLiteral("%1").arg(position, 9, 16, QLatin1Char('0'));
        ++taken;
    }
    idx += extra.join(QLatin1Char('\n')) + QLatin1Char('\n');
    const QString path = dir.filePath(QStringLiteral("two.idx"));
    writeFile(path, idx.toLatin1());
    return path;
}

// Pauses the engine's worker at its first progress report of at least atPercent: onGui runs on the
// GUI thread meanwhile, and the worker goes on once the engine's active flag is cleared (by a cancel
// or a close that onGui makes) or resume is called. The reader stands still in between, so what onGui
// sees does not depend on the machine's speed.
class WorkerPause
{
public:
    WorkerPause(SubtitleProcessor &engine, QObject *gui, std::function<void()> onGui, int atPercent = 1)
    {
        m_connection = QObject::connect(
            &engine, &SubtitleProcessor::progressDialogValueChanged, &engine,
            [this, &engine, gui, onGui, atPercent](int percent) {
                if (QThread::currentThread() == gui->thread() || percent < atPercent || m_fired.exchange(true))
                    return;
                m_percent = percent;
                QMetaObject::invokeMethod(gui, onGui, Qt::QueuedConnection);
                for (int waited = 0; engine.active && !m_resumed && waited < 30000; waited += 5)
                    QThread::msleep(5);
                m_released = !engine.active || m_resumed;
            },
            Qt::DirectConnection);
    }
    ~WorkerPause() { QObject::disconnect(m_connection); }

    // The worker goes on without a cancel.
    void resume() { m_resumed = true; }
    bool fired() const { return m_fired; }
    bool released() const { return m_released; }
    // The progress reported when the worker was paused.
    int percent() const { return m_percent; }

private:
    QMetaObject::Connection m_connection;
    std::atomic<bool> m_fired{false};
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_resumed{false};
    std::atomic<int> m_percent{-1};
};

// At the worker's first progress report, writes lines log lines through the engine as a reader with
// verbatim output does, then posts onGui behind them; the worker goes on at once. Counts the pieces
// of log text the GUI thread receives.
class LogFlood
{
public:
    LogFlood(SubtitleProcessor &engine, QObject *gui, int lines, std::function<void()> onGui)
    {
        m_flood = QObject::connect(
            &engine, &SubtitleProcessor::progressDialogValueChanged, &engine,
            [this, &engine, gui, lines, onGui](int) {
                if (QThread::currentThread() == gui->thread() || m_fired.exchange(true))
                    return;
                for (int i = 0; i < lines; ++i)
                    engine.printX(line(i));
                QMetaObject::invokeMethod(gui, onGui, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        // Received by an object of its own on the GUI thread: the window's connections are renewed
        // at every start of a worker.
        m_count = QObject::connect(&engine, &SubtitleProcessor::printText, &m_receiver, [this](const QString &) { ++m_pieces; });
    }
    ~LogFlood()
    {
        QObject::disconnect(m_flood);
        QObject::disconnect(m_count);
    }

    static QString line(int i) { return QStringLiteral("flood line %1\n").arg(i); }
    bool fired() const { return m_fired; }
    int pieces() const { return m_pieces; }

private:
    QMetaObject::Connection m_flood;
    QMetaObject::Connection m_count;
    QObject m_receiver;
    std::atomic<bool> m_fired{false};
    int m_pieces = 0;
};

// When the worker takes down the progress dialog the first time (a load once its reader has read
// everything), posts onGui behind what the worker sent so far; the worker goes on at once.
class AtTheDialogsEnd
{
public:
    AtTheDialogsEnd(SubtitleProcessor &engine, QObject *gui, std::function<void()> onGui)
    {
        m_connection = QObject::connect(
            &engine, &SubtitleProcessor::progressDialogVisibilityChanged, &engine,
            [this, gui, onGui](bool visible) {
                if (visible || QThread::currentThread() == gui->thread() || m_fired.exchange(true))
                    return;
                QMetaObject::invokeMethod(gui, onGui, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    ~AtTheDialogsEnd() { QObject::disconnect(m_connection); }
    bool fired() const { return m_fired; }

private:
    QMetaObject::Connection m_connection;
    std::atomic<bool> m_fired{false};
};

// Pixels of a window screenshot inside area (cut to the image) with red in them: the caption's. The
// views' backgrounds run from blue to black and the pane's frame is green.
inline int redPixels(const QImage &shot, const QRect &area)
{
    int count = 0;
    const QRect inside = area & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qRed(shot.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// The preview pane's 16:9 screen, in window coordinates, as the pane places it.
inline QRect paneScreenArea(const EditPane *pane, const QWidget *window)
{
    const int areaW = std::min(pane->width(), (pane->height() * 32 + 8) / 18);
    const int areaH = std::min(pane->height(), (pane->width() * 9 + 8) / 16);
    const QPoint inPane((pane->width() - areaW + 1) / 2, (pane->height() - areaH + 1) / 2);
    return QRect(pane->mapTo(window, inPane), QSize(areaW, areaH));
}

// Where target caption index stands on the pane's screen, in window coordinates.
inline QRect paneCaptionRect(const EditPane *pane, const QWidget *window, SubtitleProcessor &engine, int index)
{
    const QRect area = paneScreenArea(pane, window);
    const double zoomX = double(area.width()) / engine.getTrgWidth(index);
    const double zoomY = double(area.height()) / engine.getTrgHeight(index);
    const auto scaled = [](double zoom, int value) { return int(zoom * value + 0.5); };
    return QRect(area.topLeft()
                     + QPoint(scaled(zoomX, engine.getTrgOfsX(index)), scaled(zoomY, engine.getTrgOfsY(index))),
                 QSize(scaled(zoomX, engine.getTrgImgWidth(index)), scaled(zoomY, engine.getTrgImgHeight(index))));
}

// A shown main window in an empty working directory of its own (where its settings file lives).
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(previous);
    }

    // Settings present before the first show go into the window's settings file.
    Pictavo &show(const std::function<void(Pictavo &)> &before = {})
    {
        window = std::make_unique<Pictavo>();
        if (before)
            before(*window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    SubtitleProcessor &engine() { return *window->subtitleProcessor; }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString copyIn(const QString &from, const QString &name) const
    {
        const QString to = path(name);
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to)) << qPrintable(from);
        return to;
    }

    // No worker runs, no dialog is open, and the engine is back on the GUI thread.
    bool idle()
    {
        return child(window.get(), "topFrame")->isEnabled() && !QApplication::activeModalWidget()
               && engine().thread() == QCoreApplication::instance()->thread();
    }

    // Runs the script after starting it with start, then waits for the window to be idle.
    void run(ModalScript &script, const std::function<void()> &start)
    {
        start();
        ASSERT_TRUE(waitFor(script, [this] { return idle(); })) << "waiting: " << qPrintable(script.waiting());
    }

    // File > Load with the name typed into the open dialog; the script goes on with what follows it.
    void openThroughDialog(const QString &file, ModalScript &script)
    {
        script.first<QFileDialog>([file](QFileDialog *files) { typeFileName(files, file); });
        run(script, [this] { chooseMenu(window.get(), "menu_File", "action_Load"); });
    }

    void drop(const QString &file)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at = window->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &dropped);
    }

    // The conversion options dialog of a load, accepted as it opens.
    static void acceptConversion(ModalScript &script)
    {
        script.on<ConversionDialog>([](ConversionDialog *d) { click(d, "okButton"); });
    }

    int captionCount() { return child<QComboBox>(window.get(), "subtitleNumberComboBox")->count(); }
    QString sourceInfo() { return child<QLabel>(window.get(), "sourceInfoLabel")->text(); }
    QString targetInfo() { return child<QLabel>(window.get(), "targetInfoLabel")->text(); }
    QString console() { return child<QPlainTextEdit>(window.get(), "consoleOutput")->toPlainText(); }
    bool enabled(const char *action) { return child<QAction>(window.get(), action)->isEnabled(); }

    QTemporaryDir dir;
    QString previous;
    std::unique_ptr<Pictavo> window;
};

} // namespace window_test
