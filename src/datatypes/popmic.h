// Sample of microsatellite data: one allele size per locus.
#ifndef PELLISTRAD_DATATYPES_POPMIC_H
#define PELLISTRAD_DATATYPES_POPMIC_H

#include "population/popgen.h"

class settings;

class PopulMicrosat : public PopGenetics {
public:
    PopulMicrosat();
    // A typed copy of the sample's data, name and profile.
    explicit PopulMicrosat(const Population& src);
    PopulMicrosat(const PopulMicrosat&) = delete;
    PopulMicrosat& operator=(const PopulMicrosat&) = delete;
    ~PopulMicrosat() override;

    // The analyses that TaskNumber selects; until they are built every
    // requested value stays "not computed". Returns 1.
    int test_methods(settings& s) override;
};

#endif
