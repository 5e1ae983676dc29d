// Writes a Blu-ray SUP stream of feature-like captions: MakeStream <captions> <output.sup> [seed [repeats]],
// or of full-screen captions: MakeStream --full-screen <size> <captions> <output.sup>.
#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "tools/bench/FeatureStream.h"

// Brings both command forms to one argument layout, parses the numbers, then builds the whole
// stream in memory before writing it. Bad arguments and a failed write both exit with 1.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    int fullScreen = 0;
    bool ok = true;
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--full-screen")) {
        fullScreen = arguments.at(2).toInt(&ok);
        // A size of at least 8 keeps the ring, size / 8, one pixel or wider. Exactly five
        // arguments leave no place for a seed or repeats.
        ok = ok && fullScreen >= 8 && fullScreen <= 65535 && arguments.size() == 5;
        // "--full-screen 1080 20 out.sup" becomes "20 out.sup", so captions and output sit at 1
        // and 2 in both forms.
        arguments.remove(1, 2);
    }
    ok = ok && arguments.size() >= 3 && arguments.size() <= 5;
    // Each conversion overwrites ok, so it runs only while ok is still true; otherwise a later
    // success would hide an earlier failure.
    const int captions = ok ? arguments.at(1).toInt(&ok) : 0;
    unsigned seed = 1;
    int repeats = 1;
    if (ok && arguments.size() >= 4)
        seed = arguments.at(3).toUInt(&ok);
    if (ok && arguments.size() == 5)
        repeats = arguments.at(4).toInt(&ok);
    if (!ok || captions < 1 || repeats < 1) {
        std::fprintf(stderr, "Usage: MakeStream <captions> <output.sup> [seed [repeats]]\n"
                             "       MakeStream --full-screen <size> <captions> <output.sup>\n"
                             "  repeats: the same captions that many times over, one after the other\n"
                             "  size: the screen, size x size pixels, that every caption fills\n");
        return 1;
    }
    try {
        if (fullScreen > 0)
            FeatureStream::writeBytes(arguments.at(2), FeatureStream::makeFullScreen(captions, fullScreen));
        else
            FeatureStream::write(arguments.at(2), captions, seed, repeats);
    } catch (const QString &message) {
        std::fprintf(stderr, "ERROR: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
