// Tests of source detection and loading: first bytes and names, every reader, companions, failures.
#include "engine/SubtitleProcessor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QWidget>

#include "core/Bitmap.h"
#include "core/Constants.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "core/Substream.h"
#include "streams/dvd/SubDVD.h"
#include "streams/dvd/SupDVD.h"
#include "streams/hd/SupBD.h"
#include "streams/hd/SupHD.h"
#include "streams/hd/SupXML.h"
#include "tests/streams/hd/PgsStreamBuilder.h"
#include "support/HdDvdPacket.h"
#include "support/NoPermissionOverride.h"
#include "support/StreamLoading.h"
#include "support/TempFiles.h"
#include "support/TruncationSweep.h"

namespace {

// Drives the engine from a file name to a loaded stream, for the Blu-ray, HD-DVD, DVD SUP, VobSub
// and BDN XML readers. The first tests ask the static helpers what a file is and which files
// belong to it; the later ones run the loading slot through the fixture's load(), which returns
// the text of the finished signal, empty on success. Sources are shipped samples or are made in a
// temporary folder by Writers, whose separate engine keeps the writing settings away from the
// engine under test. The failure tests first load a good stream, then check that a refused,
// cancelled or cut file leaves it in use.
const double film = 24000.0 / 1001.0;
const double ntsc = 30000.0 / 1001.0;

// Found in the log exactly when the DVD reader has given up on a file and the HD-DVD reader is
// tried. Several tests use its absence as proof that no second attempt was made.
const QString retryLine = QStringLiteral("SUP file was not a valid DVD SUP file. Attempting to load as HD DVD SUP.\n");
// Logged by the DVD attempt, so it also appears for an HD-DVD file without an IFO, before the
// retry line.
const QString noIfoWarning = QStringLiteral("WARNING: No IFO file specified.  Assuming 720x576 and 25fps.\n");

// ---- HD-DVD packets, built from the packet layout (no writer exists for this format) ------------

// One caption of width x height pixels of colour 1 at (x, y), shown at pts, with a stop command after it.
QByteArray hdDvdPacket(uint32_t pts, int width, int height, int x, int y)
{
    hddvd::Fields fields = hddvd::encodeFields(hddvd::Image(size_t(height), std::vector<int>(size_t(width), 1)));
    // The picture is split into two sets of lines, and a picture of one line can leave one of them
    // without data. A zero byte fills it, so that the packet has something for both.
    if (fields.odd.isEmpty())
        fields.odd.append('\0');
    // Entry 0 is black with alpha 0 and entry 1 is white with alpha 255, so the picture, made of
    // colour 1 alone, is fully visible.
    const QByteArray colours = hddvd::paletteCommand({{16, 128, 128}, {235, 128, 128}}) + hddvd::alphaCommand({0, 255});
    return hddvd::captionPacket(pts, fields, colours, x, y, width, height, 10, 200).bytes();
}

// ---- files written by our own writers ---------------------------------------------------------

class Writers {
public:
    // The writers are handed this engine, and a cleared active flag counts as a cancel, so it is
    // set once for every file made here.
    Writers() { engine.active = true; }

    // DVD SUP packets of count captions, 16x4 pixels of frame colour 1 (entries 1 to 3 visible), the
    // frame colours taken from the palette entries framePal.
    QByteArray dvdSup(int count, int screenHeight = 576, const QVector<int> &framePal = {0, 1, 2, 3})
    {
        // The reader classes also encode. The names are empty because this object opens no file:
        // it turns captions into packets that the caller stores where it likes.
        SupDVD writer(QString(), QString(), &engine);
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            SubPictureDVD pic = dvdCaption(i, screenHeight, framePal);
            std::unique_ptr<Bitmap> bitmap = dvdImage();
            bytes += toByteArray(writer.createSupFrame(&pic, bitmap.get()));
        }
        return bytes;
    }

    // A VobSub pair of the same captions at 576 lines, one pack each: the SUB bytes are returned, the
    // IDX file is written to idxPath.
    QByteArray vobSub(int count, const QString &idxPath)
    {
        SubDVD writer(QString(), QString(), &engine);
        QByteArray bytes;
        QVector<int> offsets;
        QVector<int> starts;
        for (int i = 0; i < count; ++i) {
            SubPictureDVD pic = dvdCaption(i, 576, {0, 1, 2, 3});
            std::unique_ptr<Bitmap> bitmap = dvdImage();
            // Taken before the pack is appended, so it is the position where this caption starts:
            // 0 for the first and 2048 for the second, as each caption fills one pack of 2048
            // bytes.
            offsets << int(bytes.size());
            starts << pic.startTime;
            bytes += toByteArray(writer.createSubFrame(&pic, bitmap.get()));
        }
        // The index describes the screen as well as the captions; a caption of the same 720x576
        // size is passed for it.
        SubPictureDVD screen = dvdCaption(0, 576, {0, 1, 2, 3});
        Palette palette(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true);
        writer.writeIdx(idxPath, &screen, offsets, starts, &palette);
        return bytes;
    }

    // Writes an IFO holding the screen size and the default palette. The height decides what the
    // loader makes of it: 480 lines lead to 30000/1001 fps and 576 lines to 25 fps.
    void ifo(const QString &path, int screenHeight)
    {
        SupDVD writer(QString(), QString(), &engine);
        SubPicture screen;
        screen.width = 720;
        screen.height = screenHeight;
        Palette palette(defaultPalR, defaultPalG, defaultPalB, defaultAlpha, true);
        writer.writeIfo(path, &screen, &palette);
    }

    // Blu-ray display sets of count 40x10 captions of one colour (white unless given) at the given target rate.
    QByteArray bluRay(int count, double fps, QRgb color = qRgba(255, 255, 255, 255))
    {
        // The encoder is handed the engine and not a rate, and the loader later finds this rate in
        // the stream. It stays set on the engine after the call, so each method that needs a rate
        // sets its own.
        engine.fpsTrg = fps;
        SupBD writer(QString(), &engine);
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            SubPicture pic;
            pic.width = 1920;
            pic.height = 1080;
            // Times are in ticks of 90000 a second: caption 0 runs from 1 s to 1.5 s and caption 1
            // from 2 s to 2.5 s.
            pic.startTime = 90000 * (i + 1);
            pic.endTime = pic.startTime + 45000;
            // Composition numbers go 0, 2, 4, which leaves one free between two captions.
            pic.compNum = 2 * i;
            pic.imageWidth = 40;
            pic.imageHeight = 10;
            pic.xOfs = 900;
            pic.yOfs = 1000;
            Bitmap bitmap(40, 10, 1);
            // Two entries are enough: the bitmap is filled with index 1, which gets the colour
            // asked for.
            Palette palette(2, false);
            palette.setARGB(1, color);
            bytes += toByteArray(writer.createSupFrame(&pic, &bitmap, &palette));
        }
        return bytes;
    }

    // A BDN XML file of count events with their PNG images (opaque colour), at the target rate.
    void bdnXml(const QString &path, int count, double fps, int languageIdx, QRgb color = qRgba(255, 255, 255, 255))
    {
        // Rate, language and screen are read from the engine that the writer is given, so all
        // three are set before the writer is made.
        engine.fpsTrg = fps;
        engine.languageIdx = languageIdx;
        engine.resolutionTrg = Resolution::HD_1080;
        SupXML writer(QString(), &engine);
        // The writer takes raw pointers. This vector owns the captions and has to live until
        // writeXml has returned; moving a unique_ptr into it leaves the caption at the same
        // address, so the pointer already in the list stays good.
        std::vector<std::unique_ptr<SubPicture>> pics;
        QVector<SubPicture *> list;
        for (int i = 0; i < count; ++i) {
            auto pic = std::make_unique<SubPicture>();
            pic->width = 1920;
            pic->height = 1080;
            pic->startTime = 90000 * (i + 1);
            pic->endTime = pic->startTime + 45000;
            pic->imageWidth = 40;
            pic->imageHeight = 10;
            pic->xOfs = 900;
            pic->yOfs = 1000;
            list.append(pic.get());
            pics.push_back(std::move(pic));
            QImage image(40, 10, QImage::Format_ARGB32);
            image.fill(color);
            // Images are numbered from 1 and named after the XML path. They have to lie beside the
            // XML under these names for the reader to find them.
            image.save(SupXML::getPngName(path, i + 1), "PNG");
        }
        writer.writeXml(path, list);
    }

    // Apart from the fixture's engine on purpose: the rate, language and resolution set while a
    // source is made cannot be mistaken for something the load under test detected.
    SubtitleProcessor engine{nullptr, nullptr, false};

private:
    // Caption i of the DVD writers: a second apart, half a second long.
    static SubPictureDVD dvdCaption(int i, int screenHeight, const QVector<int> &framePal)
    {
        SubPictureDVD pic;
        pic.width = 720;
        pic.height = screenHeight;
        pic.startTime = 90000 * (i + 1);
        pic.endTime = pic.startTime + 45000;
        pic.imageWidth = 16;
        pic.imageHeight = 4;
        pic.xOfs = 100;
        pic.yOfs = 300;
        pic.pal = framePal;
        // DVD alpha runs from 0 to 15: frame colour 0 is invisible and the other three are opaque.
        // The threshold tests rely on this, as only visible colours count there.
        pic.alpha = {0, 15, 15, 15};
        return pic;
    }

    // Sixteen by four pixels of colour 1, with two pixels each of colours 2 and 3 at the left of
    // the last line. Colour 1 covers 60 of the 64 pixels and so is the primary one, while the
    // other two are still in use.
    static std::unique_ptr<Bitmap> dvdImage()
    {
        auto bitmap = std::make_unique<Bitmap>(16, 4, 1);
        bitmap->fillRect(0, 3, 2, 1, 2);
        bitmap->fillRect(2, 3, 2, 1, 3);
        return bitmap;
    }
};

// ---- fixture ----------------------------------------------------------------------------------

class Loading : public ::testing::Test {
protected:
    Loading()
    {
        // The log and the finished texts are gathered through signals, the way a window would
        // receive them, so the tests also cover what is emitted.
        QObject::connect(&engine, &SubtitleProcessor::printText, [this](const QString &text) { log += text; });
        QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished,
                         [this](const QString &text) { finished << text; });
        engine.active = true;
    }

    // Runs the loading slot; the error text it reports (empty on success).
    QString load(const QString &name)
    {
        engine.fileName = name;
        // Both records start empty for each load, so a test that loads twice checks only the
        // messages of the latest one.
        finished.clear();
        log.clear();
        engine.readSubtitleStream();
        // A load has to report its end exactly once, whether it succeeds, fails or is cancelled.
        EXPECT_EQ(finished.size(), 1);
        // An empty text means success, so a missing signal must not come back as one; this text
        // makes it look like a failure.
        return finished.value(0, QStringLiteral("<no finished signal>"));
    }

    // Creates or replaces a file in the test's folder and returns its full path. The file is
    // closed when the function returns, so its bytes are on disk before a load starts, and the
    // truncation sweep can reuse one name for every length.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Declared before the engine that receives its address, so it is still there when the engine
    // is destroyed.
    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QString log;
    QStringList finished;
    QTemporaryDir dir;
    Writers writers;
};

// ---- kinds by first bytes ---------------------------------------------------------------------

struct IdCase {
    const char *name;
    QByteArray id;
    StreamType type;
};

class FirstBytes : public ::testing::TestWithParam<IdCase> {};

TEST_P(FirstBytes, NameTheKind)
{
    EXPECT_EQ(SubtitleProcessor::getStreamType(GetParam().id), GetParam().type);
}

// Lengths are passed where an identifier holds a zero byte, since a plain literal would end there.
// The rows show that letter case matters, that the last byte of a pack header counts, and that
// three bytes are too few even when they begin like a Blu-ray file.
INSTANTIATE_TEST_SUITE_P(Cases, FirstBytes, ::testing::Values(
    IdCase{"bluRay", QByteArray("PG\x00\x01", 4), StreamType::SUP_BD},
    IdCase{"sp", QByteArray("SP\x10\x20", 4), StreamType::SUP},
    IdCase{"sub", QByteArray::fromHex("000001ba"), StreamType::SUB},
    IdCase{"xml", QByteArray("<?xm"), StreamType::XML},
    IdCase{"ifo", QByteArray("DVDV"), StreamType::IFO},
    IdCase{"idx", QByteArray("# Vo"), StreamType::IDX},
    IdCase{"otherPackHeader", QByteArray::fromHex("000001bb"), StreamType::UNSUPPORTED},
    IdCase{"lowerCasePg", QByteArray("pg\x00\x01", 4), StreamType::UNSUPPORTED},
    IdCase{"threeBytes", QByteArray("PG\x00", 3), StreamType::UNSUPPORTED},
    IdCase{"empty", QByteArray(), StreamType::UNSUPPORTED}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loading, FileIdIsTheFirstFourBytesOrNothing)
{
    const QString full = write(QStringLiteral("full.bin"), QByteArray("PGabcdef"));
    const QString three = write(QStringLiteral("three.bin"), QByteArray("SPx"));
    // At most four bytes come back, however long the file is. The second argument is the least
    // number the file must have, as the two calls on the three-byte file show.
    EXPECT_EQ(SubtitleProcessor::readFileID(full, 4), QByteArray("PGab"));
    EXPECT_EQ(SubtitleProcessor::readFileID(three, 4), QByteArray());
    // Three bytes satisfy a minimum of two, and all three are returned, not just two.
    EXPECT_EQ(SubtitleProcessor::readFileID(three, 2), QByteArray("SPx"));
    // A file that cannot be opened looks the same as one that is too short: an empty identifier.
    EXPECT_EQ(SubtitleProcessor::readFileID(path(QStringLiteral("missing.sup")), 2), QByteArray());
}

// ---- the files a source consists of --------------------------------------------------------------

struct SourceFilesCase {
    const char *name;
    const char *file;
    QByteArray bytes;
    QStringList beside;     // other files in the folder
    const char *ifoName;    // the IFO the caller names; empty for none
    QStringList expected;   // in the reader's order: data file, index file, then the file itself
};

class SourceFiles : public ::testing::TestWithParam<SourceFilesCase> {};

TEST_P(SourceFiles, AreTheFilesItsReaderReads)
{
    const SourceFilesCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath(QString::fromUtf8(c.file)), c.bytes));
    // The companions hold a single letter: what matters in these rows is that a file of that name
    // exists, not what is in it.
    for (const QString &name : c.beside)
        ASSERT_TRUE(writeFile(dir.filePath(name), QByteArray("x")));
    // An empty name in the table becomes a null string, which tells filesOfSource that the caller
    // named no IFO.
    const QString ifo = *c.ifoName ? dir.filePath(QString::fromUtf8(c.ifoName)) : QString();
    QStringList expected;
    // Both lists are brought to the platform's separators, so a difference in slashes alone cannot
    // fail a row.
    for (const QString &name : c.expected)
        expected << QDir::toNativeSeparators(dir.filePath(name));
    QStringList got;
    for (const QString &name : SubtitleProcessor::filesOfSource(dir.filePath(QString::fromUtf8(c.file)), ifo))
        got << QDir::toNativeSeparators(name);
    EXPECT_EQ(got, expected);
}

// The pairs of a VobSub are listed even when only one of the two files exists, and an IFO brings
// its SUP along in the same way. For a DVD SUP the IFO is listed only when it exists or when the
// caller names it, so dvdSupAlone gives one file and dvdSupWithIfo two.
INSTANTIATE_TEST_SUITE_P(Cases, SourceFiles, ::testing::Values(
    // The window reads it as Blu-ray: the IFO beside it is no file of it.
    SourceFilesCase{"bluRayBesideAnIfo", "a.sup", QByteArray("PG\x00\x01", 4), {QStringLiteral("a.ifo")}, "", {QStringLiteral("a.sup")}},
    SourceFilesCase{"xmlByName", "a.xml", QByteArray("junk"), {QStringLiteral("a_0001.png")}, "", {QStringLiteral("a.xml")}},
    SourceFilesCase{"idx", "a.idx", QByteArray("# VobSub index"), {}, "", {QStringLiteral("a.sub"), QStringLiteral("a.idx")}},
    SourceFilesCase{"subByItsBytes", "a.sub", QByteArray::fromHex("000001ba00"), {}, "", {QStringLiteral("a.sub"), QStringLiteral("a.idx")}},
    SourceFilesCase{"dvdSupAlone", "a.sup", QByteArray("SP\x10\x20", 4), {}, "", {QStringLiteral("a.sup")}},
    SourceFilesCase{"dvdSupWithIfo", "a.sup", QByteArray("SP\x10\x20", 4), {QStringLiteral("a.ifo")}, "", {QStringLiteral("a.sup"), QStringLiteral("a.ifo")}},
    SourceFilesCase{"namedIfo", "a.sup", QByteArray("SP\x10\x20", 4), {}, "b.ifo", {QStringLiteral("a.sup"), QStringLiteral("b.ifo")}},
    SourceFilesCase{"ifo", "a.ifo", QByteArray("DVDVIDEO"), {}, "", {QStringLiteral("a.sup"), QStringLiteral("a.ifo")}},
    SourceFilesCase{"capitalSupIsTakenForTheIfo", "a.SUP", QByteArray("SP\x10\x20", 4), {}, "", {QStringLiteral("a.sup"), QStringLiteral("a.SUP")}}),
    [](const auto &info) { return std::string(info.param.name); });

struct StreamCase {
    const char *name;
    const char *file;
    QByteArray bytes;
    bool stream;
};

class SubtitleStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SubtitleStreamTest, IsWhatSomeReaderTakes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QString::fromUtf8(GetParam().file));
    ASSERT_TRUE(writeFile(file, GetParam().bytes));
    EXPECT_EQ(SubtitleProcessor::isSubtitleStream(file), GetParam().stream);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubtitleStreamTest, ::testing::Values(
    StreamCase{"bluRayBytes", "a.bin", QByteArray("PG\x00\x01", 4), true},
    StreamCase{"xmlName", "a.XML", QByteArray("junk"), true},
    StreamCase{"idxName", "a.idx", QByteArray("junk"), true},
    StreamCase{"ifoName", "a.ifo", QByteArray("junk"), true},
    StreamCase{"plainText", "notes.txt", QByteArray("plain text"), false},
    StreamCase{"shortSup", "a.sup", QByteArray("SP"), false}),
    [](const auto &info) { return std::string(info.param.name); });

struct SourceRefusalCase {
    const char *name;
    const char *file;
    QByteArray bytes;
    bool readable;
    const char *text;   // %1 the file; empty: a reader may try
};

class SourceRefusal : public ::testing::TestWithParam<SourceRefusalCase> {};

// Before any reader: a file that cannot be opened says why in the system's words (also where the
// tests run as the superuser), one that no reader takes says that.
TEST_P(SourceRefusal, NamesTheCause)
{
    const SourceRefusalCase &c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QString::fromUtf8(c.file));
    ASSERT_TRUE(writeFile(file, c.bytes));
    if (!c.readable) {
        // An empty permission set takes away reading as well as writing, so opening the file has
        // to fail.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::Permissions()));
    }
    QString text;
    // The superuser may read a file whatever its permissions say, so the call runs with that
    // override lifted; otherwise the unreadable rows would find the file readable.
    no_permission_override::run([&] { text = SubtitleProcessor::sourceRefusal(file); });
    // Given back before the folder is cleared, since some platforms refuse to delete a file that
    // cannot be written.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    // The texts in the table carry %1 for the path, which is known only at run time. An empty text
    // stands for a null result: no objection to trying a reader.
    EXPECT_EQ(text, *c.text ? QString::fromUtf8(c.text).arg(file) : QString());
}

INSTANTIATE_TEST_SUITE_P(Cases, SourceRefusal, ::testing::Values(
    SourceRefusalCase{"bluRay", "a.sup", QByteArray("PG\x00\x01", 4), true, ""},
    SourceRefusalCase{"unreadableBluRay", "a.sup", QByteArray("PG\x00\x01", 4), false,
                      "File '%1' can not be opened for reading: Permission denied"},
    SourceRefusalCase{"unreadableXmlByName", "a.xml", QByteArray("<?xml"), false,
                      "File '%1' can not be opened for reading: Permission denied"},
    SourceRefusalCase{"plainText", "notes.txt", QByteArray("plain text"), true,
                      "File '%1' is not a supported subtitle stream."}),
    [](const auto &info) { return std::string(info.param.name); });

struct SizeCase {
    const char *name;
    int width;
    int height;
    Resolution resolution;
};

class ResolutionForSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResolutionForSize, IsTheFirstScreenHoldingIt)
{
    EXPECT_EQ(SubtitleProcessor::getResolutionForSize(GetParam().width, GetParam().height), GetParam().resolution);
}

// Screens are tried from small to large and both sides have to fit. At 721x480 the width rules out
// the two DVD sizes, and at 1280x721 one extra line rules out 720p. A picture larger than every
// screen gets the largest, so 1920x1200 gives HD_1080.
INSTANTIATE_TEST_SUITE_P(Cases, ResolutionForSize, ::testing::Values(
    SizeCase{"pal", 720, 576, Resolution::PAL},
    SizeCase{"ntsc", 720, 480, Resolution::NTSC},
    SizeCase{"widerThanDvd", 721, 480, Resolution::HD_720},
    SizeCase{"tallerThan720p", 1280, 721, Resolution::HD_1440x1080},
    SizeCase{"widerThan1440", 1441, 1080, Resolution::HD_1080},
    SizeCase{"beyondEvery", 1920, 1200, Resolution::HD_1080},
    SizeCase{"nothing", 0, 0, Resolution::NTSC}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ResolutionLookup, RowsOfTheScreenTable)
{
    EXPECT_EQ(getResolutionDims(Resolution::NTSC), (QVector<int>{720, 480}));
    EXPECT_EQ(getResolutionDims(Resolution::HD_1440x1080), (QVector<int>{1440, 1080}));
    EXPECT_EQ(getResolutionDims(Resolution::HD_1080), (QVector<int>{1920, 1080}));
    // A value outside the enumeration gets the row of the largest screen, so the lookup never
    // reads past its table.
    EXPECT_EQ(getResolutionDims(Resolution(7)), (QVector<int>{1920, 1080}));
    EXPECT_EQ(getResolution(QStringLiteral("1080i")), Resolution::HD_1080);
}

// ---- real streams of other tools --------------------------------------------------------------

TEST_F(Loading, BluRayOfAnotherToolByItsFirstBytes)
{
    ASSERT_EQ(load(interopPath("pgs1080_imggen.sup")), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_BD);
    ASSERT_TRUE(engine.supBD);
    // The engine keeps each stream under its own type and as the general substream; both have to
    // name the same object. The cast makes it a comparison of base addresses.
    EXPECT_EQ(engine.substream.get(), static_cast<Substream *>(engine.supBD.get()));
    EXPECT_EQ(engine.getNumFrames(), 40);
    EXPECT_TRUE(engine.fpsSrcCertain);
    EXPECT_EQ(engine.fpsSrc, engine.supBD->getFps(0));
    EXPECT_EQ(engine.fpsTrg, engine.fpsSrc);   // the target follows the detected rate
    EXPECT_EQ(engine.getSubPictureSrc(0)->width, 1920);
    // The DVD target caption is set up for a Blu-ray source too, not only for DVD input.
    EXPECT_TRUE(engine.trgSubPictureDVD);
    EXPECT_TRUE(log.startsWith(QStringLiteral("Loading ") + interopPath("pgs1080_imggen.sup") + QLatin1Char('\n')));
}

TEST_F(Loading, VobSubOfAnotherToolByItsIndex)
{
    ASSERT_EQ(load(interopPath("pal_spumux_ffenc.idx")), QString());
    EXPECT_EQ(engine.inputMode, InputMode::VOBSUB);
    ASSERT_TRUE(engine.subDVD);
    EXPECT_EQ(engine.substream.get(), static_cast<Substream *>(engine.subDVD.get()));
    EXPECT_EQ(engine.getNumFrames(), 60);
    // Two different numbers are kept: this one matches the reader's langIdx, while languageIdx,
    // checked further down, matches its getLanguageIdx().
    EXPECT_EQ(engine.languageIdxLoaded, engine.subDVD->langIdx);
    EXPECT_EQ(engine.fpsSrc, 25.0);
    EXPECT_TRUE(engine.useBT601);
    EXPECT_TRUE(engine.fpsSrcCertain);
    EXPECT_EQ(engine.fpsTrg, 25.0);   // never changed by the DVD loader
    ASSERT_TRUE(engine.importedDVDPalette);
    EXPECT_EQ(engine.importedDVDPaletteOrig, engine.subDVD->getSrcPalette());
    // The original is the reader's own palette and the imported one is a separate object with
    // equal colours, so a change to the imported palette does not reach the stream.
    EXPECT_NE(engine.importedDVDPalette.get(), engine.importedDVDPaletteOrig);
    EXPECT_EQ(engine.importedDVDPalette->getColors(), engine.importedDVDPaletteOrig->getColors());
    EXPECT_EQ(engine.languageIdx, engine.subDVD->getLanguageIdx());
    EXPECT_EQ(engine.getFrameAlpha(0), engine.subDVD->getFrameAlpha(0));
    EXPECT_EQ(engine.getOriginalFramePal(0), engine.subDVD->getOriginalFramePal(0));
}

TEST_F(Loading, VobSubOfAnotherToolByItsSubFile)
{
    // Naming the SUB file has to give the same 60 captions as naming the index, which the loader
    // finds by the shared base name.
    ASSERT_EQ(load(interopPath("pal_spumux_ffenc.sub")), QString());
    EXPECT_EQ(engine.inputMode, InputMode::VOBSUB);
    EXPECT_EQ(engine.getNumFrames(), 60);
}

TEST_F(Loading, DvdSupOfAnotherToolWithoutIfo)
{
    ASSERT_EQ(load(interopPath("pal_spumux.sup")), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_IFO);
    ASSERT_TRUE(engine.supDVD);
    EXPECT_EQ(engine.getNumFrames(), 60);
    EXPECT_TRUE(log.contains(noIfoWarning));
    // The assumed screen size and rate are the only thing to warn about, so the count is exactly
    // one.
    EXPECT_EQ(engine.warnings, 1);
    EXPECT_FALSE(log.contains(retryLine));
    EXPECT_EQ(engine.getSubPictureSrc(0)->height, 576);
    EXPECT_EQ(engine.fpsSrc, 25.0);
}

TEST_F(Loading, SignalsInOrder)
{
    // The prefixes put the signals of five kinds into one list, so their order across kinds can be
    // compared and not only their texts.
    QStringList order;
    QObject::connect(&engine, &SubtitleProcessor::windowTitleChanged,
                     [&order](const QString &t) { order << QStringLiteral("title:") + t; });
    QObject::connect(&engine, &SubtitleProcessor::progressDialogTitleChanged,
                     [&order](const QString &t) { order << QStringLiteral("dialog:") + t; });
    QObject::connect(&engine, &SubtitleProcessor::progressDialogTextChanged,
                     [&order](const QString &t) { order << QStringLiteral("text:") + t; });
    QObject::connect(&engine, &SubtitleProcessor::progressDialogVisibilityChanged,
                     [&order](bool v) { order << QStringLiteral("visible:%1").arg(v); });
    QObject::connect(&engine, &SubtitleProcessor::loadingSubtitleFinished,
                     [&order](const QString &t) { order << QStringLiteral("finished:") + t; });
    const QString file = interopPath("pgs1080_imggen.sup");
    ASSERT_EQ(load(file), QString());
    // The dialog gets its title and text before it is shown, and it is hidden before the end is
    // reported, so a receiver of the finished signal no longer has it open. Comparing the whole
    // list also rules out any repeated signal.
    const QStringList expected{
        QStringLiteral("title:") + QString::fromUtf8(programNameVersion) + QStringLiteral(" - ")
            + QDir::toNativeSeparators(file),
        QStringLiteral("dialog:Loading"), QStringLiteral("text:Loading subtitle stream"),
        QStringLiteral("visible:1"), QStringLiteral("visible:0"), QStringLiteral("finished:")};
    EXPECT_EQ(order, expected);
    // Progress is counted in bytes of the file, so its end value is the file size.
    EXPECT_EQ(engine.maxProgress, int(QFileInfo(file).size()));
}

// ---- streams written by our own writers --------------------------------------------------------

TEST_F(Loading, DvdSupFindsItsIfoCompanion)
{
    const QString sup = write(QStringLiteral("movie.sup"), writers.dvdSup(3, 480));
    // The IFO has the same base name and has to be in place before the load. Its 480 lines are
    // what sets the result apart from the 576 assumed without one.
    writers.ifo(path(QStringLiteral("movie.ifo")), 480);
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_IFO);
    EXPECT_EQ(engine.getNumFrames(), 3);
    EXPECT_EQ(engine.getSubPictureSrc(0)->height, 480);
    EXPECT_EQ(engine.fpsSrc, ntsc);
    EXPECT_TRUE(engine.useBT601);
    EXPECT_FALSE(log.contains(noIfoWarning));
    EXPECT_EQ(engine.warnings, 0);
}

TEST_F(Loading, ChoosingTheIfoReadsTheSupBesideIt)
{
    write(QStringLiteral("disc.sup"), writers.dvdSup(2, 480));
    const QString ifo = path(QStringLiteral("disc.ifo"));
    writers.ifo(ifo, 480);
    ASSERT_EQ(load(ifo), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_IFO);
    EXPECT_EQ(engine.getNumFrames(), 2);
    EXPECT_EQ(engine.getSubPictureSrc(0)->height, 480);
}

TEST_F(Loading, AnIfoChosenByTheUserIsUsed)
{
    const QString sup = write(QStringLiteral("a.sup"), writers.dvdSup(1, 480));
    const QString ifo = path(QStringLiteral("elsewhere.ifo"));
    writers.ifo(ifo, 480);
    // The base names differ, so the loader can reach this IFO only through the member.
    engine.ifoFileName = ifo;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.getSubPictureSrc(0)->height, 480);
    EXPECT_FALSE(log.contains(noIfoWarning));
}

TEST_F(Loading, DvdSupWithoutIfoAssumesPal)
{
    const QString sup = write(QStringLiteral("alone.sup"), writers.dvdSup(2));
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_IFO);
    EXPECT_TRUE(log.contains(noIfoWarning));
    EXPECT_EQ(engine.fpsSrc, 25.0);
    EXPECT_EQ(engine.getSubPictureSrc(0)->width, 720);
    EXPECT_EQ(engine.getSubPictureSrc(0)->height, 576);
}

TEST_F(Loading, DvdThresholdsFromThePrimaryAndTheDarkestVisibleColour)
{
    const QString sup = write(QStringLiteral("lum.sup"), writers.dvdSup(1));
    ASSERT_EQ(load(sup), QString());
    Palette *palette = engine.substream->getPalette();
    const int primary = engine.substream->getPrimaryColorIndex();
    // Colour 1 covers most of the picture and is therefore the primary one.
    ASSERT_EQ(primary, 1);
    // Entries 2 and 3 get darker in the default palette: Y 222 for the primary, 147 for the darkest.
    ASSERT_EQ(palette->getY()[1], 222);
    // The two luminances lie 222 - 147 = 75 apart. Whole-number division cuts 67.5 to 67 and 22.5
    // to 22, which gives the thresholds 214 and 169.
    ASSERT_EQ(palette->getY()[3], 147);
    ASSERT_LT(palette->getY()[3], palette->getY()[2]);
    // 147 + 9 * 75 / 10 and 147 + 3 * 75 / 10
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{214, 169}));
}

TEST_F(Loading, DvdThresholdsWithoutADarkerVisibleColourAreThePrimarysY)
{
    // Every visible entry shows palette colour 1; entry 0 is darker but transparent.
    const QString sup = write(QStringLiteral("flat.sup"), writers.dvdSup(1, 576, {0, 1, 1, 1}));
    ASSERT_EQ(load(sup), QString());
    Palette *palette = engine.substream->getPalette();
    ASSERT_EQ(engine.substream->getPrimaryColorIndex(), 1);
    ASSERT_EQ(palette->getY()[1], 222);
    // Entry 0 has to be darker than the primary for this test to mean anything: if transparent
    // colours were counted, the thresholds would fall below 222.
    ASSERT_LT(palette->getY()[0], 222);
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{222, 222}));
}

TEST_F(Loading, UserSourceRateIsKeptByTheDvdLoader)
{
    const QString sup = write(QStringLiteral("user.sup"), writers.dvdSup(1, 480));
    writers.ifo(path(QStringLiteral("user.ifo")), 480);
    // The flag marks the rate as chosen by the user. The IFO's 480 lines would otherwise give
    // 30000/1001, together with BT.601 and a rate marked as certain, neither of which is set here.
    engine.fpsSrcSet = true;
    engine.fpsSrc = 50.0;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.fpsSrc, 50.0);
    EXPECT_FALSE(engine.useBT601);
    EXPECT_FALSE(engine.fpsSrcCertain);
}

TEST_F(Loading, HdDvdIsLoadedAfterTheDvdReaderRejectsIt)
{
    // No IFO lies beside it, so the loader tries the DVD reader first and goes on to the HD-DVD
    // reader only after that has failed.
    const QString sup = write(QStringLiteral("hddvd.sup"), hdDvdPacket(90000, 16, 4, 100, 900)
                                                          + hdDvdPacket(180000, 16, 4, 100, 900));
    // Set beforehand so that the false expected below shows the HD-DVD load clearing it, and not
    // just a default left alone.
    engine.useBT601 = true;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_HD);
    ASSERT_TRUE(engine.supHD);
    EXPECT_EQ(engine.substream.get(), static_cast<Substream *>(engine.supHD.get()));
    EXPECT_FALSE(engine.supDVD);   // the rejected attempt leaves nothing behind
    EXPECT_EQ(engine.getNumFrames(), 2);
    const int warning = log.indexOf(noIfoWarning);
    const int retry = log.indexOf(retryLine);
    EXPECT_GE(warning, 0);
    // The warning belongs to the DVD attempt, so it has to stand in the log before the line that
    // announces the retry.
    EXPECT_GT(retry, warning);
    EXPECT_EQ(engine.fpsSrc, film);
    EXPECT_FALSE(engine.useBT601);
    EXPECT_FALSE(engine.fpsSrcCertain);
    EXPECT_EQ(engine.getSubPictureSrc(0)->width, 1920);
    // The HD-DVD reader starts its own count.
    EXPECT_EQ(engine.warnings, 0);
}

TEST_F(Loading, HdDvdWithAnIfoBesideItIsNotRetried)
{
    const QString sup = write(QStringLiteral("hd.sup"), hdDvdPacket(90000, 16, 4, 100, 900));
    // An IFO beside the file marks it as a DVD source, so the DVD reader's failure is final and no
    // second reader is tried.
    writers.ifo(path(QStringLiteral("hd.ifo")), 576);
    EXPECT_NE(load(sup), QString());
    EXPECT_FALSE(log.contains(retryLine));
    // Nothing was loaded before in this test, so a failed load leaves the engine without a stream.
    EXPECT_FALSE(engine.substream);
}

TEST_F(Loading, BluRayRateIsCarriedToTheTarget)
{
    const QString sup = write(QStringLiteral("film.sup"), writers.bluRay(2, film));
    engine.delayPTS = 1000;
    engine.minTimePTS = 45000;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.inputMode, InputMode::SUP_BD);
    EXPECT_EQ(engine.fpsSrc, film);
    EXPECT_EQ(engine.fpsTrg, film);
    // A film frame is 3753.75 ticks long. 1000 is less than half of that and goes down to 0, while
    // 45000 is nearest to 12 frames, which are 45045 ticks.
    EXPECT_EQ(engine.delayPTS, 0);
    EXPECT_EQ(engine.minTimePTS, 45045);
}

TEST_F(Loading, BluRayRateStaysWithTheSourceWhenTheTargetIsGiven)
{
    const QString sup = write(QStringLiteral("fixed.sup"), writers.bluRay(1, 50.0));
    // With this cleared the detected rate goes to the source alone, and the target stays at the 25
    // fps it starts with.
    engine.keepFps = false;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.fpsSrc, 50.0);
    EXPECT_EQ(engine.fpsTrg, 25.0);
}

struct ChosenTargetCase {
    const char *name;
    bool xml;       // a BDN XML source, else a Blu-ray one, both at 24000/1001
    bool convert;   // the frame rate converted to the 25 fps chosen before the load
};

class ChosenTargetRate : public Loading, public ::testing::WithParamInterface<ChosenTargetCase> {};

// A target rate chosen for a conversion stays chosen; without a conversion the target is the source's
// rate. The delay asked for lands once on the frames of whichever rate is applied.
TEST_P(ChosenTargetRate, StaysWhileTheFrameRateIsConverted)
{
    const ChosenTargetCase &c = GetParam();
    const QString source = path(c.xml ? QStringLiteral("film.xml") : QStringLiteral("film.sup"));
    if (c.xml)
        writers.bdnXml(source, 2, film, 1);
    else
        write(QStringLiteral("film.sup"), writers.bluRay(2, film));
    engine.convertFPS = c.convert;
    engine.setFPSTrg(25.0);
    // The delay is asked for under 25 fps, where 18000 ticks are exactly five frames of 3600, so a
    // conversion to 25 fps leaves it as it is.
    engine.setDelayPTS(18000);   // 200 ms, five frames of 25 fps
    ASSERT_EQ(load(source), QString());
    EXPECT_EQ(engine.fpsSrc, film);
    EXPECT_EQ(engine.fpsTrg, c.convert ? 25.0 : film);
    // Without a conversion the film rate replaces the chosen one and the delay is snapped again,
    // starting from the 18000 asked for.
    EXPECT_EQ(engine.delayPTS, c.convert ? 18000 : SubtitleProcessor::syncTimePTS(18000, film));
    // The asked value is kept beside the snapped one, so later rate changes can start from it and
    // rounding does not add up.
    EXPECT_EQ(engine.askedDelayPTS(), 18000);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChosenTargetRate, ::testing::Values(
    ChosenTargetCase{"bluRayConverted", false, true},
    ChosenTargetCase{"bluRayFollowsTheSource", false, false},
    ChosenTargetCase{"xmlConverted", true, true},
    ChosenTargetCase{"xmlFollowsTheSource", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loading, BluRayThresholdsFromItsWhite)
{
    const QString sup = write(QStringLiteral("white.sup"), writers.bluRay(1, 25.0));
    ASSERT_EQ(load(sup), QString());
    // White decodes to 235 here, the top of the video range, and not to 255.
    ASSERT_EQ(engine.substream->getPalette()->getY()[engine.substream->getPrimaryColorIndex()], 235);
    // 2 * 235 / 3 and 235 / 3
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{156, 78}));
}

struct HdThresholdCase {
    const char *name;
    int grey;   // of an opaque caption
    int lum;    // its Y as the stream decodes it
    QVector<int> thresholds;
};

class HdThresholds : public Loading, public ::testing::WithParamInterface<HdThresholdCase> {};

// Up to a Y of 30 the caption tells nothing about its brightness: the default thresholds stay.
TEST_P(HdThresholds, SplitTheRangeBelowThePrimaryColour)
{
    const HdThresholdCase &c = GetParam();
    const QString sup = write(QStringLiteral("grey.sup"), writers.bluRay(1, 25.0, qRgba(c.grey, c.grey, c.grey, 255)));
    // Neither row expects these numbers, so a load that left the member untouched would fail.
    engine.luminanceThreshold = {1, 2};
    ASSERT_EQ(load(sup), QString());
    ASSERT_EQ(engine.substream->getPalette()->getY()[engine.substream->getPrimaryColorIndex()], c.lum);
    EXPECT_EQ(engine.getLuminanceThreshold(), c.thresholds);
}

// The limit lies between the two rows. With 31 the thresholds are 2 * 31 / 3 = 20 and 31 / 3 = 10,
// cut to whole numbers; with 30 they are the fixed 210 and 160.
INSTANTIATE_TEST_SUITE_P(Cases, HdThresholds, ::testing::Values(
    HdThresholdCase{"y30KeepsTheDefaults", 16, 30, {210, 160}},
    HdThresholdCase{"y31", 17, 31, {20, 10}}),
    [](const auto &info) { return std::string(info.param.name); });

struct FileLanguageCase {
    const char *name;
    const char *fileName;
    int languageIdx;
    const char *logged;
};

class LanguageByFileName : public Loading, public ::testing::WithParamInterface<FileLanguageCase> {};

TEST_P(LanguageByFileName, FirstTableRowFoundInTheName)
{
    const FileLanguageCase &c = GetParam();
    const QString sup = write(QString::fromUtf8(c.fileName), writers.bluRay(1, 25.0));
    // A start value that no name in the table leads to, so the row without a language shows that
    // the setting is left alone.
    engine.languageIdx = 7;
    ASSERT_EQ(load(sup), QString());
    EXPECT_EQ(engine.languageIdx, c.languageIdx);
    // An empty text stands for no message at all, which is checked through the words that every
    // such message shares.
    if (*c.logged)
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged))) << log.toStdString();
    else
        EXPECT_FALSE(log.contains(QStringLiteral("by filename")));
}

// The order of the language table decides, not the place in the name: "english" comes first in the
// first row, but German is row 0 of the table and wins. Upper and lower case are treated alike.
INSTANTIATE_TEST_SUITE_P(Cases, LanguageByFileName, ::testing::Values(
    FileLanguageCase{"germanBeforeEnglish", "movie.english.GERMAN.sup", 0,
                     "Selected language 'German (de)' by filename\n"},
    FileLanguageCase{"english", "Movie_English.sup", 1, "Selected language 'English (en)' by filename\n"},
    FileLanguageCase{"none", "movie.sup", 7, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loading, BdnXmlWithItsImages)
{
    const QString xml = path(QStringLiteral("list.xml"));
    writers.bdnXml(xml, 2, 25.0, 1);
    ASSERT_EQ(load(xml), QString());
    EXPECT_EQ(engine.inputMode, InputMode::XML);
    ASSERT_TRUE(engine.supXML);
    EXPECT_EQ(engine.getNumFrames(), 2);
    EXPECT_EQ(engine.languageIdx, 1);   // "eng"
    EXPECT_EQ(engine.fpsSrc, 25.0);
    EXPECT_TRUE(engine.fpsSrcCertain);
    EXPECT_EQ(engine.fpsTrg, 25.0);
    // An XML source gets its thresholds by the same rule as a Blu-ray one: white at 235 gives 156
    // and 78.
    ASSERT_EQ(engine.substream->getPalette()->getY()[engine.substream->getPrimaryColorIndex()], 235);
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{156, 78}));
}

TEST_F(Loading, DarkBdnXmlCaptionKeepsTheDefaultThresholds)
{
    const QString xml = path(QStringLiteral("dark.xml"));
    // Opaque black lies below the limit at which a caption says something about its brightness, so
    // the numbers set on the next line have to give way to the defaults.
    writers.bdnXml(xml, 1, 25.0, 1, qRgba(0, 0, 0, 255));
    engine.luminanceThreshold = {1, 2};
    ASSERT_EQ(load(xml), QString());
    EXPECT_EQ(engine.getLuminanceThreshold(), (QVector<int>{210, 160}));
}

// Takes a full path, unlike the fixture's write(), so it can replace a file that a writer has just
// made. A failed ASSERT here ends only this function and the calling test goes on, but the failure
// is still recorded.
void writeAll(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct XmlEditCase {
    const char *name;
    const char *from;
    const char *to;
    int languageIdx;
    double fpsSrc;
};

class BdnXmlAttributes : public Loading, public ::testing::WithParamInterface<XmlEditCase> {};

TEST_P(BdnXmlAttributes, SetLanguageAndRate)
{
    const XmlEditCase &c = GetParam();
    const QString xml = path(QStringLiteral("edit.xml"));
    writers.bdnXml(xml, 1, 25.0, 1);
    QByteArray text = readFile(xml);
    // replace() does nothing when the text is not found, so without this check a change in the
    // writer's format would leave the row testing an unedited file.
    ASSERT_TRUE(text.contains(c.from));
    text.replace(c.from, c.to);
    writeAll(xml, text);
    // Language 9 is not what the file says, so the row with an unknown code can show that the
    // previous setting survives.
    engine.languageIdx = 9;
    ASSERT_EQ(load(xml), QString());
    EXPECT_EQ(engine.languageIdx, c.languageIdx);
    EXPECT_EQ(engine.fpsSrc, c.fpsSrc);
    EXPECT_EQ(engine.fpsTrg, c.fpsSrc);
}

// A rate of zero or less counts as no rate, and the source falls back to 24000/1001. The text
// 29.97 is taken as the name of a standard rate and gives exactly 30000/1001, not the rounded
// decimal.
INSTANTIATE_TEST_SUITE_P(Cases, BdnXmlAttributes, ::testing::Values(
    XmlEditCase{"upperCaseCode", "Code=\"eng\"", "Code=\"ENG\"", 1, 25.0},
    XmlEditCase{"unknownCodeKeepsTheLanguage", "Code=\"eng\"", "Code=\"qqq\"", 9, 25.0},
    XmlEditCase{"zeroRateIsAbsent", "FrameRate=\"25\"", "FrameRate=\"0\"", 1, film},
    XmlEditCase{"negativeRateIsAbsent", "FrameRate=\"25\"", "FrameRate=\"-25\"", 1, film},
    XmlEditCase{"namedRate", "FrameRate=\"25\"", "FrameRate=\"29.97\"", 1, ntsc}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loading, XmlSuffixWinsOverTheFirstBytes)
{
    const QString xml = path(QStringLiteral("plain.xml"));
    writers.bdnXml(xml, 1, 25.0, 1);
    QByteArray text = readFile(xml);
    text.remove(0, text.indexOf('\n') + 1);   // no prolog: the file starts with "<BDN"
    // The first line is gone, so the content no longer starts like a known kind and only the name
    // is left to go by, here in capitals.
    const QString upper = path(QStringLiteral("plain.XML"));
    writeAll(upper, text);
    // Both names share the complete base name, so the image written for the first serves the second.
    ASSERT_EQ(load(upper), QString());
    EXPECT_EQ(engine.inputMode, InputMode::XML);
}

TEST_F(Loading, XmlFirstBytesWinOverTheSuffix)
{
    const QString xml = path(QStringLiteral("captions.xml"));
    writers.bdnXml(xml, 1, 25.0, 1);
    // The reverse of the test above: the name says nothing, so the XML prolog at the start of the
    // file has to decide. The base name stays the same, so the images are still found.
    const QString other = path(QStringLiteral("captions.txt"));
    writeAll(other, readFile(xml));
    ASSERT_EQ(load(other), QString());
    EXPECT_EQ(engine.inputMode, InputMode::XML);
}

// ---- failures leave the previous stream in place ----------------------------------------------

class FailedLoad : public Loading {
protected:
    void SetUp() override
    {
        // Every test of this fixture starts with a good Blu-ray stream in use. Its state is noted
        // afterwards, since the load itself sets the rate and the thresholds.
        ASSERT_EQ(load(interopPath("pgs1080_imggen.sup")), QString());
        // A shared copy keeps the old stream alive for the whole test, so a new stream can never
        // get the same address and pass for the old one.
        previous = engine.substream;
        previousBD = engine.supBD;
        previousFps = engine.fpsSrc;
        previousThresholds = engine.luminanceThreshold;
    }

    // Called after a failed load. It compares the stream objects and the settings taken from them,
    // then decodes a caption, because a pointer that is still in place does not prove that the
    // stream behind it can still be read.
    void expectPreviousStreamUsable()
    {
        EXPECT_EQ(engine.substream, previous);
        EXPECT_EQ(engine.supBD, previousBD);
        EXPECT_EQ(engine.inputMode, InputMode::SUP_BD);
        EXPECT_EQ(engine.getNumFrames(), 40);
        EXPECT_EQ(engine.fpsSrc, previousFps);
        EXPECT_EQ(engine.luminanceThreshold, previousThresholds);
        // The decoded image belongs to the caller, so a smart pointer takes it and frees it even
        // when an assertion leaves the function early.
        std::unique_ptr<QImage> image(engine.decodeSrcImage(1));
        ASSERT_TRUE(image);
        EXPECT_GT(image->width(), 0);
    }

    std::shared_ptr<Substream> previous;
    std::shared_ptr<SupBD> previousBD;
    double previousFps = 0;
    QVector<int> previousThresholds;
};

TEST_F(FailedLoad, DamagedBluRay)
{
    // A complete 13-byte segment header and nothing more: it announces 0xffff bytes of content
    // where the file already ends.
    const QString bad = write(QStringLiteral("bad.sup"), QByteArray("PG\x00\x00\x00\x00\x00\x00\x00\x00\x16\xff\xff", 13));
    EXPECT_NE(load(bad), QString());
    expectPreviousStreamUsable();
}

TEST_F(FailedLoad, CancelledBluRay)
{
    const QString sup = write(QStringLiteral("cancel.sup"), writers.bluRay(2, 25.0));
    // The flag is down before the load begins, so the reader meets the cancel at its first check.
    // The file is made earlier by the other engine, whose own flag stays up.
    engine.active = false;
    EXPECT_EQ(load(sup), QStringLiteral("Cancelled by user!"));
    expectPreviousStreamUsable();
}

TEST_F(FailedLoad, BdnXmlWithoutCaptionsIsRefusedWithItsReason)
{
    const QString xml = path(QStringLiteral("empty.xml"));
    writers.bdnXml(xml, 1, 25.0, 1);
    QByteArray text = readFile(xml);
    const int from = text.indexOf("<Event ");
    // The position is moved past the closing tag, so the whole element is cut out and the rest is
    // still well-formed XML.
    const int to = text.indexOf("</Event>") + int(qstrlen("</Event>"));
    // A missing tag gives -1, which would make the removal below cut the wrong bytes.
    ASSERT_GT(from, 0);
    text.remove(from, to - from);
    // The announced number of events goes too, so the file does not promise a caption it lacks and
    // the refusal rests on the missing element.
    text.replace(" NumberofEvents=\"1\"", "");
    writeAll(xml, text);
    EXPECT_EQ(load(xml), QStringLiteral("File '%1' holds no caption: it has no Event element.").arg(xml));
    EXPECT_FALSE(engine.supXML);
    expectPreviousStreamUsable();
}

// A Blu-ray stream whose every epoch is dropped: the engine refuses it with the reason its reader found.
struct NoCaptionCase {
    const char *name;
    // Fills an empty builder with the segments of one stream, so that each row can keep its bytes
    // and the expected reason side by side.
    std::function<void(PgsStreamBuilder &)> build;
    const char *reason;
};

// State 0x80 starts an epoch and 0x00 does not. Each row leaves out one thing that a visible
// caption needs and, where it can, supplies the others, so the reason given can come only from the
// gap.
const NoCaptionCase noCaptionCases[] = {
    {"onlyAClearingDisplaySet",
     [](PgsStreamBuilder &b) {
         b.pcs(90000, 0, 0x80, false);
         b.end(90000);
         b.pcs(180000, 1, 0x00, false);
         b.end(180000);
     },
     "no composition shows an object"},
    {"compositionOfAnUndefinedObject",
     [](PgsStreamBuilder &b) {
         // The composition asks for object 5 and a palette is there, but no segment defines any
         // object.
         b.pcs(90000, 0, 0x80, true, 5);
         b.pds(90000, 0, {{1, 235, 128, 128, 255}});
         b.end(90000);
     },
     "no object segment defines the object a composition shows"},
    {"screenOfNothing",
     [](PgsStreamBuilder &b) {
         // The payload is put together by hand to give the screen a width and height of 0. Palette
         // and object are complete, so only the screen can be at fault.
         b.segment(0x16, 90000, PgsStreamBuilder::pcsPayload(0, 0x80, true, 0, 0, 0, 0, false, 0, 0, 0));
         b.pds(90000, 0, {{1, 235, 128, 128, 255}});
         b.ods(90000, 0, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
         b.end(90000);
     },
     "the screen is 0x0, on which no object fits"},
    {"objectWithoutPalette",
     [](PgsStreamBuilder &b) {
         b.pcs(90000, 0, 0x80, true, 0);
         b.ods(90000, 0, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
         b.end(90000);
     },
     "no palette segment gives the colours of the objects"},
    {"noEpochStart",
     [](PgsStreamBuilder &b) {
         // The composition is in the normal state and nothing opened an epoch before it, so there
         // is none for it to belong to.
         b.pcs(90000, 0, 0x00, false);
         b.end(90000);
     },
     "no composition starts an epoch"},
    {"epochsLackingDifferentThings",
     [](PgsStreamBuilder &b) {
         // The first and third epochs show nothing and the second lacks a palette. Each reason
         // appears once, in the order in which it was first met, and a semicolon joins them.
         b.pcs(90000, 0, 0x80, false);
         b.end(90000);
         b.pcs(180000, 1, 0x80, true, 0);
         b.ods(180000, 0, 0xC0, 20, 2, PgsStreamBuilder::solidRle(20, 2, 1));
         b.end(180000);
         b.pcs(270000, 2, 0x80, false);
         b.end(270000);
     },
     "no composition shows an object; no palette segment gives the colours of the objects"},
};

class BluRayWithoutCaption : public FailedLoad, public ::testing::WithParamInterface<NoCaptionCase> {};

TEST_P(BluRayWithoutCaption, IsRefusedWithItsReason)
{
    PgsStreamBuilder b;
    GetParam().build(b);
    const QString sup = write(QStringLiteral("empty.sup"), b.bytes);
    // The text has to match in full: the path, the reader's reason and the closing full stop.
    EXPECT_EQ(load(sup), QStringLiteral("File '%1' holds no caption: %2.").arg(sup, QLatin1String(GetParam().reason)));
    expectPreviousStreamUsable();
}

INSTANTIATE_TEST_SUITE_P(Cases, BluRayWithoutCaption, ::testing::ValuesIn(noCaptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FailedLoad, MissingFileGoesBothSupWaysAndReportsTheHdDvdError)
{
    EXPECT_NE(load(path(QStringLiteral("nowhere.sup"))), QString());
    // With no first bytes to go by, the .sup name leads to the DVD reader and then to the HD-DVD
    // one, and both fail on the missing file.
    EXPECT_TRUE(log.contains(retryLine));
    EXPECT_FALSE(engine.supHD);
    EXPECT_FALSE(engine.supDVD);
    expectPreviousStreamUsable();
}

// A cancel while a DVD SUP is read ends the load without a stream: it is neither kept with the
// packets read so far nor tried again as HD-DVD. The test seam clears the flag at the first progress.
TEST_F(FailedLoad, CancelledDvdSupIsNotRetriedAsHdDvd)
{
    const QString sup = write(QStringLiteral("cancel.sup"), writers.dvdSup(3));
    // The progress signal is sent while the packets are being read, so the flag drops in the
    // middle of the load and not before it.
    QObject::connect(&engine, &SubtitleProcessor::progressDialogValueChanged, [this](int) { engine.active = false; });
    EXPECT_EQ(load(sup), QStringLiteral("Cancelled by user!"));
    // Shows that reading had begun when the cancel took effect, unlike the Blu-ray test above,
    // where the flag is down from the start.
    EXPECT_TRUE(log.contains(QStringLiteral("# 2\n")));
    EXPECT_FALSE(log.contains(retryLine));
    EXPECT_FALSE(engine.supHD);
    expectPreviousStreamUsable();
}

TEST_F(FailedLoad, CancelledVobSub)
{
    const QString idx = path(QStringLiteral("cancel.idx"));
    // The index is written by vobSub() itself and the SUB bytes by write(). Both share a base
    // name, which is how the loader pairs them.
    write(QStringLiteral("cancel.sub"), writers.vobSub(3, idx));
    QObject::connect(&engine, &SubtitleProcessor::progressDialogValueChanged, [this](int) { engine.active = false; });
    EXPECT_EQ(load(idx), QStringLiteral("Cancelled by user!"));
    // The cancel came at the first progress report, so the reader must not get as far as the third
    // caption.
    EXPECT_FALSE(log.contains(QStringLiteral("# 3\n")));
    expectPreviousStreamUsable();
}

// When neither reader takes an "SP" file, the text names what each of them found: for a DVD SUP cut
// in its first packet the DVD reader's text is the real cause, which the HD-DVD attempt alone hides.
TEST_F(FailedLoad, SupThatNeitherReaderTakesNamesBothCauses)
{
    // One packet is 54 bytes long, so 30 bytes end inside the first and not a single caption is
    // whole. The error text below names both numbers.
    const QString sup = write(QStringLiteral("first.sup"), writers.dvdSup(2).left(30));
    const QString error = load(sup);
    EXPECT_TRUE(log.contains(retryLine));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file reads neither as a DVD SUP stream (Packet at ofs 00000000 is "
                                                "cut off by the end of the SUP file: it needs 54 bytes, 30 are left) "
                                                "nor as an HD-DVD SUP stream (")))
        << qPrintable(error);
    EXPECT_TRUE(error.endsWith(QStringLiteral(").")));
    expectPreviousStreamUsable();
}

TEST_F(FailedLoad, UpperCaseSupSuffixIsTakenForAnIfo)
{
    const QString sup = write(QStringLiteral("caps.SUP"), writers.dvdSup(1));
    // The letter case of the suffix matters here: .SUP is not recognised as .sup, so the name is
    // treated as that of an IFO and the load fails.
    EXPECT_NE(load(sup), QString());
    expectPreviousStreamUsable();
}

struct SweepCase {
    const char *name;
    const char *fileName;
    int kind;              // 0 Blu-ray, 1 DVD SUP, 2 HD-DVD, 3 VobSub (the SUB file cut, its IDX whole)
    int size;              // of the whole two-caption file
    int firstComplete;     // length from which the first caption is whole
    int secondComplete;    // length from which the second caption is whole
    bool cutCaptionFails;  // a cut inside the second caption fails the load (else the first is loaded)
    int quietUpTo;         // the longest cut before the second caption that reads without an error;
                           // -1: any such cut is one counted error (not looked at for Blu-ray)
    bool unitCutCounts;    // a cut that leaves a caption whole but not the unit it claims is a
                           // counted error too: only a cut between whole units is quiet
};

class TruncatedSource : public FailedLoad, public ::testing::WithParamInterface<SweepCase> {};

// Every cut of a valid two-caption file either loads exactly the captions it holds whole or fails
// with a text; a failure leaves the stream loaded before in use, a success installs a stream whose
// captions all decode.
TEST_P(TruncatedSource, LoadsWhatItHoldsOrKeepsThePreviousStream)
{
    QByteArray whole;
    switch (GetParam().kind) {
    case 0: whole = writers.bluRay(2, 25.0); break;
    case 1: whole = writers.dvdSup(2); break;
    case 2: whole = hdDvdPacket(90000, 16, 4, 100, 900) + hdDvdPacket(180000, 16, 4, 100, 900); break;
    // The index is written once and stays whole. Only the SUB bytes returned here are cut, and
    // each cut is stored beside that index.
    default: whole = writers.vobSub(2, path(QStringLiteral("cut.idx"))); break;
    }
    InputMode previousMode = engine.inputMode;
    int previousCount = engine.getNumFrames();
    // Loads one cut and reports it as a CutOutcome for the sweep to compare. A failure is checked
    // against the stream in use before it, a success against what the new stream can decode.
    const auto read = [&](const QByteArray &cut) {
        const QString name = write(QString::fromUtf8(GetParam().fileName), cut);
        CutOutcome o;
        // The engine reports failure as a text and does not throw, so any text counts as what the
        // sweep calls a throw.
        o.threw = !load(name).isEmpty();
        if (o.threw) {
            EXPECT_EQ(engine.substream, previous) << "length " << cut.size();
            EXPECT_EQ(engine.inputMode, previousMode) << "length " << cut.size();
            EXPECT_EQ(engine.getNumFrames(), previousCount) << "length " << cut.size();
            std::unique_ptr<QImage> image(engine.decodeSrcImage(0));
            EXPECT_TRUE(image) << "length " << cut.size();
            return o;
        }
        // The old stream is still held by the fixture, so a different address proves that a new
        // one was installed.
        EXPECT_NE(engine.substream, previous) << "length " << cut.size();
        if (GetParam().kind != 0)
            o.errors = engine.errors;
        o.captions = engine.getNumFrames();
        o.decoded = decodable(o.captions, [&](int i) { std::unique_ptr<QImage> image(engine.decodeSrcImage(i)); });
        // After a success the new stream is the one that the next failing length must leave in
        // place, so the three values compared move on with it.
        previous = engine.substream;
        previousMode = engine.inputMode;
        previousCount = engine.getNumFrames();
        return o;
    };
    const SweepCase &c = GetParam();
    // The lengths in the table hold only for these exact bytes. If a writer starts to produce a
    // different size, this stops the test before every boundary is off.
    ASSERT_EQ(whole.size(), c.size);
    // For the HD-DVD row, 1085 bytes give one caption and one error, 1086 give one caption without
    // an error, 1087 give one with an error again, 2171 give two captions with an error and 2172
    // give two without. Anything shorter than the first whole caption is a failed load.
    const auto expected = [&c](int length) {
        if (length >= c.secondComplete)
            return CutOutcome{2, 2, false, c.unitCutCounts && length < c.size ? 1 : 0};
        if (length == c.firstComplete || (length > c.firstComplete && !c.cutCaptionFails))
            return CutOutcome{1, 1, false,
                              c.kind != 0 && (length > c.quietUpTo || (c.unitCutCounts && length != c.quietUpTo)) ? 1 : 0};
        return CutOutcome{0, 0, true, 0};
    };
    sweepTruncations(whole, read, expected);
}

// Both captions of a file take the same space, so the second limit is one unit plus the first: 227
// + 154 = 381 for Blu-ray, 54 + 54 = 108 for the DVD SUP and 1086 + 1085 = 2171 for HD-DVD.
INSTANTIATE_TEST_SUITE_P(Cases, TruncatedSource, ::testing::Values(
    // A Blu-ray caption stands once its showing display set is read (it then ends at the next one).
    SweepCase{"bluRay", "cut.sup", 0, 454, 154, 381, false, 0, false},
    // The DVD SUP reader keeps the whole packets before a cut inside one.
    SweepCase{"dvdSup", "cut.sup", 1, 108, 54, 108, false, 54, false},
    // An HD-DVD packet is read up to its stop command: its closing end command is not needed for
    // the caption, but a cut there cuts the unit the packet claims.
    SweepCase{"hdDvd", "cut.sup", 2, 2172, 1085, 2171, false, 1086, true},
    // The SUB file's first caption is whole with its SPU, before the padding of its pack; the index
    // names the second, so any cut before that one is whole counts.
    SweepCase{"vobSub", "cut.sub", 3, 4096, 73, 2048 + 73, false, -1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The shipped streams of other tools, cut in the middle, load the captions before the cut with one
// counted error, and every caption loaded decodes.
struct RealCut {
    const char *name;
    const char *source;    // in tests/data
    const char *index;     // the VobSub index beside it, or nullptr
    int keep;              // bytes kept
    int captions;          // whole captions in them
};

class CutRealStream : public Loading, public ::testing::WithParamInterface<RealCut> {};

TEST_P(CutRealStream, KeepsTheCaptionsBeforeTheCut)
{
    const RealCut &c = GetParam();
    const QString source = interopPath(c.source);
    const QString suffix = QFileInfo(source).suffix();
    // The cut keeps the suffix of its source and the index is stored as cut.idx, so the two still
    // form a pair.
    const QString cut = write(QStringLiteral("cut.") + suffix, readFile(source).left(c.keep));
    if (c.index)
        write(QStringLiteral("cut.idx"), readFile(interopPath(c.index)));
    ASSERT_EQ(load(cut), QString()) << qPrintable(log);
    EXPECT_EQ(engine.getNumFrames(), c.captions);
    // The cut is reported once, however many captions are missing behind it.
    EXPECT_EQ(engine.errors, 1);
    EXPECT_FALSE(log.contains(retryLine));
    for (int i = 0; i < engine.getNumFrames(); ++i) {
        std::unique_ptr<QImage> image(engine.decodeSrcImage(i));
        EXPECT_TRUE(image) << "caption " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CutRealStream, ::testing::Values(
    RealCut{"vobSub", "pal_spumux_ffenc.sub", "pal_spumux_ffenc.idx", 80000, 30},
    RealCut{"dvdSup", "pal_spumux.sup", nullptr, 30000, 15}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Loading, FailedReloadInAnotherLanguageKeepsTheLoadedVobSub)
{
    ASSERT_EQ(load(interopPath("pal_spumux_ffenc.idx")), QString());
    const std::shared_ptr<SubDVD> loaded = engine.subDVD;
    const int loadedLanguage = engine.languageIdxLoaded;
    // Asks for a language stream that the sample does not have, so the second load of the same
    // file has to fail.
    engine.languageIdxRead = 7;
    EXPECT_NE(load(interopPath("pal_spumux_ffenc.idx")), QString());
    EXPECT_EQ(engine.subDVD, loaded);
    EXPECT_EQ(engine.substream.get(), static_cast<Substream *>(loaded.get()));
    // Still the language of the stream in use, not the one that was asked for and could not be
    // loaded.
    EXPECT_EQ(engine.languageIdxLoaded, loadedLanguage);
    EXPECT_EQ(engine.getNumFrames(), 60);
    std::unique_ptr<QImage> image(engine.decodeSrcImage(3));
    EXPECT_TRUE(image);
}

TEST_F(Loading, ALoadOfAnotherKindKeepsTheOtherTypedStream)
{
    ASSERT_EQ(load(interopPath("pal_spumux_ffenc.idx")), QString());
    const std::shared_ptr<SubDVD> vobSub = engine.subDVD;
    ASSERT_EQ(load(interopPath("pgs1080_imggen.sup")), QString());
    // A successful load replaces the general substream and the member of its own kind. The VobSub
    // object stays in its member until close() or another load of that kind.
    EXPECT_EQ(engine.subDVD, vobSub);
    EXPECT_EQ(engine.inputMode, InputMode::SUP_BD);
    EXPECT_EQ(engine.getNumFrames(), 40);
}

TEST_F(Loading, CloseReleasesEveryStream)
{
    ASSERT_EQ(load(interopPath("pal_spumux_ffenc.idx")), QString());
    ASSERT_EQ(load(interopPath("pgs1080_imggen.sup")), QString());
    // Weak pointers do not keep the streams alive, so their expiry below proves that close() gave
    // up the last reference and did not just clear the members that are visible here.
    std::weak_ptr<SupBD> bd = engine.supBD;
    std::weak_ptr<SubDVD> vobSub = engine.subDVD;
    engine.close();
    EXPECT_FALSE(engine.substream);
    EXPECT_FALSE(engine.supBD);
    EXPECT_FALSE(engine.subDVD);
    EXPECT_TRUE(bd.expired());
    EXPECT_TRUE(vobSub.expired());
    // The input mode is not reset, so it says nothing about whether a stream is loaded; the
    // substream does.
    EXPECT_EQ(engine.inputMode, InputMode::SUP_BD);
    // The getters have to answer without a stream behind them: counts of zero and a null image.
    EXPECT_EQ(engine.getNumFrames(), 0);
    EXPECT_EQ(engine.getNumForcedFrames(), 0);
    EXPECT_EQ(engine.getSrcImage(), nullptr);
}

} // namespace
