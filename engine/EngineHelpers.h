// Small rules shared by the engine's source files: checked numbers, saturated times, the out-of-memory text.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

#include "core/Constants.h"

namespace engine_helpers {

// Frame rates and scale factors are used only when finite and above 0: a damaged store or a
// hostile stream must not leave the engine dividing by zero or snapping to a negative frame length.
inline bool isPositiveFinite(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// Computed times and sizes saturate instead of overflowing: hostile times or factors must not
// reach undefined conversions.
inline int saturate(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// Truncates toward zero, as every rule of the engine does.
inline int saturate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// The worker slots end with this instead of ending their thread: a huge but legal image can ask
// for more memory than there is.
inline QString outOfMemoryText(const char *operation)
{
    return QStringLiteral("Not enough memory for %1: an image of this stream is too large to hold.")
        .arg(QLatin1String(operation));
}

} // namespace engine_helpers
