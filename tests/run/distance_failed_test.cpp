// Values computed from distances that could not be computed are written NA,
// and the run says which distances failed: the program run in a scratch
// folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "../support/program_run.h"
#include "../support/test_support.h"

namespace {

class DistanceFailed : public test_support::ProgramRun {
protected:
    DistanceFailed() : ProgramRun("distance_failed") {}
};

// Sample A holds ACGT and TGCA, four transversions apart (p = 1), and ACGA
// and TGCA, three apart (p = 3/4): Jukes-Cantor, -3/4 ln(1 - 4p/3), has no
// value for p >= 3/4. The pairs of B differ at 1, 2 and 1 of 4 sites, those
// of C at 0, 1 and 1.
const char* const kProject =
    "[Profile]\n  Title=\"dna\"\n  NbSamples=3\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=3\n    SampleData={\n"
    "      a1 1 ACGT\n      a2 1 ACGA\n      a3 1 TGCA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=3\n    SampleData={\n"
    "      b1 1 ACGT\n      b2 1 ACGA\n      b3 1 ACCA\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=3\n    SampleData={\n"
    "      c1 1 ACGA\n      c2 1 ACGA\n      c3 1 ACGT\n    }\n"
    "  [[Structure]]\n    StructureName=\"one\"\n    NbGroups=1\n"
    "    Group={\"A\" \"B\" \"C\"}\n";

// With the level of missing data the distances use, as a left-out key reads it.
const char* const kWeights =
    "TransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\nAllowedLevelOfMissingData=0\n";
const char* const kPairs =
    "ComputePairwiseFST=1\nPrintFstVals=1\nPrintMissIntermatchs=1\nNumPermutationsFST=0\n";

std::string g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Jukes-Cantor per site, times the 4 sites.
double jc(double p) { return -4 * 0.75 * std::log(1 - 4 * p / 3); }

// FST of samples of 3 copies each, one group, from the sums of the distances
// of their pairs of copies: within each sample (w) and across all samples
// (x). SSD within: sum of w / 3; total: all pairs / N; n0 = 3.
double fst(std::initializer_list<double> w, double x) {
    double within = 0, all = x;
    for (double v : w) {
        within += v / 3;
        all += v;
    }
    const double P = static_cast<double>(w.size()), N = 3 * P;
    const double sw = within / (N - P);
    const double sa = ((all / N - within) / (P - 1) - sw) / 3;
    return sa / (sa + sw);
}

TEST_F(DistanceFailed, ValuesFromFailedDistancesAreNaAndTheConsoleNamesThem) {
    const double a = jc(0.25), b = jc(0.5);
    // Pairwise differences: within A 1 + 4 + 3, B 1 + 2 + 1, C 0 + 1 + 1;
    // across A and B 14, A and C 13, B and C 7 (nine pairs each).
    const std::string pairsByDifferences = g(fst({8, 4, 2}, 14 + 13 + 7)) + "\t" +
                                           g(fst({8, 4}, 14)) + "\t" + g(fst({8, 2}, 13)) + "\t" +
                                           g(fst({4, 2}, 7)) + "\t" + g(14 / 9.0) + "\t" +
                                           g(13 / 9.0) + "\t" + g(7 / 9.0) + "\t\n";
    // Jukes-Cantor between B and C: five pairs at p = 1/4, one at 1/2.
    const double wB = 2 * a + b, wC = 2 * a, xBC = 5 * a + b;
    const std::string pairsByJc =
        "NA\tNA\t" + g(fst({wB, wC}, xBC)) + "\tNA\tNA\t" + g(xBC / 9) + "\t\n";
    const char* const pairHeader = "FST_2_1\tFST_3_1\tFST_3_2\tPI_2_1\tPI_3_1\tPI_3_2\t\n";
    const std::string sampleA =
        "pellistrad: the Jukes and Cantor distances of sample \"A\" could not be computed: the "
        "values computed from them are NA\n";
    const std::string pairsWithA =
        "pellistrad: the Jukes and Cantor distances of samples \"B\" and \"A\" could not all be "
        "computed: FST and PI between the two samples are NA\n"
        "pellistrad: the Jukes and Cantor distances of samples \"C\" and \"A\" could not all be "
        "computed: FST and PI between the two samples are NA\n";
    const std::string amovaNa =
        "pellistrad: the Jukes and Cantor distances between some haplotypes of the samples could "
        "not be computed: the AMOVA indices are NA\n";
    struct Case {
        const char* what;
        std::string settings;
        const char* ssdefs;
        std::string table;
        std::string err;
        const char* doc;  // what the result document says in their place
    } const cases[] = {
        {"Jukes-Cantor within a sample", "TaskNumber=2\nDistanceMethod=1\nComputeTheta=8\n",
         "POP_LEVEL ALL_PI MEAN_PI\n",
         "Pi_1\tPi_2\tPi_3\tmean_Pi\t\nNA\t" + g(wB / 3) + "\t" + g(wC / 3) + "\tNA\t\n", sampleA,
         "The Jukes and Cantor distances (DistanceMethod=1) could not be computed (see the log)"},
        // The group pools A with the others, so it holds A's failed pairs.
        {"Jukes-Cantor within a sample and its group",
         "TaskNumber=2\nDistanceMethod=1\nComputeSumStatsWithinGroups=1\n",
         "POP_LEVEL GROUP_LEVEL ALL_PI\n",
         "gr_Pi_1\tPi_1\tPi_2\tPi_3\t\nNA\tNA\t" + g(wB / 3) + "\t" + g(wC / 3) + "\t\n",
         "pellistrad: the Jukes and Cantor distances of group \"Group1\" could not be computed: "
         "the "
         "values computed from them are NA\n" +
             sampleA,
         nullptr},
        {"pairwise differences within a sample", "TaskNumber=2\nDistanceMethod=0\n",
         "POP_LEVEL ALL_PI MEAN_PI\n",
         "Pi_1\tPi_2\tPi_3\tmean_Pi\t\n" + g(8 / 3.0) + "\t" + g(4 / 3.0) + "\t" + g(2 / 3.0) +
             "\t" + g(14 / 9.0) + "\t\n",
         "", nullptr},
        {"Jukes-Cantor with a gamma shape", "TaskNumber=2\nDistanceMethod=1\nGammaAValue=1e-5\n",
         "POP_LEVEL ALL_PI\n", "Pi_1\tPi_2\tPi_3\t\nNA\tNA\tNA\t\n",
         "pellistrad: the Jukes and Cantor with gamma a=1e-05 distances of sample \"A\" could not "
         "be computed: the values computed from them are NA\n"
         "pellistrad: the Jukes and Cantor with gamma a=1e-05 distances of sample \"B\" could not "
         "be computed: the values computed from them are NA\n"
         "pellistrad: the Jukes and Cantor with gamma a=1e-05 distances of sample \"C\" could not "
         "be computed: the values computed from them are NA\n",
         nullptr},
        {"Jukes-Cantor mismatch",
         "TaskNumber=4\nMismatchDistanceMethod=1\nMismatchDemogExp=1\nNumBootExpDem=10\n",
         "POP_LEVEL ALL_K\n", "", sampleA,
         "The Jukes and Cantor distances (MismatchDistanceMethod=1) could not be computed"},
        {"Jukes-Cantor between samples",
         std::string("TaskNumber=1026\nDistanceMethodAMOVA=1\n") + kPairs,
         "POP_LEVEL PAIRWISE_FST PAIRWISE_PI\n", pairHeader + pairsByJc, pairsWithA,
         "The Jukes and Cantor distances between some haplotypes (DistanceMethodAMOVA=1) could not "
         "be computed (see the log):\nno AMOVA is made from them, and the comparisons of the "
         "pairs of samples that hold them read N.A.\n"},
        {"AMOVA between samples by pairwise differences",
         std::string("TaskNumber=1538\nHaplAMOVA=1\nNumPermutationsAMOVA=0\n") +
             "DistanceMethodAMOVA=0\n" + kPairs,
         "POP_LEVEL GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n",
         std::string("FST\t") + pairHeader + pairsByDifferences, "", nullptr},
        {"AMOVA between samples by Jukes-Cantor",
         std::string("TaskNumber=1538\nHaplAMOVA=1\nNumPermutationsAMOVA=0\n") +
             "DistanceMethodAMOVA=1\n" + kPairs,
         "POP_LEVEL GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n",
         std::string("FST\t") + pairHeader + "NA\t" + pairsByJc, amovaNa + pairsWithA, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("vxl_run.vxs", c.settings + kWeights);
        put("ssdefs.txt", c.ssdefs);
        put("p.vxp", kProject);
        ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
        if (!c.table.empty()) {
            EXPECT_EQ(get("out.txt"), c.table);
        }
        EXPECT_EQ(err, c.err);
        if (c.doc) {
            EXPECT_NE(get("p.res/p.htm").find(c.doc), std::string::npos) << get("p.res/p.htm");
        }
    }
}

// Sample A's pairs differ at 1, 4 and 3 sites: mean 8/3. Only the spatial
// fit asked, of no kind: the document says where the fit
// would stand that none is made, and why.
TEST_F(DistanceFailed, SpatialFitOfNoKindIsToldInTheDocument) {
    put("vxl_run.vxs", std::string("TaskNumber=4\nMismatchSpatialExp=1\n") + kWeights);
    put("ssdefs.txt", "POP_LEVEL ALL_K\n");
    put("p.vxp", kProject);
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    const std::string doc = get("p.res/p.htm");
    EXPECT_NE(
        doc.find("Parameters estimated under the spatial expansion model:\n" +
                 std::string(54, '*') + "\n\nMismatch observed mean              :        2.667"),
        std::string::npos)
        << doc;
    EXPECT_NE(doc.find("\n\n    No fit is made: MismatchSpatialExpNumParams=0 selects none\n"
                       "    (2: both fits, 3: theta, M and tau, 4: theta0, theta1, M and tau).\n"),
              std::string::npos)
        << doc;
}

}  // namespace
