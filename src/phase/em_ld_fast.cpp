// All-pairs test of linkage disequilibrium on the EM, with an optional
// inbreeding model and parameters read from "HapFreqPar.txt": the EM
// log-likelihood with linkage disequilibrium against the one under
// equilibrium, referred to permutations of the first locus's alleles among
// individuals and to a chi-square. No analysis runs it.
#include "phase/em_ld_fast.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/numeric.h"
#include "core/public.h"
#include "core/settings.h"
#include "core/trimat.h"
#include "core/textstream.h"
#include "phase/em_le.h"
#include "phase/beyond_em.h"
#include "population/popbase.h"
#include "population/popld.h"

namespace {

constexpr double kCancelled = -1000;
constexpr double kTies = 1e-10;
const double kNotComputed = std::numeric_limits<double>::quiet_NaN();

// The leading number of a line; false when it holds none.
bool leading_integer(const std::string& line, long long& v) {
    // Leading blanks are skipped and whatever follows the number is ignored, so a line may carry a
    // remark after its value. Without a number v is untouched and the default survives.
    const char* b = line.c_str();
    char* e = nullptr;
    errno = 0;
    const long long x = std::strtoll(b, &e, 10);
    if (e == b) return false;
    // Beyond what a count holds: kept as the largest, which is refused.
    v = errno == ERANGE ? (x < 0 ? LLONG_MIN : LLONG_MAX) : x;
    return true;
}

bool leading_real(const std::string& line, double& v) {
    const char* b = line.c_str();
    char* e = nullptr;
    // strtod() also reads "inf" and "nan"; for epsilon, hap_freq_params_refusal() turns both away.
    const double x = std::strtod(b, &e);
    if (e == b) return false;
    v = x;
    return true;
}

// One line of the file, of which only the beginning matters.
bool bounded_line(std::istream& in, std::string& line) {
    line.clear();
    int c;
    // A long line is read to its end although only 256 characters are kept; otherwise its rest
    // would be taken for the next parameter. c is an int so that EOF differs from every character.
    while ((c = in.get()) != EOF && c != '\n')
        if (line.size() < 256) line += static_cast<char>(c);
    // A last line without a newline still counts; an empty line ended by one does too, which keeps
    // the numbering of the parameters.
    return c != EOF || !line.empty();
}

int as_switch(long long v) { return v != 0 ? 1 : 0; }

// Log-likelihoods and coefficients of one pair of estimations.
struct PairFit {
    // NaN until estimated, so a fit cut short by a cancel has a NaN statistic.
    double lnLD = kNotComputed;
    double fLD = 0;
    double lnLE = kNotComputed;
    double fLE = 0;
    // -2 (lnLD - lnLE); NaN when an estimation did not run.
    double statistic() const {
        if (std::isnan(lnLD) || std::isnan(lnLE) || lnLD == kCancelled || lnLE == kCancelled)
            return kNotComputed;
        return -2 * (lnLD - lnLE);
    }
};

// The estimation with linkage disequilibrium and the one without on the
// individuals of db (emptied of their genotype lists by neither: each gets
// its own copy).
PairFit fit_pair(Population& pop, const TPhenDB& db, settings& s, int model, double handOver,
                 int compact, int starts, int iterations, double epsilon) {
    PairFit r;
    int maxima = 0;
    {
        // The estimation works on a copy that dies with this block, so the coefficient is taken
        // out of it before the second copy is made.
        TPhenDB withLD(db);
        TPopHaploDB haplotypes;
        double f = 0;
        r.lnLD = calc_ML_hapl_freq_hill95_LD(pop, withLD, haplotypes, s, maxima, model, f, nullptr,
                                             nullptr, compact, starts, iterations, epsilon);
        r.fLD = withLD.inbreeding_coeff;
    }
    if (s.CancelRun) return r;
    TPhenDB withoutLD(db);
    TPopHaploDB haplotypes;
    // With handOver set, the equilibrium fit receives the coefficient found with disequilibrium as
    // its f; otherwise it receives 0.
    double f0 = handOver != 0 ? r.fLD : 0.0;
    r.lnLE = calc_ML_hapl_freq_hill95_LE(pop, withoutLD, haplotypes, s, maxima, model, f0, nullptr,
                                         nullptr, 0, 1, iterations, epsilon);
    r.fLE = withoutLD.inbreeding_coeff;
    return r;
}

double chi_square_p(double statistic, int df) {
    // NaN is tested first, because a missing statistic must stay missing even on 0 degrees of
    // freedom, where a real one gives P = 1.
    if (std::isnan(statistic)) return kNotComputed;
    if (df < 1) return 1.0;
    return static_cast<double>(
        Prob_of_chi_sq(static_cast<float>(df), static_cast<float>(statistic)));
}

void put_value(std::ostream& out, double v) {
    if (std::isnan(v))
        out << "NA";
    else
        out << v;
}

}  // namespace

namespace em_ld_fast {

// Fields without an argument here keep the initial values of HapFreqParams until the file sets
// them.
HapFreqParams hap_freq_defaults(int starts, int iterations, double epsilon, long permutations) {
    HapFreqParams p;
    p.starts = starts;
    p.iterations = iterations;
    p.epsilon = epsilon;
    p.permutations = permutations;
    return p;
}

// The parameters are known by line number alone. A file with the lines "1", an empty one and "5"
// sets the inbreeding model to 1 and the starts to 5, and leaves handOver and the five later
// parameters as they were.
void read_hap_freq_params(std::istream& in, HapFreqParams& p) {
    std::string line;
    long long v = 0;
    double x = 0;
    for (int k = 1; k <= 8 && bounded_line(in, line); ++k) {
        switch (k) {
        case 1:
            if (leading_integer(line, v)) p.inbreedingModel = as_switch(v);
            break;
        case 2:
            if (leading_real(line, x)) p.handOver = x;
            break;
        case 3:
            if (leading_integer(line, v)) p.starts = v;
            break;
        case 4:
            if (leading_integer(line, v)) p.compaction = as_switch(v);
            break;
        case 5:
            if (leading_integer(line, v)) p.iterations = v;
            break;
        case 6:
            // The sixth line has to be present even though its value goes to unused, so that
            // epsilon and the permutations remain the seventh and eighth.
            if (leading_integer(line, v)) p.unused = v;
            break;
        case 7:
            if (leading_real(line, x)) p.epsilon = x;
            break;
        case 8:
            if (leading_integer(line, v)) p.permutations = v;
            break;
        }
    }
}

std::string hap_freq_par_path(const settings& s) {
    // Without a WorkDir the name is relative to the current directory; with "run" or "run/" the
    // path is "run/HapFreqPar.txt".
    std::string dir = s.WorkDir.str ? s.WorkDir.str : "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + "HapFreqPar.txt";
}

std::string hap_freq_params_refusal(const HapFreqParams& p) {
    char what[120];
    // The counts are held as long long and narrowed to int later, hence the INT_MAX limits. Zero
    // permutations pass: the likelihoods and the chi-square are still computed, only the
    // permutation P value is not.
    if (p.starts < 1 || p.starts > INT_MAX)
        std::snprintf(what, sizeof what, "starts=%lld", p.starts);
    else if (p.iterations < 1 || p.iterations > INT_MAX)
        std::snprintf(what, sizeof what, "iterations=%lld", p.iterations);
    else if (!(p.epsilon > 0) || !std::isfinite(p.epsilon))
        std::snprintf(what, sizeof what, "epsilon=%g", p.epsilon);
    else if (p.permutations < 0 || p.permutations > kMaxPermutations)
        std::snprintf(what, sizeof what, "permutations=%lld", p.permutations);
    else
        return "";
    return what;
}

FastBatches fast_batches(long long permutations) {
    FastBatches b;
    if (permutations < 1) return b;
    // About as many batches as permutations in a batch. For 1000 the root 31.6 rounds to 32, and
    // 1000 / 32 + 1 = 32, so 32 x 32 = 1024 are run. The added 1 makes the total exceed the number
    // asked for.
    b.batches = std::llround(std::sqrt(static_cast<double>(permutations)));
    b.size = permutations / b.batches + 1;
    return b;
}

}  // namespace em_ld_fast

double calc_link_dis_prob_fast(Population& pop, int* loci, TPhenDB const& db, settings& s,
                               long& permutationsDone, double& chiSquare,
                               int const& inbreedingModel, double const& handOver,
                               int const& compact, int const& starts, long const& permutations,
                               int const& maxIterations, double const& epsilon) {
    const char* const ctx = "Population::calc_link_dis_prob()";
    // Stays 0 on every return before the last one, so the count is nonzero only for a finished
    // test.
    permutationsDone = 0;
    em_ld_fast::HapFreqParams asked =
        em_ld_fast::hap_freq_defaults(starts, maxIterations, epsilon, permutations);
    // Direct callers get the same range checks as the parameter file.
    const std::string refusal = em_ld_fast::hap_freq_params_refusal(asked);
    if (!refusal.empty()) {
        E.error(ERROR, my_string((std::string(ctx) + ": " + refusal).c_str()),
                kMsgInvalidKeywordValue);
        s.LDPValue = kNotComputed;
        s.PrecisionOnPValueLD = 0;
        return kNotComputed;
    }
    const int n = db.num_loci();
    if (!loci || loci[0] != 2 || loci[1] < 0 || loci[1] >= n || loci[2] < 0 || loci[2] >= n ||
        loci[1] == loci[2]) {
        E.error(ERROR, ctx, kMsgInvalidLocusCount);
        return 0;
    }
    // This return leaves chiSquare and the degrees of freedom alone, so calc_all_link_dis_fast()
    // presets them for such a pair.
    if (!pop.polymorphic_in(db, loci[1]) || !pop.polymorphic_in(db, loci[2])) {
        s.LDPValue = 1;
        s.PrecisionOnPValueLD = 0;
        return 1;
    }
    const bool batchRow = _LINKAGE_DISEQUILIBRIUM_ && ofs_link_dis_pro_inbreeding;
    // Collected in memory and sent to the file by end_row(), which each return from here on calls
    // once; a cancelled or failed test therefore leaves a complete line, not a partial one.
    TTextStream row;
    row << '"' << (settings::input_file.str ? settings::input_file.str : "") << "\"\t\""
        << (pop.name.str ? pop.name.str : "") << "\"\t";
    // The row is written whole, ended by the P value, or "NA" without one.
    auto end_row = [&](double p) {
        if (!batchRow) return;
        row << '\t';
        put_value(row, p);
        row << '\t' << permutations << '\n';
        *ofs_link_dis_pro_inbreeding << row.str() << std::flush;
    };
    // One group of eight columns per model: the model, log-likelihood and coefficient with
    // disequilibrium, the same two without, chi-square, degrees of freedom and its P.
    auto add_to_row = [&](int model, const PairFit& fit, double chi, int df, double chiP) {
        row << model << '\t';
        for (double v : {fit.lnLD, fit.fLD, fit.lnLE, fit.fLE, chi}) {
            put_value(row, v);
            row << '\t';
        }
        row << df << '\t';
        put_value(row, chiP);
        row << '\t';
    };

    pop.update_allele_freq();
    TPhenDB pair;
    pair.create_temp_PhenDB(loci, db);
    const int model = inbreedingModel != 0 ? 1 : 0;
    const PairFit observed =
        fit_pair(pop, pair, s, model, handOver, compact, starts, maxIterations, epsilon);
    // D keeps its sign for the comparison with the permutations, where lower means stronger
    // disequilibrium; the chi-square takes the size alone. Log-likelihoods -100 and -103 give D =
    // -6 and chi-square 6.
    const double D = observed.statistic();
    chiSquare = std::fabs(D);
    pop.testDegreesOfFreedom = pair.get_num_of_deg_freed();
    double chiP = chi_square_p(chiSquare, pop.testDegreesOfFreedom);
    add_to_row(model, observed, chiSquare, pop.testDegreesOfFreedom, chiP);
    // With the inbreeding model on, a second fit without it overwrites chiSquare and the degrees
    // of freedom, so the caller gets those of the plain model, while D and hence the permutation P
    // value belong to the inbreeding model.
    if (model && !s.CancelRun) {
        const PairFit plain =
            fit_pair(pop, pair, s, 0, 0.0, compact, starts, maxIterations, epsilon);
        chiSquare = std::fabs(plain.statistic());
        pop.testDegreesOfFreedom = pair.get_num_of_deg_freed();
        chiP = chi_square_p(chiSquare, pop.testDegreesOfFreedom);
        add_to_row(0, plain, chiSquare, pop.testDegreesOfFreedom, chiP);
    }
    if (s.CancelRun) {
        end_row(kNotComputed);
        return kCancelled;
    }
    const em_ld_fast::FastBatches batches = em_ld_fast::fast_batches(permutations);
    if (std::isnan(D) || batches.batches < 1) {
        // Without an observed statistic or a permutation there is no P value.
        s.LDPValue = kNotComputed;
        s.PrecisionOnPValueLD = 0;
        end_row(kNotComputed);
        return kNotComputed;
    }

    std::vector<double> shares;
    try {
        shares.assign(static_cast<size_t>(batches.batches), 0.0);
    } catch (const std::bad_alloc&) {
        E.error(MEMORY, ctx, kMsgNotEnoughMemory);
        end_row(kNotComputed);
        return kNotComputed;
    }
    const int permuted[2] = {1, loci[1]};
    long seed = 1;
    for (long long b = 0; b < batches.batches; ++b) {
        long long counted = 0;
        for (long long k = 0; k < batches.size; ++k) {
            TPhenDB replicate;
            replicate.create_temp_PhenDB(loci, db);
            // One entry per individual: a phenotype counted several times
            // stands for pop.individuals whose alleles go to different places.
            replicate.explode_base();
            replicate.permute_alleles(permuted, seed);
            // Replicates are fitted with the same model, hand-over, starts and limits as the
            // observed sample, since otherwise their statistics would not be comparable; compact
            // alone is fixed at 0.
            const double S =
                fit_pair(pop, replicate, s, model, handOver, 0, starts, maxIterations, epsilon)
                    .statistic();
            if (s.CancelRun) {
                end_row(kNotComputed);
                return kCancelled;
            }
            // Smaller is more extreme here, and the tolerance keeps a replicate that differs from
            // D by rounding alone in the count.
            if (S < D || std::fabs(S - D) < kTies) ++counted;
        }
        shares[static_cast<size_t>(b)] =
            static_cast<double>(counted) / static_cast<double>(batches.size);
    }
    double P = 0;
    // Batches are of equal size, so the mean of their shares equals the share over all
    // permutations.
    for (double v : shares) P += v;
    P /= static_cast<double>(batches.batches);
    double sd = 0;
    // Standard error of the mean over batches: shares 0.04 and 0.06 give P = 0.05, ss = 0.0002 and
    // sqrt(0.0002 / 2) = 0.01. A single batch, as for 1 or 2 permutations, shows no spread and
    // leaves 0.
    if (batches.batches >= 2) {
        double ss = 0;
        for (double v : shares) ss += (v - P) * (v - P);
        const double B = static_cast<double>(batches.batches);
        sd = std::sqrt(ss / (B * (B - 1)));
    }
    permutationsDone = static_cast<long>(batches.done());
    end_row(P);
    s.LDPValue = P;
    s.PrecisionOnPValueLD = sd;
    return P;
}

void calc_all_link_dis_fast(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                            int const& starts, long const& permutations, int const& maxIterations,
                            double const& epsilon) {
    // The arguments are the defaults; a file that opens overrides them line by line.
    em_ld_fast::HapFreqParams par =
        em_ld_fast::hap_freq_defaults(starts, maxIterations, epsilon, permutations);
    {
        std::ifstream in;
        if (open_input_file(in, em_ld_fast::hap_freq_par_path(s).c_str()) == 0)
            em_ld_fast::read_hap_freq_params(in, par);
    }
    // Checked once for the whole run, before anything is written to out and before the narrowing
    // casts below.
    const std::string refusal = em_ld_fast::hap_freq_params_refusal(par);
    if (!refusal.empty()) {
        E.error(
            ERROR,
            my_string(("Population::calc_all_link_dis_fast(): HapFreqPar.txt " + refusal).c_str()),
            kMsgInvalidKeywordValue);
        return;
    }
    const int L = db.num_loci();
    if (L < 1) return;
    TriMat pvalues(L);
    std::vector<int> linked;
    if (!all_pairs_tables(L, pvalues, linked)) return;
    const bool recessive = s.RecessiveAllelesEM != 0;
    if (s.LDTestDone || s.MakeExactTestLD) {
        out << '\n'
            << "Test of linkage disequilibrium for all pairs of loci:\n"
            << std::string(53, '-') << '\n'
            << '\n'
            << (recessive ? "Resampling test using the EM algorithm (recessive data)"
                          : "Permutation test using the EM algorithm")
            << "\nNumber of permutations               : " << par.permutations
            << "\nNumber of initial conditions for EM  : " << s.InitialCondEMLD << "\n\n";
        if (L == 1) out << "\nThe permutation test is not possible with only 1 locus" << '\n';
    }
    // The pair tests leave their P value and s.d. in these fields, one of
    // which is also a setting of the gametic test: the caller's values return.
    const double savedP = s.LDPValue;
    const double savedSd = s.PrecisionOnPValueLD;
    const int starts_ = static_cast<int>(par.starts);
    const int iterations = static_cast<int>(par.iterations);
    const long perms = static_cast<long>(par.permutations);
    bool cancelled = false;
    for (int i = 1; i < L && !cancelled; ++i) {
        for (int j = 0; j < i && !cancelled; ++j) {
            int pair[3] = {2, j, i};
            long done = 0;
            // Set anew for each pair, because a test may return without writing some of them;
            // otherwise the previous pair's values would be printed.
            double chi = kNotComputed;
            s.LDPValue = 1;
            s.PrecisionOnPValueLD = 0;
            pop.testDegreesOfFreedom = 0;
            double p = 1;
            // No test is run for recessive data: the preset P = 1 is what gets recorded, and chi
            // stays NaN, shown as NA.
            if (recessive) {
                out << "\nThe linkage disequilibrium test with inbreeding is not possible with "
                       "recessive data"
                    << '\n';
            } else {
                // A pair skipped as monomorphic has nothing to test:
                // statistic 0 on 0 degrees of freedom.
                if (!pop.polymorphic_in(db, j) || !pop.polymorphic_in(db, i)) chi = 0;
                p = calc_link_dis_prob_fast(pop, pair, db, s, done, chi, par.inbreedingModel,
                                            par.handOver, par.compaction, starts_, perms,
                                            iterations, par.epsilon);
            }
            // The cancelled pair is still written out, with NA for its P value and statistic, and
            // both loop conditions then end the search.
            if (p == kCancelled) cancelled = true;
            const double P = cancelled ? kNotComputed : s.LDPValue;
            const double sd = std::isnan(P) ? kNotComputed : s.PrecisionOnPValueLD;
            pvalues(i, j) = P;
            if (s.MakeExactTestLD) {
                out << "Pair(" << j << ", " << i << ") : Exact P= ";
                put_value(out, P);
                out << "  +-  ";
                put_value(out, sd);
                out << " (" << done << " permutations done)   ";
            }
            s.LDTestDone = 1;
            const double statistic = cancelled ? kNotComputed : chi;
            out << "  Chi-square test value=";
            put_value(out, statistic);
            out << " (P = ";
            // Worked out again from the printed statistic and testDegreesOfFreedom, which holds
            // what the pair's last fit left in pop, or the preset 0.
            put_value(out, chi_square_p(statistic, pop.testDegreesOfFreedom));
            out << ",  " << pop.testDegreesOfFreedom << " d.f."
                << ")\n";
            // Not-computed and cancelled P values are not significant.
            if (!std::isnan(P) && P >= 0 && s.SignificanceLevelLD > P) {
                ++linked[static_cast<size_t>(i)];
                ++linked[static_cast<size_t>(j)];
            }
        }
    }
    out.flush();
    s.LDPValue = savedP;
    s.PrecisionOnPValueLD = savedSd;
}
