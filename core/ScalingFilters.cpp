// Maps a scaling filter type to its shared kernel object.
#include "core/ScalingFilters.h"

#include "core/BSplineFilter.h"
#include "core/BellFilter.h"
#include "core/BicubicFilter.h"
#include "core/HermiteFilter.h"
#include "core/Lanczos3Filter.h"
#include "core/MitchellFilter.h"
#include "core/TriangleFilter.h"
#include "core/Constants.h"

ScalingFilter *ScalingFilters::getFilter(int filterType)
{
    // Function-local statics: each kernel is made on the first request for its type, once.
    switch (static_cast<ScalingFilterType>(filterType)) {
    case ScalingFilterType::TRIANGLE: { static TriangleFilter filter; return &filter; }
    case ScalingFilterType::BICUBIC: { static BicubicFilter filter; return &filter; }
    case ScalingFilterType::BELL: { static BellFilter filter; return &filter; }
    case ScalingFilterType::BSPLINE: { static BSplineFilter filter; return &filter; }
    case ScalingFilterType::HERMITE: { static HermiteFilter filter; return &filter; }
    case ScalingFilterType::LANCZOS3: { static Lanczos3Filter filter; return &filter; }
    case ScalingFilterType::MITCHELL: { static MitchellFilter filter; return &filter; }
    default: return nullptr;
    }
}
