// Header of one presentation-graphics segment as read, with the format's segment kinds and composition states.
#pragma once

#include <cstdint>

#include <QtGlobal>

// The type byte of a segment header.
enum class SegmentType : uint8_t {
    Palette = 0x14,       // PDS
    Object = 0x15,        // ODS
    Composition = 0x16,   // PCS
    Window = 0x17,        // WDS
    End = 0x80            // END of a display set
};

// Meaning of the composition state byte of a PCS; the values are ours, the bytes are the file's.
enum class CompositionState : int {
    Normal = 0,          // 0x00: update of the current epoch
    AcquPoint = 1,       // 0x40: repeats what is shown
    EpochStart = 2,      // 0x80: a new caption begins
    EpochContinue = 3,   // 0xC0
    Invalid = 4          // any other byte, or a PCS too short to hold one
};

// A plain record, owned by whoever asked for it.
struct SupSegment {
    int type = 0;        // the type byte
    int size = 0;        // payload size, 0 to 65535
    // PTS in 90 kHz ticks: the field's unsigned 32-bit value, so a time past the signed range of
    // caption times shows as such, not as a negative time.
    qint64 timestamp = 0;
    int offset = 0;      // file offset of the first payload byte (header offset + 13)
};
