// One simulated locus of the scan for loci under selection, read straight
// from the genealogy: allele counts per sample into buffers kept between
// loci, the one-locus AMOVA FST and the mean within-sample expected
// heterozygosity, with the same definitions and order of summation as the
// samples read from the tree and run through the AMOVA engine.
#ifndef PELLISTRAD_PROJECT_SELECTION_FAST_H
#define PELLISTRAD_PROJECT_SELECTION_FAST_H

#include <vector>

#include "demography/genealgy.h"

class SelectionLocusReader {
public:
    // What the engine would do with one simulated locus.
    struct Setup {
        Mut_Type model = kMutInfAlleles;
        bool oneCharAlleles = true;  // infinite alleles without locus separator
        bool sizeDistance = false;   // stepwise: squared size differences
        bool dna = false;            // one SNP read as nucleotides
        bool twoState = false;       // one SNP read as 0/1
        double transitionWeight = 1, transversionWeight = 1;
        bool diploid = false;  // consecutive copies paired into individuals
        int design = 0;        // AMOVA design code (3..10)
        bool indivLevel = false;
        // Gene copies of each sample, in tip order.
        std::vector<int> sizes;
        // AMOVA order: the tip-order sample of each member, and the number
        // of members of each group (structure order).
        std::vector<int> members;
        std::vector<int> groupCounts;
    };

    // False when the setup has no fast form (the caller keeps the plain path).
    bool configure(const Setup& s);

    // FST of the one-locus AMOVA and hetWP of the last sprinkled genealogy.
    // False when the tips cannot be read here, or the engine would refuse
    // or report the locus: the caller then takes the plain path for it.
    bool evaluate(const TTree& tree, double& fst, double& hetWP);

private:
    Setup s_;
    int tips_ = 0;
    std::vector<int> first_;  // first tip of each tip-order sample
    // Scratch, sized at configure and grown only by a locus with more
    // distinct haplotypes than any before.
    std::vector<int> hapOfTip_;
    std::vector<int> hapKey_;              // per haplotype: its key (state or allele class)
    std::vector<int> hapState_;            // per haplotype: a state holding it
    std::vector<int> alleleOf_;            // per haplotype: allele index
    std::vector<int> alleleKey_;           // per allele: its class
    std::vector<double> counts_;           // member x haplotype
    std::vector<long long> alleleCounts_;  // member x allele
    std::vector<int> present_;             // member x haplotype: present haplotypes ascending
    std::vector<int> presentCount_;
    std::vector<double> ssdWithin_;
    std::vector<double> popMat_;  // member x member

    // Sums of the one-group designs: all pairs, within per copy, squared sizes.
    struct PopulationSums {
        double D = 0, ssdWP = 0, S2 = 0;
    };
    // Sums of the designs with groups, on the member x member matrix.
    struct GroupSums {
        double total = 0, S = 0, R = 0, Q = 0, Aprime = 0, W = 0, T = 0;
    };
    // Haplotypes and alleles of the tips, numbered by first appearance;
    // false when a tip cannot be read here.
    bool number_tips(const TTree& tree);
    // Haplotype and allele counts of every member and its haplotypes present.
    void count_members();
    // Size-weighted mean expected heterozygosity within the members.
    double mean_within_het() const;
    // FST of the one-locus AMOVA of the counted members; false when the
    // engine would refuse the locus.
    bool design_fst(double& fst);
    double size_of(int member) const;
    PopulationSums population_sums();
    GroupSums group_sums(double C);

    int allele_class(int state) const;
    double delta(int a, int b) const;
    double ssdwp(int m) const;
    double ssdap(int m, int q) const;
    double ssdwi() const;
};

#endif
