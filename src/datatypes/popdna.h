// Sample of DNA sequences: one character per site.
#ifndef PELLISTRAD_DATATYPES_POPDNA_H
#define PELLISTRAD_DATATYPES_POPDNA_H

#include "population/popgen.h"

class settings;

class PopulDNA : public PopGenetics {
public:
    double transition_weight;  // the sample's copy of TransitionWeight
    int num_transitions;
    int num_transversions;
    int num_substitutions;
    int num_indels;
    int num_transition_sites;
    int num_transversion_sites;
    int num_subst_sites;
    int num_indel_sites;
    int* site_transition;    // owned, one per site, or null
    int* site_transversion;  // owned, one per site, or null

    PopulDNA();
    // A typed copy of the sample's data, name and profile.
    explicit PopulDNA(const Population& src);
    PopulDNA(const PopulDNA&) = delete;
    PopulDNA& operator=(const PopulDNA&) = delete;
    ~PopulDNA() override;

    // The analyses that TaskNumber selects; until they are built every
    // requested value stays "not computed". Returns 1.
    int test_methods(settings& s) override;

private:
    void initialize_DNA();
};

#endif
