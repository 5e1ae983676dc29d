// Read-only access to a source file by absolute offset; every failure is thrown as a text.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

// The small reads (bytes, words) go through a window of at most windowSize bytes that moves with
// them, so a long stream is never held whole; block reads (getBytes) read the file directly and
// touch no state of the buffer, so several threads may read blocks of one buffer at once. Every read
// checks its far end against the file: a byte outside the file throws "Offset %1 out of bounds for
// file: '%2'" (%1 the requested offset in decimal). Offsets are signed 32-bit, so files of 2 GiB and
// more are refused on opening.
class FileBuffer {
public:
    // Throws "File: '%1' can not be opened for reading: %2" with the system's reason, or a too-large text.
    explicit FileBuffer(const QString &fileName);
    ~FileBuffer();
    FileBuffer(const FileBuffer &) = delete;
    FileBuffer &operator=(const FileBuffer &) = delete;

    // Large enough that the readers' runs of small reads seldom reload, small enough to stay out
    // of the peak memory of an export.
    static constexpr int windowSize = 1 << 20;

    // Loads the window from offset: windowSize bytes, fewer at the end of the file. The getters call
    // it when they need to.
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
    // A length of 0 copies nothing and checks nothing. Reads the file itself, not the window: safe
    // to call from several threads at once while no thread uses the other getters.
    void getBytes(int offset, QVector<uchar> &out, int length) const;
    // The same into out[at .. at + length - 1], which out must hold.
    void getBytes(int offset, QVector<uchar> &out, int at, int length) const;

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
