// Bicubic convolution kernel of radius 2 (a = -0.5).
#pragma once

#include "core/ScalingFilter.h"

class BicubicFilter final : public ScalingFilter
{
public:
    BicubicFilter();
    float getRadius() const override;
    float value(float t) const override;

private:
    float a;
};
