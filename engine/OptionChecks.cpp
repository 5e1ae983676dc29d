// The values a person gives the conversion, and the one rule and the words that refuse each of them.
#include "engine/OptionChecks.h"

#include <cmath>

#include "core/Constants.h"
#include "engine/SubtitleProcessor.h"

namespace {

// Ticks a delay or a minimum time may have: beyond them it could not be added to a caption time.
constexpr double maxTicks = double(SubtitleProcessor::maxOptionTicks);

// Six significant digits as the option lines print numbers; a limit of a million or more keeps
// its whole part, so that "11930464.7" does not read as "1.19305e+07".
QString number(double value)
{
    return QString::number(value, 'g', std::fabs(value) >= 1e6 ? 12 : 6);
}

// The refusal of text, whatever its value: the reason where it is a number.
QString refusedLine(const QString &what, const QString &text, std::optional<double> value,
                    const OptionChecks::Range &range, const QString &unit, const QString &limit)
{
    // Already a complete refusal by itself: for text that is no number there is no value to
    // measure, so the bounds stay out of it.
    const QString line = what + QStringLiteral(": ") + OptionChecks::quoted(text);
    if (!value)
        return line;
    const QString suffix = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    // Must come before the test for an infinite upper end: a range can be open at both ends, as
    // commandLineRatio is, and a value equal to low would otherwise be told it is below it. A
    // scale factor of 0 reads "0 is not above 0".
    if (!range.lowIncluded && *value <= range.low)
        return line + QStringLiteral(" is not above %1%2").arg(number(range.low), suffix);
    // Nothing finite exceeds an infinite upper end, so a refused value that gets here can only lie
    // below low.
    if (std::isinf(range.high))
        return line + QStringLiteral(" is below %1%2").arg(number(range.low), suffix);
    const QString bounds = QStringLiteral("%1 to %2%3").arg(number(range.low), number(range.high), suffix);
    if (!limit.isEmpty())
        return line + QStringLiteral(" is beyond %1 (%2)").arg(limit, bounds);
    return line + QStringLiteral(" is beyond ") + bounds;
}

// Milliseconds within range as ticks, rounded by roundingTicks before the truncation.
QString timeTicks(const QString &what, const QString &text, const OptionChecks::Range &range,
                  double roundingTicks, int *ticks)
{
    const std::optional<double> milliseconds = OptionChecks::numberIn(text);
    if (!milliseconds)
        return refusedLine(what, text, milliseconds, range, QStringLiteral("ms"), QString());
    // The ticks decide: a number of milliseconds just inside the range may round beyond it.
    const double t = std::trunc(*milliseconds * 90.0 + roundingTicks);
    // Both tests are needed. With 0.5 added, -0.001 ms becomes 0.41 and truncates to tick 0, which
    // the tick bounds would accept; only holds refuses it. The cast comes after them because
    // converting a double that does not fit an int is undefined.
    if (!range.holds(*milliseconds) || t < range.low * 90.0 || t > range.high * 90.0)
        return refusedLine(what, text, milliseconds, range, QStringLiteral("ms"), QString());
    *ticks = int(t);
    return QString();
}

QString frameRate(const QString &what, const QString &text, double *fps)
{
    // getFPS works on a copy, so a refusal quotes the text as it was typed.
    QString name = text;
    const double rate = getFPS(name);
    if (isUsableFrameRate(rate)) {
        *fps = rate;
        return QString();
    }
    // The parse only decides whether the text counts as a number; the rate measured against the
    // range is still the one getFPS returned.
    const std::optional<double> value = OptionChecks::numberIn(text);
    return OptionChecks::refusal(what, text, value ? std::optional<double>(rate) : std::nullopt,
                                 {minFrameRate, maxFrameRate}, QStringLiteral("fps"));
}

// In milliseconds, at 90 ticks each. A delay can move captions either way, so the range reaches
// equally far on both sides of 0.
const OptionChecks::Range delayRange{-maxTicks / 90.0, maxTicks / 90.0};
const OptionChecks::Range durationRange{0.0, maxTicks / 90.0};

} // namespace

bool OptionChecks::Range::holds(double value) const
{
    // The upper end always belongs to the range: commandLineScale refuses 0 but takes 1000. NaN
    // fails every comparison and is never held.
    return (lowIncluded ? value >= low : value > low) && value <= high;
}

bool OptionChecks::readInt(const QString &text, int *value)
{
    // A failed parse still overwrites *value, with 0, so callers must go by the result. The fixed
    // base reads "010" as ten and refuses "0x10".
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

bool OptionChecks::readDouble(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

std::optional<double> OptionChecks::numberIn(const QString &text)
{
    double value = 0;
    return readDouble(text, &value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> OptionChecks::wholeNumberIn(const QString &text)
{
    int value = 0;
    // A text such as "1.5" yields no value here, so its refusal carries no bounds. Every int
    // converts to double exactly.
    return readInt(text, &value) ? std::optional<double>(value) : std::nullopt;
}

QString OptionChecks::quoted(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("\"\"") : text;
}

QString OptionChecks::refusal(const QString &what, const QString &text, std::optional<double> value,
                              const Range &range, const QString &unit, const QString &limit)
{
    // refusedLine takes for granted that the value failed, so the range is tested before it is
    // called.
    if (value && range.holds(*value))
        return QString();
    return refusedLine(what, text, value, range, unit, limit);
}

QString OptionChecks::delay(const QString &text, int *ticks)
{
    // Adding 0.0 leaves plain truncation: 33.34 ms is 3000.6 ticks and becomes 3000.
    return timeTicks(QStringLiteral("Illegal delay value"), text, delayRange, 0.0, ticks);
}

QString OptionChecks::minimumTime(const QString &text, int *ticks)
{
    return timeTicks(QStringLiteral("Illegal value for minimum display time"), text, durationRange, 0.0, ticks);
}

QString OptionChecks::mergeTime(const QString &text, int *ticks)
{
    // Adding 0.5 before truncating rounds to the nearest tick only for values not below 0, which
    // durationRange ensures: 33.34 ms gives 3001.1, so 3001.
    return timeTicks(QStringLiteral("Illegal value for maximum merge time"), text, durationRange, 0.5, ticks);
}

QString OptionChecks::sourceFrameRate(const QString &text, double *fps)
{
    return frameRate(QStringLiteral("Invalid source framerate"), text, fps);
}

QString OptionChecks::targetFrameRate(const QString &text, double *fps)
{
    return frameRate(QStringLiteral("Invalid target framerate"), text, fps);
}

QString OptionChecks::scaleFactor(char axis, const QString &text, const Range &range, double *factor)
{
    const std::optional<double> value = numberIn(text);
    const QString refused =
        refusal(QStringLiteral("Invalid %1 scaling factor").arg(QLatin1Char(axis)), text, value, range, QString());
    // An empty refusal implies that value holds a number, so the dereference is valid; otherwise
    // *factor keeps what it had.
    if (refused.isEmpty())
        *factor = *value;
    return refused;
}

QString OptionChecks::pixelOffset(const QString &text, std::optional<double> value, const Range &range,
                                  const QString &limit)
{
    // The caller has already parsed the value, so text serves only for quoting.
    return refusal(QStringLiteral("Invalid pixel offset"), text, value, range, QStringLiteral("pixels"), limit);
}

QString OptionChecks::screenRatio(const QString &text, std::optional<double> value, const Range &range)
{
    return refusal(QStringLiteral("Invalid screen ratio"), text, value, range, QString());
}

QString OptionChecks::cropOffset(const QString &text, std::optional<double> value, const Range &range,
                                 const QString &limit)
{
    return refusal(QStringLiteral("Invalid crop y value"), text, value, range, QStringLiteral("lines"), limit);
}

QString OptionChecks::delayText(int askedTicks, int appliedTicks, double fps)
{
    const QString asked = number(askedTicks / 90.0) + QStringLiteral(" ms");
    // Compared as ticks, before any rounding for print. At 23.976 fps, -90000 asked and -90090
    // applied differ, giving -1000 ms and -1001 ms.
    if (askedTicks == appliedTicks)
        return asked;
    return QStringLiteral("%1 (%2 ms on the frames of %3 fps)").arg(asked, number(appliedTicks / 90.0), number(fps));
}
