// Correlation of a genetic distance matrix with a geographic one (and a
// second explanatory matrix), tested by permuting Y's rows and columns
// together. The project's matrix correlations are Mantel's; no analysis
// uses this class. Degenerate data (a constant matrix, |r| = 1) give values
// that are stored and written as they come out.
#ifndef PELLISTRAD_COMPARISONS_CORRELMAT_H
#define PELLISTRAD_COMPARISONS_CORRELMAT_H

#include <ostream>

#include "core/recmat.h"

class TCorrelMat {
public:
    double meanY = 0, SSY = 0, meanX1 = 0, SSX1 = 0, meanX2 = 0, SSX2 = 0;
    double ZY1 = 0, ZY2 = 0, Z12 = 0;
    double SPY1 = 0, SPY2 = 0, SP12 = 0;
    double bY1 = 0, bY2 = 0, bY1_2 = 0, bY2_1 = 0;
    double rY1 = 0, rY2 = 0, r12 = 0, rY1_2 = 0, rY2_1 = 0;
    double betaY1 = 0, betaY2 = 0, R2 = 0, unexplained = 0;
    double PrY1 = 0, PrY2 = 0, PrY1_2 = 0, PrY2_1 = 0;
    // For rY1, rY2, rY1_2, rY2_1: permutations smaller, equal and larger.
    int smaller[4] = {0, 0, 0, 0};
    int equal[4] = {0, 0, 0, 0};
    int larger[4] = {0, 0, 0, 0};
    int numPerm = 0;       // permutations of the last test
    int matrixNumber = 0;  // 2 or 3: set by the last compute_correlation

    // The statistics of Y against X1, or against X1 and X2 (then, when
    // |r12 - 1| < 0.00001, the partial correlations are the simple ones).
    void compute_correlation(RectMat& Y, RectMat& X1);
    void compute_correlation(RectMat& Y, RectMat& X1, RectMat& X2);
    // Permutations of Y's index from the run's random stream: counts and
    // P values (the share at least as large as the observed statistic).
    // The two-matrix test compares Z with ZY1. Returns the permutations.
    int test_correlation(RectMat& Y, RectMat& X1, const int& permutations);
    int test_correlation(RectMat& Y, RectMat& X1, RectMat& X2, const int& permutations);

    // The Mantel test's reports in its words, with this class's label
    // spacing: the determinations are fractions under their "(%)" labels,
    // and SP12 keeps its "SP(X1,X1)" label.
    void print_correlations(std::ostream& os);
    void print_p_values(std::ostream& os);
    // bY1, rY1 and the determination only; the "sim" form also appends a
    // tab and rY1 to sim.
    void print_correlations_2(std::ostream& os);
    void print_correlations_2sim(std::ostream& os, std::ostream& sim);
    // "Significance level: p=" P " (" permutations " random permutations)";
    // the "sim" form also appends "\tp: " P and a tab to sim.
    void print_p_values_2(std::ostream& os);
    void print_p_values_2sim(std::ostream& os, std::ostream& sim);
    // The two-matrix result in words, type 1 or 2 (any other: type 1).
    void print_p_values_new(std::ostream& os, int type);
};

#endif
