// Octree over alpha, red, green and blue that picks a palette of at most maxColors colours.
#include "core/OctreeQuantizer.h"

#include <memory>

namespace {

// Child slot at depth d + 1: bit 7 - d of alpha, red, green, blue.
inline int slotOf(QRgb c, int d)
{
    // For 0xFF804020, d = 0 reads the top bits 1, 1, 0, 0 and gives slot 12; d = 1 reads 1, 0, 1,
    // 0 and gives slot 10. Callers pass d from 0 to 5, so the two lowest bits of a channel never
    // separate colours.
    const int shift = 7 - d;
    return (((qAlpha(c) >> shift) & 1) << 3) | (((qRed(c) >> shift) & 1) << 2)
           | (((qGreen(c) >> shift) & 1) << 1) | ((qBlue(c) >> shift) & 1);
}

inline void addPixel(OctreeNode *leaf, QRgb c)
{
    leaf->pixelCount += 1;
    leaf->sumA += qAlpha(c);
    leaf->sumR += qRed(c);
    leaf->sumG += qGreen(c);
    leaf->sumB += qBlue(c);
}

} // namespace

OctreeQuantizer::OctreeQuantizer() = default;

OctreeQuantizer::~OctreeQuantizer() = default;

// Must run before getPalette: until then maxColors is 0, and getPalette would merge a filled tree
// into one colour. Nodes already in the tree are kept.
void OctreeQuantizer::setup(int maxColors)
{
    this->maxColors = maxColors < 1 ? 1 : maxColors;
    // The tree may hold at least 512 leaves, or twice the palette size, while pixels come in: 16
    // colours give 512, 300 give 600. The final cut to maxColors is left to getPalette.
    reduceThreshold = 2 * this->maxColors > 511 ? 2 * this->maxColors : 512;
}

void OctreeQuantizer::addImage(const QImage &image)
{
    addImage(image, image.width(), image.height());
}

void OctreeQuantizer::addImage(const QImage &image, int width, int height)
{
    // Both formats accepted here hold one 32-bit QRgb per pixel, so their rows can be read in
    // place.
    const QImage argb = image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32);
    const int w = width < argb.width() ? width : argb.width();
    const int h = height < argb.height() ? height : argb.height();
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < w;) {
            const QRgb colour = row[x];
            int run = 1;
            while (x + run < w && row[x + run] == colour)
                ++run;
            insertColor(colour);
            // One insertion adds at most one leaf, so the count is never more than one above the
            // threshold here.
            if (leafCount > reduceThreshold)
                reduceTree(reduceThreshold);
            // The rest of a run of one colour finds the leaf its first pixel reached and adds no
            // leaf, so no reduction could come between its pixels: they are added in one step.
            if (run > 1)
                addToLeaf(colour, run - 1);
            x += run;
        }
    }
}

// Walks down again from the root, because a reduction after the first pixel may have merged its
// leaf into an ancestor. The loop also ends at once when the root itself is the leaf.
void OctreeQuantizer::addToLeaf(QRgb color, int count)
{
    OctreeNode *node = &root;
    for (int d = 0; d < 6 && !node->isLeaf; ++d) {
        OctreeNode *child = node->children[slotOf(color, d)].get();
        if (!child)
            return;
        node = child;
    }
    if (!node->isLeaf)
        return;
    node->pixelCount += count;
    node->sumA += int64_t(qAlpha(color)) * count;
    node->sumR += int64_t(qRed(color)) * count;
    node->sumG += int64_t(qGreen(color)) * count;
    node->sumB += int64_t(qBlue(color)) * count;
}

// Follows the colour's slots down to the first leaf and adds the pixel there; a missing path is
// created down to depth 6. A merged node is a leaf and gets no children again, so the order of the
// pixels can influence the palette.
void OctreeQuantizer::insertColor(QRgb color)
{
    if (root.isLeaf) {
        addPixel(&root, color);
        return;
    }
    OctreeNode *node = &root;
    for (int d = 0; d < 6; ++d) {
        const int slot = slotOf(color, d);
        OctreeNode *child = node->children[slot].get();
        if (!child) {
            node->children[slot] = std::make_unique<OctreeNode>();
            child = node->children[slot].get();
            node->childCount += 1;
            appendToLevel(d, child);
            if (d == 5) {
                child->isLeaf = true;
                addPixel(child, color);
                leafCount += 1;
                return;
            }
        } else if (child->isLeaf) {
            addPixel(child, color);
            return;
        }
        node = child;
    }
}

// Works from the deepest parents upwards, so the closest colours are joined first. The limit is
// tested only after a merge, so callers compare leafCount with it beforehand.
void OctreeQuantizer::reduceTree(int maxLeaves)
{
    for (int d = 4; d >= 0; --d) {
        // Merging only unlinks nodes of list d + 1, so this walk sees list d as it stood.
        for (OctreeNode *node = levels[d].first; node; node = node->levelNext) {
            // Nodes merged earlier stay in their list as leaves without children and must not be
            // counted again.
            if (node->childCount == 0 || node->isLeaf)
                continue;
            mergeChildren(node, d + 1);
            node->isLeaf = true;
            // mergeChildren has taken off one leaf per child and the parent now counts as one:
            // three children lower the count by two, a single child leaves it unchanged.
            leafCount += 1;
            if (leafCount <= maxLeaves)
                return;
        }
    }
    // Up to 16 depth-1 nodes can remain; below that only a single colour meets the limit.
    if (leafCount > maxLeaves && !root.isLeaf && root.childCount > 0) {
        mergeChildren(&root, 0);
        root.isLeaf = true;
        leafCount += 1;
    }
}

void OctreeQuantizer::mergeChildren(OctreeNode *node, int childDepthIndex)
{
    for (std::unique_ptr<OctreeNode> &child : node->children) {
        if (!child)
            continue;
        // An inner child is first turned into a leaf and counted as one, which balances the
        // decrement below.
        if (!child->isLeaf) {
            mergeChildren(child.get(), childDepthIndex + 1);
            child->isLeaf = true;
            leafCount += 1;
        }
        node->pixelCount += child->pixelCount;
        node->sumA += child->sumA;
        node->sumR += child->sumR;
        node->sumG += child->sumG;
        node->sumB += child->sumB;
        node->childCount -= 1;
        leafCount -= 1;
        // The level lists hold plain pointers, so the child has to leave its list before it is
        // freed.
        removeFromLevel(childDepthIndex, child.get());
        child.reset();
    }
}

// Appending at the end keeps creation order, which decides which nodes of a depth reduceTree
// merges first.
void OctreeQuantizer::appendToLevel(int depthIndex, OctreeNode *node)
{
    Level &level = levels[depthIndex];
    node->levelPrev = level.last;
    node->levelNext = nullptr;
    if (level.last)
        level.last->levelNext = node;
    else
        level.first = node;
    level.last = node;
}

void OctreeQuantizer::removeFromLevel(int depthIndex, OctreeNode *node)
{
    Level &level = levels[depthIndex];
    if (node->levelPrev)
        node->levelPrev->levelNext = node->levelNext;
    else
        level.first = node->levelNext;
    if (node->levelNext)
        node->levelNext->levelPrev = node->levelPrev;
    else
        level.last = node->levelPrev;
    node->levelPrev = node->levelNext = nullptr;
}

// Has to run before getPaletteIndex, since it assigns the indexes that method returns. Adding
// pixels or reducing afterwards makes the list and the indexes stale. An empty tree gives an empty
// list.
QVector<QRgb> OctreeQuantizer::getPalette()
{
    if (leafCount > maxColors)
        reduceTree(maxColors);
    QVector<QRgb> list;
    list.reserve(leafCount);
    buildPalette(&root, list, 0);
    return list;
}

// Appends the average colour of each leaf below node and returns the next free index, so a leaf's
// paletteIndex equals its position in the list.
int OctreeQuantizer::buildPalette(OctreeNode *node, QVector<QRgb> &list, int index)
{
    if (node->isLeaf) {
        // The averages are truncated: red values 10 and 11 give 10. The lower bound of 1 avoids a
        // division by zero.
        const int64_t n = node->pixelCount > 0 ? node->pixelCount : 1;
        const QRgb colour = static_cast<QRgb>(node->sumA / n) << 24 | static_cast<QRgb>(node->sumR / n) << 16
                            | static_cast<QRgb>(node->sumG / n) << 8 | static_cast<QRgb>(node->sumB / n);
        list.append(colour);
        node->paletteIndex = index;
        return index + 1;
    }
    for (const std::unique_ptr<OctreeNode> &child : node->children) {
        if (!child)
            continue;
        // Overwritten for each child, so an inner node ends with the first index below its last
        // child. If slot 8 holds two leaves and slot 12 three, the root gets 0, then 2, and keeps
        // 2.
        node->paletteIndex = index;
        index = buildPalette(child.get(), list, index);
    }
    return index;
}

int OctreeQuantizer::getPaletteIndex(QRgb color) const
{
    if (root.isLeaf)
        return root.paletteIndex;
    const OctreeNode *node = &root;
    for (int d = 0; d < 6; ++d) {
        const OctreeNode *child = node->children[slotOf(color, d)].get();
        // A colour that was never added can leave the known paths. It then gets the index stored
        // in the last node reached, which is a colour from that branch but not necessarily the
        // nearest one.
        if (!child)
            return node->paletteIndex;
        if (child->isLeaf)
            return child->paletteIndex;
        node = child;
    }
    return 0;
}
