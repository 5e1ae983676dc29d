// Reads by absolute offset through a moving window or straight from the file, each checked against the file first.
#include "core/FileBuffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/RegularFile.h"

namespace {

constexpr qint64 maxFileSize = std::numeric_limits<int>::max();

} // namespace

FileBuffer::FileBuffer(const QString &fileName)
    : file(fileName), fileName(fileName)
{
    const QString refused = RegularFile::openOrRefuse(
        file, QStringLiteral("File: '%1' can not be opened for reading: %2"), QStringLiteral("a subtitle stream"));
    if (!refused.isEmpty())
        throw refused;
    const qint64 size = file.size();
    // Offsets are signed 32-bit throughout the readers and their file formats.
    if (size > maxFileSize) {
        file.close();
        throw QStringLiteral("File: '%1' is too large (%2 bytes): files of 2 GiB and more can not be read.")
            .arg(fileName)
            .arg(size);
    }
    length = int(size);
    readBuffer(0);
}

FileBuffer::~FileBuffer() = default;

void FileBuffer::readBuffer(int offset)
{
    if (!file.isOpen())
        return;
    if (offset < 0 || offset > length)
        throwOutOfBounds(offset);
    // Nothing is held until the load has succeeded, so a failed load is retried by the next read.
    buffer.clear();
    this->offset = offset;
    offsetEnd = offset - 1;
    if (!file.seek(offset))
        throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(fileName);
    const QByteArray bytes = file.read(std::min(length - offset, windowSize));
    if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
        throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(fileName);
    buffer = bytes;
    offsetEnd = offset + int(buffer.size()) - 1;
}

void FileBuffer::throwOutOfBounds(qint64 offset) const
{
    throw QStringLiteral("Offset %1 out of bounds for file: '%2'").arg(offset).arg(fileName);
}

void FileBuffer::ensure(int offset, int count)
{
    // Compared on the trusted side: offset + count could leave the int range on a hostile offset.
    if (offset < 0 || count > length || offset > length - count)
        throwOutOfBounds(offset);
    if (offset < this->offset || qint64(offset) + count - 1 > offsetEnd) {
        readBuffer(offset);
        // The file may have shrunk since it was opened.
        if (qint64(offset) + count - 1 > offsetEnd)
            throwOutOfBounds(offset);
    }
}

int FileBuffer::getByte(int offset)
{
    ensure(offset, 1);
    return uchar(buffer[offset - this->offset]);
}

int FileBuffer::getWord(int offset)
{
    ensure(offset, 2);
    const int at = offset - this->offset;
    return uchar(buffer[at]) << 8 | uchar(buffer[at + 1]);
}

int FileBuffer::getDWord(int offset)
{
    ensure(offset, 4);
    const int at = offset - this->offset;
    const quint32 value = quint32(uchar(buffer[at])) << 24 | quint32(uchar(buffer[at + 1])) << 16
                          | quint32(uchar(buffer[at + 2])) << 8 | quint32(uchar(buffer[at + 3]));
    return int(value);
}

int FileBuffer::getDWordLE(int offset)
{
    ensure(offset, 4);
    const int at = offset - this->offset;
    const quint32 value = quint32(uchar(buffer[at + 3])) << 24 | quint32(uchar(buffer[at + 2])) << 16
                          | quint32(uchar(buffer[at + 1])) << 8 | quint32(uchar(buffer[at]));
    return int(value);
}

void FileBuffer::getBytes(int offset, QVector<uchar> &out, int length) const
{
    getBytes(offset, out, 0, length);
}

void FileBuffer::getBytes(int offset, QVector<uchar> &out, int at, int length) const
{
    if (length == 0)
        return;
    // A negative length or one beyond the target is as much outside as one beyond the file.
    if (length < 0 || at < 0 || at > out.size() || length > out.size() - at)
        throwOutOfBounds(offset);
    // Compared on the trusted side, as in ensure.
    if (offset < 0 || length > this->length || offset > this->length - length)
        throwOutOfBounds(offset);
    // pread leaves the file position alone: the window's own reads and other threads' blocks are
    // not disturbed.
    const int fd = file.handle();
    if (fd < 0)
        throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(fileName);
    uchar *to = out.data() + at;
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, to + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw QStringLiteral("IO error at offset +%1 of file: '%2'").arg(offset).arg(fileName);
        // The file may have shrunk since it was opened.
        if (got == 0)
            throwOutOfBounds(offset);
        done += got;
    }
}
