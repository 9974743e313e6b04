#include "core/mean_sd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Equal values have an s.d. of exactly 0 and their own value as mean: the
// table prints with %g, where the 1e-16 that rounding leaves would show.
TEST(MeanSd, EqualValuesGiveExactlyZero) {
    const struct {
        double value;
        int count;
    } cases[] = {
        {0.7, 10},  // the sum is 7.0000000000000009: sum / 10 is 0.70000000000000007
        {0.1, 3},   // the sum is 0.30000000000000004
        {1.0 / 3, 7}, {5, 1},    {-2.5, 6}, {123456789.123, 5},
        {1e308, 4},               // the sum overflows to infinity
        {0, 2},       {-0.0, 3},  // printed "-0" if kept
        {-0.0, 1},
    };
    for (const auto& c : cases) {
        const std::vector<double> v(static_cast<std::size_t>(c.count), c.value);
        const MeanSd r = mean_sd(v);
        EXPECT_EQ(r.sd, 0.0) << c.count << " x " << c.value;
        EXPECT_EQ(r.mean, c.value) << c.count << " x " << c.value;
        if (c.value == 0) {
            EXPECT_FALSE(std::signbit(r.mean)) << c.count << " x " << c.value;
        }
        EXPECT_FALSE(std::signbit(r.sd)) << c.count << " x " << c.value;
    }
    // Zeros of both signs are equal values too.
    const MeanSd z = mean_sd(std::vector<double>{-0.0, 0.0, -0.0});
    EXPECT_EQ(z.sd, 0.0);
    EXPECT_FALSE(std::signbit(z.mean));
}

// A value that is not finite leaves no spread to measure: the s.d. is not
// a number, whatever the other values, so that it cannot pass for 0.
TEST(MeanSd, ValuesNotFiniteGiveNoSd) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        std::vector<double> x;
        double mean;  // NaN: not a number
    } cases[] = {
        {{1, nan}, nan}, {{nan}, nan},         {{nan, nan}, nan},  {{inf, inf}, inf},
        {{inf, 1}, inf}, {{-inf, 2, 3}, -inf}, {{inf, -inf}, nan}, {{2, 2, nan}, nan},
    };
    for (const auto& c : cases) {
        const MeanSd r = mean_sd(c.x);
        EXPECT_TRUE(std::isnan(r.sd)) << c.x.size() << " " << c.x[0];
        if (std::isnan(c.mean)) {
            EXPECT_TRUE(std::isnan(r.mean)) << c.x.size() << " " << c.x[0];
        } else {
            EXPECT_EQ(r.mean, c.mean) << c.x.size() << " " << c.x[0];
        }
    }
}

TEST(MeanSd, UnequalValuesWithMMinusOne) {
    const struct {
        std::vector<double> x;
        double mean, sd;
    } cases[] = {
        // mean 2.5; (2.25 + 0.25 + 0.25 + 2.25) / 3 = 5/3
        {{1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3)},
        // mean 0; (1.44 + 0.16 + 0.64) / 2 = 1.12
        {{-1.2, 0.4, 0.8}, 0, std::sqrt(1.12)},
        // deviations -1, 0, 1 about 1e9 + 2: variance 2/2; the sum of
        // squares less m mean^2 would lose them
        {{1e9 + 1, 1e9 + 2, 1e9 + 3}, 1e9 + 2, 1},
        // mean 0.71; (9 * 0.01^2 + 0.09^2) / 9 = 0.001
        {{0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.8}, 0.71, std::sqrt(0.001)},
        // Finite values whose sum overflows: mean 1e308 (2 - 1) / 3, deviations
        // 2e308/3, 2e308/3, -4e308/3, squares (4 + 4 + 16) 1e616 / 9 over 2:
        // s.d. sqrt(4/3) 1e308, finite.
        {{1e308, 1e308, -1e308}, 1e308 / 3, std::sqrt(4.0 / 3) * 1e308},
        // Squares beyond a double: deviations +-1e200, s.d. sqrt(2) 1e200.
        {{1e200, -1e200}, 0, std::sqrt(2.0) * 1e200},
    };
    for (const auto& c : cases) {
        const MeanSd r = mean_sd(c.x);
        EXPECT_NEAR(r.mean, c.mean, 1e-15 * (1 + std::fabs(c.mean))) << c.x.size();
        EXPECT_NEAR(r.sd, c.sd, 1e-14 * c.sd) << c.x.size();
    }
}

TEST(MeanSd, NoValue) {
    const MeanSd r = mean_sd(std::vector<double>());
    EXPECT_EQ(r.mean, 0.0);
    EXPECT_EQ(r.sd, 0.0);
    EXPECT_EQ(mean_sd(nullptr, 3).mean, 0.0);
}

}  // namespace
