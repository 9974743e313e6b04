#include "datatypes/popsta.h"

#include "core/settings.h"

PopulStandard::PopulStandard() {}
PopulStandard::PopulStandard(const Population& src) { Population::operator=(src); }
PopulStandard::~PopulStandard() {}
int PopulStandard::test_methods(settings&) { return 1; }
