// Variance components of the AMOVA designs with groups of populations, as
// functions of sums of squared deviations (SSD), degrees of freedom (df),
// mean squares (MSD = SSD / df) and the n coefficients of an unbalanced
// design, returning values. The observed analysis and every permutation
// test call the same functions.
//
// Levels: a among groups, b among populations within groups, c within
// populations (or among individuals within populations), d within
// individuals.
#ifndef PELLISTRAD_CORE_VARIANCE_COMPONENTS_H
#define PELLISTRAD_CORE_VARIANCE_COMPONENTS_H

namespace variance_components {

// n (populations within groups), n' and n'' (groups).
struct NCoefficients {
    double n;
    double n_prime;
    double n_second;
};

// Of a design of individuals, C gene copies: n = (C - R) / df_b,
// n' = A' / df_a, n'' = (C - S / C) / df_a, with R = sum over groups of
// (sum of N_p^2) / N_g, A' = sum of N_p^2 (C - N_g) / (C N_g) and S = sum
// of N_g^2.
NCoefficients of_individuals(double C, double R, double A_prime, double S, int df_a, int df_b);
// Of a design of gene copies, N of them: n = (N - R) / df_b,
// n' = (R - Q / N) / df_a, n'' = (N - S / N) / df_a, Q = sum of N_p^2.
NCoefficients of_gene_copies(double N, double R, double Q, double S, int df_a, int df_b);

// sigma2c among individuals within populations = (MSD_c - MSD_d) / 2: two
// gene copies per individual.
double among_individuals(double msd_c, double msd_d);
// sigma2b = (MSD_b - MSD_c) / n.
double among_populations(double msd_b, double msd_c, double n);
// sigma2a = (MSD_a - MSD_c - n' sigma2b) / n''.
double among_groups(double msd_a, double msd_c, double sigma2b, const NCoefficients& k);

// sigma2a written out from the SSDs, as the tests that move populations
// among groups compute it, with sigma2b = (MSD_b - MSD_c) / n put in. Two
// arrangements of the last term, one per design; each kept as it is, since
// the tests' P values and null distributions are relied on to the last
// digit:
//   of individuals: SSD_a / (df_a n'') - n' SSD_b / (df_b n n'')
//                   + SSD_c / (df_c n'') (n' / n - 1);
//   of gene copies: the same first two terms + SSD_c (n' - n) / (df_c n n'').
double among_groups_of_individuals(double ssd_a, double ssd_b, double ssd_c, int df_a, int df_b,
                                   int df_c, const NCoefficients& k);
double among_groups_of_gene_copies(double ssd_a, double ssd_b, double ssd_c, int df_a, int df_b,
                                   int df_c, const NCoefficients& k);

}  // namespace variance_components

#endif
