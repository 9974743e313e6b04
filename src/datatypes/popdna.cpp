/*
 * Measures distances between DNA sequences, singly or as a matrix over the haplotype list, and
 * classifies the sites of a sample against a reference haplotype. A matrix run packs the distinct
 * sequences, turns the counts of each pair into a result through dnadist::distance, and passes
 * results through store() into the pair fields, from which the full matrix is filled. The site
 * classification builds the reference, allocates the per-site arrays, flags each site and then
 * counts the flags. Both halves share usable_locus and num_usable_loci: the classification sets
 * them, and later distances use them to choose sites and to scale.
 */
#include "datatypes/popdna.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "datatypes/samplecheck.h"

namespace {

// A null entry, haplotype or text reads as an empty sequence. length_of makes the same tests, so
// text and length agree when they are joined into a view or a string.
const char* definition_of(const PHaploDef* e) {
    return e && e->hapl && e->hapl->definition.str ? e->hapl->definition.str : "";
}
int length_of(const PHaploDef* e) {
    return e && e->hapl && e->hapl->definition.str ? e->hapl->definition.length : 0;
}

// Function texts of the seven distances, by method code.
const char* const kDistWhere[] = {"PopulDNA::diff_dist()",         "PopulDNA::jk_dist()",
                                  "PopulDNA::kim2p_dist()",        "PopulDNA::p_dist()",
                                  "PopulDNA::tajnei_dist(s1, s2)", "PopulDNA::tamura_dist(s1, s2)",
                                  "PopulDNA::tamnei_dist(s1,s2)"};

// Pair (i, j), j <= i, in a lower triangle with its diagonal.
std::size_t tri(int i, int j) {
    // Rows are laid end to end, so row i starts after the i * (i + 1) / 2 pairs of the rows before
    // it: pair (3, 1) is 6 + 1 = 7. tri(m, 0) is therefore also the number of pairs for m
    // sequences, 6 for m = 3.
    return static_cast<std::size_t>(i) * (static_cast<std::size_t>(i) + 1) / 2 +
           static_cast<std::size_t>(j);
}

// The counts a distance reads (not eq_missing), for the 16-bit store.
typedef int dnadist::PairCounts::*CountField;
// The order here is the layout of a stored record: fill_pair_counts writes and stored_counts reads
// through the same table. An entry added here needs kNarrowScalars raised with it, or it is
// neither saved nor restored.
const CountField kNarrow[] = {
    &dnadist::PairCounts::eq_gap,           &dnadist::PairCounts::eq_other,
    &dnadist::PairCounts::amb_transversion, &dnadist::PairCounts::indel,
    &dnadist::PairCounts::ambiguous,        &dnadist::PairCounts::none_gap,
    &dnadist::PairCounts::none_missing,     &dnadist::PairCounts::none_clean};
constexpr int kNarrowScalars = 8;
constexpr int kNarrowFields = kNarrowScalars + dnadist::kPairs;
// Ordered pairs of distinct sequences whose results a distance matrix keeps
// (about 16 MB).
constexpr std::size_t kMaxCachedPairs = std::size_t{1} << 17;

}  // namespace

PopulDNA::PopulDNA() { initialize_DNA(); }

PopulDNA::PopulDNA(const Population& src) {
    // Comes first because the assignment below covers the Population part, while the fields set
    // here belong to this class and most have no initializer of their own.
    initialize_DNA();
    if (&src != this) Population::operator=(src);
}

// Frees the four arrays that this class declares; deleting a null pointer does nothing, so a
// sample that was never classified needs no test.
PopulDNA::~PopulDNA() {
    delete[] site_transition;
    delete[] site_transversion;
    delete[] site_indel;
    delete[] site_ambiguous;
}

// Sets the array pointers to null without freeing them, so it suits an object that owns no arrays
// yet. On a classified sample free_site_arrays has to come first.
void PopulDNA::initialize_DNA() {
    transition_weight = 1.0;
    num_transitions = 0;
    num_transversions = 0;
    num_substitutions = 0;
    num_indels = 0;
    num_transition_sites = 0;
    num_transversion_sites = 0;
    num_subst_sites = 0;
    num_indel_sites = 0;
    site_transition = nullptr;
    site_transversion = nullptr;
    site_indel = nullptr;
    site_ambiguous = nullptr;
    num_sites = 0;
    indel_weight = 1.0;
    transversion_weight = 1.0;
    gamma_a = 0;
    dist_method = 0;
    for (double& f : nucl_freq) f = 0;
    gc_content = 0;
    for (auto& row : pair_nucl_freq)
        for (double& f : row) f = 0;
    pair_transitions = pair_transversions = pair_sites = pair_diffs = 0;
    pair_dist = pair_dist_var = pair_P = pair_Q = 0;
    dist_fn = nullptr;
}

int PopulDNA::compare_nucleotides(const char& x, const char& y) const {
    return dnadist::compare_nucleotides(x, y);
}

int PopulDNA::site_count() const { return length_of(first_entry()); }

// A snapshot of the settings and of the composition as they stand. The matrix has comp_nucl_freq
// run first for methods 4 to 6; a direct call through pair_distance takes nucl_freq and gc_content
// as it finds them.
dnadist::Params PopulDNA::distance_params() const {
    dnadist::Params p;
    p.ts_weight = transition_weight;
    p.tv_weight = transversion_weight;
    p.indel_weight = indel_weight;
    p.gamma_a = gamma_a;
    p.missing = profile.MissingData;
    for (int k = 0; k < 4; ++k) p.freq[k] = nucl_freq[k];
    p.gc = gc_content;
    return p;
}

// The four counts are overwritten each time, but P, Q, the distance and the variance only when the
// result says it set them. Otherwise the values of an earlier pair stay in the fields, so a caller
// should look at the return value before reading them.
int PopulDNA::store(const dnadist::Result& r, int method, const char* where) {
    pair_sites = r.sites;
    pair_transitions = r.transitions;
    pair_transversions = r.transversions;
    pair_diffs = r.diffs;
    if (r.set_P) pair_P = r.P;
    if (r.set_Q) pair_Q = r.Q;
    if (method == 4) {
        // Rows and columns C, T, A, G.
        const int at[dnadist::kPairs][2] = {{2, 0}, {3, 2}, {2, 1}, {3, 0}, {1, 0}, {3, 1}};
        // The second frequency, for example, goes to [3][2], the G row and A column. Each target
        // has its row above its column in number, so the diagonal and the upper triangle are left
        // as they were.
        for (int k = 0; k < dnadist::kPairs; ++k)
            pair_nucl_freq[at[k][0]][at[k][1]] = r.pair_freq[k];
    }
    if (r.set_dist) pair_dist = r.dist;
    if (r.set_var) pair_dist_var = r.var;
    for (int m = 0; m < 2; ++m)
        if (r.messages[m])
            E.error(r.message_is_error[m] ? ERROR : WARNING, my_string(where), r.messages[m]);
    return r.ok;
}

// Counts straight from the two texts, without the packed sequences or the stored counts that the
// matrix uses. The method must be 0 to 6, since it indexes kDistWhere unchecked.
int PopulDNA::pair_distance(int method, const char* s1, const char* s2) {
    const char* a = s1 ? s1 : "";
    const char* b = s2 ? s2 : "";
    const int len1 = static_cast<int>(std::strlen(a)), len2 = static_cast<int>(std::strlen(b));
    // An empty first text compares nothing; without usable-site flags every
    // site of the first sequence counts.
    const int sites = len1 == 0 ? 0 : usable_locus ? site_count() : len1;
    const dnadist::PairCounts c =
        dnadist::count_pair(a, len1, b, len2, usable_locus, sites, profile.MissingData);
    return store(dnadist::distance(method, c, distance_params()), method, kDistWhere[method]);
}

// The code passed by each of these functions must match its position in kDistWhere and in the
// function table of compute_distance_matrix.
int PopulDNA::diff_dist(const char* s1, const char* s2) { return pair_distance(0, s1, s2); }
int PopulDNA::jk_dist(const char* s1, const char* s2) { return pair_distance(1, s1, s2); }
int PopulDNA::kim2p_dist(const char* s1, const char* s2) { return pair_distance(2, s1, s2); }
int PopulDNA::p_dist(const char* s1, const char* s2) { return pair_distance(3, s1, s2); }
int PopulDNA::tajnei_dist(const char* s1, const char* s2) { return pair_distance(4, s1, s2); }
int PopulDNA::tamura_dist(const char* s1, const char* s2) { return pair_distance(5, s1, s2); }
int PopulDNA::tamnei_dist(const char* s1, const char* s2) { return pair_distance(6, s1, s2); }

// One positive frequency is taken as proof that the composition is already there. After a change
// to the entries nucl_freq must be zeroed, or the former values are kept. All positions count
// here, whether or not the site is usable.
int PopulDNA::comp_nucl_freq() {
    for (double f : nucl_freq)
        if (f > 0) return 1;
    if (haplotypeEntries.count == 0) {
        E.error(ERROR, my_string("PopulDNA::comp_nucl_freq()"), kMsgEmptyHaplotypeList);
        return 0;
    }
    // Counts in C, T, A, G order.
    double counts[4] = {0, 0, 0, 0};
    double total = 0;
    for (int h = 0; h < haplotypeEntries.count; ++h) {
        const PHaploDef* e = haplotypeEntries.data[h];
        if (!e || !e->hapl || !e->hapl->definition.str) continue;
        const unsigned char* d = reinterpret_cast<const unsigned char*>(e->hapl->definition.str);
        const int n = e->hapl->definition.length;
        // Characters tallied first (whole numbers, so the products below are
        // the sums of the counts to the last bit); two tallies in turn so
        // that runs of one character do not wait on one counter.
        long long tally[2][256] = {};
        int i = 0;
        // Takes positions in twos; with n = 5 the loop handles 0 to 3 and the line after it adds
        // position 4 to the first tally.
        for (; i + 1 < n; i += 2) {
            ++tally[0][d[i]];
            ++tally[1][d[i + 1]];
        }
        if (i < n) ++tally[0][d[i]];
        const unsigned char order[4] = {'C', 'T', 'A', 'G'};
        for (int k = 0; k < 4; ++k)
            counts[k] += static_cast<double>(tally[0][order[k]] + tally[1][order[k]]) * e->count;
        // The total includes gaps, missing data and ambiguity codes, so the first quotients may
        // sum to less than 1 and are divided by their sum below. One entry "ACG-" with count 2
        // gives 2 / 8 = 0.25 each for C, A and G, a sum of 0.75, and finally 1/3 each with
        // gc_content 2/3.
        total += static_cast<double>(n) * e->count;
    }
    gc_content = 0;
    for (double& f : nucl_freq) f = 0;
    if (total == 0) return 1;
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += (nucl_freq[k] = counts[k] / total);
    // Without a single A, C, G or T the sum is 0 and the division would give NaN. The frequencies
    // then stay 0, and the next call computes them again.
    if (sum > 0)
        for (double& f : nucl_freq) f /= sum;
    gc_content = nucl_freq[0] + nucl_freq[3];
    return 1;
}

// Numbers the distinct sequences, packs them and, when worthwhile, stores the counts of their
// pairs. distinct_of_entry_ and packed_ are valid after a false return too, and the matrix relies
// on that to count pairs directly.
bool PopulDNA::fill_pair_counts() {
    const int n = haplotypeEntries.count;
    const int sites = site_count();
    distinct_of_entry_.assign(static_cast<std::size_t>(n), 0);
    std::vector<const char*> seqs;
    std::vector<int> lens;
    // Views into the definitions, which outlive this call: no copies.
    std::unordered_map<std::string_view, int> seen;
    seen.reserve(static_cast<std::size_t>(n) * 2 + 1);
    for (int h = 0; h < n; ++h) {
        const PHaploDef* e = haplotypeEntries.data[h];
        const std::string_view text(definition_of(e), static_cast<std::size_t>(length_of(e)));
        // emplace leaves an existing key alone and returns it, so a repeated sequence gets the
        // number of its first appearance: entries X, Y, X become 0, 1, 0 and two sequences are
        // packed.
        auto it = seen.emplace(text, static_cast<int>(seqs.size()));
        if (it.second) {
            seqs.push_back(definition_of(e));
            lens.push_back(length_of(e));
        }
        distinct_of_entry_[static_cast<std::size_t>(h)] = it.first->second;
    }
    const int m = static_cast<int>(seqs.size());
    // The packed sequences are the key: the counts depend on nothing else.
    dnadist::Packed fresh;
    fresh.build(seqs, lens, usable_locus, sites, profile.MissingData);
    // Compared before the swap below, while packed_ still holds the previous request. With all
    // sequences distinct, the first request returns false and stores nothing; a second one with
    // the same packed sequences finds them equal and builds the store.
    const bool asked_again = fresh == packed_;
    if (asked_again && counts_stored_) return true;
    if (!asked_again) {
        std::swap(packed_, fresh);
        counts_stored_ = false;
    }
    counts_.clear();
    narrow_counts_.clear();
    // All distinct and asked once: each pair is counted where it is used.
    if (!asked_again && m == n) {
        // Swapping with an empty temporary gives the memory back, whereas clear() alone would keep
        // the capacity.
        std::vector<std::uint16_t>().swap(narrow_counts_);
        std::vector<dnadist::PairCounts>().swap(counts_);
        return false;
    }
    if (sites < 65536) {
        // Appended, not sized first: one pass over fresh memory.
        narrow_counts_.reserve(tri(m, 0) * kNarrowFields);
        std::uint16_t rec[kNarrowFields];
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j) {
                // Counted with the higher number first, the order in which the triangle is read
                // back. A reader wanting (j, i) has to count anew.
                const dnadist::PairCounts c = packed_.count(i, j);
                for (int f = 0; f < kNarrowScalars; ++f)
                    rec[f] = static_cast<std::uint16_t>(c.*kNarrow[f]);
                for (int k = 0; k < dnadist::kPairs; ++k)
                    rec[kNarrowScalars + k] = static_cast<std::uint16_t>(c.pure[k]);
                narrow_counts_.insert(narrow_counts_.end(), rec, rec + kNarrowFields);
            }
    } else {
        counts_.reserve(tri(m, 0));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j <= i; ++j) counts_.push_back(packed_.count(i, j));
    }
    counts_stored_ = true;
    return true;
}

// An empty narrow store means that the whole records are in use: fill_pair_counts clears both
// vectors and then fills one of them. The argument is an index from tri(), and the caller must
// have had true from fill_pair_counts.
dnadist::PairCounts PopulDNA::stored_counts(std::size_t pair) const {
    if (narrow_counts_.empty()) return counts_[pair];
    dnadist::PairCounts c;
    const std::uint16_t* at = &narrow_counts_[pair * kNarrowFields];
    for (int f = 0; f < kNarrowScalars; ++f) c.*kNarrow[f] = at[f];
    for (int k = 0; k < dnadist::kPairs; ++k) c.pure[k] = at[kNarrowScalars + k];
    return c;
}

// Both out and s may be null. After a return of 0 dist_mat may be null, partly filled or, with
// marked pairs, complete, so the return value and failed_pairs tell its state, not the pointer.
int PopulDNA::compute_distance_matrix(std::fstream* out, settings* s, int scale) {
    static const char* const kWhere = "PopulDNA::compute_distance_matrix()";
    const int n = haplotypeEntries.count;
    if (n == 0) {
        E.error(ERROR, my_string(kWhere), kMsgEmptyHaplotypeList);
        return 0;
    }
    // A setting that is not a number would make every distance one.
    if (!std::isfinite(gamma_a) || !std::isfinite(transition_weight) ||
        !std::isfinite(transversion_weight) || !std::isfinite(indel_weight)) {
        E.error(ERROR, my_string(kWhere), kMsgMatrixNotComputed);
        // The previous matrix is dropped as well, so that it cannot be taken for the result of the
        // present settings.
        delete dist_mat;
        dist_mat = nullptr;
        return 0;
    }
    failed_pairs = 0;
    const int method = dist_method >= 0 && dist_method <= 6 ? dist_method : 0;
    // Indexed by method code, in the same order as kDistWhere.
    static const DistFn kFns[] = {
        &PopulDNA::diff_dist,   &PopulDNA::jk_dist,     &PopulDNA::kim2p_dist, &PopulDNA::p_dist,
        &PopulDNA::tajnei_dist, &PopulDNA::tamura_dist, &PopulDNA::tamnei_dist};
    dist_fn = kFns[method];
    // The composition has to be in place before distance_params copies it, here and in
    // fill_distinct_matrix.
    if (method >= 4 && !comp_nucl_freq()) return 0;

    delete dist_mat;
    dist_mat = nullptr;
    // Empty dist_rows means one matrix row per entry. Clearing it here matters because the test
    // before the pair loop reads it to learn whether the smaller matrix was made.
    dist_rows.clear();
    const bool sequences = length_of(first_entry()) > 0;
    const bool stored = sequences && fill_pair_counts();
    // Turns a distance per site into one over the usable sites: 0.02 with 150 usable sites becomes
    // 3. Method 0 keeps a factor of 1, as it already gives a number of differences.
    const double factor = scale && per_site_distances() ? num_usable_loci : 1;
    // The smaller matrix pays only when sequences repeat: 200 entries of 30 sequences need 900
    // cells instead of 40000. An output stream rules it out, because the writer is given n rows.
    const bool distinct = distinct_rows_wanted && !out && stored && packed_.size() < n;
    auto allocate = [&]() {
        dist_mat = new RectMat(n, n);
        if (dist_mat->values) return true;
        E.error(MEMORY, my_string(kWhere), kMsgNotEnoughMemory);
        delete dist_mat;
        dist_mat = nullptr;
        return false;
    };
    if (!distinct && !allocate()) return 0;
    // Reset before either way of filling the matrix, since both only raise it.
    max_pairwise_diff = 0;
    *_AOS_ << "\t\t\tBeginning distance computations ..." << std::endl;
    const std::clock_t start = std::clock();
    // Tries the matrix over distinct sequences first. If that is refused, the full matrix, not
    // allocated until now, is made and the loop below fills it.
    if (distinct && !fill_distinct_matrix(method, factor) && !allocate()) return 0;

    if (sequences && dist_rows.empty()) {
        const dnadist::Params params = distance_params();
        const char* const where = "PopulDNA::compute_distance_matrix(ofstream)";
        double* const* d = dist_mat->values;
        // With one line per gene copy most pairs repeat a pair of distinct
        // sequences: each ordered distinct pair's result is computed once
        // (the counts, hence the result, depend on nothing else) while the
        // memory this takes stays small. Stored again for every pair, so
        // that the reports and the last pair's fields are those of the
        // pair-by-pair computation.
        const std::size_t m = static_cast<std::size_t>(packed_.size());
        // Bounds the square of m, as both orders of a pair get a slot: 362 sequences need 131044
        // slots and are cached, 363 need 131769 and are not.
        const bool cache = stored && m * m <= kMaxCachedPairs;
        std::vector<dnadist::Result> results(cache ? m * m : 0);
        std::vector<unsigned char> known(cache ? m * m : 0, 0);
        auto result_of = [&](int di, int dj) {
            // A digit against '-' is not '-' against a digit: a pair met in
            // the other order than it was counted is counted anew.
            const dnadist::PairCounts c =
                stored && di >= dj ? stored_counts(tri(di, dj)) : packed_.count(di, dj);
            return dnadist::distance(method, c, params);
        };
        dnadist::Result computed;  // the pair's result when not cached
        for (int i = 0; i < n; ++i) {
            const int di = distinct_of_entry_[static_cast<std::size_t>(i)];
            for (int j = 0; j < i; ++j) {
                const int dj = distinct_of_entry_[static_cast<std::size_t>(j)];
                const dnadist::Result* r = &computed;
                if (cache) {
                    // Row di, column dj, so the two orders stay apart: with m = 3, (2, 1) is slot
                    // 7 and (1, 2) is slot 5.
                    const std::size_t k =
                        static_cast<std::size_t>(di) * m + static_cast<std::size_t>(dj);
                    if (!known[k]) {
                        results[k] = result_of(di, dj);
                        known[k] = 1;
                    }
                    r = &results[k];
                } else {
                    computed = result_of(di, dj);
                }
                // A marked matrix reports its first failed pair only.
                const int ok = mark_failed_pairs && failed_pairs > 0 && !r->ok
                                   ? 0
                                   : store(*r, method, kDistWhere[method]);
                // failed_pairs is raised after the call to store, so the first failure still
                // reports its messages while later ones skip it. The continue keeps values left
                // from another pair out of the matrix and the maximum.
                if (!ok && mark_failed_pairs) {
                    ++failed_pairs;
                    d[i][j] = d[j][i] = std::numeric_limits<double>::quiet_NaN();
                    continue;
                }
                // Without marking, the first failure ends the run and leaves the remaining cells
                // unfilled.
                if (!ok) {
                    E.error(ERROR, my_string(where), kMsgMatrixNotComputed);
                    return 0;
                }
                // The two triangles hold different things: the distance goes below the diagonal
                // and its standard deviation above. Distance 0.03 and variance 0.0004 with factor
                // 100 give 3 and 0.02 * 100 = 2. A negative variance is written as 0, which keeps
                // sqrt from returning NaN.
                d[i][j] = pair_dist * factor;
                if (pair_dist * factor > max_pairwise_diff)
                    max_pairwise_diff = truncated_distance(pair_dist * factor);
                d[j][i] = pair_dist_var >= 0 ? std::sqrt(pair_dist_var) * factor : 0;
            }
            // Cancellation is looked at once per row, after all of its pairs, and leaves the later
            // rows unfilled.
            if (s && s->CancelRun) return 0;
            d[i][i] = 0;
        }
    }
    // Reached after all pairs were tried, so the matrix is whole apart from its NaN cells. The
    // return also means that it is not written to out.
    if (failed_pairs > 0) {
        E.error(ERROR, my_string("PopulDNA::compute_distance_matrix(ofstream)"),
                kMsgMatrixNotComputed);
        return 0;
    }
    *_AOS_ << "\t\t\tdone ! ("
           << static_cast<long long>((std::clock() - start) * 1000.0 / CLOCKS_PER_SEC) << " ms)"
           << std::endl;
    if (out) {
        *_AOS_ << "\t\t\tWriting matrix to file ..." << std::endl;
        const std::clock_t w0 = std::clock();
        write_distance_matrix(*out, *dist_mat, n);
        *_AOS_ << "\t\t\tdone ! ("
               << static_cast<long long>((std::clock() - w0) * 1000.0 / CLOCKS_PER_SEC) << " ms)"
               << std::endl;
    }
    return 1;
}

// Works on a matrix of its own and hands it over at the end. A false return leaves dist_mat,
// dist_rows, max_pairwise_diff and the pair fields untouched, which lets the caller fall back to
// the full matrix.
bool PopulDNA::fill_distinct_matrix(int method, double factor) {
    const int n = haplotypeEntries.count;
    const int m = packed_.size();
    const dnadist::Params params = distance_params();
    auto result_of = [&](int a, int b) {
        return dnadist::distance(method, a >= b ? stored_counts(tri(a, b)) : packed_.count(a, b),
                                 params);
    };
    // Distance and variance must both be set, because store would otherwise keep the values of the
    // pair before. The outcome would then depend on the order of pairs, which this matrix does not
    // follow.
    auto quiet = [](const dnadist::Result& r) {
        return r.ok && !r.messages[0] && !r.messages[1] && r.set_dist && r.set_var;
    };
    std::unique_ptr<RectMat> mat(new RectMat(m, m));
    if (!mat->values) return false;
    double* const* d = mat->values;
    double largest = 0;
    for (int a = 0; a < m; ++a) {
        for (int b = 0; b <= a; ++b) {
            const dnadist::Result r = result_of(a, b);
            // Two copies of one sequence are at distance 0 in the full matrix.
            if (!quiet(r) || (a == b && r.dist != 0)) return false;
            if (b < a) {
                // One cell stands for both orders of a pair, while the entry list may present
                // either. The reverse is therefore counted separately and must agree exactly.
                const dnadist::Result back = result_of(b, a);
                if (!quiet(back) || back.dist != r.dist || back.var != r.var) return false;
            }
            const double v = r.dist * factor;
            d[a][b] = v;
            if (b < a) d[b][a] = r.var >= 0 ? std::sqrt(r.var) * factor : 0;
            if (v > largest) largest = v;
        }
    }
    if (largest > 0) max_pairwise_diff = truncated_distance(largest);
    // The fields of the last pair, as the entry-by-entry matrix leaves them.
    const int last = distinct_of_entry_[static_cast<std::size_t>(n - 1)];
    const int before = distinct_of_entry_[static_cast<std::size_t>(n - 2)];
    store(result_of(last, before), method, kDistWhere[method]);
    dist_mat = mat.release();
    // Filling dist_rows is the signal that rows now stand for distinct sequences: entry i is found
    // in row dist_rows[i].
    dist_rows = distinct_of_entry_;
    return true;
}

namespace {
const char kAmbiguityCodes[] = "RYMKSWHBVDN";
// strchr also finds the terminating null of the list, so without the first test a null character
// would pass for an ambiguity code.
bool is_ambiguity_code(char c) { return c != 0 && std::strchr(kAmbiguityCodes, c) != nullptr; }
}  // namespace

// An empty list passes. Lengths are compared with the first entry, a null entry counting as length
// 0, and the first mismatch gives one warning and ends the check.
int PopulDNA::check_data() {
    static const char* const kWhere = "PopulDNA::check_data()";
    const int n = haplotypeEntries.count;
    if (n == 0) return 1;
    const int ok = samplecheck::check_counts(*this, num_hapl, kWhere, kWhere, WARNING);
    const int len = length_of(haplotypeEntries.data[0]);
    for (int k = 1; k < n; ++k) {
        if (length_of(haplotypeEntries.data[k]) != len) {
            E.error(WARNING, my_string(kWhere), kMsgDnaLengthsDiffer);
            return 0;
        }
    }
    return ok;
}

int PopulDNA::build_arbitrary_haplotype() {
    const int n = haplotypeEntries.count;
    if (n == 0) return 0;
    // An existing reference is kept as it is, so later changes to the entries do not reach it
    // until its definition is emptied.
    if (ref_hapl.definition.length > 0) return 1;
    const PHaploDef* first = haplotypeEntries.data[0];
    const int L = length_of(first);
    const char m = profile.MissingData;
    const char sep = ProfileSettings::LocusSeparator;
    std::string ref(definition_of(first), static_cast<std::size_t>(L));
    for (int i = 0; i < L; ++i) {
        const char c0 = ref[static_cast<std::size_t>(i)];
        if (n == 1 || c0 == sep) continue;
        bool all_unclear = true;
        // Looks at all entries but the last. If they show nothing but missing data or ambiguity
        // codes, the last entry decides; otherwise the first character that is not missing does. A
        // column of missing, R, A gives A, while R, A, C gives R.
        for (int k = 0; k + 1 < n && all_unclear; ++k) {
            const char c = samplecheck::site_char(haplotypeEntries.data[k], i, m);
            all_unclear = c == m || is_ambiguity_code(c);
        }
        char r = 0;
        if (all_unclear) {
            // This may itself be missing data, in which case classify_sites leaves the site out
            // and marks it unusable.
            r = samplecheck::site_char(haplotypeEntries.data[n - 1], i, m);
        } else {
            // A match is certain here: all_unclear is false only when some entry shows a character
            // other than missing data.
            for (int k = 0; k < n; ++k) {
                const char c = samplecheck::site_char(haplotypeEntries.data[k], i, m);
                if (c != m) {
                    r = c;
                    break;
                }
            }
        }
        ref[static_cast<std::size_t>(i)] = r;
    }
    ref_hapl.id = "Arbitrary reference haplotype";
    ref_hapl.definition = ref.c_str();
    return 1;
}

int PopulDNA::evaluate_polymorphism(settings const& s) {
    // Must be set before the comparison, because classify_sites reads it when it decides which
    // sites are usable.
    allowed_missing = s.AllowedLevelOfMissingData;
    if (samplecheck::haplotypic(*this)) {
        if (!build_arbitrary_haplotype()) return 0;
        compare_DNA_sequences();
        return 1;
    }
    compare_phenotypes();
    return 1;
}

namespace {

// The seven per-site arrays freed and set to none.
void free_site_arrays(PopulDNA& d) {
    delete[] d.site_transition;
    delete[] d.site_transversion;
    delete[] d.site_indel;
    delete[] d.site_ambiguous;
    delete[] d.missing_freq;
    delete[] d.usable_locus;
    delete[] d.locus_polym;
    // With null pointers a second call, the destructor or a failed allocation can delete again
    // without harm, and counts_substitution_at reads null as no flags.
    d.site_transition = d.site_transversion = d.site_indel = d.site_ambiguous = nullptr;
    d.usable_locus = d.locus_polym = nullptr;
    d.missing_freq = nullptr;
}

// The seven per-site arrays with n cleared entries, every site usable;
// false (all freed) when out of memory.
bool allocate_site_arrays(PopulDNA& d, std::size_t n) {
    // Also nulls the pointers, so when one of the allocations below throws, the handler meets
    // either finished arrays or null.
    free_site_arrays(d);
    try {
        d.site_transition = new int[n]();
        d.site_transversion = new int[n]();
        d.site_indel = new int[n]();
        d.site_ambiguous = new int[n]();
        d.missing_freq = new double[n]();
        d.usable_locus = new int[n];
        d.locus_polym = new int[n]();
    } catch (const std::bad_alloc&) {
        free_site_arrays(d);
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) d.usable_locus[i] = 1;
    return true;
}

// The site flags of d against its reference of L sites (transition,
// transversion states, indel, ambiguity), the share of missing copies per
// site, and the sites that missing data or the reference make unusable.
void classify_sites(PopulDNA& d, int L) {
    // Expects freshly cleared arrays of L entries and num_sites equal to L, since flags and
    // missing copies are added to what is there and separators are subtracted.
    const std::size_t n = static_cast<std::size_t>(L);
    const char m = d.profile.MissingData;
    const char sep = ProfileSettings::LocusSeparator;
    const double N = d.sampleSize;
    const char* ref = d.ref_hapl.definition.str;

    // Sites without a reference character are out of the scan.
    std::vector<unsigned char> skip(n, 0);
    for (int i = 0; i < L; ++i) {
        const char r = ref[i];
        if (r == m || r == sep) {
            skip[static_cast<std::size_t>(i)] = 1;
            d.usable_locus[i] = 0;
            d.missing_freq[i] = N;
            // A separator is no nucleotide site and leaves the count; a site whose reference is
            // missing data stays in it, though unusable.
            if (r == sep) --d.num_sites;
        }
    }
    // Entry after entry over its contiguous sequence, each site keeping its
    // own state (the transversion character met first), so that every site
    // sees the entries in list order as a site-by-site scan does. Eight
    // characters equal to the reference's do nothing and are passed at once:
    // an equal character is no difference, and an equal missing-data or
    // separator character lies on a site out of the scan.
    std::vector<char> first_tv(n, ' ');
    auto take = [&](const PHaploDef* e, int i, char c) {
        if (skip[static_cast<std::size_t>(i)]) return;
        // Missing copies are weighted by the entry's count and divided by the sample size at the
        // end. A null entry adds none.
        if (c == m) {
            d.missing_freq[i] += e ? e->count : 0;
            return;
        }
        const char r = ref[i];
        if (c == r) return;
        switch (dnadist::compare_nucleotides(r, c)) {
        case 1: d.site_transition[i] = 1; break;
        case 3: d.site_indel[i] = 1; break;
        case 4: d.site_ambiguous[i] = 1; break;
        // The state goes from 0 to 1 at the first transversion and to 2 at a second, different
        // nucleotide: C then T gives 2, C then C stays 1. An ambiguity code sets 1 but leaves t
        // blank, so the next nucleotide is remembered and only a further one can give 2.
        case 2: {
            char& t = first_tv[static_cast<std::size_t>(i)];
            int& tv = d.site_transversion[i];
            if (is_ambiguity_code(c)) {
                if (tv == 0) tv = 1;
            } else if (tv == 0) {
                tv = 1;
                t = c;
            } else if (t == ' ') {
                t = c;
            } else if (c != t) {
                tv = 2;
            }
            break;
        }
        default: break;
        }
    };
    const int entries = d.haplotypeEntries.count;
    for (int k = 0; k < entries; ++k) {
        const PHaploDef* e = d.haplotypeEntries.data[k];
        const bool has = e && e->hapl && e->hapl->definition.str;
        const char* seq = has ? e->hapl->definition.str : nullptr;
        const int within = has ? std::min(L, e->hapl->definition.length) : 0;
        int i = 0;
        // memcpy reads the eight characters without requiring alignment. With L = 20 and a
        // sequence of 18, blocks start at 0 and 8, sites 16 and 17 go singly, and 18 and 19 count
        // as missing.
        for (; i + 8 <= within; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, seq + i, 8);
            std::memcpy(&b, ref + i, 8);
            if (a == b) continue;
            for (int j = i; j < i + 8; ++j) take(e, j, seq[j]);
        }
        for (; i < within; ++i) take(e, i, seq[i]);
        for (; i < L; ++i) take(e, i, m);  // past the end of the sequence
    }
    for (int i = 0; i < L; ++i) {
        if (skip[static_cast<std::size_t>(i)]) continue;
        if (N != 0) {
            d.missing_freq[i] /= N;
            // Strictly greater, so a share equal to the limit is kept: at 0.25, 5 missing copies
            // of 20 leave the site usable and 6 do not.
            if (d.missing_freq[i] > d.allowed_missing) d.usable_locus[i] = 0;
        } else {
            d.missing_freq[i] = 0;
        }
    }
}

// The sample's counts of transitions, transversions, substitutions and
// indels, of their sites and of the polymorphic and usable sites, from the
// site flags under the weights that are positive; the substitution sites
// are also flagged in the global flags.
void count_site_classes(PopulDNA& d, int L) {
    const bool ts_rule = d.transition_weight > 0;
    const bool tv_rule = d.transversion_weight > 0;
    const bool indel_rule = d.indel_weight > 0;
    const char* ref = d.ref_hapl.definition.str;
    // num_sites is left out of this reset, because it carries the separators already subtracted
    // and is lowered further below.
    d.num_transitions = d.num_transversions = d.num_substitutions = d.num_indels = 0;
    d.num_transition_sites = d.num_transversion_sites = d.num_subst_sites = d.num_indel_sites = 0;
    d.num_poly_loci = d.num_usable_loci = 0;
    // Called with L before the flags are indexed up to that length. The loop writes only ones into
    // them, so a site without a substitution leaves its flag alone.
    samplecheck::ensure_global_flags(L);
    MY_TArrayAsVector<char>& global = PopGenetics::globalSubstPolymSites;

    for (int i = 0; i < L; ++i) {
        d.locus_polym[i] = 0;
        if (!d.usable_locus[i]) continue;
        bool polym = false;
        if (indel_rule && d.site_indel[i]) {
            ++d.num_indels;
            ++d.num_indel_sites;
            polym = true;
        }
        const bool ts_counted = ts_rule && d.site_transition[i];
        if (ts_counted) {
            ++d.num_transitions;
            ++d.num_transition_sites;
            ++d.num_substitutions;
            ++d.num_subst_sites;
            polym = true;
            global[i] = 1;
        }
        // A reference A met by C and T has state 2. With both weights positive that adds one
        // transversion, one transition and two substitutions, but a single substitution site.
        if (tv_rule && d.site_transversion[i] != 0) {
            ++d.num_transversions;
            ++d.num_transversion_sites;
            ++d.num_substitutions;
            polym = true;
            // Two different transversion states differ by a transition.
            if (d.site_transversion[i] == 2 && ts_rule) {
                ++d.num_transitions;
                ++d.num_substitutions;
            }
            // A site with both a transition and a transversion was already counted as a
            // substitution site above, so it is not counted twice.
            if (!ts_counted) {
                ++d.num_subst_sites;
                global[i] = 1;
            }
        }
        // Tests the raw flags, not the weights: an ambiguity code beside a transition whose weight
        // is 0 still does not count.
        if ((ts_rule || tv_rule) && d.site_ambiguous[i] && !d.site_transition[i] &&
            !d.site_transversion[i]) {
            ++d.num_subst_sites;
            ++d.num_substitutions;
            polym = true;
            global[i] = 1;
        }
        if (polym) {
            d.locus_polym[i] = 1;
            ++d.num_poly_loci;
        }
        ++d.num_usable_loci;
        // A gap in the reference with no indel flagged shows no nucleotide against that gap, so
        // the site is taken back out of both the usable and the observed sites.
        if (ref[i] == '-' && !d.site_indel[i]) {
            --d.num_usable_loci;
            --d.num_sites;
            d.usable_locus[i] = 0;
        }
    }
}

}  // namespace

// Repeats the substitution tests of count_site_classes without looking at usable_locus. A change
// to the rules in one has to be made in the other, or the answer here no longer matches
// num_subst_sites.
bool PopulDNA::counts_substitution_at(int i) const {
    const int L = ref_hapl.definition.str ? ref_hapl.definition.length : 0;
    if (i < 0 || i >= L) return false;
    auto at = [i](const int* flags) { return flags ? flags[i] : 0; };
    const bool ts_rule = transition_weight > 0, tv_rule = transversion_weight > 0;
    const int ts = at(site_transition), tv = at(site_transversion);
    return (ts_rule && ts) || (tv_rule && tv) ||
           ((ts_rule || tv_rule) && at(site_ambiguous) && !ts && !tv);
}

int PopulDNA::compare_DNA_sequences() {
    const int L = ref_hapl.definition.str ? ref_hapl.definition.length : 0;
    if (L <= 0) return 0;
    if (!allocate_site_arrays(*this, static_cast<std::size_t>(L))) {
        E.error(MEMORY, my_string("PopulDNA::compare_DNA_sequences()"), kMsgNotEnoughMemory);
        return 0;
    }
    // The order of these steps is fixed: num_sites starts at the full length because both helpers
    // subtract from it, and count_site_classes needs the flags and usable sites that
    // classify_sites leaves.
    num_sites = L;
    classify_sites(*this, L);
    count_site_classes(*this, L);
    return 1;
}
