// Steps that the EM estimators of haplotype frequencies share (defined in
// phase/beyond_em.cpp): the preparation of the genotype lists and one
// iteration's inbreeding terms, E-step and M-step.
#ifndef PELLISTRAD_PHASE_EM_STEPS_H
#define PELLISTRAD_PHASE_EM_STEPS_H

#include <vector>

class Population;
class settings;
class TPhenDB;
class TPopHaploDB;

namespace em_steps {

// What the preparation leaves: whether the starts may run, and otherwise
// the estimator's result (-1000 cancelled, kEMNotRun after an ERROR).
struct Prepared {
    bool run = false;
    double result = 0;
    double gene_copies = 0;  // the sample's size, or counted from db when it has none
    int individuals = 0;     // TPhenDB::nb_individuals of db
};

// Cancel check, refusal of starts, iterations or epsilon that cannot run,
// merging of identical phenotypes, genotype lists of every phenotype
// (restricted to extensions of restrict_db when given) into out, refusal of
// a phenotype without genotype (naming the individual), compaction.
Prepared prepare(Population& pop, TPhenDB& db, TPopHaploDB& out, settings& s, int& maxima,
                 TPopHaploDB* restrict_db, int* loci, int compact, int starts,
                 int max_iterations, double epsilon, bool indexed);

// Clears every haplotype's inbreeding term, then adds f c / (f + p (1 - f))
// for each homozygous phenotype to its haplotype's term; returns their sum.
double inbreeding_terms(TPhenDB& db, TPopHaploDB& out, double f);
// Genotype and phenotype probabilities from the current frequencies.
void e_step(TPhenDB& db, bool model, double f);
// New frequencies from the probabilities of the last E-step: counts less
// the inbreeding terms over n - T (model on), over n otherwise.
void m_step(TPhenDB& db, TPopHaploDB& out, bool model, double n, double T);
// Records L unless it lies within 1e-6 of a maximum already recorded.
void note_maximum(std::vector<double>& maxima, double L);

// Whether the estimations look haplotypes up (true, the program's setting).
// The tests of the fast genotype builds set it to false for the plain
// reference: the databases are then walked and every configuration is built
// whole.
extern bool use_lookups;

}  // namespace em_steps

#endif
