// Fuzz target: Blu-ray SUP files are read into captions and the first captions are decoded.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupBD.h"
#include "tests/fuzz/support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    const QString fileName = env.writeFile(QStringLiteral("input.sup"), data, size);
    try {
        SupBD stream(fileName, &env.engine());
        stream.readAllSupFrames();
        FuzzEnvironment::decodeSome(stream, 8);
    } catch (const QString &text) {
        // The reader's text for a file it refuses: the expected outcome for most inputs.
        env.refused(text);
    }
    return 0;
}
