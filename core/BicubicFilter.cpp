// Bicubic convolution kernel of radius 2 (a = -0.5).
#include "core/BicubicFilter.h"

#include <cmath>

BicubicFilter::BicubicFilter() : a(-0.5f)
{
}

float BicubicFilter::getRadius() const
{
    return 2.0f;
}

float BicubicFilter::value(float t) const
{
    if (t == 0.0f)
        return 1.0f;
    const float x = std::fabs(t);
    if (x < 1.0f)
        return (a + 2.0f) * x * x * x - (a + 3.0f) * x * x + 1.0f;
    // Both cubics give 0 at x = 1, and this one also at x = 2, so the pieces join without a jump;
    // x = 1.5 gives -0.0625.
    if (x < 2.0f)
        return a * x * x * x - 5.0f * a * x * x + 8.0f * a * x - 4.0f * a;
    return 0.0f;
}
