// A Blu-ray caption: window, frame-rate code, and the epoch's shared image objects and palette records.
#pragma once

#include <memory>

#include <QVector>

#include "core/ImageObject.h"
#include "core/PaletteInfo.h"
#include "core/SubPicture.h"

class SubPictureBD : public SubPicture {
public:
    SubPictureBD() = default;
    // The copy has its own lists, holding the same shared image objects.
    SubPictureBD(const SubPictureBD &other) = default;
    SubPictureBD &operator=(const SubPictureBD &other) = default;

    // Geometry of the object at objectID; 0 when objectID names no entry of imageObjectList.
    int getImageWidth() const override;
    int getImageHeight() const override;
    int getXOffset() const override;
    int getYOffset() const override;

    // The object at objectID, or null when objectID names no entry. Owned by the lists that hold it.
    ImageObject *currentImageObject() const;
    // File offset of the current object's first fragment; 0 without an object or fragments.
    int getStartOffset() const;

    int objectID = 0;      // index into imageObjectList
    int windowWidth = 0;   // first window of the window definition
    int windowHeight = 0;
    int xWindow = 0;
    int yWindow = 0;
    int type = 0;          // frame-rate code byte of the composition segment
    QVector<std::shared_ptr<ImageObject>> imageObjectList;   // indexed by object id
    // One list per palette id 0 to 7 once the epoch's first palette segment is read; segments in file order.
    QVector<QVector<PaletteInfo>> palettes;
};
