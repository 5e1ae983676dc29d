// How one caption's image is made for its target: the size it is made at and the operation that makes it.
#pragma once

// Decided in one place (SubtitleProcessor::conversionPlan) for the conversion, which carries it out,
// and for the export's estimate of a caption's memory, which counts what it holds: the two cannot
// disagree on what a caption costs.
struct ConversionPlan {
    // The operations of the decision matrix; "same size" ones make no new size.
    enum class Operation {
        KeepBitmap,          // the decoded bitmap itself, same size
        Luminance,           // DVD colours from luminance, same size
        Bilinear,            // scaled, nearest colours of the source palette
        Filter,
        BilinearLuminance,   // scaled, DVD colours from luminance
        FilterLuminance,
        BilinearQuantized,   // scaled, a new palette
        FilterQuantized,
    };

    // The size the image is made at: the target record's, or the source's when a side of either
    // is below the smallest size (keepsSourceSize; the record then takes the source's size).
    int width = 0;
    int height = 0;
    bool keepsSourceSize = false;
    Operation operation = Operation::KeepBitmap;
    bool dither = false;
    // Erase patches: the unpatched image is kept beside the patched one.
    bool patched = false;

    // The kernel filter's two 32-bit passes (target width x source height, then the target size).
    bool kernelPasses() const
    {
        return operation == Operation::Filter || operation == Operation::FilterLuminance
            || operation == Operation::FilterQuantized;
    }
    // A 32-bit image of the target size whose colours are reduced to a new palette.
    bool argbTarget() const
    {
        return operation == Operation::BilinearQuantized || operation == Operation::FilterQuantized;
    }
};
