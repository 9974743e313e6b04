#include "core/bnum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

TEST(BnumMat, StartsEmptyAndFillsTheSmallTable) {
    BnumMat b;
    EXPECT_EQ(b.rows, nullptr);
    EXPECT_EQ(b.nrows, 0);
    EXPECT_EQ(b.ncols, 0);
    EXPECT_TRUE(b.name.is_null());

    ASSERT_EQ(b.re_allocate_matrix(3, 3), 1);
    EXPECT_EQ(b.rows[0][0], 1.0);
    EXPECT_EQ(b.rows[1][0], 0.5);
    EXPECT_EQ(b.rows[1][1], 1.0);
    EXPECT_DOUBLE_EQ(b.rows[2][0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(b.rows[2][1], 1.0);
    EXPECT_EQ(b.rows[2][2], 1.0);
}

// Against |s(n, k)| from the recurrence |s(n, k)| = |s(n-1, k-1)| +
// (n-1) |s(n-1, k)|, scaled by k!/n!, both for a full table and for a band
// narrower than the rows.
TEST(BnumMat, HoldsScaledUnsignedStirlingNumbersOfTheFirstKind) {
    const int N = 60;
    std::vector<std::vector<long double>> s(N + 1, std::vector<long double>(N + 1, 0.0L));
    s[0][0] = 1.0L;
    for (int n = 1; n <= N; ++n)
        for (int k = 1; k <= n; ++k) s[n][k] = s[n - 1][k - 1] + (n - 1) * s[n - 1][k];
    std::vector<long double> lfact(N + 1, 0.0L);
    for (int i = 1; i <= N; ++i) lfact[i] = lfact[i - 1] + std::log(static_cast<long double>(i));

    // Exact checks on small values: |s(4, 2)| = 11, so B(4, 2) = 11 * 2 / 24.
    ASSERT_EQ(static_cast<long long>(s[4][2]), 11);
    ASSERT_EQ(static_cast<long long>(s[5][3]), 35);

    for (int cols : {N, 10}) {
        BnumMat b;
        ASSERT_EQ(b.re_allocate_matrix(N, cols), 1);
        ASSERT_EQ(b.nrows, N);
        ASSERT_EQ(b.ncols, cols);
        for (int n = 1; n <= N; ++n) {
            for (int k = 1; k <= std::min(n, cols); ++k) {
                double expected =
                    static_cast<double>(std::exp(std::log(s[n][k]) + lfact[k] - lfact[n]));
                EXPECT_NEAR(b.rows[n - 1][k - 1], expected, 1e-12 * expected)
                    << "n=" << n << " k=" << k << " cols=" << cols;
            }
        }
    }
    BnumMat small;
    small.re_allocate_matrix(4, 4);
    EXPECT_DOUBLE_EQ(small.rows[3][1], 11.0 * 2.0 / 24.0);
}

// A refused size leaves the table empty at 0 x 0; an accepted one keeps
// the size asked for, also when one side of it is 0.
TEST(BnumMat, RefusesSizesBeyondItsLimits) {
    struct Case {
        int rows, cols, result;
    } cases[] = {{5001, 10, 0},   {10, 1001, 0}, {-1, 5, 0}, {5, -1, 0},
                 {5000, 1000, 1}, {0, 0, 1},     {0, 7, 1},  {4, 0, 1}};
    for (auto const& c : cases) {
        BnumMat b;
        ASSERT_EQ(b.re_allocate_matrix(2, 2), 1);
        EXPECT_EQ(b.re_allocate_matrix(c.rows, c.cols), c.result) << c.rows << "x" << c.cols;
        EXPECT_EQ(b.nrows, c.result ? c.rows : 0) << c.rows << "x" << c.cols;
        EXPECT_EQ(b.ncols, c.result ? c.cols : 0) << c.rows << "x" << c.cols;
        EXPECT_EQ(b.rows != nullptr, c.result == 1 && c.rows > 0) << c.rows << "x" << c.cols;
        if (c.result == 1 && c.rows > 0 && c.cols > 0) {
            EXPECT_DOUBLE_EQ(b.rows[c.rows - 1][0], 1.0 / c.rows);
            EXPECT_EQ(b.rows[c.cols - 1][c.cols - 1], 1.0);
        }
    }
}
