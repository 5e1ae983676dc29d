// Tests of the BDN XML reader and writer: exported sets read back, exact documents, hostile XML and images.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>
#include <QXmlStreamReader>

#include "core/Bitmap.h"
#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureXML.h"
#include "core/TimeUtil.h"
#include "streams/hd/SupXML.h"
#include "support/CapturingHost.h"
#include "support/TruncationSweep.h"

namespace {

using Engine = CapturingHost;

// Fixture shared by the tests below: each test gets its own temporary directory and its own
// capturing host, so files, settings, log text and error counts do not leak from one test to the
// next. The error helpers turn a thrown QString into a return value, which lets a test compare the
// whole text with EXPECT_EQ. Streams are given a pointer to e.engine, so they must be destroyed
// before the fixture is; as locals of the test bodies they are.
class SupXMLTest : public ::testing::Test {
protected:
    // Nothing is created here. A name with slashes, such as no/such/dir/movie.xml, yields a path
    // whose directories do not exist, which the write failure test relies on.
    QString path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    // Truncate lets a test write the same name again with shorter content, as the truncation sweep
    // does. The file is closed when f leaves scope, so the bytes are on disk before the caller
    // opens the returned path. The check is an EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path(name);
    }
    QString writeText(const QString &name, const QString &text) { return writeFile(name, text.toUtf8()); }
    // The file is opened without the Text flag, so line ends arrive as written and the exact
    // document comparison also covers them.
    static QString readText(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // Returns the thrown text, or an empty string when the reading ended normally. An exception of
    // another type is not caught here and fails the test through gtest.
    static QString readError(SupXML &stream)
    {
        try {
            stream.readAllSupFrames();
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }
    // Same contract as readError, for a single caption: an empty result means decode returned. The
    // stream keeps whatever state the failed call left, which several tests inspect afterwards.
    static QString decodeError(SupXML &stream, int index)
    {
        try {
            stream.decode(index);
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }
    // Same contract as readError, for the writer. The captions are passed as raw pointers, so the
    // caller's unique_ptr objects must outlive the call.
    QString writeError(SupXML &stream, const QString &file, const QVector<SubPicture *> &captions)
    {
        try {
            stream.writeXml(file, captions);
        } catch (const QString &text) {
            return text;
        }
        return QString();
    }
    // The image holds one byte per pixel, the palette index, so a byte offset equals x. Going
    // through the scan line is needed because QImage pads rows to four bytes: a row 33 pixels wide
    // takes 36. The coordinates are not checked against the image.
    static int pixel(Bitmap *b, int x, int y) { return b->getIndexedImage()->constScanLine(y)[x]; }
    // Times are ticks of 90000 per second, so 315000 is 3.5 seconds. Width and height are those of
    // the caption's image; the screen size in the separate width and height fields is left alone.
    static std::unique_ptr<SubPicture> caption(int start, int end, bool forced, int w, int h, int x, int y)
    {
        auto c = std::make_unique<SubPicture>();
        c->startTime = start;
        c->endTime = end;
        c->isForced = forced;
        c->imageWidth = w;
        c->imageHeight = h;
        c->xOfs = x;
        c->yOfs = y;
        return c;
    }
    // The colour of each pixel of the decoded caption, as the palette gives it.
    static QRgb shown(SupXML &stream, int x, int y) { return stream.getPalette()->getARGB(pixel(stream.getBitmap(), x, y)); }

    // The directory and everything in it is deleted with the fixture, so tests need no cleanup of
    // their own.
    QTemporaryDir dir;
    // The host a stream works against. Tests set the export targets on e.engine before they write,
    // and read back its error and warning counts and the collected log. It starts active, because
    // a host that is not active makes the reader stop as cancelled.
    Engine e{CapturingHost::Active};
};

// A document around the given body, inside the BDN element.
QString bdn(const QString &body)
{
    // The body is inserted as it is, without escaping, so callers must pass well-formed XML.
    // Events may stand directly inside the BDN element; many tests leave out the Events element
    // around them.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n") + body
        + QStringLiteral("</BDN>\n");
}

// An opaque image with a few clearly distinct colours whose pixels touch all four borders.
QImage opaqueImage(int w, int h, int seed)
{
    // Colours come in blocks three pixels wide and two high, chosen by (x / 3 + y / 2 + seed) % 5.
    // With seed 1, pixel (7, 5) gives 2 + 2 + 1 = 5, so index 0. A different seed shifts the
    // pattern, which makes a mix-up of two images visible. Seeds must not be negative, or the
    // index could fall below zero. As no pixel is transparent, decoding crops nothing off.
    QImage img(w, h, QImage::Format_ARGB32);
    const QRgb colors[] = {0xFFFFFFFF, 0xFF202020, 0xFFE03010, 0xFF10C040, 0xFF3050F0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colors[(x / 3 + y / 2 + seed) % 5]);
    return img;
}

// ---- writer -------------------------------------------------------------------------------------

TEST_F(SupXMLTest, WritesTheDocumentLineByLine)
{
    // The targets behind the expected text: 25 gives the FrameRate, PAL becomes 576i and language
    // index 0 becomes deu.
    e.engine.fpsTrg = 25;
    e.engine.resolutionTrg = Resolution::PAL;
    e.engine.languageIdx = 0;
    SupXML writer(QString(), &e.engine);
    // At 25 fps a frame lasts 3600 ticks. The start of 90000 is exactly one second. The end of
    // 315000 is 3 seconds and 45000 ticks, that is 12.5 frames, which is rounded up to frame 13 in
    // the expected OutTC.
    auto c = caption(90000, 315000, true, 200, 50, 260, 500);
    const QString file = path(QStringLiteral("movie.xml"));
    // No PNG has been saved at this point: writing the document needs the captions' data but not
    // their image files.
    writer.writeXml(file, {c.get()});
    EXPECT_EQ(readText(file),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<BDN Version=\"0.93\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                  "xsi:noNamespaceSchemaLocation=\"BD-03-006-0093b BDN File Format.xsd\">\n"
                  "  <Description>\n"
                  "    <Name Title=\"movie\" Content=\"\"/>\n"
                  "    <Language Code=\"deu\"/>\n"
                  "    <Format VideoFormat=\"576i\" FrameRate=\"25\" DropFrame=\"False\"/>\n"
                  "    <Events Type=\"Graphic\" FirstEventInTC=\"00:00:01:00\" LastEventOutTC=\"00:00:03:13\" "
                  "NumberofEvents=\"1\"/>\n"
                  "  </Description>\n"
                  "  <Events>\n"
                  "    <Event InTC=\"00:00:01:00\" OutTC=\"00:00:03:13\" Forced=\"True\">\n"
                  "      <Graphic Width=\"200\" Height=\"50\" X=\"260\" Y=\"500\">movie_0001.png</Graphic>\n"
                  "    </Event>\n"
                  "  </Events>\n"
                  "</BDN>\n"));
    // The document holds the bare file name, while getPngName gives the absolute path beside the
    // XML file. Exporting code saves the image under the latter, and the reader arrives at it from
    // the former.
    EXPECT_EQ(SupXML::getPngName(file, 1), QDir(dir.path()).absoluteFilePath(QStringLiteral("movie_0001.png")));
}

// One frame rate with a caption start in ticks, and the FrameRate text and InTC expected for them.
struct RateCase {
    const char *name;
    double fps;
    int ticks;
    const char *rateText;
    const char *timeCode;
};

// Joins the fixture's helpers with gtest's parameter access. The parameterised suites further down
// are built the same way.
class SupXMLWriterRates : public SupXMLTest, public ::testing::WithParamInterface<RateCase> {};

// Checks only the rate and the first time code, so each case stays independent of the rest of the
// document. The whole text is printed on failure.
TEST_P(SupXMLWriterRates, WritesRateAndTimeCodes)
{
    e.engine.fpsTrg = GetParam().fps;
    SupXML writer(QString(), &e.engine);
    auto c = caption(GetParam().ticks, GetParam().ticks + 90000, false, 10, 10, 0, 0);
    const QString file = path(QStringLiteral("rate.xml"));
    writer.writeXml(file, {c.get()});
    const QString text = readText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("FrameRate=\"%1\"").arg(QLatin1String(GetParam().rateText)))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("<Event InTC=\"%1\"").arg(QLatin1String(GetParam().timeCode)))) << qPrintable(text);
}

// For the rates of n * 1000 / 1001 the time code counts nominal frames, so real ticks are first
// scaled by 1000 / 1001. 945945 becomes 945000, which is 10.5 seconds or 10:12 at 24 fps. One real
// hour becomes 3596.4036 seconds, and 0.4036 * 24 = 9.69 rounds to frame 10. The whole rates are
// not scaled: 943200 ticks at 25 fps are 10.48 seconds, and 0.48 * 25 = 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupXMLWriterRates,
    ::testing::Values(RateCase{"ntsc24", 24000.0 / 1001.0, 945945, "23.976", "00:00:10:12"},
                      RateCase{"ntsc24OneHour", 24000.0 / 1001.0, 324000000, "23.976", "00:59:56:10"},
                      RateCase{"ntsc30", 30000.0 / 1001.0, 0, "29.97", "00:00:00:00"},
                      RateCase{"ntsc60", 60000.0 / 1001.0, 0, "59.94", "00:00:00:00"},
                      RateCase{"pal", 25.0, 943200, "25", "00:00:10:12"},
                      RateCase{"fifty", 50.0, 90000, "50", "00:00:01:00"}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the last suffix is removed, so movie.en.xml keeps its language part in both the title and
// the image names. Four digits are a minimum width: number 10000 is written with five digits and
// not cut, which keeps names unique.
TEST_F(SupXMLTest, PngNamesUseTheCompleteBaseNameAndFourDigits)
{
    const QString file = path(QStringLiteral("movie.en.xml"));
    EXPECT_EQ(SupXML::getPngName(file, 2), QFileInfo(file).absolutePath() + QStringLiteral("/movie.en_0002.png"));
    EXPECT_TRUE(SupXML::getPngName(file, 10000).endsWith(QStringLiteral("/movie.en_10000.png")));

    SupXML writer(QString(), &e.engine);
    // The second caption starts on the tick where the first one ends. Two captions are needed to
    // see the number in the image name and NumberofEvents follow the list.
    auto a = caption(0, 9000, false, 10, 10, 0, 0);
    auto b = caption(9000, 18000, false, 10, 10, 0, 0);
    writer.writeXml(file, {a.get(), b.get()});
    const QString text = readText(file);
    EXPECT_TRUE(text.contains(QStringLiteral("Title=\"movie.en\"")));
    EXPECT_TRUE(text.contains(QStringLiteral(">movie.en_0001.png</Graphic>")));
    EXPECT_TRUE(text.contains(QStringLiteral(">movie.en_0002.png</Graphic>")));
    EXPECT_TRUE(text.contains(QStringLiteral("NumberofEvents=\"2\"")));
}

// Three failures at different stages: the file cannot be opened, there is nothing to write, and
// the data cannot be stored after a successful open.
TEST_F(SupXMLTest, WriteFailuresThrow)
{
    SupXML writer(QString(), &e.engine);
    auto c = caption(0, 9000, false, 10, 10, 0, 0);
    const QString missingDir = path(QStringLiteral("no/such/dir/movie.xml"));
    EXPECT_EQ(writeError(writer, missingDir, {c.get()}),
              QStringLiteral("File: '%1' can not be opened for writing: No such file or directory").arg(missingDir));

    // A document without events is refused, and no file may be left behind that could later be
    // taken for an export.
    const QString empty = path(QStringLiteral("empty.xml"));
    EXPECT_TRUE(writeError(writer, empty, {}).contains(QStringLiteral("no captions")));
    EXPECT_FALSE(QFile::exists(empty));

    // On Linux this device opens normally but fails writes as if the disk were full, so it reaches
    // the error path behind a successful open. The check for its existence skips this part on
    // platforms without it.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        EXPECT_TRUE(writeError(writer, QStringLiteral("/dev/full"), {c.get()})
                        .startsWith(QStringLiteral("File: '/dev/full' could not be written")));
    }
}

// The name holds the five characters XML reserves. It ends up in an attribute, as the title, and
// in element text, as the image name, so both kinds of escaping are covered.
TEST_F(SupXMLTest, ReservedCharactersAreEscapedAndReadBack)
{
    const QString base = QStringLiteral("a&b<c>\"d'");
    const QString file = path(base + QStringLiteral(".xml"));
    SupXML writer(QString(), &e.engine);
    auto c = caption(90000, 180000, false, 12, 8, 5, 6);
    opaqueImage(12, 8, 0).save(SupXML::getPngName(file, 1), "PNG");
    writer.writeXml(file, {c.get()});

    // First a plain parser confirms that the document is well formed, independently of SupXML's
    // own reader. The loop also ends on a syntax error, because atEnd becomes true then; hence the
    // check of hasError after it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&f);
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << qPrintable(reader.errorString());

    SupXML in(file, &e.engine);
    in.readAllSupFrames();
    EXPECT_EQ(in.title, base);
    ASSERT_EQ(in.getNumFrames(), 1);
    // Reading must undo the escaping exactly once. If it were undone twice or not at all, the path
    // would differ from the one the image was saved under and the decode below would not find the
    // file.
    EXPECT_EQ(static_cast<SubPictureXML *>(in.getSubPicture(0))->fileName, SupXML::getPngName(file, 1));
    EXPECT_EQ(decodeError(in, 0), QString());
}

// Names the writer gives reach the reader as they are: white space at either end, dots, non-ASCII.
class SupXMLNames : public SupXMLTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SupXMLNames, ExportedNamesAreFoundAgain)
{
    // The parameter is a byte string in UTF-8, so it must be decoded as such; a Latin-1 conversion
    // would turn one non-ASCII character into several.
    const QString base = QString::fromUtf8(GetParam());
    const QString file = path(base + QStringLiteral(".xml"));
    SupXML writer(QString(), &e.engine);
    auto a = caption(90000, 180000, false, 12, 8, 5, 6);
    auto b = caption(270000, 360000, true, 16, 4, 50, 60);
    // The images are saved before the document is read, since the reader looks at the image files
    // while reading. Their different sizes, 12x8 and 16x4, show which one was decoded.
    ASSERT_TRUE(opaqueImage(12, 8, 0).save(SupXML::getPngName(file, 1), "PNG"));
    ASSERT_TRUE(opaqueImage(16, 4, 1).save(SupXML::getPngName(file, 2), "PNG"));
    writer.writeXml(file, {a.get(), b.get()});

    SupXML in(file, &e.engine);
    EXPECT_EQ(readError(in), QString());
    // The title is compared with Qt's complete base name, which removes just the final .xml. For
    // the name with two trailing dots the file ends in three dots and xml, and both dots must
    // survive.
    EXPECT_EQ(in.title, QFileInfo(file).completeBaseName());
    ASSERT_EQ(in.getNumFrames(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<SubPictureXML *>(in.getSubPicture(i))->fileName, SupXML::getPngName(file, i + 1));
        EXPECT_EQ(decodeError(in, i), QString());
    }
    // The bitmap belongs to the caption decoded last, here the second, which is 16 pixels wide.
    ASSERT_NE(in.getBitmap(), nullptr);
    EXPECT_EQ(in.getBitmap()->getWidth(), 16);
    EXPECT_EQ(e.engine.errors + e.engine.warnings, 0) << e.log().toStdString();
}

// Qt counts the no-break space as white space, so plain trimming would strip it like an ordinary
// blank. When adding names, note that a hex escape in C++ takes in all hex digits that follow it,
// so the character after an escape must not be one of 0-9 or a-f.
INSTANTIATE_TEST_SUITE_P(Cases, SupXMLNames,
                         ::testing::Values(" lead", "  two leading", "trail ", " both ", "\xc2\xa0no-break space",
                                           "movie.part1.en", "dots..", "\xc3\xbcml\xc3\xa4ute \xe5\xad\x97\xe5\xb9\x95",
                                           ".hidden"));

// A name the XML pads with white space for layout still names the file without it.
TEST_F(SupXMLTest, PaddedNameOfAnUnpaddedFileIsFound)
{
    // Counterpart of ExportedNamesAreFoundAgain. There the blanks belong to the file's name and
    // must be kept; here only img.png exists, so the line break and blanks around the name must be
    // dropped. A change to the trimming has to satisfy both tests.
    ASSERT_TRUE(opaqueImage(12, 8, 0).save(path(QStringLiteral("img.png")), "PNG"));
    const QString file = writeText(QStringLiteral("pad.xml"),
        bdn(QStringLiteral("<Event><Graphic Width=\"12\" Height=\"8\" X=\"0\" Y=\"0\">\n   img.png  \n</Graphic></Event>")));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    EXPECT_EQ(static_cast<SubPictureXML *>(stream.getSubPicture(0))->fileName, path(QStringLiteral("img.png")));
    EXPECT_EQ(decodeError(stream, 0), QString());
}

// An image larger than the screen is refused from its file's header, before any pixel is decoded,
// with a counted error: the other events are read.
struct ScreenCase {
    // Describes big.png twice, as the file's real size and as what the XML claims, because the two
    // may disagree. The small image in the same document is accepted in each case.
    const char *name;
    int fileWidth, fileHeight;   // 0: no file
    const char *graphicSize;     // the Width and Height attributes
    bool refused;
};

class SupXMLScreen : public SupXMLTest, public ::testing::WithParamInterface<ScreenCase> {};

// The document alternates big.png and small.png, three times each, so the big images are events 1,
// 3 and 5 and the small ones 2, 4 and 6.
TEST_P(SupXMLScreen, ImagesLargerThanTheScreenAreRefused)
{
    const ScreenCase &c = GetParam();
    // With a width of 0 no file is saved, and the XML's size is then the only one the reader can
    // judge by.
    if (c.fileWidth > 0) {
        ASSERT_TRUE(opaqueImage(c.fileWidth, c.fileHeight, 0).save(path(QStringLiteral("big.png")), "PNG"));
    }
    ASSERT_TRUE(opaqueImage(10, 10, 1).save(path(QStringLiteral("small.png")), "PNG"));
    QString events;
    // The marker for the second appears twice in the text and both are replaced by the first arg
    // call; the next call fills in the size attributes. Only the big images are marked as forced.
    for (int i = 0; i < 3; ++i)
        events += QStringLiteral("<Event InTC=\"00:00:0%1:00\" Forced=\"True\"><Graphic %2 X=\"0\" Y=\"0\">big.png</Graphic></Event>"
                                 "<Event InTC=\"00:00:0%1:12\"><Graphic Width=\"10\" Height=\"10\" X=\"0\" Y=\"0\">small.png</Graphic></Event>")
                      .arg(i + 1)
                      .arg(QLatin1String(c.graphicSize));
    // The Format element has to stand before the events, since an event takes the screen of the
    // format read before it. 576i gives the 720x576 used in the expected message.
    const QString file = writeText(QStringLiteral("s.xml"), bdn(QStringLiteral("<Format VideoFormat=\"576i\" FrameRate=\"25\"/>") + events));
    SupXML stream(file, &e.engine);
    EXPECT_EQ(readError(stream), QString());
    ASSERT_EQ(stream.getNumFrames(), c.refused ? 3 : 6);
    EXPECT_EQ(e.engine.errors, c.refused ? 3 : 0) << e.log().toStdString();
    // The forced captions are exactly the big ones, so a refused event must not leave its mark in
    // the forced count.
    EXPECT_EQ(stream.getNumForcedFrames(), c.refused ? 0 : 3);
    if (c.refused) {
        // The message names the size that led to the refusal: the file's own if there is a file,
        // even when the XML claims 10x10, and otherwise the 721x10 from the XML.
        const QString size = c.fileWidth > 0 ? QStringLiteral("%1x%2").arg(c.fileWidth).arg(c.fileHeight) : QStringLiteral("721x10");
        // Event 5 is the third big image. Events in the messages are numbered by their place in
        // the document, not by their place among the captions kept.
        EXPECT_TRUE(e.logged(QStringLiteral("ERROR: Event 5: image '%1' of %2 is larger than the 720x576 screen - event ignored\n")
                                 .arg(path(QStringLiteral("big.png")), size)))
            << e.log().toStdString();
        // The captions left over are the small ones, in document order. They start at frame 12 of
        // each second, and 12 * 3600 = 43200 ticks at 25 fps; caption 1 for example starts at
        // 180000 + 43200 = 223200.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(stream.getStartTime(i), 90000 * (i + 1) + 43200) << i;
    }
    // The refused events must not shift the link between captions and images either, so each
    // remaining caption is decoded.
    for (int i = 0; i < stream.getNumFrames(); ++i)
        EXPECT_EQ(decodeError(stream, i), QString()) << i;
}

// 721 and 577 are one pixel beyond the screen, 720x576 is exactly on it and is allowed. The two
// cases with 800x600 and the last one show that the file's size decides over the XML's, in both
// directions.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupXMLScreen,
    ::testing::Values(ScreenCase{"wider", 721, 10, "Width=\"721\" Height=\"10\"", true},
                      ScreenCase{"taller", 10, 577, "Width=\"10\" Height=\"577\"", true},
                      ScreenCase{"fileLargerThanTheXmlSays", 800, 600, "Width=\"10\" Height=\"10\"", true},
                      ScreenCase{"fileLargerWithoutASizeInTheXml", 800, 600, "", true},
                      ScreenCase{"xmlSizeWithoutAFile", 0, 0, "Width=\"721\" Height=\"10\"", true},
                      ScreenCase{"asLargeAsTheScreen", 720, 576, "Width=\"720\" Height=\"576\"", false},
                      ScreenCase{"xmlSizeWrongButTheFileFits", 720, 576, "Width=\"5000\" Height=\"5000\"", false}),
    [](const auto &info) { return std::string(info.param.name); });

// An image file replaced by a larger one after the XML was read is refused by its header too.
TEST_F(SupXMLTest, DecodeRefusesAnImageLargerThanTheScreenFromItsHeader)
{
    // The XML gives no size, so reading accepts the caption by the 10x10 file. The size has to be
    // checked again in decode, because the file may have changed in between.
    ASSERT_TRUE(opaqueImage(10, 10, 0).save(path(QStringLiteral("img.png")), "PNG"));
    const QString file = writeText(QStringLiteral("r.xml"),
        bdn(QStringLiteral("<Format VideoFormat=\"576i\"/><Event><Graphic X=\"0\" Y=\"0\">img.png</Graphic></Event>")));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    ASSERT_TRUE(opaqueImage(721, 1, 0).save(path(QStringLiteral("img.png")), "PNG"));
    EXPECT_EQ(decodeError(stream, 0),
              QStringLiteral("Caption 1: image '%1' of 721x1 is larger than the 720x576 screen.").arg(path(QStringLiteral("img.png"))));
    // The refusal comes before any result is stored, so the stream still has no bitmap.
    EXPECT_EQ(stream.getBitmap(), nullptr);
}

// The host's cancel flag, cleared once a number of events was read (each is announced by its
// progress signal): the reading ends at the next element without a stream.
class SupXMLCancel : public SupXMLTest, public ::testing::WithParamInterface<int> {};

TEST_P(SupXMLCancel, EndsWithoutAStreamWhateverWasRead)
{
    QString events;
    // The five events start at seconds 0 to 4. The image they name does not exist, which does not
    // matter as nothing is decoded.
    for (int i = 0; i < 5; ++i)
        events += QStringLiteral("<Event InTC=\"00:00:0%1:00\"><Graphic X=\"0\" Y=\"0\">a.png</Graphic></Event>").arg(i);
    const QString file = writeText(QStringLiteral("c.xml"), bdn(QStringLiteral("<Events>") + events + QStringLiteral("</Events>")));
    SupXML stream(file, &e.engine);
    const int eventsRead = GetParam();
    int announced = 0;
    // For the parameter 0 the flag is already cleared before the reading starts. The lambda cannot
    // do this, since its counter is at least 1 when it is compared.
    e.engine.active = eventsRead > 0;
    // Connected without a receiver object, the lambda runs directly inside the emitting call, so
    // the flag is down before the reader goes on. It holds references to locals of this test,
    // which live as long as the reading.
    QObject::connect(&stream, &SupXML::currentProgressChanged, [&](int) {
        if (++announced == eventsRead)
            e.engine.active = false;
    });
    EXPECT_EQ(readError(stream), QStringLiteral("Cancelled by user!"));
    // No further event may be announced once the flag is down. For the parameter 5 the cancel
    // comes with the last event, and the reading still has to end as cancelled instead of
    // succeeding.
    EXPECT_EQ(announced, eventsRead);
    // The reading stopped at the next element, the Graphic of the last event read.
    EXPECT_EQ(stream.getNumFrames(), eventsRead);
}

// Before the first event, after the first, in the middle, after the last.
INSTANTIATE_TEST_SUITE_P(Cases, SupXMLCancel, ::testing::Values(0, 1, 3, 5));

// ---- round trip ----------------------------------------------------------------------------------

struct TripCase {
    // One export setup. languageIdx is an index into the languages table, whose third entry per
    // row holds the code written to the XML.
    const char *name;
    double fps;
    Resolution resolution;
    int languageIdx;
};

class SupXMLRoundTrip : public SupXMLTest, public ::testing::WithParamInterface<TripCase> {};

// Writes three captions with their images, reads the document back and compares everything a
// caption carries, down to the pixels. The expected times must first be brought onto frames,
// because a time code cannot express anything finer.
TEST_P(SupXMLRoundTrip, ExportedSetReadsBackIntoTheSameCaptions)
{
    const TripCase &tc = GetParam();
    e.engine.fpsTrg = tc.fps;
    e.engine.resolutionTrg = tc.resolution;
    e.engine.languageIdx = tc.languageIdx;
    // The nominal rate behind a real one, such as 24 for 24000 / 1001. Time codes count in this
    // rate.
    const double base = SupXML::getXmlFps(tc.fps);
    // Times that lie on frames of the written rate: what reading their time codes gives.
    const auto onFrame = [&](int frames) {
        // Passes a frame number through the time code and back. Frame 25 at 25 fps is 90000 ticks,
        // 00:00:01:00, and 90000 again. At 23.976 fps it is 25 * 3750 = 93750 ticks, 00:00:01:01,
        // and 93750 before the stretch below.
        const QString code = TimeUtil::ptsToTimeStrXml(int(frames * 90000.0 / base + 0.5), base);
        int t = TimeUtil::timeStrXmlToPTS(code, base);
        // Nominal ticks are stretched to real time by 1001 / 1000, where adding 500 rounds to the
        // nearest tick: 93750 becomes 93844. The product needs 64 bits, as the frames around 90000
        // give ticks in the hundreds of millions, which overflow an int once multiplied by 1001.
        if (base != tc.fps)
            t = int((qint64(t) * 1001 + 500) / 1000);
        return t;
    };

    std::vector<std::unique_ptr<SubPicture>> captions;
    // The sizes and positions are chosen to fit the smallest screen among the cases, 720x480: the
    // third caption reaches to 704 and 469. The second is the only forced one and has odd
    // dimensions at the origin. The third starts at frame 90000, one hour at 25 fps, so large
    // times are covered too.
    captions.push_back(caption(onFrame(25), onFrame(80), false, 40, 20, 100, 400));
    captions.push_back(caption(onFrame(100), onFrame(150), true, 33, 17, 0, 0));
    captions.push_back(caption(onFrame(90000), onFrame(90100), false, 64, 9, 640, 460));
    QVector<SubPicture *> list;
    const QString file = path(QStringLiteral("trip.xml"));
    // The list holds plain pointers into captions, which keeps the ownership. Captions count from
    // 0, image names from 1, hence the int(i) + 1. The index also serves as the image's seed, so
    // no two images share a pattern origin.
    for (size_t i = 0; i < captions.size(); ++i) {
        list << captions[i].get();
        ASSERT_TRUE(opaqueImage(captions[i]->imageWidth, captions[i]->imageHeight, int(i))
                        .save(SupXML::getPngName(file, int(i) + 1), "PNG"));
    }
    SupXML writer(QString(), &e.engine);
    writer.writeXml(file, list);

    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&f);
        int events = 0;
        // Counts the elements with a parser of its own. The comparison is with the full name, so
        // the surrounding Events element is not counted.
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("Event"))
                ++events;
        }
        EXPECT_FALSE(reader.hasError()) << qPrintable(reader.errorString());
        EXPECT_EQ(events, 3);
    }

    SupXML in(file, &e.engine);
    EXPECT_EQ(readError(in), QString());
    // An export must read back without a single complaint; a warning would mean that the writer
    // produced something the reader had to correct.
    EXPECT_EQ(e.engine.errors, 0);
    EXPECT_EQ(e.engine.warnings, 0);
    EXPECT_EQ(in.title, QStringLiteral("trip"));
    EXPECT_EQ(in.language, QString::fromUtf8(languages[size_t(tc.languageIdx)][2]));
    EXPECT_EQ(in.resolution, tc.resolution);
    EXPECT_DOUBLE_EQ(in.fps, tc.fps);
    EXPECT_EQ(in.numberOfEvents, 3);
    EXPECT_EQ(in.getNumForcedFrames(), 1);
    const QVector<int> screen = getResolutionDims(tc.resolution);
    ASSERT_EQ(in.getNumFrames(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SubPicture &want = *captions[size_t(i)];
        auto *got = static_cast<SubPictureXML *>(in.getSubPicture(i));
        EXPECT_EQ(got->startTime, want.startTime);
        EXPECT_EQ(got->endTime, want.endTime);
        EXPECT_EQ(in.isForced(i), want.isForced);
        // width and height are the screen's and come from the video format. The size of the
        // caption's image is in imageWidth and imageHeight, compared further down.
        EXPECT_EQ(got->width, screen[0]);
        EXPECT_EQ(got->height, screen[1]);
        EXPECT_EQ(got->fileName, SupXML::getPngName(file, i + 1));
        EXPECT_EQ(in.getStartOffset(i), 0);

        // Decoding can change a caption's size and offset by cropping transparent borders. These
        // images are opaque, so the written geometry has to come out unchanged.
        in.decode(i);
        EXPECT_EQ(got->imageWidth, want.imageWidth);
        EXPECT_EQ(got->imageHeight, want.imageHeight);
        EXPECT_EQ(got->xOfs, want.xOfs);
        EXPECT_EQ(got->yOfs, want.yOfs);
        // Rebuilt with the seed used when saving. Comparing colours rather than indices is needed
        // because decoding may number the colours in another order.
        const QImage original = opaqueImage(want.imageWidth, want.imageHeight, i);
        ASSERT_EQ(in.getBitmap()->getWidth(), original.width());
        ASSERT_EQ(in.getBitmap()->getHeight(), original.height());
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x)
                ASSERT_EQ(shown(in, x, y), original.pixel(x, y)) << x << "," << y;
    }
}

// The cases vary rate, resolution and language together, so the five runs cover five rates, five
// resolutions and language indices 0 to 4.
INSTANTIATE_TEST_SUITE_P(Cases, SupXMLRoundTrip,
                         ::testing::Values(TripCase{"pal", 25.0, Resolution::PAL, 0},
                                           TripCase{"ntsc24", 24000.0 / 1001.0, Resolution::HD_1080, 1},
                                           TripCase{"ntsc30", 30000.0 / 1001.0, Resolution::NTSC, 2},
                                           TripCase{"hd720", 50.0, Resolution::HD_720, 3},
                                           TripCase{"hd1440", 60000.0 / 1001.0, Resolution::HD_1440x1080, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- reader: documents --------------------------------------------------------------------------

struct DocCase {
    // One document and what has to come of it. captions is compared only if nothing is thrown,
    // whereas errors and warnings are compared in both situations. check may be null; it is a
    // plain function pointer, so a lambda given for it cannot capture anything.
    const char *name;
    const char *xml;          // the whole document
    const char *thrown;       // the text thrown, or null
    int captions;
    int errors;
    int warnings;
    void (*check)(SupXML &, const QString &log);
};

class SupXMLDocuments : public SupXMLTest, public ::testing::WithParamInterface<DocCase> {};

TEST_P(SupXMLDocuments, ReadsOrRejects)
{
    const DocCase &dc = GetParam();
    const QString file = writeText(QStringLiteral("doc.xml"), QString::fromUtf8(dc.xml));
    SupXML stream(file, &e.engine);
    const QString error = readError(stream);
    // A null pointer gives a null string here, so the conversion may stand before the test of
    // dc.thrown.
    const QString thrown = QString::fromUtf8(dc.thrown);
    if (dc.thrown) {
        // The file name is filled in only where the text has a marker for it, because QString::arg
        // prints a warning when there is none.
        EXPECT_EQ(error, thrown.contains(QLatin1String("%1")) ? thrown.arg(file) : thrown);
    } else {
        EXPECT_EQ(error, QString());
        EXPECT_EQ(stream.getNumFrames(), dc.captions);
    }
    EXPECT_EQ(e.engine.errors, dc.errors) << qPrintable(e.log());
    EXPECT_EQ(e.engine.warnings, dc.warnings) << qPrintable(e.log());
    // The extra check also runs after a throw, so a case can look at the log of a reading that was
    // refused as a whole.
    if (dc.check)
        dc.check(stream, e.log());
}

// A macro and not a constant, since adjacent string literals are joined only at compile time. The
// same goes for G, which names a file that is not written in these cases.
#define XML_HEAD "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
// An image for an event whose image does not matter.
#define G "<Graphic X=\"0\" Y=\"0\">a.png</Graphic>"

// The columns are name, document, thrown text, captions, errors, warnings and extra check.
// Documents without a FrameRate are read at 23.976 fps, so their times are stretched by 1001 /
// 1000: 00:00:01:00 becomes 90090 ticks. The same stretch turns 06:37:40:00, 23860 seconds, into
// 23883.86 seconds, which is 06:38:03.860 and past the largest int tick count of 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupXMLDocuments,
    ::testing::Values(
        DocCase{"withoutBdnEveryElementReports",
                XML_HEAD "<Events><Event InTC=\"00:00:01:00\"><Graphic>a.png</Graphic></Event></Events>", nullptr, 1, 3,
                2,
                [](SupXML &s, const QString &log) {
                    // Events, Event and Graphic each report the missing root, yet the caption is
                    // still read. The two warnings counted for this case belong to the missing X
                    // and Y.
                    EXPECT_EQ(log.count(QStringLiteral("ERROR: BDN tag missing\n")), 3);
                    // A Graphic without its position reads -1, which is put on the screen's edge.
                    auto *c = static_cast<SubPictureXML *>(s.getSubPicture(0));
                    EXPECT_EQ(c->xOfs, 0);
                    EXPECT_EQ(c->yOfs, 0);
                    EXPECT_EQ(c->originalX, 0);
                }},
        DocCase{"bdnTwice", XML_HEAD "<BDN><BDN/></BDN>", nullptr, 0, 1, 0,
                [](SupXML &, const QString &log) { EXPECT_TRUE(log.contains(QStringLiteral("ERROR: BDN must be used only once\n"))); }},
        DocCase{"unknownTagAsWritten", XML_HEAD "<BDN><FooBar/></BDN>", nullptr, 0, 1, 0,
                [](SupXML &, const QString &log) { EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Unknown tag FooBar\n"))); }},
        DocCase{"elementNamesIgnoreCase",
                XML_HEAD "<bdn><EVENTS><event InTC=\"00:00:01:00\" intc=\"x\">" G "</event></EVENTS></bdn>", nullptr, 1, 0, 0,
                [](SupXML &s, const QString &) { EXPECT_EQ(s.getStartTime(0), 90090); }},
        DocCase{"numberOfEventsZero", XML_HEAD "<BDN><Events NumberofEvents=\"0\"/></BDN>",
                "The NumberofEvents in the XML file is invalid.", 0, 0, 0, nullptr},
        DocCase{"numberOfEventsNegative", XML_HEAD "<BDN><Events NumberofEvents=\"-3\"/></BDN>",
                "The NumberofEvents in the XML file is invalid.", 0, 0, 0, nullptr},
        DocCase{"numberOfEventsWord", XML_HEAD "<BDN><Events NumberofEvents=\"many\"/></BDN>",
                "The NumberofEvents in the XML file is invalid.", 0, 0, 0, nullptr},
        DocCase{"numberOfEventsHuge", XML_HEAD "<BDN><Events NumberofEvents=\"99999999999999\"/></BDN>",
                "The NumberofEvents in the XML file is invalid.", 0, 0, 0, nullptr},
        DocCase{"numberOfEventsOnlyForProgress",
                XML_HEAD "<BDN><Events NumberofEvents=\"7\"><Event>" G "</Event><Event>" G "</Event></Events></BDN>", nullptr, 2, 0, 0,
                [](SupXML &s, const QString &) { EXPECT_EQ(s.numberOfEvents, 7); }},
        DocCase{"graphicBeforeEventIgnored",
                XML_HEAD "<BDN><Events><Graphic Width=\"5\" Height=\"5\" X=\"1\" Y=\"2\">x.png</Graphic>"
                         "<Event InTC=\"00:00:01:00\">" G "</Event></Events></BDN>",
                nullptr, 1, 1, 0,
                [](SupXML &s, const QString &) {
                    // The event's own Graphic, which gives no size, not the stray one's.
                    auto *c = static_cast<SubPictureXML *>(s.getSubPicture(0));
                    // The stray Graphic is answered with the one error of this case and must leave
                    // nothing behind for the event that follows.
                    EXPECT_TRUE(c->fileName.endsWith(QStringLiteral("/a.png"))) << qPrintable(c->fileName);
                    // With no size in the XML and no a.png on disk there is nothing to take a size
                    // from, so the width stays at -1. A 5 here would have come from the stray
                    // Graphic.
                    EXPECT_EQ(c->imageWidth, -1);
                    EXPECT_EQ(c->xOfs, 0);
                }},
        DocCase{"threeFieldStartTime", XML_HEAD "<BDN><Event InTC=\"00:00:10\" OutTC=\"00:00:11:00\">" G "</Event></BDN>", nullptr, 1,
                0, 1,
                [](SupXML &s, const QString &log) {
                    // A time code needs four fields. With three the start falls back to 0 with a
                    // warning, and the caption is kept.
                    EXPECT_EQ(s.getStartTime(0), 0);
                    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: Invalid start time 00:00:10\n")));
                }},
        DocCase{"badEndTime", XML_HEAD "<BDN><Event InTC=\"00:00:01:00\" OutTC=\"soon\">" G "</Event></BDN>", nullptr, 1, 0, 1,
                [](SupXML &s, const QString &log) {
                    // A bad end time falls back to 0 as well and does not affect the start, which
                    // is valid here.
                    EXPECT_EQ(s.getEndTime(0), 0);
                    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: Invalid end time soon\n")));
                }},
        DocCase{"timesAbsent", XML_HEAD "<BDN><Event>" G "</Event></BDN>", nullptr, 1, 0, 0,
                [](SupXML &s, const QString &) {
                    // Absent times give the same 0 as unreadable ones but without a warning, as
                    // the expected count of 0 shows.
                    EXPECT_EQ(s.getStartTime(0), 0);
                    EXPECT_EQ(s.getEndTime(0), 0);
                }},
        DocCase{"ntscStretch",
                XML_HEAD "<BDN><Format FrameRate=\"23.976\"/><Event InTC=\"00:00:10:12\" OutTC=\"01:00:00:00\">" G "</Event></BDN>",
                nullptr, 1, 0, 0,
                [](SupXML &s, const QString &) {
                    // 00:00:10:12 at the nominal 24 fps is 10.5 seconds or 945000 ticks, and times
                    // 1001 / 1000 that is 945945. The end is one nominal hour, 324000000 ticks,
                    // stretched to 324324000.
                    EXPECT_EQ(s.getStartTime(0), 945945);
                    EXPECT_EQ(s.getEndTime(0), 324324000);
                    // The stream keeps both rates: fps is the real one for timing on the clock,
                    // fpsXml the nominal one in which the time codes count.
                    EXPECT_DOUBLE_EQ(s.fps, 24000.0 / 1001.0);
                    EXPECT_DOUBLE_EQ(s.fpsXml, 24.0);
                }},
        DocCase{"stretchPastTheTickRangeIsThrown",
                XML_HEAD "<BDN><Event InTC=\"06:37:40:00\"/></BDN>",
                "Caption 1 is at 06:38:03.860, outside the times a caption can have (00:00:00.000 to 06:37:40.929).",
                0, 0, 0, nullptr},
        DocCase{"lastTimeInTheTickRangeIsRead",
                XML_HEAD "<BDN><Format FrameRate=\"25\"/><Event InTC=\"06:37:40:23\" OutTC=\"06:37:40:23\">" G "</Event></BDN>",
                nullptr, 1, 0, 0, [](SupXML &s, const QString &) { EXPECT_EQ(s.getStartTime(0), 2147400000 + 82800); }},
        DocCase{"timePastTheTickRangeEndsTheReadingAndKeepsTheCaptionsBefore",
                XML_HEAD "<BDN><Format FrameRate=\"25\"/><Event InTC=\"00:00:01:00\" Forced=\"True\">" G "</Event>"
                         "<Event InTC=\"06:00:00:00\" OutTC=\"06:37:41:00\" Forced=\"True\">" G "</Event>"
                         "<Event InTC=\"07:00:00:00\">" G "</Event></BDN>",
                nullptr, 1, 1, 0,
                [](SupXML &s, const QString &log) {
                    // The start of this event is within the range; its end decides. 06:37:41 is
                    // 23861 seconds or 2147490000 ticks, just above the largest int, 2147483647.
                    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Caption 2 is at 06:37:41.000, outside the times a "
                                                            "caption can have (00:00:00.000 to 06:37:40.929).\n")));
                    // The event that ends the reading is not announced, and the later one at seven
                    // hours is not reached, so just one error is counted.
                    EXPECT_FALSE(log.contains(QStringLiteral("#2\n")));
                    // Both of the first two events are marked as forced. The second one is dropped
                    // and may not be counted.
                    EXPECT_EQ(s.getNumForcedFrames(), 1);
                }},
        DocCase{"timeTooLargeToCountIsPastTheRange",
                XML_HEAD "<BDN><Event InTC=\"99999999999:00:00:00\"/></BDN>",
                "Caption 1 is at 3478474:42:43.883, outside the times a caption can have (00:00:00.000 to 06:37:40.929).",
                0, 0, 0, nullptr},
        DocCase{"frameRateBelowOneKeepsDefault",
                XML_HEAD "<BDN><Format FrameRate=\"0.0000001\"/><Event InTC=\"00:00:01:12\">" G "</Event></BDN>", nullptr, 1, 0, 1,
                [](SupXML &s, const QString &log) {
                    // A rate that parses as a number but is too low to use is treated like an
                    // unreadable one. The warning quotes the text as it stands in the XML.
                    EXPECT_DOUBLE_EQ(s.fps, 24000.0 / 1001.0);
                    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: Invalid frame rate 0.0000001, keeping 23.976 fps\n")));
                }},
        DocCase{"frameRateAboveAThousandKeepsDefault", XML_HEAD "<BDN><Format FrameRate=\"1e300\"/></BDN>", nullptr, 0,
                0, 1, [](SupXML &s, const QString &) { EXPECT_DOUBLE_EQ(s.fpsXml, 24.0); }},
        DocCase{"positionAtTheTopOfTheIntRangeIsRefused",
                XML_HEAD "<BDN><Event>" G "</Event><Event><Graphic Width=\"5\" Height=\"6\" X=\"2147483647\" Y=\"2147483647\">a.png</Graphic>"
                         "</Event><Event>" G "</Event></BDN>",
                nullptr, 2, 1, 0,
                [](SupXML &, const QString &log) {
                    // Adding the width to such a position would overflow an int, so the value has
                    // to be refused and not moved. Without a Format element the screen is the
                    // default 1920x1080. The events before and after are read, giving two
                    // captions.
                    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Event 2: position (2147483647, 2147483647) lies outside "
                                                            "the 1920x1080 screen - event ignored\n")))
                        << log.toStdString();
                }},
        DocCase{"positionOnTheLastPixelIsRead",
                XML_HEAD "<BDN><Format VideoFormat=\"576i\"/><Event><Graphic Width=\"1\" Height=\"1\" X=\"719\" Y=\"575\">a.png</Graphic></Event></BDN>",
                nullptr, 1, 0, 0, nullptr},
        DocCase{"positionPastTheScreenIsRefused",
                XML_HEAD "<BDN><Format VideoFormat=\"576i\"/><Event Forced=\"True\"><Graphic Width=\"1\" Height=\"1\" X=\"0\" Y=\"576\">a.png</Graphic></Event>"
                         "<Event>" G "</Event></BDN>",
                nullptr, 1, 1, 0,
                [](SupXML &s, const QString &log) {
                    // Row 576 is one past the last row of a 576-line screen, while the case before
                    // this one accepts 575. The refused event was marked as forced and must not be
                    // counted.
                    EXPECT_EQ(s.getNumForcedFrames(), 0);
                    EXPECT_TRUE(log.contains(QStringLiteral("position (0, 576) lies outside the 720x576 screen - event ignored\n")));
                    // The caption after it takes its number.
                    EXPECT_EQ(log.count(QStringLiteral("#1\n")), 2) << log.toStdString();
                }},
        DocCase{"everyEventRefusedIsThrown",
                XML_HEAD "<BDN><Event><Graphic Width=\"2147483647\" Height=\"10\" X=\"0\" Y=\"0\">a.png</Graphic></Event></BDN>",
                "No event of '%1' can be shown: all 1 were refused.", 0, 1, 0,
                [](SupXML &, const QString &log) {
                    // There is no a.png, so the size from the XML is judged. As this was the only
                    // event, the error is followed by the throw for a document with nothing left
                    // to show.
                    EXPECT_TRUE(log.contains(QStringLiteral("' of 2147483647x10 is larger than the 1920x1080 screen - event ignored\n")));
                }},
        DocCase{"palUnstretched",
                XML_HEAD "<BDN><Format FrameRate=\"25\"/><Event InTC=\"00:00:10:12\">" G "</Event></BDN>", nullptr, 1, 0, 0,
                [](SupXML &s, const QString &) { EXPECT_EQ(s.getStartTime(0), 943200); }},
        DocCase{"frameRateWordKeepsDefault",
                XML_HEAD "<BDN><Format FrameRate=\"fast\"/><Event InTC=\"00:00:01:12\">" G "</Event></BDN>", nullptr, 1, 0, 1,
                [](SupXML &s, const QString &) {
                    EXPECT_DOUBLE_EQ(s.fps, 24000.0 / 1001.0);
                    // At the default nominal 24 fps 00:00:01:12 is 1.5 seconds, 135000 ticks,
                    // stretched to 135135.
                    EXPECT_EQ(s.getStartTime(0), (135000 * 1001 + 500) / 1000);
                }},
        DocCase{"frameRateZeroKeepsDefault", XML_HEAD "<BDN><Format FrameRate=\"0\"/></BDN>", nullptr, 0, 0, 1,
                [](SupXML &s, const QString &) { EXPECT_DOUBLE_EQ(s.fpsXml, 24.0); }},
        DocCase{"frameRateNegativeKeepsDefault", XML_HEAD "<BDN><Format FrameRate=\"-25\"/></BDN>", nullptr, 0, 0, 1,
                [](SupXML &s, const QString &) { EXPECT_DOUBLE_EQ(s.fps, 24000.0 / 1001.0); }},
        DocCase{"screenFollowsTheFormatReadBefore",
                XML_HEAD "<BDN><Format VideoFormat=\"480p\"/><Event>" G "</Event><Format VideoFormat=\"576p\"/><Event>" G "</Event>"
                         "<Format VideoFormat=\"720p\"/><Event>" G "</Event><Format VideoFormat=\"1440x1080\"/><Event>" G "</Event>"
                         "<Format VideoFormat=\"1080i\"/><Event>" G "</Event><Format VideoFormat=\"480i\"/><Event>" G "</Event>"
                         "<Format VideoFormat=\"weird\"/><Event>" G "</Event></BDN>",
                nullptr, 7, 0, 0,
                [](SupXML &s, const QString &) {
                    // One entry per Format and Event pair, in document order. Interlaced and
                    // progressive names give the same screen. The unknown last format follows a
                    // 480i, so 1920x1080 there shows that it falls back to the default and does
                    // not keep the previous screen.
                    const int want[7][2] = {{720, 480}, {720, 576}, {1280, 720}, {1440, 1080},
                                            {1920, 1080}, {720, 480}, {1920, 1080}};
                    for (int i = 0; i < 7; ++i) {
                        EXPECT_EQ(s.getSubPicture(i)->width, want[i][0]) << i;
                        EXPECT_EQ(s.getSubPicture(i)->height, want[i][1]) << i;
                    }
                    // The stream's own resolution follows the last Format, whereas each caption
                    // keeps the screen it was read with.
                    EXPECT_EQ(s.resolution, Resolution::HD_1080);
                }},
        DocCase{"forcedOnlyForTrue",
                XML_HEAD "<BDN><Event Forced=\"True\">" G "</Event><Event Forced=\"TRUE\">" G "</Event><Event Forced=\"1\">" G "</Event>"
                         "<Event Forced=\"yes\">" G "</Event><Event>" G "</Event></BDN>",
                nullptr, 5, 0, 0,
                [](SupXML &s, const QString &) {
                    // The word True counts in any letter case. Other ways of saying yes, such as
                    // 1, do not.
                    EXPECT_TRUE(s.isForced(0));
                    EXPECT_TRUE(s.isForced(1));
                    EXPECT_FALSE(s.isForced(2));
                    EXPECT_FALSE(s.isForced(3));
                    EXPECT_FALSE(s.isForced(4));
                    EXPECT_EQ(s.getNumForcedFrames(), 2);
                }},
        DocCase{"titleAndLanguage",
                XML_HEAD "<BDN><Description><Name Title=\"Film\" Content=\"\"/><Language Code=\"fra\"/>"
                         "<Name Title=\"\"/></Description></BDN>",
                nullptr, 0, 0, 0,
                [](SupXML &s, const QString &) {
                    // A second Name with an empty title follows in the document; it must not wipe
                    // out the one already read.
                    EXPECT_EQ(s.title, QStringLiteral("Film"));
                    EXPECT_EQ(s.language, QStringLiteral("fra"));
                }},
        DocCase{"defaultsWithoutDescription", XML_HEAD "<BDN/>", nullptr, 0, 0, 0,
                [](SupXML &s, const QString &) {
                    EXPECT_EQ(s.language, QStringLiteral("deu"));
                    EXPECT_EQ(s.resolution, Resolution::HD_1080);
                    EXPECT_DOUBLE_EQ(s.fps, 24000.0 / 1001.0);
                }},
        DocCase{"negativePositionBecomesZero",
                XML_HEAD "<BDN><Event><Graphic Width=\"5\" Height=\"6\" X=\"-20\" Y=\"low\">a.png</Graphic></Event></BDN>",
                nullptr, 1, 0, 2,
                [](SupXML &s, const QString &) {
                    auto *c = static_cast<SubPictureXML *>(s.getSubPicture(0));
                    // -20 and the word low are both replaced by 0, with one warning each. The
                    // original position is corrected too, since otherwise a later decode could
                    // start from the bad value.
                    EXPECT_EQ(c->xOfs, 0);
                    EXPECT_EQ(c->yOfs, 0);
                    EXPECT_EQ(c->originalX, 0);
                    EXPECT_EQ(c->originalY, 0);
                    EXPECT_EQ(c->imageWidth, 5);
                    EXPECT_EQ(c->imageHeight, 6);
                }},
        DocCase{"graphicTextTrimmed",
                XML_HEAD "<BDN><Event><Graphic Width=\"5\" Height=\"6\" X=\"1\" Y=\"2\">  \n a b.png \t</Graphic></Event></BDN>",
                nullptr, 1, 0, 0,
                [](SupXML &s, const QString &) {
                    auto *c = static_cast<SubPictureXML *>(s.getSubPicture(0));
                    // The white space around the name is removed, including the line break, but
                    // the blank inside it belongs to the file.
                    EXPECT_TRUE(c->fileName.endsWith(QStringLiteral("/a b.png"))) << qPrintable(c->fileName);
                    EXPECT_EQ(c->originalX, 1);
                    EXPECT_EQ(c->originalY, 2);
                }},
        DocCase{"cdataAndEntitiesInTheFileName",
                XML_HEAD "<BDN><Event><Graphic X=\"0\" Y=\"0\">a&amp;<![CDATA[<b>]]>.png</Graphic></Event></BDN>", nullptr,
                1, 0, 0,
                [](SupXML &s, const QString &) {
                    // The parser delivers this text as an entity, a CDATA section and plain
                    // characters; the three parts have to be joined into one name.
                    EXPECT_TRUE(static_cast<SubPictureXML *>(s.getSubPicture(0))->fileName.endsWith(QStringLiteral("/a&<b>.png")));
                }},
        DocCase{"malformed", XML_HEAD "<BDN><Event></BDN>", "Failed to parse file: '%1'", 0, 0, 0, nullptr},
        DocCase{"empty", "", "Failed to parse file: '%1'", 0, 0, 0, nullptr},
        DocCase{"undeclaredEntity", XML_HEAD "<BDN><Event InTC=\"&nope;\">" G "</Event></BDN>", "Failed to parse file: '%1'", 0,
                0, 0, nullptr},
        DocCase{"entityExpansionBomb",
                XML_HEAD "<!DOCTYPE BDN [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
                         "<BDN><Event><Graphic X=\"0\" Y=\"0\">&f;</Graphic></Event></BDN>",
                "Failed to parse file: '%1'", 0, 0, 0, nullptr},
        DocCase{"externalEntityNotResolved",
                XML_HEAD "<!DOCTYPE BDN [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                         "<BDN><Event><Graphic X=\"0\" Y=\"0\">&x;</Graphic></Event></BDN>",
                "No event of '%1' can be shown: all 1 were refused.", 0, 1, 0,
                [](SupXML &, const QString &log) {
                    // The entity reads as nothing: the Graphic names no file.
                    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Event 1 (no InTC): its Graphic names no image file - event ignored\n")))
                        << log.toStdString();
                }},
        DocCase{"prefixWithoutNamespace",
                XML_HEAD "<BDN xsi:noNamespaceSchemaLocation=\"x.xsd\"><Event>" G "</Event></BDN>", nullptr, 1, 0, 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that cannot be opened gives the same text as a malformed one, so callers see a single
// kind of failure for both.
TEST_F(SupXMLTest, MissingXmlFileFailsToParse)
{
    const QString file = path(QStringLiteral("none.xml"));
    SupXML stream(file, &e.engine);
    EXPECT_EQ(readError(stream), QStringLiteral("Failed to parse file: '%1'").arg(file));
}

TEST_F(SupXMLTest, ProgressFollowsTheEvents)
{
    // The announced count of 3 deliberately differs from the two events present. The marker
    // appears twice, so one arg call fills both events.
    const QString file = writeText(QStringLiteral("p.xml"), bdn(QStringLiteral("<Events NumberofEvents=\"3\"><Event>%1</Event><Event>%1</Event></Events>").arg(QLatin1String(G))));
    SupXML stream(file, &e.engine);
    QVector<int> max, current;
    QObject::connect(&stream, &SupXML::maxProgressChanged, [&max](int v) { max << v; });
    QObject::connect(&stream, &SupXML::currentProgressChanged, [&current](int v) { current << v; });
    stream.readAllSupFrames();
    // The maximum comes once, from the attribute; the current value follows the events read and so
    // ends at 2.
    EXPECT_EQ(max, QVector<int>{3});
    EXPECT_EQ(current, (QVector<int>{1, 2}));
    EXPECT_TRUE(e.log().contains(QStringLiteral("#1\n")));
    EXPECT_TRUE(e.log().contains(QStringLiteral("#2\n")));
}

TEST_F(SupXMLTest, DetectedForcedLineOnlyInVerbatimMode)
{
    const QString file = writeText(QStringLiteral("v.xml"), bdn(QStringLiteral("<Event Forced=\"True\">%1</Event>").arg(QLatin1String(G))));
    {
        // The quiet run has to come first: both streams write to the same host log, which is not
        // cleared in between, so a line from the second would make this check fail.
        SupXML stream(file, &e.engine);
        stream.readAllSupFrames();
        EXPECT_FALSE(e.log().contains(QStringLiteral("Detected")));
    }
    e.engine.verbatim = true;
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    EXPECT_TRUE(e.log().contains(QStringLiteral("\nDetected 1 forced captions.\n")));
}

TEST_F(SupXMLTest, DescriptionIsLoggedInVerbatimMode)
{
    // Compares the complete log, which fixes the order of the lines too. Each Format is reported
    // when it is read, so two of them give two fps lines. Without events there are no caption
    // numbers, but the closing count still appears.
    e.engine.verbatim = true;
    const QString file = writeText(
        QStringLiteral("d.xml"),
        bdn(QStringLiteral("<Description><Name Title=\"Film\"/><Language Code=\"fra\"/>"
                           "<Format FrameRate=\"23.976\"/><Format FrameRate=\"25\"/></Description>")));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    EXPECT_EQ(e.log().toStdString(),
              "Title: Film\nLanguage: fra\nfps: 23.976\nfps: 25\n\nDetected 0 forced captions.\n");
}

// ---- sizes from the image -------------------------------------------------------------------------

struct SizeCase {
    // The text of each size attribute; a null pointer leaves the attribute out.
    const char *name;
    const char *width;
    const char *height;
};

class SupXMLMissingSize : public SupXMLTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SupXMLMissingSize, TakesTheImagesSize)
{
    // All but one pixel is transparent. The expected 30x12 is therefore the size of the whole
    // image and not of its visible part, as cropping happens on decoding and this test only reads.
    QImage img(30, 12, QImage::Format_ARGB32);
    img.fill(0x00000000);
    img.setPixel(4, 5, 0xFFFFFFFF);
    ASSERT_TRUE(img.save(path(QStringLiteral("s.png")), "PNG"));
    QString attrs;
    if (GetParam().width)
        attrs += QStringLiteral(" Width=\"%1\"").arg(QLatin1String(GetParam().width));
    if (GetParam().height)
        attrs += QStringLiteral(" Height=\"%1\"").arg(QLatin1String(GetParam().height));
    const QString file = writeText(QStringLiteral("s.xml"),
                                   bdn(QStringLiteral("<Event><Graphic%1 X=\"3\" Y=\"4\">s.png</Graphic></Event>").arg(attrs)));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    SubPicture *c = stream.getSubPicture(0);
    EXPECT_EQ(c->imageWidth, 30);
    EXPECT_EQ(c->imageHeight, 12);
    // A missing or unusable size is simply taken from the image, without a warning. This differs
    // from a usable but wrong one, which SizeDisagreeingWithAWholeImageTakesTheImagesSize expects
    // to be reported.
    EXPECT_EQ(e.engine.warnings, 0);
}

// In the last case only the width is unusable while the height is right; the image's size is still
// used.
INSTANTIATE_TEST_SUITE_P(Cases, SupXMLMissingSize,
                         ::testing::Values(SizeCase{"absent", nullptr, nullptr}, SizeCase{"words", "wide", "high"},
                                           SizeCase{"beyondInt", "99999999999", "12"}, SizeCase{"zero", "0", "0"},
                                           SizeCase{"negative", "-30", "12"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The claimed 100000x100000 is far larger than the screen but is not refused, because the file's
// real 40x30 is known and fits. The disagreement costs one warning, and the position from the XML
// is kept.
TEST_F(SupXMLTest, SizeDisagreeingWithAWholeImageTakesTheImagesSize)
{
    ASSERT_TRUE(opaqueImage(40, 30, 0).save(path(QStringLiteral("w.png")), "PNG"));
    const QString file = writeText(QStringLiteral("w.xml"),
        bdn(QStringLiteral("<Event><Graphic Width=\"100000\" Height=\"100000\" X=\"7\" Y=\"8\">w.png</Graphic></Event>")));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    stream.decode(0);
    SubPicture *c = stream.getSubPicture(0);
    EXPECT_EQ(c->imageWidth, 40);
    EXPECT_EQ(c->imageHeight, 30);
    EXPECT_EQ(c->xOfs, 7);
    EXPECT_EQ(c->yOfs, 8);
    EXPECT_EQ(e.engine.warnings, 1);
}

// ---- decoding -----------------------------------------------------------------------------------

class SupXMLDecode : public SupXMLTest {
protected:
    // A stream of one caption showing image at (x, y), with the XML giving the image's own size.
    std::unique_ptr<SupXML> streamFor(const QImage &image, int x = 100, int y = 200)
    {
        // The checks here are EXPECT because the function returns a value. The stream is handed
        // out already read, so a caller can decode at once. No Format is written, which leaves the
        // default 1920x1080 screen for images and positions to fit in.
        EXPECT_TRUE(image.save(path(QStringLiteral("img.png")), "PNG"));
        const QString file = writeText(QStringLiteral("d.xml"),
            bdn(QStringLiteral("<Event InTC=\"00:00:01:00\"><Graphic Width=\"%1\" Height=\"%2\" X=\"%3\" Y=\"%4\">img.png</Graphic></Event>")
                    .arg(image.width()).arg(image.height()).arg(x).arg(y)));
        auto stream = std::make_unique<SupXML>(file, &e.engine);
        stream->readAllSupFrames();
        return stream;
    }
};

// An indexed image with n colours; every colour appears, the border pixels are opaque.
QImage indexedImage(int n, bool lastTransparent, int alpha2 = 255)
{
    // n must be at least 3, since entry 2 is replaced below, and at most 256 for an 8-bit index.
    // Alpha applies to entry 2 alone, which lets a test place one nearly transparent colour.
    QImage img(20, 16, QImage::Format_Indexed8);
    QVector<QRgb> table;
    // 37 is odd, so the red values differ for all indices up to 255, and a wrong index shows up as
    // a wrong colour.
    for (int i = 0; i < n; ++i)
        table << qRgba((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13 + 40) & 0xFF, 255);
    table[2] = qRgba(10, 200, 30, alpha2);
    if (lastTransparent)
        table[n - 1] = qRgba(0, 0, 0, 0);
    img.setColorTable(table);
    // The 320 pixels run through the indices in order, enough for all 256. Setting the corners
    // afterwards loses no colour: with n = 256 index 19, for instance, is overwritten at (19, 0)
    // but occurs again as pixel 275.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            img.setPixel(x, y, uint((x + 20 * y) % n));
    // Opaque corners keep the whole image visible.
    img.setPixel(0, 0, 0);
    img.setPixel(19, 0, 0);
    img.setPixel(0, 15, 0);
    img.setPixel(19, 15, 0);
    return img;
}

TEST_F(SupXMLDecode, IndexedImageWithFewColoursKeepsItsIndices)
{
    // Sixteen colours leave plenty of free palette entries, so the indices can be taken over as
    // they are. Entry 2 gets alpha 13, one below the limit at which a colour counts as visible.
    const QImage img = indexedImage(16, false, 13);
    auto stream = streamFor(img);
    stream->decode(0);
    // The reference is the file read back, not img, since saving as PNG might arrange the colour
    // table differently. The format is asserted first because pixelIndex needs an indexed image.
    const QImage loaded(path(QStringLiteral("img.png")));
    ASSERT_EQ(loaded.format(), QImage::Format_Indexed8);
    Bitmap *b = stream->getBitmap();
    ASSERT_EQ(b->getWidth(), 20);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(b, x, y), loaded.pixelIndex(x, y));
    Palette *p = stream->getPalette();
    // The palette is filled up to 256 entries although the image uses 16; unused ones such as 200
    // read as transparent black.
    EXPECT_EQ(p->getSize(), 256);
    EXPECT_FALSE(p->usesBT601());
    EXPECT_EQ(p->getARGB(1), loaded.color(1));
    // Alpha 13 is below the crop of 14: fully transparent black.
    EXPECT_EQ(p->getARGB(2), 0u);
    EXPECT_EQ(p->getARGB(200), 0u);
}

TEST_F(SupXMLDecode, IndexedImageWithTransparentLastEntryKeepsItsIndices)
{
    // All 256 entries are taken, but the last is transparent and can serve as the transparent
    // colour, so no renumbering is needed. The opaqueIndexed256 case below is the opposite: 256
    // opaque entries leave no such place.
    const QImage img = indexedImage(256, true);
    auto stream = streamFor(img);
    stream->decode(0);
    const QImage loaded(path(QStringLiteral("img.png")));
    ASSERT_EQ(loaded.format(), QImage::Format_Indexed8);
    ASSERT_EQ(loaded.colorCount(), 256);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixel(stream->getBitmap(), x, y), loaded.pixelIndex(x, y));
    EXPECT_EQ(stream->getPalette()->getARGB(17), loaded.color(17));
}

// The image is given as a function, so it is built when the test runs and not while the parameter
// table is set up.
struct QuantizeCase {
    const char *name;
    QImage (*make)();
};

class SupXMLQuantized : public SupXMLDecode, public ::testing::WithParamInterface<QuantizeCase> {};

// For images whose indices cannot be kept the numbering is free, so colours are compared instead.
// The limit is that entry 255 has to end up transparent.
TEST_P(SupXMLQuantized, ShowsTheSameColours)
{
    const QImage img = GetParam().make();
    auto stream = streamFor(img);
    stream->decode(0);
    // Converting the file to ARGB32 puts indexed, 24-bit and alpha images into one form that
    // compares directly with a palette colour.
    const QImage loaded = QImage(path(QStringLiteral("img.png"))).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(stream->getBitmap()->getWidth(), loaded.width());
    for (int y = 0; y < loaded.height(); ++y)
        for (int x = 0; x < loaded.width(); ++x)
            ASSERT_EQ(shown(*stream, x, y), loaded.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(stream->getPalette()->getSize(), 256);
    EXPECT_EQ(stream->getPalette()->getAlpha(255), 0);
}

QImage opaqueIndexed256()
{
    // The table is full and opaque, though just four reds are used: 0, 64, 128 and 192. Entries 4
    // to 255 repeat the black of entry 0, so reducing the colours loses nothing visible.
    QImage img(20, 16, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i < 4 ? i * 64 : 0, 0, 0);
    img.setColorTable(table);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            img.setPixel(x, y, uint((x + y) % 4));
    return img;
}

QImage rgb24()
{
    // Stored without an alpha channel, which makes it the case of an image that cannot be
    // transparent at all.
    QImage img = opaqueImage(21, 13, 1).convertToFormat(QImage::Format_RGB888);
    return img;
}

QImage argb32()
{
    // Two neighbouring pixels are partly transparent, with alpha 128 and 64, and must keep those
    // values. They lie inside the image, so the opaque borders still prevent cropping.
    QImage img = opaqueImage(17, 9, 2);
    img.setPixel(5, 5, 0x80FF0000);
    img.setPixel(6, 5, 0x40FFFFFF);
    return img;
}

INSTANTIATE_TEST_SUITE_P(Cases, SupXMLQuantized,
                         ::testing::Values(QuantizeCase{"opaqueIndexed256", opaqueIndexed256},
                                           QuantizeCase{"rgb24", rgb24}, QuantizeCase{"argb32", argb32}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupXMLDecode, SingleVisiblePixelCropsToTwoByTwo)
{
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(0x00000000);
    // The one visible pixel moves the caption by its place in the image: 100 + 10 = 110 and 200 +
    // 20 = 220. The result is 2x2 and not 1x1.
    img.setPixel(10, 20, 0xFFFFFFFF);
    auto stream = streamFor(img, 100, 200);
    // The second pass shows that decoding starts from the position given in the XML. If it started
    // from the cropped one, the offsets would grow to 120 and 240.
    for (int pass = 0; pass < 2; ++pass) {
        stream->decode(0);
        SubPicture *c = stream->getSubPicture(0);
        EXPECT_EQ(stream->getBitmap()->getWidth(), 2);
        EXPECT_EQ(stream->getBitmap()->getHeight(), 2);
        EXPECT_EQ(c->imageWidth, 2);
        EXPECT_EQ(c->imageHeight, 2);
        EXPECT_EQ(c->xOfs, 110);
        EXPECT_EQ(c->yOfs, 220);
        EXPECT_EQ(shown(*stream, 0, 0), 0xFFFFFFFFu);
    }
    // White is the only visible colour, so the primary colour has to be the index stored at its
    // pixel.
    EXPECT_EQ(stream->getPrimaryColorIndex(), pixel(stream->getBitmap(), 0, 0));
}

TEST_F(SupXMLDecode, VisibleBordersKeepTheXmlGeometry)
{
    // Opaque pixels on all four sides leave nothing to crop, so size and position must match the
    // XML exactly and no warning may appear.
    auto stream = streamFor(opaqueImage(25, 10, 3), 300, 400);
    stream->decode(0);
    SubPicture *c = stream->getSubPicture(0);
    EXPECT_EQ(c->imageWidth, 25);
    EXPECT_EQ(c->imageHeight, 10);
    EXPECT_EQ(c->xOfs, 300);
    EXPECT_EQ(c->yOfs, 400);
    EXPECT_EQ(e.engine.warnings, 0);
}

TEST_F(SupXMLDecode, IndexOutOfRangeThrowsAndChangesNothing)
{
    // Five events give the valid indices 0 to 4, so 5 is the first one past the end and -1 the
    // last one before the start.
    const QString file = writeText(QStringLiteral("n.xml"), bdn(QStringLiteral("<Event>%1</Event>").arg(QLatin1String(G)).repeated(5)));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    EXPECT_EQ(decodeError(stream, 5), QStringLiteral("Index: 5 out of bounds.\n"));
    EXPECT_EQ(decodeError(stream, -1), QStringLiteral("Index: -1 out of bounds.\n"));
    EXPECT_EQ(stream.getBitmap(), nullptr);
    EXPECT_EQ(stream.getPalette(), nullptr);
    // No image to show yet.
    EXPECT_EQ(stream.getImage(), nullptr);
}

// A PNG header claiming an image far beyond what may be allocated; the checksums are real.
QByteArray hugePngHeader()
{
    // The CRC-32 that PNG uses, computed bit by bit; speed does not matter for a few bytes. The
    // cast to an unsigned byte is needed because a negative char would otherwise set the upper
    // bits of c.
    auto crc = [](const QByteArray &data) {
        uint32_t c = 0xFFFFFFFFu;
        for (const char ch : data) {
            c ^= uint8_t(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its integers with the most significant byte first, so 13 becomes 00 00 00 0D.
    auto be32 = [](uint32_t v) {
        QByteArray b;
        for (int i = 3; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A");
    // Two sizes of four bytes and five more bytes give the 13 bytes of data announced in the next
    // statement. 200000 * 200000 is 40 billion pixels, about 160 GB at four bytes each.
    const QByteArray ihdr = QByteArray("IHDR") + be32(200000) + be32(200000) + QByteArray::fromHex("0806000000");
    // The length counts the data alone, while the checksum covers the chunk's name and data
    // together. With correct checksums a loader has no reason to reject the file before it looks
    // at the size.
    png += be32(13) + ihdr + be32(crc(ihdr));
    const QByteArray iend("IEND");
    png += be32(0) + iend + be32(crc(iend));
    return png;
}

// An image file that cannot be shown. The Graphic text and the file are separate, so a case can
// name a file that was not written.
struct BadImageCase {
    const char *name;
    const char *graphic;   // the Graphic text
    QByteArray (*content)();   // written as the file "bad.png", or null for none
    const char *error;         // %1 the full file name
};

class SupXMLBadImages : public SupXMLTest, public ::testing::WithParamInterface<BadImageCase> {};

// Reading must succeed in each of these cases: the caption exists and knows its file name, and the
// failure appears when it is decoded.
TEST_P(SupXMLBadImages, DecodeThrowsAClearText)
{
    if (GetParam().content)
        writeFile(QStringLiteral("bad.png"), GetParam().content());
    const QString file = writeText(QStringLiteral("b.xml"),
        bdn(QStringLiteral("<Event><Graphic X=\"0\" Y=\"0\">%1</Graphic></Event>").arg(QLatin1String(GetParam().graphic))));
    SupXML stream(file, &e.engine);
    stream.readAllSupFrames();
    const QString name = static_cast<SubPictureXML *>(stream.getSubPicture(0))->fileName;
    // The error texts contain one marker, filled with the absolute name the reader worked out, so
    // the message tells which file is meant.
    EXPECT_EQ(decodeError(stream, 0), QString::fromUtf8(GetParam().error).arg(name));
    EXPECT_EQ(stream.getBitmap(), nullptr);
}

// A missing file has its own text; the other four exist but cannot be loaded, and share one. The
// truncated file ends after 14 bytes, within its first chunk.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupXMLBadImages,
    ::testing::Values(
        BadImageCase{"missing", "gone.png", nullptr, "File: '%1' not found"},
        BadImageCase{"notAnImage", "bad.png", [] { return QByteArray("this is no picture"); },
                     "File: '%1' can not be loaded as an image"},
        BadImageCase{"emptyFile", "bad.png", [] { return QByteArray(); }, "File: '%1' can not be loaded as an image"},
        BadImageCase{"truncatedPng", "bad.png", [] { return QByteArray::fromHex("89504E470D0A1A0A0000000D4948"); },
                     "File: '%1' can not be loaded as an image"},
        BadImageCase{"hugeDimensions", "bad.png", hugePngHeader, "File: '%1' can not be loaded as an image"}),
    [](const auto &info) { return std::string(info.param.name); });

// Every cut of an exported two-event document. A document cut anywhere before its closing tag is
// refused with the parser's text; the events whose start tag was read stay in the stream, and an
// event whose element was closed (from 611 and 763) names its image and decodes. Event 1's start
// tag is complete from 525 bytes, event 2's from 677; only the final line end may be missing.
TEST_F(SupXMLTest, TruncationSweep)
{
    const QString file = path(QStringLiteral("full.xml"));
    SupXML writer(QString(), &e.engine);
    auto a = caption(90000, 180000, true, 12, 8, 5, 6);
    auto b = caption(270000, 360000, false, 12, 8, 5, 6);
    // The images stay whole during the sweep; only the document is cut. Whether a caption decodes
    // therefore depends on the document alone.
    opaqueImage(12, 8, 0).save(SupXML::getPngName(file, 1), "PNG");
    opaqueImage(12, 8, 1).save(SupXML::getPngName(file, 2), "PNG");
    writer.writeXml(file, {a.get(), b.get()});
    const QByteArray full = readText(file).toUtf8();
    // The limits in expected are byte positions in this exact document. If the writer's output
    // changes, this check fails first and shows that the limits have to be worked out again.
    ASSERT_EQ(full.size(), 783);
    // Each cut is written over full.xml itself, so the image names resolve in the same directory
    // as before. The complete text is already held in full, and nothing is lost by that.
    const auto read = [&](const QByteArray &cut) {
        SupXML stream(writeFile(QStringLiteral("full.xml"), cut), &e.engine);
        return streamOutcome(stream, [&] { stream.readAllSupFrames(); });
    };
    // The values are the events kept, the events that decode, and whether the reading was refused.
    // A cut at 600 gives 1, 0 and true; one at 700 gives 2, 1 and true. At 782 bytes the closing
    // tag is complete, so the result is 2, 2 and false.
    const auto expected = [](int length) {
        if (length < 525)
            return CutOutcome{0, 0, true};
        if (length < 611)
            return CutOutcome{1, 0, true};
        if (length < 677)
            return CutOutcome{1, 1, true};
        if (length < 763)
            return CutOutcome{2, 1, true};
        return CutOutcome{2, 2, length < 782};
    };
    sweepTruncations(full, read, expected);
}

} // namespace
