#include "population/popgen.h"

#include "core/settings.h"

TAlleleDB PopGenetics::globalAllelicDB(1, 100, "Allele not found");
BnumMat PopGenetics::BMat;
int PopGenetics::_B_num_exist = 0;
MY_TArrayAsVector<char> PopGenetics::globalSubstPolymSites(0, 100);

PopGenetics::PopGenetics()
    : locus_gene_copies(0, 10), locus_num_alleles(0, 10), locus_obs_het(0, 10),
      locus_exp_het(0, 10), locus_range(0, 10), locus_gw(0, 10), locus_min_size(0, 10),
      locus_max_size(0, 10), locus_mean_size(0, 10) {
    missing_freq = nullptr;
    usable_locus = nullptr;
    dist_mat = nullptr;
    mm_counts = nullptr;
    mm_freqs = nullptr;
}
PopGenetics::PopGenetics(const PopGenetics& src) : PopGenetics() { *this = src; }
PopGenetics::~PopGenetics() {}
PopGenetics& PopGenetics::operator=(const PopGenetics&) { return *this; }
void PopGenetics::initialize() {}
int& PopGenetics::num_loci() { return n_loci; }
int PopGenetics::test_methods(settings&) { return 1; }
void PopGenetics::clean_bnum() {}
int PopGenetics::check_data() { return 0; }
int PopGenetics::compute_distance_matrix(std::fstream*, settings*, int) { return 0; }
int PopGenetics::evaluate_polymorphism(settings const&) { return 0; }
void PopGenetics::free_results() {}
void PopGenetics::reset_results() {}
