// What converting one caption holds in memory at its peak, estimated from its records before it is decoded.
#pragma once

#include <cstdint>

struct ConversionPlan;

// The images of one caption on its way through an export: the decoded source, the passes of the
// scaling, the result and its encoded bytes. Sizes are those the records give before decoding
// (decoding only crops, so the estimate errs on the large side).
struct CaptionFootprint {
    int sourceWidth = 0;
    int sourceHeight = 0;
    // The size the caption is scaled to; the source's when it is not scaled.
    int targetWidth = 0;
    int targetHeight = 0;
    // Decoding goes through 32-bit images (the PNG of a BDN XML caption, and its colours reduced).
    bool argbSource = false;
    // Decoding crops the image to its visible pixels, in a copy (DVD and BDN XML captions).
    bool croppedSource = false;
    // The kernel filter's two passes: a row pass of target width x source height and the result,
    // both 32-bit.
    bool filtered = false;
    // A 32-bit image of the target size before its colours are reduced (a new palette, or a kernel
    // filter's result).
    bool argbTarget = false;
    // An unpatched copy of the result is kept beside the patched one.
    bool patched = false;
    // The encoded bytes decoding gathers beside the image: the run-length data of a Blu-ray
    // caption's objects, all of them.
    std::int64_t encodedSourceBytes = 0;

    // The target part from the conversion's plan: the size the image is made at and the passes
    // that make it.
    void setConversion(const ConversionPlan &plan);

    // Never below 0; absurd sizes give a large figure, never a wrapped one.
    std::int64_t bytes() const;
};
