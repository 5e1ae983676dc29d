// An advisory lock on a folder, held while an export moves its files into it.
#include "engine/FolderLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

FolderLock::FolderLock(const QString &folder)
{
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    m_held = result == 0;
}

// Closing the folder releases the lock, also when the process ends in any other way.
FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
