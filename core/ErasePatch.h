// A rectangle of a caption image that is painted transparent whenever the caption is converted.
#pragma once

// Immutable once made; captions hold patches by value, so a copied caption holds the same rectangles.
class ErasePatch {
public:
    ErasePatch(int x, int y, int width, int height) : x(x), y(y), width(width), height(height) {}

    bool operator==(const ErasePatch &other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const ErasePatch &other) const { return !(*this == other); }

    // Top left corner in caption-image coordinates.
    int x;
    int y;
    int width;
    int height;
};
