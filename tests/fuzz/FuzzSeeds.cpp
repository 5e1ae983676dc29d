// Writes the starting corpus of every fuzz target: streams from our own writers plus the shared interop files.
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include "engine/SubtitleProcessor.h"
#include "tests/fuzz/support/FuzzSamples.h"

namespace {

// Streams made by other tools (tests/data); only their copies go into the seed folders.
QString interopFile(const char *name)
{
    return QDir(QStringLiteral(PICTAVO_TEST_DATA_DIR)).filePath(QString::fromLatin1(name));
}

class SeedWriter {
public:
    SeedWriter(SubtitleProcessor &engine, const QTemporaryDir &scratch) : m_engine(engine), m_scratch(scratch) {}

    // Every target's seeds; false when a folder or file could not be written.
    bool write(const QString &target, const QString &folder)
    {
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "FuzzSeeds: cannot create %s\n", qPrintable(folder));
            return false;
        }
        m_folder = folder;
        m_ok = true;
        const QString scratch = m_scratch.filePath(QStringLiteral("scratch"));
        if (target == QLatin1String("SupBDFuzzer")) {
            for (int v = 0; v < FuzzSamples::bluRayVariants; ++v)
                put(QStringLiteral("ours-%1.sup").arg(v), FuzzSamples::bluRay(m_engine, v));
            copyInterop("pgs1080_imggen.sup");
        } else if (target == QLatin1String("SupHDFuzzer")) {
            for (int v = 0; v < FuzzSamples::hdDvdVariants; ++v)
                put(QStringLiteral("ours-%1.sup").arg(v), FuzzSamples::hdDvd(v));
            const QByteArray two = FuzzSamples::hdDvd(1);
            put(QStringLiteral("ours-cut.sup"), cut(two));
            // The second packet's time field near the limit of what a caption holds.
            put(QStringLiteral("ours-late.sup"), withTimeField(two, secondHdDvdPacket(two), 0x7FFFFF00u));
            // A first unit that claims every byte an int counts, and one that swallows the next packet.
            put(QStringLiteral("ours-unit-whole-range.sup"), withFirstUnitSize(two, 0x7FFFFFFFu));
            const QByteArray three = two + FuzzSamples::hdDvd(0);
            const int second = secondHdDvdPacket(three);
            const int third = second + secondHdDvdPacket(three.mid(second));
            put(QStringLiteral("ours-unit-swallows.sup"), withFirstUnitSize(three, quint32(third - 10)));
        } else if (target == QLatin1String("SupXMLFuzzer")) {
            // The images are named after the XML file, as the target names its own fixed images.
            const QString xml = m_scratch.filePath(QStringLiteral("captions.xml"));
            for (int v = 0; v < FuzzSamples::bdnXmlVariants; ++v)
                put(QStringLiteral("ours-%1.xml").arg(v), FuzzSamples::bdnXml(m_engine, xml, v));
            put(QStringLiteral("ours-backwards.xml"), eventsReversed(FuzzSamples::bdnXml(m_engine, xml, 1)));
        } else if (target == QLatin1String("SubDVDFuzzer")) {
            for (int v = 0; v < FuzzSamples::vobSubVariants; ++v)
                put(QStringLiteral("ours-%1.sub").arg(v), FuzzSamples::vobSubSub(m_engine, v, nullptr, nullptr));
            put(QStringLiteral("ours-cut.sub"), cut(FuzzSamples::vobSubSub(m_engine, 1, nullptr, nullptr)));
            copyInterop("pal_spumux_ffenc.sub");
        } else if (target == QLatin1String("SubDVDIdxFuzzer")) {
            // Offsets of the SUB file the target reads with every IDX text.
            QVector<int> offsets;
            QVector<int> starts;
            FuzzSamples::vobSubSub(m_engine, 1, &offsets, &starts);
            put(QStringLiteral("ours-writer.idx"), FuzzSamples::vobSubIdx(m_engine, scratch, offsets, starts));
            const QByteArray minimal = FuzzSamples::idxForOffsets(offsets);
            put(QStringLiteral("ours-minimal.idx"), minimal);
            // The largest screen an area command reaches, and a time offset that moves the second
            // caption beyond the times a caption can have.
            put(QStringLiteral("ours-largest-screen.idx"),
                QByteArray(minimal).replace("size: 720x576", "size: 4096x4096"));
            put(QStringLiteral("ours-late.idx"), QByteArray(minimal).replace("time offset: 0", "time offset: 23859000"));
            // The first and the third caption's times swapped: the index goes back in time.
            put(QStringLiteral("ours-backwards.idx"), QByteArray(minimal)
                                                          .replace("timestamp: 00:00:01:000", "timestamp: 00:00:0x:000")
                                                          .replace("timestamp: 00:00:03:000", "timestamp: 00:00:01:000")
                                                          .replace("timestamp: 00:00:0x:000", "timestamp: 00:00:03:000"));
            copyInterop("pal_spumux_ffenc.idx");
        } else if (target == QLatin1String("SupDVDFuzzer")) {
            for (int v = 0; v < FuzzSamples::dvdSupVariants; ++v)
                put(QStringLiteral("ours-%1.sup").arg(v), FuzzSamples::dvdSup(m_engine, v));
            const QByteArray packets = FuzzSamples::dvdSup(m_engine, 1);
            put(QStringLiteral("ours-cut.sup"), cut(packets));
            // The first packet's time field at the top of the unsigned range.
            put(QStringLiteral("ours-late.sup"), withTimeField(packets, 0, 0xFFFFFF00u));
            copyInterop("pal_spumux.sup");
        } else if (target == QLatin1String("SupDVDIfoFuzzer")) {
            put(QStringLiteral("ours-pal.ifo"), FuzzSamples::ifo(m_engine, scratch, 576));
            put(QStringLiteral("ours-ntsc.ifo"), FuzzSamples::ifo(m_engine, scratch, 480));
        } else if (target == QLatin1String("ConversionFuzzer")) {
            writeConversionSeeds(scratch);
        } else {
            std::fprintf(stderr, "FuzzSeeds: unknown target %s\n", qPrintable(target));
            return false;
        }
        return m_ok;
    }

private:
    // Three option bytes (source kind, modes, flags) before each file; every output mode once.
    void writeConversionSeeds(const QString &scratch)
    {
        QVector<int> offsets;
        QVector<int> starts;
        FuzzSamples::vobSubSub(m_engine, 1, &offsets, &starts);
        const struct {
            const char *name;
            int kind;
            QByteArray file;
        } sources[] = {
            {"bluray", 0, FuzzSamples::bluRay(m_engine, 0)},
            {"bluray-two-objects", 0, FuzzSamples::bluRay(m_engine, 4)},
            {"bluray-backwards", 0, FuzzSamples::bluRay(m_engine, 9)},
            {"hddvd", 0, FuzzSamples::hdDvd(0)},
            {"hddvd-backwards", 0, FuzzSamples::hdDvd(3)},
            {"dvdsup", 0, FuzzSamples::dvdSup(m_engine, 0)},
            {"xml", 1, FuzzSamples::bdnXml(m_engine, m_scratch.filePath(QStringLiteral("captions.xml")), 0)},
            {"xml-composed", 1, FuzzSamples::bdnXml(m_engine, m_scratch.filePath(QStringLiteral("captions.xml")), 3)},
            {"xml-backwards", 1,
             eventsReversed(FuzzSamples::bdnXml(m_engine, m_scratch.filePath(QStringLiteral("captions.xml")), 1))},
            {"sub", 2, FuzzSamples::vobSubSub(m_engine, 0, nullptr, nullptr)},
            {"idx", 3, FuzzSamples::vobSubIdx(m_engine, scratch, offsets, starts)},
            {"ifo", 4, FuzzSamples::ifo(m_engine, scratch, 576)},
        };
        for (const auto &source : sources) {
            for (int mode = 0; mode < 4; ++mode) {
                QByteArray bytes;
                bytes.append(char(source.kind));
                // Every other seed also converts the resolution and moves the captions.
                bytes.append(char(mode | (mode % 2 ? 0x10 | (4 << 5) : 0)));
                bytes.append(char(mode % 2 ? 0x02 | (2 << 2) : 0));
                bytes += source.file;
                put(QStringLiteral("ours-%1-%2.bin").arg(QLatin1String(source.name)).arg(mode), bytes);
            }
        }
    }

    // A stream cut in the middle, as a broken download leaves it.
    static QByteArray cut(const QByteArray &whole) { return whole.left(whole.size() * 3 / 5); }

    // An "SP" packet's 32-bit little-endian time field (bytes 2 to 5 of the packet at offset) replaced.
    static QByteArray withTimeField(QByteArray packets, int offset, quint32 value)
    {
        for (int i = 0; i < 4 && offset + 2 + i < packets.size(); ++i)
            packets[offset + 2 + i] = char((value >> (8 * i)) & 0xFF);
        return packets;
    }

    // An HD-DVD stream whose first unit claims the given size.
    static QByteArray withFirstUnitSize(QByteArray packets, quint32 size)
    {
        for (int i = 0; i < 4 && 12 + i < packets.size(); ++i)
            packets[12 + i] = char((size >> (24 - 8 * i)) & 0xFF);
        return packets;
    }

    // A BDN XML text with its events in the opposite order.
    static QByteArray eventsReversed(const QByteArray &xml)
    {
        const QString text = QString::fromUtf8(xml);
        static const QRegularExpression event(QStringLiteral("<Event .*?</Event>"),
                                              QRegularExpression::DotMatchesEverythingOption);
        QStringList events;
        qsizetype begin = -1;
        qsizetype end = 0;
        for (auto it = event.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (begin < 0)
                begin = m.capturedStart();
            end = m.capturedEnd();
            events << m.captured();
        }
        if (events.size() < 2)
            return xml;
        std::reverse(events.begin(), events.end());
        return (text.left(begin) + events.join(QStringLiteral("\n")) + text.mid(end)).toUtf8();
    }

    // Offset of an HD-DVD stream's second packet: the first one's unit starts at 10 and holds its size.
    static int secondHdDvdPacket(const QByteArray &packets)
    {
        if (packets.size() < 16)
            return 0;
        const auto byte = [&](int i) { return quint32(uchar(packets[i])); };
        const quint32 unitSize = byte(12) << 24 | byte(13) << 16 | byte(14) << 8 | byte(15);
        return unitSize < quint32(packets.size()) ? 10 + int(unitSize) : 0;
    }

    void put(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_folder).filePath(name);
        QFile file(path);
        if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "FuzzSeeds: cannot write %s\n", qPrintable(path));
            m_ok = false;
        }
    }

    // tests/data belongs to the repository: a file missing there is a broken checkout and fails the run.
    void copyInterop(const char *name)
    {
        QFile file(interopFile(name));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "FuzzSeeds: test data file %s is missing\n", qPrintable(file.fileName()));
            m_ok = false;
            return;
        }
        put(QStringLiteral("interop-") + QString::fromLatin1(name), file.readAll());
    }

    SubtitleProcessor &m_engine;
    const QTemporaryDir &m_scratch;
    QString m_folder;
    bool m_ok = true;
};

const char *const targets[] = {"SupBDFuzzer",     "SupHDFuzzer",  "SupXMLFuzzer",    "SubDVDFuzzer",
                               "SubDVDIdxFuzzer", "SupDVDFuzzer", "SupDVDIfoFuzzer", "ConversionFuzzer"};

} // namespace

// Arguments: TARGET=FOLDER for one target, or a plain FOLDER that gets a subfolder per target.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: FuzzSeeds ROOT | TARGET=FOLDER ...\n");
        return 2;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "FuzzSeeds: no scratch folder\n");
        return 1;
    }
    SubtitleProcessor engine(nullptr, nullptr, false);
    engine.active = true;
    SeedWriter writer(engine, scratch);

    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const int equals = int(argument.indexOf(QLatin1Char('=')));
        try {
            if (equals > 0) {
                ok = writer.write(argument.left(equals), argument.mid(equals + 1)) && ok;
            } else {
                for (const char *target : targets)
                    ok = writer.write(QString::fromLatin1(target), QDir(argument).filePath(QString::fromLatin1(target)))
                         && ok;
            }
        } catch (const QString &text) {
            std::fprintf(stderr, "FuzzSeeds: %s\n", qPrintable(text));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
