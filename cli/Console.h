// Console of the command-line face: standard output and error, unbuffered, as text streams.
#pragma once

#include <QString>

class QTextStream;

// Both streams write through at once, so the driver's lines and the engine's log, which goes to
// standard output directly, appear in the order they were made.
class Console
{
public:
    // Switches the buffering of standard output and standard error off. On the desktop systems we
    // run on the process already has its terminal (or the pipe it was started with): nothing to attach.
    static void attach();
    // Nothing to release: a process started from a terminal keeps it while its window is open.
    static void release();

    static QTextStream &out();
    static QTextStream &err();

    // text, a line break, flushed.
    static void printLine(QTextStream &stream, const QString &text);
};
