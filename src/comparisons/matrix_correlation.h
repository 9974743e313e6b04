// Correlation of square matrices over their strict lower triangles: the
// sums a matrix-correlation analysis starts from, the coefficients built on
// them and the counting of a permutation test. The Mantel test and
// TCorrelMat both compute with these, so that their numbers come from one
// set of formulas.
#ifndef PELLISTRAD_COMPARISONS_MATRIX_CORRELATION_H
#define PELLISTRAD_COMPARISONS_MATRIX_CORRELATION_H

#include "core/recmat.h"

namespace matrix_correlation {

// Mean and sum of squares of m (which keeps the mean for a sum of products).
inline void store_moments(RectMat& m, double& mean, double& ss) {
    ss = m.compute_SSX();
    mean = m.mean;
}

// Centred sum of products of a (in its index order) with b, and its Z value.
inline void store_products(RectMat& a, const RectMat& b, double& sp, double& z) {
    sp = a.sum_of_products(b);
    z = a.z;
}

// Sets the indexes to the identity and stores in stats (a record with the
// fields meanY, SSY, meanX1, SSX1, SPY1 and ZY1) the means and sums of
// squares of Y and X1, then their sum of products and Z value.
template <class Stats>
void store_sums(Stats& stats, RectMat& Y, RectMat& X1) {
    Y.create_index();
    X1.create_index();
    store_moments(Y, stats.meanY, stats.SSY);
    store_moments(X1, stats.meanX1, stats.SSX1);
    store_products(Y, X1, stats.SPY1, stats.ZY1);
}

// The same for Y, X1 and X2 (the record also has meanX2, SSX2, SPY2, ZY2,
// SP12 and Z12): sums of products of (Y, X1), (Y, X2) and (X1, X2).
template <class Stats>
void store_sums(Stats& stats, RectMat& Y, RectMat& X1, RectMat& X2) {
    Y.create_index();
    X1.create_index();
    X2.create_index();
    store_moments(Y, stats.meanY, stats.SSY);
    store_moments(X1, stats.meanX1, stats.SSX1);
    store_moments(X2, stats.meanX2, stats.SSX2);
    store_products(Y, X1, stats.SPY1, stats.ZY1);
    store_products(Y, X2, stats.SPY2, stats.ZY2);
    store_products(X1, X2, stats.SP12, stats.Z12);
}

// Correlation of a and b from their sum of products and sums of squares.
double correlation(double sp, double ssa, double ssb);

// Partial correlation of a and b given c, from the simple correlations;
// no guard: |rac| or |rbc| of 1 divides by 0.
double partial_correlation(double rab, double rac, double rbc);

// Partial regression coefficient of Y on a given b: spa is the sum of
// products of Y with a, spab that of a with b, bb the simple slope of Y on
// b, ssa and ssb the sums of squares of a and b.
double partial_regression(double spa, double spab, double bb, double ssa, double ssb);

// Standardised partial regression coefficients of Y on X1 and X2 and the
// determination of Y by both, from the simple correlations; they divide by
// 1 - r12^2, which the caller checks.
struct Standardised {
    double betaY1;
    double betaY2;
    double R2;
};
Standardised standardised(double rY1, double rY2, double r12);

// One more permutation of Y's rows and columns (drawn from the run's random
// stream): the Z values and correlations of Y in its new order with X1 and
// X2, which keep theirs (so their sums of squares are the observed ones).
struct Permuted {
    double zY1;
    double zY2;
    double rY1;
    double rY2;
};
Permuted permute(RectMat& Y, const RectMat& X1, const RectMat& X2, double SSY, double SSX1,
                 double SSX2);

// Counts a permuted statistic as smaller than, equal to or larger than the
// observed one.
void tally(double permuted, double observed, int& smaller, int& equal, int& larger);

// The share of permutations whose statistic is at least the observed one.
double share_not_smaller(int smaller, int permutations);

}  // namespace matrix_correlation

#endif
