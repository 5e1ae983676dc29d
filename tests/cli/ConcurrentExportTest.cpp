// Black-box tests of two runs writing one target at once: the files on disk are always one run's set.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include "support/HeldFolderLock.h"
#include "tests/cli/CliStreams.h"

namespace {

using cli_test::RunResult;
using cli_test::runProgram;

// The two runs of the issue: the same source and target, other options, so their files differ.
const QStringList palRun{QStringLiteral("--resolution"), QStringLiteral("pal")};
const QStringList keepRun{QStringLiteral("--resolution"), QStringLiteral("keep"), QStringLiteral("--delay"),
                          QStringLiteral("1000")};

// A run started in dir and left running, as `pictavo++ ... &` in a shell; its log is not kept.
std::unique_ptr<QProcess> startProgram(const QStringList &arguments, const QString &dir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(dir);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral(PICTAVO_PROGRAM), arguments);
    return process;
}

// The exit code of a run that ended, -1 for one that did not end in time (then killed) or crashed.
int finish(QProcess &process)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(10000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ConcurrentExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"pal", "keep", "both"})
            ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
        ASSERT_TRUE(QFile::copy(cli_test::sampleStream(), dir.filePath(QStringLiteral("sample.sup"))));
        // Each run's set, written alone.
        palSet = runAlone(palRun, QStringLiteral("pal"));
        keepSet = runAlone(keepRun, QStringLiteral("keep"));
        ASSERT_EQ(palSet.size(), 2);
        ASSERT_NE(palSet.value(QStringLiteral("o.sub")), keepSet.value(QStringLiteral("o.sub")));
        ASSERT_NE(palSet.value(QStringLiteral("o.idx")), keepSet.value(QStringLiteral("o.idx")));
    }

    QStringList arguments(const QStringList &options, const QString &folder) const
    {
        return options + QStringList{QStringLiteral("-o"), dir.filePath(folder + QStringLiteral("/o.idx")),
                                     dir.filePath(QStringLiteral("sample.sup"))};
    }

    QMap<QString, QByteArray> runAlone(const QStringList &options, const QString &folder)
    {
        const RunResult r = runProgram(arguments(options, folder), dir.path());
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        return folderState(dir.filePath(folder));
    }

    // What a folder may hold between the runs: nothing yet, or one run's whole set.
    ::testing::AssertionResult isOneRunsSet(const QMap<QString, QByteArray> &state) const
    {
        if (state.isEmpty() || state == palSet || state == keepSet)
            return ::testing::AssertionSuccess();
        QStringList names = state.keys();
        return ::testing::AssertionFailure()
               << "a mixed set: " << names.join(QLatin1Char(' ')).toStdString() << ", the .sub of the "
               << (state.value(QStringLiteral("o.sub")) == palSet.value(QStringLiteral("o.sub")) ? "pal" : "keep")
               << " run, the .idx of the "
               << (state.value(QStringLiteral("o.idx")) == palSet.value(QStringLiteral("o.idx")) ? "pal" : "keep")
               << " run";
    }

    // The folder without the runs' hidden staging folders.
    QMap<QString, QByteArray> visible(const QString &folder) const
    {
        QMap<QString, QByteArray> state = folderState(folder);
        for (const QString &name : state.keys()) {
            if (name.startsWith(QLatin1Char('.')))
                state.remove(name);
        }
        return state;
    }

    QTemporaryDir dir;
    QMap<QString, QByteArray> palSet;
    QMap<QString, QByteArray> keepSet;
};

// Two runs started together, again and again: each ends with 0, and what they leave is one run's
// set, never the .sub of one beside the .idx of the other. Meanwhile the set, looked at under the
// folder's lock, is always one run's set too.
TEST_F(ConcurrentExport, TwoRunsIntoOneTargetLeaveOneRunsSet)
{
    const QString both = dir.filePath(QStringLiteral("both"));
    for (int attempt = 0; attempt < 15; ++attempt) {
        SCOPED_TRACE(attempt);
        for (const QString &name : QDir(both).entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(QDir(both).filePath(name)));
        const std::unique_ptr<QProcess> first = startProgram(arguments(palRun, QStringLiteral("both")), dir.path());
        const std::unique_ptr<QProcess> second = startProgram(arguments(keepRun, QStringLiteral("both")), dir.path());
        while (first->state() != QProcess::NotRunning || second->state() != QProcess::NotRunning) {
            {
                const HeldFolderLock lock(both);
                ASSERT_TRUE(lock.isHeld());
                EXPECT_TRUE(isOneRunsSet(visible(both)));
            }
            first->waitForFinished(2);
            second->waitForFinished(2);
        }
        EXPECT_EQ(finish(*first), 0) << first->readAllStandardError().toStdString();
        EXPECT_EQ(finish(*second), 0) << second->readAllStandardError().toStdString();
        const QMap<QString, QByteArray> after = folderState(both);
        EXPECT_TRUE(after == palSet || after == keepSet) << isOneRunsSet(after).message();
    }
}

// While another holds the folder's lock a run does not move its files in, and it does not fail:
// it waits, then moves them all.
TEST_F(ConcurrentExport, ARunWaitsForTheFoldersLockAndThenMovesItsWholeSet)
{
    const QString both = dir.filePath(QStringLiteral("both"));
    std::unique_ptr<QProcess> run;
    {
        const HeldFolderLock lock(both);
        ASSERT_TRUE(lock.isHeld());
        run = startProgram(arguments(palRun, QStringLiteral("both")), dir.path());
        // The run's files are complete once its index is staged: then all it has left is the move.
        bool staged = false;
        for (int wait = 0; wait < 24000 && !staged && run->state() != QProcess::NotRunning; ++wait) {
            for (const QString &hidden : QDir(both).entryList({QStringLiteral(".pictavo-export-*")},
                                                              QDir::Dirs | QDir::Hidden))
                staged = staged || QFileInfo(both + QLatin1Char('/') + hidden + QStringLiteral("/o.idx")).size() > 0;
            run->waitForFinished(10);
        }
        ASSERT_TRUE(staged) << "the run ended or took too long: " << run->readAllStandardError().toStdString();
        // Time to reach the move; nothing may have moved in meanwhile.
        run->waitForFinished(500);
        EXPECT_EQ(run->state(), QProcess::Running);
        EXPECT_TRUE(visible(both).isEmpty());
    }
    EXPECT_EQ(finish(*run), 0) << run->readAllStandardError().toStdString();
    EXPECT_EQ(folderState(both), palSet);
}

} // namespace
