// The set's FST under the project's structure, by one AMOVA on a matrix of
// its own, so that the project's matrix and haplotype list stay untouched.
#include "project/minimal_amova.h"

#include <memory>

#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

double minimalAMOVA(Samples& samples, Haplo_DB& list, Project& project) {
    auto scratch = std::make_unique<Project>();
    amova_results results;
    // The distances need the project's data type and alleles: the scratch
    // project starts from the project's profile and allele database.
    scratch->profile = project.profile;
    scratch->profile.aux = &scratch->settings;
    scratch->alleleDB = project.alleleDB;
    scratch->phenotypesConverted = project.phenotypesConverted;
    scratch->distanceMatrix.conventional = 1;
    const ::settings* run = samples.profile.aux ? samples.profile.aux : &project.settings;
    scratch->calc_dist_matrix(list, run->DistanceMethodAMOVA, run->GammaAValueAMOVA);

    // The analysis names its operands in the settings; the matrix is the
    // scratch project's, freed on return, so the caller's operands come back.
    ::settings& s = project.settings;
    Structure* const keptStructure = s.CurrentStructure;
    DistMat* const keptMatrix = s.CurrentDistanceMatrix;
    Haplo_DB* const keptList = s.CurrentHaplotypeList;
    s.CurrentHaplotypeList = &list;
    if (project.structure)
        project.AMOVA(scratch->distanceMatrix, list, samples, *project.structure, project.alleleDB,
                      &results);
    s.CurrentStructure = keptStructure;
    s.CurrentDistanceMatrix = keptMatrix;
    s.CurrentHaplotypeList = keptList;
    return results.FST;
}
