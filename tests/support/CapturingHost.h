// Test helper: a fake stream host whose log lines are kept for the test to inspect.
#pragma once

#include <QString>
#include <QStringList>

#include "support/FakeStreamHost.h"

// The stream tests' counterpart of CapturingEngine: the same flags and questions, with a
// FakeStreamHost as `engine`. Readers that watch for cancelling want Active; the segment-by-segment
// log lines need Verbatim.
class CapturingHost {
public:
    enum Flag { Plain = 0, Active = 1, Verbatim = 2 };

    explicit CapturingHost(int flags = Plain)
    {
        engine.active = (flags & Active) != 0;
        engine.verbatim = (flags & Verbatim) != 0;
    }

    QString log() const { return engine.lines.join(QString()); }
    bool logged(const QString &text) const { return log().contains(text); }
    int warningCount() const { return int(engine.lines.filter(QStringLiteral("WARNING: ")).size()); }
    void clear() { engine.lines.clear(); }

    FakeStreamHost engine;
};
