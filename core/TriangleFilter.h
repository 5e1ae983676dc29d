// Triangle (tent) kernel of radius 1: linear interpolation.
#pragma once

#include "core/ScalingFilter.h"

class TriangleFilter final : public ScalingFilter
{
public:
    TriangleFilter();
    float getRadius() const override;
    float value(float t) const override;
};
