// Distances between haplotypes that could not be computed at all: the
// pairwise comparisons still give what takes none of them, (δμ)², while
// FST and PI read NA and the console names the distances.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "../support/project_reading.h"
#include "../support/test_support.h"
#include "core/settings.h"
#include "core/sumstat.h"
#include "core/tasks.h"
#include "project/project.h"

namespace {

// Two DNA samples of two sequences each; DNA bases are no allele sizes, so
// (δμ)² is 0 (no locus has a size in both samples).
const char* const kProject =
    "[Profile]\n  Title=\"dna\"\n  NbSamples=2\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=2\n    SampleData={\n"
    "      a1 1 ACGT\n      a2 1 ACGA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n"
    "      b1 1 ACGT\n      b2 1 ACCT\n    }\n";

}  // namespace

TEST(FailedDistances, DeltaMuSquaredKeepsItsValue) {
    test_support::LogCapture log;
    test_support::ScratchDir dir("failed_distances");
    const std::string file = dir.file("p.vxp");
    test_support::write_file(file, kProject);
    Project pr;
    test_support::ready_to_read(pr, file);
    ASSERT_EQ(pr.newOpen(), 1);
    ::settings& s = pr.settings;
    s.TaskNumber = kTaskPairwiseFst;
    s.ComputeDistanceMatrixAMOVA = 1;
    s.ComputePairwiseFST = 1;
    s.ComputeDeltaMuSqr = 1;
    s.PrintFstVals = 1;
    s.NumPermutationsFST = 0;
    ASSERT_EQ(pr.make_run_possible(), 1);
    // A weight that is no number: no distance at all can be computed.
    s.TransitionWeight = std::numeric_limits<double>::quiet_NaN();
    std::fstream doc(dir.file("doc.htm"), std::ios::out | std::ios::trunc);
    s.ResultsStream = &doc;
    SumStat.PAIRWISE_FST = SumStat.PAIRWISE_DMUSQR = true;
    SumStat.pairFST.count = SumStat.pairDMuSq.count = 0;
    SumStat.take_na_notices();
    pr.GenStructCalculations(&doc);
    s.ResultsStream = nullptr;
    doc.close();
    const std::vector<std::string> told = SumStat.take_na_notices();
    SumStat.PAIRWISE_FST = SumStat.PAIRWISE_DMUSQR = false;
    ASSERT_EQ(told.size(), 1u);
    const std::string naTold =
        " distances between the haplotypes of the samples could not be computed: AMOVA indices "
        "and FST and PI between samples are NA";
    EXPECT_NE(told[0].find(naTold), std::string::npos) << told[0];
    ASSERT_EQ(SumStat.pairDMuSq.count, 1);
    EXPECT_EQ(SumStat.pairDMuSq[0], 0);
    ASSERT_EQ(SumStat.pairFST.count, 1);
    EXPECT_TRUE(std::isnan(SumStat.pairFST[0]));
}
