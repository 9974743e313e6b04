// Comparison of estimated gametic phases and haplotype frequencies. Both
// comparisons are empty: no estimate is compared with another, and the
// class keeps their place beside the estimators.
#ifndef PELLISTRAD_PHASE_COMP_GAM_PHASE_H
#define PELLISTRAD_PHASE_COMP_GAM_PHASE_H

#include <ostream>

#include "core/arrays.h"

class Population;
class TPhenDB;
class TPopHaploDB;
class TPopHaplotype;

class TCompGamPhase {
public:
    // Write nothing; 1.
    int compare_phase(std::ostream& out);
    int compare_hapl_freq(std::ostream& out);
};

// Profile likelihood of one haplotype's frequency in pop: empty, it changes
// nothing.
void get_profile_lHood(Population& pop, TPopHaplotype const& hapl, int const& locus,
                       TPhenDB const& db, TPopHaploDB& haplotypes,
                       MY_TArrayAsVector<double> values);

#endif
