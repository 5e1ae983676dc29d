// The checked cursor: big-endian reads, parts that cannot read into their neighbours, every boundary.
#include "core/ByteReader.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "support/ThrownText.h"

namespace {

// No value occurs twice, so a read from the wrong offset or in the wrong byte order gives a
// different number.
const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

} // namespace

TEST(ByteReader, ReadsHighByteFirst)
{
    ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.u8(), 0x12);
    EXPECT_EQ(r.be16(), 0x3456);
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(r.remaining(), 3u);
    // Back at 0, the next two reads take 4 + 2 = 6 bytes, the whole buffer, so atEnd() must hold
    // after them.
    r.seek(0);
    EXPECT_EQ(r.be32(), 0x12345678u);
    EXPECT_EQ(r.be16(), 0x9ABC);
    EXPECT_TRUE(r.atEnd());
}

TEST(ByteReader, Be32WithTheTopBitSetStaysUnsigned)
{
    // The last byte differs from the others, so the result also shows that it lands in the lowest
    // eight bits.
    const uint8_t high[] = {0xFF, 0xFF, 0xFF, 0xFE};
    ByteReader r(high, sizeof high);
    EXPECT_EQ(r.be32(), 0xFFFFFFFEu);
}

TEST(ByteReader, AReadPastTheEndThrowsAndLeavesTheCursor)
{
    ByteReader r(bytes, sizeof bytes);
    // One byte is left, so be16() must fail without consuming it; the u8() further down still
    // finds 0xBC.
    r.skip(5);
    EXPECT_EQ(thrownText([&] { r.be16(); }), QStringLiteral("Read of 2 bytes at position 5 passes the end of a 6-byte buffer"));
    EXPECT_EQ(r.position(), 5u);
    EXPECT_EQ(r.u8(), 0xBC);
    EXPECT_FALSE(thrownText([&] { r.u8(); }).isEmpty());
    EXPECT_FALSE(thrownText([&] { r.be32(); }).isEmpty());
}

// A hostile length near the top of size_t must not wrap the bounds test into a pass.
TEST(ByteReader, HugeLengthsAreRefused)
{
    ByteReader r(bytes, sizeof bytes);
    // The cursor must be off zero here: 1 + SIZE_MAX wraps to 0, which a plain sum of position and
    // length would accept.
    r.u8();
    EXPECT_FALSE(thrownText([&] { r.skip(SIZE_MAX); }).isEmpty());
    EXPECT_FALSE(thrownText([&] { r.take(SIZE_MAX - 1); }).isEmpty());
    EXPECT_EQ(r.position(), 1u);
}

TEST(ByteReader, ATakenPartEndsWhereItsLengthEnds)
{
    ByteReader r(bytes, sizeof bytes);
    r.u8();
    ByteReader part = r.take(2);
    EXPECT_EQ(r.position(), 3u);
    EXPECT_EQ(part.size(), 2u);
    EXPECT_EQ(part.be16(), 0x3456);
    // The parent still has 0x78 right behind the part, so this throw can come only from the part's
    // own length.
    EXPECT_FALSE(thrownText([&] { part.u8(); }).isEmpty());
    EXPECT_EQ(r.u8(), 0x78);
}

TEST(ByteReader, SeekMayReachTheEndButNotBeyond)
{
    ByteReader r(bytes, sizeof bytes);
    r.seek(6);
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(thrownText([&] { r.seek(7); }), QStringLiteral("Position 7 lies beyond the end of a 6-byte buffer"));
    EXPECT_EQ(r.position(), 6u);
}

TEST(ByteReader, AnEmptyBufferHoldsNothing)
{
    ByteReader r(nullptr, 0);
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(thrownText([&] { r.u8(); }).isEmpty());
    // A skip of zero bytes is legal even at the end, and even without a buffer.
    EXPECT_TRUE(thrownText([&] { r.skip(0); }).isEmpty());
}
