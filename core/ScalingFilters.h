// Maps a scaling filter type to its shared kernel object.
#pragma once

#include "core/ScalingFilter.h"

class ScalingFilters
{
public:
    // The kernel for a ScalingFilterType value 1..7, created on first request and shared for the
    // life of the process (not owned by the caller); null for 0 (bilinear) and every other value.
    static ScalingFilter *getFilter(int filterType);
};
