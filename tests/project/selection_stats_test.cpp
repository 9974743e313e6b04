// The arithmetic of the scan for loci under selection: weights and weighted
// means of the observed loci, the target of a simulated locus and its draws,
// the heterozygosity of a simulated locus and the tail counts.
#include <gtest/gtest.h>

#include <vector>

#include "project/selection_stats.h"

namespace {

constexpr double U = kUndefinedFStat;

// Loci (FST, het WP, FCT) and their weights het WP / (1 - FST):
//   a (0.2, 0.4, 0.1):  0.4 / 0.8 = 0.5
//   b (U, 0.3, U):      1, left out of both means
//   c (1, 0.6, 0.5):    1
//   d (0.5, 0.25, U):   0.25 / 0.5 = 0.5, left out of the FCT sum only
// W = 0.5 + 1 + 0.5 = 2; mean FST = (0.5 x 0.2 + 1 x 1 + 0.5 x 0.5) / 2 =
// 1.35 / 2; mean FCT = (0.5 x 0.1 + 1 x 0.5) / 2 = 0.55 / 2.
TEST(SelectionStats, ObservedWeightsAndMeans) {
    const std::vector<ObservedLocus> loci = {
        {0.2, 0.4, 0.1}, {U, 0.3, U}, {1.0, 0.6, 0.5}, {0.5, 0.25, U}};
    for (bool grouped : {false, true}) {
        const ObservedLoci o = weigh_observed_loci(loci, grouped);
        EXPECT_EQ(o.fst, (std::vector<double>{0.2, U, 1.0, 0.5}));
        ASSERT_EQ(o.het.size(), 4u);
        const double weights[] = {0.5, 1.0, 1.0, 0.5};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(o.het[i], weights[i]) << i;
        EXPECT_DOUBLE_EQ(o.meanFST, 1.35 / 2);
        if (grouped) {
            EXPECT_EQ(o.fct, (std::vector<double>{0.1, U, 0.5, U}));
            EXPECT_DOUBLE_EQ(o.meanFCT, 0.55 / 2);
        } else {
            EXPECT_TRUE(o.fct.empty());
            EXPECT_EQ(o.meanFCT, 0.0);
        }
    }
    // No locus with a defined FST: no weight, both means 0.
    const ObservedLoci none = weigh_observed_loci({{U, 0.5, 0.3}, {U, 0.2, U}}, true);
    EXPECT_EQ(none.meanFST, 0.0);
    EXPECT_EQ(none.meanFCT, 0.0);
    EXPECT_EQ(none.het, (std::vector<double>{1.0, 1.0}));
}

// Draws are taken from a script, so that their number shows.
TEST(SelectionStats, SimulationTargetPerDataType) {
    struct Case {
        const char* what;
        TDataType type;
        double low, high, demes, cap;
        std::vector<double> draws;
        double H, theta;
    };
    const Case cases[] = {
        // H = 0.1 + 0.5 x 0.8 = 0.5; theta = 1 / (1 - H) - 1 = 1, over 4 demes.
        {"standard", STANDARD, 0.1, 0.9, 4, 1.0, {0.5}, 0.5, 0.25},
        // (1 / 0.5^2 - 1) / 2 = 1.5 over 3 demes = 0.5, above the cap 0.4:
        // 0.95 x 0.4.
        {"microsat capped", MICROSAT, 0.1, 0.9, 3, 0.4, {0.5}, 0.5, 0.95 * 0.4},
        // H = 0.75 >= 0.5: redrawn as 0.45 + 0.05 x 0.2 = 0.46;
        // 0.46 / (1 - 0.92) = 5.75 over 10 demes.
        {"dna redrawn", DNA, 0.0, 1.0, 10, 1.0, {0.75, 0.2}, 0.46, 0.575},
        // H = 0.25: 0.25 / (1 - 0.5) = 0.5, one draw.
        {"rflp", RFLP, 0.0, 1.0, 1, 1.0, {0.25}, 0.25, 0.5},
    };
    for (const Case& c : cases) {
        std::size_t used = 0;
        const SimulationTarget t = simulation_target(c.type, c.low, c.high, c.demes, c.cap, [&]() {
            return used < c.draws.size() ? c.draws[used++] : -1.0;
        });
        EXPECT_EQ(used, c.draws.size()) << c.what;
        EXPECT_NEAR(t.H, c.H, 1e-15) << c.what;
        EXPECT_NEAR(t.theta, c.theta, 1e-12) << c.what;
    }
}

TEST(SelectionStats, SimulatedHeterozygosityBetweenPopulations) {
    struct Case {
        double fst, hetWP, between, within;
    };
    const Case cases[] = {
        {0.0, 0.3, 0.0, 0.0},   // no differentiation: both 0
        {1.0, 0.3, 1.0, 0.3},   // fixed differences
        {U, 0.3, 1.0, 0.3},     // undefined FST
        {0.25, 0.3, 0.4, 0.3},  // 0.3 / 0.75
    };
    for (const Case& c : cases) {
        const SimulatedHet h = simulated_het(c.fst, c.hetWP);
        EXPECT_DOUBLE_EQ(h.between, c.between) << c.fst;
        EXPECT_EQ(h.within, c.within) << c.fst;
    }
}

// Mean FST 0.3; levels 0.001, 0.005, 0.01, 0.025, 0.05.
TEST(SelectionStats, TailCountsBySideAndLevel) {
    TailCounts t;
    t.add(0.3, 0.1, 0.004);  // lower tail, every level from 0.005
    t.add(0.3, 0.5, 0.02);   // upper tail, levels 0.025 and 0.05
    t.add(0.3, 0.3, 0.001);  // at the mean: no tail, but computed
    t.add(0.3, 0.5, 2.0);    // out of the simulated range: not computed
    t.add(0.3, 0.1, 0.001);  // lower tail, every level
    const int lower[] = {1, 2, 2, 2, 2}, upper[] = {0, 0, 0, 1, 1};
    for (int k = 0; k < TailCounts::kLevels; ++k) {
        EXPECT_EQ(t.lower[k], lower[k]) << k;
        EXPECT_EQ(t.upper[k], upper[k]) << k;
    }
    EXPECT_EQ(t.computed, 4);
}

}  // namespace
