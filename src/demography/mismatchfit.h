// Least-squares fits of expansion models to a sample's mismatch distribution
// (the number of pairs of gene copies per number of differences) and their
// parametric bootstrap on coalescent simulations.
//
// Sudden expansion (Rogers and Harpending): a population of size theta0
// grew to theta1 tau mutational time units ago. Spatial expansion: a range
// expansion tau units ago into demes of size theta (theta0 before, theta1
// after) exchanging M migrants.
//
// Distributions are 0-based: y[k] is the frequency of pairs with k
// differences. A fit that fails (no convergence, parameters out of range,
// no usable distribution) leaves `failed` set; its values are then not
// results. Every random draw comes from the one ran3 stream.
#ifndef PELLISTRAD_DEMOGRAPHY_MISMATCHFIT_H
#define PELLISTRAD_DEMOGRAPHY_MISMATCHFIT_H

#include <functional>
#include <initializer_list>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/cstring.h"
#include "demography/genealgy.h"
#include "demography/rate_tables.h"

class settings;

// F_k(theta) = theta^k / (theta + 1)^(k + 1) for k = 0 .. n - 1.
void constant_size_freqs(double theta, int n, double* out);
// Expected class frequencies 0 .. n - 1 of the sudden expansion (no
// adjustment of the parameters; theta0, theta1, tau > 0). `scratch` holds
// 3n doubles.
void sudden_expansion_freqs(double theta0, double theta1, double tau, int n, double* out,
                            double* scratch);
// Expected class frequencies 0 .. n - 1 of the spatial expansion with deme
// size theta0 before and theta1 after it (equal: constant size); parameters
// > 0. cutC drops the subtracted term when tau (theta1 + M + 1) / theta1
// exceeds 300, as the constant-size model does. `scratch` holds 2n doubles.
void spatial_expansion_freqs(double theta0, double theta1, double tau, double M, bool cutC, int n,
                             double* out, double* scratch);
// Harpending's raggedness of y[0 .. n - 1] followed by a drop to zero,
// over the squared sum of y when that is positive.
double raggedness_index(const double* y, int n);

// One sample to simulate on the sample's genealogy: the arguments of
// PopGenetics::simulate_sample_exp (or simulate_range_exp when `range`).
struct ExpansionSimulation {
    bool range = false;
    double mu = 0;  // per unit of branch length
    int sites = 0;
    Mut_Type model = kMutInfAlleles;
    double gamma_shape = 0;
    double fixed_rate = 1;
    double fixed_proportion = 1;
    double transition_ratio = 0.33;
    double time = 0;   // of the expansion
    double param = 0;  // size ratio before / after, or migration parameter
    int generations = 1;
};

// What a fitter reads of the sample.
struct MismatchObservation {
    const int* counts = nullptr;  // pairs per class 0 .. largest_diff; null: none
    int largest_diff = 0;         // largest class filled
    int last_expected = 0;        // last class of the moment fit's expectation; 0: unknown
    int gene_copies = 0;          // sample size
    int pol_sites = 0;            // polymorphic sites of the sample
    TTree* tree = nullptr;        // the sample's genealogy, used by the bootstrap
    // Runs one simulation on `tree` through the sample's own operations;
    // without it the bootstrap simulates nothing.
    std::function<bool(const ExpansionSimulation&)> simulate;
};

// The replicates a bootstrap keeps (mismatchfit.cpp).
struct BootstrapDraws;

class ann_missmatch {
public:
    // Replicates redrawn at most this many times when their refit fails;
    // then left out.
    static constexpr int kMaxRedraws = 10;

    double theta0 = 0;
    double theta1 = 0;
    double tau = 0;
    double rate_param = 0;  // fourth start value; unused by the fits
    // The weights of the rate classes of the rate models (solve_least_square);
    // the last class takes what they leave.
    double rate_m1 = 0, rate_m2 = 0, rate_m3 = 0;
    int num_classes = 0;  // classes 0 .. num_classes - 2 are fitted
    double sim_pol_sites = 0;
    MismatchObservation obs;
    settings* run_settings;  // not owned; its cancel flag stops the bootstrap; may be null
    int max_classes = 500;
    double obs_raggedness = 0;
    int failed = 0;          // the fit (or its bootstrap) failed: nothing is a result
    int no_convergence = 0;  // the search did not converge
    int use_rh_search = 1;
    int pop_size = 4000000;
    unsigned sample_size = 0;
    unsigned num_pairs = 0;
    int sim_sites = 400;
    double final_ssd = 0;
    unsigned model_kind = 2;
    int obs_pol_sites = 0;
    int max_steps = 2000;
    double tolerance = 0.001;
    int replicates = 0;  // bootstrap replicates; 0: none
    double p_ssd = 0;
    double obs_ssd = 0;
    double alpha = 0;
    // SSD, P(SSD), raggedness, P(raggedness), then tau, theta0 and theta1
    // at 2.5, 5, 95 and 97.5 %; P values and percentiles -1 when the
    // bootstrap did not run or kept no replicate.
    double results[16];
    int left_out = 0;  // bootstrap replicates left out after kMaxRedraws redraws
    int kept = 0;      // bootstrap replicates whose refit converged
    my_string name;
    // Owned; null but after the default constructor. Nothing writes to it.
    std::unique_ptr<std::ostream> progress;

    // --- Forms no analysis runs (mismatch_rates.cpp) ---
    // Raggedness of y[0 .. n - 1] (x is not read) and the mean number of
    // differences, sum over classes 0 .. n - 2 of x[k] y[k].
    double compute_raggedness_index(const double* x, const double* y, int n) const;
    double calc_mean_mssm(const double* x, const double* y, const int& n) const;
    // Tables of the rate-heterogeneity models; the fourth weights the
    // mixture.
    Ex_HNum h_tables[4];
    // Work vectors of the mixture: F_k(theta0), F_k(theta1) and the
    // expected frequencies, kWorkTerms entries each.
    static constexpr int kWorkTerms = 1000;
    std::vector<double> work_vectors[3];
    // Fills them for classes 0, 1, ... while the expected frequency is at
    // least threshold, at most n and kWorkTerms classes; returns how many.
    // "Watterson vector too small" on the progress stream (or the log) when
    // the frequencies never fell below the threshold.
    int init_f_i_exp_vect(const double& threshold, const int& n);
    // Expected frequency of class i under a mixture of rates: the
    // frequencies of classes i, i + 1, ... (while above 0.00001) weighted by
    // row i of the fourth table; a negative sum gives 0.
    double f_i_exp_2r(const int& i);
    // Sum over classes 0 .. n - 1 of (mixture - y)^2, the sums cut below
    // 5e-6; 10, with a note, when the fourth table has fewer than n rows.
    double f_S2Rate(const double* y, const int& n);
    // The search of hook_jeeves_rh (its coupling of theta0 and theta1, its
    // stop on a step past 1e4, its cap of theta1) on f_S2Rate, reporting its
    // steps on the progress stream; 1 when it converged.
    int hook_jeeves(const double* y, const int& n, const int& steps, const double& tol);
    // "plot_out.xl": the SSD of y over a grid of tau, theta0 and theta1; the
    // parameters are restored.
    void plot_fS(const double* y, const int& n);
    // The parameters, and e[0 .. n - 1] := f_i_exp_2r.
    void make_xl_file(std::ostream& out, double* e, const int& n);
    // Driver of the rate models: the observed counts of classes 0, 1, ...
    // read from in (numbers until the end), the k-rate table built into the
    // fourth table from the first k tables (the fourth one itself taking
    // part when k is 4, and holding its own table again after the call)
    // with the weights rate_m1, rate_m2, rate_m3 (the last class taking the
    // rest), the search of hook_jeeves and the report on results. k is 2, 3
    // or 4; 1 when the search converged, 0 when it did not or the data, k or
    // the weights were refused.
    int solve_least_square(std::istream& in, std::ostream& results, const int& k);
    void run() {}
    // The sum of its arguments, 0 without the first.
    static double conj_grad(const double* a, double b, double c, double d, double e);

    // The header line of "glob_res.xl".
    static const char* const kGlobalResultsHeader;
    // Creates the file with its header line when no file (or link) of that
    // name exists; two processes at once write one header. True when this
    // call created it.
    static bool create_global_results_file(const char* path = "glob_res.xl");

    ann_missmatch(const MismatchObservation& o, settings* s);
    // No sample and no settings; opens "glob_res.xl" for appending as the
    // progress stream, creating it with its header line when it did not
    // exist (mismatch_rates.cpp).
    ann_missmatch();
    ann_missmatch(const ann_missmatch&) = delete;
    ann_missmatch& operator=(const ann_missmatch&) = delete;
    ~ann_missmatch() = default;

    void init_data(const double& t0, const double& t1, const double& t, const double& p4);
    // The observed distribution into y (classes 0 .. L, L the last class
    // with a count, at most max_classes - 1, then zeros up to max_classes);
    // sets num_classes = L + 2, num_pairs and sample_size. 0 when there is
    // no pair to fit.
    int read_mismatch_pop(double* y, int& classes, long& pairs);
    // Expected frequency of class i under the current parameters, after the
    // adjustments that bound the search: theta0 > 0, tau > 0, theta1 >= theta0.
    double f_i_exp(const int& i);
    // Sum over classes 0 .. n - 1 of (expected - y)^2.
    double f_SRod_Harp(const double* y, const int& n);
    // Pattern search of theta1, theta0 and tau; 1 when it converged.
    int hook_jeeves_rh(const double* y, const int& n, const int& steps, const double& tol);
    // Fit, report and bootstrap.
    void solve_least_square_rh(std::ostream& results);

    // One sample simulated under the current parameters: its frequencies
    // in y[0 .. n_classes - 1] (pairs with more differences count in the
    // denominator only). 0 when theta1 is not positive or the genealogy
    // cannot be built.
    int simulate_miss(double* y, int n_classes);

protected:
    // The pattern search of hook_jeeves_rh and hook_jeeves, minimising
    // `ssd` over theta1, theta0 and tau; sets no_convergence and final_ssd
    // and caps theta1. Each completed iteration is counted on steps_out
    // ("k/steps ") when given.
    struct SearchEnd {
        int iterations;  // iterations made, the converging one not counted
        int completed;   // iterations completed (before a runaway step)
        double measure;  // last convergence measure
        bool converged;  // measure within the tolerance, finite SSD
    };
    SearchEnd pattern_search(const double* y, int n, int steps, double tol,
                             double (ann_missmatch::*ssd)(const double*, const int&),
                             std::ostream* steps_out);
    double rate_mixture(int i, double threshold);
    std::ostream& note_stream();
    enum class Model { Sudden, Spatial3, Spatial4 };
    std::vector<double> work_;       // model evaluation scratch
    std::vector<int> poly_columns_;  // calc_mismatch: polymorphic columns of the tip sites

    // Infinite alleles at equal rates (gamma shape -1 with fixed rate and
    // proportion 1: every mutation on a uniformly drawn site).
    ExpansionSimulation simulation(bool range, double time, double param) const;

    void adjust_sudden();
    // The bootstrap of the fitted model: P values, percentiles, report.
    void make_bootstrap(Model model, const double* y, const double* e, std::ostream& results);
    // Its replicate loop; false when the run was cancelled during it.
    bool draw_bootstrap_replicates(Model model, BootstrapDraws& d);
    void calc_mismatch(double* y, int n_copies, int n_classes);
    bool cancelled() const;
    void clear_results();
    // The table of observed and model counts.
    void print_plain_table(std::ostream& results, const double* y, const double* e, int width);

    struct Parameter {
        const char* name;
        const double* value;
    };
    // The frame the three fits share: the observed distribution into y, the
    // search, the fitted parameters (or the failure, between the two texts
    // around the step limit), the raggedness and the expected distribution
    // into e. False when no parameter could be estimated.
    bool fit(std::ostream& results, std::vector<double>& y, std::vector<double>& e,
             const std::function<int(const double*, int)>& search, const char* noConvergence,
             const char* steps, std::initializer_list<Parameter> parameters,
             const std::function<double(int)>& expected);
};

// v in fixed notation with the given decimals, right-aligned in width.
std::string fixed_cell(double v, int width, int decimals);

class mismatchSpatialExpansion : public ann_missmatch {
public:
    double M = 0;
    double M_quantiles[4] = {-1, -1, -1, -1};  // M at 2.5, 5, 95 and 97.5 %

    mismatchSpatialExpansion(const MismatchObservation& o, settings* s);

    void init_data(const double& t0, const double& t1, const double& t, const double& m,
                   const double& p4);
    // Expected class frequencies after the floors theta > 0.01, M, tau >
    // 0.00001 (stored in the fields).
    double f_i_spatial_exp_3p(const int& i);
    double f_i_spatial_exp_4p(const int& i);
    double f_S_Spatial_Exp_3p(const double* y, const int& n);
    double f_S_Spatial_Exp_4p(const double* y, const int& n);
    // Searches from random starts; 1 when one of them converged.
    int hook_jeeves_spatial_exp_3_par(const double* y, const int& n, const int& steps,
                                      const double& tol);
    int hook_jeeves_spatial_exp_4_par(const double* y, const int& n, const int& steps,
                                      const double& tol);
    // Constant deme size (theta in theta1, theta0 following), bootstrapped;
    // two deme sizes, never bootstrapped. Each sets `failed` for itself.
    void solve_least_square_spatial_expansion_3_par(std::ostream& results);
    void solve_least_square_spatial_expansion_4_par(std::ostream& results);
    int simulate_spatial_exp(double* y, int n_classes);
};

#endif
