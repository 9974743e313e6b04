#include "core/mutation.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/random.h"

namespace {

void restart(int seed) {
    int s = seed;
    ran3(&s);
}

double sum_of(const GammaRates& g) {
    double s = 0;
    for (int i = 0; i < g.count; ++i) s += g.rates[i];
    return s;
}

}  // namespace

TEST(GammaRates, StartsEmpty) {
    GammaRates g;
    EXPECT_EQ(g.rates, nullptr);
    EXPECT_EQ(g.alpha, 0.0);
    EXPECT_EQ(g.fixedRate, 1.0);
    EXPECT_EQ(g.nFixed, 1);
    EXPECT_EQ(g.count, 0);
}

TEST(GammaRates, FixedRateSitesNormalised) {
    // Expected rates by hand: nFixed = int(n * prop + 1) sites at the fixed
    // rate, the others at 1, everything divided by the total.
    const struct {
        int n;
        double fixed, prop;
        int nFixed;
        std::vector<double> rates;
    } cases[] = {
        {10, 0.0, 0.2, 3, {0, 0, 0, 1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7.}},
        {5, 3.0, 0.0, 1, {3 / 7., 1 / 7., 1 / 7., 1 / 7., 1 / 7.}},
        {4, 2.0, 0.5, 3, {2 / 7., 2 / 7., 2 / 7., 1 / 7.}},
        {3, 0.5, 0.99, 3, {1 / 3., 1 / 3., 1 / 3.}},
        // Every site fixed at rate 0: no usable total, all sites equal.
        {4, 0.0, 1.0, 5, {0.25, 0.25, 0.25, 0.25}},
        // A negative total still divides: -3, 1, 1 over -1.
        {3, -3.0, 0.0, 1, {3.0, -1.0, -1.0}},
    };
    for (const auto& c : cases) {
        for (double alpha : {0.0, -1.0}) {
            GammaRates g;
            ASSERT_EQ(g.build(c.n, alpha, c.fixed, c.prop), c.n);
            EXPECT_EQ(g.count, c.n);
            EXPECT_EQ(g.nFixed, c.nFixed);
            EXPECT_EQ(g.alpha, alpha);
            EXPECT_EQ(g.fixedRate, c.fixed);
            for (int i = 0; i < c.n; ++i)
                EXPECT_NEAR(g.rates[i], c.rates[static_cast<size_t>(i)], 1e-15)
                    << c.n << " site " << i;
        }
    }
}

TEST(GammaRates, GammaRatesAreScaledDeviatesInSiteOrder) {
    restart(-321);
    std::vector<double> dev;
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        dev.push_back(gamma_dev(0.5));
        total += dev.back();
    }
    restart(-321);
    GammaRates g;
    ASSERT_EQ(g.build(4, 0.5, 1.0, 0.0), 4);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.rates[i], dev[static_cast<size_t>(i)] / total, 1e-12);
    EXPECT_NEAR(sum_of(g), 1.0, 1e-12);
}

TEST(GammaRates, RedrawKeepsArrayOtherSizeRebuilds) {
    restart(-99);
    GammaRates g;
    ASSERT_EQ(g.build(50, 0.8, 1.0, 0.0), 50);
    double* const array = g.rates;
    const std::vector<double> before(g.rates, g.rates + 50);

    // Same size: redrawn in place with the given arguments; the stored shape
    // and fixed rate stay those of the build.
    EXPECT_EQ(g.get_new_rates(50, 2.0, 5.0, 0.1), 50);
    EXPECT_EQ(g.rates, array);
    EXPECT_NE(std::vector<double>(g.rates, g.rates + 50), before);
    EXPECT_NEAR(sum_of(g), 1.0, 1e-12);
    EXPECT_EQ(g.alpha, 0.8);
    EXPECT_EQ(g.fixedRate, 1.0);
    EXPECT_EQ(g.nFixed, 6);

    // Fixed-rate redraw of the same size uses the new arguments.
    EXPECT_EQ(g.get_new_rates(50, 0.0, 0.0, 0.1), 50);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.rates[i], 0.0);
    for (int i = 6; i < 50; ++i) EXPECT_NEAR(g.rates[i], 1 / 44.0, 1e-15);

    // Another size: a fresh build that stores its arguments.
    EXPECT_EQ(g.get_new_rates(8, 0.0, 3.0, 0.0), 8);
    EXPECT_EQ(g.count, 8);
    EXPECT_EQ(g.fixedRate, 3.0);
    EXPECT_NEAR(g.rates[0], 0.3, 1e-15);
    EXPECT_NEAR(g.rates[7], 0.1, 1e-15);
}

TEST(GammaRates, NoSitesLeavesPreviousArray) {
    GammaRates g;
    ASSERT_EQ(g.build(3, 0.0, 1.0, 0.0), 3);
    double* const array = g.rates;
    EXPECT_EQ(g.build(0, 0.0, 1.0, 0.0), 0);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.rates, array);
    EXPECT_EQ(g.build(-5, 0.0, 1.0, 0.0), 0);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.get_new_rates(0, 0.0, 1.0, 0.0), 0);
}
