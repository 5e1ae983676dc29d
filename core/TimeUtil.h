// Conversions between 90 kHz tick counts and the index, display and XML time-code texts.
#pragma once

#include <QString>
#include <QVector>

class TimeUtil {
public:
    TimeUtil() = delete;

    // The last time a caption can have: times are signed 32-bit counts of 90 kHz ticks (06:37:40.929).
    static constexpr qint64 maxPTS = 0x7FFFFFFF;

    // "[-]h:m:s:ms" or "[-]h:m:s.ms" (the last field is always milliseconds, whatever its digits).
    // Returns -1 with *ok false for a text that is no time code or whose value leaves the tick range;
    // otherwise the ticks with *ok true. ok may be null.
    static int timeStrToPTS(const QString &text, bool *ok = nullptr);
    // The same text in 64 bits, whatever the tick range, for a caller that reports a time beyond
    // maxPTS: -1 with *ok false only for a text that is no time code.
    static qint64 timeStrToTicks(const QString &text, bool *ok = nullptr);
    // "h:m:s:ff" with ff frames at fps; no sign. -1 for a text that is no time code, a value beyond
    // the tick range, or fps <= 0.
    static int timeStrXmlToPTS(const QString &text, double fps);
    // The same in 64 bits, beyond the tick range too, so a reader can name a time too late to hold:
    // -1 for a text that is no time code or fps <= 0. A time too large to count gives a value far
    // beyond maxPTS (2^50 ticks) that still leaves room to compute with.
    static qint64 timeStrXmlToTicks(const QString &text, double fps);
    // {hours, minutes, seconds, milliseconds}; each division truncates toward zero.
    static QVector<int> msToTime(int milliseconds);
    // "hh:mm:ss:mmm" with a leading "-" for negative times; rounded to the nearest millisecond.
    static QString ptsToTimeStrIdx(int ticks);
    // "hh:mm:ss.mmm" with a leading "-" for negative times; rounded to the nearest millisecond.
    static QString ptsToTimeStr(int ticks);
    // "hh:mm:ss:ff" with ff the rounded frame count at fps (never carried into the seconds).
    // The XML form has no sign of its own: a negative time gets a leading "-" like the other forms.
    static QString ptsToTimeStrXml(int ticks, double fps);
    // The one text for a time a caption cannot hold (beyond maxPTS, or below 0 where no negative time
    // is allowed): names the caption (1-based), its time and the limit.
    static QString timeBeyondLimitText(int captionNumber, qint64 ticks);
};
