// Test helper: loading a source the way the window does, and the real streams of other tools.
#pragma once

#include <QSignalSpy>
#include <QString>

#include "engine/SubtitleProcessor.h"

// A stream made by another tool, used in place.
inline QString interopPath(const char *name)
{
    return QStringLiteral(PICTAVO_TEST_DATA_DIR "/") + QLatin1String(name);
}

// Loads through the window's slot, which also picks the reader; the error text, empty on success.
inline QString loadStream(SubtitleProcessor &engine, const QString &path)
{
    engine.fileName = path;
    engine.active = true;
    QSignalSpy finished(&engine, &SubtitleProcessor::loadingSubtitleFinished);
    engine.readSubtitleStream();
    return finished.count() == 1 ? finished.at(0).at(0).toString() : QStringLiteral("no finished signal");
}
