// The one way file offsets, type bytes and codes are written in messages: lower-case hexadecimal.
#pragma once

#include <QString>
#include <QtGlobal>

// At least digits lower-case hexadecimal digits, filled with leading zeros; a value that needs more
// keeps them all (a 64-bit offset is never cut to its low 32 bits). A negative value, which no
// valid offset is, shows as '-' and the digits of its magnitude, not as a two's-complement pattern
// that would look like a huge offset.
QString hexText(qint64 value, int digits = 8);
