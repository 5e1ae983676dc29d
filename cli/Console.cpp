// Console of the command-line face: standard output and error, unbuffered, as text streams.
#include "cli/Console.h"

#include <cstdio>

#include <QIODevice>
#include <QTextStream>

void Console::attach()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

void Console::release() {}

QTextStream &Console::out()
{
    static QTextStream stream(stdout, QIODevice::WriteOnly);
    return stream;
}

QTextStream &Console::err()
{
    static QTextStream stream(stderr, QIODevice::WriteOnly);
    return stream;
}

void Console::printLine(QTextStream &stream, const QString &text)
{
    stream << text << Qt::endl;
}
