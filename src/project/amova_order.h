// The order in which the project hands samples to the AMOVA engine.
#ifndef PELLISTRAD_PROJECT_AMOVA_ORDER_H
#define PELLISTRAD_PROJECT_AMOVA_ORDER_H

#include "amova/amova.h"

class Samples;
class Structure;

// Numbers the samples of set (sampleIndex): the members of st group by
// group, a sample listed twice keeping its first number, then the samples
// no group lists, in set order. Returns the groups as the engine reads
// them (without a structure writer).
AmovaStructure number_for_amova(Samples& set, const Structure& st);

#endif
