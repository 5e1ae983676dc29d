// Colour table of caption images, kept both as ARGB and as studio-range Y, Cb, Cr.
#pragma once

#include <array>
#include <cstdint>

#include <QColor>
#include <QRgb>
#include <QVector>

class Palette
{
public:
    // size entries of transparent black (ARGB 0) with Y, Cb, Cr 16, 128, 128.
    Palette(int size, bool useBT601);
    // One entry per element of red; green, blue and alpha must hold at least as many (else throws).
    Palette(const QVector<uint8_t> &red, const QVector<uint8_t> &green, const QVector<uint8_t> &blue,
            const QVector<uint8_t> &alpha, bool useBT601);
    Palette(const Palette &other) = default;
    Palette &operator=(const Palette &other) = default;

    // {Y, Cb, Cr}; the alpha byte of color is ignored.
    static QVector<int> RGB2YCbCr(QRgb color, bool useBT601);
    // Opaque ARGB.
    static QRgb YCbCr2RGB(int y, int cb, int cr, bool useBT601);

    // Setters ignore an index outside 0..size-1.
    void setARGB(int index, QRgb argb);
    void setRGB(int index, QRgb rgb);
    void setAlpha(int index, int alpha);
    void setYCbCr(int index, int y, int cb, int cr);
    void setColor(int index, const QColor &color);

    // Getters answer transparent black (Y 16, Cb and Cr 128) for an index outside 0..size-1.
    int getSize() const { return size; }
    QRgb getARGB(int index) const;
    int getAlpha(int index) const;
    QVector<QRgb> getColors() const { return colors; }
    // ARGB for every 8-bit pixel value; values beyond the palette read as transparent black.
    std::array<QRgb, 256> getPixelColors() const;
    QColor getColor(int index) const;
    QVector<int> getYCbCr(int index) const;
    QVector<uint8_t> getY() const { return y; }
    QVector<uint8_t> getCb() const { return cb; }
    QVector<uint8_t> getCr() const { return cr; }
    bool usesBT601() const { return useBT601; }
    // The first entry with the lowest alpha: what to paint where a caption is invisible.
    int getTransparentIndex() const;

private:
    bool valid(int index) const { return index >= 0 && index < size; }

    int size;
    bool useBT601;
    QVector<QRgb> colors;
    QVector<uint8_t> y;
    QVector<uint8_t> cb;
    QVector<uint8_t> cr;
};
