#include "amova/amova_pop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "model/alldb.h"
#include "model/hapdef.h"

namespace {

// amova_delta with the stored triangle read in line: the sums below run
// once per permutation over every pair of present haplotypes.
struct Delta {
    const DistMat& m;
    double* const* rows;
    int dim;
    explicit Delta(const DistMat& mat)
        : m(mat), rows(mat.conventional ? nullptr : mat.rows), dim(mat.dim) {}
    double operator()(int a, int b) const {
        if (rows && a >= 0 && b >= 0 && a < dim && b < dim) return a >= b ? rows[a][b] : rows[b][a];
        return amova_delta(m, a, b);
    }
};

}  // namespace

double* create_permutation_vectors(Population& p, int s, const DistMat* m) {
    p.DeletePermutationVectors();
    if (s < 0) s = 0;
    p.permWeights = new (std::nothrow) double[static_cast<std::size_t>(s) + 1]();
    p.permHaplotypes = new (std::nothrow) int[static_cast<std::size_t>(s) + 1]();
    if (!p.permWeights || !p.permHaplotypes) {
        p.DeletePermutationVectors();
        E.error(MEMORY, "Population::CreatePermutationVectors()", kMsgNotEnoughMemory);
        return nullptr;
    }
    p.permCount = s;
    p.presentHaplotypeCount = 0;
    // Every slot must be a row of the table to be counted by locus.
    const AlleleTable* t = m ? m->allele_table.get() : nullptr;
    p.permTally.reset(t && t->rows() >= s ? t : nullptr);
    return p.permWeights;
}

namespace {

// Numbers out of range are reported first: the report may throw, and must
// not leave counts behind.
void report_out_of_range(const Population& p, const int* slice, int s, int haploListSize) {
    for (int i = 0; i < p.sampleSize; ++i) {
        const int h = slice[i];
        if (h >= 0 && h < s) continue;
        *_AOS_ << "\nAbnormal behaviour for pop:" << p.name << "\nnb_gene_copies=" << p.sampleSize
               << "\nHDB.Nb_haplo=" << haploListSize << "\ni=" << i << " H_vect:" << h << "\n";
        E.error(MEMORY, "Population::SetUpVectorsAfterPermutation", kMsgOutOfBounds);
    }
}

}  // namespace

void set_up_vectors_after_permutation(Population& p, const int* slice, int haploListSize) {
    const int s = p.permCount;
    const int before = std::min(p.presentHaplotypeCount, s);
    p.presentHaplotypeCount = 0;
    if (!p.permWeights || !p.permHaplotypes) return;
    report_out_of_range(p, slice, s, haploListSize);
    // The new counts are gathered aside; these scratch counts are all 0
    // between calls.
    static thread_local std::vector<int> fresh;
    if (fresh.size() < static_cast<std::size_t>(s)) fresh.resize(static_cast<std::size_t>(s), 0);
    for (int i = 0; i < p.sampleSize; ++i)
        if (slice[i] >= 0 && slice[i] < s) ++fresh[static_cast<std::size_t>(slice[i])];
    int* present = p.permHaplotypes;
    double* w = p.permWeights;
    if (!p.permTally.table()) {
        // The sums read the present haplotypes in ascending order.
        for (int h = 0; h < s; ++h) {
            int& now = fresh[static_cast<std::size_t>(h)];
            w[h] = now;
            if (now != 0) present[p.presentHaplotypeCount++] = h;
            now = 0;
        }
        return;
    }
    // Allele counts: only the haplotypes present before or now are visited,
    // and the counts change by what moved. A weight is not 0 exactly for the
    // haplotypes listed present, so the list before names every haplotype
    // that may leave; those that stay are marked -1 in the scratch.
    int& listed = p.presentHaplotypeCount;
    for (int j = 0; j < before; ++j) {
        const int h = present[j];
        int& now = fresh[static_cast<std::size_t>(h)];
        if (now != w[h]) {
            p.permTally.add(h, static_cast<std::int64_t>(now - w[h]));
            w[h] = now;
        }
        if (now != 0) present[listed++] = h;
        now = now != 0 ? -1 : 0;
    }
    for (int i = 0; i < p.sampleSize; ++i) {
        const int h = slice[i];
        if (h < 0 || h >= s) continue;
        int& now = fresh[static_cast<std::size_t>(h)];
        if (now <= 0) continue;  // counted above, or already here
        p.permTally.add(h, static_cast<std::int64_t>(now - w[h]));
        w[h] = now;
        present[listed++] = h;
        now = -1;
    }
    for (int j = 0; j < listed; ++j) fresh[static_cast<std::size_t>(present[j])] = 0;
}

namespace {

// The allele counts of p's present copies over table t: those kept with its
// haplotype counts, or counted afresh into scratch when they are over
// another table.
const AlleleTally& counts_over(const Population& p, const AlleleTable* t, AlleleTally& scratch) {
    if (p.permTally.table() == t) return p.permTally;
    scratch.reset(t);
    if (p.permWeights && p.permHaplotypes)
        for (int i = 0; i < p.presentHaplotypeCount; ++i) {
            const int h = p.permHaplotypes[i];
            if (h >= 0 && h < t->rows())
                scratch.add(h, static_cast<std::int64_t>(p.permWeights[h]));
        }
    return scratch;
}

}  // namespace

double* compute_ssdwp(Population& p, const DistMat& m) {
    double sum = 0;
    const Delta delta(m);
    const int n =
        p.permWeights && p.permHaplotypes && !m.allele_table ? p.presentHaplotypeCount : 0;
    if (m.allele_table) {
        AlleleTally scratch;
        sum = counts_over(p, m.allele_table.get(), scratch).within();
    }
    for (int i = 0; i < n; ++i) {
        const int a = p.permHaplotypes[i];
        const double c = p.permWeights[a];
        sum += c * 0.5 * (c - 1) * delta(a, a);
        for (int j = i + 1; j < n; ++j) {
            const int b = p.permHaplotypes[j];
            sum += delta(a, b) * c * p.permWeights[b];
        }
    }
    p.ssdWithin = sum;
    p.ssdWithinPerCopy = p.sampleSize != 0 ? sum / p.sampleSize : 0;
    return &p.ssdWithin;
}

double* ssdwp_div_freq(Population& p, const DistMat& m) {
    compute_ssdwp(p, m);
    return &p.ssdWithinPerCopy;
}

double compute_ssdap(const Population& p, const Population& other, const DistMat& m) {
    if (!p.permWeights || !p.permHaplotypes || !other.permWeights || !other.permHaplotypes)
        return 0;
    if (m.allele_table) {
        AlleleTally a, b;
        const AlleleTable* t = m.allele_table.get();
        return counts_over(p, t, a).between(counts_over(other, t, b));
    }
    const Delta delta(m);
    double sum = 0;
    for (int i = 0; i < p.presentHaplotypeCount; ++i) {
        const int a = p.permHaplotypes[i];
        const double c = p.permWeights[a];
        for (int j = 0; j < other.presentHaplotypeCount; ++j) {
            const int b = other.permHaplotypes[j];
            sum += c * other.permWeights[b] * delta(a, b);
        }
    }
    return sum;
}

const PHaploList& gene_copy_list(const Population& p) {
    return p.profile.GenotypicData ? p.geneCopyEntries : p.haplotypeEntries;
}

std::vector<double> mean_allele_sizes(const Population& p) {
    const PHaploList& list = gene_copy_list(p);
    const PHaploDef* first = list.count > 0 ? list.data[0] : nullptr;
    const int loci = first && first->hapl ? first->hapl->num_loci() : 0;
    std::vector<double> sum(static_cast<std::size_t>(loci), 0.0);
    std::vector<double> total(static_cast<std::size_t>(loci), 0.0);
    const char missing = p.profile.MissingData;
    for (int e = 0; e < list.count; ++e) {
        const PHaploDef* entry = list.data[e];
        if (!entry || !entry->hapl || entry->count == 0) continue;
        const int n = std::min(loci, entry->hapl->num_loci());
        for (int l = 0; l < n; ++l) {
            const TAllele* a = entry->hapl->allele(l);
            if (!a || !a->name.str || a->name.length == 0) continue;
            if (a->name.length == 1 && a->name.str[0] == missing) continue;
            const double v = std::strtod(a->name.str, nullptr) + 0.5;
            // A name that is no number has no size.
            if (!std::isfinite(v) || std::fabs(v) > 2e9) continue;
            sum[static_cast<std::size_t>(l)] +=
                entry->count * static_cast<double>(static_cast<int>(v));
            total[static_cast<std::size_t>(l)] += entry->count;
        }
    }
    std::vector<double> mean(static_cast<std::size_t>(loci), 0.0);
    for (std::size_t l = 0; l < mean.size(); ++l)
        if (total[l] != 0) mean[l] = sum[l] / total[l];
    return mean;
}
