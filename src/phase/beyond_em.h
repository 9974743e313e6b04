// EM estimation of haplotype frequencies from genotypes of unknown phase
// (the estimator is a member of Population, the block a member of
// PopGenetics) and what its report shares with its tests.
#ifndef PELLISTRAD_PHASE_BEYOND_EM_H
#define PELLISTRAD_PHASE_BEYOND_EM_H

#include <string>

class settings;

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
