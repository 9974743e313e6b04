// EM estimation of haplotype frequencies from genotypes of unknown phase
// (the estimator is a member of Population, the block a member of
// PopGenetics) and what its report shares with its tests.
#ifndef PELLISTRAD_PHASE_BEYOND_EM_H
#define PELLISTRAD_PHASE_BEYOND_EM_H

#include <string>

class Population;
class TPhenDB;
class TPopHaploDB;
class settings;

// EM haplotype frequencies of unphased genotypes, as functions of this
// folder over the sample.
// Maximum-likelihood frequencies of the haplotypes of db into out, best
// of `starts` random starts: every compatible haplotype is left in out
// with the best start's frequency, maxima receives the number of
// distinct maxima and, when it was estimated, f the inbreeding
// coefficient. Returns the best log-likelihood; -1000 when cancelled; 0
// when out of memory; kEMNotRun (after an ERROR naming the individual or
// the value) when a phenotype's genotypes cannot be enumerated or the
// starts, iterations or epsilon are not positive.
double calc_ML_hapl_freq_hill95_LD(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s,
                                   int& maxima, int const& inbreedingModel, double& f,
                                   TPopHaploDB* restrictTo, int* loci, int const& compact,
                                   int const& starts, int const& maxIterations,
                                   double const& epsilon);
// The same with the candidate haplotypes looked up by walking the
// databases instead of through an index: the plain form of the fast one.
double calc_ML_hapl_freq_hill95_LD_linear(Population& pop, TPhenDB& db, TPopHaploDB& out,
                                          settings& s, int& maxima, int const& inbreedingModel,
                                          double& f, TPopHaploDB* restrictTo, int* loci,
                                          int const& compact, int const& starts,
                                          int const& maxIterations, double const& epsilon);
// Bootstrap standard deviations of the frequencies of estimate (left in
// their sum_sq): `bootstraps` samples of db's size drawn from them and
// re-estimated with NumInitCondBootstrapEM starts.
void calc_sd_hapl_freq(Population& pop, TPhenDB& db, TPopHaploDB& estimate, settings& s,
                       int const& initialConditions, int const& bootstraps,
                       int const& maxIterations, double const& epsilon);

namespace beyond_em {

// The settings the EM block reads, checked before it runs: a non-positive
// iteration limit or epsilon, a negative number of starts, bootstraps or
// orders, and for the zipper a window outside 1 .. loci, are refused with an
// ERROR naming the key. True when the block may run.
bool settings_usable(settings const& s, int loci);

// A log-likelihood as the report writes it: "%#.10g" (conventional) or
// "%.10g" (zipper); "NA" when the estimation did not run.
std::string format_lnl(double lnl, bool show_point);

}  // namespace beyond_em

#endif
