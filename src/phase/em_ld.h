// Pairwise likelihood-ratio tests of linkage disequilibrium on the EM that
// select the loci linked to many others, as functions of this folder over
// the sample. No analysis runs them.
#ifndef PELLISTRAD_PHASE_EM_LD_H
#define PELLISTRAD_PHASE_EM_LD_H

class PopGenetics;
class Population;
class TPhenDB;
class settings;

// Flags (one per locus) := 1 for the loci whose share of the loci they
// are linked to at level alpha exceeds phi.
void calc_all_pairwise_LDs(Population& pop, TPhenDB const& db, settings& s, int* flags,
                           double const& alpha, double const& phi, int const& starts,
                           long const& permutations, int const& maxIterations,
                           double const& epsilon);
// Permutation P value of the pair {2, i, j} (also in LDPValue, s.d. 0):
// 1 for a monomorphic locus, 0 after error 118, -1000 when cancelled
// (cancelled := 0), NaN when not computed.
double calc_pairwise_LD(Population& pop, int* loci, TPhenDB const& db, settings& s, long& cancelled,
                        double& unused, double& lnLikelihoodLD, double& lnLikelihoodLE,
                        int const& starts, long const& permutations, int const& maxIterations,
                        double const& epsilon);
// Loci in linkage disequilibrium with more than a share phi of the loci
// (level alpha) flagged 1 in flags, one int per locus.
void select_loci_in_LD(PopGenetics& pop, double alpha, double phi, int* flags);

#endif
