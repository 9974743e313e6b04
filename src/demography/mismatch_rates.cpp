// The fitter without a sample, and the global results file that it opens.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include <algorithm>

#include "core/errors.h"
#include "core/lineappend.h"
#include "core/resfile.h"
#include "core/run_outputs.h"
#include "demography/mismatchfit.h"

// Fits a sudden expansion to a mismatch distribution when two to four rate classes are mixed.
// solve_least_square normalises the input, builds the mixed table in h_tables[3] and runs
// hook_jeeves, whose trials go through f_S2Rate and rate_mixture and so read that table. The
// values being fitted are the fields theta0, theta1 and tau, which the search and the plot change
// in place. The constructor without a sample also makes the global results file with this header
// and, where it can, appends its notes there.
const char* const ann_missmatch::kGlobalResultsHeader =
    "Data file\tTau\tC.I. Tau\tTheta1\tC.I. Theta1\tTheta0\tC.I. Theta0\tP-value\tSignif. "
    "5%\tTau (R-H)\tTheta1 (R-H)\tTheta0 (R-H)\n";

// False means either that the name could not be created, which includes a file already being
// there, or that the header was not written whole. The result does not tell which.
bool ann_missmatch::create_global_results_file(const char* path) {
    // Exclusive creation: an existing file, or a link planted under the
    // name, is left alone, and of processes starting together one writes.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    const bool ok = write_whole(fd, kGlobalResultsHeader, std::strlen(kGlobalResultsHeader));
    ::close(fd);
    return ok;
}

// Works on an empty observation without settings, so cancelled() is false for it. The header goes
// first: once the append stream had created the file, O_EXCL would refuse the name.
ann_missmatch::ann_missmatch() : ann_missmatch(MismatchObservation(), nullptr) {
    const char* path = kSpatialFitsFile;
    create_global_results_file(path);
    // A link at the name is the user's: its notes then go to the log.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec)) {
        std::unique_ptr<std::ofstream> notes(new std::ofstream);
        if (open_file_no_follow(*notes, path, std::ios::out | std::ios::app))
            progress = std::move(notes);
    }
}

// x is not used: the classes are taken to be consecutive.
double ann_missmatch::compute_raggedness_index(const double*, const double* y, int n) const {
    return raggedness_index(y, n);
}

double ann_missmatch::calc_mean_mssm(const double* x, const double* y, const int& n) const {
    double m = 0;
    for (int k = 0; k + 1 < n; ++k) m += x[k] * y[k];
    return m;
}

std::ostream& ann_missmatch::note_stream() { return progress ? *progress : *_AOS_; }

// Adds f_i_exp(k) * H[i][k] for k from i upwards and ends at the first f that is not above the
// threshold. With f = 0.2, 0.1, 0.000004 and a threshold of 5e-6 it takes two terms. A row outside
// the table gives 0.
double ann_missmatch::rate_mixture(int i, double threshold) {
    const Ex_HNum& t = h_tables[3];
    if (i < 0 || i >= t.rows()) return 0;
    const std::vector<double>& row = t.H[static_cast<std::size_t>(i)];
    double sum = 0;
    for (int k = i; k < static_cast<int>(row.size()); ++k) {
        const double f = f_i_exp(k);
        // Written as a negation so that a NaN from f_i_exp ends the sum as well.
        if (!(f > threshold)) break;
        sum += f * row[static_cast<std::size_t>(k)];
    }
    return sum < 0 ? 0 : sum;
}

double ann_missmatch::f_i_exp_2r(const int& i) { return rate_mixture(i, 0.00001); }

double ann_missmatch::f_S2Rate(const double* y, const int& n) {
    // Each class needs its own row. The constant returned here gives the search no smaller value
    // to find, so its trial moves are undone.
    if (h_tables[3].rows() < n) {
        note_stream() << "The H matrices are not big enough  " << std::flush;
        return 10;
    }
    double s = 0;
    for (int k = 0; k < n; ++k) {
        const double d = rate_mixture(k, 5e-6) - y[k];
        s += d * d;
    }
    return s;
}

int ann_missmatch::hook_jeeves(const double* y, const int& n, const int& steps, const double& tol) {
    std::ostream& out = note_stream();
    out << "Solving least squares ...\nStep:";
    const SearchEnd end = pattern_search(y, n, steps, tol, &ann_missmatch::f_S2Rate, &out);
    // Set when the step measure is still above the tolerance. Past this test the result can still
    // be 0, as end.converged also asks for a finite final_ssd.
    if (no_convergence) {
        out << " no convergence after " << end.completed << " steps\n";
        return 0;
    }
    out << "ok! " << end.completed << " steps done.";
    return end.converged ? 1 : 0;
}

// Tabulates the SSD on a grid of 20 * 20 * 20 = 8000 points, tau from 0.4 to 8 and both thetas
// from 0.05 to 1.
void ann_missmatch::plot_fS(const double* y, const int& n) {
    std::error_code ec;
    if (std::filesystem::is_symlink(kMismatchPlotFile, ec)) return;
    std::ofstream out(kMismatchPlotFile, std::ios::out | std::ios::trunc);
    const double t0 = theta0, t1 = theta1, t = tau;
    for (int i = 1; i <= 20; ++i) {
        out << "tau=\t" << 0.4 * i << "\n\n";
        for (int j = 1; j <= 20; ++j)
            for (int k = 1; k <= 20; ++k) {
                // All three are set anew for each point because f_SRod_Harp adjusts them: at
                // theta0 = 0.5 and theta1 = 0.05 it raises theta1 to 0.5. The printed thetas come
                // from the indices, so that row still shows 0.05.
                tau = 0.4 * i;
                theta0 = 0.05 * j;
                theta1 = 0.05 * k;
                const double ssd = f_SRod_Harp(y, n);
                out << 0.05 * j << "\t" << 0.05 * k << "\t" << ssd << "\n";
            }
    }
    // The grid ran through the live fields, so the values from before the call are put back.
    theta0 = t0;
    theta1 = t1;
    tau = t;
}

void ann_missmatch::make_xl_file(std::ostream& out, double* e, const int& n) {
    out << "Estimated parameters:\n"
        << "Tau=\t" << tau << "\nTheta0=\t" << theta0 << "\nTheta1=\t" << theta1 << "\n";
    // e must hold n values. The cutoff here is 0.00001 against 5e-6 in the search, so these can
    // differ slightly from the values that were fitted.
    for (int k = 0; k < n; ++k) e[k] = f_i_exp_2r(k);
}

double ann_missmatch::conj_grad(const double* a, double b, double c, double d, double e) {
    return a ? *a + b + c + d + e : 0;
}

// Returns how many leading terms reach the threshold; the rest of work_vectors[2] stays 0. With
// theta0 = theta1 = 1 and a threshold of 0.1, the terms 0.5, 0.25, 0.125, 0.0625 give 3.
int ann_missmatch::init_f_i_exp_vect(const double& threshold, const int& n) {
    const int terms = std::min(n, kWorkTerms);
    for (auto& v : work_vectors) v.assign(static_cast<std::size_t>(kWorkTerms) + 5, 0.0);
    if (terms <= 0) return 0;
    adjust_sudden();
    std::vector<double> e(static_cast<std::size_t>(terms)), scratch(3 * e.size());
    constant_size_freqs(theta0, terms, work_vectors[0].data());
    constant_size_freqs(theta1, terms, work_vectors[1].data());
    if (theta0 == theta1)
        constant_size_freqs(theta0, terms, e.data());
    else
        sudden_expansion_freqs(theta0, theta1, tau, terms, e.data(), scratch.data());
    int k = 0;
    for (; k < terms && e[static_cast<std::size_t>(k)] >= threshold; ++k)
        work_vectors[2][static_cast<std::size_t>(k)] = e[static_cast<std::size_t>(k)];
    if (k == terms) note_stream() << "Watterson vector too small" << std::flush;
    return k;
}

namespace {

void print_rate_parameters(std::ostream& out, const ann_missmatch& fit, double ssd) {
    out << "\t Tau:\t" << fit.tau << "\n\t Theta0:\t" << fit.theta0 << "\n\t Theta1:\t"
        << fit.theta1 << "\n\t SSD:\t" << ssd << "\n";
}

}  // namespace

int ann_missmatch::solve_least_square(std::istream& in, std::ostream& results, const int& k) {
    if (k < 2 || k > 4) {
        results << "Error in rate model: " << k << " rates\n";
        return 0;
    }
    std::vector<double> y;
    double v = 0, total = 0;
    while (in >> v) {
        y.push_back(v);
        total += v;
    }
    if (y.empty() || !(total > 0)) {
        results << "No mismatch distribution to fit\n";
        return 0;
    }
    // Counts and frequencies both serve as input, since the sum is brought to 1 here.
    for (double& f : y) f /= total;
    const int n = static_cast<int>(y.size());

    // With four rates the fourth table is the fourth class's as well as the
    // mixture's: it is put back after the fit, so that a call leaves its
    // inputs as they were and a second call gives the same fit.
    Ex_HNum fourth_class;
    if (k == 2) {
        results << "\nBuilding the two-rate matrix with:\n\t m1:\t" << rate_m1 << "\n\t m2:\t"
                << 1 - rate_m1 << "\n";
        if (!h_tables[3].create(h_tables[0], h_tables[1], rate_m1, results)) return 0;
    } else if (k == 3) {
        const double m3 = 1 - rate_m1 - rate_m2;
        results << "\nBuilding the three-rate matrix with:\n\t m1:\t" << rate_m1 << "\n\t m2:\t"
                << rate_m2 << "\n\t m3:\t" << m3 << "\n";
        if (!h_tables[3].create(h_tables[0], h_tables[1], h_tables[2], rate_m1, rate_m2, m3,
                                results))
            return 0;
    } else {
        // The last share is what the others leave: 0.4, 0.3 and 0.2 give 0.1.
        const double m4 = 1 - rate_m1 - rate_m2 - rate_m3;
        results << "\nBuilding the four-rate matrix with:\n\t m1:\t" << rate_m1 << "\n\t m2:\t"
                << rate_m2 << "\n\t m3:\t" << rate_m3 << "\n\t m4:\t" << m4 << "\n";
        Ex_HNum mixed;
        // Built apart because h_tables[3] is one of the inputs; a failed create returns before the
        // swaps, with that table still in place.
        if (!mixed.create(h_tables[0], h_tables[1], h_tables[2], h_tables[3], rate_m1, rate_m2,
                          rate_m3, m4, results))
            return 0;
        fourth_class.H.swap(h_tables[3].H);
        h_tables[3].H.swap(mixed.H);
    }
    results << "We used the " << k << "-rate model\n";
    results << "Initial parameter values:\n";
    print_rate_parameters(results, *this, f_S2Rate(y.data(), n));
    const int converged = hook_jeeves(y.data(), n, max_steps, tolerance);
    results << "After estimation:\n";
    print_rate_parameters(results, *this, final_ssd);
    std::vector<double> e(y.size());
    make_xl_file(results, e.data(), n);
    for (int j = 0; j < n; ++j)
        results << j << "\t" << y[static_cast<std::size_t>(j)] << "\t"
                << e[static_cast<std::size_t>(j)] << "\n";
    // Has to follow make_xl_file, which still reads the mixture through f_i_exp_2r.
    if (k == 4) h_tables[3].H.swap(fourth_class.H);
    return converged;
}
