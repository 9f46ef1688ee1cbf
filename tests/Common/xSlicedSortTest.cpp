/*
 * Compares SlicedSort with std::sort and counts the calls of its step callback, whose false result
 * ends the sort early.
 */
#include "Common/xSlicedSort.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

// Sizes around the run length and its multiples, so that runs and merges of unequal parts all
// take place; duplicates included.
TEST(SlicedSortTest, OrdersLikeStdSortWithAStepAfterEveryRunAndMerge)
{
    constexpr std::ptrdiff_t run = 8;
    std::mt19937 random(7);
    for (const int size : {0, 1, 2, 7, 8, 9, 16, 17, 24, 31, 64, 100}) {
        std::vector<int> values(static_cast<size_t>(size));
        for (int &v : values)
            v = int(random() % 20);
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        int steps = 0;
        EXPECT_TRUE(SlicedSort(
            values.begin(), values.end(), std::less<int>(), [&] { return ++steps > 0; }, run));
        EXPECT_EQ(values, expected) << size;
        // One step per run, one per merge.
        const int runs = int((size + run - 1) / run);
        // Size 17 makes 3 runs and 2 merges, so 5 steps; sizes 0 and 1 take none.
        EXPECT_EQ(steps, size < 2 ? 0 : runs + std::max(0, runs - 1)) << size;
    }
}

TEST(SlicedSortTest, StopsWhenAStepSaysSoAndKeepsEveryElement)
{
    std::vector<int> values{5, 3, 9, 1, 7, 2, 8, 6, 4, 0};
    int steps = 0;
    EXPECT_FALSE(SlicedSort(
        values.begin(), values.end(), std::greater<int>(), [&] { return ++steps < 2; }, 4));
    // The second step refuses, so the runs at 0 to 3 and 4 to 7 are in order but not yet merged.
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.begin() + 4, std::greater<int>()));
    EXPECT_TRUE(std::is_sorted(values.begin() + 4, values.begin() + 8, std::greater<int>()));
    // Sorting the rest afterwards shows that the early stop neither lost nor doubled an element.
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}
