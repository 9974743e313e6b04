// The gametic phase estimations of one sample, as functions of this folder
// over the sample.
#ifndef PELLISTRAD_PHASE_PHASE_ESTIMATION_H
#define PELLISTRAD_PHASE_PHASE_ESTIMATION_H

class PopGenetics;
class settings;

// Gibbs-sampled gametic phases of the individuals of pop, with their report
// and phase files: 0 when the run was cancelled, else 1 (also when the
// settings or the sizes were refused, with an ERROR and no report).
int comp_gam_phase_Gibbs(PopGenetics& pop, settings& s);

// EM haplotype and phase estimation (conventional and zipper) of pop with
// its report: 1 when done (also when a setting or the data was refused,
// with an ERROR and "NA" values), -1000 when cancelled, 0 when the
// zipper's working objects cannot be allocated.
int comp_gam_phase_EM(PopGenetics& pop, settings& s);

#endif
