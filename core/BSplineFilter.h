// Cubic B-spline kernel of radius 2: smooth, never negative.
#pragma once

#include "core/ScalingFilter.h"

class BSplineFilter final : public ScalingFilter
{
public:
    BSplineFilter();
    float getRadius() const override;
    float value(float t) const override;
};
