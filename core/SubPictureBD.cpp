// Blu-ray caption geometry, which follows the image object the caption currently shows.
#include "core/SubPictureBD.h"

ImageObject *SubPictureBD::currentImageObject() const
{
    // A damaged stream can name an object id that was never defined; report no object then.
    if (objectID < 0 || objectID >= imageObjectList.size())
        return nullptr;
    return imageObjectList[objectID].get();
}

int SubPictureBD::getImageWidth() const
{
    const ImageObject *object = currentImageObject();
    return object ? object->width : 0;
}

int SubPictureBD::getImageHeight() const
{
    const ImageObject *object = currentImageObject();
    return object ? object->height : 0;
}

int SubPictureBD::getXOffset() const
{
    const ImageObject *object = currentImageObject();
    return object ? object->xOfs : 0;
}

int SubPictureBD::getYOffset() const
{
    const ImageObject *object = currentImageObject();
    return object ? object->yOfs : 0;
}

int SubPictureBD::getStartOffset() const
{
    const ImageObject *object = currentImageObject();
    if (!object || object->fragmentList.isEmpty())
        return 0;
    return object->fragmentList.first().imageBufferOfs;
}
