#include "datatypes/popdna.h"

#include "core/settings.h"

PopulDNA::PopulDNA() { initialize_DNA(); }
void PopulDNA::initialize_DNA() {
    site_transition = nullptr;
    site_transversion = nullptr;
}
PopulDNA::PopulDNA(const Population& src) {
    initialize_DNA(); Population::operator=(src); }
PopulDNA::~PopulDNA() {}
int PopulDNA::test_methods(settings&) { return 1; }
