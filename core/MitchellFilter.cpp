// Mitchell-Netravali cubic kernel of radius 2 (B = C = 1/3).
#include "core/MitchellFilter.h"

#include <cmath>

MitchellFilter::MitchellFilter() : B(0.333333343f), C(0.333333343f)
{
}

float MitchellFilter::getRadius() const
{
    return 2.0f;
}

float MitchellFilter::value(float t) const
{
    const float x = std::fabs(t);
    // At 0 this piece gives 8/9, not 1, so even an unscaled copy comes out slightly softened. At 1
    // both pieces give 1/18, so the curve has no jump where they meet.
    if (x < 1.0f)
        return ((12.0f - 9.0f * B - 6.0f * C) * (x * x * x) + (-18.0f + 12.0f * B + 6.0f * C) * (x * x)
                + (6.0f - 2.0f * B))
               / 6.0f;
    if (x < 2.0f)
        return ((-B - 6.0f * C) * (x * x * x) + (6.0f * B + 30.0f * C) * (x * x)
                + (-12.0f * B - 48.0f * C) * x + (8.0f * B + 24.0f * C))
               / 6.0f;
    return 0.0f;
}
