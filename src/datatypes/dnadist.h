// Pairwise comparison of DNA sequences: the classification of a differing
// character pair, the per-pair site tallies every distance method is made
// from, the seven distances over those tallies, and a packed form of a set
// of sequences that gives the same tallies word by word.
#ifndef PELLISTRAD_DATATYPES_DNADIST_H
#define PELLISTRAD_DATATYPES_DNADIST_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace dnadist {

// Comparison codes.
enum Code { kNoDiff = 0, kTransition = 1, kTransversion = 2, kIndel = 3, kAmbiguous = 4 };

// Code of the character pair (x, y) at one site; not symmetric ('-' against
// a digit is 0, a digit against '-' is 3). Equal characters give 0.
int compare_nucleotides(char x, char y);

// The six unordered pairs of differing nucleotides.
enum Pair { kAC, kAG, kAT, kCG, kCT, kGT, kPairs };

// What one comparison of two sequences found over the usable sites. Every
// method's sites and differences are sums of these classes, so one walk
// serves all methods and weights.
struct PairCounts {
    int eq_missing = 0;                     // equal, the missing-data character
    int eq_gap = 0;                         // equal '-' ('-' not the missing-data character)
    int eq_other = 0;                       // equal, anything else
    int pure[kPairs] = {0, 0, 0, 0, 0, 0};  // differing, both among A C G T
    int amb_transversion = 0;               // code 2 with an ambiguity code
    int indel = 0;                          // code 3 (always holds a '-')
    int ambiguous = 0;                      // code 4
    int none_gap = 0;                       // code 0 with a '-' on either side
    int none_missing = 0;  // code 0, no '-', the missing-data character on either side
    int none_clean = 0;    // code 0, neither
};
bool operator==(const PairCounts& a, const PairCounts& b);

// Adds the site (x first sequence, y second) to c.
void add_site(PairCounts& c, char x, char y, char missing);

// Site-by-site walk over sites 0..sites-1 where usable is 1 (null: every
// site). A position past the end of a text counts as the missing-data
// character.
PairCounts count_pair(const char* s1, int len1, const char* s2, int len2, const int* usable,
                      int sites, char missing);

// Settings of a distance. Weights and gamma as the sample holds them.
struct Params {
    double ts_weight = 1.0;
    double tv_weight = 1.0;
    double indel_weight = 1.0;
    double gamma_a = 0.0;
    char missing = '?';
    double freq[4] = {0, 0, 0, 0};  // C, T, A, G
    double gc = 0.0;
};

// Sites and differences one method draws from the counts.
struct Tally {
    double sites = 0;                        // L (weighted for methods 0 and 3)
    double diffs = 0;                        // D (methods 0, 1, 3), or the counted differences
    int transitions = 0;                     // methods 2 and 5; purine transitions for 6
    int pyr_transitions = 0;                 // method 6
    int transversions = 0;                   // methods 2, 5, 6
    int pairs[kPairs] = {0, 0, 0, 0, 0, 0};  // method 4
};
Tally tally(int method, const PairCounts& c, const Params& p);

// Outcome of one distance. On failure `warning` and `error` carry the
// message indices to report (0: none) and the set_* flags say which results
// the failure still writes.
struct Result {
    int ok = 1;
    double dist = 0;
    double var = 0;
    bool set_dist = true;
    bool set_var = true;
    double P = 0, Q = 0;
    bool set_P = false, set_Q = false;
    int sites = 0;
    int transitions = 0, transversions = 0, diffs = 0;
    double pair_freq[kPairs] = {0, 0, 0, 0, 0, 0};  // method 4: frequencies
    int messages[2] = {0, 0};                       // indices to report, in order
    bool message_is_error[2] = {false, false};
};
// Method codes 0..6; any other code is method 0.
Result distance(int method, const PairCounts& c, const Params& p);

// Bit planes of a set of sequences over their usable sites: two bits for a
// nucleotide (A 00, C 01, G 10, T 11), one flag for anything else (also
// the missing-data character); those sites keep their character, for the
// site-by-site rules. Sites where every sequence holds one nucleotide take
// no bit. Counts equal count_pair's.
class Packed {
public:
    // sites and usable as in count_pair.
    void build(const std::vector<const char*>& seqs, const std::vector<int>& lens,
               const int* usable, int sites, char missing);
    int size() const { return n_; }
    PairCounts count(int a, int b) const;
    // Same planes and flagged characters: every count the same.
    bool operator==(const Packed& o) const;

private:
    int n_ = 0;
    int words_ = 0;
    int used_ = 0;  // usable sites, those without a bit included
    char missing_ = '?';
    std::vector<std::uint64_t> hi_, lo_, other_;  // words_ per sequence
    // Per sequence, its flagged sites in increasing order and their
    // characters; kept apart so that a pair reads only these.
    std::vector<std::vector<int>> other_at_;
    std::vector<std::string> other_chars_;
    char char_at(int s, int k) const;  // the character of sequence s at usable site k
    // The count each character pair adds to, as add_site finds it, filled
    // as pairs are met (0xFF: not yet): flagged sites meet few pairs, each
    // many times.
    mutable std::vector<unsigned char> site_class_;
    void add_flagged(PairCounts& c, char x, char y) const;
};

}  // namespace dnadist

class RectMat;
// A distance as the largest-distance field holds it: truncated toward zero,
// and held at INT_MAX beyond it.
int truncated_distance(double d);

// The inter-haplotype matrix of n rows as the result document shows it:
// left of the diagonal, eight spaces, right of it; 4 decimals in 8 columns.
void write_distance_matrix(std::ostream& out, const RectMat& m, int n);

#endif
