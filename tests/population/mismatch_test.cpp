// Mismatch distribution of a sample: classes, moments and raggedness of
// hand-made samples, the class rule, missing data, the moment fit against
// its closed form, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "core/settings.h"
#include "datatypes/popdna.h"
#include "model/hapldb.h"
#include "population/popgen.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;

// A sample of haplotypes with the given counts and a distance matrix given
// as its lower triangle, row by row (d(1,0), d(2,0), d(2,1), ...).
struct Hand {
    Haplo_DB list;
    PopGenetics pop;
    Hand(const std::vector<int>& counts, const std::vector<double>& lower, int truncatedMax) {
        const int n = static_cast<int>(counts.size());
        for (int i = 0; i < n; ++i) {
            HaploDef* h = new HaploDef();
            h->definition = "A";
            list.haplotypes.Add(h);
            pop.haplotypeEntries.Add(new PHaploDef(h, counts[static_cast<std::size_t>(i)]));
            pop.sampleSize += counts[static_cast<std::size_t>(i)];
        }
        pop.dist_mat = new RectMat(n, n);
        std::size_t at = 0;
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) (*pop.dist_mat)(i, j) = lower[at++];
        pop.max_pairwise_diff = truncatedMax;
    }
    int run() {
        std::fstream none;
        settings s;
        return pop.compute_mm_distr(none, s);
    }
    std::vector<int> counts() const {
        std::vector<int> c;
        for (int i = 0; i <= pop.max_pairwise_diff; ++i) c.push_back(pop.mm_counts[i]);
        return c;
    }
};

TEST(MismatchDistribution, HandMadeSamples) {
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::vector<double> lower;
        int truncatedMax;
        std::vector<int> expected;
    };
    const Case cases[] = {
        // h0 x2, h1, h2: one pair inside h0 (0), h0-h1 two pairs at 1,
        // h0-h2 two pairs at 2, h1-h2 one pair at 2.9, which counts in 2.
        {"truncation", {2, 1, 1}, {1, 2, 2.9}, 2, {1, 2, 3}},
        // 2.6 goes to class 2 where rounding would give 3.
        {"below a half and above", {1, 1, 1}, {0.4, 2.6, 1.5}, 2, {1, 1, 1}},
        // 15/22 * 22 is a hair below 15 in doubles: it stays in class 15,
        // one above the truncated largest difference.
        {"whole number through a proportion", {1, 1}, {15.0 / 22 * 22}, 14,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        // A haplotype present once adds no pair of its own.
        {"singletons", {1, 3}, {2}, 2, {3, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hand h(c.counts, c.lower, c.truncatedMax);
        ASSERT_EQ(h.run(), 1);
        ASSERT_NE(h.pop.mm_counts, nullptr);
        EXPECT_EQ(h.counts(), c.expected);
    }
}

TEST(MismatchDistribution, MomentsAndRaggedness) {
    // Counts 1, 2, 3 at 0, 1, 2 differences: N = 6, S1 = 8, S2 = 14.
    Hand h({2, 1, 1}, {1, 2, 2.9}, 2);
    ASSERT_EQ(h.run(), 1);
    EXPECT_DOUBLE_EQ(h.pop.mm_obs_mean, 8.0 / 6);
    EXPECT_DOUBLE_EQ(h.pop.mm_obs_var, (14 - 64.0 / 6) / 5);
    // ((2-1)^2 + (3-2)^2 + 3^2) / 6^2
    EXPECT_DOUBLE_EQ(h.pop.mm_raggedness, 11.0 / 36);
    // Variance below the mean: theta0 0, tau the mean, nothing expected,
    // so no test of fit.
    EXPECT_EQ(h.pop.mm_theta0, 0);
    EXPECT_DOUBLE_EQ(h.pop.mm_tau, 8.0 / 6);
    EXPECT_EQ(h.pop.mm_max_class, 0);
    EXPECT_EQ(h.pop.mm_chi2, 0);
    EXPECT_EQ(h.pop.mm_chi2_P, 0);
    EXPECT_EQ(h.pop.mm_chi2_df, 0);
}

TEST(MismatchDistribution, MomentFitMatchesTheClosedForm) {
    // Three copies each of two haplotypes six differences apart: 6 pairs at
    // 0 and 9 at 6; mean 54/15, variance (324 - 54^2/15)/14.
    Hand h({3, 3}, {6}, 6);
    ASSERT_EQ(h.run(), 1);
    const double N = 15, mean = 54.0 / 15, var = (324 - 54.0 * 54 / 15) / 14;
    const double theta0 = std::sqrt(var - mean), tau = mean - theta0;
    EXPECT_DOUBLE_EQ(h.pop.mm_theta0, theta0);
    EXPECT_DOUBLE_EQ(h.pop.mm_tau, tau);
    // Rogers' form with theta1 infinite, term by term.
    const double q = theta0 + 1;
    int last = 0;
    for (int i = 0; i <= 12; ++i) {
        double sum = 0;
        for (int j = 0; j <= i; ++j) sum += std::pow(tau * q / theta0, j) / std::tgamma(j + 1.0);
        const double E = N * std::exp(-tau) * std::pow(theta0 / q, i) / q * sum;
        EXPECT_NEAR(h.pop.mm_freqs[i], E, 1e-12 * N) << "class " << i;
        if (E > 1e-5) last = i;
    }
    EXPECT_EQ(h.pop.mm_max_class, last);
}

TEST(MismatchDistribution, IdenticalCopiesAndRefusals) {
    LogCapture log;
    {
        // Ten identical copies: every pair at 0, no arrays.
        Hand h({10}, {}, 0);
        EXPECT_EQ(h.run(), 1);
        EXPECT_EQ(h.pop.mm_counts, nullptr);
        EXPECT_EQ(h.pop.mm_obs_mean, 0);
        EXPECT_EQ(h.pop.mm_obs_var, 0);
    }
    {
        PopGenetics empty;
        std::fstream none;
        settings s;
        EXPECT_EQ(empty.compute_mm_distr(none, s), 0);
        EXPECT_EQ(log.count("PopGenetics::compute_mm_distr()", "haplotype list is empty"), 1);
    }
    {
        // Results of an earlier call do not survive a refusal.
        Hand h({2, 1, 1}, {1, 2, 2.9}, 2);
        ASSERT_EQ(h.run(), 1);
        delete h.pop.dist_mat;
        h.pop.dist_mat = nullptr;
        EXPECT_EQ(h.run(), 0);
        EXPECT_EQ(log.count("PopGenetics::compute_mm_distr(ofstream ofs)",
                            "distance matrix does not exist"),
                  1);
        EXPECT_EQ(h.pop.mm_counts, nullptr);
        EXPECT_EQ(h.pop.mm_obs_mean, 0);
    }
}

TEST(MismatchDistribution, MissingSitesOfDnaAreLeftOutOfTheirPairs) {
    LogCapture log;
    // Site 2 of the second sequence is missing:
    //   AAAA
    //   AG?A   differs from the first at site 1 only
    //   GGAA   differs from the first at 0 and 1, from the second at 0
    Haplo_DB list;
    PopulDNA d;
    d.profile.MissingData = '?';
    const char* seqs[3] = {"AAAA", "AG?A", "GGAA"};
    for (const char* q : seqs) {
        HaploDef* h = new HaploDef();
        h->definition = q;
        list.haplotypes.Add(h);
        d.haplotypeEntries.Add(new PHaploDef(h, 1));
        d.sampleSize += 1;
    }
    settings s;
    s.AllowedLevelOfMissingData = 0.5;
    s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
    d.check_data();
    d.evaluate_polymorphism(s);
    d.dist_method = 0;
    d.gamma_a = 0;
    d.transition_weight = d.transversion_weight = d.indel_weight = 1;
    ASSERT_EQ(d.compute_distance_matrix(nullptr, &s, 1), 1);
    std::fstream none;
    ASSERT_EQ(d.compute_mm_distr(none, s), 1);
    ASSERT_EQ(d.max_pairwise_diff, 2);
    EXPECT_EQ(d.mm_counts[0], 0);
    EXPECT_EQ(d.mm_counts[1], 2);
    EXPECT_EQ(d.mm_counts[2], 1);
}

}  // namespace
