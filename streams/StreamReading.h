// What every reader does alike while it reads: the cancel poll, the end of a read at damage, the time limit, the start order.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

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

// How many captions stand out of start order: all but the longest run of captions whose starts do
// not fall, so one caption misplaced by many rows counts once. Equal starts are in order.
template <class Record>
int captionsOutOfStartOrder(const std::vector<std::unique_ptr<Record>> &captions)
{
    // tails[k]: the lowest start that ends a run of k + 1 captions seen so far.
    std::vector<int> tails;
    for (const std::unique_ptr<Record> &caption : captions) {
        const auto at = std::upper_bound(tails.begin(), tails.end(), caption->startTime);
        if (at == tails.end())
            tails.push_back(caption->startTime);
        else
            *at = caption->startTime;
    }
    return int(captions.size() - tails.size());
}

// Every stream hands its captions on in start order, whatever order its file gave: the target list
// limits each caption by the next one's start, and every target format shows them one after the
// other. Run once a read has its whole list, after whatever the reader decides from the order of
// its file, since that order is the file's own: a record moves with everything it holds (times,
// file positions, frame palettes, images). Captions of equal start keep their order.
template <class Record>
void putInStartOrder(StreamHost &host, std::vector<std::unique_ptr<Record>> &captions)
{
    const int moved = captionsOutOfStartOrder(captions);
    if (moved == 0)
        return;
    std::stable_sort(captions.begin(), captions.end(),
                     [](const std::unique_ptr<Record> &a, const std::unique_ptr<Record> &b) {
                         return a->startTime < b->startTime;
                     });
    host.printWarning(moved == 1
                          ? QStringLiteral("1 caption was out of time order and was put in start order\n")
                          : QStringLiteral("%1 captions were out of time order and were put in start order\n")
                                .arg(moved));
}

} // namespace stream_reading
