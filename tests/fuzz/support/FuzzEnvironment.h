// What every fuzz target shares: a silent engine made once, a scratch folder, the input as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

class QCoreApplication;
class QSettings;
class QTemporaryDir;
class Substream;
class SubtitleProcessor;

// One per process, never destroyed before exit. The readers log to standard output when the engine
// has no window; the first call points that at /dev/null so the fuzzer's own report stays readable.
// With PICTAVO_FUZZ_LOG set in the environment the log stays on and refusals are shown, which helps
// when a single input is replayed (TARGET FILE).
class FuzzEnvironment {
public:
    static FuzzEnvironment &instance();

    SubtitleProcessor &engine() { return *m_engine; }
    // A file in this process's scratch folder (the folder is shared by nothing else).
    QString path(const QString &name) const;
    // Replaces the file with these bytes; reused for every input so the disk stays small.
    QString writeFile(const QString &name, const uint8_t *data, size_t size) const;
    QString writeFile(const QString &name, const QByteArray &data) const;

    // Decodes the first captions (at most cap) and builds their images. The texts the readers
    // throw for bad data are the expected outcome; anything else thrown escapes to the fuzzer.
    static void decodeSome(Substream &stream, int cap);
    // Called with the text a reader threw; shown only when logging.
    void refused(const QString &text) const;

private:
    FuzzEnvironment();

    std::unique_ptr<QCoreApplication> m_application;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<SubtitleProcessor> m_engine;
    bool m_logging = false;
};

// The largest input the targets want to see; bigger ones are cut, which keeps a run's memory sane.
constexpr size_t maxFuzzInput = 1 << 20;
