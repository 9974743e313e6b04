/*
 * Measures how many loci differ between the haplotypes of a sample, as a pairwise matrix or as a
 * table of numbered alleles that can stand in for it. Alleles are compared by the address of their
 * TAllele entry and not by name, so equal alleles have to share one entry. Both routes read the
 * alleles through read_alleles, which makes them agree on what is missing.
 */
#include "datatypes/popsta.h"

#include "core/settings.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "datatypes/dnadist.h"
#include "datatypes/samplecheck.h"

PopulStandard::PopulStandard()
    : avg_gene_div(0),
      avg_gene_div_sd(0),
      std_mean_pairwise_diff(0),
      std_mean_pairwise_diff_sd(0) {}

PopulStandard::PopulStandard(const Population& src) : PopulStandard() {
    // Assigns the Population part alone, so the zeros set by the delegated constructor remain.
    if (&src != this) Population::operator=(src);
}

int PopulStandard::check_data() {
    // An empty sample counts as consistent, and the count check is not run.
    if (haplotypeEntries.count == 0) return 1;
    return samplecheck::check_counts(*this, num_hapl, "PopulStandard::check_data()",
                                     "PopulStandard::check_data()", WARNING);
}

int PopulStandard::evaluate_polymorphism(settings const& s) {
    allowed_missing = s.AllowedLevelOfMissingData;
    if (samplecheck::haplotypic(*this))
        compare_haplotypes();
    else
        compare_phenotypes();
    return 1;
}

PopulStandard::~PopulStandard() {}

namespace {

// The allele of every haplotype at every used locus, null when missing.
std::vector<const TAllele*> read_alleles(const PopulStandard& p, const std::vector<int>& used) {
    const int n = p.haplotypeEntries.count;
    const std::size_t u = used.size();
    // One row of u cells per haplotype, starting as null; a haplotype that is null itself keeps a
    // whole row of missing alleles.
    std::vector<const TAllele*> al(static_cast<std::size_t>(n) * u, nullptr);
    const char missing[2] = {p.profile.MissingData, '\0'};
    for (int i = 0; i < n; ++i) {
        const HaploDef* h = p.haplotypeEntries.data[i]->hapl;
        for (std::size_t k = 0; h && k < u; ++k) {
            const TAllele* a = h->allele(used[k]);
            // An allele whose name has no text still counts as present; only an absent one or the
            // missing-data name is left out.
            if (a && !(a->name.str && std::strcmp(a->name.str, missing) == 0))
                al[static_cast<std::size_t>(i) * u + k] = a;
        }
    }
    return al;
}

}  // namespace

int PopulStandard::compute_distance_matrix(std::fstream* out, settings* s, int) {
    static const char* const kWhere = "PopulStandard::compute_distance_matrix()";
    std::vector<int> used;
    std::clock_t start = 0;
    // Negative means stop, while 0 goes straight to finish_allelic_matrix. For a positive result
    // dist_mat must already be in place, as it is dereferenced below.
    const int loci = samplecheck::begin_allelic_matrix(*this, kWhere, used, start);
    if (loci < 0) return 0;
    const int n = haplotypeEntries.count;
    if (loci > 0) {
        const std::size_t u = used.size();
        const std::vector<const TAllele*> al = read_alleles(*this, used);
        RectMat& d = *dist_mat;
        for (int i = 0; i < n; ++i) {
            // No row at all when no locus is usable: every distance is then 0.
            const TAllele* const* ai = u ? al.data() + static_cast<std::size_t>(i) * u : nullptr;
            for (int j = 0; j < i; ++j) {
                const TAllele* const* aj =
                    u ? al.data() + static_cast<std::size_t>(j) * u : nullptr;
                int diff = 0;
                // Alleles A, B, missing, D against A, C, E, F give 2: the third locus is skipped
                // because one side is null.
                for (std::size_t k = 0; k < u; ++k)
                    if (ai[k] && aj[k] && ai[k] != aj[k]) ++diff;
                // Only cells below the diagonal are written, so the zeros above it must come from
                // the matrix as it was prepared.
                d(i, j) = diff;
                if (diff > max_pairwise_diff) max_pairwise_diff = diff;
            }
            // Cancelling between rows returns 0 with the later rows not computed.
            if (s && s->CancelRun) return 0;
            d(i, i) = 0;
        }
    }
    samplecheck::finish_allelic_matrix(*this, out, start);
    return 1;
}

std::shared_ptr<const AlleleTable> PopulStandard::allele_table(settings* s) {
    std::vector<int> used;
    const int loci = samplecheck::allelic_loci(*this, used);
    if (loci < 0 || (s && s->CancelRun)) return nullptr;
    const std::vector<const TAllele*> al = read_alleles(*this, used);
    // Alleles are the same when they are the same entry of the database.
    std::unordered_map<const TAllele*, std::int64_t> number;
    std::vector<std::int64_t> keys(al.size(), 0);
    std::vector<char> known(al.size(), 0);
    for (std::size_t at = 0; at < al.size(); ++at) {
        if (!al[at]) continue;
        // emplace keeps the number of an allele already seen, and a new one gets the current map
        // size: X, Y, X become 0, 1, 0. One map serves all loci, so the numbers follow first
        // appearance and only their equality has a meaning.
        keys[at] = number.emplace(al[at], static_cast<std::int64_t>(number.size())).first->second;
        // Key 0 belongs to the first allele as well as to missing cells, so this flag has to
        // separate them.
        known[at] = 1;
    }
    return samplecheck::allelic_table(*this, AlleleTable::kDifferentAlleles,
                                      static_cast<int>(used.size()), keys, known);
}
