// OrderedWorkers: every job runs once, never more than the allowed number ahead, and stopping waits for the running ones.
#include "engine/OrderedWorkers.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

TEST(OrderedWorkers, RunsEveryJobOnceAndNoFurtherAheadThanAllowed)
{
    constexpr int count = 200;
    constexpr int ahead = 6;
    std::vector<std::atomic<int>> runs(count);
    std::atomic<int> released{0};
    std::atomic<int> furthest{-1};
    std::atomic<bool> tooFar{false};
    {
        OrderedWorkers workers(count, 5, ahead, [&](int k) {
            if (k >= released.load() + ahead)
                tooFar = true;
            ++runs[size_t(k)];
            int seen = furthest.load();
            while (k > seen && !furthest.compare_exchange_weak(seen, k)) {
            }
        });
        for (int k = 0; k < count; ++k) {
            workers.waitFor(k);
            EXPECT_EQ(runs[size_t(k)].load(), 1) << k;
            released = k + 1;
            workers.release(k);
        }
    }
    EXPECT_FALSE(tooFar.load());
    EXPECT_EQ(furthest.load(), count - 1);
}

// A caller that stops early (an error, a cancel) leaves with at most the window run, and no job
// starts after the workers are gone.
TEST(OrderedWorkers, StoppingEarlyRunsNoJobBeyondTheWindow)
{
    std::atomic<int> started{0};
    {
        OrderedWorkers workers(1000, 4, 3, [&](int) { ++started; });
        workers.waitFor(0);
        workers.release(0);
        workers.waitFor(1);
    }
    EXPECT_LE(started.load(), 4);
    EXPECT_GE(started.load(), 2);
}

TEST(OrderedWorkers, NoJobsAtAll)
{
    OrderedWorkers workers(0, 8, 4, [](int) { FAIL() << "no job to run"; });
}

// The bytes of the jobs started and not yet released never exceed the budget, except for a job that
// is alone in flight; every job still runs once and in order, whatever the sizes.
TEST(OrderedWorkers, JobsInFlightStayWithinTheBudget)
{
    constexpr int count = 300;
    constexpr std::int64_t budget = 100;
    std::vector<std::int64_t> bytes(count);
    for (int k = 0; k < count; ++k)
        bytes[size_t(k)] = k % 37 == 5 ? 250 : 5 + (k * 7919) % 45;   // a few larger than the budget
    std::mutex mutex;
    std::int64_t inFlight = 0;
    int jobsInFlight = 0;
    bool overBudget = false;
    std::vector<std::atomic<int>> runs(count);
    std::int64_t peak = 0;
    {
        OrderedWorkers workers(
            count, 8, 24,
            [&](int k) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    inFlight += bytes[size_t(k)];
                    ++jobsInFlight;
                    if (inFlight > budget && jobsInFlight > 1)
                        overBudget = true;
                }
                ++runs[size_t(k)];
            },
            [&bytes](int k) { return bytes[size_t(k)]; }, budget);
        for (int k = 0; k < count; ++k) {
            workers.waitFor(k);
            EXPECT_EQ(runs[size_t(k)].load(), 1) << k;
            {
                // Released before the workers learn of it: the test's count never lags behind theirs.
                std::lock_guard<std::mutex> lock(mutex);
                inFlight -= bytes[size_t(k)];
                --jobsInFlight;
            }
            workers.release(k);
        }
        peak = workers.peakBytes();
    }
    EXPECT_FALSE(overBudget);
    EXPECT_EQ(peak, 250);
}

// With room for several jobs the budget does not hold them back to one at a time.
TEST(OrderedWorkers, ABudgetWithRoomLetsSeveralJobsRunAtOnce)
{
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    {
        OrderedWorkers workers(
            4, 4, 8,
            [&](int) {
                const int now = ++running;
                int seen = mostAtOnce.load();
                while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                }
                // Every job waits until all four run; the deadline only keeps a fault from hanging.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (mostAtOnce.load() < 4 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                --running;
            },
            [](int) { return std::int64_t(25); }, 100);
        for (int k = 0; k < 4; ++k) {
            workers.waitFor(k);
            workers.release(k);
        }
    }
    EXPECT_EQ(mostAtOnce.load(), 4);
}
