// Plain-caption copies for the conversion's target list.
#include "core/SubPicture.h"

std::unique_ptr<SubPicture> SubPicture::copy() const
{
    auto result = std::make_unique<SubPicture>();
    result->width = width;
    result->height = height;
    result->startTime = startTime;
    result->endTime = endTime;
    result->isForced = isForced;
    result->compNum = compNum;
    result->wasDecoded = wasDecoded;
    result->exclude = exclude;
    result->erasePatch = erasePatch;
    // Through the getters: a Blu-ray caption's geometry is that of its current object.
    result->imageWidth = getImageWidth();
    result->imageHeight = getImageHeight();
    result->xOfs = getXOffset();
    result->yOfs = getYOffset();
    return result;
}
