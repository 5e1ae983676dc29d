// Blu-ray caption geometry, which follows the image objects the caption currently shows.
#include "core/SubPictureBD.h"

#include <algorithm>

namespace {

// An object that can be decoded at all: run-length data and a size.
bool decodable(const ImageObject &object)
{
    return !object.fragmentList.isEmpty() && object.bufferSize > 0 && object.width > 0 && object.height > 0;
}

} // namespace

ImageObject *SubPictureBD::currentImageObject() const
{
    // A damaged stream can name an object id that was never defined; report no object then.
    if (objectID < 0 || objectID >= imageObjectList.size())
        return nullptr;
    return imageObjectList[objectID].get();
}

QString SubPictureBD::compositionProblem(int position) const
{
    if (position < 0 || position >= imageObjectList.size() || position == objectID)
        return QStringLiteral("names no object of its own");
    const ImageObject &object = *imageObjectList[position];
    if (!decodable(object))
        return QStringLiteral("has no image");
    // Positions are 16-bit, never negative: the far edges decide.
    if (qint64(object.xOfs) + object.width > width || qint64(object.yOfs) + object.height > height)
        return QStringLiteral("of %1x%2 at (%3, %4) leaves the %5x%6 screen")
            .arg(object.width)
            .arg(object.height)
            .arg(object.xOfs)
            .arg(object.yOfs)
            .arg(width)
            .arg(height);
    return QString();
}

std::vector<const ImageObject *> SubPictureBD::composedObjects() const
{
    std::vector<const ImageObject *> objects;
    const ImageObject *first = currentImageObject();
    if (!first)
        return objects;
    objects.push_back(first);
    // A first object that cannot be decoded keeps the caption as it is: its decode reports why.
    if (!decodable(*first))
        return objects;
    for (const int position : otherObjects) {
        if (compositionProblem(position).isEmpty())
            objects.push_back(imageObjectList[position].get());
    }
    return objects;
}

bool SubPictureBD::multiObjectRect(QRect &rect) const
{
    // The common caption of one object takes no detour.
    if (otherObjects.isEmpty())
        return false;
    const auto objects = composedObjects();
    if (objects.size() < 2)
        return false;
    rect = QRect();
    for (const ImageObject *object : objects)
        rect |= QRect(object->xOfs, object->yOfs, object->width, object->height);
    return true;
}

int SubPictureBD::getImageWidth() const
{
    QRect rect;
    if (multiObjectRect(rect))
        return rect.width();
    const ImageObject *object = currentImageObject();
    return object ? object->width : 0;
}

int SubPictureBD::getImageHeight() const
{
    QRect rect;
    if (multiObjectRect(rect))
        return rect.height();
    const ImageObject *object = currentImageObject();
    return object ? object->height : 0;
}

int SubPictureBD::getXOffset() const
{
    QRect rect;
    if (multiObjectRect(rect))
        return rect.x();
    const ImageObject *object = currentImageObject();
    return object ? object->xOfs : 0;
}

int SubPictureBD::getYOffset() const
{
    QRect rect;
    if (multiObjectRect(rect))
        return rect.y();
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
