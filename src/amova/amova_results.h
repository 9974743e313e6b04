// The record in which one analysis of molecular variance leaves its numbers:
// degrees of freedom, sums of squares and variance components per level,
// the fixation indices with their permutation P values, the null
// distributions and the population-specific indices.
#ifndef PELLISTRAD_AMOVA_AMOVA_RESULTS_H
#define PELLISTRAD_AMOVA_AMOVA_RESULTS_H

#include <ostream>
#include <vector>

#include "core/arrays.h"

class settings;

// Design types stored in amova_results::type.
enum TAmovaType {
    AMOVA_1G_P_H = 1,
    AMOVA_1G_P_I = 2,
    AMOVA_G_P_H = 3,
    AMOVA_G_P_I = 4,
    AMOVA_G_P_IH = 5,
    AMOVA_1G_1P_I = 6,
    AMOVA_1G_P_IH = 7,
    AMOVA_G_P_RIH = 8,
    AMOVA_1G_P_RIH = 9
};

// Slots 1..4 of the sums of squares are among groups, among populations,
// within populations (or among individuals), within individuals; the df and
// components are the design's levels from the top.
class amova_results {
public:
    int locus;  // 0-based locus of a locus-by-locus run; 0 otherwise
    int type;   // TAmovaType, 0 until a design has run
    int df1;
    double SSD1, vc1;
    int df2;
    double SSD2, vc2;
    int df3;
    double SSD3, vc3;
    int df4;
    double SSD4, vc4;
    int dfT;
    double SSDT, vcT;
    double FST, FSC, FCT, FIT, FIS;
    double P_FST, P_FSC, P_FCT, P_FIT, P_FIS;
    // Permuted values of each component, in the order they were drawn.
    MY_TArrayAsVector<double> Va, Vb, Vc, Vd;
    MY_TArrayAsVector<double> popFST;
    MY_TArrayAsVector<double> popFIS;  // -9.99999 marks an undefined value
    MY_TArrayAsVector<double> popExtra;

    // Every number 0, every list empty.
    amova_results();
    amova_results(const amova_results&) = delete;
    amova_results& operator=(const amova_results&) = delete;

    // Stores the 25 numbers, appends the n values of each non-null array to
    // its list (never emptying it) and sets type to 0.
    void set_amova_results(int df1, double SSD1, double vc1, int df2, double SSD2, double vc2,
                           int df3, double SSD3, double vc3, int df4, double SSD4, double vc4,
                           int dfT, double SSDT, double vcT, double FST, double FSC, double FCT,
                           double FIT, double FIS, double P_FST, double P_FSC, double P_FCT,
                           double P_FIT, double P_FIS, const double* popValues1,
                           const double* popValues2, const double* popValues3, int n);
};

// The records of a locus-by-locus analysis, one per analysed locus in locus
// order (owned), and the per-locus tables of the result document. The
// table's design type is the type of its first record; an empty table
// prints nothing. Values that are not finite print as "N.A.".
class AMOVA_table {
public:
    MY_TIArrayAsVector<amova_results> results{10, 10};
    int width = 15;  // width of the value columns

    // The summed null distributions of the first foldedRecords records, in
    // record order: per level (Va..Vd) the sum over those records of their
    // value j, for j below the count of the first record's Va list
    // (foldedPermutations); empty for a level none of them tested. Folded
    // records keep no list of their own, so that the table holds one
    // value per permutation and level however many loci it has.
    std::vector<double> nullSums[4];
    int foldedRecords = 0;
    int foldedPermutations = 0;

    // Adds the lists of the records not yet folded to nullSums and empties
    // them. The summary over loci is the same with or without folding.
    void fold_null_distributions();

    // The two header lines of the per-locus table.
    void print_table_header(std::ostream& f) const;
    // One line per locus whose total variance is above 1e-17; leaves fixed,
    // right, showpoint and precision 5 on the stream.
    void print_table(std::ostream& f) const;
    // One line per locus whose total sum of squares is above 0 with the
    // population-specific indices, absolute or relative to the locus's
    // index in percent. They set width and precision only.
    void print_Fst_per_pop_table(std::ostream& f, int width, bool relative) const;
    void print_Fis_per_pop_table(std::ostream& f, int width, bool relative) const;
    // The AMOVA over all loci of the table: sums of squares and components
    // summed over loci, indices from the summed components, a bootstrap
    // over loci (more than 5 loci; 20000 replicates from the random stream)
    // and the permutation test of the summed null distributions (the folded
    // sums, then the lists of the records not folded). Stores the
    // indices in SumStat when GLOBAL_FSTAT is asked. The anchor of the
    // bootstrap goes through s's current sample set. Nothing for an empty
    // table.
    void print_average_loci(std::ostream& f, settings* s) const;
};

#endif
