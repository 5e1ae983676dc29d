// 8-bit indexed caption image whose pixels index a Palette held elsewhere.
#pragma once

#include <memory>

#include <QImage>
#include <QRect>
#include <QVector>

class Palette;
class PaletteBitmap;
class ScalingFilter;

class Bitmap
{
public:
    // An explicitly empty 0 x 0 bitmap (a stream with nothing decoded yet).
    Bitmap();
    // Pixels are 0. Throws a text when width or height is below 1 or the pixels cannot be allocated.
    Bitmap(int width, int height);
    // Every pixel colorIndex (low 8 bits); throws as above.
    Bitmap(int width, int height, int colorIndex);
    // Shares the pixels of an 8-bit indexed image of exactly that size; throws a text otherwise.
    Bitmap(int width, int height, const QImage &image);
    Bitmap(const Bitmap &other) = default;
    Bitmap &operator=(const Bitmap &other) = default;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    // The bitmap's own pixel image; writing through it changes the bitmap. Rows are padded to 4 bytes.
    QImage *getIndexedImage() { return &image; }
    const QImage *getIndexedImage() const { return &image; }

    void fill(int colorIndex);
    // Pixels of the rectangle outside this bitmap are 0; throws for a size below 1.
    std::unique_ptr<Bitmap> crop(int x, int y, int width, int height) const;
    // The part of the rectangle that lies outside the bitmap is ignored.
    void fillRect(int x, int y, int width, int height, int colorIndex);

    // Shares this bitmap's pixel memory (valid while the bitmap keeps it); the colour table is
    // the palette's colours. Writing into it writes into the bitmap.
    QImage getImage(const Palette &palette);
    // Same for a const bitmap; writing into this image detaches it instead.
    QImage getImage(const Palette &palette) const;
    // A new 32-bit ARGB image; indices beyond the palette give transparent black.
    QImage toARGB(const Palette &palette) const;

    // Inclusive bounds (left, top, right, bottom) of the pixels whose alpha >= alphaThreshold;
    // read them with QRect::left/top/right/bottom. Indices beyond the palette count as alpha 0.
    QRect getCroppingBounds(const Palette &palette, int alphaThreshold) const;
    // The index dominating the visible image by coverage, opacity and luminance.
    int getPrimaryColorIndex(const Palette &palette, int alphaThreshold) const;
    // The highest index in use whose alpha is not 0; 0 when there is none.
    int getHighestVisibleColorIndex(const Palette &palette) const;

    // Scaling and colour reduction. Target sizes below 1 and an empty source throw a text; an axis
    // of size 1 samples the centre of the source. A null filter means bilinear interpolation.
    std::unique_ptr<Bitmap> scaleBilinear(int width, int height, const Palette &palette) const;
    std::unique_ptr<Bitmap> scaleFilter(int width, int height, const Palette &palette,
                                        const ScalingFilter *filter) const;
    // The result's palette has 256 BT.709 entries: colours in order of first use, then transparent black.
    std::unique_ptr<PaletteBitmap> scaleBilinearQuantized(int width, int height, const Palette &palette,
                                                          bool dither) const;
    std::unique_ptr<PaletteBitmap> scaleFilterQuantized(int width, int height, const Palette &palette,
                                                        const ScalingFilter *filter, bool dither) const;
    // DVD indices: 0 below alphaThreshold, else 1 + the length of the leading run of thresholds >= Y.
    std::unique_ptr<Bitmap> convertByLuminance(const Palette &palette, int alphaThreshold,
                                               const QVector<int> &luminanceThresholds) const;
    std::unique_ptr<Bitmap> scaleBilinearByLuminance(int width, int height, const Palette &palette,
                                                     int alphaThreshold,
                                                     const QVector<int> &luminanceThresholds) const;
    std::unique_ptr<Bitmap> scaleFilterByLuminance(int width, int height, const Palette &palette,
                                                   int alphaThreshold,
                                                   const QVector<int> &luminanceThresholds,
                                                   const ScalingFilter *filter) const;

private:
    int width;
    int height;
    QImage image;
};
