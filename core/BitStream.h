// Reads bit fields, most significant bit first, from its own copy of a byte list.
#pragma once

#include <QVector>

// Never fails: bits past the end of the list read as 0.
class BitStream {
public:
    explicit BitStream(const QVector<uchar> &buffer);

    // The next n bits as an unsigned value in the low n bits; n <= 0 gives 0 and takes nothing.
    // Only the last 32 bits taken are kept for n > 32.
    int readBits(int n);
    // Skips the rest of the current byte; nothing when no bit of it has been taken yet.
    void syncToByte();
    // Bits not yet taken; 0 once the last byte is used up (further reads give 0 bits).
    qint64 bitsLeft() const;

private:
    int byteOfs = 0;    // index of the current byte
    int byte = 0;       // current byte, shifted left as bits are taken
    int bits = 8;       // bits not yet taken from the current byte
    QVector<uchar> buffer;
};
