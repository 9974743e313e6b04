// Expansion fits of the mismatch distribution: the expected distributions
// against their published formulas, recovery of the parameters from
// model-computed and coalescent-simulated distributions, the bootstrap's
// reproducibility and its bounded redraws, and failed fits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/random.h"
#include "core/settings.h"
#include "demography/mismatchfit.h"
#include "population/popgen.h"
#include "../support/test_support.h"

namespace {

using test_support::LogCapture;

double F(double theta, int k) { return std::pow(theta, k) / std::pow(theta + 1, k + 1); }
double poisson_term(double tau, int j) { return std::pow(tau, j) / std::tgamma(j + 1.0); }

// Rogers and Harpending (1992), eq. 4.
double rogers_harpending(int i, double t0, double t1, double tau) {
    double s = 0;
    for (int j = 0; j <= i; ++j) s += poisson_term(tau, j) * (F(t0, i - j) - F(t1, i - j));
    return F(t1, i) + std::exp(-tau * (t1 + 1) / t1) * s;
}

// Ray, Currat and Excoffier (2003) / Excoffier (2004), deme sizes theta0
// before and theta1 after the expansion.
double spatial(int i, double t0, double t1, double tau, double M) {
    const double g = t1 + M + 1;
    const double A = std::pow(t1, i) / std::pow(g, i + 1);
    double sb = 0, sc = 0;
    for (int k = 0; k <= i; ++k) sb += std::pow(t0 / (t0 + 1), k) * poisson_term(tau, i - k);
    for (int j = 0; j <= i; ++j) sc += poisson_term(tau, j) * std::pow(t1 / g, i - j);
    const double E1 = std::exp(-(M + 1) * tau / t1);
    const double B = std::exp(-tau) * (E1 + M) / ((t0 + 1) * (M + 1)) * sb;
    const double C = std::exp(-tau * g / t1) / g * sc;
    return A + B - C;
}

TEST(ExpansionModels, SuddenExpansionMatchesRogersAndHarpending) {
    const double sets[][3] = {{0.5, 20, 5}, {2, 2.5, 0.3}, {0.01, 1000, 12}, {3, 80, 1}};
    for (const auto& p : sets) {
        const int n = 40;
        std::vector<double> out(n), scratch(3 * n);
        sudden_expansion_freqs(p[0], p[1], p[2], n, out.data(), scratch.data());
        double total = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], rogers_harpending(i, p[0], p[1], p[2]),
                        1e-12)
                << "theta0 " << p[0] << " theta1 " << p[1] << " tau " << p[2] << " class " << i;
            total += out[static_cast<std::size_t>(i)];
        }
        if (p[1] < 100) {
            EXPECT_NEAR(total, 1, 1e-3);
        }
    }
}

TEST(ExpansionModels, SpatialExpansionMatchesItsPublishedFormula) {
    // theta0, theta1, tau, M; equal thetas are the constant-size model.
    const double sets[][4] = {{2, 2, 6, 5}, {0.5, 0.5, 3, 0.2}, {1, 8, 4, 30}, {0.3, 2, 10, 1}};
    for (const auto& p : sets) {
        const int n = 30;
        std::vector<double> out(n), scratch(2 * n);
        spatial_expansion_freqs(p[0], p[1], p[2], p[3], p[0] == p[1], n, out.data(),
                                scratch.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(out[static_cast<std::size_t>(i)], spatial(i, p[0], p[1], p[2], p[3]), 1e-12)
                << "class " << i;
    }
    // tau g / theta beyond 300: the subtracted term is dropped in the
    // constant-size model. theta 0.1, tau 40, M 0: 40 * 1.1 / 0.1 = 440.
    std::vector<double> out(5), scratch(10);
    spatial_expansion_freqs(0.1, 0.1, 40, 1e-5, true, 5, out.data(), scratch.data());
    for (int i = 0; i < 5; ++i) {
        const double g = 1.1 + 1e-5;
        const double A = std::pow(0.1, i) / std::pow(g, i + 1);
        double sb = 0;
        for (int k = 0; k <= i; ++k) sb += std::pow(0.1 / 1.1, k) * poisson_term(40, i - k);
        const double B = std::exp(-40.0) * (0 + 1e-5) / (1.1 * (1 + 1e-5)) * sb;
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], A + B, 1e-15);
    }
}

// Counts of a large sample whose distribution is the model's own.
std::vector<int> model_counts(const std::vector<double>& f, double pairs) {
    std::vector<int> c;
    for (double x : f) c.push_back(static_cast<int>(std::lround(x * pairs)));
    while (c.size() > 1 && c.back() == 0) c.pop_back();
    return c;
}

MismatchObservation observe(const std::vector<int>& c) {
    MismatchObservation o;
    o.counts = c.data();
    o.largest_diff = static_cast<int>(c.size()) - 1;
    return o;
}

TEST(ExpansionFits, RecoverTheParametersOfModelDistributions) {
    // The spatial fitter leaves "glob_res.xl" in the working directory.
    test_support::ScratchDir scratch("expansion");
    ASSERT_TRUE(scratch.enter());
    LogCapture log;
    initialize_ran3(-7);
    const double pairs = 1e8;
    {
        std::vector<double> f(60), scratch(180);
        sudden_expansion_freqs(1.0, 25, 6, 60, f.data(), scratch.data());
        const std::vector<int> c = model_counts(f, pairs);
        ann_missmatch fit(observe(c), nullptr);
        fit.init_data(0, 0, 0, 1);
        std::ostringstream doc;
        fit.solve_least_square_rh(doc);
        ASSERT_EQ(fit.failed, 0) << doc.str();
        EXPECT_NEAR(fit.tau, 6, 0.05);
        EXPECT_NEAR(fit.theta0, 1.0, 0.05);
        EXPECT_NEAR(fit.theta1, 25, 1.5);
        EXPECT_LT(fit.results[0], 1e-6);  // SSD
    }
    {
        std::vector<double> f(60), scratch(120);
        spatial_expansion_freqs(2, 2, 7, 4, true, 60, f.data(), scratch.data());
        const std::vector<int> c = model_counts(f, pairs);
        mismatchSpatialExpansion fit(observe(c), nullptr);
        fit.init_data(0, 0, 0, 0, 1);
        std::ostringstream doc;
        fit.solve_least_square_spatial_expansion_3_par(doc);
        ASSERT_EQ(fit.failed, 0) << doc.str();
        EXPECT_NEAR(fit.tau, 7, 0.1);
        EXPECT_NEAR(fit.theta1, 2, 0.1);
        EXPECT_NEAR(fit.M, 4, 0.4);
    }
}

// A star-like genealogy: every pair differs by a Poisson number of
// mutations with mean tau (theta0 = 0, theta1 unbounded). The size after the
// expansion runs to its bound and stays there while theta0 and tau are
// fitted: a result, not a lost fit.
TEST(ExpansionFits, UnboundedSizeAfterTheExpansionIsHeldAtItsBound) {
    LogCapture log;
    const double tau = 2.5;
    std::vector<double> f(40);
    double term = std::exp(-tau);
    for (int k = 0; k < 40; ++k) {
        f[static_cast<std::size_t>(k)] = term;
        term *= tau / (k + 1);
    }
    const std::vector<int> c = model_counts(f, 1e8);
    ann_missmatch fit(observe(c), nullptr);
    fit.init_data(0, 0, 0, 1);
    std::ostringstream doc;
    fit.solve_least_square_rh(doc);
    ASSERT_EQ(fit.failed, 0) << doc.str();
    EXPECT_EQ(fit.no_convergence, 0);
    EXPECT_EQ(fit.theta1, 99999);
    EXPECT_NEAR(fit.tau, tau, 0.01);
    EXPECT_NEAR(fit.theta0, 0, 0.01);
}

// Mean mismatch frequencies of many samples simulated by the sample's
// coalescent under a sudden expansion, counted pair by pair from the tips.
std::vector<double> simulated_mean(double t0, double t1, double tau, int n, int samples,
                                   int classes) {
    PopGenetics pop;
    pop.sampleSize = n;
    pop.tree.allocate_tree(n);
    std::vector<double> f(static_cast<std::size_t>(classes), 0.0);
    const int N = 4000000;
    for (int r = 0; r < samples; ++r) {
        pop.simulate_sample_exp(t1 / (2.0 * N), 1000, kMutInfAlleles, 0, 1, 1, 0.33, tau / t1,
                                t0 / t1, N);
        const TTree& t = pop.tree;
        const int L = t.nodes[0].num_sites;
        // The tips' states at the sites where they are not all alike: the
        // others add no difference to any pair.
        std::vector<std::vector<int>> tips(static_cast<std::size_t>(n));
        for (int s = 0; s < L; ++s) {
            bool polymorphic = false;
            for (int i = 1; i < n && !polymorphic; ++i)
                polymorphic = t.nodes[i].state_at(s) != t.nodes[0].state_at(s);
            if (polymorphic)
                for (int i = 0; i < n; ++i)
                    tips[static_cast<std::size_t>(i)].push_back(t.nodes[i].state_at(s));
        }
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j) {
                const std::vector<int>& a = tips[static_cast<std::size_t>(i)];
                const std::vector<int>& b = tips[static_cast<std::size_t>(j)];
                int k = 0;
                for (std::size_t s = 0; s < a.size(); ++s) k += a[s] != b[s];
                if (k < classes) f[static_cast<std::size_t>(k)] += 1;
            }
        TNode::hits.count = 0;
    }
    const double pairs = samples * n * (n - 1) / 2.0;
    for (double& x : f) x /= pairs;
    return f;
}

TEST(ExpansionFits, RecoverTauFromCoalescentSimulations) {
    LogCapture log;
    initialize_ran3(-11);
    // theta0 1, theta1 10, tau 6.
    const std::vector<double> f = simulated_mean(1, 10, 6, 30, 400, 40);
    const std::vector<int> c = model_counts(f, 1e6);
    ann_missmatch fit(observe(c), nullptr);
    fit.init_data(0, 0, 0, 1);
    std::ostringstream doc;
    fit.solve_least_square_rh(doc);
    ASSERT_EQ(fit.failed, 0) << doc.str();
    // 400 genealogies: tau within about three standard errors.
    EXPECT_NEAR(fit.tau, 6, 0.6);
    EXPECT_NEAR(fit.theta0, 1, 0.6);
}

// A fit of 60 pairs of 12 copies drawn from the model, with a genealogy for
// the bootstrap.
struct SmallSample {
    PopGenetics pop;
    std::vector<int> counts;
    MismatchObservation obs;
    SmallSample() {
        std::vector<double> f(20), scratch(60);
        sudden_expansion_freqs(0.5, 30, 4, 20, f.data(), scratch.data());
        counts = model_counts(f, 66);
        obs = observe(counts);
        obs.gene_copies = 12;
        obs.pol_sites = 9;
        pop.sampleSize = 12;
        attach_expansion_simulations(obs, pop);
    }
};

// Mismatch frequencies of the tips, pair by pair over every site; pairs
// with `classes` - 1 or more differences only in the denominator.
std::vector<double> tip_mismatch(const TTree& t, int classes) {
    std::vector<double> y(static_cast<std::size_t>(classes), 0.0);
    const int n = t.size;
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            int k = 0;
            for (int s = 0; s < t.nodes[i].num_sites; ++s)
                k += t.nodes[i].state_at(s) != t.nodes[j].state_at(s);
            if (k < classes - 1) y[static_cast<std::size_t>(k)] += 1;
        }
    for (double& v : y) v /= n * (n - 1) / 2.0;
    return y;
}

TEST(ExpansionFits, ReplicatesAreTheSampleOwnSimulations) {
    // The spatial fitter leaves "glob_res.xl" in the working directory.
    test_support::ScratchDir scratch("expansion");
    ASSERT_TRUE(scratch.enter());
    // From one seed, a bootstrap replicate and the sample's own expansion
    // simulation with the arguments the bootstrap passes (infinite alleles on
    // 400 sites at equal rates, N = 4e6, time tau / theta1, ratio
    // theta0 / theta1 or migration M / 2) give the same distribution.
    LogCapture log;
    const int N = 4000000;
    for (int range = 0; range < 2; ++range) {
        SCOPED_TRACE(range);
        SmallSample s;
        mismatchSpatialExpansion fit(s.obs, nullptr);
        fit.theta0 = 0.5;
        fit.theta1 = 30;
        fit.tau = 4;
        fit.M = 3;
        ASSERT_TRUE(s.pop.tree.allocate_tree(12));
        std::vector<double> y(40, -1.0);
        initialize_ran3(-77);
        TNode::hits.count = 0;
        ASSERT_EQ(range ? fit.simulate_spatial_exp(y.data(), 40) : fit.simulate_miss(y.data(), 40),
                  1);
        EXPECT_EQ(TNode::hits.count, 0);  // emptied for the next sprinkling

        PopGenetics own;
        own.sampleSize = 12;
        ASSERT_TRUE(own.tree.allocate_tree(12));
        initialize_ran3(-77);
        if (range)
            own.simulate_range_exp(30.0 / (2.0 * N), 400, kMutInfAlleles, -1, 1, 1, 0.33, 4 / 30.0,
                                   3 / 2.0, N);
        else
            own.simulate_sample_exp(30.0 / (2.0 * N), 400, kMutInfAlleles, -1, 1, 1, 0.33, 4 / 30.0,
                                    0.5 / 30, N);
        TNode::hits.count = 0;
        EXPECT_GT(own.num_sim_mutations, 0);
        EXPECT_EQ(y, tip_mismatch(own.tree, 40));
    }
    // Without a positive theta1 nothing is simulated.
    SmallSample s;
    ann_missmatch fit(s.obs, nullptr);
    fit.theta1 = 0;
    std::vector<double> y(40, -1.0);
    EXPECT_EQ(fit.simulate_miss(y.data(), 40), 0);
    EXPECT_EQ(y[0], -1.0);
}

TEST(ExpansionFits, BootstrapWithOneSeedGivesTheSameValues) {
    LogCapture log;
    std::vector<double> runs[2];
    for (auto& results : runs) {
        initialize_ran3(-3);
        SmallSample s;
        ann_missmatch fit(s.obs, nullptr);
        fit.init_data(0, 0, 0, 1);
        fit.replicates = 40;
        std::ostringstream doc;
        fit.solve_least_square_rh(doc);
        ASSERT_EQ(fit.failed, 0) << doc.str();
        EXPECT_EQ(fit.kept + fit.left_out, 40);
        results.assign(fit.results, fit.results + 16);
        for (int i = 1; i < 4; i += 2) {
            EXPECT_GE(fit.results[i], 0);
            EXPECT_LE(fit.results[i], 1);
        }
        // Percentiles in order.
        EXPECT_LE(fit.results[4], fit.results[7]);
        EXPECT_LE(fit.results[8], fit.results[11]);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

// Access to the bootstrap of a fitted model.
struct Probe : ann_missmatch {
    using ann_missmatch::ann_missmatch;
    void bootstrap(const double* y, const double* e, std::ostream& out) {
        make_bootstrap(Model::Sudden, y, e, out);
    }
};

TEST(ExpansionFits, ReplicatesThatNeverConvergeAreLeftOutAfterBoundedRedraws) {
    LogCapture log;
    initialize_ran3(-5);
    SmallSample s;
    Probe fit(s.obs, nullptr);
    fit.init_data(0, 0, 0, 1);
    std::vector<double> y(510, 0.0), e(510, 0.0);
    int classes = 0;
    long pairs = 0;
    ASSERT_EQ(fit.read_mismatch_pop(y.data(), classes, pairs), 1);
    for (double& v : y) v /= pairs;
    fit.theta0 = 0.5;
    fit.theta1 = 30;
    fit.tau = 4;
    fit.replicates = 5;
    fit.max_steps = 1;  // no refit can converge in one step
    const double before = settings::global_work_done;
    std::ostringstream doc;
    fit.bootstrap(y.data(), e.data(), doc);
    EXPECT_EQ(fit.kept, 0);
    EXPECT_EQ(fit.left_out, 5);
    EXPECT_EQ(settings::global_work_done - before, 5.0 * (ann_missmatch::kMaxRedraws + 1));
    EXPECT_EQ(fit.results[1], -1);  // P(SSD) not computed
    EXPECT_EQ(fit.results[3], -1);
    EXPECT_EQ(fit.results[4], -1);
    EXPECT_NE(doc.str().find("Replicates left out (no conv.): 5 of 5"), std::string::npos);
}

TEST(ExpansionFits, FailedFitsAreRecordedAsFailed) {
    // The spatial fitter leaves "glob_res.xl" in the working directory.
    test_support::ScratchDir scratch("expansion");
    ASSERT_TRUE(scratch.enter());
    LogCapture log;
    initialize_ran3(-9);
    {
        // No pair at all.
        const std::vector<int> none = {0};
        ann_missmatch fit(observe(none), nullptr);
        std::ostringstream doc;
        fit.solve_least_square_rh(doc);
        EXPECT_EQ(fit.failed, 1);
    }
    {
        // A search without room to converge.
        SmallSample s;
        ann_missmatch fit(s.obs, nullptr);
        fit.init_data(0, 0, 0, 1);
        fit.max_steps = 2;
        std::ostringstream doc;
        fit.solve_least_square_rh(doc);
        EXPECT_EQ(fit.failed, 1);
        EXPECT_EQ(fit.results[0], -1);
        EXPECT_TRUE(log.has("\t\tno convergence after 2 steps"));
    }
    {
        // The failure of the two-size fit stays when the constant-size fit
        // then succeeds on the same object: each reads its own flag.
        SmallSample s;
        mismatchSpatialExpansion fit(s.obs, nullptr);
        fit.init_data(0, 0, 0, 0, 1);
        fit.max_steps = 1;
        std::ostringstream doc;
        fit.solve_least_square_spatial_expansion_4_par(doc);
        EXPECT_EQ(fit.failed, 1);
        EXPECT_NE(doc.str().find("did not converge"), std::string::npos);
    }
}

}  // namespace
