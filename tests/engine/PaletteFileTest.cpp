// Tests of the palette INI file: what the writer puts down, what the reader finds, and files it refuses.
#include "engine/PaletteFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Constants.h"
#include "support/TempFiles.h"
#include "support/ThrownText.h"

namespace {

// Checks the palette writer and reader against real files in a temporary folder that each test
// gets fresh and that goes away with the fixture. Tests of the writer compare the raw bytes; tests
// of the reader start from text made by hand, from a written palette or from a cut of one, and
// look at the returned status before they look at the entries. The path helper only joins a name
// to the folder, so a file exists once a test has written it.
class PaletteFileTest : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

// Keeps the three channels different so that a swapped pair shows: index 1 gives 16,239,37 and
// index 15 gives 240,15,43. Red and green stay within 0..255 only up to sixteen colours, so n must
// not be larger.
QVector<QColor> rainbow(int n)
{
    QVector<QColor> colors;
    for (int i = 0; i < n; ++i)
        colors << QColor(i * 16, 255 - i * 16, (i * 37) % 256);
    return colors;
}

} // namespace

TEST_F(PaletteFileTest, WritesTheHeaderThenTheColoursFromTheLastIndexDown)
{
    const QString file = path("pal.ini");
    // The second colour has alpha 7, which must not reach the file: its line holds three parts,
    // 255,0,128.
    PaletteFile::write(file, {QColor(1, 2, 3), QColor(255, 0, 128, 7), QColor(10, 20, 30)});
    EXPECT_EQ(readFile(file), QByteArray("#COL - created by ") + programNameVersion
                                  + "\nColor_2=10,20,30\nColor_1=255,0,128\nColor_0=1,2,3\n");
}

TEST_F(PaletteFileTest, SixteenColoursComeBackAsWritten)
{
    const QString file = path("pal.ini");
    const QVector<QColor> colors = rainbow(16);
    PaletteFile::write(file, colors);
    // Sixteen colour lines and the header line, each with its own line end.
    EXPECT_EQ(readFile(file).count('\n'), 17);

    QVector<PaletteFile::Entry> entries;
    ASSERT_EQ(PaletteFile::read(file, 16, entries), PaletteFile::Status::Read);
    ASSERT_EQ(entries.size(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(entries[i].hasColor) << i;
        EXPECT_EQ(QColor(entries[i].red, entries[i].green, entries[i].blue), colors[i]) << i;
    }
}

struct EntryCase {
    const char *name;
    const char *value;   // what stands behind "Color_2=", or nullptr for no such line
    // False when the line is there but has fewer than three parts. A line that is absent counts as
    // a colour, black.
    bool hasColor;
    int red, green, blue;
};

class PaletteFileEntry : public PaletteFileTest, public ::testing::WithParamInterface<EntryCase> {};

// Each reader decides what to do with components outside 0..255; the file gives them as written.
TEST_P(PaletteFileEntry, ReadsTheValueOfOneIndex)
{
    const EntryCase &c = GetParam();
    // The reader refuses a file without Color_0, so the two fixed lines keep it acceptable while
    // only index 2 varies.
    QByteArray text = "Color_1=9,9,9\nColor_0=1,1,1\n";
    if (c.value)
        text = QByteArray("Color_2=") + c.value + "\n" + text;
    const QString file = path("pal.ini");
    ASSERT_TRUE(writeFile(file, text));
    QVector<PaletteFile::Entry> entries;
    ASSERT_EQ(PaletteFile::read(file, 3, entries), PaletteFile::Status::Read);
    const PaletteFile::Entry &e = entries.at(2);
    EXPECT_EQ(e.hasColor, c.hasColor);
    // Without a colour the components are left unchecked, so the zeros in those cases promise
    // nothing.
    if (c.hasColor) {
        EXPECT_EQ(e.red, c.red);
        EXPECT_EQ(e.green, c.green);
        EXPECT_EQ(e.blue, c.blue);
    }
}

// In "300,-1,abc" the numbers come back unclamped as 300 and -1, and the part that is no number
// becomes 0. A fourth part does not spoil the first three.
INSTANTIATE_TEST_SUITE_P(Cases, PaletteFileEntry, ::testing::Values(
    EntryCase{"plain", "10,20,30", true, 10, 20, 30},
    EntryCase{"spacesAround", " 10 , 20 , 30 ", true, 10, 20, 30},
    EntryCase{"outOfRangeAsWritten", "300,-1,abc", true, 300, -1, 0},
    EntryCase{"extraPartsIgnored", "1,2,3,4", true, 1, 2, 3},
    EntryCase{"twoPartsNoColour", "10,20", false, 0, 0, 0},
    EntryCase{"onePartNoColour", "7", false, 0, 0, 0},
    EntryCase{"emptyNoColour", "", false, 0, 0, 0},
    EntryCase{"missingKeyIsBlack", nullptr, true, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PaletteFileTest, FindsEntriesInAnyOrderWithoutTheFirstLine)
{
    const QString file = path("hand.ini");
    ASSERT_TRUE(writeFile(file, "; made by hand\r\nColor_0=1,2,3\r\nColor_1=4,5,6\r\n"));
    QVector<PaletteFile::Entry> entries;
    ASSERT_EQ(PaletteFile::read(file, 2, entries), PaletteFile::Status::Read);
    EXPECT_EQ(entries[0].red, 1);
    EXPECT_EQ(entries[1].blue, 6);
}

TEST_F(PaletteFileTest, RefusesWhatIsNoPaletteFile)
{
    // Starts with one entry, so that the size check at the end can tell an untouched vector from
    // one that was cleared or resized to 16.
    QVector<PaletteFile::Entry> entries{PaletteFile::Entry{}};
    EXPECT_EQ(PaletteFile::read(path("missing.ini"), 16, entries), PaletteFile::Status::NoFile);
    EXPECT_EQ(PaletteFile::read(dir.path(), 16, entries), PaletteFile::Status::NoFile);
    const QString noColor0 = path("other.ini");
    ASSERT_TRUE(writeFile(noColor0, "Color_1=1,2,3\n"));
    EXPECT_EQ(PaletteFile::read(noColor0, 16, entries), PaletteFile::Status::NoPalette);
    const QString inSection = path("section.ini");
    // A key below a section header belongs to that section, so this Color_0 is not the top-level
    // one the reader looks for.
    ASSERT_TRUE(writeFile(inSection, "[colors]\nColor_0=1,2,3\n"));
    EXPECT_EQ(PaletteFile::read(inSection, 16, entries), PaletteFile::Status::NoPalette);
    EXPECT_EQ(entries.size(), 1) << "a refused file leaves the entries alone";
}

TEST_F(PaletteFileTest, EveryCutOfAFileReadsOrIsRefused)
{
    const QString whole = path("pal.ini");
    PaletteFile::write(whole, rainbow(16));
    const QByteArray bytes = readFile(whole);
    const QString cut = path("cut.ini");
    // Runs from the empty file to the whole one. Color_0 is written last, so a cut that loses its
    // line has to be refused even if the fifteen other colours are complete.
    for (int length = 0; length <= bytes.size(); ++length) {
        ASSERT_TRUE(writeFile(cut, bytes.left(length)));
        // A new vector for each length, so that size 0 shows that a refused read added nothing.
        QVector<PaletteFile::Entry> entries;
        const PaletteFile::Status status = PaletteFile::read(cut, 16, entries);
        ASSERT_TRUE(status == PaletteFile::Status::Read || status == PaletteFile::Status::NoPalette) << length;
        ASSERT_EQ(entries.size(), status == PaletteFile::Status::Read ? 16 : 0) << length;
    }
}

TEST_F(PaletteFileTest, AFailedWriteNamesTheFileAndKeepsTheOldOne)
{
    // The parent folders do not exist and the writer does not create them, so opening fails.
    const QString missingFolder = path("no/such/pal.ini");
    EXPECT_EQ(thrownText([&] { PaletteFile::write(missingFolder, rainbow(2)); }),
              QStringLiteral("Palette file '%1' can not be opened for writing.").arg(missingFolder));

    const QString readOnly = path("kept.ini");
    ASSERT_TRUE(writeFile(readOnly, "Color_0=1,1,1\n"));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadUser));
    EXPECT_EQ(thrownText([&] { PaletteFile::write(readOnly, rainbow(2)); }),
              QStringLiteral("Palette file '%1' can not be opened for writing.").arg(readOnly));
    EXPECT_EQ(readFile(readOnly), QByteArray("Color_0=1,1,1\n"));
    // Gives the write permission back before the temporary folder is removed, since some platforms
    // do not delete a read-only file.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);
}
