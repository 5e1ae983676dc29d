// Source pixels and weights that make up each destination pixel along one axis of a resize.
#pragma once

#include <vector>

struct ContributionTable
{
    // Nominal capacity per destination index; the lists may hold one or two more.
    int windowSize = 0;
    // Per destination index: the number of contributors (the length of its lists).
    std::vector<int> n;
    // Per destination index: the source index of each contributor, in order.
    std::vector<std::vector<int>> pixel;
    // Per destination index: the normalised weight of each contributor, parallel to pixel.
    std::vector<std::vector<float>> weight;
};
