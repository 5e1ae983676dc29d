// Entry point: the command-line run when there are arguments, the main window otherwise or when handed over.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>

#include <QApplication>
#include <QByteArray>

#include "cli/Console.h"
#include "cli/DisplayCheck.h"
#include "engine/CancelSignals.h"
#include "gui/Pictavo.h"

namespace {

// Set while the toolkit starts: its fatal message then means no platform it could open.
bool toolkitStarting = false;

[[noreturn]] void noPlatformExit()
{
    std::fprintf(stderr, "ERROR: No window can be opened: the toolkit found no usable display; "
                         "give a target with -o to convert without one.\n");
    std::fflush(stderr);
    std::_Exit(1);
}

// In a batch run standard error carries our error lines only: the toolkit's notes (no runtime
// directory, plugin remarks) are dropped; its critical and fatal messages still get through.
void batchMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg && toolkitStarting)
        noPlatformExit();
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

// A window run keeps the toolkit's messages, except that its fatal one while it starts ends the run
// with our error line instead of an abort.
void windowStartMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && toolkitStarting)
        noPlatformExit();
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
}

// A target option means a batch run, which never opens a window.
bool hasTarget(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "--o") == 0 || std::strcmp(argv[i], "--output") == 0)
            return true;
    }
    return false;
}

QString noWindowLine(const QString &problem)
{
    return QStringLiteral("ERROR: No display to open the window on (%1); give a target with -o to convert.").arg(problem);
}

// The program itself, without the last line of defence.
int runProgram(int argc, char **argv)
{
    const bool withArguments = argc > 1;
    // A platform the caller chose (QT_QPA_PLATFORM) is kept, whatever it is. Otherwise a batch run
    // draws offscreen whatever DISPLAY says, and so does any run with arguments when no display
    // answers: the toolkit would abort on it.
    const bool platformChosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    QString displayProblem;
    if (!platformChosen && !(withArguments && hasTarget(argc, argv)))
        displayProblem = DisplayCheck::problem();
    if (!withArguments && !displayProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", noWindowLine(displayProblem).toLocal8Bit().constData());
        return 1;
    }
    bool offscreenChosenHere = false;
    if (withArguments && !platformChosen && (hasTarget(argc, argv) || !displayProblem.isEmpty())) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        offscreenChosenHere = true;
    }
    qInstallMessageHandler(withArguments ? batchMessageHandler : windowStartMessageHandler);

    toolkitStarting = true;
    QApplication application(argc, argv);
    toolkitStarting = false;
    if (!withArguments)
        qInstallMessageHandler(nullptr);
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
                               noWindowLine(displayProblem.isEmpty() ? QStringLiteral("a run with -o draws offscreen")
                                                                     : displayProblem));
            return 1;
        }
        qInstallMessageHandler(nullptr);
    }

    Console::release();
    window.show();
    const int exitCode = application.exec();
    // The window closed for a signal: the caller learns which, as from a batch run.
    if (const int signal = CancelSignals::received())
        return CancelSignals::exitCode(signal);
    return exitCode;
}

int failureExit(const QByteArray &text)
{
    std::fprintf(stderr, "ERROR: %s\n", text.constData());
    std::fflush(stderr);
    return 1;
}

} // namespace

// A failure that no operation caught, an allocation above all, ends with an error line, not an abort.
int main(int argc, char **argv)
{
    try {
        return runProgram(argc, argv);
    } catch (const std::bad_alloc &) {
        return failureExit("Not enough memory: the program ends here.");
    } catch (const std::exception &failure) {
        return failureExit(failure.what());
    } catch (const QString &text) {
        QString shown = text;
        while (shown.endsWith(QLatin1Char('\n')))
            shown.chop(1);
        return failureExit(shown.toLocal8Bit());
    }
}
