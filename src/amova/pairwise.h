// The pairwise comparisons of samples, inside the amova folder: the tables
// of one comparison, the formulas of one pair and the writer of the
// matrices, the pairwise summary values and the batch rows.
#ifndef PELLISTRAD_AMOVA_PAIRWISE_H
#define PELLISTRAD_AMOVA_PAIRWISE_H

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <vector>

class Population;
class settings;

namespace pairwise_detail {

// One value per unordered pair; (i, j) and (j, i) are one element.
class PairTable {
public:
    void create(int n) { v_.assign(static_cast<std::size_t>(n) * (n + 1) / 2, 0.0); }
    bool empty() const { return v_.empty(); }
    double& operator()(int i, int j) {
        if (i < j) std::swap(i, j);
        return v_[static_cast<std::size_t>(i) * (i + 1) / 2 + static_cast<std::size_t>(j)];
    }

private:
    std::vector<double> v_;
};

// Row i column j > i: PiXY; diagonal: PiX; row j column i < j: corrected.
class SquareTable {
public:
    void create(int n) {
        n_ = n;
        v_.assign(static_cast<std::size_t>(n) * n, 0.0);
    }
    double& operator()(int i, int j) { return v_[static_cast<std::size_t>(i) * n_ + j]; }

private:
    int n_ = 0;
    std::vector<double> v_;
};

// Every table of one comparison of n samples, all 0 when created; the
// delta mu squared table and those of the unequal-size model are created
// only when asked for.
struct PairResults {
    int n = 0;
    PairTable fst, varComp, fstP, fstSd, piP, piCorrP, dmu;
    PairTable divTime, sizeRatio, ancSize, marks, divTimeP, sizeRatioP, ancSizeP;
    SquareTable pi;

    void create(int samples, bool deltaMu, bool unequalSizes);
};

// The two-sample analysis of variance of one pair of sizes ni and nj, from
// the within sums per gene copy S and over pairs W of each sample and the
// cross sum B between them.
struct PairVariance {
    double c = 0;        // 1 / (N - 2), 100000 when N <= 2
    double nc = 0;       // N - (ni^2 + nj^2) / N
    double sigma2a = 0;  // among the two samples
    double fst = 0;      // sigma2a * 100000 when the total is not above 0
};
PairVariance pair_variance(double ni, double nj, double Si, double Sj, double Wi, double Wj,
                           double B);

// Mean of the squared differences of the mean allele sizes over the loci
// where both means differ from 0 (a locus beyond b counts as 0 there);
// 0 when no locus is left.
double delta_mu_squared(const std::vector<double>& a, const std::vector<double>& b);

// The matrices into the document, the pairwise summary values (when
// storeSumStat) and the batch rows, for the samples in all.
void write_outputs(std::ostream& os, const settings& s, PairResults& r,
                   const std::vector<Population*>& all, int nbPermutations, bool storeSumStat);

}  // namespace pairwise_detail

#endif
