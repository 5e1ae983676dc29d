// An advisory lock on a folder, held while an export moves its files into it.
#include "engine/FolderLock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

namespace {

// How long a waiting export sleeps between two tries: a cancel is seen within it.
constexpr std::chrono::milliseconds retryInterval{10};

} // namespace

FolderLock::FolderLock(const QString &folder, const std::function<void()> &whileWaiting)
{
    m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        return;
    // Tried without blocking: a blocking flock is restarted after the cancel's signal and knows
    // nothing of the window's Cancel, so a cancelled export would wait for the other one all the same.
    try {
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return;
            if (whileWaiting)
                whileWaiting();
            std::this_thread::sleep_for(retryInterval);
        }
    } catch (...) {
        ::close(m_fd);
        throw;
    }
}

// Closing the folder releases the lock, also when the process ends in any other way.
FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
