#include "comparisons/correlmat.h"

#include <cmath>
#include <iomanip>

namespace {

// |r12 - 1| below this: X1 and X2 carry the same information.
constexpr double kSameMatrices = 0.00001;

double correlation(double sp, double ssa, double ssb) { return sp / std::sqrt(ssa * ssb); }

// Partial correlation of a and b given c.
double partial_r(double rab, double rac, double rbc) {
    return (rab - rac * rbc) / std::sqrt((1 - rac * rac) * (1 - rbc * rbc));
}

void tally(double permuted, double observed, int& smaller, int& equal, int& larger) {
    if (permuted < observed)
        ++smaller;
    else if (permuted > observed)
        ++larger;
    else
        ++equal;
}

double share_not_smaller(int smaller, int permutations) {
    return 1 - static_cast<double>(smaller) / permutations;
}

}  // namespace

void TCorrelMat::compute_correlation(RectMat& Y, RectMat& X1) {
    matrixNumber = 2;
    Y.create_index();
    X1.create_index();
    SSY = Y.compute_SSX();
    meanY = Y.mean;
    SSX1 = X1.compute_SSX();
    meanX1 = X1.mean;
    SPY1 = Y.sum_of_products(X1);
    ZY1 = Y.z;
    bY1 = SPY1 / SSX1;
    rY1 = correlation(SPY1, SSY, SSX1);
    betaY1 = rY1;
    R2 = rY1 * rY1;
    unexplained = 1 - R2;
}

void TCorrelMat::compute_correlation(RectMat& Y, RectMat& X1, RectMat& X2) {
    matrixNumber = 3;
    Y.create_index();
    X1.create_index();
    X2.create_index();
    SSY = Y.compute_SSX();
    meanY = Y.mean;
    SSX1 = X1.compute_SSX();
    meanX1 = X1.mean;
    SSX2 = X2.compute_SSX();
    meanX2 = X2.mean;
    SPY1 = Y.sum_of_products(X1);
    ZY1 = Y.z;
    SPY2 = Y.sum_of_products(X2);
    ZY2 = Y.z;
    SP12 = X1.sum_of_products(X2);
    Z12 = X1.z;
    bY1 = SPY1 / SSX1;
    bY2 = SPY2 / SSX2;
    bY1_2 = (SPY1 - SP12 * bY2) / (SSX1 - SP12 * SP12 / SSX2);
    bY2_1 = (SPY2 - SP12 * bY1) / (SSX2 - SP12 * SP12 / SSX1);
    rY1 = correlation(SPY1, SSY, SSX1);
    rY2 = correlation(SPY2, SSY, SSX2);
    r12 = correlation(SP12, SSX1, SSX2);
    if (std::fabs(r12 - 1) < kSameMatrices) {
        rY1_2 = rY1;
        rY2_1 = rY2;
    } else {
        rY1_2 = partial_r(rY1, rY2, r12);
        rY2_1 = partial_r(rY2, rY1, r12);
    }
    const double d = 1 - r12 * r12;
    if (d > 0) {
        betaY1 = (rY1 - r12 * rY2) / d;
        betaY2 = (rY2 - r12 * rY1) / d;
        R2 = betaY1 * betaY1 + betaY2 * betaY2 + 2 * r12 * betaY1 * betaY2;
        unexplained = 1 - R2;
    }
}

int TCorrelMat::test_correlation(RectMat& Y, RectMat& X1, const int& permutations) {
    if (permutations <= 0) return 0;
    numPerm = permutations;
    smaller[0] = equal[0] = larger[0] = 0;
    for (int p = 0; p < permutations; ++p) {
        Y.permute_index();
        tally(Y.computeZ(X1), ZY1, smaller[0], equal[0], larger[0]);
    }
    PrY1 = share_not_smaller(smaller[0], numPerm);
    return numPerm;
}

int TCorrelMat::test_correlation(RectMat& Y, RectMat& X1, RectMat& X2, const int& permutations) {
    if (permutations < 1) return 0;
    numPerm = permutations;
    for (int k = 0; k < 4; ++k) smaller[k] = equal[k] = larger[k] = 0;
    const bool same = std::fabs(r12 - 1) < kSameMatrices;
    for (int p = 0; p < permutations; ++p) {
        Y.permute_index();
        const double sp1 = Y.sum_of_products(X1);
        const double z1 = Y.z;
        const double sp2 = Y.sum_of_products(X2);
        const double z2 = Y.z;
        const double r1 = correlation(sp1, SSY, SSX1);
        const double r2 = correlation(sp2, SSY, SSX2);
        const double r1_2 = same ? r1 : partial_r(r1, r2, r12);
        const double r2_1 = same ? r2 : partial_r(r2, r1, r12);
        tally(z1, ZY1, smaller[0], equal[0], larger[0]);
        tally(z2, ZY2, smaller[1], equal[1], larger[1]);
        tally(r1_2, rY1_2, smaller[2], equal[2], larger[2]);
        tally(r2_1, rY2_1, smaller[3], equal[3], larger[3]);
    }
    PrY1 = share_not_smaller(smaller[0], numPerm);
    PrY2 = share_not_smaller(smaller[1], numPerm);
    PrY1_2 = share_not_smaller(smaller[2], numPerm);
    PrY2_1 = share_not_smaller(smaller[3], numPerm);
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
           << "\n\nDetermination of Y by X1      : " << R2;
    } else if (matrixNumber == 3) {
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
           << "\nSum of products (SP(X1,X2))     : " << SP12
           << "\n\nRegression coefficient (bY1)  : " << bY1
           << "\nRegression coefficient (bY2)    : " << bY2
           << "\nPartial regression (bY1_2)      : " << bY1_2
           << "\nPartial regression (bY2_1)      : " << bY2_1
           << "\n\nCorrelation coefficient (rY1) : " << rY1
           << "\nCorrelation coefficient (rY2)   : " << rY2
           << "\nCorrelation coefficient (r12)   : " << r12
           << "\nPartial correlation (rY1_2)     : " << rY1_2
           << "\nPartial correlation (rY2_1)     : " << rY2_1
           << "\n\nDetermination of Y by X1      : " << betaY1 * betaY1 + shared
           << "\nDetermination of Y by X2        : " << betaY2 * betaY2 + shared
           << "\nTotal determination of Y        : " << R2
           << "\nUnexplained variance of Y       : " << unexplained;
    } else {
        return;
    }
    os << "\n" << std::endl;
}

void TCorrelMat::print_p_values(std::ostream& os) {
    if (numPerm == 0) return;
    os << std::fixed << std::setprecision(6) << "\n\nSignificance testing (" << numPerm
       << " permutations)"
       << "\n====================";
    static const char* const kNames[4] = {"rY1", "rY2", "rY1_2", "rY2_1"};
    const double p[4] = {PrY1, PrY2, PrY1_2, PrY2_1};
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

void TCorrelMat::print_correlations_2sim(std::ostream& os, std::ostream& sim) {
    print_correlations_2(os);
    sim << "\t" << rY1;
}

void TCorrelMat::print_p_values_2(std::ostream& os) {
    os << "Significance level: p=" << PrY1 << " (" << numPerm << " random permutations)";
}

void TCorrelMat::print_p_values_2sim(std::ostream& os, std::ostream& sim) {
    print_p_values_2(os);
    sim << "\tp: " << PrY1 << "\t";
}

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
