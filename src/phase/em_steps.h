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
                 TPopHaploDB* restrict_db, int* loci, int compact, int starts, int max_iterations,
                 double epsilon, bool indexed);

// Whether a genotype enumeration of `bytes` (TPhenotype's model) fits
// enumeration_budget; otherwise a WARNING (114, from context) and a
// log line naming the limit and the zipper.
bool enumeration_fits(double bytes, const char* context);

// Clears every haplotype's inbreeding term, then adds f c / (f + p (1 - f))
// for each homozygous phenotype to its haplotype's term; returns their sum.
double inbreeding_terms(TPhenDB& db, TPopHaploDB& out, double f);
// Genotype and phenotype probabilities from the current frequencies.
void e_step(TPhenDB& db, bool model, double f);
// New frequencies from the probabilities of the last E-step: counts less
// the inbreeding terms over n - T (model on), over n otherwise.
void m_step(TPhenDB& db, TPopHaploDB& out, bool model, double n, double T);
// Records L unless it lies within `same` of a maximum already recorded.
void note_maximum(std::vector<double>& maxima, double L, double same = 1e-6);

// The best of an estimation's starts, and the distinct maxima of them all.
class BestStart {
public:
    BestStart();
    // Room for out's frequencies and the maxima of `starts` starts; false
    // when it cannot be had (the caller reports).
    bool reserve(const TPopHaploDB& out, int starts);
    // Remembers out's frequencies and f when L beats the best so far, and
    // notes L among the maxima.
    void consider(const TPopHaploDB& out, double L, double f = 0, double same = 1e-6);
    // The best start's frequencies back into out, when there was one.
    void restore(TPopHaploDB& out) const;
    double lnL() const { return lnL_; }
    // The best start's f, or `none` when no start beat the initial bound.
    double f_or(double none) const { return recorded_ ? f_ : none; }
    int maxima() const { return static_cast<int>(maxima_.size()); }

private:
    std::vector<double> freq_;
    std::vector<double> maxima_;
    double lnL_;
    double f_ = 0;
    bool recorded_ = false;
};

// Whether the estimations look haplotypes up (true, the program's setting).
// The tests of the fast genotype builds set it to false for the plain
// reference: the databases are then walked and every configuration is built
// whole.
extern bool& use_lookups;  // lives in phase_record (phase/phase_state.h)

// Budget of the genotype enumeration of a whole sample, in bytes:
// TPhenDB::kMaxEnumerationBytes; the tests lower it.
extern double& enumeration_budget;  // in phase_record

}  // namespace em_steps

#endif
