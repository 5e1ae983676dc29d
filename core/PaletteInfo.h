// Location of one Blu-ray palette definition segment's entries in a source file.
#pragma once

// Never changed after it is made, so captions hold it by value. Aggregate: PaletteInfo{offset, size}.
struct PaletteInfo {
    int paletteOfs = 0;    // file offset of the segment's first 5-byte entry
    int paletteSize = 0;   // number of 5-byte entries
};
