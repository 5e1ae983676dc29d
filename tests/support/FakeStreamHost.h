// Test helper: a stream host with the engine's log rules and settings, and no engine behind it.
#pragma once

#include <QString>
#include <QStringList>

#include "streams/StreamHost.h"

// Keeps every line it is given, after the engine's rules: print only in verbatim mode, warnings and
// errors counted and prefixed. The settings are StreamHost's, with the engine's defaults.
class FakeStreamHost : public StreamHost {
public:
    void print(const QString &text) override
    {
        if (verbatim)
            lines << text;
    }
    void printX(const QString &text) override { lines << text; }
    void printError(const QString &text) override
    {
        ++errors;
        lines << QStringLiteral("ERROR: ") + text;
    }
    void printWarning(const QString &text) override
    {
        ++warnings;
        lines << QStringLiteral("WARNING: ") + text;
    }

    bool verbatim = false;
    int warnings = 0;
    int errors = 0;
    QStringList lines;
};
