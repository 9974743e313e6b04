// One analysis of molecular variance over a genetic structure: the
// constructor prepares the gene-copy vector and the per-population counts,
// picks the design from the data and the structure, runs it (observed
// sums, variance components, indices, result block, summary statistics,
// batch row, result record) and tests every component by permutation.
#ifndef PELLISTRAD_AMOVA_AMOVA_H
#define PELLISTRAD_AMOVA_AMOVA_H

#include <functional>
#include <iosfwd>
#include <memory>
#include <ostream>
#include <vector>

#include "amova/amova_pop.h"
#include "amova/amova_results.h"
#include "core/arrays.h"
#include "core/cstring.h"
#include "core/errors.h"
#include "core/trimat.h"

class settings;
class Samples;
class DistMat;
class Haplo_DB;
class TAlleleDB;
class Mantel;
class Population;
class TPhenotype;

// The genetic structure as the analysis reads it; the project fills it from
// its own structure. Populations are not owned; each must carry its
// population index (sampleIndex): 0 .. P - 1 group by group in structure
// order, so that a group's members have consecutive indices.
struct AmovaStructure {
    std::vector<std::vector<Population*>> groups;
    // Writes the structure block of the result document; may be empty.
    std::function<void(std::ostream&)> print;

    int numGroups() const { return static_cast<int>(groups.size()); }
    int numPopulations() const;
    int groupCount(int g) const { return static_cast<int>(groups[g].size()); }
};

// One permuted value with the population index at each position of the
// analysis's population order when it was drawn.
class FloatsAndPops {
public:
    double value;
    std::vector<int> popIndex;
    int count;

    FloatsAndPops(double const& v, int n, Population* const* pops);
};

// The haplotype number of every gene copy of first, then of second, into v
// (its row of m when m is given); at most cap numbers are written. Returns
// how many.
int fill_bipop_vector(Population* first, Population* second, int* v, int cap,
                      const DistMat* m = nullptr);

// One value of a null distribution as a line: precision 10, width 13, fill
// '0', fixed, right and showpos (left set on the stream), then flushed.
void print_VXL_DOUBLE(double& v, void* stream);

// Design code 0..10 from the data, the settings I (individual level),
// R (recessive alleles), C (conventional FST), the number of groups and the
// population count of the first group; 0 and 1 run no design.
int amova_design_code(bool genotypic, bool phaseKnown, bool indivLevel, bool recessive,
                      bool conventional, int numGroups, int firstGroupCount);

class Amova {
public:
    class AmovaFatalError {};

    double SSDAG, SSDAP, SSDWP, SSDWI, SSDT;
    int dfAG, dfAP, dfWP, dfWI;
    double MSD1, MSD2, MSD3, MSD4;
    double n_coef1, n_coef2, n_coef3;
    double sigma2a, sigma2b, sigma2c, sigma2d;
    double sigma2T;  // 1e-18 when the components sum to 0
    double FIS, FIT, FCT, FSC, FST;
    settings* sett;             // not owned
    AmovaStructure* structure;  // not owned
    Samples* samples;           // not owned
    DistMat* distMat;           // not owned
    Haplo_DB* haploDB;          // not owned
    TAlleleDB* alleleDB;        // not owned
    Mantel* mantel;             // not owned; for the pairwise comparisons
    int design;
    int indivLevel;
    int nbPermutations;  // rounded up by the designs' tests
    my_string timeStamp;
    double nbGeneCopies;
    double nbUnits;  // gene copies, or individuals with the individual level
    std::vector<double> groupSize;
    std::vector<double> groupSSD;
    double totalPairSum;
    TriMat popMat;    // by population index: ssdWithin, cross sums below
    TriMat groupMat;  // sized only
    std::vector<std::vector<Population*>> groupPops;
    std::vector<Population*> pops;  // by position; population index at start
    // One haplotype number per gene copy (P + N + 1 slots), population
    // slices in index order, an individual's copies at 2i and 2i + 1.
    std::vector<int> HaplotypeIndexVector;
    std::vector<double> popFST;
    std::vector<double> popFIS;
    std::vector<double> popFISTestCount;
    // One entry per individual (Load_Phen_Vector), for the phenotype
    // permutations only; the phenotypes are the populations'.
    MY_TArrayAsVector<TPhenotype*> phenVector{10, 100};
    int print;  // 1: write the result document, the sums, SumStat and the batch row
    int locus;
    amova_results* results;  // not owned; always given

    // Runs the whole analysis. Throws AmovaFatalError when the work tables
    // cannot be had.
    Amova(settings& s, AmovaStructure* st, Samples* sa, DistMat* dm, Haplo_DB* hdb, TAlleleDB* adb,
          Mantel* m, int print, int locus, amova_results* r);
    ~Amova();
    Amova(const Amova&) = delete;
    Amova& operator=(const Amova&) = delete;

    // Work tables and the observed gene-copy vector; 1 when the structure is
    // usable, 0 (nothing prepared) when a population index is missing,
    // out of range or repeated.
    int initialize();
    void clean();
    void distribute_populations();

    void load_HaplotypeIndexVector();
    void distribute_HaplotypeIndexVector();
    void compute_SSDP();
    void compute_total_SSD();
    void compute_SSDWI();
    // Sums of the upper levels from popMat, totalPairSum and the group
    // tables (amova_ssd.cpp); the designs compute their own, no analysis
    // calls these. SSDWP: sum of ssdWithin / size over the populations.
    void compute_SSDWP();
    // SSDAP: per group, groupMat(g, g) / groupSize[g] less its populations'
    // ssdWithin / size.
    void compute_SSDAP();
    // SSDAG: totalPairSum / nbUnits less groupMat(g, g) / groupSize[g].
    void compute_SSDAG();
    // groupMat, groupSize and groupSSD from popMat and groupPops, then SSDAG.
    void compute_SSDG_SSDAG();

    // Permutation schemes (one global random stream, never reseeded).
    void PPAG();
    void PHAPAG();
    void PHAPWG();
    void PHAIWP();
    void PIAPWG();
    void PIAPAG();

    // The same shuffle with an explicit range (amova_phen.cpp): positions hi
    // down to lo each take an entry from base .. that position - 1; gene
    // copies, individuals (pairs of copies) and entries of phenVector.
    // No design calls them.
    void permute_genes(int hi, int base, int lo);
    void permute_indiv(int hi, int base, int lo);
    void permute_phenotypes(int hi, int base, int lo);
    // PHAPWG and PHAPAG on phenVector, whose entries are individuals.
    void PPAPWG();
    void PPAPAG();
    // phenVector := each population's phenotypes, in index order, each as
    // many times as its count; a count that does not make half the size is
    // noted on the log.
    void Load_Phen_Vector();
    // Each population's individuals estimated as haplotypes (EM, on a
    // temporary standard-data copy with TaskNumber 8 and RecessiveAllelesEM
    // 1, restored after): its gene-copy list is replaced by the estimated
    // haplotypes, each frequency times the size (rounded) in copies, the
    // definitions taken from or added to haploDB; then fresh permutation
    // vectors. A population without individuals is left as it is.
    void Calc_new_EM_haplo();

    void print_p(FloatsAndPops& x, std::ostream* f);
    void print_popvect(std::ostream* f);
    void print_amova_anchor(int level, settings& s, my_string const& anchorSuffix,
                            my_string const& title);

    // The designs, one of which the constructor runs (amova_design_code
    // gives its code): G several groups, 1G one group, 1P one population;
    // I with the individual level, H over haplotypes, IH over the gene
    // copies of individuals of unknown phase; RIH, the recessive-data forms,
    // run nothing. Each computes the observed components, then tests them
    // by permutation (Test, TestRun below). Several groups are in
    // amova_groups.cpp, one group in amova_one_group.cpp.
    int AMOVA_G_P_I();
    int AMOVA_G_P_H();
    int AMOVA_G_P_IH();
    int AMOVA_1G_P_H();
    int AMOVA_1G_P_IH();
    int AMOVA_1G_P_I();
    int AMOVA_1G_1P_I();
    int AMOVA_1G_P_RIH();
    int AMOVA_G_P_RIH();

    // Compares every pair of samples of the sample set (FST, mean pairwise
    // differences, delta mu squared, unequal-size divergence), tests them by
    // permutation and writes the matrices, the pairwise summary values and
    // the batch rows. 1 when it ran to its end or refused the data, 0 when it
    // stopped early. A pair with an empty or unusable sample is N.A.; the
    // other pairs are computed.
    int CalcPairDist();

    // Permutation-test machinery shared by the designs, below the class;
    // run in amova_tests.cpp.
    struct Test;
    struct TestRun;

private:
    bool batchRowOpen_ = false;  // the constructor began a batch row not yet ended

    // The work tables and, under the analysis condition, the design.
    void run_analysis(bool analysis);
    int three_level_design(bool byIndividuals);
    int one_group_gene_copies(bool byIndividuals);
    // ERROR "ill-defined genetic structure" with the design's name when a
    // population's gene copies cannot be paired into individuals.
    bool check_pairs(const char* name);
    void end_batch_row();
    // Population-specific FIS table of the result document, with P values
    // after the tests.
    void print_fis_table(bool withP);
    // Population FIS of every population, when PopSpecificFIS asks for them.
    void compute_population_fis();
    // Counts, per population, a permuted FIS at least as large as the observed.
    void count_population_fis();
    // Turns the counts into P values and prints the table with them.
    void finish_population_fis();
    void shuffle_range(int base, int first, int last, bool single, bool pairs);
    double pair_sum(int a, int b) const;
    friend struct TestRun;
};

// One permutation test of a variance component: what the design gives (the
// observed value and how to draw a permuted one) and what the run leaves
// (P values, the sorted null distribution, the histogram classes).
struct Amova::Test {
    Test() = default;
    Test(const char* design_, int component_, double observed_, const char* label_)
        : design(design_), component(component_), observed(observed_), label(label_) {}
    const char* design = "";  // reporting function name
    int component = 0;        // 0 Va, 1 Vb, 2 Vc, 3 Vd
    double observed = 0;
    bool lower = false;     // beyond means below the observed value
    bool withPops = false;  // values kept with the population order
    bool popList = false;   // the file lists the populations before the values
    ErrorType missingKind = WARNING;
    double workPer100 = 1;
    const char* label = "";
    bool lineEndAfterMs = false;
    std::function<double()> next;  // shuffles and gives the permuted value
    // Results.
    double pBeyond = 0, pEqual = 0, p = 0, sd = 0;
    std::vector<double> values;  // sorted once the loop ends
    std::vector<std::unique_ptr<FloatsAndPops>> popValues;
    std::vector<float> classBounds;
    std::vector<int> classCounts;
};

// The set-up common to a design's tests and their running.
struct Amova::TestRun {
    Amova& a;
    int perm = 0, k = 0, b = 0, nclasses = 0;
    bool headDone = false;
    bool keepValues = false;  // the tests' values, for the files and histograms
    bool keepRecord = false;  // the values in the record as well

    // Rounds the number of permutations up, stores it in the object and
    // empties the record's null vectors named by the flags (Va..Vd); they
    // are filled only when kept.
    TestRun(Amova& amova, const bool (&components)[4]);
    // 1 when the test ran to its end; 0 on cancellation or a missing file
    // name (reported).
    int run(Test& t);
    // Histogram block (and observed values) for the given tests.
    void print_histogram(std::ostream& os, const std::vector<Test*>& tests,
                         const std::vector<double>& observed, int observedWidth,
                         bool resetPrecision);
};

#endif
