// One caption: screen size, times, flags, erase patches and the image's size and position on the screen.
#pragma once

#include <memory>

#include <QVector>

#include "core/ErasePatch.h"

class SubPicture {
public:
    SubPicture() = default;
    SubPicture(const SubPicture &other) = default;
    SubPicture &operator=(const SubPicture &other) = default;
    virtual ~SubPicture() = default;

    // Image geometry of a caption of any kind; read these, not the fields (SubPictureBD overrides them).
    virtual int getImageWidth() const { return imageWidth; }
    virtual int getImageHeight() const { return imageHeight; }
    virtual int getXOffset() const { return xOfs; }
    virtual int getYOffset() const { return yOfs; }

    // A plain SubPicture whatever this caption's kind: the image geometry comes through the four
    // getters, the erase patches are the same rectangles in the same order.
    std::unique_ptr<SubPicture> copy() const;

    int width = 0;            // screen width
    int height = 0;           // screen height
    int startTime = 0;        // 90 kHz ticks
    int endTime = 0;          // not after startTime: no usable end time (the conversion repairs it)
    bool isForced = false;
    int compNum = 0;          // composition number (Blu-ray only)
    bool wasDecoded = false;  // the conversion has converted this target caption
    bool exclude = false;     // left out of the export
    QVector<ErasePatch> erasePatch;   // in the order they were added
    int imageWidth = 0;
    int imageHeight = 0;
    int xOfs = 0;             // top left corner of the image on the screen
    int yOfs = 0;
};
