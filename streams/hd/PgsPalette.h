// The colours a Blu-ray caption's palette segments give its pixels.
#pragma once

#include <memory>

#include "core/AppendOnlyList.h"
#include "core/PaletteInfo.h"

class FileBuffer;
class Palette;
class StreamHost;

class PgsPalette {
public:
    PgsPalette() = delete;

    // A palette of 256 entries from the segments of one palette id, in file order. An entry's alpha
    // never decreases over the segments (a lower one is a fade-out, which sets fadeOut), while its
    // colour follows the last segment that defines it; an alpha below the host's alpha crop takes
    // black with it. Entries no segment defines stay fully transparent black. The host's Cr/Cb swap
    // and BT.601 choice apply; nothing is logged. The file's texts are thrown.
    static std::unique_ptr<Palette> decode(FileBuffer &file, const StreamHost &settings,
                                           const AppendOnlyList<PaletteInfo> &segments, bool &fadeOut);

    // Whether two palette entries show alike: both fully transparent, or the same colour and alpha.
    static bool sameColour(const Palette &a, int indexA, const Palette &b, int indexB);
};
