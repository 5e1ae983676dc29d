// The one failure of the checked cursor.
#include "core/ByteReader.h"

#include <QString>

void ByteReader::fail(size_t at, size_t n) const
{
    if (n == 0)
        throw QStringLiteral("Position %1 lies beyond the end of a %2-byte buffer").arg(at).arg(m_size);
    throw QStringLiteral("Read of %1 bytes at position %2 passes the end of a %3-byte buffer").arg(n).arg(at).arg(m_size);
}
