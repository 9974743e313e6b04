// The fitter without a sample, the global results file of the spatial
// fitter, and the rate-heterogeneity members of the fitter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "demography/mismatchfit.h"
#include "../support/test_support.h"

namespace {

const std::string kHeader =
    "Data file\tTau\tC.I. Tau\tTheta1\tC.I. Theta1\tTheta0\tC.I. Theta0\tP-value\tSignif. "
    "5%\tTau (R-H)\tTheta1 (R-H)\tTheta0 (R-H)\n";

}  // namespace

TEST(GlobalResultsFile, SpatialFitterLeavesItWithItsHeaderOnce) {
    test_support::ScratchDir dir("globres");
    ASSERT_TRUE(dir.enter());
    settings s;
    { mismatchSpatialExpansion first(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
    { mismatchSpatialExpansion second(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
    // A file that exists is left as it is.
    test_support::write_file("glob_res.xl", "earlier rows\n");
    { mismatchSpatialExpansion third(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), "earlier rows\n");
    // The sudden-expansion fitter of a sample writes no such file.
    std::remove("glob_res.xl");
    { ann_missmatch sudden(MismatchObservation(), &s); }
    EXPECT_FALSE(std::filesystem::exists("glob_res.xl"));
}

TEST(GlobalResultsFile, NotWrittenThroughAPlantedLink) {
    test_support::ScratchDir dir("globres_link");
    ASSERT_TRUE(dir.enter());
    test_support::write_file("target.txt", "kept");
    ASSERT_EQ(symlink("target.txt", "glob_res.xl"), 0);
    { ann_missmatch plain; }
    settings s;
    { mismatchSpatialExpansion fit(MismatchObservation(), &s); }
    EXPECT_EQ(test_support::read_file("target.txt"), "kept");
}

TEST(GlobalResultsFile, FitterWithoutSampleOpensItForAppending) {
    test_support::ScratchDir dir("globres_plain");
    ASSERT_TRUE(dir.enter());
    {
        ann_missmatch plain;
        EXPECT_EQ(plain.run_settings, nullptr);
        ASSERT_NE(plain.progress, nullptr);
        EXPECT_TRUE(plain.progress->good());
        EXPECT_EQ(plain.max_classes, 500);
        EXPECT_EQ(plain.failed, 0);
    }
    { ann_missmatch again; }
    EXPECT_EQ(test_support::read_file("glob_res.xl"), kHeader);
}

TEST(RateTables, DistinctSitesHitBinomialAndTrinomial) {
    // Two sites: one mutation hits one; two hit one (same site) or both
    // with 1/2 each; three hit one with 1/4, both with 3/4.
    My_HNum h;
    h.create(2, 4);
    ASSERT_EQ(h.H.size(), 3u);
    EXPECT_EQ(h.H[0], (std::vector<double>{1, 0, 0, 0}));
    EXPECT_EQ(h.H[1], (std::vector<double>{0, 1, 0.5, 0.25}));
    EXPECT_EQ(h.H[2], (std::vector<double>{0, 0, 0.5, 0.75}));
    // Every column of a larger table is a distribution.
    h.create(5, 20);
    for (int j = 0; j < 20; ++j) {
        double sum = 0;
        for (const auto& row : h.H) sum += row[static_cast<std::size_t>(j)];
        EXPECT_NEAR(sum, 1, 1e-12) << j;
    }
    h.delete_H();
    EXPECT_TRUE(h.H.empty());

    Bin_pr b;
    b.create(3, 0.25);
    EXPECT_NEAR(b.P[3][1], 3 * 0.25 * 0.75 * 0.75, 1e-12);  // 27/64
    EXPECT_NEAR(Bin_pr::bin_prob(4, 2, 0.5), 6 / 16.0, 1e-12);
    EXPECT_EQ(Bin_pr::bin_prob(2, 3, 0.5), 0);

    MULT_pr m;
    m.create(2, 0.5, 0.25, 0.25);
    // 3! / (1! 1! 1!) (1/2)(1/4)(1/4) = 6/32
    EXPECT_NEAR(MULT_pr::mult_nom_prob(1, 1, 1, 0.5, 0.25, 0.25), 6 / 32.0, 1e-12);
    // The outcomes of two draws: 1/4 + 1/16 + 1/16 + 2(1/8) + 2(1/8) + 2(1/16) = 1
    double two = 0;
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; i + j <= 2; ++j) two += m.at(i, j, 2 - i - j);
    EXPECT_NEAR(two, 1, 1e-12);
    EXPECT_EQ(m.at(2, 1, 0), 0);  // three draws lie outside the table
}

TEST(RateTables, ReadFromFiles) {
    test_support::ScratchDir dir("htables");
    const std::string d = dir.path() + "/";
    test_support::write_file(d + "H3.txt", "2 3\n0.5 0.25\n0.25\n*\n1 0 0\n* end\n");
    test_support::write_file(d + "named.txt", "1 2\n0.5 0.5\n*\n");
    test_support::write_file(d + "H5.txt", "2 2\n1 0\n*\n0 1\n");
    std::ostringstream msg;
    Ex_HNum t;
    ASSERT_EQ(t.create(3, d, msg), 1);
    EXPECT_EQ(t.H, (std::vector<std::vector<double>>{{0.5, 0.25, 0.25}, {1, 0, 0}}));
    ASSERT_EQ(t.create("named.txt", d, msg), 1);
    ASSERT_EQ(t.columns(), Ex_HNum::kNamedColumns);
    EXPECT_EQ(t.H[0][1], 0.5);
    EXPECT_EQ(t.H[0][2], 0);
    EXPECT_TRUE(msg.str().empty());
    EXPECT_EQ(t.create(4, d, msg), 0);
    EXPECT_EQ(msg.str(), "Hn input data file not found for n=4\n");
    msg.str("");
    EXPECT_EQ(t.create(5, d, msg), 0);
    EXPECT_EQ(msg.str(), "Hn: matrix line separator not found\n");
    EXPECT_EQ(t.rows(), 0);
}

TEST(RateMixture, WeightsTheSuddenExpansionFrequencies) {
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    std::ostringstream* notes = new std::ostringstream;
    fit.progress.reset(notes);
    // Constant size theta = 1: F_k = 1 / 2^(k + 1).
    fit.theta0 = fit.theta1 = 1;
    fit.tau = 1;
    const double y[5] = {0.4, 0.3, 0.2, 0.1, 0};
    EXPECT_EQ(fit.f_S2Rate(y, 5), 10);  // no table yet
    EXPECT_EQ(notes->str(), "The H matrices are not big enough  ");
    // Row 0 all ones: classes 0 .. 15 until F_16 = 2^-17 falls below 1e-5.
    // Other rows: the identity, so the mixture is the plain frequency.
    std::vector<std::vector<double>>& H = fit.h_tables[3].H;
    H.assign(6, std::vector<double>(40, 0.0));
    H[0].assign(40, 1.0);
    for (int i = 1; i < 6; ++i) H[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1;
    EXPECT_NEAR(fit.f_i_exp_2r(0), 1 - std::pow(2.0, -16), 1e-15);
    EXPECT_NEAR(fit.f_i_exp_2r(3), 1 / 16.0, 1e-15);
    EXPECT_EQ(fit.f_i_exp_2r(7), 0);  // no row 7
    // SSD: class 0 takes the mixture of row 0, the others 2^-(k+1).
    const double m0 = 1 - std::pow(2.0, -17);  // cut below 5e-6: classes 0 .. 16
    double want = (m0 - 0.4) * (m0 - 0.4);
    for (int k = 1; k < 5; ++k) want += std::pow(std::pow(2.0, -(k + 1)) - y[k], 2);
    EXPECT_NEAR(fit.f_S2Rate(y, 5), want, 1e-15);

    double e[3];
    std::ostringstream xl;
    fit.make_xl_file(xl, e, 3);
    EXPECT_EQ(xl.str(), "Estimated parameters:\nTau=\t1\nTheta0=\t1\nTheta1=\t1\n");
    EXPECT_NEAR(e[1], 1 / 4.0, 1e-15);
    // Mean over classes 0 .. n - 2: 0(0.1) + 1(0.2) + 2(0.3)
    const double x[4] = {0, 1, 2, 3}, f[4] = {0.1, 0.2, 0.3, 0.4};
    EXPECT_NEAR(fit.calc_mean_mssm(x, f, 4), 0.8, 1e-15);
    // Harpending: (0.1^2 + 0.1^2 + 0.1^2 + 0.4^2) over a squared sum of 1
    EXPECT_NEAR(fit.compute_raggedness_index(x, f, 4), 0.19, 1e-12);
    const double a = 1;
    EXPECT_EQ(ann_missmatch::conj_grad(&a, 2, 3, 4, 5), 15);
    EXPECT_EQ(ann_missmatch::conj_grad(nullptr, 2, 3, 4, 5), 0);
}

TEST(RateMixture, SearchFromTheOptimumConvergesThere) {
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    std::ostringstream* notes = new std::ostringstream;
    fit.progress.reset(notes);
    // Identity table: the mixture is the sudden expansion itself.
    std::vector<std::vector<double>>& H = fit.h_tables[3].H;
    H.assign(30, std::vector<double>(30, 0.0));
    for (int i = 0; i < 30; ++i) H[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1;
    fit.theta0 = 1;
    fit.theta1 = 5;
    fit.tau = 3;
    double y[12];
    for (int k = 0; k < 12; ++k) y[k] = fit.f_i_exp(k);
    EXPECT_EQ(fit.hook_jeeves(y, 12, 2000, 0.001), 1) << notes->str();
    EXPECT_NEAR(fit.theta0, 1, 0.05);
    EXPECT_NEAR(fit.tau, 3, 0.05);
    EXPECT_LT(fit.final_ssd, 1e-8);
    EXPECT_EQ(notes->str().rfind("Solving least squares ...\nStep:", 0), 0u);
    EXPECT_NE(notes->str().find("steps done."), std::string::npos);
    // The closing note counts the steps listed: "1/2000 ... k/2000 ok! k".
    std::istringstream words(notes->str().substr(notes->str().find("Step:") + 5));
    std::string word, last;
    while (words >> word && word != "ok!") last = word;
    int done = -1;
    words >> done;
    EXPECT_EQ(last, std::to_string(done) + "/2000");
}

namespace {

// A fitter whose mixture is the sudden expansion itself (identity table of
// `classes` rows), its progress on a string.
struct IdentityMixture {
    settings s;
    ann_missmatch fit{MismatchObservation(), &s};
    std::ostringstream* notes = new std::ostringstream;
    explicit IdentityMixture(int classes) {
        fit.progress.reset(notes);
        auto& H = fit.h_tables[3].H;
        const std::size_t n = static_cast<std::size_t>(classes);
        H.assign(n, std::vector<double>(n, 0.0));
        for (std::size_t i = 0; i < n; ++i) H[i][i] = 1;
    }
    void start(double t0, double t1, double tau) {
        fit.theta0 = t0;
        fit.theta1 = t1;
        fit.tau = tau;
    }
};

}  // namespace

TEST(RateMixture, SearchCouplesTheSizesAndCapsTheta1) {
    // One iteration from (theta0, theta1, tau); NaN: not checked.
    const double any = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> y;
        double t0, t1, tau;
        double want0, want1, wantTau;
    };
    // Expected frequencies at (1, 1.5, 3): the start is the exact fit.
    IdentityMixture model(12);
    model.start(1, 1.5, 3);
    std::vector<double> exact(12);
    for (int k = 0; k < 12; ++k) exact[static_cast<std::size_t>(k)] = model.fit.f_i_exp(k);
    const Case cases[] = {
        // Trial theta1 = 5 - 10 = -5 lies below theta0, which goes along;
        // the floor puts both at 1e-7, a constant size that fits (1, 0, 0)
        // to (1e-7)^2 (theta1 = 15 moved away from it). No trial of theta0
        // or tau improves on that (tau is idle while theta0 = theta1).
        {"theta1 below theta0 takes it along", {1, 0, 0}, 1, 5, 3, 1e-7, 1e-7, 3},
        // SSD 0 at the start: every trial is undone. Trial theta0 = 1.9
        // raised theta1 from 1.5 and trial theta1 = -8.5 lowered theta0;
        // undoing them puts both back.
        {"an undone trial restores both sizes", exact, 1, 1.5, 3, 1, 1.5, 3},
        // theta1 stays near 2e5 (moves of 10 at most) and is reported at
        // the cap.
        {"theta1 above 99999 is capped", {0.5, 0.25, 0.125}, 1, 2e5, 3, any, 99999, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IdentityMixture m(12);
        m.start(c.t0, c.t1, c.tau);
        m.fit.hook_jeeves(c.y.data(), static_cast<int>(c.y.size()), 1, 0.001);
        EXPECT_EQ(m.notes->str(),
                  "Solving least squares ...\nStep:1/1  no convergence after 1 steps\n");
        if (!std::isnan(c.want0)) {
            EXPECT_EQ(m.fit.theta0, c.want0);
        }
        EXPECT_EQ(m.fit.theta1, c.want1);
        if (!std::isnan(c.wantTau)) {
            EXPECT_EQ(m.fit.tau, c.wantTau);
        }
    }
}

TEST(RateMixture, SearchStopsWhenAStepRunsAway) {
    // Constant size 5e4 against y = F(1): every trial that lowers a size
    // helps. theta1 falls by 10, 40, 160, 640, 2560 (each time taking theta0
    // along); its step then exceeds 1e4 (10 * 4^5 = 10240) and theta1 is
    // held at 99999. theta0's own step 0.9 quadruples on each of its falls:
    // after the 7th, in the 7th iteration, 0.9 * 4^7 = 14746 > 1e4 (after
    // the 6th 3686) and the search stops, 6 iterations done, unconverged.
    IdentityMixture m(12);
    m.start(5e4, 5e4, 3);
    const double y[3] = {0.5, 0.25, 0.125};
    EXPECT_EQ(m.fit.hook_jeeves(y, 3, 2000, 0.001), 0);
    EXPECT_EQ(m.notes->str(),
              "Solving least squares ...\nStep:1/2000 2/2000 3/2000 4/2000 5/2000 6/2000  no "
              "convergence after 6 steps\n");
    EXPECT_EQ(m.fit.no_convergence, 1);
    EXPECT_EQ(m.fit.theta1, 99999);
    // theta0's own falls alone: 0.9 (1 + 4 + ... + 4^6) = 0.9 * 5461 = 4915
    // (a little less: the factor is 1 / 0.2500005).
    EXPECT_LT(m.fit.theta0, 5e4 - 4900);
}

TEST(RateMixture, PlotOfTheSsdOverAGrid) {
    test_support::ScratchDir dir("plot_fs");
    ASSERT_TRUE(dir.enter());
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    fit.theta0 = 2;
    fit.theta1 = 3;
    fit.tau = 4;
    const double y[3] = {0.5, 0.3, 0.2};
    fit.plot_fS(y, 3);
    EXPECT_EQ(fit.theta0, 2);
    EXPECT_EQ(fit.theta1, 3);
    EXPECT_EQ(fit.tau, 4);
    const auto lines = test_support::split_lines(test_support::read_file("plot_out.xl"));
    // Per tau: its line, an empty line, 400 grid lines.
    ASSERT_EQ(lines.size(), 20u * 402);
    EXPECT_EQ(lines[0], "tau=\t0.4");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("0.05\t0.05\t", 0), 0u);
    EXPECT_EQ(lines[402], "tau=\t0.8");
}

TEST(RateMixture, WorkVectorsUntilTheThreshold) {
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    std::ostringstream* notes = new std::ostringstream;
    fit.progress.reset(notes);
    fit.theta0 = fit.theta1 = 1;  // F_k = 2^-(k + 1)
    fit.tau = 1;
    // 2^-(k + 1) >= 0.01 for k = 0 .. 5 (1/64); 1/128 is below.
    EXPECT_EQ(fit.init_f_i_exp_vect(0.01, 50), 6);
    EXPECT_EQ(fit.work_vectors[2][5], 1 / 64.0);
    EXPECT_EQ(fit.work_vectors[2][6], 0);
    EXPECT_EQ(fit.work_vectors[0][7], 1 / 256.0);
    EXPECT_TRUE(notes->str().empty());
    // Four classes all above the threshold: the vector is too short.
    EXPECT_EQ(fit.init_f_i_exp_vect(0.01, 4), 4);
    EXPECT_EQ(notes->str(), "Watterson vector too small");
}

TEST(RateTables, ClassesOfRatesCombined) {
    auto table = [](int n, int cols) {
        My_HNum h;
        h.create(n, cols);
        Ex_HNum t;
        t.H = h.H;
        return t;
    };
    std::ostringstream msg;
    // One site in each class, a mutation in either with 1/2: two mutations
    // hit one site (both in one class, 1/4 + 1/4) or both sites (1/2).
    Ex_HNum two;
    ASSERT_EQ(two.create(table(1, 4), table(1, 4), 0.5, msg), 1);
    ASSERT_EQ(two.rows(), 3);
    EXPECT_NEAR(two.H[1][1], 1, 1e-12);
    EXPECT_NEAR(two.H[1][2], 0.5, 1e-12);
    EXPECT_NEAR(two.H[2][2], 0.5, 1e-12);
    // All mutations in the first class: its own table.
    ASSERT_EQ(two.create(table(2, 6), table(3, 6), 1.0, msg), 1);
    const Ex_HNum a = table(2, 6);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(two.H[i][j], a.H[i][j], 1e-12) << i << j;
    // Every column of the combinations is a distribution.
    Ex_HNum three;
    ASSERT_EQ(two.create(table(2, 8), table(3, 8), 0.3, msg), 1);
    ASSERT_EQ(three.create(table(2, 8), table(3, 8), table(1, 8), 0.2, 0.5, 0.3, msg), 1);
    for (const Ex_HNum* t : {&two, &three})
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (const auto& row : t->H) sum += row[static_cast<std::size_t>(j)];
            EXPECT_NEAR(sum, 1, 1e-12) << j;
        }
    EXPECT_TRUE(msg.str().empty());
    EXPECT_EQ(two.create(a, a, 1.5, msg), 0);
    EXPECT_EQ(msg.str(), "BinProb: index out of range (1.5)\n");
    msg.str("");
    EXPECT_EQ(three.create(a, a, a, 0.5, 0.5, 0.5, msg), 0);
    EXPECT_EQ(msg.str(), "Error in three rate function\n");
}

TEST(RateModels, TwoRateDriverBuildsTheTableFitsAndReports) {
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    std::ostringstream* notes = new std::ostringstream;
    fit.progress.reset(notes);
    // One site per rate class: no mutation hits no site, any number of
    // mutations hit exactly one.
    for (int t = 0; t < 2; ++t) fit.h_tables[t].H = {{1, 0, 0}, {0, 1, 1}};
    fit.rate_m1 = 0.25;
    fit.theta0 = fit.theta1 = fit.tau = 1;
    std::istringstream in("8 5 1");
    std::ostringstream out;
    fit.solve_least_square(in, out, 2);

    // Combined table, column j = mutations split binomially (p = 0.25):
    // j = 0: H[0][0] = 1; j = 1: one site either way, H[1][1] = 0.75 + 0.25;
    // j = 2: both in one class 0.75^2 + 0.25^2 = 0.625 (one site),
    //        one in each 2 * 0.25 * 0.75 = 0.375 (two sites).
    const std::vector<std::vector<double>>& H = fit.h_tables[3].H;
    ASSERT_EQ(H.size(), 3u);
    EXPECT_NEAR(H[0][0], 1, 1e-15);
    EXPECT_NEAR(H[1][1], 1, 1e-15);
    EXPECT_NEAR(H[1][2], 0.625, 1e-15);
    EXPECT_NEAR(H[2][2], 0.375, 1e-15);
    EXPECT_EQ(H[0][1] + H[0][2] + H[2][1], 0);

    // Start: theta0 = theta1 = 1, F_k = 2^-(k + 1) = 1/2, 1/4, 1/8.
    // Mixture: class 0 = 1/2; class 1 = 1/4 + 0.625/8 = 21/64;
    // class 2 = 0.375/8 = 3/64. Observed 8/14, 5/14, 1/14.
    // SSD = (1/14)^2 + (21/64 - 5/14)^2 + (3/64 - 1/14)^2
    //     = (1024 + 169 + 121) / 200704 = 0.0065469547 -> "0.00654695".
    const std::string head =
        "\nBuilding the two-rate matrix with:\n\t m1:\t0.25\n\t m2:\t0.75\n"
        "We used the 2-rate model\nInitial parameter values:\n"
        "\t Tau:\t1\n\t Theta0:\t1\n\t Theta1:\t1\n\t SSD:\t0.00654695\nAfter estimation:\n";
    EXPECT_EQ(out.str().substr(0, head.size()), head);
    // The search only keeps improvements.
    EXPECT_LT(fit.final_ssd, 1314.0 / 200704);
    EXPECT_GE(fit.theta1, fit.theta0);
    // The observed frequencies close the report, one class per row.
    EXPECT_NE(out.str().find("Estimated parameters:\n"), std::string::npos);
    EXPECT_NE(out.str().find("\n0\t0.571429\t"), std::string::npos);
    EXPECT_NE(out.str().find("\n1\t0.357143\t"), std::string::npos);
    EXPECT_NE(out.str().find("\n2\t0.0714286\t"), std::string::npos);
    EXPECT_EQ(notes->str().rfind("Solving least squares ...\nStep:", 0), 0u);

    // Other numbers of rates are refused before anything is read or fitted.
    for (int k : {1, 5}) {
        std::istringstream again("8 5 1");
        std::ostringstream refused;
        EXPECT_EQ(fit.solve_least_square(again, refused, k), 0);
        EXPECT_EQ(refused.str(), "Error in rate model: " + std::to_string(k) + " rates\n");
        EXPECT_EQ(again.tellg(), 0);
    }
}

TEST(RateModels, FourRateDriverMixesAllFourTables) {
    settings s;
    ann_missmatch fit(MismatchObservation(), &s);
    fit.progress.reset(new std::ostringstream);
    // One site per class again. Two mutations hit one site when both fall
    // into one class: 0.1^2 + 0.2^2 + 0.3^2 + 0.4^2 = 0.3; two sites 0.7.
    const std::vector<std::vector<double>> oneSite = {{1, 0, 0}, {0, 1, 1}};
    for (Ex_HNum& t : fit.h_tables) t.H = oneSite;
    fit.rate_m1 = 0.1;
    fit.rate_m2 = 0.2;
    fit.rate_m3 = 0.3;
    Ex_HNum mixed;
    std::ostringstream msg;
    ASSERT_EQ(mixed.create(fit.h_tables[0], fit.h_tables[1], fit.h_tables[2], fit.h_tables[3], 0.1,
                           0.2, 0.3, 0.4, msg),
              1);
    const std::vector<std::vector<double>>& H = mixed.H;
    ASSERT_EQ(H.size(), 5u);  // 0 to 4 sites
    EXPECT_NEAR(H[0][0], 1, 1e-15);
    EXPECT_NEAR(H[1][1], 1, 1e-15);
    EXPECT_NEAR(H[1][2], 0.3, 1e-15);
    EXPECT_NEAR(H[2][2], 0.7, 1e-15);
    for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(H[3][j] + H[4][j], 0) << j;

    // The driver fits on that mixture. Start theta0 = theta1 = 1: F_k = 1/2,
    // 1/4, 1/8; classes 1/2, 1/4 + 0.3/8 = 23/80, 0.7/8 = 7/80 against 8/14,
    // 5/14, 1/14: SSD = ((-40)^2 + (-39)^2 + 9^2) / 560^2 = 3202 / 313600.
    auto run = [&fit](std::ostringstream& out) {
        fit.theta0 = fit.theta1 = fit.tau = 1;
        std::istringstream in("8 5 1");
        return fit.solve_least_square(in, out, 4);
    };
    std::ostringstream out;
    run(out);
    EXPECT_EQ(out.str().rfind("\nBuilding the four-rate matrix with:\n\t m1:\t0.1\n\t m2:\t0.2\n"
                              "\t m3:\t0.3\n\t m4:\t0.4\nWe used the 4-rate model\n"
                              "Initial parameter values:\n\t Tau:\t1\n\t Theta0:\t1\n\t Theta1:\t1"
                              "\n\t SSD:\t0.0102105\n",
                              0),
              0u)
        << out.str();
    // The fourth class's table is an input: it is as it was, and the same
    // call again gives the same mixture and fit.
    EXPECT_EQ(fit.h_tables[3].H, oneSite);
    const double fitted[3] = {fit.theta0, fit.theta1, fit.tau};
    std::ostringstream again;
    run(again);
    EXPECT_EQ(again.str(), out.str());
    EXPECT_EQ(fit.theta0, fitted[0]);
    EXPECT_EQ(fit.theta1, fitted[1]);
    EXPECT_EQ(fit.tau, fitted[2]);
    EXPECT_EQ(fit.h_tables[3].H, oneSite);

    // Every weight on the fourth class: its own table stays.
    for (Ex_HNum& t : fit.h_tables) t.H = {{1, 0, 0}, {0, 1, 1}};
    fit.h_tables[3].H = {{1, 0.5, 0.25}, {0, 0.5, 0.75}};
    fit.rate_m1 = fit.rate_m2 = fit.rate_m3 = 0;
    std::istringstream input("8 5 1");
    std::ostringstream alone;
    fit.solve_least_square(input, alone, 4);
    ASSERT_GE(fit.h_tables[3].H.size(), 2u);
    EXPECT_NEAR(fit.h_tables[3].H[0][1], 0.5, 1e-15);
    EXPECT_NEAR(fit.h_tables[3].H[1][2], 0.75, 1e-15);

    // Weights over 1 leave no share for the fourth class.
    fit.rate_m1 = 0.5;
    fit.rate_m2 = 0.4;
    fit.rate_m3 = 0.3;
    std::istringstream third("8 5 1");
    std::ostringstream refused;
    EXPECT_EQ(fit.solve_least_square(third, refused, 4), 0);
    EXPECT_NE(refused.str().find("Error in four rate function\n"), std::string::npos);
    EXPECT_EQ(refused.str().find("We used"), std::string::npos);
}
