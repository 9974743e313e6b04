#include "datatypes/popdna.h"

#include "core/settings.h"

PopulDNA::PopulDNA() { initialize_DNA(); }

PopulDNA::PopulDNA(const Population& src) {
    initialize_DNA();
    if (&src != this) Population::operator=(src);
}

PopulDNA::~PopulDNA() {
    delete[] site_transition;
    delete[] site_transversion;
}

void PopulDNA::initialize_DNA() {
    transition_weight = 1.0;
    num_transitions = 0;
    num_transversions = 0;
    num_substitutions = 0;
    num_indels = 0;
    num_transition_sites = 0;
    num_transversion_sites = 0;
    num_subst_sites = 0;
    num_indel_sites = 0;
    site_transition = nullptr;
    site_transversion = nullptr;
}

int PopulDNA::test_methods(settings& s) {
    recessiveAlleles = s.RecessiveAllelesEM;
    return 1;
}
