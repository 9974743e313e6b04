/*
 * Creates, copies, resets and frees the statistics held for one sample, and defines the static
 * tables that samples share. Construction sets the owned pointers to null before initialize()
 * runs, because that path already inspects one of them. Copy construction goes through the default
 * constructor and then assignment, which drops the target's arrays before making deep copies.
 * Array lengths are not stored beside the arrays: they are worked out again from the haplotype
 * definitions and max_pairwise_diff, so those must stay in step with the arrays.
 */
#include "population/popgen.h"

#include <algorithm>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "core/escape.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "demography/genealgy.h"

TAlleleDB PopGenetics::globalAllelicDB(1, 100, "Allele not found");
BnumMat PopGenetics::BMat;
int PopGenetics::_B_num_exist = 0;
MY_TArrayAsVector<char> PopGenetics::globalSubstPolymSites(0, 100);

namespace {

// Frees a Gibbs sampler state with the function its maker left; null is fine.
void release_gibbs_sample(TGenotSample*& sample, void (*freeSample)(TGenotSample*)) {
    if (sample && freeSample) freeSample(sample);
    // The pointer comes in by reference, so the caller's own field is cleared and a second release
    // does nothing.
    sample = nullptr;
}

// Per-locus arrays start with one slot and grow by ten.
const int kLocusArrayUpper = 0;
const int kLocusArrayStep = 10;

// Returns a new[] array that the caller must delete[]. For n of 0 or less it still allocates one
// zeroed element, so a source array that is present stays non-null in the copy.
template <class T>
T* copy_array(const T* src, int n) {
    T* out = new T[n > 0 ? n : 1]();
    for (int i = 0; i < n; ++i) out[i] = src[i];
    return out;
}

}  // namespace

// Members are built in the order the class declares them, so ownTree_ has to stay declared before
// tree, which is bound to the object it holds. The reference cannot be bound again, so a sample
// keeps the same TTree for its whole life.
PopGenetics::PopGenetics()
    : locus_polym(nullptr),
      num_hapl(0),
      missing_freq(nullptr),
      usable_locus(nullptr),
      dist_mat(nullptr),
      ownTree_(new TTree),
      tree(*ownTree_),
      gibbs_sample(nullptr),
      gibbs_sample_free(nullptr),
      mm_counts(nullptr),
      mm_freqs(nullptr),
      locus_gene_copies(kLocusArrayUpper, kLocusArrayStep),
      locus_num_alleles(kLocusArrayUpper, kLocusArrayStep),
      locus_obs_het(kLocusArrayUpper, kLocusArrayStep),
      locus_exp_het(kLocusArrayUpper, kLocusArrayStep),
      locus_range(kLocusArrayUpper, kLocusArrayStep),
      locus_gw(kLocusArrayUpper, kLocusArrayStep),
      locus_min_size(kLocusArrayUpper, kLocusArrayStep),
      locus_max_size(kLocusArrayUpper, kLocusArrayStep),
      locus_mean_size(kLocusArrayUpper, kLocusArrayStep) {
    // Fields the analyses write before any reader uses them start at 0 all
    // the same, so that no copy ever reads an unset value.
    fu_FS = 0;
    fu_FS_P = 0;
    mm_max_class = 0;
    mm_obs_mean = 0;
    mm_obs_var = 0;
    mm_theta0 = 0;
    mm_tau = 0;
    mm_raggedness = 0;
    mm_chi2 = 0;
    mm_chi2_P = 0;
    mm_chi2_df = 0;
    // Comes last because initialize() reads gibbs_sample, which must already be null. Inside a
    // constructor this runs the PopGenetics version, even for an object of a derived class.
    initialize();
}

// Assignment deletes the target's arrays first, so the delegated constructor must have nulled
// them. Once it has finished, the object counts as constructed, and an exception from the
// assignment still runs the destructor.
PopGenetics::PopGenetics(const PopGenetics& src) : PopGenetics() { *this = src; }

// The tree is freed by ownTree_. The header only forward-declares TTree, so the destructor is
// defined here, where the type is complete.
PopGenetics::~PopGenetics() {
    free_results();
    release_gibbs_sample(gibbs_sample, gibbs_sample_free);
}

// With a row map the matrix may be smaller than the entry list: 10 entries sharing 6 rows give 10
// for n = 10. Without a map, a 6 x 6 matrix gives 6.
int PopGenetics::entries_covered(int n) const {
    if (!dist_mat || !dist_mat->values) return 0;
    if (!dist_rows.empty()) return std::min(n, static_cast<int>(dist_rows.size()));
    return std::min(n, std::min(dist_mat->nrows, dist_mat->ncols));
}

void PopGenetics::free_results() {
    delete[] locus_polym;
    locus_polym = nullptr;
    delete[] missing_freq;
    missing_freq = nullptr;
    delete[] usable_locus;
    usable_locus = nullptr;
    delete dist_mat;
    dist_mat = nullptr;
    // The map only has meaning for the matrix just deleted; left behind, it would redirect the
    // entries of the next matrix to wrong rows.
    dist_rows.clear();
    delete[] mm_counts;
    mm_counts = nullptr;
    delete[] mm_freqs;
    mm_freqs = nullptr;
}

void PopGenetics::initialize() {
    Population::initialize();
    reset_results();
    release_gibbs_sample(gibbs_sample, gibbs_sample_free);
}

void PopGenetics::reset_results() {
    num_poly_loci = 0;
    tajima_D = 0;
    // D itself can be 0, so the P-value of -1 is what shows that the test was not made.
    tajima_D_P = -1;
    hapl_freq_sq_sum = 0;
    theta_k = theta_k_low = theta_k_high = -1;
    theta_S = theta_S_sd = -1;
    theta_H = theta_H_sd = -1;
    theta_pi = theta_pi_sd = -1;
    do_slatkin_test = 1;
    homozygosity = -1;
    gene_diversity = -1;
    gene_diversity_sd = 0;
    slatkin_P = -1;
    ew_obs_F = ew_exp_F = ew_P = -1;
    slatkin_obs_stat = 0;
    allowed_missing = 0;
    num_usable_loci = 0;
    // Makes the next num_loci() call count again from the first entry.
    n_loci = 0;
    max_pairwise_diff = 0;
    num_sim_mutations = 0;
    mean_pairwise_diff = mean_pairwise_diff_sd = 0;
    mean_exp_het = mean_exp_het_sd = 0;
    mean_range = mean_range_sd = 0;
    mean_gw = mean_gw_sd = 0;
    mean_gw_mod = mean_gw_mod_sd = 0;
    mean_num_alleles = mean_num_alleles_sd = 0;
    mean_gene_copies = mean_gene_copies_sd = 0;
    exp_num_alleles = 0;
    chakraborty_P = -1;
    chakraborty_P_copy = -1;
    for (int i = 0; i < kExpFitValues; ++i) sudden_exp_fit[i] = spatial_exp_fit[i] = 0;
    num_private_subst_sites = 0;
}

// Returns the cache itself, so a caller can write to it. A count of 0 is never treated as cached,
// so a sample without entries is looked at again on the next call; a nonzero count stays until
// n_loci is reset or assigned.
int& PopGenetics::num_loci() {
    if (n_loci == 0) {
        const PHaploDef* first = first_entry();
        n_loci = first && first->hapl ? first->hapl->num_loci() : 0;
    }
    return n_loci;
}

PopGenetics& PopGenetics::operator=(const PopGenetics& src) {
    // Without this test, free_results() would delete the very arrays about to be copied.
    if (this == &src) return *this;
    Population::operator=(src);
    num_poly_loci = src.num_poly_loci;
    tajima_D = src.tajima_D;
    tajima_D_P = src.tajima_D_P;
    hapl_freq_sq_sum = src.hapl_freq_sq_sum;
    theta_k = src.theta_k;
    theta_k_low = src.theta_k_low;
    theta_k_high = src.theta_k_high;
    theta_S = src.theta_S;
    theta_S_sd = src.theta_S_sd;
    theta_H = src.theta_H;
    theta_H_sd = src.theta_H_sd;
    theta_pi = src.theta_pi;
    theta_pi_sd = src.theta_pi_sd;
    do_slatkin_test = src.do_slatkin_test;
    homozygosity = src.homozygosity;
    gene_diversity = src.gene_diversity;
    gene_diversity_sd = src.gene_diversity_sd;
    slatkin_P = src.slatkin_P;
    ew_obs_F = src.ew_obs_F;
    ew_exp_F = src.ew_exp_F;
    ew_P = src.ew_P;
    slatkin_obs_stat = src.slatkin_obs_stat;
    allowed_missing = src.allowed_missing;
    num_usable_loci = src.num_usable_loci;
    n_loci = src.n_loci;
    mean_pairwise_diff = src.mean_pairwise_diff;
    mean_pairwise_diff_sd = src.mean_pairwise_diff_sd;
    max_pairwise_diff = src.max_pairwise_diff;
    exp_num_alleles = src.exp_num_alleles;
    chakraborty_P = src.chakraborty_P;
    chakraborty_P_copy = src.chakraborty_P_copy;

    free_results();
    try {
        // Sequence samples size these per site by their reference haplotype;
        // the others per locus of the first definition.
        const PHaploDef* first = src.first_entry();
        // The length must match what src allocated, or copy_array reads past its end. With a
        // reference haplotype of 300 sites, sites is 300 whatever the first entry says.
        int sites = first && first->hapl ? first->hapl->num_loci() : 0;
        if (src.ref_hapl.definition.str && src.ref_hapl.definition.length > 0)
            sites = src.ref_hapl.definition.length;
        if (src.missing_freq) missing_freq = copy_array(src.missing_freq, sites);
        if (src.usable_locus) usable_locus = copy_array(src.usable_locus, sites);
        // Uses the value assigned from src above, so that assignment has to come first. A largest
        // difference of 7 gives 15 classes.
        const int classes = 2 * max_pairwise_diff + 1;
        if (src.mm_counts) mm_counts = copy_array(src.mm_counts, classes);
        if (src.mm_freqs) mm_freqs = copy_array(src.mm_freqs, classes);
        if (src.dist_mat) {
            const RectMat& m = *src.dist_mat;
            dist_mat = new RectMat(m.nrows, m.ncols);
            for (int i = 0; i < m.nrows; ++i)
                for (int j = 0; j < m.ncols; ++j) (*dist_mat)(i, j) = m(i, j);
            dist_mat->file_name = m.file_name;
            dist_mat->mean = m.mean;
            dist_mat->ss = m.ss;
            dist_mat->conventional = m.conventional;
            dist_mat->diag_value = m.diag_value;
            dist_mat->off_diag_value = m.off_diag_value;
            dist_mat->z = m.z;
            if (m.perm_index) dist_mat->perm_index = copy_array(m.perm_index, m.nrows);
            // Copied only along with a matrix; otherwise the map stays empty, as free_results()
            // left it.
            dist_rows = src.dist_rows;
        }
    } catch (const std::bad_alloc&) {
        // Drops a partial set of copies, so the array pointers are null rather than some copied
        // and some not. The plain values assigned earlier keep what src had.
        free_results();
        E.error(MEMORY, "PopGenetics::operator=(const PopGenetics& P)", kMsgNotEnoughMemory);
    }
    num_sim_mutations = src.num_sim_mutations;
    return *this;
}

int PopGenetics::test_methods(settings&) { return 1; }

// BMat is static, so a call through one sample shrinks the table for all of them.
void PopGenetics::clean_bnum() { BMat.re_allocate_matrix(5, 5); }

int PopGenetics::check_data() { return 0; }

// This base version computes nothing and leaves dist_mat as it was.
int PopGenetics::compute_distance_matrix(std::fstream*, settings*, int) { return 0; }

int PopGenetics::evaluate_polymorphism(settings const&) { return 0; }

void tell_sample_skipped(const PopGenetics& pop, int bit, const std::string& why) {
    // A null name becomes empty text, since building a std::string from a null pointer is
    // undefined.
    const std::string name = escaped_text(pop.name.str ? pop.name.str : "");
    SumStat.tell_skipped(task_words(bit) + " is skipped", why,
                         (pop.isPooledGroup ? "group \"" : "sample \"") + name + "\"");
}
