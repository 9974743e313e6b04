// EM estimators of haplotype frequencies under linkage equilibrium and with
// Hardy-Weinberg disequilibrium (members of Population, phase/em_le.cpp):
// what their tests reach besides the members.
#ifndef PELLISTRAD_PHASE_EM_LE_H
#define PELLISTRAD_PHASE_EM_LE_H

class TPopHaploDB;

namespace em_le {

// The inbreeding coefficient that solves S(f) = N, S(f) being the sum over
// the haplotypes of db of homo_count / (p + (1 - p) f), by a secant search
// from f (steps bounded below by -pmin / (1 - pmin), at most 100 of them).
// Returns f unchanged when the search finds no root.
double solve_inbreeding_secant(const TPopHaploDB& db, double f, double N, double pmin);

}  // namespace em_le

#endif
