// Bell (quadratic B-spline) kernel of radius 1.5.
#include "core/BellFilter.h"

#include <cmath>

BellFilter::BellFilter() = default;

float BellFilter::getRadius() const
{
    return 1.5f;
}

float BellFilter::value(float t) const
{
    const float x = std::fabs(t);
    if (x < 0.5f)
        return 0.75f - x * x;
    // Joins the centre piece at x = 0.5, where both give 0.5, and reaches 0 at 1.5, the radius
    // getRadius() reports.
    if (x < 1.5f) {
        const float d = x - 1.5f;
        return 0.5f * (d * d);
    }
    return 0.0f;
}
