// Population statistics. For now only the process-wide allele database
// that the allele-frequency outputs fill; the population classes grow here.
#ifndef PELLISTRAD_POPULATION_POPGEN_H
#define PELLISTRAD_POPULATION_POPGEN_H

#include "model/alldb.h"

class PopGenetics {
public:
    // Pooled allele counts and per-sample frequencies of the outputs;
    // emptied before each project.
    static TAlleleDB globalAllelicDB;
};

#endif
