// The checked whole-file write of the index, IFO, XML and image targets.
#include "core/WholeFile.h"

#include <cerrno>
#include <cstring>

#include <QFile>

namespace {

QString writeFailure(const QFile &file, int error)
{
    // Qt keeps the system's reason of a write that failed, but none for one that stopped short
    // (writeToFile tries the rest again, so this is the failed one); errno is the last resort.
    const QString reason = file.error() != QFileDevice::NoError && !file.errorString().isEmpty()
        ? file.errorString()
        : QString::fromLocal8Bit(std::strerror(error != 0 ? error : EIO));
    return QStringLiteral("File: '%1' could not be written: %2").arg(file.fileName(), reason);
}

} // namespace

void writeToFile(QFile &file, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0)
            throw writeFailure(file, errno);
        done += written;
    }
}

void writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw QStringLiteral("File: '%1' can not be opened for writing: %2").arg(fileName, file.errorString());
    writeToFile(file, bytes.constData(), bytes.size());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw writeFailure(file, errno);
}
