// End-to-end tests of the export: every source kind to every target kind, read back with our own readers.
#include "engine/SubtitleProcessor.h"

#include <cstdint>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/Substream.h"
#include "core/TimeUtil.h"
#include "EngineTestSupport.h"
#include "streams/hd/SupBD.h"
#include "support/FileSizeLimit.h"
#include "support/HdDvdPacket.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"

namespace {

// Drives the export from loaded source to written files and judges it from outside: by loading the
// result into a second engine, by comparing the folder before and after, or by the error text. The
// usual path is load, scanSubtitles to build the target list, setOutputMode, active set to true,
// then writeSub, which throws a QString on failure; createSubtitleStream runs the same export and
// hands that text on through a signal. Options that shape the target list, such as the resolution,
// have to be set before scanSubtitles. Expected positions, times and numbers are worked out from
// the target list or from the fixed captions made here.
const QRgb white = qRgba(255, 255, 255, 255);
const QRgb dark = qRgba(40, 40, 40, 255);

// A PAL caption list of five captions, the second and the fourth forced.
QString writeFiveCaptions(XmlSource &source)
{
    // With i = 0 this gives a white 60x20 image at (100,480) from 1 s to 2 s and 12 frames; with i
    // = 1 a dark 70x21 image at (120,40) from 3 s, forced. Even indices sit at the bottom of the
    // screen and odd ones at the top. Later tests depend on these sizes and places: the third
    // caption, for example, is the 80x22 image named in an expected error text.
    for (int i = 0; i < 5; ++i) {
        const QImage image = solidImage(60 + 10 * i, 20 + i, i % 2 ? dark : white);
        source.add(image, 100 + 20 * i, i % 2 ? 40 : 480, QStringLiteral("00:00:%1:00").arg(2 * i + 1, 2, 10, QLatin1Char('0')),
                   QStringLiteral("00:00:%1:12").arg(2 * i + 2, 2, 10, QLatin1Char('0')), i == 1 || i == 3);
    }
    // The path points into the temporary folder that source owns, so the XmlSource has to outlive
    // each engine that still reads its images.
    return source.write();
}

// An HD-DVD SUP file of solid captions: each packet's two fields carry one "rest of the line" run
// of colour 1 per row; a palette with entry 1 white, a show and a stop command.
QByteArray hdDvdCaption(int w, int h, int x, int y, uint32_t pts)
{
    // One row: flag 1, colour 1 in the 2-bit form (0, 01), flag 1, length 0 (rest of the line).
    const auto field = [](int rows) {
        // Each row takes two bytes, so a field of 20 rows is 40 bytes long. The run reaches to the
        // end of the line by itself, which is why the width plays no part here.
        QByteArray b;
        for (int r = 0; r < rows; ++r) {
            b.append(char(0x98));   // 1 0 01 1 000
            b.append(char(0x00));   // 0000 then padding to the byte
        }
        // A caption one row high has no row for its second field (h / 2 = 0); that field then gets
        // a single zero byte, so that no field is handed on empty.
        return b.isEmpty() ? QByteArray(1, '\0') : b;
    };
    // Entry 0 is given alpha 0 and entry 1 alpha 255. Both chroma values are the neutral 128, so
    // the two entries differ in brightness alone.
    const QByteArray colours = hddvd::paletteCommand({{16, 128, 128}, {235, 128, 128}}) + hddvd::alphaCommand({0, 255});
    // The rows are split between the two interlaced fields, and the first takes the extra one when
    // the height is odd: 41 rows become 21 and 20.
    return hddvd::captionPacket(pts, {field((h + 1) / 2), field(h / 2)}, colours, x, y, w, h, 10, 200).bytes();
}

// Joins three packets into one stream: 300x40 at (500,900) after 1 s, 340x42 at (510,500) after 3
// s and 380x44 at (520,900) after 5 s. The times are in ticks of a 90 kHz clock, so 90000 * (2 * i
// + 1) gives 90000, 270000 and 450000. The file lies in the caller's folder and lasts as long as
// that does.
QString writeHdDvd(const QTemporaryDir &dir)
{
    QByteArray data;
    for (int i = 0; i < 3; ++i)
        data += hdDvdCaption(300 + 40 * i, 40 + 2 * i, 500 + 10 * i, 900 - 400 * (i % 2), uint32_t(90000 * (2 * i + 1)));
    const QString path = dir.filePath(QStringLiteral("hddvd.sup"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    // The QFile is closed when the function returns, which flushes the data, so the reader that
    // gets this path finds the whole stream.
    return path;
}

// One way through the exporter. The target and the file read back may differ, because the export
// derives its file names from the base name: given out.sup, a SUP/IFO export also writes out.ifo,
// and that is the file to load again.
struct RoundTripCase {
    const char *name;
    const char *source;   // interop file, or "xml" / "hddvd" for a stream written here
    OutputMode output;
    const char *target;   // file name given to the export
    const char *readBack; // the file our reader loads again
    bool toPal;           // convert the resolution to PAL
};

// The high definition sources are converted to PAL for the two DVD targets, whose frame has to be
// that small; bdToBdPal converts for a Blu-ray target as well. The target out.en.xml has a second
// dot in its name, which checks that just the last suffix is taken as the extension.
const RoundTripCase roundTripCases[] = {
    {"bdToSubIdx", "pgs1080_imggen.sup", OutputMode::VOBSUB, "out.idx", "out.idx", true},
    {"bdToSupIfo", "pgs1080_imggen.sup", OutputMode::SUP_IFO, "out.sup", "out.ifo", true},
    {"bdToBd", "pgs1080_imggen.sup", OutputMode::SUP_BD, "out.sup", "out.sup", false},
    {"bdToXml", "pgs1080_imggen.sup", OutputMode::XML, "out.xml", "out.xml", false},
    {"bdToBdPal", "pgs1080_imggen.sup", OutputMode::SUP_BD, "out.sup", "out.sup", true},
    {"vobSubToSubIdx", "pal_spumux_ffenc.idx", OutputMode::VOBSUB, "out.sub", "out.idx", false},
    {"vobSubToSupIfo", "pal_spumux_ffenc.idx", OutputMode::SUP_IFO, "out.sup", "out.ifo", false},
    {"vobSubToBd", "pal_spumux_ffenc.idx", OutputMode::SUP_BD, "out.sup", "out.sup", false},
    {"vobSubToXml", "pal_spumux_ffenc.idx", OutputMode::XML, "out.xml", "out.xml", false},
    {"dvdSupToSubIdx", "pal_spumux.sup", OutputMode::VOBSUB, "out.idx", "out.idx", false},
    {"dvdSupToSupIfo", "pal_spumux.sup", OutputMode::SUP_IFO, "out.sup", "out.ifo", false},
    {"dvdSupToBd", "pal_spumux.sup", OutputMode::SUP_BD, "out.sup", "out.sup", false},
    {"dvdSupToXml", "pal_spumux.sup", OutputMode::XML, "out.xml", "out.xml", false},
    {"xmlToSubIdx", "xml", OutputMode::VOBSUB, "out.idx", "out.idx", false},
    {"xmlToSupIfo", "xml", OutputMode::SUP_IFO, "out.sup", "out.ifo", false},
    {"xmlToBd", "xml", OutputMode::SUP_BD, "out.sup", "out.sup", false},
    {"xmlToXml", "xml", OutputMode::XML, "out.en.xml", "out.en.xml", false},
    {"hdDvdToSubIdx", "hddvd", OutputMode::VOBSUB, "out.idx", "out.idx", true},
    {"hdDvdToSupIfo", "hddvd", OutputMode::SUP_IFO, "out.ifo", "out.ifo", true},
    {"hdDvdToBd", "hddvd", OutputMode::SUP_BD, "out.sup", "out.sup", false},
    {"hdDvdToXml", "hddvd", OutputMode::XML, "out.xml", "out.xml", false},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The target list of the exporting engine is the yardstick: after the export, each caption that
// the second engine loads is compared with the target caption of the same index. Nothing is
// compared with the source, since a conversion may have scaled and moved the captions.
TEST_P(RoundTrip, WritesEveryCaptionWhereTheTargetListPutsIt)
{
    const RoundTripCase &c = GetParam();
    // The three folders are declared before the engines and so are removed after them; the source
    // and target files exist for as long as an engine may read them. For the other source kinds
    // xml stays empty and is never written.
    XmlSource xml;
    QTemporaryDir out;
    QTemporaryDir in;
    const QLatin1String kind(c.source);
    const QString sourcePath = kind == QLatin1String("xml") ? writeFiveCaptions(xml)
        : kind == QLatin1String("hddvd")                    ? writeHdDvd(in)
                                                            : interopPath(c.source);

    SubtitleProcessor engine(nullptr, nullptr, false);
    // loadStream returns the error text, so an empty string stands for success.
    ASSERT_EQ(loadStream(engine, sourcePath), QString());
    // The hand-made stream shares its .sup extension with the Blu-ray and DVD streams. The input
    // mode and the caption count prove that it was recognised as HD-DVD and not misread as
    // something else, which would make the rest of the test meaningless.
    if (kind == QLatin1String("hddvd")) {
        ASSERT_EQ(engine.inputMode, InputMode::SUP_HD);
        ASSERT_EQ(engine.getNumFrames(), 3);
    }
    // Has to come before scanSubtitles, which builds the target list with these settings. The
    // target resolution is set in each case but takes effect just where convertResolution is true.
    engine.convertResolution = c.toPal;
    engine.resolutionTrg = Resolution::PAL;
    engine.scanSubtitles();
    engine.setOutputMode(c.output);
    // The export takes an inactive engine for a cancelled one: with false here writeSub would
    // throw "Cancelled by user!".
    engine.active = true;
    engine.writeSub(out.filePath(QLatin1String(c.target)));

    const int count = engine.getNumFrames();
    ASSERT_GT(count, 0);
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, out.filePath(QLatin1String(c.readBack))), QString());
    // Equal counts are needed before the loop, which uses one index for both lists.
    ASSERT_EQ(reader.getNumFrames(), count);
    // The IDX file keeps whole milliseconds, the XML file whole frames; the others keep ticks.
    const int tolerance = c.output == OutputMode::VOBSUB ? 45
        : c.output == OutputMode::XML                    ? int(90000 / engine.fpsTrg / 2)
                                                         : 0;
    for (int i = 0; i < count; ++i) {
        const SubPicture &written = *engine.getSubPictureTrg(i);
        const SubPicture &read = *reader.getSubPictureSrc(i);
        // A start time in the target list already lies on the frame grid of the target rate, so
        // rounding it again must change nothing. That makes it a fair reference for the time read
        // back.
        EXPECT_EQ(SubtitleProcessor::syncTimePTS(written.startTime, engine.fpsTrg), written.startTime) << i;
        // At 90 ticks per millisecond the 45 allowed for SUB/IDX are half a millisecond. For XML
        // at 25 frames per second a frame is 90000 / 25 = 3600 ticks, so half a frame is 1800. The
        // remaining formats must match to the tick.
        EXPECT_NEAR(read.startTime, written.startTime, tolerance) << i;
        EXPECT_EQ(read.width, written.width) << i;
        EXPECT_EQ(read.height, written.height) << i;
        // Loading decoded the first XML caption, which crops it to its visible pixels.
        if (c.output == OutputMode::SUP_BD || (c.output == OutputMode::XML && i > 0)) {
            // The exact box is compared for the targets that state it in the file. DVD captions
            // are left to the check after this loop, which allows for cropping.
            EXPECT_EQ(read.getXOffset(), written.getXOffset()) << i;
            EXPECT_EQ(read.getYOffset(), written.getYOffset()) << i;
            EXPECT_EQ(read.getImageWidth(), written.getImageWidth()) << i;
            EXPECT_EQ(read.getImageHeight(), written.getImageHeight()) << i;
        }
    }
    // Decoded, a DVD caption shows its visible part inside the box the target list gave it.
    for (int i : {0, count - 1}) {
        // Decoding is done for its effect on the source caption, whose offsets and size then
        // describe the visible part; it has to run before they are read below. The returned image
        // belongs to the caller, and the unique_ptr frees it.
        std::unique_ptr<QImage> image(reader.decodeSrcImage(i));
        const SubPicture &written = *engine.getSubPictureTrg(i);
        const SubPicture &read = *reader.getSubPictureSrc(i);
        EXPECT_GE(read.getXOffset(), written.getXOffset()) << i;
        EXPECT_GE(read.getYOffset(), written.getYOffset()) << i;
        // Right edge against right edge: the offset plus the width read back may not pass that of
        // the target caption. Together with the left and top checks this holds the visible part
        // inside the box, whatever was cropped.
        EXPECT_LE(read.getXOffset() + read.getImageWidth(), written.getXOffset() + written.getImageWidth()) << i;
        EXPECT_LE(read.getYOffset() + read.getImageHeight(), written.getYOffset() + written.getImageHeight()) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(roundTripCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Keeps the source files and the exported files in separate folders, so a test can list the whole
// target folder and see nothing but what the export left there. cap is declared last and thus
// destroyed first, while both folders still exist.
class Export : public ::testing::Test {
protected:
    // Loads the five captions and leaves the engine ready to export; the caller still has to
    // choose the output mode. A failed ASSERT in here ends this helper but not the test that
    // called it. A test that loads another source afterwards has to scan again.
    void loadFive()
    {
        ASSERT_EQ(loadStream(cap.engine, writeFiveCaptions(source)), QString());
        cap.engine.scanSubtitles();
        cap.engine.active = true;
    }
    // Builds a path and creates nothing, so it also serves for files that are expected to be
    // absent.
    QString target(const QString &name) const { return out.filePath(name); }

    XmlSource source;
    QTemporaryDir out;
    CapturingEngine cap;
};

// One target format with the file that is loaded again. The export itself is given forced.sup in
// each case, so the other extensions have to come from the output mode.
struct ForcedCase {
    const char *name;
    OutputMode output;
    const char *readBack;
};

const ForcedCase forcedCases[] = {
    {"subIdx", OutputMode::VOBSUB, "forced.idx"},
    {"supIfo", OutputMode::SUP_IFO, "forced.ifo"},
    {"bd", OutputMode::SUP_BD, "forced.sup"},
    {"xml", OutputMode::XML, "forced.xml"},
};

class ForcedOnly : public Export, public ::testing::WithParamInterface<ForcedCase> {};

// Captions 2 and 4 of the five are forced. They have to come out as 1 and 2 in the log, in the
// image names and in the Blu-ray composition numbers, without gaps for the captions left out.
TEST_P(ForcedOnly, WritesTheForcedCaptionsNumberedFromOne)
{
    loadFive();
    cap.engine.setOutputMode(GetParam().output);
    cap.engine.exportForced = true;
    // Drops what loading and scanning logged, so the checks below see the lines of the export
    // alone.
    cap.lines.clear();
    cap.engine.writeSub(target(QStringLiteral("forced.sup")));
    const QString log = cap.log();
    EXPECT_TRUE(log.contains(QStringLiteral("Decoding frame 1/2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Decoding frame 2/2")));
    EXPECT_FALSE(log.contains(QStringLiteral("Decoding frame 3/")));

    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, target(QLatin1String(GetParam().readBack))), QString());
    ASSERT_EQ(reader.getNumFrames(), 2);
    // The two captions read back are matched with indices 1 and 3 of the target list, the forced
    // ones. The 45 ticks, half a millisecond, cover the rounding in the IDX file.
    EXPECT_NEAR(reader.getSubPictureSrc(0)->startTime, cap.engine.getSubPictureTrg(1)->startTime, 45);
    EXPECT_NEAR(reader.getSubPictureSrc(1)->startTime, cap.engine.getSubPictureTrg(3)->startTime, 45);
    if (GetParam().output == OutputMode::SUP_BD) {
        // The composition number grows by two for each caption written: the first forced one gets
        // 0, the second 2. Counting by position in the full list would give 2 and 6 instead.
        EXPECT_EQ(cap.engine.getSubPictureTrg(1)->compNum, 0);
        EXPECT_EQ(cap.engine.getSubPictureTrg(3)->compNum, 2);
    }
    if (GetParam().output == OutputMode::XML) {
        EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("forced_0001.png"))));
        EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("forced_0002.png"))));
        EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("forced_0003.png"))));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ForcedOnly, ::testing::ValuesIn(forcedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With the third of five captions excluded, four are left: the progress runs to 4/4, and the
// images are numbered 1 to 4 with no hole at the third place.
TEST_F(Export, ExcludedCaptionGetsNoNumberButCountsInTheProgress)
{
    loadFive();
    cap.engine.getSubPictureTrg(2)->exclude = true;
    cap.engine.setOutputMode(OutputMode::XML);
    cap.lines.clear();
    // The name ends in .sup although XML is written: the last suffix is replaced and the ".en"
    // before it stays, in the XML file's name as well as in the images'.
    cap.engine.writeSub(target(QStringLiteral("movie.en.sup")));
    EXPECT_TRUE(cap.log().contains(QStringLiteral("Decoding frame 4/4")));
    // The images carry the names the XML gives them.
    EXPECT_TRUE(QFileInfo::exists(target(QStringLiteral("movie.en.xml"))));
    const QString xml = QString::fromUtf8(readFile(target(QStringLiteral("movie.en.xml"))));
    // Numbers are padded to four digits. Each name is looked for twice, as a file and as the text
    // of an element in the XML, so that the two cannot drift apart.
    for (int n = 1; n <= 4; ++n) {
        const QString png = QStringLiteral("movie.en_%1.png").arg(n, 4, 10, QLatin1Char('0'));
        EXPECT_TRUE(QFileInfo::exists(target(png))) << qPrintable(png);
        EXPECT_TRUE(xml.contains(QStringLiteral(">%1<").arg(png))) << qPrintable(png);
    }
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("movie.en_0005.png"))));
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, target(QStringLiteral("movie.en.xml"))), QString());
    EXPECT_EQ(reader.getNumFrames(), 4);
}

TEST_F(Export, IndexNamesWhereEachCaptionsPacksBegin)
{
    loadFive();
    cap.engine.getSubPictureTrg(1)->exclude = true;
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    cap.engine.writeSub(target(QStringLiteral("pos.idx")));
    const QByteArray sub = readFile(target(QStringLiteral("pos.sub")));
    QVector<qint64> positions;
    for (const QByteArray &line : readFile(target(QStringLiteral("pos.idx"))).split('\n')) {
        // The value begins nine characters further on, the length of "filepos: ". Lines without a
        // timestamp, such as the header, are passed over.
        const int at = line.indexOf("filepos: ");
        if (line.startsWith("timestamp: ") && at > 0)
            positions << line.mid(at + 9).trimmed().toLongLong(nullptr, 16);
    }
    ASSERT_EQ(positions.size(), 4);
    EXPECT_EQ(positions[0], 0);
    for (int k = 0; k < positions.size(); ++k) {
        // The data is made of packs of 2048 bytes, so a caption can begin at a multiple of that
        // size and nowhere else.
        EXPECT_EQ(positions[k] % 2048, 0) << k;
        // Each position is a pack start of a new caption's first packet.
        ASSERT_LT(positions[k], sub.size()) << k;
        // 00 00 01 BA is the start code of an MPEG pack. The length 4 has to be given, since a
        // byte array made from the literal alone would end at its first zero byte.
        EXPECT_EQ(sub.mid(int(positions[k]), 4), QByteArray("\x00\x00\x01\xba", 4)) << k;
        if (k > 0) {
            // Strictly rising: two captions never share a pack, and the index follows the order of
            // the data.
            EXPECT_GT(positions[k], positions[k - 1]) << k;
        }
    }
}

// A cancel is a failure like any other: the earlier files stay as they were, no new one appears.
TEST_F(Export, CancelBeforeTheFirstCaptionLeavesTheFolderAsItWas)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    ASSERT_TRUE(writeFile(target(QStringLiteral("cancel.sub")), QByteArray("earlier sub")));
    // Hidden entries are listed too, because the export collects its files in a hidden folder
    // before moving them; one left behind would be found here.
    const QStringList before = QDir(QFileInfo(target(QStringLiteral("cancel.sub"))).absolutePath())
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Comes after loadFive, which sets active to true. The export then finds itself cancelled at
    // its first poll.
    cap.engine.active = false;
    try {
        cap.engine.writeSub(target(QStringLiteral("cancel.idx")));
        FAIL() << "no error";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("Cancelled by user!"));
    }
    EXPECT_EQ(readFile(target(QStringLiteral("cancel.sub"))), QByteArray("earlier sub"));
    EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("cancel.idx"))));
    EXPECT_EQ(QDir(QFileInfo(target(QStringLiteral("cancel.sub"))).absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              before);
}

// A cancel that comes after the last caption's poll (while that caption converts, or while the
// index is written) stops the export all the same, before it moves a file: the earlier files of
// every name it writes stay as they were.
struct LateCancelCase {
    // The cancel is tied to a log line and not to a time, so it comes at the same point of the
    // export in each run. The texts end in a line break because they are compared with the end of
    // the logged text, which includes it.
    const char *name;
    OutputMode output;
    const char *target;
    const char *cancelAt;   // the end of the log line at which the cancel comes
};

class LateCancel : public Export, public ::testing::WithParamInterface<LateCancelCase> {};

TEST_P(LateCancel, LeavesEveryEarlierFileAsItWas)
{
    const LateCancelCase &c = GetParam();
    loadFive();
    cap.engine.setOutputMode(c.output);
    // Asks the engine for the names this target will write and puts an earlier file under each,
    // with its own name as content. A swapped or replaced file would then differ in the
    // comparison. The output mode has to be set first, since the names depend on it.
    for (const QString &name : cap.engine.exportFileNames(target(QString::fromUtf8(c.target))))
        ASSERT_TRUE(writeFile(name, "earlier " + QFileInfo(name).fileName().toUtf8()));
    const QMap<QString, QByteArray> before = folderState(out.path());
    const QString cancelAt = QString::fromUtf8(c.cancelAt);
    int cancels = 0;
    // The slot clears active while writeSub is still running, which is how a user's cancel reaches
    // the export. It is connected after loading, so no line of the load can set it off.
    QObject::connect(&cap.engine, &SubtitleProcessor::printText, &cap.engine, [&](const QString &text) {
        if (text.endsWith(cancelAt)) {
            cap.engine.active = false;
            ++cancels;
        }
    });

    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(target(QString::fromUtf8(c.target))); }),
              QStringLiteral("Cancelled by user!"));
    // Exactly one line matched, so the cancel came at the intended place: "late.idx" with its line
    // break, for instance, fits the line about the index alone.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(folderState(out.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, LateCancel, ::testing::Values(
    LateCancelCase{"subIdxAtTheLastCaption", OutputMode::VOBSUB, "late.idx", "Decoding frame 5/5\n"},
    LateCancelCase{"subIdxAtTheIndex", OutputMode::VOBSUB, "late.idx", "late.idx\n"},
    LateCancelCase{"supIfoAtTheIfo", OutputMode::SUP_IFO, "late.ifo", "late.ifo\n"},
    LateCancelCase{"bluRayAtTheLastCaption", OutputMode::SUP_BD, "late.sup", "Decoding frame 5/5\n"},
    LateCancelCase{"xmlAtTheLastCaption", OutputMode::XML, "late.xml", "Decoding frame 5/5\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// Records the signals in one list in the order they arrive, so the test covers their sequence as
// well as their texts.
TEST_F(Export, SlotReportsInOrderAndPassesTheError)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::SUP_BD);
    // createSubtitleStream has no parameter for the target; it takes the path from this member.
    cap.engine.fileName = target(QStringLiteral("slot.sup"));
    QStringList order;
    QObject::connect(&cap.engine, &SubtitleProcessor::progressDialogTitleChanged,
                     [&](const QString &t) { order << QStringLiteral("title ") + t; });
    QObject::connect(&cap.engine, &SubtitleProcessor::progressDialogTextChanged,
                     [&](const QString &t) { order << QStringLiteral("text ") + t; });
    QObject::connect(&cap.engine, &SubtitleProcessor::progressDialogVisibilityChanged,
                     [&](bool v) { order << QStringLiteral("visible %1").arg(v); });
    QObject::connect(&cap.engine, &SubtitleProcessor::writingSubtitleFinished,
                     [&](const QString &e) { order << QStringLiteral("finished '%1'").arg(e); });
    cap.engine.createSubtitleStream();
    // The dialog gets its title and text before it is shown, and is hidden before the end is
    // reported. The empty text in the last entry stands for success.
    EXPECT_EQ(order, (QStringList{"title Exporting", "text Exporting SUP(BD)", "visible 1", "visible 0",
                                  "finished ''"}));
    EXPECT_GT(QFileInfo(target(QStringLiteral("slot.sup"))).size(), 0);

    order.clear();
    cap.engine.active = false;
    cap.engine.createSubtitleStream();
    // The fifth signal is the end report again, now with the reason. The error leaves the slot as
    // a signal argument and not as an exception. value(4) gives an empty string if fewer signals
    // came, so the test then fails instead of crashing.
    EXPECT_EQ(order.value(4), QStringLiteral("finished 'Cancelled by user!'"));
}

// The palette text is written next to the SUP/IFO files. For the Blu-ray and XML targets the
// option stays on and must have no effect.
TEST_F(Export, PgcEditPaletteIsWrittenForDvdTargetsOnly)
{
    loadFive();
    cap.engine.writePGCEditPal = true;
    cap.engine.setOutputMode(OutputMode::SUP_IFO);
    cap.engine.writeSub(target(QStringLiteral("pal.sup")));
    const QByteArray text = readFile(target(QStringLiteral("pal.txt")));
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 18);   // 17 lines and the empty rest after the last line end
    EXPECT_EQ(lines[0], QByteArray("# Palette file for PGCEdit - colors given as R,G,B components (0..255)"));
    // The heading takes the first line, so colour k stands in lines[k + 1]; the last one, colour
    // 15, is in lines[16].
    EXPECT_EQ(lines[1], QByteArray("Color 0=0, 0, 0"));
    EXPECT_EQ(lines[2], QByteArray("Color 1=240, 240, 240"));
    EXPECT_EQ(lines[7], QByteArray("Color 6=250, 51, 51"));
    EXPECT_EQ(lines[16], QByteArray("Color 15=17, 187, 187"));

    for (OutputMode mode : {OutputMode::SUP_BD, OutputMode::XML}) {
        cap.engine.setOutputMode(mode);
        cap.engine.writeSub(target(QStringLiteral("hd.sup")));
        EXPECT_FALSE(QFileInfo::exists(target(QStringLiteral("hd.txt"))));
    }
}

// The list is in the order in which the engine names the files: data or images first, then the
// index, then the palette text. That order is compared too, so a new file has to be entered at its
// proper place.
struct NamesCase {
    const char *name;
    OutputMode output;
    bool forcedOnly;
    QStringList files;   // relative to the target folder
};

const NamesCase namesCases[] = {
    {"subIdx", OutputMode::VOBSUB, false, {"all.sub", "all.idx", "all.txt"}},
    {"supIfo", OutputMode::SUP_IFO, false, {"all.sup", "all.ifo", "all.txt"}},
    {"bd", OutputMode::SUP_BD, false, {"all.sup"}},
    {"xml", OutputMode::XML, false,
     {"all_0001.png", "all_0002.png", "all_0003.png", "all_0004.png", "all_0005.png", "all.xml"}},
    {"xmlForced", OutputMode::XML, true, {"all_0001.png", "all_0002.png", "all.xml"}},
};

class ExportNames : public Export, public ::testing::WithParamInterface<NamesCase> {};

// The names the window and the command line ask for are the files the export writes, no more.
TEST_P(ExportNames, AreTheFilesTheExportWrites)
{
    // The palette option is switched on for each case; the Blu-ray and XML lists have no .txt,
    // which shows that the naming applies the same restriction as the writing. Mode and options
    // have to be set before the names are asked for.
    loadFive();
    cap.engine.writePGCEditPal = true;
    cap.engine.exportForced = GetParam().forcedOnly;
    cap.engine.setOutputMode(GetParam().output);
    const QString fileName = target(QStringLiteral("all.idx"));
    QStringList wanted;
    for (const QString &file : GetParam().files)
        wanted << target(file);
    // The prediction is checked before the export runs, so it cannot be based on files that
    // already exist.
    EXPECT_EQ(cap.engine.exportFileNames(fileName), wanted);

    cap.engine.writeSub(fileName);
    QStringList written = QDir(out.path()).entryList(QDir::Files);
    for (QString &file : written)
        file = target(file);
    // Both lists are sorted because the folder is listed by name, whereas the engine names files
    // in its own order.
    written.sort();
    wanted.sort();
    EXPECT_EQ(written, wanted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportNames, ::testing::ValuesIn(namesCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Export, PgcEditPaletteOfAVobSubKeepsTheImportedColours)
{
    ASSERT_EQ(loadStream(cap.engine, interopPath("pal_spumux_ffenc.idx")), QString());
    cap.engine.scanSubtitles();
    cap.engine.active = true;
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    cap.engine.writePGCEditPal = true;
    // Changes one colour after the load, in the palette that came with the source. Finding it in
    // the text proves that the export writes this palette and not a fixed default.
    cap.engine.importedDVDPalette->setARGB(5, qRgba(255, 0, 0, 255));
    cap.engine.writeSub(target(QStringLiteral("vob.idx")));
    const QList<QByteArray> lines = readFile(target(QStringLiteral("vob.txt"))).split('\n');
    ASSERT_GT(lines.size(), 6);
    // Colour 5 is on the seventh line, behind the heading and colours 0 to 4.
    EXPECT_EQ(lines[6], QByteArray("Color 5=255, 0, 0"));
}

// Two ways to be left with no caption: a forced-only export without a forced caption, and a list
// whose captions are all excluded. Each has its own text.
struct RefusalCase {
    const char *name;
    bool forcedOnly;
    bool excludeAll;
    const char *text;
};

const RefusalCase refusalCases[] = {
    {"forcedOnlyWithoutForced", true, false, "No forced subtitles found."},
    {"everyCaptionExcluded", false, true, "No subtitles to export: every caption is excluded."},
};

class NothingToExport : public Export, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(NothingToExport, ThrowsBeforeAnyFileIsTouched)
{
    loadFive();
    for (int i = 0; i < cap.engine.getNumFrames(); ++i) {
        // Clears the forced flag in both cases, in the target list, since that is what the export
        // looks at here. In the first case this alone empties the selection.
        cap.engine.getSubPictureTrg(i)->isForced = false;
        cap.engine.getSubPictureTrg(i)->exclude = GetParam().excludeAll;
    }
    cap.engine.exportForced = GetParam().forcedOnly;
    QFile existing(target(QStringLiteral("keep.sub")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("precious");
    existing.close();
    // Runs all four modes against one folder. For SUB/IDX the existing keep.sub is itself a
    // target; for the others it is a neighbour that must be left alone.
    for (OutputMode mode : {OutputMode::VOBSUB, OutputMode::SUP_IFO, OutputMode::SUP_BD, OutputMode::XML}) {
        cap.engine.setOutputMode(mode);
        try {
            cap.engine.writeSub(target(QStringLiteral("keep.sub")));
            ADD_FAILURE() << "no error";
        } catch (const QString &text) {
            EXPECT_EQ(text, QLatin1String(GetParam().text));
        }
    }
    EXPECT_EQ(readFile(target(QStringLiteral("keep.sub"))), QByteArray("precious"));
    // Checks that no new file appeared under another name, which the comparison of the old content
    // would not reveal.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.sub")});
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingToExport, ::testing::ValuesIn(refusalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Captions that forcing all of them made forced are forced captions to the window's export; the
// command line counts those of the source, as it always has, and a source without one has none.
TEST_F(Export, ForcingAllGivesTheForcedOnlyExportItsCaptionsOutsideACommandLineRun)
{
    ASSERT_EQ(loadStream(cap.engine, interopPath("pgs1080_imggen.sup")), QString());
    // The rest depends on this: the source itself has no forced caption, so a forced one can come
    // from forceAll alone.
    ASSERT_EQ(cap.engine.getNumForcedFrames(), 0);
    // Set before scanSubtitles, which passes the forcing on to the target captions.
    cap.engine.forceAll = ForceAll::SET;
    cap.engine.scanSubtitles();
    cap.engine.active = true;
    cap.engine.exportForced = true;
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    const QString idx = target(QStringLiteral("forced.idx"));

    cap.engine.cliMode = true;
    // exportRefusal answers in advance with the text that writeSub throws for the same reason, so
    // a caller can ask without starting an export.
    EXPECT_EQ(cap.engine.exportRefusal(idx), QStringLiteral("No forced subtitles found."));
    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(idx); }), QStringLiteral("No forced subtitles found."));
    EXPECT_FALSE(QFileInfo::exists(idx));

    // Nothing is loaded or scanned again: the same target list is refused with cliMode on and
    // exported with it off.
    cap.engine.cliMode = false;
    EXPECT_EQ(cap.engine.exportRefusal(idx), QString());
    cap.engine.writeSub(idx);
    // The index has one timestamp line per caption, so the count shows that the forced-only export
    // took the whole list.
    EXPECT_EQ(readFile(idx).count("timestamp: "), cap.engine.getNumFrames());
}

TEST_F(Export, TargetThatIsTheSourceIsRefused)
{
    // Written by our own writer first, then loaded and exported onto itself.
    loadFive();
    cap.engine.setOutputMode(OutputMode::SUP_BD);
    const QString bd = target(QStringLiteral("self.sup"));
    cap.engine.writeSub(bd);
    // Read before the file becomes the source, as the reference for the check that the refused
    // exports did not touch it.
    const QByteArray before = readFile(bd);
    ASSERT_EQ(loadStream(cap.engine, bd), QString());
    cap.engine.scanSubtitles();
    cap.engine.active = true;
    QFile::link(bd, target(QStringLiteral("alias.sup")));
    // Three ways to the same file: its own name, a symbolic link to it, and self.idx, which a
    // Blu-ray export turns into self.sup. Comparing the given name with the source's would catch
    // the first alone.
    for (const QString &name : {bd, target(QStringLiteral("alias.sup")), target(QStringLiteral("self.idx"))}) {
        try {
            cap.engine.writeSub(name);
            ADD_FAILURE() << qPrintable(name);
        } catch (const QString &text) {
            EXPECT_TRUE(text.contains(QStringLiteral("is a file of the loaded source"))) << qPrintable(text);
        }
    }
    EXPECT_EQ(readFile(bd), before);
    // Another format of the same base name is another file.
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    // In SUB/IDX mode the name self.sup leads to self.sub and self.idx, neither of which belongs
    // to the source, so the export may run although the name passed in is the source's.
    EXPECT_NO_THROW(cap.engine.writeSub(bd));
}

TEST_F(Export, XmlTargetOverTheSourceImagesIsRefused)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::XML);
    // source.xml is the default name under which XmlSource writes, so this path is the file that
    // loadFive has just loaded.
    const QString sourceXml = source.dirPath() + QStringLiteral("/source.xml");
    const QByteArray before = readFile(sourceXml);
    EXPECT_THROW(cap.engine.writeSub(sourceXml), QString);
    // The extension given does not matter: the XML name is derived from the base name.
    EXPECT_THROW(cap.engine.writeSub(source.dirPath() + QStringLiteral("/source.sup")), QString);
    EXPECT_EQ(readFile(sourceXml), before);
}

// Every image an event is composed of is a file of the source: an export whose first image would
// take the name of one of them, the top line's or the bottom line's, is refused, and that image
// stays as it was.
class ComposedXmlSource : public Export, public ::testing::WithParamInterface<int> {};

// The parameter says which of the two images gets the clashing name: 0 the upper one, 1 the lower.
// A source check that looked at just the first image of an event would pass the first case and
// fail the second.
TEST_P(ComposedXmlSource, ExportOverAnyOfItsImagesIsRefused)
{
    // Just the folder of the fixture's source is used; its own caption list is not written in this
    // test.
    const QDir folder(source.dirPath());
    // The name an export to copy.xml gives its first image.
    QStringList names{QStringLiteral("top.png"), QStringLiteral("bottom.png")};
    names[GetParam()] = QStringLiteral("copy_0001.png");
    ASSERT_TRUE(solidImage(60, 20, white).save(folder.filePath(names[0]), "PNG"));
    ASSERT_TRUE(solidImage(80, 24, dark).save(folder.filePath(names[1]), "PNG"));
    const QString xml = folder.filePath(QStringLiteral("two.xml"));
    // The sizes in the two Graphic elements match the images saved above. Both belong to one
    // event, so loading gives a single caption made of two files.
    ASSERT_TRUE(writeFile(xml, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">"
                                              "<Description><Format VideoFormat=\"576i\" FrameRate=\"25\"/></Description>"
                                              "<Events><Event InTC=\"00:00:01:00\" OutTC=\"00:00:03:00\">"
                                              "<Graphic Width=\"60\" Height=\"20\" X=\"100\" Y=\"40\">%1</Graphic>"
                                              "<Graphic Width=\"80\" Height=\"24\" X=\"100\" Y=\"480\">%2</Graphic>"
                                              "</Event></Events></BDN>\n")
                                   .arg(names[0], names[1])
                                   .toUtf8()));
    ASSERT_EQ(loadStream(cap.engine, xml), QString());
    cap.engine.scanSubtitles();
    cap.engine.active = true;
    cap.engine.setOutputMode(OutputMode::XML);
    const QString clashing = folder.filePath(QStringLiteral("copy_0001.png"));
    const QByteArray before = readFile(clashing);
    const QString text = thrownText([&] { cap.engine.writeSub(folder.filePath(QStringLiteral("copy.xml"))); });
    EXPECT_TRUE(text.contains(QStringLiteral("is a file of the loaded source"))) << qPrintable(text);
    EXPECT_EQ(readFile(clashing), before);
    // The refusal comes before the index is written: its name is free and would have clashed with
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("copy.xml"))));
}

INSTANTIATE_TEST_SUITE_P(Images, ComposedXmlSource, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? std::string("topLine") : std::string("bottomLine"); });

// The IFO states a PAL or NTSC frame only: the window's export refuses another one too.
TEST_F(Export, SupIfoOfAHighDefinitionFrameIsRefusedBeforeAnythingIsWritten)
{
    // Lives in the test and not in the fixture, because the fixture's source is a PAL one. No
    // conversion is asked for, so the target keeps the 1920x1080 frame.
    XmlSource hd(QStringLiteral("1080p"), QStringLiteral("25"));
    hd.add(solidImage(200, 40, white), 100, 900, QStringLiteral("00:00:01:00"), QStringLiteral("00:00:02:00"), false);
    ASSERT_EQ(loadStream(cap.engine, hd.write()), QString());
    cap.engine.scanSubtitles();
    cap.engine.active = true;
    cap.engine.setOutputMode(OutputMode::SUP_IFO);
    try {
        cap.engine.writeSub(target(QStringLiteral("hd.ifo")));
        FAIL() << "no error";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("SUP/IFO needs a frame of 720x480 or 720x576, but caption 1 has 1920x1080: "
                                       "convert the resolution to PAL or NTSC."));
    }
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A hard link is the same file under another name: writing over it would destroy the source.
TEST_F(Export, HardLinkToASourceFileIsRefused)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::XML);
    const QStringList images = QDir(source.dirPath()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(images.isEmpty());
    // A hard link needs both names on one file system; the source and target folders are both made
    // in the system's temporary folder.
    const QString image = QDir(source.dirPath()).filePath(images.first());
    const QByteArray before = readFile(image);
    // The first image the export would write is a second name of a source image.
    ASSERT_EQ(::link(QFile::encodeName(image).constData(), QFile::encodeName(target(QStringLiteral("linked_0001.png"))).constData()), 0);
    // Neither the path nor a resolved link would show the clash, as a hard link is an ordinary
    // entry; the export has to compare what the file is, which fileIdentity below does.
    EXPECT_THROW(cap.engine.writeSub(target(QStringLiteral("linked.xml"))), QString);
    EXPECT_EQ(readFile(image), before);
    EXPECT_EQ(SubtitleProcessor::fileIdentity(image), SubtitleProcessor::fileIdentity(target(QStringLiteral("linked_0001.png"))));
    // Guards the comparison before it: a file that does not exist has an empty identity, and two
    // empty ones would be equal as well.
    EXPECT_NE(SubtitleProcessor::fileIdentity(image), QString());
    EXPECT_EQ(SubtitleProcessor::fileIdentity(target(QStringLiteral("none.png"))), QString());
}

struct FullDiskCase {
    const char *name;
    OutputMode output;
    bool palette;
    const char *fullFile;   // the file that cannot take the data
};

// Each entry fills up a different file of an export, so each writer has to notice the failure by
// itself. full_0002.png is the second image: the first is written without trouble before it.
const FullDiskCase fullDiskCases[] = {
    {"subData", OutputMode::VOBSUB, false, "full.sub"},
    {"idxIndex", OutputMode::VOBSUB, false, "full.idx"},
    {"supIfoData", OutputMode::SUP_IFO, false, "full.sup"},
    {"ifoIndex", OutputMode::SUP_IFO, false, "full.ifo"},
    {"bdData", OutputMode::SUP_BD, false, "full.sup"},
    {"pngImage", OutputMode::XML, false, "full_0002.png"},
    {"xmlIndex", OutputMode::XML, false, "full.xml"},
    {"pgcEditText", OutputMode::VOBSUB, true, "full.txt"},
};

class FullDisk : public Export, public ::testing::WithParamInterface<FullDiskCase> {};

// A file that takes no data (a link to /dev/full) must end the export with its name, not with success.
TEST_P(FullDisk, FailedWriteThrowsWithTheFilesName)
{
    // /dev/full is a Linux device that refuses each write with "no space left"; systems without it
    // skip the test.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    loadFive();
    cap.engine.setOutputMode(GetParam().output);
    cap.engine.writePGCEditPal = GetParam().palette;
    const QString full = target(QLatin1String(GetParam().fullFile));
    // The link takes the final name of one target file. A device is written through its link, so
    // the error arises there and the text must show the link's name, not the device's.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
    try {
        cap.engine.writeSub(target(QStringLiteral("full.sup")));
        FAIL() << "reported as success";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' could not be written: No space left on device").arg(full));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(fullDiskCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct InterruptCase {
    const char *name;
    OutputMode output;
    bool palette;
    const char *fullFile;   // a file of the export that takes no data; empty: a source image goes missing
};

// The missing image stops the export while captions are converted, the full device while an index
// or the palette is written. The second kind is the harder one, as the caption data is complete by
// then.
const InterruptCase interruptCases[] = {
    {"subIdxImageMissing", OutputMode::VOBSUB, true, ""},
    {"supIfoImageMissing", OutputMode::SUP_IFO, false, ""},
    {"bdImageMissing", OutputMode::SUP_BD, false, ""},
    {"xmlImageMissing", OutputMode::XML, false, ""},
    {"idxFullDisk", OutputMode::VOBSUB, false, "good.idx"},
    {"paletteFullDisk", OutputMode::SUP_IFO, true, "good.txt"},
    {"xmlFullDisk", OutputMode::XML, false, "good.xml"},
};

class InterruptedExport : public Export, public ::testing::WithParamInterface<InterruptCase> {};

// A failure part-way (a source image that is gone, a full disk) leaves the folder as it was: the
// earlier files of the same names keep their bytes, and no file of the failed export is left.
TEST_P(InterruptedExport, LeavesTheFolderAsItWas)
{
    const InterruptCase &c = GetParam();
    if (*c.fullFile && !QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    loadFive();
    cap.engine.setOutputMode(c.output);
    cap.engine.writePGCEditPal = c.palette;
    // Fills each name the export will use, so a file replaced too early would be noticed. With an
    // empty fullFile no name matches and all become ordinary files.
    for (const QString &name : cap.engine.exportFileNames(target(QStringLiteral("good.sup")))) {
        if (QFileInfo(name).fileName() == QLatin1String(c.fullFile))
            ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), name));
        else
            ASSERT_TRUE(writeFile(name, "earlier " + QFileInfo(name).fileName().toUtf8()));
    }
    if (!*c.fullFile) {
        QStringList images = QDir(source.dirPath()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        ASSERT_EQ(images.size(), 5);
        // Removed after the load, which therefore succeeds; the export meets the gap at the third
        // caption, when the images of the first two were still there to be read.
        ASSERT_TRUE(QFile::remove(QDir(source.dirPath()).filePath(images.at(2))));
    }
    // Taken after the set-up, so the link to the device is part of the state that has to be left
    // as it was.
    const QMap<QString, QByteArray> before = folderState(out.path());

    EXPECT_THROW(cap.engine.writeSub(target(QStringLiteral("good.sup"))), QString);
    EXPECT_EQ(folderState(out.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedExport, ::testing::ValuesIn(interruptCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Export, FinishedExportReplacesTheEarlierFilesAndKeepsTheirPermissions)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    ASSERT_TRUE(writeFile(target(QStringLiteral("again.sub")), QByteArray("earlier")));
    ASSERT_TRUE(QFile::setPermissions(target(QStringLiteral("again.sub")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    cap.engine.writeSub(target(QStringLiteral("again.idx")));
    // The earlier file held seven bytes; more than one pack of 2048 shows that the new data is in
    // place.
    EXPECT_GT(QFileInfo(target(QStringLiteral("again.sub"))).size(), 2048);
    // Qt reports the rights of the running user beside those of the owner. The test owns the file,
    // so the two User flags appear although just the Owner ones were set.
    EXPECT_EQ(QFile::permissions(target(QStringLiteral("again.sub"))),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("again.idx"), QStringLiteral("again.sub")}));
}

// moveAll changes the target list before the export, and the file read back must have the new
// places. It is the counterpart of the command-line test below, where the move takes place during
// the export.
TEST_F(Export, WindowMoveBeforeExportPlacesTheCaptions)
{
    loadFive();
    cap.engine.setMoveModeY(MoveModeY::OUTSIDE);
    cap.engine.setMoveModeX(MoveModeX::RIGHT);
    cap.engine.moveAll();
    cap.engine.setOutputMode(OutputMode::SUP_BD);
    cap.engine.writeSub(target(QStringLiteral("moved.sup")));
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, target(QStringLiteral("moved.sup"))), QString());
    ASSERT_EQ(reader.getNumFrames(), 5);
    for (int i = 0; i < 5; ++i) {
        const SubPicture &read = *reader.getSubPictureSrc(i);
        const int w = read.getImageWidth();
        const int h = read.getImageHeight();
        // A margin of 10 pixels is kept at the right edge of the 720 wide screen: the first
        // caption, 60 wide, lands at 650.
        EXPECT_EQ(read.getXOffset(), 720 - 10 - w) << i;
        // Captions in the upper half go to the top and the others to the bottom: the first, 20
        // high, to 576 - 10 - 20 = 546, the second to 10.
        EXPECT_EQ(read.getYOffset(), i % 2 ? 10 : 576 - 10 - h) << i;
    }
}

TEST_F(Export, CommandLineRunMovesEachCaptionAsItIsExported)
{
    loadFive();
    cap.engine.cliMode = true;
    cap.engine.setMoveModeY(MoveModeY::INSIDE);
    cap.engine.moveAllToBounds();   // only logs in a command-line run
    // Still the source position: in a command-line run the target list is not moved in advance, so
    // a caller cannot read final places from it before the export.
    EXPECT_EQ(cap.engine.getSubPictureTrg(0)->yOfs, 480);
    cap.engine.setOutputMode(OutputMode::XML);
    cap.engine.writeSub(target(QStringLiteral("cli.xml")));
    SubtitleProcessor reader(nullptr, nullptr, false);
    ASSERT_EQ(loadStream(reader, target(QStringLiteral("cli.xml"))), QString());
    // 5 / 42 * 576 is 68.57, and adding 0.5 before the cut to int rounds it to 69. The first
    // caption then lies at 576 - 69 - 10 - 20 = 477, the second at 69 + 10 = 79.
    const int bar = int(5.0 / 42.0 * 576 + 0.5);
    EXPECT_EQ(reader.getSubPictureSrc(0)->getYOffset(), 576 - bar - 10 - 20);
    EXPECT_EQ(reader.getSubPictureSrc(1)->getYOffset(), bar + 10);
}

struct CutShortCase {
    const char *name;
    OutputMode output;
    int limit;             // bytes a file may hold
    const char *cutFile;   // the first file that outgrows the limit
};

// With 1000 bytes allowed, the DVD SUP data of these plain images still fits and the IFO is the
// first to outgrow the limit; in the other cases it is the first data file or image.
const CutShortCase cutShortCases[] = {
    {"subData", OutputMode::VOBSUB, 1000, "cut.sub"},
    {"supIfoIndex", OutputMode::SUP_IFO, 1000, "cut.ifo"},
    {"bdData", OutputMode::SUP_BD, 1000, "cut.sup"},
    {"xmlImage", OutputMode::XML, 1000, "cut_0001.png"},
};

class CutShort : public Export, public ::testing::WithParamInterface<CutShortCase> {};

// A disk that fills while the staged files are written: the text gives the system's reason with the
// file's final name, and the folder stays as it was.
TEST_P(CutShort, StagedWriteGivesTheSystemsReason)
{
    loadFive();
    cap.engine.setOutputMode(GetParam().output);
    // With a single thread the file that fails first is the same in each run, which the text with
    // cut_0001.png depends on.
    cap.engine.exportThreads = 1;
    ASSERT_TRUE(writeFile(target(QStringLiteral("cut.xml")), "earlier"));
    const QMap<QString, QByteArray> before = folderState(out.path());
    QString text;
    {
        // Set after the source and the earlier file are written, and bounded by this block, so
        // that the limit applies to the export alone. The text is declared outside the block to be
        // compared afterwards.
        const FileSizeLimit limit(rlim_t(GetParam().limit));
        ASSERT_TRUE(limit.isSet());
        try {
            cap.engine.writeSub(target(QStringLiteral("cut.idx")));
        } catch (const QString &thrown) {
            text = thrown;
        }
    }
    // Names the file by its final path, although the bytes went to a staged file in the hidden
    // folder.
    EXPECT_EQ(text, QStringLiteral("File: '%1' could not be written: File too large")
                        .arg(target(QLatin1String(GetParam().cutFile))));
    EXPECT_EQ(folderState(out.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, CutShort, ::testing::ValuesIn(cutShortCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct LimitCase {
    const char *name;
    OutputMode output;
    int screenWidth;
    int screenHeight;
    int thirdX;   // the third caption's x position; -1 leaves it
    const char *text;   // empty: the export goes through
};

// The cases sit on both sides of each limit: 4096 passes and 4097 does not, 65535 passes and 65536
// does not. The third caption is 80 wide, so at x = 4050 it would end at 4130, beyond 4096, though
// its screen is allowed.
const LimitCase limitCases[] = {
    {"subIdxScreenTooWide", OutputMode::VOBSUB, 4097, 576, -1,
     "Caption 1: its screen of 4097x576 is larger than a SUB/IDX target can hold (4096x4096)."},
    {"subIdxAbsurdScreen", OutputMode::VOBSUB, 99999, 99999, -1,
     "Caption 1: its screen of 99999x99999 is larger than a SUB/IDX target can hold (4096x4096)."},
    {"subIdxImageBeyondTheDisplayArea", OutputMode::VOBSUB, 4096, 4096, 4050,
     "Caption 3: its image of 80x22 at (4050,480) reaches beyond what a SUB/IDX target can hold (4096x4096)."},
    {"subIdxLargestScreen", OutputMode::VOBSUB, 4096, 4096, -1, ""},
    {"bdScreenTooWide", OutputMode::SUP_BD, 65536, 1080, -1,
     "Caption 1: its screen of 65536x1080 is larger than a SUP(BD) target can hold (65535x65535)."},
    {"bdLargestScreen", OutputMode::SUP_BD, 65535, 65535, -1, ""},
};

class TargetLimits : public Export, public ::testing::WithParamInterface<LimitCase> {};

// A size the target's fields cannot hold is refused before any file or folder is made, the same for
// the window and the command line (both export through writeSub).
TEST_P(TargetLimits, RefuseWhatTheFieldsCannotHold)
{
    const LimitCase &c = GetParam();
    loadFive();
    cap.engine.setOutputMode(c.output);
    // The sizes are written straight into the target list, after the scan, so no source with such
    // a screen is needed.
    for (int i = 0; i < cap.engine.getNumFrames(); ++i) {
        cap.engine.getSubPictureTrg(i)->width = c.screenWidth;
        cap.engine.getSubPictureTrg(i)->height = c.screenHeight;
    }
    if (c.thirdX >= 0)
        cap.engine.getSubPictureTrg(2)->xOfs = c.thirdX;
    // The check can be asked on its own, and gives the same text that writeSub throws below, or an
    // empty one when the captions fit.
    EXPECT_EQ(cap.engine.captionBeyondTargetLimits(), QLatin1String(c.text));
    // The folder "new" does not exist. Since the export makes missing folders, an empty target
    // folder afterwards proves that the check came first.
    const QString name = target(QStringLiteral("new/limit.sup"));
    if (*c.text) {
        EXPECT_EQ(thrownText([&] { cap.engine.writeSub(name); }), QLatin1String(c.text));
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    } else {
        EXPECT_EQ(thrownText([&] { cap.engine.writeSub(name); }), QString());
        SubtitleProcessor reader(nullptr, nullptr, false);
        // The last name is the .idx for SUB/IDX and the .sup for Blu-ray, which is the file the
        // reader has to be given.
        ASSERT_EQ(loadStream(reader, cap.engine.exportFileNames(name).last()), QString());
        EXPECT_EQ(reader.getSubPictureSrc(0)->width, c.screenWidth);
        EXPECT_EQ(reader.getSubPictureSrc(0)->height, c.screenHeight);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetLimits, ::testing::ValuesIn(limitCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The window exports through writeSub alone: a delay that takes a time past the last one a caption
// can have is refused there too, before any file or folder is made.
TEST_F(Export, TimeBeyondTheLimitIsRefusedBeforeAnythingIsWritten)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    SubPicture *last = cap.engine.getSubPictureSrc(4);
    // With the delay of 180 ticks the start comes to maxPTS - 720, still allowed, and the end to
    // maxPTS + 90, which is not. The end time alone causes the refusal.
    last->startTime = int(TimeUtil::maxPTS) - 900;
    last->endTime = int(TimeUtil::maxPTS) - 90;
    // Set after the scan, so the target list was built without it: the export has to work out the
    // delayed times itself before it writes. The 5 in the expected text counts captions from one.
    cap.engine.delayPTS = 180;
    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(target(QStringLiteral("new/late.idx"))); }),
              TimeUtil::timeBeyondLimitText(5, TimeUtil::maxPTS + 90));
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(TargetSizeLimit, IsWhatEachFormatsFieldsHold)
{
    EXPECT_EQ(SubtitleProcessor::targetSizeLimit(OutputMode::VOBSUB), 4096);
    EXPECT_EQ(SubtitleProcessor::targetSizeLimit(OutputMode::SUP_IFO), 4096);
    EXPECT_EQ(SubtitleProcessor::targetSizeLimit(OutputMode::SUP_BD), 65535);
    // Zero means that no single number bounds an XML screen; it has to be one of the BDN video
    // formats instead, which the screen tests further down check.
    EXPECT_EQ(SubtitleProcessor::targetSizeLimit(OutputMode::XML), 0);
}

// The window's export makes a missing folder, as -o does: one rule in the engine for both.
TEST_F(Export, WindowExportMakesAMissingFolder)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::VOBSUB);
    cap.engine.fileName = target(QStringLiteral("made/for/it/window.idx"));
    // The starting text tells two outcomes apart: an empty string means a successful end, this one
    // that the signal never came.
    QString finished = QStringLiteral("not finished");
    QObject::connect(&cap.engine, &SubtitleProcessor::writingSubtitleFinished,
                     [&](const QString &e) { finished = e; });
    cap.engine.createSubtitleStream();
    EXPECT_EQ(finished, QString());
    EXPECT_GT(QFileInfo(target(QStringLiteral("made/for/it/window.sub"))).size(), 0);
    EXPECT_GT(QFileInfo(target(QStringLiteral("made/for/it/window.idx"))).size(), 0);
}

TEST_F(Export, AFolderThatCannotBeMadeIsNamed)
{
    loadFive();
    cap.engine.setOutputMode(OutputMode::SUP_BD);
    // An ordinary file stands where the path needs a folder, so creating "plain/below" fails. The
    // text has to name that folder and not the target file in it.
    ASSERT_TRUE(writeFile(target(QStringLiteral("plain")), "a file, not a folder"));
    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(target(QStringLiteral("plain/below/x.sup"))); }),
              QStringLiteral("Target folder '%1' can not be created: Not a directory").arg(target(QStringLiteral("plain/below"))));
}


// ---- BDN XML screens: only what our own reader reads back where the target list has it -------

struct BluRayCaption {
    int screenWidth;
    int screenHeight;
    int x;
    int y;
};

// A Blu-ray stream of our own writer: 200x50 pixels of opaque white per caption, a second apart.
QByteArray bluRayStream(const QVector<BluRayCaption> &captions)
{
    // The writer works with the settings of an engine, so one is made just to carry the frame
    // rate. It is declared before the writer, which holds a pointer to it.
    SubtitleProcessor host(nullptr, nullptr, false);
    host.fpsTrg = 25.0;
    SupBD writer(QString(), &host);
    QByteArray bytes;
    for (int i = 0; i < captions.size(); ++i) {
        SubPicture pic;
        pic.width = captions[i].screenWidth;
        pic.height = captions[i].screenHeight;
        // Captions begin at 1 s, 2 s and so on and last 45000 ticks, half a second, so none
        // overlaps the next.
        pic.startTime = 90000 * (i + 1);
        pic.endTime = pic.startTime + 45000;
        pic.compNum = 2 * i;
        pic.imageWidth = 200;
        pic.imageHeight = 50;
        pic.xOfs = captions[i].x;
        pic.yOfs = captions[i].y;
        Bitmap bitmap(200, 50, 1);
        Palette palette(2, false);
        palette.setARGB(1, white);
        const QVector<uchar> frame = writer.createSupFrame(&pic, &bitmap, &palette);
        // The frames hold zero bytes, so the length is passed along with the pointer. Joined one
        // after the other, they make a complete stream.
        bytes.append(reinterpret_cast<const char *>(frame.constData()), frame.size());
    }
    return bytes;
}

// Starts from a Blu-ray stream because its fields can state screens up to 65535x65535, so sizes
// that BDN XML has no format for can be loaded as well.
class BdnScreen : public Export {
protected:
    // Loads the stream, builds the target list at the source's own screens and exports it to XML;
    // the export's error text, empty when it wrote the file.
    QString exportAsXml(const QVector<BluRayCaption> &captions, bool convertTo1080 = false)
    {
        const QString source = in.filePath(QStringLiteral("screen.sup"));
        // EXPECT is used here because ASSERT needs a function without a return value. A failure is
        // thus recorded, but the helper goes on.
        EXPECT_TRUE(writeFile(source, bluRayStream(captions)));
        EXPECT_EQ(loadStream(cap.engine, source), QString());
        cap.engine.convertResolution = convertTo1080;
        cap.engine.resolutionTrg = Resolution::HD_1080;
        cap.engine.scanSubtitles();
        cap.engine.active = true;
        cap.engine.setOutputMode(OutputMode::XML);
        return thrownText([&] { cap.engine.writeSub(xml()); });
    }

    QString xml() const { return target(QStringLiteral("screen.xml")); }

    // Every caption read back by our own reader lies where the target list put it, on the screen it had.
    void expectReadBackInPlace()
    {
        SubtitleProcessor reader(nullptr, nullptr, false);
        ASSERT_EQ(loadStream(reader, xml()), QString());
        ASSERT_EQ(reader.getNumFrames(), cap.engine.getNumFrames());
        for (int i = 0; i < reader.getNumFrames(); ++i) {
            SCOPED_TRACE(i);
            // Decoding crops a caption to its visible pixels, so the comparison covers what a user
            // would see. The images are solid, so their box must come out unchanged.
            reader.substream->decode(i);
            const SubPicture &back = *reader.getSubPictureSrc(i);
            const SubPicture &written = *cap.engine.getSubPictureTrg(i);
            EXPECT_EQ(back.getXOffset(), written.getXOffset());
            EXPECT_EQ(back.getYOffset(), written.getYOffset());
            EXPECT_EQ(back.getImageWidth(), written.getImageWidth());
            EXPECT_EQ(back.getImageHeight(), written.getImageHeight());
            EXPECT_EQ(back.width, written.width);
            EXPECT_EQ(back.height, written.height);
        }
    }

    bool nothingWritten() const
    {
        // Counts hidden entries as well, so a staging folder left behind also makes it false.
        return QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
    }

    QTemporaryDir in;
};

// An empty videoFormat turns the case round: the export has to be refused and the folder stay
// empty.
struct BdnScreenCase {
    const char *name;
    int width;
    int height;
    const char *videoFormat;   // as the XML names it; empty: refused
};

const BdnScreenCase bdnScreenCases[] = {
    {"ntsc", 720, 480, "480i"},
    {"pal", 720, 576, "576i"},
    {"hd720", 1280, 720, "720p"},
    {"hd1440", 1440, 1080, "1440x1080"},
    {"hd1080", 1920, 1080, "1080p"},
    // Smaller than a format: no format names it, and its captions would be read on another screen.
    {"squareWithin1440", 1000, 1000, ""},
    {"oneColumnWiderThanNtsc", 721, 480, ""},
    {"oneLineShortOf1080", 1920, 1079, ""},
    {"uhd", 3840, 2160, ""},
    {"largestBluRayScreen", 65535, 65535, ""},
    {"oneLineBeyond1080", 1920, 1081, ""},
    {"oneColumnBeyond1080", 1921, 1080, ""},
};

class BdnScreens : public BdnScreen, public ::testing::WithParamInterface<BdnScreenCase> {};

TEST_P(BdnScreens, AreWrittenOnlyAsAFormatTheReaderPlacesThemOn)
{
    const BdnScreenCase &c = GetParam();
    // One caption in the top left corner, one in the bottom right.
    const QString error = exportAsXml({{c.width, c.height, 0, 0}, {c.width, c.height, c.width - 200, c.height - 50}});
    if (!*c.videoFormat) {
        EXPECT_EQ(error, QStringLiteral("Caption 1: its screen of %1x%2 is no BDN video format (720x480, 720x576, "
                                        "1280x720, 1440x1080, 1920x1080): convert the resolution to one of them.")
                             .arg(c.width)
                             .arg(c.height));
        EXPECT_EQ(cap.engine.captionBeyondTargetLimits(), error);
        EXPECT_TRUE(nothingWritten());
        // Ends the refused cases; what follows needs the written file.
        return;
    }
    ASSERT_EQ(error, QString());
    // The opposite corners check the format as well as the text: on 1280x720 the second caption
    // lies at (1080,670) and ends exactly at the corner, so a smaller screen on reading would not
    // hold it.
    EXPECT_TRUE(readFile(xml()).contains(QStringLiteral("VideoFormat=\"%1\"").arg(QLatin1String(c.videoFormat)).toUtf8()));
    expectReadBackInPlace();
}

INSTANTIATE_TEST_SUITE_P(Cases, BdnScreens, ::testing::ValuesIn(bdnScreenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The XML names one format for all captions, the first caption's: a later screen of another format,
// larger or smaller, is not on it.
TEST_F(BdnScreen, ALaterScreenOfAnotherFormatIsRefused)
{
    // The first pair goes to a larger screen, the second to a smaller one. In the second the later
    // caption would fit inside 1920x1080, and is refused all the same because its own screen would
    // be lost.
    EXPECT_EQ(exportAsXml({{1280, 720, 100, 600}, {1920, 1080, 1700, 1000}}),
              QStringLiteral("Caption 2: its screen of 1920x1080 is not the 1280x720 of the BDN video format "
                             "720p, which the XML states for all captions: convert the resolution to one format."));
    EXPECT_TRUE(nothingWritten());
    EXPECT_EQ(exportAsXml({{1920, 1080, 100, 600}, {1280, 720, 700, 600}}),
              QStringLiteral("Caption 2: its screen of 1280x720 is not the 1920x1080 of the BDN video format "
                             "1080p, which the XML states for all captions: convert the resolution to one format."));
    EXPECT_TRUE(nothingWritten());
}

// Converted to a format's screen, such a stream is written as that format.
TEST_F(BdnScreen, ConvertedResolutionIsTheWayToWriteAnyScreen)
{
    // Both captions come from a screen of twice the width and height, which is refused unconverted
    // in the cases above. The comparison uses the target list, so it sees the scaled places.
    ASSERT_EQ(exportAsXml({{3840, 2160, 0, 0}, {3840, 2160, 3000, 2000}}, true), QString());
    EXPECT_TRUE(readFile(xml()).contains("VideoFormat=\"1080p\""));
    expectReadBackInPlace();
}

// ---- write protection: the window's export refuses as the command line does -------------------

struct ProtectedCase {
    const char *name;
    OutputMode output;
    bool pgcEditPalette;
    const char *target;
    const char *readOnly;
};

// The protected file is mostly not the one named as the target, so the export has to check each
// file it derives from the name, down to the fourth image or the palette text.
const ProtectedCase protectedCases[] = {
    {"subOfSubIdx", OutputMode::VOBSUB, false, "p.idx", "p.sub"},
    {"idxOfSubIdx", OutputMode::VOBSUB, false, "p.sub", "p.idx"},
    {"paletteText", OutputMode::VOBSUB, true, "p.idx", "p.txt"},
    {"ifoOfSupIfo", OutputMode::SUP_IFO, false, "p.sup", "p.ifo"},
    {"supOfSupBd", OutputMode::SUP_BD, false, "p.sup", "p.sup"},
    {"imageOfXmlPng", OutputMode::XML, false, "p.xml", "p_0004.png"},
    {"xmlOfXmlPng", OutputMode::XML, false, "p.xml", "p.xml"},
};

class WriteProtectedTarget : public Export, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(WriteProtectedTarget, IsRefusedByTheExportItself)
{
    const ProtectedCase &c = GetParam();
    loadFive();
    cap.engine.setOutputMode(c.output);
    cap.engine.writePGCEditPal = c.pgcEditPalette;
    const QString readOnly = target(QLatin1String(c.readOnly));
    ASSERT_TRUE(writeFile(readOnly, "keep"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    cap.engine.fileName = target(QLatin1String(c.target));
    QString finished = QStringLiteral("not finished");
    QObject::connect(&cap.engine, &SubtitleProcessor::writingSubtitleFinished, [&](const QString &e) { finished = e; });
    cap.engine.createSubtitleStream();
    const QString text = QStringLiteral("Target file '%1' is write protected.").arg(QDir::toNativeSeparators(readOnly));
    // The error reaches the window through the finished signal, and exportRefusal gives the same
    // text when asked beforehand.
    EXPECT_EQ(finished, text);
    EXPECT_EQ(cap.engine.exportRefusal(cap.engine.fileName), text);
    EXPECT_EQ(readFile(readOnly), QByteArray("keep"));
    // The protected file is still the single entry, so the writable companions were not begun
    // either.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QLatin1String(c.readOnly)});
    // The write permission is given back before the fixture removes its folder.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteProtectedTarget, ::testing::ValuesIn(protectedCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the system's reason ------------------------------------------------------------------------

struct LongNameCase {
    const char *name;
    OutputMode output;
    const char *suffix;      // of the target name
    const char *firstFile;   // the suffix of the file the export opens first
};

// The expected file is the first one opened: the .sub before the .idx, and the first image before
// the XML.
const LongNameCase longNameCases[] = {
    {"subIdx", OutputMode::VOBSUB, ".idx", ".sub"},
    {"bd", OutputMode::SUP_BD, ".sup", ".sup"},
    {"xmlPng", OutputMode::XML, ".xml", "_0001.png"},
};

class TargetNameTooLong : public Export, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(TargetNameTooLong, SaysSoInTheSystemsWords)
{
    const LongNameCase &c = GetParam();
    loadFive();
    cap.engine.setOutputMode(c.output);
    // 300 characters exceed the 255 bytes that the usual Linux file systems allow for one name,
    // while the folder part stays valid. The failure therefore comes from opening the file and not
    // from making the folder.
    const QString base = target(QString(300, QLatin1Char('n')));
    EXPECT_EQ(thrownText([&] { cap.engine.writeSub(base + QLatin1String(c.suffix)); }),
              QStringLiteral("File: '%1' can not be opened for writing: File name too long")
                  .arg(base + QLatin1String(c.firstFile)));
    // The failed open must not leave the hidden staging folder behind either.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetNameTooLong, ::testing::ValuesIn(longNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
