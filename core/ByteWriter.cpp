// Big-endian stores into the byte templates of the writers.
#include "core/ByteWriter.h"

#include <QtGlobal>

void ByteWriter::setByte(QVector<uchar> &buffer, int index, int value)
{
    Q_ASSERT(index >= 0 && index < buffer.size());
    buffer[index] = uchar(value & 0xff);
}

void ByteWriter::setWord(QVector<uchar> &buffer, int index, int value)
{
    Q_ASSERT(index >= 0 && index <= buffer.size() - 2);
    buffer[index] = uchar((value >> 8) & 0xff);
    buffer[index + 1] = uchar(value & 0xff);
}

void ByteWriter::setDWord(QVector<uchar> &buffer, int index, int value)
{
    const quint32 bits = quint32(value);
    Q_ASSERT(index >= 0 && index <= buffer.size() - 4);
    buffer[index] = uchar(bits >> 24);
    buffer[index + 1] = uchar(bits >> 16);
    buffer[index + 2] = uchar(bits >> 8);
    buffer[index + 3] = uchar(bits);
}

void ByteWriter::setString(QVector<uchar> &buffer, int index, const QString &text)
{
    Q_ASSERT(index >= 0 && index <= buffer.size() - text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t code = text[i].unicode();
        buffer[index + i] = code <= 0xff ? uchar(code) : 0;
    }
}
