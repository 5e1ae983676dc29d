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
    else {
        std::fprintf(stderr, "Usage: MakeHostileStream object-table <output.sup>\n"
                             "       MakeHostileStream shared-huge-image <output.xml>  (its PNG beside it)\n");
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "ERROR: %s could not be written\n", arguments.at(2).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
