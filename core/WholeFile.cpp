// The checked whole-file write of the index, IFO, XML and image targets.
#include "core/WholeFile.h"

#include <QFile>

void writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
    const qint64 written = file.write(bytes);
    const bool flushed = file.flush();
    file.close();
    if (written != bytes.size() || !flushed || file.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' could not be written: %2").arg(fileName, file.errorString());
}
