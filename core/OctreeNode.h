// One node of the colour octree: either inner (up to 16 children) or a leaf gathering pixel sums.
#pragma once

#include <cstdint>
#include <memory>

struct OctreeNode
{
    int childCount = 0;
    std::unique_ptr<OctreeNode> children[16];
    bool isLeaf = false;
    // 64-bit: a large image's channel sums overflow 32 bits.
    int64_t pixelCount = 0;
    int64_t sumA = 0;
    int64_t sumR = 0;
    int64_t sumG = 0;
    int64_t sumB = 0;
    int paletteIndex = 0;

    // Links of the per-depth list in creation order (not owned); O(1) removal when a parent is merged.
    OctreeNode *levelPrev = nullptr;
    OctreeNode *levelNext = nullptr;
};
