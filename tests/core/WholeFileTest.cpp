// The checked whole-file write: content replaced, and every failure a thrown text naming the file.
#include "core/WholeFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/FileSizeLimit.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"

TEST(WholeFile, ReplacesTheContent)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("out.idx"));
    ASSERT_TRUE(writeFile(name, QByteArray("an older and longer content")));
    writeWholeFile(name, QByteArray("new"));
    EXPECT_EQ(readFile(name), QByteArray("new"));
}

TEST(WholeFile, EmptyContentLeavesAnEmptyFile)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("empty.xml"));
    writeWholeFile(name, QByteArray());
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(QFileInfo(name).size(), 0);
}

TEST(WholeFile, ANameTooLongForTheFileSystemSaysSo)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QString(300, QLatin1Char('n')) + QStringLiteral(".idx"));
    EXPECT_EQ(thrownText([&] { writeWholeFile(name, QByteArray("x")); }),
              QStringLiteral("File: '%1' can not be opened for writing: File name too long").arg(name));
}

TEST(WholeFile, AFolderThatIsMissingCannotBeOpened)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("missing/out.ifo"));
    EXPECT_EQ(thrownText([&] { writeWholeFile(name, QByteArray("x")); }),
              QStringLiteral("File: '%1' can not be opened for writing: No such file or directory").arg(name));
}

// A full disk is an error too, never a finished file, and says so in the system's words.
TEST(WholeFile, AFullDiskIsAnErrorWithTheSystemsReason)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const QString text = thrownText([] { writeWholeFile(QStringLiteral("/dev/full"), QByteArray(4096, 'x')); });
    EXPECT_EQ(text, QStringLiteral("File: '/dev/full' could not be written: No space left on device"));
}

// A disk that fills in the middle of a write: the first write stops short, which by itself carries
// no reason; the rest is tried again and the system's reason shows, never "Unknown error".
TEST(WholeFile, AWriteCutShortGivesTheSystemsReason)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("cut.sup"));
    QString text;
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.isSet());
        text = thrownText([&] { writeWholeFile(name, QByteArray(70000, 'x')); });
    }
    EXPECT_EQ(text, QStringLiteral("File: '%1' could not be written: File too large").arg(name));
    EXPECT_EQ(QFileInfo(name).size(), 1000);
}

TEST(WholeFile, AppendingAPieceCutShortGivesTheSystemsReason)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("cut.sub")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray piece(3000, 'x');
    QString text;
    {
        const FileSizeLimit limit(5000);
        ASSERT_TRUE(limit.isSet());
        writeToFile(file, piece.constData(), piece.size());
        text = thrownText([&] { writeToFile(file, piece.constData(), piece.size()); });
    }
    EXPECT_EQ(text, QStringLiteral("File: '%1' could not be written: File too large").arg(file.fileName()));
}
