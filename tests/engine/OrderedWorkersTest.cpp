// OrderedWorkers: every job runs once, never more than the allowed number ahead, and stopping waits for the running ones.
#include "engine/OrderedWorkers.h"

#include <atomic>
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
