// ExportStaging: the move into place is all or nothing at every step, under the folder's lock.
#include "engine/ExportStaging.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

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

} // namespace
