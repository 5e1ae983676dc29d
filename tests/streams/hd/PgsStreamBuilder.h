// Test helper: presentation-graphics segments built byte by byte.
#pragma once

#include <algorithm>

#include <QByteArray>
#include <QVector>

// Segments of a presentation-graphics stream, appended in the order they are called.
class PgsStreamBuilder {
public:
    struct Entry {
        int index, y, cr, cb, alpha;
    };

    static void put16(QByteArray &b, int v)
    {
        b.append(char((v >> 8) & 0xff));
        b.append(char(v & 0xff));
    }

    void segment(int type, int pts, const QByteArray &payload, int dts = 0)
    {
        bytes.append("PG");
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((quint32(pts) >> shift) & 0xff));
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((quint32(dts) >> shift) & 0xff));
        bytes.append(char(type));
        put16(bytes, int(payload.size()));
        bytes.append(payload);
    }

    // A PCS with one composition object (19 bytes) or none (11 bytes).
    static QByteArray pcsPayload(int compNum, int state, bool withObject, int objectId = 0, int paletteId = 0,
                                 int x = 0, int y = 0, bool forced = false, int paletteUpdate = 0,
                                 int width = 1920, int height = 1080, int fpsCode = 0x10)
    {
        QByteArray p;
        put16(p, width);
        put16(p, height);
        p.append(char(fpsCode));
        put16(p, compNum);
        p.append(char(state));
        p.append(char(paletteUpdate));
        p.append(char(paletteId));
        p.append(char(withObject ? 1 : 0));
        if (withObject) {
            put16(p, objectId);
            p.append(char(0));
            p.append(char(forced ? 0x40 : 0));
            put16(p, x);
            put16(p, y);
        }
        return p;
    }

    // One composition object: its id, place and forced flag; cropped adds a crop rectangle (8 bytes).
    struct Placed {
        int id = 0;
        int x = 0;
        int y = 0;
        bool forced = false;
        bool cropped = false;
    };

    // A PCS placing every object listed, in order (8 bytes each, 16 when cropped).
    static QByteArray pcsPayloadObjects(int compNum, int state, const QVector<Placed> &objects, int width = 1920,
                                        int height = 1080, int paletteId = 0)
    {
        QByteArray p;
        put16(p, width);
        put16(p, height);
        p.append(char(0x10));
        put16(p, compNum);
        p.append(char(state));
        p.append(char(0));
        p.append(char(paletteId));
        p.append(char(objects.size()));
        for (const Placed &o : objects) {
            put16(p, o.id);
            p.append(char(0));   // window id
            p.append(char((o.forced ? 0x40 : 0) | (o.cropped ? 0x80 : 0)));
            put16(p, o.x);
            put16(p, o.y);
            if (o.cropped) {
                put16(p, 0);
                put16(p, 0);
                put16(p, 4);
                put16(p, 4);
            }
        }
        return p;
    }

    void pcsObjects(int pts, int compNum, int state, const QVector<Placed> &objects, int width = 1920,
                    int height = 1080)
    {
        segment(0x16, pts, pcsPayloadObjects(compNum, state, objects, width, height));
    }

    void pcs(int pts, int compNum, int state, bool withObject, int objectId = 0, int paletteId = 0, int x = 0,
             int y = 0, bool forced = false, int paletteUpdate = 0)
    {
        segment(0x16, pts, pcsPayload(compNum, state, withObject, objectId, paletteId, x, y, forced, paletteUpdate));
    }

    void wds(int pts, int x, int y, int w, int h)
    {
        QByteArray p;
        p.append(char(1));
        p.append(char(0));
        put16(p, x);
        put16(p, y);
        put16(p, w);
        put16(p, h);
        segment(0x17, pts, p);
    }

    void pds(int pts, int paletteId, const QVector<Entry> &entries, int version = 0)
    {
        QByteArray p;
        p.append(char(paletteId));
        p.append(char(version));
        for (const Entry &e : entries) {
            p.append(char(e.index));
            p.append(char(e.y));
            p.append(char(e.cr));
            p.append(char(e.cb));
            p.append(char(e.alpha));
        }
        segment(0x14, pts, p);
    }

    // declaredRle: the run-length bytes the data length field declares for the whole object (with
    // the 4 bytes of width and height on top); -1 for those of this first piece.
    static QByteArray odsFirstPayload(int objectId, int flags, int w, int h, const QByteArray &rle,
                                      int declaredRle = -1)
    {
        QByteArray p;
        put16(p, objectId);
        p.append(char(0));
        p.append(char(flags));
        const int length = (declaredRle < 0 ? int(rle.size()) : declaredRle) + 4;
        p.append(char((length >> 16) & 0xff));
        put16(p, length & 0xffff);
        put16(p, w);
        put16(p, h);
        p.append(rle);
        return p;
    }

    void ods(int pts, int objectId, int flags, int w, int h, const QByteArray &rle, int declaredRle = -1)
    {
        segment(0x15, pts, odsFirstPayload(objectId, flags, w, h, rle, declaredRle));
    }

    // An object whose run-length data goes on over continuation fragments of at most piece bytes
    // each, the last one flagged; declaredRle as for odsFirstPayload, -1 for all of rle.
    void odsInFragments(int pts, int objectId, int w, int h, const QByteArray &rle, int piece, int declaredRle = -1)
    {
        const int first = int(std::min<qsizetype>(piece, rle.size()));
        const bool whole = first == rle.size();
        ods(pts, objectId, whole ? 0xC0 : 0x80, w, h, rle.left(first), declaredRle < 0 ? int(rle.size()) : declaredRle);
        for (qsizetype at = first; at < rle.size(); at += piece)
            odsNext(pts, objectId, at + piece >= rle.size() ? 0x40 : 0x00, rle.mid(at, piece));
    }

    void odsNext(int pts, int objectId, int flags, const QByteArray &rle)
    {
        QByteArray p;
        put16(p, objectId);
        p.append(char(0));
        p.append(char(flags));
        p.append(rle);
        segment(0x15, pts, p);
    }

    void end(int pts) { segment(0x80, pts, QByteArray()); }

    // Run-length data of a w x h image of one colour index (not 0), line by line.
    static QByteArray solidRle(int w, int h, int color)
    {
        QByteArray rle;
        for (int row = 0; row < h; ++row) {
            rle.append(char(0));
            rle.append(char(0xC0 | (w >> 8)));
            rle.append(char(w & 0xff));
            rle.append(char(color));
            rle.append(char(0));
            rle.append(char(0));
        }
        return rle;
    }

    // Codes that write no pixel (a run of 0 pixels of colour 1), 3 bytes each: run-length data made
    // as long as a test needs without changing the image.
    static QByteArray emptyRuns(int count)
    {
        QByteArray rle;
        rle.reserve(3 * qsizetype(count));
        for (int i = 0; i < count; ++i) {
            rle.append(char(0));
            rle.append(char(0x80));
            rle.append(char(1));
        }
        return rle;
    }

    // Run-length data of a w x h image whose rows alternate between two colour indices (not 0),
    // starting with first: a misplaced row or object shows.
    static QByteArray stripedRle(int w, int h, int first, int second)
    {
        QByteArray rle;
        for (int row = 0; row < h; ++row)
            rle += solidRle(w, 1, row % 2 == 0 ? first : second);
        return rle;
    }

    struct Shape {
        Placed placed;
        int width = 0;
        int height = 0;
    };

    // A caption of two objects on a width x height screen: a at its place in stripes of colours 1
    // and 3, b in stripes of 2 and 4 (all opaque, in the palette given), one window each; then,
    // when clearAt > 0, a clearing display set.
    void twoObjectCaption(int start, int clearAt, int compNum, const Shape &a, const Shape &b, int width = 1920,
                          int height = 1080, const QVector<Entry> &palette = twoObjectPalette())
    {
        pcsObjects(start, compNum, 0x80, {a.placed, b.placed}, width, height);
        QByteArray windows;
        windows.append(char(2));
        for (const Shape *shape : {&a, &b}) {
            windows.append(char(shape == &a ? 0 : 1));
            put16(windows, shape->placed.x);
            put16(windows, shape->placed.y);
            put16(windows, shape->width);
            put16(windows, shape->height);
        }
        segment(0x17, start, windows);
        pds(start, 0, palette);
        ods(start, a.placed.id, 0xC0, a.width, a.height, stripedRle(a.width, a.height, 1, 3));
        ods(start, b.placed.id, 0xC0, b.width, b.height, stripedRle(b.width, b.height, 2, 4));
        end(start);
        if (clearAt > 0) {
            segment(0x16, clearAt, pcsPayload(compNum + 1, 0x00, false, 0, 0, 0, 0, false, 0, width, height));
            end(clearAt);
        }
    }

    // Entry 0 transparent; 1 white, 2 yellow, 3 grey, 4 blue, all opaque.
    static QVector<Entry> twoObjectPalette()
    {
        return {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 210, 146, 16, 255}, {3, 126, 128, 128, 255},
                {4, 41, 110, 240, 255}};
    }

    // What a caption of one object shows: the object's place, the palette (its id and version) and
    // the colour index of every pixel.
    struct Look {
        int x = 10;
        int y = 20;
        QVector<Entry> palette{{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}};
        int color = 1;
        int paletteId = 0;
        int paletteVersion = 0;
    };

    // One complete caption: epoch start with object 0, window, palette (entry 1 opaque white),
    // object of w x h in colour 1 at (10, 20), END; then, when clearAt > 0, a clearing display set.
    void caption(int start, int clearAt, int compNum, int w, int h, bool forced = false)
    {
        caption(start, clearAt, compNum, w, h, Look{}, forced);
    }

    // The same, showing the look given.
    void caption(int start, int clearAt, int compNum, int w, int h, const Look &look, bool forced = false)
    {
        pcs(start, compNum, 0x80, true, 0, look.paletteId, look.x, look.y, forced);
        wds(start, look.x, look.y, w, h);
        pds(start, look.paletteId, look.palette, look.paletteVersion);
        ods(start, 0, 0xC0, w, h, solidRle(w, h, look.color));
        end(start);
        if (clearAt > 0) {
            pcs(clearAt, compNum + 1, 0x00, false);
            wds(clearAt, look.x, look.y, w, h);
            end(clearAt);
        }
    }

    // What a hostile stream does to the records a reader keeps: one epoch at start that defines
    // objects small objects (ids 0 up, 2x1 pixels in colour 1), then displaySets display sets 0.1 s
    // apart, each giving one of the objects in turn new data (alternately 3 and 4 pixels wide, so
    // each is a new image and a caption of its own) and showing it; with a palette segment of one
    // entry in each display set when withPalettes is set.
    void objectTableEpoch(int start, int objects, int displaySets, bool withPalettes = false)
    {
        pcs(start, 0, 0x80, true);
        pds(start, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
        for (int id = 0; id < objects; ++id)
            ods(start, id, 0xC0, 2, 1, solidRle(2, 1, 1));
        end(start);
        for (int k = 0; k < displaySets; ++k) {
            const int at = start + 9000 * (k + 1);
            const int id = k % objects;
            const int w = 3 + k % 2;
            pcs(at, k + 1, 0x00, true, id);
            if (withPalettes)
                pds(at, 0, {{2 + k % 200, 128, 128, 128, 255}});
            ods(at, id, 0xC0, w, 1, solidRle(w, 1, 1));
            end(at);
        }
    }

    QByteArray bytes;
};
