// An analysis the settings switch on that does not run, or not whole, is
// named on standard error with why, once a run: the program run in a
// scratch folder on the shipped examples and small inline projects.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/example_inputs.h"
#include "../support/program_run.h"
#include "../support/scan_project.h"
#include "../support/test_support.h"

namespace {

namespace fs = std::filesystem;

class AnalysesTold : public test_support::ProgramRun {
protected:
    AnalysesTold() : ProgramRun("analyses_told") {}
};

// Two samples of haploid standard data, each holding one haplotype.
const char* const kSingleHaplotypes =
    "[Profile]\n  Title=\"one haplotype each\"\n  NbSamples=2\n  DataType=STANDARD\n"
    "  GenotypicData=0\n  LocusSeparator=WHITESPACE\n  MissingData='?'\n[Data]\n"
    "  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=3\n    SampleData={\n      h1 3 a b\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n      h2 2 b b\n    }\n";

// Each switched-on analysis that these data or settings leave out gives one
// line naming its switch and why, however many samples (every example has
// two or more) and passes (GROUP_LEVEL runs a second one) meet it; the run
// still exits 0 with its line. The examples as shipped tell nothing.
TEST_F(AnalysesTold, SkippedAnalysisIsNamedOnceWithWhy) {
    const std::string skipped = "pellistrad: ";
    struct Case {
        const char* example;  // copied; null: kSingleHaplotypes alone
        std::vector<std::string> changes;
        bool groups;      // GROUP_LEVEL too: two passes
        std::string err;  // all of standard error
        // In the project, the first match of this (if any) replaced by with.
        std::string edit = "", with = "";
    } const cases[] = {
        {"rflp",
         {"DetectSelectedLoci=1"},
         false,
         "DetectSelectedLoci=1 (detection of loci under selection) is skipped: the project "
         "defines no genetic structure ([[Structure]])\n"},
        {"frequency",
         {"DetectSelectedLoci=1"},
         false,
         "DetectSelectedLoci=1 (detection of loci under selection) is skipped: the data are "
         "relative frequencies (FREQUENCY)\n"},
        // Three loci.
        {"microsat_unphased",
         {"DetectSelectedLoci=1"},
         true,
         "DetectSelectedLoci=1 (detection of loci under selection) is skipped: the project "
         "holds 3 loci; it needs at least 10\n"},
        {"basic",
         {"TaskNumber=513", "HaplAMOVA=1"},
         false,
         "TaskNumber 512 (AMOVA) is skipped: the project defines no genetic structure "
         "([[Structure]])\n"},
        {"basic",
         {"TaskNumber=33"},
         false,
         "TaskNumber 32 (Hardy-Weinberg test) is skipped: the data are haplotypic "
         "(GenotypicData=0)\n"},
        {"standard_genotypic",
         {"TaskNumber=33", "RecessiveAllelesEM=1"},
         false,
         "TaskNumber 32 (Hardy-Weinberg test) is skipped: the data are recessive "
         "(RecessiveAllelesEM=1)\n"
         "TaskNumber 1 (standard diversity indices) is skipped: the data are recessive "
         "(RecessiveAllelesEM=1)\n"},
        {"basic",
         {"TaskNumber=32769"},
         false,
         "TaskNumber 32768 (assignment test) is skipped: the data are not genotypic "
         "(GenotypicData=0)\n"},
        {"basic",
         {"TaskNumber=16449"},
         false,
         "TaskNumber 64 (Tajima's test) is skipped: it is not made on STANDARD data\n"
         "TaskNumber 16384 (Fu's FS test) is skipped: it is not made on STANDARD data\n"},
        // The tests the checks drop come first, then those of the samples.
        {"microsat_unphased",
         {"TaskNumber=16833"},
         true,
         "TaskNumber 128 (Ewens-Watterson test) is skipped: it is not made on MICROSAT data\n"
         "TaskNumber 256 (Chakraborty's test) is skipped: it is not made on MICROSAT data\n"
         "TaskNumber 64 (Tajima's test) is skipped: it is not made on MICROSAT data\n"
         "TaskNumber 16384 (Fu's FS test) is skipped: it is not made on MICROSAT data\n"},
        {"microsat_unphased",
         {"TaskNumber=5"},
         true,
         "TaskNumber 4 (mismatch distribution) is skipped: the data are genotypic of unknown "
         "gametic phase (GameticPhase=0)\n"},
        {"microsat_unphased",
         {"TaskNumber=1537", "ComputeConventionalFST=1"},
         true,
         "TaskNumber 512 (AMOVA) is skipped: conventional FST (ComputeConventionalFST=1) is not "
         "computed on genotypic data of unknown gametic phase\n"
         "TaskNumber 1024 (pairwise FST) is skipped: conventional FST (ComputeConventionalFST=1) "
         "is not computed on genotypic data of unknown gametic phase\n"},
        {nullptr,
         {"TaskNumber=129"},
         false,
         "TaskNumber 128 (Ewens-Watterson test) is skipped for sample \"A\" and 1 other: the "
         "sample holds a single haplotype\n"},
        {"rflp", {}, false, ""},
        {"microsat_unphased", {}, true, ""},
        // The Mantel test: its section's used labels name the four lakes,
        // samples of the population pass.
        {"mantel", {}, false, ""},
        {"mantel",
         {},
         false,
         "TaskNumber 65536 (Mantel test) is skipped: the project defines no Mantel section "
         "([[Mantel]])\n",
         R"(\[\[Mantel\]\][\s\S]*)"},
        // Bit 1024 is switched on all the same, not asked for: said.
        {"basic",
         {"TaskNumber=65537"},
         false,
         "TaskNumber 65536 (Mantel test) is skipped: the project defines no Mantel section "
         "([[Mantel]]); it still switches on TaskNumber 1024 (pairwise FST)\n"},
        // The group pass compares the groups, which the labels do not name.
        {"mantel",
         {},
         true,
         "TaskNumber 65536 (Mantel test) is skipped for the groups (GROUP_LEVEL): the used label "
         "\"Lake A\" (UsedYMatrixLabels) names no group\n"},
        // Lake E has rows in the X matrices and no sample.
        {"mantel",
         {},
         false,
         "TaskNumber 65536 (Mantel test) is skipped: the used label \"Lake E\" "
         "(UsedYMatrixLabels) names no sample\n",
         "UsedYMatrixLabels=.*",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\" \"Lake E\"}"},
        {"mantel",
         {},
         false,
         "TaskNumber 65536 (Mantel test) is skipped: with MatrixNumber=3 it needs at least 4 used "
         "labels (UsedYMatrixLabels), and 3 are given\n",
         "UsedYMatrixLabels=.*",
         "UsedYMatrixLabels={\"Lake A\" \"Lake B\" \"Lake C\"}"},
        {"mantel",
         {"ComputePairwiseFST=0"},
         false,
         "TaskNumber 65536 (Mantel test) is cut short: its Y matrix is made of pairwise FST, which "
         "are not computed (ComputePairwiseFST=0): each statistic of Y reads \"not "
         "computable\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example ? c.example : "inline") + " " +
                     (c.changes.empty() ? "" : c.changes.front()));
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        if (c.example) {
            test_support::copy_example(c.example, dir.path());
        } else {
            put("p.vxp", kSingleHaplotypes);
            put("vxl_run.vxs", "TaskNumber=1\n");
        }
        change_settings(c.changes);
        if (!c.edit.empty()) {
            const std::string project = get(project_name());
            const std::string edited = std::regex_replace(project, std::regex(c.edit), c.with,
                                                          std::regex_constants::format_first_only);
            ASSERT_NE(edited, project);
            put(project_name(), edited);
        }
        put("ssdefs.txt", std::string(c.groups ? "GROUP_LEVEL\n" : "") + "POP_LEVEL\nMEAN_K\n");
        ASSERT_EQ(run(project_name() + " out.txt 0 1"), 0) << err;
        EXPECT_NE(get("out.txt").find("mean_K"), std::string::npos);
        std::string expected;
        std::istringstream lines(c.err);
        for (std::string l; std::getline(lines, l);) expected += skipped + l + "\n";
        EXPECT_EQ(err, expected);
    }
}

// Three samples of genotypes of unknown phase and a Mantel section of Y
// from their pairwise FST.
const char* const kUnphasedWithMantel =
    "[Profile]\n  Title=\"unknown phase\"\n  NbSamples=3\n  DataType=STANDARD\n"
    "  GenotypicData=1\n  GameticPhase=0\n  LocusSeparator=WHITESPACE\n  MissingData='?'\n"
    "[Data]\n  [[Samples]]\n"
    "    SampleName=\"A\"\n    SampleSize=2\n    SampleData={\n"
    "      a1 1 a b\n           a a\n      a2 1 b b\n           a b\n    }\n"
    "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n"
    "      b1 1 a b\n           b b\n      b2 1 b a\n           b b\n    }\n"
    "    SampleName=\"C\"\n    SampleSize=2\n    SampleData={\n"
    "      c1 1 a a\n           a a\n      c2 1 a b\n           a a\n    }\n"
    "  [[Mantel]]\n    MatrixSize=3\n    MatrixNumber=2\n    YMatrix=\"fst\"\n"
    "    YMatrixLabels={\"A\" \"B\" \"C\"}\n    DistMatMantel={\n      0\n      1 0\n      2 1 0\n"
    "    }\n    UsedYMatrixLabels={\"A\" \"B\" \"C\"}\n";

// The Mantel test switches the pairwise comparisons on before the
// genotypes are made into gametes: its FST are those the comparisons give
// when asked for themselves, and the test runs on them. Conventional FST
// and recessive alleles, which these data do not allow, leave its Y at 0 or
// stop it, and that is told.
TEST_F(AnalysesTold, MantelTestOnGenotypesOfUnknownPhase) {
    const std::string settings =
        "ComputePairwiseFST=1\nPrintFstVals=1\nAllowedLevelOfMissingData=0.05\nNumPermMantel=10\n";
    auto run_with = [&](const std::string& more) {
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        put("p.vxp", kUnphasedWithMantel);
        put("ssdefs.txt", "POP_LEVEL\nPAIRWISE_FST\n");
        put("vxl_run.vxs", settings + more);
        EXPECT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    };
    run_with("TaskNumber=1025\n");
    const std::string asked = get("out.txt");
    EXPECT_EQ(asked.find("NA"), std::string::npos) << asked;
    run_with("TaskNumber=65537\n");
    EXPECT_EQ(get("out.txt"), asked);
    EXPECT_EQ(err, "");
    // The test correlates X1 (1, 2, 1) with these FST: r = SP / sqrt(SSX1 SSY)
    // over the lower triangles (with FST 0, 1/7, 5/11: -13/62).
    std::istringstream line(asked.substr(asked.find('\n') + 1));
    double f[3] = {0, 0, 0}, x[3] = {1, 2, 1}, sp = 0, sx = 0, sy = 0;
    line >> f[0] >> f[1] >> f[2];
    for (int k = 0; k < 3; ++k) {
        const double dx = x[k] - 4.0 / 3, dy = f[k] - (f[0] + f[1] + f[2]) / 3;
        sp += dx * dy;
        sx += dx * dx;
        sy += dy * dy;
    }
    std::ostringstream r;
    r << std::fixed << std::setprecision(6) << sp / std::sqrt(sx * sy);
    EXPECT_NE(get("p.res/p.htm").find("Correlation coefficient (rY1)    : " + r.str() + "\n"),
              std::string::npos)
        << r.str();
    run_with("TaskNumber=65537\nComputeConventionalFST=1\n");
    // Bit 1024 is the Mantel test's, not the user's.
    const std::string pairwise =
        "pellistrad: TaskNumber 1024 (pairwise FST), switched on by TaskNumber 65536 (Mantel "
        "test) for its Y,";
    EXPECT_EQ(
        err,
        pairwise +
            " is skipped: conventional FST "
            "(ComputeConventionalFST=1) is not computed on genotypic data of unknown gametic "
            "phase\n"
            "pellistrad: TaskNumber 65536 (Mantel test) is cut short: its Y matrix is made of "
            "pairwise FST, which conventional FST (ComputeConventionalFST=1) does not compute on "
            "genotypic data of unknown gametic phase: each statistic of Y reads \"not "
            "computable\"\n");
    run_with("TaskNumber=65537\nRecessiveAllelesEM=1\n");
    const std::string why =
        " is skipped: the pairwise comparisons are not made on recessive data "
        "(RecessiveAllelesEM=1)\n";
    EXPECT_EQ(err,
              "pellistrad: TaskNumber 1 (standard diversity indices) is skipped: the data are "
              "recessive (RecessiveAllelesEM=1)\n" +
                  pairwise + why + "pellistrad: TaskNumber 65536 (Mantel test)" + why);
}

// A sample of one haplotype stops the Ewens-Watterson, Chakraborty and Fu
// tests for one reason, told in one wording.
TEST_F(AnalysesTold, OneHaplotypeIsToldInOneWording) {
    put("p.vxp",
        "[Profile]\n  Title=\"one sequence each\"\n  NbSamples=2\n  DataType=DNA\n"
        "  GenotypicData=0\n  LocusSeparator=NONE\n  MissingData='?'\n[Data]\n"
        "  [[Samples]]\n"
        "    SampleName=\"A\"\n    SampleSize=3\n    SampleData={\n      h1 3 ACGT\n    }\n"
        "    SampleName=\"B\"\n    SampleSize=2\n    SampleData={\n      h2 2 ACGA\n    }\n");
    // Bits 1, 128 (Ewens-Watterson), 256 (Chakraborty), 16384 (Fu).
    put("vxl_run.vxs",
        "TaskNumber=16769\nTransitionWeight=1\nTranversionWeight=1\nDeletionWeight=1\n"
        "AllowedLevelOfMissingData=0.05\n");
    put("ssdefs.txt", "POP_LEVEL\nMEAN_K\n");
    ASSERT_EQ(run("p.vxp out.txt 0 1"), 0) << err;
    EXPECT_EQ(get("out.txt"), "mean_K\t\n1\t\n");
    const std::string why =
        " is skipped for sample \"A\" and 1 other: the sample holds a single "
        "haplotype\n";
    EXPECT_EQ(err, "pellistrad: TaskNumber 128 (Ewens-Watterson test)" + why +
                       "pellistrad: TaskNumber 256 (Chakraborty's test)" + why +
                       "pellistrad: TaskNumber 16384 (Fu's FS test)" + why);
}

// A simulation file of the selection scan that stops being readable part
// way (a value that is no number, a blank line before more rows) gives the
// scan the rows before that point: the run names the file, the row and the
// count used, which the result document gives too. Blank lines that only
// end the file leave it whole, and nothing is said.
TEST_F(AnalysesTold, SimulationFileReadPartWayIsTold) {
    // Rows of FST, target heterozygosity and heterozygosity between
    // populations, all readable.
    auto rows = [](int from, int to) {
        std::ostringstream r;
        for (int i = from; i <= to; ++i)
            r << 0.05 + 0.001 * i << "\t" << 0.1 + 0.004 * i << "\t" << 0.1 + 0.004 * i << "\n";
        return r.str();
    };
    const std::string header = "FST\tTarget Het.\tMeanHetBP\n";
    struct Case {
        std::string file;
        int used;
        int row;  // the first row not read; 0: the file is read whole
    } const cases[] = {
        {header + rows(1, 2) + "nan\t0.3\t0.3\n" + rows(4, 100), 2, 3},
        {header + rows(1, 50) + "\n" + rows(52, 200), 50, 51},
        {header + rows(1, 40) + "\n\n", 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        put("q.vxp", test_support::scan_project("STANDARD"));
        put("ssdefs.txt", "POP_LEVEL\nMEAN_K\n");
        put("vxl_run.vxs",
            "TaskNumber=1\nHaplAMOVA=1\nComputeDistanceMatrixAMOVA=1\nDistanceMethodAMOVA=0\n"
            "NumPermutationsAMOVA=0\nDetectSelectedLoci=1\nUseHierarchicalIslandModel=0\n"
            "NumberOfSimsForFDist2=40\nNumberOfDemesForFDist2=10\nTargetHetLowBound=0.05\n"
            "TargetHetHighBound=0.95\nUseSimFileForFDist2=1\nSimFileNameForFDist2=sims.txt\n");
        put("sims.txt", c.file);
        ASSERT_EQ(run("q.vxp out.txt 0 1"), 0) << err;
        const std::string told =
            "pellistrad: DetectSelectedLoci=1 (detection of loci under selection) uses " +
            std::to_string(c.used) + " simulations of the simulation file \"sims.txt\": its row " +
            std::to_string(c.row) + " (line " + std::to_string(c.row + 1) +
            ") does not hold three numbers, and no row from there on is read\n";
        EXPECT_EQ(err, c.row ? told : "");
        const std::string used = std::to_string(c.used);
        EXPECT_NE(get("q.res/q.htm")
                      .find("No. of coalescent simulations performed: " +
                            std::string(8 - used.size(), ' ') + used + "\n"),
                  std::string::npos);
    }
}

}  // namespace
