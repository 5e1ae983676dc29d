// Black-box tests of the target names a star in -o gives: the source's name without its last suffix only.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/cli/CliStreams.h"

namespace {

// One run of the program: the files to create, the two arguments that name source and target, and
// the complete outcome. The plain strings are turned into QString only in the test body.
struct TargetNameCase {
    const char *name;
    QStringList sources;   // made in src/ from the sample
    const char *source;    // the source argument, a pattern or one name, in src/
    const char *target;    // the -o argument, in out/
    // The list is compared whole, so a missing file fails as much as a surplus one. A new row has
    // to name the companion files too: an .idx target also leaves a .sub, an .xml target its
    // numbered .png files.
    QStringList written;   // every file of out/ afterwards, in name order
};

void PrintTo(const TargetNameCase &c, std::ostream *os)
{
    *os << c.name;
}

// GoogleTest builds a new fixture for each case, so no case finds files left by another. The
// temporary directory is deleted together with the fixture.
class WildcardTargetName : public ::testing::TestWithParam<TargetNameCase> {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the program is not started
        // without its two directories.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    }

    QTemporaryDir dir;
};

TEST_P(WildcardTargetName, KeepsEveryDotOfTheSourceNameButTheLast)
{
    const TargetNameCase &c = GetParam();
    const QByteArray sample = cli_test::readFile(cli_test::sampleStream());
    // The sources all get the same bytes; what differs between the files written comes from their
    // names.
    for (const QString &name : c.sources)
        ASSERT_TRUE(cli_test::writeFile(dir.filePath(QStringLiteral("src/") + name), sample));
    const cli_test::RunResult r = cli_test::runProgram(
        {QStringLiteral("-o"), dir.filePath(QStringLiteral("out/") + QString::fromUtf8(c.target)),
         dir.filePath(QStringLiteral("src/") + QString::fromUtf8(c.source))},
        dir.path());
    // The exit code means something only once the process has ended, so this is asked first. The
    // program's error text is attached to the next check to explain a failure.
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name), c.written);
}

// The dotted names show where the name is cut. Cut at the last dot, movie.part1.sup and
// movie.part2.sup give two targets, dvd_movie.part1 and dvd_movie.part2; cut at the first dot,
// both would become dvd_movie and collide.
INSTANTIATE_TEST_SUITE_P(Cases, WildcardTargetName, ::testing::Values(
    TargetNameCase{"patternOverDottedNames", {QStringLiteral("movie.part1.sup"), QStringLiteral("movie.part2.sup")},
                   "movie.*.sup", "dvd_*.idx",
                   {QStringLiteral("dvd_movie.part1.idx"), QStringLiteral("dvd_movie.part1.sub"),
                    QStringLiteral("dvd_movie.part2.idx"), QStringLiteral("dvd_movie.part2.sub")}},
    TargetNameCase{"patternOverManyDots", {QStringLiteral("a.b.c.sup")}, "a*.sup", "*.sup",
                   {QStringLiteral("a.b.c.sup")}},
    TargetNameCase{"oneDottedNameWithAStar", {QStringLiteral("movie.part1.sup")}, "movie.part1.sup", "bd_*.sup",
                   {QStringLiteral("bd_movie.part1.sup")}},
    TargetNameCase{"plainNameWithAStar", {QStringLiteral("movie.sup")}, "movie.sup", "x_*.xml",
                   {QStringLiteral("x_movie.xml"), QStringLiteral("x_movie_0001.png"), QStringLiteral("x_movie_0002.png"),
                    QStringLiteral("x_movie_0003.png"), QStringLiteral("x_movie_0004.png"),
                    QStringLiteral("x_movie_0005.png"), QStringLiteral("x_movie_0006.png"),
                    QStringLiteral("x_movie_0007.png"), QStringLiteral("x_movie_0008.png"),
                    QStringLiteral("x_movie_0009.png"), QStringLiteral("x_movie_0010.png"),
                    QStringLiteral("x_movie_0011.png"), QStringLiteral("x_movie_0012.png")}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
