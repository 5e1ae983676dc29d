// The list whose copies share one store: each copy sees its own elements, none copies the others'.
#include "core/AppendOnlyList.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// Goes through begin() and end(), so the comparisons below also prove that iteration stops at the
// list's own end and not at the end of a shared store.
std::vector<int> elements(const AppendOnlyList<int> &list)
{
    return std::vector<int>(list.begin(), list.end());
}

} // namespace

TEST(AppendOnlyList, EmptyHasNoElementsAndNoStore)
{
    const AppendOnlyList<int> list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.begin(), list.end());
    // Two lists without a store do not count as sharing one.
    EXPECT_FALSE(list.sharesStoreWith(AppendOnlyList<int>()));
}

TEST(AppendOnlyList, CopiesShareTheStoreAndSeeOnlyTheirOwnElements)
{
    AppendOnlyList<int> first{1, 2};
    const AppendOnlyList<int> copy(first);
    first.append(3);
    // The copy was not at the end of the store any more: it keeps its two, the first grew in place.
    EXPECT_EQ(elements(copy), (std::vector<int>{1, 2}));
    EXPECT_EQ(elements(first), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(first.sharesStoreWith(copy));
    EXPECT_EQ(first[2], 3);
    EXPECT_EQ(copy.first(), 1);
}

TEST(AppendOnlyList, ACopyBehindTheEndTakesAStoreOfItsOwnToGrow)
{
    AppendOnlyList<int> first{1};
    AppendOnlyList<int> second(first);
    first.append(2);
    // The shared store already holds the 2 of first behind the single element of second. Writing
    // the 7 in place would change first to {1, 7}, so second has to move to another store before
    // it grows.
    second.append(7);
    EXPECT_EQ(elements(first), (std::vector<int>{1, 2}));
    EXPECT_EQ(elements(second), (std::vector<int>{1, 7}));
    EXPECT_FALSE(second.sharesStoreWith(first));
}

TEST(AppendOnlyList, ManyCopiesOfAGrowingListShareOneStore)
{
    AppendOnlyList<int> growing;
    std::vector<AppendOnlyList<int>> copies;
    for (int i = 0; i < 1000; ++i) {
        // The copy is taken before the append, so copies[i] holds the i elements 0 to i - 1. Only
        // growing is appended to and it stays at the end of the store, which lets it grow without
        // leaving its copies.
        copies.push_back(growing);
        growing.append(i);
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(copies[size_t(i)].size(), i);
        // copies[0] was taken from the empty list: it has no last element, and i - 1 would be -1.
        if (i > 0) {
            EXPECT_TRUE(copies[size_t(i)].sharesStoreWith(growing)) << i;
            EXPECT_EQ(copies[size_t(i)][i - 1], i - 1);
        }
    }
}

TEST(AppendOnlyList, AssignedListStartsAFreshStore)
{
    AppendOnlyList<int> list{1, 2, 3};
    const AppendOnlyList<int> kept(list);
    // The assignment must not write over the elements that kept still reads, hence the check of
    // both lists afterwards.
    list = {9};
    EXPECT_EQ(elements(list), (std::vector<int>{9}));
    EXPECT_EQ(elements(kept), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(list.sharesStoreWith(kept));
    const AppendOnlyList<int> fromVector(QVector<int>{4, 5});
    EXPECT_EQ(elements(fromVector), (std::vector<int>{4, 5}));
}
