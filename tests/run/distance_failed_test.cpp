// Values computed from distances that could not be computed are written NA,
// and the run says which distances failed: the program run in a scratch
// folder.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/test_support.h"

namespace {

class DistanceFailed : public ::testing::Test {
protected:
    void put(const std::string& name, const std::string& text) const {
        test_support::write_file(dir.file(name), text);
    }
    std::string get(const std::string& name) const {
        return test_support::read_file(dir.file(name));
    }
    int run(const std::string& args) {
        const std::string cmd = "cd '" + dir.path() + "' && '" + PELLISTRAD_BINARY + "' " + args +
                                " >'" + console.file("stdout") + "' 2>'" + console.file("stderr") +
                                "'";
        const int rc = std::system(cmd.c_str());
        err = test_support::read_file(console.file("stderr"));
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    test_support::ScratchDir dir{"distance_failed"};
    test_support::ScratchDir console{"distance_failed_console"};
    std::string err;
};

// Sample A holds ACGT and TGCA, four transversions apart (p = 1), and ACGA
// and TGCA, three apart (p = 3/4): Jukes-Cantor, -3/4 ln(1 - 4p/3), has no
// value for p >= 3/4. Sample B's pairs differ at 1, 2 and 1 of 4 sites.
const char* const kProject =
    "[Profile]\n  Title=\"dna\"\n  NbSamples=2\n  DataType=DNA\n  GenotypicData=0\n"
    "  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=3\n    SampleData={\n"
    "      a1 1 ACGT\n      a2 1 ACGA\n      a3 1 TGCA\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=3\n    SampleData={\n"
    "      b1 1 ACGT\n      b2 1 ACGA\n      b3 1 ACCA\n    }\n"
    "  [[Structure]]\n    StructureName=\"one\"\n    NbGroups=1\n    Group={\"A\" \"B\"}\n";

const char* const kWeights = "TransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n";
const char* const kPairs =
    "ComputePairwiseFST=1\nPrintFstVals=1\nPrintMissIntermatchs=1\nNumPermutationsFST=0\n";

std::string g(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

double jc(double p) { return -0.75 * std::log(1 - 4 * p / 3); }

TEST_F(DistanceFailed, ValuesFromFailedDistancesAreNaAndTheConsoleNamesThem) {
    // B by Jukes-Cantor: per-site distances scaled by the 4 sites.
    const std::string piB = g(4 * (jc(0.25) + jc(0.5) + jc(0.25)) / 3);
    const std::string sampleA =
        "pellistrad: the Jukes and Cantor distances of sample \"A\" could not be computed: the "
        "values computed from them are NA\n";
    const std::string between =
        "pellistrad: the Jukes and Cantor distances between the haplotypes of the samples could "
        "not be computed: AMOVA indices and FST and PI between samples are NA\n";
    struct Case {
        const char* what;
        std::string settings;
        const char* ssdefs;
        std::string table;
        std::string err;
        const char* doc;  // what the result document says in their place
    } const cases[] = {
        {"Jukes-Cantor within a sample", "TaskNumber=2\nDistanceMethod=1\nComputeTheta=8\n",
         "POP_LEVEL ALL_PI MEAN_PI\n", "Pi_1\tPi_2\tmean_Pi\t\nNA\t" + piB + "\tNA\t\n", sampleA,
         "The Jukes and Cantor distances (DistanceMethod=1) could not be computed (see the log)"},
        // Pairs within A by pairwise differences: 1, 4, 3; within B 1, 2, 1.
        {"pairwise differences within a sample", "TaskNumber=2\nDistanceMethod=0\n",
         "POP_LEVEL ALL_PI MEAN_PI\n",
         "Pi_1\tPi_2\tmean_Pi\t\n" + g(8 / 3.0) + "\t" + g(4 / 3.0) + "\t2\t\n", "", nullptr},
        {"Jukes-Cantor with a gamma shape", "TaskNumber=2\nDistanceMethod=1\nGammaAValue=1e-5\n",
         "POP_LEVEL ALL_PI\n", "Pi_1\tPi_2\t\nNA\tNA\t\n",
         "pellistrad: the Jukes and Cantor with gamma a=1e-05 distances of sample \"A\" could not "
         "be computed: the values computed from them are NA\n"
         "pellistrad: the Jukes and Cantor with gamma a=1e-05 distances of sample \"B\" could not "
         "be computed: the values computed from them are NA\n",
         nullptr},
        {"Jukes-Cantor mismatch",
         "TaskNumber=4\nMismatchDistanceMethod=1\nMismatchDemogExp=1\nNumBootExpDem=10\n",
         "POP_LEVEL ALL_K\n", "", sampleA,
         "The Jukes and Cantor distances (MismatchDistanceMethod=1) could not be computed"},
        {"Jukes-Cantor between samples",
         std::string("TaskNumber=1026\nDistanceMethodAMOVA=1\n") + kPairs,
         "POP_LEVEL PAIRWISE_FST PAIRWISE_PI\n", "FST_2_1\tPI_2_1\t\nNA\tNA\t\n", between,
         "The Jukes and Cantor distances between haplotypes (DistanceMethodAMOVA=1) could not be "
         "computed (see the log):\nno AMOVA and no comparison of pairs of samples"},
        // Within-sample sums 8/3 and 4/3 over 3 copies each, 26/6 in all:
        // sigma2 within 4/4 = 1, among (1/3 - 1)/3 = -2/9, FST -2/7. The 9
        // pairs between the samples differ by 14 in all.
        {"AMOVA between samples by pairwise differences",
         std::string("TaskNumber=1538\nHaplAMOVA=1\nNumPermutationsAMOVA=0\n") +
             "DistanceMethodAMOVA=0\n" + kPairs,
         "POP_LEVEL GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n",
         "FST\tFST_2_1\tPI_2_1\t\n" + g(-2 / 7.0) + "\t" + g(-2 / 7.0) + "\t" + g(14 / 9.0) +
             "\t\n",
         "", nullptr},
        {"AMOVA between samples by Jukes-Cantor",
         std::string("TaskNumber=1538\nHaplAMOVA=1\nNumPermutationsAMOVA=0\n") +
             "DistanceMethodAMOVA=1\n" + kPairs,
         "POP_LEVEL GLOBAL_FSTAT PAIRWISE_FST PAIRWISE_PI\n",
         "FST\tFST_2_1\tPI_2_1\t\nNA\tNA\tNA\t\n", between, nullptr},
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
