// The arithmetic of the scan for loci under selection that needs no
// project: the observed loci's heterozygosity between populations and the
// weighted mean F-statistics, the target of a simulated locus, the
// heterozygosity of a simulated locus and the tail counts of the batch line.
#ifndef PELLISTRAD_PROJECT_SELECTION_STATS_H
#define PELLISTRAD_PROJECT_SELECTION_STATS_H

#include <functional>
#include <vector>

#include "core/profile.h"

// FST or FCT of a locus the AMOVA could not define.
constexpr double kUndefinedFStat = -2.0;

// One observed locus as the locus-by-locus AMOVA and the heterozygosity
// over the structure leave it.
struct ObservedLocus {
    double fst;    // kUndefinedFStat when undefined
    double hetWP;  // mean expected heterozygosity within samples
    double fct;    // kUndefinedFStat when undefined
};

struct ObservedLoci {
    std::vector<double> fst;  // per locus
    std::vector<double> het;  // per locus: het BP, the locus's weight
    std::vector<double> fct;  // per locus, only with two or more groups
    double meanFST = 0.0;     // weighted means over the loci with a defined FST;
    double meanFCT = 0.0;     // 0 when no locus has weight
};

// Het BP = het WP / (1 - FST) is each locus's weight (1 when FST is 1 or
// undefined); the means are sum(weight x F) / sum(weight) over the loci
// with a defined FST (FCT: over those with a defined FCT, same divisor).
ObservedLoci weigh_observed_loci(const std::vector<ObservedLocus>& loci, bool grouped);

// Target heterozygosity H of a simulated locus and the theta per deme that
// gives it under the data type's mutation model.
struct SimulationTarget {
    double H;
    double theta;
};

// H drawn uniformly in [low, high] with one draw, and a second one for DNA
// and RFLP loci whose H is 0.5 or more (H then in [0.45, 0.5)); theta is
// divided by demes and, above cap, becomes 0.95 cap.
SimulationTarget simulation_target(TDataType type, double low, double high, double demes,
                                   double cap, const std::function<double()>& draw);

struct SimulatedHet {
    double between;  // het BP
    double within;   // het WP, 0 when FST is 0
};

// Het BP of a simulated locus: 0 (het WP too) when FST is 0, 1 when FST is
// 1 or undefined, else het WP / (1 - FST).
SimulatedHet simulated_het(double fst, double hetWP);

// Tested loci at or below each p-value level, below and above the mean FST,
// and the number with a computed p-value (below 2).
struct TailCounts {
    static constexpr int kLevels = 5;
    int lower[kLevels] = {0, 0, 0, 0, 0};
    int upper[kLevels] = {0, 0, 0, 0, 0};
    int computed = 0;
    void add(double meanFST, double fst, double p);
};

#endif
