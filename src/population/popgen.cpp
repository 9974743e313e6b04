#include "population/popgen.h"

TAlleleDB PopGenetics::globalAllelicDB(1, 100, "Allele not found");
BnumMat PopGenetics::BMat;
