/*
 * Measures how far apart the haplotypes of a sample are by their allele sizes, either as a
 * pairwise matrix or as a table of whole-number classes that can stand in for it. Both routes take
 * their sizes from read_sizes, so they agree on what is missing, and size_dist_flag selects the
 * measure for both. The matrix accepts every finite size, while the table gives up with null on
 * sizes it cannot hold exactly, which leaves the caller to use the matrix.
 */
#include "datatypes/popmic.h"

#include "core/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "datatypes/dnadist.h"
#include "datatypes/samplecheck.h"

PopulMicrosat::PopulMicrosat() : avg_gene_div(0), avg_gene_div_sd(0), size_dist_flag(1) {
    // Inherited members cannot stand in the initializer list, so they are set here.
    mean_pairwise_diff = mean_pairwise_diff_sd = 0;
}

PopulMicrosat::PopulMicrosat(const Population& src) : PopulMicrosat() {
    // The delegated constructor has already set the fields of this class; the qualified call
    // assigns the Population part alone.
    if (&src != this) Population::operator=(src);
}

int PopulMicrosat::check_data() {
    if (haplotypeEntries.count == 0) return 1;
    return samplecheck::check_counts(*this, num_hapl, "PopulMicrosat::check_data()",
                                     "PopulMicrosat::check_data()", ERROR);
}

int PopulMicrosat::evaluate_polymorphism(settings const& s) {
    allowed_missing = s.AllowedLevelOfMissingData;
    if (samplecheck::haplotypic(*this))
        compare_haplotypes();
    else
        compare_phenotypes();
    return 1;
}

PopulMicrosat::~PopulMicrosat() {}

namespace {

// Sizes read once per haplotype and locus; missing: the missing-data name,
// or a locus a shorter haplotype lacks.
void read_sizes(const PopulMicrosat& p, const std::vector<int>& used, std::vector<double>& size,
                std::vector<char>& present) {
    const int n = p.haplotypeEntries.count;
    const std::size_t u = used.size();
    // Row-major layout, one row per haplotype: with 3 used loci, haplotype 2 at k = 1 is cell 2 *
    // 3 + 1 = 7. Cells skipped below keep present at 0.
    size.assign(static_cast<std::size_t>(n) * u, 0);
    present.assign(static_cast<std::size_t>(n) * u, 0);
    const char missing[2] = {p.profile.MissingData, '\0'};
    for (int i = 0; i < n; ++i) {
        const HaploDef* h = p.haplotypeEntries.data[i]->hapl;
        for (std::size_t k = 0; h && k < u; ++k) {
            const TAllele* a = h->allele(used[k]);
            if (!a || !a->name.str || std::strcmp(a->name.str, missing) == 0) continue;
            const std::size_t at = static_cast<std::size_t>(i) * u + k;
            // strtod also accepts names such as inf or nan, so both callers test the value before
            // they use it.
            size[at] = std::strtod(a->name.str, nullptr);
            present[at] = 1;
        }
    }
}

// Sizes the table takes as whole numbers: their squared differences and
// the sums over pairs stay exact.
constexpr double kLargestTableSize = 16777216;  // 2^24

}  // namespace

int PopulMicrosat::compute_distance_matrix(std::fstream* out, settings* s, int) {
    static const char* const kWhere = "PopulMicrosat::compute_distance_matrix()";
    std::vector<int> used;
    std::clock_t start = 0;
    // A negative result ends the call; 0 skips the pairs but still reaches finish_allelic_matrix.
    // With a positive one, dist_mat is dereferenced without a test and must be ready for n rows.
    const int loci = samplecheck::begin_allelic_matrix(*this, kWhere, used, start);
    if (loci < 0) return 0;
    const int n = haplotypeEntries.count;
    if (loci > 0) {
        const std::size_t u = used.size();
        std::vector<double> size;
        std::vector<char> present;
        read_sizes(*this, used, size, present);
        RectMat& d = *dist_mat;
        for (int i = 0; i < n; ++i) {
            const std::size_t ri = static_cast<std::size_t>(i) * u;
            for (int j = 0; j < i; ++j) {
                const std::size_t rj = static_cast<std::size_t>(j) * u;
                double dist = 0;
                for (std::size_t k = 0; k < u; ++k) {
                    // A locus missing on either side adds nothing, and the sum is not rescaled for
                    // the loci left out.
                    if (!present[ri + k] || !present[rj + k]) continue;
                    const double a = size[ri + k], b = size[rj + k];
                    // Not a number either: it would spread through the matrix.
                    if (!std::isfinite(a) || !std::isfinite(b)) {
                        E.error(ERROR, my_string(kWhere), kMsgMicrosatNotInteger);
                        return 0;
                    }
                    // Sizes 120 and 130 against 124 and 131 give 16 + 1 = 17 with the flag set,
                    // and 2 without it.
                    if (size_dist_flag)
                        dist += (a - b) * (a - b);
                    else if (a != b)
                        dist += 1;
                }
                d(i, j) = dist;
                if (dist > max_pairwise_diff) max_pairwise_diff = truncated_distance(dist);
            }
            // Tested once per row, so a cancelled run leaves a partly filled matrix and skips the
            // finishing step.
            if (s && s->CancelRun) return 0;
            d(i, i) = 0;
        }
    }
    samplecheck::finish_allelic_matrix(*this, out, start);
    return 1;
}

std::shared_ptr<const AlleleTable> PopulMicrosat::allele_table(settings* s) {
    std::vector<int> used;
    const int loci = samplecheck::allelic_loci(*this, used);
    if (loci < 0 || (s && s->CancelRun)) return nullptr;
    std::vector<double> size;
    std::vector<char> present;
    read_sizes(*this, used, size, present);
    // Missing cells keep key 0, which is also the key of size 0; only present tells them apart.
    std::vector<std::int64_t> keys(size.size(), 0);
    for (std::size_t at = 0; at < size.size(); ++at) {
        if (!present[at]) continue;
        // A size that is not a whole number, or is too large, keeps the
        // matrix, which reports those that are no number at all.
        if (!(std::fabs(size[at]) <= kLargestTableSize) || size[at] != std::floor(size[at]))
            return nullptr;
        // The cast loses nothing here. Two sizes differ by at most 2^25, whose square, 2^50, is
        // still below the 2^53 up to which a double holds whole numbers exactly.
        keys[at] = static_cast<std::int64_t>(size[at]);
    }
    return samplecheck::allelic_table(
        *this, size_dist_flag ? AlleleTable::kSquaredSizes : AlleleTable::kDifferentAlleles,
        static_cast<int>(used.size()), keys, present);
}
