// The expansion variants of the sample simulation and the genealogies built
// without mutations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/random.h"
#include "population/popgen.h"

namespace {

std::vector<int> tip_states(const TTree& t) {
    std::vector<int> out;
    for (int i = 0; i < t.size; ++i)
        for (int s = 0; s < t.nodes[i].num_sites; ++s) out.push_back(t.nodes[i].state_at(s));
    return out;
}

}  // namespace

TEST(ExpansionSimulation, SuddenExpansionCompressesAndScalesTheGenealogy) {
    // Same seed, same Kingman draws: an expansion at time 0 with ratio 0.5,
    // scaled by 3 generations, multiplies the root time by 1.5; an expansion
    // older than any node leaves only the scaling.
    struct Case {
        double time, ratio;
        int generations;
        double factor;
    };
    const Case cases[] = {{0.0, 0.5, 3, 0.5 * 3}, {1e9, 0.5, 3, 3.0}, {0.0, 1.0, 1, 1.0}};
    PopGenetics p;
    p.sampleSize = 10;
    ASSERT_EQ(p.tree.allocate_tree(10), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        initialize_ran3(-21);
        p.fast_build_tree();
        const double plain = p.tree.root()->time;
        initialize_ran3(-21);
        EXPECT_EQ(p.build_tree_fast_one_pop(c.time, c.ratio, c.generations), 1);
        EXPECT_NEAR(p.tree.root()->time, plain * c.factor, 1e-12 * plain * c.factor);
    }
}

TEST(ExpansionSimulation, MeanMutationCountMatchesTheScaledTreeLength) {
    // Kingman: E[total length] = 2 sum_{i=1}^{n-1} 1/i, so with rate mu
    // E[mutations] = mu * 2 H_{n-1} * (compression * generations) when the
    // expansion is at time 0. n = 10, mu = 1, ratio 0.5, 3 generations:
    // 2 * 2.8289683 * 1.5 = 8.4869. Var = E + Var(L) with Var(L) =
    // 4 sum 1/i^2 * 1.5^2 = 13.86: s.d. of the mean over 2000 replicates
    // is about 0.106.
    double h = 0;
    for (int i = 1; i < 10; ++i) h += 1.0 / i;
    const double expected = 2 * h * 1.5;
    PopGenetics p;
    p.sampleSize = 10;
    ASSERT_EQ(p.tree.allocate_tree(10), 1);
    initialize_ran3(-3);
    TNode::hits.count = 0;
    const int reps = 2000;
    double sum = 0;
    for (int r = 0; r < reps; ++r) {
        EXPECT_EQ(p.simulate_sample_exp(1.0, 1000, kMutStepwise, 0, 0, 0, 0.33, 0.0, 0.5, 3), 1);
        sum += p.num_sim_mutations;
    }
    TNode::hits.count = 0;
    EXPECT_NEAR(sum / reps, expected, 0.5);
}

TEST(ExpansionSimulation, SameSeedSameSample) {
    for (int range = 0; range < 2; ++range) {
        SCOPED_TRACE(range);
        std::vector<int> runs[2];
        int mutations[2] = {0, 0};
        for (int run = 0; run < 2; ++run) {
            PopGenetics p;
            p.sampleSize = 15;
            ASSERT_EQ(p.tree.allocate_tree(15), 1);
            TNode::hits.count = 0;
            initialize_ran3(-99);
            if (range)
                p.simulate_range_exp(2.0, 30, kMutDNA, 0, 0, 0, 0.33, 1.0, 5.0, 2);
            else
                p.simulate_sample_exp(2.0, 30, kMutDNA, 0, 0, 0, 0.33, 0.5, 0.1, 2);
            runs[run] = tip_states(p.tree);
            mutations[run] = p.num_sim_mutations;
        }
        TNode::hits.count = 0;
        EXPECT_GT(mutations[0], 0);
        EXPECT_EQ(mutations[0], mutations[1]);
        EXPECT_EQ(runs[0], runs[1]);
    }
}

TEST(ExpansionSimulation, GenealogiesWithoutMutationsLeaveTheCountersAlone) {
    PopGenetics p;
    p.sampleSize = 6;
    ASSERT_EQ(p.tree.allocate_tree(6), 1);
    TNode::hits.count = 0;
    TNode::hits.Add(4);
    initialize_ran3(-8);
    p.fast_build_tree();
    EXPECT_GT(p.tree.root()->time, 0);
    EXPECT_EQ(p.build_tree_fast_range_exp(1.0, 5.0, 2), 1);
    EXPECT_GT(p.tree.root()->time, 0);
    EXPECT_EQ(p.num_sim_mutations, 0);
    ASSERT_EQ(TNode::hits.count, 1);
    EXPECT_EQ(TNode::hits.data[0], 4);
    TNode::hits.count = 0;
}
