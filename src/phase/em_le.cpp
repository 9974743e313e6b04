// Variants of the EM estimator of haplotype frequencies that no analysis
// runs: under linkage equilibrium (haplotype frequencies are products of
// allele frequencies), and with the inbreeding coefficient found as the
// root of its score equation instead of by the EM.
#include "phase/em_le.h"

#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "model/model_shared.h"
#include "model/pheno.h"
#include "phase/em_steps.h"
#include "population/popbase.h"

namespace {

// The sample's allele counts: every allele of the first genotype of every
// phenotype, weighted by the phenotype's count. Kept here rather than in
// the alleles' per-sample vectors, which hold the run's sample frequencies.
struct AlleleCounts {
    // The vectors run parallel, one slot per allele, and index maps an allele to its slot. add()
    // lengthens just alleles and count, so previous and homozygote are sized once the counting is
    // over; an allele added later would have no slot in them.
    std::vector<TAllele*> alleles;
    std::vector<double> count;
    std::vector<double> previous;
    std::vector<double> homozygote;
    std::unordered_map<const TAllele*, size_t> index;

    void add(TAllele* a, double c) {
        if (!a) return;
        const auto it = index.find(a);
        if (it != index.end()) {
            count[it->second] += c;
            return;
        }
        // The size before push_back is the slot the new allele is about to take, so this line must
        // precede the next one.
        index.emplace(a, alleles.size());
        alleles.push_back(a);
        count.push_back(c);
    }
    // A homozygous individual contributes twice, because the caller adds both haplotypes of the
    // genotype: 10 such individuals give 20 copies of the allele at each locus.
    void add(const TPopHaplotype* h, double c) {
        if (!h) return;
        for (int k = 0; k < h->alleles.count; ++k) add(h->alleles.data[k], c);
    }
};

double allele_product(const TPopHaplotype* h) {
    double q = 1;
    for (int k = 0; k < h->alleles.count; ++k) {
        const TAllele* a = h->alleles.data[k];
        // A missing allele makes the whole product 0.
        q *= a ? a->exp_freq : 0.0;
    }
    return q;
}

// Random start frequencies of the alleles: those of the allele database,
// or, without one, of the counted alleles within each locus.
void random_allele_start(Population& pop, AlleleCounts& ac) {
    if (pop.alleleDB) {
        pop.alleleDB->assign_rand_exp_freq();
    } else {
        std::map<int, double> sum;
        for (TAllele* a : ac.alleles) {
            a->exp_freq = model_shared::running_uniform();
            // The sums are kept per locus because the frequencies of one locus must add up to 1
            // independently of the others: draws of 0.2 and 0.6 become 0.25 and 0.75.
            sum[a->locus] += a->exp_freq;
        }
        for (TAllele* a : ac.alleles) {
            const double t = sum[a->locus];
            a->exp_freq = t > 0 ? a->exp_freq / t : 0.0;
        }
    }
    // The first iteration measures its change against these start values; without this copy it
    // would compare with the end of the preceding start.
    for (size_t i = 0; i < ac.alleles.size(); ++i) ac.previous[i] = ac.alleles[i]->exp_freq;
}

double estimate_le(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                   int model_on, double f_given, TPopHaploDB* restrict_db, int* loci, int compact,
                   int starts, int max_iterations, double epsilon) {
    const em_steps::Prepared prep = em_steps::prepare(
        pop, db, out, s, maxima, restrict_db, loci, compact, starts, max_iterations, epsilon, true);
    if (!prep.run) return prep.result;

    const int np = db.num_phenotypes();
    AlleleCounts ac;
    em_steps::BestStart best;
    try {
        for (int i = 0; i < np; ++i) {
            const TPhenotype* p = db.at(i);
            // One genotype is enough: the genotypes of a phenotype differ in phase, not in the
            // alleles they hold. The preparation has refused phenotypes without any, so data[0]
            // exists.
            const TGenotype* g = p->genotypes.data[0];
            ac.add(g->hapl1, p->count);
            ac.add(g->hapl2, p->count);
        }
        ac.previous.assign(ac.alleles.size(), 0.0);
        ac.homozygote.assign(ac.alleles.size(), 0.0);
    } catch (const std::bad_alloc&) {
        ac.homozygote.clear();
    }
    if (ac.homozygote.size() != ac.alleles.size() || !best.reserve(out, starts)) {
        E.error(MEMORY, "Population::calc_ML_hapl_freq_hill95_LD()", kMsgNotEnoughMemory);
        return 0;
    }

    const bool model = model_on != 0;
    // A given coefficient of exactly 0 with the model on is a request to estimate it; any other
    // value stays fixed through all starts.
    const bool estimated = model && f_given == 0.0;
    const double n = prep.gene_copies;

    for (int start = 0; start < starts; ++start) {
        random_allele_start(pop, ac);
        double f = 0;
        if (estimated)
            f = model_shared::running_uniform() / 3;
        else if (model)
            f = f_given;
        for (int it = 0; it < max_iterations; ++it) {
            double T = 0;
            std::fill(ac.homozygote.begin(), ac.homozygote.end(), 0.0);
            if (model) {
                for (int i = 0; i < np; ++i) {
                    TPhenotype* p = db.at(i);
                    if (p->homozygous != 1) continue;
                    TPopHaplotype* h = p->genotypes.data[0]->hapl1;
                    // A homozygote has probability f q + (1 - f) q², of which f q is identity by
                    // descent, so the expected number of such individuals is f c / (f + q (1 -
                    // f)). With f = 0.2, q = 0.25 and a count of 10, d is 0.4 and tau is 5. d is 0
                    // when f and q both are, hence the guard.
                    const double d = f + allele_product(h) * (1 - f);
                    const double tau = d != 0 ? f * p->count / d : 0.0;
                    h->inbreeding_term = tau;
                    // Two copies identical by descent count as one independent copy, so tau is
                    // taken off once at each locus: 20 copies with tau = 5 leave 15, and the
                    // denominator n shrinks by the same T.
                    for (int k = 0; k < h->alleles.count; ++k) {
                        const auto at = ac.index.find(h->alleles.data[k]);
                        if (at != ac.index.end()) ac.homozygote[at->second] += tau;
                    }
                    T += tau;
                }
                // The new coefficient is the expected share of individuals identical by descent.
                // It takes effect in the next iteration, as this one's terms were computed with
                // the old value.
                if (estimated) f = prep.individuals > 0 ? T / prep.individuals : 0.0;
            }
            // Nothing is left to share out once every gene copy is
            // identical by descent.
            const double denom = n - T;
            if (!(denom > 0)) break;
            double change = 0;
            for (size_t a = 0; a < ac.alleles.size(); ++a) {
                const double fresh = (ac.count[a] - ac.homozygote[a]) / denom;
                // The criterion is the sum of absolute changes over the alleles of all loci, not
                // the largest single change.
                change += std::fabs(fresh - ac.previous[a]);
                ac.previous[a] = fresh;
                // allele_product reads exp_freq, so the next iteration's terms depend on this
                // write.
                ac.alleles[a]->exp_freq = fresh;
            }
            if (change < epsilon) break;
        }
        // The iterations update allele frequencies alone. Haplotype frequencies must be derived
        // here, before the loop reads hapl1->freq and before consider() stores them.
        out.comp_link_equil_hapl_freq();
        for (int i = 0; i < np; ++i) {
            TPhenotype* p = db.at(i);
            const TGenotype* g = p->genotypes.data[0];
            if (p->homozygous == 1) {
                const double Q = g->hapl1->freq;
                p->prob = f * Q + (1 - f) * Q * Q;
                continue;
            }
            // The product over loci already sums over the phases, which under equilibrium are
            // equally probable. Two heterozygous loci with all frequencies 0.5 and f = 0.2 give
            // 0.8 * 0.5 * 0.5 = 0.2.
            double r = 1 - f;
            const int L = std::min(g->hapl1->alleles.count, g->hapl2->alleles.count);
            for (int k = 0; k < L; ++k) {
                const TAllele* x = g->hapl1->alleles.data[k];
                const TAllele* y = g->hapl2->alleles.data[k];
                r *= (x ? x->exp_freq : 0.0) * (y ? y->exp_freq : 0.0);
                if (x != y) r *= 2;
            }
            p->prob = r;
        }
        best.consider(out, db.calc_ln_likelihood(), f);
    }
    maxima = best.maxima();
    best.restore(out);
    // When no start was recorded the given coefficient is reported; with the model off it is 0.
    db.inbreeding_coeff = model ? best.f_or(f_given) : 0.0;
    return best.lnL();
}

}  // namespace

namespace em_le {

double solve_inbreeding_secant(const TPopHaploDB& db, double f, double N, double pmin) {
    // At this bound the term of the rarest haplotype has a zero denominator: pmin = 0.2 gives b =
    // -0.25, and 0.2 + 0.8 * -0.25 = 0. A pmin of 1 or more sets no bound.
    const double b = pmin < 1 ? -pmin / (1 - pmin) : -std::numeric_limits<double>::infinity();
    double x0 = f;
    double s0 = db.sum_homoz_inbreeding(x0);
    // Above the bound the sum falls as f grows, so a sum of at least N puts the root to the right
    // and a smaller one to the left. Going left may cross the bound: from f = 0.1 with b = -0.25,
    // -0.4 is replaced by -0.249.
    double x1 = s0 >= N ? x0 + 0.5 : x0 - 0.5;
    if (s0 < N && b > x0 - 0.5) x1 = b + 0.001;
    double s1 = db.sum_homoz_inbreeding(x1);
    for (int step = 0; step < 100; ++step) {
        // A point where some p + (1 - p) f is 0 has no finite sum.
        if (!std::isfinite(s0) || !std::isfinite(s1)) return f;
        // Equal sums would make the secant step divide by zero.
        if (s1 == s0) return x0;
        // The line through both points is followed to height N: points (0.1, 12) and (0.6, 7) with
        // N = 10 give x = 0.3.
        double x = x0 - (N - s0) * (x0 - x1) / (s1 - s0);
        if (x < b) x = b + 0.001;
        const double sx = db.sum_homoz_inbreeding(x);
        if (std::fabs(N - sx) < 0.00001) return x;
        // The new point replaces whichever old one lies farther from it. The pair need not bracket
        // the root.
        if (std::fabs(x0 - x) > std::fabs(x1 - x)) {
            x0 = x;
            s0 = sx;
        } else {
            x1 = x;
            s1 = sx;
        }
    }
    return f;
}

}  // namespace em_le

double calc_ML_hapl_freq_hill95_LE(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                   int& maxima, int const& inbreedingModel, double& f,
                                   TPopHaploDB* restrictTo, int* loci, int const& compact,
                                   int const& starts, int const& maxIterations,
                                   double const& epsilon) {
    return estimate_le(pop, db, out, s, maxima, inbreedingModel, f, restrictTo, loci, compact,
                       starts, maxIterations, epsilon);
}

double calc_ML_hapl_freq_HWD_LE(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                int& maxima, int const& inbreedingModel, double& f,
                                int const& compact, int const& starts, int const& maxIterations,
                                double const& epsilon) {
    return estimate_le(pop, db, out, s, maxima, inbreedingModel, f, nullptr, nullptr, compact,
                       starts, maxIterations, epsilon);
}

double calc_ML_hapl_freq_HWD_LD(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                int& maxima, int const& inbreedingModel, double& f,
                                int const& compact, int const& starts, int const& maxIterations,
                                double const& epsilon) {
    const em_steps::Prepared prep = em_steps::prepare(
        pop, db, out, s, maxima, nullptr, nullptr, compact, starts, maxIterations, epsilon, true);
    if (!prep.run) return prep.result;

    const int np = db.num_phenotypes();
    const int nh = out.num_haplotypes();
    // Homozygotes of each haplotype: the individuals of the homozygous
    // phenotypes that carry it.
    out.reset_homo_count();
    bool homozygotes = false;
    for (int i = 0; i < np; ++i) {
        TPhenotype* p = db.at(i);
        if (p->homozygous != 1) continue;
        // The fraction of a count is dropped, so a phenotype with a count below 1 adds no
        // homozygote.
        const int c = trunc_to_int(p->count);
        p->genotypes.data[0]->hapl1->homo_count += c;
        if (c > 0) homozygotes = true;
    }
    em_steps::BestStart best;
    if (!best.reserve(out, starts)) {
        E.error(MEMORY, "Population::calc_ML_hapl_freq_HWD_LD()", kMsgNotEnoughMemory);
        return 0;
    }
    const bool model = inbreedingModel != 0;
    // Without homozygotes the score sum is 0 at any f and has no root to search for. The
    // coefficient then stays at the given f, which is 0 in that case.
    const bool estimated = model && f == 0.0 && homozygotes;
    const double n = prep.gene_copies;
    const double N = prep.individuals;
    const int k = nh > 0 ? out.at(0)->num_alleles() : 0;

    for (int start = 0; start < starts; ++start) {
        const double pmin = out.assign_rand_init_freq(1000);
        double fs = 0;
        if (estimated)
            fs = model_shared::running_uniform() / 3;
        else if (model)
            fs = f;
        for (int it = 0; it < maxIterations; ++it) {
            double T = 0;
            if (model) {
                // The order matters: the coefficient is solved from the current frequencies,
                // starting at its last value, and the terms, the E-step and the M-step must then
                // all use that same value. With the model off T stays 0.
                if (estimated) fs = em_le::solve_inbreeding_secant(out, fs, N, pmin);
                T = em_steps::inbreeding_terms(db, out, fs);
            }
            em_steps::e_step(db, model, fs);
            em_steps::m_step(db, out, model, n, T);
            if (out.convergence(epsilon)) break;
        }
        best.consider(out, db.calc_ln_likelihood(), fs);
        // Progress grows by e^k per start, k being the number of loci: about 7.4 for two.
        settings::global_work_done += std::exp(static_cast<double>(k));
        settings::print_message();
        // Cancelling is noticed between starts, and this return skips restore(), so out keeps the
        // frequencies of the start just finished, not those of the best one.
        if (s.CancelRun) return -1000;
    }
    maxima = best.maxima();
    best.restore(out);
    db.inbreeding_coeff = model ? best.f_or(f) : 0.0;
    return best.lnL();
}
