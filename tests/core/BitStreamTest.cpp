// Bit fields most significant bit first, byte alignment, and zeros once the bytes are used up.
#include "core/BitStream.h"

#include <gtest/gtest.h>

TEST(BitStream, ReadsNibbleSyncsAndRunsDry)
{
    BitStream bits(QVector<uchar>{0xA5, 0x0F});
    EXPECT_EQ(bits.readBits(4), 0xA);
    bits.syncToByte();
    EXPECT_EQ(bits.readBits(8), 0x0F);
    EXPECT_EQ(bits.readBits(3), 0);
}

TEST(BitStream, SingleBitsInOrder)
{
    BitStream bits(QVector<uchar>{0xB3, 0xC5});
    const int expected[] = {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1};
    for (int bit : expected)
        EXPECT_EQ(bits.readBits(1), bit);
    EXPECT_EQ(bits.readBits(1), 0);
}

TEST(BitStream, WideFieldSpanningBothBytes)
{
    BitStream bits(QVector<uchar>{0xB3, 0xC5});
    EXPECT_EQ(bits.readBits(3), 0x5);       // 101
    EXPECT_EQ(bits.readBits(10), 0x278);    // 1 0011 1100 0
    EXPECT_EQ(bits.readBits(3), 0x5);       // 101
}

TEST(BitStream, ReadingPastTheEndPadsWithZeros)
{
    BitStream bits(QVector<uchar>{0xFF});
    EXPECT_EQ(bits.readBits(12), 0xFF0);
    EXPECT_EQ(bits.readBits(16), 0);
}

TEST(BitStream, NonPositiveCountTakesNothing)
{
    BitStream bits(QVector<uchar>{0x80});
    EXPECT_EQ(bits.readBits(0), 0);
    EXPECT_EQ(bits.readBits(-5), 0);
    EXPECT_EQ(bits.readBits(1), 1);
}

TEST(BitStream, SyncAtAByteStartDoesNothing)
{
    BitStream fresh(QVector<uchar>{0x12, 0x34});
    fresh.syncToByte();
    EXPECT_EQ(fresh.readBits(8), 0x12);
    // The eighth bit already moved on: syncing now must not skip 0x34.
    fresh.syncToByte();
    EXPECT_EQ(fresh.readBits(8), 0x34);
}

TEST(BitStream, SyncOnTheLastByteLeavesOnlyZeros)
{
    BitStream bits(QVector<uchar>{0x12, 0xFF});
    bits.readBits(8);
    bits.readBits(1);
    bits.syncToByte();
    EXPECT_EQ(bits.readBits(7), 0);
    bits.syncToByte();
    EXPECT_EQ(bits.readBits(8), 0);
}

TEST(BitStream, EmptyListYieldsZeros)
{
    BitStream bits{QVector<uchar>()};
    EXPECT_EQ(bits.readBits(8), 0);
    bits.syncToByte();
    EXPECT_EQ(bits.readBits(32), 0);
}

TEST(BitStream, KeepsItsOwnCopy)
{
    QVector<uchar> bytes{0xF0};
    BitStream bits(bytes);
    bytes[0] = 0x00;
    EXPECT_EQ(bits.readBits(4), 0xF);
}

TEST(BitStream, ThirtyTwoBitsComeOutWhole)
{
    BitStream bits(QVector<uchar>{0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(unsigned(bits.readBits(32)), 0xDEADBEEFu);
}

// The HD-DVD field decoder stops on bits left: the count falls with every bit taken, jumps to the
// next byte at a sync, and stays at 0 once the last byte is used up.
TEST(BitStream, BitsLeftCountsDownToZero)
{
    BitStream bits(QVector<uchar>{0xA5, 0x0F});
    EXPECT_EQ(bits.bitsLeft(), 16);
    bits.readBits(3);
    EXPECT_EQ(bits.bitsLeft(), 13);
    bits.syncToByte();
    EXPECT_EQ(bits.bitsLeft(), 8);
    bits.readBits(7);
    EXPECT_EQ(bits.bitsLeft(), 1);
    bits.readBits(5);
    EXPECT_EQ(bits.bitsLeft(), 0);
    bits.syncToByte();
    EXPECT_EQ(bits.bitsLeft(), 0);
    EXPECT_EQ(BitStream(QVector<uchar>()).bitsLeft(), 0);
    BitStream one(QVector<uchar>{0xFF});
    one.readBits(2);
    one.syncToByte();
    EXPECT_EQ(one.bitsLeft(), 0);
}
