// Test helper: files of one test in their own temporary folder, and the byte conversions that fill them.
#pragma once

#include <initializer_list>

#include <QByteArray>
#include <QFile>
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
