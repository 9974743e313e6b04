// Pairwise likelihood-ratio tests of linkage disequilibrium on the EM that
// select the loci linked to many others. No analysis runs them.
#include <cmath>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/trimat.h"
#include "phase/em_ld.h"
#include "phase/ld_lr.h"
#include "phase/beyond_em.h"
#include "population/popbase.h"
#include "population/popld.h"
#include "population/popgen.h"

namespace {

constexpr double kCancelled = -1000;
// Statistics closer than this count as equal, so that rounding in the EM does not hide a tie with
// the observed value.
constexpr double kTies = 1e-10;
const double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// -2 (ln L with LD - ln L at equilibrium) of a two-locus database; NaN when
// the EM could not run on it.
double lr_value(Population& pop, TPhenDB& db, settings& s, int starts, int maxIterations,
                double epsilon, double& lnLD, double& lnLE) {
    TPopHaploDB haplotypes;
    int maxima = 0;
    double f = 0;
    lnLD = calc_ML_hapl_freq_hill95_LD(pop, db, haplotypes, s, maxima, 0, f, nullptr, nullptr, 0,
                                       starts, maxIterations, epsilon);
    lnLE = db.link_equil_ln_likelihood();
    if (Population::em_not_run(lnLD)) return kNotComputed;
    // lnLD = -100 and lnLE = -103 give -6, so stronger disequilibrium means a smaller statistic,
    // and the permutation loop therefore counts values at or below the observed one.
    return -2 * (lnLD - lnLE);
}

}  // namespace

double calc_pairwise_LD(Population& pop, int* loci, TPhenDB const& db, settings& s, long& cancelled,
                        double& /*unused*/, double& lnLikelihoodLD, double& lnLikelihoodLE,
                        int const& starts, long const& permutations, int const& maxIterations,
                        double const& epsilon) {
    const int n = db.num_loci();
    // loci holds its own length first: 2, then two different loci counted from 0.
    if (!loci || loci[0] != 2 || loci[1] < 0 || loci[1] >= n || loci[2] < 0 || loci[2] >= n ||
        loci[1] == loci[2]) {
        E.error(ERROR, "Population::calc_pairwise_LD()", kMsgInvalidLocusCount);
        return 0;
    }
    // A locus with a single allele carries no information on association, so P is 1 and the EM is
    // not run.
    if (!pop.polymorphic_in(db, loci[1]) || !pop.polymorphic_in(db, loci[2])) {
        s.LDPValue = 1;
        s.PrecisionOnPValueLD = 0;
        lnLikelihoodLD = lnLikelihoodLE = 0;
        return 1;
    }
    pop.update_allele_freq();
    double t = 0;
    {
        TPhenDB pair;
        pair.create_temp_PhenDB(loci, db);
        t = lr_value(pop, pair, s, starts, maxIterations, epsilon, lnLikelihoodLD, lnLikelihoodLE);
    }
    if (s.CancelRun) {
        // Zero tells the caller that the run was cancelled; on the other returns the argument is
        // left as it came in.
        cancelled = 0;
        return kCancelled;
    }
    s.PrecisionOnPValueLD = 0;
    if (std::isnan(t) || permutations < 1) {
        // No P value without an observed statistic or a permutation.
        s.LDPValue = kNotComputed;
        return kNotComputed;
    }
    // Only the first locus is shuffled among individuals; this breaks its association with the
    // second while the allele frequencies of both remain.
    const int permuted[2] = {1, loci[1]};
    long seed = 1;
    long counted = 0;
    for (long k = 0; k < permutations; ++k) {
        TPhenDB replicate;
        replicate.create_temp_PhenDB(loci, db);
        // One entry per individual: a phenotype counted several times
        // stands for pop.individuals whose alleles go to different places.
        replicate.explode_base();
        replicate.permute_alleles(permuted, seed);
        double lnLD = 0, lnLE = 0;
        const double tr = lr_value(pop, replicate, s, starts, maxIterations, epsilon, lnLD, lnLE);
        if (s.CancelRun) {
            cancelled = 0;
            return kCancelled;
        }
        // Counts replicates at least as extreme as the observed sample. 50 of 1000 give P = 0.05,
        // and none gives 0.
        if (tr < t || std::fabs(tr - t) < kTies) ++counted;
    }
    s.LDPValue = static_cast<double>(counted) / permutations;
    return s.LDPValue;
}

void calc_all_pairwise_LDs(Population& pop, TPhenDB const& db, settings& s, int* flags,
                           double const& alpha, double const& phi, int const& starts,
                           long const& permutations, int const& maxIterations,
                           double const& epsilon) {
    const int L = db.num_loci();
    if (L < 1 || !flags) return;
    // Cleared before the tables are allocated, so that a failure there leaves a defined result of
    // no linked loci.
    for (int i = 0; i < L; ++i) flags[i] = 0;
    TriMat pvalues(L);
    std::vector<int> counts;
    if (!all_pairs_tables(L, pvalues, counts)) return;
    // Each pair test writes its P value into s; the caller's values are put back after the loops.
    const double savedP = s.LDPValue, savedSd = s.PrecisionOnPValueLD;
    bool cancelled = false;
    for (int j = 1; j < L && !cancelled; ++j)
        for (int k = 0; k < j && !cancelled; ++k) {
            // Skipped pairs add to no count but still weigh in the share, whose divisor is L.
            if (!pop.polymorphic_in(db, k) || !pop.polymorphic_in(db, j)) continue;
            int pair[3] = {2, k, j};
            long done = 1;
            double unused = 0, stat = 0, lnLD = 0, lnLE = 0;
            s.LDPValue = 1;
            const double p =
                s.RecessiveAllelesEM
                    ? calc_link_dis_recess(pop, pair, db, s, done, stat, lnLD, lnLE, starts,
                                           permutations, maxIterations, epsilon)
                    : calc_pairwise_LD(pop, pair, db, s, done, unused, lnLD, lnLE, starts,
                                       permutations, maxIterations, epsilon);
            if (p == kCancelled) {
                cancelled = true;
                break;
            }
            pvalues(j, k) = p;
            if (!std::isnan(p) && p < alpha) {
                ++counts[static_cast<std::size_t>(k)];
                ++counts[static_cast<std::size_t>(j)];
            }
        }
    // With 5 loci and phi 0.5, a locus significant with 3 others has the share 3/5 = 0.6 and is
    // flagged; one with 2 others has 0.4 and is not.
    for (int i = 0; i < L; ++i)
        flags[i] = static_cast<double>(counts[static_cast<std::size_t>(i)]) / L > phi ? 1 : 0;
    s.LDPValue = savedP;
    s.PrecisionOnPValueLD = savedSd;
}

void select_loci_in_LD(PopGenetics& pop, double alpha, double phi, int* flags) {
    // The settings come from the profile; without them the function returns and flags keeps what
    // the caller had in it.
    settings* s = pop.profile.aux;
    if (!s) return;
    pop.evaluate_polymorphism(*s);
    *_AOS_ << "\t\tTesting linkage disequilibrium (phenotypic data)...\n";
    // 2 starts, 1000 permutations and 500 iterations per pair; only the epsilon follows the
    // settings.
    calc_all_pairwise_LDs(pop, pop.individuals, *s, flags, alpha, phi, 2, 1000, 500,
                          s->EpsilonValue);
    *_AOS_ << "\t\tdone !\n" << std::endl;
}
