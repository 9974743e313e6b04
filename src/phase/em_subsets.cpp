// EM haplotype frequencies of single loci and of pairs of loci, printed
// with their bootstrap standard deviations, and the plain EM estimator
// (no inbreeding, no restriction) that completes the family.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ios>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "model/alldb.h"
#include "model/pheno.h"
#include "phase/em_steps.h"
#include "phase/em_subsets.h"
#include "phase/beyond_em.h"
#include "population/popbase.h"

namespace {

constexpr const char* kSubsetContext = "Population::calc_subset_hapl_freq()";
constexpr const char* kPlainContext = "Population::calc_ML_hapl_freq()";

// Two estimates closer than this count as one maximum of the plain EM.
constexpr double kSameMaximum = 0.001;

// What fixed and scientific set together meant for a stream: general
// notation at the stream's precision, the point kept under showpoint.
void put_general(std::ostream& os, double v) {
    // Only a NaN compares unequal to itself, so this test catches it without a library call.
    if (v != v) {
        os << "NA";
        return;
    }
    const bool point = (os.flags() & std::ios::showpoint) != 0;
    const int digits = static_cast<int>(os.precision());
    char buf[64];
    // The precision argument fills the star and the # flag keeps trailing zeros: at precision 6
    // the value 2.5 prints as 2.50000 under showpoint and as 2.5 without it. Since the text is
    // built here, a scientific flag set on the stream has no effect on the number.
    std::snprintf(buf, sizeof buf, point ? "%#.*g" : "%.*g", digits, v);
    os << buf;
}

// The list starts with its own length, followed by that many loci counted from 0. With four loci
// {2, 0, 3} passes and {2, 0, 4} fails. The length is checked first, so a bad one is refused
// before the entries are read; repeated loci are not looked for.
bool valid_subset(int const* loci, int num_loci) {
    if (!loci || loci[0] < 1 || loci[0] > num_loci) return false;
    for (int k = 1; k <= loci[0]; ++k)
        if (loci[k] < 0 || loci[k] >= num_loci) return false;
    return true;
}

void refuse_plain(int message, const std::string& what) {
    const std::string ctx = std::string(kPlainContext) + ": " + what;
    E.error(ERROR, my_string(ctx.c_str()), message);
}

}  // namespace

void calc_subset_hapl_freq(Population& pop, std::fstream& out, int const* loci, TPhenDB const& db,
                           settings& s, int const& starts, int const& bootstraps,
                           int const& maxIterations, double const& epsilon) {
    if (!valid_subset(loci, db.num_loci())) {
        E.error(ERROR, kSubsetContext, kMsgInvalidLocusCount);
        return;
    }
    // The estimation works on a temporary database cut down to the listed loci, so db itself can
    // stay const.
    TPhenDB subset;
    subset.create_temp_PhenDB(loci, db);
    TPopHaploDB estimate;
    int maxima = 0;
    double f = 0;
    const double lnl = calc_ML_hapl_freq_hill95_LD(pop, subset, estimate, s, maxima, 0, f, nullptr,
                                                   nullptr, 0, starts, maxIterations, epsilon);
    // The log-likelihood doubles as the status of the run. When the EM did not run, the standard
    // deviations and the frequency table are both skipped, but the heading is still written.
    const bool estimated = !Population::em_not_run(lnl);
    // The bootstrap is given a fixed 1e-7 as its last argument, not the epsilon that was passed in
    // for the estimate.
    if (estimated)
        calc_sd_hapl_freq(pop, subset, estimate, s, starts, bootstraps, maxIterations, 1e-7);

    out << "Allele frequencies for ";
    if (loci[0] == 1) {
        // Loci are stored from 0 and printed from 1.
        out << "the locus " << loci[1] + 1 << "\n--------------------------------\n";
    } else {
        out << "the pair of loci( ";
        for (int k = 1; k <= loci[0]; ++k) out << (k > 1 ? " , " : "") << loci[k] + 1;
        out << " )\n"
            << "---------------------------------------\n";
    }
    out << "\nNo. of gene copies in sample                : " << trunc_to_int(pop.sampleSize)
        << "\n";
    out << "No. of random initial conditions for EM     : " << starts << "\n";
    if (bootstraps != 0)
        out << "No. of bootstrap replicates                 : " << bootstraps << std::endl;
    else
        out << "No bootstrap confidence interval estimation" << std::endl;
    out << "No. of different maximum likelihoods found  : " << maxima << "\n";
    // The flag stays set on the caller's stream after the return. It shapes the epsilon on the
    // next line, while the log-likelihood goes through put_general and ignores it.
    out.setf(std::ios::scientific, std::ios::floatfield);
    out << "Epsilon value for stopping iterations       : " << s.EpsilonValue << "\n";
    out << "Logarithm of the sample maximum-likelihood  : ";
    put_general(out, lnl);
    out << "\n";
    if (estimated) estimate.print(out, 1, s.FrequencyThreshold);
    out << "\n\n";
}

void calc_all_pairs(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                    int const& starts, int const& bootstraps, int const& maxIterations,
                    double const& epsilon) {
    const int L = db.num_loci();
    // The larger locus drives the outer loop, which gives L(L-1)/2 tables: six for four loci, none
    // for fewer than two.
    for (int i = 1; i < L; ++i)
        for (int j = 0; j < i; ++j) {
            if (s.CancelRun) return;
            const int pair[3] = {2, j, i};
            calc_subset_hapl_freq(pop, out, pair, db, s, starts, bootstraps, maxIterations,
                                  epsilon);
        }
}

void calc_all_sites(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                    int const& starts, int const& bootstraps, int const& maxIterations,
                    double const& epsilon) {
    const int L = db.num_loci();
    for (int i = 0; i < L; ++i) {
        if (s.CancelRun) return;
        const int one[2] = {1, i};
        calc_subset_hapl_freq(pop, out, one, db, s, starts, bootstraps, maxIterations, epsilon);
    }
}

double calc_ML_hapl_freq(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                         int const& compact, int const& starts, int const& maxIterations,
                         double const& /*epsilon*/) {
    // Nothing has been touched yet at this point, so out and maxima keep the caller's values.
    if (s.CancelRun) return -1000;
    // Writing the test as !(x > 0) also refuses a NaN, which would pass x <= 0 unnoticed.
    if (starts < 1 || maxIterations < 1 || !(s.EpsilonValue > 0)) {
        char what[120];
        if (starts < 1)
            std::snprintf(what, sizeof what, "starts=%d", starts);
        else if (maxIterations < 1)
            std::snprintf(what, sizeof what, "MaximumNumOfIterationsEM=%d", maxIterations);
        else
            std::snprintf(what, sizeof what, "EpsilonValue=%g", s.EpsilonValue);
        refuse_plain(kMsgInvalidKeywordValue, what);
        return Population::kEMNotRun;
    }
    if (s.EMCheckPhenRedundancy) db.check_pheno_redundancy();
    // The size is estimated before the genotypes are built, so a sample that is too large is
    // turned away before that memory is asked for. The frequencies and maxima are reset so that
    // the caller does not read results of an earlier run.
    if (!em_steps::enumeration_fits(db.enumeration_bytes(pop.alleleDB, pop.recessiveAlleles),
                                    kPlainContext)) {
        out.reset_freq();
        maxima = 0;
        return Population::kEMNotRun;
    }
    db.build_all_genotypes(out, pop.alleleDB, pop.recessiveAlleles);
    // An individual without a genotype would give every start an impossible
    // likelihood: the sample is refused instead, naming it.
    const int np = db.num_phenotypes();
    double gene_copies = 0;
    for (int i = 0; i < np; ++i) {
        const TPhenotype* p = db.at(i);
        // A phenotype stands for count individuals with two gene copies apiece, so a count of 3
        // adds 6. The sum is the divisor that turns expected counts into frequencies below.
        gene_copies += 2 * p->count;
        if (p->genotypes.count > 0) continue;
        refuse_plain(kMsgTooManyHetLoci,
                     std::string("individual ") + (p->name.str ? p->name.str : ""));
        out.reset_freq();
        maxima = 0;
        return Population::kEMNotRun;
    }
    if (compact) out.compact(pop.alleleDB, pop.profile.MissingData);

    // The count is read after the optional compaction, so that the loop over haplotypes and the
    // storage reserved in best match the final list.
    const int nh = out.num_haplotypes();
    em_steps::BestStart best;
    if (!best.reserve(out, starts)) {
        E.error(MEMORY, kPlainContext, kMsgNotEnoughMemory);
        return 0;
    }
    const TPopHaplotype* first = out.at(0);
    // Progress is weighted by e to the number of alleles in the first haplotype; an empty list
    // gives a weight of 1.
    const double work_per_start = std::exp(first ? first->num_alleles() : 0);
    // Each start draws new frequencies and then alternates the expectation over genotypes with the
    // maximisation over haplotypes. A start that reaches maxIterations without converging is still
    // considered with the frequencies it has.
    for (int start = 0; start < starts; ++start) {
        out.assign_rand_init_freq(1000);
        for (int it = 0; it < maxIterations; ++it) {
            db.update_genotypes();
            db.update_hapl_freq(out);
            // The maximisation leaves expected counts: back to frequencies,
            // so that the convergence test and the likelihood see them.
            if (gene_copies > 0)
                for (int h = 0; h < nh; ++h) out.at(h)->freq /= gene_copies;
            if (out.convergence(s.EpsilonValue)) break;
        }
        best.consider(out, db.calc_ln_likelihood(), 0, kSameMaximum);
        settings::global_work_done += work_per_start;
        settings::print_message();
        // Cancelling here skips the restore below, so out is left with the frequencies of the
        // latest start and maxima is not set.
        if (s.CancelRun) return -1000;
    }
    // Until this call out holds the last start, which need not be the best one.
    best.restore(out);
    maxima = best.maxima();
    return best.lnL();
}
