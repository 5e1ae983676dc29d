// Test helper: files of one test in their own temporary folder, and the byte conversions that fill them.
#pragma once

#include <initializer_list>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// A byte list written out, as the stream writers return theirs.
inline QVector<uchar> bytes(std::initializer_list<int> values)
{
    QVector<uchar> out;
    for (int v : values)
        out.append(uchar(v));
    return out;
}

// The bytes a stream writer collected, as a QByteArray.
inline QByteArray toByteArray(const QVector<uchar> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.constData()), int(data.size()));
}

// Writes (replaces) the whole file; false when it could not be written completely.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The whole file, or nothing when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of a folder, hidden ones too: a link by where it points, a folder by its name, a file
// by its bytes, a pipe or a device by its kind (reading a pipe would wait for a writer). Two states
// compare equal when nothing in the folder was added, removed or changed.
inline QMap<QString, QByteArray> folderState(const QString &path)
{
    QMap<QString, QByteArray> state;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            state.insert(entry.fileName(), "-> " + entry.symLinkTarget().toUtf8());
        else if (entry.isDir())
            state.insert(entry.fileName() + QLatin1Char('/'), QByteArray());
        else if (!entry.isFile())
            state.insert(entry.fileName(), "(not a regular file)");
        else
            state.insert(entry.fileName(), readFile(entry.absoluteFilePath()));
    }
    return state;
}

class TempFiles {
public:
    // The path of the file written, or an empty text when it could not be written.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        return writeFile(path, bytes) ? path : QString();
    }

    static QByteArray toBytes(const QVector<uchar> &v) { return toByteArray(v); }

    QTemporaryDir dir;
};
