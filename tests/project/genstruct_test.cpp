// The structure-level analyses of a pass, run end to end on a tiny
// microsatellite project whose structure lists the samples out of file order.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/test_support.h"

namespace {

// One locus; pop1 = {10, 12}, pop2 = {14, 14}, pop3 = {10, 10}, listed in
// the structure as pop2, pop1, pop3 (labels 1, 2, 3).
std::string project(bool genotypic) {
    std::string p =
        "[Profile]\n  Title=\"gs\"\n  NbSamples=3\n  DataType=MICROSAT\n"
        "  LocusSeparator=WHITESPACE\n  MissingData='?'\n";
    p += genotypic ? "  GenotypicData=1\n  GameticPhase=0\n" : "  GenotypicData=0\n";
    p += "[Data]\n  [[Samples]]\n";
    const char* names[] = {"pop1", "pop2", "pop3"};
    const int sizes[][2] = {{10, 12}, {14, 14}, {10, 10}};
    for (int i = 0; i < 3; ++i) {
        p += std::string("    SampleName=\"") + names[i] + "\"\n";
        p += genotypic ? "    SampleSize=1\n" : "    SampleSize=2\n";
        p += "    SampleData={\n";
        if (genotypic)
            p += "      i" + std::to_string(i) + " 1 " + std::to_string(sizes[i][0]) +
                 "\n         " + std::to_string(sizes[i][1]) + "\n";
        else
            for (int c = 0; c < 2; ++c)
                p += "      h" + std::to_string(i) + std::to_string(c) + " 1 " +
                     std::to_string(sizes[i][c]) + "\n";
        p += "    }\n";
    }
    p += "  [[Structure]]\n    StructureName=\"s\"\n    NbGroups=1\n"
         "    Group={\n      \"pop2\"\n      \"pop1\"\n      \"pop3\"\n    }\n";
    return p;
}

const char* kSettings =
    "TaskNumber=1536\nHaplAMOVA=1\nComputeDistanceMatrixAMOVA=1\nDistanceMethodAMOVA=0\n"
    "NumPermutationsAMOVA=0\nNumPermutationsFST=0\nComputePairwiseFST=1\nComputeDeltaMuSqr=1\n"
    "PrintFstVals=1\nPrintMissIntermatchs=1\n";

const char* kHeader =
    "FST\tFST_2_1\tFST_3_1\tFST_3_2\tPI_2_1\tPI_3_1\tPI_3_2\tDMUSQ_2_1\tDMUSQ_3_1\tDMUSQ_3_2\t";

std::vector<std::string> run_case(const std::string& tag, const std::string& vxp,
                                  const std::string& settingsText) {
    test_support::ScratchDir dir(tag);
    test_support::write_file(dir.file("p.vxp"), vxp);
    test_support::write_file(dir.file("vxl_run.vxs"), settingsText);
    test_support::write_file(
        dir.file("ssdefs.txt"),
        "POP_LEVEL\nGLOBAL_FSTAT\nPAIRWISE_FST\nPAIRWISE_PI\nPAIRWISE_DMUSQR\n");
    const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY +
                            "' p.vxp out.txt 0 1 run_silent >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << tag;
    return test_support::split_lines(test_support::read_file(dir.file("out.txt")));
}

// Global FST (one group, 6 copies): SSD_T = 11/6, SSD_WP = 1/2, n = 2,
// sigma2b = 1/6, sigma2a = (2/3 - 1/6) / 2 = 1/4, FST = 0.6.
// Pairs (labels 1 = pop2, 2 = pop1, 3 = pop3):
//   (2,1) {10,12}-{14,14}: sigma2w = 1/4, sigma2a = 1/4, FST 1/2, PiXY 1;
//   (3,1) {10,10}-{14,14}: complete separation, FST 1, PiXY 1;
//   (3,2) {10,10}-{10,12}: sigma2a = 0, FST 0, PiXY 1/2.
// Mean sizes 14, 11, 10: delta mu squared 9, 16, 1.
TEST(GenStructCalculations, StructureAnalysesReachTheLine) {
    for (bool genotypic : {false, true}) {
        const auto lines =
            run_case(genotypic ? "gs_geno" : "gs_hapl", project(genotypic), kSettings);
        ASSERT_EQ(lines.size(), 2u) << genotypic;
        EXPECT_EQ(lines[0], kHeader);
        EXPECT_EQ(lines[1], "0.6\t0.5\t1\t0\t1\t1\t0.5\t9\t16\t1\t") << genotypic;
    }
}

// Conventional FST with unknown phase refuses the AMOVA and the pairwise
// comparisons: the columns stay, written NA.
TEST(GenStructCalculations, RefusedAnalysesLeaveNAColumns) {
    const auto lines = run_case("gs_refused", project(true),
                                std::string(kSettings) + "ComputeConventionalFST=1\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], "NA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t");
}

}  // namespace
