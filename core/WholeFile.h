// Writes a whole file in one checked step: a file that could not be written completely is an error, never a success.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// Replaces the file's content with bytes. Throws "File: '%1' can not be opened for writing: %2" when
// it cannot be opened and "File: '%1' could not be written: %2" when the bytes do not all reach the
// file, %2 the system's reason ("File name too long", "No space left on device").
void writeWholeFile(const QString &fileName, const QByteArray &bytes);

// Appends size bytes to file, which is open for writing (unbuffered, so that each failure shows
// here with its cause). Throws "File: '%1' could not be written: %2" with the system's reason when
// not all of them are written; a write that stops short (a disk that fills in the middle) is tried
// again for the rest, so the text names what the system said, never "Unknown error".
void writeToFile(QFile &file, const char *data, qint64 size);
