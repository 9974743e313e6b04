// The expansion variants of the sample simulation, the genealogies built
// without mutations, and a replicate's statistics read from its genealogy.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/random.h"
#include "demography/genealgy.h"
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

namespace {

// A genealogy of four tips over six sites, mutated by hand in the sparse
// form (each node: the root's states and the sites changed on its way
// down), bases written A G C T = 0 1 2 3:
//
//                 6            root: A G C T A A
//              /     \         tips t0 .. t3 are nodes 0 .. 3
//   [1: G>A]  4       5
//            / \     / \       t2's branch: [3: T>C]
//          t0  t1  t2   t3     t3's branch: [0: A>G] [5: A>T]
//
// The sprinkling went 6, 4, t0, t1, 5, t2, t3: sites 1, 3, 0, 5 in turn.
struct HandGenealogy {
    TTree t;
    HandGenealogy() {
        EXPECT_EQ(t.allocate_tree(4), 1);
        TNode* n = t.nodes;
        const int kids[3][3] = {{4, 0, 1}, {5, 2, 3}, {6, 4, 5}};
        for (const auto& k : kids) {
            n[k[0]].left = &n[k[1]];
            n[k[0]].right = &n[k[2]];
            n[k[1]].ancestor = n[k[2]].ancestor = &n[k[0]];
        }
        n[6].states = new myVectInt(6);
        const int root[6] = {0, 1, 2, 3, 0, 0};
        for (int s = 0; s < 6; ++s) n[6].states->data[s] = root[s];
        for (int i = 0; i < 6; ++i) n[i].base = n[6].states;
        set(4, {1, 0}, 1);
        set(0, {1, 0}, 0);
        set(1, {1, 0}, 0);
        set(2, {3, 2}, 1);
        set(3, {0, 1, 5, 3}, 2);
    }
    void set(int node, std::vector<int> changes, int mutations) {
        t.nodes[node].changes = std::move(changes);
        t.nodes[node].num_mut = mutations;
    }
};

}  // namespace

TEST(ReplicateFromTheGenealogy, MutationsTipsAndHaplotypesOfAHandMadeGenealogy) {
    HandGenealogy g;
    ASSERT_TRUE(g.t.read_branch_mutations(true));
    // Ascending sites; tips below each mutated branch; root and new base.
    const std::vector<std::vector<int>> want = {
        {0, 1, 0, 1}, {1, 2, 1, 0}, {3, 1, 3, 2}, {5, 1, 0, 3}};
    std::vector<std::vector<int>> got;
    for (const TTree::SiteMutation& m : g.t.site_mutations)
        got.push_back({m.site, m.tips, m.from, m.to});
    EXPECT_EQ(got, want);
    // t0 and t1 hang below 4 by mutation-free branches (AACTAA); t2 (AGCCAA)
    // and t3 (GGCTAT) are alone; no tip reaches the root unchanged.
    EXPECT_EQ(g.t.branch_haplotypes, 3);
    const int lead[4] = {1, 0, 1, 1};
    const int count[4] = {2, 1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.t.nodes[i].is_hapl, lead[i]) << i;
        EXPECT_EQ(g.t.nodes[i].hapl_count, count[i]) << i;
    }
    EXPECT_EQ(count_sim_haplotypes(g.t), 3);

    // Site 0: A x3, G x1 (a transition, 3 pairs); site 1: A x2, G x2 (4);
    // site 3: T x3, C x1 (3); site 5: A x3, T x1 (a transversion, 3 pairs).
    // With transversions weighted 2: pi = (3 + 4 + 3 + 2 * 3) / 6 pairs.
    for (bool haplotypes : {false, true}) {
        const SimSampleStats st = sim_sample_stats(g.t, kMutDNA, 1.0, 2.0, haplotypes);
        EXPECT_EQ(st.S, 4);
        EXPECT_DOUBLE_EQ(st.pi, 16.0 / 6);
        EXPECT_EQ(st.k, haplotypes ? 3 : 0);
    }
}

TEST(ReplicateFromTheGenealogy, TipsAreLaidOutWhenTheGenealogyCannotTell) {
    // Each row spoils the hand-made genealogy in one way; the genealogy is
    // then refused, its marks left alone, and the statistics come from the
    // laid-out tips, which still read the same tips.
    struct Case {
        const char* what;
        std::function<void(HandGenealogy&)> spoil;
        int S, k;
    };
    const Case cases[] = {
        // t2 = GGCCAA: site 0 still varies, still three haplotypes.
        {"site 0 hit again on another branch",
         [](HandGenealogy& g) {
             g.set(2, {3, 2, 0, 1}, 2);
         },
         4, 3},
        // t0 back to the root's AGCTAA: four haplotypes.
        {"site 1 hit again below its first hit",
         [](HandGenealogy& g) {
             g.set(0, {1, 1}, 1);
         },
         4, 4},
        // t2 = the root's AGCTAA: site 3 no longer varies.
        {"a mutation to the base it found",
         [](HandGenealogy& g) {
             g.set(2, {3, 3}, 1);
         },
         3, 3},
        // The same tips, t2 holding every site.
        {"a tip in the whole form",
         [](HandGenealogy& g) {
             TNode& x = g.t.nodes[2];
             x.base = nullptr;
             x.states = new myVectInt(6);
             const int s[6] = {0, 1, 2, 2, 0, 0};
             for (int i = 0; i < 6; ++i) x.states->data[i] = s[i];
         },
         4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandGenealogy g;
        c.spoil(g);
        for (int i = 0; i < 4; ++i) g.t.nodes[i].hapl_count = 9;
        EXPECT_FALSE(g.t.read_branch_mutations(true));
        EXPECT_TRUE(g.t.site_mutations.empty());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g.t.nodes[i].hapl_count, 9);
        const SimSampleStats st = sim_sample_stats(g.t, kMutDNA, 1.0, 1.0, true);
        EXPECT_EQ(st.S, c.S);
        EXPECT_EQ(st.k, c.k);
    }
}
