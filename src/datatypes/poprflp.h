// Sample of RFLP haplotypes: one character per restriction site.
#ifndef PELLISTRAD_DATATYPES_POPRFLP_H
#define PELLISTRAD_DATATYPES_POPRFLP_H

#include "population/popgen.h"

class settings;

class PopulRFLP : public PopGenetics {
public:
    double avg_gene_div = 0;  // mean pairwise differences per usable site
    double avg_gene_div_sd = 0;
    int num_subst_sites;  // sites where some haplotype differs by a state
    int num_indels;       // sites where a '-' differs from the reference
    int* site_subst;      // owned, one per site, or null
    int* site_indel;      // owned, one per site, or null
    int dist_method;      // 1: proportion of differing sites; else their number
    // Only code 1 is per site: the others count sites already.
    bool per_site_distances() const { return dist_method == 1; }
    double indel_weight;  // > 0: '-' against a site state is a difference
    int pair_sites;       // the last comparison
    int pair_diffs;
    double pair_dist;
    double pair_dist_var;

    PopulRFLP();
    // A typed copy of the sample's data, name and profile.
    explicit PopulRFLP(const Population& src);
    // Copies of a whole sample (sample_copies.cpp): the PopGenetics part,
    // every RFLP field and the per-site arrays.
    PopulRFLP(const PopulRFLP& src);
    PopulRFLP& operator=(const PopulRFLP& src);
    // The Population part only.
    PopulRFLP& operator=(const Population& src);
    ~PopulRFLP() override;

    // The analyses that TaskNumber selects, run by the sample driver
    // (defined in driver.cpp). Returns 1.
    int test_methods(settings& s) override;

    // Counts and lengths of the entries (warnings 110, 111, 139): 1 when
    // consistent, else 0; sampleSize becomes the summed counts.
    int check_data() override;
    // The reference haplotype, then the site classification; 0 when no
    // reference can be built.
    int evaluate_polymorphism(settings const& s) override;
    // The "Arbitrary reference haplotype", built once: 1 when it exists.
    virtual int build_arbitrary_haplotype();
    // Per-site flags, usable sites and counters against the reference.
    // Positions past the end of a shorter definition are missing data.
    int compare_RFLP_haplotypes();

    // Differing sites of two haplotypes over the usable sites (positions
    // past the end of a shorter text count as missing): 1 on success, 0
    // when the sample has no usable site; result in pair_dist, pair_dist_var.
    int diff_no_weight(const char* s1, const char* s2);
    int p_diff(const char* s1, const char* s2);

    // dist_mat for dist_method over the haplotype list (an existing matrix
    // of the right size is reused); scale and out as for DNA. 1 when
    // complete, 0 on failure or cancellation.
    int compute_distance_matrix(std::fstream* out, settings* s, int scale) override;
    int compute_distance_matrix(settings* s) { return compute_distance_matrix(nullptr, s, 0); }

    // Mean number of pairwise differences and average diversity per site
    // from dist_mat (built first when missing), with their s.d. 0 with no
    // haplotype, else 1.
    int compute_molecular_diversity(settings& s);

private:
    void initialize_RFLP();
    int compare(const char* s1, const char* s2, bool proportion);
};

#endif
