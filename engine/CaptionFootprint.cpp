// What converting one caption holds in memory at its peak, estimated from its records before it is decoded.
#include "engine/CaptionFootprint.h"

#include <algorithm>

#include "engine/ConversionPlan.h"

namespace {

// Sides beyond a million pixels count as a million: no product below can wrap.
std::int64_t area(int width, int height)
{
    constexpr int largest = 1 << 20;
    return std::int64_t(std::clamp(width, 0, largest)) * std::clamp(height, 0, largest);
}

} // namespace

void CaptionFootprint::setConversion(const ConversionPlan &plan)
{
    targetWidth = plan.width;
    targetHeight = plan.height;
    filtered = plan.kernelPasses();
    argbTarget = plan.argbTarget();
    patched = plan.patched;
}

std::int64_t CaptionFootprint::bytes() const
{
    const std::int64_t source = area(sourceWidth, sourceHeight);
    const std::int64_t target = area(targetWidth, targetHeight);
    // Decoding: the 8-bit image and the copy its crop makes; a PNG decodes to 4 bytes a pixel, and
    // to 4 more when its format must be converted before its colours are reduced.
    std::int64_t total = source * (1 + (croppedSource ? 1 : 0) + (argbSource ? 8 : 0));
    if (filtered)
        total += 4 * area(targetWidth, sourceHeight) + 4 * target;
    else if (argbTarget)
        total += 4 * target;
    // The 8-bit result, its unpatched copy, and the encoded bytes (packs, segments or a PNG: at
    // most about twice the pixels for the worst run-length codes).
    total += target * (patched ? 2 : 1) + 2 * target;
    return total + std::max<std::int64_t>(encodedSourceBytes, 0);
}
