// Cubic B-spline kernel of radius 2: smooth, never negative.
#include "core/BSplineFilter.h"

#include <cmath>

BSplineFilter::BSplineFilter() = default;

float BSplineFilter::getRadius() const
{
    return 2.0f;
}

float BSplineFilter::value(float t) const
{
    const float x = std::fabs(t);
    // Both pieces give about 1/6 at x = 1, so the curve has no step there; it falls from about 2/3
    // at 0.
    if (x < 1.0f)
        return 0.5f * x * x * x - x * x + 0.666666687f;
    if (x < 2.0f) {
        const float d = 2.0f - x;
        return d * d * d * 0.166666672f;
    }
    return 0.0f;
}
