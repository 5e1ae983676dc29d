// Colour table of caption images, kept both as ARGB and as studio-range Y, Cb, Cr.
#include "core/Palette.h"

#include <QString>

namespace {

// Adds 0.5 and truncates toward zero: -37.8 gives -37, so negative chroma is not floored.
int roundHalfUpTowardZero(double value)
{
    // Negative values can therefore land one above the nearest integer: -37.2 gives -36.
    return static_cast<int>(value + 0.5);
}

int clampTo(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

void rgbToYCbCr(QRgb color, bool useBT601, int &yOut, int &cbOut, int &crOut)
{
    const int r = qRed(color);
    const int g = qGreen(color);
    const int b = qBlue(color);
    double y, cb, cr;
    if (useBT601) {
        y = (0.299 * r) * 219 / 255 + (0.587 * g) * 219 / 255 + (0.114 * b) * 219 / 255;
        cb = (0.168736 * (-r)) * 224 / 255 - (0.331264 * g) * 224 / 255 + (0.5 * b) * 224 / 255;
        cr = (0.5 * r) * 224 / 255 - (0.418688 * g) * 224 / 255 - (0.081312 * b) * 224 / 255;
    } else {
        y = (0.2126 * r) * 219 / 255 + (0.7152 * g) * 219 / 255 + (0.0722 * b) * 219 / 255;
        cb = ((0.2126 * (-r)) / 1.8556) * 224 / 255 - ((0.7152 * g) / 1.8556) * 224 / 255
             + (0.5 * b) * 224 / 255;
        cr = (0.5 * r) * 224 / 255 - ((0.7152 * g) / 1.5748) * 224 / 255
             - ((0.0722 * b) / 1.5748) * 224 / 255;
    }
    yOut = clampTo(roundHalfUpTowardZero(y) + 16, 16, 235);
    cbOut = clampTo(roundHalfUpTowardZero(cb) + 128, 16, 240);
    crOut = clampTo(roundHalfUpTowardZero(cr) + 128, 16, 240);
}

} // namespace

// Entries start as transparent black, for which 16, 128, 128 is the matching Y, Cb, Cr. The tables
// take their length from the member, not the parameter, so a negative size gives an empty palette.
Palette::Palette(int size, bool useBT601)
    : size(size < 0 ? 0 : size), useBT601(useBT601), colors(this->size, 0u), y(this->size, 16),
      cb(this->size, 128), cr(this->size, 128)
{
}

Palette::Palette(const QVector<uint8_t> &red, const QVector<uint8_t> &green, const QVector<uint8_t> &blue,
                 const QVector<uint8_t> &alpha, bool useBT601)
    : Palette(static_cast<int>(red.size()), useBT601)
{
    // The red table sets the number of entries. Longer tables are accepted and their surplus
    // ignored, while a shorter one would be read past its end below.
    if (green.size() < red.size() || blue.size() < red.size() || alpha.size() < red.size())
        throw QString("Palette tables differ in length: %1 red, %2 green, %3 blue and %4 alpha values.")
            .arg(red.size()).arg(green.size()).arg(blue.size()).arg(alpha.size());
    for (int i = 0; i < size; ++i)
        setARGB(i, qRgba(red[i], green[i], blue[i], alpha[i]));
}

QVector<int> Palette::RGB2YCbCr(QRgb color, bool useBT601)
{
    int y, cb, cr;
    rgbToYCbCr(color, useBT601, y, cb, cr);
    return {y, cb, cr};
}

// Returns an opaque colour. Many Y, Cb, Cr triples lie outside the RGB cube, hence the clamping.
// The way back is not exact: 81, 91, 240 under BT.601 gives 254, 0, 1 instead of pure red.
QRgb Palette::YCbCr2RGB(int y, int cb, int cr, bool useBT601)
{
    const double yy = 1.164383562 * (y - 16);
    const double cbb = cb - 128;
    const double crr = cr - 128;
    double r, g, b;
    if (useBT601) {
        r = yy + 1.596026317 * crr;
        g = yy - 0.8129674985 * crr - 0.3917615979 * cbb;
        b = yy + 2.017232218 * cbb;
    } else {
        r = yy + 1.792741071 * crr;
        g = yy - 0.5329093286 * crr - 0.2132486143 * cbb;
        b = yy + 2.112401786 * cbb;
    }
    return qRgba(clampTo(roundHalfUpTowardZero(r), 0, 255), clampTo(roundHalfUpTowardZero(g), 0, 255),
                 clampTo(roundHalfUpTowardZero(b), 0, 255), 255);
}

void Palette::setARGB(int index, QRgb argb)
{
    setRGB(index, argb);
    setAlpha(index, static_cast<int>(argb >> 24));
}

// Keeps the entry's alpha and stores the given RGB as it is, deriving only Y, Cb, Cr from it. Like
// the other setters, it ignores an invalid index.
void Palette::setRGB(int index, QRgb rgb)
{
    if (!valid(index))
        return;
    colors[index] = (colors[index] & 0xff000000u) | (rgb & 0x00ffffffu);
    int yy, cbb, crr;
    rgbToYCbCr(rgb, useBT601, yy, cbb, crr);
    y[index] = static_cast<uint8_t>(yy);
    cb[index] = static_cast<uint8_t>(cbb);
    cr[index] = static_cast<uint8_t>(crr);
}

void Palette::setAlpha(int index, int alpha)
{
    if (!valid(index))
        return;
    // Only the low 8 bits count: 256 becomes 0 and -1 becomes 255.
    colors[index] = (colors[index] & 0x00ffffffu) | (static_cast<QRgb>(alpha & 0xff) << 24);
}

// Here the Y, Cb, Cr values are the source and RGB is derived from them. They are not recomputed
// from that RGB, which would shift them by rounding. Alpha stays as it was.
void Palette::setYCbCr(int index, int yy, int cbb, int crr)
{
    if (!valid(index))
        return;
    y[index] = static_cast<uint8_t>(yy & 0xff);
    cb[index] = static_cast<uint8_t>(cbb & 0xff);
    cr[index] = static_cast<uint8_t>(crr & 0xff);
    const QRgb rgb = YCbCr2RGB(yy, cbb, crr, useBT601);
    colors[index] = (colors[index] & 0xff000000u) | (rgb & 0x00ffffffu);
}

void Palette::setColor(int index, const QColor &color)
{
    // QColor::rgb() reports an opaque colour, so the alpha has to be set separately.
    setRGB(index, color.rgb());
    setAlpha(index, color.alpha());
}

QRgb Palette::getARGB(int index) const
{
    return valid(index) ? colors[index] : 0u;
}

int Palette::getAlpha(int index) const
{
    return valid(index) ? qAlpha(colors[index]) : 0;
}

// The table has 256 entries whatever the palette size, so any 8-bit pixel can index it without a
// range check. Pixels beyond the palette come out as transparent black, and entries from 256 on
// are left out.
std::array<QRgb, 256> Palette::getPixelColors() const
{
    std::array<QRgb, 256> table{};
    const int n = size < 256 ? size : 256;
    for (int i = 0; i < n; ++i)
        table[size_t(i)] = colors[i];
    return table;
}

QColor Palette::getColor(int index) const
{
    // fromRgba keeps the alpha, which QColor's constructor from a QRgb would ignore.
    return QColor::fromRgba(getARGB(index));
}

QVector<int> Palette::getYCbCr(int index) const
{
    if (!valid(index))
        return {16, 128, 128};
    return {y[index], cb[index], cr[index]};
}

int Palette::getTransparentIndex() const
{
    // Starts above the highest alpha, so the first entry is always taken. Ties keep the lower
    // index: alphas 255, 40, 40 give 1. The result is the most transparent entry, not necessarily
    // a fully transparent one, and 0 for an empty palette.
    int best = 256;
    int result = 0;
    for (int i = 0; i < size; ++i) {
        const int a = qAlpha(colors[i]);
        if (a < best) {
            result = i;
            if (a == 0)
                break;
            best = a;
        }
    }
    return result;
}
