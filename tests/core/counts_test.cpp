#include "core/counts.h"

#include <gtest/gtest.h>

namespace {

// k = trunc(sqrt(n)) batches of n / k + 1 permutations each.
TEST(BatchedCount, WholeBatchesInSixtyFourBits) {
    const struct {
        long long requested, count;
    } cases[] = {
        {0, 0},
        {-5, 0},
        {1, 2},                              // k = 1: 1 * (1 + 1)
        {3, 4},                              // k = 1: 1 * (3 + 1)
        {4, 6},                              // k = 2: 2 * (2 + 1)
        {100, 110},                          // k = 10: 10 * 11
        {1000, 1023},                        // k = 31 (961 <= 1000 < 1024): 31 * (32 + 1)
        {46340LL * 46340, 46340LL * 46341},  // a square: k is its root
        // k = 46340 (46340^2 = 2147395600 <= n < 46341^2): n / k = 46340
        // just below 46341 * 46340 = 2147441940, 46341 from there on.
        {2147441939, 46340LL * 46341},
        {2147441940, 46340LL * 46342},
        {2147483647, 46340LL * 46342},
    };
    for (const auto& c : cases) EXPECT_EQ(batched_count(c.requested), c.count) << c.requested;
    EXPECT_EQ(46340LL * 46341, 2147441940);
    EXPECT_EQ(46340LL * 46342, 2147488280);
}

}  // namespace
