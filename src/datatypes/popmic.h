// Sample of microsatellite data: one allele size per locus.
#ifndef PELLISTRAD_DATATYPES_POPMIC_H
#define PELLISTRAD_DATATYPES_POPMIC_H

#include <memory>

#include "core/locus_sums.h"
#include "population/popgen.h"

class settings;

class PopulMicrosat : public PopGenetics {
public:
    double avg_gene_div;  // gene diversity averaged over loci
    double avg_gene_div_sd;
    int size_dist_flag;  // nonzero: squared allele-size differences; 0: loci of different size

    PopulMicrosat();
    // A typed copy of the sample's data, name and profile.
    explicit PopulMicrosat(const Population& src);
    // Copies of a whole sample (sample_copies.cpp).
    PopulMicrosat(const PopulMicrosat& src);
    PopulMicrosat& operator=(const PopulMicrosat& src);
    // The Population part only.
    PopulMicrosat& operator=(const Population& src);
    ~PopulMicrosat() override;

    // The analyses that TaskNumber selects, run by the sample driver
    // (defined in driver.cpp). Returns 1.
    int test_methods(settings& s) override;

    // Counts of the entries: warning 110 (sampleSize becomes the summed
    // counts), or ERROR 111 for a declared number of haplotypes that
    // differs. 1 when consistent, else 0.
    int check_data() override;
    // Takes AllowedLevelOfMissingData; the per-locus classification is the
    // population statistics'. Returns 1.
    int evaluate_polymorphism(settings const& s) override;

    // dist_mat over the haplotype list: per pair, over the usable loci
    // where neither allele is missing, the sum of squared size differences
    // (size_dist_flag set) or the number of loci whose sizes differ; 0 above
    // the diagonal. scale is not used. 1 when complete, 0 on failure (an
    // allele size that is not a finite number) or cancellation.
    int compute_distance_matrix(std::fstream* out, settings* s, int scale) override;
    // In place of that matrix, when it can stand for it: the sizes at the
    // same loci as classes of a table (size_dist_flag gives its kind),
    // dist_mat freed and the matrix's log lines written. Null, with nothing
    // done, without haplotypes, on cancellation, for a size that is not a
    // whole number up to 2^24 in magnitude, or when the sums over all copies
    // could pass 2^53.
    std::shared_ptr<const AlleleTable> allele_table(settings* s);

    // Mean number of pairwise differences and average diversity per locus
    // from dist_mat (built first when missing), with their s.d. 0 with no
    // haplotype, else 1.
    int compute_molecular_diversity(settings& s);
    // The same from the allele counts of each locus, the table of
    // allele_table standing for a fresh matrix (dist_mat freed, the matrix's
    // log lines written): equal values in O(copies x loci). Where no table
    // can stand for it, or counts_wanted is cleared, the matrix is computed
    // and compute_molecular_diversity runs on it.
    int compute_molecular_diversity_by_locus(settings& s);
    // Cleared, compute_molecular_diversity_by_locus always takes the matrix.
    bool counts_wanted = true;
};

#endif
