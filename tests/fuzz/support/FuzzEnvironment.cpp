// Shared state of the fuzz targets: a quiet engine on a scratch settings file, inputs written to files.
#include "tests/fuzz/support/FuzzEnvironment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include "core/Substream.h"
#include "engine/SubtitleProcessor.h"

namespace {

int applicationArgc = 1;
char applicationName[] = "pictavo-fuzz";
char *applicationArgv[] = {applicationName, nullptr};

// Standard output goes to /dev/null; standard error, where the fuzzer reports, stays.
void silenceStandardOutput()
{
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0)
        return;
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
}

// The scratch folder outlives the (leaked) environment; removed at a normal exit, left after a crash.
std::string scratchPath;

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchPath, ignored);
}

} // namespace

FuzzEnvironment &FuzzEnvironment::instance()
{
    // Never destroyed: libFuzzer ends the process from inside its loop, and tearing the engine down
    // among Qt's own static destructors would only add an exit-time risk.
    static FuzzEnvironment *environment = new FuzzEnvironment;
    return *environment;
}

FuzzEnvironment::FuzzEnvironment()
{
    m_logging = qEnvironmentVariableIsSet("PICTAVO_FUZZ_LOG");
    if (!m_logging)
        silenceStandardOutput();
    m_application = std::make_unique<QCoreApplication>(applicationArgc, applicationArgv);
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        std::fprintf(stderr, "fuzz: no scratch folder\n");
        std::abort();
    }
    m_dir->setAutoRemove(false);
    scratchPath = m_dir->path().toStdString();
    std::atexit(removeScratch);
    m_settings = std::make_unique<QSettings>(path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    m_engine = std::make_unique<SubtitleProcessor>(nullptr, m_settings.get(), false);
    // The readers stop while the cancel flag is clear. Verbatim: their detail lines are built too.
    m_engine->active = true;
    m_engine->verbatim = true;
}

QString FuzzEnvironment::path(const QString &name) const
{
    return m_dir->filePath(name);
}

QString FuzzEnvironment::writeFile(const QString &name, const uint8_t *data, size_t size) const
{
    if (size > maxFuzzInput)
        size = maxFuzzInput;
    return writeFile(name, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
}

QString FuzzEnvironment::writeFile(const QString &name, const QByteArray &data) const
{
    const QString fileName = path(name);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(fileName));
        std::abort();
    }
    return fileName;
}

void FuzzEnvironment::decodeSome(Substream &stream, int cap)
{
    const int count = std::min(stream.getNumFrames(), cap);
    for (int i = 0; i < count; ++i) {
        try {
            stream.decode(i);
            stream.getSubPicture(i);
            stream.getStartTime(i);
            stream.getEndTime(i);
            stream.isForced(i);
            if (stream.getBitmap() && stream.getPalette()) {
                std::unique_ptr<QImage> image(stream.getImage());
            }
        } catch (const QString &text) {
            // A caption that cannot be decoded does not stop the others, as in the engine.
            instance().refused(text);
        }
    }
}

void FuzzEnvironment::refused(const QString &text) const
{
    if (m_logging)
        std::fprintf(stderr, "refused: %s\n", qPrintable(text));
}
