/*
 * Holds the arithmetic that needs only plain numbers. Observed loci are weighted and averaged;
 * simulated loci get a target before the tree is built and a heterozygosity after it has been
 * measured. Only TailCounts keeps anything between calls, adding up one p-value at a time.
 */
#include "project/selection_stats.h"

ObservedLoci weigh_observed_loci(const std::vector<ObservedLocus>& loci, bool grouped) {
    ObservedLoci out;
    out.fst.reserve(loci.size());
    out.het.reserve(loci.size());
    double W = 0.0, SF = 0.0, SC = 0.0;
    for (const ObservedLocus& l : loci) {
        const double fst = l.fst;
        // With hetWP 0.3 and FST 0.25 the weight is 0.3 / 0.75 = 0.4. The test for 1.0 keeps the
        // divisor from being zero.
        const double weight = (fst == 1.0 || fst == kUndefinedFStat) ? 1.0 : l.hetWP / (1.0 - fst);
        out.fst.push_back(fst);
        if (fst != kUndefinedFStat) {
            W += weight;
            SF += weight * fst;
        }
        out.het.push_back(weight);
        if (grouped) {
            out.fct.push_back(l.fct);
            if (l.fct != kUndefinedFStat) SC += weight * l.fct;
        }
    }
    out.meanFST = W != 0.0 ? SF / W : 0.0;
    out.meanFCT = W != 0.0 ? SC / W : 0.0;
    return out;
}

SimulationTarget simulation_target(TDataType type, double low, double high, double demes,
                                   double cap, const std::function<double()>& draw) {
    const double U = draw();
    double H = low + U * (high - low);
    double theta;
    if (type == MICROSAT) {
        theta = (1.0 / ((1.0 - H) * (1.0 - H)) - 1.0) / 2.0;
    } else if (type == DNA || type == RFLP) {
        // At H = 0.5 the divisor below would be zero, hence the second draw. H = 0.4 gives 0.4 /
        // 0.2 = 2 before the division by demes.
        if (H >= 0.5) H = 0.45 + 0.05 * draw();
        theta = H / (1.0 - 2.0 * H);
    } else {
        theta = 1.0 / (1.0 - H) - 1.0;
    }
    theta /= demes;
    if (theta > cap) theta = cap * 0.95;
    return {H, theta};
}

SimulatedHet simulated_het(double fst, double hetWP) {
    if (fst == 0.0) return {0.0, 0.0};
    if (fst == 1.0 || fst == kUndefinedFStat) return {1.0, hetWP};
    return {hetWP / (1.0 - fst), hetWP};
}

void TailCounts::add(double meanFST, double fst, double p) {
    static const double levels[kLevels] = {0.001, 0.005, 0.01, 0.025, 0.05};
    // The levels are cumulative: p = 0.008 counts at 0.01, 0.025 and 0.05. A locus whose FST
    // equals the mean enters neither tail.
    for (int t = 0; t < kLevels; ++t) {
        if (meanFST > fst && p <= levels[t]) ++lower[t];
        if (fst > meanFST && p <= levels[t]) ++upper[t];
    }
    if (p < 2.0) ++computed;
}
