#include "datatypes/popsta.h"

#include "core/settings.h"

PopulStandard::PopulStandard() {}

PopulStandard::PopulStandard(const Population& src) {
    if (&src != this) Population::operator=(src);
}

PopulStandard::~PopulStandard() {}

int PopulStandard::test_methods(settings& s) {
    recessiveAlleles = s.RecessiveAllelesEM;
    return 1;
}
