// Fuzz target: BDN XML texts are parsed into captions; their images are small fixed PNG files beside the XML.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include "core/SubPictureXML.h"
#include "engine/SubtitleProcessor.h"
#include "streams/hd/SupXML.h"
#include "tests/fuzz/support/FuzzEnvironment.h"
#include "tests/fuzz/support/FuzzSamples.h"

namespace {

constexpr int maxDecoded = 6;
QString scratchFolder;

// The XML names image files by relative path: only those inside the scratch folder (or none at all)
// are decoded, so a mutated name cannot make the run read some large file elsewhere on the machine.
bool insideScratch(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return true;
    return info.canonicalFilePath().startsWith(scratchFolder);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    for (int i = 1; i <= FuzzSamples::bdnXmlImages; ++i)
        env.writeFile(QStringLiteral("captions_%1.png").arg(i, 4, 10, QLatin1Char('0')), FuzzSamples::png(i - 1));
    scratchFolder = QFileInfo(env.path(QStringLiteral("."))).canonicalFilePath() + QLatin1Char('/');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzEnvironment &env = FuzzEnvironment::instance();
    const QString fileName = env.writeFile(QStringLiteral("captions.xml"), data, size);
    try {
        SupXML stream(fileName, &env.engine());
        stream.readAllSupFrames();
        const int count = std::min(stream.getNumFrames(), maxDecoded);
        for (int i = 0; i < count; ++i) {
            const QStringList images = static_cast<SubPictureXML *>(stream.getSubPicture(i))->imageFiles();
            if (!std::all_of(images.cbegin(), images.cend(), insideScratch))
                continue;
            try {
                stream.decode(i);
                std::unique_ptr<QImage> image(stream.getImage());
            } catch (const QString &text) {
                // A caption that cannot be decoded does not stop the others, as in the engine.
                env.refused(text);
            }
        }
    } catch (const QString &text) {
        // The reader's text for a file it refuses: the expected outcome for most inputs.
        env.refused(text);
    }
    return 0;
}
