// Lanczos kernel with three lobes (radius 3).
#pragma once

#include "core/ScalingFilter.h"

class Lanczos3Filter final : public ScalingFilter
{
public:
    Lanczos3Filter();
    float getRadius() const override;
    float value(float t) const override;

private:
    float pi;
};
