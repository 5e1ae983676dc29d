// One caption converted for a target: the image, its palette and, for DVD targets, its frame palette.
#pragma once

#include <memory>

#include <QVector>

#include "core/Bitmap.h"
#include "core/Palette.h"

// Everything here belongs to the receiver.
struct ConvertedCaption {
    // With the erase patches painted in; none when scaling was skipped.
    std::unique_ptr<Bitmap> bitmap;
    // The image before the patches; none when the caption has none.
    std::unique_ptr<Bitmap> unpatched;
    // What the pixels index: the frame palette for DVD targets.
    std::unique_ptr<Palette> palette;
    // DVD targets: four alpha values 0..15 and four indices into the 16-colour DVD palette.
    QVector<int> frameAlpha;
    QVector<int> framePal;
};
