// Fuzz target: VobSub IDX texts, read with a fixed SUB file of three captions made by our writer.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SubDVD.h"
#include "tests/fuzz/support/FuzzEnvironment.h"
#include "tests/fuzz/support/FuzzSamples.h"

namespace {
QString subFileName;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    subFileName = env.writeFile(QStringLiteral("fixed.sub"), FuzzSamples::vobSubSub(env.engine(), 1, nullptr, nullptr));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    const QString idxFileName = env.writeFile(QStringLiteral("input.idx"), data, size);
    // The language is taken from the file half of the time and requested the other half.
    const int language = size > 0 && (data[0] & 1) ? -1 : int(size % 3);
    try {
        SubDVD stream(subFileName, idxFileName, &env.engine());
        stream.readIdx(language);
        stream.readAllSubFrames();
        FuzzEnvironment::decodeSome(stream, 4);
    } catch (const QString &text) {
        // The reader's text for a file it refuses: the expected outcome for most inputs.
        env.refused(text);
    }
    return 0;
}
