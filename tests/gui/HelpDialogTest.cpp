// The help dialog and the compiled-in resources it and the windows read.
#include <gtest/gtest.h>

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QRegularExpression>
#include <QTextBrowser>

#include "core/Constants.h"
#include "gui/HelpDialog.h"

namespace {

// An unopenable resource and an empty one both give an empty array, so a caller has to notice
// missing content itself. The page test does so with its ASSERT on isEmpty, the link test through
// its minimum of 13 links.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct Chapter {
    QString anchor;
    QString title;
};

// Splits lines of the form key=anchor,title: "chapter_0=Intro,Introduction" gives the anchor
// "Intro" and the title "Introduction". The key is dropped, so the chapters keep the order of the
// lines and not that of their numbers.
QVector<Chapter> chapterList()
{
    QVector<Chapter> chapters;
    const QList<QByteArray> lines = readResource(QStringLiteral(":/new/resources/help.ini")).split('\n');
    for (const QByteArray &raw : lines) {
        // Splitting at '\n' leaves a '\r' on each line and an empty piece after the last one.
        // Trimming removes the first and lets the check below skip the second.
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty())
            continue;
        // Without an end index, section keeps all that follows the first '=', so a further '='
        // stays in the value. A comma inside a title survives in the same way below.
        const QString value = line.section(QLatin1Char('='), 1);
        chapters.append({value.section(QLatin1Char(','), 0, 0), value.section(QLatin1Char(','), 1)});
    }
    return chapters;
}

} // namespace

TEST(HelpDialog, LoadsThePageIntoTheBrowser)
{
    HelpDialog dialog;
    const QString text = dialog.pageText();
    EXPECT_TRUE(text.contains(QStringLiteral("Command Line Interface")));
    EXPECT_TRUE(text.contains(QStringLiteral("--resolution")));
    EXPECT_TRUE(text.contains(QStringLiteral("Source Code")));
}

TEST(HelpDialog, TitleSizeAndButtons)
{
    HelpDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(programNameVersion) + QStringLiteral(" Help"));
    EXPECT_EQ(dialog.minimumSize(), QSize(785, 565));
    EXPECT_EQ(dialog.size(), QSize(785, 565));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST(HelpResources, PageIsAsciiHtmlWithEveryChapterAnchor)
{
    const QByteArray page = readResource(QStringLiteral(":/new/resources/help.htm"));
    ASSERT_FALSE(page.isEmpty());
    // The casts matter in both loops: where char is signed, a byte such as 0xE9 is negative and
    // would pass the upper limit of 128 unnoticed.
    for (char c : page)
        ASSERT_GE(static_cast<unsigned char>(c), 1u) << "no zero bytes";
    for (char c : page)
        ASSERT_LT(static_cast<unsigned char>(c), 128u) << "7-bit text only";
    EXPECT_TRUE(page.contains("charset=ISO-8859-1"));
    EXPECT_TRUE(page.contains("<h1><a name=\"Intro\">"));

    const QVector<Chapter> chapters = chapterList();
    ASSERT_EQ(chapters.size(), 14);
    EXPECT_EQ(chapters.first().anchor, QStringLiteral("Intro"));
    EXPECT_EQ(chapters.last().anchor, QStringLiteral("Change_History"));
    // Starts at 1 because the first chapter, Intro, is the page's level-1 heading, checked above.
    // The other 13 must match their list entry in anchor and title, byte for byte.
    for (int i = 1; i < chapters.size(); ++i) {
        const QByteArray heading = "<h2><a name=\"" + chapters[i].anchor.toLatin1() + "\">"
                                   + chapters[i].title.toLatin1() + "</a></h2>";
        EXPECT_TRUE(page.contains(heading)) << heading.constData();
    }
}

TEST(HelpResources, InPageLinksPointAtAnchors)
{
    const QString page = QString::fromLatin1(readResource(QStringLiteral(":/new/resources/help.htm")));
    QSet<QString> anchors;
    const QRegularExpression name(QStringLiteral("name=\"([^\"]+)\""));
    // The loop has no step expression; the call of next() in the body moves it on.
    for (auto it = name.globalMatch(page); it.hasNext();)
        anchors.insert(it.next().captured(1));
    const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    for (auto it = link.globalMatch(page); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << target.toStdString();
    }
    EXPECT_GE(links, 13);
}

TEST(HelpResources, ChapterListLinesEndWithCarriageReturn)
{
    const QByteArray list = readResource(QStringLiteral(":/new/resources/help.ini"));
    // As many line ends as chapters, so the last line has to be terminated too.
    EXPECT_EQ(list.count("\r\n"), 14);
    EXPECT_TRUE(list.startsWith("chapter_0=Intro,Introduction\r\n"));
}

TEST(HelpResources, IconHoldsFourSizesInTwoDepths)
{
    QImageReader reader(QStringLiteral(":/new/resources/pictavo.ico"));
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    // Four sizes times two depths make eight images. The set below folds the two depths of a size
    // into one entry.
    EXPECT_EQ(reader.imageCount(), 8);
    QSet<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << i;
        EXPECT_EQ(image.width(), image.height());
        sizes.insert(image.width());
    }
    EXPECT_EQ(sizes, (QSet<int>{16, 24, 32, 48}));
}

TEST(HelpResources, PageHasTheChapterStructure)
{
    const QString page = QString::fromLatin1(readResource(QStringLiteral(":/new/resources/help.htm")));
    auto count = [&](const char *pattern) {
        int n = 0;
        // The match is advanced in the step expression, since only the number of matches counts
        // here.
        for (auto it = QRegularExpression(QString::fromUtf8(pattern)).globalMatch(page); it.hasNext(); it.next())
            ++n;
        return n;
    };
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01")));
    EXPECT_EQ(count("<title>[^<]+</title>"), 1);
    EXPECT_EQ(count("<h1[ >]"), 1);
    // The first level-2 heading is the subtitle line, the other 13 open the chapters.
    EXPECT_EQ(count("<h2[ >]"), 14);
    EXPECT_EQ(count("<h2><a name="), 13);
    EXPECT_EQ(count("<h3[ >]"), 42);
    EXPECT_EQ(count("<h3><a name="), 22);
    // The sum of the anchors by level: 1 in the level-1 heading, 13 in level 2 and 22 in level 3.
    EXPECT_EQ(count("<a name="), 36);
}
