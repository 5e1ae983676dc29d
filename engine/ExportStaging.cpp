// The files of one export, written apart and moved into place only once every one of them is complete.
#include "engine/ExportStaging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/FolderLock.h"

namespace {

QString cannotWrite(const QString &fileName)
{
    return QStringLiteral("File: '%1' can not be opened for writing.").arg(fileName);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Anything under that name, a dangling link included.
bool nameTaken(const QString &fileName)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(fileName).constData(), &info) == 0;
}

// A reader that closes its end of a pipe is a failure of the write, named in the error text, not a
// signal that ends the process: SIGPIPE is held back in this thread while the object lives, and
// the one a failed write raised is taken away again.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        m_held = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous) == 0;
    }
    ~PipeSignalHeld()
    {
        if (!m_held)
            return;
        if (!m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_held = false;
};

struct CloseOnExit {
    int fd;
    ~CloseOnExit() { ::close(fd); }
};

// How long a write into a full pipe waits before it asks for a cancel again.
constexpr int fullPipeWaitMs = 100;

} // namespace

ExportStaging::ExportStaging(QString folder, Rename rename)
    : m_folder(std::move(folder)), m_rename(std::move(rename))
{
    if (!m_rename)
        m_rename = [](const char *from, const char *to) { return std::rename(from, to); };
}

// The hidden folder goes with everything still in it: after a commit, the earlier files that were
// replaced. It stays when an earlier file could not be put back: that file is kept there.
ExportStaging::~ExportStaging() = default;

QString ExportStaging::stage(const QString &finalName)
{
    const QFileInfo info(finalName);
    if (info.exists() && (info.isDir() || !info.isWritable()))
        throw cannotWrite(finalName);
    // A device or a pipe is not replaced, and it keeps nothing a failure could spoil; but it gets its
    // bytes only once they are complete, when a pipe nobody reads is refused instead of waited for.
    const bool writtenInto = info.exists() && !info.isFile();
    if (!m_dir) {
        auto dir = std::make_unique<QTemporaryDir>(m_folder + QStringLiteral("/.pictavo-export-XXXXXX"));
        if (!dir->isValid())
            throw QStringLiteral("File: '%1' can not be opened for writing: %2").arg(finalName, dir->errorString());
        m_dir = std::move(dir);
    }
    const QString staged = m_dir->filePath(info.fileName());
    m_entries.push_back({finalName, staged, QString(), writtenInto});
    return staged;
}

void ExportStaging::copyInto(const Entry &entry, const std::function<void()> &pollCancel)
{
    const QString &name = entry.finalName;
    // Opened without blocking: for a pipe that no process reads, the open would wait for ever.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat info {};
        if (errno == ENXIO && ::stat(QFile::encodeName(name).constData(), &info) == 0 && S_ISFIFO(info.st_mode))
            throw QStringLiteral("File: '%1' can not be opened for writing: it is a pipe that no process reads.").arg(name);
        throw QStringLiteral("File: '%1' can not be opened for writing: %2").arg(name, systemReason(errno));
    }
    const CloseOnExit closer{fd};
    const PipeSignalHeld pipeSignal;

    QFile staged(entry.stagedName);
    // The staged name would read as the final one in the error text (withFinalNames): it is not named.
    if (!staged.open(QIODevice::ReadOnly))
        throw QStringLiteral("File: '%1' could not be written: its new bytes can not be read back: %2")
            .arg(name, staged.errorString());
    constexpr qint64 chunkSize = 1 << 16;
    for (;;) {
        const QByteArray chunk = staged.read(chunkSize);
        if (chunk.isEmpty()) {
            if (staged.error() != QFileDevice::NoError)
                throw QStringLiteral("File: '%1' could not be written: its new bytes can not be read back: %2")
                    .arg(name, staged.errorString());
            return;
        }
        qint64 done = 0;
        while (done < chunk.size()) {
            const ssize_t written = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (written > 0) {
                done += written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A full pipe: its reader may be slow, or may never read again; a cancel ends the wait.
                pollCancel();
                pollfd ready{fd, POLLOUT, 0};
                ::poll(&ready, 1, fullPipeWaitMs);
                continue;
            }
            throw QStringLiteral("File: '%1' could not be written: %2").arg(name, systemReason(written < 0 ? errno : EIO));
        }
    }
}

int ExportStaging::rename(const QString &from, const QString &to) const
{
    errno = 0;
    const int result = m_rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData());
    if (result != 0 && errno == 0)
        errno = EIO;
    return result;
}

void ExportStaging::commit(const std::function<void()> &pollCancel)
{
    if (m_entries.empty())
        return;
    const auto poll = [&pollCancel] {
        if (pollCancel)
            pollCancel();
    };
    poll();
    for (const Entry &entry : m_entries) {
        if (entry.writtenInto)
            copyInto(entry, poll);
    }
    // Two exports into one folder take turns here, so the files on disk are always one export's set.
    const FolderLock lock(m_folder, poll);
    // The wait may have been long: a cancel meanwhile still leaves every file as it was.
    poll();

    QString failure;
    const QString asideFolder = m_dir->filePath(QStringLiteral("earlier"));
    // The earlier files go aside last first, the new ones come in first first: the index, staged
    // after the files it names, is gone first and back last, so a process killed in between leaves
    // no index that names files of another export.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        Entry &entry = *it;
        if (entry.writtenInto || !nameTaken(entry.finalName))
            continue;
        if (QFileInfo(entry.finalName).isFile())
            QFile::setPermissions(entry.stagedName, QFile::permissions(entry.finalName));
        if (!QDir().mkpath(asideFolder)) {
            failure = QStringLiteral("File: '%1' could not be moved aside for the new one: the folder '%2' "
                                     "could not be made.").arg(entry.finalName, asideFolder);
            break;
        }
        entry.asideName = asideFolder + QLatin1Char('/') + QFileInfo(entry.stagedName).fileName();
        // One rename in one folder: the earlier file keeps its bytes, only its name changes.
        if (rename(entry.finalName, entry.asideName) != 0) {
            failure = QStringLiteral("File: '%1' could not be moved aside for the new one: %2")
                          .arg(entry.finalName, systemReason(errno));
            entry.asideName.clear();
            break;
        }
        entry.movedAside = true;
    }
    if (failure.isEmpty()) {
        for (Entry &entry : m_entries) {
            if (entry.writtenInto)
                continue;
            if (rename(entry.stagedName, entry.finalName) != 0) {
                failure = QStringLiteral("File: '%1' could not be moved into place: %2")
                              .arg(entry.finalName, systemReason(errno));
                break;
            }
            entry.movedIn = true;
        }
    }
    if (!failure.isEmpty()) {
        const QString notBack = rollBack();
        m_entries.clear();
        throw failure + notBack;
    }
    m_entries.clear();
}

QString ExportStaging::rollBack()
{
    QString notBack;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        Entry &entry = *it;
        // The new file leaves first, where there was no earlier one to take its name at once.
        if (entry.movedIn && !entry.movedAside && rename(entry.finalName, entry.stagedName) != 0) {
            notBack += QStringLiteral(" The new file '%1' could not be taken back: %2.")
                           .arg(entry.finalName, systemReason(errno));
        }
        if (entry.movedAside && rename(entry.asideName, entry.finalName) != 0) {
            notBack += QStringLiteral(" The earlier file '%1' could not be put back: %2; it is kept as '%3'.")
                           .arg(entry.finalName, systemReason(errno), entry.asideName);
            m_dir->setAutoRemove(false);
        }
    }
    return notBack;
}

QString ExportStaging::withFinalNames(QString text) const
{
    for (const Entry &entry : m_entries)
        text.replace(entry.stagedName, entry.finalName);
    return text;
}
