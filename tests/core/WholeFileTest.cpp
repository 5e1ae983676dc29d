// The checked whole-file write: content replaced, and every failure a thrown text naming the file.
#include "core/WholeFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

TEST(WholeFile, AFolderThatIsMissingCannotBeOpened)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("missing/out.ifo"));
    EXPECT_EQ(thrownText([&] { writeWholeFile(name, QByteArray("x")); }),
              QStringLiteral("File: '%1' can not be opened for writing.").arg(name));
}

// A full disk shows only at the flush or the close: that is an error too, never a finished file.
TEST(WholeFile, AFullDiskIsAnError)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const QString text = thrownText([] { writeWholeFile(QStringLiteral("/dev/full"), QByteArray(4096, 'x')); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("File: '/dev/full' could not be written: "))) << text.toStdString();
}
