#include "datatypes/poprflp.h"

#include "core/settings.h"

PopulRFLP::PopulRFLP() {
    num_subst_sites = 0;
}

PopulRFLP::PopulRFLP(const Population& src) {
    num_subst_sites = 0;
    if (&src != this) Population::operator=(src);
}

PopulRFLP::~PopulRFLP() {}

int PopulRFLP::test_methods(settings& s) {
    recessiveAlleles = s.RecessiveAllelesEM;
    return 1;
}
