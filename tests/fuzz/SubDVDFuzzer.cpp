// Fuzz target: VobSub SUB files, indexed by an IDX file that lists every pack starting a caption.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <QString>
#include <QVector>

#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SubDVD.h"
#include "tests/fuzz/support/FuzzEnvironment.h"
#include "tests/fuzz/support/FuzzSamples.h"

namespace {

constexpr size_t packSize = 2048;
constexpr int maxCaptions = 64;

// Offset 0 always, then each 2048-byte pack whose first PES packet carries a time stamp, as a
// muxer's index would list them; the fuzzer thereby chooses the caption list with the data.
QVector<int> captionStarts(const uint8_t *data, size_t size)
{
    QVector<int> offsets{0};
    for (size_t pack = packSize; pack + 24 <= size && offsets.size() < maxCaptions; pack += packSize) {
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
    return offsets;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    size = std::min(size, maxFuzzInput);
    const QString subFileName = env.writeFile(QStringLiteral("input.sub"), data, size);
    const QString idxFileName =
        env.writeFile(QStringLiteral("input.idx"), FuzzSamples::idxForOffsets(captionStarts(data, size)));
    try {
        SubDVD stream(subFileName, idxFileName, &env.engine());
        stream.readIdx(-1);
        stream.readAllSubFrames();
        FuzzEnvironment::decodeSome(stream, 8);
    } catch (const QString &text) {
        // The reader's text for a file it refuses: the expected outcome for most inputs.
        env.refused(text);
    }
    return 0;
}
