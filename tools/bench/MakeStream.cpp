// Writes a Blu-ray SUP stream of feature-like captions: MakeStream <captions> <output.sup> [seed [repeats]].
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "tools/bench/FeatureStream.h"

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool ok = arguments.size() >= 3 && arguments.size() <= 5;
    const int captions = ok ? arguments.at(1).toInt(&ok) : 0;
    unsigned seed = 1;
    int repeats = 1;
    if (ok && arguments.size() >= 4)
        seed = arguments.at(3).toUInt(&ok);
    if (ok && arguments.size() == 5)
        repeats = arguments.at(4).toInt(&ok);
    if (!ok || captions < 1 || repeats < 1) {
        std::fprintf(stderr, "Usage: MakeStream <captions> <output.sup> [seed [repeats]]\n"
                             "  repeats: the same captions that many times over, one after the other\n");
        return 1;
    }
    try {
        FeatureStream::write(arguments.at(2), captions, seed, repeats);
    } catch (const QString &message) {
        std::fprintf(stderr, "ERROR: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
