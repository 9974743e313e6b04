// Gene diversity, the theta estimators and the Ewens sampling distribution,
// against hand-computed values and independent formulas.
#include "population/popgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr double kNotComputable = 3.4028234663852886e38;

// A sample of the given haplotype counts (definitions are not needed).
void fill(PopGenetics& p, std::initializer_list<int> counts) {
    double n = 0;
    for (int c : counts) {
        p.haplotypeEntries.Add(new PHaploDef(nullptr, c));
        n += c;
    }
    p.sampleSize = n;
    p.dataLineCount = static_cast<int>(counts.size());
}

// Unsigned Stirling numbers of the first kind by their own recurrence
// |s(m+1, j)| = m |s(m, j)| + |s(m, j-1)|.
std::vector<std::vector<double>> stirling(int n) {
    std::vector<std::vector<double>> s(n + 1, std::vector<double>(n + 1, 0));
    s[0][0] = 1;
    for (int m = 0; m < n; ++m)
        for (int j = 1; j <= m + 1; ++j) s[m + 1][j] = m * s[m][j] + s[m][j - 1];
    return s;
}

// P(K = k) = |s(n, k)| theta^k / (theta (theta+1) ... (theta+n-1)).
double ewens_exact(int k, int n, double theta) {
    const auto s = stirling(n);
    double rising = 1;
    for (int i = 0; i < n; ++i) rising *= theta + i;
    return s[n][k] * std::pow(theta, k) / rising;
}

double expected_alleles(double theta, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += theta / (theta + i);
    return e;
}

}  // namespace

TEST(Diversity, GeneDiversityAndItsDeviation) {
    // Counts 3 and 2: sum p^2 = .52, H = 5/4 * .48 = .6; sum p^3 = .28,
    // V = 2/20 * (2*3*(.28 - .2704) + .52 - .2704) = .03072.
    PopGenetics p;
    fill(p, {3, 2});
    EXPECT_DOUBLE_EQ(*p.calc_sample_homozygosity(), 0.4);
    EXPECT_DOUBLE_EQ(p.gene_diversity, 0.6);
    EXPECT_DOUBLE_EQ(p.hapl_freq_sq_sum, 0.52);
    EXPECT_NEAR(*p.calc_sample_sd_heterozygosity(), std::sqrt(0.03072), 1e-12);
    EXPECT_DOUBLE_EQ(*p.calc_F(), 0.52);
}

TEST(Diversity, AllDifferentAndSingleCopy) {
    PopGenetics all;
    fill(all, {1, 1, 1});
    all.calc_sample_homozygosity();
    EXPECT_EQ(all.gene_diversity, 1);
    EXPECT_EQ(all.homozygosity, 0);

    // One gene copy is also "all different", but has no diversity.
    PopGenetics one;
    fill(one, {1});
    one.calc_sample_homozygosity();
    EXPECT_EQ(one.gene_diversity, 0);
    EXPECT_EQ(one.homozygosity, 1);
    EXPECT_EQ(*one.calc_sample_sd_heterozygosity(), 0);
}

TEST(Theta, SegregatingSitesAndPairwiseDifferences) {
    PopGenetics p;
    fill(p, {3, 2});
    // n = 5, S = 4: a1 = 25/12, a2 = 205/144, theta = 48/25,
    // V = (4 a1^2 + 16 a2) / (a1^2 (a1^2 + a2)) = 832320 / 518750.
    p.calc_theta_S(5, 4);
    EXPECT_NEAR(p.theta_S, 1.92, 1e-12);
    EXPECT_NEAR(p.theta_S_sd, std::sqrt(832320.0 / 518750.0), 1e-12);
    // pi = 2.4: V = 2.4*6/12 + 5.76*2*33/180 = 1.2 + 2.112.
    p.calc_theta_pi(2.4);
    EXPECT_DOUBLE_EQ(p.theta_pi, 2.4);
    EXPECT_NEAR(p.theta_pi_sd, std::sqrt(3.312), 1e-12);

    PopGenetics one;
    fill(one, {1});
    one.calc_theta_S(1, 3);
    one.calc_theta_pi(1.5);
    EXPECT_EQ(one.theta_S, 0);
    EXPECT_EQ(one.theta_S_sd, 0);
    EXPECT_EQ(one.theta_pi, 0);
    EXPECT_EQ(one.theta_pi_sd, 0);
}

TEST(Theta, FromHomozygosity) {
    PopGenetics mono;
    fill(mono, {4});
    mono.calc_theta_Hom();
    EXPECT_EQ(mono.theta_H, 0);
    EXPECT_EQ(mono.theta_H_sd, 0);

    PopGenetics all;
    fill(all, {1, 1, 1, 1});
    all.calc_theta_Hom();
    EXPECT_EQ(all.theta_H, kNotComputable);

    // Hom = .4: theta solves F(theta) = 1/.4 - 1 = 1.5, and its s.d. is
    // sd(H) / (Hom^2 F'(theta)) with F' taken numerically here.
    auto F = [](double x) { return x * (1 + 2 * (x + 1) / ((x + 2) * (x + 3))); };
    for (auto counts : {std::initializer_list<int>{3, 2}, {10, 5, 3, 1, 1}, {30, 1, 1}}) {
        PopGenetics p;
        fill(p, counts);
        p.calc_theta_Hom();
        const double hom = p.homozygosity;
        const double t = p.theta_H;
        ASSERT_GT(t, 0);
        EXPECT_NEAR(F(t), 1 / hom - 1, 1e-6);
        const double h = 1e-6;
        const double slope = (F(t + h) - F(t - h)) / (2 * h);
        PopGenetics q;
        fill(q, counts);
        const double sd_h = *q.calc_sample_sd_heterozygosity();
        EXPECT_NEAR(p.theta_H_sd, sd_h / (hom * hom * slope), 1e-6);
    }
}

TEST(Ewens, BNumbersAreScaledStirlingNumbers) {
    PopGenetics::BMat.re_allocate_matrix(0, 0);
    PopGenetics::_B_num_exist = 0;
    ASSERT_EQ(PopGenetics::get_B_num_mat(), 1);
    EXPECT_EQ(PopGenetics::BMat.nrows, 200);
    EXPECT_EQ(PopGenetics::BMat.ncols, 80);
    ASSERT_EQ(PopGenetics::get_B_num_mat(), 1);
    const BnumMat& b = PopGenetics::BMat;
    ASSERT_GE(b.nrows, 6);
    // Row 6 of |s|: 120 274 225 85 15 1; B(6, j) = |s(6, j)| j! / 720.
    const double s6[] = {120, 274, 225, 85, 15, 1};
    double fact = 1;
    for (int j = 1; j <= 6; ++j) {
        fact *= j;
        EXPECT_NEAR(b.rows[5][j - 1], s6[j - 1] * fact / 720, 1e-12) << j;
    }
}

TEST(Ewens, ProbabilitiesAgainstStirlingNumbers) {
    PopGenetics p;
    for (double theta : {0.3, 1.0, 4.5}) {
        double total = 0;
        double below = 0;
        for (int k = 1; k <= 6; ++k) {
            const double exact = ewens_exact(k, 6, theta);
            EXPECT_NEAR(p.proba_exactly_k(k, 6, theta), exact, 1e-10) << k << " " << theta;
            EXPECT_NEAR(p.proba_less_than_k(k, 6, theta), below, 1e-10) << k << " " << theta;
            below += exact;
            total += p.proba_exactly_k(k, 6, theta);
        }
        EXPECT_NEAR(total, 1, 1e-10);
        EXPECT_EQ(p.proba_exactly_k(7, 6, theta), 0);
    }
    EXPECT_EQ(p.proba_exactly_k(2, 6, 20000), 0);
    EXPECT_EQ(p.proba_less_than_k(3, 6, 20000), 0);
    EXPECT_EQ(p.proba_exactly_k(1, 6, 0), 1);
    EXPECT_EQ(p.proba_exactly_k(2, 6, 0), 0);
    // E[k] at theta = 1 in 4 copies: 1 + 1/2 + 1/3 + 1/4.
    EXPECT_DOUBLE_EQ(p.k_est(1, 4), 25.0 / 12);
    EXPECT_DOUBLE_EQ(p.exp_num_alleles, 25.0 / 12);
    EXPECT_EQ(p.k_est(0, 4), 1);
}

TEST(Ewens, LargeSampleProbabilitiesStayFinite) {
    // Terms of the sum overflow a double here unless taken in logs.
    PopGenetics p;
    const double q = p.proba_less_than_k(40, 3000, 5.0);
    const double e = p.proba_exactly_k(40, 3000, 5.0);
    EXPECT_TRUE(q >= 0 && q <= 1);
    EXPECT_TRUE(e >= 0 && e <= 1);
    // Far above the mean (about 41), nearly all the mass is below k.
    EXPECT_GT(p.proba_less_than_k(120, 3000, 5.0), 0.999);
}

TEST(Theta, FromNumberOfAlleles) {
    PopGenetics p;
    p.calc_theta_k(10, 1, 0.05);
    EXPECT_EQ(p.theta_k, 0);
    EXPECT_EQ(p.theta_k_low, 0);
    EXPECT_EQ(p.theta_k_high, 0);

    const int n = 10;
    const int k = 4;
    p.calc_theta_k(n, k, 0.05);
    EXPECT_NEAR(expected_alleles(p.theta_k, n), k, 1e-6);
    // The limits solve P(K < k | high) = .025 and P(K <= k | low) = .975.
    double less_hi = 0;
    double at_most_lo = 0;
    for (int j = 1; j <= k; ++j) {
        if (j < k) less_hi += ewens_exact(j, n, p.theta_k_high);
        at_most_lo += ewens_exact(j, n, p.theta_k_low);
    }
    EXPECT_NEAR(less_hi, 0.025, 1e-6);
    EXPECT_NEAR(at_most_lo, 0.975, 1e-6);
    EXPECT_LT(p.theta_k_low, p.theta_k);
    EXPECT_GT(p.theta_k_high, p.theta_k);

    // Too large for the table: estimated, but no interval.
    p.calc_theta_k(5000, 50, 0.05);
    EXPECT_NEAR(expected_alleles(p.theta_k, 5000), 50, 1e-6);
    EXPECT_EQ(p.theta_k_low, 0);
    EXPECT_EQ(p.theta_k_high, 1e8);

    // Every copy different: no finite estimate.
    p.calc_theta_k(6, 6, 0.05);
    EXPECT_EQ(p.theta_k, kNotComputable);
    EXPECT_EQ(p.theta_k_low, 0);
    EXPECT_EQ(p.theta_k_high, 1e8);
}

TEST(Theta, IntervalForManyAlleles) {
    // B numbers of 3000 copies overflow a double beyond about 340 alleles;
    // the limits are checked against the distribution of K built copy by
    // copy: P_{m+1}(j) = P_m(j) m/(theta+m) + P_m(j-1) theta/(theta+m).
    auto distribution = [](int n, double theta, int kmax) {
        std::vector<double> p(kmax + 2, 0);
        p[1] = 1;
        for (int m = 1; m < n; ++m)
            for (int j = std::min(m + 1, kmax + 1); j >= 1; --j)
                p[j] = p[j] * m / (theta + m) + p[j - 1] * theta / (theta + m);
        return p;
    };
    const int n = 3000;
    const int k = 600;
    PopGenetics p;
    p.calc_theta_k(n, k, 0.05);
    EXPECT_NEAR(expected_alleles(p.theta_k, n), k, 1e-6);
    const auto hi = distribution(n, p.theta_k_high, k);
    const auto lo = distribution(n, p.theta_k_low, k);
    double less_hi = 0;
    double at_most_lo = 0;
    for (int j = 1; j <= k; ++j) {
        if (j < k) less_hi += hi[j];
        at_most_lo += lo[j];
    }
    EXPECT_NEAR(less_hi, 0.025, 1e-6);
    EXPECT_NEAR(at_most_lo, 0.975, 1e-6);
}
