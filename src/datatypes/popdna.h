// Sample of DNA sequences: one character per site.
#ifndef PELLISTRAD_DATATYPES_POPDNA_H
#define PELLISTRAD_DATATYPES_POPDNA_H

#include <cstdint>
#include <string>
#include <vector>

#include "datatypes/dnadist.h"
#include "population/popgen.h"

class settings;

class PopulDNA : public PopGenetics {
public:
    double avg_gene_div = 0;  // nucleotide diversity: mean pairwise differences per usable site
    double avg_gene_div_sd = 0;
    double transition_weight;  // the sample's copy of TransitionWeight
    int num_transitions;
    int num_transversions;
    int num_substitutions;
    int num_indels;
    int num_transition_sites;
    int num_transversion_sites;
    int num_subst_sites;
    int num_indel_sites;
    int* site_transition;    // owned, one per site, or null
    int* site_transversion;  // owned, one per site: 0, 1, or 2 (two transversion states)
    int* site_indel;         // owned, one per site, or null
    int* site_ambiguous;     // owned, one per site, or null
    int num_sites;           // observed nucleotide sites

    // True when the weights count site i as a substitution site of the
    // sample: a transition, a transversion or, without either, an
    // ambiguity code, under a positive weight. These are the sites of
    // num_subst_sites where the site is usable; false past the site arrays.
    bool counts_substitution_at(int i) const;

    // Distance settings, set by the analyses before a matrix is computed.
    double indel_weight;
    double transversion_weight;
    double gamma_a;   // gamma shape; 0: no correction, any other value the power forms
    int dist_method;  // 0..6; any other code is method 0

    // Codes 1..6 give a distance per site; 0 (and any other code) a number
    // of differences, which scaling by the sites would inflate.
    bool per_site_distances() const { return dist_method >= 1 && dist_method <= 6; }

    // Composition of the sample, order C, T, A, G; all 0: not computed.
    double nucl_freq[4];
    double gc_content;

    // The last pairwise comparison. pair_nucl_freq: counts, then (Tajima-Nei)
    // frequencies of the differing nucleotide pairs, order C, T, A, G, below
    // the diagonal.
    double pair_nucl_freq[4][4];
    int pair_transitions;
    int pair_transversions;
    int pair_sites;
    int pair_diffs;
    double pair_dist;
    double pair_dist_var;
    double pair_P;
    double pair_Q;

    typedef int (PopulDNA::*DistFn)(const char* s1, const char* s2);
    DistFn dist_fn;  // chosen from dist_method by the matrix; null before

    PopulDNA();
    // A typed copy of the sample's data, name and profile.
    explicit PopulDNA(const Population& src);
    // Copies of a whole sample (sample_copies.cpp): the PopGenetics part,
    // every DNA field and the per-site arrays; the ambiguity codes and the
    // pair-count store are the copy's own.
    PopulDNA(const PopulDNA& src);
    PopulDNA& operator=(const PopulDNA& src);
    // The Population part only.
    PopulDNA& operator=(const Population& src);
    ~PopulDNA() override;

    // The analyses that TaskNumber selects, run by the sample driver
    // (defined in driver.cpp). Returns 1.
    int test_methods(settings& s) override;

    // Counts and lengths of the entries (warnings 110, 111, 161): 1 when
    // consistent, else 0; sampleSize becomes the summed counts.
    int check_data() override;
    // The reference haplotype, then the site classification; 0 when no
    // reference can be built.
    int evaluate_polymorphism(settings const& s) override;
    // The "Arbitrary reference haplotype", built once: 1 when it exists.
    virtual int build_arbitrary_haplotype();
    // Per-site flags, usable sites and counters against the reference.
    // Positions past the end of a shorter definition are missing data.
    int compare_DNA_sequences();

    // Code of two differing characters at one site (see dnadist).
    int compare_nucleotides(const char& x, const char& y) const;

    // Distances between two sequences of the sample over its usable sites:
    // 1 on success, 0 on failure; result in pair_dist and pair_dist_var.
    // Positions past the end of a shorter text count as missing data.
    int diff_dist(const char* s1, const char* s2);    // 0
    int jk_dist(const char* s1, const char* s2);      // 1
    int kim2p_dist(const char* s1, const char* s2);   // 2
    int p_dist(const char* s1, const char* s2);       // 3
    int tajnei_dist(const char* s1, const char* s2);  // 4
    int tamura_dist(const char* s1, const char* s2);  // 5
    int tamnei_dist(const char* s1, const char* s2);  // 6

    // Fills nucl_freq and gc_content once; 1 on success, 0 with no haplotype.
    int comp_nucl_freq();
    // Overwrites nucl_freq (not gc_content) with the composition of two
    // sequences over the usable sites: every A, C, G or T of either counts
    // 1; all 0 without one. No analysis calls it. Returns 1.
    int compute_pairwise_nucl_freq(const char* s1, const char* s2);

    // dist_mat for dist_method over the haplotype list; out, when given,
    // receives the matrix; scale nonzero multiplies per-site distances by
    // num_usable_loci. 1 when complete, 0 on failure or cancellation.
    int compute_distance_matrix(std::fstream* out, settings* s, int scale) override;
    int compute_distance_matrix(settings* s) { return compute_distance_matrix(nullptr, s, 0); }

    // When entries repeat sequences, dist_mat may hold one row per distinct
    // sequence (read through dist_rows); never with an output stream. Cleared
    // by callers that read dist_mat's values entry by entry.
    bool distinct_rows_wanted = true;

    // Set by the caller that wants every distance that can be computed (the
    // distances between samples): a pair whose distance fails is then left
    // undefined (NaN in both triangles, the first failure reported) and the
    // others are computed. failed_pairs counts such pairs of the last matrix;
    // with any, the matrix is whole but the call still returns 0.
    bool mark_failed_pairs = false;
    int failed_pairs = 0;

    // Mean number of pairwise differences and average diversity per site
    // from dist_mat (built first when missing), with their s.d. 0 with no
    // haplotype or no matrix can be built, else 1.
    int compute_molecular_diversity(settings& s);

private:
    void initialize_DNA();
    // Sites a comparison walks: the first haplotype's length.
    int site_count() const;
    // Site-by-site counts of one pair, then the method; stores and reports.
    int pair_distance(int method, const char* s1, const char* s2);
    dnadist::Params distance_params() const;
    // Stores one result in the pair fields and reports its messages.
    int store(const dnadist::Result& r, int method, const char* where);

    // Counts of every pair of distinct sequences, kept while the packed
    // sequences stay the same, so that a method or weight asked for again
    // reuses them. Kept from the first matrix only when sequences repeat:
    // otherwise every pair is met once and a store would only cost memory.
    std::vector<int> distinct_of_entry_;  // haplotype entry -> distinct sequence
    dnadist::Packed packed_;              // the distinct sequences
    bool counts_stored_ = false;
    // Lower triangle with diagonal: 16 bits a count when every count fits
    // (sequences under 65536 usable sites), else whole records.
    std::vector<std::uint16_t> narrow_counts_;
    std::vector<dnadist::PairCounts> counts_;
    dnadist::PairCounts stored_counts(std::size_t pair) const;
    // Whether the store holds the counts of every pair of packed_.
    bool fill_pair_counts();
    // dist_mat over the distinct sequences, kept only when it stands for the
    // entry-by-entry matrix exactly: every pair of distinct sequences gives
    // one result whichever comes first, and no pair has a message to report.
    bool fill_distinct_matrix(int method, double factor);
};

#endif
