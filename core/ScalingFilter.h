// Interface of a resampling kernel: its support radius and its weight at a distance.
#pragma once

class ScalingFilter
{
public:
    // Half-width of the support; the kernel is 0 at and beyond it.
    virtual float getRadius() const = 0;
    // Weight at distance t in source pixels; NaN gives 0.
    virtual float value(float t) const = 0;

protected:
    // Kernels are shared singletons (ScalingFilters::getFilter); nobody deletes one through this interface.
    ScalingFilter() = default;
    ~ScalingFilter() = default;
    ScalingFilter(const ScalingFilter &) = default;
    ScalingFilter &operator=(const ScalingFilter &) = default;
};
