// Correlation of a genetic with a geographic distance matrix.
#include "comparisons/correlmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

#include "core/random.h"

namespace {

// A square matrix from its strict lower triangle, row by row.
void fill(RectMat& m, int n, const std::vector<double>& lower) {
    // The values run (1,0), (2,0), (2,1), (3,0) and so on, so lower must hold n * (n - 1) / 2 of
    // them: 3 for n = 3, 6 for n = 4. No bound is checked, and a shorter list would be read past
    // its end. Each value goes to both halves; the diagonal is not written.
    std::size_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < i; ++j) m(i, j) = m(j, i) = lower[k++];
}

// Plain Pearson correlation of two lists.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
    // Both loops run over the length of a, so b must be at least as long, and its mean is right
    // only when the lengths are equal. A list of equal values would make the quotient 0 / 0.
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
    // The sums are not divided by the number of values, since that factor cancels between
    // numerator and denominator.
    return sab / std::sqrt(saa * sbb);
}

// Y = 1 2 3 and X1 = 2 4 6 over the lower triangle, and their correlation.
struct Proportional {
    // The matrices stay members beside the result because test_correlation takes them again after
    // compute_correlation has run on them.
    RectMat Y{3, 3}, X1{3, 3};
    TCorrelMat c;
    Proportional() {
        fill(Y, 3, {1, 2, 3});
        fill(X1, 3, {2, 4, 6});
        c.compute_correlation(Y, X1);
    }
};

}  // namespace

TEST(CorrelMat, TwoMatricesByHand) {
    // Y = 1 2 3, X1 = 2 4 6: means 2 and 4, SS 2 and 8, Z = 2 + 8 + 18
    Proportional m;
    RectMat &Y = m.Y, &X1 = m.X1;
    TCorrelMat& c = m.c;
    // Exact comparison is possible because the sums involved are small whole numbers.
    EXPECT_EQ(c.meanY, 2);
    EXPECT_EQ(c.SSY, 2);
    EXPECT_EQ(c.SSX1, 8);
    EXPECT_EQ(c.ZY1, 28);
    // The sum of products is Z less n times both means: 28 - 24 = 4. The slope is then 4 / SSX1 =
    // 0.5, and the correlation 4 / sqrt(2 * 8) = 1.
    EXPECT_EQ(c.SPY1, 28 - 3 * 2 * 4);
    EXPECT_DOUBLE_EQ(c.bY1, 4 / 8.0);
    EXPECT_DOUBLE_EQ(c.rY1, 1);
    EXPECT_DOUBLE_EQ(c.R2, 1);

    // No permuted Z exceeds the observed one of two proportional matrices.
    int seed = -31;
    // A negative seed restarts the ran3 sequence, which makes the permutations repeatable. The
    // check on equal[0] below relies on that: if the 6 orders are equally likely, 12 draws miss
    // the identity with a chance of (5 / 6)^12, about 0.11, so another seed could fail.
    ran3(&seed);
    EXPECT_EQ(c.test_correlation(Y, X1, 12), 12);
    // Both lists rise together, and a sum of products is largest when its factors are sorted
    // alike. Any other order of the three distances gives less than 28, for example 1 * 4 + 2 * 2
    // + 3 * 6 = 26.
    EXPECT_EQ(c.larger[0], 0);
    EXPECT_EQ(c.smaller[0] + c.equal[0], 12);
    // P is the share of permutations that are not smaller than the observed value, so ties count
    // towards P.
    EXPECT_DOUBLE_EQ(c.PrY1, 1 - c.smaller[0] / 12.0);
    EXPECT_GT(c.equal[0], 0);  // the identity order is among the 3! orders

    std::ostringstream os, sim;
    c.print_correlations_2sim(os, sim);
    EXPECT_NE(os.str().find("Correlation coefficient (rY1) : 1.000000"), std::string::npos);
    EXPECT_EQ(sim.str(), "\t1");  // in the second stream's own format
    // PrY1 is overwritten so that the expected text does not hang on the random draw, while the 12
    // in it still comes from the run above.
    c.PrY1 = 0.25;
    std::ostringstream p, psim;
    c.print_p_values_2sim(p, psim);
    EXPECT_EQ(p.str(), "Significance level: p=0.25 (12 random permutations)");
    EXPECT_EQ(psim.str(), "\tp: 0.25\t");
}

TEST(CorrelMat, ThreeMatricesAgainstPlainCorrelations) {
    // Six values each, the strict lower triangle of a 4 x 4 matrix. The same lists go to pearson
    // and to fill, which keeps the expected values independent of how the class walks a matrix.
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
    // The partial correlation is rebuilt from the three simple ones, taking out the matrix named
    // after the underscore.
    EXPECT_NEAR(c.rY1_2, (rY1 - r12 * rY2) / std::sqrt((1 - rY2 * rY2) * (1 - r12 * r12)), 1e-12);
    EXPECT_NEAR(c.rY2_1, (rY2 - rY1 * r12) / std::sqrt((1 - rY1 * rY1) * (1 - r12 * r12)), 1e-12);
    // These are the standardized regression coefficients. The variance of the fitted values, b1^2
    // + b2^2 + 2 * r12 * b1 * b2, is R2 because Y is scaled to variance 1.
    const double b1 = (rY1 - r12 * rY2) / (1 - r12 * r12), b2 = (rY2 - r12 * rY1) / (1 - r12 * r12);
    EXPECT_NEAR(c.R2, b1 * b1 + b2 * b2 + 2 * r12 * b1 * b2, 1e-12);

    int seed = -8;
    ran3(&seed);
    EXPECT_EQ(c.test_correlation(Y, X1, X2, 20), 20);
    // The counter index follows the order rY1, rY2, rY1_2, rY2_1, so index 3 belongs to PrY2_1
    // below. Each permutation must land in one of the three counters of every statistic.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c.smaller[k] + c.equal[k] + c.larger[k], 20) << k;
    EXPECT_DOUBLE_EQ(c.PrY2_1, 1 - c.smaller[3] / 20.0);

    // X2 equal to X1: the partial correlations are the simple ones.
    fill(X2, 4, x1);
    // Here r12 is 1, so 1 - r12 * r12 is 0 and the formulas used above would divide by zero. The
    // object is reused on purpose: the partial values of the first call must not survive.
    c.compute_correlation(Y, X1, X2);
    EXPECT_EQ(c.rY1_2, c.rY1);
    EXPECT_EQ(c.rY2_1, c.rY2);
    std::ostringstream os;
    c.print_correlations(os);
    c.print_p_values(os);
    EXPECT_NE(os.str().find("Partial correlation (rY1_2)"), std::string::npos);
    EXPECT_NE(os.str().find("P(rY2_1 rand >= rY2_1 obs)"), std::string::npos);
}

// The reports use the Mantel test's words ("(%)", "SP(X1,X1)", "for Mantel
// test") with this class's spacing: 32 columns before the colon, 30 on the
// lines after a blank line.
TEST(CorrelMat, ReportsInTheWordsOfTheMantelTest) {
    // The two-matrix case of TwoMatricesByHand: SP = 28 - 3 * 2 * 4 = 4,
    // bY1 = 4 / 8, rY1 = 4 / sqrt(2 * 8) = 1.
    Proportional m;
    // The counters are set by hand, 3 + 9 = 12, so the P of 0.75 is known without drawing random
    // numbers. larger[0] is left alone and must still print as 0.
    TCorrelMat& two = m.c;
    two.numPerm = 12;
    two.smaller[0] = 3;
    two.equal[0] = 9;
    two.PrY1 = 1 - 3 / 12.0;
    std::ostringstream os2;
    two.print_correlations(os2);
    two.print_p_values(os2);
    EXPECT_EQ(os2.str(),
              "\nMean value Y                    : 2.000000"
              "\nSums of squares Y               : 2.000000"
              "\nMean value X1                   : 4.000000"
              "\nSums of squares X1              : 8.000000"
              "\nZY1                             : 28.000000"
              "\nSum of products (SP(Y,X1))      : 4.000000"
              "\n\nRegression coefficient (bY1)  : 0.500000"
              "\n\nCorrelation coefficient (rY1) : 1.000000"
              "\n\nDetermination of Y by X1(%)   : 1.000000\n\n"
              "\n\nSignificance testing (12 permutations for Mantel test)"
              "\n===================="
              "\n\nP(rY1 rand >= rY1 obs) : 0.750000"
              "\nNo. of smaller rand rY1 : 3"
              "\nNo. of equal rand rY1   : 9"
              "\nNo. of larger rand rY1  : 0\n\n");

    // Three matrices: every value distinct so that a line printing the
    // wrong field shows. Determinations: 0.6^2 + 0.5 * 0.6 * 0.2 = 0.42 and
    // 0.2^2 + 0.06 = 0.10.
    TCorrelMat three;
    // No compute_correlation runs on this object, so the number of matrices has to be set by hand
    // for the X2 lines to appear.
    three.matrixNumber = 3;
    using M = TCorrelMat;
    // Pointers to members let one loop fill the fields. The values need not agree with each other,
    // as the report prints them without recomputing, apart from the two determinations, which come
    // from betaY1, betaY2 and r12.
    const std::pair<double M::*, double> values[] = {
        {&M::meanY, 1},        {&M::SSY, 2},      {&M::meanX1, 3},   {&M::SSX1, 4},
        {&M::meanX2, 5},       {&M::SSX2, 6},     {&M::ZY1, 7},      {&M::ZY2, 8},
        {&M::Z12, 9},          {&M::SPY1, 10},    {&M::SPY2, 11},    {&M::SP12, 12},
        {&M::bY1, 13},         {&M::bY2, 14},     {&M::bY1_2, 15},   {&M::bY2_1, 16},
        {&M::rY1, 0.1},        {&M::rY2, 0.2},    {&M::r12, 0.5},    {&M::rY1_2, 0.3},
        {&M::rY2_1, 0.4},      {&M::betaY1, 0.6}, {&M::betaY2, 0.2}, {&M::R2, 0.7},
        {&M::unexplained, 0.3}};
    // The member access v.first binds before the .* operator, so this assigns to the field of
    // three that the pair names.
    for (const auto& v : values) three.*v.first = v.second;
    three.numPerm = 20;
    const double p[4] = {0.75, 0.5, 0.25, 1};
    // Each statistic adds up to the 20 permutations, for example 5 + 1 + 14, and its P fits its
    // smaller count: 1 - 5 / 20 = 0.75.
    const int smaller[4] = {5, 10, 15, 0}, equal[4] = {1, 2, 3, 4}, larger[4] = {14, 8, 2, 16};
    three.PrY1 = p[0];
    three.PrY2 = p[1];
    three.PrY1_2 = p[2];
    three.PrY2_1 = p[3];
    for (int k = 0; k < 4; ++k) {
        three.smaller[k] = smaller[k];
        three.equal[k] = equal[k];
        three.larger[k] = larger[k];
    }
    std::ostringstream os3;
    three.print_correlations(os3);
    three.print_p_values(os3);
    // The two determinations add up to 0.52 while R2 is 0.7, so the total line is seen to print
    // the field and not their sum.
    EXPECT_EQ(os3.str(),
              "\nMean value Y                    : 1.000000"
              "\nSums of squares Y               : 2.000000"
              "\nMean value X1                   : 3.000000"
              "\nSums of squares X1              : 4.000000"
              "\nMean value X2                   : 5.000000"
              "\nSums of squares X2              : 6.000000"
              "\nZY1                             : 7.000000"
              "\nZY2                             : 8.000000"
              "\nZ12                             : 9.000000"
              "\nSum of products (SP(Y,X1))      : 10.000000"
              "\nSum of products (SP(Y,X2))      : 11.000000"
              "\nSum of products (SP(X1,X1))     : 12.000000"
              "\n\nRegression coefficient (bY1)  : 13.000000"
              "\nRegression coefficient (bY2)    : 14.000000"
              "\nPartial regression (bY1_2)      : 15.000000"
              "\nPartial regression (bY2_1)      : 16.000000"
              "\n\nCorrelation coefficient (rY1) : 0.100000"
              "\nCorrelation coefficient (rY2)   : 0.200000"
              "\nCorrelation coefficient (r12)   : 0.500000"
              "\nPartial correlation (rY1_2)     : 0.300000"
              "\nPartial correlation (rY2_1)     : 0.400000"
              "\n\nDetermination of Y by X1(%)   : 0.420000"
              "\nDetermination of Y by X2(%)     : 0.100000"
              "\nTotal determination of Y (%)    : 0.700000"
              "\nUnexplained variance of Y (%)   : 0.300000\n\n"
              "\n\nSignificance testing (20 permutations for Mantel test)"
              "\n===================="
              "\n\nP(rY1 rand >= rY1 obs) : 0.750000"
              "\nNo. of smaller rand rY1 : 5"
              "\nNo. of equal rand rY1   : 1"
              "\nNo. of larger rand rY1  : 14"
              "\n\nP(rY2 rand >= rY2 obs) : 0.500000"
              "\nNo. of smaller rand rY2 : 10"
              "\nNo. of equal rand rY2   : 2"
              "\nNo. of larger rand rY2  : 8"
              "\n\nP(rY1_2 rand >= rY1_2 obs) : 0.250000"
              "\nNo. of smaller rand rY1_2 : 15"
              "\nNo. of equal rand rY1_2   : 3"
              "\nNo. of larger rand rY1_2  : 2"
              "\n\nP(rY2_1 rand >= rY2_1 obs) : 1.000000"
              "\nNo. of smaller rand rY2_1 : 0"
              "\nNo. of equal rand rY2_1   : 4"
              "\nNo. of larger rand rY2_1  : 16\n\n");
}
