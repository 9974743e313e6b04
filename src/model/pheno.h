// Diploid phenotypes (one individual, or a class of identical ones) with
// their compatible genotypes, and the phenotype database of a sample.
//
// Alleles are compared by identity (the same object of one allele
// database), never by name. The genotypes point at entries of the
// haplotype database given to build_genotypes, which must stay alive, with
// its entries in place, while the genotypes are used.
#ifndef PELLISTRAD_MODEL_PHENO_H
#define PELLISTRAD_MODEL_PHENO_H

#include <iosfwd>

#include "core/arrays.h"
#include "core/cstring.h"
#include "model/hpopdb.h"

class TAllele;
class TAlleleDB;

// The next number of the random stream through a seed variable of the
// callers' type.
double ran3_seeded(long& seed);

// One ordered pair of haplotypes compatible with a phenotype.
class TGenotype {
public:
    TPopHaplotype* hapl1;  // entry of a haplotype database, not owned
    TPopHaplotype* hapl2;  // same database; equal to hapl1 when homozygous
    double prob;
    double rel_prob;  // prob / the phenotype's prob

    TGenotype() : hapl1(nullptr), hapl2(nullptr), prob(0), rel_prob(0) {}
    TGenotype(TPopHaplotype* h1, TPopHaplotype* h2) : hapl1(h1), hapl2(h2), prob(0), rel_prob(0) {}

    // One two-line row of a genotype-frequency table.
    void printGenotFreqs(std::ostream& os, const int& row, const double& pheno_prob) const;
    void print_genot(std::ostream& os, const double& pheno_prob) const;
};

// Genotype lists sort by decreasing probability.
template <>
struct MY_ArrayOrder<TGenotype> {
    static bool before(TGenotype const& a, TGenotype const& b) { return a.prob > b.prob; }
};

std::ostream& operator<<(std::ostream& os, const TGenotype& g);

class TPhenotype {
public:
    my_string name;
    double count;            // individuals carrying the phenotype
    double rel_freq;         // count / total count of the database
    double prob;             // sum of the genotypes' prob
    int num_genotypes;       // genotypes added by the last build_genotypes
    TPopHaplotype* gamete1;  // owned, may be null
    TPopHaplotype* gamete2;  // owned, may be null
    my_string text1;
    my_string text2;
    MY_TIArrayAsVector<TGenotype> genotypes;  // owned; capacity 16, step 50
    TGenotype** cursor;                       // walk cursor only
    int merged;                               // folded into an earlier identical phenotype
    int num_het;                              // heterozygous loci
    int homozygous;                           // homozygous everywhere and recessive model off

    // Memory that an enumeration may take, by one model for every build
    // (the sizes of the 64-bit one), so that the 32-bit build refuses the
    // same samples: a genotype with its list slot per configuration, and
    // each haplotype of `loci` alleles with its index slot.
    static constexpr double kGenotypeBytes = 40;
    static constexpr double kHaplotypeBytes = 176;  // without its alleles
    static double haplotype_bytes(int loci) { return kHaplotypeBytes + 8.0 * (loci + 5); }
    static double enumeration_bytes(double configurations, int loci) {
        return configurations * (kGenotypeBytes + 2 * haplotype_bytes(loci));
    }
    // Budget of one phenotype's genotype enumeration; an enumeration that
    // could need more is refused (message 114) before it starts.
    static constexpr double kMaxCombinationBytes = 536870912.0;

    TPhenotype();  // a fresh phenotype: empty texts, no gametes, all numbers 0
    TPhenotype(const TPopHaplotype* h1, const TPopHaplotype* h2, const int& number);
    TPhenotype(const TPhenotype& src);
    ~TPhenotype();

    TPhenotype& operator=(const TPhenotype& src);
    // Same multi-locus genotype regardless of phase.
    int operator==(const TPhenotype& other) const;

    void delete_pheno();
    void kill_gen_list();
    int count_hetero_loci();
    // Binary counter d[0..n-1], least significant first; d has n + 1 slots.
    static void binary_inc(int* d, const int& n);

    void build_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive,
                         bool working_locus);
    // The configurations that build_genotypes would enumerate; 0 when it
    // would refuse the phenotype (or it has no gametes).
    double genotype_configurations(TAlleleDB* adb, const int& recessive, bool working_locus) const;
    // The same, looking hdb's entries up through shared_index (an index of
    // all of them, kept up to date here; null: none).
    void build_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive, bool working_locus,
                         THaploIndex* shared_index);
    // Genotypes whose two haplotypes, cut to the loci marked in mask (one
    // entry per locus of adb), are both entries of restrict_db with a
    // frequency above threshold; the full haplotypes go into out. The
    // indexes (of restrict_db's and of out's entries, kept up to date) may
    // be null: the databases are then walked and every configuration is
    // built whole, the plain form that the indexed one must match. An
    // enumeration too large to hold is refused (message 114) and adds
    // nothing.
    void build_compatible_genotypes(TPopHaploDB& restrict_db, int* mask, TPopHaploDB& out,
                                    TAlleleDB* adb, int const& recessive, double const& threshold);
    void build_compatible_genotypes(TPopHaploDB& restrict_db, int* mask, TPopHaploDB& out,
                                    TAlleleDB* adb, int const& recessive, double const& threshold,
                                    const THaploKeyIndex* restrict_keys, THaploIndex* out_index);
    void update_gen_prob();
    void update_hapl_freq_in_genotypes();
    double link_equil_pheno_prob();
    void set_pseudo_hapl(const TPopHaplotype& h, const int& which);

    // mask has mask_len entries, one per locus of the allele database.
    TPhenotype& build_sub_phenotype(const int* mask, const TPhenotype& src, int mask_len);
    // list[0] = k, list[1..k] positions in the source's gametes.
    TPhenotype& copy_restricted_pheno(const int* list, const TPhenotype& src);
    TPhenotype& build_resam_pheno(const int& n, const int& number, double* cum1, const int& n1,
                                  double* cum2, const int& n2, TPopHaploDB& db1, TPopHaploDB& db2,
                                  long& seed, TAlleleDB* adb, TAllele* recessive1,
                                  TAllele* recessive2);

    void printGenotypeFreqs(std::ostream& os, const int& number, const double& threshold);
    void print_detailed_genotypes(std::ostream& os);

private:
    void new_empty_gametes();
    // What both restrictions take from the source besides the gametes; no
    // genotype is kept.
    void take_restricted_fields(const TPhenotype& src, int het);
    void destroy_gametes();
};

std::ostream& operator<<(std::ostream& os, const TPhenotype& p);

class TPhenDB {
public:
    MY_TIArrayAsVector<TPhenotype> phenotypes;  // input order; owned
    TPhenotype** cursor;                        // walk cursor only
    double ln_likelihood;
    double inbreeding_coeff;
    double if_coeff;
    int num_ambiguous;
    int num_ambiguous_ok;

    // Returned for a sample that contains an impossible phenotype.
    static constexpr double kImpossibleLnL = -3.4028234663852886e38;

    TPhenDB();                                      // capacity 10, step 100 (a population's)
    TPhenDB(int upper, int step);                   // capacity upper + 1
    TPhenDB(const int& n, const TPopHaploDB& hdb);  // random sample of n individuals
    TPhenDB(const TPhenDB& src);
    ~TPhenDB();

    int num_phenotypes() const { return phenotypes.count; }
    // Checked access: null when i is out of range.
    TPhenotype* at(int i) const;
    // Appends a new copy of p.
    void add_copy(const TPhenotype& p);

    TPhenDB& operator=(const TPhenDB& src);
    double calc_ln_likelihood();
    void update_genotypes();
    void update_hapl_freq(TPopHaploDB& hdb);
    void convert_freq_to_real();
    double link_equil_ln_likelihood();
    int nb_individuals();
    int num_loci() const;
    void permute_alleles(const int* list, long& seed);
    double calc_ln_multinom();
    double hw_chi_stat(TAlleleDB* adb, int locus, char missing, int& df);
    int get_num_of_deg_freed();
    void explode_base();
    void resample(const int& n, TPopHaploDB& db1, TPopHaploDB& db2, long& seed, TAlleleDB* adb);
    TPhenDB& create_temp_PhenDB(const int* list, const TPhenDB& src);
    TPhenDB& build_sub_PhenDB(const int* mask, const TPhenDB& src, int mask_len);
    int build_all_genotypes(TPopHaploDB& hdb, TAlleleDB* adb, const int& recessive);
    void check_pheno_redundancy();
    void printGenotypeFrequencies(std::ostream& os, const double& threshold);
    double percent_correct_gametic_phase(std::ostream& os);
    double compute_IF_coeff(TPopHaploDB* hdb);
    void print_all_genotypes(std::ostream& os);

    // Budget of the genotype enumeration of a whole sample: a sample that
    // could need more is not estimated.
    static constexpr double kMaxEnumerationBytes = 1073741824.0;
    // Memory (by TPhenotype's model) that building the genotypes of every
    // phenotype may take, leaving out those that build_genotypes refuses
    // on their own.
    double enumeration_bytes(TAlleleDB* adb, const int& recessive) const;

    // Most phenotypes explode_base may leave in the database.
    static constexpr int kMaxExplodedEntries = 10000000;

private:
    void delete_all();
};

std::ostream& operator<<(std::ostream& os, const TPhenDB& db);

#endif
