// Location of one piece of run-length image data in a source file.
#pragma once

// Aggregate: ImageObjectFragment{size, offset} works.
struct ImageObjectFragment {
    int imagePacketSize = 0;   // byte count of the piece
    int imageBufferOfs = 0;    // file offset of the piece's first byte
};
