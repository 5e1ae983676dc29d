// Runs that a signal interrupts: Ctrl-C, SIGTERM and SIGHUP cancel a batch export or the window's work as Cancel does.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include "engine/CancelSignals.h"
#include "support/HeldFolderLock.h"
#include "gui/dialogs/EditDialog.h"
#include "gui/dialogs/ExportDialog.h"
#include "tests/cli/CliStreams.h"
#include "tests/gui/PictavoWindow.h"

namespace {

// Polls condition until it holds; false when it still does not after timeoutMs. What is waited for
// is a state of the child (a folder it made, a handler it installed), never a guessed time.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::usleep(500);
    }
    return true;
}

bool hasStagingFolder(const QString &folder)
{
    return !QDir(folder)
                .entryList({QStringLiteral(".pictavo-export-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty();
}

// The size of the file name in the export's hidden folder beside it; -1 while there is none.
qint64 stagedSize(const QString &folder, const QString &name)
{
    for (const QString &hidden :
         QDir(folder).entryList({QStringLiteral(".pictavo-export-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo staged(folder + QLatin1Char('/') + hidden + QLatin1Char('/') + name);
        if (staged.exists())
            return staged.size();
    }
    return -1;
}

// Signals the program the test started, and nothing else. The pid of a QProcess whose program has
// ended is 0, and kill(0, ...) signals the whole process group: the test runner and every test
// program beside this one.
::testing::AssertionResult sendSignal(QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    if (process.state() != QProcess::Running || pid <= 0)
        return ::testing::AssertionFailure() << "the program had ended (exit code " << process.exitCode()
                                             << ") before it could be sent " << strsignal(signal);
    if (::kill(pid_t(pid), signal) != 0)
        return ::testing::AssertionFailure() << strsignal(signal) << " could not be sent: " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

// The state letter of /proc/<pid>/status ("R", "S", "T" for stopped); empty when it cannot be read.
QString processState(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    const QRegularExpression line(QStringLiteral("^State:\\s*(\\S)"), QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1);
}

// One of the masks of /proc/<pid>/status ("SigCgt", "SigIgn", "SigPnd", "ShdPnd") holds signal.
bool statusMaskHas(qint64 pid, const char *mask, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression line(QStringLiteral("^%1:\\s*([0-9a-f]+)$").arg(QLatin1String(mask)),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() && (match.captured(1).toULongLong(nullptr, 16) >> (signal - 1) & 1) != 0;
}

// A BDN XML source of count events that take the sample's twelve images in turn, one every two
// seconds: its export runs long after the staging folder appears. Written beside the images that
// the program itself made of the sample.
QString longXmlSource(const QString &folder, int count)
{
    const QString first = folder + QStringLiteral("/feature.xml");
    const cli_test::RunResult made = cli_test::runProgram({QStringLiteral("-o"), first, cli_test::sampleStream()}, folder);
    EXPECT_EQ(made.exitCode, 0) << qPrintable(made.err);
    const QString xml = QString::fromUtf8(cli_test::readFile(first));
    QStringList graphics;
    const QRegularExpression graphic(QStringLiteral("<Graphic[^>]*>[^<]*</Graphic>"));
    for (QRegularExpressionMatchIterator it = graphic.globalMatch(xml); it.hasNext();)
        graphics << it.next().captured(0);
    EXPECT_EQ(graphics.size(), 12);
    if (graphics.isEmpty())
        return QString();

    const auto timeCode = [](int seconds) {
        return QStringLiteral("%1:%2:%3:00")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    QString head = xml.left(xml.indexOf(QStringLiteral("<Events>")) + 8);
    head.replace(QRegularExpression(QStringLiteral("NumberofEvents=\"\\d+\"")),
                 QStringLiteral("NumberofEvents=\"%1\"").arg(count));
    QString events;
    for (int i = 0; i < count; ++i)
        events += QStringLiteral("\n    <Event InTC=\"%1\" OutTC=\"%2\" Forced=\"False\">\n      %3\n    </Event>")
                      .arg(timeCode(2 * i + 1), timeCode(2 * i + 2), graphics.at(i % graphics.size()));
    const QString path = folder + QStringLiteral("/long.xml");
    EXPECT_TRUE(cli_test::writeFile(path, (head + events + QStringLiteral("\n  </Events>\n</BDN>\n")).toUtf8()));
    return path;
}

QString interruptedLine(const char *signalName, const QString &source)
{
    return QStringLiteral("ERROR: The run was interrupted by %1: the conversion of '%2' was cancelled, the files "
                          "that were there before are as they were.\n")
        .arg(QLatin1String(signalName), QDir::toNativeSeparators(source));
}

// The program runs in dir: sources in src/, targets in out/.
class InterruptedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    QString src(const QString &name) const { return dir.filePath(QStringLiteral("src/") + name); }
    QString out(const QString &name) const { return dir.filePath(QStringLiteral("out/") + name); }
    QString outDir() const { return dir.filePath(QStringLiteral("out")); }

    // Whatever the test runner was started with (a job in the background ignores SIGINT), the
    // program starts with the three signals at their defaults, except those of ignored, which it
    // starts with ignored, as nohup starts a program with SIGHUP.
    void start(const QStringList &arguments, const QStringList &environment = {},
               std::initializer_list<int> ignored = {})
    {
        sigset_t ignore;
        sigemptyset(&ignore);
        for (const int signal : ignored)
            sigaddset(&ignore, signal);
        // Runs in the child between fork and exec: async-signal-safe calls only.
        process.setChildProcessModifier([ignore] {
            sigset_t three;
            sigemptyset(&three);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
                struct sigaction action = {};
                action.sa_handler = sigismember(&ignore, signal) == 1 ? SIG_IGN : SIG_DFL;
                sigemptyset(&action.sa_mask);
                sigaction(signal, &action, nullptr);
                sigaddset(&three, signal);
            }
            sigprocmask(SIG_UNBLOCK, &three, nullptr);
        });
        cli_test::startProgram(process, arguments, dir.path(), environment);
        ASSERT_TRUE(process.waitForStarted(30000));
    }
    void signal(int number) { ASSERT_TRUE(sendSignal(process, number)); }
    // The exit code of a process that ended by itself; -1 for one that a signal ended or that runs on.
    int finish(int timeoutMs = 120000)
    {
        if (!process.waitForFinished(timeoutMs))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    bool running() const { return process.state() != QProcess::NotRunning; }
    // The earlier run's files of target (in out/), made from the sample; what out/ then holds.
    QMap<QString, QByteArray> earlierExport(const QString &target)
    {
        const cli_test::RunResult earlier =
            cli_test::runProgram({QStringLiteral("-o"), target, cli_test::sampleStream()}, dir.path());
        EXPECT_EQ(earlier.exitCode, 0) << qPrintable(earlier.err);
        return folderState(outDir());
    }
    // The earlier SUB/IDX pair, its .sub made a pipe; what out/ then holds.
    QMap<QString, QByteArray> earlierIndexBesideAPipe()
    {
        earlierExport(out(QStringLiteral("movie.idx")));
        EXPECT_TRUE(QFile::remove(out(QStringLiteral("movie.sub"))));
        EXPECT_EQ(::mkfifo(QFile::encodeName(out(QStringLiteral("movie.sub"))).constData(), 0600), 0);
        return folderState(outDir());
    }
    QString err() { return QString::fromUtf8(process.readAllStandardError()); }

    QTemporaryDir dir;
    QProcess process;
};

struct SignalCase {
    const char *name;
    int signal;
    const char *signalName;
    int exitCode;
    const char *target;   // in out/
};

class SignalledExport : public InterruptedRun, public ::testing::WithParamInterface<SignalCase> {};

// The target's files of an earlier run are in out/; the interrupted run would replace them with
// other bytes (another size and filter). They stay exactly as they were, and no staging folder
// is left.
TEST_P(SignalledExport, CancelsLikeTheWindowsCancelAndLeavesTheFolderAsItWas)
{
    const SignalCase &c = GetParam();
    const QString source = longXmlSource(dir.filePath(QStringLiteral("src")), 5000);
    ASSERT_FALSE(source.isEmpty());
    const QString target = out(QString::fromUtf8(c.target));
    const cli_test::RunResult earlier = cli_test::runProgram({QStringLiteral("-o"), target, cli_test::sampleStream()}, dir.path());
    ASSERT_EQ(earlier.exitCode, 0) << qPrintable(earlier.err);
    const QMap<QString, QByteArray> before = folderState(outDir());
    ASSERT_GE(before.size(), 1);

    start({QStringLiteral("--resolution"), QStringLiteral("pal"), QStringLiteral("--filter"), QStringLiteral("lanczos3"),
           QStringLiteral("-o"), target, source});
    ASSERT_TRUE(waitUntil([this] { return hasStagingFolder(outDir()) || process.state() == QProcess::NotRunning; }));
    ASSERT_EQ(process.state(), QProcess::Running) << "the export ended before it could be interrupted";
    signal(c.signal);

    EXPECT_EQ(finish(), c.exitCode);
    EXPECT_EQ(err(), interruptedLine(c.signalName, source));
    EXPECT_EQ(folderState(outDir()), before) << qPrintable(QStringList(folderState(outDir()).keys()).join(' '));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledExport, ::testing::Values(
    SignalCase{"ctrlCSubIdx", SIGINT, "SIGINT", 130, "movie.idx"},
    SignalCase{"ctrlCXmlPng", SIGINT, "SIGINT", 130, "movie.xml"},
    SignalCase{"termSupBd", SIGTERM, "SIGTERM", 143, "movie.sup"},
    SignalCase{"termXmlPng", SIGTERM, "SIGTERM", 143, "movie.xml"},
    SignalCase{"hangUpSubIdx", SIGHUP, "SIGHUP", 129, "movie.idx"}),
    [](const auto &info) { return std::string(info.param.name); });

// A program started with a signal ignored keeps it ignored: a logout does not cancel a nohup run,
// nor does the Ctrl-C of the shell's foreground a job it started in the background. The signals it
// does not ignore still cancel it.
struct IgnoredCase {
    const char *name;
    int ignored;
    int sent;
    const char *sentName;
    int exitCode;   // 0: the export goes on to its end
};

class StartedIgnoring : public InterruptedRun, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(StartedIgnoring, KeepsTheSignalIgnored)
{
    const IgnoredCase &c = GetParam();
    constexpr int events = 1500;
    const QString source = longXmlSource(dir.filePath(QStringLiteral("src")), events);
    ASSERT_FALSE(source.isEmpty());
    const QString target = out(QStringLiteral("movie.idx"));
    const QMap<QString, QByteArray> before = earlierExport(target);

    start({QStringLiteral("-o"), target, source}, {}, {c.ignored});
    ASSERT_TRUE(waitUntil([this] { return hasStagingFolder(outDir()) || !running(); }));
    signal(c.sent);

    EXPECT_EQ(finish(), c.exitCode);
    if (c.exitCode == 0) {
        EXPECT_FALSE(err().contains(QStringLiteral("ERROR:"))) << qPrintable(err());
        EXPECT_EQ(QString::fromLatin1(cli_test::readFile(target)).count(QStringLiteral("\ntimestamp: ")), events);
        EXPECT_FALSE(hasStagingFolder(outDir()));
    } else {
        EXPECT_EQ(err(), interruptedLine(c.sentName, source));
        EXPECT_EQ(folderState(outDir()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StartedIgnoring, ::testing::Values(
    IgnoredCase{"nohupGetsSighup", SIGHUP, SIGHUP, "SIGHUP", 0},
    IgnoredCase{"backgroundJobGetsCtrlC", SIGINT, SIGINT, "SIGINT", 0},
    IgnoredCase{"nohupGetsSigterm", SIGHUP, SIGTERM, "SIGTERM", 143},
    IgnoredCase{"nohupGetsCtrlC", SIGHUP, SIGINT, "SIGINT", 130},
    IgnoredCase{"backgroundJobGetsSighup", SIGINT, SIGHUP, "SIGHUP", 129}),
    [](const auto &info) { return std::string(info.param.name); });

// The run has written every file and waits for the folder's lock, which the test holds: the signal
// ends the wait at once, and the earlier files stay as they were.
struct LockCase {
    const char *name;
    int signal;
    const char *signalName;
    int exitCode;
    const char *target;   // in out/
    const char *index;    // the file staged last
};

class SignalWhileWaitingForTheLock : public InterruptedRun, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SignalWhileWaitingForTheLock, EndsTheWaitAndLeavesTheFolderAsItWas)
{
    const LockCase &c = GetParam();
    const QString target = out(QString::fromUtf8(c.target));
    const QMap<QString, QByteArray> before = earlierExport(target);
    ASSERT_GE(before.size(), 1);

    HeldFolderLock lock(outDir());
    ASSERT_TRUE(lock.isHeld());
    // Other bytes than the earlier run's.
    start({QStringLiteral("--resolution"), QStringLiteral("pal"), QStringLiteral("-o"), target, cli_test::sampleStream()});
    const QString index = QString::fromUtf8(c.index);
    ASSERT_TRUE(waitUntil([&] { return stagedSize(outDir(), index) > 0 || !running(); }));
    signal(c.signal);

    EXPECT_EQ(finish(30000), c.exitCode) << "the run did not end while the lock was held";
    EXPECT_EQ(err(), interruptedLine(c.signalName, cli_test::sampleStream()));
    EXPECT_EQ(folderState(outDir()), before) << qPrintable(QStringList(folderState(outDir()).keys()).join(' '));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWaitingForTheLock, ::testing::Values(
    LockCase{"ctrlCSubIdx", SIGINT, "SIGINT", 130, "movie.idx", "movie.idx"},
    LockCase{"termXmlPng", SIGTERM, "SIGTERM", 143, "movie.xml", "movie.xml"}),
    [](const auto &info) { return std::string(info.param.name); });

// The data file is a pipe that no process reads: the run does not wait for a reader for ever, it
// says so and leaves the folder as it was.
TEST_F(InterruptedRun, APipeThatNobodyReadsIsRefused)
{
    const QMap<QString, QByteArray> before = earlierIndexBesideAPipe();
    start({QStringLiteral("-o"), out(QStringLiteral("movie.idx")), cli_test::sampleStream()});

    EXPECT_EQ(finish(30000), 1);
    EXPECT_EQ(err(), QStringLiteral("ERROR: File: '%1' can not be opened for writing: it is a pipe that no process reads.\n")
                         .arg(out(QStringLiteral("movie.sub"))));
    EXPECT_EQ(folderState(outDir()), before);
}

// The data file is a pipe whose reader reads nothing: once it is full, the first SIGTERM ends the
// run as at any other point, with its line, and nothing is left of the export.
TEST_F(InterruptedRun, TheFirstSigtermEndsTheWaitForAFullPipe)
{
    const QMap<QString, QByteArray> before = earlierIndexBesideAPipe();
    const int reader = ::open(QFile::encodeName(out(QStringLiteral("movie.sub"))).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    start({QStringLiteral("-o"), out(QStringLiteral("movie.idx")), cli_test::sampleStream()});
    ASSERT_TRUE(waitUntil([&] {
        int held = 0;
        return (::ioctl(reader, FIONREAD, &held) == 0 && held >= capacity) || !running();
    }));
    signal(SIGTERM);

    EXPECT_EQ(finish(30000), 143) << "the first SIGTERM did not end the run";
    EXPECT_EQ(err(), interruptedLine("SIGTERM", cli_test::sampleStream()));
    ::close(reader);
    EXPECT_EQ(folderState(outDir()), before);
}

// An image the XML names is a pipe: the reading does not wait for a writer; the image is refused,
// and nothing is written.
TEST_F(InterruptedRun, AnImageThatIsAPipeIsRefused)
{
    const QString source = src(QStringLiteral("feature.xml"));
    const cli_test::RunResult made = cli_test::runProgram({QStringLiteral("-o"), source, cli_test::sampleStream()}, dir.path());
    ASSERT_EQ(made.exitCode, 0) << qPrintable(made.err);
    const QString image = src(QStringLiteral("feature_0003.png"));
    ASSERT_TRUE(QFile::remove(image));
    ASSERT_EQ(::mkfifo(QFile::encodeName(image).constData(), 0600), 0);
    start({QStringLiteral("-o"), out(QStringLiteral("movie.idx")), source});

    EXPECT_EQ(finish(30000), 1);
    EXPECT_EQ(err(), QStringLiteral("ERROR: File: '%1' is not a regular file (a pipe or a device): a caption's PNG image "
                                    "must be a regular file.\n").arg(image));
    EXPECT_TRUE(folderState(outDir()).isEmpty());
}

// A source that is a pipe (or a pipe as the file read beside it), a device or a folder: nothing waits
// for a writer and nothing reads it as a stream; the run names it, and nothing is written.
struct NotAFileCase {
    const char *name;
    const char *given;       // the source named on the command line, in src/
    const char *pipe;        // made a pipe in src/; nullptr: none
    const char *refused;     // the file the error names; nullptr: the one given
    const char *what;
};

const NotAFileCase notAFileCases[] = {
    {"bluRaySource", "movie.sup", "movie.sup", nullptr, "a subtitle stream"},
    {"xmlSource", "movie.xml", "movie.xml", nullptr, "a subtitle stream"},
    {"subBesideTheIndex", "v.idx", "v.sub", "v.sub", "a subtitle stream"},
    {"indexBesideTheSub", "v.sub", "v.idx", "v.idx", "an index"},
    {"aFolder", "folder.sup", nullptr, nullptr, "a subtitle stream"},
};

class NotAFileSource : public InterruptedRun, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFileSource, IsRefusedWithoutWaiting)
{
    const NotAFileCase &c = GetParam();
    for (const char *suffix : {"idx", "sub"})
        ASSERT_TRUE(QFile::copy(cli_test::interopFile((std::string("pal_spumux_ffenc.") + suffix).c_str()),
                                src(QStringLiteral("v.") + QLatin1String(suffix))));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src/folder.sup")));
    if (c.pipe) {
        QFile::remove(src(QLatin1String(c.pipe)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(src(QLatin1String(c.pipe))).constData(), 0600), 0);
    }
    start({QStringLiteral("-o"), out(QStringLiteral("movie.idx")), src(QLatin1String(c.given))});

    EXPECT_EQ(finish(30000), 1) << "a source that is no regular file held the run";
    const QString refused = src(QLatin1String(c.refused ? c.refused : c.given));
    EXPECT_TRUE(err().contains(QStringLiteral("ERROR: File '%1' is not a regular file (a pipe, a device or a folder): "
                                              "%2 is read from a file.\n")
                                   .arg(refused, QLatin1String(c.what))));
    EXPECT_TRUE(folderState(outDir()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotAFileSource, ::testing::ValuesIn(notAFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two signals that come together: the first cancels, the second ends the process at once, before the
// cancel has cleaned up, without a word. The program is stopped while both are sent, so they arrive
// together however busy the machine is.
TEST_F(InterruptedRun, ASecondSignalEndsTheRunAtOnce)
{
    const QString source = longXmlSource(dir.filePath(QStringLiteral("src")), 5000);
    ASSERT_FALSE(source.isEmpty());
    start({QStringLiteral("-o"), out(QStringLiteral("movie.idx")), source});
    ASSERT_TRUE(waitUntil([this] { return hasStagingFolder(outDir()) || !running(); }));
    const qint64 pid = process.processId();
    signal(SIGSTOP);
    ASSERT_TRUE(waitUntil([pid] { return processState(pid) == QLatin1String("T"); }));
    signal(SIGINT);
    signal(SIGTERM);
    signal(SIGCONT);

    const int exitCode = finish();
    EXPECT_TRUE(exitCode == 130 || exitCode == 143) << exitCode;
    EXPECT_FALSE(err().contains(QStringLiteral("ERROR:"))) << qPrintable(err());
}

// A signal is sent only to a program that runs: once it has ended, sending one is a failure of the
// test, never a signal to the process group.
TEST_F(InterruptedRun, NoSignalGoesToAProgramThatHasEnded)
{
    start({QStringLiteral("--help")});
    ASSERT_TRUE(process.waitForFinished(30000));
    const ::testing::AssertionResult sent = sendSignal(process, SIGUSR1);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(std::string(sent.message()).find("had ended") != std::string::npos) << sent.message();
}

// The window (no arguments, drawn offscreen) ends with 143 when it gets SIGTERM, as a batch run.
TEST_F(InterruptedRun, TheWindowEndsWith143OnSigterm)
{
    start({}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    const qint64 pid = process.processId();
    ASSERT_TRUE(waitUntil([&] { return statusMaskHas(pid, "SigCgt", SIGTERM) || !running(); }));
    signal(SIGTERM);
    EXPECT_EQ(finish(), 143);
}

// The window started by nohup keeps SIGHUP ignored once it handles the other two, and SIGTERM still
// ends it.
TEST_F(InterruptedRun, TheWindowStartedByNohupKeepsSighupIgnored)
{
    start({}, {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, {SIGHUP});
    const qint64 pid = process.processId();
    ASSERT_TRUE(waitUntil([&] { return statusMaskHas(pid, "SigCgt", SIGTERM) || !running(); }));
    EXPECT_TRUE(statusMaskHas(pid, "SigIgn", SIGHUP));
    EXPECT_FALSE(statusMaskHas(pid, "SigCgt", SIGHUP));
    EXPECT_TRUE(statusMaskHas(pid, "SigCgt", SIGINT));
    signal(SIGTERM);
    EXPECT_EQ(finish(), 143);
}

// ---- the window in this process ---------------------------------------------------------------

const int windowSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What a signal does in this process now: its handler, SIG_DFL or SIG_IGN.
sighandler_t handlerOf(int signal)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

extern "C" void ownHandler(int) {}

class WindowSignal : public window_test::WindowTest {
protected:
    // The three signals at their defaults, whatever the test runner ignores: the window handles
    // only those that are not ignored.
    void SetUp() override
    {
        window_test::WindowTest::SetUp();
        for (size_t i = 0; i < std::size(windowSignals); ++i)
            setHandler(windowSignals[i], SIG_DFL, &previous[i]);
    }
    // The window ends every event loop for a signal (QCoreApplication::exit): until the application's
    // own loop has run, no loop would run again, the next test's dialogs neither. One short run of it
    // clears that, so the cases do not depend on their order in one program.
    void TearDown() override
    {
        window_test::WindowTest::TearDown();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        for (size_t i = 0; i < std::size(windowSignals); ++i)
            sigaction(windowSignals[i], &previous[i], nullptr);
    }

    static void setHandler(int signal, sighandler_t handler, struct sigaction *before = nullptr)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, before);
    }

    void load(const QString &source)
    {
        show([](Pictavo &) {
            QSettings stored(QString::fromUtf8(iniName), QSettings::IniFormat);
            stored.setValue(QStringLiteral("outputMode"), QStringLiteral("SUB/IDX"));
        });
        window_test::ModalScript script;
        script.alwaysAnswer(QStringLiteral("Warnings!"));
        acceptConversion(script);
        run(script, [&] { drop(source); });
        ASSERT_TRUE(enabled("action_Save_Export"));
    }

    // The names in the working directory, hidden ones too, but the settings file.
    QStringList entries() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QString::fromUtf8(iniName));
        return names;
    }

    struct sigaction previous[std::size(windowSignals)] = {};
};

// The window's signal watcher clears the engine's cancel flag from its handler: it is gone, and the
// handling that was there before the window is back, before the engine is destroyed.
TEST_F(WindowSignal, TheSignalWatcherIsGoneBeforeTheEngine)
{
    for (const int signal : windowSignals)
        setHandler(signal, ownHandler);
    show();
    for (const int signal : windowSignals)
        ASSERT_NE(handlerOf(signal), ownHandler) << strsignal(signal) << " is not handled by the window";

    std::map<int, sighandler_t> whenTheEngineGoes;
    QObject::connect(&engine(), &QObject::destroyed, [&] {
        for (const int signal : windowSignals)
            whenTheEngineGoes[signal] = handlerOf(signal);
    });
    window.reset();
    ASSERT_EQ(whenTheEngineGoes.size(), std::size(windowSignals));
    for (const int signal : windowSignals)
        EXPECT_EQ(whenTheEngineGoes[signal], ownHandler) << strsignal(signal) << " still went to the window's handler";
}

// SIGTERM in the middle of the window's export: the export stops as Cancel stops it, nothing of it
// is left, and the window closes without asking anything.
TEST_F(WindowSignal, SigtermCancelsTheExportAndClosesTheWindow)
{
    load(copyIn(window_test::sampleStream(), QStringLiteral("sample.sup")));
    const QStringList before = entries();
    window_test::WorkerPause pause(engine(), window.get(), [] { ::kill(::getpid(), SIGTERM); });
    window_test::ModalScript script;
    script.on<ExportDialog>([&](ExportDialog *d) {
        auto *name = window_test::child<QLineEdit>(d, "fileNameLineEdit");
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path(QStringLiteral("movie.idx")));
        QTest::keyClick(name, Qt::Key_Return);
    });
    window_test::chooseMenu(window.get(), "menu_File", "action_Save_Export");
    ASSERT_TRUE(window_test::waitFor(script, [this] { return !window->isVisible(); }));

    EXPECT_TRUE(pause.fired());
    EXPECT_TRUE(pause.released());
    EXPECT_EQ(CancelSignals::received(), SIGTERM);
    EXPECT_TRUE(script.boxes.isEmpty()) << qPrintable(script.boxes.join(QLatin1Char('\n')));
    EXPECT_EQ(entries(), before);
}

// SIGTERM to a window whose captions were edited: no question holds the close up, and the window's
// settings are stored as at any close.
TEST_F(WindowSignal, SigtermClosesAWindowWithEditsUnaskedAndStoresItsSettings)
{
    load(copyIn(window_test::sampleStream(), QStringLiteral("sample.sup")));
    window_test::ModalScript edit;
    edit.on<EditDialog>([](EditDialog *d) {
        auto *box = window_test::child<QCheckBox>(d, "excludeCheckBox");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        window_test::click(d, "okButton");
    });
    run(edit, [this] { window_test::chooseMenu(window.get(), "menu_Edit", "action_Edit_Frame"); });
    ASSERT_TRUE(engine().getSubPictureTrg(0)->exclude);
    window->resize(900, 650);

    const window_test::ModalScript script;
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(window_test::waitFor(script, [this] { return !window->isVisible(); }));
    EXPECT_TRUE(script.boxes.isEmpty()) << qPrintable(script.boxes.join(QLatin1Char('\n')));
    window->settings->sync();
    EXPECT_EQ(QSettings(QString::fromUtf8(iniName), QSettings::IniFormat).value(QStringLiteral("frameWidth")).toInt(), 900);
}

// SIGTERM while the window loads: the load is cancelled, no stream is taken in, and the window
// closes.
TEST_F(WindowSignal, SigtermCancelsTheLoadAndClosesTheWindow)
{
    show();
    const QString source = copyIn(window_test::sampleStream(), QStringLiteral("sample.sup"));
    window_test::WorkerPause pause(engine(), window.get(), [] { ::kill(::getpid(), SIGTERM); });
    const window_test::ModalScript script;
    drop(source);
    ASSERT_TRUE(window_test::waitFor(script, [this] { return !window->isVisible(); }));

    EXPECT_TRUE(pause.released());
    EXPECT_EQ(CancelSignals::received(), SIGTERM);
    EXPECT_EQ(engine().getNumFrames(), 0);
}

} // namespace
