// Diversity indices and theta estimators of one sample's haplotypes.
#include <cmath>

#include "population/popgen.h"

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
    if (static_cast<double>(dataLineCount) == n) {
        homozygosity = 0;
        gene_diversity = 1;
    } else if (n <= 1) {
        homozygosity = 1;
        gene_diversity = 0;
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
    double a1 = 0;
    double a2 = 0;
    for (int i = 1; i < n; ++i) {
        a1 += 1.0 / i;
        a2 += 1.0 / (static_cast<double>(i) * i);
    }
    if (n > 1 && a1 > 0) {
        const double s = S;
        theta_S = s / a1;
        theta_S_sd = std::sqrt((s * a1 * a1 + a2 * s * s) / (a1 * a1 * (a1 * a1 + a2)));
    } else {
        theta_S = 0;
        theta_S_sd = 0;
    }
    return &theta_S;
}

double* PopGenetics::calc_theta_pi(double const& pi) {
    const double n = sampleSize;
    if (n >= 2) {
        theta_pi = pi;
        const double v = pi * (n + 1) / (3 * (n - 1)) +
                         pi * pi * 2 * (n * n + n + 3) / (9 * n * (n - 1));
        theta_pi_sd = v > 0 ? std::sqrt(v) : 0;
    } else {
        theta_pi = 0;
        theta_pi_sd = 0;
    }
    return &theta_pi;
}
