#include "comparisons/matrix_correlation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mc = matrix_correlation;

// Y = X1 + X2 exactly, with X1 and X2 correlated. Over the centred
// elements: SS1 = 2, SS2 = 3, SP12 = 1, so SPY1 = SS1 + SP12 = 3,
// SPY2 = SP12 + SS2 = 4 and SSY = SS1 + 2 SP12 + SS2 = 7.
// The simple slopes (3/2 and 4/3) mix the two effects; the partial ones
// recover them: (3 - 1 * 4/3) / (2 - 1/3) = 1 and (4 - 1 * 3/2) / (3 - 1/2) = 1.
// rY1 = 3 / sqrt(14) = 9 / sqrt(126), rY2 = 4 / sqrt(21), r12 = 1 / sqrt(6):
// the partial correlations are 1 (Y given X2 is X1 given X2), the
// standardised slopes are the partial ones times sqrt(SSx / SSY), and Y is
// wholly determined.
TEST(MatrixCorrelation, PartialCoefficientsRecoverAnExactSum) {
    const double ss1 = 2, ss2 = 3, sp12 = 1, spY1 = 3, spY2 = 4, ssY = 7;
    const double e = 1e-12;
    EXPECT_NEAR(mc::partial_regression(spY1, sp12, spY2 / ss2, ss1, ss2), 1, e);
    EXPECT_NEAR(mc::partial_regression(spY2, sp12, spY1 / ss1, ss2, ss1), 1, e);

    const double rY1 = mc::correlation(spY1, ssY, ss1);
    const double rY2 = mc::correlation(spY2, ssY, ss2);
    const double r12 = mc::correlation(sp12, ss1, ss2);
    EXPECT_NEAR(rY1, 3 / std::sqrt(14.0), e);
    EXPECT_NEAR(rY2, 4 / std::sqrt(21.0), e);
    EXPECT_NEAR(r12, 1 / std::sqrt(6.0), e);
    EXPECT_NEAR(mc::partial_correlation(rY1, rY2, r12), 1, e);
    EXPECT_NEAR(mc::partial_correlation(rY2, rY1, r12), 1, e);

    const mc::Standardised s = mc::standardised(rY1, rY2, r12);
    EXPECT_NEAR(s.betaY1, std::sqrt(2 / 7.0), e);
    EXPECT_NEAR(s.betaY2, std::sqrt(3 / 7.0), e);
    EXPECT_NEAR(s.R2, 1, e);
}
