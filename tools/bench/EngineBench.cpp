// Speed and peak memory of the engine on a feature-length Blu-ray stream: reading, DVD conversion, SUB/IDX export on one thread and on all cores.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupBD.h"
#include "tools/bench/FeatureStream.h"

namespace {

struct Settings {
    int captions = 1500;
    QString streamPath;   // an existing stream to measure instead of a generated one
};

Settings g_settings;
QString g_stream;          // the stream every benchmark reads
QString g_outputDir;
int g_streamCaptions = 0;  // as read back

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The engine logs each caption on standard output; the benchmark's own report must stay readable,
// so the log goes to /dev/null while an operation runs (the writes themselves are still made).
class QuietStdout
{
public:
    QuietStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    QuietStdout(const QuietStdout &) = delete;
    QuietStdout &operator=(const QuietStdout &) = delete;

private:
    int m_saved = -1;
};

// The engine as the command line sets it up for "--resolution pal -o out.idx".
void prepareEngine(SubtitleProcessor &engine, const QString &source)
{
    engine.cliMode = true;
    engine.active = true;
    engine.setOutputMode(OutputMode::VOBSUB);
    engine.convertResolution = true;
    engine.resolutionTrg = Resolution::PAL;
    engine.fileName = source;
}

void setCaptionCounters(benchmark::State &state, int captions)
{
    state.counters["captions/s"] =
        benchmark::Counter(double(captions), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peakMB"] = benchmark::Counter(double(peakKilobytes()) / 1024.0);
}

void readAllSupFrames(benchmark::State &state)
{
    int captions = 0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            SubtitleProcessor engine(nullptr, nullptr, false);
            engine.active = true;   // the reader stops while it is clear, as on Cancel
            SupBD stream(g_stream, &engine);
            stream.readAllSupFrames();
            captions = stream.getNumFrames();
            benchmark::DoNotOptimize(captions);
        }
    }
    setCaptionCounters(state, captions);
}

// Load and target list once; each iteration converts every caption to a 720x576 four-colour caption.
void convertToDvd(benchmark::State &state)
{
    SubtitleProcessor engine(nullptr, nullptr, false);
    int captions = 0;
    {
        QuietStdout quiet;
        prepareEngine(engine, g_stream);
        engine.readSup();
        engine.scanSubtitles();
        captions = engine.getNumFrames();
        for (auto _ : state) {
            for (int i = 0; i < captions; ++i)
                engine.convertSup(i, i + 1, captions);
            benchmark::DoNotOptimize(engine.trgBitmap);
        }
    }
    setCaptionCounters(state, captions);
}

// The whole road of one command-line conversion to SUB/IDX: load, target list, convert and write,
// with the captions converted on state.range(0) threads (0: all cores), at PAL or the source's size.
void exportSubIdx(benchmark::State &state, bool toPal)
{
    const QString target = g_outputDir + QStringLiteral("/feature.idx");
    int captions = 0;
    {
        QuietStdout quiet;
        for (auto _ : state) {
            SubtitleProcessor engine(nullptr, nullptr, false);
            prepareEngine(engine, g_stream);
            engine.convertResolution = toPal;
            engine.exportThreads = int(state.range(0));
            engine.readSup();
            engine.scanSubtitles();
            engine.writeSub(target);
            captions = engine.getNumFrames();
        }
    }
    setCaptionCounters(state, captions);
}

// Our own options come before Google Benchmark's: --captions=N and --stream=PATH.
std::vector<char *> takeOwnOptions(int argc, char **argv)
{
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        if (i > 0 && std::strncmp(arg, "--captions=", 11) == 0) {
            g_settings.captions = std::atoi(arg + 11);
        } else if (i > 0 && std::strncmp(arg, "--stream=", 9) == 0) {
            g_settings.streamPath = QString::fromLocal8Bit(arg + 9);
        } else {
            rest.push_back(argv[i]);
        }
    }
    rest.push_back(nullptr);
    return rest;
}

// Made in a child process, so that the generator's memory does not count in the measured peak.
bool makeStream(const QString &path, int captions)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        try {
            FeatureStream::write(path, captions);
        } catch (const QString &message) {
            std::fprintf(stderr, "ERROR: %s\n", message.toLocal8Bit().constData());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args = takeOwnOptions(argc, argv);
    int benchArgc = int(args.size()) - 1;
    if (g_settings.captions < 1) {
        std::fprintf(stderr, "EngineBench: --captions needs a count of at least 1\n");
        return 1;
    }

    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "EngineBench: no temporary folder\n");
        return 1;
    }
    g_outputDir = work.path();
    if (!g_settings.streamPath.isEmpty()) {
        g_stream = QFileInfo(g_settings.streamPath).absoluteFilePath();
    } else {
        g_stream = work.filePath(QStringLiteral("feature.sup"));
        std::printf("Making a stream of %d captions at 1920x1080 ...\n", g_settings.captions);
        if (!makeStream(g_stream, g_settings.captions)) {
            std::fprintf(stderr, "EngineBench: the stream could not be made\n");
            return 1;
        }
    }

    // The engine is a QObject; its stream objects expect an application object to exist. It gets
    // the program name only: Google Benchmark takes its own options out of argv below.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QCoreApplication application(qtArgc, qtArgv);

    {
        QuietStdout quiet;
        try {
            SubtitleProcessor engine(nullptr, nullptr, false);
            engine.active = true;   // the reader stops while it is clear, as on Cancel
            SupBD stream(g_stream, &engine);
            stream.readAllSupFrames();
            g_streamCaptions = stream.getNumFrames();
        } catch (const QString &message) {
            std::fprintf(stderr, "EngineBench: %s\n", message.toLocal8Bit().constData());
            return 1;
        }
    }
    std::printf("Cores: %d (threads:0 below uses them all)\n", QThread::idealThreadCount());
    std::printf("Stream: %s, %lld bytes, %d captions\n", g_stream.toLocal8Bit().constData(),
                static_cast<long long>(QFileInfo(g_stream).size()), g_streamCaptions);
    std::printf("Peak memory before the benchmarks (ru_maxrss): %.1f MB\n", double(peakKilobytes()) / 1024.0);
    std::fflush(stdout);

    benchmark::RegisterBenchmark("ReadAllSupFrames", readAllSupFrames)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ConvertToDvdPal", convertToDvd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    // Threads 1: the one-thread export; 0: every core the machine has.
    benchmark::RegisterBenchmark("ExportSubIdxPal", exportSubIdx, true)
        ->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
    benchmark::RegisterBenchmark("ExportSubIdxSourceSize", exportSubIdx, false)
        ->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

    benchmark::Initialize(&benchArgc, args.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, args.data()))
        return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const QString &message) {
        std::fprintf(stderr, "EngineBench: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    benchmark::Shutdown();
    std::printf("Peak memory of the process (ru_maxrss): %.1f MB\n", double(peakKilobytes()) / 1024.0);
    return 0;
}
