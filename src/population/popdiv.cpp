// Diversity indices and theta estimators of one sample's haplotypes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ewens.h"
#include "core/neutrality.h"

#include "population/popgen.h"
#include "population/population_state.h"

namespace {

// A haplotype's frequency: its count over the sample size, or the count
// itself when it is already a frequency (below 1).
double entry_freq(int count, double n) {
    const double c = static_cast<double>(count);
    return c >= 1 ? c / n : c;
}

}  // namespace

double* PopGenetics::calc_F() {
    double s2 = 0;
    const double n = sampleSize;
    for (int i = 0; i < haplotypeEntries.count; ++i) {
        const PHaploDef* e = haplotypeEntries.data[i];
        if (!e) continue;
        const double p = entry_freq(e->count, n);
        s2 += p * p;
    }
    hapl_freq_sq_sum = s2;
    return &hapl_freq_sq_sum;
}

double* PopGenetics::calc_sample_homozygosity() {
    const double n = sampleSize;
    // A single gene copy has no diversity, although it is also "every copy
    // different".
    if (n <= 1) {
        homozygosity = 1;
        gene_diversity = 0;
    } else if (static_cast<double>(dataLineCount) == n) {
        homozygosity = 0;
        gene_diversity = 1;
    } else {
        calc_F();
        const double one_minus = haplotypeEntries.count > 0 ? 1 - hapl_freq_sq_sum : 1;
        const double h = n / (n - 1) * one_minus;
        if (h > 1) {
            gene_diversity = 1;
            homozygosity = 0;
        } else {
            gene_diversity = h;
            homozygosity = 1 - h;
        }
    }
    return &homozygosity;
}

double* PopGenetics::calc_sample_sd_heterozygosity() {
    const double n = sampleSize;
    double s2 = 0;
    double s3 = 0;
    for (int i = 0; i < haplotypeEntries.count; ++i) {
        const PHaploDef* e = haplotypeEntries.data[i];
        if (!e) continue;
        const double p = entry_freq(e->count, n);
        s2 += p * p;
        s3 += p * p * p;
    }
    hapl_freq_sq_sum = s2;
    if (n <= 1) {
        gene_diversity_sd = 0;
        return &gene_diversity_sd;
    }
    const double v = 2.0 / (n * (n - 1)) * (2.0 * (n - 2) * (s3 - s2 * s2) + s2 - s2 * s2);
    if (v >= 0) gene_diversity_sd = std::sqrt(v);
    return &gene_diversity_sd;
}

double* PopGenetics::calc_theta_S(int const& n, int const& S) {
    const neutrality::Estimate e = neutrality::theta_S(n, S);
    theta_S = e.value;
    theta_S_sd = e.sd;
    return &theta_S;
}

double* PopGenetics::calc_theta_pi(double const& pi) {
    const neutrality::Estimate e = neutrality::theta_pi(sampleSize, pi);
    theta_pi = e.value;
    theta_pi_sd = e.sd;
    return &theta_pi;
}

namespace {

// Largest single-precision value: a theta that cannot be computed.
constexpr double kNotComputable = 3.4028234663852886e38;
// Upper limit of an interval that cannot be computed.
constexpr double kNoUpperLimit = 1e8;
constexpr int kMaxSteps = 10000;

// F(theta) = 1/Hom - 1 under the stepwise model that the homozygosity
// estimator inverts.
double hom_F(double x) { return x * (1 + 2 * (x + 1) / ((x + 2) * (x + 3))); }

// Bisection of a monotone condition: `lower_moves(m)` true moves the lower
// end to m. Stops at width 1e-7, after kMaxSteps steps, or when the
// midpoint can no longer split the bracket; gives the last midpoint.
template <class Pred>
double bisect(double lo, double hi, Pred lower_moves) {
    double m = (lo + hi) / 2;
    for (int step = 0; step < kMaxSteps && std::fabs(hi - lo) > 1e-7; ++step) {
        m = (lo + hi) / 2;
        if (m == lo || m == hi) break;
        if (lower_moves(m))
            lo = m;
        else
            hi = m;
    }
    return m;
}

}  // namespace

int PopGenetics::get_B_num_mat() {
    if (_B_num_exist) return 1;
    if (BMat.re_allocate_matrix(200, 80)) {
        _B_num_exist = 1;
        return 1;
    }
    _B_num_exist = 0;
    return 0;
}

// The table must hold row n and column k; grown to (n+10) x (k+10), bounded
// by the largest table. A failed enlargement frees it.
static bool ensure_bnum(int n, int k) {
    BnumMat& b = PopGenetics::BMat;
    if (PopGenetics::_B_num_exist && b.rows && b.nrows > n && b.ncols > k) return true;
    if (n < 1 || n > BnumMat::max_rows || k > BnumMat::max_cols) return false;
    const int rows = std::min(n + 10, static_cast<int>(BnumMat::max_rows));
    const int cols = std::min(std::max(k, 1) + 10, static_cast<int>(BnumMat::max_cols));
    if (PopGenetics::_B_num_exist && b.rows && b.nrows >= rows && b.ncols >= cols) return true;
    if (b.re_allocate_matrix(rows, cols) && b.rows) {
        PopGenetics::_B_num_exist = 1;
        return true;
    }
    PopGenetics::_B_num_exist = 0;
    return false;
}

namespace {

// The row of log_stirling_row below, for the (n, k) it was built for.
struct StirlingRowCache {
    std::vector<double> row;
    int n = 0;
    int k = 0;
};
StirlingRowCache stirling_row_cache;

}  // namespace

void reset_population_state() { stirling_row_cache = StirlingRowCache(); }

// ln(|s(n, j)| / n!) for j = 1 .. k (index j), kept for the last n asked.
// Taken from the table while its entries are finite; for large n and j the
// scaled numbers overflow a double, and the row is then built by the
// recurrence in logs.
static const std::vector<double>* log_stirling_row(int n, int k) {
    StirlingRowCache& c = stirling_row_cache;
    if (n == c.n && k <= c.k) return &c.row;
    if (!ensure_bnum(n, k)) return nullptr;
    c.row.assign(static_cast<std::size_t>(k) + 1, -HUGE_VAL);
    if (!ewens::log_scaled_stirling_from_table(PopGenetics::BMat.rows[n - 1], k, c.row))
        c.row = ewens::log_scaled_stirling_row(n, k);
    c.n = n;
    c.k = k;
    return &c.row;
}

double PopGenetics::k_est(double const& theta, int const& n) {
    exp_num_alleles = 0;
    if (theta <= 0) {
        exp_num_alleles = 1;
        return 1;
    }
    if (n <= 0) return 0;
    exp_num_alleles = ewens::expected_k(theta, n);
    return exp_num_alleles;
}

double PopGenetics::proba_less_than_k(int const& k, int const& n, double const& theta) {
    if (theta > ewens::kMaxTheta) return 0;
    if (n < 1 || k <= 1) return 0;
    if (k > n) return 1;
    if (theta <= 0) return 1;  // one allele for sure, and 1 < k
    const std::vector<double>* row = log_stirling_row(n, k);
    if (!row) return 0;
    return ewens::prob_fewer_than(*row, n, k, theta);
}

double PopGenetics::proba_exactly_k(int const& k, int const& n, double const& theta) {
    if (theta <= 0 || theta > ewens::kMaxTheta) return theta <= 0 && k == 1 ? 1 : 0;
    // k = n (all copies different) has a probability like any other count.
    if (k < 1 || k > n) return 0;
    const std::vector<double>* row = log_stirling_row(n, k);
    if (!row) return 0;
    return ewens::prob_exactly(*row, n, k, theta);
}

double* PopGenetics::calc_theta_k(int const& n, int const& k, double const& alpha) {
    if (k < 2) {
        theta_k = theta_k_low = theta_k_high = 0;
        return &theta_k;
    }
    if (k >= n) {
        // Every copy different: E[k] reaches n only at an infinite theta.
        theta_k = kNotComputable;
        theta_k_low = 0;
        theta_k_high = kNoUpperLimit;
        return &theta_k;
    }
    const double kk = k;
    double lo = 0.1;
    for (int i = 0; i < kMaxSteps && ewens::expected_k(lo, n) > kk; ++i) lo /= 10;
    double hi = 10;
    for (int i = 0; i < kMaxSteps && ewens::expected_k(hi, n) < kk; ++i) hi *= 10;
    theta_k = bisect(lo, hi, [&](double m) {
        exp_num_alleles = m <= 0 ? 1 : ewens::expected_k(m, n);
        return exp_num_alleles <= kk;
    });

    const bool too_big = n >= BnumMat::max_rows || k >= BnumMat::max_cols;
    if (too_big || !ensure_bnum(n, k)) {
        theta_k_low = 0;
        theta_k_high = kNoUpperLimit;
        return &theta_k;
    }

    const double half = alpha / 2;
    auto p_less = [&](double t) { return t > ewens::kMaxTheta ? 0.0 : proba_less_than_k(k, n, t); };
    auto p_at_most = [&](double t) { return p_less(t) + proba_exactly_k(k, n, t); };

    double L = theta_k;
    for (int i = 0; i < kMaxSteps && p_less(L) < half; ++i) L /= 3;
    double U = theta_k;
    for (int i = 0; i < kMaxSteps && p_less(U) > half; ++i) U *= 3;
    theta_k_high = bisect(L, U, [&](double m) { return p_less(m) > half; });

    L = theta_k;
    for (int i = 0; i < kMaxSteps && p_at_most(L) < 1 - half; ++i) L /= 3;
    U = theta_k;
    for (int i = 0; i < kMaxSteps && p_at_most(U) > 1 - half; ++i) U *= 3;
    theta_k_low = bisect(L, U, [&](double m) { return !(p_at_most(m) <= 1 - half); });
    return &theta_k;
}

namespace {

// Solves F(t) = 1/hom - 1 by false position; 0 < hom < 1.
double solve_theta_hom(double hom) {
    const double g = 1 / hom - 1;
    double x_hi = g + 1;
    double x_lo = g > 1 ? g - 1 : 0.001;
    double f_hi = hom_F(x_hi);
    double f_lo = hom_F(x_lo);
    double t = x_hi;
    for (int i = 0; i < 1000; ++i) {
        if (f_hi == f_lo) break;
        t = x_hi - (f_hi - g) * (x_hi - x_lo) / (f_hi - f_lo);
        const double ft = hom_F(t);
        const double d = ft - g;
        if (d > 0) {
            x_hi = t;
            f_hi = ft;
        } else {
            x_lo = t;
            f_lo = ft;
        }
        if (std::fabs(d) <= 1e-7) break;
    }
    return t;
}

// s.d. of theta(H) at t from the s.d. of the gene diversity.
double theta_hom_sd(double t, double hom, double sd_h) {
    const double a = (t + 2) * (t + 3);
    const double sd =
        sd_h * a * a / ((t + 1) * hom * hom * ((t + 2) * (t + 3) * (t + 4) + 10 * (t + 2) + 4));
    return std::isfinite(sd) ? sd : kNotComputable;
}

}  // namespace

double* PopGenetics::calc_theta_Hom() {
    if (static_cast<double>(dataLineCount) == sampleSize) {
        theta_H = kNotComputable;
        return &theta_H;
    }
    const double hom = *calc_sample_homozygosity();
    if (hom == 1) {
        theta_H = theta_H_sd = 0;
        return &theta_H;
    }
    if (hom <= 0) {
        theta_H = theta_H_sd = kNotComputable;
        return &theta_H;
    }
    const double t = solve_theta_hom(hom);
    if (!std::isfinite(t)) {
        theta_H = theta_H_sd = kNotComputable;
        return &theta_H;
    }
    theta_H = t;
    theta_H_sd = theta_hom_sd(t, hom, *calc_sample_sd_heterozygosity());
    return &theta_H;
}

bool ensure_bnum_table(int n, int k) { return ensure_bnum(n, k); }

// The list forms read the classes' counts: a count of 1 or more is a number
// of gene copies, a smaller one already a frequency. Whole counts are summed
// as integers, so that two lists with the same squared counts give the very
// same value (the Ewens-Watterson test counts ties).
double PopGenetics::calc_F(THaplFreqList const& list) {
    if (list.count == 0) {
        ew_obs_F = std::nan("");
        return ew_obs_F;
    }
    const double n = sampleSize;
    double whole = 0;
    double freq = 0;
    for (int i = 0; i < list.count; ++i) {
        const AHaplFreq* f = list.data[i];
        if (!f) continue;
        if (f->count >= 1)
            whole += f->count * f->count;
        else
            freq += f->count * f->count;
    }
    ew_obs_F = whole / (n * n) + freq;
    return ew_obs_F;
}

double PopGenetics::calc_sample_homozygosity(THaplFreqList const& list) {
    const double n = sampleSize;
    // As for the sample: a single copy has no diversity.
    if (n <= 1) return 1;
    if (static_cast<double>(list.count) == n) return 0;
    const double h = n / (n - 1) * (1 - calc_F(list));
    return h > 1 ? 0 : 1 - h;
}

double PopGenetics::calc_theta_Hom(THaplFreqList const& list) {
    const double n = sampleSize;
    if (static_cast<double>(list.count) == n) return kNotComputable;
    if (n <= 1) {
        theta_H = theta_H_sd = 0;
        return theta_H;
    }
    const double h = n / (n - 1) * (1 - calc_F(list));
    const double hom = 1 - h;
    if (h > 1 || hom <= 0) {
        theta_H = theta_H_sd = kNotComputable;
        return theta_H;
    }
    if (h == 0) {
        theta_H = theta_H_sd = 0;
        return theta_H;
    }
    const double t = solve_theta_hom(hom);
    if (!std::isfinite(t)) {
        theta_H = theta_H_sd = kNotComputable;
        return theta_H;
    }
    theta_H = t;
    theta_H_sd = theta_hom_sd(t, hom, *calc_sample_sd_heterozygosity());
    return theta_H;
}
