// Ctrl-C, SIGTERM and SIGHUP as a cancel: the running load or export stops as the window's Cancel stops it.
#include "engine/CancelSignals.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace {

constexpr std::array<int, 3> handledSignals{SIGINT, SIGTERM, SIGHUP};

// What the handler reads and writes: lock-free atomics only, so that it may touch them whatever the
// interrupted code was doing.
std::atomic<int> firstSignal{0};
std::atomic<std::atomic<bool> *> cancelTarget{nullptr};
std::atomic<int> pipeWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool> *>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

int pipeReadEnd = -1;
std::array<struct sigaction, handledSignals.size()> previousActions{};
// Which of handledSignals got the handler; a signal ignored at start was left alone.
std::array<bool, handledSignals.size()> installed{};
bool watching = false;

// A signal the process was started with ignored: nohup ignores SIGHUP, a shell ignores SIGINT for
// the jobs it starts in the background. Whoever started us chose so; the run must outlive the
// logout or the Ctrl-C meant for the shell's foreground.
bool ignoredAtStart(int signal)
{
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
           && current.sa_handler == SIG_IGN;
}

extern "C" void onCancelSignal(int signal)
{
    int none = 0;
    // A second signal: the person means it, and the cancel may be stuck (a pipe nobody reads).
    if (!firstSignal.compare_exchange_strong(none, signal))
        _exit(CancelSignals::exitCode(signal));
    const int savedErrno = errno;
    if (std::atomic<bool> *flag = cancelTarget.load())
        flag->store(false);
    const int fd = pipeWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // Nothing to do when it fails: the flag is cleared already.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

CancelSignals::CancelSignals(std::atomic<bool> *cancelFlag, QObject *parent)
    : QObject(parent)
{
    // The process has one set of handlers: a second object while one lives (two windows in one
    // test program) watches nothing.
    if (watching)
        return;
    watching = true;
    m_watching = true;
    firstSignal = 0;
    cancelTarget = cancelFlag;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        pipeReadEnd = fds[0];
        pipeWriteEnd = fds[1];
        // The notice is for a thread with an event loop (the window's); a batch run polls received().
        if (QCoreApplication::instance()) {
            m_notifier = std::make_unique<QSocketNotifier>(pipeReadEnd, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, &CancelSignals::onPipeReadable);
        }
    }

    struct sigaction action = {};
    action.sa_handler = onCancelSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : handledSignals)
        sigaddset(&action.sa_mask, signal);
    // Interrupted reads and writes go on: the cancel is seen at the next poll.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < handledSignals.size(); ++i) {
        installed[i] = !ignoredAtStart(handledSignals[i])
                       && sigaction(handledSignals[i], &action, &previousActions[i]) == 0;
    }
}

CancelSignals::~CancelSignals()
{
    if (!m_watching)
        return;
    for (size_t i = 0; i < handledSignals.size(); ++i) {
        if (installed[i])
            sigaction(handledSignals[i], &previousActions[i], nullptr);
        installed[i] = false;
    }
    m_notifier.reset();
    const int writeEnd = pipeWriteEnd.exchange(-1);
    if (writeEnd >= 0)
        close(writeEnd);
    if (pipeReadEnd >= 0)
        close(pipeReadEnd);
    pipeReadEnd = -1;
    cancelTarget = nullptr;
    watching = false;
}

int CancelSignals::received()
{
    return firstSignal.load();
}

QString CancelSignals::signalName(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

void CancelSignals::onPipeReadable()
{
    unsigned char byte = 0;
    bool any = false;
    while (read(pipeReadEnd, &byte, 1) == 1)
        any = true;
    if (!any)
        return;
    // Only one signal is ever written; once reported, the pipe has nothing more to say.
    m_notifier->setEnabled(false);
    emit arrived(int(byte));
}
