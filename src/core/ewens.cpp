/*
 * Computes probabilities of the allele count K, and Fu's Fs, from rows of Stirling numbers held as
 * logarithms, since the numbers themselves overflow for large n. One of the row builders runs
 * first; the probability and tail functions then add j ln(theta) to each entry and sum the terms
 * relative to the largest. fu_fs joins the steps for Fs: the bound if one applies, otherwise a
 * fresh row and its two tails.
 */
#include "core/ewens.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/numeric.h"

namespace ewens {

std::vector<double> log_stirling_row(int n) {
    constexpr double kStep = 0x1p600;
    constexpr double kStepDown = 0x1p-600;
    constexpr double kLnStep = 415.88830833596718565;  // 600 ln 2
    std::vector<double> mant(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<int> step(static_cast<std::size_t>(n) + 1, 0);
    mant[0] = 1;  // |s(0, 0)|
    for (int m = 1; m <= n; ++m) {
        const double times = m - 1;
        // Downwards, because the row is updated in place and entry j needs entry j - 1 of the
        // previous row. From row 2 (1, 1), m = 3 gives 1 at j = 3, 1 + 2 * 1 = 3 at j = 2 and 2 at
        // j = 1.
        for (int j = m; j >= 1; --j) {
            double a = mant[j - 1];
            int ea = step[j - 1];
            double b = mant[j] * times;
            int eb = step[j];
            // Afterwards a is the nonzero term with the higher step, so b is the one to scale down
            // or drop.
            if (a == 0 || (b != 0 && eb > ea)) {
                std::swap(a, b);
                std::swap(ea, eb);
            }
            // A term 2^587 times smaller than the other is below the
            // rounding of the sum.
            if (b != 0 && ea - eb <= 1) a += ea == eb ? b : b * kStepDown;
            // One step is enough: both mantissas start below 2^600 and times is below 2^31, so the
            // sum stays far below 2^1200.
            if (a >= kStep) {
                a *= kStepDown;
                ++ea;
            }
            mant[j] = a;
            step[j] = ea;
        }
        // The 1 of row 0 may feed row 1 only; |s(m, 0)| is 0 for every later m.
        mant[0] = 0;
    }
    std::vector<double> row(static_cast<std::size_t>(n) + 1, -HUGE_VAL);
    for (int j = 1; j <= n; ++j) row[j] = std::log(mant[j]) + step[j] * kLnStep;
    return row;
}

namespace {

double log_add(double a, double b) {
    if (a < b) std::swap(a, b);
    // Also catches two infinite terms, whose difference would be NaN.
    if (b == -HUGE_VAL) return a;
    return a + std::log1p(std::exp(b - a));
}

}  // namespace

std::vector<double> log_scaled_stirling_row(int n, int k) {
    std::vector<double> row(static_cast<std::size_t>(k) + 1, -HUGE_VAL);
    // |s(m, j)| / m! = |s(m-1, j-1)| / (m-1)! / m + (m-1)/m |s(m-1, j)| / (m-1)!
    for (int m = 1; m <= n; ++m) {
        const double inv = -std::log(static_cast<double>(m));
        const double keep = std::log((m - 1.0) / m);
        // At j = m the previous row has no entry, so only the term from below counts: m = 2, j = 2
        // gives 0 - ln 2, which is ln(1/2!). k must be at least 1, as row[1] is written on every
        // pass.
        for (int j = std::min(m, k); j >= 2; --j) {
            const double from_below = row[j - 1] + inv;
            row[j] = j <= m - 1 ? log_add(from_below, row[j] + keep) : from_below;
        }
        row[1] = inv;
    }
    return row;
}

bool log_scaled_stirling_from_table(const double* table_row, int k, std::vector<double>& row) {
    for (int j = 1; j <= k; ++j) {
        const double b = table_row[j - 1];
        // Written as a negation so that NaN is refused too.
        if (!(b > 0 && std::isfinite(b))) return false;
        row[j] = std::log(b) - factln(j);
    }
    return true;
}

double log_sum_exp(const std::vector<double>& l, int first, int last) {
    // With the largest term taken out, every exponent is at most 0 and exp cannot overflow.
    double top = l[first];
    for (int j = first + 1; j <= last; ++j) top = std::max(top, l[j]);
    double sum = 0;
    for (int j = first; j <= last; ++j) sum += std::exp(l[j] - top);
    return top + std::log(sum);
}

double log_factor(int n, double theta) { return factln(n) + gammln(theta) - gammln(theta + n); }

double expected_k(double theta, int n) {
    if (theta <= 0) return 1;
    double e = 0;
    for (int i = 0; i < n; ++i) e += theta / (theta + i);
    return e;
}

namespace {

double as_probability(double p) {
    // NaN fails the comparison and becomes 0.
    if (!(p >= 0)) return 0;
    return p > 1 ? 1 : p;
}

}  // namespace

double prob_fewer_than(const std::vector<double>& scaled_row, int n, int k, double theta) {
    const int last = k - 1;
    // n! Gamma(theta) / Gamma(theta + n) * sum of |s(n, j)| / n! theta^j, in
    // logs: its factors overflow for large n.
    const double lt = std::log(theta);
    double top = -HUGE_VAL;
    for (int j = 1; j <= last; ++j) top = std::max(top, scaled_row[j] + j * lt);
    // Also the way out for k = 1, where no term is summed.
    if (!(top > -HUGE_VAL)) return 0;
    double sum = 0;
    for (int j = 1; j <= last; ++j) sum += std::exp(scaled_row[j] + j * lt - top);
    return as_probability(std::exp(log_factor(n, theta) + top + std::log(sum)));
}

double prob_exactly(const std::vector<double>& scaled_row, int n, int k, double theta) {
    if (!(scaled_row[k] > -HUGE_VAL)) return 0;
    return as_probability(std::exp(scaled_row[k] + log_factor(n, theta) + k * std::log(theta)));
}

double fs_of_tails(const std::vector<double>& log_stirling, int n, int k, double theta) {
    const double lt = std::log(theta);
    std::vector<double> l(static_cast<std::size_t>(n) + 1);
    for (int j = 1; j <= n; ++j) l[j] = log_stirling[j] + j * lt;
    return log_sum_exp(l, k, n) - log_sum_exp(l, 1, k - 1);
}

bool fs_bound(int n, int k, double theta, double& bound) {
    if (!(theta > 0) || theta > kMaxTheta || n < 1 || k <= 1) {
        bound = kFsLimit;
        return true;
    }
    if (k > n) {
        bound = -kFsLimit;
        return true;
    }
    return false;
}

double fu_fs(int n, int k, double theta) {
    double bound = 0;
    // Past this test 2 <= k <= n holds, so both tails have at least one term.
    if (fs_bound(n, k, theta, bound)) return bound;
    const double value = fs_of_tails(log_stirling_row(n), n, k, theta);
    return std::isfinite(value) ? value : std::nan("");
}

}  // namespace ewens
