// The mutation models of simulated data, apart from the genealogy, so that
// the population statistics name them without including the simulators.
#ifndef PELLISTRAD_DEMOGRAPHY_MUT_TYPE_H
#define PELLISTRAD_DEMOGRAPHY_MUT_TYPE_H

// Mutation model of simulated data.
typedef int Mut_Type;
constexpr Mut_Type kMutStepwise = 0;    // root 0, +-1 per mutation
constexpr Mut_Type kMutTwoState = 1;    // root 0, 0 <-> 1
constexpr Mut_Type kMutDNA = 2;         // root uniform in 0..3; {0,1} {2,3} transitions
constexpr Mut_Type kMutInfAlleles = 3;  // every mutation a new allele

#endif
