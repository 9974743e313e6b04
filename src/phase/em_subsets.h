// EM haplotype frequencies of single loci and of pairs of loci, printed
// with their bootstrap standard deviations, and the plain EM estimator, as
// functions of this folder over the sample.
#ifndef PELLISTRAD_PHASE_EM_SUBSETS_H
#define PELLISTRAD_PHASE_EM_SUBSETS_H

#include <iosfwd>

class Population;
class TPhenDB;
class TPopHaploDB;
class settings;

// EM frequencies of the loci of the count-prefixed list (loci from 0),
// with bootstrap s.d.'s, printed as one table into out. An invalid list
// is an ERROR (118) and prints nothing; an EM that could not run prints
// "NA" as its log-likelihood and no table.
void calc_subset_hapl_freq(Population& pop, std::fstream& out, int const* loci, TPhenDB const& db,
                           settings& s, int const& starts, int const& bootstraps,
                           int const& maxIterations, double const& epsilon);
// calc_subset_hapl_freq for the pairs (0,1), (0,2), (1,2), (0,3) ... of
// the loci of db's first individual; stops once the run is cancelled.
void calc_all_pairs(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                    int const& starts, int const& bootstraps, int const& maxIterations,
                    double const& epsilon);
// calc_subset_hapl_freq for every locus in order; stops once cancelled.
void calc_all_sites(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                    int const& starts, int const& bootstraps, int const& maxIterations,
                    double const& epsilon);
// Plain EM without inbreeding or restriction (EpsilonValue of s is the
// threshold; epsilon is not read): frequencies of the best of `starts`
// starts into out, maxima := distinct maxima (0.001 apart). Returns the
// best log-likelihood; -1000 when cancelled; 0 when out of memory;
// kEMNotRun after an ERROR (an individual whose genotypes cannot be
// enumerated, or starts, iterations or EpsilonValue not positive).
double calc_ML_hapl_freq(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                         int const& compact, int const& starts, int const& maxIterations,
                         double const& epsilon);

#endif
