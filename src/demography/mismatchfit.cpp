// Sudden-expansion fit of the mismatch distribution and the parametric
// bootstrap shared with the spatial fit.
#include "demography/mismatchfit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/counts.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/xml.h"
#include "core/textstream.h"

namespace {

// Fits theta0, theta1 and tau of a sudden expansion to observed counts of pair differences by
// least squares, then tests the fit with a parametric bootstrap. fit() reads and normalises the
// counts, runs a search and fills the expected frequencies; solve_least_square_rh then prints a
// table or calls make_bootstrap. Each replicate is simulated from the fitted values and refitted,
// and the kept ones fill columns that are later sorted for quantiles. The searches write trial
// values into the object's own fields, so the bootstrap restores the fitted ones before it
// simulates and again before it refits.
constexpr double kLargestTheta = 99999;
// A step grows about fourfold with each success, so the first one of theta1, 10.00001, passes this
// bound after five in a row: 40, 160, 640, 2560, 10240.
constexpr double kLargestStep = 1e4;

std::string fixed(double v, int width, int decimals) { return fixed_cell(v, width, decimals); }

std::string right(const std::string& text, int width) {
    TTextStream os;
    os << std::setw(width) << text;
    return os.str();
}

// Poisson weights e^-c tau^j / j!, j = 0 .. n - 1, through logarithms.
void poisson_weights(double c, double tau, int n, double* w) {
    // tau must be above 0, which adjust_sudden sees to for the fitter. Logarithms keep j! from
    // overflowing: 171! is already past the range of a double.
    const double lt = std::log(tau);
    double lw = -c;
    for (int j = 0; j < n; ++j) {
        // Each term adds log(tau / j) to the one before. j = 0 is skipped because its weight is
        // just e^-c and log(0) is not finite.
        if (j > 0) lw += lt - std::log(static_cast<double>(j));
        w[j] = std::exp(lw);
    }
}

}  // namespace

// Fills out[k] = theta^k / (theta + 1)^(k + 1), each term from the last: theta = 1 gives 0.5,
// 0.25, 0.125. For theta above 0 the n values sum to less than 1, the rest lying in the classes
// beyond.
void constant_size_freqs(double theta, int n, double* out) {
    const double r = theta / (theta + 1);
    double f = 1 / (theta + 1);
    for (int k = 0; k < n; ++k) {
        out[k] = f;
        f *= r;
    }
}

// F_i(theta1) + e^(-tau (theta1 + 1) / theta1)
//     * sum_{j <= i} tau^j / j! (F_{i-j}(theta0) - F_{i-j}(theta1)).
void sudden_expansion_freqs(double theta0, double theta1, double tau, int n, double* out,
                            double* scratch) {
    // scratch must hold 3n values and must not overlap out, because f1 and the differences are
    // still read while out is being written.
    double* f0 = scratch;
    double* f1 = scratch + n;
    double* w = scratch + 2 * n;
    constant_size_freqs(theta0, n, f0);
    constant_size_freqs(theta1, n, f1);
    poisson_weights(tau * (theta1 + 1) / theta1, tau, n, w);
    // f0 becomes the difference of the two series, so that the double loop below needs one product
    // per term.
    for (int k = 0; k < n; ++k) f0[k] -= f1[k];
    for (int i = 0; i < n; ++i) {
        double s = 0;
        // A convolution, so the work grows with n squared. For theta0 == theta1 the differences
        // are 0 and out is just f1, which is why the callers use constant_size_freqs in that case.
        for (int j = 0; j <= i; ++j) s += w[j] * f0[i - j];
        out[i] = f1[i] + s;
    }
}

// Dividing by the squared sum makes the index the same for counts and frequencies: {2, 2} gives 4
// / 16 and {0.5, 0.5} gives 0.25 / 1, both 0.25.
double raggedness_index(const double* y, int n) {
    if (n <= 0) return 0;
    double r = 0, sum = 0;
    for (int k = 0; k < n; ++k) {
        if (k > 0) r += (y[k] - y[k - 1]) * (y[k] - y[k - 1]);
        sum += y[k];
    }
    // The drop from the last class to zero counts as a difference too. If the array ends in an
    // empty class, the loop has already taken that drop and this adds 0.
    r += y[n - 1] * y[n - 1];
    return sum > 0 ? r / (sum * sum) : r;
}

// --- The sudden-expansion fitter ---

ann_missmatch::ann_missmatch(const MismatchObservation& o, settings* s) : obs(o), run_settings(s) {
    clear_results();
    // f_SRod_Harp takes n values for its result and 3n for scratch from here, so its n must not go
    // above max_classes + 10.
    work_.assign(static_cast<std::size_t>(4 * (max_classes + 10)), 0.0);
    poly_columns_.reserve(static_cast<std::size_t>(sim_sites));
}

void ann_missmatch::clear_results() {
    // -1 marks a result that was not computed, as it lies outside the range of a sum of squares or
    // a P value.
    for (double& r : results) r = -1;
}

// A search started directly begins from the values given here. A run through fit() does not,
// because read_mismatch_pop sets its own; pop_size, tolerance and max_steps do last into it.
void ann_missmatch::init_data(const double& t0, const double& t1, const double& t,
                              const double& p4) {
    theta0 = t0;
    theta1 = t1;
    tau = t;
    rate_param = p4;
    pop_size = 4000000;
    tolerance = 0.001;
    max_steps = 2000;
}

int ann_missmatch::read_mismatch_pop(double* y, int& classes, long& pairs) {
    // A fixed starting point, so that a fit does not depend on what an earlier one left in the
    // fields.
    theta0 = 1;
    theta1 = 5;
    tau = 3;
    rate_param = 1;
    sim_sites = 400;
    model_kind = 2;
    std::fill(y, y + max_classes, 0.0);
    num_pairs = 0;
    num_classes = classes = 0;
    pairs = 0;
    if (!obs.counts || obs.largest_diff < 0) return 0;
    // The expected maximum is used only when it is positive, and it can shorten the distribution
    // but not carry it past the largest observed difference.
    int L = obs.last_expected > 0 ? obs.last_expected : obs.largest_diff;
    L = std::min(L, obs.largest_diff);
    L = std::min(L, max_classes - 1);
    while (L > 0 && obs.counts[L] == 0) --L;
    double total = 0;
    for (int k = 0; k <= L; ++k) {
        y[k] = obs.counts[k] > 0 ? obs.counts[k] : 0;
        total += y[k];
    }
    // num_pairs is unsigned, so a total too large for it is refused before the cast, and a total
    // of 0 before anything divides by it.
    if (!(total > 0) || total >= 4294967295.0) return 0;
    num_pairs = static_cast<unsigned>(total);
    pairs = static_cast<long>(num_pairs);
    // Classes 0 to L hold the data and one empty class follows. Counts of 5, 3, 2 give L = 2 and
    // num_classes = 4; the search takes num_classes - 1 and so sees the three with data.
    num_classes = classes = L + 2;
    // Solves n (n - 1) / 2 = total for n: 45 pairs give (sqrt(361) + 1) / 2 = 10.
    sample_size = static_cast<unsigned>((std::sqrt(8.0 * total + 1) + 1) / 2);
    return 1;
}

// Brings the fields into the range the formulas need: theta0 and tau above 0 for the division and
// the logarithm, and theta1 not below theta0. It changes the fields themselves, so a search step
// to a negative tau goes on from 1e-7 and not from the trial value.
void ann_missmatch::adjust_sudden() {
    if (theta0 <= 0) theta0 = 1e-7;
    if (tau <= 0) {
        tau = 1e-7;
        if (theta1 < theta0) theta1 = theta0;
    } else if (theta0 > theta1) {
        theta1 = theta0;
    }
}

// Computes the whole series up to i and returns its last term. A loop over k therefore repeats the
// work, where f_SRod_Harp gets its n classes in one pass.
double ann_missmatch::f_i_exp(const int& i) {
    if (i < 0) return 0;
    adjust_sudden();
    std::vector<double> out(static_cast<std::size_t>(i + 1)), scratch(3 * out.size());
    if (theta0 == theta1) {
        constant_size_freqs(theta0, i + 1, out.data());
    } else {
        sudden_expansion_freqs(theta0, theta1, tau, i + 1, out.data(), scratch.data());
    }
    return out.back();
}

// y must hold frequencies, as the model values do. The result and its scratch share work_, so two
// calls on one object must not run at the same time.
double ann_missmatch::f_SRod_Harp(const double* y, const int& n) {
    if (n <= 0) return 0;
    adjust_sudden();
    double* e = work_.data();
    if (theta0 == theta1)
        constant_size_freqs(theta0, n, e);
    else
        sudden_expansion_freqs(theta0, theta1, tau, n, e, e + n);
    double s = 0;
    for (int k = 0; k < n; ++k) s += (e[k] - y[k]) * (e[k] - y[k]);
    return s;
}

// Tries one parameter at a time, up by its step and then down, and keeps a move only if the ssd
// falls. A kept move makes the step about four times longer, a failed pair halves it. The search
// ends when the steps are small enough, when the sweeps run out, or when a step runs away. The ssd
// comes as a member pointer so that the single-rate and the mixed-rate fits share the loop; it may
// adjust the parameters itself.
ann_missmatch::SearchEnd ann_missmatch::pattern_search(
    const double* y, int n, int steps, double tol,
    double (ann_missmatch::*ssd)(const double*, const int&), std::ostream* steps_out) {
    double step[3] = {10.00001, 0.899999, 1.000001};  // theta1, theta0, tau
    double measure = 1.000001;
    int iter = 0, completed = 0;
    no_convergence = 0;
    // With no steps allowed, measure keeps its first value, and a tol below that is reported as no
    // convergence. A tol at or above it counts as converged without a move.
    if (steps > 0 && tol < measure) {
        bool runaway = false;
        for (;;) {
            double S = (this->*ssd)(y, n);
            double* par[3] = {&theta1, &theta0, &tau};
            for (int p = 0; p < 3 && !runaway; ++p) {
                double& st = step[p];
                if (st < tol) {
                    // 0 is below any positive tol too, so this parameter is not tried again in the
                    // later sweeps.
                    st = 0;
                    continue;
                }
                const double c0 = theta0, c1 = theta1, cur = *par[p];
                // A trial of theta1 below theta0 takes theta0 along, and one
                // of theta0 above theta1 takes theta1 along; an undone move
                // restores both.
                *par[p] = cur + st;
                if (p == 1 && theta0 > theta1) theta1 = theta0;
                double v = (this->*ssd)(y, n);
                if (v < S) {
                    S = v;
                } else {
                    theta0 = c0;
                    theta1 = c1;
                    *par[p] = cur - st;
                    if (p == 0 && theta1 < theta0) theta0 = theta1;
                    v = (this->*ssd)(y, n);
                    if (v < S) {
                        S = v;
                    } else {
                        theta0 = c0;
                        theta1 = c1;
                        *par[p] = cur;
                    }
                }
                if (*par[p] != cur)
                    st /= 0.2500005;
                else
                    st *= 0.500001;
                if (st > kLargestStep) {
                    // Data that an unbounded size after the expansion fits
                    // best: theta1 stays at its bound while theta0 and tau
                    // are fitted, rather than the fit being lost.
                    if (p == 0) {
                        theta1 = kLargestTheta;
                        // The zero step also takes theta1 out of measure, which leaves convergence
                        // to theta0 and tau.
                        st = 0;
                    } else {
                        // The sweep is cut before measure is updated. It therefore still exceeds
                        // tol, and no_convergence gets set below.
                        runaway = true;
                    }
                }
            }
            if (runaway) break;
            // The step of theta1 is judged against its size: 0.05 at theta1 = 99 counts as 0.0005.
            // The steps of theta0 and tau count as they are.
            measure = std::max({step[0] / (theta1 + 1), step[1], step[2]});
            ++completed;
            if (steps_out) *steps_out << completed << "/" << steps << " ";
            // iter stays one behind completed on convergence and equals it at the limit:
            // converging in sweep 5 returns 4 and 5, running out after 2000 sweeps returns 2000
            // for both.
            if (iter + 1 >= steps) {
                ++iter;
                break;
            }
            if (measure <= tol) break;
            ++iter;
        }
    }
    if (measure > tol) no_convergence = 1;
    // Evaluated again because the last trial may have been a move that was undone.
    final_ssd = (this->*ssd)(y, n);
    if (theta1 > kLargestTheta) theta1 = kLargestTheta;
    return {iter, completed, measure, measure <= tol && std::isfinite(final_ssd)};
}

// Also refits every simulated sample of the sudden bootstrap, so it passes no stream for the step
// count and writes to the log only when it fails.
int ann_missmatch::hook_jeeves_rh(const double* y, const int& n, const int& steps,
                                  const double& tol) {
    const SearchEnd end = pattern_search(y, n, steps, tol, &ann_missmatch::f_SRod_Harp, nullptr);
    if (no_convergence && _AOS_ && _AOS_->good())
        *_AOS_ << "\t\tno convergence after " << end.iterations << " steps (#=" << end.measure
               << ")\n";
    return end.converged ? 1 : 0;
}

// Frequencies become numbers of pairs again through num_pairs: 0.2 of 45 pairs prints as 9.0. The
// width picks the heading as well as the length of the rules.
void ann_missmatch::print_plain_table(std::ostream& out, const double* y, const double* e,
                                      int width) {
    const std::string dash(static_cast<std::size_t>(width), '-');
    out << dash << "\n"
        << (width == 41 ? "        #Diff     Observed    Model Freq.\n"
                        : "          #Diff     Observed    Model Freq.\n")
        << dash << "\n";
    for (int k = 0; k < num_classes; ++k)
        out << fixed(k, 13, 1) << fixed(num_pairs * y[k], 13, 1) << fixed(num_pairs * e[k], 13, 1)
            << "\n";
    out << dash << "\n";
}

// The search, the parameters to print and the expected frequencies are passed in, so that
// different models share these steps. On success y and e hold frequencies for num_classes classes.
// On failure it returns false with failed set and leaves results as the caller had them.
bool ann_missmatch::fit(std::ostream& out, std::vector<double>& y, std::vector<double>& e,
                        const std::function<int(const double*, int)>& search,
                        const char* noConvergence, const char* steps,
                        std::initializer_list<Parameter> parameters,
                        const std::function<double(int)>& expected) {
    const std::size_t size = static_cast<std::size_t>(max_classes + 10);
    y.assign(size, 0.0);
    e.assign(size, 0.0);
    int classes = 0;
    long pairs = 0;
    if (!read_mismatch_pop(y.data(), classes, pairs)) {
        failed = 1;
        out << "\nNo pair of gene copies to fit: no parameter can be estimated.\n";
        return false;
    }
    for (int k = 0; k < num_classes; ++k) y[static_cast<std::size_t>(k)] /= num_pairs;
    // The empty last class is left out of the search, though the raggedness and the tables below
    // include it.
    const int converged = search(y.data(), num_classes - 1);
    // Saved apart because each bootstrap refit overwrites final_ssd, and the replicates are
    // compared with this value.
    obs_ssd = final_ssd;
    if (!converged) {
        failed = 1;
        out << noConvergence << max_steps << steps << "No parameter could be estimated.\n";
        return false;
    }
    // The pointers are read only now, once the search has left the fitted values in the fields.
    for (const Parameter& p : parameters) {
        const std::string name(p.name);
        out << "\n"
            << name << std::string(name.size() < 36 ? 36 - name.size() : 1, ' ') << ": "
            << fixed(*p.value, 12, 3);
    }
    out << "\n";
    obs_raggedness = raggedness_index(y.data(), num_classes);
    results[0] = obs_ssd;
    results[2] = obs_raggedness;
    for (int k = 0; k < num_classes; ++k) e[static_cast<std::size_t>(k)] = expected(k);
    return true;
}

void ann_missmatch::solve_least_square_rh(std::ostream& out) {
    // Cleared before the fit, so that a failed one leaves -1 and not the numbers of the run
    // before.
    clear_results();
    failed = 0;
    std::vector<double> y, e;
    const bool fitted = fit(
        out, y, e,
        [&](const double* obs, int n) { return hook_jeeves_rh(obs, n, max_steps, tolerance); },
        "\nLeast-square procedure to fit expected and observed"
        "\nmismatch distribution did not converge after ",
        "steps \n\n", {{"Tau", &tau}, {"Theta0", &theta0}, {"Theta1", &theta1}},
        [&](int k) { return f_i_exp(k); });
    if (!fitted) return;
    if (replicates <= 0)
        print_plain_table(out, y.data(), e.data(), 41);
    else
        make_bootstrap(Model::Sudden, y.data(), e.data(), out);
}

// Without settings there is nothing to ask, and the run counts as not cancelled.
bool ann_missmatch::cancelled() const { return run_settings && run_settings->CancelRun != 0; }

// --- Simulations ---

void ann_missmatch::calc_mismatch(double* y, int n_copies, int n_classes) {
    TTree* t = obs.tree;
    // The table of states is walked below as n_copies rows, so the tree and the observation must
    // both agree with that number.
    if (!t || n_copies != t->size || n_copies != obs.gene_copies) {
        *_AOS_ << "Problem with population sample size in simulation\n";
        return;
    }
    std::fill(y, y + n_classes, 0.0);
    // Only a site where the tips can differ is looked at.
    t->load_tip_sites(0, n_copies);
    const std::size_t H = t->tip_sites.size();
    // One row of H states for each tip: tip i at site j is states[i * H + j].
    const int* states = t->tip_site_states.data();
    int pol = 0;
    poly_columns_.clear();
    for (std::size_t j = 0; j < H; ++j) {
        const int first = states[j];
        bool varies = false;
        for (int i = 1; i < n_copies && !varies; ++i)
            varies = states[static_cast<std::size_t>(i) * H + j] != first;
        // A constant site adds no difference to any pair, so listing the varying ones once
        // shortens the comparison of all pairs.
        if (varies) poly_columns_.push_back(static_cast<int>(j));
        pol += varies;
    }
    for (int i = 1; i < n_copies; ++i) {
        const int* a = states + static_cast<std::size_t>(i) * H;
        for (int j = 0; j < i; ++j) {
            const int* b = states + static_cast<std::size_t>(j) * H;
            int k = 0;
            for (int c : poly_columns_) k += a[c] != b[c];
            // A pair with n_classes - 1 differences or more is not counted but stays in the
            // divisor, so the frequencies then sum to less than 1. The last class stays 0.
            if (k < n_classes - 1) y[k] += 1;
        }
    }
    // Each pair is met once, as i > j: 10 copies make 45.
    const double pairs = 0.5 * n_copies * (n_copies - 1.0);
    for (int k = 0; k < n_classes; ++k) y[k] /= pairs;
    sim_pol_sites = pol;
}

ExpansionSimulation ann_missmatch::simulation(bool range, double time, double param) const {
    ExpansionSimulation c;
    c.range = range;
    // Chosen so that theta1 = 2 * pop_size * mu: theta1 = 8 with a pop_size of 4,000,000 gives
    // 1e-6.
    c.mu = theta1 / (2.0 * pop_size);
    c.sites = sim_sites;
    c.model = kMutInfAlleles;
    c.gamma_shape = -1;
    c.fixed_rate = 1;
    c.fixed_proportion = 1;
    c.transition_ratio = 0.33;
    c.time = time;
    // The meaning follows range: the ratio of theta0 to theta1 for the sudden expansion, M / 2 for
    // the spatial one.
    c.param = param;
    c.generations = pop_size;
    return c;
}

// Returns 1 after a draw, or 0 if none could be made, which the bootstrap answers with another
// attempt.
int ann_missmatch::simulate_miss(double* y, int n_classes) {
    TTree* t = obs.tree;
    if (theta1 <= 0 || !t || !obs.simulate) {
        if (t && t->size > 0) TNode::hits.count = 0;
        return 0;
    }
    // Counters of another length would refuse the sprinkling.
    if (TNode::hits.count > 0 && TNode::hits.count != sim_sites) return 0;
    // theta0 can be as small as 1e-7. With theta1 = 5 the ratio 2e-8 is raised to 1 / 4,000,000 =
    // 2.5e-7, which is one individual in pop_size.
    const double ratio = std::max(1.0 / pop_size, theta0 / theta1);
    const bool made = obs.simulate(simulation(false, tau / theta1, ratio));
    // Emptied so that the next sprinkling of any size sizes it anew.
    TNode::hits.count = 0;
    if (!made) return 0;
    calc_mismatch(y, obs.gene_copies, n_classes);
    return 1;
}

// Returns as simulate_miss does. The time and M / 2 that check_range_expansion tests must stay the
// same as those handed to the simulation, or the check says nothing about the draw.
int mismatchSpatialExpansion::simulate_spatial_exp(double* y, int n_classes) {
    TTree* t = obs.tree;
    if (theta1 <= 0 || !t || !obs.simulate) {
        if (t && t->size > 0) TNode::hits.count = 0;
        return 0;
    }
    if (TNode::hits.count > 0 && TNode::hits.count != sim_sites) return 0;
    // A genealogy that cannot be built is not a replicate.
    if (!TTree::check_range_expansion(tau / theta1, M / 2, pop_size)) return 0;
    const bool made = obs.simulate(simulation(true, tau / theta1, M / 2));
    // Emptied so that the next sprinkling of any size sizes it anew.
    TNode::hits.count = 0;
    if (!made) return 0;
    calc_mismatch(y, obs.gene_copies, n_classes);
    return 1;
}

// --- The bootstrap ---

// Columns of R values each: the recorded quantities of the kept replicates
// (first parameter, second parameter, tau, polymorphic sites, mean number of
// differences) and the simulated frequency of every class.
struct BootstrapDraws {
    // Sized for all the replicates asked for; only the first entries of each column, one per kept
    // replicate, get filled.
    BootstrapDraws(int replicates, int classes, int maxClasses)
        : R(replicates),
          C(classes),
          par(5 * static_cast<std::size_t>(replicates)),
          cls(static_cast<std::size_t>(classes) * static_cast<std::size_t>(replicates)),
          sum(static_cast<std::size_t>(classes), 0.0),
          ysim(static_cast<std::size_t>(maxClasses), 0.0) {}
    // Column q starts at q * R: with R = 1000, tau (q = 2) of the fourth kept replicate is
    // par[2003].
    double* column(int q) { return &par[static_cast<std::size_t>(q) * R]; }
    const double* column(int q) const { return &par[static_cast<std::size_t>(q) * R]; }
    double* class_column(int k) { return &cls[static_cast<std::size_t>(k) * R]; }
    const double* class_column(int k) const { return &cls[static_cast<std::size_t>(k) * R]; }

    int R;
    int C;
    std::vector<double> par;
    std::vector<double> cls;
    std::vector<double> sum;   // per class, over the kept replicates
    std::vector<double> ysim;  // the replicate being drawn
    // A double, so that dividing it by the number kept gives a fraction.
    double rag_count = 0;      // replicates at least as ragged as the sample
    // The fitted theta0, theta1, tau and M, restored before every draw.
    double f0 = 0, f1 = 0, ft = 0, fM = 0;
};

namespace {

// What the bootstrap's tables show besides the draws.
struct BootstrapView {
    bool sudden;
    const char* tag;  // XML tag of the distributions
    std::string pop;
    unsigned num_pairs;
    // y and e are borrowed and must outlive the view.
    const double* y;  // observed frequencies
    const double* e;  // expected frequencies of the fit
    // Must be above 0, because the tables divide by it and read entries up to n - 1.
    int n;            // kept replicates
};

// Also called when no replicate was kept; both P values are then -1 and are printed so.
void write_goodness_of_fit(std::ostream& out, double obs_ssd, double p_ssd, double obs_rag,
                           double p_rag, int left_out, int replicates) {
    out << "\nTest of goodness-of-fit:"
        << "\n------------------------\n"
        << "\n         Sum of Squared deviation: " << fixed(obs_ssd, 10, 8)
        << "\n          P(Sim. Ssd >= Obs. Ssd): " << fixed(p_ssd, 10, 8)
        << "\n    Harpending's Raggedness index: " << fixed(obs_rag, 10, 8)
        << "\n        P(Sim. Rag. >= Obs. Rag.): " << fixed(p_rag, 10, 8);
    if (left_out > 0)
        out << "\n   Replicates left out (no conv.): " << left_out << " of " << replicates;
    out << "\n";
}

void write_mismatch_distributions(std::ostream& out, const BootstrapView& v,
                                  const BootstrapDraws& d) {
    out << "\nMismatch distributions:"
        << (v.sudden ? "\n---------------------\n" : "\n---------------------\n\n");
    TXmlTag xml(v.tag);
    xml.attributeName = "pop";
    xml.attributeValue = v.pop.c_str();
    if (xmlOutput) out << xml.open() << "\n";
    const std::string dash53(53, '-');
    out << dash53 << "\n        #Diff     Observed    Simulated   Model Freq.\n" << dash53 << "\n";
    // The simulated column is the mean over the kept replicates, sum / n, scaled to numbers of
    // pairs like the other two.
    for (int k = 0; k < d.C; ++k)
        out << fixed(k, 13, 1) << fixed(v.num_pairs * v.y[k], 13, 1)
            << fixed(v.num_pairs * d.sum[static_cast<std::size_t>(k)] / v.n, 13, 1)
            << fixed(v.num_pairs * v.e[k], 13, 1) << "\n";
    out << dash53 << "\n";
    if (xmlOutput) out << xml.close() << "\n";
}

// The percentile intervals of the parameters and the confidence region of
// the distribution at one level {alpha, lower quantile, upper quantile}.
void write_confidence_level(std::ostream& out, const BootstrapView& v, const BootstrapDraws& d,
                            const double (&level)[3], const double (&means)[5], double obs_mean,
                            int obs_pol_sites) {
    const int n = v.n;
    // The columns must already be sorted. With n = 100 at the 5% level the bounds are entry 2
    // (from 2.5) and entry 97 (from 97.5). With n = 1 both are entry 0.
    const int lo = std::min(static_cast<int>(n * level[1]), n - 1);
    const int hi = std::min(static_cast<int>(n * level[2]), n - 1);
    const std::string dash91(91, '-'), dash65(65, '-');
    out << "\n\nConfidence intervals (Percentile method):\t alpha=\t" << fixed(level[0], 0, 3)
        << "\nBased on " << n << " replicates\n\n"
        << dash91 << "\n"
        << "                  Variable:       Est. val:     Low. bound:      Up. bound:     "
           "Mean Value:\n"
        << dash91 << "\n";
    // est comes from the fit to the sample, while the bounds and the mean come from the
    // replicates. whole drops the decimals of the bounds for a quantity that is counted.
    auto row = [&](const char* label, double est, int q, bool whole) {
        const double* c = d.column(q);
        out << right(label, 26) << fixed(est, 16, 3)
            << fixed(whole ? std::floor(c[lo]) : c[lo], 16, whole ? 0 : 3)
            << fixed(whole ? std::floor(c[hi]) : c[hi], 16, whole ? 0 : 3) << fixed(means[q], 16, 3)
            << "\n";
    };
    row("Tau:", d.ft, 2, false);
    if (v.sudden) {
        row("Theta0:", d.f0, 0, false);
        row("Theta1:", d.f1, 1, false);
    } else {
        // The column order is the one draw_bootstrap_replicates writes: for the spatial model,
        // theta is in column 0 and M in column 1.
        row("M:", d.fM, 1, false);
        row("Theta:", d.f1, 0, false);
    }
    row("Mean No. of pairwise diff.", obs_mean, 4, false);
    row("No. pol. sites:", obs_pol_sites, 3, true);
    out << dash91 << "\n";
    out << (v.sudden ? "\nConfidence region for the observed mismatch:\n\n"
                     : "\nConfidence region for the observed mismatch:\n");
    char ci_name[64];
    // For the sudden model at alpha 0.05 this makes mismatchDemogExpCI_0.050000.
    std::snprintf(ci_name, sizeof ci_name, "%sCI_%f", v.tag, level[0]);
    TXmlTag ci(ci_name);
    ci.attributeName = "pop";
    ci.attributeValue = v.pop.c_str();
    if (xmlOutput) out << ci.open() << "\n";
    out << dash65 << "\n        #Diff     Observed    Low. bound  Up. bound   Model Freq.\n"
        << dash65 << "\n";
    // Stops before the class added after the largest fitted difference, which the table of
    // distributions does show.
    for (int k = 0; k < d.C - 1; ++k) {
        const double* c = d.class_column(k);
        out << fixed(k, 13, 1) << fixed(v.num_pairs * v.y[k], 13, 1)
            << fixed(v.num_pairs * c[lo], 13, 1) << fixed(v.num_pairs * c[hi], 13, 1)
            << fixed(v.num_pairs * v.e[k], 13, 1) << "\n";
    }
    out << dash65 << "\n";
    if (xmlOutput) out << ci.close();
}

}  // namespace

// Returns false only when the run is cancelled. model must match the object's real type, as a
// model other than Sudden leads to the cast to mismatchSpatialExpansion.
bool ann_missmatch::draw_bootstrap_replicates(Model model, BootstrapDraws& d) {
    const bool sudden = model == Model::Sudden;
    mismatchSpatialExpansion* sp = sudden ? nullptr : static_cast<mismatchSpatialExpansion*>(this);
    const int R = d.R;
    const int fitted = num_classes - 1;
    auto restore = [&]() {
        theta0 = d.f0;
        theta1 = d.f1;
        tau = d.ft;
        if (sp) sp->M = d.fM;
    };
    std::vector<double>& ysim = d.ysim;
    for (int r = 0; r < R; ++r) {
        bool ok = false;
        // attempt starts at 0, so a replicate gets its first draw and kMaxRedraws further ones
        // before it is left out.
        for (int attempt = 0; attempt <= kMaxRedraws && !ok; ++attempt) {
            settings::global_work_done += 1;
            if (cancelled()) {
                restore();
                return false;
            }
            // The last refit left its own estimates in the fields. Simulating from those would let
            // the replicates drift away from the fitted model.
            restore();
            const int simulated = sudden ? simulate_miss(ysim.data(), max_classes)
                                         : sp->simulate_spatial_exp(ysim.data(), max_classes);
            if (!simulated) continue;
            const double r_sim = raggedness_index(ysim.data(), d.C);
            // The refit starts from the values that generated the sample, not from the starting
            // values of read_mismatch_pop.
            restore();
            const int conv = sudden ? hook_jeeves_rh(ysim.data(), fitted, max_steps, tolerance)
                                    : sp->hook_jeeves_spatial_exp_3_par(ysim.data(), fitted,
                                                                        max_steps, tolerance);
            if (!conv) continue;
            ok = true;
            // A tie counts as at least as extreme. p_ssd is a plain count until make_bootstrap
            // divides it.
            if (final_ssd >= obs_ssd) p_ssd += 1;
            if (r_sim >= obs_raggedness) d.rag_count += 1;
            double mean = 0;
            for (int k = 0; k < max_classes - 1; ++k) mean += k * ysim[static_cast<std::size_t>(k)];
            // Points into the first column; the same replicate's other quantities lie R entries
            // further on each time.
            double* p = &d.par[static_cast<std::size_t>(kept)];
            p[0] = sudden ? theta0 : theta1;  // theta0, or theta
            p[R] = sudden ? theta1 : sp->M;   // theta1, or M
            p[2 * R] = tau;
            p[3 * R] = sim_pol_sites;
            p[4 * R] = mean;
            for (int k = 0; k < d.C; ++k) {
                d.class_column(k)[kept] = ysim[static_cast<std::size_t>(k)];
                d.sum[static_cast<std::size_t>(k)] += ysim[static_cast<std::size_t>(k)];
            }
            // Advances only for a fitted replicate, so the filled part of each column has no gaps.
            ++kept;
        }
        if (!ok) ++left_out;
    }
    // make_bootstrap goes on with the sample's fit, not with the last replicate's.
    restore();
    return true;
}

void ann_missmatch::make_bootstrap(Model model, const double* y, const double* e,
                                   std::ostream& out) {
    const bool sudden = model == Model::Sudden;
    mismatchSpatialExpansion* sp = sudden ? nullptr : static_cast<mismatchSpatialExpansion*>(this);
    p_ssd = 0;
    left_out = 0;
    kept = 0;
    // Every replicate's parameters and class frequencies are kept until
    // they are sorted: a number of replicates past the memory budget is
    // refused, and the fit shown without them.
    if ((5.0 + num_classes) * sizeof(double) * replicates > kMaxSettingBytes) {
        refuse_setting(sudden ? "ann_missmatch::make_bootstrap()"
                              : "mismatchSpatialExpansion::make_bootstrap()",
                       "Expansion bootstrap not run: NumBootExpDem=" + std::to_string(replicates) +
                           " replicates of " + std::to_string(num_classes) +
                           " classes need more memory than is allowed",
                       kMsgNotEnoughMemory);
        print_plain_table(out, y, e, sudden ? 41 : 43);
        return;
    }
    // Everything the replicate loop writes, allocated before it.
    BootstrapDraws d(replicates, num_classes, max_classes);
    if (!obs.tree || obs.gene_copies < 2 || !obs.tree->allocate_tree(obs.gene_copies)) {
        *_AOS_ << (sudden ? "ann_missmatch::make_bootstrap: Unable to allocate enough memory...\n"
                          : "mismatchSpatialExpansion::make_bootstrap: Unable to allocate enough "
                            "memory...\n")
               << "exiting\n";
        if (obs.tree && obs.gene_copies >= 2)
            SumStat.tell_na(std::string(sudden ? "the sudden" : "the spatial") +
                            " expansion bootstrap could not make genealogies of " +
                            std::to_string(obs.gene_copies) +
                            " gene copies: its P values and quantiles are not computed");
        return;
    }
    double obs_mean = 0;
    for (int k = 0; k < num_classes - 1; ++k) obs_mean += k * y[k];
    // Taken before the first draw, since the refits overwrite these fields and restore() copies
    // them back from here.
    d.f0 = theta0;
    d.f1 = theta1;
    d.ft = tau;
    d.fM = sp ? sp->M : 0;
    // A cancelled run prints no tables, and results keeps what fit() stored.
    if (!draw_bootstrap_replicates(model, d)) return;
    // The flag was last set by a replicate's refit and does not describe the fit of the sample.
    no_convergence = 0;
    const int n = kept;
    if (left_out > 0)
        *_AOS_ << "\t\t" << left_out << " bootstrap replicate(s) left out: no convergence after "
               << kMaxRedraws << " redraws\n";
    // Each column is sorted by itself, so afterwards entry i of two columns no longer belongs to
    // one replicate. Only n entries are sorted, as the unused zeros behind them would distort the
    // quantiles.
    for (int q = 0; q < 5; ++q) std::sort(d.column(q), d.column(q) + n);
    for (int k = 0; k < d.C; ++k) std::sort(d.class_column(k), d.class_column(k) + n);
    // Replicates left out do not enter the divisor: 30 of 200 kept give 0.15, however many were
    // dropped. -1 stands for no replicate at all.
    p_ssd = n > 0 ? p_ssd / n : -1;
    const double p_rag = n > 0 ? d.rag_count / n : -1;

    write_goodness_of_fit(out, obs_ssd, p_ssd, obs_raggedness, p_rag, left_out, replicates);
    results[0] = obs_ssd;
    results[1] = p_ssd;
    results[2] = obs_raggedness;
    results[3] = p_rag;
    if (n == 0) {
        out << "\nNo bootstrap replicate could be fitted: no P value nor confidence interval.\n";
        return;
    }

    const BootstrapView view{sudden,
                             sudden ? "mismatchDemogExp" : "mismatchSpatialExp",
                             name.str ? name.str : "",
                             num_pairs,
                             y,
                             e,
                             n};
    write_mismatch_distributions(out, view, d);
    double means[5];
    for (int q = 0; q < 5; ++q) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += d.column(q)[i];
        means[q] = s / n;
    }
    // Each row holds alpha, alpha / 2 and 1 - alpha / 2.
    static const double kLevels[3][3] = {
        {0.01, 0.005, 0.995}, {0.05, 0.025, 0.975}, {0.1, 0.05, 0.95}};
    for (const auto& level : kLevels) {
        alpha = level[0];
        write_confidence_level(out, view, d, level, means, obs_mean, obs_pol_sites);
    }
    static const double kStored[4] = {0.025, 0.05, 0.95, 0.975};
    for (int q = 0; q < 4; ++q) {
        // The index is n * q - 1 here, while the printed intervals use n * q: n = 100 and q =
        // 0.025 give 1.5, cut to 1. The limits below keep it inside the kept entries.
        int i = static_cast<int>(n * kStored[q] - 1);
        i = std::max(0, std::min(i, n - 1));
        results[4 + q] = d.column(2)[i];                            // tau
        results[8 + q] = sudden ? d.column(0)[i] : d.column(0)[i];  // theta0, or theta
        // The spatial model's second parameter is M, which goes to M_quantiles, so these four are
        // 0 for it.
        results[12 + q] = sudden ? d.column(1)[i] : 0;
        if (sp) sp->M_quantiles[q] = d.column(1)[i];
    }
    out << "\n";
}

// width is a minimum: a longer number is printed in full and shifts the rest of its row, and a
// width of 0 adds no padding.
std::string fixed_cell(double v, int width, int decimals) {
    TTextStream os;
    os << std::fixed << std::setprecision(decimals) << std::setw(width) << v;
    return os.str();
}
