// Entry point: the command-line run when there are arguments, the main window otherwise or when handed over.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QByteArray>

#include "cli/Console.h"
#include "gui/Pictavo.h"

namespace {

// In a batch run standard error carries our error lines only: the toolkit's notes (no runtime
// directory, plugin remarks) are dropped; its critical and fatal messages still get through.
void batchMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    const bool withArguments = argc > 1;
    // Batch conversion needs no screen: without one, the toolkit draws offscreen. A platform the
    // caller chose (QT_QPA_PLATFORM) is kept, whatever it is.
    bool offscreenChosenHere = false;
    if (withArguments && !hasDisplay() && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        offscreenChosenHere = true;
    }
    if (withArguments)
        qInstallMessageHandler(batchMessageHandler);

    QApplication application(argc, argv);
    Pictavo window;

    if (withArguments) {
        const std::optional<int> exitCode = window.runCommandLine(argc, argv);
        if (exitCode)
            return *exitCode;
        // Handed over to the window. Offscreen by our own choice nobody could see or close it, and
        // a script would wait forever: refuse. An offscreen platform set by the caller is taken as
        // meant (a test that wants the window and ends the process itself).
        if (offscreenChosenHere) {
            Console::printLine(Console::err(),
                               QStringLiteral("ERROR: No display to open the window on (neither DISPLAY nor "
                                              "WAYLAND_DISPLAY is set); give a target with -o to convert."));
            return 1;
        }
        qInstallMessageHandler(nullptr);
    }

    Console::release();
    window.show();
    return application.exec();
}
