// Test helper: indexed bitmaps of known content, built from a function, from rows or from a seed.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QVector>

#include "core/Bitmap.h"

// An indexed bitmap whose pixel (x, y) is value(x, y).
inline std::unique_ptr<Bitmap> bitmapOf(int width, int height, const std::function<int(int, int)> &value)
{
    auto bitmap = std::make_unique<Bitmap>(width, height, 0);
    for (int y = 0; y < height; ++y) {
        uchar *line = bitmap->getIndexedImage()->scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(value(x, y));
    }
    return bitmap;
}

// The colour index of pixel (x, y).
inline int pixel(const Bitmap &bitmap, int x, int y)
{
    return bitmap.getIndexedImage()->constScanLine(y)[x];
}

// An indexed bitmap whose rows are given as colour indices (all rows as long as the first).
inline std::unique_ptr<Bitmap> bitmapFromRows(const std::vector<std::vector<int>> &rows)
{
    const int h = int(rows.size());
    const int w = h ? int(rows[0].size()) : 0;
    return bitmapOf(w, h, [&rows](int x, int y) { return rows[size_t(y)][size_t(x)]; });
}

// width x height indices given row after row, as a bitmap held by value.
inline Bitmap bitmapOfIndices(int width, int height, const QVector<int> &indices)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.getIndexedImage()->scanLine(y)[x] = static_cast<uchar>(indices[y * width + x]);
    return bitmap;
}

// A caption image whose border is colour 1, so decoding does not crop it; inside, runs of random
// colours 0 to 3 of random lengths 1 to maxRun (1 gives noise, larger values give long runs).
inline std::unique_ptr<Bitmap> framedImage(int width, int height, int maxRun, quint32 seed)
{
    auto image = std::make_unique<Bitmap>(width, height, 1);
    for (int y = 1; y < height - 1; ++y) {
        uchar *line = image->getIndexedImage()->scanLine(y);
        int x = 1;
        while (x < width - 1) {
            seed = seed * 1664525u + 1013904223u;
            const int length = 1 + int((seed >> 8) % quint32(maxRun));
            const int value = int((seed >> 4) & 3);
            for (int k = 0; k < length && x < width - 1; ++k)
                line[x++] = uchar(value);
        }
    }
    return image;
}
