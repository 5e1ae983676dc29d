// A bitmap paired with the new palette a quantizing scale made for it.
#pragma once

#include <memory>

#include "core/Bitmap.h"
#include "core/Palette.h"

class PaletteBitmap
{
public:
    PaletteBitmap(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Palette> palette);

    // Public so the receiver can move both out and keep them; whatever is still held dies with the pair.
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Palette> palette;
};
