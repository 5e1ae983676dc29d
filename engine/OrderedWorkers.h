// Runs numbered jobs on worker threads, a bounded number ahead of the one caller that takes them in order.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Job k may start once the caller has released every job before k - ahead; so at most ahead + 1
// results wait in memory whatever the count. The job function must not throw (it keeps its own
// failure with its result) and is called once for each job that starts, from one of the threads.
class OrderedWorkers {
public:
    OrderedWorkers(int count, int threads, int ahead, std::function<void(int)> job);
    // Starts no further job and waits for the running ones.
    ~OrderedWorkers();
    OrderedWorkers(const OrderedWorkers &) = delete;
    OrderedWorkers &operator=(const OrderedWorkers &) = delete;

    // Blocks until job k has run; what it wrote is then visible to the caller.
    void waitFor(int k);
    // The caller is done with job k: a job further ahead may start.
    void release(int k);

private:
    static constexpr int wakeBatch = 4;

    void run();

    const int m_count;
    const int m_ahead;
    const std::function<void(int)> m_job;
    std::mutex m_mutex;
    // Two conditions, so that a finished job wakes only the caller, and a release only a worker.
    std::condition_variable m_jobAllowed;
    std::condition_variable m_jobDone;
    std::vector<char> m_done;   // per job; char, as vector<bool> packs bits that threads would share
    int m_next = 0;             // the next job to start
    int m_released = 0;         // jobs before this one are released
    int m_announced = 0;        // m_released when a worker was last woken
    int m_awaited = -1;         // the job the caller waits for; -1 while it does not wait
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
