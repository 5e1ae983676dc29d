// DVD caption records: filling the export's scratch caption and keeping the values as read.
#include "core/SubPictureDVD.h"

void SubPictureDVD::copyInfo(const SubPicture &source)
{
    width = source.width;
    height = source.height;
    startTime = source.startTime;
    endTime = source.endTime;
    isForced = source.isForced;
    compNum = source.compNum;
    imageWidth = source.getImageWidth();
    imageHeight = source.getImageHeight();
    xOfs = source.getXOffset();
    yOfs = source.getYOffset();
}

void SubPictureDVD::setOriginal()
{
    originalWidth = getImageWidth();
    originalHeight = getImageHeight();
    originalX = getXOffset();
    originalY = getYOffset();
    originalAlpha = alpha;
    originalPal = pal;
}
