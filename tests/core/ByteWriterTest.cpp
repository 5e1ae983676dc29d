// Big-endian stores into byte templates, and the guard against writing outside them.
#include "core/ByteWriter.h"

#include <climits>
#include <functional>

#include <gtest/gtest.h>

#include "support/ThrownText.h"

TEST(ByteWriter, SetByteKeepsTheLowEightBits)
{
    QVector<uchar> buffer(3, 0);
    // 0x1ABC loses its high byte and leaves 0xBC; -1 has every bit set and leaves 0xFF.
    ByteWriter::setByte(buffer, 1, 0x1ABC);
    ByteWriter::setByte(buffer, 2, -1);
    EXPECT_EQ(buffer, (QVector<uchar>{0x00, 0xBC, 0xFF}));
}

TEST(ByteWriter, SetWordStoresTheLowSixteenBitsHighFirst)
{
    // The 0xEE filler marks bytes that must stay untouched. Storing 0x123456 at index 1 drops 0x12
    // and fills indexes 1 and 2.
    QVector<uchar> buffer(4, 0xEE);
    ByteWriter::setWord(buffer, 1, 0x123456);
    EXPECT_EQ(buffer, (QVector<uchar>{0xEE, 0x34, 0x56, 0xEE}));
    // This store overlaps the previous one: index 2 changes from 0x56 to 0xFF, while 0x34 at index
    // 1 stays.
    ByteWriter::setWord(buffer, 2, -2);
    EXPECT_EQ(buffer, (QVector<uchar>{0xEE, 0x34, 0xFF, 0xFE}));
}

TEST(ByteWriter, SetDWordStoresBigEndian)
{
    QVector<uchar> buffer(6, 0);
    ByteWriter::setDWord(buffer, 1, 0x01020304);
    EXPECT_EQ(buffer, (QVector<uchar>{0, 1, 2, 3, 4, 0}));
    ByteWriter::setDWord(buffer, 0, -1);
    EXPECT_EQ(buffer, (QVector<uchar>{0xFF, 0xFF, 0xFF, 0xFF, 4, 0}));
    // Bytes 2 to 5 are written, so the store ends exactly at the end of the six-byte list, the
    // last index a four-byte store may start from.
    ByteWriter::setDWord(buffer, 2, int(0x80000000u));
    EXPECT_EQ(buffer, (QVector<uchar>{0xFF, 0xFF, 0x80, 0, 0, 0}));
}

TEST(ByteWriter, SetStringWritesLatin1WithoutTerminator)
{
    QVector<uchar> buffer(14, 0xEE);
    // Twelve characters fill indexes 1 to 12 of 14. A terminating zero would land on index 13 and
    // overwrite the filler checked last.
    ByteWriter::setString(buffer, 1, QStringLiteral("DVDVIDEO-VTS"));
    EXPECT_EQ(buffer.first(), 0xEE);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.constData()) + 1, 12), QByteArray("DVDVIDEO-VTS"));
    EXPECT_EQ(buffer.last(), 0xEE);
}

TEST(ByteWriter, SetStringWritesZeroOutsideLatin1)
{
    QVector<uchar> buffer(4, 0xEE);
    // Each character gives one byte: U+00FC fits as 0xFC, U+20AC does not and becomes 0, yet it
    // still takes its place, so 'a' stays at index 2.
    ByteWriter::setString(buffer, 0, QString::fromUtf8("ü€a"));
    EXPECT_EQ(buffer, (QVector<uchar>{0xFC, 0x00, 'a', 0xEE}));
}

TEST(ByteWriter, EmptyStringAtTheEndWritesNothing)
{
    QVector<uchar> buffer(2, 0xEE);
    // Index 2 equals the size, which is accepted because no byte is stored there.
    ByteWriter::setString(buffer, 2, QString());
    EXPECT_EQ(buffer, (QVector<uchar>{0xEE, 0xEE}));
}

// Writers size their templates before filling them; a store outside one is refused in every build
// (not only where assertions are compiled in) and leaves the list untouched.
TEST(ByteWriter, WritesOutsideTheListAreRefusedInEveryBuild)
{
    const QVector<uchar> before(4, 7);
    QVector<uchar> buffer = before;
    // Some stores start outside the list, others start inside and run over: a word at 3 needs
    // index 4, a double word at 1 needs 1 to 4, and "abc" at 2 needs 2 to 4. INT_MAX + 4 would
    // overflow an int, so the guard cannot rely on that sum.
    const std::function<void()> stores[] = {
        [&] { ByteWriter::setByte(buffer, 4, 0); },
        [&] { ByteWriter::setByte(buffer, -1, 0); },
        [&] { ByteWriter::setWord(buffer, 3, 0); },
        [&] { ByteWriter::setDWord(buffer, 1, 0); },
        [&] { ByteWriter::setDWord(buffer, INT_MAX, 0); },
        [&] { ByteWriter::setString(buffer, 2, QStringLiteral("abc")); },
    };
    for (const auto &store : stores) {
        // The list is compared after each store, because a multi-byte store that failed halfway
        // would leave some of the 7s overwritten.
        EXPECT_FALSE(thrownText(store).isEmpty());
        EXPECT_EQ(buffer, before);
    }
    EXPECT_EQ(thrownText([&] { ByteWriter::setWord(buffer, 3, 0); }),
              QStringLiteral("Store of 2 bytes at index 3 lies outside a 4-byte list"));
}
