// Ewens-Watterson homozygosity test and Slatkin's exact test from random
// configurations of the Ewens sampling distribution, and the merging of
// haplotypes that do not really differ into allele classes.
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/glbobj.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "population/popgen.h"

namespace {

constexpr int kMaxGenes = 5000;
constexpr int kMaxAlleles = 1000;
// Scores are sums of logs: configurations of equal probability may differ
// in their last bits.
constexpr double kScoreTolerance = 1e-9;

double log_add(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == -HUGE_VAL) return a;
    return a + std::log1p(std::exp(b - a));
}

// ln a! by the one summation both the observed and the random scores use.
double log_factorial(int a) {
    double s = 0;
    for (int i = 2; i <= a; ++i) s += std::log(static_cast<double>(i));
    return s;
}

// Draws of Ewens configurations of n copies in k classes by the conditional
// method: the next class among c classes for m copies has j copies with
// probability B(m - j, c - 1) / (j B(m, c)). Reads PopGenetics::BMat while its
// entries are finite; for larger n and k they overflow, and the draws use a
// table of ln B built by the same recurrence.
class EwensSampler {
public:
    // The table must already hold row n and column k.
    void prepare(int n, int k) {
        n_ = n;
        k_ = k;
        direct_ = true;
        const BnumMat& b = PopGenetics::BMat;
        for (int m = 1; m <= n && direct_; ++m)
            for (int c = 1; c <= std::min(m, k); ++c)
                if (!std::isfinite(b.rows[m - 1][c - 1])) {
                    direct_ = false;
                    break;
                }
        if (direct_) return;
        const int w = k + 1;
        log_b_.assign(static_cast<std::size_t>(n + 1) * w, -HUGE_VAL);
        log_j_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int j = 1; j <= n; ++j) log_j_[j] = std::log(static_cast<double>(j));
        for (int m = 1; m <= n; ++m) {
            double* row = &log_b_[static_cast<std::size_t>(m) * w];
            const double* prev = &log_b_[static_cast<std::size_t>(m - 1) * w];
            row[1] = -log_j_[m];
            for (int c = 2; c <= std::min(m, k); ++c) {
                const double up = log_j_[c] + prev[c - 1];
                row[c] = (c == m ? up : log_add(up, log_j_[m - 1] + prev[c])) - log_j_[m];
            }
        }
    }

    // Copies of the next class among c classes for m copies: 1 .. m - c + 1.
    int draw(double u, int m, int c) const {
        const int last = m - c + 1;
        if (c <= 1 || last <= 1) return last < 1 ? 0 : last;
        double s = 0;
        if (direct_) {
            double* const* rows = PopGenetics::BMat.rows;
            const double a = u * rows[m - 1][c - 1];
            for (int j = 1; j < last; ++j) {
                s += rows[m - j - 1][c - 2] / j;
                if (s >= a) return j;
            }
            return last;
        }
        const int w = k_ + 1;
        const double top = log_b_[static_cast<std::size_t>(m) * w + c];
        for (int j = 1; j < last; ++j) {
            s += std::exp(log_b_[static_cast<std::size_t>(m - j) * w + c - 1] - log_j_[j] - top);
            if (s >= u) return j;
        }
        return last;
    }

    int n() const { return n_; }
    int k() const { return k_; }

private:
    int n_ = 0;
    int k_ = 0;
    bool direct_ = true;
    std::vector<double> log_b_;  // ln B(m, c) at m * (k + 1) + c
    std::vector<double> log_j_;
};

std::ostream* ewens_row() {
    return _EWENS_WATTERSON_ && ofs_ewens_watt && ofs_ewens_watt->is_open() ? ofs_ewens_watt
                                                                            : nullptr;
}

void row_start(std::ostream& os, const PopGenetics& pop) {
    const my_string& file = settings::input_file;
    os << '"' << (file.str ? file.str : "") << "\"\t\"" << (pop.name.str ? pop.name.str : "")
       << "\"\t";
}

int whole(double n) {
    if (!(n > 0)) return 0;
    return n >= 2147483647.0 ? 2147483647 : static_cast<int>(n);
}

}  // namespace

double slatkin_score(int const* a, int n) {
    double score = 0;
    for (int j = n; j >= 1; --j)
        if (a[j] != 0) score -= a[j] * std::log(static_cast<double>(j)) + log_factorial(a[j]);
    return score;
}

int ewens_first_class_size(double u, int n, int k) {
    if (k < 2 || n < k || !ensure_bnum_table(n, k)) return 0;
    static EwensSampler sampler;
    static double* const* prepared_for = nullptr;
    if (sampler.n() != n || sampler.k() != k || prepared_for != PopGenetics::BMat.rows) {
        sampler.prepare(n, k);
        prepared_for = PopGenetics::BMat.rows;
    }
    return sampler.draw(u, n, k);
}

int PopGenetics::check_hapl_freqs(RectMat const& distances, THaplFreqList& classes) {
    const int h = haplotypeEntries.count;
    // The sample's own matrix may share rows between copies of a sequence.
    const bool own = &distances == dist_mat && !dist_rows.empty();
    if (own ? entries_covered(h) < h : distances.nrows < h || distances.ncols < h) return 0;
    std::vector<int> class_of(static_cast<std::size_t>(h), -1);
    std::vector<double> counts;
    counts.reserve(static_cast<std::size_t>(h));
    for (int i = 0; i < h; ++i) {
        const PHaploDef* e = haplotypeEntries.data[i];
        const double c = e ? e->count : 0;
        int joined = -1;
        for (int j = 0; j < i && joined < 0; ++j)
            if ((own ? entry_distance(i, j) : distances(i, j)) == 0)
                joined = class_of[static_cast<std::size_t>(j)];
        if (joined < 0) {
            joined = static_cast<int>(counts.size());
            counts.push_back(0);
        }
        class_of[static_cast<std::size_t>(i)] = joined;
        counts[static_cast<std::size_t>(joined)] += c;
    }
    long long total = 0;
    for (double c : counts) {
        AHaplFreq* f = new AHaplFreq;
        f->count = c;
        f->sumSquares = c * c;
        add_growing(classes, f);
        total += static_cast<long long>(c);
    }
    if (static_cast<double>(total) != sampleSize) {
        E.error(ERROR, "PopGenetics::check_hapl_freqs", kMsgHaplotypeSumNotSampleSize);
        return 0;
    }
    return 1;
}

namespace {

const char* const kDashes = "\n------------------------------------------------------------\n";

// What the result lines and the batch row show of one sample.
struct EwensFigures {
    double n = 0;  // gene copies
    int genes = 0;
    int k = 0;   // allele classes tested
    int k0 = 0;  // haplotypes of the sample
    bool infer = false;
    bool orig_line = false;  // the haplotypes before merging are shown
};

// The sums over the random configurations.
struct EwensReplicates {
    double sum_f = 0;
    double count_f = 0;  // F <= observed F
    double count_s = 0;  // Slatkin score <= observed score
    bool cancelled = false;
};

// All gene copies different, or one allele: the lines and the row saying so.
void write_no_test(std::ostream& out, std::ostream* row, const PopGenetics& pop,
                   const EwensFigures& e) {
    const bool all_different = e.k != 1;
    out << "No. of genes in sample   : " << e.n << "\n";
    if (row) {
        row_start(*row, pop);
        *row << whole(e.n) << "\t";
    }
    if (e.orig_line) {
        out << (all_different ? "No. of original alleles in sample      :"
                              : "No. of original alleles in sample   :")
            << pop.entryCountBeforeMerge << "\n";
        if (row) *row << pop.entryCountBeforeMerge << "\t";
    }
    out << "No. of alleles in sample : " << e.k << "\n";
    if (all_different)
        out << "\nThe test is impossible because all gene copies are different";
    else
        out << "\nThe test is impossible because there is only one allele in \nthe sample";
    out << kDashes << std::endl;
    if (row)
        *row << e.k
             << (all_different ? "\tEwens-Watterson test is impossible because all gene "
                                 "copies are different\n"
                               : "\tEwens-Watterson test is impossible because there is "
                                 "only one allele in the sample\n");
}

// `reps` random configurations of e.genes copies in e.k classes, drawn in
// turn from the run's stream: their F against f_obs, their score against
// score_obs (when slatkin), and their classes by decreasing size summed
// into acc. sizes (e.genes + 1 zeros) is the work histogram. A cancel
// request, looked at every 100 configurations, stops the draws.
EwensReplicates simulate_configurations(settings& s, const EwensFigures& e, double f_obs,
                                        bool slatkin, double score_obs, int reps,
                                        THaplFreqList& acc, std::vector<int>& sizes) {
    const int genes = e.genes;
    const int k = e.k;
    EwensSampler sampler;
    sampler.prepare(genes, k);
    std::vector<double> log_j(static_cast<std::size_t>(genes) + 1, 0.0);
    std::vector<double> log_fact(static_cast<std::size_t>(k) + 1, 0.0);
    for (int j = 1; j <= genes; ++j) log_j[j] = std::log(static_cast<double>(j));
    for (int a = 2; a <= k; ++a) log_fact[a] = log_fact[a - 1] + std::log(static_cast<double>(a));
    const double n2 = e.n * e.n;
    EwensReplicates out;
    int seed = 1;
    for (int rep = 0; rep < reps; ++rep) {
        // One configuration into the size histogram.
        int left = genes;
        int largest = 0;
        for (int i = 0; i < k - 1; ++i) {
            const int size = sampler.draw(ran3(&seed), left, k - i);
            ++sizes[static_cast<std::size_t>(size)];
            largest = std::max(largest, size);
            left -= size;
        }
        ++sizes[static_cast<std::size_t>(left)];
        largest = std::max(largest, left);

        // Classes by decreasing size into the sums, F from whole counts and
        // the score, in the order slatkin_score sums it.
        double sq = 0;
        double score = 0;
        int r = 0;
        for (int j = largest; j >= 1; --j) {
            const int a = sizes[static_cast<std::size_t>(j)];
            if (a == 0) continue;
            sizes[static_cast<std::size_t>(j)] = 0;
            const double jj = static_cast<double>(j) * j;
            sq += a * jj;
            score -= a * log_j[static_cast<std::size_t>(j)] + log_fact[static_cast<std::size_t>(a)];
            for (int t = 0; t < a; ++t, ++r) {
                AHaplFreq* f = acc.data[r];
                f->count += j;
                f->sumSquares += jj;
            }
        }
        const double f = sq / n2;
        out.sum_f += f;
        if (f <= f_obs) out.count_f += 1;
        if (slatkin && score <= score_obs + kScoreTolerance) out.count_s += 1;

        if (rep % 100 == 0) {
            settings::global_work_done += 1;
            settings::print_message();
            if (s.CancelRun) {
                out.cancelled = true;
                return out;
            }
        }
    }
    return out;
}

void write_test_lines(std::ostream& out, const PopGenetics& pop, const EwensFigures& e,
                      double f_obs, int reps) {
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.setf(std::ios::showpoint);
    out << std::setprecision(5);
    if (!e.infer) {
        out << "Original haplotype definition was used for the tests\n\n"
            << "No. of genes in sample                 :" << std::setw(12) << e.genes << "\n"
            << "No. of haplotypes in sample            :" << std::setw(12) << e.k0 << "\n";
    } else {
        out << "Haplotype real differences were checked before tests\n\n"
            << "No. of genes in sample                 :" << std::setw(12) << e.n << "\n";
        if (e.orig_line)
            out << "No. of original haplotypes in sample   :" << std::setw(12)
                << pop.entryCountBeforeMerge << "\n";
        out << "No. of different haplotypes in sample  :" << std::setw(12) << e.k << "\n";
    }
    out << "Observed F value                       :" << std::setw(12) << f_obs << "\n"
        << "Expected F value                       :" << std::setw(12) << pop.ew_exp_F << "\n"
        << "No. of simulated samples               :" << std::setw(12) << reps << "\n"
        << "Ewens-Watterson test:\n"
        << "Pr(rand F &lt;= obs F)                    :" << std::setw(12) << pop.ew_P << "\n"
        << "Slatkin's Exact test P-value           :" << std::setw(12) << pop.slatkin_P << "\n";
}

void write_test_row(std::ostream& row, const PopGenetics& pop, const EwensFigures& e,
                    double f_obs) {
    row_start(row, pop);
    row << e.genes << "\t";
    if (!e.infer) {
        row << e.k0 << "\t";
    } else {
        if (e.orig_line) row << pop.entryCountBeforeMerge << "\t";
        row << e.k << "\t";
    }
    row << std::fixed << std::setprecision(5) << f_obs << "\t" << pop.ew_exp_F << "\t" << pop.ew_P
        << "\t" << pop.slatkin_P << "\n";
}

}  // namespace

void PopGenetics::EW_neutrality_tests(settings& s, std::ostream& out,
                                      THaplFreqList const& classes) {
    if (s.CancelRun) return;
    EwensFigures e;
    e.n = sampleSize;
    e.k = classes.count;
    // num_hapl is only known once the data were checked.
    e.k0 = num_hapl > 0 ? num_hapl : haplotypeEntries.count;
    e.infer = s.InferHaplotypeDefinitionFromDistanceMatrix != 0;
    e.orig_line = e.infer && profile.GenotypicData == 0;
    std::ostream* row = ewens_row();
    const double n = e.n;
    const int k = e.k;

    if (static_cast<double>(k) == n || k == 1) {
        write_no_test(out, row, *this, e);
        tell_sample_skipped(*this, kTaskEwensWatterson,
                            k == 1 ? "the sample holds a single haplotype"
                                   : "all gene copies of the sample are different");
        return;
    }
    if (k > kMaxAlleles || n > kMaxGenes) {
        tell_sample_skipped(*this, kTaskEwensWatterson,
                            "the sample holds more than " + std::to_string(kMaxAlleles) +
                                " alleles or " + std::to_string(kMaxGenes) + " gene copies");
        out << "No. of genes in sample   : " << n << "\n"
            << "No. of alleles in sample : " << k << "\n"
            << "\nThe test is impossible because the number of genes is bigger than " << kMaxGenes
            << "\n or the number of Alleles is bigger than " << kMaxAlleles << " ." << kDashes
            << std::endl;
        return;
    }

    e.genes = whole(n);
    const int genes = e.genes;
    // The random configurations need at least one copy per class.
    const int table_cols = std::max(e.k0, k);
    if (n >= kMaxGenes || table_cols > kMaxAlleles - 1 || k < 1 || genes < k ||
        !ensure_bnum_table(genes, table_cols)) {
        tell_sample_skipped(*this, kTaskEwensWatterson,
                            "the sample holds too many alleles or gene copies for the test (see "
                            "the result document)");
        out << "Watterson F-test of selective neutrality is not possible with more than "
            << kMaxAlleles << " alleles or \n"
            << "with more than " << kMaxGenes << " gene copies" << std::endl;
        return;
    }

    std::vector<int> sizes;
    THaplFreqList acc(e.k0 > k ? e.k0 : k, 10);
    double score_obs = 0;
    try {
        sizes.assign(static_cast<std::size_t>(genes) + 1, 0);
        for (int i = 0; i < k; ++i) {
            const AHaplFreq* c = classes.data[i];
            const double v = c ? c->count : 0;
            if (v >= 1 && v <= genes) ++sizes[static_cast<std::size_t>(v)];
        }
        if (do_slatkin_test) {
            score_obs = slatkin_score(sizes.data(), genes);
            slatkin_obs_stat = score_obs;
        }
        for (int i = 0; i < k; ++i) acc.Add(new AHaplFreq);
    } catch (std::bad_alloc const&) {
        E.error(MEMORY, "PopGenetics::neutrality_tests", kMsgNotEnoughMemory);
        return;
    }
    std::fill(sizes.begin(), sizes.end(), 0);
    const double f_obs = calc_F(classes);

    const int reps = std::max(0, s.NumIterationsNeutralityTests);
    const EwensReplicates sim =
        simulate_configurations(s, e, f_obs, do_slatkin_test, score_obs, reps, acc, sizes);
    if (sim.cancelled || reps == 0) return;

    const double N = reps;
    ew_exp_F = sim.sum_f / N;
    ew_P = sim.count_f / N;
    slatkin_P = sim.count_s / N;
    for (int r = 0; r < acc.count; ++r) acc.data[r]->calc_mean_freq(reps, genes);

    write_test_lines(out, *this, e, f_obs, reps);
    if (row) write_test_row(*row, *this, e, f_obs);
    ew_obs_F = f_obs;
    print_obs_hapl_freq(out, classes, genes, name);
    print_exp_freq(out, acc);
}
