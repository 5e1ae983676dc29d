// MemoryBudget: work is admitted while its bytes fit, one piece always when nothing else is taken.
#include "engine/MemoryBudget.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

TEST(MemoryBudget, AdmitsWhileTheBytesFitBesideWhatIsTaken)
{
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.admits(60));
    budget.take(60);
    EXPECT_TRUE(budget.admits(40));
    EXPECT_FALSE(budget.admits(41));
    budget.take(40);
    EXPECT_FALSE(budget.admits(1));
    EXPECT_TRUE(budget.admits(0));
    budget.giveBack(60);
    EXPECT_EQ(budget.taken(), 40);
    EXPECT_TRUE(budget.admits(60));
    EXPECT_FALSE(budget.admits(61));
    EXPECT_EQ(budget.peak(), 100);
}

// A single caption larger than the whole budget still converts, but never beside another.
TEST(MemoryBudget, APieceLargerThanTheBudgetRunsOnlyAlone)
{
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.admits(1000));
    budget.take(1000);
    EXPECT_FALSE(budget.admits(1));
    EXPECT_EQ(budget.peak(), 1000);
    budget.giveBack(1000);
    EXPECT_EQ(budget.taken(), 0);
    budget.take(10);
    EXPECT_FALSE(budget.admits(1000));
}

TEST(MemoryBudget, AbsurdEstimatesNeitherWrapNorGoNegative)
{
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    MemoryBudget budget(100);
    budget.take(50);
    EXPECT_FALSE(budget.admits(huge));
    budget.take(-20);
    EXPECT_EQ(budget.taken(), 50);
    budget.giveBack(80);
    EXPECT_EQ(budget.taken(), 0);
    EXPECT_TRUE(budget.admits(huge));
}

TEST(MemoryBudget, NoLimitAdmitsEverything)
{
    MemoryBudget budget(0);
    budget.take(1 << 30);
    EXPECT_TRUE(budget.admits(std::int64_t(1) << 40));
}
