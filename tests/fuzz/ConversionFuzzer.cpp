// Fuzz target: a whole command-line style run on hostile input: load, list, move, convert and export.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QDir>
#include <QString>
#include <QVector>

#include "core/Constants.h"
#include "core/SubPicture.h"
#include "engine/EngineTypes.h"
#include "engine/SubtitleProcessor.h"
#include "tests/fuzz/support/FuzzEnvironment.h"
#include "tests/fuzz/support/FuzzSamples.h"

// Input: three option bytes, then the file. Byte 0 picks the source kind (see Source), byte 1 the
// output mode, palette mode and target resolution, byte 2 the move, scale and timing options.
namespace {

enum class Source { Sup, Xml, Sub, Idx, Ifo, Count };

// Exported captions per input: the rest are excluded, so one input stays quick.
constexpr int maxExported = 6;
constexpr size_t optionBytes = 3;

QString folder(Source source)
{
    return QStringLiteral("conversion-%1").arg(int(source));
}

QString sourceFile(Source source)
{
    static const char *const names[] = {"in.sup", "in.xml", "in.sub", "in.idx", "in.ifo"};
    return folder(source) + QLatin1Char('/') + QString::fromLatin1(names[int(source)]);
}

// Pack starts that begin a caption, as a muxer's index lists them (offset 0 always).
QByteArray indexFor(const uint8_t *data, size_t size)
{
    QVector<int> offsets{0};
    for (size_t pack = 2048; pack + 24 <= size && offsets.size() < 64; pack += 2048) {
        const uint8_t *p = data + pack;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA)
            continue;
        const size_t pes = 14 + (p[13] & 7);
        if (pes + 8 > size - pack)
            continue;
        const uint8_t *q = p + pes;
        if (q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] == 0xBD && (q[7] & 0x80) != 0)
            offsets.append(int(pack));
    }
    return FuzzSamples::idxForOffsets(offsets);
}

void applyOptions(SubtitleProcessor &engine, uint8_t modes, uint8_t flags)
{
    engine.outputMode = OutputMode(modes & 3);
    engine.paletteMode = PaletteMode(((modes >> 2) & 3) % 3);
    engine.convertResolution = (modes & 0x10) != 0;
    engine.resolutionTrg = Resolution((modes >> 5) % 5);
    engine.moveModeY = MoveModeY(flags & 3);
    engine.moveModeX = MoveModeX(((flags >> 2) & 7) % 5);
    engine.applyFreeScale = (flags & 0x20) != 0;
    engine.freeScaleX = 1.25;
    engine.freeScaleY = 0.8;
    engine.convertFPS = (flags & 0x40) != 0;
    engine.fpsTrg = 25.0;
    engine.fixShortFrames = (flags & 0x80) != 0;
    engine.setScalingFilter(flags % 9);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    for (int s = 0; s < int(Source::Count); ++s)
        QDir().mkpath(env.path(folder(Source(s))));
    QDir().mkpath(env.path(QStringLiteral("conversion-out")));
    // The companions of the inputs that are not the data file themselves.
    SubtitleProcessor &engine = env.engine();
    env.writeFile(folder(Source::Idx) + QStringLiteral("/in.sub"), FuzzSamples::vobSubSub(engine, 1, nullptr, nullptr));
    env.writeFile(folder(Source::Ifo) + QStringLiteral("/in.sup"), FuzzSamples::dvdSup(engine, 0));
    for (int i = 1; i <= FuzzSamples::bdnXmlImages; ++i)
        env.writeFile(folder(Source::Xml) + QStringLiteral("/captions_%1.png").arg(i, 4, 10, QLatin1Char('0')),
                      FuzzSamples::png(i - 1));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < optionBytes)
        return 0;
    FuzzEnvironment &env = FuzzEnvironment::instance();
    const Source source = Source(data[0] % int(Source::Count));
    const uint8_t *file = data + optionBytes;
    const size_t fileSize = std::min(size - optionBytes, maxFuzzInput);
    const QString fileName = env.writeFile(sourceFile(source), file, fileSize);
    if (source == Source::Sub)
        env.writeFile(folder(Source::Sub) + QStringLiteral("/in.idx"), indexFor(file, fileSize));

    // A new engine per input: what one load leaves behind must not change the next.
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.active = true;
    engine.cliMode = true;
    applyOptions(engine, data[1], data[2]);

    QString loadError;
    QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished,
                     [&loadError](const QString &text) { loadError = text; });
    engine.fileName = fileName;
    engine.readSubtitleStream();
    if (!loadError.isEmpty() || !engine.substream) {
        env.refused(loadError);
        return 0;
    }
    try {
        engine.scanSubtitles();
        for (size_t i = maxExported; i < engine.trgSubPictures.size(); ++i)
            engine.trgSubPictures[i]->exclude = true;
        if (engine.moveModeX != MoveModeX::KEEP || engine.moveModeY != MoveModeY::KEEP)
            engine.moveAllToBounds();
        const char *const suffixes[] = {"out.sub", "out.sup", "out.sup", "out.xml"};
        engine.writeSub(env.path(QStringLiteral("conversion-out/") + QString::fromLatin1(suffixes[int(data[1] & 3)])));
    } catch (const QString &text) {
        // A conversion or export the engine refuses with a text: an expected outcome.
        env.refused(text);
    }
    return 0;
}
