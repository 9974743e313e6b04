#include "datatypes/poprflp.h"

#include <cmath>
#include <cstring>

#include "core/errors.h"
#include "core/settings.h"
#include "datatypes/dnadist.h"

namespace {
constexpr int kMsgEmptyHaplotypeList = 108;  // "haplotype list is empty"
constexpr int kMsgNoDistanceMatrix = 136;    // "distance matrix could not be computed"
}  // namespace

PopulRFLP::PopulRFLP() { initialize_RFLP(); }

PopulRFLP::PopulRFLP(const Population& src) {
    initialize_RFLP();
    if (&src != this) Population::operator=(src);
}

PopulRFLP::~PopulRFLP() {}

void PopulRFLP::initialize_RFLP() {
    num_subst_sites = 0;
    dist_method = 0;
    indel_weight = 1.0;
    pair_sites = pair_diffs = 0;
    pair_dist = pair_dist_var = 0;
}

int PopulRFLP::test_methods(settings& s) {
    recessiveAlleles = s.RecessiveAllelesEM;
    return 1;
}

int PopulRFLP::compare(const char* s1, const char* s2, bool proportion) {
    if (num_usable_loci == 0) {
        pair_dist = pair_dist_var = 0;
        return 0;
    }
    const char* a = s1 ? s1 : "";
    const char* b = s2 ? s2 : "";
    const int len1 = static_cast<int>(std::strlen(a)), len2 = static_cast<int>(std::strlen(b));
    const PHaploDef* first = first_entry();
    const int first_len = first && first->hapl ? first->hapl->definition.length : 0;
    const int sites = len1 == 0 ? 0 : usable_locus ? first_len : len1;
    const char m = profile.MissingData;
    int L = 0, d = 0;
    for (int i = 0; i < sites; ++i) {
        if (usable_locus && usable_locus[i] != 1) continue;
        const char x = i < len1 ? a[i] : m, y = i < len2 ? b[i] : m;
        ++L;
        if (x != y && x != m && y != m && (indel_weight > 0 || (x != '-' && y != '-'))) ++d;
    }
    pair_sites = L;
    pair_diffs = d;
    pair_dist = pair_dist_var = 0;
    if (L > 0) {
        const double p = static_cast<double>(d) / L;
        pair_dist = proportion ? p : d;
        pair_dist_var = proportion ? p * (1 - p) / L : L * p * (1 - p);
    }
    return 1;
}

int PopulRFLP::diff_no_weight(const char* s1, const char* s2) { return compare(s1, s2, false); }
int PopulRFLP::p_diff(const char* s1, const char* s2) { return compare(s1, s2, true); }

int PopulRFLP::compute_distance_matrix(std::fstream* out, settings* s, int scale) {
    static const char* const kWhere = "PopulRFLP::compute_distance_matrix()";
    const int n = haplotypeEntries.count;
    if (n == 0) {
        E.error(ERROR, my_string(kWhere), kMsgEmptyHaplotypeList);
        return 0;
    }
    if (!std::isfinite(indel_weight)) {
        E.error(ERROR, my_string(kWhere), kMsgNoDistanceMatrix);
        delete dist_mat;
        dist_mat = nullptr;
        return 0;
    }
    const bool proportion = dist_method == 1;
    if (!dist_mat || dist_mat->nrows != n || dist_mat->ncols != n) {
        delete dist_mat;
        dist_mat = new RectMat(n, n);
    }
    max_pairwise_diff = 0;
    const PHaploDef* first = first_entry();
    if (first && first->hapl && first->hapl->definition.length > 0) {
        const double factor = scale && dist_method != 0 ? num_usable_loci : 1;
        RectMat& d = *dist_mat;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                const HaploDef* hi = haplotypeEntries.data[i]->hapl;
                const HaploDef* hj = haplotypeEntries.data[j]->hapl;
                if (!compare(hi ? hi->definition.str : nullptr, hj ? hj->definition.str : nullptr,
                             proportion)) {
                    E.error(ERROR, my_string("PopulRFLP::compute_distance_matrix(ofstream)"),
                            kMsgNoDistanceMatrix);
                    return 0;
                }
                d(i, j) = pair_dist * factor;
                if (pair_dist * factor > max_pairwise_diff)
                    max_pairwise_diff = truncated_distance(pair_dist * factor);
                d(j, i) = std::sqrt(pair_dist_var) * factor;
            }
            if (s && s->CancelRun) return 0;
            d(i, i) = 0;
        }
    }
    if (out) write_distance_matrix(*out, *dist_mat, n);
    return 1;
}
