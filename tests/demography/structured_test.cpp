#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../support/test_support.h"
#include "core/random.h"
#include "demography/genealgy.h"

using test_support::LogCapture;

namespace {

void seed_stream(int seed) {
    int s = seed;
    ran3(&s);
}

void expect_complete(TTree& t) {
    const int n = t.size;
    EXPECT_EQ(t.lineages_left, 1);
    TNode* root = t.root();
    EXPECT_EQ(root->ancestor, nullptr);
    EXPECT_EQ(root->count_desc(), n);
    for (int i = n; i < 2 * n - 1; ++i) {
        ASSERT_TRUE(t.nodes[i].left && t.nodes[i].right) << i;
        EXPECT_GE(t.nodes[i].time, t.nodes[i].left->time);
        EXPECT_GE(t.nodes[i].time, t.nodes[i].right->time);
    }
}

// Two genes in an island model of D demes; time in deme_size generations.
// From "same deme" (S) the pair coalesces at rate 1 and leaves at rate 2Nm;
// from "different demes" (Dd) it meets at rate 2Nm/(D - 1). First-step
// analysis gives the first two moments of the coalescence time; the means
// are E[T_S] = D and E[T_Dd] = D + (D - 1)/(2Nm).
struct PairMoments {
    double same1, same2, diff1, diff2;
};
PairMoments pair_moments(int D, double Nm) {
    const double a = 1 + 2 * Nm;        // leaving S
    const double b = 2 * Nm / (D - 1);  // leaving Dd
    const double q = 2 * Nm / a;        // S -> Dd
    PairMoments m;
    m.same1 = (1 / a + q / b) / (1 - q);
    m.diff1 = 1 / b + m.same1;
    m.same2 = (2 / (a * a) + 2 * q * m.diff1 / a + q * (2 / (b * b) + 2 * m.same1 / b)) / (1 - q);
    m.diff2 = 2 / (b * b) + 2 * m.same1 / b + m.same2;
    return m;
}

TEST(StructuredCoalescent, TwoDemePairTimesMatchTheIslandModel) {
    // fst = 0.2 and D = 2: m = (1/0.2 - 1)(2 - 1)/(2 * 1000 * 2) = 1/1000, so
    // Nm = 1: E[T_same] = 2 and E[T_diff] = 2 + 1/2. 10^4 replicates each,
    // 4 standard errors.
    const PairMoments pm = pair_moments(2, 1.0);
    ASSERT_DOUBLE_EQ(pm.same1, 2.0);
    ASSERT_DOUBLE_EQ(pm.diff1, 2.5);
    const int reps = 10000;
    struct Case {
        std::vector<int> sizes;
        double mean, second;
    };
    const Case cases[] = {{{2}, pm.same1, pm.same2}, {{1, 1}, pm.diff1, pm.diff2}};
    seed_stream(-6021);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        TTree t;
        double sum = 0;
        for (int r = 0; r < reps; ++r) {
            ASSERT_TRUE(t.build_tree_struct_pop(c.sizes.data(), static_cast<int>(c.sizes.size()),
                                                0.0, 0.2, 2));
            ASSERT_EQ(t.num_demes, 2);
            ASSERT_NEAR(t.mig_rate, 1.0 / 1000, 1e-15);
            sum += t.root()->time;
            t.cleanDemes();
        }
        const double var = c.second - c.mean * c.mean;
        EXPECT_NEAR(sum / reps, c.mean, 4 * std::sqrt(var / reps));
    }
}

TEST(StructuredCoalescent, SamplesOwnDistinctDemesAndTheTreeIsComplete) {
    // fst = 1: no migration, so each sample coalesces within its own deme and
    // the last lineages are left apart (the total rate falls to 0): nodes 4
    // and 5 join the tips of sample one {0, 1} and of sample two {2, 3}.
    seed_stream(-17);
    TTree t;
    const int sizes[] = {2, 2};
    ASSERT_TRUE(t.build_tree_struct_pop(sizes, 2, 0.0, 1.0, 5));
    EXPECT_EQ(t.lineages_left, 2);
    auto pair_of = [&](int node) {
        const int a = static_cast<int>(t.nodes[node].left - t.nodes);
        const int b = static_cast<int>(t.nodes[node].right - t.nodes);
        return std::min(a, b) * 10 + std::max(a, b);
    };
    const int p4 = pair_of(4), p5 = pair_of(5);
    EXPECT_TRUE((p4 == 1 && p5 == 23) || (p4 == 23 && p5 == 1)) << p4 << " " << p5;
    EXPECT_TRUE(std::isfinite(t.nodes[4].time) && std::isfinite(t.nodes[5].time));
    EXPECT_EQ(t.root()->left, nullptr);

    // One deme for three samples: samples + 20 demes, and m uses 23:
    // (1/0.5 - 1)(23 - 1)/(2 * 1000 * 23) = 22/46000.
    t.cleanDemes();
    const int three[] = {3, 1, 4};
    ASSERT_TRUE(t.build_tree_struct_pop(three, 3, 0.0, 0.5, 1));
    EXPECT_EQ(t.num_demes, 23);
    EXPECT_DOUBLE_EQ(t.mig_rate, 22.0 / 46000);
    expect_complete(t);
    // The layout changes between runs: the deme arrays are rebuilt, and a
    // missing cleanDemes does not leave stale lineages behind.
    for (int D : {4, 40, 2, 40}) {
        const int sizes4[] = {5, 1, 2, 6};
        ASSERT_TRUE(t.build_tree_struct_pop(sizes4, 4, 0.0, 0.1, D));
        expect_complete(t);
    }
}

TEST(StructuredCoalescent, HierarchicalModelBuildsWithinItsGroups) {
    // Two structure groups of two samples in 2 groups of 3 demes; fst 0.3,
    // fct 0.1: FSC = 1 - 0.7/0.9 = 2/9, m1 = 2 * (9/2 - 1)/(2 * 3 * 1000) =
    // 7/6000, m2 = FSC * 0.9 * 1 * m1 / (2 * 0.1 * 2) = 0.5 * m1.
    seed_stream(-404);
    TTree t;
    const int sizes[] = {3, 2, 4, 1};
    const int groups[] = {2, 2};
    for (int rep = 0; rep < 50; ++rep) {
        ASSERT_TRUE(t.build_tree_struct_pop(sizes, groups, 2, 0.0, 0.3, 0.1, 3, 2));
        EXPECT_NEAR(t.mig_rate, 7.0 / 6000 * 1.5, 1e-15);
        EXPECT_EQ(t.num_demes, 6);
        expect_complete(t);
        t.cleanDemes();
    }
    // Rates outside (0, 1) are the model's own failure: false, no report.
    LogCapture log;
    EXPECT_FALSE(t.build_tree_struct_pop(sizes, groups, 2, 0.0, 0.3, 0.0, 3, 2));  // fct 0
    EXPECT_FALSE(t.build_tree_struct_pop(sizes, groups, 2, 0.0, 0.1, 0.3, 3, 2));  // fst < fct
    EXPECT_FALSE(log.has_report());
}

TEST(StructuredCoalescent, LayoutsTheArraysCannotHoldAreRefused) {
    LogCapture log;
    const int sizes[] = {3, 2, 4};
    const int zero[] = {3, 0, 4};
    const int negative[] = {3, -2, 4};
    struct Case {
        const char* what;
        bool island;
        const int* sizes;
        std::vector<int> groups;
        double fst, fct;
        int D, b, g;
        int message;
    };
    const Case cases[] = {
        {"empty sample", true, zero, {}, 0.2, 0, 5, 0, 0, 59},
        {"negative sample size", true, negative, {}, 0.2, 0, 5, 0, 0, 59},
        {"negative demes", true, sizes, {}, 0.2, 0, -3, 0, 0, 202},
        {"negative fst", true, sizes, {}, -0.1, 0, 5, 0, 0, 59},
        {"fst above 1", true, sizes, {}, 1.5, 0, 5, 0, 0, 59},
        {"group larger than its demes", false, sizes, {3}, 0.3, 0.1, 0, 2, 4, 202},
        {"more samples than demes", false, sizes, {2, 1}, 0.3, 0.1, 0, 1, 2, 202},
        {"more groups than simulated", false, sizes, {1, 1, 1}, 0.3, 0.1, 0, 3, 2, 202},
        {"no deme per group", false, sizes, {1, 2}, 0.3, 0.1, 0, 0, 2, 202},
        {"hierarchical empty sample", false, zero, {1, 2}, 0.3, 0.1, 0, 3, 2, 59},
        {"fct above 1", false, sizes, {1, 2}, 0.3, 1.2, 0, 3, 2, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        TTree t;
        seed_stream(-8);
        const bool built = c.island ? t.build_tree_struct_pop(c.sizes, 3, 0.0, c.fst, c.D)
                                    : t.build_tree_struct_pop(c.sizes, c.groups.data(),
                                                              static_cast<int>(c.groups.size()),
                                                              0.0, c.fst, c.fct, c.b, c.g);
        EXPECT_FALSE(built);
        EXPECT_TRUE(log.reported("ERROR", c.message));
        EXPECT_EQ(t.nodes, nullptr);  // refused before anything was placed
        int one = 1;
        const double next = ran3(&one);
        seed_stream(-8);
        EXPECT_EQ(next, ran3(&one));
    }
    // The model's own failure for fst 0 keeps its log message.
    log.clear();
    TTree t;
    EXPECT_FALSE(t.build_tree_struct_pop(sizes, 3, 0.0, 0.0, 5));
    EXPECT_TRUE(log.has("\tTTree::build_tree_struct_pop(): unable to build Tree\n"));
    EXPECT_FALSE(log.has_report());
}

}  // namespace
