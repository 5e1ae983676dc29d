// Reduces a 32-bit ARGB image to at most maxColors indexed colours, optionally with Floyd-Steinberg dithering.
#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>

class DitheringQuantizer
{
public:
    // Writes into dst (8-bit indexed, at least width x height) the position of each pixel's colour in
    // the returned list, which holds the colours in order of first use. With dither the diffused
    // errors are written into src. A src that is not ARGB32 is read as converted to it. Throws a
    // text when an image is smaller than width x height or dst is not 8-bit indexed.
    static QVector<QRgb> quantize(QImage &src, QImage &dst, int width, int height, int maxColors,
                                  bool dither, bool serpentine);
};
