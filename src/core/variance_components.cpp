/*
 * Computes the n coefficients of a grouped AMOVA and, from them and the mean squares or SSDs, the
 * components of levels a, b and c. The functions keep no state: the caller carries the
 * NCoefficients of its design into the group formulas.
 */
#include "core/variance_components.h"

namespace variance_components {

// Two groups of two populations of 10 copies give C = 40, R = 20, A' = 10, S = 800, so n = 20 / 2
// = 10, n' = 10 / 1 = 10 and n'' = (40 - 20) / 1 = 20.
NCoefficients of_individuals(double C, double R, double A_prime, double S, int df_a, int df_b) {
    return {(C - R) / df_b, A_prime / df_a, (C - S / C) / df_a};
}

NCoefficients of_gene_copies(double N, double R, double Q, double S, int df_a, int df_b) {
    return {(N - R) / df_b, (R - Q / N) / df_a, (N - S / N) / df_a};
}

double among_individuals(double msd_c, double msd_d) { return (msd_c - msd_d) / 2; }

double among_populations(double msd_b, double msd_c, double n) { return (msd_b - msd_c) / n; }

double among_groups(double msd_a, double msd_c, double sigma2b, const NCoefficients& k) {
    return (msd_a - msd_c - k.n_prime * sigma2b) / k.n_second;
}

double among_groups_of_individuals(double ssd_a, double ssd_b, double ssd_c, int df_a, int df_b,
                                   int df_c, const NCoefficients& k) {
    return ssd_a / (df_a * k.n_second) - k.n_prime * ssd_b / (df_b * k.n * k.n_second) +
           ssd_c / (df_c * k.n_second) * (k.n_prime / k.n - 1);
}

double among_groups_of_gene_copies(double ssd_a, double ssd_b, double ssd_c, int df_a, int df_b,
                                   int df_c, const NCoefficients& k) {
    // With n' equal to n, as in a balanced design, the last term is zero.
    return ssd_a / (df_a * k.n_second) - k.n_prime * ssd_b / (df_b * k.n * k.n_second) +
           ssd_c * (k.n_prime - k.n) / (df_c * k.n * k.n_second);
}

}  // namespace variance_components
