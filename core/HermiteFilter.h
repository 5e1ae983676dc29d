// Hermite kernel of radius 1: a smooth step between neighbours.
#pragma once

#include "core/ScalingFilter.h"

class HermiteFilter final : public ScalingFilter
{
public:
    HermiteFilter();
    float getRadius() const override;
    float value(float t) const override;
};
