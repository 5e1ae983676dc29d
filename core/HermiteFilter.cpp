// Hermite kernel of radius 1: a smooth step between neighbours.
#include "core/HermiteFilter.h"

#include <cmath>

HermiteFilter::HermiteFilter() = default;

float HermiteFilter::getRadius() const
{
    return 1.0f;
}

float HermiteFilter::value(float t) const
{
    const float x = std::fabs(t);
    if (x < 1.0f)
        return (2.0f * x - 3.0f) * x * x + 1.0f;
    return 0.0f;
}
