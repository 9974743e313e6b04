// Likelihood-ratio test of linkage disequilibrium between two loci of
// genotypes of unknown phase: the EM log-likelihood of the two-locus
// haplotype frequencies against the likelihood under linkage equilibrium,
// referred to permutations of alleles between individuals (or replicates
// drawn under equilibrium for recessive data) and to a chi-square.
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/counts.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "core/trimat.h"
#include "phase/ld_lr.h"
#include "phase/beyond_em.h"
#include "phase/em_ld_fast.h"
#include "population/popbase.h"
#include "population/popld.h"

namespace {

const double kNotComputed = std::numeric_limits<double>::quiet_NaN();
constexpr double kCancelled = -1000;
constexpr double kTies = 1e-10;
constexpr double kHugeLnL = 3.4028234663852886e38;

bool not_computed(double p) { return std::isnan(p) || p == kCancelled; }

// An EM of the test: no inbreeding, no restricting list, no compaction.
double em_lnl(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int starts,
              int maxIterations, double epsilon) {
    int maxima = 0;
    double f = 0;
    return calc_ML_hapl_freq_hill95_LD(pop, db, out, s, maxima, 0, f, nullptr, nullptr, 0, starts,
                                       maxIterations, epsilon);
}

// The two log-likelihoods of a two-locus database and the statistic
// -2 (lnLD - lnLE); NaN when the EM could not run on it.
double lr_value(Population& pop, TPhenDB& db, settings& s, int maxIterations, double epsilon,
                double& lnLD, double& lnLE) {
    TPopHaploDB haplotypes;
    lnLD = em_lnl(pop, db, haplotypes, s, s.InitialCondEMLD, maxIterations, epsilon);
    lnLE = db.link_equil_ln_likelihood();
    if (Population::em_not_run(lnLD)) return kNotComputed;
    return -2 * (lnLD - lnLE);
}

// The sample's flag when it has one for the locus; else whether two
// different non-missing alleles occur at it among the gametes of db.
bool valid_pair(const int* loci, const TPhenDB& db) {
    if (!loci || loci[0] != 2) return false;
    const int n = db.num_loci();
    return loci[1] >= 0 && loci[1] < n && loci[2] >= 0 && loci[2] < n && loci[1] != loci[2];
}

// Batches of a replicate test: B = floor(sqrt(permutations)) batches of
// floor(permutations / B) + 1 replicates; the P value is the mean of the
// batch shares of replicates at least as extreme, its s.d. that of the mean.
class Batches {
public:
    explicit Batches(long long permutations)
        : B_(permutations > 0 ? static_cast<long long>(std::sqrt(static_cast<double>(permutations)))
                              : 0),
          size_(B_ > 0 ? permutations / B_ + 1 : 0) {
        // The root of a double can round up past the true root.
        while (B_ > 0 && B_ * B_ > permutations) --B_;
        if (B_ > 0) size_ = permutations / B_ + 1;
        values_.assign(static_cast<std::size_t>(B_ + 2), 0.0);
    }
    long long batches() const { return B_; }
    bool full() const { return b_ >= B_; }
    // False after error 154.
    bool add(bool counted) {
        if (counted) ++hits_;
        if (++inBatch_ == size_) {
            if (b_ >= B_) return false;
            values_[static_cast<std::size_t>(b_++)] = static_cast<double>(hits_) / size_;
            hits_ = 0;
            inBatch_ = 0;
        }
        return true;
    }
    // Past 2147441939 permutations the product passes a 32-bit long.
    long long done() const { return B_ * size_; }
    double p() const {
        double sum = 0;
        for (long long b = 0; b < B_; ++b) sum += values_[static_cast<std::size_t>(b)];
        return sum / B_;
    }
    double sd() const {
        if (B_ < 2) return 0;
        const double m = p();
        double ss = 0;
        for (long long b = 0; b < B_; ++b) {
            const double d = values_[static_cast<std::size_t>(b)] - m;
            ss += d * d;
        }
        return std::sqrt(ss / (static_cast<double>(B_ - 1) * B_));
    }

private:
    long long B_;
    long long size_;
    long long b_ = 0;
    long long inBatch_ = 0;
    long long hits_ = 0;
    std::vector<double> values_;
};

void put_fixed(std::ostream& out, double v, int width) {
    if (std::isnan(v))
        out << std::setw(width) << "NA";
    else
        out << std::setw(width) << v;
}

}  // namespace

double calc_link_dis_prob(Population& pop, int* loci, TPhenDB const& db, settings& s,
                          long& permutationsDone, double& statistic, double& lnLikelihoodLD,
                          double& lnLikelihoodLE, int const& /*starts*/, long const& permutations,
                          int const& maxIterations, double const& epsilon) {
    permutationsDone = 0;
    if (valid_pair(loci, db) &&
        (!pop.polymorphic_in(db, loci[1]) || !pop.polymorphic_in(db, loci[2]))) {
        s.LDPValue = 1;
        s.PrecisionOnPValueLD = 0;
        lnLikelihoodLD = lnLikelihoodLE = 0;
        return 1;
    }
    if (!valid_pair(loci, db)) {
        E.error(ERROR, "Population::calc_link_dis_prob()", kMsgInvalidLocusCount);
        return 0;
    }
    pop.update_allele_freq();
    double t = 0;
    {
        TPhenDB pair;
        pair.create_temp_PhenDB(loci, db);
        t = lr_value(pop, pair, s, maxIterations, epsilon, lnLikelihoodLD, lnLikelihoodLE);
        statistic = std::fabs(t);
        pop.testDegreesOfFreedom = pair.get_num_of_deg_freed();
    }
    if (s.CancelRun) return kCancelled;
    if (std::isnan(t)) {
        s.LDPValue = kNotComputed;
        s.PrecisionOnPValueLD = 0;
        return kNotComputed;
    }
    Batches batches(permutations);
    if (batches.batches() < 1) {
        // Without permutations there is no P value to give.
        s.LDPValue = kNotComputed;
        s.PrecisionOnPValueLD = 0;
        return kNotComputed;
    }
    const int permuted[2] = {1, loci[1]};
    long seed = 1;
    while (!batches.full()) {
        if (s.CancelRun) return kCancelled;
        TPhenDB replicate;
        replicate.create_temp_PhenDB(loci, db);
        replicate.explode_base();
        replicate.permute_alleles(permuted, seed);
        double lnLD = 0, lnLE = 0;
        const double tr = lr_value(pop, replicate, s, maxIterations, epsilon, lnLD, lnLE);
        if (s.CancelRun) return kCancelled;
        const bool counted = tr < t || std::fabs(tr - t) < kTies;
        if (!batches.add(counted)) {
            E.error(ERROR, "Population::calc_link_dis_prob()", kMsgInvalidBatches);
            return 0;
        }
    }
    permutationsDone = static_cast<long>(batches.done());
    s.LDPValue = batches.p();
    s.PrecisionOnPValueLD = batches.sd();
    return s.LDPValue;
}

double calc_link_dis_recess(Population& pop, int* loci, TPhenDB const& db, settings& s,
                            long& permutationsDone, double& statistic, double& lnLikelihoodLD,
                            double& lnLikelihoodLE, int const& /*starts*/, long const& permutations,
                            int const& maxIterations, double const& epsilon) {
    permutationsDone = 0;
    if (valid_pair(loci, db) && !pop.polymorphic_in(db, loci[1]) &&
        !pop.polymorphic_in(db, loci[2])) {
        // Nothing to test: P = 1 whatever the caller left in the field.
        s.LDPValue = 1;
        s.PrecisionOnPValueLD = 0;
        lnLikelihoodLD = lnLikelihoodLE = 0;
        return 1;
    }
    if (!valid_pair(loci, db)) {
        E.error(ERROR, "Population::calc_link_dis_recess()", kMsgInvalidLocusCount);
        lnLikelihoodLD = lnLikelihoodLE = 0;
        return 0;
    }
    pop.update_allele_freq();
    double t = 0;
    int n = 0;
    TPopHaploDB h1, h2;
    {
        TPhenDB pair;
        pair.create_temp_PhenDB(loci, db);
        t = lr_value(pop, pair, s, maxIterations, epsilon, lnLikelihoodLD, lnLikelihoodLE);
        statistic = std::fabs(t);
        pop.testDegreesOfFreedom = pair.get_num_of_deg_freed();
        n = pair.nb_individuals();
        for (int k = 0; k < 2; ++k) {
            const int single[2] = {1, loci[1 + k]};
            TPhenDB one;
            one.create_temp_PhenDB(single, db);
            const double lnl =
                em_lnl(pop, one, k == 0 ? h1 : h2, s, s.InitialCondEMLD, maxIterations, epsilon);
            if (Population::em_not_run(lnl)) t = kNotComputed;
        }
    }
    if (s.CancelRun) return kCancelled;
    Batches batches(permutations);
    if (std::isnan(t) || batches.batches() < 1) {
        s.LDPValue = kNotComputed;
        s.PrecisionOnPValueLD = 0;
        return kNotComputed;
    }
    long seed = 1;
    while (!batches.full()) {
        if (s.CancelRun) return kCancelled;
        TPhenDB replicate;
        replicate.resample(n, h1, h2, seed, pop.alleleDB);
        replicate.convert_freq_to_real();
        double lnLD = 0, lnLE = 0;
        const double tr = lr_value(pop, replicate, s, maxIterations, epsilon, lnLD, lnLE);
        if (s.CancelRun) return kCancelled;
        const bool impossible = std::fabs(lnLD) >= kHugeLnL || std::fabs(lnLE) >= kHugeLnL;
        const bool counted = impossible || tr < t || std::fabs(tr - t) < kTies;
        if (!batches.add(counted)) {
            E.error(ERROR, "Population::calc_link_dis_recess()", kMsgInvalidBatches);
            return 0;
        }
    }
    permutationsDone = static_cast<long>(batches.done());
    s.LDPValue = batches.p();
    s.PrecisionOnPValueLD = batches.sd();
    return s.LDPValue;
}

void calc_all_link_dis(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                       int const& starts, long const& permutations, int const& maxIterations,
                       double const& epsilon) {
    const char* const ctx = "Population::calc_all_link_dis()";
    // Refused before any output: a negative number of permutations, or an
    // EM that cannot start or converge.
    if (permutations < 0 || s.InitialCondEMLD < 1 || maxIterations < 1 || !(epsilon > 0)) {
        E.error(ERROR, ctx, kMsgInvalidKeywordValue);
        return;
    }
    // The permutations done, whole batches of them, must fit the count the
    // document shows, as in the test with inbreeding.
    if (permutations > em_ld_fast::kMaxPermutations) {
        refuse_setting(ctx,
                       "Linkage disequilibrium test not run: " + std::to_string(permutations) +
                           " permutations (MarkovChainStepsLD) are more than " +
                           std::to_string(em_ld_fast::kMaxPermutations),
                       kMsgInvalidKeywordValue);
        return;
    }
    const int loci = db.num_loci();
    if (loci < 1) return;

    // The pair tests leave their P value and s.d. in these fields and the
    // histogram switches the table's display: the caller's values return.
    const double savedP = s.LDPValue;
    const double savedSd = s.PrecisionOnPValueLD;
    const int savedFlag = s.PrintFlagHistogramLD;

    TriMat pvalues(loci);
    std::vector<int> linked;
    if (!all_pairs_tables(loci, pvalues, linked)) return;
    std::vector<int> order(static_cast<std::size_t>(loci));
    for (int i = 0; i < loci; ++i) order[static_cast<std::size_t>(i)] = i;

    const bool recessive = s.RecessiveAllelesEM != 0;
    out << '\n'
        << '\n'
        << kLinkageLocusNumbering << "Test of linkage disequilibrium for all pairs of loci:\n"
        << std::string(53, '-') << "\n\n"
        << '\n'
        << (recessive ? "Resampling test using the EM algorithm (recessive data)"
                      : "Permutation test using the EM algorithm")
        << "\nNumber of permutations               : " << permutations
        << "\nNumber of initial conditions for EM  : " << s.InitialCondEMLD << "\n\n";
    if (loci == 1) out << "\nThe permutation test is not possible with only 1 locus" << '\n';

    const std::ios::fmtflags savedFlags = out.flags();
    const std::streamsize savedPrecision = out.precision();
    out << std::fixed << std::setprecision(5);
    bool cancelled = false;
    for (int j = 1; j < loci && !cancelled; ++j) {
        for (int i = 0; i < j && !cancelled; ++i) {
            int pair[3] = {2, i, j};
            long done = 0;
            double statistic = 0, lnLD = 0, lnLE = 0;
            s.LDPValue = 1;
            s.PrecisionOnPValueLD = 0;
            const bool pi = pop.polymorphic_in(db, i), pj = pop.polymorphic_in(db, j);
            const bool skipped = recessive ? !pi && !pj : !pi || !pj;
            double p = recessive
                           ? calc_link_dis_recess(pop, pair, db, s, done, statistic, lnLD, lnLE,
                                                  starts, permutations, maxIterations, epsilon)
                           : calc_link_dis_prob(pop, pair, db, s, done, statistic, lnLD, lnLE,
                                                starts, permutations, maxIterations, epsilon);
            if (p == kCancelled) cancelled = true;
            if (not_computed(p)) p = kNotComputed;
            const double sd = std::isnan(p) ? kNotComputed : s.PrecisionOnPValueLD;
            pvalues(j, i) = p;
            const int df = skipped ? 0 : pop.testDegreesOfFreedom;

            if (s.MakeExactTestLD) {
                out << "Pair(" << i << ", " << j << ")\n"
                    << std::string(10, ' ') << "LnLHood LD : ";
                put_fixed(out, cancelled ? kNotComputed : lnLD, 10);
                out << std::string(10, ' ') << "LnLHood LE : ";
                put_fixed(out, cancelled ? kNotComputed : lnLE, 10);
                out << '\n' << std::string(10, ' ') << "Exact P= ";
                put_fixed(out, p, 8);
                out << "  +-  ";
                put_fixed(out, sd, 8);
                out << " (" << done << " permutations done)   ";
            }
            // A pair skipped as monomorphic has nothing to test: statistic
            // 0 on 0 degrees of freedom, P = 1. A statistic the EM could not
            // give is NA.
            const bool noStat = cancelled || std::isnan(statistic);
            out << "  Chi-square test value=";
            put_fixed(out, noStat ? kNotComputed : statistic, 8);
            out << " (P = ";
            if (noStat) {
                out << std::setw(8) << "NA";
            } else {
                const double chiP =
                    df > 0 ? static_cast<double>(Prob_of_chi_sq(static_cast<float>(df),
                                                                static_cast<float>(statistic)))
                           : 1.0;
                out << std::setw(8) << chiP;
            }
            out << ",  " << df << " d.f."
                << ")\n";

            if (!std::isnan(p) && p < s.SignificanceLevelLD) {
                ++linked[static_cast<std::size_t>(i)];
                ++linked[static_cast<std::size_t>(j)];
            }
        }
    }

    const std::string rule(69, '-');
    out << '\n' << "\nHistogram of the number of linked loci per locus\n" << '\n';
    out << rule << '\n' << "Locus: ";
    for (int i = 0; i < loci; ++i) out << std::setw(5) << i;
    out << '\n' << rule << '\n' << std::string(7, ' ');
    for (int i = 0; i < loci; ++i) out << std::setw(5) << linked[static_cast<std::size_t>(i)];
    out << '\n' << rule << '\n' << '\n';
    out.flags(savedFlags);
    out.precision(savedPrecision);
    out.flush();

    if (s.PrintFlagHistogramLD != 0 && !s.LDFile.is_null())
        pop.make_xl_file(s.LDFile.str, loci, linked.data());
    // The table shows its "+" and "-" marks whatever the flag was (3: the
    // diagonal only).
    if (s.PrintFlagHistogramLD != 3) s.PrintFlagHistogramLD = 2;
    s.print_diseq_table(pvalues, loci, order.data());

    s.LDPValue = savedP;
    s.PrecisionOnPValueLD = savedSd;
    s.PrintFlagHistogramLD = savedFlag;
}
