// Copy construction and assignment of the four sample classes. No analysis
// copies a sample; the copies exist so that a sample can be duplicated
// whole, with its own per-site arrays.
#include <algorithm>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace {

// A new array of n entries holding src's, or null for a null source or no
// entries.
template <class T>
T* duplicate(const T* src, int n) {
    if (!src || n <= 0) return nullptr;
    T* out = new T[static_cast<std::size_t>(n)];
    std::copy(src, src + n, out);
    return out;
}

// Sites of the per-site arrays: they are sized by the reference haplotype
// when the sites are compared.
int site_arrays_length(const PopGenetics& p) {
    return p.ref_hapl.definition.str ? p.ref_hapl.definition.length : 0;
}

// Replaces each target array (a member of the copy) by a copy of its
// source, all or none: the members are null from the start, so that a
// failure, reported as a MEMORY error (which may throw), leaves no member
// pointing at freed storage.
template <class T, std::size_t N>
void duplicate_all(T** const (&targets)[N], const T* const (&sources)[N], int n,
                   const char* where) {
    auto release = [](T*& a) {
        delete[] a;
        a = nullptr;
    };
    for (T** t : targets) release(*t);
    try {
        for (std::size_t i = 0; i < N; ++i) *targets[i] = duplicate(sources[i], n);
    } catch (const std::bad_alloc&) {
        for (T** t : targets) release(*t);
        E.error(MEMORY, my_string(where), kMsgNotEnoughMemory);
    }
}

}  // namespace

PopulDNA::PopulDNA(const PopulDNA& src) : PopulDNA() { *this = src; }

PopulDNA& PopulDNA::operator=(const PopulDNA& src) {
    if (this == &src) return *this;
    PopGenetics::operator=(src);
    avg_gene_div = src.avg_gene_div;
    avg_gene_div_sd = src.avg_gene_div_sd;
    indel_weight = src.indel_weight;
    transition_weight = src.transition_weight;
    transversion_weight = src.transversion_weight;
    num_transitions = src.num_transitions;
    num_transversions = src.num_transversions;
    num_substitutions = src.num_substitutions;
    num_indels = src.num_indels;
    num_transition_sites = src.num_transition_sites;
    num_transversion_sites = src.num_transversion_sites;
    num_subst_sites = src.num_subst_sites;
    num_indel_sites = src.num_indel_sites;
    num_sites = src.num_sites;
    std::copy(&src.pair_nucl_freq[0][0], &src.pair_nucl_freq[0][0] + 16, &pair_nucl_freq[0][0]);
    std::copy(src.nucl_freq, src.nucl_freq + 4, nucl_freq);
    pair_transitions = src.pair_transitions;
    pair_transversions = src.pair_transversions;
    pair_sites = src.pair_sites;
    pair_diffs = src.pair_diffs;
    pair_dist = src.pair_dist;
    pair_dist_var = src.pair_dist_var;
    pair_P = src.pair_P;
    pair_Q = src.pair_Q;
    gc_content = src.gc_content;
    gamma_a = src.gamma_a;
    dist_fn = src.dist_fn;
    dist_method = src.dist_method;
    // The pair counts are a cache of the source's sequences: the copy
    // starts without one.
    distinct_of_entry_.clear();
    packed_ = dnadist::Packed();
    counts_stored_ = false;
    narrow_counts_.clear();
    counts_.clear();

    const int n = site_arrays_length(src);
    int** targets[] = {&locus_polym, &site_transition, &site_transversion, &site_indel,
                       &site_ambiguous};
    const int* const sources[] = {src.locus_polym, src.site_transition, src.site_transversion,
                                  src.site_indel, src.site_ambiguous};
    duplicate_all(targets, sources, n, "PopulDNA::operator=(const PopulDNA&)");
    return *this;
}

PopulDNA& PopulDNA::operator=(const Population& src) {
    if (this != &src) Population::operator=(src);
    return *this;
}

PopulRFLP::PopulRFLP(const PopulRFLP& src) : PopulRFLP() { *this = src; }

PopulRFLP& PopulRFLP::operator=(const PopulRFLP& src) {
    if (this == &src) return *this;
    PopGenetics::operator=(src);
    avg_gene_div = src.avg_gene_div;
    avg_gene_div_sd = src.avg_gene_div_sd;
    indel_weight = src.indel_weight;
    num_indels = src.num_indels;
    num_subst_sites = src.num_subst_sites;
    pair_diffs = src.pair_diffs;
    pair_sites = src.pair_sites;
    pair_dist = src.pair_dist;
    pair_dist_var = src.pair_dist_var;
    dist_method = src.dist_method;

    const int n = site_arrays_length(src);
    int** targets[] = {&locus_polym, &site_subst, &site_indel};
    const int* const sources[] = {src.locus_polym, src.site_subst, src.site_indel};
    duplicate_all(targets, sources, n, "PopulRFLP::operator=(const PopulRFLP&)");
    return *this;
}

PopulRFLP& PopulRFLP::operator=(const Population& src) {
    if (this != &src) Population::operator=(src);
    return *this;
}

PopulMicrosat::PopulMicrosat(const PopulMicrosat& src) : PopulMicrosat() { *this = src; }

PopulMicrosat& PopulMicrosat::operator=(const PopulMicrosat& src) {
    if (this == &src) return *this;
    PopGenetics::operator=(src);
    avg_gene_div = src.avg_gene_div;
    avg_gene_div_sd = src.avg_gene_div_sd;
    size_dist_flag = src.size_dist_flag;
    mean_pairwise_diff = src.mean_pairwise_diff;
    mean_pairwise_diff_sd = src.mean_pairwise_diff_sd;
    return *this;
}

PopulMicrosat& PopulMicrosat::operator=(const Population& src) {
    if (this != &src) Population::operator=(src);
    return *this;
}

PopulStandard::PopulStandard(const PopulStandard& src) : PopulStandard() { *this = src; }

PopulStandard& PopulStandard::operator=(const PopulStandard& src) {
    if (this == &src) return *this;
    PopGenetics::operator=(src);
    avg_gene_div = src.avg_gene_div;
    avg_gene_div_sd = src.avg_gene_div_sd;
    std_mean_pairwise_diff = src.std_mean_pairwise_diff;
    std_mean_pairwise_diff_sd = src.std_mean_pairwise_diff_sd;
    return *this;
}

PopulStandard& PopulStandard::operator=(const Population& src) {
    if (this != &src) Population::operator=(src);
    return *this;
}
