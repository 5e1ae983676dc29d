// An export on several threads against the one-thread export: the same files, log, progress, records and errors.
#include "engine/SubtitleProcessor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/ErasePatch.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Substream.h"
#include "engine/CaptionFootprint.h"
#include "EngineTestSupport.h"
#include "streams/hd/PgsStreamBuilder.h"
#include "streams/hd/SupBD.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"
#include "support/TestData.h"

namespace {

const QRgb white = qRgba(255, 255, 255, 255);
const QRgb grey = qRgba(128, 128, 128, 255);
const QRgb outline = qRgba(20, 20, 20, 255);

// A PAL caption with a transparent surround around an outlined bar, so that scaling, cropping and
// the colour choice all have work to do.
QImage framedCaption(int w, int h, QRgb fill)
{
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0), fill, outline});
    image.fill(0);
    for (int y = h / 4; y < h - h / 4; ++y)
        for (int x = w / 8; x < w - w / 8; ++x)
            image.scanLine(y)[x] = uchar(y == h / 4 || x == w / 8 || (x + y) % 7 == 0 ? 2 : 1);
    return image;
}

// Seven captions, two of them forced, a few of them touching.
QString writeSevenCaptions(XmlSource &source)
{
    for (int i = 0; i < 7; ++i) {
        const QString in = QStringLiteral("00:00:%1:00").arg(2 * i + 1, 2, 10, QLatin1Char('0'));
        const QString out = QStringLiteral("00:00:%1:%2").arg(2 * i + 2, 2, 10, QLatin1Char('0')).arg(i % 3 ? 12 : 0, 2, 10, QLatin1Char('0'));
        source.add(framedCaption(120 + 30 * i, 30 + 4 * i, i % 2 ? grey : white), 40 + 25 * i, i % 2 ? 30 : 470,
                   in, out, i == 2 || i == 5);
    }
    return source.write();
}

enum class Source { BdFixture, VobSubFixture, DvdSupFixture, Sample, Xml, BdOfOurWriter };

QString sourceName(Source source)
{
    switch (source) {
    case Source::BdFixture: return QStringLiteral("bdFixture");
    case Source::VobSubFixture: return QStringLiteral("vobSubFixture");
    case Source::DvdSupFixture: return QStringLiteral("dvdSupFixture");
    case Source::Sample: return QStringLiteral("sample");
    case Source::Xml: return QStringLiteral("xml");
    case Source::BdOfOurWriter: return QStringLiteral("bdOfOurWriter");
    }
    return QString();
}

QString outputName(OutputMode mode)
{
    switch (mode) {
    case OutputMode::VOBSUB: return QStringLiteral("subIdx");
    case OutputMode::SUP_IFO: return QStringLiteral("supIfo");
    case OutputMode::SUP_BD: return QStringLiteral("supBd");
    case OutputMode::XML: return QStringLiteral("xml");
    }
    return QString();
}

QString targetFile(OutputMode mode)
{
    switch (mode) {
    case OutputMode::VOBSUB: return QStringLiteral("out.idx");
    case OutputMode::SUP_IFO: return QStringLiteral("out.ifo");
    case OutputMode::SUP_BD: return QStringLiteral("out.sup");
    case OutputMode::XML: return QStringLiteral("out.xml");
    }
    return QString();
}

// Options as the window or the command line would set them; applied before and after the target list
// is built.
struct OptionSet {
    const char *name;
    void (*before)(SubtitleProcessor &);
    void (*after)(SubtitleProcessor &);
};

const OptionSet optionSets[] = {
    {"asRead", [](SubtitleProcessor &) {}, [](SubtitleProcessor &) {}},
    {"palCreated",
     [](SubtitleProcessor &e) {
         e.convertResolution = true;
         e.resolutionTrg = Resolution::PAL;
         e.setPaletteMode(PaletteMode::CREATE_NEW);
     },
     [](SubtitleProcessor &) {}},
    {"ntscBicubicDithered",
     [](SubtitleProcessor &e) {
         e.convertResolution = true;
         e.resolutionTrg = Resolution::NTSC;
         e.setScalingFilter(int(ScalingFilterType::BICUBIC));
         e.setPaletteMode(PaletteMode::CREATE_DITHERED);
         e.luminanceThreshold = {200, 120};
     },
     [](SubtitleProcessor &) {}},
    // A command-line run that moves every caption as it converts it, with free scaling, a crop,
    // erase patches, an excluded caption and the PGCEdit palette.
    {"movedPatchedKeepingPalette",
     [](SubtitleProcessor &e) {
         e.cliMode = true;
         e.setPaletteMode(PaletteMode::KEEP_EXISTING);
         e.applyFreeScale = true;
         e.freeScaleX = 1.2;
         e.freeScaleY = 0.9;
         e.setMoveModeX(MoveModeX::CENTER);
         e.setMoveModeY(MoveModeY::INSIDE);
         e.setWritePGCEditPal(true);
     },
     [](SubtitleProcessor &e) {
         e.setCropOfsY(8);
         e.trgSubPictures.front()->erasePatch << ErasePatch(0, 0, 12, 6) << ErasePatch(20, 2, 5, 40);
         e.trgSubPictures.back()->erasePatch << ErasePatch(3, 3, 4, 4);
         if (e.trgSubPictures.size() > 2)
             e.trgSubPictures[1]->exclude = true;
     }},
};

// What an export leaves behind, with the paths of the target and the source folder taken out of
// the texts.
struct ExportResult {
    QString error;
    QMap<QString, QByteArray> files;
    QString log;
    QVector<int> progress;
    int warnings = 0;
    int errors = 0;
    QStringList records;
};

QString recordText(const SubPicture &p)
{
    return QStringLiteral("%1x%2 %3x%4+%5+%6 %7-%8 f%9 c%10 d%11 e%12")
        .arg(p.width).arg(p.height).arg(p.getImageWidth()).arg(p.getImageHeight()).arg(p.getXOffset())
        .arg(p.getYOffset()).arg(p.startTime).arg(p.endTime).arg(p.isForced).arg(p.compNum).arg(p.wasDecoded)
        .arg(p.exclude);
}

QMap<QString, QByteArray> filesIn(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(dir).relativeFilePath(path), file.readAll());
    }
    return files;
}

// A source made on the spot lives as long as the test.
class Sources {
public:
    QString path(Source source)
    {
        switch (source) {
        case Source::BdFixture: return interopPath("pgs1080_imggen.sup");
        case Source::VobSubFixture: return interopPath("pal_spumux_ffenc.idx");
        case Source::DvdSupFixture: return interopPath("pal_spumux.sup");
        case Source::Sample: return QStringLiteral(PICTAVO_SOURCE_DIR "/examples/sample.sup");
        case Source::Xml: return writeSevenCaptions(m_xml);
        case Source::BdOfOurWriter: {
            // Our Blu-ray writer's stream of the XML captions, quantized at a new size.
            CapturingEngine cap;
            SubtitleProcessor &engine = cap.engine;
            if (!loadStream(engine, writeSevenCaptions(m_xml)).isEmpty())
                return QString();
            engine.convertResolution = true;
            engine.resolutionTrg = Resolution::HD_1080;
            engine.setPaletteMode(PaletteMode::CREATE_NEW);
            engine.scanSubtitles();
            engine.setOutputMode(OutputMode::SUP_BD);
            engine.active = true;
            engine.exportThreads = 1;
            const QString target = m_dir.filePath(QStringLiteral("ours.sup"));
            engine.writeSub(target);
            return target;
        }
        }
        return QString();
    }

private:
    XmlSource m_xml;
    QTemporaryDir m_dir;
};

// Loads the source, applies the options and exports on the given number of threads.
ExportResult exportWith(const QString &source, OutputMode mode, const OptionSet &options, int threads,
                        const std::function<void(CapturingEngine &)> &during = {})
{
    CapturingEngine cap;
    QTemporaryDir out;
    ExportResult result;
    result.error = loadStream(cap.engine, source);
    if (!result.error.isEmpty())
        return result;
    options.before(cap.engine);
    cap.engine.scanSubtitles();
    options.after(cap.engine);
    cap.engine.setOutputMode(mode);
    cap.engine.exportThreads = threads;
    cap.engine.fileName = out.filePath(targetFile(mode));
    QObject::connect(&cap.engine, &SubtitleProcessor::progressDialogValueChanged, &cap.engine,
                     [&](int percent) { result.progress << percent; });
    if (during)
        during(cap);
    cap.clear();
    // As the window's export slot does: progress in captions, percentages reported.
    cap.engine.maxProgress = cap.engine.getNumFrames();
    cap.engine.lastProgress = 0;
    cap.engine.active = true;
    try {
        cap.engine.writeSub(cap.engine.fileName);
    } catch (const QString &text) {
        result.error = text;
    }
    result.files = filesIn(out.path());
    const QString sourceDir = QFileInfo(source).absolutePath();
    result.log = cap.log().replace(out.path(), QStringLiteral("OUT")).replace(sourceDir, QStringLiteral("SOURCE"));
    result.error.replace(out.path(), QStringLiteral("OUT")).replace(sourceDir, QStringLiteral("SOURCE"));
    result.warnings = cap.engine.warnings;
    result.errors = cap.engine.errors;
    for (const auto &pic : cap.engine.trgSubPictures)
        result.records << recordText(*pic);
    for (int i = 0; i < cap.engine.getNumFrames(); ++i)
        result.records << QStringLiteral("source ") + recordText(*cap.engine.getSubPictureSrc(i));
    return result;
}

void expectSame(const ExportResult &one, const ExportResult &many)
{
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.files.keys(), one.files.keys());
    for (auto it = one.files.cbegin(); it != one.files.cend(); ++it)
        EXPECT_TRUE(many.files.value(it.key()) == it.value()) << it.key().toStdString() << " differs";
    EXPECT_EQ(many.log, one.log);
    EXPECT_EQ(many.progress, one.progress);
    EXPECT_EQ(many.warnings, one.warnings);
    EXPECT_EQ(many.errors, one.errors);
    EXPECT_EQ(many.records, one.records);
}

using IdentityCase = std::tuple<Source, OutputMode, int>;

class ParallelExport : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ParallelExport, WritesWhatOneThreadWrites)
{
    const auto [source, mode, option] = GetParam();
    Sources sources;
    const QString path = sources.path(source);
    ASSERT_FALSE(path.isEmpty());
    const OptionSet &options = optionSets[option];
    const ExportResult one = exportWith(path, mode, options, 1);
    // SUP/IFO refuses a high-definition frame: both refuse it alike.
    if (one.error.isEmpty()) {
        ASSERT_FALSE(one.files.isEmpty());
    }
    expectSame(one, exportWith(path, mode, options, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelExport,
    ::testing::Combine(::testing::Values(Source::BdFixture, Source::VobSubFixture, Source::DvdSupFixture,
                                         Source::Sample, Source::Xml, Source::BdOfOurWriter),
                       ::testing::Values(OutputMode::VOBSUB, OutputMode::SUP_IFO, OutputMode::SUP_BD, OutputMode::XML),
                       ::testing::Range(0, int(std::size(optionSets)))),
    [](const auto &info) {
        return (sourceName(std::get<0>(info.param)) + QLatin1Char('_') + outputName(std::get<1>(info.param))
                + QLatin1Char('_') + QLatin1String(optionSets[std::get<2>(info.param)].name))
            .toStdString();
    });

TEST(ParallelExportOf, ForcedCaptionsNumbersThemAsOneThreadDoes)
{
    Sources sources;
    const QString path = sources.path(Source::Xml);
    const OptionSet forced{"forced", [](SubtitleProcessor &e) { e.exportForced = true; }, [](SubtitleProcessor &) {}};
    for (OutputMode mode : {OutputMode::VOBSUB, OutputMode::SUP_BD, OutputMode::XML}) {
        const ExportResult one = exportWith(path, mode, forced, 1);
        ASSERT_EQ(one.error, QString());
        EXPECT_EQ(one.log.count(QStringLiteral("Decoding frame")), 2);
        expectSame(one, exportWith(path, mode, forced, 4));
    }
}

// The log of a many-thread export reads in caption order, one decoding line per caption.
TEST(ParallelExportOf, LogKeepsCaptionOrder)
{
    Sources sources;
    const ExportResult many = exportWith(sources.path(Source::BdFixture), OutputMode::VOBSUB, optionSets[1], 6);
    ASSERT_EQ(many.error, QString());
    const QRegularExpression line(QStringLiteral("Decoding frame (\\d+)/(\\d+)"));
    int expected = 1;
    for (auto it = line.globalMatch(many.log); it.hasNext(); ++expected) {
        const QRegularExpressionMatch match = it.next();
        EXPECT_EQ(match.captured(1).toInt(), expected);
    }
    EXPECT_GT(expected, 10);
    // Progress only grows.
    EXPECT_GT(many.progress.size(), 10);
    for (int i = 1; i < many.progress.size(); ++i)
        EXPECT_GT(many.progress[i], many.progress[i - 1]);
}

// Cancel while workers are converting captions ahead: the export stops at the same caption with the
// same text and the same log as on one thread, and leaves no file.
TEST(ParallelExportOf, CancelStopsAtTheCaptionOneThreadStopsAt)
{
    Sources sources;
    const QString path = sources.path(Source::BdFixture);
    const auto cancelHalfway = [](CapturingEngine &cap) {
        QObject::connect(&cap.engine, &SubtitleProcessor::progressDialogValueChanged, &cap.engine,
                         [&cap](int percent) {
                             if (percent >= 50)
                                 cap.engine.active = false;
                         });
    };
    const ExportResult one = exportWith(path, OutputMode::SUP_BD, optionSets[1], 1, cancelHalfway);
    ASSERT_EQ(one.error, QStringLiteral("Cancelled by user!"));
    EXPECT_TRUE(one.files.isEmpty());
    EXPECT_GT(one.log.count(QStringLiteral("Decoding frame")), 0);
    expectSame(one, exportWith(path, OutputMode::SUP_BD, optionSets[1], 4, cancelHalfway));
}

// Captions 3 and 5 cannot be decoded (their images are gone): the export stops with caption 3's
// text, after the log of the captions before it, whatever the workers have done beyond it.
TEST(ParallelExportOf, FirstFailureStopsTheExportWithItsText)
{
    ExportResult results[2];
    for (int run = 0; run < 2; ++run) {
        XmlSource xml;
        const QString path = writeSevenCaptions(xml);
        const auto removeImages = [&xml](CapturingEngine &) {
            QFile::remove(xml.dirPath() + QStringLiteral("/source_0003.png"));
            QFile::remove(xml.dirPath() + QStringLiteral("/source_0005.png"));
        };
        results[run] = exportWith(path, OutputMode::VOBSUB, optionSets[0], run == 0 ? 1 : 4, removeImages);
    }
    EXPECT_EQ(results[0].error, QStringLiteral("File: 'SOURCE/source_0003.png' not found"));
    EXPECT_TRUE(results[0].files.isEmpty());
    EXPECT_EQ(results[0].log.count(QStringLiteral("Decoding frame")), 3);
    expectSame(results[0], results[1]);
}

// After an export the engine shows the last exported caption's conversion, as after one thread.
TEST(ParallelExportOf, LeavesTheLastCaptionsResultsInTheEngine)
{
    Sources sources;
    const QString path = sources.path(Source::DvdSupFixture);
    QImage last[2];
    QVector<int> framePal[2];
    for (int run = 0; run < 2; ++run) {
        CapturingEngine cap;
        QTemporaryDir out;
        ASSERT_EQ(loadStream(cap.engine, path), QString());
        cap.engine.convertResolution = true;
        cap.engine.resolutionTrg = Resolution::NTSC;
        cap.engine.scanSubtitles();
        cap.engine.setOutputMode(OutputMode::VOBSUB);
        cap.engine.exportThreads = run == 0 ? 1 : 3;
        cap.engine.active = true;
        cap.engine.writeSub(out.filePath(QStringLiteral("last.idx")));
        std::unique_ptr<QImage> image(cap.engine.getTrgImage());
        last[run] = *image;
        framePal[run] = cap.engine.trgSubPictureDVD->pal;
    }
    EXPECT_FALSE(last[0].isNull());
    EXPECT_EQ(last[1], last[0]);
    EXPECT_EQ(framePal[1], framePal[0]);
}

// Captions whose objects carry far more run-length data than pixels (codes that write no pixel
// before the rows): what each holds in an export is mostly that data.
QByteArray longDataStream(int captions, int dataBytes)
{
    PgsStreamBuilder b;
    const QByteArray rle = PgsStreamBuilder::emptyRuns(dataBytes / 3) + PgsStreamBuilder::solidRle(64, 16, 1);
    for (int i = 0; i < captions; ++i) {
        const int at = 90000 * (i + 1);
        b.pcs(at, 2 * i, 0x80, true, 0, 0, 100, 900);
        b.pds(at, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
        b.odsInFragments(at, 0, 64, 16, rle, 65000);
        b.end(at);
        b.pcs(at + 45000, 2 * i + 1, 0x00, false);
        b.end(at + 45000);
    }
    return b.bytes;
}

struct BudgetCase {
    const char *name;
    double captionsInBudget;   // the budget, in footprints of one caption
    int threads;
};

void PrintTo(const BudgetCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParallelExportBudget : public ::testing::TestWithParam<BudgetCase> {};

// The export's own bookkeeping: every caption in flight counts by its footprint, which holds its
// run-length data, and the captions in flight never count more than the budget (one that is larger
// alone runs alone).
TEST_P(ParallelExportBudget, HoldsTheCaptionsInFlightWithinIt)
{
    const BudgetCase &c = GetParam();
    constexpr int dataBytes = 600000;
    TempFiles files;
    QTemporaryDir out;
    CapturingEngine cap;
    ASSERT_EQ(loadStream(cap.engine, files.write(QStringLiteral("long.sup"), longDataStream(8, dataBytes))), QString());
    cap.engine.scanSubtitles();
    ASSERT_EQ(cap.engine.getNumFrames(), 8);
    cap.engine.setOutputMode(OutputMode::SUP_BD);
    cap.engine.exportThreads = c.threads;
    const std::int64_t caption = cap.engine.captionFootprint(0).bytes();
    EXPECT_GE(caption, dataBytes);
    const auto budget = std::int64_t(c.captionsInBudget * double(caption));
    cap.engine.exportBudget = budget;
    cap.engine.active = true;
    cap.engine.writeSub(out.filePath(QStringLiteral("out.sup")));
    EXPECT_GE(cap.engine.exportPeakBytes, caption);
    EXPECT_LE(cap.engine.exportPeakBytes, std::max(budget, caption));
    // What was written is every caption, whatever the budget.
    SupBD written(out.filePath(QStringLiteral("out.sup")), &cap.engine);
    written.readAllSupFrames();
    EXPECT_EQ(written.getNumFrames(), 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelExportBudget,
                         ::testing::Values(BudgetCase{"oneCaptionAtATime", 1.5, 4},
                                           BudgetCase{"twoCaptionsAtATime", 2.5, 4},
                                           BudgetCase{"captionLargerThanTheBudget", 0.5, 3},
                                           BudgetCase{"roomForAll", 20.0, 6}),
                         [](const auto &info) { return std::string(info.param.name); });

// A caption decoded apart is what decode makes of it, and leaves the stream and its records alone.
TEST(DecodeCaption, GivesWhatDecodeGivesAndTouchesNothing)
{
    Sources sources;
    for (Source source : {Source::BdFixture, Source::VobSubFixture, Source::DvdSupFixture, Source::Xml}) {
        SCOPED_TRACE(sourceName(source).toStdString());
        SubtitleProcessor engine(nullptr, nullptr, false);
        ASSERT_EQ(loadStream(engine, sources.path(source)), QString());
        Substream &stream = *engine.substream;
        for (int i = stream.getNumFrames() - 1; i >= 0; i -= 3) {
            const QString before = recordText(*stream.getSubPicture(i));
            const Bitmap *current = stream.getBitmap();
            const DecodedCaption apart = stream.decodeCaption(i);
            EXPECT_EQ(recordText(*stream.getSubPicture(i)), before) << i;
            EXPECT_EQ(stream.getBitmap(), current) << i;
            stream.decode(i);
            const SubPicture &record = *stream.getSubPicture(i);
            EXPECT_EQ(apart.primaryColorIndex, stream.getPrimaryColorIndex()) << i;
            EXPECT_EQ(apart.palette->getColors(), stream.getPalette()->getColors()) << i;
            EXPECT_EQ(apart.bitmap->getImage(*apart.palette), stream.getBitmap()->getImage(*stream.getPalette())) << i;
            if (apart.imageArea) {
                EXPECT_EQ(*apart.imageArea, QRect(record.getXOffset(), record.getYOffset(), record.getImageWidth(),
                                                  record.getImageHeight()))
                    << i;
            }
        }
        EXPECT_THROW(stream.decodeCaption(stream.getNumFrames()), QString);
    }
}

} // namespace
