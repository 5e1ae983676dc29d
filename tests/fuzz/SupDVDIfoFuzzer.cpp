// Fuzz target: IFO files are read for screen, language and palette, then a fixed DVD SUP file with them.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "engine/SubtitleProcessor.h"
#include "streams/dvd/SupDVD.h"
#include "tests/fuzz/support/FuzzEnvironment.h"
#include "tests/fuzz/support/FuzzSamples.h"

namespace {
QString supFileName;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    supFileName = env.writeFile(QStringLiteral("fixed.sup"), FuzzSamples::dvdSup(env.engine(), 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    const QString ifoFileName = env.writeFile(QStringLiteral("input.ifo"), data, size);
    try {
        SupDVD stream(supFileName, ifoFileName, &env.engine());
        stream.readIfo();
        // What the IFO gave (screen size, palette) must carry through reading and decoding.
        stream.readAllSupFrames();
        FuzzEnvironment::decodeSome(stream, 2);
    } catch (const QString &text) {
        // The reader's text for a file it refuses: the expected outcome for most inputs.
        env.refused(text);
    }
    return 0;
}
