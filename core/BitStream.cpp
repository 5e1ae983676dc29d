// Most-significant-bit-first bit reader that yields zeros once its bytes are used up.
#include "core/BitStream.h"

BitStream::BitStream(const QVector<uchar> &buffer)
    : buffer(buffer)
{
    // An empty list behaves like one used up: every bit reads as 0.
    byte = buffer.isEmpty() ? 0 : buffer[0];
}

int BitStream::readBits(int n)
{
    quint32 result = 0;
    for (int i = 0; i < n; ++i) {
        result = result << 1 | quint32((byte >> 7) & 1);
        byte = (byte << 1) & 0xff;
        // On the last byte bits stops at 0: the shifted byte is 0 by then, so further bits read as 0.
        if (bits > 0 && --bits == 0 && byteOfs < buffer.size() - 1) {
            byte = buffer[++byteOfs];
            bits = 8;
        }
    }
    return int(result);
}

void BitStream::syncToByte()
{
    if (bits == 8)
        return;
    if (byteOfs < buffer.size() - 1) {
        byte = buffer[++byteOfs];
        bits = 8;
    } else {
        bits = 0;
        byte = 0;
    }
}

qint64 BitStream::bitsLeft() const
{
    if (buffer.isEmpty())
        return 0;
    // The bytes after the current one are whole; the current one has bits left.
    return qint64(buffer.size() - 1 - byteOfs) * 8 + bits;
}
