// Big-endian stores into the byte templates of the writers.
#include "core/ByteWriter.h"

#include <QString>
#include <QtGlobal>

namespace {

// Checked against the list's size with 64-bit sums, so no index or width can wrap.
void check(const QVector<uchar> &buffer, int index, qint64 width)
{
    // For example, a 2-byte store at index 8 of a 10-byte list passes, as 8 + 2 is 10; at index 9
    // the sum is 11 and the store is refused.
    if (index < 0 || qint64(index) + width > buffer.size())
        throw QStringLiteral("Store of %1 bytes at index %2 lies outside a %3-byte list")
            .arg(width).arg(index).arg(buffer.size());
}

} // namespace

void ByteWriter::setByte(QVector<uchar> &buffer, int index, int value)
{
    check(buffer, index, 1);
    buffer[index] = uchar(value & 0xff);
}

void ByteWriter::setWord(QVector<uchar> &buffer, int index, int value)
{
    // The whole width is checked before the first byte is stored, so a refused store leaves the
    // list unchanged.
    check(buffer, index, 2);
    buffer[index] = uchar((value >> 8) & 0xff);
    buffer[index + 1] = uchar(value & 0xff);
}

void ByteWriter::setDWord(QVector<uchar> &buffer, int index, int value)
{
    // Unsigned, so a negative value shifts down as its plain bit pattern: -2 is stored as ff ff ff
    // fe.
    const quint32 bits = quint32(value);
    check(buffer, index, 4);
    buffer[index] = uchar(bits >> 24);
    buffer[index + 1] = uchar(bits >> 16);
    buffer[index + 2] = uchar(bits >> 8);
    buffer[index + 3] = uchar(bits);
}

void ByteWriter::setString(QVector<uchar> &buffer, int index, const QString &text)
{
    // An empty text passes even at the index just past the last byte, and stores nothing.
    check(buffer, index, text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t code = text[i].unicode();
        buffer[index + i] = code <= 0xff ? uchar(code) : 0;
    }
}
