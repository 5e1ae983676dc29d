// Read-only access to a whole source file by absolute offset; every failure is thrown as a text.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// The file is read into memory when the buffer is made. Every read checks its far end against the
// file: a byte outside the file throws "Offset %1 out of bounds for file: '%2'" (%1 the requested
// offset in decimal). Offsets are signed 32-bit, so files of 2 GiB and more are refused on opening.
class FileBuffer {
public:
    // Throws "File: '%1' can not be opened for reading." or a too-large text.
    explicit FileBuffer(const QString &fileName);
    ~FileBuffer();
    FileBuffer(const FileBuffer &) = delete;
    FileBuffer &operator=(const FileBuffer &) = delete;

    // Loads the bytes from offset to the end of the file; the getters call it when they need to.
    void readBuffer(int offset);

    // 0 to 255.
    int getByte(int offset);
    // 16-bit big-endian, 0 to 65535.
    int getWord(int offset);
    // 32-bit big-endian (a set top bit comes out negative).
    int getDWord(int offset);
    // 32-bit little-endian.
    int getDWordLE(int offset);
    // Copies length bytes into out[0 .. length - 1]; out is not resized and must hold them.
    // A length of 0 copies nothing and checks nothing.
    void getBytes(int offset, QVector<uchar> &out, int length);

    // Size of the file in bytes, taken when the buffer was made.
    int getLength() const { return length; }
    const QString &getFileName() const { return fileName; }
    // Throws the out-of-bounds text for offset; for readers that refuse a claimed offset themselves.
    [[noreturn]] void throwOutOfBounds(qint64 offset) const;

private:
    // Makes sure bytes offset .. offset + count - 1 are held, loading or throwing as needed.
    void ensure(int offset, int count);

    int offset = 0;        // file offset of the first byte held
    int offsetEnd = -1;    // file offset of the last byte held (offset - 1 when nothing is held)
    int length = 0;
    QByteArray buffer;
    QFile file;
    QString fileName;
};
