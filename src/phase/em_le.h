// EM estimators of haplotype frequencies under linkage equilibrium and with
// Hardy-Weinberg disequilibrium, as functions of this folder over the
// sample (no analysis runs them), and what their tests reach besides.
#ifndef PELLISTRAD_PHASE_EM_LE_H
#define PELLISTRAD_PHASE_EM_LE_H

class Population;
class TPhenDB;
class TPopHaploDB;
class settings;

// The EM's arguments and results, with haplotype frequencies that are
// products of allele frequencies (counted, less the inbreeding terms);
// f is not written. The allele frequencies stay in the alleles' exp_freq.
double calc_ML_hapl_freq_hill95_LE(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                   int& maxima, int const& inbreedingModel, double& f,
                                   TPopHaploDB* restrictTo, int* loci, int const& compact,
                                   int const& starts, int const& maxIterations,
                                   double const& epsilon);
// The same without a restriction.
double calc_ML_hapl_freq_HWD_LE(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                int& maxima, int const& inbreedingModel, double& f,
                                int const& compact, int const& starts, int const& maxIterations,
                                double const& epsilon);
// The EM whose estimated inbreeding coefficient solves its score
// equation at every iteration (it may fall below 0); f is not written,
// the coefficient is left in db.inbreeding_coeff.
double calc_ML_hapl_freq_HWD_LD(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                int& maxima, int const& inbreedingModel, double& f,
                                int const& compact, int const& starts, int const& maxIterations,
                                double const& epsilon);

namespace em_le {

// The inbreeding coefficient that solves S(f) = N, S(f) being the sum over
// the haplotypes of db of homo_count / (p + (1 - p) f), by a secant search
// from f (steps bounded below by -pmin / (1 - pmin), at most 100 of them).
// Returns f unchanged when the search finds no root.
double solve_inbreeding_secant(const TPopHaploDB& db, double f, double N, double pmin);

}  // namespace em_le

#endif
