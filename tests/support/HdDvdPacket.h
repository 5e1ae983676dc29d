// Test helper: HD-DVD SUP packets built from the packet layout (no writer of ours makes one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QByteArray>

namespace hddvd {

class BitWriter {
public:
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0)
                bytes.append('\0');
            if ((value >> i) & 1)
                bytes[bytes.size() - 1] = char(uint8_t(bytes.back()) | (0x80 >> used));
            used = (used + 1) % 8;
        }
    }
    void align() { used = 0; }
    QByteArray bytes;

private:
    int used = 0;
};

// One colour code: 2-bit form for indices 0 to 3, 8-bit form otherwise.
inline void putColor(BitWriter &w, int color)
{
    if (color < 4) {
        w.put(0, 1);
        w.put(uint32_t(color), 2);
    } else {
        w.put(1, 1);
        w.put(uint32_t(color), 8);
    }
}

// Encodes the rows of one field; the last run of each row is written as "rest of the line", after
// which the decoder moves to the next byte, as the writer does.
inline QByteArray encodeField(const std::vector<std::vector<int>> &rows)
{
    BitWriter w;
    for (const auto &row : rows) {
        size_t x = 0;
        while (x < row.size()) {
            size_t end = x;
            while (end < row.size() && row[end] == row[x])
                ++end;
            const int color = row[x];
            int length = int(end - x);
            if (end == row.size()) {
                w.put(1, 1);
                putColor(w, color);
                w.put(1, 1);
                w.put(0, 7);
                w.align();
            } else {
                while (length > 0) {
                    const int n = std::min(length, 136);
                    if (n == 1) {
                        w.put(0, 1);
                        putColor(w, color);
                    } else if (n <= 9) {
                        w.put(1, 1);
                        putColor(w, color);
                        w.put(0, 1);
                        w.put(uint32_t(n - 2), 3);
                    } else {
                        w.put(1, 1);
                        putColor(w, color);
                        w.put(1, 1);
                        w.put(uint32_t(n - 9), 7);
                    }
                    length -= n;
                }
            }
            x = end;
        }
    }
    return w.bytes;
}

inline void appendBE(QByteArray &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

inline void appendLE(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

struct Dcsq {
    int delay = 0;
    QByteArray commands;
    // Unit offset written as the next DCSQ; -1: the following DCSQ, or itself for the last.
    int64_t next = -1;
};

// A packet: header, even and odd field data, then the DCSQs one after the other. Unit offsets count
// from packet offset 10; the fields start at unit offset 10.
struct Packet {
    uint32_t pts = 90000;
    QByteArray even;
    QByteArray odd;
    std::vector<Dcsq> dcsqs;
    uint8_t padByte = 0;          // byte 6 of the first DCSQ, skipped on the first pass
    int64_t unitSizeOverride = -1;
    int64_t firstDcsqOverride = -1;
    QByteArray magic = "SP";

    int evenUnitOfs() const { return 10; }
    int oddUnitOfs() const { return 10 + int(even.size()); }
    int firstDcsqUnitOfs() const { return 10 + int(even.size() + odd.size()); }

    QByteArray bytes() const
    {
        std::vector<int> ofs;
        int at = firstDcsqUnitOfs();
        for (size_t i = 0; i < dcsqs.size(); ++i) {
            ofs.push_back(at);
            at += 6 + (i == 0 ? 1 : 0) + int(dcsqs[i].commands.size());
        }
        QByteArray b = magic;
        appendLE(b, pts);
        appendBE(b, 0, 4);
        appendBE(b, 0, 2);
        appendBE(b, uint32_t(unitSizeOverride >= 0 ? unitSizeOverride : at), 4);
        appendBE(b, uint32_t(firstDcsqOverride >= 0 ? firstDcsqOverride : firstDcsqUnitOfs()), 4);
        b += even;
        b += odd;
        for (size_t i = 0; i < dcsqs.size(); ++i) {
            appendBE(b, uint32_t(dcsqs[i].delay), 2);
            const int64_t next = dcsqs[i].next >= 0 ? dcsqs[i].next
                                                     : (i + 1 < dcsqs.size() ? ofs[i + 1] : ofs[i]);
            appendBE(b, uint32_t(next), 4);
            if (i == 0)
                b.append(char(padByte));
            b += dcsqs[i].commands;
        }
        return b;
    }
};

struct Ycc {
    uint8_t y, cr, cb;
};

inline QByteArray paletteCommand(const std::vector<Ycc> &entries)
{
    QByteArray b(1, char(0x83));
    for (int i = 0; i < 256; ++i) {
        const Ycc e = i < int(entries.size()) ? entries[size_t(i)] : Ycc{16, 128, 128};
        b.append(char(e.y));
        b.append(char(e.cr));
        b.append(char(e.cb));
    }
    return b;
}

// Alpha bytes as stored: 255 minus the alpha.
inline QByteArray alphaCommand(const std::vector<int> &alphas, int rest = 0)
{
    QByteArray b(1, char(0x84));
    for (int i = 0; i < 256; ++i)
        b.append(char(255 - (i < int(alphas.size()) ? alphas[size_t(i)] : rest)));
    return b;
}

inline QByteArray areaCommand(int x1, int y1, int x2, int y2)
{
    QByteArray b(1, char(0x85));
    b.append(char(x1 >> 4));
    b.append(char(((x1 & 15) << 4) | (x2 >> 8)));
    b.append(char(x2 & 0xFF));
    b.append(char(y1 >> 4));
    b.append(char(((y1 & 15) << 4) | (y2 >> 8)));
    b.append(char(y2 & 0xFF));
    return b;
}

inline QByteArray rleCommand(uint32_t evenUnitOfs, uint32_t oddUnitOfs)
{
    QByteArray b(1, char(0x86));
    appendBE(b, evenUnitOfs, 4);
    appendBE(b, oddUnitOfs, 4);
    return b;
}

inline const QByteArray endCommand(1, char(0xFF));
inline const QByteArray stopCommand(1, char(0x02));

using Image = std::vector<std::vector<int>>;

// The two fields of an image encoded: even rows, then odd rows.
struct Fields {
    QByteArray even;
    QByteArray odd;
};

inline Fields encodeFields(const Image &image)
{
    Image even, odd;
    for (size_t r = 0; r < image.size(); ++r)
        (r % 2 == 0 ? even : odd).push_back(image[r]);
    return {encodeField(even), encodeField(odd)};
}

// A complete caption of width x height at (x, y): the first DCSQ shows the fields with the given colour
// commands (palette, alpha) after showDelay, the second stops it after stopDelay.
inline Packet captionPacket(uint32_t pts, const Fields &fields, const QByteArray &colours, int x, int y, int width,
                            int height, int showDelay, int stopDelay)
{
    Packet p;
    p.pts = pts;
    p.even = fields.even;
    p.odd = fields.odd;
    Dcsq show;
    show.delay = showDelay;
    show.commands = colours + areaCommand(x, y, x + width - 1, y + height - 1)
        + rleCommand(uint32_t(p.evenUnitOfs()), uint32_t(p.oddUnitOfs())) + endCommand;
    Dcsq stop;
    stop.delay = stopDelay;
    stop.commands = stopCommand + endCommand;
    p.dcsqs = {show, stop};
    return p;
}

} // namespace hddvd
