// Separable kernel resize of an indexed bitmap into ARGB pixels: rows first, then columns.
#pragma once

#include <QRgb>
#include <QVector>

#include "core/ContributionTable.h"

class Bitmap;
class Palette;
class ScalingFilter;

class Resampler
{
public:
    // filter is not owned; a null filter throws.
    explicit Resampler(const ScalingFilter *filter);

    // dstWidth x dstHeight ARGB values, row by row. An axis of size 1 samples the centre of the
    // other side; sizes below 1 throw. Indices beyond the palette count as transparent black.
    QVector<QRgb> filter(const Bitmap &src, const Palette &palette, int dstWidth, int dstHeight);

    // One axis. A source or destination of size 1 is centred; scale then only sets the support.
    ContributionTable calcContributions(int srcSize, int dstSize, float scale) const;

private:
    void horizontalPass(const Bitmap &src, const Palette &palette, QVector<QRgb> &work) const;
    void verticalPass(const QVector<QRgb> &work, QVector<QRgb> &result) const;

    int srcWidth = 0;
    int srcHeight = 0;
    int dstWidth = 0;
    int dstHeight = 0;
    const ScalingFilter *kernel;
    ContributionTable hContrib;
    ContributionTable vContrib;
};
