#include "datatypes/popmic.h"

#include "core/settings.h"

PopulMicrosat::PopulMicrosat() {}
PopulMicrosat::PopulMicrosat(const Population& src) { Population::operator=(src); }
PopulMicrosat::~PopulMicrosat() {}
int PopulMicrosat::test_methods(settings&) { return 1; }
