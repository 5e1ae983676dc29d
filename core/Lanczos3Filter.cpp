// Lanczos kernel with three lobes (radius 3).
#include "core/Lanczos3Filter.h"

#include <cmath>

namespace {

// Evaluated in double, rounded once to single precision.
float sinc(float v)
{
    if (v == 0.0f)
        return 1.0f;
    const double d = v;
    return static_cast<float>(std::sin(d) / d);
}

} // namespace

Lanczos3Filter::Lanczos3Filter() : pi(3.14159274f)
{
}

float Lanczos3Filter::getRadius() const
{
    return 3.0f;
}

float Lanczos3Filter::value(float t) const
{
    if (std::isnan(t))
        return 0.0f;
    if (t == 0.0f)
        return 1.0f;
    const float x = std::fabs(t);
    if (x >= 3.0f)
        return 0.0f;
    const float b = x * pi;
    const float c = sinc(b);
    return sinc(b / 3.0f) * c;
}
