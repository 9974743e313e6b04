// Spatial-expansion fits of the mismatch distribution: constant deme size
// (theta, tau, M) with its bootstrap, and deme sizes theta0 before and
// theta1 after the expansion (four parameters).
#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/random.h"
#include "demography/mismatchfit.h"

namespace {

// Computes the mismatch distribution expected after a spatial expansion and fits its parameters by
// least squares. Each solve method prints a heading and hands fit() a search, which starts from
// random points, moves one parameter at a time and scores each trial through an SSD function. That
// function first lifts parameters that are not positive, then writes the whole expected curve into
// work_. The members theta0, theta1, tau and M are therefore both the input of an evaluation and
// the place where the search leaves its best values.
constexpr double kLargestM = 99999;
// A successful move multiplies a step by 4 in the constant-size search, so a step of 0.95 passes
// this limit at the seventh success in a row (0.95 * 4^7 is about 15565).
constexpr double kLargestStep = 1e4;
constexpr double kNoSsd = 3.4028234663852886e38;
// Exponents beyond which a term of the expectation is taken as 0.
constexpr double kExpCut = 300;

// Fills w[j] with e^-c tau^j / j!, a Poisson probability when c equals tau; c = tau = 2 gives
// e^-2, 2 e^-2, 2 e^-2. Summing logarithms keeps a large c from turning the whole row into 0
// through e^-c alone. tau must be above 0 for its logarithm.
void poisson_weights(double c, double tau, int n, double* w) {
    const double lt = std::log(tau);
    double lw = -c;
    for (int j = 0; j < n; ++j) {
        if (j > 0) lw += lt - std::log(static_cast<double>(j));
        w[j] = std::exp(lw);
    }
}

// One coordinate move: up, then down from the saved value, else back.
// True when the parameter changed. `eval` gives the SSD at the current
// parameters.
template <typename Eval>
bool move(double& p, double step, double& S, Eval eval) {
    // eval may lift p to its lower bound, so p is compared with the saved value rather than
    // assumed to have moved by step. Only a strictly smaller SSD keeps a trial; a tie puts the old
    // value back.
    const double saved = p;
    p = saved + step;
    double v = eval();
    if (v < S) {
        S = v;
        return p != saved;
    }
    p = saved - step;
    v = eval();
    if (v < S) {
        S = v;
        return p != saved;
    }
    p = saved;
    return false;
}

// Mean number of differences and the moment value of M of a distribution.
void start_values(const double* y, int n, double& mean, double& Mhat) {
    mean = 0;
    for (int k = 0; k < n; ++k) mean += k * y[k];
    // Solves y[0] = 1 / (1 + M): y[0] = 0.2 gives 4. An empty class 0 would divide by zero, so 100
    // is used instead. y[0] is read whatever n is, so the caller needs at least one class.
    Mhat = y[0] > 0 ? 1 / y[0] - 1 : 100;
}

}  // namespace

// A + B - C with g = theta1 + M + 1:
//   A = theta1^i / g^(i+1)
//   B = e^-tau (E1 + M) / ((theta0 + 1)(M + 1))
//       * sum_k (theta0/(theta0 + 1))^k tau^(i-k)/(i-k)!,  E1 = e^(-(M+1) tau/theta1)
//   C = E2/g sum_j tau^j/j! (theta1/g)^(i-j),  E2 = e^(-tau g/theta1)
void spatial_expansion_freqs(double theta0, double theta1, double tau, double M, bool cutC, int n,
                             double* out, double* scratch) {
    // scratch must hold 2n values: the weights of B in the first half, those of C in the second.
    // theta1 is a divisor and tau goes into a logarithm, so both must be above 0; the callers
    // floor them first.
    double* w = scratch;
    double* v = scratch + n;
    const double g = theta1 + M + 1;
    const double e1_arg = (M + 1) * tau / theta1;
    const double E1 = e1_arg >= kExpCut ? 0 : std::exp(-e1_arg);
    const double K = (E1 + M) / ((theta0 + 1) * (M + 1));
    const double c_arg = tau * g / theta1;
    const bool noC = cutC && c_arg > kExpCut;
    poisson_weights(tau, tau, n, w);
    if (!noC) poisson_weights(c_arg, tau, n, v);
    const double a = theta0 / (theta0 + 1), b = theta1 / g;
    double A = 1 / g;
    for (int i = 0; i < n; ++i) {
        // ak and bk run through the powers of a and b, so B and C are convolutions costing about
        // n^2 steps in all. Check for tau near 0 with theta0 = theta1 = M = 1: g = 3, K = 0.5, and
        // out[0] = 1/3 + 0.5 - 1/3 = 0.5, which is 1/(theta0 + 1).
        double B = 0, C = 0, ak = 1, bk = 1;
        for (int k = 0; k <= i; ++k) {
            B += ak * w[i - k];
            ak *= a;
            if (!noC) {
                C += v[i - k] * bk;
                bk *= b;
            }
        }
        out[i] = A + K * B - C / g;
        A *= b;
    }
}

mismatchSpatialExpansion::mismatchSpatialExpansion(const MismatchObservation& o, settings* s)
    : ann_missmatch(o, s) {
    // The file a fitter without a sample opens: this fitter leaves it with
    // its header and writes nothing to it.
    create_global_results_file();
}

void mismatchSpatialExpansion::init_data(const double& t0, const double& t1, const double& t,
                                         const double& m, const double& p4) {
    ann_missmatch::init_data(t0, t1, t, p4);
    M = m;
}

namespace {

// Works on the caller's variables, so an evaluation can change the parameters it was asked about.
// Positive values pass as they are, however small. With constant set, theta0 is overwritten by
// theta1, which leaves theta1 as the one free size.
void floor_spatial(double& theta0, double& theta1, double& M, double& tau, bool constant) {
    if (constant) {
        if (theta1 <= 0) theta1 = 0.01;
        theta0 = theta1;
    } else {
        if (theta0 <= 0) theta0 = 0.01;
        if (theta1 <= 0) theta1 = 0.01;
    }
    if (M <= 0) M = 0.00001;
    if (tau <= 0) tau = 0.00001;
}

}  // namespace

double mismatchSpatialExpansion::f_i_spatial_exp_3p(const int& i) {
    if (i < 0) return 0;
    floor_spatial(theta0, theta1, M, tau, true);
    std::vector<double> out(static_cast<std::size_t>(i + 1)), scratch(2 * out.size());
    spatial_expansion_freqs(theta1, theta1, tau, M, true, i + 1, out.data(), scratch.data());
    return out.back();
}

double mismatchSpatialExpansion::f_i_spatial_exp_4p(const int& i) {
    if (i < 0) return 0;
    floor_spatial(theta0, theta1, M, tau, false);
    std::vector<double> out(static_cast<std::size_t>(i + 1)), scratch(2 * out.size());
    spatial_expansion_freqs(theta0, theta1, tau, M, false, i + 1, out.data(), scratch.data());
    return out.back();
}

double mismatchSpatialExpansion::f_S_Spatial_Exp_3p(const double* y, const int& n) {
    if (n <= 0) return 0;
    floor_spatial(theta0, theta1, M, tau, true);
    // work_ needs room for 3n values: n for the expected curve and 2n behind it as scratch.
    double* e = work_.data();
    spatial_expansion_freqs(theta1, theta1, tau, M, true, n, e, e + n);
    double s = 0;
    for (int k = 0; k < n; ++k) s += (e[k] - y[k]) * (e[k] - y[k]);
    return s;
}

double mismatchSpatialExpansion::f_S_Spatial_Exp_4p(const double* y, const int& n) {
    if (n <= 0) return 0;
    floor_spatial(theta0, theta1, M, tau, false);
    double* e = work_.data();
    spatial_expansion_freqs(theta0, theta1, tau, M, false, n, e, e + n);
    double s = 0;
    for (int k = 0; k < n; ++k) s += (e[k] - y[k]) * (e[k] - y[k]);
    return s;
}

// Runs three searches from random starts, with tau and M drawn around their moment values, and
// leaves the parameters of the lowest SSD in the members. If no restart gets below kNoSsd, the
// incoming values are put back, M capped at kLargestM.
int mismatchSpatialExpansion::hook_jeeves_spatial_exp_3_par(const double* y, const int& n,
                                                            const int& steps, const double& tol) {
    double mean, Mhat;
    start_values(y, n, mean, Mhat);
    int seed = 1;
    double best = kNoSsd, b1 = theta1, bt = tau, bM = M;
    bool any = false;
    auto ssd = [&]() { return f_S_Spatial_Exp_3p(y, n); };
    for (int restart = 0; restart < 3; ++restart) {
        theta1 = theta0 = 5 * ran3(&seed);
        tau = mean * (0.5 + 1.5 * ran3(&seed));
        M = Mhat * (0.5 + 1.5 * ran3(&seed));
        double sT = 0.5 * mean + 0.5, sM = 0.5 * Mhat + 0.5, sTh = 0.95, measure = 0.95;
        if (steps > 0 && tol < 0.95) {
            int count = 0;
            bool runaway = false;
            do {
                // S is taken afresh in each sweep, because pinning M below changes the SSD without
                // passing through move.
                double S = ssd();
                double* stp[3] = {&sM, &sTh, &sT};
                double* par[3] = {&M, &theta1, &tau};
                for (int p = 0; p < 3 && !runaway; ++p) {
                    double& st = *stp[p];
                    // A step below tol is set to 0, which with a positive tol keeps this parameter
                    // fixed for the rest of the restart.
                    if (st < tol) {
                        st = 0;
                        continue;
                    }
                    const bool changed = move(*par[p], st, S, ssd);
                    // After a failed move theta1 is back at its old value, but the last evaluation
                    // left the trial value in theta0; copying restores the equality.
                    theta0 = theta1;
                    // One success undoes two failures: 0.95 grows to 3.8, then halves to 1.9 and
                    // 0.95.
                    st *= changed ? 4 : 0.5;
                    if (st > kLargestStep) {
                        // Demes exchanging without bound: M stays at its
                        // bound while the others are fitted.
                        if (p == 0) {
                            M = kLargestM;
                            st = 0;
                        } else {
                            runaway = true;
                        }
                    }
                }
                if (runaway) {
                    measure = HUGE_VAL;
                    break;
                }
                ++count;
                measure = std::max({sT, sTh, sM / 20});
            } while (count < steps && measure > tol);
        }
        final_ssd = ssd();
        if (final_ssd < best) {
            best = final_ssd;
            b1 = theta1;
            bt = tau;
            bM = M;
        }
        if (tol > measure) any = true;
    }
    theta1 = theta0 = b1;
    tau = bt;
    M = std::min(bM, kLargestM);
    final_ssd = best;
    no_convergence = any ? 0 : 1;
    return any && std::isfinite(best) ? 1 : 0;
}

int mismatchSpatialExpansion::hook_jeeves_spatial_exp_4_par(const double* y, const int& n,
                                                            const int& steps, const double& tol) {
    double mean, Mhat;
    start_values(y, n, mean, Mhat);
    int seed = 1;
    double best = kNoSsd, b0 = theta0, b1 = theta1, bt = tau, bM = M;
    double s1 = 0.95, sT = 0.89, sM = 1.1, s0 = 1.0, measure = 0.95;
    no_convergence = 0;
    auto ssd = [&]() { return f_S_Spatial_Exp_4p(y, n); };
    for (int restart = 0; restart < 10; ++restart) {
        theta1 = 5 * ran3(&seed);
        theta0 = 2 * ran3(&seed);
        tau = mean * (0.5 + 1.5 * ran3(&seed));
        M = Mhat * (0.5 + 1.5 * ran3(&seed));
        int iter = 0;
        if (measure > tol) {
            for (;;) {
                double S = ssd();
                // theta1 first: a downward trial below theta0 takes it along.
                if (s1 < tol) {
                    s1 = 0;
                } else {
                    // c0 is kept too because the downward trial can move both sizes: from theta0 =
                    // 1.5, theta1 = 2 and s1 = 0.95, theta1 becomes 1.05 and pulls theta0 down to
                    // 1.05. A failed trial has to restore the pair.
                    const double c0 = theta0, c1 = theta1;
                    theta1 = c1 + s1;
                    double v = ssd();
                    if (v < S) {
                        S = v;
                    } else {
                        theta0 = c0;
                        theta1 = c1 - s1;
                        if (theta1 < theta0) theta0 = theta1;
                        v = ssd();
                        if (v < S) {
                            S = v;
                        } else {
                            theta0 = c0;
                            theta1 = c1;
                        }
                    }
                    if (theta1 == c1) s1 *= 0.5;
                }
                double* stp[3] = {&sT, &sM, &s0};
                double* par[3] = {&tau, &M, &theta0};
                for (int p = 0; p < 3; ++p) {
                    double& st = *stp[p];
                    if (st < tol) {
                        st = 0;
                        continue;
                    }
                    if (!move(*par[p], st, S, ssd)) st *= 0.5;
                }
                measure = std::max({sT, s1, s0 / 10, sM / 20});
                // Tested after the sweep, so a search that is entered makes one sweep even when
                // steps is 0. iter stays one behind the number of sweeps, hence iter + 1 in the
                // message.
                if (iter + 1 >= steps || measure <= tol) break;
                ++iter;
            }
        }
        final_ssd = ssd();
        if (final_ssd < best) {
            best = final_ssd;
            b0 = theta0;
            b1 = theta1;
            bt = tau;
            bM = M;
        }
        if (measure > tol) {
            if (_AOS_ && _AOS_->good())
                *_AOS_ << "\t\tno convergence after " << iter + 1 << " steps (#=" << measure
                       << ")\n";
            no_convergence = 1;
        }
    }
    theta0 = b0;
    theta1 = b1;
    tau = bt;
    M = bM;
    final_ssd = best;
    return measure <= tol && std::isfinite(best) ? 1 : 0;
}

void mismatchSpatialExpansion::solve_least_square_spatial_expansion_3_par(std::ostream& out) {
    clear_results();
    for (double& q : M_quantiles) q = -1;
    failed = 0;
    const std::string eq(63, '=');
    out << "\n\n"
        << eq << "\n"
        << "Parameters of the spatial expansion assuming constant deme size\n"
        << eq << "\n\n";
    std::vector<double> y, e;
    // fit gets the addresses of the parameters, not their values, because the search it is handed
    // changes them. y and e are used only when it returns true.
    const bool fitted = fit(
        out, y, e,
        [&](const double* obs, int n) {
            return hook_jeeves_spatial_exp_3_par(obs, n, max_steps, tolerance);
        },
        "\nLeast-square procedure to fit expected to observed mismatch distribution\n"
        "did not converge after ",
        " steps\n\n", {{"Tau", &tau}, {"Theta", &theta1}, {"M", &M}},
        [&](int k) { return f_i_spatial_exp_3p(k); });
    if (!fitted) return;
    if (replicates <= 0)
        print_plain_table(out, y.data(), e.data(), 43);
    else
        make_bootstrap(Model::Spatial3, y.data(), e.data(), out);
}

void mismatchSpatialExpansion::solve_least_square_spatial_expansion_4_par(std::ostream& out) {
    clear_results();
    for (double& q : M_quantiles) q = -1;
    failed = 0;
    out << "\n\nParameters of the spatial expansion assuming different deme size before (theta0) "
           "and after (theta1) expansion\n"
        << std::string(109, '-') << "\n\n";
    std::vector<double> y, e;
    const bool fitted = fit(
        out, y, e,
        [&](const double* obs, int n) {
            return hook_jeeves_spatial_exp_4_par(obs, n, max_steps, tolerance);
        },
        "\nLeast square procedure to fit model mismatch distribution\n"
        "and observed distribution did not converge after ",
        "\nsteps\n\n", {{"Tau", &tau}, {"Theta0", &theta0}, {"Theta1", &theta1}, {"M", &M}},
        [&](int k) { return f_i_spatial_exp_4p(k); });
    // This form ends with the plain table whatever replicates holds; the constant-size fit alone
    // goes on to a bootstrap.
    if (fitted) print_plain_table(out, y.data(), e.data(), 43);
}
