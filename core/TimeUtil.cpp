// Time-code parsing and formatting; all sums are taken in 64 bits so no text wraps into a wrong time.
#include "core/TimeUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QRegularExpressionMatch>

#include "core/Constants.h"

namespace {

constexpr int64_t ticksPerMs = 90;
constexpr int64_t maxTicks = std::numeric_limits<int>::max();

struct TimeFields {
    int64_t hours = 0;
    int64_t minutes = 0;
    int64_t seconds = 0;
    int64_t last = 0;   // milliseconds or frames
};

// Whole-text match of timePattern; false for no match or a field too large for an int (any such
// field already puts the time far beyond the tick range).
bool parseFields(const QString &text, TimeFields &fields)
{
    // match() is const and keeps its state in the result, so threads can share the pattern.
    const QRegularExpressionMatch match = timePattern.match(text);
    if (!match.hasMatch())
        return false;
    int64_t *targets[] = {&fields.hours, &fields.minutes, &fields.seconds, &fields.last};
    for (int group = 0; group < 4; ++group) {
        bool ok = false;
        const int value = match.capturedView(group + 1).toInt(&ok);
        if (!ok)
            return false;
        *targets[group] = value;
    }
    return true;
}

// Milliseconds of hours, minutes, seconds plus ms; the fields are non-negative ints, so this fits.
int64_t totalMs(const TimeFields &fields, int64_t ms)
{
    return ((fields.hours * 60 + fields.minutes) * 60 + fields.seconds) * 1000 + ms;
}

QString pad(int64_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Magnitude of ticks in whole milliseconds; half a millisecond (45 ticks) rounds up.
int64_t roundedMs(int64_t ticks)
{
    return ((ticks < 0 ? -ticks : ticks) + 45) / ticksPerMs;
}

QString sign(int64_t ticks)
{
    return ticks < 0 ? QStringLiteral("-") : QString();
}

// Any 64-bit time of the files fits: its hours are not cut to an int.
QString formatMs(int64_t ticks, QChar lastSeparator, int64_t ms)
{
    return sign(ticks) + pad(ms / 3600000, 2) + QLatin1Char(':') + pad(ms / 60000 % 60, 2) + QLatin1Char(':')
           + pad(ms / 1000 % 60, 2) + lastSeparator + pad(ms % 1000, 3);
}

QString formatMs(int64_t ticks, QChar lastSeparator)
{
    return formatMs(ticks, lastSeparator, roundedMs(ticks));
}

} // namespace

qint64 TimeUtil::timeStrToTicks(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    const bool negative = text.startsWith(QLatin1Char('-'));
    TimeFields fields;
    if (!parseFields(negative ? text.mid(1) : text, fields))
        return -1;
    // The last field counts milliseconds whatever its digits: "01.5" is 1005 ms.
    const int64_t ticks = totalMs(fields, fields.last) * ticksPerMs;
    if (ok)
        *ok = true;
    return negative ? -ticks : ticks;
}

int TimeUtil::timeStrToPTS(const QString &text, bool *ok)
{
    bool parsed = false;
    const qint64 ticks = timeStrToTicks(text, &parsed);
    const bool inRange = parsed && ticks >= -maxTicks && ticks <= maxTicks;
    if (ok)
        *ok = inRange;
    return inRange ? int(ticks) : -1;
}

int TimeUtil::timeStrXmlToPTS(const QString &text, double fps)
{
    const int64_t ticks = timeStrXmlToTicks(text, fps);
    return ticks > maxTicks ? -1 : int(ticks);
}

qint64 TimeUtil::timeStrXmlToTicks(const QString &text, double fps)
{
    constexpr int64_t farBeyond = int64_t(1) << 50;
    // Also false for NaN.
    if (!(fps > 0))
        return -1;
    TimeFields fields;
    if (!parseFields(text, fields))
        return timePattern.match(text).hasMatch() ? farBeyond : -1;
    const double frameMs = double(fields.last) / fps * 1000 + 0.5;
    // Checked in double first: converting a value beyond int64 would be undefined.
    if (!(frameMs < double(farBeyond)))
        return farBeyond;
    return std::min(totalMs(fields, int64_t(frameMs)) * ticksPerMs, farBeyond);
}

QVector<int> TimeUtil::msToTime(int milliseconds)
{
    const int hours = milliseconds / 3600000;
    int rest = milliseconds - hours * 3600000;
    const int minutes = rest / 60000;
    rest -= minutes * 60000;
    const int seconds = rest / 1000;
    rest -= seconds * 1000;
    return {hours, minutes, seconds, rest};
}

QString TimeUtil::ptsToTimeStrIdx(int ticks)
{
    return formatMs(ticks, QLatin1Char(':'));
}

QString TimeUtil::ptsToTimeStr(int ticks)
{
    return formatMs(ticks, QLatin1Char('.'));
}

QString TimeUtil::ptsToTimeStrXml(int ticks, double fps)
{
    const QVector<int> time = msToTime(int(roundedMs(ticks)));
    // Rounded, not carried: 990 ms at 24 fps is frame 24. A rate that is no positive number gives frame 0.
    double frames = fps * time[3] / 1000 + 0.5;
    if (!(frames >= 0))
        frames = 0;
    else if (frames > double(maxTicks))
        frames = double(maxTicks);
    return sign(ticks) + pad(time[0], 2) + QLatin1Char(':') + pad(time[1], 2) + QLatin1Char(':') + pad(time[2], 2)
           + QLatin1Char(':') + pad(int64_t(frames), 2);
}

QString TimeUtil::timeBeyondLimitText(int captionNumber, qint64 ticks)
{
    // The time is rounded away from the range and the limit into it, so that a time a tick past the
    // limit never reads as the limit itself.
    const int64_t magnitude = ticks < 0 ? -ticks : ticks;
    const int64_t awayMs = (magnitude + ticksPerMs - 1) / ticksPerMs;
    return QStringLiteral("Caption %1 is at %2, outside the times a caption can have (00:00:00.000 to %3).")
        .arg(captionNumber)
        .arg(formatMs(ticks, QLatin1Char('.'), awayMs), formatMs(maxPTS, QLatin1Char('.'), maxPTS / ticksPerMs));
}
