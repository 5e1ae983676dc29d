// Triangle (tent) kernel of radius 1: linear interpolation.
#include "core/TriangleFilter.h"

#include <cmath>

TriangleFilter::TriangleFilter() = default;

float TriangleFilter::getRadius() const
{
    return 1.0f;
}

float TriangleFilter::value(float t) const
{
    const float x = std::fabs(t);
    if (x < 1.0f)
        return 1.0f - x;
    return 0.0f;
}
