#include "datatypes/popmic.h"

#include "core/settings.h"

PopulMicrosat::PopulMicrosat() {}

PopulMicrosat::PopulMicrosat(const Population& src) {
    if (&src != this) Population::operator=(src);
}

PopulMicrosat::~PopulMicrosat() {}

int PopulMicrosat::test_methods(settings& s) {
    recessiveAlleles = s.RecessiveAllelesEM;
    return 1;
}
