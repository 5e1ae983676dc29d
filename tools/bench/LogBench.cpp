// Log lines a second from a worker thread into the main window's log console, and how far the window lags behind: the engine's batches against one queued call a line.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "engine/SubtitleProcessor.h"
#include "gui/Pictavo.h"

namespace {

Pictavo *g_window = nullptr;

// As a reader in verbatim mode writes them: one line a caption.
QString line(int i)
{
    return QStringLiteral("#> %1 (00:%2:%3.000)\n").arg(i + 1).arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
}

// Writes the lines on a worker thread while the window's thread handles its events, until the console
// shows the last of them. lag_ms: from the worker's last line to the console showing it.
void intoTheConsole(benchmark::State &state, const std::function<void(int)> &write)
{
    auto *console = g_window->findChild<QPlainTextEdit *>(QStringLiteral("consoleOutput"));
    const int lines = int(state.range(0));
    double lagMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        console->clear();
        state.ResumeTiming();
        QElapsedTimer sinceTheLastLine;
        const std::unique_ptr<QThread> worker(QThread::create([&] {
            for (int i = 0; i < lines; ++i)
                write(i);
            sinceTheLastLine.start();
        }));
        worker->start();
        // An empty console is one block; each line ends one.
        while (!worker->isFinished() || console->blockCount() < lines + 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worker->wait();
        lagMs += double(sinceTheLastLine.nsecsElapsed()) / 1e6;
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["lag_ms"] = benchmark::Counter(lagMs / double(state.iterations()));
}

void BM_LogLinesInBatches(benchmark::State &state)
{
    SubtitleProcessor &engine = *g_window->subtitleProcessor;
    intoTheConsole(state, [&engine](int i) { engine.printX(line(i)); });
}

// The way a reader's lines reached the window before: each one a queued call of the window's print.
void BM_LogLinesOneQueuedCallEach(benchmark::State &state)
{
    intoTheConsole(state, [](int i) {
        QMetaObject::invokeMethod(g_window, "print", Qt::QueuedConnection, Q_ARG(QString, line(i)));
    });
}

BENCHMARK(BM_LogLinesInBatches)->Arg(6000)->Arg(24000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogLinesOneQueuedCallEach)->Arg(6000)->Arg(24000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The window keeps its settings file in the working folder.
    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) {
        std::fprintf(stderr, "No temporary folder to run in.\n");
        return EXIT_FAILURE;
    }
    Pictavo window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "The window was not shown.\n");
        return EXIT_FAILURE;
    }
    g_window = &window;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.close();
    return EXIT_SUCCESS;
}
