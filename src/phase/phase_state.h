// The phase estimations' shared state: the Gibbs sampler's parameters and
// per-sample sizes, reached through the statics of TGamete,
// TGenotIndividual and TGenotSample, and the EM steps' two switches,
// reached as em_steps::use_lookups and em_steps::enumeration_budget.
#ifndef PELLISTRAD_PHASE_PHASE_STATE_H
#define PELLISTRAD_PHASE_PHASE_STATE_H

#include <vector>

#include "model/pheno.h"

struct PhaseRecord {
    int gameteLoci = 0;  // TGamete::numLoci
    double alpha = 0.1;
    double epsilon = 0.1;
    double gamma = 0;
    int winAroundHetSites = 5;
    int numLoci = 0;  // TGenotIndividual::numLoci
    bool compareSizes = false;
    std::vector<double>* siteWeight = nullptr;  // owned
    bool packedCounts = true;

    bool use_lookups = true;
    double enumeration_budget = TPhenDB::kMaxEnumerationBytes;

    // Frees the site weights and returns every field to its value at start.
    void reset();
};

extern PhaseRecord phase_record;

#endif
