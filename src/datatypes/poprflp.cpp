/*
 * Classifies the restriction sites of a sample against a reference haplotype and measures the
 * distances between haplotypes over the usable sites. evaluate_polymorphism builds the reference
 * and then lets compare_RFLP_haplotypes set the per-site flags and num_usable_loci. The pair
 * comparison reads both, so for haplotypic data the classification has to come before the distance
 * matrix. Each comparison leaves its result in the pair_ fields, where the next one overwrites it.
 */
#include "datatypes/poprflp.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "datatypes/dnadist.h"
#include "datatypes/samplecheck.h"

namespace {}  // namespace

PopulRFLP::PopulRFLP() { initialize_RFLP(); }

PopulRFLP::PopulRFLP(const Population& src) {
    initialize_RFLP();
    if (&src != this) Population::operator=(src);
}

PopulRFLP::~PopulRFLP() {
    // Both pointers are null until a classification has run, and delete[] accepts null.
    delete[] site_subst;
    delete[] site_indel;
}

// Overwrites the pointers without freeing them, so it suits only an object that owns no site
// arrays yet, as in the two constructors.
void PopulRFLP::initialize_RFLP() {
    num_subst_sites = 0;
    num_indels = 0;
    site_subst = nullptr;
    site_indel = nullptr;
    dist_method = 0;
    indel_weight = 1.0;
    pair_sites = pair_diffs = 0;
    pair_dist = pair_dist_var = 0;
}

// Counts the differing usable sites in one pass and derives distance and variance from that count.
// After a return of 0, pair_sites and pair_diffs still hold the values of an earlier comparison.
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
    // With flags present the walk covers the length of the first entry, so usable_locus must have
    // at least that many elements. Without flags the length of s1 decides. An empty s1 gives no
    // sites and therefore distance 0.
    const int sites = len1 == 0 ? 0 : usable_locus ? first_len : len1;
    const char m = profile.MissingData;
    int L = 0, d = 0;
    for (int i = 0; i < sites; ++i) {
        if (usable_locus && usable_locus[i] != 1) continue;
        const char x = i < len1 ? a[i] : m, y = i < len2 ? b[i] : m;
        // Sites where a character is missing still count here, so they lower the proportion
        // without adding a difference.
        ++L;
        // Only the sign of indel_weight matters: a '-' against a state counts as one difference
        // for every positive weight and as none otherwise.
        if (x != y && x != m && y != m && (indel_weight > 0 || (x != '-' && y != '-'))) ++d;
    }
    pair_sites = L;
    pair_diffs = d;
    pair_dist = pair_dist_var = 0;
    if (L > 0) {
        // For 1101 against 1000 with 4 usable sites, d = 2 and p = 0.5. The proportion is 0.5 with
        // variance 0.25 / 4 = 0.0625; the count is 2 with variance 4 * 0.25 = 1.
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
        E.error(ERROR, my_string(kWhere), kMsgMatrixNotComputed);
        // Dropping the matrix keeps distances of an earlier run from being read as the result of
        // this one.
        delete dist_mat;
        dist_mat = nullptr;
        return 0;
    }
    const bool proportion = per_site_distances();
    if (!dist_mat || dist_mat->nrows != n || dist_mat->ncols != n) {
        delete dist_mat;
        dist_mat = new RectMat(n, n);
    }
    max_pairwise_diff = 0;
    const PHaploDef* first = first_entry();
    if (first && first->hapl && first->hapl->definition.length > 0) {
        // Scaling turns a proportion back into a number of sites: 0.5 over 4 usable sites becomes
        // 2, and its s.d. of 0.25 becomes 1, as in the counting mode. Counts are never scaled.
        const double factor = scale && proportion ? num_usable_loci : 1;
        RectMat& d = *dist_mat;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                const HaploDef* hi = haplotypeEntries.data[i]->hapl;
                const HaploDef* hj = haplotypeEntries.data[j]->hapl;
                // This fails only when num_usable_loci is 0, hence at the first pair. A single
                // haplotype has no pair and passes.
                if (!compare(hi ? hi->definition.str : nullptr, hj ? hj->definition.str : nullptr,
                             proportion)) {
                    E.error(ERROR, my_string("PopulRFLP::compute_distance_matrix(ofstream)"),
                            kMsgMatrixNotComputed);
                    return 0;
                }
                d(i, j) = pair_dist * factor;
                if (pair_dist * factor > max_pairwise_diff)
                    max_pairwise_diff = truncated_distance(pair_dist * factor);
                // The upper triangle holds the standard deviation of the distance mirrored below
                // it, so the matrix is not symmetric.
                d(j, i) = std::sqrt(pair_dist_var) * factor;
            }
            if (s && s->CancelRun) return 0;
            d(i, i) = 0;
        }
    }
    if (out) write_distance_matrix(*out, *dist_mat, n);
    return 1;
}

namespace {
// Gives 0 for a null entry, haplotype or text, so a positive length guarantees a text that can be
// read.
int def_length(const PHaploDef* e) {
    return e && e->hapl && e->hapl->definition.str ? e->hapl->definition.length : 0;
}
}  // namespace

int PopulRFLP::check_data() {
    static const char* const kWhere = "PopulRFLP::check_data()";
    const int n = haplotypeEntries.count;
    if (n == 0) return 1;
    // The result is kept until the end so that the lengths are checked even when the counts
    // disagree.
    const int ok =
        samplecheck::check_counts(*this, num_hapl, kWhere, "PopulRFLP::check_data", WARNING);
    const int len = def_length(haplotypeEntries.data[0]);
    for (int k = 1; k < n; ++k) {
        if (def_length(haplotypeEntries.data[k]) != len) {
            E.error(WARNING, my_string(kWhere), kMsgRflpLengthsDiffer);
            return 0;
        }
    }
    return ok;
}

// Starts from the first haplotype and fills its missing sites from the later entries, in list
// order.
int PopulRFLP::build_arbitrary_haplotype() {
    const int n = haplotypeEntries.count;
    if (n == 0) return 0;
    // An existing reference is kept, even if the haplotype list has changed since it was built.
    if (ref_hapl.definition.length > 0) return 1;
    const PHaploDef* first = haplotypeEntries.data[0];
    const int L = def_length(first);
    const char m = profile.MissingData;
    std::string ref(L > 0 ? first->hapl->definition.str : "", static_cast<std::size_t>(L));
    for (int i = 0; i < L && n > 1; ++i) {
        if (ref[static_cast<std::size_t>(i)] != m) continue;
        char r = samplecheck::site_char(haplotypeEntries.data[n - 1], i, m);
        // With ? as the missing character, entries 1?0, 1?1 and 110 give the reference 110. A site
        // stays missing only when no entry has a character there.
        for (int k = 1; k < n; ++k) {
            const char c = samplecheck::site_char(haplotypeEntries.data[k], i, m);
            if (c != m) {
                r = c;
                break;
            }
        }
        ref[static_cast<std::size_t>(i)] = r;
    }
    ref_hapl.id = "Arbitrary reference haplotype";
    ref_hapl.definition = ref.c_str();
    return 1;
}

int PopulRFLP::evaluate_polymorphism(settings const& s) {
    // Must be set before the classification, which compares the missing share of each site with
    // it.
    allowed_missing = s.AllowedLevelOfMissingData;
    if (samplecheck::haplotypic(*this)) {
        if (!build_arbitrary_haplotype()) return 0;
        compare_RFLP_haplotypes();
        return 1;
    }
    compare_phenotypes();
    return 1;
}

// Works in two passes: the first collects flags and missing shares per site, the second settles
// the usable sites and the counters. Without a reference it returns 0 and leaves the existing
// arrays alone.
int PopulRFLP::compare_RFLP_haplotypes() {
    const int L = ref_hapl.definition.str ? ref_hapl.definition.length : 0;
    if (L <= 0) return 0;
    const std::size_t n = static_cast<std::size_t>(L);
    auto free_sites = [this] {
        delete[] site_subst;
        delete[] site_indel;
        delete[] missing_freq;
        delete[] usable_locus;
        delete[] locus_polym;
        // Nulling the pointers lets the same lambda clean up after a failed allocation and keeps
        // the destructor from deleting an array twice.
        site_subst = site_indel = usable_locus = locus_polym = nullptr;
        missing_freq = nullptr;
    };
    free_sites();
    try {
        site_subst = new int[n]();
        site_indel = new int[n]();
        missing_freq = new double[n]();
        usable_locus = new int[n];
        locus_polym = new int[n]();
    } catch (const std::bad_alloc&) {
        free_sites();
        E.error(MEMORY, my_string("PopulRFLP::compare_RFLP_haplotypes()"), kMsgNotEnoughMemory);
        return 0;
    }
    for (int i = 0; i < L; ++i) usable_locus[i] = 1;

    const char m = profile.MissingData;
    const char sep = ProfileSettings::LocusSeparator;
    const double N = sampleSize;
    const bool indel_rule = indel_weight > 0;
    const char* ref = ref_hapl.definition.str;
    const int entries = haplotypeEntries.count;
    for (int i = 0; i < L; ++i) {
        const char r = ref[i];
        // A separator takes up a position in the text without being a site; marking it unusable
        // keeps the indexes aligned with the text.
        if (r == m || r == sep) {
            usable_locus[i] = 0;
            missing_freq[i] = N;
            continue;
        }
        for (int k = 0; k < entries; ++k) {
            const PHaploDef* e = haplotypeEntries.data[k];
            const char c = samplecheck::site_char(e, i, m);
            if (c == m) {
                // Weighted by copies: an entry with count 3 in a sample of 20 adds 3 / 20 = 0.15
                // to the final share. A share equal to the limit leaves the site usable.
                missing_freq[i] += e ? e->count : 0;
            } else if (r == '-') {
                // Against a '-' in the reference, a state is recorded as an indel and never as a
                // substitution.
                if (indel_rule && c != '-' && m != '-') site_indel[i] = 1;
            } else if (c != r) {
                if (c == '-') {
                    if (indel_rule) site_indel[i] = 1;
                } else {
                    site_subst[i] = 1;
                }
            }
        }
        if (N != 0) {
            missing_freq[i] /= N;
            if (missing_freq[i] > allowed_missing) usable_locus[i] = 0;
        } else {
            missing_freq[i] = 0;
        }
    }

    num_indels = num_subst_sites = num_poly_loci = num_usable_loci = 0;
    // Has to come before the loop, which writes flags up to index L - 1. The loop sets them but
    // never clears one.
    samplecheck::ensure_global_flags(L);
    MY_TArrayAsVector<char>& global = PopGenetics::globalSubstPolymSites;
    for (int i = 0; i < L; ++i) {
        locus_polym[i] = 0;
        if (!usable_locus[i]) continue;
        ++num_usable_loci;
        if (site_indel[i]) ++num_indels;
        if (site_subst[i]) {
            ++num_subst_sites;
            global[i] = 1;
        }
        // A site with both an indel and a substitution raises both of those counters but counts as
        // one polymorphic locus.
        if (site_indel[i] || site_subst[i]) {
            locus_polym[i] = 1;
            ++num_poly_loci;
        }
        // No indel was recorded against this '-', so the site is taken out again and its count
        // undone. The other counters need no correction, since such a site has no substitution
        // flag either.
        if (ref[i] == '-' && !site_indel[i]) {
            --num_usable_loci;
            usable_locus[i] = 0;
        }
    }
    return 1;
}
