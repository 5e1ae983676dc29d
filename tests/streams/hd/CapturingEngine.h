// Test helper: an engine as the streams see it, with its log collected.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include "engine/SubtitleProcessor.h"

// An engine as the streams see it, with its log collected (a window pointer routes the log to printText).
class CapturingEngine {
public:
    CapturingEngine()
    {
        QObject::connect(&engine, &SubtitleProcessor::printText, [this](const QString &text) { log += text; });
        engine.active = true;
        engine.verbatim = true;
    }

    QWidget window;
    SubtitleProcessor engine{&window, nullptr, false};
    QString log;
};
