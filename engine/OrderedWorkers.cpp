// Runs numbered jobs on worker threads, a bounded number ahead of the one caller that takes them in order.
#include "engine/OrderedWorkers.h"

#include <algorithm>

OrderedWorkers::OrderedWorkers(int count, int threads, int ahead, std::function<void(int)> job,
                               std::function<std::int64_t(int)> bytes, std::int64_t budget)
    : m_count(std::max(count, 0)), m_ahead(std::max(ahead, 1)), m_job(std::move(job)), m_bytes(std::move(bytes)),
      m_done(size_t(m_count), 0), m_taken(size_t(m_count), 0), m_budget(m_bytes ? budget : 0)
{
    const int n = std::clamp(threads, 1, std::max(m_count, 1));
    m_threads.reserve(size_t(n));
    try {
        for (int t = 0; t < n; ++t)
            m_threads.emplace_back([this] { run(); });
    } catch (...) {
        // A thread that could not be made: the ones running are stopped before the failure goes on.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_jobAllowed.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        throw;
    }
}

OrderedWorkers::~OrderedWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_jobAllowed.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void OrderedWorkers::waitFor(int k)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Released slots or bytes not yet announced: the workers may all be asleep.
    if (!m_done[size_t(k)] && (m_announced < m_released || m_waitingForBytes)) {
        m_announced = m_released;
        m_waitingForBytes = false;
        m_jobAllowed.notify_all();
    }
    m_awaited = k;
    m_jobDone.wait(lock, [&] { return m_done[size_t(k)] != 0; });
    m_awaited = -1;
}

void OrderedWorkers::release(int k)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int j = m_released; j <= k && j < m_count; ++j) {
            m_budget.giveBack(m_taken[size_t(j)]);
            m_taken[size_t(j)] = 0;
        }
        m_released = std::max(m_released, k + 1);
        // A worker is woken for a few slots at a time, which it then fills one after the other:
        // waking a thread costs more than the caller's whole share of a caption. One that waits for
        // bytes is woken as soon as they are back: it waits for a large job.
        if (m_released - m_announced >= wakeBatch || m_waitingForBytes) {
            m_announced = m_released;
            m_waitingForBytes = false;
            wake = true;
        }
    }
    if (wake)
        m_jobAllowed.notify_one();
}

std::int64_t OrderedWorkers::peakBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget.peak();
}

bool OrderedWorkers::nextMayStart()
{
    if (m_next >= m_released + m_ahead)
        return false;
    if (m_budget.admits(m_bytes ? m_bytes(m_next) : 0))
        return true;
    m_waitingForBytes = true;
    return false;
}

void OrderedWorkers::run()
{
    for (;;) {
        int k;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_jobAllowed.wait(lock, [&] { return m_stopping || m_next >= m_count || nextMayStart(); });
            if (m_stopping || m_next >= m_count)
                return;
            k = m_next++;
            if (m_bytes && m_budget.limit() > 0) {
                m_taken[size_t(k)] = std::max<std::int64_t>(m_bytes(k), 0);
                m_budget.take(m_taken[size_t(k)]);
            }
        }
        m_job(k);
        bool awaited;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done[size_t(k)] = 1;
            awaited = m_awaited == k;
        }
        if (awaited)
            m_jobDone.notify_one();
    }
}
