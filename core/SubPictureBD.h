// A Blu-ray caption: window, frame-rate code, and the epoch's shared image objects and palette records.
#pragma once

#include <memory>
#include <vector>

#include <QRect>
#include <QString>
#include <QVector>

#include "core/AppendOnlyList.h"
#include "core/ImageObject.h"
#include "core/PaletteInfo.h"
#include "core/SubPicture.h"

class SubPictureBD : public SubPicture {
public:
    SubPictureBD() = default;
    // The copy has its own lists, holding the same shared image objects and palette records; neither
    // copies the other's elements, and what is appended to one is not seen by the other.
    SubPictureBD(const SubPictureBD &other) = default;
    SubPictureBD &operator=(const SubPictureBD &other) = default;

    // Geometry of the caption's image: the smallest rectangle holding every composed object (for one
    // object, the object at objectID); 0 when objectID names no entry of imageObjectList.
    int getImageWidth() const override;
    int getImageHeight() const override;
    int getXOffset() const override;
    int getYOffset() const override;

    // The object at objectID, or null when objectID names no entry. Owned by the lists that hold it.
    ImageObject *currentImageObject() const;
    // File offset of the current object's first fragment; 0 without an object or fragments.
    int getStartOffset() const;

    // The objects the caption's image is composed of, in composition order: the object at objectID,
    // then each of otherObjects that can be shown with it. Empty when objectID names no object; only
    // that one when it cannot be decoded itself (no data or no size). Owned by the lists.
    std::vector<const ImageObject *> composedObjects() const;
    // Why the composition object at this position of imageObjectList cannot join the first one
    // (no image, or a place that leaves the screen); empty when it can.
    QString compositionProblem(int position) const;

    int objectID = 0;      // index into imageObjectList: the first composition object
    // Positions in imageObjectList of the composition objects after the first (at most one: the
    // format places two objects per composition), in the composition segment's order.
    QVector<int> otherObjects;
    int windowWidth = 0;   // first window of the window definition
    int windowHeight = 0;
    int xWindow = 0;
    int yWindow = 0;
    int type = 0;          // frame-rate code byte of the composition segment
    // The objects of the epoch, at most the 64 a decoder holds; the reader maps object ids to positions.
    QVector<std::shared_ptr<ImageObject>> imageObjectList;
    // One list per palette id 0 to 7 once the epoch's first palette segment is read; segments in file order.
    QVector<AppendOnlyList<PaletteInfo>> palettes;

private:
    // The rectangle holding every composed object when there is more than one; false for one.
    bool multiObjectRect(QRect &rect) const;
};
