// Octree over alpha, red, green and blue that picks a palette of at most maxColors colours.
#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>

#include "core/OctreeNode.h"

class OctreeQuantizer
{
public:
    OctreeQuantizer();
    // The nodes are freed with the root that holds them.
    ~OctreeQuantizer();
    OctreeQuantizer(const OctreeQuantizer &) = delete;
    OctreeQuantizer &operator=(const OctreeQuantizer &) = delete;

    // maxColors below 1 counts as 1.
    void setup(int maxColors);
    // Every pixel of a 32-bit ARGB image, reducing the tree whenever it exceeds reduceThreshold leaves.
    void addImage(const QImage &image);
    void addImage(const QImage &image, int width, int height);
    void insertColor(QRgb color);
    // Merges the deepest inner nodes, in creation order, until at most maxLeaves leaves remain.
    // When depth-1 nodes are not enough (maxLeaves below 16) the root itself becomes the only leaf.
    void reduceTree(int maxLeaves);
    // Reduces to maxColors and numbers the leaves depth-first in slot order.
    QVector<QRgb> getPalette();
    int getPaletteIndex(QRgb color) const;

    int getLeafCount() const { return leafCount; }
    int getMaxColors() const { return maxColors; }
    int getReduceThreshold() const { return reduceThreshold; }

private:
    struct Level
    {
        OctreeNode *first = nullptr;
        OctreeNode *last = nullptr;
    };

    // count more pixels of a colour whose path already ends in a leaf.
    void addToLeaf(QRgb color, int count);
    int buildPalette(OctreeNode *node, QVector<QRgb> &list, int index);
    void appendToLevel(int depthIndex, OctreeNode *node);
    void removeFromLevel(int depthIndex, OctreeNode *node);
    void mergeChildren(OctreeNode *node, int childDepthIndex);

    int leafCount = 0;
    int maxColors = 0;
    int reduceThreshold = 512;
    OctreeNode root;
    // levels[d]: the nodes at depth d + 1 still in the tree, in creation order.
    Level levels[6];
};
