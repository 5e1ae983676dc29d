// Writes small inputs built to take a reader's memory, for peak-memory runs: MakeHostileStream <kind> <output>.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include "tests/streams/hd/PgsStreamBuilder.h"

namespace {

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// One epoch defining 60000 small objects, then 2000 display sets each giving one of them new data
// (2.0 MB): a reader that copies the epoch's object table per display set needs gigabytes.
bool objectTable(const QString &output)
{
    PgsStreamBuilder b;
    b.objectTableEpoch(90000, 60000, 2000, true);
    return writeFile(output, b.bytes);
}

// 8 captions, each a 1920x1080 object whose first fragment declares 16 MB of run-length data and
// which 1000 fragments of 60000 bytes continue (480 MB): a reader that gathers an object past what
// it declares, or an export that does not count what is gathered, holds 60 MB a caption per core.
// The declared bytes are codes that write no pixel, then the image's rows of one colour; the
// bytes beyond them go on with such codes.
bool longObjectData(const QString &output)
{
    constexpr int captions = 8;
    constexpr int width = 1920;
    constexpr int height = 1080;
    constexpr int piece = 60000;
    constexpr int continuations = 1000;
    constexpr int declared = 0xffffff - 4;   // the largest the 24-bit data length can give
    const QByteArray rows = PgsStreamBuilder::solidRle(width, height, 1);
    // Two 4-byte codes of no pixel (00 C0 00 01) fill up what the 3-byte ones leave.
    const int emptyBytes = declared - int(rows.size()) - 8;
    if (emptyBytes % 3 != 0)
        return false;
    QByteArray data = PgsStreamBuilder::emptyRuns(emptyBytes / 3) + QByteArray("\0\xc0\0\1\0\xc0\0\1", 8) + rows;
    const int total = piece * (continuations + 1);
    data += PgsStreamBuilder::emptyRuns((total - int(data.size())) / 3 + 1);
    data.truncate(total);

    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int i = 0; i < captions; ++i) {
        // One caption's segments at a time: the file is never held whole.
        PgsStreamBuilder b;
        const int at = 90000 * (i + 1);
        b.pcs(at, 2 * i, 0x80, true, 0, 0, 0, 0);
        b.wds(at, 0, 0, width, height);
        b.pds(at, 0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}});
        b.ods(at, 0, 0x80, width, height, data.left(piece), declared);
        for (int k = 1; k <= continuations; ++k)
            b.odsNext(at, 0, k == continuations ? 0x40 : 0x00, data.mid(qsizetype(k) * piece, piece));
        b.end(at);
        b.pcs(at + 45000, 2 * i + 1, 0x00, false);
        b.end(at + 45000);
        if (file.write(b.bytes) != b.bytes.size())
            return false;
    }
    return true;
}

// 60 events sharing one 5000x5000 RGBA PNG of one translucent colour (0.1 MB): a reader that decodes
// the images, or lets them in at that size, needs gigabytes.
bool sharedHugeImage(const QString &output)
{
    const QFileInfo info(output);
    const QString png = info.completeBaseName() + QStringLiteral(".png");
    QImage image(5000, 5000, QImage::Format_ARGB32);
    image.fill(qRgba(255, 255, 255, 128));
    if (!image.save(info.dir().filePath(png), "PNG"))
        return false;
    QString events;
    for (int i = 0; i < 60; ++i)
        events += QStringLiteral("    <Event InTC=\"00:00:%1:00\" OutTC=\"00:00:%1:10\" Forced=\"False\">\n"
                                 "      <Graphic Width=\"5000\" Height=\"5000\" X=\"0\" Y=\"0\">%2</Graphic>\n"
                                 "    </Event>\n")
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(png);
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BDN Version=\"0.93\">\n"
                                       "  <Description>\n    <Format VideoFormat=\"1080p\" FrameRate=\"25\" DropFrame=\"False\"/>\n"
                                       "    <Events Type=\"Graphic\" NumberofEvents=\"60\"/>\n  </Description>\n"
                                       "  <Events>\n")
                        + events + QStringLiteral("  </Events>\n</BDN>\n");
    return writeFile(output, xml.toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const QString kind = arguments.value(1);
    bool written = false;
    if (arguments.size() == 3 && kind == QLatin1String("object-table"))
        written = objectTable(arguments.at(2));
    else if (arguments.size() == 3 && kind == QLatin1String("shared-huge-image"))
        written = sharedHugeImage(arguments.at(2));
    else if (arguments.size() == 3 && kind == QLatin1String("long-object-data"))
        written = longObjectData(arguments.at(2));
    else {
        std::fprintf(stderr, "Usage: MakeHostileStream object-table <output.sup>\n"
                             "       MakeHostileStream shared-huge-image <output.xml>  (its PNG beside it)\n"
                             "       MakeHostileStream long-object-data <output.sup>  (480 MB)\n");
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "ERROR: %s could not be written\n", arguments.at(2).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
