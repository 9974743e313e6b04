// The AMOVA engine on a structure that the structure check refuses, when
// pairwise comparisons are asked for too: the designs refuse it without a
// value, and the comparisons run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "project/project.h"
#include "samples/sample.h"

namespace {

// Three haploid microsatellite samples of two copies; the structure puts
// each into a group of its own (one population per group: refused).
std::string project() {
    std::string p =
        "[Profile]\n  Title=\"refused\"\n  NbSamples=3\n  DataType=MICROSAT\n"
        "  LocusSeparator=WHITESPACE\n  MissingData='?'\n  GenotypicData=0\n"
        "[Data]\n  [[Samples]]\n";
    const char* names[] = {"pop1", "pop2", "pop3"};
    const int sizes[][2] = {{10, 12}, {14, 14}, {10, 10}};
    for (int i = 0; i < 3; ++i) {
        p += std::string("    SampleName=\"") + names[i] +
             "\"\n    SampleSize=2\n    SampleData={\n";
        for (int c = 0; c < 2; ++c)
            p += "      h" + std::to_string(i) + std::to_string(c) + " 1 " +
                 std::to_string(sizes[i][c]) + "\n";
        p += "    }\n";
    }
    p += "  [[Structure]]\n    StructureName=\"s\"\n    NbGroups=3\n";
    for (const char* n : names) p += std::string("    Group={\n      \"") + n + "\"\n    }\n";
    return p;
}

}  // namespace

TEST(AmovaRefusedStructure, DesignsRefuseAndComparisonsRun) {
    test_support::LogCapture log;
    test_support::ScratchDir dir("amova_refused");
    const std::string file = dir.file("p.vxp");
    test_support::write_file(file, project());
    Project pr;
    test_support::ready_to_read(pr, file);
    ASSERT_EQ(pr.newOpen(), 1);
    ::settings& s = pr.settings;
    s.HaplAMOVA = 1;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.NumPermutationsAMOVA = 100;
    s.NumPermutationsFST = 0;
    s.ComputePairwiseFST = 1;
    s.TaskNumber = 512 | 1024;
    ASSERT_EQ(pr.make_run_possible(), 1);
    // A caller that did not go through the run's own check.
    s.TaskNumber = 512 | 1024;
    std::fstream doc(dir.file("doc.htm"), std::ios::out | std::ios::trunc);
    s.ResultsStream = &doc;
    SumStat.hasFST = SumStat.hasFSC = SumStat.hasFCT = false;
    log.clear();
    pr.GenStructCalculations(&doc);
    doc.close();
    EXPECT_EQ(s.TaskNumber, 512 | 1024);
    EXPECT_TRUE(log.has("project contains invalid data after check")) << log.text();
    EXPECT_TRUE(log.has("ill-defined genetic structure")) << log.text();
    // No component or index of the refused design.
    EXPECT_FALSE(SumStat.hasFST || SumStat.hasFSC || SumStat.hasFCT);
    EXPECT_EQ(pr.amovaResults.vc1, 0);
    EXPECT_EQ(pr.amovaResults.SSDT, 0);
    const std::string text = test_support::read_file(dir.file("doc.htm"));
    EXPECT_EQ(text.find("Fixation Indices"), std::string::npos);
    // The comparisons of the three pairs.
    EXPECT_NE(text.find("Comparisons of pairs of population samples"), std::string::npos);
}
