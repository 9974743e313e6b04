// The Ewens sampling distribution of the number of alleles K among n gene
// copies at theta: rows of unsigned Stirling numbers of the first kind in
// logs, the probabilities of K, its expectation and Fu's Fs. Functions of
// counts that return values; the callers keep any cache and any message.
//
// Two Stirling rows live here, each with its own arithmetic, because each
// result is relied on to the last bit: the neutrality tests' row of
// ln |s(n, j)| (mantissas and exponents, every j) and the row of
// ln(|s(n, j)| / n!) of the probabilities of K (read from the scaled table,
// or by a recurrence in logs where that overflows).
#ifndef PELLISTRAD_CORE_EWENS_H
#define PELLISTRAD_CORE_EWENS_H

#include <vector>

namespace ewens {

// Largest single-precision value: the bound Fs takes when it is certain.
constexpr double kFsLimit = 3.4028234663852886e38;
// Above this theta the probabilities of K are taken as 0 and Fs as its bound.
constexpr double kMaxTheta = 10000;

// ln |s(n, j)| for j = 0 .. n (index j; -inf at j = 0), n >= 0. Exact to
// rounding for any n: the recurrence |s(m, j)| = |s(m-1, j-1)| + (m-1)
// |s(m-1, j)| runs on mantissas with an exponent in steps of 2^600.
std::vector<double> log_stirling_row(int n);

// ln(|s(n, j)| / n!) for j = 1 .. k (index j; -inf at 0), by the recurrence
// in logs: the form for n and j whose scaled table entries overflow.
std::vector<double> log_scaled_stirling_row(int n, int k);

// The same row from the scaled table's row n (entries B(n, j) = |s(n, j)|
// j! / n! for j = 1 .. k): ln B(n, j) - ln j!. False, and the row left
// unspecified, once an entry is not a positive finite number.
bool log_scaled_stirling_from_table(const double* table_row, int k, std::vector<double>& row);

// ln sum exp(l[j]) over j = first .. last (at least one term).
double log_sum_exp(const std::vector<double>& l, int first, int last);

// ln(n! Gamma(theta) / Gamma(theta + n)): the factor common to every
// P(K = j) = |s(n, j)| theta^j Gamma(theta) / Gamma(theta + n).
double log_factor(int n, double theta);

// E[K] = sum over i < n of theta / (theta + i); 1 for theta <= 0.
double expected_k(double theta, int n);

// P(K < k) from the scaled row (ln(|s(n, j)| / n!) for j = 1 .. k - 1),
// for 2 <= k <= n and 0 < theta <= kMaxTheta; clamped to [0, 1], 0 when
// not a number.
double prob_fewer_than(const std::vector<double>& scaled_row, int n, int k, double theta);

// P(K = k) from the scaled row (entry k), 1 <= k <= n, 0 < theta <=
// kMaxTheta; clamped to [0, 1], 0 when not a number or |s(n, k)| is 0.
double prob_exactly(const std::vector<double>& scaled_row, int n, int k, double theta);

// Fu's Fs = ln P(K >= k) - ln P(K < k) for 2 <= k <= n, from the row of
// ln |s(n, j)|: the Ewens normaliser cancels, and each tail is a sum of its
// own, never 1 minus the other (rounding noise once it is small).
double fs_of_tails(const std::vector<double>& log_stirling, int n, int k, double theta);

// Fu's Fs where it is only a bound and needs no Stirling row: +kFsLimit
// (k or more alleles for sure) for theta <= 0, theta > kMaxTheta, n < 1 or
// k <= 1; -kFsLimit (never k alleles) for k > n. False elsewhere.
bool fs_bound(int n, int k, double theta, double& bound);

// Fu's Fs of k alleles among n copies at theta: the bound, or the tails of
// log_stirling_row(n); NaN where the tails give no number.
double fu_fs(int n, int k, double theta);

}  // namespace ewens

#endif
