// Sample of RFLP haplotypes: one character per restriction site.
#ifndef PELLISTRAD_DATATYPES_POPRFLP_H
#define PELLISTRAD_DATATYPES_POPRFLP_H

#include "population/popgen.h"

class settings;

class PopulRFLP : public PopGenetics {
public:
    int num_subst_sites;  // polymorphic sites

    PopulRFLP();
    // A typed copy of the sample's data, name and profile.
    explicit PopulRFLP(const Population& src);
    PopulRFLP(const PopulRFLP&) = delete;
    PopulRFLP& operator=(const PopulRFLP&) = delete;
    ~PopulRFLP() override;

    // The analyses that TaskNumber selects; until they are built every
    // requested value stays "not computed". Returns 1.
    int test_methods(settings& s) override;
};

#endif
