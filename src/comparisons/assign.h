// Assignment test of individual genotypes: the log-likelihood of every
// diploid individual's multi-locus genotype in each sample of the set, from
// that sample's allele frequencies (EM estimates, one locus at a time) or,
// with a known phase, its haplotype frequencies. Written to the result
// document as one matrix per sample.
#ifndef PELLISTRAD_COMPARISONS_ASSIGN_H
#define PELLISTRAD_COMPARISONS_ASSIGN_H

#include <map>
#include <vector>

class settings;
class Samples;
class Population;
class TAllele;
class TPhenotype;
class TPopHaplotype;

// Distinct haplotypes of one sample with their relative frequencies (known
// phase), attached to the sample while the test runs.
struct AssignHaplos {
    std::map<std::vector<const TAllele*>, double> freq;
    double find(const TPopHaplotype& h, double missing) const;
};

class IndLikelihood {
public:
    double epsilon = 1e-10;  // replaced per compared sample before any use
    int width = 10;
    settings* sett = nullptr;    // not owned; gives the result stream
    Samples* samples = nullptr;  // not owned

    // The whole test; 1, or 0 when it could not start.
    int run();
    // Frequencies of every sample (per-population allele vectors of the
    // settings' allele database, or the samples' haplotype lists).
    void calc_alleles_freqs();
    // The rows of p's individuals.
    void likelihood_in_a_pop(Population* p);
    // Same as calc_alleles_freqs; the arguments are not used.
    void calc_alleles_freqs_without_one_individual(int const&, int const&);

    // ln L of one individual in the sample at position j of the set, after
    // calc_alleles_freqs; sets epsilon for that sample.
    double ln_likelihood(const TPhenotype& ind, int j);

    // Samples the test uses; an empty or unusable one is false (and left out
    // of every matrix). Filled by calc_alleles_freqs.
    std::vector<bool> usable;

private:
    std::vector<AssignHaplos> haplos_;  // one per sample while the test runs
    void compute_unknown_phase();
    void compute_known_phase();
    void leave_out(int i);
};

#endif
