// Bell (quadratic B-spline) kernel of radius 1.5.
#pragma once

#include "core/ScalingFilter.h"

class BellFilter final : public ScalingFilter
{
public:
    BellFilter();
    float getRadius() const override;
    float value(float t) const override;
};
