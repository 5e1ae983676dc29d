// ExportStaging: the move into place is all or nothing at every step, under the folder's lock.
#include "engine/ExportStaging.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include "support/HeldFolderLock.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"

namespace {

// Renames go through the system's, except the ones numbered to fail (counting from 0).
struct FailingRename {
    int failAt = -1;
    int alsoFailAt = -1;
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    int operator()(const char *from, const char *to) const
    {
        const int call = (*calls)++;
        if (call == failAt || call == alsoFailAt) {
            errno = EACCES;
            return -1;
        }
        return std::rename(from, to);
    }
};

// The export's cancel poll: counts the times it is asked, and throws the cancel at the at-th.
struct CancelAt {
    explicit CancelAt(int at = -1) : at(at) {}

    int at;
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // The renames made when it was asked, each time.
    std::shared_ptr<std::vector<int>> renamesSoFar = std::make_shared<std::vector<int>>();
    std::shared_ptr<int> renames;

    void operator()() const
    {
        renamesSoFar->push_back(renames ? *renames : 0);
        if (++*calls == at)
            throw QStringLiteral("Cancelled by user!");
    }
};

// Two files of an export replace earlier ones, one is new; a file of another name stays out of it.
class Staging : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeFile(path("movie.sub"), "earlier sub"));
        ASSERT_TRUE(writeFile(path("movie.idx"), "earlier idx"));
        ASSERT_TRUE(QFile::setPermissions(path("movie.idx"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        ASSERT_TRUE(writeFile(path("other.sub"), "another export"));
        before = folderState(dir.path());
        permissionsBefore = permissions();
    }

    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Stages and writes the three new files.
    void stageAll(ExportStaging &staging)
    {
        for (const char *name : {"movie.sub", "movie.idx", "movie.txt"}) {
            const QString staged = staging.stage(path(name));
            ASSERT_NE(staged, path(name));
            ASSERT_TRUE(writeFile(staged, QByteArray("new ") + name));
        }
    }

    // Stages, writes and commits the three files through rename; the text thrown, with the staging
    // object gone.
    QString commitFailing(const ExportStaging::Rename &rename)
    {
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        const QString text = thrownText([&] { staging.commit(); });
        EXPECT_FALSE(text.isEmpty()) << "no error";
        return text;
    }

    // movie.sub made a pipe; what the folder then holds.
    QMap<QString, QByteArray> withSubAsPipe()
    {
        EXPECT_TRUE(QFile::remove(path("movie.sub")));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path("movie.sub")).constData(), 0600), 0);
        return folderState(dir.path());
    }

    QMap<QString, QFile::Permissions> permissions() const
    {
        QMap<QString, QFile::Permissions> all;
        for (const QFileInfo &entry : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden))
            all.insert(entry.fileName(), entry.permissions());
        return all;
    }

    QTemporaryDir dir;
    QMap<QString, QByteArray> before;
    QMap<QString, QFile::Permissions> permissionsBefore;
};

TEST_F(Staging, CommitReplacesTheEarlierFilesAndLeavesNoHiddenFolder)
{
    {
        FailingRename rename;
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        staging.commit();
        // Two earlier files aside, three new ones in.
        EXPECT_EQ(*rename.calls, 5);
    }
    QMap<QString, QByteArray> after = before;
    after.insert(QStringLiteral("movie.sub"), "new movie.sub");
    after.insert(QStringLiteral("movie.idx"), "new movie.idx");
    after.insert(QStringLiteral("movie.txt"), "new movie.txt");
    EXPECT_EQ(folderState(dir.path()), after);
    EXPECT_EQ(QFile::permissions(path("movie.idx")), permissionsBefore.value(QStringLiteral("movie.idx")));
}

class StagingFailure : public Staging, public ::testing::WithParamInterface<int> {};

// Whichever rename fails, aside or in, the folder is byte for byte what it was, and the text names
// the file and the system's reason.
TEST_P(StagingFailure, LeavesTheFolderAsItWas)
{
    const QString text = commitFailing(FailingRename{GetParam()});
    EXPECT_EQ(folderState(dir.path()), before);
    EXPECT_EQ(permissions(), permissionsBefore);
    EXPECT_TRUE(text.contains(QStringLiteral("Permission denied"))) << text.toStdString();
    // Aside: the index first; in: the data file first.
    const char *failed = GetParam() == 1 || GetParam() == 2 ? "movie.sub" : GetParam() == 0 || GetParam() == 3
                                                                                ? "movie.idx"
                                                                                : "movie.txt";
    EXPECT_TRUE(text.startsWith(QStringLiteral("File: '%1' could not be moved ").arg(path(failed))))
        << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryRename, StagingFailure, ::testing::Range(0, 5),
                         [](const auto &info) { return "rename" + std::to_string(info.param); });

// An earlier file that cannot be put back is not lost: it stays in the hidden folder, and the text
// says where.
TEST_F(Staging, AnEarlierFileThatCannotBePutBackIsKeptAndNamed)
{
    // The new .idx cannot take its name; putting the earlier .idx back (the first undo) fails too.
    const QString text = commitFailing(FailingRename{3, 4});
    EXPECT_EQ(readFile(path("movie.sub")), QByteArray("earlier sub"));
    EXPECT_FALSE(QFileInfo::exists(path("movie.idx")));
    const int at = text.indexOf(QStringLiteral("it is kept as '"));
    ASSERT_GE(at, 0) << text.toStdString();
    const QString kept = text.mid(at + 15).section(QLatin1Char('\''), 0, 0);
    EXPECT_TRUE(kept.startsWith(dir.path() + QStringLiteral("/.pictavo-export-"))) << kept.toStdString();
    EXPECT_EQ(readFile(kept), QByteArray("earlier idx"));
}

// While the files move, another export (another open file of the folder) cannot take the lock.
TEST_F(Staging, TheMoveHoldsTheFoldersLock)
{
    int lockedDuringMove = 0;
    auto rename = [&](const char *from, const char *to) {
        const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
                ++lockedDuringMove;
            ::close(fd);
        }
        return std::rename(from, to);
    };
    {
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        staging.commit();
    }
    EXPECT_EQ(lockedDuringMove, 5);
    // Released afterwards.
    const int fd = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// A process killed between any two renames leaves no index beside a data file of another export:
// the index goes aside first and comes in last.
TEST_F(Staging, NoStepOfTheMoveShowsAnIndexWithAnotherExportsData)
{
    int states = 0;
    auto check = [&] {
        ++states;
        const QByteArray idx = readFile(path("movie.idx"));
        const QByteArray sub = readFile(path("movie.sub"));
        if (idx == "earlier idx")
            EXPECT_EQ(sub, QByteArray("earlier sub")) << states;
        else if (idx == "new movie.idx")
            EXPECT_EQ(sub, QByteArray("new movie.sub")) << states;
        else
            EXPECT_FALSE(QFileInfo::exists(path("movie.idx"))) << states;
    };
    auto rename = [&](const char *from, const char *to) {
        check();
        return std::rename(from, to);
    };
    {
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        staging.commit();
    }
    check();
    EXPECT_EQ(states, 6);
}

// Nothing committed: the hidden folder goes with what was staged.
TEST_F(Staging, AnExportThatEndsBeforeCommitLeavesTheFolderAsItWas)
{
    {
        ExportStaging staging(dir.path());
        stageAll(staging);
    }
    EXPECT_EQ(folderState(dir.path()), before);
}

struct CancelPointCase {
    const char *name;
    int cancelAt;             // the ask that cancels, counting from 1
    bool lockHeldElsewhere;   // another export holds the folder's lock meanwhile
};

class StagingCancel : public Staging, public ::testing::WithParamInterface<CancelPointCase> {};

// Up to the first rename a cancel leaves the folder as it was: asked at the start of the commit,
// again and again while another export holds the folder's lock, and once the lock is held.
TEST_P(StagingCancel, LeavesTheFolderAsItWas)
{
    const CancelPointCase &c = GetParam();
    HeldFolderLock other(dir.path());
    if (c.lockHeldElsewhere)
        ASSERT_TRUE(other.isHeld());
    else
        other.release();
    // A commit that waited on without asking would wait for ever: the other export lets go after
    // a while, and the commit then goes on to its end.
    std::mutex mutex;
    std::condition_variable committed;
    bool done = false;
    std::thread lettingGo([&] {
        std::unique_lock<std::mutex> lock(mutex);
        committed.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
        other.release();
    });
    FailingRename rename;
    CancelAt cancel{c.cancelAt};
    {
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        EXPECT_EQ(thrownText([&] { staging.commit(cancel); }), QStringLiteral("Cancelled by user!"));
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    committed.notify_one();
    lettingGo.join();
    EXPECT_EQ(*cancel.calls, c.cancelAt);
    EXPECT_EQ(*rename.calls, 0);
    EXPECT_EQ(folderState(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Points, StagingCancel, ::testing::Values(
    CancelPointCase{"atTheStart", 1, false},
    CancelPointCase{"onceTheLockIsHeld", 2, false},
    CancelPointCase{"whileAnotherHoldsTheLock", 5, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Once the renames have begun they run to their end: the cancel is asked before the first only.
TEST_F(Staging, TheCancelIsAskedBeforeTheFirstRenameOnly)
{
    FailingRename rename;
    CancelAt cancel;
    cancel.renames = rename.calls;
    {
        ExportStaging staging(dir.path(), rename);
        stageAll(staging);
        staging.commit(cancel);
    }
    EXPECT_EQ(*rename.calls, 5);
    EXPECT_EQ(*cancel.renamesSoFar, (std::vector<int>{0, 0}));
}

// A pipe with a reader is written into, not replaced: the reader gets the new bytes, and the pipe
// stays where it was; the regular files move in as ever.
TEST_F(Staging, APipeIsWrittenIntoAndStaysAPipe)
{
    withSubAsPipe();
    const int reader = ::open(QFile::encodeName(path("movie.sub")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    {
        ExportStaging staging(dir.path());
        stageAll(staging);
        staging.commit();
    }
    char got[64] = {};
    const ssize_t n = ::read(reader, got, sizeof got);
    ::close(reader);
    EXPECT_EQ(QByteArray(got, int(std::max<ssize_t>(n, 0))), QByteArray("new movie.sub"));
    QMap<QString, QByteArray> after = before;
    after.insert(QStringLiteral("movie.sub"), "(not a regular file)");
    after.insert(QStringLiteral("movie.idx"), "new movie.idx");
    after.insert(QStringLiteral("movie.txt"), "new movie.txt");
    EXPECT_EQ(folderState(dir.path()), after);
}

// A pipe that no process reads is refused at once instead of waited for, before any rename.
TEST_F(Staging, APipeThatNobodyReadsIsRefusedBeforeAnyRename)
{
    const QMap<QString, QByteArray> withPipe = withSubAsPipe();
    FailingRename rename;
    EXPECT_EQ(commitFailing(rename),
              QStringLiteral("File: '%1' can not be opened for writing: it is a pipe that no process reads.")
                  .arg(path("movie.sub")));
    EXPECT_EQ(*rename.calls, 0);
    EXPECT_EQ(folderState(dir.path()), withPipe);
}

// A pipe whose reader reads nothing fills up: the copy waits for room, asking the cancel, which ends it.
TEST_F(Staging, TheWaitForRoomInAFullPipeEndsWithTheCancel)
{
    const QMap<QString, QByteArray> withPipe = withSubAsPipe();
    const int reader = ::open(QFile::encodeName(path("movie.sub")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    FailingRename rename;
    CancelAt cancel{3};
    {
        ExportStaging staging(dir.path(), rename);
        const QString staged = staging.stage(path("movie.sub"));
        ASSERT_NE(staged, path("movie.sub"));
        ASSERT_TRUE(writeFile(staged, QByteArray(3 * capacity, 'x')));
        EXPECT_EQ(thrownText([&] { staging.commit(cancel); }), QStringLiteral("Cancelled by user!"));
    }
    int held = 0;
    EXPECT_EQ(::ioctl(reader, FIONREAD, &held), 0);
    ::close(reader);
    EXPECT_EQ(held, capacity);
    EXPECT_EQ(*rename.calls, 0);
    EXPECT_EQ(folderState(dir.path()), withPipe);
}

// The reader goes away in the middle: the export fails with the system's reason and goes on living.
TEST_F(Staging, APipeWhoseReaderLeavesIsAFailureNotTheEnd)
{
    const QMap<QString, QByteArray> withPipe = withSubAsPipe();
    int reader = ::open(QFile::encodeName(path("movie.sub")).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    // The reader closes its end the first time the copy finds the pipe full (the second ask; the
    // first comes before the copy).
    int asks = 0;
    const auto leave = [&reader, &asks] {
        if (++asks >= 2 && reader >= 0) {
            ::close(reader);
            reader = -1;
        }
    };
    {
        ExportStaging staging(dir.path());
        const QString staged = staging.stage(path("movie.sub"));
        ASSERT_NE(staged, path("movie.sub"));
        ASSERT_TRUE(writeFile(staged, QByteArray(3 * capacity, 'x')));
        EXPECT_EQ(thrownText([&] { staging.commit(leave); }),
                  QStringLiteral("File: '%1' could not be written: %2").arg(path("movie.sub"), QString::fromLocal8Bit(std::strerror(EPIPE))));
    }
    if (reader >= 0)
        ::close(reader);
    EXPECT_EQ(folderState(dir.path()), withPipe);
}

// A link to a device stays a link: the device is written through it.
TEST_F(Staging, ALinkToADeviceStaysALink)
{
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), path("movie.txt")));
    {
        ExportStaging staging(dir.path());
        stageAll(staging);
        staging.commit();
    }
    QMap<QString, QByteArray> after = before;
    after.insert(QStringLiteral("movie.sub"), "new movie.sub");
    after.insert(QStringLiteral("movie.idx"), "new movie.idx");
    after.insert(QStringLiteral("movie.txt"), "-> /dev/null");
    EXPECT_EQ(folderState(dir.path()), after);
}

} // namespace
