// Correlation of a genetic with a geographic distance matrix.
#include "comparisons/correlmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "core/random.h"

namespace {

// A square matrix from its strict lower triangle, row by row.
void fill(RectMat& m, int n, const std::vector<double>& lower) {
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) m(i, j) = m(j, i) = lower[k++];
}

// Plain Pearson correlation of two lists.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i] / a.size();
        mb += b[i] / b.size();
    }
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

}  // namespace

TEST(CorrelMat, TwoMatricesByHand) {
    // Y = 1 2 3, X1 = 2 4 6: means 2 and 4, SS 2 and 8, Z = 2 + 8 + 18
    RectMat Y(3, 3), X1(3, 3);
    fill(Y, 3, {1, 2, 3});
    fill(X1, 3, {2, 4, 6});
    TCorrelMat c;
    c.compute_correlation(Y, X1);
    EXPECT_EQ(c.meanY, 2);
    EXPECT_EQ(c.SSY, 2);
    EXPECT_EQ(c.SSX1, 8);
    EXPECT_EQ(c.ZY1, 28);
    EXPECT_EQ(c.SPY1, 28 - 3 * 2 * 4);
    EXPECT_DOUBLE_EQ(c.bY1, 4 / 8.0);
    EXPECT_DOUBLE_EQ(c.rY1, 1);
    EXPECT_DOUBLE_EQ(c.R2, 1);

    // No permuted Z exceeds the observed one of two proportional matrices.
    int seed = -31;
    ran3(&seed);
    EXPECT_EQ(c.test_correlation(Y, X1, 12), 12);
    EXPECT_EQ(c.larger[0], 0);
    EXPECT_EQ(c.smaller[0] + c.equal[0], 12);
    EXPECT_DOUBLE_EQ(c.PrY1, 1 - c.smaller[0] / 12.0);
    EXPECT_GT(c.equal[0], 0);  // the identity order is among the 3! orders

    std::ostringstream os, sim;
    c.print_correlations_2sim(os, sim);
    EXPECT_NE(os.str().find("Correlation coefficient (rY1) : 1.000000"), std::string::npos);
    EXPECT_EQ(sim.str(), "\t1");  // in the second stream's own format
    c.PrY1 = 0.25;
    std::ostringstream p, psim;
    c.print_p_values_2sim(p, psim);
    EXPECT_EQ(p.str(), "Significance level: p=0.25 (12 random permutations)");
    EXPECT_EQ(psim.str(), "\tp: 0.25\t");
}

TEST(CorrelMat, ThreeMatricesAgainstPlainCorrelations) {
    const std::vector<double> y = {1, 3, 2, 5, 4, 7}, x1 = {2, 2, 3, 6, 3, 8},
                              x2 = {5, 1, 4, 2, 2, 1};
    RectMat Y(4, 4), X1(4, 4), X2(4, 4);
    fill(Y, 4, y);
    fill(X1, 4, x1);
    fill(X2, 4, x2);
    TCorrelMat c;
    c.compute_correlation(Y, X1, X2);
    const double rY1 = pearson(y, x1), rY2 = pearson(y, x2), r12 = pearson(x1, x2);
    EXPECT_NEAR(c.rY1, rY1, 1e-12);
    EXPECT_NEAR(c.rY2, rY2, 1e-12);
    EXPECT_NEAR(c.r12, r12, 1e-12);
    EXPECT_NEAR(c.rY1_2, (rY1 - r12 * rY2) / std::sqrt((1 - rY2 * rY2) * (1 - r12 * r12)), 1e-12);
    EXPECT_NEAR(c.rY2_1, (rY2 - rY1 * r12) / std::sqrt((1 - rY1 * rY1) * (1 - r12 * r12)), 1e-12);
    const double b1 = (rY1 - r12 * rY2) / (1 - r12 * r12), b2 = (rY2 - r12 * rY1) / (1 - r12 * r12);
    EXPECT_NEAR(c.R2, b1 * b1 + b2 * b2 + 2 * r12 * b1 * b2, 1e-12);

    int seed = -8;
    ran3(&seed);
    EXPECT_EQ(c.test_correlation(Y, X1, X2, 20), 20);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.smaller[k] + c.equal[k] + c.larger[k], 20) << k;
    EXPECT_DOUBLE_EQ(c.PrY2_1, 1 - c.smaller[3] / 20.0);

    // X2 equal to X1: the partial correlations are the simple ones.
    fill(X2, 4, x1);
    c.compute_correlation(Y, X1, X2);
    EXPECT_EQ(c.rY1_2, c.rY1);
    EXPECT_EQ(c.rY2_1, c.rY2);
    std::ostringstream os;
    c.print_correlations(os);
    c.print_p_values(os);
    EXPECT_NE(os.str().find("Partial correlation (rY1_2)"), std::string::npos);
    EXPECT_NE(os.str().find("P(rY2_1 rand >= rY2_1 obs)"), std::string::npos);
}
