// The mismatch distribution of a sample: pairs of gene copies counted by
// their number of differences, its moments and raggedness, the moment fit of
// the sudden-expansion model and the chi-square test of that fit.
#include <climits>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/messages.h"
#include "core/numeric.h"
#include "population/popgen.h"

namespace {

// Expected counts below this are beyond the last class of the fit.
constexpr double kLastClassFloor = 1e-5;
// Classes pooled until their expected count reaches this.
constexpr double kPoolFloor = 5;
// A distance beyond this is no number of differences.
constexpr double kLargestDistance = 1e8;

double log_add(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == -HUGE_VAL) return a;
    return a + std::log1p(std::exp(b - a));
}

}  // namespace

int mismatch_class(double d) {
    if (!(d > 0)) return 0;
    if (d >= kLargestDistance) return static_cast<int>(kLargestDistance);
    return static_cast<int>(d + 1e-9);
}

int PopGenetics::compute_mm_distr(std::fstream& /*out*/, settings& /*s*/) {
    delete[] mm_counts;
    mm_counts = nullptr;
    delete[] mm_freqs;
    mm_freqs = nullptr;
    mm_obs_mean = mm_obs_var = mm_theta0 = mm_tau = mm_raggedness = 0;
    mm_chi2 = 0;
    mm_chi2_P = -1;
    mm_chi2_df = 0;
    mm_max_class = 0;

    const int H = haplotypeEntries.count;
    if (H == 0) {
        E.error(ERROR, "PopGenetics::compute_mm_distr()", kMsgEmptyHaplotypeList);
        return 0;
    }
    if (entries_covered(H) < H) {
        E.error(ERROR, "PopGenetics::compute_mm_distr(ofstream ofs)", kMsgNoDistanceMatrix);
        return 0;
    }
    const PHaploDef* first = haplotypeEntries.data[0];
    if (!first || !first->hapl || first->hapl->definition.is_null()) return 0;

    // Classes of the pairs first: a distance may fall one class above the
    // truncated largest difference.
    int m = max_pairwise_diff > 0 ? max_pairwise_diff : 0;
    for (int i = 0; i < H; ++i) {
        const int ni = haplotypeEntries.data[i]->count;
        if (ni <= 0) continue;
        for (int j = 0; j <= i; ++j) {
            const int nj = haplotypeEntries.data[j]->count;
            if (nj <= 0 || (i == j && ni < 2)) continue;
            const double dij = entry_distance(i, j);
            if (!(dij >= 0) || dij >= kLargestDistance) return 0;
            const int c = mismatch_class(dij);
            if (c > m) m = c;
        }
    }
    max_pairwise_diff = m;
    if (m == 0) return 1;

    const int classes = 2 * m + 1;
    std::vector<double> pairs(static_cast<std::size_t>(classes), 0.0);
    for (int i = 0; i < H; ++i) {
        const double ni = haplotypeEntries.data[i]->count;
        if (ni <= 0) continue;
        for (int j = 0; j < i; ++j) {
            const double nj = haplotypeEntries.data[j]->count;
            if (nj > 0)
                pairs[static_cast<std::size_t>(mismatch_class(entry_distance(i, j)))] += ni * nj;
        }
        if (ni >= 2)
            pairs[static_cast<std::size_t>(mismatch_class(entry_distance(i, i)))] +=
                std::floor(ni * (ni - 1) / 2);
    }
    mm_counts = new int[static_cast<std::size_t>(classes)]();
    mm_freqs = new double[static_cast<std::size_t>(classes)]();
    for (int i = 0; i < classes; ++i) {
        const double c = pairs[static_cast<std::size_t>(i)];
        mm_counts[i] = c >= INT_MAX ? INT_MAX : static_cast<int>(c);
    }

    // Moments and raggedness over classes 0 .. m.
    double N = 0, S1 = 0, S2 = 0, rag = 0;
    for (int i = 0; i <= m; ++i) {
        const double c = mm_counts[i];
        N += c;
        S1 += i * c;
        S2 += static_cast<double>(i) * i * c;
        if (i > 0) rag += (c - mm_counts[i - 1]) * (c - mm_counts[i - 1]);
    }
    rag += static_cast<double>(mm_counts[m]) * mm_counts[m];
    mm_raggedness = N > 0 ? rag / (N * N) : rag;
    if (N > 0) {
        mm_obs_mean = S1 / N;
        mm_obs_var = N > 1 ? (S2 - S1 * S1 / N) / (N - 1) : 0;
        mm_theta0 = mm_obs_mean <= mm_obs_var ? std::sqrt(mm_obs_var - mm_obs_mean) : 0;
        mm_tau = mm_obs_mean >= mm_theta0 ? mm_obs_mean - mm_theta0 : 0;
    }

    // Expected counts of the moment fit, theta1 infinite:
    // E_i = N e^-tau (theta0/q)^i / q sum_{j<=i} (tau q/theta0)^j / j!,
    // the sum kept as a logarithm so that large tau does not overflow.
    const double theta0 = mm_theta0, tau = mm_tau, q = theta0 + 1;
    if (tau > 0) {
        if (theta0 > 0) {
            const double la = std::log(theta0 / q), lb = std::log(tau * q / theta0);
            const double base = std::log(N > 0 ? N : 1) - tau - std::log(q);
            double lsum = -HUGE_VAL;
            for (int i = 0; i < classes; ++i) {
                lsum = log_add(lsum, i * lb - factln(i));
                mm_freqs[i] = N > 0 ? std::exp(base + i * la + lsum) : 0;
                if (mm_freqs[i] > kLastClassFloor) mm_max_class = i;
            }
        }
    } else {
        for (int i = 0; i < classes; ++i) mm_freqs[i] = N * std::pow(theta0 / q, i) / q;
    }

    // Chi-square test after pooling the small classes from the left.
    const int L = mm_max_class;
    if (L == 0) {
        mm_chi2_P = 0;
        return 1;
    }
    std::vector<double> o(static_cast<std::size_t>(L + 1)), e(static_cast<std::size_t>(L + 1));
    for (int i = 0; i <= L; ++i) {
        o[static_cast<std::size_t>(i)] = mm_counts[i];
        e[static_cast<std::size_t>(i)] = mm_freqs[i];
    }
    int group = -1;
    for (int i = 0; i <= L; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (e[k] >= kPoolFloor) continue;
        if (group < 0) {
            group = i;
            continue;
        }
        const std::size_t g = static_cast<std::size_t>(group);
        e[g] += e[k];
        o[g] += o[k];
        e[k] = o[k] = 0;
        if (e[g] >= kPoolFloor) group = -1;
    }
    double chi2 = 0;
    int used = 0;
    for (int i = 0; i <= L; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (e[k] < kPoolFloor) continue;
        chi2 += (e[k] - o[k]) * (e[k] - o[k]) / e[k];
        ++used;
    }
    mm_chi2 = chi2;
    mm_chi2_df = used - 2;
    mm_chi2_P = mm_chi2_df > 0
                    ? Prob_of_chi_sq(static_cast<float>(mm_chi2_df), static_cast<float>(chi2))
                    : -1;
    return 1;
}
