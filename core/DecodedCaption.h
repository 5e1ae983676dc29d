// One caption decoded apart from its stream: the image, its palette and what decoding learnt of its area.
#pragma once

#include <memory>
#include <optional>

#include <QRect>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"

// Everything here belongs to the receiver; the stream keeps nothing of it.
struct DecodedCaption {
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Palette> palette;
    int primaryColorIndex = 0;
    // Size and position on the screen of the image when decoding changed them (a crop to the
    // visible part, or an image file of another size than its caption said); the caption's record
    // takes them with applyImageArea.
    std::optional<QRect> imageArea;
};

// What a stream's own decode writes into the caption's record, for the receiver of a caption
// decoded apart to write in the same way; nothing for no area.
inline void applyImageArea(SubPicture &caption, const std::optional<QRect> &area)
{
    if (!area)
        return;
    caption.xOfs = area->x();
    caption.yOfs = area->y();
    caption.imageWidth = area->width();
    caption.imageHeight = area->height();
}

// The size and position on the screen a caption's record gives its image, in the form of an area.
inline QRect imageAreaOf(const SubPicture &caption)
{
    return QRect(caption.getXOffset(), caption.getYOffset(), caption.getImageWidth(), caption.getImageHeight());
}
