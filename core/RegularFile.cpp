// Opening a file to read without blocking, and only when it is a regular file.
#include "core/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDir>

// Opens a file by descriptor, checks the type on that same descriptor and only then hands it to
// the QFile, so a name replaced in between cannot swap what was checked. openOrRefuse turns the
// outcome into a message, empty on success.
RegularFile::Opened RegularFile::open(QFile &file, QString *reason)
{
    const auto systemReason = [reason](int error) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return Opened::CannotOpen;
    };
    // O_NONBLOCK lets a pipe without a writer open at once; O_NOCTTY keeps a terminal from
    // becoming the process's controlling one.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return systemReason(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // reason stays untouched here; openOrRefuse words this case through notRegularText.
        return Opened::NotRegular;
    }
    // Reads of a regular file never wait, with or without O_NONBLOCK.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (reason)
            *reason = file.errorString();
        return Opened::CannotOpen;
    }
    return Opened::Yes;
}

QString RegularFile::openOrRefuse(QFile &file, const QString &cannotOpen, const QString &what)
{
    QString reason;
    switch (open(file, &reason)) {
    case Opened::Yes:
        return QString();
    case Opened::NotRegular:
        return notRegularText(file.fileName(), what);
    case Opened::CannotOpen:
        break;
    }
    // One arg call fills both places in a single pass, so a "%2" inside the file name is kept
    // literally.
    return cannotOpen.arg(QDir::toNativeSeparators(file.fileName()), reason);
}

QString RegularFile::notRegularText(const QString &fileName, const QString &what)
{
    return QStringLiteral("File '%1' is not a regular file (a pipe, a device or a folder): %2 is read from a file.")
        .arg(QDir::toNativeSeparators(fileName), what);
}
