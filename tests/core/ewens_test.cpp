#include "core/ewens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/bnum.h"

// The two rows against hand values: |s(4, j)| = 6, 11, 6, 1 (j = 1 .. 4),
// and for any n |s(n, 1)| = (n-1)!, |s(n, 2)| = (n-1)! H(n-1),
// |s(n, n-1)| = n(n-1)/2, |s(n, n)| = 1.
TEST(EwensFormulas, StirlingRowsByHand) {
    const std::vector<double> four = ewens::log_stirling_row(4);
    ASSERT_EQ(four.size(), 5u);
    EXPECT_EQ(four[0], -HUGE_VAL);
    const double s4[] = {0, 6, 11, 6, 1};
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(four[j], std::log(s4[j]), 1e-14) << j;

    // Scaled by 4! = 24, by the recurrence and from the table's row 4.
    const std::vector<double> scaled = ewens::log_scaled_stirling_row(4, 4);
    BnumMat b;
    ASSERT_EQ(b.re_allocate_matrix(5, 5), 1);
    std::vector<double> tabled(5, -HUGE_VAL);
    ASSERT_TRUE(ewens::log_scaled_stirling_from_table(b.rows[3], 4, tabled));
    for (int j = 1; j <= 4; ++j) {
        EXPECT_NEAR(scaled[j], std::log(s4[j] / 24), 1e-14) << j;
        EXPECT_NEAR(tabled[j], std::log(s4[j] / 24), 1e-14) << j;
    }
    // An entry that is not a positive finite number refuses the table.
    const double overflowed[] = {1, HUGE_VAL};
    EXPECT_FALSE(ewens::log_scaled_stirling_from_table(overflowed, 2, tabled));

    // n = 300: |s(300, 1)| = 299! is past the range of a double.
    const int n = 300;
    const std::vector<double> big = ewens::log_stirling_row(n);
    double h = 0;  // H(299)
    for (int i = 1; i < n; ++i) h += 1.0 / i;
    EXPECT_NEAR(big[1], std::lgamma(300.0), 1e-12 * big[1]);
    EXPECT_NEAR(big[2], std::lgamma(300.0) + std::log(h), 1e-12 * big[2]);
    EXPECT_NEAR(big[n - 1], std::log(300.0 * 299 / 2), 1e-12);
    EXPECT_NEAR(big[n], 0, 1e-12);
    // Scaled by 300!: ln(299!/300!) = -ln 300 and ln(H(299)/300).
    const std::vector<double> big_scaled = ewens::log_scaled_stirling_row(n, 3);
    EXPECT_NEAR(big_scaled[1], -std::log(300.0), 1e-12);
    EXPECT_NEAR(big_scaled[2], std::log(h / 300), 1e-12);
}

TEST(EwensFormulas, SumsAndExpectation) {
    // ln(1 + 2 + 3) = ln 6; terms of e^1000 overflow unless scaled.
    EXPECT_NEAR(ewens::log_sum_exp({std::log(1.0), std::log(2.0), std::log(3.0)}, 0, 2),
                std::log(6.0), 1e-15);
    EXPECT_NEAR(ewens::log_sum_exp({0, 1000, 1000}, 1, 2), 1000 + std::log(2.0), 1e-12);
    // E[K] at theta = 1, n = 3: 1 + 1/2 + 1/3.
    EXPECT_NEAR(ewens::expected_k(1, 3), 11.0 / 6, 1e-15);
    EXPECT_EQ(ewens::expected_k(0, 3), 1);
    // ln(n! Gamma(t) / Gamma(t + n)) at n = 3, t = 2: ln(6 / (2 * 3 * 4)).
    EXPECT_NEAR(ewens::log_factor(3, 2), std::log(6.0 / 24), 1e-14);
}

// n = 3, theta = 2: P(K = j) = |s(3, j)| 2^j / (2 * 3 * 4) with |s(3, j)| =
// 2, 3, 1: 4/24, 12/24, 8/24. Fs(k = 2) = ln((20/24) / (4/24)) = ln 5.
// n = 4, k = 4, theta = 5/3: P(K = 4) = t^3 / ((t+1)(t+2)(t+3)) = 125/1232,
// Fs = ln(125/1107).
TEST(EwensFormulas, ProbabilitiesAndFsByHand) {
    const std::vector<double> row = ewens::log_scaled_stirling_row(3, 3);
    EXPECT_NEAR(ewens::prob_fewer_than(row, 3, 2, 2), 4.0 / 24, 1e-14);
    EXPECT_NEAR(ewens::prob_fewer_than(row, 3, 3, 2), 16.0 / 24, 1e-14);
    EXPECT_NEAR(ewens::prob_exactly(row, 3, 3, 2), 8.0 / 24, 1e-14);
    EXPECT_NEAR(ewens::fu_fs(3, 2, 2), std::log(5.0), 1e-12);
    EXPECT_NEAR(ewens::fu_fs(4, 4, 5.0 / 3), std::log(125.0 / 1107), 1e-12);

    // Where Fs is certain it is the bound.
    struct Bound {
        int n, k;
        double theta, fs;
    };
    const Bound bounds[] = {
        {10, 1, 2, ewens::kFsLimit},      // one allele or more, for sure
        {0, 2, 2, ewens::kFsLimit},       // no copy
        {10, 3, 0, ewens::kFsLimit},      // no diversity
        {10, 3, 20000, ewens::kFsLimit},  // theta beyond the tables
        {10, 11, 2, -ewens::kFsLimit},    // more alleles than copies
    };
    for (const Bound& c : bounds) {
        double bound = 0;
        EXPECT_TRUE(ewens::fs_bound(c.n, c.k, c.theta, bound)) << c.n << " " << c.k;
        EXPECT_EQ(bound, c.fs) << c.n << " " << c.k << " " << c.theta;
        EXPECT_EQ(ewens::fu_fs(c.n, c.k, c.theta), c.fs);
    }
    double bound = 0;
    EXPECT_FALSE(ewens::fs_bound(10, 10, 2, bound));
}

// The two rows meet: Fs from the tails of ln |s(200, j)| equals
// ln((1 - P) / P) with P = P(K < k) from the scaled row, where P is neither
// tiny nor near 1 (k near E[K] = sum 10 / (10 + i) ~ 30).
TEST(EwensFormulas, TheTwoRowsGiveOneDistribution) {
    const int n = 200;
    const std::vector<double> scaled = ewens::log_scaled_stirling_row(n, 40);
    for (int k : {25, 30, 35}) {
        const double p = ewens::prob_fewer_than(scaled, n, k, 10);
        ASSERT_GT(p, 0.01);
        ASSERT_LT(p, 0.99);
        EXPECT_NEAR(ewens::fu_fs(n, k, 10), std::log((1 - p) / p), 1e-9) << k;
    }
}
