// Runs numbered jobs on worker threads, a bounded number ahead of the one caller that takes them in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/MemoryBudget.h"

// Job k may start once the caller has released every job before k - ahead, and while the bytes it
// needs fit in the budget beside those of the jobs started and not yet released; so at most
// ahead + 1 results wait in memory whatever the count, and at most the budget's bytes whatever the
// number of threads (a job that needs more starts only when no other is in flight). Jobs start in
// their order. The job function must not throw (it keeps its own failure with its result) and is
// called once for each job that starts, from one of the threads.
class OrderedWorkers {
public:
    // bytes(k): what job k holds from its start until its release; none, or a budget of 0, counts
    // no bytes. It is asked on the threads under the workers' lock, so it must only read.
    OrderedWorkers(int count, int threads, int ahead, std::function<void(int)> job,
                   std::function<std::int64_t(int)> bytes = {}, std::int64_t budget = 0);
    // Starts no further job and waits for the running ones.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers &) = delete;
    OrderedWorkers &operator=(const OrderedWorkers &) = delete;

    // Blocks until job k has run; what it wrote is then visible to the caller.
    void waitFor(int k);
    // The caller is done with job k: a job further ahead may start, its bytes are free again.
    void release(int k);
    // The most bytes that jobs in flight held at once.
    std::int64_t peakBytes();

private:
    static constexpr int wakeBatch = 4;

    void run();
    // Under the lock: the next job may start now.
    bool nextMayStart();

    const int m_count;
    const int m_ahead;
    const std::function<void(int)> m_job;
    const std::function<std::int64_t(int)> m_bytes;
    std::mutex m_mutex;
    // Two conditions, so that a finished job wakes only the caller, and a release only a worker.
    std::condition_variable m_jobAllowed;
    std::condition_variable m_jobDone;
    std::vector<char> m_done;           // per job; char, as vector<bool> packs bits that threads would share
    std::vector<std::int64_t> m_taken;  // per job: the bytes it took from the budget when it started
    MemoryBudget m_budget;
    int m_next = 0;             // the next job to start
    int m_released = 0;         // jobs before this one are released
    int m_announced = 0;        // m_released when a worker was last woken
    int m_awaited = -1;         // the job the caller waits for; -1 while it does not wait
    bool m_waitingForBytes = false;   // a worker sleeps because the next job's bytes do not fit
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
