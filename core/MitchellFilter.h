// Mitchell-Netravali cubic kernel of radius 2 (B = C = 1/3).
#pragma once

#include "core/ScalingFilter.h"

class MitchellFilter final : public ScalingFilter
{
public:
    MitchellFilter();
    float getRadius() const override;
    float value(float t) const override;

private:
    float B;
    float C;
};
