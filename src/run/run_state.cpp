#include "run/run_state.h"

#include "core/profile.h"
#include "core/core_state.h"
#include "core/xml.h"
#include "datatypes/datatypes_state.h"
#include "demography/genealgy.h"
#include "model/alldb.h"
#include "phase/phase_state.h"
#include "population/popgen.h"
#include "population/population_state.h"
#include "project/project.h"

void reset_run_state() {
    // The project first: deleting it may still report or free alleles.
    delete PPP;
    PPP = nullptr;
    htmlOutput = true;

    reset_datatypes_state();
    reset_population_state();
    phase_record.reset();

    // The population statistics' shared data; BMat is a cache of constants
    // that a new filling overwrites.
    PopGenetics::globalAllelicDB.destroy();
    PopGenetics::globalSubstPolymSites.Reallocate(1);

    allele_record.reset();
    genealogy_record.reset();

    ProfileSettings::DataType = STANDARD;
    ProfileSettings::LocusSeparator = 0;

    reset_core_state();
}
