// IFO files of DVD SUP streams: the file written, reading it back, hostile files, truncation, write errors.
#include <gtest/gtest.h>

#include <memory>

#include <QFile>
#include <QTemporaryDir>

#include "core/Palette.h"
#include "core/SubPicture.h"
#include "core/SubPictureDVD.h"
#include "streams/dvd/DvdTestSupport.h"
#include "streams/dvd/SupDVD.h"

namespace {

// Distinct colours, so an entry read into the wrong place shows.
Palette testPalette()
{
    Palette palette(16, true);
    // All three ramps stay within 0 to 255 for the 16 entries; entry 7, for example, gets red 105,
    // green 164 and blue 3, since 259 wraps to 3.
    for (int i = 0; i < 16; ++i)
        palette.setRGB(i, qRgb(i * 15, 255 - i * 13, (i * 37) % 256));
    return palette;
}

// The high byte comes first. Where char is signed, a byte such as 0xF0 would widen to a negative
// number without the uchar casts and spoil the result. The caller keeps at + 1 inside the data.
int word(const QByteArray &data, int at) { return (uchar(data[at]) << 8) | uchar(data[at + 1]); }
// The high word becomes unsigned before the shift, so 0x81000000 does not pass through a signed
// overflow.
quint32 dword(const QByteArray &data, int at) { return quint32(word(data, at)) << 16 | quint32(word(data, at + 2)); }
void putWord(QByteArray &data, int at, int value)
{
    data[at] = char((value >> 8) & 0xFF);
    data[at + 1] = char(value & 0xFF);
}
void putDWord(QByteArray &data, int at, quint32 value)
{
    putWord(data, at, int(value >> 16));
    putWord(data, at + 2, int(value & 0xFFFF));
}

// Sector 2 begins at 2 x 2048 = 0x1000 and the PGC at 0x1010; the table lies 0xA4 bytes into the
// PGC. Its 16 entries of four bytes end at 0x10F4.
constexpr int colorTable = 0x10B4;   // of the written file: PGCI in sector 2, its PGC 16 bytes in

// writtenIfo makes a good file with the real writer, a test may patch its bytes, and readIfo hands
// them to a fresh stream. The streams get a pointer to the log's engine, so they must not outlive
// the fixture.
class SupDVDIfoTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    QByteArray writtenIfo(int screenHeight, int language = 0)
    {
        SupDVD writer(QString(), QString(), &log.engine);
        SubPicture screen;
        screen.width = 720;
        screen.height = screenHeight;
        Palette palette = testPalette();
        // The writer takes the language from the engine and not from an argument, so the index has
        // to be set before writeIfo runs.
        log.engine.languageIdx = language;
        writer.writeIfo(path("written.ifo"), &screen, &palette);
        QFile file(path("written.ifo"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Reads data as an IFO file into a new stream; returns the thrown text, empty on success.
    QString readIfo(const QByteArray &data, std::unique_ptr<SupDVD> &stream)
    {
        writeFile(path("read.ifo"), data);
        // Created ahead of the try block, so the caller holds the stream even when the read
        // throws. The SUP file need not exist yet.
        stream = std::make_unique<SupDVD>(path("read.sup"), path("read.ifo"), &log.engine);
        try {
            stream->readIfo();
        } catch (const QString &text) {
            // An empty return value stands for success, so a thrown empty text is replaced.
            return text.isEmpty() ? QStringLiteral("(empty text)") : text;
        }
        return QString();
    }

    QTemporaryDir dir;
    CapturingHost log{CapturingHost::Active};
};

// The file written ---------------------------------------------------------------------------------

struct Field {
    int offset;
    int size;   // 1, 2 or 4 bytes
    quint32 value;
};

// The expected file starts as zeros. Each listed field is checked by value, then its bytes are
// copied from the data, so the last comparison fails only for a palette byte or a byte that no
// field covers.
TEST_F(SupDVDIfoTest, WrittenFileHoldsExactlyItsFields)
{
    const QByteArray data = writtenIfo(576, 44);   // Dutch
    // Three sectors of 2048 bytes. The test stops here on any other size, because the fixed
    // offsets below would overrun a shorter file.
    ASSERT_EQ(data.size(), 6144);
    EXPECT_TRUE(data.startsWith("DVDVIDEO-VTS"));

    const Field fields[] = {
        {0x012, 4, 4},          {0x01C, 4, 4},      {0x080, 4, 2047},   {0x0C8, 4, 1},
        {0x0CC, 4, 2},          {0x100, 2, 0x5F01}, {0x200, 2, 0x5F01}, {0x254, 2, 1},
        {0x256, 1, 1},          {0x258, 1, 'n'},    {0x259, 1, 'l'},    {0x800, 2, 1},
        {0x804, 4, 15},         {0x808, 4, 12},     {0x80C, 2, 1},      {0x80E, 2, 1},
        {0x1000, 2, 1},         {0x1004, 4, 281},   {0x1008, 4, 0x81000000u}, {0x100C, 4, 16},
        {0x1012, 1, 1},         {0x1013, 1, 1},
    };
    QByteArray expected(6144, 0);
    expected.replace(0, 12, "DVDVIDEO-VTS");
    for (const Field &f : fields) {
        SCOPED_TRACE(f.offset);
        const quint32 actual = f.size == 1 ? uchar(data[f.offset]) : f.size == 2 ? word(data, f.offset)
                                                                                : dword(data, f.offset);
        EXPECT_EQ(actual, f.value);
        for (int i = 0; i < f.size; ++i)
            expected[f.offset + i] = data[f.offset + i];
    }
    const Palette palette = testPalette();
    for (int i = 0; i < 16; ++i) {
        // getYCbCr gives Y, Cb, Cr, while an entry in the file holds 0, Y, Cr, Cb; hence the
        // indices 0, 2, 1. The first byte of each entry stays zero.
        const QVector<int> ycbcr = palette.getYCbCr(i);
        expected[colorTable + 4 * i + 1] = char(ycbcr[0]);
        expected[colorTable + 4 * i + 2] = char(ycbcr[2]);
        expected[colorTable + 4 * i + 3] = char(ycbcr[1]);
    }
    // Every byte not listed is 0.
    EXPECT_EQ(data, expected);
}

struct StandardCase {
    const char *name;
    int screenHeight;
    int attributes;
};

void PrintTo(const StandardCase &c, std::ostream *os) { *os << c.name; }

class SupDVDIfoStandard : public SupDVDIfoTest, public ::testing::WithParamInterface<StandardCase> {};

TEST_P(SupDVDIfoStandard, VideoAttributesFollowTheScreenHeight)
{
    const QByteArray data = writtenIfo(GetParam().screenHeight);
    EXPECT_EQ(word(data, 0x100), GetParam().attributes);
    EXPECT_EQ(word(data, 0x200), GetParam().attributes);
}

// The two values differ in bit 0x1000. Of the heights tried, just 480 gives 0x4F01; 479 and 1080
// get the value of 576 rather than an error.
INSTANTIATE_TEST_SUITE_P(Cases, SupDVDIfoStandard, ::testing::Values(
    StandardCase{"ntsc480", 480, 0x4F01}, StandardCase{"pal576", 576, 0x5F01},
    StandardCase{"height479", 479, 0x5F01}, StandardCase{"hd1080", 1080, 0x5F01}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupDVDIfoTest, LanguageOutsideTheTableIsWrittenAsTheFirstRow)
{
    const QByteArray data = writtenIfo(576, 9999);
    EXPECT_EQ(data.mid(0x258, 2), QByteArray("de"));
}

TEST_F(SupDVDIfoTest, WrittenFileReadsBackIntoSizeLanguageAndPalette)
{
    for (const int height : {480, 576}) {
        SCOPED_TRACE(height);
        std::unique_ptr<SupDVD> stream;
        ASSERT_EQ(readIfo(writtenIfo(height, 44), stream), QString());
        SubPictureDVD probe;
        EXPECT_EQ(stream->getLanguageIdx(), 44);
        const Palette written = testPalette();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(stream->getSrcPalette()->getYCbCr(i), written.getYCbCr(i)) << "entry " << i;

        // The SUP file read after it gives every caption the IFO's screen.
        SupDVD writer(QString(), QString(), &log.engine);
        const auto image = bitmapFromRows({{1, 2, 3, 1}, {3, 2, 1, 3}});
        probe.width = 720;
        probe.height = height;
        probe.startTime = 9000;
        probe.endTime = 90000;
        probe.alpha = {15, 15, 15, 15};
        probe.imageWidth = 4;
        probe.imageHeight = 2;
        // readIfo gave the stream this name for its SUP file, so the packet must be in place
        // before readAllSupFrames. The second pass overwrites the packet of the first.
        writeFile(path("read.sup"), toByteArray(writer.createSupFrame(&probe, image.get())));
        stream->readAllSupFrames();
        ASSERT_EQ(stream->getNumFrames(), 1);
        EXPECT_EQ(stream->getSubPicture(0)->width, 720);
        EXPECT_EQ(stream->getSubPicture(0)->height, height);
    }
}

// Reading ------------------------------------------------------------------------------------------

struct ResolutionCase {
    const char *name;
    int attributes;
    int width;
    int height;
};

void PrintTo(const ResolutionCase &c, std::ostream *os) { *os << c.name; }

class SupDVDIfoResolution : public SupDVDIfoTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(SupDVDIfoResolution, ScreenSizeFromVideoAttributes)
{
    QByteArray data = writtenIfo(576);
    // The copy at 0x100 keeps 0x5F01, so the 480-line cases prove that the reader goes by the word
    // at 0x200.
    putWord(data, 0x200, GetParam().attributes);
    log.engine.verbatim = true;
    std::unique_ptr<SupDVD> stream;
    ASSERT_EQ(readIfo(data, stream), QString());
    EXPECT_TRUE(log.logged(QStringLiteral("Resolution: %1x%2\n").arg(GetParam().width).arg(GetParam().height)));
}

// Bits 0x3000 choose the standard and bits 0x18 the size. 0x4F19, for example, has standard 0 and
// size 3, which gives 352x240. Standards 2 and 3 read as standard 1 does.
INSTANTIATE_TEST_SUITE_P(Cases, SupDVDIfoResolution, ::testing::Values(
    ResolutionCase{"pal", 0x5F01, 720, 576}, ResolutionCase{"ntsc", 0x4F01, 720, 480},
    ResolutionCase{"pal704", 0x5F09, 704, 576}, ResolutionCase{"ntsc704", 0x4F09, 704, 480},
    ResolutionCase{"pal352Full", 0x5F11, 352, 576}, ResolutionCase{"pal352Half", 0x5F19, 352, 288},
    ResolutionCase{"ntsc352Half", 0x4F19, 352, 240}, ResolutionCase{"standard2IsPal", 0x6F01, 720, 576},
    ResolutionCase{"standard3IsPal", 0x7F01, 720, 576}),
    [](const auto &info) { return std::string(info.param.name); });

struct LanguageCase {
    const char *name;
    int streams;
    int attribute;
    const char *code;
    // Row 0 is also the fallback, so the log text has to tell a recognised "de" from an unusable
    // code.
    int row;
    const char *logged;
};

void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.name; }

class SupDVDIfoLanguage : public SupDVDIfoTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SupDVDIfoLanguage, LanguageOfTheFirstSubpictureStream)
{
    QByteArray data = writtenIfo(576);
    // A stream count of 0, or an attribute byte of 0 or 2, makes the reader ignore the code: those
    // cases carry "fr" and still expect the missing-id warning.
    putWord(data, 0x254, GetParam().streams);
    data[0x256] = char(GetParam().attribute);
    // Copied by index and not as a C string, so the case with two zero bytes works too.
    data[0x258] = GetParam().code[0];
    data[0x259] = GetParam().code[1];
    log.engine.verbatim = true;
    // Taken after the file is written, so the difference below counts the warnings of the read
    // alone.
    const int warningsBefore = log.engine.warnings;
    std::unique_ptr<SupDVD> stream;
    ASSERT_EQ(readIfo(data, stream), QString());
    EXPECT_EQ(stream->getLanguageIdx(), GetParam().row);
    EXPECT_TRUE(log.logged(QString::fromLatin1(GetParam().logged))) << log.log().toStdString();
    const bool warned = QString::fromLatin1(GetParam().logged).startsWith(QStringLiteral("WARNING"));
    EXPECT_EQ(log.engine.warnings - warningsBefore, warned ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SupDVDIfoLanguage, ::testing::Values(
    LanguageCase{"germanUpperCase", 1, 1, "DE", 0, "Set language to: DE\n"},
    LanguageCase{"dutch", 1, 1, "nl", 44, "Set language to: nl\n"},
    LanguageCase{"zulu", 3, 1, "zu", 179, "Set language to: zu\n"},
    LanguageCase{"unknownCode", 1, 1, "xx", 0, "WARNING: Illegal language id: xx\n"},
    LanguageCase{"zeroBytes", 1, 1, "\0\0", 0, "WARNING: Illegal language id: "},
    LanguageCase{"noStream", 0, 1, "fr", 0, "WARNING: Missing language id.\n"},
    LanguageCase{"attributeZero", 1, 0, "fr", 0, "WARNING: Missing language id.\n"},
    LanguageCase{"attributeTwo", 1, 2, "fr", 0, "WARNING: Missing language id.\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupDVDIfoTest, ColorTableEntriesAreYCrCb)
{
    QByteArray data = writtenIfo(576);
    // Entry 0 has equal Cr and Cb and cannot show a swap. Entry 1 can: its bytes 51 F0 5A are Y
    // 81, Cr 240 and Cb 90, which getYCbCr returns as 81, 90, 240.
    data.replace(colorTable, 8, QByteArray::fromHex("00EB80800051F05A"));
    log.engine.verbatim = true;
    std::unique_ptr<SupDVD> stream;
    ASSERT_EQ(readIfo(data, stream), QString());
    const Palette *palette = stream->getSrcPalette();
    EXPECT_EQ(palette->getYCbCr(0), (QVector<int>{235, 128, 128}));
    EXPECT_EQ(palette->getARGB(0) & 0xFFFFFFu, 0xFFFFFFu);   // white; the entry keeps its alpha
    EXPECT_EQ(palette->getYCbCr(1), (QVector<int>{81, 90, 240}));
    // The offset logged is that of the PGC, 0x1010, and not that of the table at 0x10B4.
    EXPECT_TRUE(log.logged(QStringLiteral("Reading palette from offset: 00001010\n")));
}

struct HostileIfo {
    const char *name;
    void (*damage)(QByteArray &data);   // applied to a written file
    const char *error;                  // %F stands for the file name; "" when the read succeeds
};

void PrintTo(const HostileIfo &c, std::ostream *os) { *os << c.name; }

class SupDVDIfoHostile : public SupDVDIfoTest, public ::testing::WithParamInterface<HostileIfo> {};

TEST_P(SupDVDIfoHostile, FailsWithTheTextOrReads)
{
    QByteArray data = writtenIfo(576);
    GetParam().damage(data);
    std::unique_ptr<SupDVD> stream;
    const QString error = readIfo(data, stream);
    EXPECT_EQ(error, QString::fromLatin1(GetParam().error).replace(QStringLiteral("%F"), path("read.ifo")));
}

// The PGC offset is read at sector x 2048 + 12 and the table at PGCI start + PGC offset + 164.
// Sector 3 gives 6144 + 12 = 6156; PGC offset 2048 gives 4096 + 2048 + 164 = 6308. Sector
// 0x00200000 gives 4294967308, which would wrap to 12 in 32 bits and land inside the file. A table
// one byte short is reported at its start, 4276. Sector 0 reads without an error, since the table
// then falls at 164, inside the file.
INSTANTIATE_TEST_SUITE_P(Cases, SupDVDIfoHostile, ::testing::Values(
    HostileIfo{"untouched", [](QByteArray &) {}, ""},
    HostileIfo{"wrongIdentifier", [](QByteArray &d) { d[11] = 'X'; }, "Not a valid IFO file."},
    HostileIfo{"otherDiscFile", [](QByteArray &d) { d.replace(0, 12, "DVDVIDEO-VMG"); }, "Not a valid IFO file."},
    HostileIfo{"empty", [](QByteArray &d) { d.clear(); }, "Offset 0 out of bounds for file: '%F'"},
    HostileIfo{"identifierCut", [](QByteArray &d) { d.truncate(5); }, "Offset 5 out of bounds for file: '%F'"},
    HostileIfo{"endsBeforeAttributes", [](QByteArray &d) { d.truncate(0x200); },
               "Offset 512 out of bounds for file: '%F'"},
    HostileIfo{"pgciSectorAllOnes", [](QByteArray &d) { putDWord(d, 0xCC, 0xFFFFFFFFu); },
               "Offset 8796093020172 out of bounds for file: '%F'"},
    HostileIfo{"pgciSectorTopBit", [](QByteArray &d) { putDWord(d, 0xCC, 0x80000000u); },
               "Offset 4398046511116 out of bounds for file: '%F'"},
    HostileIfo{"pgciSectorWrapsIn32Bits", [](QByteArray &d) { putDWord(d, 0xCC, 0x00200000u); },
               "Offset 4294967308 out of bounds for file: '%F'"},
    HostileIfo{"pgciSectorPastFile", [](QByteArray &d) { putDWord(d, 0xCC, 3); },
               "Offset 6156 out of bounds for file: '%F'"},
    HostileIfo{"pgcOffsetAllOnes", [](QByteArray &d) { putDWord(d, 0x100C, 0xFFFFFFFFu); },
               "Offset 4294971555 out of bounds for file: '%F'"},
    HostileIfo{"pgcOffsetPastFile", [](QByteArray &d) { putDWord(d, 0x100C, 2048); },
               "Offset 6308 out of bounds for file: '%F'"},
    HostileIfo{"colorTableCut", [](QByteArray &d) { d.truncate(colorTable + 63); },
               "Offset 4276 out of bounds for file: '%F'"},
    HostileIfo{"colorTableJustFits", [](QByteArray &d) { d.truncate(colorTable + 64); }, ""},
    HostileIfo{"pgciAtSectorZero", [](QByteArray &d) { putDWord(d, 0xCC, 0); }, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupDVDIfoTest, MissingFileThrowsTheOpenText)
{
    SupDVD stream(path("none.sup"), path("none.ifo"), &log.engine);
    try {
        stream.readIfo();
        FAIL() << "no throw";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' can not be opened for reading: No such file or directory").arg(path("none.ifo")));
    }
}

TEST_F(SupDVDIfoTest, TruncationAtEveryLengthThrowsUntilTheColorTableIsComplete)
{
    const QByteArray data = writtenIfo(576);
    for (int length = 0; length <= data.size(); ++length) {
        SCOPED_TRACE(length);
        std::unique_ptr<SupDVD> stream;
        const QString error = readIfo(data.left(length), stream);
        // Lengths 0 to 4339 must throw and 4340 to 6144 must read, as nothing behind the table is
        // needed.
        EXPECT_EQ(error.isEmpty(), length >= colorTable + 64) << error.toStdString();
    }
}

// Write errors -------------------------------------------------------------------------------------

TEST_F(SupDVDIfoTest, UnopenableTargetThrowsAndWritesNothing)
{
    SupDVD writer(QString(), QString(), &log.engine);
    SubPicture screen;
    screen.height = 576;
    Palette palette = testPalette();
    // The parent directories do not exist, and the last check shows that the writer leaves no file
    // there.
    const QString name = path("missing/dir/out.ifo");
    try {
        writer.writeIfo(name, &screen, &palette);
        FAIL() << "no throw";
    } catch (const QString &text) {
        EXPECT_EQ(text, QStringLiteral("File: '%1' can not be opened for writing: No such file or directory").arg(name));
    }
    EXPECT_FALSE(QFile::exists(name));
}

TEST_F(SupDVDIfoTest, FullDiskIsAnErrorNotASuccess)
{
    // This device opens normally and then refuses the data as a full disk would; a buffered file
    // may report that as late as the flush or close. A check of the open call alone would miss it.
    // Systems without the device skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    SupDVD writer(QString(), QString(), &log.engine);
    SubPicture screen;
    screen.height = 576;
    Palette palette = testPalette();
    try {
        writer.writeIfo(QStringLiteral("/dev/full"), &screen, &palette);
        FAIL() << "a write to a full device reported success";
    } catch (const QString &text) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("File: '/dev/full' could not be written"))) << text.toStdString();
    }
}

TEST_F(SupDVDIfoTest, ExistingFileIsReplaced)
{
    // Longer than the 6144 bytes written: a writer that did not cut the old file would leave 3856
    // stale bytes and fail the size check.
    writeFile(path("written.ifo"), QByteArray(10000, 'x'));
    const QByteArray data = writtenIfo(480);
    EXPECT_EQ(data.size(), 6144);
    EXPECT_EQ(word(data, 0x200), 0x4F01);
}

} // namespace
