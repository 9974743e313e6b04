#include "datatypes/poprflp.h"

#include "core/settings.h"

PopulRFLP::PopulRFLP() {}
PopulRFLP::PopulRFLP(const Population& src) { Population::operator=(src); }
PopulRFLP::~PopulRFLP() {}
int PopulRFLP::test_methods(settings&) { return 1; }
