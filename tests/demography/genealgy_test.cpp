#include "demography/genealgy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/plain_sprinkle.h"
#include "../support/test_support.h"
#include "core/random.h"

using test_support::LogCapture;

namespace {

void seed_stream(int seed) {
    int s = seed;
    ran3(&s);
}

// What the sample drivers do before sprinkling: one zeroed counter per
// site and the running mutation count back to 0.
int sprinkle(TTree& tree, double mu, int nsites, Mut_Type type, double ratio = 1.0 / 3) {
    TNode::hits.count = 0;
    for (int s = 0; s < nsites; ++s) TNode::hits.Add(0);
    TNode::_tot_mut = 0;
    int one = 1;
    return tree.root()->add_mutations(mu, &one, 0, nsites, type, 0.0, ratio);
}

double harmonic(int n, int power) {
    double a = 0;
    for (int i = 1; i < n; ++i) a += 1.0 / std::pow(i, power);
    return a;
}

// Pairwise differences averaged over pairs of tips, from the tip states.
double mean_pairwise_differences(const TTree& tree, int nsites) {
    const int n = tree.size;
    double sum = 0;
    for (int s = 0; s < nsites; ++s) {
        const int root = tree.nodes[2 * n - 2].states->data[s];
        int derived = 0;
        for (int i = 0; i < n; ++i) derived += tree.nodes[i].states->data[s] != root;
        sum += static_cast<double>(derived) * (n - derived);
    }
    return sum / (n * (n - 1) / 2.0);
}

// Walks the genealogy from the root: every internal node is older than its
// children, links agree both ways, and all n tips hang below the root.
void expect_well_formed(TTree& tree) {
    const int n = tree.size;
    TNode* root = tree.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ancestor, nullptr);
    for (int i = n; i < 2 * n - 1; ++i) {
        const TNode& x = tree.nodes[i];
        ASSERT_TRUE(x.left && x.right) << "node " << i;
        EXPECT_EQ(x.left->ancestor, &x);
        EXPECT_EQ(x.right->ancestor, &x);
        EXPECT_GT(x.time, x.left->time);
        EXPECT_GT(x.time, x.right->time);
    }
    for (int i = 0; i < n; ++i) EXPECT_EQ(tree.nodes[i].time, 0.0);
    EXPECT_EQ(root->count_desc(), n);
}

TEST(Genealogy, FixedSeedTreesFollowTheDrawsAndRepeat) {
    // n = 2: the root's time is -2 ln(1 - U) / (2 * 1), U the first draw.
    seed_stream(-4242);
    int one = 1;
    const double u = ran3(&one);
    seed_stream(-4242);
    TTree two;
    ASSERT_EQ(two.allocate_tree(2), 1);
    ASSERT_EQ(two.build_tree(), 1);
    EXPECT_DOUBLE_EQ(two.nodes[2].time, -std::log(1 - u));

    // n = 3: two times first (rates 3 then 1), then the pairings: node 3
    // joins L[i] and L[j] of the tips, node 4 the last two lineages.
    seed_stream(-99);
    double U[6];
    for (double& x : U) x = ran3(&one);
    const double t3 = -2 * std::log(1 - U[0]) / 6;
    const double t4 = t3 - 2 * std::log(1 - U[1]) / 2;
    std::vector<int> L = {0, 1, 2, 3};  // node indices; 3 stands for node 3
    const int i1 = static_cast<int>(U[2] * 3);
    const int left3 = L[i1];
    L[i1] = L[2];
    const int j1 = static_cast<int>(U[3] * 2);
    const int right3 = L[j1];
    L[j1] = 3;
    const int i2 = static_cast<int>(U[4] * 2);
    const int left4 = L[i2];
    L[i2] = L[1];
    const int right4 = L[0];
    seed_stream(-99);
    TTree three;
    ASSERT_EQ(three.allocate_tree(3), 1);
    ASSERT_EQ(three.build_tree(), 1);
    EXPECT_DOUBLE_EQ(three.nodes[3].time, t3);
    EXPECT_DOUBLE_EQ(three.nodes[4].time, t4);
    EXPECT_EQ(three.nodes[3].left, &three.nodes[left3]);
    EXPECT_EQ(three.nodes[3].right, &three.nodes[right3]);
    EXPECT_EQ(three.nodes[4].left, &three.nodes[left4]);
    EXPECT_EQ(three.nodes[4].right, &three.nodes[right4]);

    // Same seed, same genealogy and mutations; the node array is reused.
    auto run = [](TTree& t) {
        seed_stream(-777);
        std::vector<double> out;
        for (int rep = 0; rep < 3; ++rep) {
            t.build_tree();
            out.push_back(sprinkle(t, 2.0, 200, kMutDNA));
            for (int i = 0; i < 2 * t.size - 1; ++i) out.push_back(t.nodes[i].time);
            for (int i = 0; i < t.size; ++i) out.push_back(t.nodes[i].ancestor - t.nodes);
        }
        return out;
    };
    TTree a, b;
    a.allocate_tree(30);
    b.allocate_tree(30);
    const TNode* before = a.nodes;
    EXPECT_EQ(run(a), run(b));
    EXPECT_EQ(a.nodes, before);
    expect_well_formed(a);
}

TEST(Genealogy, NeutralMomentsMatchTheCoalescent) {
    // 10^4 genealogies of n = 10 with theta = 5 (mu = theta / 2) under
    // infinite sites (each mutation its own site). Expected values and their
    // variances: TMRCA sum_k 2/(k(k-1)), var sum_k (2/(k(k-1)))^2; length
    // 2 a1, var 4 a2; S theta a1, var theta a1 + theta^2 a2; pi theta, var
    // (n+1)/(3(n-1)) theta + 2(n^2+n+3)/(9n(n-1)) theta^2. Tolerance: 4
    // standard errors. The range expansion at T = 0 is the same coalescent.
    const int n = 10, reps = 10000, nsites = 1000;
    const double theta = 5;
    const double a1 = harmonic(n, 1), a2 = harmonic(n, 2);
    double var_tmrca = 0;
    for (int k = 2; k <= n; ++k) var_tmrca += std::pow(2.0 / (k * (k - 1.0)), 2);
    const double exp_tmrca = 2 * (1 - 1.0 / n);
    const double var_pi = (n + 1.0) / (3 * (n - 1.0)) * theta +
                          2.0 * (n * n + n + 3) / (9.0 * n * (n - 1)) * theta * theta;
    for (int builder = 0; builder < 2; ++builder) {
        SCOPED_TRACE(builder == 0 ? "Kingman" : "range expansion at T = 0");
        seed_stream(-31415 - builder);
        TTree tree;
        ASSERT_EQ(tree.allocate_tree(n), 1);
        double tmrca = 0, length = 0, S = 0, pi = 0;
        for (int r = 0; r < reps; ++r) {
            ASSERT_EQ(builder == 0 ? tree.build_tree() : tree.build_tree_range_exp(0.0, 0.7), 1);
            tmrca += tree.root()->time;
            for (int i = 0; i < 2 * n - 2; ++i)
                length += tree.nodes[i].ancestor->time - tree.nodes[i].time;
            const int mutations = sprinkle(tree, theta / 2, nsites, kMutTwoState);
            ASSERT_LT(mutations, nsites);
            S += mutations;
            pi += mean_pairwise_differences(tree, nsites);
        }
        EXPECT_NEAR(tmrca / reps, exp_tmrca, 4 * std::sqrt(var_tmrca / reps));
        EXPECT_NEAR(length / reps, 2 * a1, 4 * std::sqrt(4 * a2 / reps));
        EXPECT_NEAR(S / reps, theta * a1, 4 * std::sqrt((theta * a1 + theta * theta * a2) / reps));
        EXPECT_NEAR(pi / reps, theta, 4 * std::sqrt(var_pi / reps));
    }
}

TEST(Genealogy, InfiniteAllelesFollowTheEwensSamplingFormula) {
    // P(K = k) = |s(n, k)| theta^k / (theta (theta + 1) ... (theta + n - 1)),
    // with the unsigned Stirling numbers of the first kind from
    // s(m + 1, k) = s(m, k - 1) + m s(m, k). Each class within 4 standard
    // errors of a binomial proportion, and E[K] = sum_i theta / (theta + i).
    const int n = 10, reps = 10000;
    const double theta = 2;
    std::vector<std::vector<double>> s(n + 1, std::vector<double>(n + 1, 0));
    s[0][0] = 1;
    for (int m = 0; m < n; ++m)
        for (int k = 1; k <= m + 1; ++k) s[m + 1][k] = s[m][k - 1] + m * s[m][k];
    double rising = 1;
    for (int i = 0; i < n; ++i) rising *= theta + i;
    double exp_k = 0;
    for (int i = 0; i < n; ++i) exp_k += theta / (theta + i);

    seed_stream(-2718);
    TTree tree;
    ASSERT_EQ(tree.allocate_tree(n), 1);
    std::vector<int> freq(n + 1, 0);
    double mean_k = 0;
    for (int r = 0; r < reps; ++r) {
        tree.build_tree();
        sprinkle(tree, theta / 2, 1, kMutInfAlleles);
        tree.compute_hapl_freq();
        int k = 0, copies = 0;
        for (int i = 0; i < n; ++i)
            if (tree.nodes[i].is_hapl) {
                ++k;
                copies += tree.nodes[i].hapl_count;
            }
        ASSERT_EQ(copies, n);
        ++freq[k];
        mean_k += k;
    }
    for (int k = 1; k <= n; ++k) {
        const double p = s[n][k] * std::pow(theta, k) / rising;
        EXPECT_NEAR(freq[k] / double(reps), p, 4 * std::sqrt(p * (1 - p) / reps) + 1e-3)
            << "k = " << k;
    }
    double var_k = 0;
    for (int i = 0; i < n; ++i) var_k += theta * i / ((theta + i) * (theta + i));
    EXPECT_NEAR(mean_k / reps, exp_k, 4 * std::sqrt(var_k / reps));
}

TEST(Genealogy, HaplotypeMergingAgreesWithThePairwiseScan) {
    // Fixture: five tips, one site each except tip 3 (two sites).
    //   tip:    0   1   2   3      4
    //   states: 7   5   7   7 0    7
    // Tips 0, 2 and 4 are one haplotype; 3 differs by its length.
    TTree t;
    ASSERT_EQ(t.allocate_tree(5), 1);
    const std::vector<std::vector<int>> fixture = {{7}, {5}, {7}, {7, 0}, {7}};
    for (int i = 0; i < 5; ++i) {
        t.nodes[i].states = new myVectInt(static_cast<int>(fixture[i].size()));
        for (size_t s = 0; s < fixture[i].size(); ++s) t.nodes[i].states->data[s] = fixture[i][s];
    }
    // Without mutation counters every site is compared; with counters that
    // do not describe these states (site 0 unhit) the tips must still be
    // told apart by their whole vectors.
    for (int stale = 0; stale < 2; ++stale) {
        SCOPED_TRACE(stale);
        TNode::hits.count = 0;
        if (stale) {
            TNode::hits.Add(0);
            TNode::hits.Add(4);
        }
        t.compute_hapl_freq();
        const int flags[] = {1, 1, 0, 1, 0}, counts[] = {3, 1, 1, 1, 1};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(t.nodes[i].is_hapl, flags[i]) << i;
            EXPECT_EQ(t.nodes[i].hapl_count, counts[i]) << i;
        }
    }
    TNode::hits.count = 0;
    // A sub-range sees only its own tips: 2 .. 4 gives tip 2 the count 2.
    t.compute_hapl_freq(2, 3);
    EXPECT_EQ(t.nodes[2].hapl_count, 2);
    EXPECT_EQ(t.nodes[4].is_hapl, 0);
    EXPECT_EQ(t.nodes[3].is_hapl, 1);

    // Simulated samples against the plain scan over all pairs.
    seed_stream(-55);
    TTree sim;
    sim.allocate_tree(60);
    for (int rep = 0; rep < 20; ++rep) {
        sim.build_tree();
        sprinkle(sim, 0.4, 3, kMutStepwise);
        sim.compute_hapl_freq();
        std::vector<int> flag(60, 1), count(60, 1);
        for (int a = 0; a < 60; ++a)
            for (int b = a + 1; b < 60; ++b)
                if (flag[b] && *sim.nodes[a].states == *sim.nodes[b].states) {
                    flag[b] = 0;
                    count[a] += count[b];
                }
        for (int i = 0; i < 60; ++i) {
            ASSERT_EQ(sim.nodes[i].is_hapl, flag[i]) << "rep " << rep << " tip " << i;
            if (flag[i]) {
                ASSERT_EQ(sim.nodes[i].hapl_count, count[i]);
            }
        }
    }
}

TEST(Genealogy, SparseSprinklingEqualsTheWholeVectorForm) {
    // From one seed, the sparse form and the plain whole-vector form draw the
    // same mutations: the same tip states (and, in the whole form, the same states
    // in every node), counts, hit counters and haplotypes. Few sites and high
    // rates make repeat hits and back mutations, so that tips with different
    // changes can carry the same sequence; the run must meet such a pair.
    struct Case {
        Mut_Type type;
        int n, sites;
        double mu, gamma;
    };
    const Case cases[] = {
        {kMutTwoState, 12, 3, 2.0, 0}, {kMutTwoState, 30, 60, 1.5, 0},
        {kMutDNA, 9, 4, 3.0, 0},       {kMutDNA, 40, 80, 2.0, 0.5},
        {kMutStepwise, 20, 5, 2.0, 0}, {kMutInfAlleles, 15, 6, 2.0, 0},
        {kMutDNA, 2, 10, 1.0, 0},
    };
    int equal_by_other_changes = 0;
    for (const Case& c : cases) {
        for (int rep = 0; rep < 10; ++rep) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " n " << c.n << " rep " << rep);
            const int seed = -(1000 + 37 * rep + c.n);
            TTree plain;
            ASSERT_TRUE(plain.allocate_tree(c.n));
            seed_stream(seed);
            TNode::hits.count = 0;
            const int plain_mut =
                plain_sprinkle::simulate_sample(plain, c.n, c.mu, c.sites, c.type, c.gamma, 0.33);
            const std::vector<int> plain_hits(TNode::hits.data, TNode::hits.data + c.sites);
            const int plain_total = TNode::_tot_mut;

            for (int whole_form = 0; whole_form < 2; ++whole_form) {
                TTree t;
                ASSERT_TRUE(t.allocate_tree(c.n));
                seed_stream(seed);
                TNode::hits.count = 0;
                TNode::node_count = TNode::_tot_mut = 0;
                t.build_tree();
                TNode::node_count = TNode::_tot_mut = 0;
                ASSERT_TRUE(TNode::reset_site_counters(c.sites, c.gamma, 1.0, 1.0));
                int one = 1;
                const int mut = whole_form ? t.root()->add_mutations(c.mu, &one, 0, c.sites, c.type,
                                                                     c.gamma, 0.33)
                                           : t.root()->add_mutations_sparse(c.mu, &one, c.sites,
                                                                            c.type, c.gamma, 0.33);
                EXPECT_EQ(mut, plain_mut);
                EXPECT_EQ(TNode::_tot_mut, plain_total);
                EXPECT_EQ(std::vector<int>(TNode::hits.data, TNode::hits.data + c.sites),
                          plain_hits);
                const int nodes = whole_form ? 2 * c.n - 1 : c.n;
                for (int i = 0; i < nodes; ++i) {
                    EXPECT_EQ(plain_sprinkle::tip(t, i), plain_sprinkle::tip(plain, i)) << i;
                    if (whole_form) {
                        EXPECT_EQ(*t.nodes[i].states, *plain.nodes[i].states);
                    }
                }
                t.compute_hapl_freq();
                const std::vector<int> lead = plain_sprinkle::leads(plain);
                for (int i = 0; i < c.n; ++i) {
                    EXPECT_EQ(t.nodes[i].is_hapl != 0, lead[i] == i) << i;
                    int count = 0;
                    for (int j = 0; j < c.n; ++j) count += lead[j] == i;
                    if (lead[i] == i) {
                        EXPECT_EQ(t.nodes[i].hapl_count, count) << i;
                    }
                    if (!whole_form && lead[i] != i &&
                        t.nodes[i].changes != t.nodes[lead[i]].changes)
                        ++equal_by_other_changes;
                }
            }
        }
    }
    TNode::hits.count = 0;
    EXPECT_GT(equal_by_other_changes, 0);
}

TEST(Genealogy, EachModelMovesAMutatedSiteOneStep) {
    // With more sites than mutations every mutation has its own site, so a
    // tip differs from the root only at mutated sites, by one model step.
    struct Case {
        Mut_Type type;
        double ratio;
        bool (*one_step)(int root, int tip);
    };
    const Case cases[] = {
        {kMutStepwise, 0, [](int r, int t) { return t == r - 1 || t == r + 1; }},
        {kMutTwoState, 0, [](int r, int t) { return r == 0 && t == 1; }},
        {kMutDNA, 1.0, [](int r, int t) { return t == (r ^ 1); }},        // transitions only
        {kMutDNA, 0.0, [](int r, int t) { return (r < 2) != (t < 2); }},  // transversions only
    };
    seed_stream(-8080);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.ratio);
        TTree t;
        t.allocate_tree(12);
        t.build_tree();
        const int nsites = 400;
        const int m = sprinkle(t, 3.0, nsites, c.type, c.ratio);
        ASSERT_GT(m, 0);
        ASSERT_LT(m, nsites);
        const int* root = t.root()->states->data;
        for (int s = 0; s < nsites; ++s) {
            EXPECT_EQ(TNode::hits[s], s < m ? 1 : 0);
            for (int i = 0; i < 12; ++i) {
                const int v = t.nodes[i].states->data[s];
                if (s >= m) {
                    EXPECT_EQ(v, root[s]);
                } else if (v != root[s]) {
                    EXPECT_TRUE(c.one_step(root[s], v)) << root[s] << " -> " << v;
                }
            }
        }
    }
    // Infinite alleles, one site: every mutation numbers a new allele, and the
    // root is allele 0.
    TTree t;
    t.allocate_tree(12);
    t.build_tree();
    const int m = sprinkle(t, 3.0, 1, kMutInfAlleles);
    EXPECT_EQ(TNode::hits[0], m);
    for (int i = 0; i < 12; ++i) {
        EXPECT_GE(t.nodes[i].states->data[0], 0);
        EXPECT_LE(t.nodes[i].states->data[0], m);
    }
    EXPECT_EQ(t.root()->states->data[0], 0);
}

TEST(Genealogy, SprinklingGuardsItsSiteArrays) {
    LogCapture log;
    seed_stream(-3);
    TTree t;
    t.allocate_tree(8);
    t.build_tree();
    // A later sprinkling with more sites resizes the nodes' state vectors.
    sprinkle(t, 1.0, 10, kMutStepwise);
    sprinkle(t, 1.0, 40, kMutStepwise);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(t.nodes[i].states->size, 40);
    EXPECT_FALSE(log.has_report());
    // Counters for fewer sites than asked: nothing placed, an ERROR.
    TNode::hits.count = 5;
    int one = 1;
    EXPECT_EQ(t.root()->add_mutations(1.0, &one, 0, 40, kMutStepwise, 0.0, 0.3), 0);
    EXPECT_TRUE(log.reported("ERROR", 177));
    // Rate heterogeneity without rates for every site: refused as well.
    log.clear();
    TNode::hits.count = 40;
    EXPECT_EQ(t.root()->add_mutations(1.0, &one, 0, 40, kMutStepwise, 0.5, 0.3), 0);
    EXPECT_TRUE(log.reported("ERROR", 1));
}

TEST(Genealogy, ExpansionAndScalingTouchOnlyOldInternalNodes) {
    seed_stream(-12);
    TTree t;
    t.allocate_tree(15);
    t.build_tree();
    std::vector<double> before(29);
    for (int i = 0; i < 29; ++i) before[i] = t.nodes[i].time;
    const double cut = before[20];
    ASSERT_EQ(t.bottleneck(cut, 0.25), 1);
    for (int i = 0; i < 29; ++i) {
        const double expected = before[i] > cut ? cut + 0.25 * (before[i] - cut) : before[i];
        EXPECT_DOUBLE_EQ(t.nodes[i].time, expected) << i;
    }
    ASSERT_EQ(t.scale_to_num_generations(1000), 1);
    for (int i = 0; i < 29; ++i)
        EXPECT_DOUBLE_EQ(t.nodes[i].time,
                         1000 * (before[i] > cut ? cut + 0.25 * (before[i] - cut) : before[i]));
}

TEST(Genealogy, RangeExpansionBringsEmigrantsBackAtTheExpansion) {
    // Strong migration and an old expansion: nearly every lineage emigrates
    // before anything coalesces, so the coalescences pile up after T. With
    // M = 0 nobody leaves and events before T are plain coalescences.
    seed_stream(-64);
    TTree t;
    t.allocate_tree(20);
    const double T = 5;
    int after = 0, total = 0;
    for (int r = 0; r < 200; ++r) {
        ASSERT_EQ(t.build_tree_range_exp(T, 1000.0), 1);
        expect_well_formed(t);
        for (int i = 20; i < 39; ++i) after += t.nodes[i].time >= T;
        total += 19;
    }
    EXPECT_GT(after, 0.9 * total);
    ASSERT_EQ(t.build_tree_range_exp(1e9, 0.0), 1);
    expect_well_formed(t);
    EXPECT_LT(t.root()->time, 1e9);
}

TEST(Genealogy, SingleSnpLandsOnAnInternalBranchAboveMinFrequency) {
    // With min_freq 0.05 and 20 tips, a branch qualifies when at least one
    // tip (0.05 * 20) is below it: all 19 internal nodes, root weight 0.
    seed_stream(-1001);
    TTree t;
    t.allocate_tree(20);
    t.build_tree();
    t.root()->count_desc();
    TTree::matchingNodes.count = 0;
    TTree::nodeWeights.count = 0;
    TNode* chosen = t.getRootNodeForMutation(0, 0.05);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(TTree::matchingNodes.count, 19);
    EXPECT_EQ(TTree::matchingNodes[0], t.root());
    EXPECT_EQ(TTree::nodeWeights[0], 0.0);
    double sum = 0;
    for (int i = 0; i < TTree::nodeWeights.count; ++i) sum += TTree::nodeWeights[i];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_TRUE(chosen->left && chosen->right);
    EXPECT_NE(chosen, t.root());
    t.root()->new_Add_SNP_Mutation(0, chosen, 0, 0);
    int derived = 0;
    for (int i = 0; i < 20; ++i) {
        bool below = false;
        for (TNode* x = &t.nodes[i]; x; x = x->ancestor) below |= x == chosen;
        EXPECT_EQ(t.nodes[i].states->data[0], below ? 1 : 0) << i;
        derived += below;
    }
    EXPECT_EQ(derived, chosen->num_desc);
    // Nothing qualifies above 100 %: no branch.
    TTree::matchingNodes.count = 0;
    TTree::nodeWeights.count = 0;
    EXPECT_EQ(t.getRootNodeForMutation(0, 1.5), nullptr);
}

TEST(Genealogy, SettingsThatDescribeNoPopulationAreRefused) {
    LogCapture log;
    TTree t;
    ASSERT_EQ(t.allocate_tree(5), 1);
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"negative expansion time", [&] { return t.bottleneck(-1.0, 0.5); }},
        {"zero size ratio", [&] { return t.bottleneck(1.0, 0.0); }},
        {"negative size ratio", [&] { return t.bottleneck(1.0, -2.0); }},
        {"zero generations", [&] { return t.scale_to_num_generations(0); }},
        {"negative range-expansion time", [&] { return t.build_tree_range_exp(-0.5, 1.0); }},
        {"negative migration", [&] { return t.build_tree_range_exp(1.0, -1.0); }},
        {"negative size", [&] { return t.allocate_tree(-4); }},
        {"more tips than nodes",
         [&] {
             t.size = 9;
             const int r = t.build_tree();
             t.size = 5;
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        seed_stream(-5);
        EXPECT_EQ(c.call(), 0);
        if (std::string(c.what) != "negative size") {
            EXPECT_TRUE(log.reported("ERROR", 59));
        }
        // Refused before any draw: the stream is where the seed left it.
        int one = 1;
        const double next = ran3(&one);
        seed_stream(-5);
        EXPECT_EQ(next, ran3(&one));
    }
    EXPECT_TRUE(TTree::check_expansion(0.0, 1.0, 1));
    EXPECT_TRUE(TTree::check_range_expansion(0.0, 0.0, 1));
}

// The standard input read from a text, the standard output kept, for the
// members that wait for a key: no test waits on a terminal.
class StdioFrom {
public:
    explicit StdioFrom(const std::string& text) : in_(text) {
        old_in_ = std::cin.rdbuf(in_.rdbuf());
        old_out_ = std::cout.rdbuf(out_.rdbuf());
    }
    ~StdioFrom() {
        std::cin.rdbuf(old_in_);
        std::cout.rdbuf(old_out_);
        std::cin.clear();
    }
    StdioFrom(const StdioFrom&) = delete;
    StdioFrom& operator=(const StdioFrom&) = delete;
    std::string printed() const { return out_.str(); }

private:
    std::istringstream in_;
    std::ostringstream out_;
    std::streambuf* old_in_;
    std::streambuf* old_out_;
};

std::vector<int> items(const MY_TArrayAsVector<int>* list) {
    if (!list) return {};
    return std::vector<int>(list->data, list->data + list->count);
}

std::vector<int> states_of(const TNode& x, int sites) {
    std::vector<int> v;
    for (int s = 0; s < sites; ++s) v.push_back(x.state_at(s));
    return v;
}

// A genealogy of n tips whose states below the root lie in the sparse form.
void grow_sparse_tree(TTree& a, int n, int sites) {
    ASSERT_EQ(a.allocate_tree(n), 1);
    ASSERT_EQ(a.build_tree(), 1);
    ASSERT_TRUE(TNode::reset_site_counters(sites, 0, 1, 1));
    int one = 1;
    a.root()->add_mutations_sparse(3.0, &one, sites, kMutDNA, 0, 0.33);
}

TEST(GenealogyMembers, DescendantListsNameTheTipsBelowEachChild) {
    //          node 4
    //         /      |
    //      node 3   tip 2
    //      /    |
    //   tip 0  tip 1
    // A tree of 3 tips holds 6 nodes, numbered 1 .. 6 in array order.
    TNode::node_count = 0;
    TTree t(3);
    ASSERT_EQ(t.node_capacity(), 6);
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.nodes[5].id, 6);
    TNode* x = t.nodes;
    x[3].left = &x[0];
    x[3].right = &x[1];
    x[4].left = &x[3];
    x[4].right = &x[2];
    ASSERT_EQ(x[4].build_lists_of_descendent_nodes(), 1);
    EXPECT_EQ(items(x[4].left_desc), (std::vector<int>{1, 2}));
    EXPECT_EQ(items(x[4].right_desc), (std::vector<int>{3}));
    ASSERT_EQ(x[3].build_lists_of_descendent_nodes(), 1);
    EXPECT_EQ(items(x[3].left_desc), (std::vector<int>{1}));
    EXPECT_EQ(items(x[3].right_desc), (std::vector<int>{2}));
    // A tip lists itself on the left.
    ASSERT_EQ(x[2].build_lists_of_descendent_nodes(), 1);
    EXPECT_EQ(items(x[2].left_desc), (std::vector<int>{3}));
    ASSERT_NE(x[2].right_desc, nullptr);
    EXPECT_EQ(x[2].right_desc->count, 0);
    // Built again after a change: the lists are replaced, not extended.
    x[4].right = nullptr;
    ASSERT_EQ(x[4].build_lists_of_descendent_nodes(), 1);
    EXPECT_EQ(items(x[4].left_desc), (std::vector<int>{1, 2}));
    EXPECT_EQ(x[4].right_desc->count, 0);
}

TEST(GenealogyMembers, CopiedNodesOwnWhatTheyHoldBeyondTheSourceTree) {
    // Nodes of a genealogy whose states lie in the sparse form below the
    // root are copied into the nodes of another tree; the source tree then
    // goes. The copies keep whole states and lists of their own (a copy
    // reading the source's root vector or lists would be a use after free,
    // caught under the sanitizers), and their links as they were.
    const int n = 6, sites = 12;
    seed_stream(-2024);
    TNode::node_count = 0;
    auto copy = std::make_unique<TTree>(n);  // 2n nodes: room for 2n - 1
    std::vector<std::vector<int>> states, left, right;
    {
        TTree a;
        grow_sparse_tree(a, n, sites);
        if (HasFatalFailure()) return;
        int sparse = 0;
        for (int i = 0; i < 2 * n - 1; ++i)
            sparse += a.nodes[i].base && !a.nodes[i].changes.empty();
        ASSERT_GT(sparse, 0);
        for (int i = n; i < 2 * n - 1; ++i)
            ASSERT_EQ(a.nodes[i].build_lists_of_descendent_nodes(), 1);
        a.nodes[1].hapl_count = 4;
        a.nodes[1].is_hapl = 0;
        for (int i = 0; i < 2 * n - 1; ++i) {
            SCOPED_TRACE(i);
            const TNode& from = a.nodes[i];
            TNode& to = copy->nodes[i];
            const char* flags = to.site_flags;
            to = from;
            states.push_back(states_of(from, sites));
            left.push_back(items(from.left_desc));
            right.push_back(items(from.right_desc));
            EXPECT_EQ(to.left, from.left);
            EXPECT_EQ(to.right, from.right);
            EXPECT_EQ(to.ancestor, from.ancestor);
            EXPECT_EQ(to.time, from.time);
            EXPECT_EQ(to.id, from.id);
            EXPECT_EQ(to.num_sites, from.num_sites);
            EXPECT_EQ(to.num_mut, from.num_mut);
            EXPECT_EQ(to.is_hapl, from.is_hapl);
            EXPECT_EQ(to.hapl_count, from.hapl_count);
            EXPECT_EQ(to.site_flags, flags);
            EXPECT_EQ(to.base, nullptr);
            EXPECT_TRUE(to.changes.empty());
            ASSERT_NE(to.states, nullptr);
            EXPECT_NE(to.states, from.states);
            EXPECT_EQ(to.left_desc == nullptr, from.left_desc == nullptr);
            if (from.left_desc) {
                EXPECT_NE(to.left_desc, from.left_desc);
            }
        }
        // The root takes tip 0's states in the vector its sparse nodes read:
        // a tip with no change at a site reads tip 0's state there.
        const std::vector<int> tip0 = states_of(a.nodes[0], sites);
        *a.root() = a.nodes[0];
        for (int i = 1; i < n; ++i) {
            EXPECT_EQ(a.nodes[i].base, a.root()->states);
            for (int s = 0; s < sites; ++s) {
                bool changed = false;
                for (std::size_t c = 0; c < a.nodes[i].changes.size(); c += 2)
                    changed = changed || a.nodes[i].changes[c] == s;
                if (!changed) {
                    EXPECT_EQ(a.nodes[i].state_at(s), tip0[static_cast<std::size_t>(s)]) << i;
                }
            }
        }
    }
    for (int i = 0; i < 2 * n - 1; ++i) {
        SCOPED_TRACE(i);
        const TNode& x = copy->nodes[i];
        EXPECT_EQ(std::vector<int>(x.states->data, x.states->data + x.states->size),
                  states[static_cast<std::size_t>(i)]);
        EXPECT_EQ(items(x.left_desc), left[static_cast<std::size_t>(i)]);
        EXPECT_EQ(items(x.right_desc), right[static_cast<std::size_t>(i)]);
    }
    // Tips have no lists: copying one over a node with lists drops them
    // (freed: the leak checker watches); copying a node onto itself changes
    // nothing.
    TNode& target = copy->nodes[0];
    target = copy->nodes[n];
    EXPECT_EQ(items(target.left_desc), left[static_cast<std::size_t>(n)]);
    target = copy->nodes[1];
    EXPECT_EQ(target.left_desc, nullptr);
    EXPECT_EQ(target.hapl_count, 4);
    const TNode& itself = target;
    target = itself;
    EXPECT_EQ(std::vector<int>(target.states->data, target.states->data + sites), states[1]);
    copy.reset();
    TNode::hits.count = 0;
}

// A node without states copied onto the root of a tree whose other nodes
// read the root's vector in the sparse form: the vector stays, with what it
// held, so they read what they read before (a freed vector would be a use
// after free under the sanitizers).
TEST(GenealogyMembers, StatelessSourceLeavesTheRootVectorToItsReaders) {
    const int n = 5, sites = 10;
    seed_stream(-77);
    TNode::node_count = 0;
    TTree a;
    grow_sparse_tree(a, n, sites);
    if (HasFatalFailure()) return;
    std::vector<std::vector<int>> before;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(a.nodes[i].base, a.root()->states) << i;
        before.push_back(states_of(a.nodes[i], sites));
    }
    const myVectInt* vector = a.root()->states;
    TNode stateless;
    ASSERT_FALSE(stateless.has_states());
    *a.root() = stateless;
    EXPECT_EQ(a.root()->states, vector);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(a.nodes[i].base, vector) << i;
        EXPECT_EQ(states_of(a.nodes[i], sites), before[static_cast<std::size_t>(i)]) << i;
    }
    TNode::hits.count = 0;
}

TEST(GenealogyMembers, NodesForMoreTipsThanCountedAreReportedAsMemory) {
    {
        // No log: nothing is reported, the tree has no nodes.
        TTree t(INT_MAX / 2);
        EXPECT_EQ(t.nodes, nullptr);
        EXPECT_EQ(t.node_capacity(), 0);
    }
    LogCapture log;
    EXPECT_THROW(TTree t(INT_MAX / 2), ExceptionType);
    EXPECT_TRUE(log.reported("MEMORY", 0));
    EXPECT_TRUE(log.has("\"TTree::TTree(int size)\""));
}

TEST(GenealogyMembers, PrintMembersReadOneCharacterAndPrintNothing) {
    StdioFrom io("ab");
    TNode node;
    TTree tree(2);
    node.print_info();
    EXPECT_EQ(std::cin.peek(), 'b');
    tree.print_nodes();
    EXPECT_EQ(std::cin.peek(), std::char_traits<char>::eof());
    EXPECT_EQ(io.printed(), "");
}

TEST(GenealogyMembers, DebugBuilderBuildsCompressesAndNotesItsSteps) {
    LogCapture log;
    StdioFrom io("xy");
    // The same draws without the compression: internal nodes older than
    // 0.1 get 0.1 + 0.5 (t - 0.1), the others keep their time.
    seed_stream(-77);
    TTree plain;
    ASSERT_EQ(plain.allocate_tree(5), 1);
    ASSERT_EQ(plain.build_tree(), 1);
    seed_stream(-77);
    TGenealogy g;
    ASSERT_EQ(g.build_genealogy(5, 0.5, 0.1), 1);
    ASSERT_EQ(g.size, 5);
    for (int i = 0; i < 9; ++i) {
        const double t = plain.nodes[i].time;
        EXPECT_DOUBLE_EQ(g.nodes[i].time, t > 0.1 ? 0.1 + 0.5 * (t - 0.1) : t) << i;
        if (i < 8) {
            EXPECT_EQ(g.nodes[i].ancestor - g.nodes, plain.nodes[i].ancestor - plain.nodes) << i;
        }
    }
    EXPECT_TRUE(
        log.has("Building tree structure\nDone !\nApplying bottleneck: Factor 0.5, Time "
                ": 0.1\nSould never be called\n"));
    EXPECT_EQ(std::cin.peek(), 'y');
    // A refused compression: reported, and no key awaited.
    log.clear();
    EXPECT_EQ(g.build_genealogy(5, 0.0, 0.1), 0);
    EXPECT_TRUE(log.reported("ERROR", 59));
    EXPECT_FALSE(log.has("Sould never be called"));
    EXPECT_EQ(std::cin.peek(), 'y');
}

}  // namespace
