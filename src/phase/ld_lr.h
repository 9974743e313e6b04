// Likelihood-ratio test of linkage disequilibrium between two loci of
// genotypes of unknown phase, on the EM, as functions of this folder over
// the sample.
#ifndef PELLISTRAD_PHASE_LD_LR_H
#define PELLISTRAD_PHASE_LD_LR_H

#include <iosfwd>

class Population;
class TPhenDB;
class settings;

// Every pair of loci of db: a line per pair, the histogram of linked
// loci and the table of significant pairs. PrecisionOnPValueLD, LDPValue
// and PrintFlagHistogramLD are the caller's again on return.
void calc_all_link_dis(Population& pop, std::fstream& out, TPhenDB const& db, settings& s,
                       int const& starts, long const& permutations, int const& maxIterations,
                       double const& epsilon);
// Permutation test of the pair {2, i, j}: the P value (also in LDPValue,
// its s.d. in PrecisionOnPValueLD); 1 for a monomorphic locus, 0 after
// error 118, -1000 when cancelled, NaN when not computed (no
// permutation asked, or the EM could not run).
double calc_link_dis_prob(Population& pop, int* loci, TPhenDB const& db, settings& s,
                          long& permutationsDone, double& statistic, double& lnLikelihoodLD,
                          double& lnLikelihoodLE, int const& starts, long const& permutations,
                          int const& maxIterations, double const& epsilon);
// The same with replicates drawn under equilibrium (recessive data).
double calc_link_dis_recess(Population& pop, int* loci, TPhenDB const& db, settings& s,
                            long& permutationsDone, double& statistic, double& lnLikelihoodLD,
                            double& lnLikelihoodLE, int const& starts, long const& permutations,
                            int const& maxIterations, double const& epsilon);

#endif
