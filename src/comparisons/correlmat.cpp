/*
 * Correlates a matrix Y with one or two other matrices, tests the result by permuting Y, and
 * prints both. compute_correlation has to come first: it stores the sums, the coefficients and
 * matrixNumber in the object. test_correlation compares permuted values with those stored ones and
 * fills the counts and p values, and the print methods only read what is there. Four parallel
 * slots hold the counts, in the order rY1, rY2, rY1_2, rY2_1; with a single X matrix only slot 0
 * is used.
 */
#include "comparisons/correlmat.h"

#include <cmath>
#include <iomanip>

#include "comparisons/matrix_correlation.h"

namespace {

namespace mc = matrix_correlation;

// |r12 - 1| below this: X1 and X2 carry the same information.
constexpr double kSameMatrices = 0.00001;

}  // namespace

void TCorrelMat::compute_correlation(RectMat& Y, RectMat& X1) {
    matrixNumber = 2;
    mc::store_sums(*this, Y, X1);
    // SSX1 must not be 0, so X1 has to contain differing values.
    bY1 = SPY1 / SSX1;
    rY1 = mc::correlation(SPY1, SSY, SSX1);
    // With one predictor the standardised slope equals the correlation, and its square is the
    // explained share: rY1 = 0.5 gives R2 = 0.25 and 0.75 unexplained.
    betaY1 = rY1;
    R2 = rY1 * rY1;
    unexplained = 1 - R2;
}

void TCorrelMat::compute_correlation(RectMat& Y, RectMat& X1, RectMat& X2) {
    matrixNumber = 3;
    mc::store_sums(*this, Y, X1, X2);
    bY1 = SPY1 / SSX1;
    bY2 = SPY2 / SSX2;
    // Each partial slope is built from the simple slope of the other predictor, so bY1 and bY2
    // must both be set before these two lines.
    bY1_2 = mc::partial_regression(SPY1, SP12, bY2, SSX1, SSX2);
    bY2_1 = mc::partial_regression(SPY2, SP12, bY1, SSX2, SSX1);
    rY1 = mc::correlation(SPY1, SSY, SSX1);
    rY2 = mc::correlation(SPY2, SSY, SSX2);
    r12 = mc::correlation(SP12, SSX1, SSX2);
    // A partial correlation divides by a term that goes to 0 as r12 nears 1. An r12 of 0.999995
    // therefore falls back to the simple correlations, while 0.9999 still takes the partial
    // formula.
    if (std::fabs(r12 - 1) < kSameMatrices) {
        rY1_2 = rY1;
        rY2_1 = rY2;
    } else {
        rY1_2 = mc::partial_correlation(rY1, rY2, r12);
        rY2_1 = mc::partial_correlation(rY2, rY1, r12);
    }
    // Separate from the test above and less strict: an r12 of 0.999995 uses simple correlations
    // there but still gets its betas here. Only a denominator of 0 or less, or a NaN, skips the
    // block.
    if (1 - r12 * r12 > 0) {
        const mc::Standardised s = mc::standardised(rY1, rY2, r12);
        betaY1 = s.betaY1;
        betaY2 = s.betaY2;
        R2 = s.R2;
        unexplained = 1 - R2;
    }
}

// Compares the Z values rather than correlations. Reordering Y leaves its mean and sum of squares
// unchanged, so Z and r rank the permutations alike and Z is cheaper. Returns the number of
// permutations done, or 0 without touching earlier results when none are asked for.
int TCorrelMat::test_correlation(RectMat& Y, RectMat& X1, const int& permutations) {
    if (permutations <= 0) return 0;
    numPerm = permutations;
    smaller[0] = equal[0] = larger[0] = 0;
    for (int p = 0; p < permutations; ++p) {
        Y.permute_index();
        mc::tally(Y.computeZ(X1), ZY1, smaller[0], equal[0], larger[0]);
    }
    // Only the smaller count is passed, so ties with the observed value count towards the p value,
    // as the printed "rand >= obs" says.
    PrY1 = mc::share_not_smaller(smaller[0], numPerm);
    return numPerm;
}

int TCorrelMat::test_correlation(RectMat& Y, RectMat& X1, RectMat& X2, const int& permutations) {
    if (permutations < 1) return 0;
    numPerm = permutations;
    for (int k = 0; k < 4; ++k) smaller[k] = equal[k] = larger[k] = 0;
    // Must be the same condition as in compute_correlation; otherwise permuted partial
    // correlations would be compared with observed simple ones, or the reverse.
    const bool same = std::fabs(r12 - 1) < kSameMatrices;
    for (int p = 0; p < permutations; ++p) {
        const mc::Permuted q = mc::permute(Y, X1, X2, SSY, SSX1, SSX2);
        // The observed r12 serves for all permutations, as the relation between X1 and X2 is held
        // fixed while Y is shuffled.
        const double r1_2 = same ? q.rY1 : mc::partial_correlation(q.rY1, q.rY2, r12);
        const double r2_1 = same ? q.rY2 : mc::partial_correlation(q.rY2, q.rY1, r12);
        mc::tally(q.zY1, ZY1, smaller[0], equal[0], larger[0]);
        mc::tally(q.zY2, ZY2, smaller[1], equal[1], larger[1]);
        // Partial correlations depend on both rY1 and rY2, so no single Z can stand in for them
        // and the coefficients themselves are compared.
        mc::tally(r1_2, rY1_2, smaller[2], equal[2], larger[2]);
        mc::tally(r2_1, rY2_1, smaller[3], equal[3], larger[3]);
    }
    PrY1 = mc::share_not_smaller(smaller[0], numPerm);
    PrY2 = mc::share_not_smaller(smaller[1], numPerm);
    PrY1_2 = mc::share_not_smaller(smaller[2], numPerm);
    PrY2_1 = mc::share_not_smaller(smaller[3], numPerm);
    return numPerm;
}

void TCorrelMat::print_correlations(std::ostream& os) {
    os << std::fixed << std::setprecision(6);
    if (matrixNumber == 2) {
        os << "\nMean value Y                    : " << meanY
           << "\nSums of squares Y               : " << SSY
           << "\nMean value X1                   : " << meanX1
           << "\nSums of squares X1              : " << SSX1
           << "\nZY1                             : " << ZY1
           << "\nSum of products (SP(Y,X1))      : " << SPY1
           << "\n\nRegression coefficient (bY1)  : " << bY1
           << "\n\nCorrelation coefficient (rY1) : " << rY1
           << "\n\nDetermination of Y by X1(%)   : " << R2;
    } else if (matrixNumber == 3) {
        // R2 contains the joint term 2 * r12 * betaY1 * betaY2, and each predictor is credited
        // with half of it so that the two shares add up to R2. With r12 = 0.5 and betas 0.4 and
        // 0.2, shared is 0.04 and the shares are 0.20 and 0.08, in total 0.28.
        const double shared = r12 * betaY1 * betaY2;
        os << "\nMean value Y                    : " << meanY
           << "\nSums of squares Y               : " << SSY
           << "\nMean value X1                   : " << meanX1
           << "\nSums of squares X1              : " << SSX1
           << "\nMean value X2                   : " << meanX2
           << "\nSums of squares X2              : " << SSX2
           << "\nZY1                             : " << ZY1
           << "\nZY2                             : " << ZY2
           << "\nZ12                             : " << Z12
           << "\nSum of products (SP(Y,X1))      : " << SPY1
           << "\nSum of products (SP(Y,X2))      : " << SPY2
           << "\nSum of products (SP(X1,X1))     : " << SP12
           << "\n\nRegression coefficient (bY1)  : " << bY1
           << "\nRegression coefficient (bY2)    : " << bY2
           << "\nPartial regression (bY1_2)      : " << bY1_2
           << "\nPartial regression (bY2_1)      : " << bY2_1
           << "\n\nCorrelation coefficient (rY1) : " << rY1
           << "\nCorrelation coefficient (rY2)   : " << rY2
           << "\nCorrelation coefficient (r12)   : " << r12
           << "\nPartial correlation (rY1_2)     : " << rY1_2
           << "\nPartial correlation (rY2_1)     : " << rY2_1
           << "\n\nDetermination of Y by X1(%)   : " << betaY1 * betaY1 + shared
           << "\nDetermination of Y by X2(%)     : " << betaY2 * betaY2 + shared
           << "\nTotal determination of Y (%)    : " << R2
           << "\nUnexplained variance of Y (%)   : " << unexplained;
    } else {
        return;
    }
    os << "\n" << std::endl;
}

void TCorrelMat::print_p_values(std::ostream& os) {
    if (numPerm == 0) return;
    os << std::fixed << std::setprecision(6) << "\n\nSignificance testing (" << numPerm
       << " permutations for Mantel test)"
       << "\n====================";
    static const char* const kNames[4] = {"rY1", "rY2", "rY1_2", "rY2_1"};
    const double p[4] = {PrY1, PrY2, PrY1_2, PrY2_1};
    // The names and p values above follow the slot order of the counts, so a new statistic must
    // take the same index in all of them.
    const int shown = matrixNumber == 3 ? 4 : 1;
    for (int k = 0; k < shown; ++k)
        os << "\n\nP(" << kNames[k] << " rand >= " << kNames[k] << " obs) : " << p[k]
           << "\nNo. of smaller rand " << kNames[k] << " : " << smaller[k] << "\nNo. of equal rand "
           << kNames[k] << "   : " << equal[k] << "\nNo. of larger rand " << kNames[k] << "  : "
           << larger[k];
    os << "\n" << std::endl;
}

void TCorrelMat::print_correlations_2(std::ostream& os) {
    os << std::fixed << std::setprecision(6) << "\nRegression coefficient (bY1)  : " << bY1
       << "\nCorrelation coefficient (rY1) : " << rY1 << "\nDetermination of Y by X1      : " << R2
       << "\n";
}

// Writes the full text to os and just the tab-separated coefficient to sim. No line end goes to
// sim, so print_p_values_2sim can continue the same row.
void TCorrelMat::print_correlations_2sim(std::ostream& os, std::ostream& sim) {
    print_correlations_2(os);
    sim << "\t" << rY1;
}

// Sets no number format of its own; after print_correlations_2 on the same stream the p value
// appears with six fixed decimals.
void TCorrelMat::print_p_values_2(std::ostream& os) {
    os << "Significance level: p=" << PrY1 << " (" << numPerm << " random permutations)";
}

void TCorrelMat::print_p_values_2sim(std::ostream& os, std::ostream& sim) {
    print_p_values_2(os);
    sim << "\tp: " << PrY1 << "\t";
}

// R2 is a fraction and is scaled here, so 0.25 prints as 25.0000 %. Type 2 selects the running
// sentence, other values the two-line form; the counts come from slot 0.
void TCorrelMat::print_p_values_new(std::ostream& os, int type) {
    os << std::fixed << std::setprecision(4);
    if (type == 2)
        os << "\nThe correlation between d_gen and d_geo is r=" << rY1 << ", explaining "
           << 100 * R2 << " % of the variance of d_gen";
    else
        os << "\nCorrelation between d_gen and d_geo: r=" << rY1
           << "\nPercentage of variance explained: " << 100 * R2 << " %";
    os << "\nRandom permutations: " << numPerm << " (smaller " << smaller[0] << ", equal "
       << equal[0] << ", larger " << larger[0] << ")\n";
}
