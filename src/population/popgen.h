// Population statistics. For now only the process-wide objects of the
// population classes; the classes themselves grow here.
#ifndef PELLISTRAD_POPULATION_POPGEN_H
#define PELLISTRAD_POPULATION_POPGEN_H

#include "core/bnum.h"
#include "model/alldb.h"

class PopGenetics {
public:
    // Pooled allele counts and per-sample frequencies of the outputs;
    // emptied before each project.
    static TAlleleDB globalAllelicDB;
    // Scaled Stirling numbers shared by the Ewens-sampling computations;
    // empty until they size it.
    static BnumMat BMat;
};

#endif
