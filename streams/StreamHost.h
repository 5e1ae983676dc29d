// What a stream reader or writer needs of the program that runs it: the log, the cancel flag, the settings it reads.
#pragma once

#include <atomic>

#include <QString>

#include "core/Constants.h"

// The conversion engine is the host of every stream it makes; tests use a small fake. Streams keep a
// pointer to their host without owning it and read the members at the moment they need them, so a
// setting changed between two calls takes effect at the next call. Log texts carry their own line
// ends: the print operations add none.
class StreamHost {
public:
    virtual ~StreamHost() = default;

    // Only in verbatim mode; per-segment and per-packet detail.
    virtual void print(const QString &text) = 0;
    // Always.
    virtual void printX(const QString &text) = 0;
    // Counted, with "ERROR: " in front.
    virtual void printError(const QString &text) = 0;
    // Counted, with "WARNING: " in front.
    virtual void printWarning(const QString &text) = 0;

    // Cancel flag: an operation may go on only while it is set. Written by the GUI thread while a
    // worker reads it, hence atomic; a cancel only has to be seen at the next poll.
    std::atomic<bool> active{false};
    // Palette entries whose alpha is below it lose their colour; pixels below it are not visible.
    int alphaCrop = 14;
    // The alpha from which a pixel counts for the primary colour index.
    int alphaThreshold = 80;
    // Lines cut from the top and from the bottom of the target frame.
    int cropOfsY = 0;
    // Gap in 90 kHz ticks below which two Blu-ray captions of the same image size are merged.
    int mergePTSdiff = 18000;
    // Row of the languages table written into targets.
    int languageIdx = 0;
    double fpsTrg = 25.0;
    Resolution resolutionTrg = Resolution::PAL;
    // Blu-ray and HD-DVD palette entries with Cr and Cb exchanged.
    bool swapCrCb = false;
    // BT.601 instead of BT.709 coefficients for Blu-ray palettes.
    bool useBT601 = false;
    // A DVD caption whose four alphas are all 0 borrows those of the caption before it.
    bool fixZeroAlpha = false;

protected:
    StreamHost() = default;
    StreamHost(const StreamHost &) = delete;
    StreamHost &operator=(const StreamHost &) = delete;
};
