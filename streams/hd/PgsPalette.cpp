// Blu-ray palettes from their segments' entries, and when two entries show alike.
#include "streams/hd/PgsPalette.h"

#include <QVector>

#include "core/FileBuffer.h"
#include "core/Palette.h"
#include "streams/StreamHost.h"

namespace {

// Merges a run of palette segments into one 256-entry table, reading each segment's entries from
// the file in a single block. Segments are applied in list order, so a later one overwrites the
// colour of an index defined before. Alpha is merged by maximum, and the table itself holds the
// running maximum that the next entry is compared with. fadeOut is raised here but not cleared, so
// the caller sets its starting value.
constexpr int entrySize = 5;   // index, Y, Cr, Cb, alpha

} // namespace

std::unique_ptr<Palette> PgsPalette::decode(FileBuffer &file, const StreamHost &settings,
                                            const AppendOnlyList<PaletteInfo> &segments, bool &fadeOut)
{
    const bool swapCrCb = settings.swapCrCb;
    const int alphaCrop = settings.alphaCrop;
    auto result = std::make_unique<Palette>(256, settings.useBT601);
    QVector<uchar> entries;
    for (const PaletteInfo &info : segments) {
        if (info.paletteSize <= 0)
            continue;
        entries.resize(info.paletteSize * entrySize);
        file.getBytes(info.paletteOfs, entries, int(entries.size()));
        for (int i = 0; i < info.paletteSize; ++i) {
            const uchar *entry = entries.constData() + i * entrySize;
            const int index = entry[0];
            int y = entry[1];
            int cr = swapCrCb ? entry[3] : entry[2];
            int cb = swapCrCb ? entry[2] : entry[3];
            const int alpha = entry[4];
            // Alpha 200 followed by 50 for one index keeps 200, takes the new colour and reports a
            // fade. The crop to black sits in the other branch, so it applies just to an alpha
            // that is stored.
            if (alpha < result->getAlpha(index)) {
                fadeOut = true;
            } else {
                result->setAlpha(index, alpha);
                if (alpha < alphaCrop) {
                    y = 16;
                    cb = 128;
                    cr = 128;
                }
            }
            result->setYCbCr(index, y, cb, cr);
        }
    }
    return result;
}

bool PgsPalette::sameColour(const Palette &a, int indexA, const Palette &b, int indexB)
{
    // Nothing of a fully transparent entry is seen, whatever colour it keeps.
    if (a.getAlpha(indexA) == 0 && b.getAlpha(indexB) == 0)
        return true;
    // Different YCbCr values can round to the same ARGB, so both forms must match.
    return a.getARGB(indexA) == b.getARGB(indexB) && a.getYCbCr(indexA) == b.getYCbCr(indexB);
}
