// Population haplotypes with the values the haplotype-frequency estimations
// attach to them, and a database of such haplotypes.
//
// A haplotype holds one allele pointer per locus into an allele database
// and never owns the alleles: two haplotypes are the same exactly when they
// hold the same allele objects at every position. The allele database must
// outlive every haplotype that points into it.
#ifndef PELLISTRAD_MODEL_HPOPDB_H
#define PELLISTRAD_MODEL_HPOPDB_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <unordered_map>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"

class TAllele;
class TAlleleDB;
class TPopHaploDB;

// A count cut toward zero and held inside the int range (NaN gives 0).
int trunc_to_int(double x);

class TPopHaplotype {
public:
    my_string name;   // "UNKNOWN" for a reference haplotype, a number for a sampled one
    double freq;      // current frequency (or a count, where the creator works with counts)
    double old_freq;  // frequency at the previous convergence test
    double sum_sq;    // sum of squared bootstrap frequencies; after calc_sd the s.d.
    double sum;       // sum of bootstrap frequencies
    MY_TIArrayAsVector<TAllele> alleles;  // one pointer per locus; not owned
    char separator;    // written after each allele when printed; 0 writes nothing
    double ld_d;       // linkage-disequilibrium coefficient D
    double ld_dprime;  // normalised D'
    int fixed;         // initial weight 1 instead of a random one
    double inbreeding_term;
    int homo_count;  // homozygotes counted for the haplotype
    char mark;       // set by the comparison of two databases
    int id;          // number in the last printed table; -1 before any

    TPopHaplotype();  // named "UNKNOWN", empty, id -1
    explicit TPopHaplotype(const char* hap_name);
    TPopHaplotype(const TPopHaplotype& src);
    ~TPopHaplotype();

    TPopHaplotype& operator=(const TPopHaplotype& src);
    // Same allele objects at every position.
    bool operator==(const TPopHaplotype& other) const;
    bool operator!=(const TPopHaplotype& other) const { return !(*this == other); }
    // First position (over the other's positions) whose allele names differ
    // decides, byte-wise.
    bool operator<(const TPopHaplotype& other) const;

    int num_alleles() const { return alleles.count; }
    // Checked access: null when pos is out of range.
    TAllele* allele(int pos) const;
    void append_allele(TAllele* a);
    // Empties the allele list (the alleles stay where they belong).
    void clear_alleles();

    // list[0] = k, list[1..k] positions in src; positions outside src are
    // skipped.
    TPopHaplotype& copy_restricted_hapl(const int* list, const TPopHaplotype& src);
    // Keeps the alleles of src whose locus has a non-zero entry in mask
    // (mask_len entries, one per locus of the allele database) and records
    // each kept allele's position in src as its work_locus. An allele whose
    // locus lies outside the mask is dropped.
    TPopHaplotype& build_sub_haplotype(const int* mask, const TPopHaplotype& src, int mask_len);
    // A two-allele haplotype named by its number.
    TPopHaplotype& build_sampled_haplo(int number, TAllele* a1, TAllele* a2);
    // Empties the allele list and sizes it for n alleles.
    void reset_alleles(int n);

private:
    void copy_values(const TPopHaplotype& src);
    // The common end of the two restrictions: src's values, then the kept
    // alleles in a list sized for src.
    void take_restricted(const TPopHaplotype& src, TAllele* const* kept, int num_kept);
};

// Allele names, each followed by the separator when it is not 0.
std::ostream& operator<<(std::ostream& os, const TPopHaplotype& h);

// Haplotypes keyed by their allele objects: the first entry of each content,
// as a walk of the list in order would find it. Long lists use it instead of
// walking the list once per lookup; the entries must not change while it is
// in use.
struct THaploContentHash {
    std::size_t operator()(const TPopHaplotype* h) const;
};
struct THaploContentEqual {
    bool operator()(const TPopHaplotype* a, const TPopHaplotype* b) const { return *a == *b; }
};
typedef std::unordered_map<const TPopHaplotype*, TPopHaplotype*, THaploContentHash,
                           THaploContentEqual>
    THaploIndex;

// The first entry (in list order) of each content of a database, found by a
// key that is the XOR of one term per position: exchanging the allele at one
// position changes the key by the XOR of two terms, so an enumeration of
// allele exchanges keeps the key of a haplotype it never builds. Keys only
// speed the search up: a hit is confirmed by comparing the alleles. The
// database's entries must not change while the index is in use.
class THaploKeyIndex {
public:
    static std::uint64_t position_term(int pos, const TAllele* a);
    static std::uint64_t length_term(int n);
    // Key of the n alleles a[0..n-1].
    static std::uint64_t key_of(TAllele* const* a, int n);

    // Replaces the index with one of db's entries.
    void build(const TPopHaploDB& db);
    // First entry holding exactly the n alleles a[0..n-1], whose key is
    // key; null when none does.
    TPopHaplotype* find(std::uint64_t key, TAllele* const* a, int n) const;

private:
    std::vector<std::uint64_t> slot_key_;
    std::vector<int> slot_head_;         // first entry of the slot's key; -1 empty
    std::vector<int> next_;              // next entry with the same key, in list order
    std::vector<TPopHaplotype*> entry_;  // the database's entries, in list order
    std::size_t slot_mask_ = 0;
};

// Mask of a compaction: one entry per locus, 0 for a position to remove.
struct TShrinkMask {
    int num_loci;
    const int* mask;
};
// Removes the positions whose mask entry is 0 (arg points to a TShrinkMask).
void shrink(TPopHaplotype& h, void* arg);

class TPopHaploDB {
public:
    MY_TISArrayAsVector<TPopHaplotype> haplotypes;  // insertion order; owned
    TPopHaplotype** cursor;                         // walk cursor only
    int* locus_mask;           // per locus of the allele database: 1 polymorphic
    TPopHaplotype* reference;  // one reference allele per locus, or null
    int mask_len;              // number of entries of locus_mask
    TAllele* undef_allele;     // placeholder of init_ref_hapl; owned

    // Most entries explode_base may leave in the database.
    static constexpr int kMaxExplodedEntries = 10000000;

    TPopHaploDB();  // capacity 10, step 100, no mask, no reference
    TPopHaploDB(const TPopHaploDB& src);
    ~TPopHaploDB();

    int num_haplotypes() const { return haplotypes.count; }
    // Checked access: null when i is out of range.
    TPopHaplotype* at(int i) const;

    TPopHaplotype* find(const TPopHaplotype& h) const;
    // Adds w to the equal haplotype's freq, or appends a copy with freq w.
    TPopHaplotype* insert(const TPopHaplotype& h, const double& w);
    // Appends a copy of h with freq w without searching: for callers that
    // know no equal haplotype is held.
    TPopHaplotype* append_copy(const TPopHaplotype& h, const double& w);
    // insert through an index of this database's entries (index_entries),
    // which it keeps up to date.
    TPopHaplotype* insert_indexed(const TPopHaplotype& h, const double& w, THaploIndex& index);
    // Adds the entries to an index; an earlier entry of the same content wins.
    void index_entries(THaploIndex& index) const;
    // Random start frequencies; the smallest of them (FLT_MAX when empty).
    double assign_rand_init_freq(const int& w);
    bool convergence(const double& eps);
    TPopHaplotype* select_haplotype(const double& u) const;
    void reset_freq();
    void reset_homo_count();
    double sum_homoz_inbreeding(const double& f) const;
    void sums_hapl_frequencies(TPopHaploDB& est, double x);
    void calc_sd(const int& n);
    void comp_link_equil_hapl_freq();
    void cleanDB(double& threshold);
    TPopHaploDB& operator=(const TPopHaploDB& src);
    void build_reference_haplotype(TAlleleDB* adb, const char& missing);
    void compact(TAlleleDB* adb, const char& missing);
    void print(std::ostream& os, int flag, double threshold);
    void empty();

    // Not used elsewhere in the system; they complete the type.
    int update_lk_equil();
    void permute(int* num_positions);
    double calc_hapl_lk_dis() const;
    void init_ref_hapl(const int* num_loci);
    void check_redundancy();
    void explode_base();
    void flush_haplotypes();

private:
    bool build_reference(TAlleleDB* adb, char missing);
    void append(TPopHaplotype* h);
    void delete_all();
    void release_mask();
};

std::ostream& operator<<(std::ostream& os, const TPopHaploDB& db);

#endif
