// Sample of standard allelic data (also frequency data and any other type):
// one allele name per locus.
#ifndef PELLISTRAD_DATATYPES_POPSTA_H
#define PELLISTRAD_DATATYPES_POPSTA_H

#include <memory>

#include "core/locus_sums.h"
#include "population/popgen.h"

class settings;

class PopulStandard : public PopGenetics {
public:
    double avg_gene_div;  // gene diversity averaged over loci
    double avg_gene_div_sd;
    // Standard data keep their mean pairwise differences here;
    // mean_pairwise_diff stays 0.
    double std_mean_pairwise_diff;
    double std_mean_pairwise_diff_sd;

    PopulStandard();
    // A typed copy of the sample's data, name and profile.
    explicit PopulStandard(const Population& src);
    // Copies of a whole sample (sample_copies.cpp).
    PopulStandard(const PopulStandard& src);
    PopulStandard& operator=(const PopulStandard& src);
    // The Population part only.
    PopulStandard& operator=(const Population& src);
    ~PopulStandard() override;

    // The analyses that TaskNumber selects, run by the sample driver
    // (defined in driver.cpp). Returns 1.
    int test_methods(settings& s) override;

    // As for microsatellites, but 111 is a warning.
    int check_data() override;
    int evaluate_polymorphism(settings const& s) override;

    // dist_mat over the haplotype list: per pair, the usable loci where the
    // alleles differ and neither is missing; 0 above the diagonal. scale is
    // not used. 1 when complete, 0 on cancellation or an empty list.
    int compute_distance_matrix(std::fstream* out, settings* s, int scale) override;
    // In place of that matrix, when it can stand for it: the alleles at the
    // same loci as classes of a table, dist_mat freed and the matrix's log
    // lines written. Null, with nothing done, without haplotypes, on
    // cancellation, or when the sums over all copies could pass 2^53.
    std::shared_ptr<const AlleleTable> allele_table(settings* s);

    // Mean number of pairwise differences (into std_mean_pairwise_diff) and
    // average diversity per locus from dist_mat (built first when missing),
    // with their s.d. 0 with no haplotype, else 1.
    int compute_molecular_diversity(settings& s);
    // The same from the allele counts of each locus, as for microsatellites.
    int compute_molecular_diversity_by_locus(settings& s);
    // Cleared, compute_molecular_diversity_by_locus always takes the matrix.
    bool counts_wanted = true;
};

#endif
