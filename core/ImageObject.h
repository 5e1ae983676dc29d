// One image object of a Blu-ray epoch: its size, position, palette id and run-length fragments.
#pragma once

#include <cstdint>

#include "core/AppendOnlyList.h"
#include "core/ImageObjectFragment.h"

// Shared (std::shared_ptr) by the captions of one epoch. The reader changes an object in place only
// while no other caption holds it, else it changes a copy of its own: the fragments are not copied
// with it, copies share them.
struct ImageObject {
    // Objects lie within the screen, whose size a PCS gives in 16 bits; real streams stay at
    // 1920x1080. An object of more pixels comes from a damaged file and is not decoded.
    static constexpr std::int64_t maxPixels = 4096 * 4096;

    int paletteID = 0;    // palette id named by the composition segment
    int bufferSize = 0;   // run-length bytes over all fragments
    // The run-length bytes the first fragment declares for the whole object (its data length less
    // the 4 bytes of width and height); the fragments keep no byte beyond them.
    int declaredSize = 0;
    int width = 0;        // from the object's first object segment
    int height = 0;
    int xOfs = 0;         // from the composition segment
    int yOfs = 0;
    AppendOnlyList<ImageObjectFragment> fragmentList;   // in file order
};
