// Buffers of an image's size: allocated to that size and no more, and a failure that is an exception.
#pragma once

#include <QVector>

// n value-initialised elements. Qt's sized constructor leaves a null buffer when the memory is not
// there, and resize() from empty rounds the capacity up for growth (a 31 MiB pass becomes a block
// past the allocator's mapping threshold, mapped and faulted in again for every caption). The
// reserve takes exactly n; a failed allocation throws std::bad_alloc from the resize.
template <typename T>
QVector<T> sizedBuffer(qsizetype n)
{
    QVector<T> buffer;
    buffer.reserve(n);
    buffer.resize(n);
    return buffer;
}
