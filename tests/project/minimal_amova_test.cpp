// The set's FST by one AMOVA on a matrix computed from a given list.
#include <gtest/gtest.h>

#include <string>

#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/profile.h"
#include "project/minimal_amova.h"
#include "project/project.h"
#include "project/struct.h"
#include "samples/sample.h"

namespace {

using namespace test_support;

// A = {h0, h0, h0}, B = {h1, h1, h0}, d(h0, h1) = 1 (one site), N = 6.
// SSD_T = 8 pairs h0-h1 / 6 = 4/3; SSD_WP = (0 + 2/3) = 2/3 (B: 2 pairs / 3);
// SSD_AP = 2/3, df 1 and 4; n = (6 - 18/6) / 1 = 3; sigma2b = 1/6,
// sigma2a = (2/3 - 1/6) / 3 = 1/6; FST = 0.5.
// With B = {h1, h1, h1} the samples share nothing: sigma2b = 0, FST = 1.
TEST(MinimalAmova, FstOfTheSetUnderTheProjectStructure) {
    struct Case {
        const char* b;
        double fst;
    } cases[] = {{"h1 2\nh0 1\n", 0.5}, {"h1 3\n", 1.0}};
    for (const Case& c : cases) {
        ScratchDir scratch("minimal_amova");
        LogCapture log;
        const TDataType keptType = ProfileSettings::DataType;
        const std::string file = scratch.file("p.vxp");
        write_file(
            file,
            "[Profile]\nTitle=\"t\"\nNbSamples=2\nDataType=DNA\nGenotypicData=0\n"
            "LocusSeparator=NONE\nMissingData='?'\n[Data]\n"
            "[[HaplotypeDefinition]]\nHaplListName=\"l\"\nHaplList={\nh0 ACGT\nh1 ACGA\n}\n"
            "[[Samples]]\n"
            "SampleName=\"A\"\nSampleSize=3\nSampleData={\nh0 3\n}\n"
            "SampleName=\"B\"\nSampleSize=3\nSampleData={\n" +
                std::string(c.b) +
                "}\n"
                "[[Structure]]\nStructureName=\"s\"\nNbGroups=1\nGroup={\n\"A\"\n\"B\"\n}\n");
        Project p;
        test_support::ready_to_read(p, file);
        ASSERT_EQ(p.newOpen(), 1) << log.text();
        p.settings.TaskNumber = 512;
        p.settings.HaplAMOVA = 1;
        p.settings.ComputeDistanceMatrixAMOVA = 1;
        p.settings.NumPermutationsAMOVA = 0;
        ASSERT_EQ(p.make_run_possible(), 1) << log.text();
        const int keptDim = p.distanceMatrix.dim, keptHaplotypes = p.haplotypeList.num_haplotypes();
        // The operands the settings name before the call come back after it
        // (its matrix is freed with its scratch project).
        Structure other;
        Haplo_DB otherList;
        p.settings.CurrentStructure = &other;
        p.settings.CurrentDistanceMatrix = &p.distanceMatrix;
        p.settings.CurrentHaplotypeList = &otherList;
        EXPECT_DOUBLE_EQ(minimalAMOVA(*p.samples, p.haplotypeList, p), c.fst) << log.text();
        EXPECT_EQ(p.settings.CurrentStructure, &other);
        EXPECT_EQ(p.settings.CurrentDistanceMatrix, &p.distanceMatrix);
        EXPECT_EQ(p.settings.CurrentHaplotypeList, &otherList);
        // The project's own matrix and list are left as they were.
        EXPECT_EQ(p.distanceMatrix.dim, keptDim);
        EXPECT_EQ(p.haplotypeList.num_haplotypes(), keptHaplotypes);
        EXPECT_EQ(p.settings.TaskNumber, 512);

        // The project's own analysis gives the same FST and leaves its
        // operands named in the settings.
        ASSERT_EQ(p.calc_dist_matrix(p.haplotypeList, 0, 0.0), 1) << log.text();
        amova_results results;
        ASSERT_EQ(p.AMOVA(p.distanceMatrix, p.haplotypeList, *p.samples, *p.structure, p.alleleDB,
                          &results),
                  1)
            << log.text();
        EXPECT_DOUBLE_EQ(results.FST, c.fst);
        EXPECT_EQ(p.settings.CurrentSamples, p.samples);
        EXPECT_EQ(p.settings.CurrentStructure, p.structure);
        EXPECT_EQ(p.settings.CurrentDistanceMatrix, &p.distanceMatrix);
        EXPECT_EQ(p.settings.CurrentHaplotypeList, &p.haplotypeList);
        ProfileSettings::DataType = keptType;
    }
}

}  // namespace
