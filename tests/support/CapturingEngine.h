// Test helper: an engine whose log lines are kept for the test to inspect.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "engine/SubtitleProcessor.h"

// An engine that logs to a (never shown) window, so every line arrives through printText and is kept;
// warnings and errors are counted by the engine itself. Readers that watch for cancelling want Active;
// the segment-by-segment log lines need Verbatim.
class CapturingEngine {
public:
    enum Flag { Plain = 0, Active = 1, Verbatim = 2 };

    explicit CapturingEngine(int flags = Plain)
    {
        QObject::connect(&engine, &SubtitleProcessor::printText, &engine,
                         [this](const QString &text) { lines << text; });
        if (flags & Active)
            engine.active = true;
        if (flags & Verbatim)
            engine.verbatim = true;
    }

    QString log() const { return lines.join(QString()); }
    bool logged(const QString &text) const { return log().contains(text); }
    int warningCount() const { return int(lines.filter(QStringLiteral("WARNING: ")).size()); }
    void clear() { lines.clear(); }

    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QStringList lines;
};
