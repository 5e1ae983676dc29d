// Sample streams for the fuzz targets, written by the project's own writers; HD-DVD has none, so it is built here.
#include "tests/fuzz/support/FuzzSamples.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupXML.h"
#include "tests/streams/hd/PgsStreamBuilder.h"

namespace {

// The bytes are copied, so the result stays valid after the vector, often a writer's temporary, is
// gone.
QByteArray toBytes(const QVector<uchar> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.constData()), qsizetype(data.size()));
}

// Reads back what a writer could only put in a file. A file that cannot be opened gives an empty
// array, the same as an empty file, so callers cannot tell the two apart.
QByteArray readBack(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Runs of random colours and lengths, deterministic per seed: short runs give the literal codes,
// long ones the extended run lengths of each format.
std::unique_ptr<Bitmap> pattern(int width, int height, int colors, int maxRun, uint32_t seed)
{
    auto bitmap = std::make_unique<Bitmap>(width, height, 0);
    QImage *image = bitmap->getIndexedImage();
    uint32_t state = seed;
    // A linear congruential generator: the state wraps modulo 2^32, and the low 8 bits are dropped
    // because they repeat after at most 256 steps. Plain unsigned arithmetic keeps the samples the
    // same on each platform.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int y = 0; y < height; ++y) {
        uchar *line = image->scanLine(y);
        int x = 0;
        while (x < width) {
            // The length is drawn before the colour; swapping the two draws would change the
            // pixels of all samples. Neighbouring runs may draw the same colour, so a visible run
            // can be longer than maxRun, while the line's end cuts the last one.
            const int run = 1 + int(next() % uint32_t(maxRun));
            const int color = int(next() % uint32_t(colors));
            for (int i = 0; i < run && x < width; ++i, ++x)
                line[x] = uchar(color);
        }
    }
    return bitmap;
}

// Writes the low bytes of v, highest first, and drops whatever does not fit: 1920 in 2 bytes gives
// 07 80.
void appendBE(QByteArray &b, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Lowest byte first, used for the time stamp of the HD-DVD packet: 90000 in 4 bytes gives 90 5F 01
// 00.
void appendLE(QByteArray &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Most significant bit first, as the HD-DVD field decoder reads.
class BitWriter {
public:
    // Takes the low bits of value, highest of them first, and hands over a byte as soon as it is
    // full. Between calls m_used is therefore 0 to 7, which align relies on.
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_current = uchar((m_current << 1) | ((value >> i) & 1));
            if (++m_used == 8)
                flush();
        }
    }
    // Fills the open byte with zero bits; on a byte boundary it adds nothing, so calling it twice
    // is harmless.
    void align()
    {
        if (m_used != 0)
            put(0, 8 - m_used);
    }
    // Closes the open byte first, so anything put afterwards starts on a new byte.
    QByteArray bytes()
    {
        align();
        return m_bytes;
    }

private:
    void flush()
    {
        m_bytes.append(char(m_current));
        m_current = 0;
        m_used = 0;
    }
    QByteArray m_bytes;
    uchar m_current = 0;
    // Number of bits already shifted into m_current.
    int m_used = 0;
};

// Colours 0 to 3 cost 3 bits (a 0, then two bits), higher ones 9 bits (a 1, then eight). Colour 5
// becomes 1 00000101.
void putHdColor(BitWriter &bits, int color)
{
    if (color < 4) {
        bits.put(0, 1);
        bits.put(uint32_t(color), 2);
    } else {
        bits.put(1, 1);
        bits.put(uint32_t(color), 8);
    }
}

// One HD-DVD field: every line ends in a "rest of the line" run and starts on a byte.
QByteArray encodeHdField(const Bitmap &bitmap, int firstLine)
{
    BitWriter bits;
    const QImage *image = bitmap.getIndexedImage();
    const int w = bitmap.getWidth();
    // firstLine is 0 for the even field and 1 for the odd one; stepping by two keeps the fields
    // apart.
    for (int y = firstLine; y < bitmap.getHeight(); y += 2) {
        const uchar *line = image->constScanLine(y);
        int x = 0;
        while (x < w) {
            const int color = line[x];
            int n = 1;
            while (x + n < w && line[x + n] == color)
                ++n;
            // The last pixel of a line belongs to a run that reaches the edge, even if that run is
            // one pixel long, so each line leaves through this branch. The 7-bit length 0 stands
            // for "up to the edge", and the padding lets the next line start on a byte.
            if (x + n == w) {
                bits.put(1, 1);
                putHdColor(bits, color);
                bits.put(1, 1);
                bits.put(0, 7);
                bits.align();
                x = w;
                break;
            }
            x += n;
            while (n > 0) {
                if (n == 1) {
                    bits.put(0, 1);
                    putHdColor(bits, color);
                    n = 0;
                } else if (n <= 9) {
                    // Runs of 2 to 9 pixels store n - 2 in three bits, so 9 becomes 7, the largest
                    // value that fits.
                    bits.put(1, 1);
                    putHdColor(bits, color);
                    bits.put(0, 1);
                    bits.put(uint32_t(n - 2), 3);
                    n = 0;
                } else {
                    // The long form stores m - 9 in seven bits: 10 gives 1 and 136 gives 127.
                    // Length 0 must not occur here, as it would read as the rest of the line; the
                    // branch above takes 9 and less. A run of 200 is written as 136 and then 64,
                    // and a remainder of 1 goes back to the single-pixel form.
                    const int m = std::min(n, 136);
                    bits.put(1, 1);
                    putHdColor(bits, color);
                    bits.put(1, 1);
                    bits.put(uint32_t(m - 9), 7);
                    n -= m;
                }
            }
        }
    }
    QByteArray out = bits.bytes();
    // A bitmap of one line has no odd lines, so its second field would be empty. One zero byte
    // keeps the two field offsets distinct; the 1x1 sample in hdDvd takes this path.
    if (out.isEmpty())
        out.append('\0');
    return out;
}

// Input of hdPacket. It owns its bitmap and can only be moved, which is why hdDvd adds captions
// with push_back and not from a braced list. The pixel values of image must stay below colors,
// since palette entries from there on are written transparent.
struct HdCaption {
    uint32_t pts;
    int x, y;
    std::unique_ptr<Bitmap> image;
    int colors;
    bool fadedAlpha;     // a second, more transparent alpha table the reader skips
    bool middleDcsq;     // a DCSQ between the first and the stopping one
    bool startCommand;   // a start command the reader only warns about
};

// Builds one packet: a 10-byte header, a 10-byte unit header, the two fields, then the chain of
// DCSQ blocks. The fields and the first command list are made before anything is written, because
// the header holds offsets that depend on their sizes.
QByteArray hdPacket(const HdCaption &c)
{
    const QByteArray even = encodeHdField(*c.image, 0);
    const QByteArray odd = encodeHdField(*c.image, 1);
    const int w = c.image->getWidth();
    const int h = c.image->getHeight();

    QByteArray first;
    if (c.startCommand)
        first.append(char(0x01));
    first.append(char(0x83));   // 256 entries of Y, Cr, Cb
    for (int i = 0; i < 256; ++i) {
        const bool used = i < c.colors;
        // Used entries get spread-out colours within video range: Y runs from 16 to 235, so entry
        // 5 gives 16 + 265 % 220 = 61. Cr and Cb stay within 32 of the neutral 128. Unused entries
        // are black.
        first.append(char(used ? 16 + (i * 53) % 220 : 16));
        first.append(char(used ? 128 + (i * 7) % 64 - 32 : 128));
        first.append(char(used ? 128 - (i * 11) % 64 + 32 : 128));
    }
    // Appends a whole table to the first command list. Entry 0 and the entries the image does not
    // use get 255, fully transparent; an argument of 0 makes the others opaque and 128 leaves them
    // an alpha of 127.
    const auto alphaTable = [&](int transparency) {
        first.append(char(0x84));   // 255 minus the alpha
        for (int i = 0; i < 256; ++i)
            first.append(char(i == 0 || i >= c.colors ? 255 : transparency));
    };
    alphaTable(0);
    if (c.fadedAlpha)
        alphaTable(128);
    // The right and bottom edges are inclusive, hence the minus 1: x 800 with width 64 ends at
    // 863.
    const int x2 = c.x + w - 1;
    const int y2 = c.y + h - 1;
    first.append(char(0x85));
    // Two 12-bit values share three bytes, start before end. For 800 and 863 (0x320 and 0x35F) the
    // bytes are 32 03 5F.
    first.append(char(c.x >> 4));
    first.append(char(((c.x & 15) << 4) | (x2 >> 8)));
    first.append(char(x2 & 0xFF));
    first.append(char(c.y >> 4));
    first.append(char(((c.y & 15) << 4) | (y2 >> 8)));
    first.append(char(y2 & 0xFF));
    // The unit starts with 2 zero bytes, a 4-byte size and a 4-byte offset of the first DCSQ, so
    // the even field lies at 10. The odd field follows directly.
    const int evenOfs = 10;
    const int oddOfs = evenOfs + int(even.size());
    first.append(char(0x86));
    appendBE(first, uint32_t(evenOfs), 4);
    appendBE(first, uint32_t(oddOfs), 4);
    first.append(char(0xFF));

    // Offsets are relative to the unit, which begins 10 bytes into the packet.
    const int firstDcsq = oddOfs + int(odd.size());
    // The first DCSQ has 7 bytes before its commands: a 2-byte delay, a 4-byte link and one zero
    // byte. The command list must be complete at this point, since its size is used; its field
    // offsets have a fixed width, so they do not change that size.
    const int middleDcsq = firstDcsq + 7 + int(first.size());
    // The optional middle block is 7 bytes long: delay, link and the closing 0xFF. Without it the
    // last block takes its place.
    const int lastDcsq = c.middleDcsq ? middleDcsq + 6 + 1 : middleDcsq;
    // The last block is 8 bytes: delay, link, the stop command and 0xFF. Any byte added to a block
    // below must also be added to these sums, or the links point to the wrong place.
    const int unitSize = lastDcsq + 6 + 2;

    QByteArray b("SP");
    appendLE(b, c.pts, 4);
    appendBE(b, 0, 4);
    // These two bytes are the first of the unit; offsets count from here.
    appendBE(b, 0, 2);
    appendBE(b, uint32_t(unitSize), 4);
    appendBE(b, uint32_t(firstDcsq), 4);
    b += even;
    b += odd;
    appendBE(b, 0, 2);
    // Links to the next block in the chain, which is the middle one when present.
    appendBE(b, uint32_t(c.middleDcsq ? middleDcsq : lastDcsq), 4);
    b.append('\0');
    b += first;
    if (c.middleDcsq) {
        appendBE(b, 90, 2);
        appendBE(b, uint32_t(lastDcsq), 4);
        b.append(char(0xFF));
    }
    appendBE(b, 200, 2);
    // The last block links to itself, which marks the end of the chain.
    appendBE(b, uint32_t(lastDcsq), 4);
    b.append(char(0x02));
    b.append(char(0xFF));
    return b;
}

// Presentation-graphics segments by hand, for what our writer never writes: palette-only updates,
// acquisition points, epoch continuations, objects split over segments, several objects.
class PgsSegments {
public:
    // Puts the 13-byte header before a payload: "PG", the time stamp, a zero decoding time, the
    // type and the size. The size field has 16 bits, so a payload must not exceed 65535 bytes.
    void segment(int type, uint32_t pts, const QByteArray &payload)
    {
        bytes.append("PG");
        appendBE(bytes, pts, 4);
        appendBE(bytes, 0, 4);
        bytes.append(char(type));
        appendBE(bytes, uint32_t(payload.size()), 2);
        bytes.append(payload);
    }
    // Composition segment for a 1920x1080 screen. State 0x80 starts an epoch, 0x40 is an
    // acquisition point, 0xC0 continues an epoch and 0x00 is a normal set. With objects at 0 the
    // set clears the screen.
    void pcs(uint32_t pts, int compNum, int state, bool paletteUpdate, int objects, bool forced)
    {
        QByteArray p;
        appendBE(p, 1920, 2);
        appendBE(p, 1080, 2);
        p.append(char(0x10));
        appendBE(p, uint32_t(compNum), 2);
        p.append(char(state));
        p.append(char(paletteUpdate ? 0x80 : 0));
        p.append(char(0));   // palette id
        p.append(char(objects));
        for (int i = 0; i < objects; ++i) {
            // Objects refer to ids 0, 1 and so on, and sit at fixed places: object 0 at 800,900
            // and object 1 at 900,950. The ods calls for the same set must use these ids.
            appendBE(p, uint32_t(i), 2);
            p.append(char(0));
            p.append(char(forced ? 0x40 : 0));
            appendBE(p, uint32_t(800 + 100 * i), 2);
            appendBE(p, uint32_t(900 + 50 * i), 2);
        }
        segment(0x16, pts, p);
    }
    // One window, from 800,900 to 1100,1020. It covers both objects pcs can place in the samples:
    // the second, 90x30 at 900,950, ends at 990,980.
    void wds(uint32_t pts)
    {
        QByteArray p;
        p.append(char(1));
        p.append(char(0));
        appendBE(p, 800, 2);
        appendBE(p, 900, 2);
        appendBE(p, 300, 2);
        appendBE(p, 120, 2);
        segment(0x17, pts, p);
    }
    // Entries start at 1 and entry 0 is left out. Alpha falls by 30 per entry, so 5 entries end at
    // 105; beyond 8 the value would go below 0 and wrap in the byte.
    void pds(uint32_t pts, int version, int entries)
    {
        QByteArray p;
        p.append(char(0));
        p.append(char(version));
        for (int i = 1; i <= entries; ++i) {
            p.append(char(i));
            p.append(char(16 + (i * 40) % 220));
            p.append(char(128 + i));
            p.append(char(128 - i));
            p.append(char(255 - i * 30));
        }
        segment(0x14, pts, p);
    }
    // The object in pieces of at most pieceSize run-length bytes.
    void ods(uint32_t pts, int id, int version, const Bitmap &image, int pieceSize)
    {
        // encodeImage takes a non-const pointer, hence the cast.
        const QByteArray rle = toBytes(SupBD::encodeImage(const_cast<Bitmap *>(&image)));
        int at = 0;
        bool first = true;
        // The loop runs at least once, so even empty run-length data gives a segment.
        do {
            const int n = std::min<int>(pieceSize, int(rle.size()) - at);
            const bool last = at + n == rle.size();
            QByteArray p;
            appendBE(p, uint32_t(id), 2);
            p.append(char(version));
            // 0x80 marks the first piece and 0x40 the last; an object that fits in one piece
            // carries both, 0xC0.
            p.append(char((first ? 0x80 : 0) | (last ? 0x40 : 0)));
            if (first) {
                // The declared length is that of the whole object, not of this piece, and includes
                // the 4 bytes of width and height. Later pieces carry neither length nor size.
                appendBE(p, uint32_t(rle.size() + 4), 3);
                appendBE(p, uint32_t(image.getWidth()), 2);
                appendBE(p, uint32_t(image.getHeight()), 2);
            }
            p.append(rle.mid(at, n));
            segment(0x15, pts, p);
            at += n;
            first = false;
        } while (at < rle.size());
    }
    void end(uint32_t pts) { segment(0x80, pts, QByteArray()); }

    QByteArray bytes;
};

// Keeps engine options a sample changes as they were.
struct EngineOptions {
    explicit EngineOptions(SubtitleProcessor &e)
        : engine(e), fpsTrg(e.fpsTrg), languageIdx(e.languageIdx), resolutionTrg(e.resolutionTrg)
    {
    }
    // Runs on each way out of the sample function, exceptions included. The engine is shared by
    // the samples and the fuzz target, so a changed option left behind would alter later results.
    ~EngineOptions()
    {
        engine.fpsTrg = fpsTrg;
        engine.languageIdx = languageIdx;
        engine.resolutionTrg = resolutionTrg;
    }
    SubtitleProcessor &engine;
    double fpsTrg;
    int languageIdx;
    Resolution resolutionTrg;
};

// Times are 90 kHz ticks. pal picks four of the palette's 16 colours and alpha gives each of them
// an opacity from 0 to 15; entry i of both belongs to pixel value i.
struct DvdCaption {
    int start, end, x, y, width, height, maxRun;
    bool forced;
    QVector<int> pal, alpha;
};

// Shared by vobSubSub and dvdSup, so one variant number gives the same captions in both formats.
// Numbers without a case get the single large caption.
std::vector<DvdCaption> dvdCaptions(int variant)
{
    switch (variant) {
    case 0:
        return {{90000, 180000, 100, 400, 120, 24, 30, false, {0, 1, 2, 3}, {0, 15, 15, 15}},
                {270000, 360000, 200, 450, 64, 20, 12, false, {0, 1, 2, 3}, {0, 15, 15, 15}}};
    case 1:
        // Edge cases: an odd height, a caption that ends when it starts, one that touches the
        // bottom right corner (680 + 40 = 720, 560 + 16 = 576), one where only pixel value 0 is
        // visible, and a palette naming the same colour four times.
        return {{45000, 90000, 0, 0, 32, 9, 3, true, {0, 5, 9, 14}, {0, 8, 15, 4}},
                {100000, 100000, 680, 560, 40, 16, 2, false, {15, 1, 7, 3}, {15, 0, 0, 0}},
                {200000, 290000, 10, 500, 77, 33, 60, true, {2, 2, 2, 2}, {0, 15, 15, 0}}};
    case 3:
        // Times that go back, and two captions of one start.
        return {{270000, 360000, 100, 400, 120, 24, 30, false, {0, 1, 2, 3}, {0, 15, 15, 15}},
                {90000, 180000, 200, 450, 64, 20, 12, true, {0, 3, 2, 1}, {0, 15, 8, 15}},
                {90000, 90000, 300, 500, 40, 10, 5, false, {0, 1, 2, 3}, {0, 15, 15, 15}}};
    default:
        // 700x140 pixels in runs of at most about 4 compress badly, so the data is far larger than
        // one 2048-byte SUB pack and must be spread over several.
        return {{90000, 500000, 10, 100, 700, 140, 4, false, {0, 1, 2, 3}, {0, 15, 15, 15}}};
    }
}

// The PAL caption record a DVD writer is given for one sample caption.
SubPictureDVD dvdPicture(const DvdCaption &c)
{
    SubPictureDVD pic;
    pic.width = 720;
    pic.height = 576;
    pic.startTime = c.start;
    pic.endTime = c.end;
    pic.isForced = c.forced;
    pic.xOfs = c.x;
    pic.yOfs = c.y;
    pic.imageWidth = c.width;
    pic.imageHeight = c.height;
    pic.pal = c.pal;
    pic.alpha = c.alpha;
    return pic;
}

} // namespace

// Variants 0, 1, 2 and 9 only fill the caption list and are encoded by the project's writer at the
// end. The others build their segments by hand and return early, before any engine option is
// changed.
QByteArray FuzzSamples::bluRay(SubtitleProcessor &engine, int variant)
{
    struct Caption {
        int start, end, x, y, width, height, colors, maxRun;
        bool forced;
    };
    std::vector<Caption> captions;
    switch (variant) {
    case 0:
        captions = {{90000, 180000, 800, 950, 120, 30, 4, 40, false},
                    {270000, 360000, 700, 900, 200, 40, 4, 80, false}};
        break;
    case 1:
        // Covers a full 256-colour palette, a caption of zero duration whose lower edge is the
        // screen's (1060 + 20 = 1080), and a small odd-sized image drawn in runs of one pixel.
        captions = {{45000, 90000, 0, 0, 64, 16, 256, 3, true},
                    {95000, 95000, 1800, 1060, 100, 20, 17, 200, false},
                    {200000, 290000, 10, 10, 33, 7, 2, 1, true}};
        break;
    case 2:
        // Larger than one object segment holds: the object is split over several.
        captions = {{90000, 450000, 100, 700, 520, 160, 200, 2, false}};
        break;
    case 9:
        // Times that go back, and two captions of one start (of one size: a merge would take them).
        captions = {{450000, 540000, 800, 950, 120, 30, 4, 40, false},
                    {90000, 180000, 700, 900, 200, 40, 4, 80, true},
                    {90000, 135000, 700, 900, 200, 40, 4, 80, false},
                    {270000, 260000, 10, 10, 33, 7, 2, 1, false}};
        break;
    case 5: {
        // More objects than an epoch holds, then display sets each giving one new data.
        PgsStreamBuilder b;
        b.objectTableEpoch(90000, 70, 40, true);
        return b.bytes;
    }
    case 6: {
        // The largest screen and object the 16-bit fields give, with little run-length data.
        PgsStreamBuilder b;
        b.segment(0x16, 90000, PgsStreamBuilder::pcsPayload(0, 0x80, true, 0, 0, 0, 0, false, 0, 65535, 65535));
        b.pds(90000, 0, {{1, 235, 128, 128, 255}});
        // 65535 x 65535 is 4294836225 pixels, more than a signed 32-bit integer holds, while the
        // stream itself stays tiny.
        b.ods(90000, 0, 0xC0, 65535, 65535, PgsStreamBuilder::solidRle(64, 2, 1));
        b.end(90000);
        b.segment(0x16, 180000, PgsStreamBuilder::pcsPayload(1, 0x00, false, 0, 0, 0, 0, false, 0, 65535, 65535));
        b.end(180000);
        return b.bytes;
    }
    case 7: {
        // A caption ending on the last tick a caption can have, then one past it.
        PgsStreamBuilder b;
        // 0x7FFFFFFF is the largest signed 32-bit value. The next caption starts one tick later,
        // where the same bits read as a signed number turn negative.
        b.caption(0x7FFFF000, 0x7FFFFFFF, 0, 40, 10);
        b.caption(int(0x80000000u), int(0x80001000u), 2, 30, 10);
        return b.bytes;
    }
    case 8: {
        // Objects whose fragments go on past the run-length bytes they declare: continuations
        // beyond, one across the end, a first fragment longer than declared, a declared length of 0.
        PgsStreamBuilder b;
        const QByteArray rle = PgsStreamBuilder::solidRle(40, 10, 1);
        b.pcs(90000, 0, 0x80, true, 0, 0, 100, 100);
        b.pds(90000, 0, {{1, 235, 128, 128, 255}});
        // Declares the length of the full data but carries no more than its first 30 bytes. The
        // next fragment brings the rest plus two extra lines and so crosses the declared end; the
        // three after it lie wholly beyond, and the last of them sets the 0x40 flag.
        b.ods(90000, 0, 0x80, 40, 10, rle.left(30), int(rle.size()));
        b.odsNext(90000, 0, 0x00, rle.mid(30) + PgsStreamBuilder::solidRle(40, 2, 1));
        for (int k = 0; k < 3; ++k)
            b.odsNext(90000, 0, k == 2 ? 0x40 : 0x00, PgsStreamBuilder::solidRle(40, 1, 1));
        b.end(90000);
        b.pcs(180000, 1, 0x00, false);
        b.end(180000);
        b.pcs(270000, 2, 0x80, true, 0, 0, 100, 100);
        b.pds(270000, 0, {{1, 235, 128, 128, 255}});
        // A single fragment, flagged first and last, with twice the bytes it declares.
        b.ods(270000, 0, 0xC0, 40, 10, rle + rle, int(rle.size()));
        b.end(270000);
        b.pcs(360000, 3, 0x00, false);
        b.end(360000);
        b.pcs(450000, 4, 0x80, true, 0, 0, 100, 100);
        b.pds(450000, 0, {{1, 235, 128, 128, 255}});
        QByteArray undeclared = PgsStreamBuilder::odsFirstPayload(0, 0xC0, 40, 10, rle);
        // In a first fragment the length follows the 2-byte id, the version and the flags, so it
        // occupies bytes 4 to 6. The width, height and data after it stay as they were.
        undeclared.replace(4, 3, QByteArray(3, '\0'));
        b.segment(0x15, 450000, undeclared);
        b.end(450000);
        return b.bytes;
    }
    case 4: {
        // Captions of two composition objects (a sign at the top, dialogue at the bottom), one
        // whose second object leaves the screen, and a caption of one object between them.
        PgsStreamBuilder b;
        b.twoObjectCaption(90000, 180000, 0, {{0, 700, 60}, 300, 40}, {{1, 400, 950}, 1000, 70});
        b.caption(270000, 360000, 2, 40, 10);
        // The second object, 64x16 at 1900,1070, would reach 1964,1086 and so passes both the
        // right and the lower edge of a 1920x1080 screen.
        b.twoObjectCaption(450000, 540000, 4, {{3, 10, 10, true}, 64, 16}, {{2, 1900, 1070}, 64, 16});
        return b.bytes;
    }
    default: {
        PgsSegments s;
        const auto a = pattern(60, 20, 4, 9, 401);
        const auto b = pattern(90, 30, 6, 70, 402);
        // Six display sets follow: an epoch start with a forced object, a change of palette alone,
        // an acquisition point that sends the object again, a clearing set, a continued epoch with
        // two objects, and a last clearing set.
        s.pcs(90000, 0, 0x80, false, 1, true);
        s.wds(90000);
        s.pds(90000, 0, 3);
        s.ods(90000, 0, 0, *a, 100000);
        s.end(90000);
        // The object of the first set stays in use: this set sends a new palette version and no
        // window or object.
        s.pcs(180000, 1, 0x00, true, 1, true);
        s.pds(180000, 1, 3);
        s.end(180000);
        s.pcs(270000, 2, 0x40, false, 1, false);
        s.wds(270000);
        s.pds(270000, 2, 3);
        s.ods(270000, 0, 1, *a, 100000);
        s.end(270000);
        s.pcs(360000, 3, 0x00, false, 0, false);
        s.wds(360000);
        s.end(360000);
        s.pcs(450000, 4, 0xC0, false, 2, false);
        s.wds(450000);
        s.pds(450000, 3, 5);
        s.ods(450000, 0, 2, *a, 100000);
        // Cut into pieces of at most 300 bytes, while the other objects are given a limit large
        // enough to stay whole.
        s.ods(450000, 1, 0, *b, 300);
        s.end(450000);
        s.pcs(540000, 5, 0x00, false, 0, false);
        s.end(540000);
        return s.bytes;
    }
    }

    // Declared before the writer, so the options are restored after the writer is gone.
    EngineOptions keep(engine);
    engine.fpsTrg = variant == 1 ? 25.0 : 24000.0 / 1001.0;
    SupBD writer(QString(), &engine);
    QByteArray out;
    int compNum = 0;
    // Each caption gets its own seed, counted up from here: variant 1 uses 12, 13 and 14. Adding a
    // caption in the middle of a list changes the pixels of those after it.
    uint32_t seed = 11 + uint32_t(variant);
    for (const Caption &c : captions) {
        SubPicture pic;
        pic.width = 1920;
        pic.height = 1080;
        pic.startTime = c.start;
        pic.endTime = c.end;
        pic.isForced = c.forced;
        pic.compNum = compNum;
        // Numbers go 0, 2, 4, leaving one free after each caption; in the hand-made streams, too,
        // a showing set and a clearing set have a number each.
        compNum += 2;
        pic.imageWidth = c.width;
        pic.imageHeight = c.height;
        pic.xOfs = c.x;
        pic.yOfs = c.y;
        const auto bitmap = pattern(c.width, c.height, c.colors, c.maxRun, seed++);
        // Entry 0 is left as the palette creates it. The others get an alpha between 56 and 255,
        // so none is fully transparent: entry 10 has 255 - 290 % 200 = 165.
        Palette palette(c.colors, false);
        for (int i = 1; i < c.colors; ++i)
            palette.setARGB(i, qRgba((i * 37) & 255, (i * 91) & 255, (i * 13) & 255, 255 - (i * 29) % 200));
        out += toBytes(writer.createSupFrame(&pic, bitmap.get(), &palette));
    }
    return out;
}

// Either list may be null when the caller needs just the stream. Entries are appended to what a
// list already holds, one per caption and in the same order, which is the form vobSubIdx takes.
QByteArray FuzzSamples::vobSubSub(SubtitleProcessor &engine, int variant, QVector<int> *offsets,
                                  QVector<int> *starts)
{
    SubDVD writer(QString(), QString(), &engine);
    QByteArray out;
    uint32_t seed = 101 + uint32_t(variant);
    for (const DvdCaption &c : dvdCaptions(variant)) {
        SubPictureDVD pic = dvdPicture(c);
        const auto bitmap = pattern(c.width, c.height, 4, c.maxRun, seed++);
        // Taken before the frame is added, so it is the byte where this caption begins.
        if (offsets)
            offsets->append(int(out.size()));
        if (starts)
            starts->append(c.start);
        out += toBytes(writer.createSubFrame(&pic, bitmap.get()));
    }
    return out;
}

// offsets and starts must be of equal length and belong together by index, as vobSubSub fills
// them. The index goes through scratchFile, which is left in place with its content.
QByteArray FuzzSamples::vobSubIdx(SubtitleProcessor &engine, const QString &scratchFile, const QVector<int> &offsets,
                                  const QVector<int> &starts)
{
    SubDVD writer(QString(), QString(), &engine);
    SubPicture screen;
    screen.width = 720;
    screen.height = 576;
    writer.writeIdx(scratchFile, &screen, offsets, starts, writer.getSrcPalette());
    return readBack(scratchFile);
}

QByteArray FuzzSamples::idxForOffsets(const QVector<int> &offsets)
{
    QByteArray text("# VobSub index file, v7 (do not modify this line!)\n"
                    "size: 720x576\n"
                    "org: 0, 0\n"
                    "time offset: 0\n"
                    "palette: 000000, f0f0f0, cccccc, 999999, 3333fa, 1111bb, fa3333, bb1111, "
                    "33fa33, 11bb11, fafa33, bbbb11, fa33fa, bb11bb, 33fafa, 11bbbb\n"
                    "langidx: 0\n"
                    "id: en, index: 0\n");
    for (int i = 0; i < offsets.size(); ++i) {
        // Captions get made-up times one second apart, whatever their offsets, so they rise
        // strictly. Entry 63 is at 64 seconds and reads 00:01:04:000; an offset of 2048 is written
        // in hexadecimal as 000000800.
        const int seconds = i + 1;
        text += QStringLiteral("timestamp: 00:%1:%2:000, filepos: %3\n")
                    .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                    .arg(quint32(offsets[i]), 9, 16, QLatin1Char('0'))
                    .toLatin1();
    }
    return text;
}

// Places and times equal those of vobSubSub for the same variant, but the seeds start at 201
// instead of 101, so the pixels differ.
QByteArray FuzzSamples::dvdSup(SubtitleProcessor &engine, int variant)
{
    SupDVD writer(QString(), QString(), &engine);
    QByteArray out;
    uint32_t seed = 201 + uint32_t(variant);
    for (const DvdCaption &c : dvdCaptions(variant)) {
        SubPictureDVD pic = dvdPicture(c);
        const auto bitmap = pattern(c.width, c.height, 4, c.maxRun, seed++);
        out += toBytes(writer.createSupFrame(&pic, bitmap.get()));
    }
    return out;
}

QByteArray FuzzSamples::ifo(SubtitleProcessor &engine, const QString &scratchFile, int screenHeight)
{
    EngineOptions keep(engine);
    // The language differs between the 480-line and the other screens, so the two kinds of IFO
    // differ in more than size. The old index comes back when keep goes out of scope.
    engine.languageIdx = screenHeight == 480 ? 1 : 0;
    SupDVD writer(QString(), QString(), &engine);
    SubPicture screen;
    screen.width = 720;
    screen.height = screenHeight;
    Palette palette(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true);
    writer.writeIfo(scratchFile, &screen, &palette);
    return readBack(scratchFile);
}

QByteArray FuzzSamples::hdDvd(int variant)
{
    std::vector<HdCaption> captions;
    switch (variant) {
    case 0:
        captions.push_back({90000, 800, 950, pattern(64, 20, 4, 30, 301), 4, false, false, false});
        break;
    case 1:
        // Runs of up to 200 pixels exceed the 136 of one code and must be split, and 11 lines give
        // fields of 6 and 5 lines. The second caption ends exactly in the corner of a 1920x1080
        // screen: 1900 + 20 and 1070 + 10.
        captions.push_back({45000, 0, 0, pattern(300, 11, 256, 200, 302), 256, false, true, true});
        captions.push_back({200000, 1900, 1070, pattern(20, 10, 9, 2, 303), 9, true, false, false});
        break;
    case 3:
        // Times that go back, and two captions of one start.
        captions.push_back({300000, 200, 900, pattern(64, 20, 4, 30, 306), 4, false, false, false});
        captions.push_back({90000, 800, 950, pattern(30, 10, 4, 5, 307), 4, false, false, false});
        captions.push_back({90000, 100, 100, pattern(20, 10, 9, 2, 308), 9, false, false, false});
        break;
    default:
        // A single pixel, which leaves the odd field without lines, then a wide image with both
        // the second alpha table and the middle DCSQ.
        captions.push_back({10000, 100, 100, pattern(1, 1, 2, 1, 304), 2, false, false, false});
        captions.push_back({20000, 500, 600, pattern(700, 41, 6, 9, 305), 6, true, true, false});
        break;
    }
    QByteArray out;
    for (const HdCaption &c : captions)
        out += hdPacket(c);
    return out;
}

// Variants 2 and 3 are texts put together here; they are returned without creating the file, and
// xmlFileName only supplies the base of the image names. The others are written to xmlFileName by
// the project's writer and read back.
QByteArray FuzzSamples::bdnXml(SubtitleProcessor &engine, const QString &xmlFileName, int variant)
{
    if (variant == 3) {
        // On a 720x576 screen, events of several images: a top and a bottom line, two that overlap,
        // three (one more than an event shows), one placed past the screen's edge, one naming no
        // file or a file that is missing; an event without an image and one inside another.
        const QString base = QFileInfo(xmlFileName).completeBaseName();
        // Image numbers count from 1 and are padded to four digits: with base "captions", image 2
        // is captions_0002.png.
        const auto graphic = [&base](int image, int x, int y) {
            return QStringLiteral("<Graphic X=\"%1\" Y=\"%2\">%3_%4.png</Graphic>")
                .arg(x)
                .arg(y)
                .arg(base)
                .arg(image, 4, 10, QLatin1Char('0'));
        };
        // The seven entries must match NumberofEvents below. In the second, the 24x8 image at
        // 120,104 lies wholly inside the 48x16 one at 100,100; in the fourth, the 48x16 image at
        // 700,570 would reach 748,586.
        const QString events[] = {
            graphic(1, 300, 40) + graphic(2, 200, 500),
            graphic(2, 100, 100) + graphic(3, 120, 104),
            graphic(1, 10, 10) + graphic(2, 10, 300) + graphic(3, 600, 560),
            graphic(3, 0, 0) + graphic(2, 700, 570),
            graphic(1, 50, 50) + QStringLiteral("<Graphic X=\"1\" Y=\"1\"> </Graphic><Graphic X=\"2\" Y=\"2\">gone.png</Graphic>"),
            QString(),
            graphic(1, 5, 5) + QStringLiteral("<Event InTC=\"00:00:13:00\">") + graphic(2, 0, 0) + QStringLiteral("</Event>"),
        };
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n"
                                     "<Description><Format VideoFormat=\"576i\" FrameRate=\"25\"/>"
                                     "<Events NumberofEvents=\"7\"/></Description>\n<Events>\n");
        // Events last one second with a gap of one second, so they start at 1, 3, 5 and so on. The
        // seventh starts at 13, the time its nested event repeats.
        int second = 1;
        for (const QString &images : events) {
            // The image markup is filled in last, so a percent sign in it cannot be taken for a
            // placeholder.
            xml += QStringLiteral("<Event InTC=\"00:00:%1:00\" OutTC=\"00:00:%2:00\" Forced=\"False\">%3</Event>\n")
                       .arg(second, 2, 10, QLatin1Char('0'))
                       .arg(second + 1, 2, 10, QLatin1Char('0'))
                       .arg(images);
            second += 2;
        }
        xml += QStringLiteral("</Events>\n</BDN>\n");
        return xml.toUtf8();
    }
    if (variant == 2) {
        // On a 720x576 screen: a plain event, then sizes, places and times beyond what a caption can have.
        const struct {
            // 2147483647 and -2147483648 are the limits of a 32-bit integer, so adding a place and
            // a size overflows. At 25 frames per second 06:37:40:23 is 2147482800 ticks of 90 kHz,
            // just below the signed limit, and the next frame, 2147486400, is above it. That
            // event's image also fills the corner exactly: 696 + 24 = 720, 568 + 8 = 576. The
            // hours of the last event do not fit in 32 bits.
            const char *in, *out, *graphic;
            int image;
        } events[] = {
            {"00:00:01:00", "00:00:02:00", "Width=\"40\" Height=\"12\" X=\"10\" Y=\"20\" ", 1},
            {"00:00:03:00", "00:00:04:00", "Width=\"2147483647\" Height=\"5000\" X=\"0\" Y=\"0\" ", 2},
            {"00:00:05:00", "00:00:06:00", "Width=\"48\" Height=\"16\" X=\"2147483647\" Y=\"2147483647\" ", 2},
            {"00:00:07:00", "00:00:08:00", "Width=\"24\" Height=\"8\" X=\"-2147483648\" Y=\"575\" ", 3},
            {"06:37:40:23", "06:37:40:24", "Width=\"24\" Height=\"8\" X=\"696\" Y=\"568\" ", 3},
            {"99999999999:00:00:00", "07:00:00:00", "", 1},
        };
        const QString base = QFileInfo(xmlFileName).completeBaseName();
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n"
                                     "<Description><Format VideoFormat=\"576i\" FrameRate=\"25\"/>"
                                     "<Events NumberofEvents=\"6\"/></Description>\n<Events>\n");
        for (const auto &event : events)
            xml += QStringLiteral("<Event InTC=\"%1\" OutTC=\"%2\" Forced=\"True\"><Graphic %3>%4_%5.png</Graphic></Event>\n")
                       .arg(QLatin1String(event.in), QLatin1String(event.out), QLatin1String(event.graphic), base)
                       .arg(event.image, 4, 10, QLatin1Char('0'));
        xml += QStringLiteral("</Events>\n</BDN>\n");
        return xml.toUtf8();
    }
    EngineOptions keep(engine);
    // Variant 0 gives two captions on a 1080-line screen at 23.976 frames per second; the rest
    // give bdnXmlImages captions on a 720-line screen at 29.97.
    engine.fpsTrg = variant == 0 ? 24000.0 / 1001.0 : 30000.0 / 1001.0;
    engine.languageIdx = variant == 0 ? 0 : 3;
    engine.resolutionTrg = variant == 0 ? Resolution::HD_1080 : Resolution::HD_720;
    const int width = variant == 0 ? 1920 : 1280;
    const int height = variant == 0 ? 1080 : 720;
    const int count = variant == 0 ? 2 : bdnXmlImages;

    std::vector<std::unique_ptr<SubPicture>> pics;
    // Holds plain pointers into pics, which owns the objects. Moving a unique_ptr into the vector
    // does not move its object, so the pointers stay good as long as pics lives, and it must
    // outlive writeXml.
    QVector<SubPicture *> list;
    for (int i = 0; i < count; ++i) {
        auto pic = std::make_unique<SubPicture>();
        pic->width = width;
        pic->height = height;
        pic->startTime = 90000 * (i + 1);
        pic->endTime = pic->startTime + 45000;
        pic->isForced = variant == 1 && i == 1;
        // Sizes alternate between 40x12 and 48x16, those of the images png(0) and png(1) make.
        pic->imageWidth = i % 2 == 0 ? 40 : 48;
        pic->imageHeight = i % 2 == 0 ? 12 : 16;
        pic->xOfs = 100 + 10 * i;
        pic->yOfs = height - 100;
        list.append(pic.get());
        pics.push_back(std::move(pic));
    }
    SupXML writer(QString(), &engine);
    writer.writeXml(xmlFileName, list);
    return readBack(xmlFileName);
}

// Three pixel formats: 0 is indexed with a transparent border, 2 is opaque, and other numbers give
// 32-bit colour with varying alpha. A new QImage has undefined content, so each branch sets all
// its pixels.
QByteArray FuzzSamples::png(int variant)
{
    QImage image;
    if (variant == 0) {
        image = QImage(40, 12, QImage::Format_Indexed8);
        // Must come before the pixels: in an indexed image setPixel takes an index, which has to
        // exist in the table.
        image.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 255, 255, 255), qRgba(20, 20, 20, 255),
                             qRgba(128, 128, 200, 128)});
        // Inside the border the index is 1 to 3, for example 1 + 8 % 3 = 3 at 4,2. Index 0 fills
        // three columns at each side and two rows above and below, which leaves something to crop.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, (x > 2 && x < 37 && y > 1 && y < 10) ? 1 + (x * y) % 3 : 0);
    } else if (variant == 2) {
        // Opaque to the edges: nothing is cropped away.
        image = QImage(24, 8, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x * 10, 255 - y * 30, 90));
    } else {
        image = QImage(48, 16, QImage::Format_ARGB32);
        // Alpha wraps at 256, so there are clear pixels inside the picture too: at 14,4 it is 224
        // + 32 = 256, which becomes 0.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, (x < 4 || y < 3) ? 0u : qRgba(x * 5, y * 15, 200, (x * 16 + y * 8) & 255));
    }
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes must be declared first to outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
