// Mismatch distribution of a sample: classes, moments and raggedness of
// hand-made samples, the class rule, missing data, the moment fit against
// its closed form, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "datatypes/driver.h"
#include "datatypes/popdna.h"
#include "model/hapldb.h"
#include "population/popgen.h"
#include "../support/sample_entries.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;
using test_support::ScratchDir;

// A sample of haplotypes with the given counts and a distance matrix given
// as its lower triangle, row by row (d(1,0), d(2,0), d(2,1), ...).
struct Hand {
    Haplo_DB list;
    PopGenetics pop;
    Hand(const std::vector<int>& counts, const std::vector<double>& lower, int truncatedMax) {
        const int n = static_cast<int>(counts.size());
        for (int i = 0; i < n; ++i) {
            test_support::add_entry(pop, list, "A", counts[static_cast<std::size_t>(i)]);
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
        {"whole number through a proportion",
         {1, 1},
         {15.0 / 22 * 22},
         14,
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
        test_support::add_entry(d, list, q, 1);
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

TEST(MismatchBlock, EachFitWritesItsOwnParametersToItsOwnFile) {
    LogCapture log;
    ScratchDir dir("mmblock");
    ASSERT_TRUE(dir.enter());  // "glob_res.xl" goes to the working directory
    initialize_ran3(-21);
    // Six sequences: pairwise differences 0 to 4.
    Haplo_DB list;
    PopulDNA d;
    d.name = "pop";
    d.profile.MissingData = '?';
    const char* seqs[4] = {"AAAAAA", "GAAAAA", "GGAAAA", "GGGGAA"};
    const int copies[4] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        test_support::add_entry(d, list, seqs[i], copies[i]);
        d.sampleSize += copies[i];
    }
    settings s;
    s.TaskNumber = 4;
    s.PrintResults = 1;
    s.GenotypicData = 0;
    s.TransitionWeight = s.TranversionWeight = s.DeletionWeight = 1;
    s.AllowedLevelOfMissingData = 0.05;
    s.MismatchDistanceMethod = 0;
    s.MismatchGammaAValue = 0;
    s.MismatchDemogExp = true;
    s.MismatchSpatialExp = true;
    s.MismatchSpatialExpNumParams = 2;
    s.NumBootExpDem = 0;
    TBatchStream sudden(dir.file("m.sum").c_str(), false), sp3(dir.file("m3.sum").c_str(), false),
        sp4(dir.file("m4.sum").c_str(), false), only(dir.file("o.txt").c_str(), false);
    const int keep = _MISMATCH_;
    _MISMATCH_ = 1;
    ofs_mismatch = &sudden;
    ofs_mismatch_sp3 = &sp3;
    ofs_mismatch_sp4 = &sp4;
    ofs_only_mismatch = &only;
    sampledriver::run(d, sampledriver::kDna, s);
    ofs_mismatch = ofs_mismatch_sp3 = ofs_mismatch_sp4 = ofs_only_mismatch = nullptr;
    _MISMATCH_ = keep;
    sudden.flush();
    sp3.flush();
    sp4.flush();
    only.flush();
    // Pairs: within h0 and within h2 at 0 (2); h0-h1 and h1-h2 at 1 (2 + 2);
    // h0-h2 and h2-h3 at 2 (4 + 2); h1-h3 at 3 (1); h0-h3 at 4 (2).
    const std::string counts = "2\t4\t6\t1\t2\t\n";
    auto fields = [](const std::string& line) {
        return static_cast<int>(std::count(line.begin(), line.end(), '\t'));
    };
    const std::string a = test_support::read_file(dir.file("m.sum"));
    const std::string b = test_support::read_file(dir.file("m3.sum"));
    const std::string c = test_support::read_file(dir.file("m4.sum"));
    const std::string o = test_support::read_file(dir.file("o.txt"));
    // names 2, method 2, mean and variance 2, parameters, five counts.
    EXPECT_EQ(fields(a), 2 + 2 + 2 + 3 + 5) << a;
    EXPECT_EQ(fields(b), 2 + 2 + 2 + 3 + 5) << b;
    EXPECT_EQ(fields(c), 2 + 2 + 2 + 4 + 5) << c;
    EXPECT_EQ(o, "\"\"\t\"pop\"\t" + counts);
    for (const std::string* t : {&a, &b, &c}) {
        ASSERT_FALSE(t->empty());
        EXPECT_EQ(t->back(), '\n');
        EXPECT_EQ(t->size() - t->find(counts), counts.size()) << *t;
    }
    // A failed fit reads NA on its row and -1 in its record, a fitted one
    // its values.
    EXPECT_EQ(a.find("NA") != std::string::npos, d.sudden_exp_fit[0] == -1) << a;
    EXPECT_EQ(b.find("NA") != std::string::npos, d.spatial_exp_fit[0] == -1) << b;
}

}  // namespace
