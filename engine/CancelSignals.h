// Ctrl-C, SIGTERM and SIGHUP as a cancel: the running load or export stops as the window's Cancel stops it.
#pragma once

#include <atomic>
#include <memory>

#include <QObject>
#include <QString>

class QSocketNotifier;

// While one object of this class lives, the process handles SIGINT, SIGTERM and SIGHUP, except
// those it was started with ignored (nohup's SIGHUP, a background job's SIGINT): they stay ignored.
// The first of them clears the cancel flag given (the running operation stops at its next poll and
// cleans up as after the window's Cancel) and is reported through arrived() on the object's thread;
// any further one ends the process at once with 128 + its number. The handler does only what a
// handler may: stores to lock-free atomics, writes one byte to a pipe and calls _exit.
class CancelSignals : public QObject
{
    Q_OBJECT

public:
    // cancelFlag (not owned) must outlive the object. One object at a time watches; another made
    // while it lives does nothing.
    explicit CancelSignals(std::atomic<bool> *cancelFlag, QObject *parent = nullptr);
    // The handling that was in force before comes back; an ignored signal was never touched.
    ~CancelSignals() override;

    CancelSignals(const CancelSignals &) = delete;
    CancelSignals &operator=(const CancelSignals &) = delete;

    // The first of the signals received since the watching object was made; 0 for none.
    static int received();
    // What a shell reports for a process that the signal ended: 128 + its number.
    static int exitCode(int signal) { return 128 + signal; }
    // "SIGINT", "SIGTERM", "SIGHUP"; "signal n" for any other.
    static QString signalName(int signal);

signals:
    // Once, for the first signal, delivered through the event loop of the object's thread.
    void arrived(int signal);

private:
    void onPipeReadable();

    // Goes before the pipe it watches is closed.
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_watching = false;
};
