// Writes a Blu-ray SUP stream of feature-like captions: MakeStream <captions> <output.sup> [seed].
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "tools/bench/FeatureStream.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool ok = arguments.size() == 3 || arguments.size() == 4;
    const int captions = ok ? arguments.at(1).toInt(&ok) : 0;
    unsigned seed = 1;
    if (ok && arguments.size() == 4)
        seed = arguments.at(3).toUInt(&ok);
    if (!ok || captions < 1) {
        std::fprintf(stderr, "Usage: MakeStream <captions> <output.sup> [seed]\n");
        return 1;
    }
    try {
        FeatureStream::write(arguments.at(2), captions, seed);
    } catch (const QString &message) {
        std::fprintf(stderr, "ERROR: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
