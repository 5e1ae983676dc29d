// Test helper: files of one test in their own temporary folder.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

// Puts given bytes on disk for code that reads by path; the paths die with this object, whose
// QTemporaryDir deletes the folder.
class TempFiles {
public:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A short write also yields the null string, so check the result.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    static QByteArray toBytes(const QVector<uchar> &v)
    {
        // Copies the bytes, so the result may outlive v.
        return QByteArray(reinterpret_cast<const char *>(v.constData()), int(v.size()));
    }

    QTemporaryDir dir;
};
