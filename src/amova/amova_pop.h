// Per-population work of the analysis of molecular variance: the haplotype
// counts rebuilt from a slice of the gene-copy vector, and the sums of
// distances within a population and between two of them, taken over
// present haplotypes with their counts (never over pairs of gene copies),
// so that a permutation costs the square of the distinct haplotypes. When
// the matrix is a table of alleles (a distance summed over loci) the sums
// come from the allele counts of each locus instead, kept up to date with
// the haplotype counts: a permutation then costs the copies it moves times
// the loci.
#ifndef PELLISTRAD_AMOVA_AMOVA_POP_H
#define PELLISTRAD_AMOVA_AMOVA_POP_H

#include <vector>

#include "model/dmat.h"
#include "population/popbase.h"

// The distance between haplotypes a and b as the sums use it (already a
// squared distance): the diagonal or off-diagonal value of a conventional
// matrix; otherwise the matrix element, an out-of-range number being
// logged and answered with the diagonal value.
inline double amova_delta(const DistMat& m, int a, int b) {
    if (m.conventional) return a == b ? m.diag_value : m.off_diag_value;
    if (m.allele_table) return m.table_distance(a, b);
    return m(a, b);
}

// Fresh zeroed count and present-haplotype vectors of s slots (s >= 0),
// with empty allele counts over the table of m when it has one; returns the
// count vector, null after a MEMORY report.
double* create_permutation_vectors(Population& p, int s, const DistMat* m = nullptr);

// Recounts the population from its slice of trunc(size) haplotype numbers,
// the present haplotypes listed in ascending order; with allele counts,
// these change by the haplotypes whose count changed, and the list follows
// no order. A number outside 0 .. slots - 1 is reported (MEMORY, which
// throws while a log is open) and not counted.
void set_up_vectors_after_permutation(Population& p, const int* slice, int haploListSize);

// presentHaplos again from the counts alone, ascending; no analysis calls it.
void set_up_vector_of_existing_haplotypes(Population& p);

// ssdWithin := sum over unordered pairs of its gene copies of the distance;
// ssdWithinPerCopy := that over the size (0 for an empty population).
double* compute_ssdwp(Population& p, const DistMat& m);
// compute_ssdwp, then the address of ssdWithinPerCopy.
double* ssdwp_div_freq(Population& p, const DistMat& m);
// Sum over pairs of gene copies, one from each population, of the distance.
double compute_ssdap(const Population& p, const Population& other, const DistMat& m);

// The list of gene copies the sample's own profile names: one count-1 entry
// per gamete for genotypic data, its haplotypes with their counts otherwise.
const PHaploList& gene_copy_list(const Population& p);

// Mean allele size per locus (loci of the first entry of the gene-copy
// list), each copy's size being its allele name read as a number plus 0.5,
// truncated; copies carrying the missing-data character are left out, and a
// locus without any size gets 0.
std::vector<double> mean_allele_sizes(const Population& p);

#endif
