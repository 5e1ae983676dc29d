// Test helper: loading a source the way the window does (the streams of other tools come from TestData.h).
#pragma once

#include <QSignalSpy>
#include <QString>

#include "engine/SubtitleProcessor.h"
#include "support/TestData.h"

// Loads through the window's slot, which also picks the reader; the error text, empty on success.
inline QString loadStream(SubtitleProcessor &engine, const QString &path)
{
    engine.fileName = path;
    engine.active = true;
    QSignalSpy finished(&engine, &SubtitleProcessor::loadingSubtitleFinished);
    engine.readSubtitleStream();
    return finished.count() == 1 ? finished.at(0).at(0).toString() : QStringLiteral("no finished signal");
}
