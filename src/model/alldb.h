// Alleles, loci and the allele database.
//
// Haplotypes, genotypes and phenotypes never store allele names: they hold
// pointers to the TAllele objects kept here, so two haplotypes carry the
// same allele at a locus exactly when they hold the same pointer. Inserting
// never moves or deletes an allele, so such pointers stay valid until the
// database is emptied (destroy), overwritten (operator=) or destroyed.
#ifndef PELLISTRAD_MODEL_ALLDB_H
#define PELLISTRAD_MODEL_ALLDB_H

#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/arrays.h"
#include "core/cstring.h"

class TAllele {
public:
    my_string name;      // the allele as coded in the data
    double freq;         // count (or frequency) of the allele
    int locus;           // locus index requested at insertion
    int work_locus;      // locus index in the full data (restricted haplotypes)
    int selected;        // 0: computations must not use this allele
    double* pop_freq;    // numPop entries, or null
    double* group_freq;  // numGroup entries, or null
    double exp_freq;     // expected frequency (EM start values, inbreeding update)
    double homoz_term;   // homozygote term of the estimation with inbreeding

    // Lengths of every pop_freq / group_freq vector of the process; set only
    // by TAlleleDB::create_pop_freq_vector / create_group_freq_vector. They
    // live in allele_record (below).
    static int& numPop;
    static int& numGroup;

    TAllele();  // name "UNDEF", freq 0, selected 1
    explicit TAllele(const my_string& allele_name);
    TAllele(const TAllele& src);  // as default construction + operator=
    ~TAllele();

    // Copies everything but work_locus; vectors are copied with the current
    // numPop / numGroup lengths.
    TAllele& operator=(const TAllele& src);

    void free_pop_freq();
    void free_group_freq();
    // Entries pop_freq holds (0 when null): numPop may have changed since it
    // was made, so writers check an index against this.
    int pop_freq_length() const { return pop_freq ? pop_len : 0; }

private:
    friend class TAlleleDB;
    // Entries actually allocated: numPop / numGroup may have changed since
    // the vectors were made (they are process-wide), and copies must never
    // read past what exists.
    int pop_len;
    int group_len;
};

// Byte-wise order of allele names (used when sorting allele lists).
bool operator<(const TAllele& a, const TAllele& b);
bool operator>(const TAllele& a, const TAllele& b);

// Writes the allele's name only.
std::ostream& operator<<(std::ostream& os, const TAllele& a);

class TLocus {
public:
    MY_TIArrayAsVector<TAllele> alleles;  // in order of first insertion; owned
    my_string name;
    int print_width;   // set by the allele-table printer
    double stats[12];  // per-locus AMOVA results (2..11)

    TLocus();  // empty, capacity 1, step 5
    explicit TLocus(const my_string& locus_name);
    TLocus(const TLocus& src);
    ~TLocus();
    TLocus& operator=(const TLocus& src);

    int num_alleles() const { return alleles.count; }
    // Checked access: null when pos is out of range.
    TAllele* allele(int pos) const;

    // Entry-count rule: k<=2 -> 0, k>=4 -> 1, k==3 -> 0 only when the third
    // entry is the missing-data symbol.
    int is_polymorph(char missing) const;
    // More than one allele other than the missing-data symbol and excluded.
    int is_polymorph(char missing, const my_string& excluded) const;

    TAllele* find_allele_by_name(const char& c) const;       // first char
    TAllele* find_allele_by_name(const my_string& n) const;  // whole name
    int find_allele_pos_by_name(const char& c) const;        // -1 if none
    int find_allele_pos_by_name(const my_string& n) const;   // -1 if none
    int get_allele_index(const TAllele* a) const;            // -1 if absent
};

class TAlleleDB {
public:
    MY_TIArrayAsVector<TLocus> loci;  // in index order; owned
    TAllele not_found;                // spare allele; no lookup returns it
    // 1 once the recessive (blank) allele stands first at every locus;
    // 0 when created, emptied or overwritten.
    int alleleDbPrepared = 0;

    // Project database: capacity 11, step 100, spare "Allele not found".
    TAlleleDB();
    // initial_capacity is the number of locus slots allocated at first.
    TAlleleDB(int initial_capacity, int growth_step, const char* spare_name = "Allele not found");
    TAlleleDB(const TAlleleDB& src);
    ~TAlleleDB();

    int num_loci() const { return loci.count; }
    // Checked access: null when the index is out of range.
    TLocus* locus(int index) const;

    // Adds one occurrence of an allele at a locus and returns the allele's
    // position in its locus. A locus index equal to num_loci() appends a new
    // locus named "Locus <index>"; any other index at or beyond num_loci()
    // (or negative) is refused with an error report and -1.
    int InsertAllPos(int locus_index, const my_string& allele, double count);
    int InsertAllPos(int locus_index, char allele, double count);
    int InsertAllPos(int locus_index, const my_string& allele, double& count, int unused);
    int InsertAllPos(int locus_index, char allele, double& count, int unused);
    // Locus found by name; a locus of that name is appended when none exists.
    int InsertAllPos(const my_string& locus_name, const my_string& allele, double count);
    // The text form for a name given as len bytes (no terminator needed).
    int insert_allele(int locus_index, const char* allele, int len, double count);
    // The one-character form for s[i] at locus first_locus + i, for each of
    // the n characters in order: the sites of a sequence. A first locus that
    // is negative or past num_loci() is refused (one report).
    void insert_chars(int first_locus, const char* s, int n, double count);

    // Lookups; null when absent or out of range.
    // The allele the one-character insertion of c finds at the locus: the
    // first whose name begins with c.
    TAllele* allele_by_char(int locus_index, char c) const;
    TAllele* operator()(int locus_index, const my_string& allele) const;
    TAllele* operator()(const my_string& locus_name, const my_string& allele) const;
    TAllele* operator()(const my_string& locus_name, int allele_pos) const;
    TAllele* operator()(int locus_index, int allele_pos) const;

    // Per-population / per-group vectors (zeroed); return 1, or 0 after a
    // refused length or an out-of-memory report (all vectors then freed).
    int create_pop_freq_vector(int n);
    int create_group_freq_vector(int n);
    void flush_pop_freq_vector();
    void reset_all_pop_freqs();
    void flush_group_freq_vector();

    // Random expected frequencies summing to 1 within each locus (ran3).
    void assign_rand_exp_freq();
    void reset_exp_freq();
    // -1 when f <= 0 or NaN; otherwise the total change of the frequencies.
    // Needs pop_freq vectors of at least 2 entries.
    double update_all_freq_with_inbreeding(double f);

    void destroy();  // deletes all loci; the database can be filled again
    // Lookups by locus name and by first character go through indexes; code
    // that renames or replaces a locus, or reorders, removes or renames the
    // alleles of one, in place calls this before the next lookup.
    void reindex_loci() const;
    TAlleleDB& operator=(const TAlleleDB& src);  // not_found is not copied

private:
    int insert_at(int locus_index, const char* allele, int len, bool first_char_only, double count);
    TLocus* append_locus(const my_string& locus_name);
    int find_locus_by_name(const my_string& locus_name) const;
    int create_vectors(int n, bool pop);

    // Locus name -> first index, so that lookups by name do not scan the
    // loci; verified on every hit (a stale hit rebuilds it).
    mutable std::unordered_map<std::string, int> locus_index_;
    mutable int indexed_loci_ = 0;
    void index_new_loci() const;
    void clear_locus_index() const;

    // First-character index, for the one-character insertions and lookups
    // (one per site of every sequence): each character met gets a slot and
    // each locus a row with one entry per slot: the first allele of the
    // locus beginning with that character, and 1 + its position (0 when past
    // 254). Insertions check an entry against the locus before use; lookups
    // trust it, alleles being moved or deleted only by destroy and operator=,
    // which drop the index (reindex_loci for code that does it otherwise).
    mutable unsigned char char_slot_[256] = {};  // 1 + slot; 0: none yet
    mutable int slots_used_ = 0;
    mutable int row_width_ = 0;                    // entries per row
    mutable std::size_t char_rows_ = 0;            // rows held (loci 0 ..)
    mutable std::vector<TAllele*> char_allele_;    // row k: locus k
    mutable std::vector<unsigned char> char_pos_;  // the same shape
    // -1 when no allele of the locus begins with c.
    int first_char_pos(int locus_index, const TLocus& l, char c) const;
    TAllele* find_by_char(int locus_index, char c) const;
    void remember_char(int locus_index, char c, int pos, TAllele* a) const;
    void clear_char_index() const;
};

inline TAllele* TAlleleDB::allele_by_char(int locus_index, char c) const {
    const unsigned slot = char_slot_[static_cast<unsigned char>(c)];
    if (slot != 0 && locus_index >= 0 && locus_index < loci.count &&
        static_cast<std::size_t>(locus_index) < char_rows_) {
        TAllele* a = char_allele_[static_cast<std::size_t>(locus_index) *
                                      static_cast<std::size_t>(row_width_) +
                                  (slot - 1)];
        if (a) return a;
    }
    return find_by_char(locus_index, c);
}

// A microsatellite allele [first, last) of locus (from 0), as read: one
// written with a leading zero is noted in allele_record.paddedSizes with
// where the readers stand. The database keeps each spelling of a size as an
// allele of its own, while the size-based statistics read one size; when a
// second spelling of a size enters a locus, the run tells it, once.
void note_size_spelling(int locus, const char* first, const char* last);

// The allele table: one row per allele position, one column per locus.
std::ostream& operator<<(std::ostream& os, TAlleleDB& db);

// The allele model's shared state, reached as TAllele::numPop and
// TAllele::numGroup.
struct AlleleRecord {
    int numPop = 0;
    int numGroup = 0;
    // Microsatellite sizes written with leading zeros ("098"), by locus
    // (from 0) and spelling, each with where it was first read (the
    // console's words): the spellings of one size the database may keep
    // apart. Emptied as a project is read.
    std::map<std::pair<int, std::string>, std::string> paddedSizes;

    void reset() { *this = AlleleRecord(); }
};

extern AlleleRecord allele_record;

#endif
