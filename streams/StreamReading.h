// What every reader does alike while it reads: the cancel poll, the end of a read at damage, the time limit.
#pragma once

#include <QString>

#include "core/TimeUtil.h"
#include "streams/StreamHost.h"

namespace stream_reading {

inline QString cancelledText() { return QStringLiteral("Cancelled by user!"); }

// Polled at least once a caption: a cancelled load ends without a stream, whatever was read.
inline void throwIfCancelled(const StreamHost &host)
{
    if (!host.active.load())
        throw cancelledText();
}

// A read that fails after `kept` whole captions: with none the text goes to the caller; otherwise
// it is a counted error and the captions before the damage stay.
inline void keepCaptionsBefore(StreamHost &host, const QString &error, size_t kept)
{
    if (kept == 0)
        throw error;
    host.printError(error + QLatin1Char('\n'));
    host.print(QStringLiteral("Probably not all caption imported due to error.\n"));
}

// A time read from a file that a caption cannot hold (captionNumber counts from 1).
inline void checkCaptionTime(int captionNumber, qint64 ticks)
{
    if (ticks > TimeUtil::maxPTS)
        throw TimeUtil::timeBeyondLimitText(captionNumber, ticks);
}

} // namespace stream_reading
