/*
 * Turns sums taken over matrices into correlation and regression coefficients, and supports a
 * permutation test. permute reorders Y and passes the observed sums of squares to correlation;
 * tally's smaller count is what share_not_smaller turns into a tail share.
 */
#include "comparisons/matrix_correlation.h"

#include <cmath>

namespace matrix_correlation {

double correlation(double sp, double ssa, double ssb) { return sp / std::sqrt(ssa * ssb); }

double partial_correlation(double rab, double rac, double rbc) {
    return (rab - rac * rbc) / std::sqrt((1 - rac * rac) * (1 - rbc * rbc));
}

double partial_regression(double spa, double spab, double bb, double ssa, double ssb) {
    return (spa - spab * bb) / (ssa - spab * spab / ssb);
}

Standardised standardised(double rY1, double rY2, double r12) {
    const double d = 1 - r12 * r12;
    Standardised s;
    // With all three correlations 0.5, d is 0.75, both betas are 1/3 and R2 is 1/3.
    s.betaY1 = (rY1 - r12 * rY2) / d;
    s.betaY2 = (rY2 - r12 * rY1) / d;
    s.R2 = s.betaY1 * s.betaY1 + s.betaY2 * s.betaY2 + 2 * r12 * s.betaY1 * s.betaY2;
    return s;
}

Permuted permute(RectMat& Y, const RectMat& X1, const RectMat& X2, double SSY, double SSX1,
                 double SSX2) {
    Y.permute_index();
    Permuted p;
    double spY1 = 0, spY2 = 0;
    store_products(Y, X1, spY1, p.zY1);
    store_products(Y, X2, spY2, p.zY2);
    p.rY1 = correlation(spY1, SSY, SSX1);
    p.rY2 = correlation(spY2, SSY, SSX2);
    return p;
}

// A NaN on either side fails both comparisons and counts as equal.
void tally(double permuted, double observed, int& smaller, int& equal, int& larger) {
    if (permuted < observed)
        ++smaller;
    else if (permuted > observed)
        ++larger;
    else
        ++equal;
}

// Ties count towards the share: 950 smaller out of 1000 gives 0.05.
double share_not_smaller(int smaller, int permutations) {
    return 1 - static_cast<double>(smaller) / permutations;
}

}  // namespace matrix_correlation
