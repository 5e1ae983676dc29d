// Stores bytes, big-endian 16- and 32-bit values and Latin-1 texts into a caller's byte list.
#pragma once

#include <QString>
#include <QVector>

// The list never grows: every byte written must lie inside it. The callers size their lists; a store
// that would reach outside one is refused with a thrown text in every build, never written.
class ByteWriter {
public:
    ByteWriter() = delete;

    // buffer[index] := the low 8 bits of value.
    static void setByte(QVector<uchar> &buffer, int index, int value);
    // Low 16 bits of value, high byte first.
    static void setWord(QVector<uchar> &buffer, int index, int value);
    // 32 bits of value, high byte first.
    static void setDWord(QVector<uchar> &buffer, int index, int value);
    // The Latin-1 code of each character (0 for one outside Latin-1) from index on; no terminator.
    static void setString(QVector<uchar> &buffer, int index, const QString &text);
};
