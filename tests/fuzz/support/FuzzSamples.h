// Small valid streams of every format, made by our own writers (HD-DVD by hand), for seeds and fixed companions.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class SubtitleProcessor;

// Each variant differs in what a reader has to handle: plain captions, forced ones, many colours,
// data split over several segments or packs. The same variant always gives the same bytes.
class FuzzSamples {
public:
    static constexpr int bluRayVariants = 10;
    static constexpr int vobSubVariants = 3;
    static constexpr int dvdSupVariants = 4;
    static constexpr int hdDvdVariants = 4;
    static constexpr int bdnXmlVariants = 4;

    // Display sets of one Blu-ray SUP file. Variants 5 to 8 are hostile: an epoch of more objects than
    // a decoder holds with display sets updating them, the largest screen and object the fields
    // give, times at the end of the tick range and past it, and objects whose fragments go on past
    // the run-length bytes they declare. Variant 9 has times that go back and two captions of one
    // start, as the last variant of the DVD SUP and HD-DVD samples has.
    static QByteArray bluRay(SubtitleProcessor &engine, int variant);
    // Packs of one SUB file; offsets and starts receive each caption's file offset and start.
    static QByteArray vobSubSub(SubtitleProcessor &engine, int variant, QVector<int> *offsets,
                                QVector<int> *starts);
    // The IDX text our writer gives for a SUB file.
    static QByteArray vobSubIdx(SubtitleProcessor &engine, const QString &scratchFile, const QVector<int> &offsets,
                                const QVector<int> &starts);
    // An IDX text listing the given SUB offsets, one second apart, for language index 0.
    static QByteArray idxForOffsets(const QVector<int> &offsets);
    static QByteArray dvdSup(SubtitleProcessor &engine, int variant);
    static QByteArray ifo(SubtitleProcessor &engine, const QString &scratchFile, int screenHeight);
    static QByteArray hdDvd(int variant);
    // BDN XML naming the images "<complete base name of xmlFileName>_0001.png" and on (not written).
    // Variant 2 is hostile: sizes and places beyond the screen, times past the tick range. Variant 3
    // has events of several images, some that cannot be shown together, and events without one.
    static QByteArray bdnXml(SubtitleProcessor &engine, const QString &xmlFileName, int variant);
    // Images for the BDN XML: 0 an 8-bit indexed one with transparency, 1 a 32-bit ARGB one,
    // 2 an opaque one.
    static QByteArray png(int variant);
    // How many images bdnXml names at most.
    static constexpr int bdnXmlImages = 3;
};
