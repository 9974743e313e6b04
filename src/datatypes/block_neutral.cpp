// Tajima's and Fu's neutrality tests of one DNA or RFLP sample: the observed
// statistic, its null distribution from coalescent replicates of the
// sample's size, and Fu's FS itself.
#include <algorithm>
#include <climits>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/escape.h"
#include "core/ewens.h"
#include "core/messages.h"
#include "core/neutrality.h"
#include "core/glbobj.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "core/textstream.h"
#include "datatypes/blocks.h"
#include "datatypes/datatypes_state.h"
#include "datatypes/popdna.h"
#include "datatypes/poprflp.h"
#include "demography/genealgy.h"

namespace {

constexpr double kTransitionRatio = 0.33;
constexpr int kProgressEvery = 50;

int whole_copies(double n) {
    if (!(n > 0)) return 0;
    return n >= INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Sums of one statistic over the replicates that gave it a value.
struct Moments {
    double sum = 0;
    double sum_sq = 0;
    void add(double x) {
        sum += x;
        sum_sq += x * x;
    }
    double mean(int n) const { return n > 0 ? sum / n : 0; }
    // n - 1 denominator; 0 for one replicate or a variance not positive.
    double sd(int n, bool* not_positive = nullptr) const {
        if (n < 2) return 0;
        const double v = (sum_sq - sum * sum / n) / (n - 1);
        if (v > 0) return std::sqrt(v);
        if (not_positive) *not_positive = true;
        return 0;
    }
};

// P counts of a series: c1 replicates at or below the observed value, c2 at
// or below 0, among `counted` replicates with a value.
struct Tally {
    int counted = 0;
    int left_out = 0;
    int c1 = 0;
    int c2 = 0;
    void add(double x, double observed) {
        if (std::isnan(x)) {
            ++left_out;
            return;
        }
        ++counted;
        if (x <= observed) ++c1;
        if (x <= 0) ++c2;
    }
};

std::string fixed6(double v) {
    if (std::isnan(v)) return "NA";
    TTextStream os;
    os << std::fixed << std::setprecision(6) << v;
    return os.str();
}

// A batch row's last columns: with replicates P, the share at or below 0 and
// their number; replicates that could not be made give NA, NA and 0; then
// the line break.
std::string simulation_columns(const sampledriver::ReplicateSummary& r) {
    if (r.failed) return "\tNA\tNA\t0\n";
    if (r.simulations == 0) return "\n";
    return "\t" + fixed6(r.p) + "\t" + fixed6(r.share_at_most_zero) + "\t" +
           std::to_string(r.simulations) + "\n";
}

std::string row_start(const PopGenetics& p) {
    const my_string& file = settings::input_file;
    return std::string("\"") + (file.str ? file.str : "") + "\"\t\"" +
           (p.name.str ? p.name.str : "") + "\"\t";
}

void write_row(TBatchStream* stream, int flag, const std::string& row) {
    if (flag && stream && stream->is_open()) *stream << row << std::flush;
}

std::string quoted_name(const PopGenetics& p) {
    return "\"" + escaped_text(p.name.str ? p.name.str : "") + "\"";
}

// Past this theta per site a replicate only saturates its sites, and its
// cost grows with the weights of differences without bound.
constexpr int kMaxThetaPerSite = 100;

// No genealogy of the sample's size could be made: the log, the console and
// the result document hear of it, and the P value is not computed.
void tell_simulations_failed(std::ostream& os, const PopGenetics& p, const char* test,
                             const char* where, int n, bool theta_past_sites) {
    E.error(WARNING, where, kMsgSimulationsNotMade);
    if (theta_past_sites) {
        *_AOS_ << "\t\t" << test << ": theta is past " << kMaxThetaPerSite
               << " mutations per site, which no replicate is made for\n";
        SumStat.tell_na(std::string(test) + " of sample " + quoted_name(p) +
                        ": its theta is past " + std::to_string(kMaxThetaPerSite) +
                        " mutations per site (the weights of differences?), no coalescent "
                        "simulation is made and its P value is NA");
        os << "\nNo simulation could be made: P value not computed\n\n";
        return;
    }
    *_AOS_ << "\t\t" << test << ": no genealogy of " << n << " gene copies could be made\n";
    SumStat.tell_na(std::string(test) + " of sample " + quoted_name(p) +
                    ": no coalescent simulation of its " + std::to_string(n) +
                    " gene copies could be made, its P value is NA");
    os << "\nNo simulation could be made: P value not computed\n\n";
}

void report_left_out(const char* test, int left_out) {
    if (left_out == 0) return;
    *_AOS_ << "\t\t" << test << ": " << left_out
           << " simulated samples without a statistic were left out\n";
}

// Stream for the result document, or one that discards.
struct Out {
    std::ostream discard{nullptr};
    std::ostream& os;
    explicit Out(std::fstream* f) : os(f ? static_cast<std::ostream&>(*f) : discard) {}
};

// Molecular diversity with the distance fields just set, without output.
void recompute_diversity(PopGenetics& p, sampledriver::Kind kind, settings& s) {
    p.compute_distance_matrix(nullptr, &s, 0);
    if (kind == sampledriver::kDna)
        static_cast<PopulDNA&>(p).compute_molecular_diversity(s);
    else
        static_cast<PopulRFLP&>(p).compute_molecular_diversity(s);
}

bool progress_point(sampledriver::Block& b, long long i) {
    if (i % kProgressEvery != 0) return true;
    settings::global_work_done += 1;
    settings::print_message();
    return b.s.CancelRun == 0;
}

// The row of ln |s(n, j)| for the last n asked: the replicates of a series
// share the observed sample's n.
struct LogStirlingCache {
    std::vector<double> row;
    int n = -1;
};
LogStirlingCache stirling_cache;

const std::vector<double>& log_stirling_row(int n) {
    if (n != stirling_cache.n) {
        stirling_cache.row = ewens::log_stirling_row(n);
        stirling_cache.n = n;
    }
    return stirling_cache.row;
}

}  // namespace

void reset_datatypes_state() { stirling_cache = LogStirlingCache(); }

int PopGenetics::Fu_Fs(double const& theta, int const& k, double& fs, bool report) {
    const char* where = "PopulDNA::Fu_Fs()";
    if (!(theta > 0)) {
        if (report) E.error(WARNING, where, kMsgNoDiversityForFs);
        fs = ewens::kFsLimit;
        return 0;
    }
    const double n = sampleSize;
    bool table = true;
    if (n < 5000 && k <= 999 && (!BMat.rows || !(n < BMat.nrows) || k >= BMat.ncols)) {
        const int rows = std::min(static_cast<int>(n + 10), static_cast<int>(BnumMat::max_rows));
        const int cols = std::min(k + 10, static_cast<int>(BnumMat::max_cols));
        table = BMat.re_allocate_matrix(rows, cols) && BMat.rows;
        _B_num_exist = table ? 1 : 0;
    }
    if (!(n < 5000) || k > 999 || !table) {
        if (report) E.error(WARNING, where, kMsgTooManyAllelesOrGenes);
        return 0;
    }
    const int copies = static_cast<int>(n);
    double bound = 0;
    if (ewens::fs_bound(copies, k, theta, bound)) {
        fs = bound;
        return 0;
    }
    const double value = ewens::fs_of_tails(log_stirling_row(copies), copies, k, theta);
    if (!std::isfinite(value)) {
        if (report) E.error(WARNING, where, kMsgNegativeSForFs);
        return 0;
    }
    fs = value;
    return 1;
}

namespace sampledriver {

void write_tajima_observed(std::ostream& os, const TajimaResult& r) {
    if (!r.rflp) {
        os << "Sample size                           : " << std::setw(8) << r.n << "\n"
           << "No. of sites with substitutions (S)   : " << std::setw(8) << r.S << "\n"
           << "Mean No. of pairwise differences (Pi) : " << std::fixed << std::setprecision(5)
           << std::setw(8) << r.pi << "\nDistance method                       : "
           << "Pairwise difference (no Gamma correction, indels not taken into account)\n"
           << "\nTajima's D                            : " << std::setw(8) << r.D << "\n";
    } else {
        os << "Sample size                           : " << std::setw(8) << r.sample_size << "\n"
           << "No. of segregating sites (S)          : " << std::setw(8) << r.S_prime << "\n"
           << "Mean No. of pairwise differences (Pi) : " << std::fixed << std::setprecision(4)
           << std::setw(8) << r.pi << "\nDistance method                       : "
           << "Pairwise difference (no Gamma correction)\n"
           << "Tajima's D                            : " << std::setw(8) << r.D << std::endl;
    }
}

void write_tajima_simulations(std::ostream& os, const TajimaResult& r) {
    os << std::fixed << std::setprecision(5)
       << "\nNo. of simulations                    : " << std::setw(8) << r.simulations
       << "\nObs. Theta(S)                         : " << std::setw(8) << r.theta_S
       << "\nMean Theta(S)                         : " << std::setw(8) << r.theta_mean
       << "\nS.D. Theta(S)                         : " << std::setw(8) << r.theta_sd
       << "\nMean D                                : " << std::setw(8) << r.d_mean
       << "\nS.D. D                                : " << std::setw(8) << r.d_sd
       << "\n\nP(D simul &lt; D obs)                    : " << std::setw(8) << r.p << "\n\n";
}

std::string tajima_row(const std::string& names, const TajimaResult& r) {
    const std::string row = names + std::to_string(r.n) + "\t" + std::to_string(r.S_prime) + "\t" +
                            fixed6(r.theta_S) + "\t" + fixed6(r.pi) + "\t" + fixed6(r.D) + "\t" +
                            fixed6(r.p_before_simulations);
    return row + simulation_columns(r);
}

namespace {

// One replicate: its statistic (NaN: none) and the two values whose moments
// the document prints.
struct Replicate {
    double statistic;
    double first;
    double second;
};

// The series of one test: NumSimulFuTest replicates at rate mu on the
// sample's genealogy of n tips, each judged by `statistic`; the P counts
// against `observed` and the moments of the replicates with a statistic go
// into r, the second value's into its mean and sd. False when the run was
// cancelled; `cancel_each` also looks for a cancel before each replicate.
template <class Statistic>
bool replicate_series(Block& b, int n, double mu, double observed, const char* test,
                      bool cancel_each, Statistic statistic, ReplicateSummary& r,
                      double& second_mean, double& second_sd) {
    PopGenetics& p = b.pop;
    const settings& s = b.s;
    const Mut_Type model = b.kind == kDna ? kMutDNA : kMutTwoState;
    const int N = s.NumSimulFuTest;
    if (N <= 0) return true;
    if (!(mu <= static_cast<double>(kMaxThetaPerSite) * std::max(p.num_usable_loci, 1))) {
        r.failed = true;
        r.theta_past_sites = true;
        return true;
    }
    // Without the nodes of n tips no replicate is a sample of this size.
    if (!p.tree.allocate_tree(n)) {
        r.failed = true;
        return true;
    }
    const int sites = p.num_usable_loci;
    Tally tally;
    Moments first, second;
    // The counter ends one past N: an int would wrap at N = 2147483647.
    for (long long i = 1; i <= N; ++i) {
        if (cancel_each && s.CancelRun) return false;
        if (!p.simulate_sample(mu, sites, model, 0, 1.0, 1.0, kTransitionRatio)) {
            if (p.tree.size > 0) TNode::hits.count = 0;
            r.failed = true;
            return true;
        }
        const Replicate x = statistic(p.tree, model);
        tally.add(x.statistic, observed);
        if (!std::isnan(x.statistic)) {
            first.add(x.first);
            second.add(x.second);
        }
        if (!progress_point(b, i)) return false;
    }
    if (p.tree.size > 0) TNode::hits.count = 0;
    report_left_out(test, tally.left_out);

    const int M = tally.counted;
    r.simulations = M;
    if (M == 0) return true;
    r.p = static_cast<double>(tally.c1) / M;
    r.share_at_most_zero = static_cast<double>(tally.c2) / M;
    r.theta_mean = first.mean(M);
    r.theta_sd = first.sd(M, &r.variance_not_positive);
    second_mean = second.mean(M);
    second_sd = second.sd(M, &r.variance_not_positive);
    return true;
}

// The observed sample's values, with its distance matrix and molecular
// diversity recomputed as the test asks; tajima_D (and tajima_D_P when D is
// not defined) and theta(S) are also stored in the sample.
TajimaResult observe_tajima(Block& b) {
    PopGenetics& p = b.pop;
    settings& s = b.s;
    TajimaResult r;
    r.rflp = b.kind != kDna;
    r.n = whole_copies(p.sampleSize);
    if (!r.rflp) {
        PopulDNA& d = static_cast<PopulDNA&>(p);
        d.dist_method = 0;
        d.gamma_a = 0;
        d.transition_weight = s.TransitionWeight;
        d.transversion_weight = s.TranversionWeight;
        d.indel_weight = 0;
        recompute_diversity(p, b.kind, s);
        r.S = r.S_prime = d.num_subst_sites;
    } else {
        PopulRFLP& rf = static_cast<PopulRFLP&>(p);
        rf.dist_method = 0;
        rf.indel_weight = s.DeletionWeight;
        recompute_diversity(p, b.kind, s);
        r.S = p.num_poly_loci;
        r.S_prime = rf.num_subst_sites;
    }
    r.sample_size = p.sampleSize;
    r.pi = p.mean_pairwise_diff;
    p.tajimaD(r.n, r.pi, r.S);
    r.D = p.tajima_D;
    r.p_before_simulations = p.tajima_D_P;
    r.theta_S = *p.calc_theta_S(r.n, r.S_prime);
    return r;
}

// The replicates at the observed theta(S) into r; false when the run was
// cancelled. The DNA form also looks for a cancel before each replicate.
bool simulate_tajima(Block& b, TajimaResult& r) {
    const settings& s = b.s;
    const int n = r.n;
    const auto statistic = [&s, n](TTree& tree, Mut_Type model) {
        const SimSampleStats st =
            sim_sample_stats(tree, model, s.TransitionWeight, s.TranversionWeight);
        const double d = neutrality::tajima_d_fast(n, st.pi, st.S).d;
        return Replicate{d, neutrality::theta_S(n, st.S).value, d};
    };
    return replicate_series(b, n, r.theta_S / 2, r.D, "Tajima's test", b.kind == kDna, statistic, r,
                            r.d_mean, r.d_sd);
}

}  // namespace

// The observed lines go out before the replicates: a cancelled run keeps
// them and writes no row.
bool tajima_block(Block& b) {
    PopGenetics& p = b.pop;
    Out o(b.out);
    TajimaResult r = observe_tajima(b);
    write_tajima_observed(o.os, r);
    if (!simulate_tajima(b, r)) return false;
    if (r.failed) {
        p.tajima_D_P = std::numeric_limits<double>::quiet_NaN();
        tell_simulations_failed(o.os, p, "Tajima's test", "PopGenetics::simulate_sample()", r.n,
                                r.theta_past_sites);
    } else if (r.simulations > 0) {
        p.tajima_D_P = r.p;
        if (r.variance_not_positive && r.rflp)
            E.error(WARNING, "PopulRFLP::test_methods#Tajima's test()", kMsgNegativeSqrt);
        write_tajima_simulations(o.os, r);
    }
    write_row(ofs_tajima, _TAJIMA_, tajima_row(row_start(p), r));
    return true;
}

void write_fu_observed(std::ostream& os, const FuResult& r) {
    if (r.merged)
        os << "Original No. of alleles      :" << std::setw(12) << r.k_before_merge << "\n"
           << "Actual No. of # alleles  (k) :" << std::setw(12) << r.k << "\n";
    else
        os << "Original No. of alleles(k)   :" << std::setw(12) << r.k << "\n";
    os << std::fixed << std::setprecision(5) << "Theta(Pi)                    :" << std::setw(12)
       << r.theta_pi << "\n"
       << "Exp. No. of alleles          :" << std::setw(12) << r.expected_k << "\n"
       << "Fs                           :" << std::setw(12);
    if (std::isnan(r.fs))
        os << "N.A."
           << "\n";
    else
        os << r.fs << "\n";
}

void write_fu_simulations(std::ostream& os, const FuResult& r) {
    os << std::fixed << std::setprecision(5) << "\nNo. of simulations           :" << std::setw(12)
       << r.simulations << "\nMean Theta(Pi)               :" << std::setw(12) << r.theta_mean
       << "\nS.D. Theta(Pi)               :" << std::setw(12) << r.theta_sd
       << "\nMean k                       :" << std::setw(12) << r.k_mean
       << "\nS.D. k                       :" << std::setw(12) << r.k_sd
       << "\n\nProb(sim_Fs &lt;=obs_Fs)        :" << std::setw(12) << r.p << "\n\n";
}

std::string fu_row(const std::string& names, const FuResult& r) {
    const std::string row = names + std::to_string(r.n) + "\t" + std::to_string(r.hapl) + "\t" +
                            fixed6(r.theta_pi) + "\t" + fixed6(r.fs);
    return row + simulation_columns(r);
}

namespace {

// The observed sample's values, with its distance matrix and molecular
// diversity recomputed as the test asks; fu_FS, theta_pi and the expected
// number of alleles are also stored in the sample. k <= 1 leaves Fs out.
FuResult observe_fu(Block& b, AlleleClasses& classes, bool& polymorphism_evaluated) {
    PopGenetics& p = b.pop;
    settings& s = b.s;
    if (!b.data_checked) p.check_data();
    b.data_checked = true;
    if (!polymorphism_evaluated) p.evaluate_polymorphism(s);
    polymorphism_evaluated = true;
    if (b.kind == kDna) {
        PopulDNA& d = static_cast<PopulDNA&>(p);
        d.gamma_a = 0;
        d.dist_method = 0;
        d.transition_weight = s.TransitionWeight;
        d.transversion_weight = s.TranversionWeight;
        d.indel_weight = s.DeletionWeight;
    } else {
        PopulRFLP& r = static_cast<PopulRFLP&>(p);
        r.dist_method = 0;
        r.indel_weight = s.DeletionWeight;
    }
    recompute_diversity(p, b.kind, s);
    FuResult r;
    r.theta_pi = *p.calc_theta_pi(p.mean_pairwise_diff);
    r.n = whole_copies(p.sampleSize);
    r.hapl = p.num_hapl;
    // With the definitions checked against the matrix, haplotypes at
    // distance 0 are one allele.
    r.merged = s.InferHaplotypeDefinitionFromDistanceMatrix != 0;
    r.k = p.num_hapl;
    if (r.merged) {
        merge_classes_on_matrix(p, classes);
        r.k = classes.list.count;
    }
    r.k_before_merge = p.entryCountBeforeMerge;
    if (r.k <= 1) return r;
    // Left unchanged by Fu_Fs (too many gene copies or alleles for its
    // table, or a probability it cannot take), FS has no value.
    p.fu_FS = std::numeric_limits<double>::quiet_NaN();
    p.Fu_Fs(r.theta_pi, r.k, p.fu_FS, true);
    r.fs = p.fu_FS;
    r.expected_k = p.k_est(r.theta_pi, r.n);
    return r;
}

// The replicates at the observed theta(pi) into r; false when the run was
// cancelled.
bool simulate_fu(Block& b, FuResult& r) {
    PopGenetics& p = b.pop;
    const settings& s = b.s;
    const auto statistic = [&p, &s](TTree& tree, Mut_Type model) {
        const SimSampleStats st =
            sim_sample_stats(tree, model, s.TransitionWeight, s.TranversionWeight, true);
        const double th = neutrality::theta_pi(p.sampleSize, st.pi).value;
        // A replicate whose FS the function leaves unset has no statistic;
        // it has the observed sample's size, which is all Fu_Fs reads.
        double fs = std::numeric_limits<double>::quiet_NaN();
        p.Fu_Fs(th, st.k, fs, false);
        return Replicate{fs, th, static_cast<double>(st.k)};
    };
    return replicate_series(b, r.n, r.theta_pi / 2, r.fs, "Fu's Fs test", false, statistic, r,
                            r.k_mean, r.k_sd);
}

}  // namespace

// Returns false when the run was cancelled. `closing` tells the frame
// whether to write its closing log line.
bool fu_block(Block& b, AlleleClasses& classes, bool& polymorphism_evaluated, bool& closing) {
    PopGenetics& p = b.pop;
    Out o(b.out);
    std::ostream& os = o.os;
    closing = false;
    p.fu_FS_mark = false;

    if (!(p.sampleSize > 1)) {
        os << "Fu's Fs test cannot be computed if only one gene in sample\n" << std::endl;
        tell_sample_skipped(p, kTaskFuFs, "the sample holds a single gene copy");
        p.fu_FS = 0;
        p.fu_FS_P = -1;
        p.fu_FS_mark = true;
        return true;
    }
    b.start_clock();
    Block::log("\t\tComputing BMat ...\n");
    if (!b.stirling_table(kTaskFuFs)) {
        Block::log("\t\tFile not found... skipping task !\n");
        return true;
    }
    Block::log("\t\tdone ! (" + std::to_string(b.elapsed_ms()) + " ms)\n");
    b.start_clock();
    Block::log("\tPerforming Fu's Fs neutrality test ...\n");
    closing = true;

    FuResult r = observe_fu(b, classes, polymorphism_evaluated);
    if (r.k <= 1) {
        os << std::fixed << std::setprecision(5)
           << "\nSample size                  :" << std::setw(12) << r.n
           << "\nObs. k                       :" << std::setw(12) << r.k << "\n"
           << "Fu's Fs test cannot be computed if only one allele in sample\n"
           << std::endl;
        tell_sample_skipped(p, kTaskFuFs, "the sample holds a single haplotype");
        p.fu_FS = 0;
        p.fu_FS_P = -1;
        p.fu_FS_mark = true;
        return true;
    }
    write_fu_observed(os, r);
    if (std::isnan(r.fs)) {
        // No observed FS to compare the replicates with.
        p.fu_FS_P = std::numeric_limits<double>::quiet_NaN();
        SumStat.tell_na("Fu's FS of sample " + quoted_name(p) + " could not be computed for its " +
                        std::to_string(r.n) + " gene copies and " + std::to_string(r.k) +
                        " alleles: FS is NA");
        write_row(ofs_fu_fs, _FU_FS_, fu_row(row_start(p), r));
        return true;
    }
    if (!simulate_fu(b, r)) return false;
    p.fu_FS_P = r.p;
    if (r.failed) {
        p.fu_FS_P = std::numeric_limits<double>::quiet_NaN();
        tell_simulations_failed(os, p, "Fu's test", "PopGenetics::simulate_sample()", r.n,
                                r.theta_past_sites);
    } else if (r.simulations > 0) {
        if (r.variance_not_positive && b.kind != kDna)
            E.error(WARNING, "PopulRFLP::test_methods#Fu's test()", kMsgNegativeSqrt);
        write_fu_simulations(os, r);
    }
    write_row(ofs_fu_fs, _FU_FS_, fu_row(row_start(p), r));
    return true;
}

}  // namespace sampledriver
