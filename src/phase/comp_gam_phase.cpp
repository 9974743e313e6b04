/*
 * Supplies bodies that do no work: both comparisons return 1 unconditionally, and the profile
 * likelihood returns at once.
 */
#include "phase/comp_gam_phase.h"

#include "population/popbase.h"

int TCompGamPhase::compare_phase(std::ostream&) { return 1; }

int TCompGamPhase::compare_hapl_freq(std::ostream&) { return 1; }

void get_profile_lHood(Population&, TPopHaplotype const&, int const&, TPhenDB const&, TPopHaploDB&,
                       MY_TArrayAsVector<double>) {}
