// Writes a whole file in one checked step: a file that could not be written completely is an error, never a success.
#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file's content with bytes. Throws "File: '%1' can not be opened for writing." when it
// cannot be opened, and "File: '%1' could not be written: %2" (%2 the system's reason) when the
// bytes do not all reach the file, including a full disk that only shows at the flush or the close.
void writeWholeFile(const QString &fileName, const QByteArray &bytes);
