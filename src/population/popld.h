// Gametic linkage disequilibrium between two loci: the contingency table of
// the gametes complete at both loci, the exact test of association on it by
// a Markov chain over the tables with the same margins, the coefficients D,
// D', r2 and chi-square of its cells, and the count of linked loci per locus.
#ifndef PELLISTRAD_POPULATION_POPLD_H
#define PELLISTRAD_POPULATION_POPLD_H

#include <ostream>
#include <vector>

#include "population/popbase.h"

class settings;
class TAllele;
class TriMat;
class PopGenetics;

// Rows are the distinct alleles of the first locus, columns those of the
// second, both in order of first appearance along the entries; cells hold
// summed counts. The alleles belong to the sample's allele database.
struct LDTable {
    std::vector<const TAllele*> rowAlleles;
    std::vector<const TAllele*> colAlleles;
    std::vector<long long> cells;  // row-major, rows() x cols()

    int rows() const { return static_cast<int>(rowAlleles.size()); }
    int cols() const { return static_cast<int>(colAlleles.size()); }
    long long& at(int i, int j) {
        return cells[static_cast<std::size_t>(i) * colAlleles.size() + j];
    }
    long long at(int i, int j) const {
        return cells[static_cast<std::size_t>(i) * colAlleles.size() + j];
    }
    long long total() const;
};

// The linkage tables number loci from 0, as ld_dis.xl and the batch rows of
// linkage disequilibrium do (stored files read them so), while the diversity
// tables count them from 1: the result document says so where a sample's
// linkage tables begin.
extern const char kLinkageLocusNumbering[];

enum class LDTableStatus {
    built,
    degenerate,  // fewer than two alleles (or no gamete) among complete gametes
    badIndex     // a locus number beyond an entry's loci
};

// Number of entries of the sample's locus_polym flags (0 when it has none).
int polymorphism_flag_count(const PopGenetics& pop);
// The loci tested for linkage: those, among the sample's loci, whose
// locus_polym flag its polymorphism evaluation set (for DNA and RFLP only
// usable sites), in ascending order.
std::vector<int> polymorphic_loci(PopGenetics& pop);

// The table of loci first and second over the entries whose alleles at both
// loci do not begin with `missing`.
LDTableStatus build_ld_table(const PHaploList& entries, int first, int second, char missing,
                             LDTable& table);

// The table of the alleles of `locus` (rows) against classes of entries
// (columns): two entries are of one class when they carry the same alleles
// at every other locus. Classes are numbered in order of first appearance,
// also those opened by an entry whose allele at `locus` begins with
// `missing`; such an entry counts in no cell. colAlleles holds a null per
// class. Degenerate with fewer than two alleles or two classes.
LDTableStatus make_all_table4(const PHaploList& entries, int locus, char missing, LDTable& table);

// One step of the chain: two distinct rows and two distinct columns drawn
// with ran3 through seed, one count moved from (i1,j1),(i2,j2) to
// (i1,j2),(i2,j1) with the Metropolis acceptance. Returns the ratio of the
// probabilities (margins fixed) of the new table to the old one, 1 when
// nothing moved.
double ld_swap_step(LDTable& table, int& seed);

// The walk of the chains below: `steps` steps from table (changed in place)
// with the shared stream. Returns the number of steps after which the
// running log ratio of the current table to the starting one was within the
// tie tolerance (1e-6) of 0 or below, and sets logRatio to that sum at the
// end.
long long ld_chain_walk(LDTable& table, long long steps, double& logRatio);

// Result of the exact test of one pair. P is -1 (not computed) when the
// chain was interrupted.
struct LDTestResult {
    double p = -1;
    double sd = 0;
    long long steps = 0;
    bool cancelled = false;
};

// Up to 100000 steps: one chain cut into floor(sqrt(L)) classes of
// consecutive steps, whose spread gives the s.d. Beyond: batches of 20000
// steps, each from the observed table, at most L / 20000 + 1, stopping once
// the s.d. is below `precision` (after at least three batches). A
// degenerate table has nothing to test: P = 1, s.d. 0, no steps. Both start
// the seed at 1 (the global stream goes on) and stop on the cancel flag of s.
LDTestResult ld_chain_classes(const LDTable& observed, long long length, long long burnin,
                              settings& s);
LDTestResult ld_chain_batches(const LDTable& observed, long long length, long long burnin,
                              double precision, settings& s);
// The variant that the length selects.
LDTestResult ld_exact_test(const LDTable& observed, long long length, long long burnin,
                           double precision, settings& s);

// Association between one locus and the rest of the haplotype: the
// one-chain variant on the sample's class table of `locus` (whatever the
// length), with the burn-in of s. An index error leaves P not computed; a
// degenerate table has nothing to test.
LDTestResult calc_gam_des_prob4(const PopGenetics& pop, int locus, long long length, settings& s);

// Coefficients of one cell. A cell whose Dmax (equivalently the product of
// its marginal variances) is not positive has no D', r2, chi-square or P.
struct LDCell {
    double D = 0;
    bool defined = false;
    double Dprime = 0;
    double r = 0;  // D over the square root of the marginal variances
    double r2 = 0;
    double chi2 = 0;
};
struct LDCoefficients {
    long long n = 0;  // gametes in the table
    std::vector<long long> rowTotals, colTotals;
    std::vector<LDCell> cells;  // row-major
    double weightedDprime = 0;  // sum of pa pb |D'| over defined cells
    double weightedR2 = 0;      // sum of pa pb r2 over defined cells
    const LDCell& at(int i, int j) const {
        return cells[static_cast<std::size_t>(i) * colTotals.size() + j];
    }
};
// Requires a built table (n > 0).
LDCoefficients ld_coefficients(const LDTable& table);

// Minor-allele count of a locus over the entries: the second largest summed
// count of its distinct non-missing alleles (the largest when two share it;
// 0 for one allele). -1 when the locus is beyond an entry's loci.
long long minor_allele_count(const PHaploList& entries, int locus, char missing);

// Linked loci at class y: for every pair (l, k) of the npoly loci whose P
// value in pvalues (cell (k, l)) is below level and whose two minor-allele
// counts are at least y, one more for both loci. Returns the number of loci
// whose minor-allele count is at least y.
int count_linked_loci(int npoly, const std::vector<long long>& minor, TriMat& pvalues, double level,
                      long long y, std::vector<int>& linked);

// The coefficient pass over the pairs of the polymorphic-locus list: per
// pair the heading, the observed and expected tables and, with
// ComputeDvalues, the D, D', r2, chi-square and P tables and the pair's
// batch row; then the sample's values of the linkage-disequilibrium
// summary statistics (one per sample, "NA" when no pair gave one).
void ld_coefficient_pass(PopGenetics& pop, std::ostream& out, settings& s,
                         const std::vector<int>& loci);
// One value of every per-sample linkage-disequilibrium statistic marked as
// not computed, for a sample that has no pair to give one.
void ld_summary_not_computed();
// The two tables of linked loci per locus into the result document, the
// histogram file (LDFile, emptied first) and the batch file.
void print_ld_histo(PopGenetics& pop, const std::vector<int>& loci, TriMat& pvalues, settings& s,
                    std::ostream& out);
// The P-value matrix of the all-pairs tests must have L rows and a count per
// locus, all 0: false, after the MEMORY report of those tests, when either
// cannot be had.
bool all_pairs_tables(int L, const TriMat& pvalues, std::vector<int>& counts);

#endif
