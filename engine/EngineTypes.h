// Enumerations of the conversion engine: kinds of files and streams, forced-flag action, move modes.
#pragma once

// Kind of a file by its first four bytes.
enum class StreamType : int {
    SUP_BD = 0,      // "PG": Blu-ray presentation graphics
    SUP = 1,         // "SP": DVD SUP or HD-DVD SUP, which share the identifier
    SUB = 2,         // 00 00 01 BA: MPEG program-stream pack header of a VobSub SUB
    XML = 3,         // "<?xm": BDN XML
    IFO = 4,         // "DVDV": DVD IFO
    IDX = 5,         // "# Vo": VobSub IDX
    UNSUPPORTED = 6
};

// Kind of the loaded stream; each value has its own typed stream member in the engine.
enum class InputMode : int {
    VOBSUB = 0,
    SUP_BD = 1,
    XML = 2,
    SUP_HD = 3,
    SUP_IFO = 4
};

// What the target caption list does with the forced flags of the source captions.
enum class ForceAll : int {
    KEEP = 0,
    SET = 1,
    CLEAR = 2
};

enum class MoveModeX : int {
    KEEP = 0,
    ORIGIN = 1,   // present position plus the offset, kept on the screen
    CENTER = 2,
    LEFT = 3,
    RIGHT = 4
};

enum class MoveModeY : int {
    KEEP = 0,     // also: no clamp to the cropped frame
    ORIGIN = 1,
    INSIDE = 2,   // next to the cinemascope bar of the caption's half
    OUTSIDE = 3   // out in the bar of its half
};
