// Mean number of pairwise differences and average diversity of one sample,
// from its distance matrix between haplotypes, or, for distances summed over
// loci, from the allele counts of each locus.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "datatypes/popdna.h"
#include "datatypes/popmic.h"
#include "datatypes/poprflp.h"
#include "datatypes/popsta.h"

namespace {

struct Contexts {
    const char* empty;    // haplotype list empty
    const char* missing;  // no distance matrix
};

struct Results {
    double& mean;
    double& mean_sd;
    double& avg;
    double& avg_sd;
};

// The sum over the pairs of copies of count(i) count(j) d(i, j), j < i.
double pair_sum_from_matrix(const PopGenetics& p) {
    const RectMat& d = *p.dist_mat;
    int h = p.haplotypeEntries.count;
    if (!d.conventional) h = p.entries_covered(h);
    double sum = 0;
    for (int i = 1; i < h; ++i) {
        const PHaploDef* ei = p.haplotypeEntries.data[i];
        if (!ei || ei->count == 0) continue;
        const double ci = ei->count;
        double row = 0;
        for (int j = 0; j < i; ++j) {
            const PHaploDef* ej = p.haplotypeEntries.data[j];
            if (!ej) continue;
            row += ej->count * (d.conventional ? d(i, j) : p.entry_distance(i, j));
        }
        sum += ci * row;
    }
    return sum;
}

// The same sum from the allele counts of each locus, in whole numbers: the
// table guarantees it stays below 2^53, where the matrix's sum of whole
// numbers is exact too, so both give the same double.
double pair_sum_from_counts(const PopGenetics& p, const AlleleTable& t) {
    AlleleTally tally;
    tally.reset(&t);
    for (int i = 0; i < p.haplotypeEntries.count; ++i) {
        const PHaploDef* e = p.haplotypeEntries.data[i];
        if (e && e->count != 0) tally.add(i, e->count);
    }
    return tally.within();
}

// The shared algorithm once the matrix, or a table of alleles standing for
// it, exists. sum_pairs false leaves the sum at 0 (squared size differences
// are no count of differences); per_site multiplies per-site distances by
// the usable sites.
int diversity(PopGenetics& p, const Contexts& where, const AlleleTable* table, bool sum_pairs,
              bool per_site, bool reset_avg, const Results& r) {
    if (p.haplotypeEntries.count == 0) {
        E.error(ERROR, where.empty, kMsgEmptyHaplotypeList);
        return 0;
    }
    if (!table && !p.dist_mat) {
        E.error(ERROR, where.missing, kMsgNoDistanceMatrix);
        return 1;
    }
    const PHaploDef* first = p.first_entry();
    if (!first || !first->hapl || first->hapl->definition.is_null()) return 1;

    r.mean = 0;
    if (reset_avg) r.avg = 0;
    double sum = 0;
    if (sum_pairs) sum = table ? pair_sum_from_counts(p, *table) : pair_sum_from_matrix(p);
    const double L = p.num_usable_loci;
    if (per_site) sum *= L;

    const double n = p.sampleSize;
    if (!(n > 1) || !(L > 0)) {
        r.mean = r.mean_sd = r.avg = r.avg_sd = 0;
        return 1;
    }
    const double pi = sum / (n * (n - 1) / 2);
    const double v =
        (3 * n * (n + 1) * pi + 2 * (n * n + n + 3) * pi * pi) / (11 * n * n - 7 * n + 6);
    const double pl = pi / L;
    const double vl =
        (n + 1) * pl / (3 * (n - 1) * L) + 2 * (n * n + n + 3) * pl * pl / (9 * n * (n - 1));
    r.mean = pi;
    r.mean_sd = v > 0 ? std::sqrt(v) : 0;
    r.avg = pl;
    r.avg_sd = vl > 0 ? std::sqrt(vl) : 0;
    return 1;
}

int diversity_from_matrix(PopGenetics& p, const Contexts& where, bool sum_pairs, bool per_site,
                          bool reset_avg, const Results& r) {
    return diversity(p, where, nullptr, sum_pairs, per_site, reset_avg, r);
}

// Whether the allele counts may stand for the matrix: the tally counts
// copies in whole numbers and takes no negative count.
bool counts_may_serve(const PopGenetics& p) {
    for (int i = 0; i < p.haplotypeEntries.count; ++i) {
        const PHaploDef* e = p.haplotypeEntries.data[i];
        if (!e || e->count < 0) return false;
    }
    return true;
}

}  // namespace

int PopulDNA::compute_molecular_diversity(settings& s) {
    if (!dist_mat) {
        indel_weight = s.DeletionWeight;
        transition_weight = s.TransitionWeight;
        transversion_weight = s.TranversionWeight;
        if (!compute_distance_matrix(nullptr, &s, 0)) {
            E.error(ERROR, "PopulDNA::compute_molecular_diversity()", kMsgMatrixNotComputed);
            return 0;
        }
    }
    return diversity_from_matrix(
        *this,
        {"PopulDNA::compute_molecular_diversity()", "PopulDNA::compute_molecular_diversity()"},
        true, per_site_distances(), true,
        {mean_pairwise_diff, mean_pairwise_diff_sd, avg_gene_div, avg_gene_div_sd});
}

int PopulRFLP::compute_molecular_diversity(settings& s) {
    if (!dist_mat) {
        indel_weight = s.DeletionWeight;
        compute_distance_matrix(nullptr, &s, 0);
    }
    return diversity_from_matrix(
        *this,
        {"PopulRFLP::compute_molecular_diversity(settings& www)",
         "PopulRFLP::compute_molecular_diversity()"},
        true, per_site_distances(), true,
        {mean_pairwise_diff, mean_pairwise_diff_sd, avg_gene_div, avg_gene_div_sd});
}

namespace {

// What the microsatellite and standard forms differ in: their context,
// whether the pairs are summed (not for squared size differences), whether
// the average diversity is reset, and where the results go.
struct LocusForm {
    const char* where;
    bool sum_pairs;
    bool reset_avg;
    Results results;
};

LocusForm form_of(PopulMicrosat& p) {
    return {"PopulMicrosat::compute_molecular_diversity()",
            p.size_dist_flag == 0,
            false,
            {p.mean_pairwise_diff, p.mean_pairwise_diff_sd, p.avg_gene_div, p.avg_gene_div_sd}};
}

LocusForm form_of(PopulStandard& p) {
    return {
        "PopulStandard::compute_molecular_diversity()",
        true,
        true,
        {p.std_mean_pairwise_diff, p.std_mean_pairwise_diff_sd, p.avg_gene_div, p.avg_gene_div_sd}};
}

template <class P>
int diversity_of(P& p, settings& s) {
    if (!p.dist_mat) p.compute_distance_matrix(nullptr, &s, 0);
    const LocusForm f = form_of(p);
    return diversity_from_matrix(p, {f.where, f.where}, f.sum_pairs, false, f.reset_avg, f.results);
}

// From the allele counts of each locus where they may stand for the
// matrix, otherwise from a fresh matrix.
template <class P>
int diversity_by_locus(P& p, settings& s) {
    const std::shared_ptr<const AlleleTable> table =
        p.counts_wanted && counts_may_serve(p) ? p.allele_table(&s) : nullptr;
    if (!table) {
        p.compute_distance_matrix(nullptr, &s, 0);
        return p.compute_molecular_diversity(s);
    }
    const LocusForm f = form_of(p);
    return diversity(p, {f.where, f.where}, table.get(), f.sum_pairs, false, f.reset_avg,
                     f.results);
}

}  // namespace

int PopulMicrosat::compute_molecular_diversity(settings& s) { return diversity_of(*this, s); }

int PopulMicrosat::compute_molecular_diversity_by_locus(settings& s) {
    return diversity_by_locus(*this, s);
}

int PopulStandard::compute_molecular_diversity(settings& s) { return diversity_of(*this, s); }

int PopulStandard::compute_molecular_diversity_by_locus(settings& s) {
    return diversity_by_locus(*this, s);
}
