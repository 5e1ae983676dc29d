// FileBuffer on real files: values of each read kind, and every read kind at and beyond each end of the file.
#include "core/FileBuffer.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/NoPermissionOverride.h"

namespace {

// Runs FileBuffer against real files that each test makes in its own temporary directory. A test
// writes known bytes, opens a buffer on the path, and compares either the values read or the text
// of the QString thrown. Expected values follow from the byte pattern, and expected errors from
// one message format that names the requested offset. The first tests cover opening and moving the
// held range, the parametrised ones put each read kind at the edges of a ten-byte file, and the
// last ones cover blocks, long files and threads.
class FileBufferTest : public ::testing::Test {
protected:
    // A failed write is recorded without ending the test, so the path is returned either way. The
    // QFile is destroyed on return, which flushes and closes it before the caller opens the same
    // path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

    // Ten bytes 0x10, 0x11, ... 0x19.
    QString tenBytes()
    {
        QByteArray bytes;
        for (int i = 0; i < 10; ++i)
            bytes.append(char(0x10 + i));
        return write(QStringLiteral("ten.bin"), bytes);
    }

    // The message carries the offset the caller asked for, not the first byte that could not be
    // read: five bytes asked for at size - 4 report size - 4.
    static std::string outOfBounds(qint64 offset, const QString &path)
    {
        return QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(offset).arg(path).toStdString();
    }

    // The text thrown by call, or "" when it returns.
    static std::string thrown(const std::function<void()> &call)
    {
        // Only a QString is caught here. An exception of another type passes through and fails the
        // test.
        try {
            call();
        } catch (const QString &text) {
            return text.toStdString();
        }
        return std::string();
    }

    // Each test has its own fixture object and so its own directory, removed with its contents at
    // the end; names such as ten.bin cannot clash between tests.
    QTemporaryDir dir;
};

} // namespace

TEST_F(FileBufferTest, ReadsValuesBigAndLittleEndian)
{
    // Offsets 0 to 4 hold 1 to 5, offsets 5 to 7 hold ff, then come fe and 80. The reads below
    // pick offsets where byte order and sign show in the result.
    const QString path = write(QStringLiteral("values.bin"), QByteArray::fromHex("0102030405fffffffe80"));
    FileBuffer buffer(path);
    EXPECT_EQ(buffer.getLength(), 10);
    EXPECT_EQ(buffer.getByte(0), 1);
    // A byte of ff has to come back as 255, not as -1.
    EXPECT_EQ(buffer.getByte(5), 255);
    EXPECT_EQ(buffer.getWord(0), 258);
    EXPECT_EQ(buffer.getWord(5), 65535);
    EXPECT_EQ(buffer.getDWord(0), 1 * (1 << 24) + 2 * (1 << 16) + 3 * (1 << 8) + 4);
    EXPECT_EQ(buffer.getDWordLE(0), 4 * (1 << 24) + 3 * (1 << 16) + 2 * (1 << 8) + 1);
    // The bytes ff ff ff fe fill all 32 bits, so the result is a signed int: 0xfffffffe is -2.
    EXPECT_EQ(buffer.getDWord(5), -2);
    EXPECT_EQ(buffer.getDWordLE(6), int(0x80feffffu));   // top bit set: negative
    // The filler 0xAA shows that a read of two bytes leaves the rest of a larger target alone.
    QVector<uchar> out(4, 0xAA);
    buffer.getBytes(8, out, 2);
    EXPECT_EQ(out, (QVector<uchar>{0xfe, 0x80, 0xAA, 0xAA}));
}

TEST_F(FileBufferTest, MissingFileCannotBeOpened)
{
    const QString path = dir.filePath(QStringLiteral("missing.sup"));
    // The constructor itself throws, so no buffer exists afterwards. The whole text is compared,
    // including the reason given by the system.
    EXPECT_EQ(thrown([&] { FileBuffer buffer(path); }),
              QStringLiteral("File: '%1' can not be opened for reading: No such file or directory").arg(path).toStdString());
}

// The system's reason, also where the tests run as the superuser.
TEST_F(FileBufferTest, UnreadableFileSaysPermissionDenied)
{
    const QString path = tenBytes();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::Permissions()));
    std::string text;
    // The result is kept in a variable outside the lambda, so that the check can wait until the
    // file's rights are restored.
    no_permission_override::run([&] { text = thrown([&] { FileBuffer buffer(path); }); });
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(text, QStringLiteral("File: '%1' can not be opened for reading: Permission denied").arg(path).toStdString());
}

TEST_F(FileBufferTest, DirectoryIsRefused)
{
    // Only the fact that something is thrown is fixed here, not its wording.
    EXPECT_NE(thrown([&] { FileBuffer buffer(dir.path()); }), "");
}

TEST_F(FileBufferTest, LastByteWithoutReloadAndPastTheEnd)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    EXPECT_EQ(buffer.getByte(9), 0x19);
    EXPECT_EQ(thrown([&] { buffer.getByte(11); }), outOfBounds(11, path));
    // A failed read leaves the buffer usable.
    EXPECT_EQ(buffer.getByte(0), 0x10);
}

TEST_F(FileBufferTest, ReloadsWhenAReadFallsBeforeTheHeldRange)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    // The held range now starts at 6. Byte 7 lies after that start, while the word at 2 lies
    // before it and needs a new load; the double word at 6 then takes the last four bytes, 0x16 to
    // 0x19.
    buffer.readBuffer(6);
    EXPECT_EQ(buffer.getByte(7), 0x17);
    EXPECT_EQ(buffer.getWord(2), 0x1213);
    EXPECT_EQ(buffer.getDWord(6), 0x16171819);
}

TEST_F(FileBufferTest, ReadBufferAtTheEndHoldsNothingAndTheNextReadLoadsAgain)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    // An offset equal to the length is accepted by readBuffer although getByte refuses it; 11 and
    // -1 are refused by both.
    buffer.readBuffer(10);
    EXPECT_EQ(buffer.getByte(9), 0x19);
    EXPECT_EQ(thrown([&] { buffer.readBuffer(11); }), outOfBounds(11, path));
    EXPECT_EQ(thrown([&] { buffer.readBuffer(-1); }), outOfBounds(-1, path));
    // Two refused calls in a row must not spoil the state for a later valid read.
    EXPECT_EQ(buffer.getByte(3), 0x13);
}

TEST_F(FileBufferTest, FileThatShrankIsNotReadPastItsNewEnd)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    buffer.readBuffer(9);   // holds only the last byte now
    ASSERT_TRUE(QFile::resize(path, 3));
    // Offset 5 was inside the file when it was opened, but only offsets 0 to 2 remain after the
    // resize. Byte 2 is still there and has to be read from the file, since the held range began
    // at 9.
    EXPECT_EQ(thrown([&] { buffer.getByte(5); }), outOfBounds(5, path));
    EXPECT_EQ(buffer.getByte(2), 0x12);
}

// Every read kind at each boundary of a 10-byte file ---------------------------------------------------

struct BoundaryCase {
    const char *name;
    int width;        // bytes the read takes
    int offset;
    // True only if the whole read fits: offset >= 0 and offset + width <= 10. A word at 8 ends at
    // 10 and fits, a word at 9 would end at 11 and does not.
    bool inside;
};

// Provides the ten-byte file for the table of offsets. The ASSERT checks in SetUp stop a case
// before its body runs if the file could not be made.
class FileBufferBoundary : public ::testing::TestWithParam<BoundaryCase> {
protected:
    void SetUp() override
    {
        QByteArray bytes;
        for (int i = 0; i < 10; ++i)
            bytes.append(char(0x10 + i));
        path = dir.filePath(QStringLiteral("ten.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), 10);
    }

    QTemporaryDir dir;
    QString path;
};

TEST_P(FileBufferBoundary, EveryReadKind)
{
    const BoundaryCase &c = GetParam();
    FileBuffer buffer(path);
    // An empty text stands for a read that returns normally, so one comparison serves both kinds
    // of case.
    const std::string expected =
        c.inside ? std::string() : QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(c.offset).arg(path).toStdString();
    // Runs one read and compares its message, then its value if the read lies inside. Outside, got
    // keeps its -1 and is not compared. The kind is printed because one case can run several
    // reads.
    const auto check = [&](const char *kind, const std::function<int()> &read, int value) {
        std::string text;
        int got = -1;
        try {
            got = read();
        } catch (const QString &message) {
            text = message.toStdString();
        }
        EXPECT_EQ(text, expected) << kind;
        if (c.inside) {
            EXPECT_EQ(got, value) << kind;
        }
    };
    // The byte at offset n is 0x10 + n, so its followers are b + 1, b + 2 and b + 3; the word at 8
    // is 0x1819. Outside the file b stays 0, because 0x10 + INT_MAX would overflow.
    const int b = c.inside ? 0x10 + c.offset : 0;   // value of the byte at offset
    switch (c.width) {
    case 1:
        check("getByte", [&] { return buffer.getByte(c.offset); }, b);
        break;
    case 2:
        check("getWord", [&] { return buffer.getWord(c.offset); }, b << 8 | (b + 1));
        break;
    case 4:
        check("getDWord", [&] { return buffer.getDWord(c.offset); }, b << 24 | (b + 1) << 16 | (b + 2) << 8 | (b + 3));
        // The same four bytes in reverse weight: at offset 0 getDWord gives 0x10111213 and
        // getDWordLE gives 0x13121110.
        check("getDWordLE", [&] { return buffer.getDWordLE(c.offset); },
              (b + 3) << 24 | (b + 2) << 16 | (b + 1) << 8 | b);
        break;
    }
    // The block read runs for each width with a target of just that size, so a refusal can only
    // come from the file's bounds. Its first byte is compared.
    QVector<uchar> out(c.width, 0);
    check("getBytes", [&] { buffer.getBytes(c.offset, out, c.width); return int(out[0]); }, b);
}

// The extreme offsets guard the bounds arithmetic: INT_MAX - 1 + 4 does not fit an int, and a
// wrapped sum would look like a small offset. A double word at -3 would end on byte 0, inside the
// file, and is still refused because it starts before it.
INSTANTIATE_TEST_SUITE_P(Offsets, FileBufferBoundary, ::testing::Values(
    BoundaryCase{"byteFirst", 1, 0, true},
    BoundaryCase{"byteLast", 1, 9, true},
    BoundaryCase{"byteAtEnd", 1, 10, false},
    BoundaryCase{"byteBeyondEnd", 1, 11, false},
    BoundaryCase{"byteNegative", 1, -1, false},
    BoundaryCase{"byteIntMax", 1, INT_MAX, false},
    BoundaryCase{"byteIntMin", 1, INT_MIN, false},
    BoundaryCase{"wordFirst", 2, 0, true},
    BoundaryCase{"wordLast", 2, 8, true},
    BoundaryCase{"wordEndingPastEnd", 2, 9, false},
    BoundaryCase{"wordAtEnd", 2, 10, false},
    BoundaryCase{"wordNegative", 2, -1, false},
    BoundaryCase{"wordIntMax", 2, INT_MAX, false},
    BoundaryCase{"dwordFirst", 4, 0, true},
    BoundaryCase{"dwordLast", 4, 6, true},
    BoundaryCase{"dwordOneBytePastEnd", 4, 7, false},
    BoundaryCase{"dwordThreeBytesPastEnd", 4, 9, false},
    BoundaryCase{"dwordAtEnd", 4, 10, false},
    BoundaryCase{"dwordNegative", 4, -1, false},
    BoundaryCase{"dwordMinusThree", 4, -3, false},
    BoundaryCase{"dwordIntMax", 4, INT_MAX - 1, false},
    BoundaryCase{"dwordIntMin", 4, INT_MIN, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Blocks ---------------------------------------------------------------------------------------------

TEST_F(FileBufferTest, BlockOfTheWholeFile)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    QVector<uchar> out(10, 0);
    buffer.getBytes(0, out, 10);
    EXPECT_EQ(out.first(), 0x10);
    EXPECT_EQ(out.last(), 0x19);
}

TEST_F(FileBufferTest, EmptyBlockCopiesNothingAnywhere)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    QVector<uchar> out(2, 0xAA);
    // A length of zero is settled before the offset is judged, so even -1 and INT_MAX return
    // without an error.
    for (int offset : {0, 9, 10, 11, -1, INT_MAX}) {
        EXPECT_EQ(thrown([&] { buffer.getBytes(offset, out, 0); }), "") << offset;
        EXPECT_EQ(out, (QVector<uchar>{0xAA, 0xAA}));
    }
}

TEST_F(FileBufferTest, BlockLongerThanTheFileOrTheTarget)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    // With eleven places the target can hold the first two requests, so only the file's end
    // refuses them: 0 + 11 and 1 + 10 both reach 11 in a file of 10. A negative length is refused
    // too.
    QVector<uchar> big(11, 0);
    EXPECT_EQ(thrown([&] { buffer.getBytes(0, big, 11); }), outOfBounds(0, path));
    EXPECT_EQ(thrown([&] { buffer.getBytes(1, big, 10); }), outOfBounds(1, path));
    EXPECT_EQ(thrown([&] { buffer.getBytes(0, big, INT_MAX); }), outOfBounds(0, path));
    EXPECT_EQ(thrown([&] { buffer.getBytes(5, big, -1); }), outOfBounds(5, path));
    // Here the file has the four bytes but the target has three places. The check comes before the
    // copy, so no part of the block is written.
    QVector<uchar> small(3, 0xAA);
    EXPECT_EQ(thrown([&] { buffer.getBytes(0, small, 4); }), outOfBounds(0, path));
    EXPECT_EQ(small, (QVector<uchar>{0xAA, 0xAA, 0xAA}));
}

TEST_F(FileBufferTest, BlockGoesToItsPlaceInTheTargetAndStaysInside)
{
    const QString path = tenBytes();
    FileBuffer buffer(path);
    QVector<uchar> out(6, 0xAA);
    // The arguments are file offset, target, place in the target, length: file bytes 3 to 5 go to
    // places 2 to 4.
    buffer.getBytes(3, out, 2, 3);
    EXPECT_EQ(out, (QVector<uchar>{0xAA, 0xAA, 0x13, 0x14, 0x15, 0xAA}));
    // 4 + 2 is exactly the size of the target, the last place where two bytes fit.
    buffer.getBytes(0, out, 4, 2);
    EXPECT_EQ(out, (QVector<uchar>{0xAA, 0xAA, 0x13, 0x14, 0x10, 0x11}));
    // A place whose far end lies beyond the target, or a place outside it, is refused untouched.
    for (const auto &[at, length] : {std::pair{5, 2}, std::pair{6, 1}, std::pair{-1, 2}, std::pair{INT_MAX, 1},
                                     std::pair{1, INT_MAX}}) {
        // The message names the file offset 0 although the place in the target is at fault. The
        // pair 1 and INT_MAX would overflow an int if simply added.
        EXPECT_EQ(thrown([&] { buffer.getBytes(0, out, at, length); }), outOfBounds(0, path)) << at << " " << length;
        EXPECT_EQ(out, (QVector<uchar>{0xAA, 0xAA, 0x13, 0x14, 0x10, 0x11}));
    }
}

TEST_F(FileBufferTest, EmptyFileHasNoBytes)
{
    const QString path = write(QStringLiteral("empty.bin"), QByteArray());
    // Opening an empty file succeeds; only reads fail, as offset 0 already equals the length.
    FileBuffer buffer(path);
    EXPECT_EQ(buffer.getLength(), 0);
    EXPECT_EQ(thrown([&] { buffer.getByte(0); }), outOfBounds(0, path));
    EXPECT_EQ(thrown([&] { buffer.getWord(0); }), outOfBounds(0, path));
    QVector<uchar> out(1, 0);
    EXPECT_EQ(thrown([&] { buffer.getBytes(0, out, 1); }), outOfBounds(0, path));
}

TEST_F(FileBufferTest, FilesOfTwoGibibytesAreRefused)
{
    const QString path = dir.filePath(QStringLiteral("huge.sup"));
    {
        // The inner block closes the file before FileBuffer opens it. Its size of 2147483648 is
        // one more than INT_MAX, so an int could not hold the length.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sparse where the file system allows it: no disk space is used.
        if (!file.resize(qint64(1) << 31))
            GTEST_SKIP() << "cannot make a 2 GiB file here";
    }
    const std::string text = thrown([&] { FileBuffer buffer(path); });
    EXPECT_NE(text.find(path.toStdString()), std::string::npos) << text;
    EXPECT_NE(text.find("2 GiB"), std::string::npos) << text;
}

// A file longer than the window: reads on both sides of each window edge, forwards and backwards, and
// blocks that cross them, as the readers of a long stream make them.
TEST_F(FileBufferTest, ReadsAcrossTheWindowOfALongFile)
{
    constexpr int window = FileBuffer::windowSize;
    const int size = 2 * window + 100;
    QByteArray bytes(size, '\0');
    // The term i * 7 alone repeats every 256 bytes. Adding i / 251 shifts the pattern, so byte 256
    // is 1 where byte 0 is 0, and data taken from a wrong position is likely to show.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    const QString path = write(QStringLiteral("long.bin"), bytes);
    FileBuffer buffer(path);
    ASSERT_EQ(buffer.getLength(), size);
    // The detour over uchar keeps bytes from 0x80 upwards positive where char is signed.
    const auto byteAt = [&](int i) { return int(uchar(bytes[i])); };
    // The order matters: the offsets first climb over both edges, then jump back to window - 3 and
    // 5, and finally return to the end, so loads happen in both directions.
    for (int i : {0, window - 1, window, window + 1, 2 * window - 2, size - 1, window - 3, 5, size - 2})
        EXPECT_EQ(buffer.getByte(i), byteAt(i)) << i;
    for (int i : {window - 1, 2 * window - 1, window - 2, 2 * window - 3})
        EXPECT_EQ(buffer.getWord(i), byteAt(i) << 8 | byteAt(i + 1)) << i;
    for (int i : {window - 3, window - 1, 2 * window - 2}) {
        // Built unsigned because a byte of 0x80 or more shifted by 24 does not fit a signed int;
        // the cast then gives the sign getDWord returns.
        const quint32 be = quint32(byteAt(i)) << 24 | quint32(byteAt(i + 1)) << 16 | quint32(byteAt(i + 2)) << 8
                           | quint32(byteAt(i + 3));
        EXPECT_EQ(buffer.getDWord(i), int(be)) << i;
    }
    QVector<uchar> out(window + 10);
    // The block runs from window - 5 to 2 * window + 5, so it is longer than a window and crosses
    // both edges.
    buffer.getBytes(window - 5, out, window + 10);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out.constData()), out.size()), bytes.mid(window - 5, window + 10));
    EXPECT_EQ(thrown([&] { buffer.getBytes(size - 4, out, 5); }), outOfBounds(size - 4, path));
}

// Blocks are read straight from the file: threads reading blocks of one buffer at once all get
// their own bytes.
TEST_F(FileBufferTest, BlocksReadFromSeveralThreadsAtOnce)
{
    const int size = 300000;
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 97) & 0xff);
    const QString path = write(QStringLiteral("shared.bin"), bytes);
    // One const buffer is shared by all threads, so getBytes has to stay callable on a const
    // object and must not depend on a range another thread can move.
    const FileBuffer buffer(path);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            QVector<uchar> out(4000);
            for (int k = 0; k < 200; ++k) {
                // The remainder keeps offset + 4000 below the file size. A QString thrown here
                // would leave the thread uncaught and end the whole program.
                const int offset = (t * 7919 + k * 1237) % (size - 4000);
                buffer.getBytes(offset, out, 4000);
                if (std::memcmp(out.constData(), bytes.constData() + offset, 4000) != 0)
                    ++wrong;
            }
        });
    }
    // All threads must be joined before the counter is read and before the locals they refer to go
    // away.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
