// A bitmap paired with the new palette a quantizing scale made for it.
#include "core/PaletteBitmap.h"

#include <utility>

PaletteBitmap::PaletteBitmap(std::unique_ptr<Bitmap> bitmap, std::unique_ptr<Palette> palette)
    : bitmap(std::move(bitmap)), palette(std::move(palette))
{
}
