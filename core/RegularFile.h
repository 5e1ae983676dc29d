// Opening a file to read only when it is a regular file.
#pragma once

#include <QFile>
#include <QString>

// A pipe would hold an open for reading until some process writes to it, and a device or a folder
// is no stream to read by offset: the open never blocks, and what it opened is looked at before
// anything is read.
class RegularFile {
public:
    enum class Opened { Yes, CannotOpen, NotRegular };

    // Opens file (its name set) read-only. CannotOpen puts the system's reason in reason.
    static Opened open(QFile &file, QString *reason = nullptr);

    // "File '%1' is not a regular file (a pipe, a device or a folder): %2 is read from a file."
    static QString notRegularText(const QString &fileName, const QString &what);

    // Opens file as open does; empty when it is open, else why not: cannotOpen with the name (%1)
    // and the system's reason (%2), or notRegularText with what.
    static QString openOrRefuse(QFile &file, const QString &cannotOpen, const QString &what);
};
