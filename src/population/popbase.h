// One sample of a project: its data (haplotype entries or diploid
// individuals), the readers and writer of its data block, its housekeeping
// (reset, copy, pooling) and the conversions between its data forms.
#ifndef PELLISTRAD_POPULATION_POPBASE_H
#define PELLISTRAD_POPULATION_POPBASE_H

#include <iosfwd>
#include <istream>
#include <ostream>
#include <string>

#include "core/arrays.h"
#include "core/cstring.h"
#include "core/locus_sums.h"
#include "core/profile.h"
#include "model/alldb.h"
#include "model/hapdef.h"
#include "model/hapldb.h"
#include "model/hpopdb.h"
#include "model/pheno.h"
#include "model/zero_distance.h"

class settings;
class DistMat;
namespace block_entries {
class Index;
}

// A sample's entry for one haplotype of the project's list.
class PHaploDef {
public:
    HaploDef* hapl;  // not owned: belongs to the project's Haplo_DB
    int count;       // copies in the sample

    PHaploDef() : hapl(nullptr), count(0) {}
    PHaploDef(HaploDef* h, int n) : hapl(h), count(n) {}
};

typedef MY_TIArrayAsVector<PHaploDef> PHaploList;

class Population {
public:
    int* polymorphicLoci;       // owned; one 0/1 flag per locus, or null
    int polymorphicLociLength;  // entries of polymorphicLoci
    ProfileSettings profile;    // the sample's copy of the project profile
    my_string name;
    int nameLine;  // line of the project file naming the sample; 0: none
    // The external file of its data as the project names it, where it could
    // not be opened (the sample then holds no data); empty otherwise.
    std::string unopenedDataFile;
    int sampleIndex;              // position in its sample set; -1 when unset
    PHaploList haplotypeEntries;  // owned entries, in reading order
    PHaploList geneCopyEntries;   // owned; one count-1 entry per gene copy
    PHaploList* amova_hapl_list;  // the list the AMOVA reads; not owned
    TPhenDB individuals;
    TAlleleDB* alleleDB;        // the project's allele database; not owned
    TPopHaploDB popHaplotypes;  // haplotypes with estimated frequencies
    void* assignmentData;       // attached by the assignment test; not owned
    double ssdWithin;
    double ssdWithinPerCopy;
    double ssdWithinIndividuals;
    double* permWeights;  // owned, permCount entries, or null
    int* permHaplotypes;  // owned, permCount entries, or null
    int permCount;
    int presentHaplotypeCount;  // haplotypes present after a permutation
    // Allele counts of the present copies when the distances are summed
    // over loci (over the matrix's table; empty otherwise); kept with
    // permWeights, never copied.
    AlleleTally permTally;
    int dataLineCount;  // one per haplotype entry, two per individual read
    int entryCountBeforeMerge;
    double sampleSize;         // gene copies
    double inverseSampleSize;  // 1 / sampleSize
    int testDegreesOfFreedom;  // of the last chi-square statistic
    int gametesFromGenotypes;  // 1 once the individuals became entries
    char* auxBuffer;           // owned, or null
    bool isPooledGroup;        // a pooled group of the group pass
    double locationX;
    double locationY;
    my_string locationLabel;
    int** hwTable;         // owned rows of the running exact-test table, or null
    int recessiveAlleles;  // copy of the setting RecessiveAllelesEM
    int hwMonomorphic;     // the locus under test has fewer than two alleles

    // The first haplotype entry, or null; never extends the list.
    const PHaploDef* first_entry() const {
        return haplotypeEntries.count > 0 ? haplotypeEntries.data[0] : nullptr;
    }

    Population();
    // A default sample assigned from src (no allele database pointer).
    Population(const Population& src);
    virtual ~Population();
    // The sample's analyses; nothing in the base. Returns 1.
    virtual int test_methods(settings& s);
    virtual void clean_bnum();

    // Empty sample (name "", index -1, size 0), then clean().
    void initialize();
    // Frees the sample's contents (entries, individuals, vectors).
    void clean();
    // Deep copy of the data; alleleDB, gene-copy entries, permutation
    // vectors and the test table are not taken over.
    Population& operator=(const Population& src);
    // Pools src into this sample.
    Population& operator+=(const Population& src);
    // Pools the samples of sources into this one, in order, as += one after
    // the other does, each entry of this sample looked up once for all.
    void pool(const MY_TIArrayAsVector<Population>& sources);
    void DeletePermutationVectors();

    // At most nine characters for per-sample file names.
    my_string get_small_name() const;
    // Loci (or sites) of the first individual or entry; 0 without data.
    int evaluate_nb_loci() const;
    // Adds the sample's share of the run's work to global_work_to_do.
    void evaluate_work(settings* s);
    // Appends the linked-loci histogram (n values) to the named file.
    void make_xl_file(const char* fileName, int n, const int* values) const;
    // Frees hwTable, whose n + 2 rows are for *n alleles.
    void clear_table(int* n);
    // Cuts at the first '#' and drops trailing blanks and tabs, keeping at
    // least the first character.
    static void rm_blanks_at_end(char* text);
    // Pairs of entries of this sample and other at distance 0; returns 1.
    int print_out_redondant(Population* other, std::ostream& os, const ZeroDistance& zero);
    // Anchor in the result document and a leaf in the navigation script.
    void print_population_anchor(int level, settings& s, const char* text);
    // Heterozygosity of the individuals at one locus: observed, expected
    // (unbiased) and the number of typed individuals; an individual missing
    // in either gamete is left out.
    void compute_locus_heterozygosity(int locus, double& observed, double& expected,
                                      int& typed) const;
    // The same over whole gametes, written to the result document.
    void compute_phenotype_heterozygosity(settings& s, const TPhenDB& db);

    // Data block readers: 1 when the block was read, 0 after a report.
    // `external` is non-zero when the stream is an external data file, whose
    // end then closes the block. lineCounter grows by one per line read;
    // line holds the last line read. ids, when given, is the index of the
    // list's identifiers that the reader of all samples keeps from block to
    // block; without it the block indexes the list itself.
    int New_read_gametic_data(std::istream& in, Haplo_DB& list, int external, int& lineCounter,
                              my_string& line, block_entries::Index* ids = nullptr);
    int New_read_genotypic_data(std::istream& in, int external, int& lineCounter, my_string& line);

    // Older keyword format: character readers of one block from the stream
    // position, leaving its closing brace in the stream. An external file
    // may end the block with its end (the declared size then stays).
    // 1 when read, 0 after a report.
    int read_gametic_data(std::ifstream& in, Haplo_DB& list, int external,
                          block_entries::Index* ids = nullptr);
    int read_genotypic_data(std::ifstream& in, int external);

    // Individuals to haplotype entries (definitions added to list as needed).
    void phen_to_gam(Haplo_DB* list, ProfileSettings* unused, settings* s);
    // Estimated haplotypes to entries of target (own entries when null).
    void h_pop_db_to_gam(Haplo_DB* list, PHaploList* target);
    // One entry per definition of the list.
    void haplotype_transf(Haplo_DB& list);
    // Merges entries that point to the same definition; returns 1.
    int check_phaplodef_redond();
    // Puts the recessive allele first at every locus, once per database
    // (until the database is emptied).
    void make_all_blanks(const char& separator);
    // Gamete haplotypes of every individual; returns 1.
    int build_allele_vectors(const char& separator);
    // Per-locus allele frequencies of the sample into the allele database.
    void update_allele_freq();
    void convertAlleleStringsToHaplotypes();

    // --- Results of the EM estimators (functions of phase/) ---
    static const double kEMNotRun;  // a quiet NaN: "NA" in reports
    static bool em_not_run(double lnL) { return lnL != lnL; }
    // The locus's flag when the sample has them, else whether two different
    // non-missing alleles occur among the gametes of db.
    bool polymorphic_in(const TPhenDB& db, int locus) const;

    // --- Hardy-Weinberg exact test (pophw.cpp) ---
    // P values below 0 were not computed: kHWNotComputed when the table
    // could not be built, kHWCancelled when the run was cancelled.
    static constexpr double kHWNotComputed = -1;
    static constexpr double kHWCancelled = -1000;
    // Every test of the sample: the locus table into out, the haplotype
    // test when the phase is known and TypeOfTestHW asks for it, the rows
    // of the Hardy-Weinberg batch file. The burn-in and the precision come
    // from s, which is left unchanged. A chain length below 1 or a negative
    // burn-in is refused (ERROR 55) before any test.
    void make_all_hw(std::fstream& out, const TPhenDB& db, long long chainLength, settings& s);
    // Single chain of about chainLength steps in sqrt(chainLength)
    // consecutive batches. locus = {alleles (out), locus index or -1 for
    // whole gametes}. Returns P (1 with sd 0 and no steps when fewer than two
    // alleles) and its s.d. in sd.
    double make_hw_test2(long long chainLength, double& sd, settings& s, long long& stepsDone,
                         int* locus);
    // Batches restarted from the observed table after a burn-in each, until
    // the s.d. falls below PrecisionOnPValueHW; same contract.
    double make_hw_test3(long long chainLength, double& sd, settings& s, long long& stepsDone,
                         int* locus);
    // Builds hwTable for locus[1] (whole gametes when negative) and its
    // allele count in locus[0] (0 when below two); 1 on success, 0 after
    // error 60. A table too large to hold is a MEMORY report (which throws).
    int make_hw_table(int* locus);
    // One step of the chain on hwTable: the probability ratio of the new
    // table to the old one when the move is taken, 1 when it is not.
    double swap_in_table2(int* locus, long& seed);
    // Chi-square statistic of the first locus of the count-prefixed list
    // into chi2 (degrees of freedom into testDegreesOfFreedom); returns 0.
    double make_hw_test1(const TPhenDB& db, double& chi2, settings& s, int* loci);
};

// The allele database and separator with which gametes are built.
struct TGameteTarget {
    TAlleleDB* db;
    char separator;
};
// Gametes of an individual: one locus per character / per separated item.
void build_pseudo_hapl0(TPhenotype& p, const TGameteTarget& target);
void build_pseudo_hapl1(TPhenotype& p, const TGameteTarget& target);

// Loci of a data text: the non-empty pieces between separators, or its
// characters when there is no separator.
int count_loci(const my_string& text, char sep);

// target := source with every run of c reduced to one c.
void rm_mult_delim(const my_string& source, my_string& target, char c);

// SampleName, SampleSize and SampleData block of a project file.
std::ostream& operator<<(std::ostream& os, const Population& p);

#endif
