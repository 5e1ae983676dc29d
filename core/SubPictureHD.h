// An HD-DVD caption: file offsets of its palette, alpha table and run-length fields.
#pragma once

#include "core/SubPicture.h"

class SubPictureHD : public SubPicture {
public:
    SubPictureHD() = default;

    int paletteOfs = 0;           // 256 Y, Cr, Cb entries (768 bytes)
    int alphaOfs = 0;             // 256 alpha bytes
    int imageBufferSize = 0;      // run-length bytes of the caption
    int imageBufferOfsEven = 0;   // file offset of the even-line data
    int imageBufferOfsOdd = 0;    // file offset of the odd-line data
};
